// SSE complex stage of the frame transforms (512 points): every split-radix step and fixed
// kernel of the portable recursion (SplitStep, Kernel16, Kernel8, Kernel4 and Kernel2 in
// Fft.cpp), two butterflies per 128-bit vector, driven at compile time, with the 16-point
// kernels and the eight-point ones in registers and the twiddles from a layout made by the
// compiler (kFrameSseStepTwiddles in FrameTables.h).
//
// Every value is the portable form's expression on the same operands, lane by lane: a
// subtraction is the addition of the negated operand (a sign flip, exact), the two products of
// a rotated component are added in either order (addition commutes exactly), the unit and
// eighth-circle butterflies keep their own expressions (no product, or the sqrt 1/2 factor on
// the sum), and there is no fused multiply-add; so the results are the portable form's to the
// bit. SSE1 only (this file is also the 32-bit x86 build's SSE form).
#include "fft/FftSse.h"

#if PELVAR_HAVE_SSE

#include <xmmintrin.h>

#include "fft/FftIndexing.h"
#include "fft/FrameTables.h"

namespace pelvar {

namespace {

constexpr int32_t kFloatsPerVector = 4;
constexpr int32_t kTwiddleFloatsPerPair = 4 * kFloatsPerVector;  // w re, w im, w3 re, w3 im
constexpr float kSqrtHalf = 0.707106781186547524400844362104849039f;

inline __m128 Signs(bool first, bool second, bool third, bool fourth) {
    return _mm_setr_ps(first ? -0.0f : 0.0f, second ? -0.0f : 0.0f, third ? -0.0f : 0.0f,
                       fourth ? -0.0f : 0.0f);
}

inline __m128 EvenSign() {
    return Signs(true, false, true, false);
}

inline __m128 OddSign() {
    return Signs(false, true, false, true);
}

inline __m128 SwapPairs(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));
}

// The first value of `first` and the second of `second`.
inline __m128 FirstThenSecond(__m128 first, __m128 second) {
    return _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 2, 1, 0));
}

// (x, y) * (wr, wi) = (x wr - y wi, x wi + y wr) for two values, given (wr, wr) and (wi, wi)
// per value.
inline __m128 Rotate(__m128 v, const float* realParts, const float* imaginaryParts) {
    return _mm_add_ps(
        _mm_mul_ps(v, _mm_load_ps(realParts)),
        _mm_xor_ps(_mm_mul_ps(SwapPairs(v), _mm_load_ps(imaginaryParts)), EvenSign()));
}

// The eighth-circle butterfly's outputs from its s and t: (sqrt 1/2 (sr - si), sqrt 1/2
// (sr + si)) and (-sqrt 1/2 (tr + ti), sqrt 1/2 (tr - ti)), for both values of each vector.
inline void Eighth(__m128 s, __m128 t, __m128* rotatedS, __m128* rotatedT) {
    const __m128 sqrtHalf = _mm_set1_ps(kSqrtHalf);
    const __m128 sReal = _mm_shuffle_ps(s, s, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128 sImaginary = _mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 1, 1));
    *rotatedS = _mm_mul_ps(sqrtHalf, _mm_add_ps(sReal, _mm_xor_ps(sImaginary, EvenSign())));
    const __m128 tReal = _mm_shuffle_ps(t, t, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128 tImaginary = _mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 3, 1, 1));
    *rotatedT = _mm_xor_ps(
        _mm_mul_ps(sqrtHalf, _mm_add_ps(tReal, _mm_xor_ps(tImaginary, OddSign()))), EvenSign());
}

// What the first lane of a pair of butterflies is: a general one like the second, the unit
// one (j = 0) or the eighth-circle one (j = L/8).
enum class FirstLane { kGeneral, kUnit, kEighth };

