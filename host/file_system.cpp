#include "host/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <new>
#include <optional>
#include <utility>

#include "host/signals.h"
#include "host/wait_service.h"

namespace autocor::host {

// ---------------------------------------------------------------------------
// Host conditions in the terms of the run.
//
//   errno                          DOS error / critical device error   code
//   ENOENT                         DOS 2  file not found                53
//     (a missing directory in the name is found by the lookup: DOS 3;
//     on create, a symbolic link into a missing directory: DOS 3)
//   ENOTDIR ENAMETOOLONG ELOOP     DOS 3  path not found                76
//   EMFILE ENFILE                  DOS 4  too many open files           67
//   EACCES EPERM EISDIR ETXTBSY    DOS 5  access denied                 75
//   EBADF                          DOS 6  invalid handle                51
//   ENOMEM                         DOS 8  insufficient memory            7
//   ENOSPC EDQUOT EFBIG  on write  no failure: the write took fewer
//                                  bytes than asked (disk full)         61
//                        otherwise DOS 5  a full directory              75
//   EROFS                          device 0  write-protected            70
//   ENXIO ENODEV ENOMEDIUM         device 2  drive not ready            71
//   EMEDIUMTYPE                    device 7  unknown media type         72
//   EIO                            device 12 general failure            57
//   EINTR                          no failure: the call is made again
//   EAGAIN             read, write no failure: the file has nothing or no
//                                  room now; a wait, then the call again
//   EWOULDBLOCK        lock        no failure: another holds the lock; a
//                                  wait, then the call again
//   EINVAL ENOLCK EOPNOTSUPP  lock no failure: the file is left unlocked
//   any other                      DOS 31 general failure               51
//
// A device error comes with DOS 31 for the failed call; the run reports the
// device error, which takes precedence. The name lookup reports a component
// it does not find as DOS 2 (the last) or DOS 3 (a directory, also a file
// where a directory should be, or a name holding a NUL byte), and a failure
// to list a directory through this table (EACCES there: no match).
// Closing: failures are reported here but ignored by the run.
// ---------------------------------------------------------------------------
SystemStatus statusOfErrno(int error, CallKind call) noexcept {
    const auto dosFailure = [error](std::uint16_t dosError) {
        return SystemStatus{dosError, noDeviceError, false, false, error};
    };
    const auto deviceFailure = [error](std::int8_t deviceError) {
        return SystemStatus{dos::generalFailure, deviceError, false, false, error};
    };
    switch (error) {
    case ENOENT: return dosFailure(dos::fileNotFound);
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return dosFailure(dos::pathNotFound);
    case EMFILE: case ENFILE: return dosFailure(dos::tooManyOpenFiles);
    case EACCES: case EPERM: case EISDIR: case ETXTBSY: return dosFailure(dos::accessDenied);
    case EBADF: return dosFailure(dos::invalidHandle);
    case ENOMEM: return dosFailure(dos::insufficientMemory);
    case ENOSPC: case EDQUOT: case EFBIG:
        if (call == CallKind::write) return SystemStatus{0, noDeviceError, false, false, error};
        return dosFailure(dos::accessDenied);
    case EROFS: return deviceFailure(device::writeProtected);
    case ENXIO: case ENODEV: case ENOMEDIUM: return deviceFailure(device::notReady);
    case EMEDIUMTYPE: return deviceFailure(device::unknownMedia);
    case EIO: return deviceFailure(device::generalFailure);
    case EINTR: return SystemStatus{0, noDeviceError, true};
    case EAGAIN:
        if (call == CallKind::read || call == CallKind::write || call == CallKind::lock) {
            return SystemStatus{0, noDeviceError, false, true};
        }
        return dosFailure(dos::generalFailure);
    default: return dosFailure(dos::generalFailure);
    }
}

// ---------------------------------------------------------------------------
// Names.
// ---------------------------------------------------------------------------
namespace {

// Whether the directory entry is the upper-cased name once its letters a..z
// are taken as A..Z, byte by byte, whatever the locale: the rule by which the
// data-file layer upper-cases the name (upperCaseLetter in runtime/ascii.h),
// applied here to the names the directory holds. host/ is the lowest floor
// and includes no other folder, so the rule is written out again here.
bool sameUpperCased(std::string_view entry, std::string_view upperName) noexcept {
    if (entry.size() != upperName.size()) return false;
    for (std::size_t i = 0; i < entry.size(); ++i) {
        const char c = entry[i];
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (upper != upperName[i]) return false;
    }
    return true;
}

bool entryExists(const std::string& path) noexcept {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path) noexcept {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string joined(const std::string& directory, std::string_view entry) {
    if (directory.empty()) return std::string(entry);
    std::string path = directory;
    if (path.back() != '/') path += '/';
    path += entry;
    return path;
}

// The entry of `directory` for the upper-cased component: the exact name,
// else the byte-wise smallest entry that matches it ignoring case. A
// directory that cannot be listed for want of permission has no other match;
// any other failure to list it (too many open files, a device error) is the
// failure of the lookup.
struct EntrySearch {
    std::optional<std::string> entry;
    SystemStatus status;
};

EntrySearch findEntry(const std::string& directory, std::string_view upper) {
    const std::string exact = joined(directory, upper);
    if (entryExists(exact)) return {std::string(upper), {}};
    DIR* listing = ::opendir(directory.empty() ? "." : directory.c_str());
    if (listing == nullptr) {
        if (errno == EACCES || errno == ENOENT || errno == ENOTDIR) return {};
        return {std::nullopt, statusOfErrno(errno, CallKind::open)};
    }
    EntrySearch search;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view entryName = entry->d_name;
        if (sameUpperCased(entryName, upper) && (!search.entry || entryName < *search.entry)) {
            search.entry = std::string(entryName);
        }
    }
    ::closedir(listing);
    return search;
}

}  // namespace

NameLookup lookUpName(const std::string& baseDirectory, const FileName& name) {
    NameLookup lookup;
    const auto missing = [&lookup](std::uint16_t dosError) {
        lookup.status = SystemStatus{dosError, noDeviceError, false, false, ENOENT};
        return lookup;
    };
    // A NUL cannot pass to the host; such a name leads nowhere.
    if (name.name.find('\0') != std::string_view::npos || name.name.size() != name.spelling.size()) {
        return missing(dos::pathNotFound);
    }
    std::string directory = baseDirectory;
    std::size_t start = 0;
    if (!name.name.empty() && name.name.front() == '/') {
        directory.assign(1, '/');
        lookup.shown.assign(1, '/');
        start = 1;
    }
    for (;;) {
        const std::size_t slash = name.name.find('/', start);
        const bool last = slash == std::string_view::npos;
        const std::size_t end = last ? name.name.size() : slash;
        const std::string_view upper = name.name.substr(start, end - start);
        const std::string_view spelling = name.spelling.substr(start, end - start);
        if (!last && (upper.empty() || upper == "." || upper == "..")) {
            directory = joined(directory, upper.empty() ? std::string_view(".") : upper);
            lookup.shown = joined(lookup.shown, upper.empty() ? std::string_view(".") : upper);
            start = slash + 1;
            continue;
        }
        const EntrySearch search = upper.empty() ? EntrySearch{} : findEntry(directory, upper);
        if (search.status.failed()) {
            lookup.status = search.status;
            return lookup;
        }
        if (last) {
            lookup.found = search.entry.has_value();
            lookup.path = joined(directory, search.entry ? std::string_view(*search.entry) : spelling);
            lookup.shown = joined(lookup.shown, search.entry ? std::string_view(*search.entry) : spelling);
            if (lookup.path.empty()) return missing(dos::fileNotFound);
            return lookup;
        }
        if (!search.entry) return missing(dos::pathNotFound);
        directory = joined(directory, *search.entry);
        lookup.shown = joined(lookup.shown, *search.entry);
        if (!isDirectory(directory)) return missing(dos::pathNotFound);
        start = slash + 1;
    }
}

// ---------------------------------------------------------------------------
// The POSIX calls.
// ---------------------------------------------------------------------------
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
    return ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

bool isRegular(int handle) noexcept {
    struct stat status {};
    return ::fstat(handle, &status) == 0 && S_ISREG(status.st_mode);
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
    const int fileFlags = ::fcntl(handle, F_GETFL);
    if (fileFlags >= 0) ::fcntl(handle, F_SETFL, regular ? fileFlags & ~O_NONBLOCK : fileFlags | O_NONBLOCK);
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
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode) || ::stat(path.c_str(), &info) == 0) {
        return found;
    }
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
    if (length > 0) found.danglingTarget.assign(target, static_cast<std::size_t>(length));
    return found;
}

}  // namespace

