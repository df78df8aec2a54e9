// SSE twins of the analyzer's scans (FrameMeasuresSse.h), four lanes wide, built as their AVX2
// forms are (FrameMeasuresAvx2.cpp, LogAvx2.cpp, FramePassesAvx2.cpp), with selections made of
// and/andnot/or and the peak bins carried as floats (exact: bins are below 2^24).
#include "analyzer/FrameMeasuresSse.h"

#if PELVAR_HAVE_SSE

#include <xmmintrin.h>
#if PELVAR_HAVE_SPECTRUM_SSE2
#include <emmintrin.h>
#endif

#include <cmath>
#include <cstring>

#include "analyzer/FrameMeasures.h"
#include "analyzer/PeakScanParts.h"

namespace pelvar {

namespace {

constexpr int32_t kLanes = 4;

inline __m128 Select(__m128 mask, __m128 chosen, __m128 otherwise) {
    return _mm_or_ps(_mm_and_ps(mask, chosen), _mm_andnot_ps(mask, otherwise));
}

// Peak and valley bits of lags i..i+3 against the largest and smallest of their neighbours;
// the exact five-point tests where any value the tests read is a NaN.
inline void MarkLags(const float* r, int32_t i, uint32_t* peaks, uint32_t* marks) {
    const __m128 a2 = _mm_loadu_ps(r + i - 2);
    const __m128 a1 = _mm_loadu_ps(r + i - 1);
    const __m128 b1 = _mm_loadu_ps(r + i + 1);
    const __m128 b2 = _mm_loadu_ps(r + i + 2);
    const __m128 c = _mm_loadu_ps(r + i);
    const __m128 zero = _mm_setzero_ps();
    const __m128 highest = _mm_max_ps(_mm_max_ps(a2, a1), _mm_max_ps(b1, b2));
    const __m128 lowest = _mm_min_ps(_mm_min_ps(a2, a1), _mm_min_ps(b1, b2));
    // Above the largest neighbour and above zero: above the larger of the two.
    *peaks = static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpgt_ps(c, _mm_max_ps(highest, zero))));
    *marks = *peaks | static_cast<uint32_t>(_mm_movemask_ps(_mm_cmplt_ps(c, lowest)));
    // a2 and b2 together cover every value the tests read; a NaN among them can only have
    // added marks.
    if (*marks == 0 || _mm_movemask_ps(_mm_cmpunord_ps(a2, b2)) == 0) return;
    const __m128 peak = _mm_and_ps(_mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(c, a2), _mm_cmpgt_ps(c, a1)),
                                              _mm_and_ps(_mm_cmpgt_ps(c, b1), _mm_cmpgt_ps(c, b2))),
                                   _mm_cmpgt_ps(c, zero));
    const __m128 valley = _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(c, a2), _mm_cmplt_ps(c, a1)),
                                     _mm_and_ps(_mm_cmplt_ps(c, b1), _mm_cmplt_ps(c, b2)));
    *peaks = static_cast<uint32_t>(_mm_movemask_ps(peak));
    *marks = *peaks | static_cast<uint32_t>(_mm_movemask_ps(valley));
}

}  // namespace

int32_t CountAutocorrPeaksSse(const float* r, int32_t n, float threshold, int32_t* peakLags) {
    const int32_t end = n < kPeakScanLength ? n : kPeakScanLength;
    AutocorrPeakRules rules(threshold);
    int32_t i = kFirstAutocorrLag;
    bool going = true;
    // The marks of lags i..i+count-1 (count a multiple of four, up to 32) as one bit set.
    const auto mark = [r](int32_t i, int32_t count, uint32_t* peaks, uint32_t* marks) {
        *peaks = 0;
        *marks = 0;
        for (int32_t k = 0; k < count; k += kLanes) {
            uint32_t p = 0, m = 0;
            MarkLags(r, i + k, &p, &m);
            *peaks |= p << k;
            *marks |= m << k;
        }
    };
    // Sixteen lags a round, then eight: they read r[i - 2 .. i + 2 + lags], within the n + 1
    // the contract allows.
    for (; going && i + 4 * kLanes <= end; i += 4 * kLanes) {
        uint32_t peaks, marks;
        mark(i, 4 * kLanes, &peaks, &marks);
        if (marks != 0) going = rules.VisitMarks(r, i, marks, peaks);
    }
    if (going && i + 2 * kLanes <= end) {
        uint32_t peaks, marks;
        mark(i, 2 * kLanes, &peaks, &marks);
        going = rules.VisitMarks(r, i, marks, peaks);
        i += 2 * kLanes;
    }
    return FinishAutocorrPeaks(r, i, end, going, rules, peakLags);
}

