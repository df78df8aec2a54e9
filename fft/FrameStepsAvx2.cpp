// AVX2+FMA complex stage of the frame transforms (512 points): every split-radix step of the
// general wide recursion (ComplexStepsWide in Fft.cpp, with SplitStepAvx2, Kernel8Avx2 and
// Kernel4Avx2), driven at compile time and with the shortest sub-transforms in registers.
//
// Every value is computed by the same operations on the same operands as in the general
// recursion, so the results are its results to the bit; only the data movement differs:
//  - the recursion is unrolled by templates, so no step length or twiddle level is looked up;
//  - the 32- and 16-point sub-transforms (the recursion's leaves: eleven of each kind but one)
//    load their points once, run their steps and the eight- and four-point kernels in
//    registers, and store them once;
//  - the eight- and four-point kernels work on 256-bit vectors, both halves of a kernel side
//    by side, where the general form runs them on 128-bit halves;
//  - the twiddles come from a layout built once (FrameTwiddlesAvx2 in Fft.cpp), their real and
//    imaginary parts already duplicated, read with unit stride.
// Operations are only rearranged where IEEE arithmetic makes them equal: a - b is a + (-b), a
// sum of two operands does not depend on their order, and sign flips and moves are exact.
#include "fft/FftAvx2.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

#include "fft/FftIndexing.h"

