/*
 * Evaluates a ratio of two polynomials in x squared, so x and -x give the same result.
 */
#include "filterbank/BesselI0.h"

namespace pelvar {

namespace {

// Numerator in y = x^2, highest power first.
constexpr double kNumerator[] = {
    2.10580722890567e-23, 3.80715242345326e-20, 4.794402575483e-17,   4.35125971262668e-14,
    3.0093112711296e-11,  1.60224679395361e-08, 6.54858370096785e-06, 0.00202591084143397,
    0.463076284721,       75.4337328948189,     8307.92541809429,     571661.130563785,
    21641557.2361227,     356644482.244025,     1440482982.27235,
};

constexpr double kDenominator1 = 3076.46912682801;
constexpr double kDenominator2 = 3476263.32405882;
// Equals the numerator's constant term, so the ratio tends to 1 as y nears 0.
constexpr double kDenominator3 = 1440482982.27235;

}  // namespace

double BesselI0(double x) {
    if (x == 0.0) return 1.0;
    const double y = x * x;
    double p = 0.0;
    for (double c : kNumerator) p = p * y + c;
    const double d = y * ((y - kDenominator1) * y + kDenominator2) - kDenominator3;
    // Near y = 0, d is about -kDenominator3; the minus sign makes the result positive.
    return -p / d;
}

}  // namespace pelvar
