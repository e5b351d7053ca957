// The gathered line writer on its own, through a recording output: which
// piece a failure belongs to, the column it leaves, and when the file is
// looked up.
#include "data_files/line_writer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace autocor {
namespace {

// Takes every write whole until `takes` bytes are taken, then fails the way asked.
class RecordingOutput final : public LineOutput {
public:
    explicit RecordingOutput(std::size_t takes = SIZE_MAX, ErrorCode failure = code::diskFull)
        : takes_(takes), failure_(failure) {
        file.fileNumber = 2;
        file.mode = FileMode::output;
    }
    // Counts the look-up before it may refuse, so a refused one shows in lookUps too. The record
    // handed out is the member itself, which lets a test read the column the writer leaves.
    FileRecord& fileForWriting() override {
        ++lookUps;
        if (refuse) raiseError(code::badFileMode, FailureCause::ofDataFile(2));
        return file;
    }
    Transfer transfer(FileRecord&, std::string_view text) override {
        writes.emplace_back(text);
        // The inner min keeps the subtraction from wrapping below zero. With takes_ at 14 and
        // nothing taken yet, a text of 20 bytes gives 14; a further call gives 0.
        const std::size_t taken = std::min(text.size(), takes_ - std::min(takes_, bytes.size()));
        bytes.append(text.substr(0, taken));
        if (taken == text.size()) return {taken, std::nullopt};
        // Returned without a location, since finding the piece is the writer's part. The 28 lets a
        // test see that the cause arrives with the failure.
        return {taken, RunFailure{failure_, 0, false, FailureCause::ofDataFile(2, 28)}};
    }

    FileRecord file;
    bool refuse = false;
    int lookUps = 0;
    std::vector<std::string> writes;
    std::string bytes;

private:
    std::size_t takes_;
    ErrorCode failure_;
};

// Pieces of 3, 11, 4 and 2 bytes, ending at 3, 14, 18 and 20; the failure cases are cut around
// these ends.
const LinePiece lagLine[] = {
    LinePiece::number(3.0f, 1201),
    LinePiece::zone(1202),
    LinePiece::number(-0.5f, 1203),
    LinePiece::lineEnd(1204),
};

TEST(LineWriter, AWholeLineInOneWrite) {
    RecordingOutput output;
    writeLine(output, 2, lagLine);
    EXPECT_EQ(output.writes, std::vector<std::string>{" 3            -.5 \r\n"});
    EXPECT_EQ(output.file.column, 0);
    EXPECT_EQ(output.lookUps, 1);
}

TEST(LineWriter, AFailureBelongsToThePieceOfTheFirstByteNotWritten) {
    const struct {
        std::size_t takes;
        Location at;
        std::uint16_t column;  // the column before that piece
    } cases[] = {
        {0, 1201, 0},   {2, 1201, 0},   {3, 1202, 3},   {13, 1202, 3},
        {14, 1203, 14}, {17, 1203, 14}, {18, 1204, 18}, {19, 1204, 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.takes);
        // With 13 taken, byte 13 is the zone's last blank, so the failure is at 1202 and the
        // column stands at 3, where that piece began. With 14 the zone is complete, and the number
        // at 1203 is charged from column 14.
        RecordingOutput output(c.takes);
        try {
            writeLine(output, 2, lagLine);
            ADD_FAILURE() << "no failure";
        } catch (const RunFailure& failure) {
            EXPECT_EQ(failure.code, code::diskFull);
            EXPECT_TRUE(failure.located);
            EXPECT_EQ(failure.location, c.at);
            EXPECT_EQ(failure.cause.hostError, 28) << "the cause of the write goes with it";
        }
        EXPECT_EQ(output.file.column, c.column);
        // The bytes taken from the failing piece stay in the output, although the column does not
        // count them.
        EXPECT_EQ(output.bytes.size(), c.takes);
    }
}

TEST(LineWriter, ANumberWithoutTextFailsBeforeTheLookUpAndAfterThePiecesBeforeIt) {
    const float inf = std::numeric_limits<float>::infinity();
    RecordingOutput first;
    // The look-up would fail as well, which makes the order visible: the overflow has to win and
    // lookUps has to stay 0.
    first.refuse = true;
    const LinePiece bad[] = {LinePiece::number(inf, 1201), LinePiece::lineEnd(1204)};
    try {
        writeLine(first, 2, bad);
        ADD_FAILURE() << "no failure";
    } catch (const RunFailure& failure) {
        EXPECT_EQ(failure.code, code::overflow) << "6, not the look-up's 54";
        EXPECT_EQ(failure.location, 1201u);
        EXPECT_EQ(failure.cause.fileNumber, 2);
    }
    EXPECT_EQ(first.lookUps, 0);

    RecordingOutput later;
    const LinePiece badLater[] = {LinePiece::number(3.0f, 1201), LinePiece::zone(1202),
                                  LinePiece::number(inf, 1203)};
    try {
        // The number and zone ahead of the infinity are written before the error leaves, so 14
        // bytes and column 14 remain.
        writeLine(later, 2, badLater);
        ADD_FAILURE() << "no failure";
    } catch (const RunFailure& failure) {
        EXPECT_EQ(failure.code, code::overflow);
        EXPECT_EQ(failure.location, 1203u);
    }
    EXPECT_EQ(later.bytes, " 3            ");
    EXPECT_EQ(later.file.column, 14);

    RecordingOutput refused;
    refused.refuse = true;
    try {
        writeLine(refused, 2, lagLine);
        ADD_FAILURE() << "no failure";
    } catch (const RunFailure& failure) {
        EXPECT_EQ(failure.code, code::badFileMode);
        EXPECT_EQ(failure.location, 1201u) << "the checks are the first piece's";
    }
}

}  // namespace
}  // namespace autocor
