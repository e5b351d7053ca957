/*
 * Wraps the waits on data files so that the terminal, a termination request and a Break are served
 * around them. Each wait shows the screen and checks for requests, polls, serves what woke it,
 * then checks again, because a request may arrive during the poll. The notice may be null, in
 * which case the requests alone are checked.
 */
#include "data_files/file_waits.h"

#include "host/signals.h"
#include "runtime/errors.h"

namespace autocor {

void FileWaits::beforeWait() {
    if (notice_ != nullptr) notice_->beforeWait();
    host::checkTermination();
}

// A Break while a file is read ends the run as a normal end, as it would at
// the next line shown (the run shows one after each field it reads).
void FileWaits::honourBreak() {
    host::checkTermination();
    if (!host::take(host::Request::breakKey)) return;
    if (notice_ != nullptr) notice_->discardWaiting();
    stopRun();
}

void FileWaits::betweenSteps(host::Access access) {
    if (notice_ != nullptr) notice_->betweenSteps();
    if (access == host::Access::read) honourBreak();
    host::checkTermination();
}

void FileWaits::awaitFile(host::FileHandle handle, host::Access access) {
    const bool reading = access == host::Access::read;
    for (;;) {
        beforeWait();
        if (reading) honourBreak();
        // -1 stands for no keys to watch: while writing, or without a notice.
        const int keys = reading && notice_ != nullptr ? notice_->keysDescriptor() : -1;
        const host::WaitOutcome outcome = fileSystem_.waitUntilReady(handle, access, keys);
        if (notice_ != nullptr) notice_->serveWait(outcome.keysTyped);
        host::checkTermination();
        if (reading) honourBreak();
        // A key or a signal can end the poll with the file still not ready, so the wait starts
        // over.
        if (outcome.fileReady) return;
    }
}

// Does not loop: returning says nothing about the lock, which the caller has to try again.
void FileWaits::awaitLock(host::FileHandle handle) {
    beforeWait();
    honourBreak();
    const int keys = notice_ != nullptr ? notice_->keysDescriptor() : -1;
    const host::WaitOutcome outcome = fileSystem_.waitForLock(handle, keys);
    if (notice_ != nullptr) notice_->serveWait(outcome.keysTyped);
    host::checkTermination();
    honourBreak();
}

void FileWaits::afterInterruption() {
    host::checkTermination();
    if (notice_ != nullptr) {
        notice_->serveWait(false);
        // Checked again because a termination may be requested while serveWait runs.
        host::checkTermination();
    }
}

}  // namespace autocor
