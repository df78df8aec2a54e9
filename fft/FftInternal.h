// Internal entry points of the transforms, for tests and benchmarks of this repository: the same
// code as rdft/cdft with the choice of whether long transforms may use worker threads.
#ifndef PELVAR_FFT_FFTINTERNAL_H
#define PELVAR_FFT_FFTINTERNAL_H

#include <cstdint>

#include "platform/KernelTable.h"

namespace pelvar {

enum class FftThreading {
    kWorkers,     // lengths above 32768 floats split the recursion across two or four workers
    kCallerOnly,  // the same parts, computed one after the other on the calling thread
};

// `kernels` null runs the portable form, as rdft and cdft without a table do.
void RealTransform(int32_t n, int32_t direction, float* data, int32_t* work, float* table,
                   FftThreading threading, const KernelTable* kernels);
void ComplexTransform(int32_t n, int32_t direction, float* data, int32_t* work, float* table,
                      FftThreading threading, const KernelTable* kernels);

}  // namespace pelvar

#endif
