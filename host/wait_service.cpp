/*
 * Joins the signal requests with an optional terminal, so that callers wait the same way with or
 * without one. Terminal work is skipped when the pointer is null, while requests to end are still
 * checked. The waits first let the terminal act and then check for a request to end, which leaves
 * as an exception through the caller.
 */
#include "host/wait_service.h"

#include "host/process/poll.h"
#include "host/process/signals.h"

namespace autocor::host {

WaitService& WaitService::withoutTerminal() noexcept {
    static WaitService none;
    return none;
}

void WaitService::startRun() noexcept {
    clear(Request::breakKey);
    // The result is dropped on purpose: the call is made to clear a Break left over from before
    // the run.
    if (terminal_ != nullptr) terminal_->takeBreakKey();
}

bool WaitService::takeBreak() noexcept {
    // Both sources are taken before they are combined. A short-circuit would leave the second one
    // set, and a single interruption by both would be reported twice.
    const bool signalled = take(Request::breakKey);
    const bool typed = terminal_ != nullptr && terminal_->takeBreakKey();
    return signalled || typed;
}

void WaitService::checkTermination() const {
    if (const int signal = termination(); signal != 0) throw RunTerminated{signal};
}

std::optional<Key> WaitService::nextKey() {
    if (terminal_ == nullptr || noted(Request::breakKey)) return std::nullopt;
    return terminal_->nextKey();
}

void WaitService::takeTypedKeys() {
    if (terminal_ != nullptr) terminal_->takeTypedKeys();
}

void WaitService::discardWaiting() noexcept {
    if (terminal_ != nullptr) terminal_->discardWaiting();
}

void WaitService::beforeWait() {
    if (terminal_ != nullptr) terminal_->showWhole();
    checkTermination();
}

void WaitService::betweenSteps() {
    if (terminal_ != nullptr) terminal_->keepUp();
    checkTermination();
}

bool WaitService::awaitFile(FileSystem& fileSystem, FileHandle handle, Access access, bool watchKeys) {
    // -1 tells the file system that there are no keys to watch.
    const int keys = watchKeys && terminal_ != nullptr ? terminal_->keysDescriptor() : -1;
    const WaitOutcome outcome = fileSystem.waitUntilReady(handle, access, keys);
    if (terminal_ != nullptr) terminal_->serveWakeUp(outcome.keysTyped);
    // Checked after the wake-up is served, so a request recorded during the serving is honoured
    // before the caller touches the file again.
    checkTermination();
    return outcome.fileReady;
}

void WaitService::awaitLock(FileSystem& fileSystem, FileHandle handle) {
    const int keys = terminal_ != nullptr ? terminal_->keysDescriptor() : -1;
    const WaitOutcome outcome = fileSystem.waitForLock(handle, keys);
    if (terminal_ != nullptr) terminal_->serveWakeUp(outcome.keysTyped);
    checkTermination();
}

void WaitService::afterInterruption() {
    // A request to end comes before serving a stop; the second check catches one that arrived
    // while the terminal was served.
    checkTermination();
    if (terminal_ != nullptr) {
        terminal_->serveWakeUp(false);
        checkTermination();
    }
}

}  // namespace autocor::host
