#include "data_files/table_reader.h"

#include <csv.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "number_text/number_text.h"

namespace autocor {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::array<std::string_view, 7> missingWords{"", "NA", "NaN", "nan", "N/A", "null", "NULL"};

bool isBlank(char c) noexcept { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) noexcept {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// What a field of the column is.
struct Cell {
    enum class Kind : std::uint8_t { number, missing, word };
    Kind kind;
    soft::Extended value{};
};

Cell classify(std::string_view field, char decimalPoint) noexcept {
    const std::string_view text = trimmed(field);
    if (std::find(missingWords.begin(), missingWords.end(), text) != missingWords.end()) {
        return {Cell::Kind::missing};
    }
    if (const std::optional<soft::Extended> value = parseDecimalOfAnyLength(text, decimalPoint)) {
        return {Cell::Kind::number, *value};
    }
    return {Cell::Kind::word};
}

// Whether `text` is the row number due: 0 or 1 first (`next` 0), then each
// one more than the last; `next` becomes the one after it.
bool followsRowNumbers(std::string_view text, std::uint64_t& next) noexcept {
    std::uint64_t n = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, n);
    if (error != std::errc{} || stop != end || text.empty()) return false;
    if (next == 0 ? n > 1 : n != next) return false;
    next = n + 1;
    return true;
}

// libcsv trims these from the ends of a field outside quotes (the CR of a CR
// LF line end among them); the delimiter is never one.
int spaceOrReturn(unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; }
int spaceOrReturnNoTab(unsigned char c) { return c == ' ' || c == '\r'; }
int tabOrReturn(unsigned char c) { return c == '\t' || c == '\r'; }
int lineFeed(unsigned char c) { return c == '\n'; }

// The first record's delimiter: the most frequent candidate outside quotes.
char delimiterOf(std::string_view firstRecord, bool decimalComma) noexcept {
    const std::string_view candidates = decimalComma ? std::string_view(";\t") : std::string_view(",;\t");
    std::array<std::size_t, 3> counts{};
    bool quoted = false;
    for (const char c : firstRecord) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        const std::size_t k = candidates.find(c);
        if (k != std::string_view::npos) ++counts[k];
    }
    std::size_t best = 0;
    for (std::size_t k = 1; k < candidates.size(); ++k) {
        if (counts[k] > counts[best]) best = k;
    }
    return candidates[best];
}

// The end of the first record (its LF outside quotes), or npos.
std::size_t endOfFirstRecord(std::string_view bytes) noexcept {
    bool quoted = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '"') quoted = !quoted;
        else if (bytes[i] == '\n' && !quoted) return i;
    }
    return std::string_view::npos;
}

}  // namespace

