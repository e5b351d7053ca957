// The series analysis: every named quantity of a run, the four arrays, and
// every computation on them, statement by statement.
//
// Each statement evaluates its right-hand side as Ext (64-bit significand)
// from the stored singles and rounds once when it stores; each ends with its
// own checkArithmetic at a fixed location (analysis/locations.h).
#pragma once

#include <cstdint>

#include "runtime/arithmetic.h"
#include "runtime/array_storage.h"

namespace autocor {

struct SeriesState {
    float pointCount = 0;
    float lastIndex = 0;
    float sum = 0;
    float mean = 0;
    float sumOfSquares = 0;
    float sigma = 0;
    float varianceSum = 0;
    float variance = 0;
    float lag = 0;
    float lagLimit = 0;
    float lagStep = 0;
    float lagProductSum = 0;
    float lagCovariance = 0;
    float index = 0;
    float indexLimit = 0;
    float indexStep = 0;
};

struct SeriesArrays {
    ArrayDescriptor samples;
    ArrayDescriptor deviations;
    ArrayDescriptor squaredDeviations;
    ArrayDescriptor correlation;
};

// Element access by a subscript held as an extended value: rounded to the
// nearest integer, ties to even (an out-of-range conversion records 6). The
// run's loops keep every subscript within the bounds; a subscript outside
// them (reachable only after an exception already recorded) reads +0 and
// writes nothing, so memory outside the array is never touched.
inline long positionOf(const ArrayDescriptor& array, Ext subscript) noexcept {
    const long position = long{toInteger16(subscript)} - array.lowerBound;
    if (__builtin_expect(array.data == nullptr || position < 0 || position >= long{array.elementCount}, 0)) {
        return -1;
    }
    return position;
}

inline float elementAt(const ArrayDescriptor& array, Ext subscript) noexcept {
    const long position = positionOf(array, subscript);
    return position < 0 ? 0.0f : array.data[position];
}

inline void storeElement(ArrayDescriptor& array, Ext subscript, Ext value) noexcept {
    const long position = positionOf(array, subscript);
    const float single = store(value);
    if (position >= 0) array.data[position] = single;
}

// An array as the series analysis shows it outside: its bounds and its
// elements, for reading.
struct ArrayView {
    const float* data;
    std::uint16_t elementCount;
    std::int16_t lowerBound;
    std::int16_t upperBound;

    explicit ArrayView(const ArrayDescriptor& array) noexcept
        : data(array.data), elementCount(array.elementCount), lowerBound(array.lowerBound),
          upperBound(array.upperBound) {}
};

struct SeriesArraysView {
    ArrayView samples;
    ArrayView deviations;
    ArrayView squaredDeviations;
    ArrayView correlation;
};

// The end of one lag's product loop as the lag engine ran it: the
// lagProductSum it ends with and its counters as the loop leaves them.
struct ProductLoopEnd {
    float productSum;
    float indexLimit;
    std::uint32_t passes;
};

// The series analysis owns its state and arrays: outside it they are read
// only, and they change only through the statements below.
class SeriesAnalysis {
public:
    const SeriesState& state() const noexcept { return state_; }
    SeriesArraysView arrays() const noexcept {
        return {ArrayView(arrays_.samples), ArrayView(arrays_.deviations), ArrayView(arrays_.squaredDeviations),
                ArrayView(arrays_.correlation)};
    }

    // startProgram: every quantity 0, no array created.
    void reset() noexcept;

    void setPointCount(soft::Extended value);
    // pointCount as a 16-bit integer, ties to even; out of range records 6
    // (checked at the end of the caller's statement) and gives -32768.
    std::int16_t arrayUpperBound() noexcept;
    // Step 4: one statement creating the four arrays from `pool`, the upper
    // bound converted anew for each; a conversion that fails is reported at
    // the statement's end even when a creation after it fails first.
    void createArrays(ArrayPool& pool);
    void setLastIndex();

    // The reading loop of `index` from 0 to lastIndex; each tells whether
    // another pass follows.
    bool startReadingLoop();
    bool nextReadingPass();
    // `source`: the cause of a value that cannot be stored (the field it was
    // read from), raised with the statement's failure.
    void storeSample(soft::Extended value, const FailureCause& source = {});
    void addToSum();

    void computeMeanAndSigma();
    void computeVariance();

    // The lag loop of `lag` from 0 to (1 + lastIndex) / 4.
    bool startLagLoop();
    bool nextLagPass();
    void computeLagCoefficient();
    // computeLagCoefficient from a product loop the lag engine ran: the
    // product loop's state as the loop leaves it, then the last two
    // statements of the lag, lagCovariance and correlation[lag].
    void finishLagCoefficient(const ProductLoopEnd& loop);
    // correlation[lag], as the run reads it back to write it.
    float correlationAtLag() const noexcept;

private:
    void finishLagCoefficient();
    friend struct SeriesAnalysisProbe;   // the tests' hand-made states

    SeriesState state_;
    SeriesArrays arrays_;
};

// The counted loop: initialisation (limit, step 1, counter 0), the test made
// before every pass, and the increment. Exposed for tests.
namespace counted_loop {
inline bool test(float limit, float counter, float step, Location check) {
    // The sign bit of the stored step decides the direction; -0 counts down.
    const bool ends = __builtin_signbit(step) ? isLess(counter, limit) : isLess(limit, counter);
    checkArithmetic(check);
    return !ends;
}
bool start(float& counter, float& limit, float& step, Ext limitValue, Location startCheck,
           Location testCheck);
bool next(float& counter, float limit, float step, Location nextCheck, Location testCheck);
}  // namespace counted_loop

}  // namespace autocor
