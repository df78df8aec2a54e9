// AVX2+FMA whole-block MDCT of the tree's two transform nodes.
//
// The 4-bin node: frame after frame, each of its 8 frames a block costs a windowing pass, a
// transform call and four bin writes for only 32 products. Here the block's 8 frames lie side
// by side in the lanes: lane f of vector n holds sample n of frame f, so the window, the 8 x 4
// transform and the bin writes are a few vector steps for all 8. Every value is the
// frame-by-frame one: the same window product, then each transform output the fused chain over
// the same inputs in the same order from zero (as MatrixColumnsAvx2 forms it), then the scale;
// the synthesis adds the same head and pending tail.
//
// The 16-bin node (2 frames a block): one frame's product is two (analysis) or four
// (synthesis) chains of dependent fused multiply-adds, which leave the adders waiting on their
// latency. Two frames at once run twice the chains on the same matrix loads, each chain the
// one MatrixColumnsAvx2 forms for its frame, and the coefficients go to and come from the bin
// rings directly.
#include "filterbank/Avx2Kernels.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

#include "filterbank/MdctKernel.h"

namespace pelvar {

namespace {

constexpr int32_t kBins = 4;           // N, the only bin count of this form
constexpr int32_t kMdctFrame = 8;      // 2N
constexpr int32_t kFramesPerStep = 8;  // one frame per lane
constexpr int32_t kStepSamples = kBins * kFramesPerStep;

// Lane order of the in-lane transposes below: frames 0 2 4 6 | 1 3 5 7.
inline __m256i InterleavedFrames() {
    return _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
}
inline __m256i NaturalFrames() {
    return _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
}

// Four rows of 8 values, each two frames of 4 samples (frames 2r and 2r + 1), into four
// vectors of one sample index across the frames, in the interleaved frame order.
inline void Transpose(const __m256* rows, __m256* columns) {
    const __m256 t0 = _mm256_unpacklo_ps(rows[0], rows[1]);
    const __m256 t1 = _mm256_unpackhi_ps(rows[0], rows[1]);
    const __m256 t2 = _mm256_unpacklo_ps(rows[2], rows[3]);
    const __m256 t3 = _mm256_unpackhi_ps(rows[2], rows[3]);
    columns[0] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    columns[1] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    columns[2] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    columns[3] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// v as it stands: keeps a product rounded before a following sum. GCC contracts a vector
// multiply and add into one fused step even written as two intrinsics, which would round
// once where the frame-by-frame form rounds twice.
inline __m256 Rounded(__m256 v) {
#if defined(__GNUC__)
    __asm__("" : "+x"(v));
#endif
    return v;
}

// v moved up one frame, `first` in frame 0: each frame's predecessor.
inline __m256 Previous(__m256 v, float first) {
    const __m256 shifted = _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
    return _mm256_blend_ps(shifted, _mm256_set1_ps(first), 1);
}

constexpr int32_t kWideBins = 16;  // N of the node run two frames at once
constexpr int32_t kWideFrame = 2 * kWideBins;
constexpr int32_t kLanes = 8;

// Frames f and f + 1 of the 16-bin node: both windowed (the first from the overlap and the
// first fresh half, the second from both fresh halves), transformed as MatrixColumnsAvx2 does
// over the transposed matrix, scaled, and stored as the bins' values f and f + 1.
inline void AnalyseWidePair(const float* inverseMatrix, const float* window, __m256 scale,
                            const float* fresh, float* overlap, float* const* bins, int32_t f) {
    alignas(32) float windowed[2][kWideFrame];
    for (int32_t i = 0; i < kWideBins; i += kLanes) {
        const __m256 first = _mm256_loadu_ps(fresh + i);
        const __m256 second = _mm256_loadu_ps(fresh + kWideBins + i);
        const __m256 rising = _mm256_loadu_ps(window + i);
        const __m256 falling = _mm256_loadu_ps(window + kWideBins + i);
        _mm256_store_ps(windowed[0] + i, _mm256_mul_ps(_mm256_loadu_ps(overlap + i), rising));
        _mm256_store_ps(windowed[0] + kWideBins + i, _mm256_mul_ps(first, falling));
        _mm256_store_ps(windowed[1] + i, _mm256_mul_ps(first, rising));
        _mm256_store_ps(windowed[1] + kWideBins + i, _mm256_mul_ps(second, falling));
        _mm256_storeu_ps(overlap + i, second);
    }
    __m256 sums[2][2] = {{_mm256_setzero_ps(), _mm256_setzero_ps()},
                         {_mm256_setzero_ps(), _mm256_setzero_ps()}};
#pragma GCC unroll 8
    for (int32_t r = 0; r < kWideFrame; ++r) {
        const float* row = inverseMatrix + r * kWideBins;
        const __m256 low = _mm256_loadu_ps(row);
        const __m256 high = _mm256_loadu_ps(row + kLanes);
        for (int32_t frame = 0; frame < 2; ++frame) {
            const __m256 x = _mm256_broadcast_ss(windowed[frame] + r);
            sums[frame][0] = _mm256_fmadd_ps(x, low, sums[frame][0]);
            sums[frame][1] = _mm256_fmadd_ps(x, high, sums[frame][1]);
        }
    }
    for (int32_t half = 0; half < 2; ++half) {
        // Coefficient j of both frames side by side, for one 8-byte store into bin j.
        const __m256 a = _mm256_mul_ps(sums[0][half], scale);
        const __m256 b = _mm256_mul_ps(sums[1][half], scale);
        const __m256 low = _mm256_unpacklo_ps(a, b);   // j = 0 1 | 4 5
        const __m256 high = _mm256_unpackhi_ps(a, b);  // j = 2 3 | 6 7
        float* const* bin = bins + half * kLanes;
        _mm_storel_pi(reinterpret_cast<__m64*>(bin[0] + f), _mm256_castps256_ps128(low));
        _mm_storeh_pi(reinterpret_cast<__m64*>(bin[1] + f), _mm256_castps256_ps128(low));
        _mm_storel_pi(reinterpret_cast<__m64*>(bin[2] + f), _mm256_castps256_ps128(high));
        _mm_storeh_pi(reinterpret_cast<__m64*>(bin[3] + f), _mm256_castps256_ps128(high));
        _mm_storel_pi(reinterpret_cast<__m64*>(bin[4] + f), _mm256_extractf128_ps(low, 1));
        _mm_storeh_pi(reinterpret_cast<__m64*>(bin[5] + f), _mm256_extractf128_ps(low, 1));
        _mm_storel_pi(reinterpret_cast<__m64*>(bin[6] + f), _mm256_extractf128_ps(high, 1));
        _mm_storeh_pi(reinterpret_cast<__m64*>(bin[7] + f), _mm256_extractf128_ps(high, 1));
    }
}

// Frames f and f + 1 of the 16-bin node back from the bins' values f and f + 1: transformed
// as MatrixColumnsAvx2 does over the forward matrix, scaled, windowed and overlap-added, the
// first onto the pending tail, the second onto the first's tail; the second's tail stays
// pending. 32 output samples.
inline void SynthesiseWidePair(const float* forwardMatrix, const float* window, __m256 scale,
                               const float* const* bins, int32_t f, float* overlap, float* output) {
    constexpr int32_t quarters = kWideFrame / kLanes;
    __m256 sums[2][quarters];
    for (auto& frame : sums) {
        for (__m256& sum : frame) sum = _mm256_setzero_ps();
    }
#pragma GCC unroll 4
    for (int32_t r = 0; r < kWideBins; ++r) {
        const float* row = forwardMatrix + r * kWideFrame;
        const __m256 x0 = _mm256_broadcast_ss(bins[r] + f);
        const __m256 x1 = _mm256_broadcast_ss(bins[r] + f + 1);
        for (int32_t q = 0; q < quarters; ++q) {
            const __m256 m = _mm256_loadu_ps(row + q * kLanes);
            sums[0][q] = _mm256_fmadd_ps(x0, m, sums[0][q]);
            sums[1][q] = _mm256_fmadd_ps(x1, m, sums[1][q]);
        }
    }
    for (int32_t q = 0; q < kWideBins / kLanes; ++q) {
        const __m256 rising = _mm256_loadu_ps(window + q * kLanes);
        const __m256 falling = _mm256_loadu_ps(window + kWideBins + q * kLanes);
        const __m256 head0 = _mm256_mul_ps(_mm256_mul_ps(sums[0][q], scale), rising);
        const __m256 tail0 = _mm256_mul_ps(_mm256_mul_ps(sums[0][q + 2], scale), falling);
        const __m256 head1 = _mm256_mul_ps(_mm256_mul_ps(sums[1][q], scale), rising);
        const __m256 tail1 = _mm256_mul_ps(_mm256_mul_ps(sums[1][q + 2], scale), falling);
        const __m256 pending = _mm256_loadu_ps(overlap + q * kLanes);
        _mm256_storeu_ps(output + q * kLanes, _mm256_add_ps(Rounded(head0), pending));
        _mm256_storeu_ps(output + kWideBins + q * kLanes,
                         _mm256_add_ps(Rounded(head1), Rounded(tail0)));
        _mm256_storeu_ps(overlap + q * kLanes, tail1);
    }
}

bool MdctAnalysisWideAvx2(const float* forwardMatrix, const float* window, float scale,
                          int32_t frames, const float* input, float* overlap, float* const* bins) {
    if (frames % 2 != 0) return false;
    const float* inverseMatrix = forwardMatrix + MdctInverseOffset(kWideBins);
    const __m256 s = _mm256_set1_ps(scale);
    for (int32_t f = 0; f < frames; f += 2) {
        AnalyseWidePair(inverseMatrix, window, s, input + f * kWideBins, overlap, bins, f);
    }
    return true;
}

bool MdctSynthesisWideAvx2(const float* forwardMatrix, const float* window, float scale,
                           int32_t frames, const float* const* bins, float* overlap,
                           float* output) {
    if (frames % 2 != 0) return false;
    const __m256 s = _mm256_set1_ps(scale);
    for (int32_t f = 0; f < frames; f += 2) {
        SynthesiseWidePair(forwardMatrix, window, s, bins, f, overlap, output + f * kWideBins);
    }
    return true;
}

}  // namespace

bool MdctAnalysisRunAvx2(const float* forwardMatrix, const float* window, int32_t binCount,
                         float scale, int32_t frames, const float* input, float* overlap,
                         float* const* bins) {
    if (binCount == kWideBins) {
        return MdctAnalysisWideAvx2(forwardMatrix, window, scale, frames, input, overlap, bins);
    }
    if (binCount != kBins || frames % kFramesPerStep != 0) return false;
    const __m256 s = _mm256_set1_ps(scale);
    for (int32_t step = 0; step < frames / kFramesPerStep; ++step) {
        const float* block = input + step * kStepSamples;
        __m256 rows[kBins];
        for (int32_t r = 0; r < kBins; ++r) rows[r] = _mm256_loadu_ps(block + r * kMdctFrame);
        __m256 fresh[kBins];  // sample i of each frame's new half
        Transpose(rows, fresh);
        __m256 windowed[kMdctFrame];
        for (int32_t i = 0; i < kBins; ++i) {
            fresh[i] = _mm256_permutevar8x32_ps(fresh[i], NaturalFrames());
            windowed[i] =
                _mm256_mul_ps(Previous(fresh[i], overlap[i]), _mm256_broadcast_ss(window + i));
            windowed[kBins + i] = _mm256_mul_ps(fresh[i], _mm256_broadcast_ss(window + kBins + i));
        }
        for (int32_t i = 0; i < kBins; ++i) overlap[i] = block[kStepSamples - kBins + i];
        for (int32_t k = 0; k < kBins; ++k) {
            __m256 sum = _mm256_setzero_ps();
            for (int32_t n = 0; n < kMdctFrame; ++n) {
                sum = _mm256_fmadd_ps(windowed[n],
                                      _mm256_broadcast_ss(forwardMatrix + k * kMdctFrame + n), sum);
            }
            _mm256_storeu_ps(bins[k] + step * kFramesPerStep, _mm256_mul_ps(sum, s));
        }
    }
    return true;
}

bool MdctSynthesisRunAvx2(const float* forwardMatrix, const float* window, int32_t binCount,
                          float scale, int32_t frames, const float* const* bins, float* overlap,
                          float* output) {
    if (binCount == kWideBins) {
        return MdctSynthesisWideAvx2(forwardMatrix, window, scale, frames, bins, overlap, output);
    }
    if (binCount != kBins || frames % kFramesPerStep != 0) return false;
    const __m256 s = _mm256_set1_ps(scale);
    for (int32_t step = 0; step < frames / kFramesPerStep; ++step) {
        __m256 coefficients[kBins];
        for (int32_t k = 0; k < kBins; ++k) {
            coefficients[k] = _mm256_loadu_ps(bins[k] + step * kFramesPerStep);
        }
        __m256 out[kBins];
        for (int32_t i = 0; i < kBins; ++i) {
            __m256 head = _mm256_setzero_ps();
            __m256 tail = _mm256_setzero_ps();
            for (int32_t k = 0; k < kBins; ++k) {
                const float* row = forwardMatrix + k * kMdctFrame;
                head = _mm256_fmadd_ps(coefficients[k], _mm256_broadcast_ss(row + i), head);
                tail = _mm256_fmadd_ps(coefficients[k], _mm256_broadcast_ss(row + kBins + i), tail);
            }
            head = _mm256_mul_ps(_mm256_mul_ps(head, s), _mm256_broadcast_ss(window + i));
            tail = _mm256_mul_ps(_mm256_mul_ps(tail, s), _mm256_broadcast_ss(window + kBins + i));
            // Each frame's head plus the previous frame's tail; the last tail stays pending.
            out[i] = _mm256_add_ps(Rounded(head), Previous(tail, overlap[i]));
            overlap[i] = _mm256_cvtss_f32(_mm256_permutevar8x32_ps(tail, _mm256_set1_epi32(7)));
            out[i] = _mm256_permutevar8x32_ps(out[i], InterleavedFrames());
        }
        __m256 rows[kBins];
        Transpose(out, rows);
        float* block = output + step * kStepSamples;
        for (int32_t r = 0; r < kBins; ++r) _mm256_storeu_ps(block + r * kMdctFrame, rows[r]);
    }
    return true;
}

}  // namespace pelvar

#endif
