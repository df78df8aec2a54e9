// The quality benchmark's subband probe (bounds.py): what each hop's subbands of the engine's
// filter bank hold for a noisy item, its clean signal and its noise, and what the tracked mode's
// noise tracker makes of the noisy one. Three filter banks run in lockstep on the clean signal,
// the noise and their sum; the bank is linear, so the sum's subband samples are the other two's
// sums and the cross power of clean and noisy follows from the three powers. That lets any gain
// rule be scored per hop and subband without running the synthesis, and shows which
// information a rule would need to come near the ideal gains.
//
// Usage: subband_probe CLEAN NOISE OUT. CLEAN and NOISE are raw 32-bit float mono samples (full
// scale 1, same length); OUT gets per hop four rows of 32 floats: the noisy, clean and noise
// mean squares per subband (16-bit scale), and the tracked noise power.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "denoiser/NoiseTracker.h"
#include "denoiser/SubbandDenoiser.h"
#include "denoiser/SubbandDenoiserTestAccess.h"

namespace {

constexpr float kFullScale = 32767.0f;  // the engine's 16-bit sample scale
constexpr float kPowerFloor = 1.0f;     // the subband powers' lower bound in the engine

std::vector<float> ReadSamples(const char* path) {
    std::vector<float> samples;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return samples;
    float chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, sizeof(float), 4096, file)) > 0) {
        samples.insert(samples.end(), chunk, chunk + got);
    }
    std::fclose(file);
    return samples;
}

}  // namespace

int main(int argc, char** argv) {
    using pelvar::SubbandDenoiserTestAccess;
    constexpr int32_t kHop = pelvar::kHopLength;
    constexpr int32_t kBands = pelvar::kTrackedSubbands;
    if (argc != 4) {
        std::fprintf(stderr, "usage: subband_probe CLEAN NOISE OUT\n");
        return 2;
    }
    const std::vector<float> clean = ReadSamples(argv[1]);
    const std::vector<float> noise = ReadSamples(argv[2]);
    if (clean.empty() || clean.size() != noise.size()) {
        std::fprintf(stderr, "subband_probe: two readable inputs of the same length needed\n");
        return 1;
    }
    FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "subband_probe: cannot write %s\n", argv[3]);
        return 1;
    }

    // Banks of the noisy sum, the clean signal and the noise, in that order.
    pelvar::SubbandDenoiser banks[3];
    const int32_t* subbandEnd = SubbandDenoiserTestAccess::SubbandEnd(banks[0]);
    pelvar::NoiseTracker tracker;
    tracker.Configure(subbandEnd);
    float hop[3][kHop];
    float scratch[kHop];
    const size_t hops = clean.size() / kHop;
    for (size_t h = 0; h < hops; ++h) {
        for (int32_t i = 0; i < kHop; ++i) {
            hop[1][i] = kFullScale * clean[h * kHop + i];
            hop[2][i] = kFullScale * noise[h * kHop + i];
            hop[0][i] = hop[1][i] + hop[2][i];
        }
        float rows[4][kBands];
        for (int32_t b = 0; b < 3; ++b) {
            double energy[kBands] = {};
            banks[b].FeedInput(hop[b], kHop, 0, kHop);
            SubbandDenoiserTestAccess::PassSubbands(banks[b], energy);
            banks[b].ProduceOutput(scratch);
            int32_t begin = 0;
            for (int32_t k = 0; k < kBands; ++k) {
                rows[b][k] = static_cast<float>(energy[k] / (subbandEnd[k] - begin));
                begin = subbandEnd[k];
            }
        }
        float floored[kBands];
        for (int32_t k = 0; k < kBands; ++k) {
            floored[k] = rows[0][k] > kPowerFloor ? rows[0][k] : kPowerFloor;
        }
        tracker.Update(floored);
        for (int32_t k = 0; k < kBands; ++k) rows[3][k] = tracker.Noise()[k];
        std::fwrite(rows, sizeof(rows), 1, out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