// Two butterflies on operands in registers: a, b take a + c and b + d; c, d the rotated
// u + iv and u - iv.
template <FirstLane kFirst>
inline void Butterflies(__m128* a, __m128* b, __m128* c, __m128* d, const float* twiddles) {
    const __m128 u = _mm_sub_ps(*a, *c);
    const __m128 vSwapped = SwapPairs(_mm_sub_ps(*b, *d));             // (vi, vr)
    const __m128 s = _mm_add_ps(u, _mm_xor_ps(vSwapped, EvenSign()));  // (ur - vi, ui + vr)
    const __m128 t = _mm_add_ps(u, _mm_xor_ps(vSwapped, OddSign()));   // (ur + vi, ui - vr)
    *a = _mm_add_ps(*a, *c);
    *b = _mm_add_ps(*b, *d);
    const __m128 rotatedS = Rotate(s, twiddles, twiddles + kFloatsPerVector);
    const __m128 rotatedT =
        Rotate(t, twiddles + 2 * kFloatsPerVector, twiddles + 3 * kFloatsPerVector);
    if (kFirst == FirstLane::kGeneral) {
        *c = rotatedS;
        *d = rotatedT;
    } else if (kFirst == FirstLane::kUnit) {
        *c = FirstThenSecond(s, rotatedS);
        *d = FirstThenSecond(t, rotatedT);
    } else {
        __m128 eighthS, eighthT;
        Eighth(s, t, &eighthS, &eighthT);
        *c = FirstThenSecond(eighthS, rotatedS);
        *d = FirstThenSecond(eighthT, rotatedT);
    }
}

// The eight-point kernel's step: the unit butterfly and the eighth-circle one side by side.
inline void UnitAndEighth(__m128* a, __m128* b, __m128* c, __m128* d) {
    const __m128 u = _mm_sub_ps(*a, *c);
    const __m128 vSwapped = SwapPairs(_mm_sub_ps(*b, *d));
    const __m128 s = _mm_add_ps(u, _mm_xor_ps(vSwapped, EvenSign()));
    const __m128 t = _mm_add_ps(u, _mm_xor_ps(vSwapped, OddSign()));
    *a = _mm_add_ps(*a, *c);
    *b = _mm_add_ps(*b, *d);
    __m128 eighthS, eighthT;
    Eighth(s, t, &eighthS, &eighthT);
    *c = FirstThenSecond(s, eighthS);
    *d = FirstThenSecond(t, eighthT);
}

// The two-point kernel on (p, q): (p + q, p - q).
inline __m128 Kernel2(__m128 v) {
    return _mm_add_ps(
        _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 1, 0)),
        _mm_xor_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 2, 3, 2)), Signs(false, false, true, true)));
}

// The four-point kernel on (a, b) and (c, d): the unit butterfly, then the two-point kernel
// on its first half.
inline void Kernel4(__m128* first, __m128* second) {
    const __m128 sum = _mm_add_ps(*first, *second);         // (a + c, b + d)
    const __m128 difference = _mm_sub_ps(*first, *second);  // (u, v)
    *first = Kernel2(sum);
    // (ur - vi, ui + vr, ur + vi, ui - vr)
    *second = _mm_add_ps(_mm_shuffle_ps(difference, difference, _MM_SHUFFLE(1, 0, 1, 0)),
                         _mm_xor_ps(_mm_shuffle_ps(difference, difference, _MM_SHUFFLE(2, 3, 2, 3)),
                                    Signs(true, false, false, true)));
}

// The eight-point kernel on points 0-1, 2-3, 4-5, 6-7.
inline void Kernel8(__m128* p0, __m128* p1, __m128* p2, __m128* p3) {
    UnitAndEighth(p0, p1, p2, p3);
    Kernel4(p0, p1);
    *p2 = Kernel2(*p2);
    *p3 = Kernel2(*p3);
}

inline __m128 Load(const float* x, int32_t vector) {
    return _mm_loadu_ps(x + kFloatsPerVector * vector);
}

constexpr auto kStoreVector = [](float* x, __m128 value) { _mm_storeu_ps(x, value); };

// Twiddle floats of the steps longer than kPoints (the layout's offset of kPoints' step).
constexpr int32_t TwiddleOffset(int32_t points) {
    int32_t offset = 0;
    for (int32_t length = kFrameStepPoints; length > points; length /= 2)
        offset += (length / 8) * kTwiddleFloatsPerPair;
    return offset;
}

