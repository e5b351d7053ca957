#include "host/files/errno_status.h"

#include <cerrno>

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
// to list a directory, of its open or of a read of the listing, through this
// table as an open's (EACCES at the open: no match).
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

}  // namespace autocor::host
