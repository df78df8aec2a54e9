// SSE twins of the split-radix step's general butterflies (Butterfly in Fft.cpp) and of the
// real stage's pair splits and merges (SplitPair, MergePair), two indices per vector of two
// interleaved complex values. Every value is the scalar form's expression:
// a subtraction is the addition of the negated operand (a sign flip, exact), the two products
// of a rotated component are added in either order (addition commutes exactly), and there is
// no fused multiply-add; so the results are the scalar form's to the bit. SSE1 only.
#include "fft/FftSse.h"

#if PELVAR_HAVE_SSE

#include <xmmintrin.h>

#include "fft/FftIndexing.h"
#include "fft/FrameTables.h"

namespace pelvar {

namespace {

constexpr int32_t kFloatsPerTwiddle = 4;  // w^j and w^3j as (re, im) pairs

inline __m128 Signs(bool first, bool second, bool third, bool fourth) {
    const float zero = 0.0f;
    const float negativeZero = -0.0f;
    return _mm_setr_ps(first ? negativeZero : zero, second ? negativeZero : zero,
                       third ? negativeZero : zero, fourth ? negativeZero : zero);
}

inline __m128 SwapPairs(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));
}

// (x, y) * (wr, wi) = (x wr - y wi, y wr + x wi) for two values; wr and wi hold each twiddle
// component twice.
inline __m128 Rotate(__m128 v, __m128 wr, __m128 wi, __m128 evenSign) {
    return _mm_add_ps(_mm_mul_ps(v, wr), _mm_xor_ps(_mm_mul_ps(SwapPairs(v), wi), evenSign));
}

struct Twiddles {
    __m128 wr, wi, w3r, w3i;
};

// Two butterflies at p (points j and j + 1); `read` flips the imaginary signs when
// conjugating.
inline void Butterflies(float* p, int32_t quarter, const Twiddles& w, __m128 read,
                        __m128 evenSign) {
    float* p1 = p + quarter;
    float* p2 = p1 + quarter;
    float* p3 = p2 + quarter;
    const __m128 a = _mm_xor_ps(_mm_loadu_ps(p), read);
    const __m128 b = _mm_xor_ps(_mm_loadu_ps(p1), read);
    const __m128 c = _mm_xor_ps(_mm_loadu_ps(p2), read);
    const __m128 d = _mm_xor_ps(_mm_loadu_ps(p3), read);
    _mm_storeu_ps(p, _mm_add_ps(a, c));
    _mm_storeu_ps(p1, _mm_add_ps(b, d));
    const __m128 u = _mm_sub_ps(a, c);
    const __m128 vSwapped = SwapPairs(_mm_sub_ps(b, d));             // (vi, vr)
    const __m128 s = _mm_add_ps(u, _mm_xor_ps(vSwapped, evenSign));  // (ur - vi, ui + vr)
    const __m128 oddSign = SwapPairs(evenSign);
    const __m128 t = _mm_add_ps(u, _mm_xor_ps(vSwapped, oddSign));  // (ur + vi, ui - vr)
    _mm_storeu_ps(p2, Rotate(s, w.wr, w.wi, evenSign));
    _mm_storeu_ps(p3, Rotate(t, w.w3r, w.w3i, evenSign));
}

// The real stage's split (forward) of two pairs: K holds Z[k], Z[k + 1], M holds Z[N - k],
// Z[N - k - 1] (the same k order); C and S hold cos and sin of each k twice. SplitPair's
// expressions in Fft.cpp, lane by lane.
inline void SplitTwo(__m128* k, __m128* m, __m128 c, __m128 s, __m128 evenSign) {
    const __m128 oddSign = SwapPairs(evenSign);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 e = _mm_add_ps(*k, _mm_xor_ps(*m, oddSign));                        // (er, ei)
    const __m128 o = _mm_add_ps(_mm_xor_ps(SwapPairs(*k), oddSign), SwapPairs(*m));  // (or, oi)
    const __m128 wo = Rotate(o, c, s, evenSign);                                     // (wor, woi)
    *k = _mm_mul_ps(half, _mm_add_ps(e, wo));
    *m = _mm_mul_ps(half, _mm_add_ps(_mm_xor_ps(e, oddSign), _mm_xor_ps(wo, evenSign)));
}

