// The batch line writer: the front end of a run that has no terminal. The
// point count comes from the command line, read as the typed line would be
// (LineEditor::takeLine, takeNumberItem); the result lines go to the output
// stream (standard output) as the dialogue writes them: the same texts and
// number texts, one line per endScreenLine, ended by LF, with no line breaks
// of the fit rule and no control sequences.
//
// Lines that end before the count is asked (the heading of the dialogue)
// are not result lines and are left out; clearScreen does nothing.
//
// When a line is written: with `gatherBytes` 0, the moment it ends (for a
// terminal or a pipe: the reader sees each line at once, and a reader that
// goes away ends the run at the next line). Otherwise (for a file) the lines
// are gathered and written together once they hold `gatherBytes` or more,
// and by writeGathered, which the front end calls at every end of the run.
//
// With `showLines` false (--quiet) no line is written at all, and no number
// is made into text: a number fails as it would there (a single has a text
// unless it is an infinity or a NaN), and nothing more is done with it.
//
// showText and showNumber look at a termination request first, as the
// dialogue's Break check does (there is no Break key here).
//
// The lines are written by host::writeUntilDone (host/files/whole_write.h). A
// write that fails ends the run, and what it did not take is dropped: a
// closed reader (EPIPE) as a filter ends, by host::RunTerminated with SIGPIPE
// (status 141, no report); an interrupted write looks at the termination
// request and goes on; any other end by raiseError with codeOfShortWrite of
// the write's status (61 when the medium takes nothing, as for the data
// files), its cause the standard output and the host's errno (0: it took
// nothing).
// A number without text (error 6) has the standard output as its cause too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "host/files/output_stream.h"
#include "dialogue/dialogue.h"
#include "dialogue/line_editor.h"
#include "dialogue/prepared_numbers.h"

namespace autocor {

class BatchLines final : public Dialogue {
public:
    BatchLines(std::string_view countText, host::OutputStream& output, std::size_t gatherBytes = 0,
               bool showLines = true);

    void clearScreen() override {}
    void showText(std::string_view text) override;
    void showNumber(float value) override;
    void endScreenLine() override;
    soft::Extended askNumber() override;
    void countTakenFromData() override { asked_ = true; }
    void prepareNumbers(std::span<const float> values, host::PartsRunner* helpers) noexcept override;

    // Writes the lines gathered and not yet written, with the failures above.
    void writeGathered();

private:
    std::string countText_;
    host::OutputStream& output_;
    std::size_t gatherBytes_;
    bool showLines_;
    LineEditor editor_;
    std::string line_;
    std::string gathered_;
    bool asked_ = false;
    PreparedNumbers prepared_;
};

}  // namespace autocor
