// AVX2+FMA twin of the split-radix step: the same butterflies as the scalar SplitStep, four at
// a time on interleaved complex values. With u = a - c and v = b - d, u + iv is an
// add-subtract of u and v with its halves swapped, and the rotations by w^j and w^3j are
// fused multiply-add-subtracts; the results differ from the scalar form only by rounding.
#include "fft/FftAvx2.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

#include "fft/FftIndexing.h"

namespace pelvar {

namespace {

constexpr int kSwapPairs = 0xB1;  // (re, im) -> (im, re) in every pair

// (x, y) * (wr, wi) for four interleaved complex values.
inline __m256 Rotate(__m256 value, __m256 twiddle) {
    const __m256 swapped = _mm256_permute_ps(value, kSwapPairs);
    return _mm256_fmaddsub_ps(value, _mm256_moveldup_ps(twiddle),
                              _mm256_mul_ps(swapped, _mm256_movehdup_ps(twiddle)));
}

inline __m256 OddSign() {
    const int sign = static_cast<int>(0x80000000u);
    return _mm256_castsi256_ps(_mm256_setr_epi32(0, sign, 0, sign, 0, sign, 0, sign));
}

inline __m256 EvenSign() {
    const int sign = static_cast<int>(0x80000000u);
    return _mm256_castsi256_ps(_mm256_setr_epi32(sign, 0, sign, 0, sign, 0, sign, 0));
}

// Four complex values in the opposite order.
inline __m256 ReversePairs(__m256 v) {
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(v), 0x1B));
}

// (x, y) * (c, s) for four interleaved complex values, given (c, c) and (s, s) per value: fused
// where kFused, else as the portable form computes it (two products, then their difference and
// sum).
template <bool kFused>
inline __m256 RotateBy(__m256 value, __m256 cosines, __m256 sines) {
    const __m256 swapped = _mm256_permute_ps(value, kSwapPairs);
    if (kFused) return _mm256_fmaddsub_ps(value, cosines, _mm256_mul_ps(swapped, sines));
    return _mm256_addsub_ps(_mm256_mul_ps(value, cosines), _mm256_mul_ps(swapped, sines));
}

// Forward split of four pairs: K holds Z[k], M holds Z[N-k] in the same k order; the twiddle
// is (c, s), given as (c, c) and (s, s) per value. 2E = K + conj M, 2O = (Im K + Im M,
// Re M - Re K), A[k] = (2E + W 2O) / 2 and A[N-k] = conj(2E - W 2O) / 2.
template <bool kFused>
inline void SplitPairs(__m256* k, __m256* m, __m256 cosines, __m256 sines) {
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 e = _mm256_add_ps(*k, _mm256_xor_ps(*m, OddSign()));
    const __m256 o =
        _mm256_permute_ps(_mm256_add_ps(*m, _mm256_xor_ps(*k, EvenSign())), kSwapPairs);
    const __m256 wo = RotateBy<kFused>(o, cosines, sines);
    *k = _mm256_mul_ps(half, _mm256_add_ps(e, wo));
    *m = _mm256_mul_ps(half, _mm256_xor_ps(_mm256_sub_ps(e, wo), OddSign()));
}

// The inverse: 2E = A[k] + conj A[N-k], 2O = conj(W) (A[k] - conj A[N-k]),
// Z[k] = (2E + i 2O) / 2 and Z[N-k] = conj(2E - i 2O) / 2; `negatedSines` holds (-s, -s).
template <bool kFused>
inline void MergePairs(__m256* k, __m256* m, __m256 cosines, __m256 negatedSines) {
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 e = _mm256_add_ps(*k, _mm256_xor_ps(*m, OddSign()));
    const __m256 d = _mm256_add_ps(*k, _mm256_xor_ps(*m, EvenSign()));
    const __m256 o = RotateBy<kFused>(d, cosines, negatedSines);
    const __m256 io = _mm256_xor_ps(_mm256_permute_ps(o, kSwapPairs), EvenSign());
    *k = _mm256_mul_ps(half, _mm256_add_ps(e, io));
    *m = _mm256_mul_ps(half, _mm256_xor_ps(_mm256_sub_ps(e, io), OddSign()));
}

// The pairs (k, N - k) with angle kd and (N/2 - k, N/2 + k) with angle pi/2 - kd for four k
// from k, whose twiddles w = (cos kd, sin kd) are given: the second pair's twiddle is w with
// its parts swapped, so both take their (c, c) and (s, s) vectors from the same two.
template <bool kInverse, bool kFused>
inline void FourPairs(float* data, int32_t points, int32_t k, __m256 w) {
    const RealPairRuns runs = RealPairRunsAt(data, points, k, 4);
    __m256 ka = _mm256_loadu_ps(runs.lowA);
    __m256 ma = ReversePairs(_mm256_loadu_ps(runs.highA));
    __m256 kb = ReversePairs(_mm256_loadu_ps(runs.lowB));
    __m256 mb = _mm256_loadu_ps(runs.highB);
    const __m256 cosines = _mm256_moveldup_ps(w);
    const __m256 sines = _mm256_movehdup_ps(w);
    if (kInverse) {
        const __m256 allSigns = _mm256_set1_ps(-0.0f);
        MergePairs<kFused>(&ka, &ma, cosines, _mm256_xor_ps(sines, allSigns));
        MergePairs<kFused>(&kb, &mb, sines, _mm256_xor_ps(cosines, allSigns));
    } else {
        SplitPairs<kFused>(&ka, &ma, cosines, sines);
        SplitPairs<kFused>(&kb, &mb, sines, cosines);
    }
    _mm256_storeu_ps(runs.lowA, ka);
    _mm256_storeu_ps(runs.highA, ReversePairs(ma));
    _mm256_storeu_ps(runs.lowB, ReversePairs(kb));
    _mm256_storeu_ps(runs.highB, mb);
}

