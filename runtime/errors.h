// Error codes and the hand-off that ends a run.
//
// Every failure of the program ends the run: an operation that fails calls
// raiseError() with its code and shows nothing itself; the end-of-statement
// check (checkArithmetic, arithmetic.h) hands off an arithmetic exception; a
// Break request ends the run through stopRun(). The hand-off unwinds (a C++
// exception) to the program's life cycle, which writes the error report.
//
// The thrown record carries the failure's cause as the raise site knew it
// (the host's errno, the file or stream, a limit passed): the console shows
// only the code and the location, a batch run says the cause in words.
#pragma once

#include <cstddef>
#include <cstdint>

namespace autocor {

using ErrorCode = std::uint16_t;   // 1..255 run-time errors, 256..258 start-up checks
using Location = std::uint32_t;    // errorLocation: a fixed check point of the run

namespace code {
inline constexpr ErrorCode none = 0;
inline constexpr ErrorCode illegalArgument = 5;    // also: invalid arithmetic operation
inline constexpr ErrorCode overflow = 6;           // also: a number without text
inline constexpr ErrorCode outOfMemory = 7;
inline constexpr ErrorCode boundsOutOfOrder = 9;
inline constexpr ErrorCode arrayCreatedTwice = 10;
inline constexpr ErrorCode divisionByZero = 11;
inline constexpr ErrorCode outOfTextSpace = 14;
inline constexpr ErrorCode outOfPaper = 27;
inline constexpr ErrorCode deviceFault = 51;
inline constexpr ErrorCode fileNotFound = 53;
inline constexpr ErrorCode badFileMode = 54;
inline constexpr ErrorCode fileAlreadyOpen = 55;
inline constexpr ErrorCode deviceIoError = 57;
inline constexpr ErrorCode diskFull = 61;
inline constexpr ErrorCode inputPastEnd = 62;
inline constexpr ErrorCode badFileName = 64;
inline constexpr ErrorCode tooManyFiles = 67;
inline constexpr ErrorCode writeProtected = 70;
inline constexpr ErrorCode diskNotReady = 71;
inline constexpr ErrorCode mediaError = 72;
inline constexpr ErrorCode renameAcrossDisks = 74;
inline constexpr ErrorCode accessError = 75;
inline constexpr ErrorCode pathNotFound = 76;
// Start-up checks, each shown by its message, never as a number.
inline constexpr ErrorCode systemTooOld = 256;
inline constexpr ErrorCode noCoprocessor = 257;
inline constexpr ErrorCode programTooBig = 258;
}  // namespace code

// What a failure met, filled in where it happens. An arithmetic exception
// and a failure of the run's own steps have none (Subject::none).
struct FailureCause {
    enum class Subject : std::uint8_t { none, dataFile, standardOutput };
    Subject subject = Subject::none;
    std::int16_t fileNumber = 0;    // dataFile: the file number it is open (or opened) under
    int hostError = 0;              // the host's errno behind the failure (0: none known)
    std::size_t limitPassed = 0;    // a limit of the program that the failure passed (0: none)

    static FailureCause ofDataFile(std::int16_t fileNumber, int hostError = 0) noexcept {
        return {Subject::dataFile, fileNumber, hostError, 0};
    }
    static FailureCause ofStandardOutput(int hostError) noexcept {
        return {Subject::standardOutput, 0, hostError, 0};
    }
};

// The hand-off of a failing operation or statement. `located` is false while
// the failure has not yet passed the run's call point that gives it its
// errorLocation (an operation deep in the text layers does not know where it was called).
struct RunFailure {
    ErrorCode code;
    Location location;
    bool located;
    FailureCause cause{};
};

// The hand-off of a Break request: a normal end without a report.
struct RunStopped {};

// Ends the run with `code` (1..255), its cause as given. Never returns.
[[noreturn]] void raiseError(ErrorCode code);
[[noreturn]] void raiseError(ErrorCode code, const FailureCause& cause);

// Ends the run as a normal end (Break). Never returns.
[[noreturn]] void stopRun();

// Maps a DOS-style error number of a failed system call to an error code.
ErrorCode systemErrorCode(unsigned dosError);

// Maps a critical device error number (0..15) to an error code.
ErrorCode deviceErrorCode(unsigned deviceError);

}  // namespace autocor
