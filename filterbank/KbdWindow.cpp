#include "filterbank/KbdWindow.h"

#include <cmath>

#include "filterbank/BesselI0.h"

namespace pelvar {

namespace {

constexpr double kPi = 3.14159265358979323846;

// One term of the running sum. The argument is rounded to single precision before the Bessel
// function sees it.
double KaiserTerm(int32_t i, int32_t length, double b) {
    const double t = 4.0 * i / length - 1.0;
    const float argument = static_cast<float>(kPi * b * std::sqrt(1.0 - t * t));
    return BesselI0(argument);
}

}  // namespace

void KbdWindow(int32_t length, double a, double b, float* window) {
    const int32_t half = static_cast<int32_t>(std::floor(length * a));
    if (half <= 0) return;
    float sum = 0.0f;
    for (int32_t i = 0; i < half; ++i) {
        sum = static_cast<float>(sum + KaiserTerm(i, length, b));
        window[i] = sum;
    }
    sum = static_cast<float>(sum + KaiserTerm(half, length, b));
    const float reciprocal = 1.0f / sum;
    for (int32_t i = 0; i < half; ++i) {
        window[i] = std::sqrt(window[i] * reciprocal);
        window[length - 1 - i] = window[i];
    }
}

}  // namespace pelvar
