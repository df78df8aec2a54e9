/*
 * Evaluates Fourier sums directly from their definition, one output value at a time, with double
 * accumulators. The full transforms first build a table of cosines and sines for one turn of the
 * circle, then look up each term by an index reduced modulo the length. The single-bin version
 * computes its angles as it goes and needs no table. The packed real layout relies on n being even
 * and at least 2.
 */
#include "support/DftReference.h"

#include <algorithm>
#include <cmath>

namespace pelvar_test {

namespace {

constexpr long double kTwoPi = 6.283185307179586476925286766559005768L;

// cos and sin of 2 pi i / n for every i; angles are reduced exactly through (j * k) mod n.
struct UnitCircle {
    std::vector<double> cosine, sine;

    explicit UnitCircle(int32_t n) : cosine(n), sine(n) {
        for (int32_t i = 0; i < n; ++i) {
            const long double angle = kTwoPi * i / n;
            cosine[i] = static_cast<double>(std::cos(angle));
            sine[i] = static_cast<double>(std::sin(angle));
        }
    }
};

// The product is formed in 64 bits: j = k = 50000 gives 2500000000, past the int32_t range, before
// the remainder brings it below n.
int32_t Index(int64_t j, int64_t k, int32_t n) {
    return static_cast<int32_t>((j * k) % n);
}

}  // namespace

std::vector<double> RealDftForward(const float* input, int32_t n) {
    const UnitCircle circle(n);
    std::vector<double> packed(n);
    for (int32_t k = 0; k <= n / 2; ++k) {
        double re = 0.0, im = 0.0;
        for (int32_t j = 0; j < n; ++j) {
            const int32_t i = Index(j, k, n);
            re += input[j] * circle.cosine[i];
            im += input[j] * circle.sine[i];
        }
        // The sine sums vanish at k = 0 and k = n/2, so those two real parts can share the first
        // pair. For n = 8 the order is R0, R4, R1, I1, R2, I2, R3, I3.
        if (k == 0) {
            packed[0] = re;
        } else if (k == n / 2) {
            packed[1] = re;
        } else {
            packed[2 * k] = re;
            packed[2 * k + 1] = im;
        }
    }
    return packed;
}

std::vector<double> RealDftBackward(const float* packed, int32_t n) {
    const UnitCircle circle(n);
    std::vector<double> output(n);
    for (int32_t j = 0; j < n; ++j) {
        // These two bins get half weight because each of the others also stands for its mirror
        // image above n/2. Forward followed by backward therefore yields the input times n/2.
        double sum = 0.5 * (packed[0] + ((j % 2 == 0) ? packed[1] : -packed[1]));
        for (int32_t k = 1; k < n / 2; ++k) {
            const int32_t i = Index(j, k, n);
            sum += packed[2 * k] * circle.cosine[i] + packed[2 * k + 1] * circle.sine[i];
        }
        output[j] = sum;
    }
    return output;
}

std::vector<double> ComplexDft(const float* data, int32_t n, int32_t direction) {
    // n counts floats, not points: 8 floats are 4 complex points, and the circle is divided into
    // 4.
    const int32_t points = n / 2;
    const UnitCircle circle(points);
    const double sign = direction >= 0 ? 1.0 : -1.0;
    std::vector<double> output(n);
    for (int32_t k = 0; k < points; ++k) {
        double re = 0.0, im = 0.0;
        for (int32_t j = 0; j < points; ++j) {
            const int32_t i = Index(j, k, points);
            const double c = circle.cosine[i], s = sign * circle.sine[i];
            re += data[2 * j] * c - data[2 * j + 1] * s;
            im += data[2 * j] * s + data[2 * j + 1] * c;
        }
        output[2 * k] = re;
        output[2 * k + 1] = im;
    }
    return output;
}

DftBin RealDftBin(const float* input, int32_t n, int32_t k) {
    DftBin bin{0.0, 0.0};
    const double step = static_cast<double>(kTwoPi) / n;
    for (int32_t j = 0; j < n; ++j) {
        const double angle = step * Index(j, k, n);
        bin.re += input[j] * std::cos(angle);
        bin.im += input[j] * std::sin(angle);
    }
    return bin;
}

double MaxErrorRelativeToPeak(const float* actual, const std::vector<double>& expected) {
    double peak = 0.0, error = 0.0;
    for (size_t i = 0; i < expected.size(); ++i) {
        peak = std::max(peak, std::abs(expected[i]));
        error = std::max(error, std::abs(actual[i] - expected[i]));
    }
    // An all-zero reference has no peak to divide by, so the absolute error is returned instead.
    return peak > 0.0 ? error / peak : error;
}

}  // namespace pelvar_test