// Every pair of the real stage: k = 1 .. N/4 - 4 fused, four k per vector; then the last four
// k, N/4 - 3 .. N/4, as the portable loop computes them (unfused, with the middle pair's
// twiddle (sqrt 1/2, sqrt 1/2) in the last lane). At k = N/4 both halves of that group hold
// the middle pair (N/4, 3N/4) with the same twiddle, so they compute and store the same values.
template <bool kInverse>
void RealStage(float* data, int32_t points, const float* real) {
    const int32_t quarter = points / 4;
    for (int32_t k = 1; k + 3 <= quarter - 4; k += 4)
        FourPairs<kInverse, true>(data, points, k, _mm256_loadu_ps(real + 2 * k));
    // The table ends before k = N/4: its last four entries move down by one pair.
    const __m256 last = _mm256_loadu_ps(real + 2 * (quarter - 4));
    const __m256 moved = _mm256_permutevar8x32_ps(last, _mm256_setr_epi32(2, 3, 4, 5, 6, 7, 0, 1));
    const float sqrtHalf = 0.707106781186547524400844362104849039f;
    const __m256 w = _mm256_blend_ps(moved, _mm256_set1_ps(sqrtHalf), 0xC0);
    FourPairs<kInverse, false>(data, points, quarter - 3, w);
}

}  // namespace

namespace {

inline __m128 SwapPairs128(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));
}

inline __m128 EvenSign128() {
    return _mm_castsi128_ps(
        _mm_setr_epi32(static_cast<int>(0x80000000u), 0, static_cast<int>(0x80000000u), 0));
}

// Four points a, b, c, d held as (a, b) and (c, d): (a + c) +- (b + d) and (a - c) +- i(b - d).
inline void Kernel4Registers(__m128* first, __m128* second) {
    const __m128 s = _mm_add_ps(*first, *second);  // (a + c, b + d)
    const __m128 t = _mm_sub_ps(*first, *second);  // (u, v)
    const __m128 sSwapped = _mm_shuffle_ps(s, s, _MM_SHUFFLE(1, 0, 3, 2));
    *first = _mm_movelh_ps(_mm_add_ps(s, sSwapped), _mm_sub_ps(s, sSwapped));
    const __m128 u = _mm_movelh_ps(t, t);
    // (vi, vr, vi, vr) with signs (-, +, +, -): iv and -iv.
    const __m128 v = _mm_shuffle_ps(t, t, _MM_SHUFFLE(2, 3, 2, 3));
    const __m128 signs = _mm_castsi128_ps(
        _mm_setr_epi32(static_cast<int>(0x80000000u), 0, 0, static_cast<int>(0x80000000u)));
    *second = _mm_add_ps(u, _mm_xor_ps(v, signs));
}

// Two points p, q as (p, q): p + q, p - q.
inline __m128 Kernel2Register(__m128 v) {
    const __m128 swapped = _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2));
    return _mm_movelh_ps(_mm_add_ps(v, swapped), _mm_sub_ps(v, swapped));
}

}  // namespace

void Kernel4Avx2(float* x) {
    __m128 first = _mm_loadu_ps(x);
    __m128 second = _mm_loadu_ps(x + 4);
    Kernel4Registers(&first, &second);
    _mm_storeu_ps(x, first);
    _mm_storeu_ps(x + 4, second);
}