// A lock has no descriptor that tells when it is let go, so a thread of its
// own waits for it: it blocks in flock(LOCK_EX) on the same open file, and
// when it has the lock (the open file's, so the caller's next try succeeds at
// once) or the call has failed, it says so on a pipe that the wait polls
// beside the signals and the keys. No timer, no processor while it waits.
// A wait given up (the run ends during it, the file is closed) interrupts the
// thread's flock with the thread interrupt of host/signals.h and joins it.
class LockWaiter {
public:
    // Null when the host has no thread or pipe to give.
    static std::unique_ptr<LockWaiter> start(FileHandle handle) {
        std::unique_ptr<LockWaiter> waiter(new (std::nothrow) LockWaiter(handle));
        if (waiter == nullptr || !waiter->begin()) return nullptr;
        return waiter;
    }
    ~LockWaiter() {
        if (running_) {
            stopping_.store(true);
            // The signal may come just before the thread enters flock; it is
            // sent again until the thread has ended.
            while (!finished_.load()) {
                ThreadInterrupt::send(thread_);
                awaitAny({.file = done_[0], .signals = false, .timeoutMs = 10});
            }
            pthread_join(thread_, nullptr);
        }
        if (done_[0] >= 0) ::close(done_[0]);
        if (done_[1] >= 0) ::close(done_[1]);
    }
    LockWaiter(const LockWaiter&) = delete;
    LockWaiter& operator=(const LockWaiter&) = delete;

