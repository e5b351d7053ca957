// The dialogue's front end: the console dialogue on the controlling terminal.
//
// A terminal that fails while the dialogue runs (a read, a write, a wait or
// a change of its settings fails, host/terminal/terminal.h) ends the run as
// a hang-up does, status 129; once the terminal is given back, one line on
// standard error names the failure ("autocor: the terminal: Input/output
// error"), and a run that would have ended with 0 ends with 129.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/terminal/terminal.h"
#include "program/front_end.h"
#include "dialogue/console.h"

namespace autocor {

class ConsoleFrontEnd final : public FrontEnd {
public:
    // Opens the controlling terminal; null, with a one-line reason, when there
    // is none or it is smaller than 40 x 24 (the terminal then is untouched).
    static std::unique_ptr<ConsoleFrontEnd> open(std::string& reason);

    explicit ConsoleFrontEnd(std::unique_ptr<host::Terminal> terminal) noexcept;

    host::SignalUse signalUse() const noexcept override { return host::SignalUse::dialogue; }
    // Where the terminal's cursor stands, the cursor then on the next line
    // for the shell.
    void showStartupMessage(std::string_view message) noexcept override;
    // The console, on the program's waits.
    Dialogue& start(host::WaitService& waits) override;
    // Every line is on the display once it ends.
    void runReturned() override {}
    // A line end, then the report through the plain writer (no fit rule, no
    // Break check), with no line end after it.
    void showErrorReport(std::string_view report) noexcept override;
    // As the report: a line end, then "NAME: the input file is the output file".
    void showSameFileRefused(const SameFileRefused& refused) noexcept override;
    // The terminal handed back, then the words of its failure, if any.
    void finish() noexcept override;
    // The exit status after finish: `status`, or 129 for a run that would
    // have ended with 0 on a terminal that failed.
    int endStatus(int status) const noexcept;
    // The terminal: its keys, a frame before every wait, and its requests
    // served while a data file waits.
    host::TerminalSide* terminalSide() noexcept override { return terminal_.get(); }

private:
    std::unique_ptr<host::Terminal> terminal_;
    std::optional<Console> console_;   // from start() on
};

}  // namespace autocor
