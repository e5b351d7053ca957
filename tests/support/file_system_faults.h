// A file system that passes its calls on to another one and makes chosen
// calls fail, report a device error, be interrupted or move fewer bytes.
// Used to test the handling of host faults that a real file system cannot be
// made to show on demand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "host/files/errno_status.h"
#include "host/files/file_system.h"

namespace autocor::host {

class FaultInjectingFileSystem : public FileSystem {
public:
    explicit FaultInjectingFileSystem(FileSystem& real) : real_(real) {}

    // The nth call (from 1) of `call` reports `status`. A failing or
    // interrupted status replaces the call (a close is still made, so the
    // descriptor is released), and so does one that would wait (EAGAIN) or
    // carries the host's errno without a failure (a write that finds the
    // medium full: nothing is taken); a successful one with a device error is
    // added to the result of the call made. `meanwhile` runs during the call,
    // as an asynchronous handler would.
    void inject(CallKind call, unsigned nth, SystemStatus status, std::function<void()> meanwhile = {});
    // The nth read or write passes on at most `count` bytes.
    void limit(CallKind call, unsigned nth, std::size_t count);
    // Every read and write passes on at most `count` bytes, and the files
    // opened from now on are not regular files (as a pipe gives its bytes).
    void actAsPipe(std::size_t count) noexcept { pipePiece_ = count; }
    unsigned waits() const noexcept { return waits_; }
    unsigned lockWaits() const noexcept { return lockWaits_; }

    struct Call {
        CallKind kind;
        std::size_t size;    // bytes asked for reads and writes, the length a truncation cuts to
        FileHandle handle;   // for seeks, reads, writes, closes, locks and truncations
    };
    const std::vector<Call>& calls() const noexcept { return calls_; }
    unsigned count(CallKind kind) const noexcept;

    OpenResult openFile(const FileName& name, Access access) override;
    OpenResult createFile(const FileName& name, Access access) override;
    OpenResult openDevice(Device device, Access access) override;
    SystemStatus seekToEnd(FileHandle handle) override;
    SystemStatus seekToStart(FileHandle handle) override;
    TransferResult read(FileHandle handle, std::span<char> into) override;
    TransferResult write(FileHandle handle, std::span<const char> bytes) override;
    SystemStatus close(FileHandle handle) override;
    WaitOutcome waitUntilReady(FileHandle handle, Access access, int keys) override;
    LockResult lockFile(FileHandle handle) override;
    SystemStatus truncateFile(FileHandle handle, std::uint64_t length) override;
    std::optional<FileIdentity> identityOf(FileHandle handle) override { return real_.identityOf(handle); }
    WaitOutcome waitForLock(FileHandle handle, int keys) override;

private:
    struct Fault {
        CallKind call;
        unsigned nth;
        std::optional<SystemStatus> status;
        std::optional<std::size_t> limit;
        std::function<void()> meanwhile;
    };
    // Records the call and gives the fault planned for it.
    Fault planFor(CallKind kind, std::size_t size = 0, FileHandle handle = -1);

    FileSystem& real_;
    std::vector<Fault> faults_;
    std::vector<Call> calls_;
    std::size_t pipePiece_ = 0;   // 0: files as they are
    unsigned waits_ = 0;
    unsigned lockWaits_ = 0;
};

}  // namespace autocor::host
