// Internal to the number text conversions: the C library's exact decimal
// conversions (printf's %Le, strtold) round in the current rounding mode.
// The number text is always rounded to nearest, ties to even, so while one
// conversion runs the mode is held at round-to-nearest; it is given back as
// it was. In the arithmetic mode the mode already is round-to-nearest and
// nothing is changed.
#pragma once

#include <cerrno>
#include <cfenv>

namespace autocor::detail {

class NearestRounding {
public:
    NearestRounding() noexcept : saved_(std::fegetround()), savedErrno_(errno) {
        if (saved_ != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    }
    ~NearestRounding() {
        if (saved_ != FE_TONEAREST) std::fesetround(saved_);
        errno = savedErrno_;
    }
    NearestRounding(const NearestRounding&) = delete;
    NearestRounding& operator=(const NearestRounding&) = delete;

private:
    int saved_;
    int savedErrno_;
};

}  // namespace autocor::detail
