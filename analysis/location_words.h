// What each check point of the run computes, in the words that follow an
// error report: the value as the subject of the line ("the variance" is
// beyond the range of a single, "the mean" divides by 0) and the fact of
// the run the line adds to it. A check point without a row (the loops'
// starts, tests and next passes, the reads and writes, whose failures are a
// file's) is named by its number: "a step of the run (at 702)".
//
// Data only: program/error_words.cpp makes the lines from it, and first the
// lines that need more of the run than the check point (the field that
// overflowed, a mean of no points, the sigma's n(n - 1) of 0 or root of a
// negative number, a variance of 0, a count the arrays cannot take).
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#include "analysis/locations.h"

namespace autocor::loc {

// What the line adds to the subject.
enum class Added : unsigned char {
    nothing,     // "the variance is beyond the range of a single"
    typedCount,  // the count as typed, which storing can only overflow:
                 // "the point count \"1e99\" is beyond the range of a single"
    point,       // the point being added: "the running sum at point 3 ..."
    lag,         // the lag being computed: "the covariance of lag 2 ..."
    wholeLine,   // the subject is the line, whatever the error
};

struct LocationWords {
    Location location;
    std::string_view subject;
    Added added = Added::nothing;
};

// In the order of the locations, each once.
inline constexpr LocationWords locationWords[] = {
    {outsideTheRun, "a failure of the host", Added::wholeLine},
    {setPointCount, "the point count", Added::typedCount},
    {createSamples, "the arrays"},
    {createDeviations, "the arrays"},
    {createSquaredDeviations, "the arrays"},
    {createCorrelation, "the arrays"},
    {createArrays, "the arrays"},
    {storeSample, "a sample"},
    {addToSum, "the running sum", Added::point},
    {mean, "the mean"},
    {deviation, "a deviation from the mean"},
    {squaredDeviation, "a squared deviation"},
    {sumOfSquares, "the sum of squared deviations"},
    {sigma, "the sigma"},
    {varianceSum, "the variance"},
    {variance, "the variance"},
    {lagProductSum, "the sum of products", Added::lag},
    {lagCovariance, "the covariance", Added::lag},
    {correlation, "the coefficient", Added::lag},
};

// The row of `location`, or none.
constexpr const LocationWords* wordsAt(Location location) noexcept {
    for (const LocationWords& row : locationWords) {
        if (row.location == location) return &row;
    }
    return nullptr;
}

namespace detail {
constexpr bool inLocationOrder() noexcept {
    for (std::size_t i = 1; i < std::size(locationWords); ++i) {
        if (locationWords[i - 1].location >= locationWords[i].location) return false;
    }
    return true;
}
}  // namespace detail
static_assert(detail::inLocationOrder(), "locationWords: in the order of the locations, each once");

}  // namespace autocor::loc
