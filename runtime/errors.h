// Error codes and the hand-off that ends a run.
//
// Every failure of the program ends the run: an operation that fails calls
// raiseError() with its code and shows nothing itself; the end-of-statement
// check (checkArithmetic, arithmetic.h) hands off an arithmetic exception; a
// Break request ends the run through stopRun(). The hand-off unwinds (a C++
// exception) to the program's life cycle, which writes the error report.
//
// The thrown record carries the failure's cause as the raise site knew it
// (the host's errno, the file or stream, a limit passed, the field a value
// came from): the console shows only the code and the location, a batch run
// says the cause in words. The location is the run's: an operation raises
// its failure unlocated, and the run's call point (callAt, statement.h)
// places it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace autocor {

namespace host {
struct SystemStatus;
}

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
// and a failure of the run's own steps have none (Subject::none); a value
// that cannot be stored has the field it was read from (Subject::field).
struct FailureCause {
    enum class Subject : std::uint8_t { none, dataFile, standardOutput, field };
    // The bytes of a field's text kept, as many as a field of a data file holds.
    static constexpr std::size_t fieldTextBytes = 255;

    Subject subject = Subject::none;
    std::int16_t fileNumber = 0;    // dataFile, field: the file number it is open (or opened) under
    int hostError = 0;              // the host's errno behind the failure (0: none known)
    std::size_t limitPassed = 0;    // a limit of the program that the failure passed (0: none)
    std::size_t fieldOrdinal = 0;   // field: its place among the fields read (1 up)
    std::size_t fieldLine = 0;      // field: the line of a table's record (0: a field of a file)
    std::size_t fieldLength = 0;    // field: the bytes of its text kept (at most fieldTextBytes)
    std::array<char, fieldTextBytes> fieldText{};

    static FailureCause ofDataFile(std::int16_t fileNumber, int hostError = 0) noexcept {
        FailureCause cause;
        cause.subject = Subject::dataFile;
        cause.fileNumber = fileNumber;
        cause.hostError = hostError;
        return cause;
    }
    static FailureCause ofStandardOutput(int hostError) noexcept {
        FailureCause cause;
        cause.subject = Subject::standardOutput;
        cause.hostError = hostError;
        return cause;
    }
    // The field `ordinal` of the file `fileNumber` (`line`: its table record's, 0: none), its text cut to fieldTextBytes.
    static FailureCause ofField(std::int16_t fileNumber, std::size_t ordinal, std::size_t line,
                                std::string_view text) noexcept {
        FailureCause cause;
        cause.becomeField(fileNumber, ordinal, line, text);
        return cause;
    }
    // This cause made ofField's in place, writing only the text's own bytes
    // (for a cause kept for every field read).
    void becomeField(std::int16_t file, std::size_t ordinal, std::size_t line, std::string_view text) noexcept {
        subject = Subject::field;
        fileNumber = file;
        hostError = 0;
        limitPassed = 0;
        fieldOrdinal = ordinal;
        fieldLine = line;
        fieldLength = std::min(text.size(), fieldTextBytes);
        std::copy_n(text.data(), fieldLength, fieldText.data());
    }
    std::string_view field() const noexcept { return {fieldText.data(), fieldLength}; }
};

// The hand-off of a failing operation or statement. `located` is false while
// the failure has not yet passed the run's call point that gives it its
// errorLocation (an operation deep in the text layers does not know where it
// was called). An operation made of pieces (a line of a data file: its
// numbers, zone and line end) names the piece that failed, 0 up; the call
// point has a location for each piece.
struct RunFailure {
    ErrorCode code;
    Location location;
    bool located;
    FailureCause cause{};
    std::uint8_t piece = 0;
};

// The hand-off of a Break request: a normal end without a report.
struct RunStopped {};

// Ends the run with `code` (1..255), its cause as given; `piece`: the piece
// of the operation that failed. Never returns.
[[noreturn]] void raiseError(ErrorCode code);
[[noreturn]] void raiseError(ErrorCode code, const FailureCause& cause, std::uint8_t piece = 0);

// Ends the run as a normal end (Break). Never returns.
[[noreturn]] void stopRun();

// Maps a DOS-style error number of a failed system call to an error code.
ErrorCode systemErrorCode(unsigned dosError);

// Maps a critical device error number (0..15) to an error code.
ErrorCode deviceErrorCode(unsigned deviceError);

// The code of what a system call reported (host/files/file_system.h; the
// status is made from the host's errno by host/files/errno_status.h): a
// critical device error signalled during the call first, even when the call
// succeeded (deviceErrorCode), else the failure of the call
// (systemErrorCode); code::none when neither. Every failure of a file or a stream is mapped
// here and nowhere else.
ErrorCode codeOfStatus(const host::SystemStatus& status) noexcept;

// The code of a write that ended before all of its bytes were taken, by the
// status of its last try: that status's code, else (the system took no more
// bytes without a failure: ENOSPC, or a count of 0) disk full, 61.
ErrorCode codeOfShortWrite(const host::SystemStatus& status) noexcept;

}  // namespace autocor
