/*
 * Collects texts and numbers in line_ until endScreenLine moves them, with an LF, into gathered_,
 * which is written out once it holds gatherBytes_. Lines finished before asked_ is set are
 * discarded. Destroying the object writes nothing, so the last gathered lines need a call to
 * writeGathered.
 */
#include "dialogue/batch_lines.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <span>

#include "host/process/signals.h"
#include "host/files/whole_write.h"
#include "runtime/errors.h"
#include "number_text/number_text.h"

namespace autocor {

BatchLines::BatchLines(std::string_view countText, host::OutputStream& output, std::size_t gatherBytes,
                       bool showLines)
    : countText_(countText), output_(output), gatherBytes_(gatherBytes), showLines_(showLines) {
    // The 64 spare bytes leave room for the line that crosses the threshold; a longer one just
    // makes the string grow.
    if (showLines_) gathered_.reserve(gatherBytes_ + 64);
}

void BatchLines::showText(std::string_view text) {
    host::checkTermination();
    if (showLines_) line_ += text;
}

void BatchLines::showNumber(float value) {
    host::checkTermination();
    if (!showLines_) {
        if (!std::isfinite(value)) raiseError(code::overflow, FailureCause::ofStandardOutput(0));
        return;
    }
    if (const NumberText* prepared = prepared_.take(value)) {
        line_ += prepared->view();
        return;
    }
    const auto text = formatNumber(value);
    if (!text) raiseError(code::overflow, FailureCause::ofStandardOutput(0));
    line_ += text->view();
}

void BatchLines::prepareNumbers(std::span<const float> values, host::PartsRunner* helpers) noexcept {
    if (showLines_) prepared_.prepare(values, helpers);
}

void BatchLines::endScreenLine() {
    if (asked_ && showLines_) {
        gathered_ += line_;
        gathered_ += '\n';
    }
    line_.clear();
    // With gatherBytes_ 0 the size test always holds, so the empty check prevents a write of
    // nothing after a discarded line.
    if (!gathered_.empty() && gathered_.size() >= gatherBytes_) writeGathered();
}

soft::Extended BatchLines::askNumber() {
    // Drops an unfinished prompt, which would otherwise begin the first result line.
    line_.clear();
    asked_ = true;
    editor_.takeLine(countText_);
    return editor_.takeNumberItem();
}

void BatchLines::writeGathered() {
    // Clears the bytes on every exit, throws included, so a later call cannot write them twice.
    struct Dropped {
        std::string& bytes;
        ~Dropped() { bytes.clear(); }
    } dropped{gathered_};
    static constexpr host::WritePolicy policy{false, &host::checkTermination};
    const host::WholeWrite done = host::writeUntilDone(
        gathered_, policy, [this](std::span<const char> rest) { return host::writeTry(output_, rest); });
    if (done.end == host::WriteEnd::done) return;
    if (done.status.hostError == EPIPE) throw host::RunTerminated{SIGPIPE};
    raiseError(codeOfShortWrite(done.status), FailureCause::ofStandardOutput(done.status.hostError));
}

}  // namespace autocor