    FileHandle handle() const noexcept { return handle_; }
    int doneDescriptor() const noexcept { return done_[0]; }

private:
    explicit LockWaiter(FileHandle handle) noexcept : handle_(handle) {}

    bool begin() noexcept {
        if (::pipe2(done_, O_CLOEXEC) != 0) {
            done_[0] = done_[1] = -1;
            return false;
        }
        // The thread starts with every signal blocked but its own, so that
        // the signals of the program reach the thread that serves them.
        const NewThreadMask mask(NewThreadMask::Faults::blocked);
        running_ = pthread_create(&thread_, nullptr, &LockWaiter::main, this) == 0;
        return running_;
    }

    static void* main(void* self) {
        auto& waiter = *static_cast<LockWaiter*>(self);
        ThreadInterrupt::acceptInThisThread();
        while (!waiter.stopping_.load()) {
            if (::flock(waiter.handle_, LOCK_EX) == 0 || errno != EINTR) break;
        }
        waiter.finished_.store(true);
        const char done = 1;
        [[maybe_unused]] const ssize_t written = ::write(waiter.done_[1], &done, 1);
        return nullptr;
    }

    FileHandle handle_;
    int done_[2] = {-1, -1};
    pthread_t thread_{};
    bool running_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> finished_{false};
    ThreadInterrupt interrupt_;   // for as long as the thread may be in flock
};

PosixFileSystem::PosixFileSystem(std::string baseDirectory) : base_(std::move(baseDirectory)) {}

// Both give back the name as found (the spelling where the search failed),
// for the words of the open or of a later failure of the file.
OpenResult PosixFileSystem::openFile(const FileName& name, Access access) {
    if (name.asGiven && !name.name.empty()) {
        const std::string path = givenPath(base_, name.name);
        NameFound found = nameFoundAt(std::string(name.spelling), path);
        OpenResult result = openGiven(path, openFlags(access), CallKind::open);
        result.found = std::move(found);
        return result;
    }
    const NameLookup lookup = lookUpName(base_, name);
    if (lookup.status.failed()) return {lookup.status, -1, false, {std::string(name.spelling), {}}};
    NameFound found = lookup.shown.empty() ? NameFound{std::string(name.spelling), {}}
                                           : nameFoundAt(lookup.shown, lookup.path);
    OpenResult result = !lookup.found
                            ? OpenResult{SystemStatus{dos::fileNotFound, noDeviceError, false, false, ENOENT}, -1}
                            : openPath(lookup.path, openFlags(access), CallKind::open);
    result.found = std::move(found);
    return result;
}

OpenResult PosixFileSystem::createFile(const FileName& name, Access access) {
    if (name.asGiven && !name.name.empty()) {
        const std::string path = givenPath(base_, name.name);
        NameFound found = nameFoundAt(std::string(name.spelling), path);
        OpenResult result = openGiven(path, openFlags(access) | O_CREAT, CallKind::create);
        result.found = std::move(found);
        return result;
    }
    const NameLookup lookup = lookUpName(base_, name);
    if (lookup.status.failed()) return {lookup.status, -1, false, {std::string(name.spelling), {}}};
    NameFound found = lookup.shown.empty() ? NameFound{std::string(name.spelling), {}}
                                           : nameFoundAt(lookup.shown, lookup.path);
    OpenResult result = openPath(lookup.path, openFlags(access) | O_CREAT, CallKind::create);
    // The lookup has found every directory of the name, and creating makes
    // the last component: a name that still leads nowhere is a symbolic link
    // into a directory that is not there.
    if (result.status.dosError == dos::fileNotFound) result.status.dosError = dos::pathNotFound;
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
// The standard output is the same: a handle on descriptor 1's open file, so
// that what is written through it shares the offset (and the append mode) of
// what the process writes to descriptor 1, and the file is not emptied.
OpenResult PosixFileSystem::openDevice(Device device, Access access) {
    if (device == Device::standardInput || device == Device::standardOutput) {
        const int stream = device == Device::standardInput ? STDIN_FILENO : STDOUT_FILENO;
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
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return identityOfStatus(info);
}

std::optional<FileIdentity> identityOfDescriptor(int descriptor) noexcept {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) return std::nullopt;
    return identityOfStatus(info);
}

LockResult PosixFileSystem::lockFile(FileHandle handle) {
    if (::flock(handle, LOCK_EX | LOCK_NB) == 0) return {SystemStatus{}, true};
    const int error = errno;
    if (error == EINVAL || error == ENOLCK || error == EOPNOTSUPP) return {};
    return {statusOfErrno(error, CallKind::lock), false};
}

SystemStatus PosixFileSystem::truncateFile(FileHandle handle) {
    if (::ftruncate(handle, 0) < 0) return statusOfErrno(errno, CallKind::truncate);
    return {};
}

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
        if (::fcntl(stream, F_GETFD) >= 0 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", (stream == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (opened < 0 || opened == stream) continue;
        ::dup2(opened, stream);
        ::close(opened);
    }
}

}  // namespace autocor::host
