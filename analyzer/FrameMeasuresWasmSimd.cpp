// WebAssembly SIMD twins of the analyzer's two scans, the four-lane forms of the AVX2 ones
// (FrameMeasuresAvx2.cpp, LogAvx2.cpp): comparisons only, so their results are exactly the
// scalar forms'.
#include "analyzer/FrameMeasuresWasmSimd.h"

#if PELVAR_HAVE_WASM_SIMD

#include <wasm_simd128.h>

#include "analyzer/PeakScanParts.h"

namespace pelvar {

namespace {

// Scans an autocorrelation for peaks and a log spectrum for its extremes, testing four
// neighbouring positions per step. The autocorrelation scan turns each step's lane masks into bit
// sets and passes them to one rules object, which carries its state from step to step and can end
// the loop. The log-spectrum scan instead keeps separate running extremes in each lane and reduces
// them to one result after the loop.
constexpr int32_t kLanes = 4;
constexpr int32_t kFirstBin = 2;
constexpr int32_t kEndBin = 300;  // bins 2..299

inline v128_t Load(const float* at) {
    return wasm_v128_load(at);
}

}  // namespace

int32_t CountAutocorrPeaksWasmSimd(const float* r, int32_t n, float threshold, int32_t* peakLags) {
    const int32_t end = n < kPeakScanLength ? n : kPeakScanLength;
    AutocorrPeakRules rules(threshold);
    int32_t i = kFirstAutocorrLag;
    bool going = true;
    // Four lags read r[i - 2 .. i + 5], within the n + 1 the contract allows.
    for (; going && i + kLanes <= end; i += kLanes) {
        const v128_t c = Load(r + i);
        const v128_t a2 = Load(r + i - 2);
        const v128_t a1 = Load(r + i - 1);
        const v128_t b1 = Load(r + i + 1);
        const v128_t b2 = Load(r + i + 2);
        // Ordered comparisons are false on a NaN, so a NaN at the lag or at a neighbour it is
        // compared with leaves the lag unmarked, with no separate fallback.
        const v128_t peak =
            wasm_v128_and(wasm_v128_and(wasm_v128_and(wasm_f32x4_gt(c, a2), wasm_f32x4_gt(c, a1)),
                                        wasm_v128_and(wasm_f32x4_gt(c, b1), wasm_f32x4_gt(c, b2))),
                          wasm_f32x4_gt(c, wasm_f32x4_splat(0.0f)));
        const v128_t valley =
            wasm_v128_and(wasm_v128_and(wasm_f32x4_lt(c, a2), wasm_f32x4_lt(c, a1)),
                          wasm_v128_and(wasm_f32x4_lt(c, b1), wasm_f32x4_lt(c, b2)));
        // Lane 0 becomes bit 0, so a peak at lag i + 2 and a valley at lag i give peaks = 4 and
        // marks = 5.
        const uint32_t peaks = wasm_i32x4_bitmask(peak);
        const uint32_t marks = peaks | wasm_i32x4_bitmask(valley);
        going = rules.VisitMarks(r, i, marks, peaks);
    }
    return FinishAutocorrPeaks(r, i, end, going, rules, peakLags);
}

float LogPeakValleyRangeWasmSimd(const float* v, int32_t* peakBin) {
    // Starting from zero means a peak at or below zero sets anyPeak but leaves its lane's bin at
    // -1.
    v128_t maxPeak = wasm_f32x4_splat(0.0f);
    v128_t peakAt = wasm_i32x4_splat(-1);
    v128_t minValley = wasm_f32x4_splat(kNoValleyYet);
    v128_t anyPeak = wasm_i32x4_splat(0);
    v128_t anyValley = wasm_i32x4_splat(0);
    const v128_t laneOffsets = wasm_i32x4_make(0, 1, 2, 3);
    // 298 bins: the last step's lanes past bin 299 read within v's 512 and are masked out.
    for (int32_t i = kFirstBin; i < kEndBin; i += kLanes) {
        const v128_t bins = wasm_i32x4_add(wasm_i32x4_splat(i), laneOffsets);
        // In the last step i is 298, so bins 298 and 299 pass while 300 and 301 can be neither
        // peak nor valley.
        const v128_t inside = wasm_i32x4_gt(wasm_i32x4_splat(kEndBin), bins);
        const v128_t c = Load(v + i);
        const v128_t left = Load(v + i - 1);
        const v128_t right = Load(v + i + 1);
        const v128_t peak =
            wasm_v128_and(inside, wasm_v128_and(wasm_f32x4_lt(left, c), wasm_f32x4_lt(right, c)));
        const v128_t valley =
            wasm_v128_and(inside, wasm_v128_and(wasm_f32x4_gt(left, c), wasm_f32x4_gt(right, c)));
        anyPeak = wasm_v128_or(anyPeak, peak);
        anyValley = wasm_v128_or(anyValley, valley);
        // Strictly greater, so equal peaks in a lane keep the earlier bin: 3.0 at bins 6 and 10
        // leaves 6.
        const v128_t higher = wasm_v128_and(peak, wasm_f32x4_gt(c, maxPeak));
        maxPeak = wasm_v128_bitselect(c, maxPeak, higher);
        peakAt = wasm_v128_bitselect(bins, peakAt, higher);
        const v128_t lower = wasm_v128_and(valley, wasm_f32x4_lt(c, minValley));
        minValley = wasm_v128_bitselect(c, minValley, lower);
    }
    alignas(16) float peaks[kLanes];
    alignas(16) int32_t at[kLanes];
    alignas(16) float valleys[kLanes];
    wasm_v128_store(peaks, maxPeak);
    wasm_v128_store(at, peakAt);
    wasm_v128_store(valleys, minValley);
    return CombinePeakValleyLanes(peaks, at, valleys, kLanes, wasm_v128_any_true(anyPeak),
                                  wasm_v128_any_true(anyValley), peakBin);
}

}  // namespace pelvar

#endif
