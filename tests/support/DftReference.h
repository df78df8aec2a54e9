// Double-precision discrete Fourier transforms, computed term by term (O(n^2)), in the
// conventions of pelvar::rdft and pelvar::cdft: +sin for the forward real transform, the
// packing with R[n/2] in entry 1, e^(+i) for the forward complex one, no scaling. They serve as
// the independent reference the transforms are measured against.
#ifndef PELVAR_TESTS_DFTREFERENCE_H
#define PELVAR_TESTS_DFTREFERENCE_H

#include <cstdint>
#include <vector>

namespace pelvar_test {

// Forward real transform of n samples, packed: [R0, R(n/2), R1, I1, R2, I2, ...].
std::vector<double> RealDftForward(const float* input, int32_t n);

// Backward real transform of a packed spectrum:
// a[j] = (R0 + R(n/2) (-1)^j) / 2 + sum_{0<k<n/2} (R[k] cos(2 pi jk/n) + I[k] sin(2 pi jk/n)).
std::vector<double> RealDftBackward(const float* packed, int32_t n);

// Complex transform of n/2 interleaved points with e^(+i 2 pi jk/(n/2)) for direction >= 0 and
// e^(-i ...) otherwise.
std::vector<double> ComplexDft(const float* data, int32_t n, int32_t direction);

// One bin of the forward real transform: R[k] and I[k] (+sin), O(n); for lengths too long
// for the full reference.
struct DftBin {
    double re, im;
};
DftBin RealDftBin(const float* input, int32_t n, int32_t k);

// Largest |actual - expected| divided by the largest |expected|.
double MaxErrorRelativeToPeak(const float* actual, const std::vector<double>& expected);

}  // namespace pelvar_test

#endif
