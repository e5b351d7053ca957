/*
 * Stands between the code under test and a real file system: each open, create, seek, read, write,
 * close, lock and truncation is first logged and matched against the planned faults, then either
 * answered with the planned status or passed on. Faults are planned beforehand by kind of call and
 * by number, and that number comes from the log itself, so the order in which the tested code
 * makes its calls decides which one is hit. The two waits stand outside this: they are only
 * counted and passed on.
 */
#include "tests/support/file_system_faults.h"

#include <algorithm>
#include <utility>

namespace autocor::host {

namespace {

// Decides between the two uses of a planned status: true means it is the whole answer and the real
// call is not made, false that the real call runs and at most a device error is added.
bool replacesCall(const SystemStatus& status) noexcept {
    return status.failed() || status.interrupted || status.wouldWait || status.hostError != 0;
}

// Only the device error is taken from the plan; the other fields stay as the real call set them.
SystemStatus withDeviceError(SystemStatus made, const std::optional<SystemStatus>& planned) noexcept {
    if (planned && planned->deviceError != noDeviceError) made.deviceError = planned->deviceError;
    return made;
}

}  // namespace

void FaultInjectingFileSystem::inject(CallKind call, unsigned nth, SystemStatus status,
                                      std::function<void()> meanwhile) {
    faults_.push_back({call, nth, status, std::nullopt, std::move(meanwhile)});
}

// Carries no status, so it can be joined with an inject for the same call: a write limited to 10
// bytes can also report a device error.
void FaultInjectingFileSystem::limit(CallKind call, unsigned nth, std::size_t count) {
    faults_.push_back({call, nth, std::nullopt, count, {}});
}

unsigned FaultInjectingFileSystem::count(CallKind kind) const noexcept {
    return static_cast<unsigned>(std::count_if(calls_.begin(), calls_.end(),
                                               [kind](const Call& call) { return call.kind == kind; }));
}

FaultInjectingFileSystem::Fault FaultInjectingFileSystem::planFor(CallKind kind, std::size_t size,
                                                                   FileHandle handle) {
    // Logged before counting, so the first call of a kind gets number 1, matching the numbering of
    // the planned faults.
    calls_.push_back({kind, size, handle});
    const unsigned nth = count(kind);
    Fault plan{kind, nth, std::nullopt, std::nullopt, {}};
    // All entries for this call are merged: a later status or limit replaces an earlier one, while
    // each callback runs, in the order planned. Callbacks run before the real call, and even when
    // the status replaces it. A callback must not plan further faults, since that could move the
    // vector being walked.
    for (const Fault& fault : faults_) {
        if (fault.call != kind || fault.nth != nth) continue;
        if (fault.status) plan.status = fault.status;
        if (fault.limit) plan.limit = fault.limit;
        if (fault.meanwhile) fault.meanwhile();
    }
    return plan;
}

namespace {
// An open or create as planned: replaced by the planned failure, or made for
// real with a planned device error added.
template <class RealCall>
OpenResult openAsPlanned(const std::optional<SystemStatus>& planned, bool asPipe, RealCall realCall) {
    // The real call comes as a callable so that a planned failure leaves the host untouched: no
    // file is opened or created.
    if (planned && replacesCall(*planned)) return {*planned, -1};
    OpenResult result = realCall();
    result.status = withDeviceError(result.status, planned);
    if (asPipe) result.mayWait = true;
    return result;
}
}  // namespace

OpenResult FaultInjectingFileSystem::openFile(const FileName& name, Access access) {
    return openAsPlanned(planFor(CallKind::open).status, pipePiece_ != 0,
                         [&] { return real_.openFile(name, access); });
}

OpenResult FaultInjectingFileSystem::createFile(const FileName& name, Access access) {
    return openAsPlanned(planFor(CallKind::create).status, pipePiece_ != 0,
                         [&] { return real_.createFile(name, access); });
}

// Shares its numbering with openFile: after one file open, a device open is number 2.
OpenResult FaultInjectingFileSystem::openDevice(Device device, Access access) {
    return openAsPlanned(planFor(CallKind::open).status, pipePiece_ != 0,
                         [&] { return real_.openDevice(device, access); });
}

// Both seeks count as the same kind, so their numbers run on from one to the other.
SystemStatus FaultInjectingFileSystem::seekToEnd(FileHandle handle) {
    const Fault plan = planFor(CallKind::seek, 0, handle);
    if (plan.status && replacesCall(*plan.status)) return *plan.status;
    return withDeviceError(real_.seekToEnd(handle), plan.status);
}

SystemStatus FaultInjectingFileSystem::seekToStart(FileHandle handle) {
    const Fault plan = planFor(CallKind::seek, 0, handle);
    if (plan.status && replacesCall(*plan.status)) return *plan.status;
    return withDeviceError(real_.seekToStart(handle), plan.status);
}

TransferResult FaultInjectingFileSystem::read(FileHandle handle, std::span<char> into) {
    const Fault plan = planFor(CallKind::read, into.size(), handle);
    if (plan.status && replacesCall(*plan.status)) return {*plan.status, 0};
    // The log keeps the size asked for; only the span passed on shrinks. With 100 bytes asked, a
    // limit of 10 and a pipe piece of 4, 4 are passed on. The min is needed because first() must
    // not be given more than the span holds.
    if (plan.limit) into = into.first(std::min(*plan.limit, into.size()));
    if (pipePiece_ != 0) into = into.first(std::min(pipePiece_, into.size()));
    TransferResult result = real_.read(handle, into);
    result.status = withDeviceError(result.status, plan.status);
    return result;
}

TransferResult FaultInjectingFileSystem::write(FileHandle handle, std::span<const char> bytes) {
    const Fault plan = planFor(CallKind::write, bytes.size(), handle);
    if (plan.status && replacesCall(*plan.status)) return {*plan.status, 0};
    if (plan.limit) bytes = bytes.first(std::min(*plan.limit, bytes.size()));
    if (pipePiece_ != 0) bytes = bytes.first(std::min(pipePiece_, bytes.size()));
    TransferResult result = real_.write(handle, bytes);
    result.status = withDeviceError(result.status, plan.status);
    return result;
}

SystemStatus FaultInjectingFileSystem::close(FileHandle handle) {
    const Fault plan = planFor(CallKind::close, 0, handle);
    const SystemStatus made = real_.close(handle);
    // Unlike in the other calls, any planned status is returned whole, even one with just a device
    // error, and the real result is dropped.
    if (plan.status) return *plan.status;
    return made;
}

WaitOutcome FaultInjectingFileSystem::waitUntilReady(FileHandle handle, Access access, int keys) {
    ++waits_;
    return real_.waitUntilReady(handle, access, keys);
}

// A planned `wouldWait` is the lock held by another.
LockResult FaultInjectingFileSystem::lockFile(FileHandle handle) {
    const Fault plan = planFor(CallKind::lock, 0, handle);
    if (plan.status && replacesCall(*plan.status)) return {*plan.status, false};
    LockResult result = real_.lockFile(handle);
    result.status = withDeviceError(result.status, plan.status);
    return result;
}

SystemStatus FaultInjectingFileSystem::truncateFile(FileHandle handle, std::uint64_t length) {
    // Only the logged size is narrowed to size_t; the real call gets the full 64-bit length.
    const Fault plan = planFor(CallKind::truncate, static_cast<std::size_t>(length), handle);
    if (plan.status && replacesCall(*plan.status)) return *plan.status;
    return withDeviceError(real_.truncateFile(handle, length), plan.status);
}

WaitOutcome FaultInjectingFileSystem::waitForLock(FileHandle handle, int keys) {
    ++lockWaits_;
    return real_.waitForLock(handle, keys);
}

}  // namespace autocor::host
