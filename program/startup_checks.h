// The start-up checks of a run, with their messages, in their order: the
// system's version, the memory of the run, the coprocessor. The memory is
// asked of the host once as the program starts (before anything else of it
// takes memory) and again when the checks are made; the coprocessor is as
// the environment variable 87 says, or as the processor reports.
#pragma once

#include <memory>
#include <optional>

#include "runtime/array_storage.h"
#include "runtime/errors.h"

namespace autocor {

struct StartupCheck {
    ErrorCode code;
    const char* message;
};
inline constexpr StartupCheck systemTooOld{code::systemTooOld, "Requires DOS #2.XX/3.XX"};
inline constexpr StartupCheck programTooBig{code::programTooBig, "Program too big to fit in memory"};
inline constexpr StartupCheck noCoprocessor{code::noCoprocessor, "Missing numeric co-processor"};

// The exit status after a failed start-up check (its message shown).
inline constexpr int startupFailedStatus = 1;

// What the environment variable 87 says about the coprocessor: present for
// a value that begins with Y or T, absent for one that begins with F (either
// case); for no variable, an empty value or any other, the processor decides.
enum class CoprocessorSetting { present, absent, detect };
CoprocessorSetting coprocessorSetting(const char* value) noexcept;

// Whether the run has its coprocessor: the variable 87 read, the processor
// asked unless the variable settles it.
bool coprocessorPresent() noexcept;

// Whether the host gave the memory of a run as the program started, during
// static initialisation.
bool memoryAtStart() noexcept;

// The start-up message of too little memory as the program started, with no
// memory: to standard error for a batch run, to the terminal (or standard
// error without one) for the dialogue, where the console would write it.
// Returns startupFailedStatus.
int tooLittleMemory(bool batch) noexcept;

// The checks once the hooks are taken over, in their order: the first that
// fails, or none. The run's array pool is made by the memory check.
struct StartupChecked {
    std::optional<StartupCheck> failed;
    std::unique_ptr<ArrayPool> pool;   // null when the memory check failed or was not made
};
StartupChecked makeStartupChecks(bool coprocessor) noexcept;

}  // namespace autocor
