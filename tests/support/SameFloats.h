#ifndef PELVAR_TESTS_SUPPORT_SAME_FLOATS_H
#define PELVAR_TESTS_SUPPORT_SAME_FLOATS_H

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace pelvar_test {

// Whether the portable code rounds every float operation to single precision, as the vector
// forms do. Not so on 32-bit x86 builds, where it runs on the x87 unit with wider
// intermediates (rounded to float only where the compiler stores them), so there the forms
// agree to single-precision rounding rather than to the bit.
constexpr bool kScalarInSinglePrecision = FLT_EVAL_METHOD == 0;

// The relative distance two results of the same sums may keep on such builds: a few roundings
// of a sum of some hundred terms.
constexpr float kWideIntermediateTolerance = 2e-5f;

// `count` floats of `got` against `want`: the same bits where the portable code rounds to
// single precision; elsewhere each within kWideIntermediateTolerance of the larger magnitude,
// with infinities and NaNs where `want` has them.
inline testing::AssertionResult SameFloats(const float* got, const float* want, int32_t count) {
    if (kScalarInSinglePrecision) {
        if (std::memcmp(got, want, sizeof(float) * static_cast<size_t>(count)) == 0) {
            return testing::AssertionSuccess();
        }
        for (int32_t i = 0; i < count; ++i) {
            if (std::memcmp(got + i, want + i, sizeof(float)) != 0) {
                return testing::AssertionFailure()
                       << "first difference at " << i << ": " << got[i] << " against " << want[i];
            }
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        const float g = got[i], w = want[i];
        const bool special = !std::isfinite(g) || !std::isfinite(w);
        const bool same = special ? (std::isnan(g) && std::isnan(w)) || g == w
                                  : std::fabs(g - w) <= kWideIntermediateTolerance *
                                                            std::fmax(std::fabs(g), std::fabs(w));
        if (!same) {
            return testing::AssertionFailure()
                   << "at " << i << ": " << g << " against " << w << " (beyond rounding)";
        }
    }
    return testing::AssertionSuccess();
}

}  // namespace pelvar_test

#endif
