// Where a run's time goes, step by step: marks at the ends of the run's
// steps and the time spent in two of its repeated calls, for the benchmark
// build that times them (bench/CMakeLists.txt: autocor_step_times, the
// program built with AUTOCOR_STEP_TIMES=1). That build writes the table to
// standard error as the process ends. In every other build each call is
// empty and compiled away, so the program's own code is the same.
//
// The table, in milliseconds of wall time and of the calling thread's
// processor time: the process's start (from the fork, when the timing
// wrapper bench/peak_rss says when it forked, to the program's static
// initialisation), then the time from each mark to the next in the order of
// Step, then the wall time inside the calls of each Part, then the end
// (from the last mark to the exit).
#pragma once

#ifndef AUTOCOR_STEP_TIMES
#define AUTOCOR_STEP_TIMES 0
#endif

namespace autocor::step_times {

// The marks, in the order the run passes them.
enum class Step : unsigned char {
    countAsked,       // the count about to be asked (the start-up behind)
    countKnown,       // the count given
    helpersStarted,   // the arrays made, the lag engine's helpers started
    inputOpened,      // autocor.dat open, its first block read
    seriesRead,       // every sum formed and its line shown
    meanAndSigma,     // the mean and sigma computed
    shownMean,        // their lines shown
    variance,         // the variance computed
    outputOpened,     // autograf.dat emptied
    lagsWritten,      // every lag computed and its line written
    runEnded,         // the run's end: the result lines written, the files closed
    count
};

// Calls timed one by one, their time summed.
enum class Part : unsigned char { lagLineWrites, count };

#if AUTOCOR_STEP_TIMES
void mark(Step step) noexcept;
void startPart() noexcept;
void endPart(Part part) noexcept;
#else
inline void mark(Step) noexcept {}
inline void startPart() noexcept {}
inline void endPart(Part) noexcept {}
#endif

}  // namespace autocor::step_times
