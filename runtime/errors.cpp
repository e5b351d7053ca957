/*
 * Turns failures into the run's error codes and throws them as exceptions. Two tables map system
 * and device error numbers to codes, codeOfStatus chooses between them, and codeOfShortWrite
 * builds on its answer. The mapping functions only return a code; throwing is left to raiseError.
 */
#include "runtime/errors.h"

#include "host/files/file_system.h"
#include "runtime/arithmetic.h"

namespace autocor {

void raiseError(ErrorCode code) {
    throw RunFailure{code, 0, false};
}

void raiseError(ErrorCode code, const FailureCause& cause, std::uint8_t piece) {
    throw RunFailure{code, 0, false, cause, piece};
}

void stopRun() {
    throw RunStopped{};
}

// Never gives code::none: even 0 becomes deviceFault, so success must be ruled out before the
// call.
ErrorCode systemErrorCode(unsigned dosError) {
    switch (dosError) {
    case 2: return code::fileNotFound;
    case 3: return code::pathNotFound;
    case 4: return code::tooManyFiles;
    case 5: return code::accessError;
    case 8: return code::outOfMemory;
    case 15: return code::fileNotFound;   // invalid drive
    case 16: return code::accessError;    // removing the current directory
    case 17: return code::renameAcrossDisks;
    case 18: return code::fileNotFound;   // no more files
    default: return code::deviceFault;    // 0, 1, 6, 7, 9..14, above 18
    }
}

// Here 0 is a real error, write-protected, so absence is told by host::noDeviceError instead.
ErrorCode deviceErrorCode(unsigned deviceError) {
    switch (deviceError) {
    case 0: return code::writeProtected;
    case 1: return code::deviceIoError;   // unknown unit
    case 2: return code::diskNotReady;
    case 4: case 6: case 7: case 8: case 10: case 11: return code::mediaError;
    case 9: return code::outOfPaper;
    case 12: return code::deviceIoError;  // general failure
    default: return code::deviceFault;    // 3, 5, 13..15
    }
}

// A device error takes precedence over the DOS error when the status holds both.
ErrorCode codeOfStatus(const host::SystemStatus& status) noexcept {
    if (status.deviceError != host::noDeviceError) return deviceErrorCode(static_cast<unsigned>(status.deviceError));
    if (status.failed()) return systemErrorCode(status.dosError);
    return code::none;
}

// A status without an error becomes diskFull, while device error 9 stays outOfPaper.
ErrorCode codeOfShortWrite(const host::SystemStatus& status) noexcept {
    const ErrorCode code = codeOfStatus(status);
    return code != code::none ? code : code::diskFull;
}

}  // namespace autocor
