#include "resample/ResamplerFilter.h"

#include <cmath>

namespace pelvar_resample {

namespace {

constexpr double kPi = 3.141592653589793;

// The modified Bessel function of the first kind, order zero, by its power series (some C++
// libraries have no std::cyl_bessel_i). The terms fall off fast for the window's arguments
// (at most kKaiserBeta, about 11): some 30 terms reach double precision.
constexpr double BesselI0(double x) {
    const double quarterSquare = 0.25 * x * x;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 200 && term > 1e-17 * sum; ++k) {
        term *= quarterSquare / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

// The window's value at its centre, which scales it to 1 there.
constexpr double kWindowPeak = BesselI0(kKaiserBeta);

}  // namespace

double FilterResponse(double offsetFrames, double cutoffPerFrame, int32_t taps) {
    const double halfLength = 0.5 * taps;
    const double position = offsetFrames / halfLength;
    if (position <= -1.0 || position >= 1.0) return 0.0;
    const double window =
        BesselI0(kKaiserBeta * std::sqrt(1.0 - position * position)) / kWindowPeak;
    const double x = 2.0 * cutoffPerFrame * offsetFrames;
    const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
    return 2.0 * cutoffPerFrame * sinc * window;
}

}  // namespace pelvar_resample
