// AVX2+FMA twin of the split-radix step: the same butterflies as the scalar SplitStep, four at
// a time on interleaved complex values. With u = a - c and v = b - d, u + iv is an
// add-subtract of u and v with its halves swapped, and the rotations by w^j and w^3j are
// fused multiply-add-subtracts; the results differ from the scalar form only by rounding.
#include "fft/FftAvx2.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

namespace pelvar {

namespace {

constexpr int kSwapPairs = 0xB1;  // (re, im) -> (im, re) in every pair

// (x, y) * (wr, wi) for four interleaved complex values.
inline __m256 Rotate(__m256 value, __m256 twiddle) {
    const __m256 swapped = _mm256_permute_ps(value, kSwapPairs);
    return _mm256_fmaddsub_ps(value, _mm256_moveldup_ps(twiddle),
                              _mm256_mul_ps(swapped, _mm256_movehdup_ps(twiddle)));
}

}  // namespace

void SplitStepAvx2(float* x, int32_t points, const float* w, const float* w3, bool conjugate) {
    const int32_t quarter = points / 2;  // a quarter of the points, in floats
    const __m256 oddSign = _mm256_castsi256_ps(
        _mm256_setr_epi32(0, static_cast<int>(0x80000000u), 0, static_cast<int>(0x80000000u), 0,
                          static_cast<int>(0x80000000u), 0, static_cast<int>(0x80000000u)));
    const __m256 readSign = conjugate ? oddSign : _mm256_setzero_ps();
    for (int32_t f = 0; f < quarter; f += 8) {
        float* p0 = x + f;
        float* p1 = p0 + quarter;
        float* p2 = p1 + quarter;
        float* p3 = p2 + quarter;
        const __m256 a = _mm256_xor_ps(_mm256_loadu_ps(p0), readSign);
        const __m256 b = _mm256_xor_ps(_mm256_loadu_ps(p1), readSign);
        const __m256 c = _mm256_xor_ps(_mm256_loadu_ps(p2), readSign);
        const __m256 d = _mm256_xor_ps(_mm256_loadu_ps(p3), readSign);
        _mm256_storeu_ps(p0, _mm256_add_ps(a, c));
        _mm256_storeu_ps(p1, _mm256_add_ps(b, d));
        const __m256 u = _mm256_sub_ps(a, c);
        const __m256 vSwapped = _mm256_permute_ps(_mm256_sub_ps(b, d), kSwapPairs);  // (vi, vr)
        const __m256 s = _mm256_addsub_ps(u, vSwapped);                              // u + iv
        const __m256 t = _mm256_add_ps(u, _mm256_xor_ps(vSwapped, oddSign));         // u - iv
        _mm256_storeu_ps(p2, Rotate(s, _mm256_loadu_ps(w + f)));
        _mm256_storeu_ps(p3, Rotate(t, _mm256_loadu_ps(w3 + f)));
    }
}

}  // namespace pelvar

#endif
