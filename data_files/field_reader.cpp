/*
 * Cuts the bytes of an input into fields, with one byte of lookahead over a refillable buffer. The
 * cutting code looks at a byte through peek and consumes it through advance; both refill the
 * buffer when it runs out, so a field or a separator may span blocks. The end of the data is a
 * byte in the buffer like the others, which lets the loops test for it without a separate state.
 */
#include "data_files/field_reader.h"

#include <algorithm>

namespace autocor {

namespace {
constexpr char blank = ' ';
constexpr char tab = '\t';
constexpr char carriageReturn = '\r';
constexpr char lineFeed = '\n';
constexpr char comma = ',';
}  // namespace

FieldReader::FieldReader(std::size_t bufferSize, Supply supply) : buffer_(bufferSize), supply_(supply) {}

void FieldReader::readFirstBlock(BlockReader& blocks) { fill(blocks); }

// A read that brings nothing and does not end the file is made again.
void FieldReader::fill(BlockReader& blocks) {
    BlockRead read;
    do {
        read = blocks.readBlock(buffer_);
    } while (read.count == 0 && !read.atEnd);
    // Caps the count at the buffer, so index_ stays within it whatever count the reader reports.
    filled_ = std::min(read.count, buffer_.size());
    // A last block of 5 bytes in a 128-byte buffer gets its mark at index 5, and filled_ becomes
    // 6.
    if (read.atEnd && filled_ < buffer_.size()) buffer_[filled_++] = endOfDataMark;
    index_ = 0;
}

char FieldReader::peek(BlockReader& blocks) {
    if (index_ >= filled_) fill(blocks);
    return buffer_[index_];
}

// Called after peek only; the end mark is never passed.
void FieldReader::advance(BlockReader& blocks) {
    if (buffer_[index_] == endOfDataMark) return;
    // With asArriving, index_ may rest at filled_; the next peek then reads the block.
    if (++index_ == filled_ && supply_ == Supply::wholeBlocks) fill(blocks);
}

void FieldReader::applySeparatorRule(BlockReader& blocks) {
    char c = peek(blocks);
    // In "1 ,2" the blank and the comma are consumed together, so no empty field arises between 1
    // and 2.
    while (c == blank || c == tab) {
        advance(blocks);
        c = peek(blocks);
    }
    switch (c) {
    case carriageReturn:
        advance(blocks);
        while (peek(blocks) == lineFeed) advance(blocks);
        return;
    case lineFeed:
        advance(blocks);
        c = peek(blocks);
        if (c == carriageReturn || c == lineFeed) {
            advance(blocks);
            while (peek(blocks) == lineFeed) advance(blocks);
        }
        return;
    case comma:
        advance(blocks);
        return;
    default:
        return;   // the end of data, or the first byte of the next field
    }
}

bool FieldReader::readField(BlockReader& blocks, Field& field) {
    if (separatorDue_) {
        separatorDue_ = false;
        applySeparatorRule(blocks);
    }
    field.length = 0;
    while (peek(blocks) == blank) advance(blocks);
    // Data ending in "1," thus yields no field after the comma, while "1,,2" gives three, the
    // second empty.
    if (peek(blocks) == endOfDataMark) return false;
    // A run of 300 ordinary bytes gives fields of 255 and 45; a comma right after a 255th byte is
    // left and makes the next field empty.
    while (field.length < fieldLimit) {
        const char c = peek(blocks);
        if (c == endOfDataMark) return true;
        if (c == comma) {
            advance(blocks);
            return true;
        }
        if (c == blank || c == carriageReturn || c == lineFeed) {
            if (supply_ == Supply::asArriving) {
                separatorDue_ = true;  // the field is complete; its separator waits for the next
            } else {
                applySeparatorRule(blocks);
            }
            return true;
        }
        field.chars[field.length++] = c;
        advance(blocks);
    }
    return true;
}

}  // namespace autocor
