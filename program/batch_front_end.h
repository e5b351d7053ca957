// The batch front end: a run without a terminal. The count comes from the
// command line, the result lines go to standard output (textio/
// batch_lines.h); the start-up message and the error report go to standard
// error as one line each, ended by LF. No terminal is opened, read or
// written, even when there is one.
#pragma once

#include <string_view>

#include "host/output_stream.h"
#include "program/front_end.h"
#include "textio/batch_lines.h"

namespace autocor {

class BatchFrontEnd final : public FrontEnd {
public:
    BatchFrontEnd(std::string_view countText, host::OutputStream& output, host::OutputStream& errors);

    host::SignalUse signalUse() const noexcept override { return host::SignalUse::batch; }
    void showStartupMessage(std::string_view message) noexcept override;
    Dialogue& start() override { return lines_; }
    void showErrorReport(std::string_view report) noexcept override;
    void finish() noexcept override {}

private:
    void writeErrorLine(std::string_view text) noexcept;

    host::OutputStream& errors_;
    BatchLines lines_;
};

}  // namespace autocor
