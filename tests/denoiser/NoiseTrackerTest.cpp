// The tracked mode's noise tracker and gain rule run their subbands side by side in vector
// lanes (loops of selects, the floor ring's minimum kept between window turns; the tracker's
// hop in every kernel form). This compares them bit for bit with the plain per-subband form
// they were written from (branches, the ring scanned at every hop), kept here as the reference,
// over a stream that goes through every path: the start, silent hops, short and floor window
// turns, floor windows that rise with and without a stationary level, and restarts of the
// floor when the noise gets louder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "denoiser/NoiseTracker.h"
#include "denoiser/TrackedGain.h"
#include "platform/KernelTable.h"
#include "support/KernelForms.h"
#include "support/SameFloats.h"

namespace pelvar {
namespace {

constexpr int32_t kBands = kTrackedSubbands;

// 16 subbands of 2 samples, then four each of 8, 16, 32 and 64: 512 samples per hop.
std::vector<int32_t> SubbandEnds() {
    std::vector<int32_t> ends;
    int32_t end = 0;
    for (int32_t k = 0; k < 16; ++k) ends.push_back(end += 2);
    for (int32_t width : {8, 16, 32, 64}) {
        for (int32_t k = 0; k < 4; ++k) ends.push_back(end += width);
    }
    return ends;
}

// The tracker in its plain form, with the constants of NoiseTracker.cpp.
struct ReferenceTracker {
    float bias[kBands], margin[kBands], smoothed[kBands], shortMin[kBands], lastShortMin[kBands];
    float presence[kBands], average[kBands], ring[8][kBands], windowMin[kBands];
    float windowSum[kBands], noise[kBands];
    int32_t hops = 0, shortPhase = 0, floorPhase = 0, slot = 0, filled = 0, riseHops = 0;
    int32_t restarts = 0, floorTurns = 0, heldRises = 0;

    explicit ReferenceTracker(const std::vector<int32_t>& ends) {
        int32_t begin = 0;
        for (int32_t k = 0; k < kBands; ++k) {
            const int32_t samples = ends[k] - begin;
            begin = ends[k];
            const float biasBy[] = {2.81f, 1.66f, 1.43f, 1.29f, 1.19f};
            const float dbBy[] = {1.9f, 1.0f, 0.7f, 0.5f, 0.35f};
            const int32_t index = samples >= 64   ? 4
                                  : samples >= 32 ? 3
                                  : samples >= 16 ? 2
                                  : samples >= 8  ? 1
                                                  : 0;
            bias[k] = biasBy[index];
            margin[k] = std::pow(10.0f, 0.1f * dbBy[index]);
            smoothed[k] = shortMin[k] = lastShortMin[k] = average[k] = windowMin[k] = 1.0f;
            noise[k] = 1.0f;
            presence[k] = windowSum[k] = 0.0f;
            for (auto& r : ring) r[k] = 1.0f;
        }
    }

    void Update(const float* power) {
        bool silent = true;
        for (int32_t k = 0; k < kBands; ++k) silent = silent && power[k] <= 1.0f;
        if (silent) return;
        if (++hops <= 20) {
            const float weight = 1.0f / static_cast<float>(hops);
            for (int32_t k = 0; k < kBands; ++k) {
                average[k] += weight * (power[k] - average[k]);
                if (hops == 1) smoothed[k] = power[k];
                smoothed[k] = 0.7f * smoothed[k] + (1.0f - 0.7f) * power[k];
                shortMin[k] = lastShortMin[k] = smoothed[k];
                windowMin[k] = noise[k] = average[k];
            }
            return;
        }
        int32_t risen = 0;
        for (int32_t k = 0; k < kBands; ++k) {
            const float p = power[k];
            smoothed[k] = 0.7f * smoothed[k] + (1.0f - 0.7f) * p;
            if (smoothed[k] < shortMin[k]) shortMin[k] = smoothed[k];
            const float minimum = shortMin[k] < lastShortMin[k] ? shortMin[k] : lastShortMin[k];
            const float present = smoothed[k] > 2.5f * bias[k] * minimum ? 1.0f : 0.0f;
            presence[k] = 0.2f * presence[k] + (1.0f - 0.2f) * present;
            const float a = 0.945f + (1.0f - 0.945f) * presence[k];
            average[k] = a * average[k] + (1.0f - a) * p;
            if (average[k] < windowMin[k]) windowMin[k] = average[k];
            windowSum[k] += p;
            float level = windowMin[k];
            for (int32_t w = 0; w < filled; ++w) {
                if (ring[w][k] < level) level = ring[w][k];
            }
            if (bias[k] * minimum > 4.0f * margin[k] * level) ++risen;
            const float cap = margin[k] * level;
            noise[k] = average[k] < cap ? average[k] : cap;
        }
        riseHops = risen >= 30 ? riseHops + 1 : 0;
        if (riseHops >= 96) {
            ++restarts;
            riseHops = filled = slot = 0;
            for (int32_t k = 0; k < kBands; ++k) windowMin[k] = average[k];
        }
        if (++shortPhase == 64) {
            shortPhase = 0;
            for (int32_t k = 0; k < kBands; ++k) {
                lastShortMin[k] = shortMin[k];
                shortMin[k] = smoothed[k];
            }
        }
        if (++floorPhase == 128) TurnFloorWindow();
    }

