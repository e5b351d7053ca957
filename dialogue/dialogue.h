// What the analysis run asks of the side of the program that meets the
// user: the heading and result lines, and the point count. Two front ends
// implement it: the console dialogue on the terminal's screen (console.h)
// and the batch line writer on the standard output (batch_lines.h). Both
// show numbers in the same number text (number_text.h).
#pragma once

#include <span>
#include <string_view>

#include "host/process/shared_helpers.h"
#include "runtime/soft_extended.h"

namespace autocor {

class Dialogue {
public:
    virtual ~Dialogue() = default;

    virtual void clearScreen() = 0;
    // Ends the run (stopRun, host::RunTerminated) when a Break or a
    // termination is requested, before anything is shown.
    virtual void showText(std::string_view text) = 0;
    // The same; error 6 (raiseError) for a value without text.
    virtual void showNumber(float value) = 0;
    virtual void endScreenLine() = 0;
    // The first number item of the typed line; 0 when there is none.
    virtual soft::Extended askNumber() = 0;
    // The point count is taken from the data instead of being asked for (a
    // batch run's --all): the lines from here on are shown as after askNumber.
    virtual void countTakenFromData() {}
    // The numbers about to be shown, in their order (the running sums of a
    // series read ahead): their texts may be made now, on `helpers`
    // (prepared_numbers.h). The lines shown stay the same.
    virtual void prepareNumbers(std::span<const float> /*values*/, host::PartsRunner* /*helpers*/) noexcept {}
};

}  // namespace autocor
