/*
 * Computes the mean, sigma, variance and autocorrelation coefficients of a series, rounding each
 * stored result to a single and then checking the arithmetic at that statement's location. The
 * methods work on one shared state and must run in the order of the data: arrays, samples, mean,
 * variance, lags. The loops over the samples share one counter, limit and step, so they cannot be
 * nested in each other; the lag loop has its own. The deviation and variance loops first offer
 * their passes to the near steps, and the statements go on from the first pass not taken.
 */
#include "analysis/series_analysis.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "analysis/locations.h"
#include "analysis/near_steps.h"
#include "analysis/series_near_steps.h"
#include "runtime/statement.h"

namespace autocor {

namespace {
constexpr float one = 1.0f;
constexpr float four = 4.0f;

// The passes of a loop over the samples that has just started (counter 0,
// step 1) which its near steps may take (series_near_steps.h): all of them,
// where the counter stays exact (below 2^24), every subscript lies within
// `arrays`, and this thread's arithmetic is the proof's; else none.
std::size_t nearPasses(const SeriesState& s, std::initializer_list<const ArrayDescriptor*> arrays) noexcept {
    // Written as a negated range so that a NaN limit gives 0 passes too.
    if (!(s.indexLimit >= 0.0f && s.indexLimit < 0x1p24f)) return 0;
    // Counter 0 is a pass as well: a limit of 9 gives 10 passes, and so does 9.5.
    const auto passes = static_cast<std::size_t>(std::floor(s.indexLimit)) + 1;
    for (const ArrayDescriptor* array : arrays) {
        // With a lower bound of 0, pass t uses data[t], so the element count alone settles whether
        // the last pass fits.
        if (array->data == nullptr || array->lowerBound != 0 || array->elementCount < passes) return 0;
    }
    return nearStepRow(NearStepPath::portable) != nullptr ? passes : 0;
}

// After `done` passes taken by the near steps of `passes`: the counter as
// the statements leave it, and whether a pass follows for them.
bool afterNearPasses(SeriesState& s, std::size_t done, std::size_t passes) noexcept {
    // The counter equals the number of passes done: of 10 passes, 6 done leave index 6, the first
    // one still to do, and 10 done leave index 10, as a finished loop does.
    s.index = static_cast<float>(done);
    return done < passes;
}
}  // namespace

namespace counted_loop {

bool start(float& counter, float& limit, float& step, Ext limitValue, Location startCheck,
           Location testCheck) {
    // The limit is rounded to a single and fixed here, before the first pass; later tests use this
    // stored value and do not compute it again.
    limit = store(limitValue);
    step = store(one);
    counter = store(Ext(0.0f));
    checkArithmetic(startCheck);
    return test(limit, counter, step, testCheck);
}

bool next(float& counter, float limit, float step, Location nextCheck, Location testCheck) {
    // The step is added before the test, so a finished loop leaves its counter past the limit: 10
    // for a limit of 9.
    counter = store(Ext(step) + counter);
    checkArithmetic(nextCheck);
    return test(limit, counter, step, testCheck);
}

}  // namespace counted_loop

// The running sums of the samples, the squares and the variance are not cleared by the methods
// that add to them, so a second run on the same object needs this call first.
void SeriesAnalysis::reset() noexcept {
    state_ = SeriesState{};
    arrays_ = SeriesArrays{};
}

void SeriesAnalysis::setPointCount(soft::Extended value) {
    state_.pointCount = store(Ext::fromBits(value));
    checkArithmetic(loc::setPointCount);
}

// The point count itself is the upper bound, one more than the last index: 10 points give bounds 0
// to 10, of which the loops use 0 to 9.
std::int16_t SeriesAnalysis::arrayUpperBound() noexcept {
    return toInteger16(state_.pointCount);
}

void SeriesAnalysis::createArrays(ArrayPool& pool) {
    // The order of this table is the order of creation, and each entry has its own location within
    // the one statement.
    const struct {
        ArrayDescriptor& array;
        Location at;
    } creations[] = {
        {arrays_.samples, loc::createSamples},
        {arrays_.deviations, loc::createDeviations},
        {arrays_.squaredDeviations, loc::createSquaredDeviations},
        {arrays_.correlation, loc::createCorrelation},
    };
    statement(loc::createArrays, [&] {
        for (const auto& c : creations) {
            callAt(c.at, [&] {
                checkArrayStep(c.array);
                c.array.lowerBound = 0;
                c.array.upperBound = arrayUpperBound();
                createArrayStep(c.array, pool);
            });
        }
    });
}

void SeriesAnalysis::setLastIndex() {
    // Later methods get the point count back as 1 + lastIndex: 10 points are kept as 9.
    state_.lastIndex = store(Ext(state_.pointCount) - one);
    checkArithmetic(loc::setLastIndex);
}

bool SeriesAnalysis::startReadingLoop() {
    SeriesState& s = state_;
    return counted_loop::start(s.index, s.indexLimit, s.indexStep, s.lastIndex,
                               loc::readingLoopStart, loc::readingLoopTest);
}

bool SeriesAnalysis::nextReadingPass() {
    SeriesState& s = state_;
    return counted_loop::next(s.index, s.indexLimit, s.indexStep, loc::readingLoopNext,
                              loc::readingLoopTest);
}

void SeriesAnalysis::storeSample(soft::Extended value, const FailureCause& source) {
    storeElement(arrays_.samples, state_.index, Ext::fromBits(value));
    checkArithmetic(loc::storeSample, source);
}

void SeriesAnalysis::addToSum() {
    SeriesState& s = state_;
    // Adds the element as stored, already rounded to a single, not the value that was read.
    s.sum = store(Ext(elementAt(arrays_.samples, s.index)) + s.sum);
    checkArithmetic(loc::addToSum);
}

void SeriesAnalysis::computeMeanAndSigma() {
    SeriesState& s = state_;
    SeriesArrays& a = arrays_;
    s.mean = store(Ext(s.sum) / (Ext(one) + s.lastIndex));
    checkArithmetic(loc::mean);

    bool more = counted_loop::start(s.index, s.indexLimit, s.indexStep, s.lastIndex,
                                    loc::deviationLoopStart, loc::deviationLoopTest);
    // The near steps are asked only when the loop's own first test has passed, and a result of 0
    // leaves the whole loop to the statements.
    if (const std::size_t passes = more ? nearPasses(s, {&a.samples, &a.deviations, &a.squaredDeviations}) : 0) {
        const std::size_t done = deviationPassesNear(a.samples.data, a.deviations.data, a.squaredDeviations.data,
                                                     passes, s.mean, s.sumOfSquares);
        more = afterNearPasses(s, done, passes);
    }
    while (more) {
        // Mean less sample, the opposite sign to the other loops, which the squaring removes. The
        // deviation is rounded when stored and read back for the square, so this sum can differ in
        // its last bits from the variance sum.
        storeElement(a.deviations, s.index, Ext(s.mean) - elementAt(a.samples, s.index));
        checkArithmetic(loc::deviation);
        const Ext deviation = elementAt(a.deviations, s.index);
        storeElement(a.squaredDeviations, s.index, deviation * elementAt(a.deviations, s.index));
        checkArithmetic(loc::squaredDeviation);
        s.sumOfSquares = store(Ext(elementAt(a.squaredDeviations, s.index)) + s.sumOfSquares);
        checkArithmetic(loc::sumOfSquares);
        more = counted_loop::next(s.index, s.indexLimit, s.indexStep, loc::deviationLoopNext,
                                  loc::deviationLoopTest);
    }

    // The divisor is n (n - 1), which makes this the standard error of the mean: samples 1, 2, 3
    // have squares summing to 2, and sigma is the root of 2 / 6, about 0.577.
    s.sigma = store(squareRoot(Ext(s.sumOfSquares) / ((Ext(one) + s.lastIndex) * s.lastIndex)));
    checkArithmetic(loc::sigma);
}

void SeriesAnalysis::computeVariance() {
    SeriesState& s = state_;
    const ArrayDescriptor& samples = arrays_.samples;
    bool more = counted_loop::start(s.index, s.indexLimit, s.indexStep, s.lastIndex,
                                    loc::varianceLoopStart, loc::varianceLoopTest);
    if (const std::size_t passes = more ? nearPasses(s, {&samples}) : 0) {
        more = afterNearPasses(s, variancePassesNear(samples.data, passes, s.mean, s.varianceSum), passes);
    }
    while (more) {
        // The difference stays extended: it is not rounded before it is squared.
        const Ext difference = Ext(elementAt(samples, s.index)) - s.mean;
        s.varianceSum = store(difference * (Ext(elementAt(samples, s.index)) - s.mean) + s.varianceSum);
        checkArithmetic(loc::varianceSum);
        more = counted_loop::next(s.index, s.indexLimit, s.indexStep, loc::varianceLoopNext,
                                  loc::varianceLoopTest);
    }
    // Divides by n, not n - 1: samples 1, 2, 3 give 2 / 3.
    s.variance = store(Ext(s.varianceSum) / (Ext(one) + s.lastIndex));
    checkArithmetic(loc::variance);
}

bool SeriesAnalysis::startLagLoop() {
    SeriesState& s = state_;
    // The limit is a quarter of the point count and may be a fraction: 10 points give 2.5, so the
    // lags are 0, 1 and 2.
    return counted_loop::start(s.lag, s.lagLimit, s.lagStep, (Ext(one) + s.lastIndex) / four,
                               loc::lagLoopStart, loc::lagLoopTest);
}

bool SeriesAnalysis::nextLagPass() {
    SeriesState& s = state_;
    return counted_loop::next(s.lag, s.lagLimit, s.lagStep, loc::lagLoopNext, loc::lagLoopTest);
}

// Needs the mean and the variance computed before it, and overwrites the index, limit and step of
// the sample loops.
void SeriesAnalysis::computeLagCoefficient() {
    SeriesState& s = state_;
    const ArrayDescriptor& samples = arrays_.samples;
    s.lagProductSum = store(Ext(0.0f));
    checkArithmetic(loc::lagProductSumReset);

    // The limit shrinks with the lag so that lag + index stays within the samples: with last index
    // 9 and lag 2, index runs from 0 to 7 and the last product is of samples 9 and 7.
    bool more = counted_loop::start(s.index, s.indexLimit, s.indexStep, Ext(s.lastIndex) - s.lag,
                                    loc::productLoopStart, loc::productLoopTest);
    while (more) {
        const Ext later = Ext(elementAt(samples, Ext(s.lag) + s.index)) - s.mean;
        const Ext earlier = Ext(elementAt(samples, s.index)) - s.mean;
        s.lagProductSum = store(later * earlier + s.lagProductSum);
        checkArithmetic(loc::lagProductSum);
        more = counted_loop::next(s.index, s.indexLimit, s.indexStep, loc::productLoopNext,
                                  loc::productLoopTest);
    }
    finishLagCoefficient();
}

// Takes the result of a product loop carried out elsewhere and sets the state as the statements'
// own loop would leave it, so that both ways share the same ending.
void SeriesAnalysis::finishLagCoefficient(const ProductLoopEnd& loop) {
    SeriesState& s = state_;
    s.lagProductSum = loop.productSum;
    s.indexLimit = loop.indexLimit;
    s.indexStep = one;
    s.index = static_cast<float>(loop.passes);
    finishLagCoefficient();
}

void SeriesAnalysis::finishLagCoefficient() {
    SeriesState& s = state_;
    // The divisor is the number of products at this lag, not n. Samples 1, 2, 3, 4 at lag 1 have
    // the product sum 1.25 over 3 products, about 0.417; divided by the variance 1.25, the
    // coefficient is about 0.333.
    s.lagCovariance = store(Ext(s.lagProductSum) / (Ext(s.lastIndex) - s.lag + one));
    checkArithmetic(loc::lagCovariance);
    storeElement(arrays_.correlation, s.lag, Ext(s.lagCovariance) / s.variance);
    checkArithmetic(loc::correlation);
}

// Holds the current coefficient only between its computation and the next lag pass, which moves
// the subscript on.
float SeriesAnalysis::correlationAtLag() const noexcept {
    return elementAt(arrays_.correlation, state_.lag);
}

}  // namespace autocor
