// SSE2 twins of the engine's intake, on the lines of the AVX2 forms (FrameIntakeAvx2.cpp): the
// pairs split by arithmetic shifts of their 32-bit lanes; the window's products the same
// single-precision ones, and the level's four double sums two per register, each taking its
// samples in the order MeanAbsLevel does. Only where the compiler targets SSE2 (every 64-bit
// x86 build); elsewhere the SSE form keeps the scalar intake.
#include "engine/FrameIntake.h"

#if PELVAR_HAVE_INTAKE_SSE2

#include <emmintrin.h>

#include "engine/StrideRuns.h"
#include "platform/FrameGeometry.h"

namespace pelvar {

namespace {

constexpr int32_t kLanes = 4;

struct LevelSums {
    __m128d low = _mm_setzero_pd();   // the sums of samples 4i and 4i + 1
    __m128d high = _mm_setzero_pd();  // the sums of samples 4i + 2 and 4i + 3
};

inline void AddMagnitudes(LevelSums& sums, __m128 x) {
    const __m128 magnitudes = _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    sums.low = _mm_add_pd(sums.low, _mm_cvtps_pd(magnitudes));
    sums.high = _mm_add_pd(sums.high, _mm_cvtps_pd(_mm_movehl_ps(magnitudes, magnitudes)));
}

// Four samples of a frame half windowed and stored, their magnitudes added to the level's sums.
inline void WindowStep(const float* samples, const float* window, float* windowed,
                       LevelSums& sums) {
    const __m128 x = _mm_mul_ps(_mm_loadu_ps(samples), _mm_loadu_ps(window));
    _mm_storeu_ps(windowed, x);
    AddMagnitudes(sums, x);
}

// Two steps per round halve the loop's own instructions; the sums keep their order.
inline void WindowHalf(const float* samples, const float* window, float* windowed,
                       LevelSums& sums) {
    for (int32_t i = 0; i < kHopLength; i += 2 * kLanes) {
        WindowStep(samples + i, window + i, windowed + i, sums);
        WindowStep(samples + i + kLanes, window + i + kLanes, windowed + i + kLanes, sums);
    }
}

// Both channels' halves side by side, so that their chains of dependent additions overlap.
inline void WindowHalves(const float* first, const float* second, const float* window,
                         float* firstWindowed, float* secondWindowed, LevelSums& firstSums,
                         LevelSums& secondSums) {
    for (int32_t i = 0; i < kHopLength; i += kLanes) {
        WindowStep(first + i, window + i, firstWindowed + i, firstSums);
        WindowStep(second + i, window + i, secondWindowed + i, secondSums);
    }
}

inline float Level(const LevelSums& sums) {
    alignas(16) double lanes[4];
    _mm_store_pd(lanes, sums.low);
    _mm_store_pd(lanes + 2, sums.high);
    const double sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    return static_cast<float>(sum / kFrameLength);
}

}  // namespace

void DeinterleavePcm16Sse2(const int16_t* source, int32_t count, float* first, float* second,
                           float* firstRing, float* secondRing) {
    // Every line of the host's run asked for at once, as the AVX2 form does.
    for (int32_t i = 0; i < 2 * count; i += kPcmPerCacheLine) {
        _mm_prefetch(reinterpret_cast<const char*>(source + i), _MM_HINT_T0);
    }
    const auto step = [&](int32_t i) {
        const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i));
        const __m128 a = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16));
        const __m128 b = _mm_cvtepi32_ps(_mm_srai_epi32(pairs, 16));
        _mm_storeu_ps(first + i, a);
        _mm_storeu_ps(firstRing + i, a);
        _mm_storeu_ps(second + i, b);
        _mm_storeu_ps(secondRing + i, b);
    };
    const int32_t i = RunWholeStrides<kLanes>(count, step);
    DeinterleavePcm16Scalar(source + 2 * i, count - i, first + i, second + i, firstRing + i,
                            secondRing + i);
}

float WindowFrameSse2(const float* older, const float* newer, const float* window,
                      float* windowed) {
    LevelSums sums;
    WindowHalf(older, window, windowed, sums);
    WindowHalf(newer, window + kHopLength, windowed + kHopLength, sums);
    return Level(sums);
}

void WindowFramesSse2(const float* const* older, const float* const* newer, const float* window,
                      float* const* windowed, float* levels) {
    float* const first = windowed[0];
    float* const second = windowed[1];
    LevelSums firstSums, secondSums;
    WindowHalves(older[0], older[1], window, first, second, firstSums, secondSums);
    WindowHalves(newer[0], newer[1], window + kHopLength, first + kHopLength, second + kHopLength,
                 firstSums, secondSums);
    levels[0] = Level(firstSums);
    levels[1] = Level(secondSums);
}

}  // namespace pelvar

#endif
