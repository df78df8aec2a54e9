// AVX2 twin of the noise tracker's hop (TrackNoiseHopScalar): eight subbands per step, each
// lane with the scalar form's operations in its order. The scalar selects "a < b ? a : b" are
// exactly what the vector minimum returns; multiplies and adds stay separate (this file is
// compiled without contraction into FMAs).
#include "denoiser/NoiseTracker.h"

#if PELVAR_HAVE_AVX2

#include <immintrin.h>

namespace pelvar {

namespace {

using namespace tracker_hop;

// Eight floats fill one 256-bit register. The loop below has no scalar tail, so kTrackedSubbands
// must stay a multiple of this: 32 subbands take four steps.
constexpr int32_t kLanes = 8;

}  // namespace

int32_t TrackNoiseHopAvx2(const float* power, NoiseTrackerLanes& lanes) {
    const __m256 smoothingMemory = _mm256_set1_ps(kSmoothingMemory);
    const __m256 smoothingNew = _mm256_set1_ps(1.0f - kSmoothingMemory);
    const __m256 presenceRatio = _mm256_set1_ps(kPresenceRatio);
    const __m256 presenceMemory = _mm256_set1_ps(kPresenceMemory);
    const __m256 presenceNew = _mm256_set1_ps(1.0f - kPresenceMemory);
    const __m256 averageMemory = _mm256_set1_ps(kAverageMemory);
    const __m256 averageNew = _mm256_set1_ps(1.0f - kAverageMemory);
    const __m256 riseRatio = _mm256_set1_ps(kRiseRatio);
    const __m256 one = _mm256_set1_ps(1.0f);
    int32_t risen = 0;
    for (int32_t k = 0; k < kTrackedSubbands; k += kLanes) {
        const __m256 p = _mm256_loadu_ps(power + k);
        const __m256 bias = _mm256_loadu_ps(lanes.bias + k);
        const __m256 margin = _mm256_loadu_ps(lanes.margin + k);
        const __m256 s =
            _mm256_add_ps(_mm256_mul_ps(smoothingMemory, _mm256_loadu_ps(lanes.smoothed + k)),
                          _mm256_mul_ps(smoothingNew, p));
        _mm256_storeu_ps(lanes.smoothed + k, s);
        // Operand order matters in these minimums: the instruction returns its second operand when
        // either is NaN, so a NaN in s leaves the stored minimum as it was.
        const __m256 shortLow = _mm256_min_ps(s, _mm256_loadu_ps(lanes.shortMin + k));
        _mm256_storeu_ps(lanes.shortMin + k, shortLow);
        // Including the previous window's minimum keeps the reference from resting on a few hops
        // while the current window is young.
        const __m256 minimum = _mm256_min_ps(shortLow, _mm256_loadu_ps(lanes.lastShortMin + k));
        // The comparison yields all-one or all-zero bits per lane, and masking the bits of 1.0f
        // turns that into 1 or 0. With bias 1 and minimum 10 the limit is 25, so s = 30 counts as
        // present.
        const __m256 present = _mm256_and_ps(
            _mm256_cmp_ps(s, _mm256_mul_ps(_mm256_mul_ps(presenceRatio, bias), minimum),
                          _CMP_GT_OQ),
            one);
        const __m256 presenceNow =
            _mm256_add_ps(_mm256_mul_ps(presenceMemory, _mm256_loadu_ps(lanes.presence + k)),
                          _mm256_mul_ps(presenceNew, present));
        _mm256_storeu_ps(lanes.presence + k, presenceNow);
        // Presence moves the memory between 0.945 and 1. At presence 0 the average takes in 5.5%
        // of the new power; at 1 it holds still, so sound above the noise is not learnt.
        const __m256 a = _mm256_add_ps(averageMemory, _mm256_mul_ps(averageNew, presenceNow));
        const __m256 averageNow =
            _mm256_add_ps(_mm256_mul_ps(a, _mm256_loadu_ps(lanes.average + k)),
                          _mm256_mul_ps(_mm256_sub_ps(one, a), p));
        _mm256_storeu_ps(lanes.average + k, averageNow);

        const __m256 windowLow =
            _mm256_min_ps(averageNow, _mm256_loadu_ps(lanes.floorWindowMin + k));
        _mm256_storeu_ps(lanes.floorWindowMin + k, windowLow);
        // The sum gathers the raw power, whereas the window minimum above follows the average.
        _mm256_storeu_ps(lanes.floorWindowSum + k,
                         _mm256_add_ps(_mm256_loadu_ps(lanes.floorWindowSum + k), p));
        const __m256 level = _mm256_min_ps(_mm256_loadu_ps(lanes.ringMin + k), windowLow);
        _mm256_storeu_ps(lanes.floorLevel + k, level);
        // Both sides carry their correction: with margin 1.5 and level 10, the bias-corrected
        // minimum must exceed 4 * 1.5 * 10 = 60.
        const __m256 rises =
            _mm256_cmp_ps(_mm256_mul_ps(bias, minimum),
                          _mm256_mul_ps(_mm256_mul_ps(riseRatio, margin), level), _CMP_GT_OQ);
        // The mask holds one bit per lane, so each step adds 0 to 8 subbands.
        risen += __builtin_popcount(static_cast<unsigned>(_mm256_movemask_ps(rises)));

        // The cap limits only the reported noise; the stored average stays uncapped. An average of
        // 50 over a level of 10 with margin 1.5 is reported as 15.
        const __m256 cap = _mm256_mul_ps(margin, level);
        _mm256_storeu_ps(lanes.noise + k, _mm256_min_ps(averageNow, cap));
    }
    return risen;
}

}  // namespace pelvar

#endif
