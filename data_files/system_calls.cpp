/*
 * Opens, locks, empties and closes data files through the host's file system and raises an error
 * for a bad status. An open gets its handle, tells the name watcher, raises a failure and, for an
 * output file that cannot keep the program waiting, goes on to lockAndEmpty before the handle
 * reaches the caller. The opens, the lock and the truncation run inside call, which repeats them
 * after an interruption.
 */
#include "data_files/system_calls.h"

#include <optional>
#include <string>

namespace autocor {

namespace {

host::Access accessOfMode(FileMode mode) noexcept {
    switch (mode) {
    case FileMode::input: return host::Access::read;
    case FileMode::output:
    case FileMode::append: return host::Access::write;
    case FileMode::record:
    case FileMode::binary: return host::Access::readWrite;
    }
    return host::Access::read;
}

}  // namespace

SystemCalls::Opened SystemCalls::open(std::int16_t fileNumber, FileMode mode, const host::Device* device,
                                      const host::FileName& name, std::span<const ReadFile> reading) {
    const host::Access access = accessOfMode(mode);
    // An open that succeeds while a device error is signalled still fails.
    const auto attempt = [&](auto&& open) {
        return call([&] {
            host::OpenResult result = open();
            // The status stays in the result, so the device error can still be raised once the
            // handle is closed.
            if (result.handle >= 0 && result.status.deviceError != host::noDeviceError) {
                fileSystem_.close(result.handle);
                result.handle = -1;
            }
            return result;
        });
    };
    host::OpenResult opened;
    waits_.beforeWait();
    if (device != nullptr) {
        opened = attempt([&] { return fileSystem_.openDevice(*device, access); });
    } else if (mode == FileMode::input) {
        opened = attempt([&] { return fileSystem_.openFile(name, access); });
    } else if (mode == FileMode::output) {
        opened = attempt([&] { return fileSystem_.createFile(name, access); });
    } else {
        opened = attempt([&] { return fileSystem_.openFile(name, access); });
        // Only a missing file leads to a creation; any other failure is kept and raised below. The
        // second result replaces the first, so a failed creation is what gets reported.
        if (codeOfStatus(opened.status) == code::fileNotFound) {
            opened = attempt([&] { return fileSystem_.createFile(name, access); });
        }
    }
    const std::string shownName = opened.found.name.empty() ? std::string(name.spelling) : opened.found.name;
    if (device == nullptr && nameWatcher_ != nullptr) {
        nameWatcher_->fileNamed(fileNumber,
                                opened.found.name.empty() ? host::NameFound{shownName, {}} : opened.found);
    }
    raiseOnFailure(opened.status, fileNumber);
    if (device != nullptr || mode != FileMode::output || opened.mayWait) return {opened, false};
    try {
        lockAndEmpty(fileNumber, opened.handle, reading, shownName);
    } catch (...) {
        // Closed directly, since SystemCalls::close would overwrite the device error recorded for
        // the failed call.
        fileSystem_.close(opened.handle);
        throw;
    }
    return {opened, true};
}

// The identities are those of the open files, not of their names: a name
// may stand for another file by now.
void SystemCalls::lockAndEmpty(std::int16_t fileNumber, host::FileHandle handle,
                               std::span<const ReadFile> reading, const std::string& name) {
    // The lock is tried again after each wait, as the end of a wait does not itself give the lock.
    // Only the first pass has told false, so the watcher hears of it once.
    for (bool told = false;; told = true) {
        const host::LockResult lock = call([&] { return fileSystem_.lockFile(handle); });
        raiseOnFailure(lock.status, fileNumber);
        if (!lock.status.wouldWait) break;
        if (!told && lockWatcher_ != nullptr) lockWatcher_->waitingForLock(fileNumber);
        waits_.awaitLock(handle);
    }
    const std::optional<host::FileIdentity> output = fileSystem_.identityOf(handle);
    if (output && output->regular) {
        for (const ReadFile& input : reading) {
            // The output's identity is known here, so an input without one, an empty optional,
            // never compares equal.
            if (fileSystem_.identityOf(input.handle) == output) {
                throw SameFileRefused{fileNumber, input.fileNumber, name};
            }
        }
    }
    // call needs a result with a status member, so the bare status is wrapped, with a count of 0
    // that is not used.
    const auto empty = [&] { return host::TransferResult{fileSystem_.truncateFile(handle, 0), 0}; };
    raiseOnFailure(call(empty).status, fileNumber);
}

void SystemCalls::raiseOnFailure(const host::SystemStatus& status, std::int16_t fileNumber) {
    const ErrorCode code = codeOfStatus(status);
    if (code != code::none) raiseError(code, FailureCause::ofDataFile(fileNumber, status.hostError));
}

// Made once, outside call: an interrupted close is not repeated.
void SystemCalls::close(host::FileHandle handle) noexcept {
    pendingDeviceError_ = host::noDeviceError;
    pendingDeviceError_ = fileSystem_.close(handle).deviceError;
}

}  // namespace autocor
