// NEON twins of the analyzer's two scans, the four-lane forms of the AVX2 ones
// (FrameMeasuresAvx2.cpp, LogAvx2.cpp), sharing their rules and lane combination
// (PeakScanParts.h). The comparison masks become bit masks by summing lane weights.
#include "analyzer/FrameMeasuresNeon.h"

#if PELVAR_HAVE_NEON

#include <arm_neon.h>

#include "analyzer/PeakScanParts.h"

namespace pelvar {

namespace {

constexpr int32_t kLanes = 4;
constexpr int32_t kFirstBin = 2;
constexpr int32_t kEndBin = 300;  // bins 2..299

// Lane k of a comparison contributes bit k.
inline uint32_t Mask(uint32x4_t comparison) {
    const uint32x4_t bits = {1, 2, 4, 8};
    return vaddvq_u32(vandq_u32(comparison, bits));
}

}  // namespace

int32_t CountAutocorrPeaksNeon(const float* r, int32_t n, float threshold, int32_t* peakLags) {
    const int32_t end = n < kPeakScanLength ? n : kPeakScanLength;
    AutocorrPeakRules rules(threshold);
    int32_t i = kFirstAutocorrLag;
    bool going = true;
    // Four lags read r[i - 2 .. i + 5], within the n + 1 the contract allows.
    for (; going && i + kLanes <= end; i += kLanes) {
        const float32x4_t c = vld1q_f32(r + i);
        const float32x4_t a2 = vld1q_f32(r + i - 2);
        const float32x4_t a1 = vld1q_f32(r + i - 1);
        const float32x4_t b1 = vld1q_f32(r + i + 1);
        const float32x4_t b2 = vld1q_f32(r + i + 2);
        const uint32x4_t peak = vandq_u32(vandq_u32(vandq_u32(vcgtq_f32(c, a2), vcgtq_f32(c, a1)),
                                                    vandq_u32(vcgtq_f32(c, b1), vcgtq_f32(c, b2))),
                                          vcgtq_f32(c, vdupq_n_f32(0.0f)));
        const uint32x4_t valley = vandq_u32(vandq_u32(vcltq_f32(c, a2), vcltq_f32(c, a1)),
                                            vandq_u32(vcltq_f32(c, b1), vcltq_f32(c, b2)));
        const uint32_t peaks = Mask(peak);
        const uint32_t marks = peaks | Mask(valley);
        going = rules.VisitMarks(r, i, marks, peaks);
    }
    return FinishAutocorrPeaks(r, i, end, going, rules, peakLags);
}

float LogPeakValleyRangeNeon(const float* v, int32_t* peakBin) {
    float32x4_t maxPeak = vdupq_n_f32(0.0f);
    int32x4_t peakAt = vdupq_n_s32(-1);
    float32x4_t minValley = vdupq_n_f32(kNoValleyYet);
    uint32x4_t anyPeak = vdupq_n_u32(0);
    uint32x4_t anyValley = vdupq_n_u32(0);
    const int32x4_t laneOffsets = {0, 1, 2, 3};
    // 298 bins: the last step's lanes past bin 299 read within v's 512 and are masked out.
    for (int32_t i = kFirstBin; i < kEndBin; i += kLanes) {
        const int32x4_t bins = vaddq_s32(vdupq_n_s32(i), laneOffsets);
        const uint32x4_t inside = vcltq_s32(bins, vdupq_n_s32(kEndBin));
        const float32x4_t c = vld1q_f32(v + i);
        const float32x4_t left = vld1q_f32(v + i - 1);
        const float32x4_t right = vld1q_f32(v + i + 1);
        const uint32x4_t peak =
            vandq_u32(inside, vandq_u32(vcltq_f32(left, c), vcltq_f32(right, c)));
        const uint32x4_t valley =
            vandq_u32(inside, vandq_u32(vcgtq_f32(left, c), vcgtq_f32(right, c)));
        anyPeak = vorrq_u32(anyPeak, peak);
        anyValley = vorrq_u32(anyValley, valley);
        const uint32x4_t higher = vandq_u32(peak, vcgtq_f32(c, maxPeak));
        maxPeak = vbslq_f32(higher, c, maxPeak);
        peakAt = vbslq_s32(higher, bins, peakAt);
        const uint32x4_t lower = vandq_u32(valley, vcltq_f32(c, minValley));
        minValley = vbslq_f32(lower, c, minValley);
    }
    float peaks[kLanes];
    int32_t at[kLanes];
    float valleys[kLanes];
    vst1q_f32(peaks, maxPeak);
    vst1q_s32(at, peakAt);
    vst1q_f32(valleys, minValley);
    return CombinePeakValleyLanes(peaks, at, valleys, kLanes, vmaxvq_u32(anyPeak) != 0,
                                  vmaxvq_u32(anyValley) != 0, peakBin);
}

}  // namespace pelvar

#endif
