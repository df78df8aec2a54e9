// AVX2 twin of the frame transforms' bit reversal (BitReverseFrame in Fft.cpp), in place. The
// 512 points are seen as an 8 x 8 x 8 cube, index 64 a + 8 b + c; reversing the nine bits
// reverses the three digits and each digit's three bits. Cut the cube into quadrants of four
// rows a by four points c: the quadrant at middle digit b, rows a = rev(4g + r) (r = 0 .. 3)
// and points c = 4h .. 4h + 3, transposed as a 4 x 4 matrix of 64-bit points, is exactly the
// quadrant at middle digit rev(b), rows rev(4h + r), points 4g .. 4g + 3 of the result. So the
// quadrants trade places in pairs (or stay, transposed where they are), each read and written
// once, with no copy of the frame. Only values move (and signs flip when conjugating), so the
// result is the scalar form's to the bit.
#include "fft/FftIndexing.h"
#include "fft/FftKernels.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

namespace pelvar {

namespace {

constexpr int32_t kFramePoints = 512;
constexpr int32_t kSide = 8;  // the cube's edge: three bits per digit
constexpr int32_t kFloatsPerPoint = 2;
constexpr int32_t kDigitReversed[kSide] = {0, 4, 2, 6, 1, 5, 3, 7};
// Rows a = rev(4g + r) of a quadrant lie 64 rev(r) apart from its first one, 64 g.
constexpr int32_t kRowOffsets[4] = {0, 256, 128, 384};

// A quadrant's first float: point 64 g + 8 b + 4 h.
constexpr int32_t QuadrantBase(int32_t b, int32_t g, int32_t h) {
    return kFloatsPerPoint * (kSide * kSide * g + kSide * b + 4 * h);
}

// Quadrant q = 4 b + 2 g + h at its first float, and the one it goes to.
constexpr TradePlan<12, 8> kQuadrantPlan(
    2 * kSide * 2, [](int32_t q) { return QuadrantBase(q / 4, (q / 2) % 2, q % 2); },
    [](int32_t q) { return QuadrantBase(kDigitReversed[q / 4], q % 2, (q / 2) % 2); });

// A quadrant's four rows, conjugated when asked, transposed: the rows of its place in the result.
template <bool kConjugate>
inline void LoadTransposed(const float* data, int32_t base, __m256d* columns) {
    __m256 rows[4];
    for (int32_t r = 0; r < 4; ++r) {
        rows[r] = _mm256_loadu_ps(data + base + kFloatsPerPoint * kRowOffsets[r]);
        if (kConjugate) {
            rows[r] = _mm256_xor_ps(
                rows[r], _mm256_setr_ps(0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f));
        }
    }
    const __m256d t0 = _mm256_unpacklo_pd(_mm256_castps_pd(rows[0]), _mm256_castps_pd(rows[1]));
    const __m256d t1 = _mm256_unpackhi_pd(_mm256_castps_pd(rows[0]), _mm256_castps_pd(rows[1]));
    const __m256d t2 = _mm256_unpacklo_pd(_mm256_castps_pd(rows[2]), _mm256_castps_pd(rows[3]));
    const __m256d t3 = _mm256_unpackhi_pd(_mm256_castps_pd(rows[2]), _mm256_castps_pd(rows[3]));
    columns[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    columns[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    columns[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    columns[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

inline void StoreRows(float* data, int32_t base, const __m256d* rows) {
    for (int32_t r = 0; r < 4; ++r)
        _mm256_storeu_pd(reinterpret_cast<double*>(data + base + kFloatsPerPoint * kRowOffsets[r]),
                         rows[r]);
}

template <bool kConjugate>
void BitReverseFrame(float* data) {
    for (const auto& pair : kQuadrantPlan.pairs) {
        __m256d first[4], second[4];
        LoadTransposed<kConjugate>(data, pair[0], first);
        LoadTransposed<kConjugate>(data, pair[1], second);
        StoreRows(data, pair[1], first);
        StoreRows(data, pair[0], second);
    }
    for (int16_t base : kQuadrantPlan.stays) {
        __m256d transposed[4];
        LoadTransposed<kConjugate>(data, base, transposed);
        StoreRows(data, base, transposed);
    }
}

}  // namespace

bool BitReverseFrameAvx2(float* data, int32_t points, bool conjugate) {
    if (points != kFramePoints) return false;
    if (conjugate) {
        BitReverseFrame<true>(data);
    } else {
        BitReverseFrame<false>(data);
    }
    return true;
}

}  // namespace pelvar

#endif
