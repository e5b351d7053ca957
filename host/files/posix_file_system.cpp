#include "host/files/posix_file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "host/files/errno_status.h"
#include "host/files/lock_waiter.h"
#include "host/files/name_lookup.h"
#include "host/process/signals.h"
#include "host/process/interrupted.h"
#include "host/process/poll.h"

namespace autocor::host {

namespace {

int openFlags(Access access) noexcept {
    switch (access) {
    case Access::read: return O_RDONLY;
    case Access::write: return O_WRONLY;
    case Access::readWrite: return O_RDWR;
    }
    return O_RDONLY;
}

bool isFifo(const std::string& path) noexcept {
    struct stat info {};
    return uninterrupted([&] { return ::stat(path.c_str(), &info); }) == 0 && S_ISFIFO(info.st_mode);
}

bool isRegular(int handle) noexcept {
    struct stat status {};
    return uninterrupted([&] { return ::fstat(handle, &status); }) == 0 && S_ISREG(status.st_mode);
}

// Every file is opened without blocking, so that a FIFO without a writer
// opens at once. A FIFO without a reader cannot be opened for writing so
// (ENXIO): that open waits for its reader in the kernel, where a signal
// interrupts it (EINTR). Then a regular file is used blocking, as any file
// is; every other file stays non-blocking and waits through waitUntilReady.
OpenResult openPath(const std::string& path, int flags, CallKind call) {
    constexpr int always = O_CLOEXEC | O_NOCTTY;
    int handle = ::open(path.c_str(), flags | always | O_NONBLOCK, 0666);
    if (handle < 0 && errno == ENXIO && (flags & O_ACCMODE) == O_WRONLY && isFifo(path)) {
        handle = ::open(path.c_str(), flags | always, 0666);
    }
    if (handle < 0) return {statusOfErrno(errno, call), -1};
    const bool regular = isRegular(handle);
    const int fileFlags = uninterrupted([&] { return ::fcntl(handle, F_GETFL); });
    if (fileFlags >= 0) {
        const int wanted = regular ? fileFlags & ~O_NONBLOCK : fileFlags | O_NONBLOCK;
        uninterrupted([&] { return ::fcntl(handle, F_SETFL, wanted); });
    }
    return {SystemStatus{}, handle, !regular};
}

// A name the user gave, as the host path.
std::string givenPath(const std::string& base, std::string_view name) {
    return name.front() == '/' ? std::string(name) : joined(base, name);
}

// A name the user gave, opened at its host path. A missing file is DOS 2
// when its directory is there, else DOS 3, as the lookup of the program's
// names tells them apart; creating a file that the host cannot find is
// always DOS 3.
OpenResult openGiven(const std::string& path, int flags, CallKind call) {
    OpenResult result = openPath(path, flags, call);
    if (result.status.dosError != dos::fileNotFound) return result;
    const std::size_t slash = path.rfind('/');
    if (call == CallKind::create || (slash != std::string::npos && !isDirectory(path.substr(0, slash + 1)))) {
        result.status.dosError = dos::pathNotFound;
    }
    return result;
}

// The name found, `shown`, for the entry at `path`, and when that entry is a
// symbolic link whose target is not there, the target: looked at before
// the open, which may create the target.
NameFound nameFoundAt(std::string shown, const std::string& path) {
    NameFound found{std::move(shown), {}};
    struct stat info {};
    if (uninterrupted([&] { return ::lstat(path.c_str(), &info); }) != 0 || !S_ISLNK(info.st_mode) ||
        uninterrupted([&] { return ::stat(path.c_str(), &info); }) == 0) {
        return found;
    }
    char target[4096];
    const ssize_t length = uninterrupted([&] { return ::readlink(path.c_str(), target, sizeof target); });
    if (length > 0) found.danglingTarget.assign(target, static_cast<std::size_t>(length));
    return found;
}

}  // namespace

PosixFileSystem::PosixFileSystem(std::string baseDirectory) : base_(std::move(baseDirectory)) {}

// Both give back the name as found (the spelling where the search failed),
// for the words of the open or of a later failure of the file.
OpenResult PosixFileSystem::openFile(const FileName& name, Access access) {
    return openByName(name, openFlags(access), false);
}

OpenResult PosixFileSystem::createFile(const FileName& name, Access access) {
    return openByName(name, openFlags(access) | O_CREAT, true);
}

// A name as given is opened at its path; any other is looked up ignoring
// case first. Either way the result carries the name found.
OpenResult PosixFileSystem::openByName(const FileName& name, int flags, bool create) {
    const CallKind call = create ? CallKind::create : CallKind::open;
    if (name.asGiven && !name.name.empty()) {
        const std::string path = givenPath(base_, name.name);
        NameFound found = nameFoundAt(std::string(name.spelling), path);
        OpenResult result = openGiven(path, flags, call);
        result.found = std::move(found);
        return result;
    }
    const NameLookup lookup = lookUpName(base_, name);
    if (lookup.status.failed()) return {lookup.status, -1, false, {std::string(name.spelling), {}}};
    NameFound found = lookup.shown.empty() ? NameFound{std::string(name.spelling), {}}
                                           : nameFoundAt(lookup.shown, lookup.path);
    OpenResult result = !lookup.found && !create
                            ? OpenResult{SystemStatus{dos::fileNotFound, noDeviceError, false, false, ENOENT}, -1}
                            : openPath(lookup.path, flags, call);
    // Creating, the lookup has found every directory of the name and the
    // open makes the last component: a name that still leads nowhere is a
    // symbolic link into a directory that is not there.
    if (create && result.status.dosError == dos::fileNotFound) result.status.dosError = dos::pathNotFound;
    result.found = std::move(found);
    return result;
}

// The null device is the host's; the keyboard, the screen, the printers and
// the serial ports are not there for a data file (the screen and keyboard
// belong to the console dialogue): an unknown unit. The standard input is a
// handle of its own on the process's descriptor 0, so that closing the data
// file leaves descriptor 0 alone. It is left as it is, blocking or not: its
// open file is shared with whoever started the program, and a read of a
// file that is not regular waits in waitUntilReady first anyway.
//
// The standard output and error are the same: a handle on descriptor 1's
// (2's) open file, so that what is written through it shares the offset (and
// the append mode) of what the process writes to descriptor 1 (2), and the
// file is not emptied.
OpenResult PosixFileSystem::openDevice(Device device, Access access) {
    if (device == Device::standardInput || device == Device::standardOutput || device == Device::standardError) {
        const int stream = device == Device::standardInput    ? STDIN_FILENO
                           : device == Device::standardOutput ? STDOUT_FILENO
                                                              : STDERR_FILENO;
        const int handle = ::fcntl(stream, F_DUPFD_CLOEXEC, 3);
        if (handle < 0) return {statusOfErrno(errno, CallKind::open), -1};
        return {SystemStatus{}, handle, !isRegular(handle)};
    }
    if (device != Device::null) return {SystemStatus{dos::generalFailure, device::unknownUnit, false}, -1};
    return openPath("/dev/null", openFlags(access), CallKind::open);
}

SystemStatus PosixFileSystem::seekToEnd(FileHandle handle) {
    if (::lseek(handle, 0, SEEK_END) < 0) return statusOfErrno(errno, CallKind::seek);
    return {};
}

SystemStatus PosixFileSystem::seekToStart(FileHandle handle) {
    if (::lseek(handle, 0, SEEK_SET) < 0) return statusOfErrno(errno, CallKind::seek);
    return {};
}

TransferResult PosixFileSystem::read(FileHandle handle, std::span<char> into) {
    const ssize_t count = ::read(handle, into.data(), into.size());
    if (count < 0) return {statusOfErrno(errno, CallKind::read), 0};
    return {SystemStatus{}, static_cast<std::size_t>(count)};
}

TransferResult PosixFileSystem::write(FileHandle handle, std::span<const char> bytes) {
    const ssize_t count = ::write(handle, bytes.data(), bytes.size());
    if (count < 0) return {statusOfErrno(errno, CallKind::write), 0};
    return {SystemStatus{}, static_cast<std::size_t>(count)};
}

SystemStatus PosixFileSystem::close(FileHandle handle) {
    if (lockWaiter_ != nullptr && lockWaiter_->handle() == handle) lockWaiter_.reset();
    // The descriptor is released even when close reports a failure (EINTR
    // included), so it is never closed a second time.
    if (::close(handle) < 0) return statusOfErrno(errno, CallKind::close);
    return {};
}

// One wait on the file, the self-pipe and the keys. A failed poll (other than
// an interruption) leaves the failure to the next call on the file.
WaitOutcome PosixFileSystem::waitUntilReady(FileHandle handle, Access access, int keys) {
    const Woken woken = awaitAny({.keys = keys, .file = handle, .fileWrites = access != Access::read});
    if (woken.signal) drainWakeups();
    return {woken.file || woken.failed, woken.keys};
}

namespace {

std::optional<FileIdentity> identityOfStatus(const struct stat& info) noexcept {
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                        S_ISREG(info.st_mode)};
}

}  // namespace

