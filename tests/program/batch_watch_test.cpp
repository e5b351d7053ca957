// What a batch run watches: the names the open found in the facts and the
// warnings, the field that --strict refuses, a table's column, and the wait
// for a lock told at once, one line in one write.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/series_analysis.h"
#include "host/files/output_stream.h"
#include "program/analysis_run.h"
#include "program/batch_watch.h"
#include "program/front_end.h"

namespace autocor {
namespace {

// Takes every write whole and keeps each one apart.
class RecordedStream final : public host::OutputStream {
public:
    host::StreamWrite write(std::span<const char> bytes) override {
        writes.emplace_back(bytes.data(), bytes.size());
        return {bytes.size(), 0};
    }
    std::vector<std::string> writes;
};

std::vector<std::string> warningsOf(BatchWatch& watch) {
    std::vector<std::string> lines;
    watch.writeWarnings([&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

TEST(BatchWatch, TheNamesAsTheSettingsGiveThem) {
    const struct {
        std::optional<std::string> input, output;
        const char* inputShown;
        const char* outputShown;
    } cases[] = {
        {std::nullopt, std::nullopt, "autocor.dat", "autograf.dat"},
        {"-", "-", "standard input", "standard output"},
        {"in.txt", "out\ttab.txt", "in.txt", "out\\ttab.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inputShown);
        BatchSettings settings;
        settings.input = c.input;
        settings.output = c.output;
        RecordedStream errors;
        const BatchWatch watch(settings, errors);
        EXPECT_EQ(watch.inputShown(), c.inputShown);
        EXPECT_EQ(watch.outputShown(), c.outputShown);
    }
}

// A count that reads no point: the count as stored, the output as named,
// emptied or (a standard stream) not.
TEST(BatchWatch, TheWarningOfARunThatReadNoPoint) {
    const struct {
        std::optional<std::string> output;
        float pointCount;
        bool emptied;
        const char* words;
    } cases[] = {
        {std::nullopt, -1.0f, true, "no point was read (the point count is -1): autograf.dat is left empty"},
        {"g.txt", -0.25f, true, "no point was read (the point count is -.25): g.txt is left empty"},
        {"-", -1.25f, false, "no point was read (the point count is -1.25): no line is written to standard output"},
        {"/dev/stderr", -1.0f, false, "no point was read (the point count is -1): no line is written to /dev/stderr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        BatchSettings settings;
        settings.output = c.output;
        RecordedStream errors;
        const BatchWatch watch(settings, errors);
        SeriesState state;
        state.pointCount = c.pointCount;
        EXPECT_EQ(watch.noPointWarning(state, c.emptied), c.words);
    }
}

// The open may find "Autocor.dat" for autocor.dat, or a link to nothing:
// the words and the warnings held from then on name what it found.
TEST(BatchWatch, TheNamesAsTheOpenFoundThem) {
    BatchSettings settings;
    settings.countText = "4";
    settings.countAll = true;
    RecordedStream errors;
    BatchWatch watch(settings, errors);
    watch.fileNamed(inputFileNumber, host::NameFound{"Autocor.dat", ""});
    watch.fileNamed(outputFileNumber, host::NameFound{"autograf.dat", "nodir/x"});
    watch.fieldRead(inputFileNumber, 2, "x", parseNumber("x"));

    const SeriesAnalysis series;
    const RunFacts facts = watch.facts(series);
    EXPECT_EQ(facts.input, "Autocor.dat");
    EXPECT_EQ(facts.output, "autograf.dat");
    EXPECT_EQ(facts.inputLink, "");
    EXPECT_EQ(facts.outputLink, "nodir/x");
    EXPECT_EQ(facts.countText, "4");
    EXPECT_TRUE(facts.countAll);
    EXPECT_TRUE(facts.tableColumn.empty());
    EXPECT_TRUE(facts.samples.empty());
    EXPECT_EQ(warningsOf(watch), std::vector<std::string>{"Autocor.dat: field 2 \"x\" is not a number, read as 0"});
    EXPECT_TRUE(errors.writes.empty());
}

TEST(BatchWatch, StrictRefusesTheFirstFieldReadAsZero) {
    BatchSettings settings;
    settings.strict = true;
    RecordedStream errors;
    BatchWatch watch(settings, errors);
    EXPECT_NO_THROW(watch.fieldRead(inputFileNumber, 1, "12", parseNumber("12")));
    EXPECT_THROW(watch.fieldRead(inputFileNumber, 2, "x", parseNumber("x")), FieldRefused);
    EXPECT_EQ(warningsOf(watch).size(), 1u);

    settings.strict = false;
    BatchWatch lenient(settings, errors);
    EXPECT_NO_THROW(lenient.fieldRead(inputFileNumber, 2, "x", parseNumber("x")));
}

// The first column read names the table in the words; a missing value read
// as 0 is warned of by its line and column.
TEST(BatchWatch, ATablesColumnAndItsMissingValues) {
    BatchSettings settings;
    settings.input = "gdp.csv";
    settings.table = TableFormat{};
    RecordedStream errors;
    BatchWatch watch(settings, errors);
    watch.tableFieldRead(inputFileNumber, 1, TableField{2, "value", "", false});
    watch.tableFieldRead(inputFileNumber, 2, TableField{3, "other", "NA", true});
    EXPECT_EQ(watch.facts(SeriesAnalysis{}).tableColumn, "value");
    EXPECT_EQ(warningsOf(watch),
              std::vector<std::string>{"gdp.csv: line 3, column other: missing value \"NA\", read as 0"});
}

TEST(BatchWatch, TheWaitForALockIsOneLineAtOnce) {
    BatchSettings settings;
    settings.input = "in.txt";
    settings.output = "out.txt";
    RecordedStream errors;
    BatchWatch watch(settings, errors);
    watch.waitingForLock(outputFileNumber);
    watch.waitingForLock(inputFileNumber);
    EXPECT_EQ(errors.writes, (std::vector<std::string>{"autocor: out.txt: waiting for another run to finish\n",
                                                       "autocor: in.txt: waiting for another run to finish\n"}));
}

}  // namespace
}  // namespace autocor
