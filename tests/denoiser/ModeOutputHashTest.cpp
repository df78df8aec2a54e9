// Modes 0, 1, 2 and 4 must give exactly the outputs they gave before the tracked mode (8)
// existed. Each case streams a fixed stereo input (digital silence, then a coloured noise with
// harmonic bursts, different per channel) through the public interface and compares a 64-bit
// FNV-1a hash of every returned sample with the value recorded on the code before mode 8 was
// added. A mismatch prints the hash this build gives, so a deliberate change can be recorded.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/NoiseReducer.h"
#include "pelvar/pelvar.h"
#include "platform/KernelChoice.h"
#include "support/HostDriver.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kPairs = 4 * 48000;   // four seconds
constexpr int32_t kSilentPairs = 6000;  // the start gate sees digital silence first
constexpr uint64_t kFnvOffset = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

// Reproducible white noise from the sample index, without state.
double HashNoise(uint64_t index) {
    uint64_t x = index * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    return static_cast<double>(x % 20001) / 10000.0 - 1.0;
}

// Interleaved stereo: silence, then leaky-integrated (reddish) noise on both channels with
// different seeds, plus bursts of a harmonic tone that come and go every 0.6 s.
std::vector<int16_t> FixedInput() {
    std::vector<int16_t> out(2 * kPairs, 0);
    for (int32_t c = 0; c < 2; ++c) {
        double red = 0.0;
        for (int32_t i = kSilentPairs; i < kPairs; ++i) {
            red = 0.97 * red + HashNoise(static_cast<uint64_t>(i) * 2 + c);
            const bool burst = (i / 28800) % 2 == 1;
            double tone = 0.0;
            if (burst) {
                for (int32_t h = 1; h <= 5; ++h) {
                    tone += std::sin(2.0 * kPi * (180.0 + 40.0 * c) * h * i / 48000.0) / h;
                }
            }
            out[2 * i + c] = static_cast<int16_t>(std::lround(300.0 * red + 3000.0 * tone));
        }
    }
    return out;
}

uint64_t HashSamples(const std::vector<int16_t>& samples) {
    uint64_t hash = kFnvOffset;
    for (int16_t s : samples) {
        const uint16_t bits = static_cast<uint16_t>(s);
        hash = (hash ^ (bits & 0xFF)) * kFnvPrime;
        hash = (hash ^ (bits >> 8)) * kFnvPrime;
    }
    return hash;
}

struct HashCase {
    int32_t rate;
    int32_t mode;
    float strength;
    int32_t block;
    uint64_t expected[3];  // AVX2+FMA, SSE, scalar
};

// Recorded on the engine before the tracked mode was added; the SSE column again after the
// second speed round, whose polyphase SSE QMF blocks sum in another order (at most 1 LSB).
constexpr HashCase kCases[] = {
    {48000, 0, 0.0f, 512, {0x9EEE8AD9EA534108ull, 0x08CF9A1DF48699B5ull, 0x82CEF8538DB706D9ull}},
    {48000, 0, 0.5f, 512, {0xF51212265DEA03C9ull, 0xD7D41A756B332B4Eull, 0x642C83B4F7E3EC1Aull}},
    {48000, 0, 1.0f, 3001, {0xB19581F2FA8DEBC0ull, 0x8A112B1B259FC0ABull, 0x03506EE8F6E2C748ull}},
    {44100, 0, 0.7f, 512, {0x90CD000B875917E1ull, 0x14556DDB5A48F7FEull, 0xA4091A4658846850ull}},
    {48000, 1, 0.0f, 512, {0x9EEE8AD9EA534108ull, 0x08CF9A1DF48699B5ull, 0x82CEF8538DB706D9ull}},
    {48000, 1, 0.5f, 512, {0xA64E9F830B4EDF08ull, 0xC60BB60A1A0CD745ull, 0xB93D87073BCDA69Eull}},
    {44100, 1, 1.0f, 3001, {0xBB1B2761238BFB05ull, 0x012059CB31EE8B06ull, 0x9CDAF3416456FA3Dull}},
    {48000, 2, 0.5f, 512, {0xF51212265DEA03C9ull, 0xD7D41A756B332B4Eull, 0x642C83B4F7E3EC1Aull}},
    {44100, 2, 0.8f, 512, {0x1ACDD28C692B02A0ull, 0x663243104B343A97ull, 0xCBA4C9D60A8546CCull}},
    {48000, 4, 0.5f, 512, {0xD899822EB98D4C72ull, 0xFC39A6D3A08CC63Eull, 0x4F3D2EC8B8F63B92ull}},
    {44100, 4, 1.0f, 3001, {0xE6973B35547E833Full, 0x168CE646FC80D9E1ull, 0xF46BC91C9ECB5E28ull}},
    {48000, 4, 0.0f, 512, {0x9EEE8AD9EA534108ull, 0x08CF9A1DF48699B5ull, 0x82CEF8538DB706D9ull}},
};