static_assert(TwiddleOffset(8) == kFrameSseTwiddleFloats, "the layout's size");

// The 16-point kernel, in registers.
void Sixteen(float* x, const float* twiddles) {
    __m128 p0 = Load(x, 0), p1 = Load(x, 1), p2 = Load(x, 2), p3 = Load(x, 3);
    __m128 p4 = Load(x, 4), p5 = Load(x, 5), p6 = Load(x, 6), p7 = Load(x, 7);
    const float* step = twiddles + TwiddleOffset(16);
    Butterflies<FirstLane::kUnit>(&p0, &p2, &p4, &p6, step);
    Butterflies<FirstLane::kEighth>(&p1, &p3, &p5, &p7, step + kTwiddleFloatsPerPair);
    Kernel8(&p0, &p1, &p2, &p3);
    Kernel4(&p4, &p5);
    Kernel4(&p6, &p7);
    StoreConsecutive<kFloatsPerVector>(x, kStoreVector, p0, p1, p2, p3, p4, p5, p6, p7);
}

void Eight(float* x) {
    __m128 p0 = Load(x, 0), p1 = Load(x, 1), p2 = Load(x, 2), p3 = Load(x, 3);
    Kernel8(&p0, &p1, &p2, &p3);
    StoreConsecutive<kFloatsPerVector>(x, kStoreVector, p0, p1, p2, p3);
}

// Reads four operands of a step from p on, a quarter (kQuarter floats) apart, conjugated when
// asked.
template <int32_t kQuarter, bool kConjugate>
inline void LoadOperands(const float* p, __m128* a, __m128* b, __m128* c, __m128* d) {
    *a = _mm_loadu_ps(p);
    *b = _mm_loadu_ps(p + kQuarter);
    *c = _mm_loadu_ps(p + 2 * kQuarter);
    *d = _mm_loadu_ps(p + 3 * kQuarter);
    if (kConjugate) {
        *a = _mm_xor_ps(*a, OddSign());
        *b = _mm_xor_ps(*b, OddSign());
        *c = _mm_xor_ps(*c, OddSign());
        *d = _mm_xor_ps(*d, OddSign());
    }
}

// The butterflies of pairs [from, to) of a step over kPoints points in memory.
template <int32_t kPoints, bool kConjugate, FirstLane kFirst>
inline void StepPairs(float* x, const float* twiddles, int32_t from, int32_t to) {
    constexpr int32_t kQuarter = kPoints / 2;  // a quarter of the points, in floats
    twiddles += kTwiddleFloatsPerPair * from;
    for (int32_t pair = from; pair < to; ++pair, twiddles += kTwiddleFloatsPerPair) {
        float* p = x + kFloatsPerVector * pair;
        __m128 a, b, c, d;
        LoadOperands<kQuarter, kConjugate>(p, &a, &b, &c, &d);
        Butterflies<kFirst>(&a, &b, &c, &d, twiddles);
        _mm_storeu_ps(p, a);
        _mm_storeu_ps(p + kQuarter, b);
        _mm_storeu_ps(p + 2 * kQuarter, c);
        _mm_storeu_ps(p + 3 * kQuarter, d);
    }
}

// One split-radix step over kPoints points: the pair holding j = 0, the general pairs, the
// pair holding j = L/8, the general pairs after it.
template <int32_t kPoints, bool kConjugate>
void StepOf(float* x, const float* twiddles) {
    constexpr int32_t kPairs = kPoints / 8;
    StepPairs<kPoints, kConjugate, FirstLane::kUnit>(x, twiddles, 0, 1);
    StepPairs<kPoints, kConjugate, FirstLane::kGeneral>(x, twiddles, 1, kPairs / 2);
    StepPairs<kPoints, kConjugate, FirstLane::kEighth>(x, twiddles, kPairs / 2, kPairs / 2 + 1);
    StepPairs<kPoints, kConjugate, FirstLane::kGeneral>(x, twiddles, kPairs / 2 + 1, kPairs);
}

