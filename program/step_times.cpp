// The step table of the timed build (step_times.h); compiled into that
// build only.
#include "program/step_times.h"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace autocor::step_times {

namespace {

using Clock = std::chrono::steady_clock;   // CLOCK_MONOTONIC, the wrapper's clock

// Indexed by Step, so the names must stand in the enumerators' order; the assertion below checks
// only their number.
constexpr const char* stepNames[] = {
    "the start-up up to the count",  "the count given",
    "the arrays and the helpers",    "autocor.dat opened",
    "the series read and shown",     "the mean and sigma",
    "their lines shown",             "the variance",
    "autograf.dat emptied",          "the lags computed and written",
    "the run's end",
};
static_assert(std::size(stepNames) == static_cast<std::size_t>(Step::count));
constexpr const char* partNames[] = {"  of which the writes of the lines"};
static_assert(std::size(partNames) == static_cast<std::size_t>(Part::count));

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The calling thread's processor time, in milliseconds: beside the wall
// time, what the step itself cost (a loaded machine's waits left out).
double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// The one instance takes its base times when constructed and prints from its destructor. A mark
// still at the zero time point counts as a step not reached.
struct Table {
    Clock::time_point loaded = Clock::now();
    double loadedThread = threadMilliseconds();
    Clock::time_point marks[static_cast<std::size_t>(Step::count)]{};
    double threadMarks[static_cast<std::size_t>(Step::count)]{};
    Clock::duration parts[static_cast<std::size_t>(Part::count)]{};
    Clock::time_point partStart{};

    // Written as the process ends, after everything the run holds is gone.
    ~Table() {
        // A full table is 14 lines (the start, 11 steps, one part, the exit) of 66 bytes, 924 in
        // all, while names fit 36 columns and times 8. snprintf returns the untruncated length, so
        // the guard in add keeps the remaining size from wrapping below zero.
        char text[2048];
        int length = 0;
        const auto add = [&](const char* name, double ms, double threadMs) {
            if (length < static_cast<int>(sizeof text))
                length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length),
                                        "step %-36s %8.3f ms %8.3f ms\n", name, ms, threadMs);
        };
        // The variable is read as decimal nanoseconds on the epoch of Clock; without it this line
        // is left out.
        if (const char* forked = std::getenv("AUTOCOR_FORKED_AT_NS")) {
            const Clock::time_point fork{std::chrono::nanoseconds(std::strtoll(forked, nullptr, 10))};
            add("the process's start", milliseconds(loaded - fork), loadedThread);
        }
        Clock::time_point last = loaded;
        double lastThread = loadedThread;
        for (std::size_t step = 0; step < std::size(marks); ++step) {
            // A step not reached prints nothing and its time falls to the next one reached: marks
            // at 5 ms, none and 12 ms after loading print 5 and 7. Marks must therefore be set in
            // the order of Step.
            if (marks[step] == Clock::time_point{}) continue;
            add(stepNames[step], milliseconds(marks[step] - last), threadMarks[step] - lastThread);
            last = marks[step];
            lastThread = threadMarks[step];
        }
        // Parts lie within steps already printed, so `last` stays put; their processor time is not
        // measured and shows as 0.
        for (std::size_t part = 0; part < std::size(parts); ++part) add(partNames[part], milliseconds(parts[part]), 0);
        add("the exit", milliseconds(Clock::now() - last), threadMilliseconds() - lastThread);
        if (length > static_cast<int>(sizeof text)) length = sizeof text;
        if (::write(STDERR_FILENO, text, static_cast<std::size_t>(length)) < 0) return;
    }
};

Table table;

}  // namespace

void mark(Step step) noexcept {
    table.marks[static_cast<std::size_t>(step)] = Clock::now();
    table.threadMarks[static_cast<std::size_t>(step)] = threadMilliseconds();
}
void startPart() noexcept { table.partStart = Clock::now(); }
// Adds up over calls, so pairs of 2 ms and 3 ms give 5. The single partStart means that pairs must
// not nest or overlap.
void endPart(Part part) noexcept { table.parts[static_cast<std::size_t>(part)] += Clock::now() - table.partStart; }

}  // namespace autocor::step_times
