#include "plot/normal_quantile.h"

#include <cassert>
#include <cmath>

namespace autocor::plot {

namespace {

// The polynomial c[0] + c[1] x + ... + c[7] x^7, by Horner's rule.
double polynomial(const double (&c)[8], double x) noexcept {
    double sum = c[7];
    for (int i = 6; i >= 0; --i) sum = sum * x + c[i];
    return sum;
}

// The coefficients of PPND16, numerators a, c, e and denominators b, d, f,
// lowest power first; the denominators' constant terms are 1.
// |q| <= 0.425, of r = 0.180625 - q^2:
constexpr double a[8] = {3.387132872796366608,   133.14166789178437745, 1971.5909503065514427,
                         13731.693765509461125,  45921.953931549871457, 67265.770927008700853,
                         33430.575583588128105,  2509.0809287301226727};
constexpr double b[8] = {1.0,                    42.313330701600911252, 687.1870074920579083,
                         5394.1960214247511077,  21213.794301586595867, 39307.89580009271061,
                         28729.085735721942674,  5226.495278852545925};
// The tails, of r = sqrt(-log(tail)), up to r = 5 (a tail above about
// 1.4e-11) in r - 1.6:
constexpr double c[8] = {1.42343711074968357734,  4.6303378461565452959,  5.7694972214606914055,
                         3.64784832476320460504,  1.27045825245236838258, 0.24178072517745061177,
                         0.0227238449892691845833, 7.7454501427834140764e-4};
constexpr double d[8] = {1.0,                     2.05319162663775882187, 1.6763848301838038494,
                         0.68976733498510000455,  0.14810397642748007459, 0.0151986665636164571966,
                         5.475938084995344946e-4, 1.05075007164441684324e-9};
// and beyond, in r - 5:
constexpr double e[8] = {6.6579046435011037772,   5.4637849111641143699,   1.7848265399172913358,
                         0.29656057182850489123,  0.026532189526576123093, 0.0012426609473880784386,
                         2.71155556874348757815e-5, 2.01033439929228813265e-7};
constexpr double f[8] = {1.0,                     0.59983220655588793769,  0.13692988092273580531,
                         0.0148753612908506148525, 7.868691311456132591e-4, 1.8463183175100546818e-5,
                         1.4215117583164458887e-7, 2.04426310338993978564e-15};

constexpr double centralRange = 0.425;

// z >= 0 for the tail `tail` = 1 - p (0 < tail < 0.075).
double tailQuantile(double tail) noexcept {
    double r = std::sqrt(-std::log(tail));
    if (r <= 5.0) {
        r -= 1.6;
        return polynomial(c, r) / polynomial(d, r);
    }
    r -= 5.0;
    return polynomial(e, r) / polynomial(f, r);
}

}  // namespace

double upperQuantile(double above, double tail) noexcept {
    assert(above >= 0.0 && above <= 0.5 && tail > 0.0 && tail <= 0.5);
    if (above <= centralRange) {
        const double r = 0.180625 - above * above;
        return above * polynomial(a, r) / polynomial(b, r);
    }
    return tailQuantile(tail);
}

double normalQuantile(double p) noexcept {
    assert(p > 0.0 && p < 1.0);
    const double q = p - 0.5;
    if (std::fabs(q) <= centralRange) {
        const double r = 0.180625 - q * q;
        return q * polynomial(a, r) / polynomial(b, r);
    }
    const double z = tailQuantile(q < 0 ? p : 1.0 - p);
    return q < 0 ? -z : z;
}

}  // namespace autocor::plot
