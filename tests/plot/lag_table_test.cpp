// The correlogram's lines and the tables made of them: every kind of line
// refused with its words, the point count against the lags, the bands of
// both kinds on a worked example, the axis' range, and the number texts of
// the three formats.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plot/correlogram.h"
#include "plot/lag_table.h"
#include "plot/plot_refusal.h"

namespace autocor::plot {
namespace {

// The words of the refusal `read` throws; empty when it throws none.
template <class Read>
std::string refusalOf(Read read) {
    // Catches only a PlotRefusal. Another exception leaves the helper, and gtest reports it as a
    // failure of the calling test.
    try {
        read();
    } catch (const PlotRefusal& refusal) {
        // Every test that compares the words checks the status too. EXPECT and not ASSERT, whose
        // bare return does not compile in a function that returns a string.
        EXPECT_EQ(refusal.status, failureStatus);
        return refusal.words;
    }
    return {};
}

TEST(Correlogram, ReadsTheLinesAutocorWrites) {
    // Three lags fit a point count of 8 to 11, so 9 passes the count check. The blank and the CR
    // that end each line belong to neither word.
    const std::vector<Coefficient> lags =
        readCorrelogram(" 0             1 \r\n 1             .7900000214576721 \r\n"
                        " 2            -2.539062313735485E-002 \r\n",
                        "c.dat", 9);
    ASSERT_EQ(lags.size(), 3u);
    // The text stays as the file has it, without the blanks around it; the tables are made from
    // it, so no digit is lost.
    EXPECT_EQ(lags[1].text, ".7900000214576721");
    // Exact comparison: the value must be the double nearest to the decimal, so a reader that went
    // through a single would fail here.
    EXPECT_EQ(lags[1].value, 0.7900000214576721);
    EXPECT_EQ(lags[2].value, -2.539062313735485E-002);
    // Tabs, no CR, no line end at the end, lags in any order without -n.
    EXPECT_EQ(readCorrelogram("0\t1\n7 +.5", "c", std::nullopt)[1].lag, 7u);
}

TEST(Correlogram, RefusesEveryOtherLineWithItsNumber) {
    const std::string good = " 0             1 \r\n";
    // The quoted line loses its line end, shows a "?" for each control or non-ASCII byte (two for
    // the UTF-8 pair C3 A9) and stops after 60 characters. A CR inside a line does not end it.
    const struct {
        std::string tail;
        std::string words;
    } cases[] = {
        {" 1  abc\r\n", "c.dat, line 2 is not a lag and a coefficient: \" 1  abc\""},
        {"\r\n", "c.dat, line 2 is not a lag and a coefficient: \"\""},
        {" 1 \r\n", "c.dat, line 2 is not a lag and a coefficient: \" 1 \""},
        {"-1  .5\r\n", "c.dat, line 2 is not a lag and a coefficient: \"-1  .5\""},
        {" 1  .5  .5\r\n", "c.dat, line 2 is not a lag and a coefficient: \" 1  .5  .5\""},
        {" 1  .5\r 2  .5\r\n", "c.dat, line 2 is not a lag and a coefficient: \" 1  .5? 2  .5\""},
        {" 1  \x1b[2J\xC3\xA9\r\n", "c.dat, line 2 is not a lag and a coefficient: \" 1  ?[2J??\""},
        {" 1  .5\r\n 2  ,5\r\n", "c.dat, line 3 is not a lag and a coefficient: \" 2  ,5\""},
        {"1234567890123456789 .5\n", "c.dat, line 2 is not a lag and a coefficient: \"1234567890123456789 .5\""},
        {std::string(100, 'x') + "\n", "c.dat, line 2 is not a lag and a coefficient: \"" + std::string(60, 'x') + "\""},
    };
    for (const auto& c : cases) {
        // No point count is given, so the refusal can come only from the line itself.
        EXPECT_EQ(refusalOf([&] { readCorrelogram(good + c.tail, "c.dat", std::nullopt); }), c.words) << c.tail;
    }
    EXPECT_EQ(refusalOf([] { readCorrelogram("", "the standard input", std::nullopt); }),
              "the standard input holds no lag");
}

TEST(Correlogram, ThePointCountFitsTheLags) {
    // Lags 0 to 6 belong to the counts with n / 4 + 1 = 7 in whole numbers: 24 / 4 and 27 / 4 both
    // give 6, while 28 / 4 gives 7 and would need an eighth lag.
    const std::string seven = "0 1\n1 .5\n2 .5\n3 .5\n4 .5\n5 .5\n6 .5\n";
    for (const std::uint32_t n : {24u, 25u, 26u, 27u}) {
        EXPECT_EQ(readCorrelogram(seven, "c", n).size(), 7u) << n;
    }
    EXPECT_EQ(refusalOf([&] { readCorrelogram(seven, "c", 28); }),
              "c holds 7 lags (0 to 6), so the point count is 24 to 27, not 28");
    // The same rule would let one lag stand for 0 to 3 points; the range named starts at 1.
    EXPECT_EQ(refusalOf([] { readCorrelogram("0 1\n", "c", 4); }),
              "c holds 1 lag (0 to 0), so the point count is 1 to 3, not 4");
    // Two lines are the right number for 4 points, so counting lines would not find the gap; each
    // lag must also equal its position.
    EXPECT_EQ(refusalOf([] { readCorrelogram("0 1\n2 .5\n", "gap.dat", 4); }),
              "gap.dat, line 2 holds the lag 2, not 1: the point count needs the lags 0, 1, 2, ... as autocor writes "
              "them");
}

TEST(PlainNumber, EveryNumberTextAsCsvAndJsonTakeIt) {
    // JSON takes no plus sign, no leading zeros and no point without digits on both sides, so
    // these are dropped or filled in. The digits of the exponent stay, leading zeros included, and
    // a missing mantissa becomes 0.
    const struct {
        const char* text;
        const char* plain;
    } cases[] = {
        {"1", "1"},          {".7900000214576721", "0.7900000214576721"}, {"-.5", "-0.5"},   {"+.25", "0.25"},
        {"1.", "1"},         {"003.5E-1", "3.5E-1"},  {"-007.480000000000000E-003", "-7.480000000000000E-003"},
        {"1.E5", "1E5"},     {"1.e5", "1E5"},         {"0", "0"},        {"-0", "-0"},       {"000", "0"},
        {"E5", "0E5"},       {" 1.131585734 ", "1.131585734"},           {"-5E-002 ", "-5E-002"},
        {".95", "0.95"},     {"95E-2", "95E-2"},
    };
    for (const auto& c : cases) EXPECT_EQ(plainNumber(c.text), c.plain) << c.text;
    // Rounded to ten significant digits; -0.05 takes the exponent form where 0.5 does not.
    EXPECT_EQ(tenDigits(1.131585734099), "1.131585734");
    EXPECT_EQ(tenDigits(-0.05), "-5E-002");
    EXPECT_EQ(tenDigits(0.5), "0.5");
}

// Three lags of the worked example 1, 2, 3, 4 and a lag of a file with
// its own coefficients: the bands by their formulas, the range fitted to
// the coefficients from lag 1 and to the bands.
TEST(DrawnLags, TheBandsOfBothKinds) {
    const std::vector<Coefficient> lags = readCorrelogram("0 1\n1 .5\n2 -.25\n3 .125\n", "c", 15);
    const double z = 1.959963984540054;
    const DrawnLags white = drawnLags(lags, {Bands::white, 15, z}, {}, "c");
    ASSERT_EQ(white.rows.size(), 4u);
    EXPECT_FALSE(white.rows[0].banded);
    for (std::size_t k = 1; k < 4; ++k) {
        // The white band widens with the lag because n - k shrinks: about 0.524 at lag 1 and 0.566
        // at lag 3.
        EXPECT_EQ(white.rows[k].upper, tenDigits(z / std::sqrt(15.0 - static_cast<double>(k)))) << k;
    }
    EXPECT_EQ(white.low, -white.high);   // the bands reach beyond every coefficient
    // The widest band, 0.566 at lag 3, passes the largest coefficient from lag 1, 0.5. The 1 of
    // lag 0 does not count, or the range would end there.
    EXPECT_EQ(white.high, z / std::sqrt(12.0));
    const DrawnLags bartlett = drawnLags(lags, {Bands::bartlett, 15, z}, {}, "c");
    EXPECT_EQ(bartlett.rows[1].upper, tenDigits(z * std::sqrt(1 / 14.0)));
    // The sum takes the squares of lags 1 and 2 (.5 and -.25) but not lag 3's own .125: 1 + 2 *
    // 0.3125 = 1.625, which gives a band of about 0.721. At lag 1 the sum is empty and the band
    // equals the white one.
    EXPECT_EQ(bartlett.rows[3].upper, tenDigits(z * std::sqrt((1 + 2 * (0.25 + 0.0625)) / 12.0)));
    // The Bartlett band of a lag sums every lower lag, drawn or not.
    const DrawnLags part = drawnLags(lags, {Bands::bartlett, 15, z}, {3, std::nullopt}, "c");
    ASSERT_EQ(part.rows.size(), 1u);
    EXPECT_EQ(part.rows[0].upper, bartlett.rows[3].upper);
    EXPECT_EQ(part.first, 3u);
    // Counts the lags of the whole file, not the single one drawn.
    EXPECT_EQ(part.lagsInFile, 4u);
    // Without bands the range is the coefficients'; lag 0 alone is its own.
    const DrawnLags none = drawnLags(lags, {}, {}, "c");
    EXPECT_EQ(none.low, -0.25);
    EXPECT_EQ(none.high, 0.5);
    const DrawnLags zero = drawnLags(lags, {}, {std::nullopt, 0}, "c");
    // With only lag 0 drawn its coefficient sets both ends, so low equals high and the range has
    // no width.
    EXPECT_EQ(zero.low, 1.0);
    EXPECT_EQ(zero.high, 1.0);
    EXPECT_EQ(refusalOf([&] { drawnLags(lags, {}, {7, 9}, "c.dat"); }), "c.dat holds no lag from 7 to 9");
    EXPECT_EQ(refusalOf([&] { drawnLags(lags, {}, {7, std::nullopt}, "c.dat"); }), "c.dat holds no lag from 7 to the end");
}

TEST(TableText, TheThreeFormats) {
    const std::vector<Coefficient> lags = readCorrelogram("0 1\n1 +.5\n2 -2.5E-002\n", "c", 9);
    const DrawnLags drawn = drawnLags(lags, {Bands::white, 9, 1.959963984540054}, {}, "c");
    // Mean, sigma and level are given as raw number texts; the JSON below shows them in plain
    // form, -.75 as -0.75.
    const TableFacts facts{9, "3.5", "-.75", Bands::white, ".95"};
    // Lag 0 has no band: the text format ends its line early, CSV keeps two empty fields so that
    // each line has four, and JSON writes null.
    EXPECT_EQ(tableText(drawn.rows, TableFormat::text, facts),
              "0 1\n1 0.5 -0.6929519122 0.6929519122\n2 -2.5E-002 -0.7407967545 0.7407967545\n");
    EXPECT_EQ(tableText(drawn.rows, TableFormat::csv, facts),
              "lag,coefficient,lower,upper\n0,1,,\n1,0.5,-0.6929519122,0.6929519122\n"
              "2,-2.5E-002,-0.7407967545,0.7407967545\n");
    EXPECT_EQ(tableText(drawn.rows, TableFormat::json, facts),
              "{\n  \"n\": 9,\n  \"mean\": 3.5,\n  \"sigma\": -0.75,\n  \"bands\": \"white\",\n  \"level\": 0.95,\n"
              "  \"lags\": [\n"
              "    {\"lag\": 0, \"coefficient\": 1, \"lower\": null, \"upper\": null},\n"
              "    {\"lag\": 1, \"coefficient\": 0.5, \"lower\": -0.6929519122, \"upper\": 0.6929519122},\n"
              "    {\"lag\": 2, \"coefficient\": -2.5E-002, \"lower\": -0.7407967545, \"upper\": 0.7407967545}\n"
              "  ]\n}\n");
    // Facts that are not given leave out their keys (n, mean, sigma), while bands and level are
    // still written.
    EXPECT_EQ(tableText(drawnLags(lags, {}, {}, "c").rows, TableFormat::json, TableFacts{{}, {}, {}, Bands::none, "0.95"}),
              "{\n  \"bands\": \"none\",\n  \"level\": 0.95,\n  \"lags\": [\n"
              "    {\"lag\": 0, \"coefficient\": 1, \"lower\": null, \"upper\": null},\n"
              "    {\"lag\": 1, \"coefficient\": 0.5, \"lower\": null, \"upper\": null},\n"
              "    {\"lag\": 2, \"coefficient\": -2.5E-002, \"lower\": null, \"upper\": null}\n  ]\n}\n");
}

}  // namespace
}  // namespace autocor::plot
