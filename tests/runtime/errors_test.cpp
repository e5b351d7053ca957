// The two code tables and the rules of the hand-off.
#include "runtime/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <new>

#include "runtime/arithmetic.h"
#include "runtime/statement.h"

namespace autocor {
namespace {

TEST(ErrorTables, SystemErrorNumbers) {
    const ErrorCode expected[] = {51, 51, 53, 76, 67, 75, 51, 51, 7, 51, 51, 51,
                                  51, 51, 51, 53, 75, 74, 53, 51, 51};
    for (unsigned n = 0; n < std::size(expected); ++n) EXPECT_EQ(systemErrorCode(n), expected[n]) << n;
    EXPECT_EQ(systemErrorCode(255), 51);
}

TEST(ErrorTables, CriticalDeviceErrorNumbers) {
    const ErrorCode expected[] = {70, 57, 71, 51, 72, 51, 72, 72, 72, 27, 72, 72, 57, 51, 51, 51};
    for (unsigned n = 0; n < std::size(expected); ++n) EXPECT_EQ(deviceErrorCode(n), expected[n]) << n;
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

TEST(HandOff, StopRunIsNoFailure) {
    EXPECT_THROW(stopRun(), RunStopped);
}

}  // namespace
}  // namespace autocor
