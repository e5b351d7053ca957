/*
 * Builds result lines in memory and passes them on to an output stream. Texts and numbers collect
 * in line_, endScreenLine moves the finished line to gathered_, and writeGathered sends that on
 * once it is large enough. Either askNumber or countTakenFromData has to come before the first
 * line that is to be kept. The destructor writes nothing, so a last writeGathered is up to the
 * caller.
 */
#include "dialogue/batch_lines.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <span>

#include "host/file_system.h"
#include "host/signals.h"
#include "runtime/errors.h"
#include "number_text/number_text.h"

namespace autocor {

namespace {

// The error code of a write to the stream that failed with `error`, by the
// mapping of the data files' writes; a medium that takes nothing is full.
ErrorCode writeFailureCode(int error) {
    // Here the write reported no error yet took nothing, so there is no errno to map.
    if (error == 0) return code::diskFull;
    const host::SystemStatus status = host::statusOfErrno(error, host::CallKind::write);
    if (status.deviceError != host::noDeviceError) return deviceErrorCode(static_cast<unsigned>(status.deviceError));
    if (status.failed()) return systemErrorCode(status.dosError);
    return code::diskFull;
}

}  // namespace

BatchLines::BatchLines(std::string_view countText, host::OutputStream& output, std::size_t gatherBytes,
                       bool showLines)
    : countText_(countText), output_(output), gatherBytes_(gatherBytes), showLines_(showLines) {
    // The size is tested only after a whole line is added. With gatherBytes_ 100, at most 99 bytes
    // wait, and a line of 64 characters and its LF makes 164, which still fits without a
    // reallocation.
    if (showLines_) gathered_.reserve(gatherBytes_ + 64);
}

void BatchLines::showText(std::string_view text) {
    host::checkTermination();
    line_ += text;
}

void BatchLines::showNumber(float value) {
    host::checkTermination();
    const auto text = formatNumber(value);
    if (!text) raiseError(code::overflow, FailureCause::ofStandardOutput(0));
    line_ += text->view();
}

void BatchLines::endScreenLine() {
    if (asked_ && showLines_) {
        gathered_ += line_;
        gathered_ += '\n';
    }
    line_.clear();
    if (!gathered_.empty() && gathered_.size() >= gatherBytes_) writeGathered();
}

soft::Extended BatchLines::askNumber() {
    // Drops text shown but not ended, which would otherwise lead the first result line.
    line_.clear();
    asked_ = true;
    editor_.takeLine(countText_);
    return editor_.takeNumberItem();
}

void BatchLines::writeGathered() {
    // Clears gathered_ on every way out, exceptions included, so that a later writeGathered does
    // not send the same bytes again.
    struct Dropped {
        std::string& bytes;
        ~Dropped() { bytes.clear(); }
    } dropped{gathered_};
    std::span<const char> rest(gathered_);
    while (!rest.empty()) {
        const host::StreamWrite done = output_.write(rest);
        if (done.error == EINTR) {
            host::checkTermination();
            continue;
        }
        if (done.error == EPIPE) throw host::RunTerminated{SIGPIPE};
        if (done.error != 0 || done.count == 0) {
            raiseError(writeFailureCode(done.error), FailureCause::ofStandardOutput(done.error));
        }
        // After a partial write the loop goes on with what is left: 60 of 100 bytes taken leaves
        // 40.
        rest = rest.subspan(std::min(done.count, rest.size()));
    }
}

}  // namespace autocor
