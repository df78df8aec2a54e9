// AVX2 twins of the engine's intake. The input pairs: a 32-bit lane of eight loaded pairs holds
// the first channel's sample in its low half and the second's in its high half, so arithmetic
// shifts give both channels' samples in order, which convert to float exactly. The window:
// the same single-precision products; the level's four double sums, one per lane of four
// samples, take each group of four in the order MeanAbsLevel does; both channels' frames go
// through one loop, two chains of sums side by side.
#include "engine/FrameIntake.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

#include "engine/StrideRuns.h"
#include "platform/FrameGeometry.h"

namespace pelvar {

namespace {

constexpr int32_t kLanes = 8;
constexpr int32_t kDoubleLanes = 4;

inline __m256d AddMagnitudes(__m256d sums, __m256 x) {
    const __m256 magnitudes = _mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
    sums = _mm256_add_pd(sums, _mm256_cvtps_pd(_mm256_castps256_ps128(magnitudes)));
    return _mm256_add_pd(sums, _mm256_cvtps_pd(_mm256_extractf128_ps(magnitudes, 1)));
}

// Eight samples of a frame half windowed and stored, their magnitudes added to the level's sums.
inline __m256d WindowStep(const float* samples, const float* window, float* windowed,
                          __m256d sums) {
    const __m256 x = _mm256_mul_ps(_mm256_loadu_ps(samples), _mm256_loadu_ps(window));
    _mm256_storeu_ps(windowed, x);
    return AddMagnitudes(sums, x);
}

inline __m256d WindowHalf(const float* samples, const float* window, float* windowed,
                          __m256d sums) {
    // Two steps per round halve the loop's own instructions; the sums keep their order.
    for (int32_t i = 0; i < kHopLength; i += 2 * kLanes) {
        sums = WindowStep(samples + i, window + i, windowed + i, sums);
        sums = WindowStep(samples + i + kLanes, window + i + kLanes, windowed + i + kLanes, sums);
    }
    return sums;
}

// Both channels' halves side by side: each level's sums are one chain of dependent additions,
// so two chains in one loop take about the time of one.
inline void WindowHalves(const float* first, const float* second, const float* window,
                         float* firstWindowed, float* secondWindowed, __m256d* firstSums,
                         __m256d* secondSums) {
    __m256d a = *firstSums, b = *secondSums;
    for (int32_t i = 0; i < kHopLength; i += 2 * kLanes) {
        a = WindowStep(first + i, window + i, firstWindowed + i, a);
        b = WindowStep(second + i, window + i, secondWindowed + i, b);
        a = WindowStep(first + i + kLanes, window + i + kLanes, firstWindowed + i + kLanes, a);
        b = WindowStep(second + i + kLanes, window + i + kLanes, secondWindowed + i + kLanes, b);
    }
    *firstSums = a;
    *secondSums = b;
}

inline float Level(__m256d sums) {
    alignas(32) double lanes[kDoubleLanes];
    _mm256_store_pd(lanes, sums);
    const double sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    return static_cast<float>(sum / kFrameLength);
}

}  // namespace

void DeinterleavePcm16Avx2(const int16_t* source, int32_t count, float* first, float* second,
                           float* firstRing, float* secondRing) {
    // The host's block is usually new to the caches, and the loop's four stores per load fill
    // the store queue long before its loads reach far ahead: every line of the run is asked
    // for at once first.
    for (int32_t i = 0; i < 2 * count; i += kPcmPerCacheLine) {
        _mm_prefetch(reinterpret_cast<const char*>(source + i), _MM_HINT_T0);
    }
    const auto step = [&](int32_t i) {
        const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 2 * i));
        const __m256 a = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16));
        const __m256 b = _mm256_cvtepi32_ps(_mm256_srai_epi32(pairs, 16));
        _mm256_storeu_ps(first + i, a);
        _mm256_storeu_ps(firstRing + i, a);
        _mm256_storeu_ps(second + i, b);
        _mm256_storeu_ps(secondRing + i, b);
    };
    const int32_t i = RunWholeStrides<kLanes>(count, step);
    DeinterleavePcm16Scalar(source + 2 * i, count - i, first + i, second + i, firstRing + i,
                            secondRing + i);
}

float WindowFrameAvx2(const float* older, const float* newer, const float* window,
                      float* windowed) {
    __m256d sums = WindowHalf(older, window, windowed, _mm256_setzero_pd());
    sums = WindowHalf(newer, window + kHopLength, windowed + kHopLength, sums);
    return Level(sums);
}

void WindowFramesAvx2(const float* const* older, const float* const* newer, const float* window,
                      float* const* windowed, float* levels) {
    float* const first = windowed[0];
    float* const second = windowed[1];
    __m256d firstSums = _mm256_setzero_pd(), secondSums = _mm256_setzero_pd();
    WindowHalves(older[0], older[1], window, first, second, &firstSums, &secondSums);
    WindowHalves(newer[0], newer[1], window + kHopLength, first + kHopLength, second + kHopLength,
                 &firstSums, &secondSums);
    levels[0] = Level(firstSums);
    levels[1] = Level(secondSums);
}

}  // namespace pelvar

#endif
