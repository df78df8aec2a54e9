// AVX2 twin of the frame transforms' bit reversal (BitReverseFrame in Fft.cpp). The 512 points
// are seen as an 8 x 8 x 8 cube, index 64 a + 8 b + c; reversing the nine bits reverses the
// three digits and each digit's three bits. For each middle digit b, the eight rows a (taken
// in bit-reversed order) of eight points c are transposed as an 8 x 8 matrix of 64-bit points,
// so that column c, written out whole, lands at 64 rev(c) + 8 rev(b): eight points per two
// stores instead of one swap per point pair. Only values move (and signs flip when
// conjugating), so the result is the scalar form's to the bit.
#include "fft/FftKernels.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

namespace pelvar {

namespace {

constexpr int32_t kFramePoints = 512;
constexpr int32_t kSide = 8;  // the cube's edge: three bits per digit
constexpr int32_t kFloatsPerPoint = 2;
constexpr int32_t kRowFloats = kSide * kFloatsPerPoint;
constexpr int32_t kDigitReversed[kSide] = {0, 4, 2, 6, 1, 5, 3, 7};

// The four columns of a 4 x 4 block of 64-bit points held as four rows.
inline void Transpose4(const __m256d* rows, __m256d* columns) {
    const __m256d t0 = _mm256_unpacklo_pd(rows[0], rows[1]);
    const __m256d t1 = _mm256_unpackhi_pd(rows[0], rows[1]);
    const __m256d t2 = _mm256_unpacklo_pd(rows[2], rows[3]);
    const __m256d t3 = _mm256_unpackhi_pd(rows[2], rows[3]);
    columns[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    columns[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    columns[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    columns[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

}  // namespace

bool BitReverseFrameAvx2(float* data, int32_t points, bool conjugate) {
    if (points != kFramePoints) return false;
    const int sign = static_cast<int>(0x80000000u);
    const __m256 flip =
        conjugate ? _mm256_castsi256_ps(_mm256_setr_epi32(0, sign, 0, sign, 0, sign, 0, sign))
                  : _mm256_setzero_ps();
    alignas(32) float permuted[kFramePoints * kFloatsPerPoint];
    for (int32_t b = 0; b < kSide; ++b) {
        // rows[half][k]: points c = 4 half .. 4 half + 3 of row a = rev(k).
        __m256d rows[2][kSide];
        for (int32_t k = 0; k < kSide; ++k) {
            const float* row =
                data + kFloatsPerPoint * (kSide * kSide * kDigitReversed[k] + kSide * b);
            rows[0][k] = _mm256_castps_pd(_mm256_xor_ps(_mm256_loadu_ps(row), flip));
            rows[1][k] = _mm256_castps_pd(_mm256_xor_ps(_mm256_loadu_ps(row + 8), flip));
        }
        // columns[half][group][j]: column c = 4 half + j, rows k = 4 group .. 4 group + 3.
        __m256d columns[2][2][4];
        for (int32_t half = 0; half < 2; ++half) {
            Transpose4(rows[half], columns[half][0]);
            Transpose4(rows[half] + 4, columns[half][1]);
        }
        for (int32_t c = 0; c < kSide; ++c) {
            double* out = reinterpret_cast<double*>(permuted) + kSide * kSide * kDigitReversed[c] +
                          kSide * kDigitReversed[b];
            _mm256_store_pd(out, columns[c / 4][0][c % 4]);
            _mm256_store_pd(out + 4, columns[c / 4][1][c % 4]);
        }
    }
    for (int32_t i = 0; i < kFramePoints * kFloatsPerPoint; i += kRowFloats) {
        _mm256_storeu_ps(data + i, _mm256_load_ps(permuted + i));
        _mm256_storeu_ps(data + i + 8, _mm256_load_ps(permuted + i + 8));
    }
    return true;
}

}  // namespace pelvar

#endif
