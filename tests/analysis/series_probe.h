// The tests' way into a SeriesAnalysis: states that no run reaches (a mean
// and a variance of their own, a lag counter set to any lag), made by hand.
#pragma once

#include "analysis/series_analysis.h"

namespace autocor {

struct SeriesAnalysisProbe {
    static SeriesState& state(SeriesAnalysis& series) noexcept { return series.state_; }
    static SeriesArrays& arrays(SeriesAnalysis& series) noexcept { return series.arrays_; }
};

}  // namespace autocor
