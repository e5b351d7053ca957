// The edge-case tables of the number text, read from data files: one row a
// case, grouped by form (formatNumber) and by syntax (parseNumber).
#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/arithmetic.h"
#include "runtime/soft_extended.h"
#include "number_text/number_text.h"
#include "tests/support/extended_values.h"

namespace autocor {
namespace {

std::string dataPath(const char* name) {
    return std::string(AUTOCOR_SOURCE_DIR) + "/tests/number_text/data/" + name;
}

// Reads the words of a row: a "..." word with C escapes, or a run of
// non-blanks. A "#" outside quotes ends the row.
class RowReader {
public:
    explicit RowReader(const std::string& line) : line_(line) {}

    std::optional<std::string> next() {
        while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
        if (pos_ >= line_.size() || line_[pos_] == '#') return std::nullopt;
        std::string word;
        if (line_[pos_] != '"') {
            while (pos_ < line_.size() && line_[pos_] != ' ' && line_[pos_] != '\t') word += line_[pos_++];
            return word;
        }
        ++pos_;
        while (pos_ < line_.size() && line_[pos_] != '"') {
            char c = line_[pos_++];
            if (c == '\\' && pos_ < line_.size()) {
                char e = line_[pos_++];
                if (e == 't') c = '\t';
                else if (e == 'x') {
                    c = static_cast<char>(std::stoi(line_.substr(pos_, 2), nullptr, 16));
                    pos_ += 2;
                } else c = e;
            }
            word += c;
        }
        if (pos_ >= line_.size()) throw std::runtime_error("unterminated text in: " + line_);
        ++pos_;
        quoted_ = true;
        return word;
    }
    bool lastWasQuoted() const { return quoted_; }

private:
    const std::string& line_;
    std::size_t pos_ = 0;
    bool quoted_ = false;
};

struct Row {
    int lineNumber;
    std::vector<std::string> words;
};

std::vector<Row> readRows(const char* name) {
    std::ifstream in(dataPath(name));
    if (!in) throw std::runtime_error("cannot open " + dataPath(name));
    std::vector<Row> rows;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        RowReader reader(line);
        Row row{n, {}};
        while (auto w = reader.next()) row.words.push_back(*w);
        if (!row.words.empty()) rows.push_back(row);
    }
    return rows;
}

// The tables give decimals in the C locale; the tests run in it.
// The decimal read by strtold, as an extended value: where long double is
// wider than the x87 format, rounded to its 64-bit significand (the table's
// decimals are no near-halfway cases of the two roundings). A host whose
// long double is narrower (a plain double, a double-double) reads them
// with too few bits: the tables are skipped there, the oracle tests with
// their own exact arithmetic still run.
constexpr bool strtoldHoldsExtended = LDBL_MANT_DIG >= 64 && LDBL_MANT_DIG != 106;

soft::Extended decimalValue(const std::string& text) {
    char* end = nullptr;
    long double v = std::strtold(text.c_str(), &end);
    if (end != text.c_str() + text.size()) throw std::runtime_error("bad decimal " + text);
    return extendedOf(v);
}

soft::Extended rowValue(const std::string& word) {
    if (word.rfind("f:", 0) == 0) {
        auto bits = static_cast<std::uint32_t>(std::stoul(word.substr(2), nullptr, 16));
        return soft::fromFloat(std::bit_cast<float>(bits));
    }
    if (word.rfind("x:", 0) == 0) return decimalValue(word.substr(2));
    throw std::runtime_error("bad value " + word);
}

// The 80 bits of an x87 extended value (sign, exponent, significand), as
// text.
std::string extendedBits(soft::Extended x) {
    char text[24];
    std::snprintf(text, sizeof text, "%04x:%016llx", x.signExponent, static_cast<unsigned long long>(x.significand));
    return text;
}

std::string shown(const std::optional<NumberText>& text) {
    return text ? std::string("\"") + std::string(text->view()) + "\"" : std::string("none");
}

TEST(NumberFormatTable, EveryRowGivesItsText) {
    if (!strtoldHoldsExtended) GTEST_SKIP() << "strtold has fewer than 64 bits here";
    ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    auto rows = readRows("number_format_cases.txt");
    ASSERT_GT(rows.size(), 60u);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("number_format_cases.txt:") + std::to_string(row.lineNumber));
        ASSERT_EQ(row.words.size(), 2u);
        const soft::Extended value = rowValue(row.words[0]);
        auto text = formatNumber(value);
        if (row.words[1] == "none") {
            EXPECT_FALSE(text.has_value()) << shown(text);
            continue;
        }
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->view(), row.words[1]);
        EXPECT_GE(text->length, 3u);
        EXPECT_LE(text->length, 24u);
    }
}

