// The batch line writer over a scripted output stream: the result lines as
// the dialogue writes them, the count read as a typed line, the termination
// check, and every way a write of standard output can go.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <deque>
#include <limits>
#include <memory>
#include <string>

#include "host/files/output_stream.h"
#include "host/process/signals.h"
#include "runtime/errors.h"
#include "dialogue/batch_lines.h"
#include "tests/support/extended_values.h"

namespace autocor {
namespace {

// Takes what it is given, or follows a script of results: a StreamWrite
// with an error takes nothing; one with a count takes at most that many.
class ScriptedStream final : public host::OutputStream {
public:
    // Each call uses up one entry of the script, from the front; once the script is empty, every
    // write is taken whole. The hook runs after the entry is fetched and before the result is
    // returned, so whatever it does happens during the write, as a signal would arrive.
    host::StreamWrite write(std::span<const char> bytes) override {
        ++calls;
        host::StreamWrite result{bytes.size(), 0};
        if (!script.empty()) {
            result = script.front();
            script.pop_front();
            if (result.error != 0) result.count = 0;
            // An entry may allow more than is offered; without the bound the append below would
            // read past the span.
            result.count = std::min(result.count, bytes.size());
            if (onScripted) onScripted();
        }
        written.append(bytes.data(), result.count);
        return result;
    }

    // Each entry is a count and an errno, so {2, 0} takes two bytes and {0, EINTR} is an
    // interrupted write.
    std::deque<host::StreamWrite> script;
    void (*onScripted)() = nullptr;
    std::string written;
    // Counts failed and interrupted writes too, so a test can tell that nothing was tried again.
    int calls = 0;
};

// Termination requests belong to the process and not to a BatchLines. They are cleared on both
// sides of a test, or a request noted in one would end the run of the next.
class BatchLinesTest : public ::testing::Test {
protected:
    void SetUp() override { host::clearRequests(); }
    void TearDown() override { host::clearRequests(); }

    // The dialogue's road up to the count, as the analysis run takes it.
    soft::Extended heading(BatchLines& lines) {
        lines.clearScreen();
        lines.showText("Number input points");
        lines.endScreenLine();
        // The count ends the silent part: what was shown before it does not reach the stream, what
        // is shown after it does.
        return lines.askNumber();
    }

    // A run that has shown "S= 10 " and is about to end the line.
    std::unique_ptr<BatchLines> beforeLineEnd(ScriptedStream& output) {
        auto lines = std::make_unique<BatchLines>("4", output);
        heading(*lines);
        lines->showText("S=");
        // The number brings a blank on either side, so six bytes are waiting and the line end
        // makes seven. The scripts of the write tests cut the line within these.
        lines->showNumber(10.0f);
        return lines;
    }

    // Shows one complete result line. Unless lines are gathered, it is the line end that causes
    // the write, so the text and the number go out together.
    void result(BatchLines& lines, std::string_view text, float value) {
        lines.showText(text);
        lines.showNumber(value);
        lines.endScreenLine();
    }

