#include "data_files/file_waits.h"

#include "runtime/errors.h"

namespace autocor {

void FileWaits::beforeWait() { waits_.beforeWait(); }

// A Break while a file is read ends the run as a normal end, as it would at
// the next line shown (the run shows one after each field it reads).
void FileWaits::honourBreak() {
    waits_.checkTermination();
    if (!waits_.takeBreak()) return;
    waits_.discardWaiting();
    stopRun();
}

void FileWaits::betweenSteps(host::Access access) {
    waits_.betweenSteps();
    if (access == host::Access::read) honourBreak();
}

void FileWaits::awaitFile(host::FileHandle handle, host::Access access) {
    const bool reading = access == host::Access::read;
    for (;;) {
        waits_.beforeWait();
        if (reading) honourBreak();
        const bool ready = waits_.awaitFile(fileSystem_, handle, access, reading);
        if (reading) honourBreak();
        if (ready) return;
    }
}

void FileWaits::awaitLock(host::FileHandle handle) {
    waits_.beforeWait();
    honourBreak();
    waits_.awaitLock(fileSystem_, handle);
    honourBreak();
}

void FileWaits::afterInterruption() { waits_.afterInterruption(); }

}  // namespace autocor
