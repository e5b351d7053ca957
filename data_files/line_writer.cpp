/*
 * Joins the texts of a line's pieces in a 128-byte buffer and hands them to the LineOutput with a
 * table of where each piece ends. The column is tracked locally while pieces are gathered, since
 * zone blanks depend on the texts before them, and goes into the file record after each write that
 * succeeds.
 */
#include "data_files/line_writer.h"

#include <algorithm>
#include <cassert>
#include <optional>

#include "number_text/number_text.h"

namespace autocor {

namespace {

constexpr std::string_view zoneText = "              ";
static_assert(zoneText.size() == zoneWidth);

}  // namespace

// Column 20 gives 20 % 14 = 6, so 8 blanks up to column 28; column 28 itself gives a whole zone of
// 14, never an empty text.
std::string_view zoneBlanks(std::uint16_t column) noexcept { return zoneText.substr(column % zoneWidth); }

void writeLine(LineOutput& output, std::int16_t fileNumber, std::span<const LinePiece> pieces) {
    constexpr std::size_t writeBytes = 128;
    constexpr std::size_t mostPieces = 16;
    static_assert(sizeof(NumberText::chars) <= writeBytes && zoneWidth <= writeBytes);
    // The bytes gathered for the next write, and where each piece in them ends.
    char gathered[writeBytes];
    std::size_t used = 0;
    TextPiece ends[mostPieces];
    std::size_t count = 0;
    FileRecord* file = nullptr;
    std::uint16_t column = 0;

    const auto write = [&] {
        if (used == 0) return;
        output.transfer(*file, {gathered, used}, std::span<const TextPiece>(ends, count));
        file->column = column;
        used = count = 0;
    };

    assert(pieces.size() <= 255);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const LinePiece& piece = pieces[i];
        const auto index = static_cast<std::uint8_t>(i);
        std::optional<NumberText> number;
        if (piece.kind == LinePiece::Kind::number) {
            number = formatNumber(piece.value);
            if (!number) {
                if (file != nullptr) write();
                raiseError(code::overflow, FailureCause::ofDataFile(fileNumber), index);
            }
        }
        // The file is looked up only once the first piece is known to have a text, so an overflow
        // there comes before a failed lookup.
        if (file == nullptr) {
            file = &output.fileForWriting();
            column = file->column;
        }
        std::string_view text;
        switch (piece.kind) {
        case LinePiece::Kind::number: text = number->view(); break;
        case LinePiece::Kind::zone: text = zoneBlanks(column); break;
        case LinePiece::Kind::lineEnd: text = "\r\n"; break;
        }
        // A piece is never split between writes: with 120 bytes gathered, a zone of 14 would make
        // 134, so the 120 go out first.
        if (used + text.size() > writeBytes || count == mostPieces) write();
        std::copy(text.begin(), text.end(), gathered + used);
        used += text.size();
        ends[count++] = {used, column, index, piece.kind == LinePiece::Kind::lineEnd};
        column =
            piece.kind == LinePiece::Kind::lineEnd ? 0 : static_cast<std::uint16_t>(column + text.size());
    }
    if (file != nullptr) write();
}

}  // namespace autocor