    void TurnFloorWindow() {
        ++floorTurns;
        floorPhase = 0;
        for (int32_t k = 0; k < kBands; ++k) {
            const float candidate = windowMin[k];
            float inForce = filled > 0 ? ring[0][k] : candidate;
            for (int32_t w = 1; w < filled; ++w) {
                if (ring[w][k] < inForce) inForce = ring[w][k];
            }
            const bool rises = filled > 0 && candidate > inForce;
            const bool stationary = windowSum[k] / 128.0f <= 2.0f * margin[k] * inForce;
            if (rises && !stationary) ++heldRises;
            ring[slot][k] = rises && !stationary ? inForce : candidate;
            windowMin[k] = average[k];
            windowSum[k] = 0.0f;
        }
        slot = (slot + 1) % 8;
        if (filled < 8) ++filled;
    }
};

// The gain rule in its plain form, with the constants of TrackedGain.cpp.
struct ReferenceGain {
    float offset[kBands], cleanPower[kBands] = {}, posterior[kBands], raw[kBands];

    explicit ReferenceGain(const std::vector<int32_t>& ends) {
        for (int32_t k = 0; k < kBands; ++k) {
            offset[k] = ends[k] - (k > 0 ? ends[k - 1] : 0) <= 2 ? 1.5f : 1.0f;
        }
    }

    void Compute(const float* power, const float* noise, float strength, float* gain) {
        const float scale = 1.7f * strength;
        const float minimum = std::pow(10.0f, -42.0f * strength / 20.0f);
        float scaledNoise[kBands];
        for (int32_t k = 0; k < kBands; ++k) {
            float n = scale * noise[k];
            if (k == 0) n *= 3.5f;
            scaledNoise[k] = n > 1.0f ? n : 1.0f;
            posterior[k] = power[k] / scaledNoise[k];
        }
        for (int32_t k = 0; k < kBands; ++k) {
            const float below = k > 0 ? posterior[k - 1] : posterior[k];
            const float above = k + 1 < kBands ? posterior[k + 1] : posterior[k];
            const float smoothed = 0.27f * (below + above) + 0.46f * posterior[k];
            const float excess = smoothed - offset[k];
            const float prior = 0.73f * cleanPower[k] / scaledNoise[k] +
                                (1.0f - 0.73f) * (excess > 0.0f ? excess : 0.0f);
            const float g = prior / (1.0f + prior);
            raw[k] = g > minimum ? g : minimum;
        }
        gain[0] = raw[0];
        gain[kBands - 1] = raw[kBands - 1];
        for (int32_t k = 1; k < kBands - 1; ++k) {
            gain[k] = (raw[k - 1] + raw[k + 1]) * 0.25f + raw[k] * 0.5f;
        }
        for (int32_t k = 0; k < kBands; ++k) cleanPower[k] = gain[k] * gain[k] * power[k];
    }
};

// Per hop and subband: the noise level of the current stretch times a scatter like a mean of
// a few squares, tones held in some subbands for a while, and now and then silence.
struct Stretch {
    int32_t hops;
    float level;
    bool tones;
    bool silent;
};

TEST(NoiseTracker, SubbandsSideBySideGiveThePlainFormsValuesBitForBitInEveryForm) {
    for (const KernelTable* form : pelvar_test::AvailableForms()) {
        SCOPED_TRACE(form->name);
        const std::vector<int32_t> ends = SubbandEnds();
        NoiseTracker tracker;
        tracker.Configure(ends.data());
        TrackedGain rule;
        rule.Configure(ends.data());
        ReferenceTracker referenceTracker(ends);
        ReferenceGain referenceRule(ends);

        const Stretch stretches[] = {{300, 200.0f, false, false}, {5, 1.0f, false, true},
                                     {700, 200.0f, true, false},  {900, 5000.0f, false, false},
                                     {400, 60.0f, false, false},  {3, 1.0f, false, true},
                                     {500, 60.0f, true, false}};
        std::mt19937 random(21);
        std::exponential_distribution<float> scatter(1.0f);
        int32_t hop = 0;
        for (const Stretch& s : stretches) {
            for (int32_t h = 0; h < s.hops; ++h, ++hop) {
                float power[kBands];
                for (int32_t k = 0; k < kBands; ++k) {
                    float p = s.level * (0.5f * scatter(random) + 0.5f * scatter(random));
                    if (s.tones && k % 5 == 2) p += 40.0f * s.level;
                    power[k] = s.silent || p < 1.0f ? 1.0f : p;
                }
                tracker.Update(power, *form);
                referenceTracker.Update(power);
                ASSERT_TRUE(
                    pelvar_test::SameFloats(tracker.Noise(), referenceTracker.noise, kBands))
                    << "noise at hop " << hop;
                // The default strength, and the strongest now and then.
                const float strength = hop % 7 == 0 ? 1.0f : 0.5f;
                float gain[kBands], expected[kBands];
                rule.Compute(power, tracker.Noise(), strength, gain);
                rule.Remember(power, gain);
                referenceRule.Compute(power, referenceTracker.noise, strength, expected);
                ASSERT_TRUE(pelvar_test::SameFloats(gain, expected, kBands))
                    << "gain at hop " << hop;
            }
        }
        // The stream reached every path of the tracker.
        EXPECT_GE(referenceTracker.restarts, 1);
        EXPECT_GE(referenceTracker.floorTurns, 10);
        EXPECT_GE(referenceTracker.heldRises, 1);
    }
}

}  // namespace
}  // namespace pelvar
