// Single-precision split-radix FFT: real (rdft) and complex (cdft) transforms in place, with
// cos/sin tables built lazily into caller-owned `table`/`work` arrays.
//
// Conventions every caller relies on:
//  - rdft forward (direction >= 0): data[2k] = R[k], data[2k+1] = I[k] (0 < k < n/2),
//    data[1] = R[n/2], with R[k] = sum a[j] cos(2 pi j k / n) and I[k] = sum a[j] sin(2 pi j k / n)
//    (+sin: the negated imaginary part of the usual e^-i transform).
//  - rdft backward (direction < 0): the inverse of the above without scaling, so forward then
//    backward multiplies by n/2.
//  - work[0] / work[1] count the complex-stage / real-stage table entries built; a zeroed work
//    array means "no tables yet". work needs 2 + 2^floor(log2(n/2)/2) entries, table n/2.
//  - Lengths above 32768 floats run the recursion on two or four worker threads. A worker the
//    system refuses is reported on stderr ("cdft thread error") and its share is computed on
//    the calling thread; the result is the same. Length 1024, the only one on the audio path,
//    never starts threads and never allocates.
#ifndef PELVAR_FFT_FFT_H
#define PELVAR_FFT_FFT_H

#include <cstdint>

namespace pelvar {

struct KernelTable;  // platform/KernelTable.h

// The portable form: the same transforms on every processor (the tool's spectrogram).
void rdft(int32_t n, int32_t direction, float* data, int32_t* work, float* table);
void cdft(int32_t n, int32_t direction, float* data, int32_t* work, float* table);

// The real transform in the form of `kernels` (the engine and its analyzers).
void rdft(int32_t n, int32_t direction, float* data, int32_t* work, float* table,
          const KernelTable& kernels);

}  // namespace pelvar

#endif