    ScriptedStream stream;
};

TEST_F(BatchLinesTest, ResultLinesAsTheDialogueWritesThemAndNothingElse) {
    BatchLines lines("4", stream);
    EXPECT_EQ(heading(lines), 4.0L);
    EXPECT_EQ(stream.written, "") << "no heading, no prompt, no typed line";
    // A positive number has a blank where a negative one has its sign, and a fraction loses the
    // zero before its point: 1 gives " 1 " and -0.25 gives "-.25 ". The single nearest to 1e20 is
    // 100000002004087734272, which is why digits other than zero follow in the third line.
    result(lines, "S=", 1.0f);
    result(lines, "S=", -0.25f);
    result(lines, "priemer=", 1e20f);
    result(lines, "sigma  =", 0.64549720287323f);
    EXPECT_EQ(stream.written,
              "S= 1 \n"
              "S=-.25 \n"
              "priemer= 1.000000020040877E+020 \n"
              "sigma  = .64549720287323 \n");
    EXPECT_EQ(stream.calls, 4) << "one write per line";
}

// Two texts of 100 characters and a number stay on one line of output, however wide a screen would
// be.
TEST_F(BatchLinesTest, NoLineBreaksOfTheFitRule) {
    BatchLines lines("1", stream);
    heading(lines);
    const std::string wide(100, 'x');
    lines.showText(wide);
    lines.showText(wide);
    lines.showNumber(3.0f);
    lines.endScreenLine();
    EXPECT_EQ(stream.written, wide + wide + " 3 \n");
}

TEST_F(BatchLinesTest, TheCountIsReadAsATypedLine) {
    // The number at the start of the line counts and the rest is ignored, so "7,9" gives 7 and
    // "x7" gives 0. Characters left out do not use up the 255: after 255 tabs "12" is still read
    // whole, while after 254 blanks only its "1" fits. The literal "\xc3\xa9" "7" is in two parts
    // because a hex escape would otherwise take the 7 as a further digit.
    const struct {
        std::string text;
        long double count;
    } cases[] = {
        {"4", 4},
        {"2.5", 2.5L},
        {"&H10", 16},
        {"-1", -1},
        {"x7", 0},
        {"", 0},
        {"  7", 7},
        {"7,9", 7},
        {"7 9", 7},
        {"1e3x", 1000},
        // Bytes a typed line cannot hold are left out, as the keys would be.
        {"\t7", 7},
        {"\xc3\xa9" "7", 7},
        {"1\n2", 12},
        // At most 255 characters: the 256th is not part of the line.
        {std::string(254, ' ') + "12", 1},
        {std::string(255, ' ') + "12", 0},
        {std::string(255, '\t') + "12", 12},
    };
    for (const auto& c : cases) {
        BatchLines lines(c.text, stream);
        EXPECT_EQ(heading(lines), c.count) << '"' << c.text << '"';
    }
}

TEST_F(BatchLinesTest, ATerminationRequestEndsTheRunBeforeALineIsShown) {
    BatchLines lines("4", stream);
    heading(lines);
    result(lines, "S=", 1.0f);
    // Only notes the request, without raising a signal; the next call that shows something finds
    // it and throws. The line completed before it has already been written.
    host::noteTermination(SIGINT);
    EXPECT_THROW(lines.showText("S="), host::RunTerminated);
    EXPECT_THROW(lines.showNumber(3.0f), host::RunTerminated);
    EXPECT_EQ(stream.written, "S= 1 \n");
}

TEST_F(BatchLinesTest, ANumberWithoutTextIsError6AndShowsNothing) {
    BatchLines lines("4", stream);
    heading(lines);
    // This text is still waiting when the number fails. As the line end is never reached, it does
    // not come out either.
    lines.showText("S=");
    try {
        lines.showNumber(std::numeric_limits<float>::infinity());
        FAIL() << "no error";
    } catch (const RunFailure& failure) {
        EXPECT_EQ(failure.code, code::overflow);
        EXPECT_FALSE(failure.located);
        EXPECT_EQ(failure.cause.subject, FailureCause::Subject::standardOutput);
    }
    EXPECT_EQ(stream.written, "");
}

TEST_F(BatchLinesTest, QuietShowsNoLineButReadsTheCountAndFailsAsEver) {
    // Gathering is tried as well, because a shown run would write here by itself: "S= 1 \n" and
    // "sigma  = .5 \n" make 19 bytes, more than the 16.
    for (const std::size_t gatherBytes : {std::size_t{0}, std::size_t{16}}) {
        ScriptedStream quietStream;
        BatchLines lines("4", quietStream, gatherBytes, false);
        EXPECT_EQ(heading(lines), 4.0L);
        result(lines, "S=", 1.0f);
        result(lines, "sigma  =", 0.5f);
        lines.writeGathered();
        EXPECT_EQ(quietStream.calls, 0) << gatherBytes;
        // No text is made, yet the numbers that have none fail as they do
        // when shown, and every finite single passes.
        for (const float finite : {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                                   std::numeric_limits<float>::denorm_min(), -0.0f}) {
            lines.showText("S=");
            EXPECT_NO_THROW(lines.showNumber(finite)) << finite;
            lines.endScreenLine();
        }
        for (const float noText : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::quiet_NaN()}) {
            lines.showText("S=");
            try {
                lines.showNumber(noText);
                ADD_FAILURE() << "no error for " << noText;
            } catch (const RunFailure& failure) {
                EXPECT_EQ(failure.code, code::overflow);
                EXPECT_FALSE(failure.located);
                EXPECT_EQ(failure.cause.subject, FailureCause::Subject::standardOutput);
            }
        }
        lines.writeGathered();
        EXPECT_EQ(quietStream.calls, 0) << gatherBytes;
        host::noteTermination(SIGTERM);
        EXPECT_THROW(lines.showText("S="), host::RunTerminated);
        // The request would otherwise still stand when the second round asks for its count.
        host::clearRequests();
    }
}

// ---------------------------------------------------------------------------
// Writes of standard output.
// ---------------------------------------------------------------------------
TEST_F(BatchLinesTest, LinesForAFileAreGatheredAndWrittenTogether) {
    // Two lines make 12 bytes, below the 16, and wait. The third brings them to 18 and all of it
    // goes in one write, not cut at 16. The last line, 7 bytes, waits again until writeGathered(),
    // and a second call finds nothing and makes no write.
    BatchLines lines("4", stream, 16);
    heading(lines);
    result(lines, "S=", 1.0f);
    result(lines, "S=", 3.0f);
    EXPECT_EQ(stream.calls, 0);
    result(lines, "S=", 6.0f);   // 18 bytes gathered: written
    EXPECT_EQ(stream.written, "S= 1 \nS= 3 \nS= 6 \n");
    result(lines, "S=", 10.0f);
    EXPECT_EQ(stream.calls, 1);
    lines.writeGathered();
    lines.writeGathered();
    EXPECT_EQ(stream.written, "S= 1 \nS= 3 \nS= 6 \nS= 10 \n");
    EXPECT_EQ(stream.calls, 2);
}

TEST_F(BatchLinesTest, WhatAFailedWriteDidNotTakeIsDropped) {
    // Of the 12 bytes gathered, the first write takes "S= 1 " and the second fails. Were the other
    // 7 kept, the later writeGathered() would send them, since the used-up script then takes
    // everything, and the stream would count a third call.
    stream.script = {{5, 0}, {0, ENOSPC}};
    BatchLines lines("4", stream, 1000);
    heading(lines);
    result(lines, "S=", 1.0f);
    result(lines, "S=", 3.0f);
    EXPECT_THROW(lines.writeGathered(), RunFailure);
    lines.writeGathered();
    EXPECT_EQ(stream.written, "S= 1 ");
    EXPECT_EQ(stream.calls, 2) << "nothing is written again";
}

TEST_F(BatchLinesTest, ShortAndInterruptedWritesAreContinued) {
    // The line has 7 bytes: two are taken, then one, with an interruption after each, and the
    // used-up script takes the last four. Each attempt has to start at the first byte not yet
    // taken, or bytes would be doubled or lost.
    stream.script = {{2, 0}, {0, EINTR}, {1, 0}, {0, EINTR}};
    BatchLines lines("4", stream);
    heading(lines);
    result(lines, "S=", 10.0f);
    EXPECT_EQ(stream.written, "S= 10 \n");
}

TEST_F(BatchLinesTest, AnInterruptedWriteLooksAtTheTerminationRequest) {
    stream.script = {{3, 0}, {0, EINTR}};
    // The request is noted during the first write and not earlier, so the calls that prepare the
    // line still pass their own checks and it is the line end that throws. Without a request an
    // interrupted write is continued, as in the test before.
    stream.onScripted = [] { host::noteTermination(SIGTERM); };
    const auto lines = beforeLineEnd(stream);
    try {
        lines->endScreenLine();
        FAIL() << "the write went on";
    } catch (const host::RunTerminated& terminated) {
        EXPECT_EQ(terminated.signal, SIGTERM);
    }
    EXPECT_EQ(stream.written, "S= ");
}

TEST_F(BatchLinesTest, AClosedReaderEndsTheRunAsSigpipeWouldWithNothingMoreWritten) {
    // A closed pipe is reported as a termination by SIGPIPE and not as a RunFailure. The two calls
    // are the short write and the failing one; the three bytes left are not tried again.
    stream.script = {{4, 0}, {0, EPIPE}};
    const auto lines = beforeLineEnd(stream);
    try {
        lines->endScreenLine();
        FAIL() << "no end";
    } catch (const host::RunTerminated& terminated) {
        EXPECT_EQ(terminated.signal, SIGPIPE);
    }
    EXPECT_EQ(stream.calls, 2);
}

TEST_F(BatchLinesTest, AFailedWriteIsTheErrorOfTheHostCondition) {
    // Each case fails on the second write, after "S=" has been taken, so the error also has to
    // come out of a line already begun. A write that takes nothing and reports no error counts as
    // a full disk; treated as a short write it would be repeated without end. Its cause carries
    // the errno 0.
    const struct {
        host::StreamWrite write;
        ErrorCode code;
    } cases[] = {
        {{0, ENOSPC}, code::diskFull},
        {{0, EFBIG}, code::diskFull},
        {{0, 0}, code::diskFull},   // the medium takes nothing
        {{0, EIO}, code::deviceIoError},
        {{0, EBADF}, code::deviceFault},
        {{0, ENXIO}, code::diskNotReady},
    };
    for (const auto& c : cases) {
        ScriptedStream failing;
        failing.script = {{2, 0}, c.write};
        const auto lines = beforeLineEnd(failing);
        try {
            lines->endScreenLine();
            ADD_FAILURE() << "no error for errno " << c.write.error;
        } catch (const RunFailure& failure) {
            EXPECT_EQ(failure.code, c.code) << "errno " << c.write.error;
            EXPECT_FALSE(failure.located) << "the run's call point gives the location";
            EXPECT_EQ(failure.cause.subject, FailureCause::Subject::standardOutput);
            EXPECT_EQ(failure.cause.hostError, c.write.error) << "the errno carried for the words";
        }
        EXPECT_EQ(failing.written, "S=");
    }
}

}  // namespace
}  // namespace autocor
