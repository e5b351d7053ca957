// The table reader on any bytes, with options taken from the first two
// bytes. Invariants:
// - the same bytes read in one block and in blocks of any other sizes (the
//   third byte) give the same column or the same refusal: where a block ends
//   never changes what is read;
// - a column keeps at most its limit of points and counts every one;
// - the points' lines start at 1 and never go back;
// - a missing value read as 0 is +0 and keeps its text.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "data_files/table_reader.h"
#include "fuzz/fuzz_check.h"

namespace {

using autocor::TableColumn;
using autocor::TableFormat;
using autocor::TableReader;
using autocor::TableRefused;

struct Outcome {
    std::optional<TableColumn> column;
    std::optional<TableRefused> refused;
};

Outcome readIn(const TableFormat& format, std::string_view bytes, std::size_t block, std::size_t limit) {
    Outcome outcome;
    try {
        TableReader reader(format, limit);
        for (std::size_t at = 0; at < bytes.size(); at += block) {
            const std::size_t n = std::min(block, bytes.size() - at);
            reader.read(std::span<const char>(bytes.data() + at, n));
        }
        outcome.column = reader.finish();
    } catch (const TableRefused& refused) {
        outcome.refused = refused;
    }
    return outcome;
}

bool same(const Outcome& a, const Outcome& b) {
    if (a.refused || b.refused) {
        return a.refused && b.refused && a.refused->why == b.refused->why && a.refused->line == b.refused->line &&
               a.refused->column == b.refused->column && a.refused->text == b.refused->text &&
               a.refused->columns.size() == b.refused->columns.size();
    }
    const TableColumn& x = *a.column;
    const TableColumn& y = *b.column;
    if (x.number != y.number || x.name != y.name || x.pointCount != y.pointCount || x.skipped != y.skipped ||
        x.points.size() != y.points.size())
        return false;
    for (std::size_t i = 0; i < x.points.size(); ++i) {
        const auto& p = x.points[i];
        const auto& q = y.points[i];
        if (!(p.value == q.value) || p.line != q.line || p.missing != q.missing || p.text != q.text) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    TableFormat format;
    static constexpr char delimiters[] = {0, ',', ';', '\t', ' ', '|'};
    format.delimiter = delimiters[data[0] % 6];
    format.decimalComma = (data[0] / 6) % 2 == 1 && format.delimiter != ',';
    format.missing = static_cast<autocor::MissingValues>((data[0] / 12) % 3);
    static const char* const columns[] = {"", "1", "2", "v", "value", "0x"};
    format.column = columns[data[1] % 6];
    const std::size_t limit = 1 + data[1] / 6 % 40;
    const std::size_t block = 1 + data[2] % 17;
    const std::string bytes(reinterpret_cast<const char*>(data + 3), size - 3);

    const Outcome whole = readIn(format, bytes, bytes.size() + 1, limit);
    const Outcome pieces = readIn(format, bytes, block, limit);
    FUZZ_CHECK(same(whole, pieces));
    if (!whole.column) return 0;
    const TableColumn& column = *whole.column;
    FUZZ_CHECK(column.points.size() <= limit);
    FUZZ_CHECK(column.points.size() == std::min(column.pointCount, limit));
    std::uint32_t line = 1;
    for (const autocor::TablePoint& p : column.points) {
        FUZZ_CHECK(p.line >= line);
        line = p.line;
        if (p.missing) FUZZ_CHECK(p.value == autocor::soft::zero(false));
    }
    return 0;
}
