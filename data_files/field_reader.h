// The fields of an input data file, cut from its blocks.
//
// The buffer holds the block last read. A block that brings fewer bytes than
// the buffer holds gets the end mark (byte 26) right after its last byte, so
// the physical end of the file and a byte 26 in it both end the data; the
// index never moves past a byte 26, so every later read meets the end again
// and no block is read after it.
//
// A field starts at the first byte that is not a blank (32) and ends at a
// comma (consumed), at a blank, CR or LF (the separator rule below), at the
// end of data (left for the next field) or after its 255th byte (the next byte
// begins the next field). Every other byte, a tab included, belongs to the
// field. Separator rule: blanks and tabs are skipped and the rule is applied
// again to the byte after them; CR is consumed with every LF after it; LF is
// consumed, then one CR or LF after it, then every LF; a comma is consumed;
// any other byte, and the end of data, is left where it is.
//
// Pure: the blocks come through BlockReader.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace autocor {

inline constexpr char endOfDataMark = 26;
inline constexpr std::size_t fieldLimit = 255;

// Reads the next block of the file into `block` (up to its size) and gives
// the number of bytes read; fewer than asked means the end of the file.
// Throws on a failure.
class BlockReader {
public:
    virtual std::size_t readBlock(std::span<char> block) = 0;

protected:
    ~BlockReader() = default;
};

struct Field {
    std::array<char, fieldLimit> chars{};
    std::size_t length = 0;
    std::string_view view() const noexcept { return {chars.data(), length}; }
};

class FieldReader {
public:
    // bufferSize: 1..32735 bytes.
    explicit FieldReader(std::size_t bufferSize);

    // Reads the first block (an input file right after opening).
    void readFirstBlock(BlockReader& blocks);

    // Cuts the next field into `field`. False, with nothing consumed, when
    // only blanks remain before the end of data.
    bool readField(BlockReader& blocks, Field& field);

    std::size_t bufferSize() const noexcept { return buffer_.size(); }

private:
    char peek(BlockReader& blocks);
    void advance(BlockReader& blocks);
    void fill(BlockReader& blocks);
    void applySeparatorRule(BlockReader& blocks);

    std::vector<char> buffer_;
    std::size_t index_;   // next unread byte; == size: no block read yet
};

}  // namespace autocor
