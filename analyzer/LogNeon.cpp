// NEON natural logarithm for the log-spectrum pass, the same method as the AVX2 form: x = 2^e m
// with m in [sqrt(1/2), sqrt(2)); ln x = e ln 2 + ln m, ln m from the single-precision minimax
// polynomial in f = m - 1 (ln(1 + f) = f - f^2/2 + f^3 P(f)), ln 2 split into a part exact in
// float and a small correction. About one unit in the last place, rounding next to logf.
#include "analyzer/LogNeon.h"

#if PELVAR_HAVE_NEON

#include <arm_neon.h>

#include "analyzer/FrameMeasures.h"

namespace pelvar {

namespace {

constexpr int32_t kLanes = 4;
constexpr float kSqrtHalf = 0.707106781186547524f;
constexpr float kLn2High = 0.693359375f;  // exact in float
constexpr float kLn2Low = -2.12194440e-4f;
constexpr int32_t kPolynomialTerms = 9;
constexpr float kP[kPolynomialTerms] = {7.0376836292e-2f,  -1.1514610310e-1f, 1.1676998740e-1f,
                                        -1.2420140846e-1f, 1.4249322787e-1f,  -1.6668057665e-1f,
                                        2.0000714765e-1f,  -2.4999993993e-1f, 3.3333331174e-1f};
constexpr uint32_t kMantissaBits = 0x007FFFFFu;
constexpr uint32_t kHalfExponent = 0x3F000000u;  // the exponent field of 0.5
constexpr int32_t kMantissaWidth = 23;
constexpr int32_t kExponentOfHalf = 126;

inline float32x4_t Log(float32x4_t x) {
    const uint32x4_t bits = vreinterpretq_u32_f32(x);
    // Exponent and a mantissa in [0.5, 1).
    const int32x4_t exponent = vsubq_s32(vreinterpretq_s32_u32(vshrq_n_u32(bits, kMantissaWidth)),
                                         vdupq_n_s32(kExponentOfHalf));
    float32x4_t e = vcvtq_f32_s32(exponent);
    const float32x4_t m = vreinterpretq_f32_u32(
        vorrq_u32(vandq_u32(bits, vdupq_n_u32(kMantissaBits)), vdupq_n_u32(kHalfExponent)));
    // Into [sqrt(1/2), sqrt(2)): below sqrt(1/2) double m and take one from e.
    const uint32x4_t small = vcltq_f32(m, vdupq_n_f32(kSqrtHalf));
    e = vsubq_f32(e, vbslq_f32(small, vdupq_n_f32(1.0f), vdupq_n_f32(0.0f)));
    const float32x4_t f =
        vsubq_f32(vaddq_f32(m, vbslq_f32(small, m, vdupq_n_f32(0.0f))), vdupq_n_f32(1.0f));
    const float32x4_t z = vmulq_f32(f, f);
    float32x4_t p = vdupq_n_f32(kP[0]);
    for (int32_t i = 1; i < kPolynomialTerms; ++i) p = vfmaq_f32(vdupq_n_f32(kP[i]), p, f);
    float32x4_t y = vmulq_f32(vmulq_f32(p, f), z);
    y = vfmaq_n_f32(y, e, kLn2Low);
    y = vfmsq_n_f32(y, z, 0.5f);
    float32x4_t result = vaddq_f32(f, y);
    result = vfmaq_n_f32(result, e, kLn2High);
    // Infinities and NaNs come back as they are.
    const uint32x4_t special =
        vorrq_u32(vmvnq_u32(vceqq_f32(x, x)), vceqq_f32(x, vdupq_n_f32(__builtin_huge_valf())));
    return vbslq_f32(special, x, result);
}

}  // namespace

void AddOneAndLogNeon(float* magnitude, float* logMagnitude, int32_t count) {
    int32_t k = 0;
    for (; k + kLanes <= count; k += kLanes) {
        const float32x4_t x = vaddq_f32(vld1q_f32(magnitude + k), vdupq_n_f32(1.0f));
        vst1q_f32(magnitude + k, x);
        vst1q_f32(logMagnitude + k, Log(x));
    }
    AddOneAndLog(magnitude + k, logMagnitude + k, count - k);
}

}  // namespace pelvar

#endif
