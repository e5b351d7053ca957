// The host's own file system, on POSIX calls: the data files' opens,
// transfers, waits and locks (the interface is file_system.h, the names are
// looked up by name_lookup.h, the errno read by errno_status.h, a lock
// waited for by lock_waiter.h), and the identity of a file and the standard
// streams at the start, which the program asks the host itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "host/files/file_system.h"

namespace autocor::host {

// How long a wait for a lock sleeps between two tries where no thread can
// be started to wait for it (the host has no memory or no thread for it).
inline constexpr int lockRetryMilliseconds = 50;

class LockWaiter;

// The host's own file system: POSIX calls, names relative to `baseDirectory`
// (empty: the current directory).
class PosixFileSystem : public FileSystem {
public:
    explicit PosixFileSystem(std::string baseDirectory = {});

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
    std::optional<FileIdentity> identityOf(FileHandle handle) override;
    WaitOutcome waitForLock(FileHandle handle, int keys) override;
    ~PosixFileSystem() override;
    PosixFileSystem(const PosixFileSystem&) = delete;
    PosixFileSystem& operator=(const PosixFileSystem&) = delete;

private:
    OpenResult openByName(const FileName& name, int flags, bool create);

    std::unique_ptr<LockWaiter> lockWaiter_;   // the wait for a lock that is going on
    std::string base_;
};

// The file that openFile would open for `name` now, symbolic links followed;
// none when there is none (or it cannot be looked at).
std::optional<FileIdentity> identityOfName(const std::string& baseDirectory, const FileName& name);
// The file open under one of the process's descriptors; none when closed.
std::optional<FileIdentity> identityOfDescriptor(int descriptor) noexcept;

// Descriptors 0, 1 and 2 found closed at start are opened on /dev/null, an
// output stream read-only and the input write-only, so that their writes
// and reads still fail as on a closed stream, while no file of the program
// (the self-pipe, a data file) can take their numbers. Called first thing.
void keepStandardStreamsTaken() noexcept;

}  // namespace autocor::host
