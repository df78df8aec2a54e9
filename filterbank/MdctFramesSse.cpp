// SSE whole-block MDCT of the 4-bin node, as MdctFramesAvx2.cpp for the AVX2+FMA form: four
// frames side by side in the lanes, lane f of vector n sample n of frame f. Every value is the
// frame-by-frame one of this form: each transform output MatrixRowsSse's four lane sums, lane
// j taking the products j and j + 4 from zero, combined as (lane 0 + lane 2) + (lane 1 +
// lane 3) and scaled; the window products and the overlap-add as in the node. SSE1 only, as
// every SSE kernel.
#include "filterbank/SseKernels.h"

#if PELVAR_HAVE_SSE

#include <xmmintrin.h>

namespace pelvar {

namespace {

constexpr int32_t kBins = 4;           // N, the only bin count of this form
constexpr int32_t kMdctFrame = 8;      // 2N
constexpr int32_t kFramesPerStep = 4;  // one frame per lane
constexpr int32_t kStepSamples = kBins * kFramesPerStep;

// v moved up one frame, `first` in frame 0: each frame's predecessor.
inline __m128 Previous(__m128 v, float first) {
    return _mm_move_ss(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 1, 0, 3)), _mm_set_ss(first));
}

inline float LastFrame(__m128 v) {
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
}

// MatrixRowsSse's combination of four lane sums, each lane a vector over the frames.
inline __m128 LaneTotal(__m128 l0, __m128 l1, __m128 l2, __m128 l3, __m128 scale) {
    return _mm_mul_ps(_mm_add_ps(_mm_add_ps(l0, l2), _mm_add_ps(l1, l3)), scale);
}

}  // namespace

bool MdctAnalysisRunSse(const float* forwardMatrix, const float* window, int32_t binCount,
                        float scale, int32_t frames, const float* input, float* overlap,
                        float* const* bins) {
    if (binCount != kBins || frames % kFramesPerStep != 0) return false;
    const __m128 s = _mm_set1_ps(scale);
    const __m128 zero = _mm_setzero_ps();
    for (int32_t step = 0; step < frames / kFramesPerStep; ++step) {
        const float* block = input + step * kStepSamples;
        __m128 fresh0 = _mm_loadu_ps(block);
        __m128 fresh1 = _mm_loadu_ps(block + kBins);
        __m128 fresh2 = _mm_loadu_ps(block + 2 * kBins);
        __m128 fresh3 = _mm_loadu_ps(block + 3 * kBins);
        _MM_TRANSPOSE4_PS(fresh0, fresh1, fresh2, fresh3);
        const __m128 fresh[kBins] = {fresh0, fresh1, fresh2, fresh3};
        __m128 windowed[kMdctFrame];
        for (int32_t i = 0; i < kBins; ++i) {
            windowed[i] = _mm_mul_ps(Previous(fresh[i], overlap[i]), _mm_set1_ps(window[i]));
            windowed[kBins + i] = _mm_mul_ps(fresh[i], _mm_set1_ps(window[kBins + i]));
        }
        for (int32_t i = 0; i < kBins; ++i) overlap[i] = block[kStepSamples - kBins + i];
        for (int32_t k = 0; k < kBins; ++k) {
            const float* row = forwardMatrix + k * kMdctFrame;
            __m128 lanes[kBins];
            for (int32_t j = 0; j < kBins; ++j) {
                const __m128 low = _mm_mul_ps(_mm_set1_ps(row[j]), windowed[j]);
                const __m128 high = _mm_mul_ps(_mm_set1_ps(row[kBins + j]), windowed[kBins + j]);
                lanes[j] = _mm_add_ps(_mm_add_ps(zero, low), high);
            }
            _mm_storeu_ps(bins[k] + step * kFramesPerStep,
                          LaneTotal(lanes[0], lanes[1], lanes[2], lanes[3], s));
        }
    }
    return true;
}

bool MdctSynthesisRunSse(const float* forwardMatrix, const float* window, int32_t binCount,
                         float scale, int32_t frames, const float* const* bins, float* overlap,
                         float* output) {
    if (binCount != kBins || frames % kFramesPerStep != 0) return false;
    const __m128 s = _mm_set1_ps(scale);
    const __m128 zero = _mm_setzero_ps();
    for (int32_t step = 0; step < frames / kFramesPerStep; ++step) {
        __m128 coefficients[kBins];
        for (int32_t k = 0; k < kBins; ++k) {
            coefficients[k] = _mm_loadu_ps(bins[k] + step * kFramesPerStep);
        }
        // Output n of the inverse: the lane sums over the coefficients, lane j taking
        // F(j, n) * X[j] from zero.
        __m128 frame[kMdctFrame];
        for (int32_t n = 0; n < kMdctFrame; ++n) {
            __m128 lanes[kBins];
            for (int32_t j = 0; j < kBins; ++j) {
                const __m128 product =
                    _mm_mul_ps(_mm_set1_ps(forwardMatrix[j * kMdctFrame + n]), coefficients[j]);
                lanes[j] = _mm_add_ps(zero, product);
            }
            frame[n] = LaneTotal(lanes[0], lanes[1], lanes[2], lanes[3], s);
        }
        __m128 out[kBins];
        for (int32_t i = 0; i < kBins; ++i) {
            const __m128 head = _mm_mul_ps(frame[i], _mm_set1_ps(window[i]));
            const __m128 tail = _mm_mul_ps(frame[kBins + i], _mm_set1_ps(window[kBins + i]));
            // Each frame's head plus the previous frame's tail; the last tail stays pending.
            out[i] = _mm_add_ps(head, Previous(tail, overlap[i]));
            overlap[i] = LastFrame(tail);
        }
        _MM_TRANSPOSE4_PS(out[0], out[1], out[2], out[3]);
        float* block = output + step * kStepSamples;
        for (int32_t r = 0; r < kBins; ++r) _mm_storeu_ps(block + r * kBins, out[r]);
    }
    return true;
}

}  // namespace pelvar

#endif
