/*
 * Keeps the bytes of an input that cannot be read twice and hands them out again. opened starts
 * the keeping, noteRead appends each block, startReplay turns the kept bytes into the replay
 * source, and replayInto gives them out in order until the caller must go back to the file or has
 * met its end.
 */
#include "data_files/kept_input.h"

#include <algorithm>

#include "runtime/errors.h"

namespace autocor {

void KeptInput::opened(bool input, bool rereadable) {
    rereadable_ = rereadable;
    if (input && !rereadable) kept_.emplace();
}

void KeptInput::noteRead(std::int16_t fileNumber, std::span<const char> bytes, bool atEnd) {
    if (atEnd) reachedEnd_ = true;
    if (!kept_) return;
    // Tested before the insert: 4,194,048 bytes in all still fit, one more raises the error.
    if (kept_->size() + bytes.size() > wholeInputLimit) {
        FailureCause cause = FailureCause::ofDataFile(fileNumber);
        cause.limitPassed = wholeInputLimit;
        raiseError(code::outOfMemory, cause);
    }
    kept_->insert(kept_->end(), bytes.begin(), bytes.end());
}

void KeptInput::startReplay() {
    if (kept_) replay_ = std::move(*kept_);
    // Ends the keeping, so blocks read from the file after the replay are not stored.
    kept_.reset();
    replayNext_ = 0;
    replaying_ = true;
}

KeptInput::Replayed KeptInput::replayInto(std::span<char> block) noexcept {
    if (replayNext_ < replay_.size()) {
        const std::size_t count = std::min(block.size(), replay_.size() - replayNext_);
        std::copy_n(replay_.begin() + static_cast<std::ptrdiff_t>(replayNext_), count, block.begin());
        replayNext_ += count;
        return {count, false};
    }
    replay_ = {};
    replayNext_ = 0;
    // replaying_ stays true here, so each later call comes back to this line and reports the end
    // again.
    if (reachedEnd_) return {0, false};
    replaying_ = false;
    return {0, true};
}

}  // namespace autocor