class TableReader::Parser {
public:
    Parser(const TableFormat& format, std::size_t pointLimit)
        : format_(format), point_(format.decimalComma ? ',' : '.'), pointLimit_(pointLimit) {
        if (csv_init(&csv_, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0) throw std::bad_alloc();
        // The field's buffer grows by this much at a time (128 bytes by
        // default): a long field is copied a few hundred times, not a
        // hundred thousand.
        csv_set_blk_size(&csv_, fieldGrowthBytes);
    }
    ~Parser() { csv_free(&csv_); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    void read(std::span<const char> bytes) {
        if (delimiter_ == 0) {
            // The delimiter is found from the first record: its bytes wait.
            pending_.append(bytes.data(), bytes.size());
            if (!markChecked_) {
                // A byte-order mark at the very start, once its bytes are in.
                if (pending_.size() < byteOrderMark.size() && byteOrderMark.starts_with(pending_)) return;
                if (pending_.starts_with(byteOrderMark)) pending_.erase(0, byteOrderMark.size());
                markChecked_ = true;
            }
            if (format_.delimiter == 0 && endOfFirstRecord(pending_) == std::string_view::npos) return;
            start();
            return;
        }
        parse(bytes);
    }

    TableColumn finish() {
        if (delimiter_ == 0) {
            if (!markChecked_ && pending_.starts_with(byteOrderMark)) pending_.erase(0, byteOrderMark.size());
            start();
        }
        if (csv_fini(&csv_, &Parser::fieldEnded, &Parser::recordEnded, this) != 0 ||
            csv_error(&csv_) != CSV_SUCCESS) {
            refuseQuotes();
        }
        return chosenColumn();
    }

private:
    // What is known of one column from the records after the first.
    struct Column {
        std::vector<TablePoint> points;   // numbers, and missing values read as 0
        std::size_t pointCount = 0;
        std::size_t numbers = 0;
        std::size_t skipped = 0;
        std::size_t missingLine = 0;      // the first missing value
        std::string missingText;
        std::size_t wordLine = 0;         // the first text that is neither
        std::string wordText;
        bool rowNumbers = true;           // 0, 1, 2 ... or 1, 2, 3 ... so far
        std::uint64_t nextRowNumber = 0;  // the one that follows (0: none yet)
    };

    void start() {
        const std::string_view firstRecord = std::string_view(pending_).substr(0, endOfFirstRecord(pending_));
        delimiter_ = format_.delimiter != 0 ? format_.delimiter : delimiterOf(firstRecord, format_.decimalComma);
        csv_set_delim(&csv_, static_cast<unsigned char>(delimiter_));
        csv_set_term_func(&csv_, lineFeed);
        csv_set_space_func(&csv_, delimiter_ == '\t'  ? spaceOrReturnNoTab
                                  : delimiter_ == ' ' ? tabOrReturn
                                                      : spaceOrReturn);
        const std::string bytes = std::move(pending_);
        pending_.clear();
        parse(bytes);
    }

    void parse(std::span<const char> bytes) {
        const std::size_t done = csv_parse(&csv_, bytes.data(), bytes.size(), &Parser::fieldEnded,
                                           &Parser::recordEnded, this);
        if (done != bytes.size()) {
            if (csv_error(&csv_) == CSV_EPARSE) refuseQuotes();
            throw std::bad_alloc();
        }
        if (csv_get_buffer_size(&csv_) > fieldLimitBytes) {
            TableRefused refused{TableRefused::Why::fieldTooLong};
            refused.line = line_;
            throw TableRefused(std::move(refused));
        }
    }

    [[noreturn]] void refuseQuotes() const {
        TableRefused refused{TableRefused::Why::badQuotes};
        refused.line = inRecord_ ? recordLine_ : line_;
        throw TableRefused(std::move(refused));
    }

    static void fieldEnded(void* data, std::size_t length, void* self) {
        static_cast<Parser*>(self)->field({static_cast<const char*>(data), data == nullptr ? 0 : length});
    }
    static void recordEnded(int terminator, void* self) { static_cast<Parser*>(self)->record(terminator); }

    void field(std::string_view text) {
        if (!inRecord_) {
            inRecord_ = true;
            recordLine_ = line_;
        }
        fields_.emplace_back(text);
        line_ += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    void record(int terminator) {
        if (!inRecord_) recordLine_ = line_;
        if (terminator == '\n') ++line_;
        inRecord_ = false;
        ++records_;
        if (records_ == 1) {
            if (fields_.empty()) fields_.emplace_back();
            first_ = std::move(fields_);
            firstLine_ = recordLine_;
            fields_.clear();
            return;
        }
        if (fields_.empty()) {
            // A line with no field: an empty field where the table is one
            // column wide, else nothing.
            if (first_.size() > 1) return;
            fields_.emplace_back();
        }
        dataRecord();
        fields_.clear();
    }

    // The columns up to `width`: the data records read so far lack those
    // that are new, a missing value each (the lines of the first of them are
    // kept, as many as a column keeps points; the rest are counted).
    void widen(std::size_t width) {
        const std::size_t before = columns_.size();
        if (width <= before) return;
        columns_.resize(width);
        for (std::size_t j = before; j < width; ++j) {
            Column& column = columns_[j];
            for (const std::uint32_t line : dataLines_) take(column, {Cell::Kind::missing}, line, {});
            const std::size_t rest = dataRecords_ - dataLines_.size();
            if (format_.missing == MissingValues::skip) column.skipped += rest;
            else column.pointCount += rest;
        }
    }

    void dataRecord() {
        widen(fields_.size());
        ++dataRecords_;
        if (dataLines_.size() < pointLimit_) dataLines_.push_back(static_cast<std::uint32_t>(recordLine_));
        for (std::size_t j = 0; j < columns_.size(); ++j) {
            const std::string_view text = j < fields_.size() ? std::string_view(fields_[j]) : std::string_view();
            take(columns_[j], classify(text, point_), static_cast<std::uint32_t>(recordLine_), text);
        }
    }

    void take(Column& column, const Cell& cell, std::uint32_t line, std::string_view text) const {
        if (cell.kind == Cell::Kind::number) ++column.numbers;
        if (column.rowNumbers) column.rowNumbers = followsRowNumbers(trimmed(text), column.nextRowNumber);
        if (column.wordLine != 0) return;   // never this column's series
        switch (cell.kind) {
        case Cell::Kind::word:
            column.wordLine = line;
            column.wordText = trimmed(text);
            column.points = {};
            return;
        case Cell::Kind::missing:
            if (column.missingLine == 0) {
                column.missingLine = line;
                column.missingText = trimmed(text);
            }
            if (format_.missing == MissingValues::skip) {
                ++column.skipped;
                return;
            }
            addPoint(column, TablePoint{soft::zero(false), line, true, std::string(trimmed(text))});
            return;
        case Cell::Kind::number: {
            TablePoint point{cell.value, line, false, {}};
            if (std::isinf(soft::toFloat(cell.value))) point.text = trimmed(text);
            addPoint(column, std::move(point));
            return;
        }
        }
    }

    void addPoint(Column& column, TablePoint point) const {
        if (column.points.size() < pointLimit_) column.points.push_back(std::move(point));
        ++column.pointCount;
    }

    // The first record's field of column j (0 up), as the header or as data:
    // a header one field shorter than the widest record names the columns
    // after the first.
    std::optional<std::string_view> firstField(std::size_t j) const {
        if (shifted_) {
            if (j == 0) return std::string_view();
            return std::string_view(first_[j - 1]);
        }
        if (j < first_.size()) return std::string_view(first_[j]);
        return std::nullopt;
    }

    // The column as the words name it: its header name, else its number.
    std::string wordsName(std::size_t j, bool header) const {
        if (header) {
            const std::string_view name = trimmed(firstField(j).value_or(""));
            if (!name.empty()) return std::string(name);
        }
        return std::to_string(j + 1);
    }

    TableColumn chosenColumn() {
        if (records_ == 0) return TableColumn{1, {}, "1", {}, 0, 0};   // no record: an empty series
        // The first record is data of width first_.size(): the columns go
        // at least as far.
        widen(first_.size());
        const auto kindOf = [this](std::string_view f) { return classify(f, point_).kind; };
        // pandas names a series' column by a number ("0" by default) and
        // leaves the index's name empty: a first record whose first field is
        // empty above row numbers is that header too.
        const bool indexHeader = first_.size() >= 2 && trimmed(first_[0]).empty() && !columns_.empty() &&
                                 columns_[0].rowNumbers && dataRecords_ != 0;
        const bool anyName = std::any_of(first_.begin(), first_.end(),
                                         [&](const std::string& f) { return kindOf(f) == Cell::Kind::word; });
        const bool namesOnly = std::none_of(first_.begin(), first_.end(),
                                            [&](const std::string& f) { return kindOf(f) == Cell::Kind::number; });
        shifted_ = !indexHeader && anyName && namesOnly && first_.size() + 1 == columns_.size();

        // Whether the first record is a header for column j: it holds a name
        // somewhere, and no number in this column.
        const auto headerFor = [&](std::size_t j) {
            const std::optional<std::string_view> f = firstField(j);
            return indexHeader || (anyName && (!f || kindOf(*f) != Cell::Kind::number));
        };

        std::size_t chosen = 0;
        if (!format_.column.empty()) {
            chosen = columnAsked(headerFor);
        } else {
            // A column that holds a number and has a name (or the table no
            // header) may be meant; it qualifies when it holds nothing but
            // numbers and missing values. The only column that may be meant
            // is chosen even when it does not qualify: its field is refused.
            std::vector<std::size_t> qualified;
            std::vector<std::size_t> meant;
            for (std::size_t j = 0; j < columns_.size(); ++j) {
                const Column& c = columns_[j];
                const bool header = headerFor(j);
                const bool numbers = c.numbers != 0 || !header;
                const bool named = !header || !trimmed(firstField(j).value_or("")).empty();
                if (!numbers || !named) continue;
                meant.push_back(j);
                if (c.wordLine == 0) qualified.push_back(j);
            }
            if (qualified.empty() && meant.size() == 1) qualified = meant;
            if (qualified.size() != 1) {
                TableRefused refused{qualified.empty() ? TableRefused::Why::noColumn
                                                       : TableRefused::Why::severalColumns};
                listColumns(refused, headerFor);
                throw TableRefused(std::move(refused));
            }
            chosen = qualified.front();
        }
        return series(chosen, headerFor(chosen));
    }

    template <class HeaderFor>
    std::size_t columnAsked(const HeaderFor& headerFor) const {
        const std::string& asked = format_.column;
        const bool number = asked.find_first_not_of("0123456789") == std::string::npos;
        for (std::size_t j = 0; j < columns_.size(); ++j) {
            if (headerFor(j) && trimmed(firstField(j).value_or("")) == asked) return j;
        }
        if (number) {
            // A number beyond what std::size_t holds is beyond every column.
            std::size_t n = 0;
            for (const char c : asked) n = n > columns_.size() ? n : n * 10 + static_cast<std::size_t>(c - '0');
            if (n >= 1 && n <= columns_.size()) return n - 1;
        }
        TableRefused refused{number ? TableRefused::Why::noColumnNumbered : TableRefused::Why::noColumnNamed};
        refused.asked = asked;
        listColumns(refused, headerFor);
        throw TableRefused(std::move(refused));
    }

    template <class HeaderFor>
    void listColumns(TableRefused& refused, const HeaderFor& headerFor) const {
        refused.hasHeader = false;
        refused.columnCount = columns_.size();
        for (std::size_t j = 0; j < columns_.size(); ++j) {
            const bool header = headerFor(j);
            refused.hasHeader = refused.hasHeader || header;
            if (refused.columns.size() == listedColumns) continue;
            TableRefused::Column c;
            c.number = j + 1;
            if (header) c.name = trimmed(firstField(j).value_or(""));
            c.line = columns_[j].wordLine;
            c.text = columns_[j].wordText;
            if (c.line != 0 && !format_.decimalComma && parseDecimalOfAnyLength(c.text, ',')) {
                refused.numberWithDecimalComma = true;
            }
            refused.columns.push_back(std::move(c));
        }
    }

    TableColumn series(std::size_t j, bool header) {
        Column& c = columns_[j];
        const std::string name = wordsName(j, header);
        // The first record's field, when it is data, is the first point.
        std::optional<Cell> first;
        // (A first record without the column lacks its field: a missing value.)
        const std::string_view firstText = trimmed(firstField(j).value_or(""));
        if (!header) first = classify(firstText, point_);

        const auto refuseField = [&](TableRefused::Why why, std::size_t line, std::string text) {
            TableRefused refused{why};
            refused.line = line;
            refused.column = name;
            refused.numberWithDecimalComma =
                why == TableRefused::Why::notANumber && !format_.decimalComma &&
                parseDecimalOfAnyLength(text, ',').has_value();
            refused.text = std::move(text);
            throw TableRefused(std::move(refused));
        };
        if (c.wordLine != 0 || (format_.missing == MissingValues::refuse && c.missingLine != 0)) {
            const bool word = c.wordLine != 0 && (c.missingLine == 0 || format_.missing != MissingValues::refuse ||
                                                  c.wordLine < c.missingLine);
            if (word) refuseField(TableRefused::Why::notANumber, c.wordLine, c.wordText);
            refuseField(TableRefused::Why::missingValue, c.missingLine, c.missingText);
        }

        TableColumn column;
        column.number = j + 1;
        if (header) column.name = trimmed(firstField(j).value_or(""));
        column.label = name;
        column.points = std::move(c.points);
        column.pointCount = c.pointCount;
        column.skipped = c.skipped;
        if (first) {
            const std::string text(firstText);
            // Not a word: that would have made the record a header.
            if (first->kind == Cell::Kind::missing) {
                if (format_.missing == MissingValues::refuse) {
                    refuseField(TableRefused::Why::missingValue, firstLine_, text);
                }
                if (format_.missing == MissingValues::skip) {
                    ++column.skipped;
                    return column;
                }
            }
            TablePoint point{first->value, static_cast<std::uint32_t>(firstLine_),
                             first->kind == Cell::Kind::missing, {}};
            if (point.missing || std::isinf(soft::toFloat(point.value))) point.text = text;
            column.points.insert(column.points.begin(), std::move(point));
            if (column.points.size() > pointLimit_) column.points.pop_back();
            ++column.pointCount;
        }
        return column;
    }

    TableFormat format_;
    char point_;
    std::size_t pointLimit_;
    char delimiter_ = 0;
    bool markChecked_ = false;
    std::string pending_;
    csv_parser csv_{};

    std::vector<std::string> fields_;   // the record being read
    bool inRecord_ = false;
    std::size_t line_ = 1;              // the line being read
    std::size_t recordLine_ = 1;        // the line the record began on
    std::size_t records_ = 0;
    std::vector<std::string> first_;    // the first record
    std::size_t firstLine_ = 1;
    std::vector<Column> columns_;       // from the records after the first
    std::size_t dataRecords_ = 0;            // the records after the first
    std::vector<std::uint32_t> dataLines_;   // the lines of the first pointLimit_ of them,
                                             // for a column that comes late
    bool shifted_ = false;
};

TableReader::TableReader(const TableFormat& format, std::size_t pointLimit)
    : parser_(std::make_unique<Parser>(format, pointLimit)) {}

TableReader::~TableReader() = default;

void TableReader::read(std::span<const char> bytes) { parser_->read(bytes); }

TableColumn TableReader::finish() { return parser_->finish(); }

}  // namespace autocor