TEST(NumberParseTable, EveryRowGivesItsValueStatusAndStoredSingle) {
    if (!strtoldHoldsExtended) GTEST_SKIP() << "strtold has fewer than 64 bits here";
    ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    auto rows = readRows("number_parse_cases.txt");
    ASSERT_GT(rows.size(), 100u);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("number_parse_cases.txt:") + std::to_string(row.lineNumber));
        ASSERT_EQ(row.words.size(), 5u);
        const std::string& text = row.words[0];
        const std::string& status = row.words[2];
        ParsedNumber parsed = parseNumber(text);

        const soft::Extended expected = row.words[1] == "-0" ? soft::zero(true) : decimalValue(row.words[1]);
        EXPECT_EQ(extendedBits(parsed.value), extendedBits(expected))
            << "value " << parsed.value << ", expected " << expected;
        EXPECT_EQ(parsed.rejected, status == "rejected");
        EXPECT_LE(parsed.used, text.size());
        if (status != "rejected") {
            EXPECT_EQ(parsed.used, std::stoul(row.words[3]));
            EXPECT_EQ(parsed.trailing, status == "trailing");
        } else {
            EXPECT_FALSE(soft::signOf(parsed.value));
            EXPECT_EQ(parsed.trailing, parsed.used < text.size());
        }

        // The store that follows in the run: nearest single, overflow is 6.
        takePendingArithmetic();
        float stored = store(Ext::fromBits(parsed.value));
        ErrorCode storeError = takePendingArithmetic();
        if (row.words[4] == "error6") {
            EXPECT_EQ(storeError, code::overflow);
        } else {
            EXPECT_EQ(storeError, code::none);
            EXPECT_EQ(shown(formatNumber(stored)), "\"" + row.words[4] + "\"");
        }
    }
}

// The parser reads only the characters it is given: a number cut short by
// the length of the view ends there, whatever the memory after it holds.
TEST(NumberParseBounds, ReadsNothingPastTheGivenLength) {
    const std::string memory = "12345E+12&H1F";
    struct Case { std::size_t offset, length; float value; bool rejected; };
    const Case cases[] = {
        {0, 0, 0.0f, true}, {0, 2, 12.0f, false}, {0, 5, 12345.0f, false},
        {0, 6, 0.0f, true},  // "12345E": the exponent has no digit
        {0, 7, 0.0f, true},  // "12345E+"
        {0, 8, 12345e1f, false}, {9, 1, 0.0f, true}, {9, 2, 0.0f, true},
        {9, 3, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(memory.substr(c.offset, c.length));
        // A copy of exactly the given length, so a sanitizer sees any read past it.
        std::vector<char> exact(memory.begin() + static_cast<long>(c.offset),
                                memory.begin() + static_cast<long>(c.offset + c.length));
        ParsedNumber parsed = parseNumber(std::string_view(exact.data(), exact.size()));
        EXPECT_EQ(parsed.rejected, c.rejected);
        EXPECT_EQ(parsed.value, soft::fromFloat(c.value));
        EXPECT_FALSE(parsed.trailing && !c.rejected);
        EXPECT_LE(parsed.used, c.length);
    }
}

}  // namespace
}  // namespace autocor

namespace autocor {
namespace {

// Why a text is rejected: what a batch run's warning says of a field.
TEST(NumberParseRejection, EachRejectedTextSaysWhy) {
    const struct {
        const char* text;
        Rejection why;
    } cases[] = {
        {"12", Rejection::none},          {"12abc", Rejection::none},
        {"", Rejection::notANumber},      {"value", Rejection::notANumber},
        {"nan", Rejection::notANumber},   {"1E+", Rejection::notANumber},
        {"&", Rejection::notANumber},     {"\t12", Rejection::notANumber},
        {"1234567890123456789", Rejection::tooManyDigits},
        {"9.794999999999999929e+00", Rejection::tooManyDigits},
        {"1234567890123456789E", Rejection::tooManyDigits},
        {"1E325", Rejection::exponentOutOfRange}, {"1e999", Rejection::exponentOutOfRange},
        {"1E307", Rejection::exponentOutOfRange}, {"0.5E-306", Rejection::exponentOutOfRange},
        {"&H10000", Rejection::beyond16Bits},     {"&O200000", Rejection::beyond16Bits},
    };
    for (const auto& c : cases) {
        const ParsedNumber parsed = parseNumber(c.text);
        EXPECT_EQ(parsed.rejection, c.why) << c.text;
        EXPECT_EQ(parsed.rejected, c.why != Rejection::none) << c.text;
    }
}

}  // namespace
}  // namespace autocor
