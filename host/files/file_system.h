// The file services of the host, as the data-file layer sees them.
//
// Every call reports the host's failure in the terms of the run: a DOS error
// number (0 for success) and, separately, the critical device error (0..15)
// that the device signalled during the call, if any. The run maps a status
// to its code in one place (codeOfStatus, runtime/errors.h: the device
// error first, then the DOS error); nothing here raises or prints anything. An interrupted call (EINTR) is reported as such,
// not as a failure, so that the caller can check for a termination request
// and make the call again.
//
// Files that are not regular files (a FIFO, a pipe reached through
// /dev/stdin, a device) are opened and used without blocking: a read or a
// write that cannot be done now reports `wouldWait`, and the caller waits
// with waitUntilReady, one poll on the file together with the self-pipe of
// the signal handlers (host/process/signals.h) and, when asked, the terminal's
// input. So a wait never keeps the program from its requests and keys. A
// FIFO opened for reading without a writer opens at once (its first read
// waits for the writer); one opened for writing without a reader waits in
// the open itself, which a signal interrupts (host/process/signals.h).
//
// Names on this host. The data-file layer gives the upper-cased name (what
// the run asks for, e.g. "AUTOGRAF.DAT") together with its spelling as the
// program wrote it ("autograf.dat"). Each component of the name is looked up
// in its directory: the exact upper-case component first, else an entry
// whose name equals it when its letters a..z are taken as A..Z; when several
// entries match, the byte-wise smallest name is taken. A component that is
// not found is a missing file (DOS 2) when it is the last one, a missing
// directory (DOS 3) otherwise. A new file is created under the last component
// as spelled by the program, in the directory found for the others. The
// open gives back the name it found (OpenResult::found), for the words.
//
// A name the user gave (FileName::asGiven: a batch run's --input, --output)
// is the host path itself, byte for byte: no upper-casing and no search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace autocor::host {

using FileHandle = int;

inline constexpr std::int8_t noDeviceError = -1;

// DOS error numbers used by the host layer.
namespace dos {
inline constexpr std::uint16_t fileNotFound = 2;
inline constexpr std::uint16_t pathNotFound = 3;
inline constexpr std::uint16_t tooManyOpenFiles = 4;
inline constexpr std::uint16_t accessDenied = 5;
inline constexpr std::uint16_t invalidHandle = 6;
inline constexpr std::uint16_t insufficientMemory = 8;
inline constexpr std::uint16_t generalFailure = 31;
}  // namespace dos

// Critical device error numbers used by the host layer.
namespace device {
inline constexpr std::int8_t writeProtected = 0;
inline constexpr std::int8_t unknownUnit = 1;
inline constexpr std::int8_t notReady = 2;
inline constexpr std::int8_t unknownMedia = 7;
inline constexpr std::int8_t generalFailure = 12;
}  // namespace device

// What one call reported.
struct SystemStatus {
    std::uint16_t dosError = 0;               // 0: the call succeeded
    std::int8_t deviceError = noDeviceError;  // signalled during the call, even on success
    bool interrupted = false;                 // EINTR: nothing happened, make the call again
    bool wouldWait = false;                   // EAGAIN: nothing happened; waitUntilReady, then again
    int hostError = 0;                        // the errno behind it (0: none, or not from the host),
                                              // also for a write that took fewer bytes (ENOSPC)

    bool failed() const noexcept { return dosError != 0; }
};

// The name under which a file is found, for the words that name it: the
// name as found in its directory (the program's names: each component as
// the search found it, "Autocor.dat" for AUTOCOR.DAT; a name as given: the
// name itself), and, when that entry is a symbolic link whose target is not
// there, the link's target as the link holds it. An empty name: none found
// (the words then use the spelling).
struct NameFound {
    std::string name;
    std::string danglingTarget;
};

struct OpenResult {
    SystemStatus status;
    FileHandle handle = -1;
    bool mayWait = false;   // not a regular file: a read or write may wait (a FIFO, a device)
    NameFound found{};      // openFile, createFile: the name the file was looked for under, as
                            // found before the open (given back whether or not the open succeeds)
};

