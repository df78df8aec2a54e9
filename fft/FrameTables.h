// The tables' angles, and the frame transforms' tables (n = 1024, the audio path's length) as
// constants computed by the compiler, so that no engine or analyzer computes a sine on the
// audio path: the first transform of each owner copies them where it used to compute them.
//
// The constants are the floats nearest to the cosines and sines of the same long double
// angles the runtime tables take; the series below is accurate to a few units in the last
// place of long double, far finer than a float's rounding, so both round to the same floats
// (the tests compare them with tables computed at run time for a longer transform, whose every
// other entry has exactly the frame's angles).
#ifndef PELVAR_FFT_FRAMETABLES_H
#define PELVAR_FFT_FRAMETABLES_H

#include <cstdint>
#include <initializer_list>

namespace pelvar {

constexpr long double kQuarterPi = 0.785398163397448309615660845819875721L;

// Angle step of a table: pi/4 divided by half the table size, rounded to float. Entries are the
// floats nearest to cos/sin of its multiples (the products are exact in long double).
constexpr float TableStep(int32_t size) {
    return static_cast<float>(kQuarterPi / (0.5L * size));
}

// Complex table entry i (groups of four: cos 2gd, sin 2gd, cos 6gd, sin 6gd) and real table
// entry i (pairs cos kd, sin kd): the angle, and whether the entry is a cosine.
constexpr long double ComplexTableAngle(int32_t i, long double step) {
    return ((i % 4) < 2 ? 2 : 6) * static_cast<long double>(i / 4) * step;
}

constexpr long double RealTableAngle(int32_t i, long double step) {
    return static_cast<long double>(i / 2) * step;
}

constexpr bool IsCosineEntry(int32_t i) {
    return i % 2 == 0;
}

// Taylor series of cos and sin, for the tables' angles (below 2.5): 24 terms leave less than
// 1e-30 behind.
constexpr int32_t kSeriesTerms = 24;

constexpr long double CosineOrSine(long double x, bool cosine) {
    long double term = cosine ? 1.0L : x;
    long double sum = term;
    for (int32_t k = 1; k <= kSeriesTerms; ++k) {
        const int32_t first = cosine ? 2 * k - 1 : 2 * k;
        term *= -x * x / (static_cast<long double>(first) * (first + 1));
        sum += term;
    }
    return sum;
}

constexpr int32_t kFrameFloats = 1024;
constexpr int32_t kFrameTableFloats = kFrameFloats / 4;  // each of the two tables

struct FrameTables {
    float complex[kFrameTableFloats];
    float real[kFrameTableFloats];
    constexpr FrameTables() : complex(), real() {
        const long double step = TableStep(kFrameTableFloats);
        for (int32_t i = 0; i < kFrameTableFloats; ++i) {
            complex[i] =
                static_cast<float>(CosineOrSine(ComplexTableAngle(i, step), IsCosineEntry(i)));
            real[i] = static_cast<float>(CosineOrSine(RealTableAngle(i, step), IsCosineEntry(i)));
        }
    }
};

inline constexpr FrameTables kFrameTables{};

// The twiddles of every split-radix step of the frame transforms' 512-point complex stage, laid
// out for FrameStepsAvx2 (FftAvx2.h): per step length L = 512, 256, .. 16 and per group of
// four indices j, the real parts of w^j, each twice, their imaginary parts, then the same for
// w^3j. The values are those the general wide recursion gathers from the table on every call
// (BuildStepTwiddles in Fft.cpp): w^j and w^3j from the table's group j below the eighth
// circle, e^(i pi/4) and e^(3i pi/4) on it, the reflected angles above it, and for each
// shorter step every other twiddle of the one before.
constexpr int32_t kFrameStepPoints = kFrameFloats / 2;
constexpr int32_t kShortestWideStep = 16;
constexpr int32_t kFrameTwiddleFloats = 2016;

struct FrameStepTwiddles {
    alignas(32) float values[kFrameTwiddleFloats];

    // w^j (or w^3j when `cubed`) of the longest step, as (re, im) in `out`.
    static constexpr void Longest(int32_t j, bool cubed, float* out) {
        constexpr float kSqrtHalf = 0.707106781186547524400844362104849039f;
        constexpr int32_t kCount = kFrameStepPoints / 4;
        const float* table = kFrameTables.complex;
        if (j == 0) {
            out[0] = 1.0f;
            out[1] = 0.0f;
        } else if (j < kCount / 2) {
            out[0] = table[4 * j + (cubed ? 2 : 0)];
            out[1] = table[4 * j + (cubed ? 3 : 1)];
        } else if (j == kCount / 2) {
            out[0] = cubed ? -kSqrtHalf : kSqrtHalf;
            out[1] = kSqrtHalf;
        } else {
            const float* t = table + 4 * (kCount - j);  // the mirrored index
            out[0] = cubed ? -t[3] : t[1];
            out[1] = cubed ? -t[2] : t[0];
        }
    }

