#include "data_files/field_reader.h"

namespace autocor {

namespace {
constexpr char blank = ' ';
constexpr char tab = '\t';
constexpr char carriageReturn = '\r';
constexpr char lineFeed = '\n';
constexpr char comma = ',';
}  // namespace

FieldReader::FieldReader(std::size_t bufferSize) : buffer_(bufferSize), index_(bufferSize) {}

void FieldReader::readFirstBlock(BlockReader& blocks) { fill(blocks); }

void FieldReader::fill(BlockReader& blocks) {
    const std::size_t count = blocks.readBlock(buffer_);
    if (count < buffer_.size()) buffer_[count] = endOfDataMark;
    index_ = 0;
}

char FieldReader::peek(BlockReader& blocks) {
    if (index_ >= buffer_.size()) fill(blocks);
    return buffer_[index_];
}

// Blocks are read as the buffer empties; the end mark is never passed.
void FieldReader::advance(BlockReader& blocks) {
    if (buffer_[index_] == endOfDataMark) return;
    if (++index_ == buffer_.size()) fill(blocks);
}

void FieldReader::applySeparatorRule(BlockReader& blocks) {
    char c = peek(blocks);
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
    field.length = 0;
    while (peek(blocks) == blank) advance(blocks);
    if (peek(blocks) == endOfDataMark) return false;
    while (field.length < fieldLimit) {
        const char c = peek(blocks);
        if (c == endOfDataMark) return true;
        if (c == comma) {
            advance(blocks);
            return true;
        }
        if (c == blank || c == carriageReturn || c == lineFeed) {
            applySeparatorRule(blocks);
            return true;
        }
        field.chars[field.length++] = c;
        advance(blocks);
    }
    return true;
}

}  // namespace autocor
