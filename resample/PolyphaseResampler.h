// A streaming sample-rate converter for float audio, one or two interleaved channels, between
// any two rates from 8000 to 192000 Hz (ResamplerFilter.h describes its low-pass).
//
// The ratio is kept exactly: with outRate / inRate = up / down reduced by their greatest common
// divisor, output frame k stands for input time k * down / up, so no drift builds up however
// long the stream. Each output frame is one dot product of the last FilterTaps() input frames
// with the filter sampled at that frame's fractional position. When `up` is small enough
// (every pair of the common rates) each position has its own table of coefficients; for
// awkward ratios (8001 Hz, say) a table of kInterpolatedPhases positions is kept and the
// coefficients for a position between them are interpolated with cubic Lagrange weights.
//
// Delay: exactly DelayInputFrames() = FilterTaps() / 2 input frames; output frame k carries the
// input at time k * down / up - DelayInputFrames(), for any block sizes. Quality, measured by
// the tests on tones in float: gain within 0.00003 dB up to 0.42 of the lower rate, phase at
// the stated delay within 1.3e-7 rad, everything else (images, aliases, rounding) at -108 dB
// or lower, including what leaks from the lower rate's Nyquist frequency up.
//
// Counts: after N input frames since Init or Reset, exactly ceil(N * up / down) output frames
// have become available. Process() takes every input frame it is given except one that would
// make an output frame due when its output has no room left, so a caller can pull an exact
// number of output frames (InputFramesNeeded() says how many input frames that takes) or push
// all its input (with room for MaxOutputFrames()).
//
// Init() allocates every table and buffer; Process() and Reset() allocate nothing.
#ifndef PELVAR_RESAMPLE_POLYPHASERESAMPLER_H
#define PELVAR_RESAMPLE_POLYPHASERESAMPLER_H

#include <cstdint>
#include <memory>

#include "resample/ResamplerFilter.h"

namespace pelvar_resample {

class PolyphaseResampler {
public:
    static constexpr int32_t kMaxChannels = 2;
    // Tables of exact positions are used while they hold at most this many coefficients.
    static constexpr int32_t kMaxExactCoefficients = 1 << 18;
    static constexpr int32_t kInterpolatedPhases = 256;

    PolyphaseResampler() = default;
    PolyphaseResampler(const PolyphaseResampler&) = delete;
    PolyphaseResampler& operator=(const PolyphaseResampler&) = delete;

    // False (and unusable) for a rate outside 8000..192000 Hz, a channel count other than 1 or
    // 2, or when memory runs out. Starts as after Reset().
    bool Init(int32_t inRateHz, int32_t outRateHz, int32_t channels);
    // Forgets the stream: silent history, output frame 0 next.
    void Reset();

    // Takes up to `inFrames` interleaved frames from `in` and writes up to `outCapacity`
    // frames to `out`; returns the frames written and sets *inUsed to the frames taken. It
    // stops at the first input frame that would make a frame due that has no room.
    int32_t Process(const float* in, int32_t inFrames, float* out, int32_t outCapacity,
                    int32_t* inUsed);

    // Input frames Process() must be given to write exactly `outFrames` frames from here.
    int64_t InputFramesNeeded(int32_t outFrames) const;
    // The most frames `inFrames` more input frames can yield from here.
    int64_t MaxOutputFrames(int32_t inFrames) const;

    int32_t Taps() const { return taps; }
    int32_t DelayInputFrames() const { return taps / 2; }
    // The same delay in output frames (up / down times the input figure), in general fractional.
    double DelayOutputFrames() const { return static_cast<double>(taps / 2) * up / down; }
    int32_t Up() const { return up; }
    int32_t Down() const { return down; }
    bool IsInterpolating() const { return isInterpolating; }

private:
    void FillTable(int32_t rows, double cutoffPerFrame, double positionScale,
                   int32_t firstPosition);
    const float* CoefficientsFor(int32_t phaseIndex);
    void EmitFrame(float* out, const float* coefficients) const;

    int32_t channels = 0;
    int32_t up = 1;
    int32_t down = 1;
    int32_t taps = 0;
    bool isInterpolating = false;

    // Coefficients, one row of `taps` per position, each row in the order of the history
    // window (oldest frame first).
    std::unique_ptr<float[]> table;
    std::unique_ptr<float[]> blended;  // interpolated row of the current position

    // Per channel, the last `taps` input frames, written twice (at i and i + taps) so that the
    // window ending at the newest frame is always contiguous.
    std::unique_ptr<float[]> history;
    int32_t writeIndex = 0;

    // Position of the next output frame: it needs `pending` more input frames, and then lies
    // phase / up input frames after the newest one.
    int32_t phase = 0;
    int32_t pending = 1;
};

}  // namespace pelvar_resample

#endif