// The inverse (MergePair in Fft.cpp).
inline void MergeTwo(__m128* k, __m128* m, __m128 c, __m128 s, __m128 evenSign) {
    const __m128 oddSign = SwapPairs(evenSign);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 e = _mm_add_ps(*k, _mm_xor_ps(*m, oddSign));   // (er, ei)
    const __m128 d = _mm_add_ps(*k, _mm_xor_ps(*m, evenSign));  // (dr, di)
    // (c dr + s di, c di - s dr)
    const __m128 o = _mm_add_ps(_mm_mul_ps(d, c), _mm_xor_ps(_mm_mul_ps(SwapPairs(d), s), oddSign));
    const __m128 swapped = SwapPairs(o);  // (oi, or)
    *k = _mm_mul_ps(half, _mm_add_ps(e, _mm_xor_ps(swapped, evenSign)));
    *m = _mm_mul_ps(half, _mm_add_ps(_mm_xor_ps(e, oddSign), swapped));
}

// Two complex values in the opposite order.
inline __m128 ReversePairs(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2));
}

}  // namespace

int32_t SplitPairsSse(float* x, int32_t points, const float* table, int32_t stride,
                      bool conjugate) {
    const int32_t quarter = points / 2;  // a quarter of the points, in floats
    const int32_t eighth = points / 8;
    const int32_t done = ((eighth - 1) / 2) * 2;
    const __m128 read = conjugate ? Signs(false, true, false, true) : _mm_setzero_ps();
    const __m128 evenSign = Signs(true, false, true, false);
    const __m128 allSigns = Signs(true, true, true, true);
    for (int32_t j = 1; j < done; j += 2) {
        // (wr, wi, w3r, w3i) of j and of j + 1.
        const __m128 first = _mm_loadu_ps(table + kFloatsPerTwiddle * j * stride);
        const __m128 second = _mm_loadu_ps(table + kFloatsPerTwiddle * (j + 1) * stride);
        const Twiddles ahead = {_mm_shuffle_ps(first, second, _MM_SHUFFLE(0, 0, 0, 0)),
                                _mm_shuffle_ps(first, second, _MM_SHUFFLE(1, 1, 1, 1)),
                                _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 2, 2, 2)),
                                _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 3, 3, 3))};
        Butterflies(x + 2 * j, quarter, ahead, read, evenSign);
        // Points points/4 - j - 1 and points/4 - j, whose angles mirror those of j + 1 and j
        // about the eighth circle: (wi, wr, -w3i, -w3r).
        const Twiddles mirrored = {
            _mm_shuffle_ps(second, first, _MM_SHUFFLE(1, 1, 1, 1)),
            _mm_shuffle_ps(second, first, _MM_SHUFFLE(0, 0, 0, 0)),
            _mm_xor_ps(_mm_shuffle_ps(second, first, _MM_SHUFFLE(3, 3, 3, 3)), allSigns),
            _mm_xor_ps(_mm_shuffle_ps(second, first, _MM_SHUFFLE(2, 2, 2, 2)), allSigns)};
        Butterflies(x + quarter - 2 * j - 2, quarter, mirrored, read, evenSign);
    }
    return done;
}

namespace {

// The two pairs (k, N - k) and (N/2 - k, N/2 + k) for k and k + 1, with the cosines and sines
// of k and k + 1 (each twice).
inline void TwoPairs(float* data, int32_t points, int32_t k, __m128 c, __m128 s, bool inverse) {
    const __m128 evenSign = Signs(true, false, true, false);
    // (k, N - k) with angle kd and (N/2 - k, N/2 + k) with angle pi/2 - kd.
    const RealPairRuns runs = RealPairRunsAt(data, points, k, 2);
    __m128 ka = _mm_loadu_ps(runs.lowA);
    __m128 ma = ReversePairs(_mm_loadu_ps(runs.highA));
    __m128 kb = ReversePairs(_mm_loadu_ps(runs.lowB));
    __m128 mb = _mm_loadu_ps(runs.highB);
    if (inverse) {
        MergeTwo(&ka, &ma, c, s, evenSign);
        MergeTwo(&kb, &mb, s, c, evenSign);
    } else {
        SplitTwo(&ka, &ma, c, s, evenSign);
        SplitTwo(&kb, &mb, s, c, evenSign);
    }
    _mm_storeu_ps(runs.lowA, ka);
    _mm_storeu_ps(runs.highA, ReversePairs(ma));
    _mm_storeu_ps(runs.lowB, ReversePairs(kb));
    _mm_storeu_ps(runs.highB, mb);
}

// Every pair of the frame transforms' real stage. The last k pair is N/4 - 1 and the middle
// N/4, whose two halves both hold the middle pair (N/4, 3N/4) with the same twiddle: they
// compute and store the same values.
template <bool kInverse>
int32_t FramePairs(float* data) {
    const float* twiddles = kFrameSseRealTwiddles.values;
    for (int32_t k = 1; k < kFrameRealPairs; k += 2, twiddles += 8)
        TwoPairs(data, kFrameStepPoints, k, _mm_load_ps(twiddles), _mm_load_ps(twiddles + 4),
                 kInverse);
    return kFrameRealPairs;
}

}  // namespace

