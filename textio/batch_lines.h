// The batch line writer: the front end of a run that has no terminal. The
// point count comes from the command line, read as the typed line would be
// (LineEditor::takeLine, takeNumberItem); every result line goes to the
// output stream (standard output) the moment it ends, as the dialogue writes
// it: the same texts and number texts, one line per endScreenLine, ended by
// LF, with no line breaks of the fit rule and no control sequences.
//
// Lines that end before the count is asked (the heading of the dialogue)
// are not result lines and are left out; clearScreen does nothing.
//
// showText and showNumber look at a termination request first, as the
// dialogue's Break check does (there is no Break key here).
//
// A write that fails ends the run: a closed reader (EPIPE) as a filter
// ends, by host::RunTerminated with SIGPIPE (status 141, no report), with
// nothing more written; an interrupted write looks at the termination request
// and goes on; any other failure by raiseError with the code of the host's
// error (61 when the medium takes nothing, as for the data files).
#pragma once

#include <string>
#include <string_view>

#include "host/output_stream.h"
#include "textio/dialogue.h"
#include "textio/line_editor.h"

namespace autocor {

class BatchLines final : public Dialogue {
public:
    BatchLines(std::string_view countText, host::OutputStream& output);

    void clearScreen() override {}
    void showText(std::string_view text) override;
    void showNumber(float value) override;
    void endScreenLine() override;
    long double askNumber() override;

private:
    void writeLine();

    std::string countText_;
    host::OutputStream& output_;
    LineEditor editor_;
    std::string line_;
    bool asked_ = false;
};

}  // namespace autocor