std::optional<FileIdentity> identityOfName(const std::string& baseDirectory, const FileName& name) {
    std::string path;
    if (name.asGiven && !name.name.empty()) {
        if (name.name.find('\0') != std::string_view::npos) return std::nullopt;
        path = name.name.front() == '/' ? std::string(name.name) : joined(baseDirectory, name.name);
    } else {
        NameLookup lookup = lookUpName(baseDirectory, name);
        if (lookup.status.failed() || !lookup.found) return std::nullopt;
        path = std::move(lookup.path);
    }
    struct stat info {};
    if (uninterrupted([&] { return ::stat(path.c_str(), &info); }) != 0) return std::nullopt;
    return identityOfStatus(info);
}

std::optional<FileIdentity> identityOfDescriptor(int descriptor) noexcept {
    struct stat info {};
    if (uninterrupted([&] { return ::fstat(descriptor, &info); }) != 0) return std::nullopt;
    return identityOfStatus(info);
}

LockResult PosixFileSystem::lockFile(FileHandle handle) {
    if (::flock(handle, LOCK_EX | LOCK_NB) == 0) return {SystemStatus{}, true};
    const int error = errno;
    if (error == EINVAL || error == ENOLCK || error == EOPNOTSUPP) return {};
    return {statusOfErrno(error, CallKind::lock), false};
}

