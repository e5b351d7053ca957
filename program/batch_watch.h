// What a batch run watches while it runs, and the facts it records for its
// words: the names the data files found the input and the output under (and
// the target of a link to nothing), every field read (a field read as 0 is
// warned of, and with --strict the first such field ends the run), a
// table's column and the missing values read as 0, and the wait for another
// run's lock, told at once on standard error. The batch front end
// (program/batch_front_end.h) owns it and hands it to the data files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "data_files/data_files.h"
#include "host/files/output_stream.h"
#include "program/batch_settings.h"
#include "program/error_words.h"
#include "program/zero_field_warnings.h"

namespace autocor {

class SeriesAnalysis;

class BatchWatch final : public FieldWatcher, public LockWaitWatcher {
public:
    // `errors`: where the wait for a lock is told.
    BatchWatch(const BatchSettings& settings, host::OutputStream& errors);
    BatchWatch(const BatchWatch&) = delete;  // the warnings hold the input's name
    BatchWatch& operator=(const BatchWatch&) = delete;

    // The input's and the output's names as the words and warnings show
    // them: the names given (shownText), "standard input", "standard
    // output", or the program's own, then as the open found them.
    const std::string& inputShown() const noexcept { return inputShown_; }
    const std::string& outputShown() const noexcept { return outputShown_; }

    // The facts of the words after a report (program/error_words.h): the
    // series at the failure, the count's options, the names as found. They
    // hold views of the series and of this watch.
    RunFacts facts(const SeriesAnalysis& series) const noexcept;

    // The warning of a run that read no point (a count from -1.5 to 0),
    // after "autocor: ": "no point was read (the point count is -1):
    // autograf.dat is left empty"; for an output that was not emptied (a
    // standard stream) "... no line is written to standard output".
    std::string noPointWarning(const SeriesState& state, bool emptied) const;

    // Hands each warning held to `write` (ZeroFieldWarnings::writeAll).
    template <class Write>
    void writeWarnings(Write&& write) noexcept {
        warnings_.writeAll(std::forward<Write>(write));
    }

    void fieldRead(std::int16_t fileNumber, std::size_t ordinal, std::string_view text,
                   const ParsedNumber& number) override;
    void tableFieldRead(std::int16_t fileNumber, std::size_t ordinal, const TableField& field) override;
    void fileNamed(std::int16_t fileNumber, const host::NameFound& found) override;
    // "autocor: autograf.dat: waiting for another run to finish"
    void waitingForLock(std::int16_t fileNumber) override;

private:
    std::string countText_;
    bool countAll_;
    bool strict_;
    host::OutputStream& errors_;
    std::string inputShown_;
    std::string outputShown_;
    std::string inputLink_;  // the target of a link to nothing, as shown
    std::string outputLink_;
    ZeroFieldWarnings warnings_;
    std::string tableColumn_;  // --csv: the column read, as the words name it
};

}  // namespace autocor
