// The normal quantile against values worked out at 80 digits by an
// arbitrary-precision library (the root of Phi(z) = p for the exact double
// p, Phi by the complementary error function), and the level's z against
// the same for the level as its decimal text: there the quantile of the
// double nearest the level would miss by far more than the quantile's own
// error near 0 and 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "plot/band_level.h"
#include "plot/normal_quantile.h"

namespace autocor::plot {
namespace {

// The quantile's own error: a few units of the last place of a double.
constexpr double closeness = 4 * std::numeric_limits<double>::epsilon();

struct Quantile {
    double p;
    double z;
};

// In every range of the algorithm and across their borders (|p - 1/2| =
// 0.425, a tail of 0.075; a tail of exp(-25), about 1.4e-11, for r = 5).
constexpr Quantile quantiles[] = {
    {1e-300, -37.047096299361199237},    {1e-100, -21.273453560965324294},    {1e-20, -9.2623400897984075796},
    {1e-10, -6.3613409024040561991},     {1e-05, -4.2648907939228246102},     {0.001, -3.0902323061678135354},
    {0.025, -1.9599639845400542118},     {0.075, -1.4395314709384559349},     {0.0750001, -1.4395307645017296865},
    {0.1, -1.2815515655446004353},       {0.3, -0.52440051270804081597},      {0.6, 0.25334710313579974132},
    {0.9, 1.2815515655446005935},        {0.924, 1.43250272082581191},        {0.925, 1.4395314709384562291},
    {0.926, 1.446632067158978807},       {0.975, 1.9599639845400538556},      {0.999, 3.0902323061678132778},
    {0.9999999, 5.1993375822906610937},  {0.99999999999, 6.7060231434147472662},
    {0.9999999999999999, 8.2095361516013868556},
};

TEST(NormalQuantile, AgreesWithTheReferenceInEveryRange) {
    for (const Quantile& q : quantiles) {
        EXPECT_NEAR(normalQuantile(q.p), q.z, std::fabs(q.z) * closeness) << q.p;
    }
    EXPECT_EQ(normalQuantile(0.5), 0.0);
}

// Increasing over the whole range, and across the borders of the three
// ranges (a tail of 0.075, and of exp(-25) where r = 5): no step beyond the
// error where one rational function hands over to the next.
TEST(NormalQuantile, IncreasesAcrossTheRanges) {
    std::vector<double> ps;
    for (double p = 0.0005; p < 1; p += 0.0005) ps.push_back(p);
    for (const double border : {0.075, 0.925, std::exp(-25.0), 1 - std::exp(-25.0)}) {
        double p = border;
        for (int i = 0; i < 200; ++i) p = std::nextafter(p, 0.0);
        for (int i = 0; i < 400; ++i, p = std::nextafter(p, 1.0)) ps.push_back(p);
    }
    std::sort(ps.begin(), ps.end());
    // At a border the two functions meet within the error of each.
    for (std::size_t i = 1; i < ps.size(); ++i) {
        const double before = normalQuantile(ps[i - 1]);
        EXPECT_LE(before, normalQuantile(ps[i]) + std::fabs(before) * closeness)
            << std::hexfloat << ps[i - 1] << " " << ps[i];
    }
    // Odd where 1 - p is exact.
    for (const double p : {0.001, 0.025, 0.075, 0.25, 0.4375}) {
        EXPECT_NEAR(normalQuantile(p), -normalQuantile(1 - p), std::fabs(normalQuantile(p)) * closeness) << p;
    }
}

struct Level {
    const char* text;
    double z;   // at (1 + P) / 2, P the text's decimal value
};

constexpr Level levels[] = {
    {"0.95", 1.9599639845400542355},
    {"0.99", 2.575829303548900761},
    {".5", 0.6744897501960817432},
    {"+0.5", 0.6744897501960817432},
    {"9.5E-1", 1.9599639845400542355},
    {"0.9999999", 5.3267238863844963178},
    {"0.85", 1.4395314709384559153},
    {"0.8500000001", 1.4395314712916744581},
    // Near 0 and 1, where (1 + P) / 2 and 1 - P as doubles lose the level.
    {"1e-15", 1.2533141373155002512e-15},
    {"1e-300", 1.2533141373155002512e-300},
    {"0.99999999999999", 7.7392563195043732574},
    {"0.99999999999999999999", 9.3360448492340600354},
};

TEST(BandLevel, TheQuantileOfTheLevelAsTyped) {
    for (const Level& level : levels) {
        const std::optional<BandLevel> band = readBandLevel(level.text);
        ASSERT_TRUE(band.has_value()) << level.text;
        EXPECT_NEAR(band->z, level.z, level.z * closeness) << level.text;
        EXPECT_EQ(band->text, level.text);
    }
    EXPECT_EQ(readBandLevel("0.95")->value, 0.95);
    // The double nearest 0.99999999999999 is 1 - 9.992e-15: the quantile
    // of its tail is 4e-4 away, which the bands' 10 digits would show.
    EXPECT_GT(std::fabs(upperQuantile(0.499999999999995, (1 - 0.99999999999999) / 2) - 7.7392563195043732574), 1e-4);
}

TEST(BandLevel, RefusesEveryOtherText) {
    for (const char* text : {"1", "0", "1.0", "-0.5", "-0", "0.0", "00", "1e0", "10e-1", "95%", "", ".", "e-1",
                             "1e-400", "1e-308", "0x1p-1", "inf", "nan", "0.5 ", " 0.5", "0,5", "1e", "0.5e+", "2",
                             "1E+999999999999"}) {
        EXPECT_FALSE(readBandLevel(text).has_value()) << '"' << text << '"';
    }
    // A level of 2000 nines is below 1: the tail it leaves has no normal
    // double.
    EXPECT_FALSE(readBandLevel("0." + std::string(400, '9')).has_value());
    EXPECT_TRUE(readBandLevel("0." + std::string(300, '9')).has_value());
    EXPECT_TRUE(readBandLevel("0.000" + std::string(3000, '5')).has_value());
}

TEST(NumberText, TheSyntaxOfCoefficientsAndLevels) {
    for (const char* text : {"1", "-1", "+.5", "1.", "003.5E-1", "1e5", "-2.539062313735485E-002", "1.E3"}) {
        EXPECT_TRUE(isNumberText(text)) << text;
    }
    for (const char* text : {"", ".", "+", "-.", "1E", "1e+", "1.5x", ",5", "1D5", "&HFF", "0x10", " 1", "1 ", "inf"}) {
        EXPECT_FALSE(isNumberText(text)) << text;
    }
}

}  // namespace
}  // namespace autocor::plot
