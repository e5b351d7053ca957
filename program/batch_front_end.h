// The batch front end: a run without a terminal. The count comes from the
// command line, the result lines go to standard output (textio/
// batch_lines.h); the start-up message and the error report go to standard
// error as one line each, ended by LF. No terminal is opened, read or
// written, even when there is one.
//
// Result lines gathered for a file are written when the run returns (a
// failure then is the run's error), before an error report (so that the
// report follows them where both streams meet), and at the end after a
// signal; in the last two a failure is passed over, the run has ended.
#pragma once

#include <cstddef>
#include <string_view>

#include "host/output_stream.h"
#include "program/front_end.h"
#include "textio/batch_lines.h"

namespace autocor {

class BatchFrontEnd final : public FrontEnd {
public:
    // `gatherBytes`: see BatchLines (0 for a terminal or a pipe).
    BatchFrontEnd(std::string_view countText, host::OutputStream& output, host::OutputStream& errors,
                  std::size_t gatherBytes);

    host::SignalUse signalUse() const noexcept override { return host::SignalUse::batch; }
    void showStartupMessage(std::string_view message) noexcept override;
    Dialogue& start() override { return lines_; }
    void runReturned() override { lines_.writeGathered(); }
    void showErrorReport(std::string_view report) noexcept override;
    void finish() noexcept override { writeGatheredQuietly(); }

private:
    void writeErrorLine(std::string_view text) noexcept;
    void writeGatheredQuietly() noexcept;

    host::OutputStream& errors_;
    BatchLines lines_;
};

}  // namespace autocor