// The position follows the cut, so that a later write continues at the
// new end rather than leaving a hole.
SystemStatus PosixFileSystem::truncateFile(FileHandle handle, std::uint64_t length) {
    const auto at = static_cast<off_t>(length);
    if (::ftruncate(handle, at) < 0) return statusOfErrno(errno, CallKind::truncate);
    if (::lseek(handle, at, SEEK_SET) < 0) return statusOfErrno(errno, CallKind::seek);
    return {};
}

std::optional<FileIdentity> PosixFileSystem::identityOf(FileHandle handle) { return identityOfDescriptor(handle); }

PosixFileSystem::~PosixFileSystem() = default;

// One wait on the waiting thread's pipe, the self-pipe and the keys, with no
// time limit; where no thread could be started, for at most a retry's time.
WaitOutcome PosixFileSystem::waitForLock(FileHandle handle, int keys) {
    if (lockWaiter_ == nullptr || lockWaiter_->handle() != handle) {
        lockWaiter_.reset();
        lockWaiter_ = LockWaiter::start(handle);
    }
    const int done = lockWaiter_ != nullptr ? lockWaiter_->doneDescriptor() : -1;
    const Woken woken = awaitAny({.keys = keys, .file = done, .timeoutMs = done >= 0 ? -1 : lockRetryMilliseconds});
    if (woken.signal) drainWakeups();
    if (woken.file) lockWaiter_.reset();   // the lock is the file's now, or the wait failed
    return {false, woken.keys};
}

void keepStandardStreamsTaken() noexcept {
    for (int stream = 0; stream <= 2; ++stream) {
        if (uninterrupted([&] { return ::fcntl(stream, F_GETFD); }) >= 0 || errno != EBADF) continue;
        const int opened =
            uninterrupted([&] { return ::open("/dev/null", (stream == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY); });
        if (opened < 0 || opened == stream) continue;
        uninterrupted([&] { return ::dup2(opened, stream); });
        ::close(opened);
    }
}

}  // namespace autocor::host
