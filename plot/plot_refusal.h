// The one way a run of autocor-plot ends early: a refusal, thrown where the
// fault is found, carrying its status and its words; main writes
// "autocor-plot: WORDS" on standard error (and the synopsis after a usage
// error) and exits with the status. Files made meanwhile are removed as the
// refusal passes their owners.
#pragma once

#include <string>

namespace autocor::plot {

inline constexpr int failureStatus = 1;
inline constexpr int usageStatus = 2;
// Standard output was closed by its reader: the run ends quietly.
inline constexpr int brokenPipeStatus = 141;

struct PlotRefusal {
    int status = failureStatus;
    std::string words;   // one line without its end; empty: nothing to tell
    bool usage = false;  // the synopsis follows the words
};

// A value or a file that cannot be used (status 1).
[[noreturn]] inline void refuse(std::string words) { throw PlotRefusal{failureStatus, std::move(words)}; }
// Options that do not go together (status 2, with the synopsis).
[[noreturn]] inline void refuseUsage(std::string words) { throw PlotRefusal{usageStatus, std::move(words), true}; }

}  // namespace autocor::plot