int32_t RealPairsSse(float* data, int32_t points, const float* real, int32_t stride, bool inverse) {
    if (points == kFrameStepPoints && stride == 1)
        return inverse ? FramePairs<true>(data) : FramePairs<false>(data);
    const int32_t quarter = points / 4;
    const int32_t done = ((quarter - 1) / 2) * 2;
    for (int32_t k = 1; k < done; k += 2) {
        // (cos, sin) of k and of k + 1, each twice.
        __m128 w = _mm_setzero_ps();
        w = _mm_loadl_pi(w, reinterpret_cast<const __m64*>(real + 2 * k * stride));
        w = _mm_loadh_pi(w, reinterpret_cast<const __m64*>(real + 2 * (k + 1) * stride));
        TwoPairs(data, points, k, _mm_shuffle_ps(w, w, _MM_SHUFFLE(2, 2, 0, 0)),
                 _mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 3, 1, 1)), inverse);
    }
    return done;
}

namespace {

// The frame's points as 256 h + 2 m + l (one bit h, seven bits m, one bit l): the reversal
// sends them to 256 l + 2 rev(m) + h. The block of middle m, rows h = 0, 1 of two points l,
// transposed, is the block of middle rev(m): the blocks trade places in pairs or stay.
constexpr int32_t kFramePoints = 512;
constexpr int32_t kHalfFrame = kFramePoints / 2;
constexpr int32_t kMiddleBits = 7;

// The blocks by their first float (2 m points in).
constexpr TradePlan<56, 16> kBlockPlan(
    1 << kMiddleBits, [](int32_t m) { return 4 * m; },
    [](int32_t m) { return 4 * ReverseBits(m, kMiddleBits); });

// A block's two rows from `first` (conjugated when asked), transposed.
template <bool kConjugate>
inline void LoadTransposed(const float* first, __m128* rows) {
    __m128 low = _mm_loadu_ps(first);
    __m128 high = _mm_loadu_ps(first + 2 * kHalfFrame);
    if (kConjugate) {
        low = _mm_xor_ps(low, Signs(false, true, false, true));
        high = _mm_xor_ps(high, Signs(false, true, false, true));
    }
    rows[0] = _mm_movelh_ps(low, high);
    rows[1] = _mm_movehl_ps(high, low);
}

inline void StoreRows(float* first, const __m128* rows) {
    _mm_storeu_ps(first, rows[0]);
    _mm_storeu_ps(first + 2 * kHalfFrame, rows[1]);
}

template <bool kConjugate>
void BitReverseBlocks(float* data) {
    for (const auto& pair : kBlockPlan.pairs) {
        float* first = data + pair[0];
        float* second = data + pair[1];
        __m128 firstRows[2], secondRows[2];
        LoadTransposed<kConjugate>(first, firstRows);
        LoadTransposed<kConjugate>(second, secondRows);
        StoreRows(second, firstRows);
        StoreRows(first, secondRows);
    }
    for (int16_t block : kBlockPlan.stays) {
        __m128 transposed[2];
        LoadTransposed<kConjugate>(data + block, transposed);
        StoreRows(data + block, transposed);
    }
}

}  // namespace

bool BitReverseFrameSse(float* data, int32_t points, bool conjugate) {
    if (points != kFramePoints) return false;
    if (conjugate) {
        BitReverseBlocks<true>(data);
    } else {
        BitReverseBlocks<false>(data);
    }
    return true;
}

}  // namespace pelvar

#endif
