// The two code tables and the rules of the hand-off.
#include "runtime/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <iterator>
#include <new>

#include "host/files/file_system.h"
#include "runtime/arithmetic.h"
#include "runtime/statement.h"

namespace autocor {
namespace {

// The codes as the report shows them: the tables below name them.
TEST(ErrorTables, CodesAreTheirNumbers) {
    const struct {
        ErrorCode code;
        unsigned number;
    } rows[] = {
        {code::illegalArgument, 5},  {code::overflow, 6},           {code::outOfMemory, 7},
        {code::boundsOutOfOrder, 9}, {code::arrayCreatedTwice, 10}, {code::divisionByZero, 11},
        {code::outOfTextSpace, 14},  {code::outOfPaper, 27},        {code::deviceFault, 51},
        {code::fileNotFound, 53},    {code::badFileMode, 54},       {code::fileAlreadyOpen, 55},
        {code::deviceIoError, 57},   {code::diskFull, 61},          {code::inputPastEnd, 62},
        {code::badFileName, 64},     {code::tooManyFiles, 67},      {code::writeProtected, 70},
        {code::diskNotReady, 71},    {code::mediaError, 72},        {code::renameAcrossDisks, 74},
        {code::accessError, 75},     {code::pathNotFound, 76},
    };
    for (const auto& row : rows) EXPECT_EQ(row.code, row.number);
}

// One row per line of the table of DOS error numbers, the numbers first to
// last mapped to the code.
TEST(ErrorTables, SystemErrorNumbers) {
    const struct {
        unsigned first;
        unsigned last;
        ErrorCode code;
    } rows[] = {
        {.first = 0, .last = 1, .code = code::deviceFault},      // none, invalid function
        {.first = 2, .last = 2, .code = code::fileNotFound},
        {.first = 3, .last = 3, .code = code::pathNotFound},
        {.first = 4, .last = 4, .code = code::tooManyFiles},
        {.first = 5, .last = 5, .code = code::accessError},      // access denied
        {.first = 6, .last = 7, .code = code::deviceFault},      // invalid handle, memory blocks destroyed
        {.first = 8, .last = 8, .code = code::outOfMemory},
        {.first = 9, .last = 14, .code = code::deviceFault},     // memory, environment, format, data errors
        {.first = 15, .last = 15, .code = code::fileNotFound},   // invalid drive
        {.first = 16, .last = 16, .code = code::accessError},    // removing the current directory
        {.first = 17, .last = 17, .code = code::renameAcrossDisks},
        {.first = 18, .last = 18, .code = code::fileNotFound},   // no more files
        {.first = 19, .last = 20, .code = code::deviceFault},    // above 18
        {.first = 255, .last = 255, .code = code::deviceFault},
    };
    for (const auto& row : rows) {
        for (unsigned n = row.first; n <= row.last; ++n) EXPECT_EQ(systemErrorCode(n), row.code) << n;
    }
}

// One row per line of the table of critical device error numbers.
TEST(ErrorTables, CriticalDeviceErrorNumbers) {
    const struct {
        unsigned first;
        unsigned last;
        ErrorCode code;
    } rows[] = {
        {.first = 0, .last = 0, .code = code::writeProtected},
        {.first = 1, .last = 1, .code = code::deviceIoError},    // unknown unit
        {.first = 2, .last = 2, .code = code::diskNotReady},
        {.first = 3, .last = 3, .code = code::deviceFault},      // unknown command
        {.first = 4, .last = 4, .code = code::mediaError},       // data error
        {.first = 5, .last = 5, .code = code::deviceFault},      // bad request structure length
        {.first = 6, .last = 8, .code = code::mediaError},       // seek, unknown media, no sector
        {.first = 9, .last = 9, .code = code::outOfPaper},
        {.first = 10, .last = 11, .code = code::mediaError},     // write fault, read fault
        {.first = 12, .last = 12, .code = code::deviceIoError},  // general failure
        {.first = 13, .last = 15, .code = code::deviceFault},    // any other
    };
    for (const auto& row : rows) {
        for (unsigned n = row.first; n <= row.last; ++n) EXPECT_EQ(deviceErrorCode(n), row.code) << n;
    }
}

RunFailure failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const RunFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "nothing was raised";
    return {};
}

TEST(HandOff, AnOperationFailureTakesTheLocationOfItsCall) {
    const RunFailure f = failureOf([] { callAt(601, [] { raiseError(code::fileNotFound); }); });
    EXPECT_EQ(f.code, 53);
    EXPECT_EQ(f.location, 601u);
    // An inner call point does not lose to an outer one.
    const RunFailure g =
        failureOf([] { callAt(9, [] { callAt(703, [] { raiseError(code::inputPastEnd); }); }); });
    EXPECT_EQ(g.location, 703u);
}

TEST(HandOff, TheCauseTravelsWithTheFailureAndTheCallPointAddsOnlyItsLocation) {
    FailureCause cause = FailureCause::ofDataFile(2, 28);  // ENOSPC
    cause.limitPassed = 100;
    const RunFailure f = failureOf([&] { callAt(1204, [&] { raiseError(code::diskFull, cause); }); });
    EXPECT_EQ(f.code, code::diskFull);
    EXPECT_EQ(f.location, 1204u);
    EXPECT_EQ(f.cause.subject, FailureCause::Subject::dataFile);
    EXPECT_EQ(f.cause.fileNumber, 2);
    EXPECT_EQ(f.cause.hostError, 28);
    EXPECT_EQ(f.cause.limitPassed, 100u);
    const RunFailure g = failureOf([] { raiseError(code::diskFull, FailureCause::ofStandardOutput(5)); });
    EXPECT_FALSE(g.located);
    EXPECT_EQ(g.cause.subject, FailureCause::Subject::standardOutput);
    EXPECT_EQ(g.cause.hostError, 5);
    // Without a cause: the statement's own failures and memory the host could not give.
    EXPECT_EQ(failureOf([] { raiseError(code::overflow); }).cause.subject, FailureCause::Subject::none);
    EXPECT_EQ(failureOf([] { callAt(706, [] { throw std::bad_alloc(); }); }).cause.subject,
              FailureCause::Subject::none);
}

// Memory the host cannot give an operation is error 7 at its call point.
TEST(HandOff, MemoryTheHostCannotGiveIsError7WhereItWasAskedFor) {
    const RunFailure f = failureOf([] { callAt(706, [] { throw std::bad_alloc(); }); });
    EXPECT_EQ(f.code, code::outOfMemory);
    EXPECT_EQ(f.location, 706u);
    EXPECT_TRUE(f.located);
    const RunFailure g = failureOf([] { callAt(9, [] { callAt(1101, [] { throw std::bad_alloc(); }); }); });
    EXPECT_EQ(g.location, 1101u);
}

TEST(HandOff, APendingArithmeticCodeWinsOverALaterFailingOperation) {
    pendingArithmeticError = 0;
    const RunFailure f = failureOf([] {
        statement(405, [] {
            toInteger16(Ext(32767.5f));                              // records 6
            callAt(401,
                   [] { raiseError(code::outOfMemory, FailureCause::ofDataFile(1, 12)); });  // fails with 7
        });
    });
    EXPECT_EQ(f.code, 6);
    EXPECT_EQ(f.location, 405u);
    EXPECT_EQ(f.cause.subject, FailureCause::Subject::none) << "the operation's cause goes with its code";
    EXPECT_EQ(pendingArithmeticError, 0);
}

TEST(HandOff, AStatementChecksAtItsEnd) {
    pendingArithmeticError = 0;
    int after = 0;
    const RunFailure f = failureOf([&] {
        statement(808, [&] {
            store(Ext(0.0f) / 0.0f);
            after = 1;  // the statement runs to its end
        });
        after = 2;      // nothing after the check
    });
    EXPECT_EQ(after, 1);
    EXPECT_EQ(f.code, 11);
    EXPECT_EQ(f.location, 808u);
}

// An operation of pieces: the failure of each piece at that piece's
// location; a piece beyond them at the last; memory at the first.
TEST(HandOff, APieceFailsAtItsOwnLocation) {
    static constexpr Location at[] = {1201, 1202, 1203, 1204};
    for (std::uint8_t piece = 0; piece < 6; ++piece) {
        const RunFailure f = failureOf([&] {
            callAt(at, [&] { raiseError(code::diskFull, FailureCause::ofDataFile(2, 28), piece); });
        });
        EXPECT_EQ(f.location, at[std::min<std::size_t>(piece, 3)]) << int{piece};
        EXPECT_EQ(f.cause.hostError, 28);
    }
    EXPECT_EQ(failureOf([] { callAt(at, [] { throw std::bad_alloc(); }); }).location, 1201u);
}

// What a system call reported, as a code: the device error first, even on a
// call that succeeded, then the DOS error; nothing for neither.
TEST(ErrorTables, TheCodeOfAStatus) {
    const struct {
        host::SystemStatus status;
        ErrorCode code;
        ErrorCode shortWrite;
    } rows[] = {
        {host::SystemStatus{}, code::none, code::diskFull},
        {host::SystemStatus{0, host::noDeviceError, false, false, ENOSPC}, code::none, code::diskFull},
        {host::SystemStatus{host::dos::fileNotFound}, code::fileNotFound, code::fileNotFound},
        {host::SystemStatus{host::dos::accessDenied, host::device::writeProtected}, code::writeProtected,
         code::writeProtected},
        {host::SystemStatus{0, host::device::generalFailure}, code::deviceIoError, code::deviceIoError},
        {host::SystemStatus{host::dos::generalFailure}, code::deviceFault, code::deviceFault},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(codeOfStatus(row.status), row.code) << row.status.dosError << " " << int{row.status.deviceError};
        EXPECT_EQ(codeOfShortWrite(row.status), row.shortWrite);
    }
}

TEST(HandOff, StopRunIsNoFailure) {
    EXPECT_THROW(stopRun(), RunStopped);
}

}  // namespace
}  // namespace autocor