namespace pelvar {

namespace {

// Everything here is inlined into the leaves and steps, which keeps the points in registers.
#define PELVAR_FRAME_INLINE inline __attribute__((always_inline))

constexpr int kSwapPairs = 0xB1;  // (re, im) -> (im, re) in every pair
constexpr int kFloatsPerStepGroup = 8;
constexpr int kTwiddleFloatsPerGroup = 4 * kFloatsPerStepGroup;  // w re, w im, w3 re, w3 im

PELVAR_FRAME_INLINE __m256 SignMask(bool f0, bool f1, bool f2, bool f3, bool f4, bool f5, bool f6,
                                    bool f7) {
    return _mm256_setr_ps(f0 ? -0.0f : 0.0f, f1 ? -0.0f : 0.0f, f2 ? -0.0f : 0.0f,
                          f3 ? -0.0f : 0.0f, f4 ? -0.0f : 0.0f, f5 ? -0.0f : 0.0f,
                          f6 ? -0.0f : 0.0f, f7 ? -0.0f : 0.0f);
}

PELVAR_FRAME_INLINE __m256 OddSign() {
    return SignMask(false, true, false, true, false, true, false, true);
}

// (x, y) * (wr, wi) for four interleaved complex values, given (wr, wr) and (wi, wi) per value.
PELVAR_FRAME_INLINE __m256 Rotate(__m256 value, const float* realParts,
                                  const float* imaginaryParts) {
    const __m256 swapped = _mm256_permute_ps(value, kSwapPairs);
    return _mm256_fmaddsub_ps(value, _mm256_load_ps(realParts),
                              _mm256_mul_ps(swapped, _mm256_load_ps(imaginaryParts)));
}

// Four butterflies of a split-radix step on operands held in registers.
PELVAR_FRAME_INLINE void Butterflies(__m256* a, __m256* b, __m256* c, __m256* d,
                                     const float* twiddles) {
    const __m256 u = _mm256_sub_ps(*a, *c);
    const __m256 vSwapped = _mm256_permute_ps(_mm256_sub_ps(*b, *d), kSwapPairs);  // (vi, vr)
    const __m256 s = _mm256_addsub_ps(u, vSwapped);                                // u + iv
    const __m256 t = _mm256_add_ps(u, _mm256_xor_ps(vSwapped, OddSign()));         // u - iv
    *a = _mm256_add_ps(*a, *c);
    *b = _mm256_add_ps(*b, *d);
    *c = Rotate(s, twiddles, twiddles + kFloatsPerStepGroup);
    *d = Rotate(t, twiddles + 2 * kFloatsPerStepGroup, twiddles + 3 * kFloatsPerStepGroup);
}

// One split-radix step over kPoints points in memory; kConjugate reads the operands conjugated.
template <int32_t kPoints, bool kConjugate>
inline void StepOf(float* x, const float* twiddles) {
    constexpr int32_t kQuarter = kPoints / 2;  // a quarter of the points, in floats
    const __m256 read = kConjugate ? OddSign() : _mm256_setzero_ps();
    for (int32_t f = 0; f < kQuarter; f += kFloatsPerStepGroup) {
        float* p = x + f;
        __m256 a = _mm256_loadu_ps(p);
        __m256 b = _mm256_loadu_ps(p + kQuarter);
        __m256 c = _mm256_loadu_ps(p + 2 * kQuarter);
        __m256 d = _mm256_loadu_ps(p + 3 * kQuarter);
        if (kConjugate) {
            a = _mm256_xor_ps(a, read);
            b = _mm256_xor_ps(b, read);
            c = _mm256_xor_ps(c, read);
            d = _mm256_xor_ps(d, read);
        }
        Butterflies(&a, &b, &c, &d, twiddles);
        twiddles += kTwiddleFloatsPerGroup;
        _mm256_storeu_ps(p, a);
        _mm256_storeu_ps(p + kQuarter, b);
        _mm256_storeu_ps(p + 2 * kQuarter, c);
        _mm256_storeu_ps(p + 3 * kQuarter, d);
    }
}

// Per 128-bit half (p0, p1): p0 + p1 and p0 - p1 (the two-point kernel) where `sixteenPoint`
// is clear in that half, and (p0 + i'...) the four-point kernel's second half otherwise:
// p0 - i p1 and p0 + i p1 as (p0r - p1i, p0i + p1r, p0r + p1i, p0i - p1r). Both are p0 twice
// plus p1 rearranged and sign-flipped.
PELVAR_FRAME_INLINE __m256 PairSums(__m256 v, __m256i order, __m256 signs) {
    const __m256 first = _mm256_castpd_ps(_mm256_movedup_pd(_mm256_castps_pd(v)));
    return _mm256_add_ps(first, _mm256_xor_ps(_mm256_permutevar_ps(v, order), signs));
}

// The four-point kernel of Kernel4Avx2 on one vector (a, b | c, d): (a + c, b + d | a - c,
// b - d), then the two-point kernel on the low half and the rotation pattern on the high one.
PELVAR_FRAME_INLINE __m256 Kernel4(__m256 v) {
    const __m256 swapped = _mm256_permute2f128_ps(v, v, 0x01);
    const __m256 sums = _mm256_add_ps(
        swapped, _mm256_xor_ps(v, SignMask(false, false, false, false, true, true, true, true)));
    return PairSums(sums, _mm256_setr_epi32(2, 3, 2, 3, 3, 2, 3, 2),
                    SignMask(false, false, true, true, true, false, false, true));
}

// The eight-point kernel of Kernel8Avx2 on two vectors (points 0-3, 4-7), in place.
PELVAR_FRAME_INLINE void Kernel8(__m256* low, __m256* high) {
    const __m256 sum = _mm256_add_ps(*low, *high);         // (a | b)
    const __m256 difference = _mm256_sub_ps(*low, *high);  // (u | v)
    const __m256 u = _mm256_permute2f128_ps(difference, difference, 0x00);
    const __m256 v = _mm256_permute2f128_ps(difference, difference, 0x11);
    // (iv | -iv), iv = (-vi, vr): s = u + iv and t = u - iv side by side.
    const __m256 iv = _mm256_xor_ps(_mm256_permute_ps(v, kSwapPairs),
                                    SignMask(true, false, true, false, false, true, false, true));
    const __m256 st = _mm256_add_ps(u, iv);
    // Rotations by e^(i pi/4) and e^(3i pi/4) of the halves' second points: (sr - si, si + sr)
    // / sqrt 2, and for t that times i.
    const __m256 sqrtHalf = _mm256_set1_ps(0.707106781186547524400844362104849039f);
    const __m256 halves =
        _mm256_mul_ps(sqrtHalf, _mm256_addsub_ps(st, _mm256_permute_ps(st, kSwapPairs)));
    const __m256 rotated =
        _mm256_xor_ps(_mm256_permutevar_ps(halves, _mm256_setr_epi32(0, 1, 2, 3, 1, 0, 3, 2)),
                      SignMask(false, false, false, false, true, false, true, false));
    const __m256 cd = _mm256_blend_ps(st, rotated, 0xCC);
    *low = Kernel4(sum);
    *high = PairSums(cd, _mm256_setr_epi32(2, 3, 2, 3, 2, 3, 2, 3),
                     SignMask(false, false, true, true, false, false, true, true));
}

// The step over kPoints points and the step of its half-length transform in one pass: groups
// f and f + L/8 of the first give the four operands of the second's group f (their a + c and
// b + d), which never leave the registers.
template <int32_t kPoints, bool kConjugate>
inline void TwoStepsOf(float* x, const float* twiddles, const float* halfTwiddles) {
    constexpr int32_t kQuarter = kPoints / 2;  // a quarter of the points, in floats
    constexpr int32_t kEighth = kQuarter / 2;  // the half-length step's quarter
    // The twiddles of the first step's groups from L/8 on.
    constexpr int32_t kSecondGroups = (kEighth / kFloatsPerStepGroup) * kTwiddleFloatsPerGroup;
    const __m256 read = kConjugate ? OddSign() : _mm256_setzero_ps();
    for (int32_t f = 0; f < kEighth; f += kFloatsPerStepGroup) {
        float* p = x + f;
        float* q = p + kEighth;
        __m256 a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + kQuarter);
        __m256 c = _mm256_loadu_ps(p + 2 * kQuarter), d = _mm256_loadu_ps(p + 3 * kQuarter);
        __m256 e = _mm256_loadu_ps(q), g = _mm256_loadu_ps(q + kQuarter);
        __m256 h = _mm256_loadu_ps(q + 2 * kQuarter), k = _mm256_loadu_ps(q + 3 * kQuarter);
        if (kConjugate) {
            a = _mm256_xor_ps(a, read);
            b = _mm256_xor_ps(b, read);
            c = _mm256_xor_ps(c, read);
            d = _mm256_xor_ps(d, read);
            e = _mm256_xor_ps(e, read);
            g = _mm256_xor_ps(g, read);
            h = _mm256_xor_ps(h, read);
            k = _mm256_xor_ps(k, read);
        }
        Butterflies(&a, &b, &c, &d, twiddles);
        Butterflies(&e, &g, &h, &k, twiddles + kSecondGroups);
        _mm256_storeu_ps(p + 2 * kQuarter, c);
        _mm256_storeu_ps(p + 3 * kQuarter, d);
        _mm256_storeu_ps(q + 2 * kQuarter, h);
        _mm256_storeu_ps(q + 3 * kQuarter, k);
        // The half-length step's group f: its operands sit at f, f + L/8, f + L/4, f + 3L/8.
        Butterflies(&a, &e, &b, &g, halfTwiddles);
        twiddles += kTwiddleFloatsPerGroup;
        halfTwiddles += kTwiddleFloatsPerGroup;
        _mm256_storeu_ps(p, a);
        _mm256_storeu_ps(q, e);
        _mm256_storeu_ps(p + kQuarter, b);
        _mm256_storeu_ps(q + kQuarter, g);
    }
}

// The 16-point sub-transform on four vectors: one step, then the eight-point kernel on the
// first half and the four-point kernel on each quarter of the second.
PELVAR_FRAME_INLINE void Sixteen(__m256* p0, __m256* p1, __m256* p2, __m256* p3,
                                 const float* twiddles) {
    Butterflies(p0, p1, p2, p3, twiddles);
    Kernel8(p0, p1);
    *p2 = Kernel4(*p2);
    *p3 = Kernel4(*p3);
}

// Twiddle floats of the steps longer than kPoints (the layout's offset of kPoints' step).
constexpr int32_t TwiddleOffset(int32_t points) {
    int32_t offset = 0;
    for (int32_t length = kFrameStepPoints; length > points; length /= 2)
        offset += (length / 16) * kTwiddleFloatsPerGroup;
    return offset;
}

// The points of a leaf as named vectors (an array of vectors would be copied through memory).
PELVAR_FRAME_INLINE __m256 Load(const float* x, int32_t vector) {
    return _mm256_loadu_ps(x + kFloatsPerStepGroup * vector);
}

constexpr auto kStoreVector = [](float* x, __m256 value) { _mm256_storeu_ps(x, value); };

// Stores before this point stay before it, loads after it stay after it (and are made), and
// the compiler schedules the code on either side apart.
PELVAR_FRAME_INLINE void KeepOrder() {
    __asm__ volatile("" ::: "memory");
}

__attribute__((noinline)) void Leaf16(float* x, const float* twiddles) {
    __m256 p0 = Load(x, 0), p1 = Load(x, 1), p2 = Load(x, 2), p3 = Load(x, 3);
    Sixteen(&p0, &p1, &p2, &p3, twiddles + TwiddleOffset(16));
    StoreConsecutive<kFloatsPerStepGroup>(x, kStoreVector, p0, p1, p2, p3);
}

// The 32-point sub-transform: its step (two groups), the 16-point transform of its first half
// and the eight-point kernel of each quarter of the second.
__attribute__((noinline)) void Leaf32(float* x, const float* twiddles) {
    __m256 p0 = Load(x, 0), p1 = Load(x, 1), p2 = Load(x, 2), p3 = Load(x, 3);
    __m256 p4 = Load(x, 4), p5 = Load(x, 5), p6 = Load(x, 6), p7 = Load(x, 7);
    const float* step = twiddles + TwiddleOffset(32);
    Butterflies(&p0, &p2, &p4, &p6, step);
    Butterflies(&p1, &p3, &p5, &p7, step + kTwiddleFloatsPerGroup);
    // The first half waits in memory while the second half's kernels run: the sixteen
    // registers do not hold all eight vectors, the kernels' temporaries and their constants,
    // and the compiler's own spills landed just before their reloads. For the same reason the
    // two eight-point kernels run one after the other, not interleaved.
    StoreConsecutive<kFloatsPerStepGroup>(x, kStoreVector, p0, p1, p2, p3);
    KeepOrder();
    Kernel8(&p4, &p5);
    StoreConsecutive<kFloatsPerStepGroup>(x + 4 * kFloatsPerStepGroup, kStoreVector, p4, p5);
    KeepOrder();
    Kernel8(&p6, &p7);
    StoreConsecutive<kFloatsPerStepGroup>(x + 6 * kFloatsPerStepGroup, kStoreVector, p6, p7);
    p0 = Load(x, 0), p1 = Load(x, 1), p2 = Load(x, 2), p3 = Load(x, 3);
    Sixteen(&p0, &p1, &p2, &p3, twiddles + TwiddleOffset(16));
    StoreConsecutive<kFloatsPerStepGroup>(x, kStoreVector, p0, p1, p2, p3);
}

// The recursion's leaves here: the 32- and 16-point transforms.
struct Avx2Leaves {
    static constexpr bool IsLeaf(int32_t points) { return points <= 32; }
    // Where the half-length transform is no leaf: its step is fused into this one.
    static constexpr bool FusesSteps(int32_t points) { return !IsLeaf(points / 2); }

    template <int32_t kPoints>
    static void Leaf(float* x, const float* twiddles) {
        if constexpr (kPoints == 32) {
            Leaf32(x, twiddles);
        } else {
            Leaf16(x, twiddles);
        }
    }

    template <int32_t kPoints, bool kConjugate>
    static void Step(float* x, const float* twiddles) {
        StepOf<kPoints, kConjugate>(x, twiddles + TwiddleOffset(kPoints));
    }

    template <int32_t kPoints, bool kConjugate>
    static void TwoSteps(float* x, const float* twiddles) {
        TwoStepsOf<kPoints, kConjugate>(x, twiddles + TwiddleOffset(kPoints),
                                        twiddles + TwiddleOffset(kPoints / 2));
    }
};

}  // namespace

static_assert(TwiddleOffset(8) == kFrameTwiddleFloats, "the layout's size");

void FrameStepsAvx2(float* data, const float* twiddles, bool conjugate) {
    SplitRadix<Avx2Leaves, kFrameStepPoints>(data, twiddles, conjugate);
}

}  // namespace pelvar

#endif
