// The fields cut from the bytes of an input file, whatever the block size.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "data_files/field_reader.h"

namespace autocor {
namespace {

using namespace std::string_literals;

// The bytes of a file handed out block by block; a read asked after the end
// of the file is a fault of the reader. A reader that keeps reading past the
// end would never stop: the third such read ends the test. A regular file
// fills each block, a short one being its end; a stream (`piece` > 0) brings
// at most `piece` bytes a read and ends with a read of 0 bytes.
class MemoryBlocks final : public BlockReader {
public:
    explicit MemoryBlocks(std::string bytes, std::size_t piece = 0)
        : bytes_(std::move(bytes)), piece_(piece) {}
    BlockRead readBlock(std::span<char> block) override {
        ++reads;
        if (ended) readPastEnd = true;
        if (ended && ++readsPastEnd > 2) {
            throw std::runtime_error("blocks read on and on past the end of the file: the end of data is not kept");
        }
        const std::size_t room = piece_ == 0 ? block.size() : std::min(block.size(), piece_);
        const std::size_t count = std::min(room, bytes_.size() - position_);
        std::copy_n(bytes_.data() + position_, count, block.data());
        position_ += count;
        ended = piece_ == 0 ? count < block.size() : count == 0;
        return {count, ended};
    }
    int reads = 0;
    bool ended = false;
    bool readPastEnd = false;
    int readsPastEnd = 0;

private:
    std::string bytes_;
    std::size_t piece_;
    std::size_t position_ = 0;
};

struct FieldCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> fields;   // then only blanks remain (error 62)
};

const std::string digits300 = [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += static_cast<char>('0' + i % 10);
    return s;
}();

const std::vector<FieldCase> fieldCases = {
    {"commas, no line end", "1,2,3,4", {"1", "2", "3", "4"}},
    {"blank between", "1 2", {"1", "2"}},
    {"CR LF", "1\r\n2", {"1", "2"}},
    {"lone CR", "1\r2", {"1", "2"}},
    {"lone LF", "1\n2", {"1", "2"}},
    {"LF CR", "1\n\r2", {"1", "2"}},
    {"LF CR LF LF", "1\n\r\n\n2", {"1", "2"}},
    {"LF LF LF", "1\n\n\n2", {"1", "2"}},
    {"LF CR CR: the second CR ends an empty field", "1\n\r\r2", {"1", "", "2"}},
    {"CR CR: an empty field", "1\r\r2", {"1", "", "2"}},
    {"blanks before the line end go with it", "1   \r\n2", {"1", "2"}},
    {"blank line gives an empty field", "1\r\n\r\n2", {"1", "", "2"}},
    {"comma at a line end", "1,\r\n2", {"1", "", "2"}},
    {"two commas", "1,,2", {"1", "", "2"}},
    {"blanks then a comma", "1  ,2", {"1", "2"}},
    {"blanks after a comma", "1,   2", {"1", "2"}},
    {"ends with an empty line", "1\r\n\r\n", {"1", ""}},
    {"ends with a comma", "1,", {"1"}},
    {"ends with blanks", "1   ", {"1"}},
    {"empty file", "", {}},
    {"only blanks", "      ", {}},
    {"byte 26 in the middle", "1,2\x1a" "3,4", {"1", "2"}},
    {"byte 26 after a separator", "1,\x1a,3", {"1"}},
    {"byte 26 first", "\x1a" "1", {}},
    {"tab after a number", "1\t,2", {"1\t", "2"}},
    {"tab inside", "1\t2", {"1\t2"}},
    {"tab after a blank is skipped", "1 \t 2", {"1", "2"}},
    {"tab before a number", "\t1\r\n\t2", {"\t1", "\t2"}},
    {"300 digits cut after 255", digits300, {digits300.substr(0, 255), digits300.substr(255)}},
    {"255 characters, then a comma", std::string(255, '7') + ",5", {std::string(255, '7'), "", "5"}},
    {"255 characters, then a blank", std::string(255, '7') + " 5", {std::string(255, '7'), "5"}},
    {"field across a block boundary", std::string(125, ' ') + "12345,6", {"12345", "6"}},
    {"separator across a block boundary", std::string(126, ' ') + "1\r\n2", {"1", "2"}},
    {"file of exactly one block", "1," + std::string(125, ' ') + "2", {"1", "2"}},
    {"quotes, NUL and high bytes are field bytes", "\"1\",\0\xff\x80 9"s, {"\"1\"", "\0\xff\x80"s, "9"}},
};

TEST(FieldReader, CutsTheFieldsOfEveryCaseWhateverTheBlockSizeAndTheStreamsPieces) {
    struct Reading {
        std::size_t blockSize;
        std::size_t piece;  // 0: a regular file
    };
    for (const Reading r : {Reading{128, 0}, Reading{1, 0}, Reading{2, 0}, Reading{7, 0}, Reading{128, 1},
                            Reading{128, 3}, Reading{128, 100}, Reading{7, 5}}) {
        const std::size_t blockSize = r.blockSize;
        for (const FieldCase& c : fieldCases) {
            SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(blockSize) + ", pieces of " +
                         std::to_string(r.piece));
            MemoryBlocks blocks(c.bytes, r.piece);
            FieldReader reader(
                blockSize, r.piece == 0 ? FieldReader::Supply::wholeBlocks : FieldReader::Supply::asArriving);
            reader.readFirstBlock(blocks);
            std::vector<std::string> fields;
            Field field;
            while (fields.size() <= c.fields.size() + 1 && reader.readField(blocks, field)) {
                fields.emplace_back(field.view());
            }
            EXPECT_EQ(fields, c.fields);
            // The end stays: every later call finds it again.
            EXPECT_FALSE(reader.readField(blocks, field));
            EXPECT_FALSE(blocks.readPastEnd);
        }
    }
}