void Kernel8Avx2(float* x) {
    // The eight-point split step: j = 0 (unit twiddles) and j = 1 (the eighth circle) side by
    // side, operands a quarter (two points) apart.
    const __m128 p0 = _mm_loadu_ps(x);
    const __m128 p1 = _mm_loadu_ps(x + 4);
    const __m128 p2 = _mm_loadu_ps(x + 8);
    const __m128 p3 = _mm_loadu_ps(x + 12);
    __m128 a = _mm_add_ps(p0, p2);
    __m128 b = _mm_add_ps(p1, p3);
    const __m128 u = _mm_sub_ps(p0, p2);
    const __m128 iv = _mm_xor_ps(SwapPairs128(_mm_sub_ps(p1, p3)), EvenSign128());  // i(b - d)
    const __m128 s = _mm_add_ps(u, iv);
    const __m128 t = _mm_sub_ps(u, iv);
    const __m128 half = _mm_set1_ps(0.707106781186547524400844362104849039f);
    // s * e^(i pi/4) = (sr - si, sr + si) / sqrt 2; t * e^(3i pi/4) = (-(tr + ti), tr - ti) /
    // sqrt 2, i.e. i times (tr - ti, tr + ti) / sqrt 2. Only the second point of each rotates.
    const __m128 sRotated = _mm_mul_ps(half, _mm_addsub_ps(s, SwapPairs128(s)));
    const __m128 tHalf = _mm_mul_ps(half, _mm_addsub_ps(t, SwapPairs128(t)));
    const __m128 tRotated = _mm_xor_ps(SwapPairs128(tHalf), EvenSign128());
    __m128 c = _mm_shuffle_ps(s, sRotated, _MM_SHUFFLE(3, 2, 1, 0));
    __m128 d = _mm_shuffle_ps(t, tRotated, _MM_SHUFFLE(3, 2, 1, 0));
    Kernel4Registers(&a, &b);
    c = Kernel2Register(c);
    d = Kernel2Register(d);
    _mm_storeu_ps(x, a);
    _mm_storeu_ps(x + 4, b);
    _mm_storeu_ps(x + 8, c);
    _mm_storeu_ps(x + 12, d);
}

int32_t RealStageAvx2(float* data, int32_t points, const float* real, bool inverse) {
    if (inverse) {
        RealStage<true>(data, points, real);
    } else {
        RealStage<false>(data, points, real);
    }
    return points / 4;
}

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

int32_t GatherTwiddlesAvx2(const float* table, int32_t count, float* w, float* w3) {
    // The table holds (w^j, w^3j) per j, two complex values; as doubles, j and j + 1 are
    // (w^j, w^3j, w^j+1, w^3j+1), and unpacking two such vectors gives j .. j + 3 in the
    // order (j, j + 2, j + 1, j + 3).
    const int order = _MM_SHUFFLE(3, 1, 2, 0);
    const int reversedOrder = _MM_SHUFFLE(0, 2, 1, 3);
    const __m256 allSigns = _mm256_set1_ps(-0.0f);
    const int32_t eighth = count / 2;
    const int32_t done = ((eighth - 1) / 4) * 4;
    for (int32_t j = 1; j < 1 + done; j += 4) {
        const __m256d first = _mm256_loadu_pd(reinterpret_cast<const double*>(table + 4 * j));
        const __m256d second =
            _mm256_loadu_pd(reinterpret_cast<const double*>(table + 4 * (j + 2)));
        _mm256_storeu_pd(reinterpret_cast<double*>(w + 2 * j),
                         _mm256_permute4x64_pd(_mm256_unpacklo_pd(first, second), order));
        _mm256_storeu_pd(reinterpret_cast<double*>(w3 + 2 * j),
                         _mm256_permute4x64_pd(_mm256_unpackhi_pd(first, second), order));
        // The mirrored indices count - j - 3 .. count - j take the angles of j + 3 .. j in
        // reverse: (sin, cos) of w^j and (-sin, -cos) of w^3j.
        const __m256d mirroredW =
            _mm256_permute4x64_pd(_mm256_unpacklo_pd(first, second), reversedOrder);
        const __m256d mirroredW3 =
            _mm256_permute4x64_pd(_mm256_unpackhi_pd(first, second), reversedOrder);
        const int32_t m = count - j - 3;
        _mm256_storeu_ps(w + 2 * m, _mm256_permute_ps(_mm256_castpd_ps(mirroredW), kSwapPairs));
        _mm256_storeu_ps(
            w3 + 2 * m,
            _mm256_xor_ps(_mm256_permute_ps(_mm256_castpd_ps(mirroredW3), kSwapPairs), allSigns));
    }
    return done;
}

void HalveTwiddlesAvx2(const float* from, int32_t entries, float* to) {
    const int order = _MM_SHUFFLE(3, 1, 2, 0);
    int32_t j = 0;
    for (; j + 4 <= entries; j += 4) {
        // Entries 2j .. 2j + 7 as doubles; the even ones, in order.
        const __m256d first = _mm256_loadu_pd(reinterpret_cast<const double*>(from + 4 * j));
        const __m256d second = _mm256_loadu_pd(reinterpret_cast<const double*>(from + 4 * j + 8));
        _mm256_storeu_pd(reinterpret_cast<double*>(to + 2 * j),
                         _mm256_permute4x64_pd(_mm256_unpacklo_pd(first, second), order));
    }
    for (; j < entries; ++j) {
        to[2 * j] = from[4 * j];
        to[2 * j + 1] = from[4 * j + 1];
    }
}

int32_t RealPairsAvx2(float* data, int32_t points, const float* real, int32_t stride,
                      bool inverse) {
    // Four k per vector from consecutive table entries: stride 1 and more than four pairs.
    if (stride != 1 || points / 4 <= 4) return 0;
    return RealStageAvx2(data, points, real, inverse);
}

}  // namespace pelvar

#endif