struct TransferResult {
    SystemStatus status;
    std::size_t count = 0;   // bytes moved; a write that finds the medium full takes fewer
};

// What a try for a file's lock found: taken (`locked`), held by another
// (status.wouldWait), or not to be had on this file (neither, no failure).
struct LockResult {
    SystemStatus status;
    bool locked = false;
};

enum class Access : std::uint8_t { read, write, readWrite };

// Which file a name or a handle stands for: its device and inode, so that
// two names of one file (links, /dev/fd names, a case variant that the
// lookup finds) and two handles open on it compare equal.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool regular = false;   // a regular file (not a FIFO, a device, a socket)

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What ended a wait on a file: the file can be read or written (or has
// reached its end or failed: the next call tells), keys were typed, or a
// signal came (the self-pipe is emptied; the flags of host/process/signals.h tell
// which).
struct WaitOutcome {
    bool fileReady = false;
    bool keysTyped = false;
};

// The character devices a name can open, and the standard input, output
// and error of the process (no name of a data file opens them; a batch run's
// --input - does, and an --input or --output that is one of them).
enum class Device : std::uint8_t {
    keyboard, screen, null, printer1, printer2, printer3, serial1, serial2, standardInput, standardOutput,
    standardError
};

// A file name: `name` is what the run asks for (cut to 255 characters, a..z
// upper-cased), `spelling` the same text as the program wrote it. With
// `asGiven` both are the user's text, used as the host path.
struct FileName {
    std::string_view name;
    std::string_view spelling;
    bool asGiven = false;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Opens an existing file. Missing: DOS 2 (file) or 3 (directory).
    virtual OpenResult openFile(const FileName& name, Access access) = 0;
    // Opens the existing file as it is, or creates it with ordinary
    // attributes; `access` is write or readWrite. An output is emptied with
    // truncateFile once it is locked (and its identity compared with the
    // input's).
    virtual OpenResult createFile(const FileName& name, Access access) = 0;
    virtual OpenResult openDevice(Device device, Access access) = 0;
    virtual SystemStatus seekToEnd(FileHandle handle) = 0;
    virtual SystemStatus seekToStart(FileHandle handle) = 0;
    // One read of up to into.size() bytes; a count of 0 is the end of the file.
    virtual TransferResult read(FileHandle handle, std::span<char> into) = 0;
    // One write; a count below bytes.size() without a failure means that the
    // system took only that many (a full medium takes none).
    virtual TransferResult write(FileHandle handle, std::span<const char> bytes) = 0;
    virtual SystemStatus close(FileHandle handle) = 0;
    // Waits, without using the processor, until the file can be read
    // (`access` read) or written, keys arrive on `keys` (-1: none watched)
    // or a signal comes. For a file that never keeps a caller waiting the
    // file is ready at once.
    virtual WaitOutcome waitUntilReady(FileHandle handle, Access access, int keys) = 0;

    // The output's lock: an exclusive advisory lock (flock) on the open
    // regular file, held until it is closed, tried without waiting: held by
    // another process, `wouldWait`. A file system that has no such locks
    // (EINVAL, ENOLCK, EOPNOTSUPP) leaves the file unlocked, which is no failure.
    virtual LockResult lockFile(FileHandle handle) = 0;
    // Cuts the open regular file to `length` bytes and puts its position
    // there: 0 empties it, a length within it drops what follows.
    virtual SystemStatus truncateFile(FileHandle handle, std::uint64_t length) = 0;
    // The file open under `handle` (fstat: what the handle has open now,
    // whatever its name has become since); none when the host cannot tell.
    virtual std::optional<FileIdentity> identityOf(FileHandle handle) = 0;
    // Waits, without using the processor, while another holds the lock of
    // the open file `handle`: until the lock is free (or the wait for it
    // failed), keys arrive on `keys` (-1: none watched) or a signal comes.
    // The caller then tries the lock again.
    virtual WaitOutcome waitForLock(FileHandle handle, int keys) = 0;
};

}  // namespace autocor::host
