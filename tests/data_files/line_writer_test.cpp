// The gathered line writer on its own, through a recording output: the
// pieces handed with each write, which piece a failure of its own belongs
// to, the column it leaves, and when the file is looked up.
#include "data_files/line_writer.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace autocor {
namespace {

// Takes every write whole and keeps the pieces it was handed with it.
class RecordingOutput final : public LineOutput {
public:
    RecordingOutput() {
        file.fileNumber = 2;
        file.mode = FileMode::output;
    }
    FileRecord& fileForWriting() override {
        ++lookUps;
        if (refuse) raiseError(code::badFileMode, FailureCause::ofDataFile(2));
        return file;
    }
    void transfer(FileRecord&, std::string_view text, std::span<const TextPiece> handed) override {
        writes.emplace_back(text);
        bytes.append(text);
        pieces.insert(pieces.end(), handed.begin(), handed.end());
    }

    FileRecord file;
    bool refuse = false;
    int lookUps = 0;
    std::vector<std::string> writes;
    std::string bytes;
    std::vector<TextPiece> pieces;
};

const LinePiece lagLine[] = {
    LinePiece::number(3.0f),
    LinePiece::zone(),
    LinePiece::number(-0.5f),
    LinePiece::lineEnd(),
};

TEST(LineWriter, AWholeLineInOneWrite) {
    RecordingOutput output;
    writeLine(output, 2, lagLine);
    EXPECT_EQ(output.writes, std::vector<std::string>{" 3            -.5 \r\n"});
    EXPECT_EQ(output.file.column, 0);
    EXPECT_EQ(output.lookUps, 1);
}

// What a write that fails needs to charge the piece of its first byte not
// written (data_files_write_test.cpp): where each piece ends in the text,
// the column before it and its index, counted across the writes of a line.
TEST(LineWriter, EachPieceGoesWithItsEndItsColumnAndItsIndex) {
    RecordingOutput output;
    output.file.column = 5;
    writeLine(output, 2, lagLine);
    const struct {
        std::size_t end;
        std::uint16_t columnBefore;
    } expected[] = {{3, 5}, {9, 8}, {13, 14}, {15, 18}};
    ASSERT_EQ(output.pieces.size(), std::size(expected));
    for (std::size_t i = 0; i < output.pieces.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(output.pieces[i].end, expected[i].end);
        EXPECT_EQ(output.pieces[i].columnBefore, expected[i].columnBefore);
        EXPECT_EQ(output.pieces[i].index, i);
    }

    // 17 pieces: the 17th in a second write, its end counted from that write's start.
    RecordingOutput many;
    std::vector<LinePiece> line(17, LinePiece::lineEnd());
    writeLine(many, 2, line);
    ASSERT_EQ(many.writes.size(), 2u);
    EXPECT_EQ(many.pieces.back().end, 2u);
    EXPECT_EQ(many.pieces.back().index, 16);
}

TEST(LineWriter, ANumberWithoutTextFailsBeforeTheLookUpAndAfterThePiecesBeforeIt) {
    const float inf = std::numeric_limits<float>::infinity();
    RecordingOutput first;
    first.refuse = true;
    const LinePiece bad[] = {LinePiece::number(inf), LinePiece::lineEnd()};
    try {
        writeLine(first, 2, bad);
        ADD_FAILURE() << "no failure";
    } catch (const RunFailure& failure) {
        EXPECT_EQ(failure.code, code::overflow) << "6, not the look-up's 54";
        EXPECT_EQ(failure.piece, 0);
        EXPECT_FALSE(failure.located);
        EXPECT_EQ(failure.cause.fileNumber, 2);
    }
    EXPECT_EQ(first.lookUps, 0);

    RecordingOutput later;
    const LinePiece badLater[] = {LinePiece::number(3.0f), LinePiece::zone(), LinePiece::number(inf)};
    try {
        writeLine(later, 2, badLater);
        ADD_FAILURE() << "no failure";
    } catch (const RunFailure& failure) {
        EXPECT_EQ(failure.code, code::overflow);
        EXPECT_EQ(failure.piece, 2);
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
        EXPECT_EQ(failure.piece, 0) << "the checks are the first piece's";
    }
}

}  // namespace
}  // namespace autocor
