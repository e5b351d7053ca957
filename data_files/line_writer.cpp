/*
 * Turns the pieces of a line into text and gathers them in a fixed buffer that goes out when full
 * and at the end. Beside the bytes it records where each piece ends and the column before it, so a
 * failed write can be traced to one piece. The running column is local and reaches the file record
 * only after a write, so the record matches what the file took.
 */
#include "data_files/line_writer.h"

#include <algorithm>

#include "number_text/number_text.h"

namespace autocor {

namespace {

constexpr std::string_view zoneText = "              ";
static_assert(zoneText.size() == zoneWidth);

[[noreturn]] void raiseAt(RunFailure failure, Location at) {
    failure.location = at;
    failure.located = true;
    throw failure;
}

}  // namespace

// Column 16 is 2 past a zone start and gives 12 blanks; column 14 is a zone start itself and gives
// a full 14.
std::string_view zoneBlanks(std::uint16_t column) noexcept { return zoneText.substr(column % zoneWidth); }

void writeLine(LineOutput& output, std::int16_t fileNumber, std::span<const LinePiece> pieces) {
    constexpr std::size_t writeBytes = 128;
    constexpr std::size_t mostPieces = 16;
    // Ensures that any single piece fits into the buffer once it has been emptied.
    static_assert(sizeof(NumberText::chars) <= writeBytes && zoneWidth <= writeBytes);
    // The bytes gathered for the next write, and where each piece in them ends.
    char gathered[writeBytes];
    std::size_t used = 0;
    struct Gathered {
        std::size_t end;
        Location at;
        std::uint16_t columnBefore;
    } ends[mostPieces];
    std::size_t count = 0;
    FileRecord* file = nullptr;
    std::uint16_t column = 0;

    const auto write = [&] {
        if (used == 0) return;
        Transfer done = output.transfer(*file, {gathered, used});
        if (done.failure) {
            // With ends at 5, 14 and 16 and 5 bytes written, the first piece is complete and the
            // second is blamed. A failure leaves bytes unwritten and the last end equals used, so
            // the search stops within the array.
            const Gathered* piece = ends;
            while (piece->end <= done.written) ++piece;
            file->column = piece->columnBefore;
            raiseAt(*done.failure, piece->at);
        }
        file->column = column;
        used = count = 0;
    };

    for (const LinePiece& piece : pieces) {
        std::optional<NumberText> number;
        if (piece.kind == LinePiece::Kind::number) {
            number = formatNumber(piece.value);
            if (!number) {
                // The earlier pieces go out first; should that write fail, its failure is raised
                // instead of the overflow.
                if (file != nullptr) write();
                raiseAt(RunFailure{code::overflow, 0, false, FailureCause::ofDataFile(fileNumber)}, piece.at);
            }
        }
        if (file == nullptr) {
            try {
                file = &output.fileForWriting();
            } catch (RunFailure& failure) {
                raiseAt(failure, piece.at);
            }
            column = file->column;
        }
        std::string_view text;
        switch (piece.kind) {
        case LinePiece::Kind::number: text = number->view(); break;
        case LinePiece::Kind::zone: text = zoneBlanks(column); break;
        case LinePiece::Kind::lineEnd: text = "\r\n"; break;
        }
        // Must come before the copy and before column moves on, since write stores column as the
        // position after the gathered bytes.
        if (used + text.size() > writeBytes || count == mostPieces) write();
        std::copy(text.begin(), text.end(), gathered + used);
        used += text.size();
        // The column is still the one before this piece, which is what a failure has to restore.
        ends[count++] = {used, piece.at, column};
        column =
            piece.kind == LinePiece::Kind::lineEnd ? 0 : static_cast<std::uint16_t>(column + text.size());
    }
    if (file != nullptr) write();
}

}  // namespace autocor