TEST(FieldReader, ReadsOneBlockAtATimeAsTheBufferEmpties) {
    // 1000 fields of "12," (3000 bytes): 23 full blocks and one of 56 bytes.
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += "12,";
    MemoryBlocks blocks(bytes);
    FieldReader reader(128);
    reader.readFirstBlock(blocks);
    EXPECT_EQ(blocks.reads, 1);
    Field field;
    int count = 0;
    while (reader.readField(blocks, field)) {
        ASSERT_LT(count, 1000) << "more fields than the file holds: the end of data is not kept";
        ASSERT_EQ(field.view(), "12");
        ++count;
        // Never more blocks than the bytes consumed need.
        EXPECT_LE(blocks.reads, count * 3 / 128 + 1);
    }
    EXPECT_EQ(count, 1000);
    EXPECT_EQ(blocks.reads, 24);
    EXPECT_FALSE(blocks.readPastEnd);
}

TEST(FieldReader, RecordModeReadsItsFirstBlockWhenTheFirstFieldIsAsked) {
    MemoryBlocks blocks("5 6");
    FieldReader reader(4);
    EXPECT_EQ(blocks.reads, 0);
    Field field;
    ASSERT_TRUE(reader.readField(blocks, field));
    EXPECT_EQ(field.view(), "5");
    ASSERT_TRUE(reader.readField(blocks, field));
    EXPECT_EQ(field.view(), "6");
    EXPECT_FALSE(reader.readField(blocks, field));
}

// A stream whose pieces come one by one, as a writer that keeps the pipe
// open (or a user at a terminal) gives them: asking beyond the pieces that
// have come would wait, which here is a fault of the reader.
class ArrivingPieces final : public BlockReader {
public:
    explicit ArrivingPieces(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
    void arrive() { ++arrived_; }
    BlockRead readBlock(std::span<char> block) override {
        if (next_ >= arrived_)
            throw std::runtime_error("a read that would wait for bytes the field does not need");
        const std::string& piece = pieces_[next_++];
        if (piece.size() > block.size()) throw std::runtime_error("a test piece larger than the buffer");
        std::copy(piece.begin(), piece.end(), block.begin());
        return {piece.size(), piece.empty()};
    }

private:
    std::vector<std::string> pieces_;  // "" is the end of the file
    std::size_t next_ = 0;
    std::size_t arrived_ = 0;
};

TEST(FieldReader, AStreamsFieldIsHandedOnOnceTheByteEndingItHasCome) {
    struct Step {
        std::string piece;                  // "": the writer closes
        std::vector<std::string> complete;  // the fields handed on once it has come
    };
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"a line typed at a terminal", {{"1 2 3\n", {"1", "2", "3"}}, {"", {}}}},
        {"LF, then the CR of the pair in the next piece", {{"1\n", {"1"}}, {"\r2\n", {"2"}}, {"", {}}}},
        {"CR, then its LF in the next piece", {{"1\r", {"1"}}, {"\n\n2,", {"2"}}, {"", {}}}},
        {"a field in two pieces", {{"12", {}}, {"34,", {"1234"}}, {"", {}}}},
        {"blanks and tabs in pieces", {{"7 ", {"7"}}, {" \t", {}}, {"8 ", {"8"}}, {"", {}}}},
        {"the last field ends at the end", {{"1,2", {"1"}}, {"", {"2"}}}},
        {"a field of 255 bytes needs no byte after it",
         {{std::string(255, '9'), {std::string(255, '9')}}, {"", {}}}},
        {"a blank line between: an empty field once its CR has come",
         {{"1\r\n", {"1"}}, {"\r", {""}}, {"\n2\r\n", {"2"}}, {"", {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> pieces;
        for (const Step& step : c.steps) pieces.push_back(step.piece);
        ArrivingPieces stream(pieces);
        FieldReader reader(256, FieldReader::Supply::asArriving);
        stream.arrive();
        reader.readFirstBlock(stream);
        Field field;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("after piece " + std::to_string(i + 1));
            if (i > 0) stream.arrive();
            for (const std::string& expected : c.steps[i].complete) {
                ASSERT_TRUE(reader.readField(stream, field));
                EXPECT_EQ(field.view(), expected);
            }
        }
        EXPECT_FALSE(reader.readField(stream, field)) << "only the end is left";
    }
}

}  // namespace
}  // namespace autocor
