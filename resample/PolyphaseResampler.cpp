#include "resample/PolyphaseResampler.h"

#include <algorithm>
#include <new>

namespace pelvar_resample {

namespace {

int32_t GreatestCommonDivisor(int32_t a, int32_t b) {
    while (b != 0) {
        const int32_t rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

std::unique_ptr<float[]> NewFloats(int64_t count) {
    return std::unique_ptr<float[]>(new (std::nothrow) float[static_cast<size_t>(count)]());
}

// Cubic Lagrange weights for a point `mu` (0..1) between the second and third of four
// equally spaced nodes.
void LagrangeWeights(float mu, float weights[4]) {
    const float m1 = mu + 1.0f;
    const float m0 = mu;
    const float p1 = mu - 1.0f;
    const float p2 = mu - 2.0f;
    weights[0] = -m0 * p1 * p2 * (1.0f / 6.0f);
    weights[1] = m1 * p1 * p2 * 0.5f;
    weights[2] = -m1 * m0 * p2 * 0.5f;
    weights[3] = m1 * m0 * p1 * (1.0f / 6.0f);
}

}  // namespace

bool PolyphaseResampler::Init(int32_t inRateHz, int32_t outRateHz, int32_t channelCount) {
    channels = 0;
    if (!IsSupportedRate(inRateHz) || !IsSupportedRate(outRateHz)) return false;
    if (channelCount < 1 || channelCount > kMaxChannels) return false;
    const int32_t divisor = GreatestCommonDivisor(inRateHz, outRateHz);
    up = outRateHz / divisor;
    down = inRateHz / divisor;
    taps = FilterTaps(inRateHz, outRateHz);
    isInterpolating = static_cast<int64_t>(up) * taps > kMaxExactCoefficients;

    const int32_t rows = isInterpolating ? kInterpolatedPhases + 3 : up;
    table = NewFloats(static_cast<int64_t>(rows) * taps);
    blended = isInterpolating ? NewFloats(taps) : nullptr;
    history = NewFloats(static_cast<int64_t>(channelCount) * 2 * taps);
    if (!table || !history || (isInterpolating && !blended)) return false;

    const double cutoffPerFrame = kCutoff * std::min(inRateHz, outRateHz) / inRateHz;
    if (isInterpolating) {
        // Rows for positions -1/P .. (P + 1)/P, so that every position in 0..1 has two rows
        // on either side for the cubic.
        FillTable(rows, cutoffPerFrame, 1.0 / kInterpolatedPhases, -1);
    } else {
        FillTable(rows, cutoffPerFrame, 1.0 / up, 0);
    }
    channels = channelCount;
    Reset();
    return true;
}

void PolyphaseResampler::FillTable(int32_t rows, double cutoffPerFrame, double positionScale,
                                   int32_t firstPosition) {
    const double centre = 0.5 * taps;
    for (int32_t row = 0; row < rows; ++row) {
        const double position = (row + firstPosition) * positionScale;
        float* coefficients = table.get() + static_cast<int64_t>(row) * taps;
        // Window slot u holds the frame taps - 1 - u frames before the newest one; the output
        // lies `position` frames after the newest, and the filter's centre taps / 2 before it.
        double sum = 0.0;
        for (int32_t u = 0; u < taps; ++u) {
            sum += FilterResponse((taps - 1 - u) + position - centre, cutoffPerFrame, taps);
        }
        // Every position gets exactly unity gain at DC, so no position's gain differs from
        // another's (which would modulate a steady signal at the ratio's rate).
        const double scale = 1.0 / sum;
        for (int32_t u = 0; u < taps; ++u) {
            const double value =
                FilterResponse((taps - 1 - u) + position - centre, cutoffPerFrame, taps);
            coefficients[u] = static_cast<float>(value * scale);
        }
    }
}

void PolyphaseResampler::Reset() {
    if (channels == 0) return;
    std::fill(history.get(), history.get() + static_cast<int64_t>(channels) * 2 * taps, 0.0f);
    writeIndex = 0;
    phase = 0;
    pending = 1;
}

int64_t PolyphaseResampler::InputFramesNeeded(int32_t outFrames) const {
    if (outFrames <= 0) return 0;
    return pending + (phase + static_cast<int64_t>(outFrames - 1) * down) / up;
}

int64_t PolyphaseResampler::MaxOutputFrames(int32_t inFrames) const {
    if (inFrames < pending) return 0;
    return ((static_cast<int64_t>(inFrames) - pending + 1) * up - 1 - phase) / down + 1;
}

const float* PolyphaseResampler::CoefficientsFor(int32_t phaseIndex) {
    if (!isInterpolating) return table.get() + static_cast<int64_t>(phaseIndex) * taps;
    const int64_t scaled = static_cast<int64_t>(phaseIndex) * kInterpolatedPhases;
    // Position phaseIndex / up lies between rows node and node + 1 (rows start at -1/P).
    const int32_t node = static_cast<int32_t>(scaled / up) + 1;
    const float mu = static_cast<float>(static_cast<double>(scaled % up) / up);
    float weights[4];
    LagrangeWeights(mu, weights);
    const float* rows = table.get() + static_cast<int64_t>(node - 1) * taps;
    const float* r0 = rows;
    const float* r1 = rows + taps;
    const float* r2 = rows + 2 * taps;
    const float* r3 = rows + 3 * taps;
    float* out = blended.get();
    for (int32_t u = 0; u < taps; ++u) {
        out[u] = weights[0] * r0[u] + weights[1] * r1[u] + weights[2] * r2[u] + weights[3] * r3[u];
    }
    return out;
}

void PolyphaseResampler::EmitFrame(float* out, const float* coefficients) const {
    for (int32_t c = 0; c < channels; ++c) {
        const float* window = history.get() + static_cast<int64_t>(c) * 2 * taps + writeIndex;
        // Partial sums in two groups of four: independent chains that the compiler turns into
        // two vectors and the processor overlaps.
        float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, b3 = 0.0f;
        int32_t u = 0;
        for (; u + 2 * kTapGranule <= taps; u += 2 * kTapGranule) {
            a0 += window[u] * coefficients[u];
            a1 += window[u + 1] * coefficients[u + 1];
            a2 += window[u + 2] * coefficients[u + 2];
            a3 += window[u + 3] * coefficients[u + 3];
            b0 += window[u + 4] * coefficients[u + 4];
            b1 += window[u + 5] * coefficients[u + 5];
            b2 += window[u + 6] * coefficients[u + 6];
            b3 += window[u + 7] * coefficients[u + 7];
        }
        if (u < taps) {
            a0 += window[u] * coefficients[u];
            a1 += window[u + 1] * coefficients[u + 1];
            a2 += window[u + 2] * coefficients[u + 2];
            a3 += window[u + 3] * coefficients[u + 3];
        }
        out[c] = ((a0 + b0) + (a1 + b1)) + ((a2 + b2) + (a3 + b3));
    }
}

int32_t PolyphaseResampler::Process(const float* in, int32_t inFrames, float* out,
                                    int32_t outCapacity, int32_t* inUsed) {
    int32_t used = 0;
    int32_t written = 0;
    while (channels > 0) {
        if (pending == 0) {
            if (written == outCapacity) break;
            EmitFrame(out + static_cast<int64_t>(written) * channels, CoefficientsFor(phase));
            ++written;
            phase += down;
            pending += phase / up;
            phase %= up;
            continue;
        }
        // A frame that would make an output frame due is left for the next call when there
        // is no room for that frame.
        if (used == inFrames || (pending == 1 && written == outCapacity)) break;
        const float* frame = in + static_cast<int64_t>(used) * channels;
        for (int32_t c = 0; c < channels; ++c) {
            float* line = history.get() + static_cast<int64_t>(c) * 2 * taps;
            line[writeIndex] = frame[c];
            line[writeIndex + taps] = frame[c];
        }
        writeIndex = writeIndex + 1 == taps ? 0 : writeIndex + 1;
        ++used;
        --pending;
    }
    if (inUsed) *inUsed = used;
    return written;
}

}  // namespace pelvar_resample