// Engines in one kernel form each, made through the host driver's factory slot.
template <pelvar::KernelForm form>
PelvarAPI* EngineInForm(PelvarAPI*) {
    return new pelvar::NoiseReducer(*pelvar::KernelsFor(form));
}

// The forms and the column of HashCase::expected each must give. The AVX-512 form runs the
// same fused chains as the AVX2+FMA one, only wider, so it owes that form's bytes.
struct FormColumn {
    pelvar::KernelForm form;
    pelvar_test::Factory factory;
    int column;
};
constexpr FormColumn kForms[] = {
    {pelvar::KernelForm::kAvx2Fma, &EngineInForm<pelvar::KernelForm::kAvx2Fma>, 0},
    {pelvar::KernelForm::kSse, &EngineInForm<pelvar::KernelForm::kSse>, 1},
    {pelvar::KernelForm::kScalar, &EngineInForm<pelvar::KernelForm::kScalar>, 2},
    {pelvar::KernelForm::kAvx512, &EngineInForm<pelvar::KernelForm::kAvx512>, 0},
};

uint64_t RunCase(const HashCase& c, const std::vector<int16_t>& input,
                 pelvar_test::Factory factory) {
    pelvar_test::HostDriver host(c.rate, c.strength, factory);
    host.Engine()->SetMode(c.mode);
    for (int32_t at = 0; at < kPairs; at += c.block) {
        const int32_t n = at + c.block <= kPairs ? c.block : kPairs - at;
        host.Push(input.data() + 2 * at, n);
    }
    return HashSamples(host.Output());
}

TEST(ModeOutputHash, ModesZeroOneTwoFourGiveTheRecordedOutputsInEveryKernelForm) {
#if !defined(__x86_64__) || !defined(__linux__)
    GTEST_SKIP() << "the hashes were recorded on 64-bit x86 Linux (its maths library)";
#endif
    const std::vector<int16_t> input = FixedInput();
    for (const FormColumn& form : kForms) {
        if (!pelvar::KernelsFor(form.form)) continue;  // not on this processor
        const int column = form.column;
        for (const HashCase& c : kCases) {
            const uint64_t hash = RunCase(c, input, form.factory);
            EXPECT_EQ(hash, c.expected[column])
                << "form " << pelvar::KernelsFor(form.form)->name << " rate " << c.rate << " mode "
                << c.mode << " strength " << c.strength << " block " << c.block;
            if (hash != c.expected[column]) {
                std::printf("[hash] %d {%d, %d, %.1ff, %d, 0x%016" PRIX64 "ull},\n", column, c.rate,
                            c.mode, static_cast<double>(c.strength), c.block, hash);
            }
        }
    }
}

// A host that switches modes while streaming gets the same result as before too.
TEST(ModeOutputHash, SwitchingAmongTheExistingModesMidStreamGivesTheRecordedOutput) {
#if !defined(__x86_64__) || !defined(__linux__)
    GTEST_SKIP() << "the hash was recorded on 64-bit x86 Linux (its maths library)";
#endif
    const std::vector<int16_t> input = FixedInput();
    // The scalar form: the same bytes on every processor.
    pelvar_test::HostDriver host(48000, 0.6f, kForms[2].factory);
    const int32_t modes[] = {0, 1, 4, 2, 0, 4};
    int32_t step = 0;
    for (int32_t at = 0; at < kPairs; at += 512, ++step) {
        if (step % 60 == 0) host.Engine()->SetMode(modes[(step / 60) % 6]);
        const int32_t n = at + 512 <= kPairs ? 512 : kPairs - at;
        host.Push(input.data() + 2 * at, n);
    }
    const uint64_t hash = HashSamples(host.Output());
    EXPECT_EQ(hash, 0xEB5DE4CF10CCF8C9ull);
}

}  // namespace