// Lane by lane the scan of the scalar form, merged as in the AVX2 form; the last step overlaps
// the one before it, which changes nothing (see LogPeakValleyRangeAvx2).
float LogPeakValleyRangeSse(const float* v, int32_t* peakBin) {
    constexpr int32_t kFirst = 2;
    constexpr int32_t kEnd = 300;  // bins 2..299
    constexpr int32_t kLast = kEnd - kLanes;
    __m128 maxPeak = _mm_setzero_ps();
    __m128 peakAt = _mm_set1_ps(-1.0f);
    __m128 minValley = _mm_set1_ps(kNoValleyYet);
    __m128 anyPeak = _mm_setzero_ps();
    __m128 anyValley = _mm_setzero_ps();
    const __m128 noValley = _mm_set1_ps(kNoValleyYet);
    const auto step = [&](int32_t i, __m128 bins) {
        const __m128 c = _mm_loadu_ps(v + i);
        const __m128 left = _mm_loadu_ps(v + i - 1);
        const __m128 right = _mm_loadu_ps(v + i + 1);
        const __m128 peak = _mm_and_ps(_mm_cmplt_ps(left, c), _mm_cmplt_ps(right, c));
        const __m128 valley = _mm_and_ps(_mm_cmpgt_ps(left, c), _mm_cmpgt_ps(right, c));
        anyPeak = _mm_or_ps(anyPeak, peak);
        anyValley = _mm_or_ps(anyValley, valley);
        const __m128 higher = _mm_and_ps(peak, _mm_cmpgt_ps(c, maxPeak));
        maxPeak = Select(higher, c, maxPeak);
        peakAt = Select(higher, bins, peakAt);
        // A valley is never a NaN, and on a tie the minimum keeps the earlier value.
        minValley = _mm_min_ps(Select(valley, c, noValley), minValley);
    };
    const __m128 laneOffsets = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
    __m128 bins = _mm_add_ps(_mm_set1_ps(static_cast<float>(kFirst)), laneOffsets);
    for (int32_t i = kFirst; i < kLast; i += kLanes) {
        step(i, bins);
        bins = _mm_add_ps(bins, _mm_set1_ps(static_cast<float>(kLanes)));
    }
    step(kLast, _mm_add_ps(_mm_set1_ps(static_cast<float>(kLast)), laneOffsets));
    alignas(16) float peaks[kLanes];
    alignas(16) float atBins[kLanes];
    alignas(16) float valleys[kLanes];
    _mm_store_ps(peaks, maxPeak);
    _mm_store_ps(atBins, peakAt);
    _mm_store_ps(valleys, minValley);
    int32_t at[kLanes];
    for (int32_t lane = 0; lane < kLanes; ++lane) at[lane] = static_cast<int32_t>(atBins[lane]);
    return CombinePeakValleyLanes(peaks, at, valleys, kLanes, _mm_movemask_ps(anyPeak) != 0,
                                  _mm_movemask_ps(anyValley) != 0, peakBin);
}

