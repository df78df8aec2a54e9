// Index arithmetic shared by the transforms' forms: bit reversal, and where the real stage's
// runs of pairs lie.
#ifndef PELVAR_FFT_FFTINDEXING_H
#define PELVAR_FFT_FFTINDEXING_H

#include <cstdint>

namespace pelvar {

// `value` with its lowest `bits` bits in the opposite order.
constexpr int32_t ReverseBits(int32_t value, int32_t bits) {
    int32_t reversed = 0;
    for (int32_t bit = 0; bit < bits; ++bit) reversed |= ((value >> bit) & 1) << (bits - 1 - bit);
    return reversed;
}

// A permutation that is its own inverse, as the places that trade with another (first < second)
// and those that stay: item i in [0, count) sits at place(i) and goes to partner(i). The bit
// reversals walk such lists instead of computing indices.
template <int32_t kPairs, int32_t kStays>
struct TradePlan {
    int16_t pairs[kPairs][2];
    int16_t stays[kStays];

    template <typename Place, typename Partner>
    constexpr TradePlan(int32_t count, Place place, Partner partner) : pairs(), stays() {
        int32_t pairCount = 0;
        int32_t stayCount = 0;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t own = place(i), other = partner(i);
            if (own < other) {
                pairs[pairCount][0] = static_cast<int16_t>(own);
                pairs[pairCount][1] = static_cast<int16_t>(other);
                ++pairCount;
            } else if (own == other) {
                stays[stayCount++] = static_cast<int16_t>(own);
            }
        }
    }
};

// The split-radix recursion of a complex stage over kPoints points, driven at compile time: a
// step, then the half-length transform and the two quarter-length ones, down to the leaves of
// `Form` (a vector form's own kernels). Form::IsLeaf(points) says where the recursion stops,
// Form::Leaf<points> and Form::Step<points, conjugate> run a leaf and a step; where
// Form::FusesSteps(points), Form::TwoSteps<points, conjugate> runs the step and the half-length
// transform's step in one pass (the same butterflies, the half's operands kept in registers).
// `twiddles` is the form's layout for the whole recursion. Only the first step reads its
// operands conjugated.
template <typename Form, int32_t kPoints, bool kConjugate>
void SplitRadix(float* x, const float* twiddles) {
    if constexpr (Form::IsLeaf(kPoints)) {
        Form::template Leaf<kPoints>(x, twiddles);
    } else if constexpr (Form::FusesSteps(kPoints)) {
        constexpr int32_t kHalf = kPoints / 2;
        Form::template TwoSteps<kPoints, kConjugate>(x, twiddles);
        SplitRadix<Form, kHalf / 2, false>(x, twiddles);
        SplitRadix<Form, kHalf / 4, false>(x + kHalf, twiddles);
        SplitRadix<Form, kHalf / 4, false>(x + kHalf + kHalf / 2, twiddles);
        SplitRadix<Form, kPoints / 4, false>(x + kPoints, twiddles);
        SplitRadix<Form, kPoints / 4, false>(x + kPoints + kPoints / 2, twiddles);
    } else {
        Form::template Step<kPoints, kConjugate>(x, twiddles);
        SplitRadix<Form, kPoints / 2, false>(x, twiddles);
        SplitRadix<Form, kPoints / 4, false>(x + kPoints, twiddles);
        SplitRadix<Form, kPoints / 4, false>(x + kPoints + kPoints / 2, twiddles);
    }
}

template <typename Form, int32_t kPoints>
void SplitRadix(float* x, const float* twiddles, bool conjugate) {
    if (conjugate) {
        SplitRadix<Form, kPoints, true>(x, twiddles);
    } else {
        SplitRadix<Form, kPoints, false>(x, twiddles);
    }
}

// Stores `vectors` one after the other from x on, `kFloats` floats each, with `store` (a leaf's
// registers back to its points).
template <int32_t kFloats, typename Store, typename... Vectors>
inline void StoreConsecutive(float* x, Store store, Vectors... vectors) {
    int32_t index = 0;
    (store(x + kFloats * index++, vectors), ...);
}

// The real stage's pairs (k, N - k) and (N/2 - k, N/2 + k) for `count` consecutive k from k,
// as four runs of `count` complex values of the N = `points` values: lowA holds k .. and
// highB N/2 + k .. in the pairs' order, highA and lowB their partners in reverse.
struct RealPairRuns {
    float* lowA;
    float* highA;
    float* lowB;
    float* highB;
};

inline RealPairRuns RealPairRunsAt(float* data, int32_t points, int32_t k, int32_t count) {
    return {data + 2 * k, data + 2 * (points - k - (count - 1)),
            data + 2 * (points / 2 - k - (count - 1)), data + 2 * (points / 2 + k)};
}

}  // namespace pelvar

#endif
