// Kaiser-Bessel-derived window of `length` points: for n below length * a,
// w[n] = sqrt(sum_{j<=n} v[j] / sum_{j<=N} v[j]) with v[j] = I0(pi b sqrt(1 - t_j^2)),
// t_j = 4 j / length - 1, mirrored for the second half. With a = 0.5 it satisfies
// w[n]^2 + w[n + length/2]^2 = 1, the condition for perfect reconstruction of an MDCT.
// The running sum is kept in single precision.
#ifndef PELVAR_FILTERBANK_KBDWINDOW_H
#define PELVAR_FILTERBANK_KBDWINDOW_H

#include <cstdint>

namespace pelvar {

// Writes `length` samples to `window`; writes nothing when floor(length * a) <= 0.
void KbdWindow(int32_t length, double a, double b, float* window);

}  // namespace pelvar

#endif