float PeriodicityPeakSse(const float* r) {
    // The first negative lag, eight lags per test.
    int32_t m = 1;
    int32_t firstNegative = kSpectrumBins;
    const __m128 zero = _mm_setzero_ps();
    for (; m + 2 * kLanes <= kSpectrumBins; m += 2 * kLanes) {
        const int mask = _mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(r + m), zero)) |
                         (_mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(r + m + kLanes), zero)) << 4);
        if (mask != 0) {
            firstNegative = m + __builtin_ctz(static_cast<unsigned>(mask));
            break;
        }
    }
    if (firstNegative == kSpectrumBins) firstNegative = FirstNegativeLagFrom(r, m);
    if (firstNegative == kSpectrumBins) return kNoPeriodicity;
    // max(value, best) keeps best when value is NaN, as the scalar comparison does.
    __m128 best = _mm_set1_ps(kNoPeriodicity);
    __m128 other = best;
    m = firstNegative;
    for (; m + 2 * kLanes <= kSpectrumBins; m += 2 * kLanes) {
        best = _mm_max_ps(_mm_loadu_ps(r + m), best);
        other = _mm_max_ps(_mm_loadu_ps(r + m + kLanes), other);
    }
    alignas(16) float lanes[2 * kLanes];
    _mm_store_ps(lanes, best);
    _mm_store_ps(lanes + kLanes, other);
    return FinishPeriodicityPeak(r, lanes, 2 * kLanes, m);
}

#if PELVAR_HAVE_SPECTRUM_SSE2

namespace {

// Bins k..k+3 of a packed spectrum (for k = 0 lane 0 is the sum of DC and Nyquist): their
// powers, each the double sum of two exact squares rounded once to float as the scalar form
// does, into the power slots 2k..2k+7 with zero imaginary slots; their magnitudes returned.
inline __m128 PowersAndMagnitudes(const float* spectrum, int32_t k, float* power) {
    const __m128 low = _mm_loadu_ps(spectrum + 2 * k);
    const __m128 high = _mm_loadu_ps(spectrum + 2 * k + kLanes);
    const auto pairPowers = [](__m128 bins) {
        const __m128d a = _mm_cvtps_pd(bins);
        const __m128d b = _mm_cvtps_pd(_mm_movehl_ps(bins, bins));
        const __m128d a2 = _mm_mul_pd(a, a);
        const __m128d b2 = _mm_mul_pd(b, b);
        return _mm_cvtpd_ps(_mm_add_pd(_mm_unpacklo_pd(a2, b2), _mm_unpackhi_pd(a2, b2)));
    };
    const __m128 p = _mm_movelh_ps(pairPowers(low), pairPowers(high));
    _mm_storeu_ps(power + 2 * k, _mm_unpacklo_ps(p, _mm_setzero_ps()));
    _mm_storeu_ps(power + 2 * k + kLanes, _mm_unpackhi_ps(p, _mm_setzero_ps()));
    return _mm_sqrt_ps(p);
}

}  // namespace

void MeasureSpectrumSse2(const float* spectrum, float* power, float* magnitude,
                         float* plainMagnitude, float* logMagnitude) {
    for (int32_t k = 0; k < kSpectrumBins; k += kLanes) {
        const __m128 m = PowersAndMagnitudes(spectrum, k, power);
        _mm_storeu_ps(plainMagnitude + k, m);
        _mm_storeu_ps(magnitude + k, m);
    }
    // Bin 0 is the DC entry alone, the Nyquist entry has a power slot only, and the top bin is
    // never computed.
    const double dc = spectrum[0];
    const double nyquist = spectrum[1];
    power[0] = static_cast<float>(dc * dc);
    power[1] = static_cast<float>(nyquist * nyquist);
    plainMagnitude[0] = magnitude[0] = std::fabs(spectrum[0]);
    power[2 * (kSpectrumBins - 1)] = 0.0f;
    plainMagnitude[kSpectrumBins - 1] = magnitude[kSpectrumBins - 1] = 0.0f;
    AddOneAndLog(magnitude, logMagnitude, kLogBins);
    std::memset(logMagnitude + kLogBins, 0, (kSpectrumBins - kLogBins) * sizeof(float));
}

#endif

}  // namespace pelvar

#endif
