// The fields of an input data file, cut from its blocks.
//
// The buffer holds the block last read, which may fill only part of it: a
// stream (a pipe, a FIFO, a terminal) hands on whatever one read brings. A
// block that is the end of the file (BlockRead::atEnd) gets the end mark
// (byte 26) right after its last byte, so the physical end of the file and a
// byte 26 in it both end the data; the index never moves past a byte 26, so
// every later read meets the end again and no block is read after it.
//
// How the blocks are read (Supply). A regular file's blocks are read as the
// buffer empties: the next one as soon as the last byte of a whole block is
// consumed, and the separator rule is applied as the field ends. A stream's
// bytes are asked for only when the field being cut needs them: the next
// block is read when a byte beyond the last one is looked at, never ahead,
// and a field is complete once the byte that ends it is seen; the separator
// rule that follows it looks further ahead (after an LF, whether a CR or LF
// follows), so it is applied at the start of the next field instead. It
// consumes the same bytes either way, so the fields are those of the same
// bytes read as a file; only a stream's reads come later, and a field typed
// at a terminal and ended by Enter is handed on without waiting for the
// next line.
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
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace autocor {

inline constexpr char endOfDataMark = 26;
inline constexpr std::size_t fieldLimit = 255;

// What one block read brought: `count` bytes (at most the block's size), and
// whether they end the file. A regular file's block is short only at its
// end; a stream's read may bring fewer bytes and still go on, and ends the
// file only with 0 bytes. A block at the end is shorter than the buffer, so
// there is room for the end mark after it.
struct BlockRead {
    std::size_t count = 0;
    bool atEnd = false;
};

// Reads the next block of the file into `block` (up to its size). Throws on
// a failure.
class BlockReader {
public:
    virtual BlockRead readBlock(std::span<char> block) = 0;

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
    enum class Supply : std::uint8_t { wholeBlocks, asArriving };

    // bufferSize: 1..32735 bytes.
    explicit FieldReader(std::size_t bufferSize, Supply supply = Supply::wholeBlocks);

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
    Supply supply_;
    std::size_t filled_ = 0;     // bytes of the block last read, the end mark included
    std::size_t index_ = 0;      // next unread byte; == filled_: the next block is due
    bool separatorDue_ = false;  // the last field ended at a blank, CR or LF not yet consumed
};

}  // namespace autocor