// Pairs [from, to) of the step over kPoints points and of its half-length transform's step in
// one pass: pairs p and p + L/16 of the first give the operands of the second's pair p, which
// stay in registers. The template arguments say which butterfly each first lane is.
template <int32_t kPoints, bool kConjugate, FirstLane kFirst, FirstLane kSecond, FirstLane kHalf>
inline void TwoStepPairs(float* x, const float* twiddles, const float* halfTwiddles, int32_t from,
                         int32_t to) {
    constexpr int32_t kQuarter = kPoints / 2;  // a quarter of the points, in floats
    constexpr int32_t kEighth = kQuarter / 2;  // the half-length step's quarter
    // The twiddles of the first step's pairs from L/16 on.
    constexpr int32_t kSecondPairs = (kEighth / kFloatsPerVector) * kTwiddleFloatsPerPair;
    twiddles += kTwiddleFloatsPerPair * from;
    halfTwiddles += kTwiddleFloatsPerPair * from;
    for (int32_t pair = from; pair < to;
         ++pair, twiddles += kTwiddleFloatsPerPair, halfTwiddles += kTwiddleFloatsPerPair) {
        float* p = x + kFloatsPerVector * pair;
        float* q = p + kEighth;
        __m128 a, b, c, d, e, g, h, k;
        LoadOperands<kQuarter, kConjugate>(p, &a, &b, &c, &d);
        LoadOperands<kQuarter, kConjugate>(q, &e, &g, &h, &k);
        Butterflies<kFirst>(&a, &b, &c, &d, twiddles);
        Butterflies<kSecond>(&e, &g, &h, &k, twiddles + kSecondPairs);
        _mm_storeu_ps(p + 2 * kQuarter, c);
        _mm_storeu_ps(p + 3 * kQuarter, d);
        _mm_storeu_ps(q + 2 * kQuarter, h);
        _mm_storeu_ps(q + 3 * kQuarter, k);
        Butterflies<kHalf>(&a, &e, &b, &g, halfTwiddles);
        _mm_storeu_ps(p, a);
        _mm_storeu_ps(q, e);
        _mm_storeu_ps(p + kQuarter, b);
        _mm_storeu_ps(q + kQuarter, g);
    }
}

// The two steps: the first's unit and eighth-circle pairs meet the half's unit pair at pair 0;
// the half's eighth-circle pair is pair L/32.
template <int32_t kPoints, bool kConjugate>
void TwoStepsOf(float* x, const float* twiddles, const float* halfTwiddles) {
    constexpr int32_t kHalfPairs = kPoints / 16;
    constexpr FirstLane kAny = FirstLane::kGeneral;
    TwoStepPairs<kPoints, kConjugate, FirstLane::kUnit, FirstLane::kEighth, FirstLane::kUnit>(
        x, twiddles, halfTwiddles, 0, 1);
    TwoStepPairs<kPoints, kConjugate, kAny, kAny, kAny>(x, twiddles, halfTwiddles, 1,
                                                        kHalfPairs / 2);
    TwoStepPairs<kPoints, kConjugate, kAny, kAny, FirstLane::kEighth>(
        x, twiddles, halfTwiddles, kHalfPairs / 2, kHalfPairs / 2 + 1);
    TwoStepPairs<kPoints, kConjugate, kAny, kAny, kAny>(x, twiddles, halfTwiddles,
                                                        kHalfPairs / 2 + 1, kHalfPairs);
}

// The recursion's leaves here: the 16- and eight-point kernels.
struct SseLeaves {
    static constexpr bool IsLeaf(int32_t points) { return points <= 16; }
    // Where the half-length transform is no leaf: its step is fused into this one.
    static constexpr bool FusesSteps(int32_t points) { return !IsLeaf(points / 2); }

    template <int32_t kPoints>
    static void Leaf(float* x, const float* twiddles) {
        if constexpr (kPoints == 16) {
            Sixteen(x, twiddles);
        } else {
            Eight(x);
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

void FrameStepsSse(float* data, bool conjugate) {
    SplitRadix<SseLeaves, kFrameStepPoints>(data, kFrameSseStepTwiddles.values, conjugate);
}

}  // namespace pelvar

#endif
