#include "program/startup_checks.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#include "host/process/startup_message.h"
#include "runtime/arithmetic.h"

namespace autocor {

namespace {

// The host's version check: every Linux kernel that runs this program is
// new enough, so the check always passes.
constexpr bool systemVersionSufficient() noexcept { return true; }

// The memory a run needs besides what the program holds when it starts: the
// array pool, and a megabyte for the rest (the files' records, the dialogue,
// the lag engine's plan, the objects of the hand-off). Asked of the host in
// one piece and given back at once, with no exception (an exception needs
// memory of its own), so that a run that starts has it.
constexpr std::size_t runMemoryBytes = ArrayPool::defaultCapacity + (std::size_t{1} << 20);

bool memoryForTheRun() noexcept {
    void* room = std::malloc(runMemoryBytes);
    if (room == nullptr) return false;
    std::free(room);
    return true;
}

// Asked as the program starts, before anything else of it takes memory: when
// the host cannot give it, not even an exception can be thrown safely, so the
// message is written before any front end is made.
const bool memoryWhenStarted = memoryForTheRun();

}  // namespace

CoprocessorSetting coprocessorSetting(const char* value) noexcept {
    if (value == nullptr) return CoprocessorSetting::detect;
    switch (value[0]) {
    case 'Y': case 'y': case 'T': case 't': return CoprocessorSetting::present;
    case 'F': case 'f': return CoprocessorSetting::absent;
    default: return CoprocessorSetting::detect;
    }
}

bool coprocessorPresent() noexcept {
    const CoprocessorSetting setting = coprocessorSetting(std::getenv("87"));
    return setting == CoprocessorSetting::present ||
           (setting == CoprocessorSetting::detect && coprocessorDetected());
}

bool memoryAtStart() noexcept { return memoryWhenStarted; }

int tooLittleMemory(bool batch) noexcept {
    host::writeStartupMessage(programTooBig.message, !batch);
    return startupFailedStatus;
}

StartupChecked makeStartupChecks(bool coprocessor) noexcept {
    StartupChecked checked;
    if (!systemVersionSufficient()) {
        checked.failed = systemTooOld;
        return checked;
    }
    if (!memoryWhenStarted || !memoryForTheRun()) {
        checked.failed = programTooBig;
    } else {
        try {
            checked.pool = std::make_unique<ArrayPool>();
        } catch (const std::bad_alloc&) {
            checked.failed = programTooBig;
        }
    }
    if (!checked.failed && !coprocessor) checked.failed = noCoprocessor;
    return checked;
}

}  // namespace autocor
