// The gathered line writer: the pieces of a whole line of a data file in
// one write (a text longer than a write's 128 bytes in as few as fit), so
// that a file that a crash or SIGKILL leaves holds whole lines only. The
// bytes and failures are those of the pieces written one by one
// (writeNumber, writeZoneSeparator, endFileLine): every failure is raised
// for its piece (RunFailure::piece, its index among the pieces), and the
// run's call point gives it that piece's location (callAt with one location
// a piece, runtime/statement.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "data_files/file_transfers.h"
#include "data_files/open_files.h"
#include "runtime/errors.h"
#include "runtime/soft_extended.h"

namespace autocor {

// One piece of a line for writeLine: what writeNumber, writeZoneSeparator or
// endFileLine would write.
struct LinePiece {
    enum class Kind : std::uint8_t { number, zone, lineEnd };
    Kind kind;
    soft::Extended value;  // of a number

    static LinePiece number(soft::Extended value) noexcept { return {Kind::number, value}; }
    static LinePiece number(float value) noexcept { return number(soft::fromFloat(value)); }
    static LinePiece zone() noexcept { return {Kind::zone, soft::zero(false)}; }
    static LinePiece lineEnd() noexcept { return {Kind::lineEnd, soft::zero(false)}; }
};

inline constexpr std::uint16_t zoneWidth = 14;
// The blanks from `column` to the next zone (1..14 of them).
std::string_view zoneBlanks(std::uint16_t column) noexcept;

// Where a line is written: the file, found when the first piece needs it
// (its failure is the first piece's), and the writes of a text into it,
// which raise a failure for the piece it hits (FileTransfers::write).
class LineOutput {
public:
    virtual FileRecord& fileForWriting() = 0;
    virtual void transfer(FileRecord& file, std::string_view text, std::span<const TextPiece> pieces) = 0;

protected:
    ~LineOutput() = default;
};

// The pieces (at most 255) for the file `fileNumber` in writes of at most
// 128 bytes. A piece without text (error 6) is raised once the pieces before
// it are written; the mode and number checks (54) are those of the first
// piece. When a write fails or the file takes no more, the failure belongs
// to the piece holding the first byte not written, and the file's column is
// the one before that piece.
void writeLine(LineOutput& output, std::int16_t fileNumber, std::span<const LinePiece> pieces);

}  // namespace autocor