    constexpr FrameStepTwiddles() : values() {
        int32_t next = 0;
        int32_t spacing = 1;  // a step of L points uses every (512 / L)-th twiddle of the longest
        for (int32_t length = kFrameStepPoints; length >= kShortestWideStep;
             length /= 2, spacing *= 2) {
            for (int32_t group = 0; group < length / 4; group += 4) {
                for (bool cubed : {false, true}) {
                    for (int32_t part = 0; part < 2; ++part) {  // real parts, then imaginary
                        for (int32_t j = group; j < group + 4; ++j) {
                            float twiddle[2] = {};
                            Longest(j * spacing, cubed, twiddle);
                            values[next++] = twiddle[part];
                            values[next++] = twiddle[part];
                        }
                    }
                }
            }
        }
    }
};

inline constexpr FrameStepTwiddles kFrameStepTwiddles{};

// The same twiddles laid out for FrameStepsSse (FftSse.h), as the portable steps take them: per
// step length L = 512, 256, .. 32 and per pair of indices (j, j + 1), the real parts of w^j and
// w^(j+1), each twice, their imaginary parts, then the same for w^3j. Pairs holding j = 0 or
// j = L/8 are there too (their first lanes are the unit and eighth-circle butterflies, which
// take no twiddle). The 16-point kernel's two pairs follow, with its own constants for its
// general butterflies j = 1 and j = 3 (cos and sin of pi/8, the first lanes unused).
constexpr int32_t kFrameSseTwiddleFloats = 2016;

struct FrameSseStepTwiddles {
    alignas(16) float values[kFrameSseTwiddleFloats];

    constexpr FrameSseStepTwiddles() : values() {
        constexpr float kCosPi8 = 0.923879532511286756128183189396788933f;
        constexpr float kSinPi8 = 0.382683432365089771728459984030398866f;
        int32_t next = 0;
        int32_t spacing = 1;
        for (int32_t length = kFrameStepPoints; length >= 2 * kShortestWideStep;
             length /= 2, spacing *= 2) {
            for (int32_t pair = 0; pair < length / 4; pair += 2) {
                for (bool cubed : {false, true}) {
                    float first[2] = {}, second[2] = {};
                    FrameStepTwiddles::Longest(pair * spacing, cubed, first);
                    FrameStepTwiddles::Longest((pair + 1) * spacing, cubed, second);
                    for (int32_t part = 0; part < 2; ++part) {
                        values[next++] = first[part];
                        values[next++] = first[part];
                        values[next++] = second[part];
                        values[next++] = second[part];
                    }
                }
            }
        }
        // w^j, w^3j of j = 1 and of j = 3, each part four times.
        const float sixteen[2][4] = {{kCosPi8, kSinPi8, kSinPi8, kCosPi8},
                                     {kSinPi8, kCosPi8, -kCosPi8, -kSinPi8}};
        for (const auto& twiddles : sixteen) {
            for (float part : twiddles) {
                for (int32_t lane = 0; lane < 4; ++lane) values[next++] = part;
            }
        }
    }
};

inline constexpr FrameSseStepTwiddles kFrameSseStepTwiddles{};

// The real stage's twiddles of the frame length laid out for the SSE form: per pair (k, k + 1),
// k = 1, 3, .. N/4 - 1, the cosines (each twice) then the sines, the last pair's second being
// the middle pair's (sqrt 1/2, sqrt 1/2).
constexpr int32_t kFrameRealPairs = kFrameStepPoints / 4;
constexpr int32_t kFrameSseRealFloats = 4 * kFrameRealPairs;

struct FrameSseRealTwiddles {
    alignas(16) float values[kFrameSseRealFloats];

    constexpr FrameSseRealTwiddles() : values() {
        constexpr float kSqrtHalf = 0.707106781186547524400844362104849039f;
        int32_t next = 0;
        for (int32_t k = 1; k < kFrameRealPairs; k += 2) {
            for (int32_t part = 0; part < 2; ++part) {
                const float first = kFrameTables.real[2 * k + part];
                const float second =
                    k + 1 < kFrameRealPairs ? kFrameTables.real[2 * (k + 1) + part] : kSqrtHalf;
                values[next++] = first;
                values[next++] = first;
                values[next++] = second;
                values[next++] = second;
            }
        }
    }
};

inline constexpr FrameSseRealTwiddles kFrameSseRealTwiddles{};

}  // namespace pelvar

#endif
