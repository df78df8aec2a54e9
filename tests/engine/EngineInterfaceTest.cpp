// Factory, format setup, teardown, modes and queries, seen through the interface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "NoiseReducerTestAccess.h"
#include "pelvar/pelvar.h"
#include "support/CaseName.h"
#include "support/HostDriver.h"
#include "tests/analyzer/SpectrumAnalyzerTestAccess.h"
#include "tests/denoiser/SubbandDenoiserTestAccess.h"

namespace {

using pelvar::NoiseReducer;
using pelvar::NoiseReducerTestAccess;
using pelvar::SpectrumAnalyzerTestAccess;
using pelvar::SubbandDenoiserTestAccess;
using pelvar_test::HostDriver;
using pelvar_test::MakeEngine;

// Calls the engine through PelvarAPI as a host would, and turns to the test-access classes for
// state that those calls do not report. ModeOf, LevelOf and FrameDurationOf wrap the getters: each
// starts from a value that no test expects and records a non-fatal failure when the status is not
// 0, so the calling test still runs on. Format, mode and level cases are rows of a struct, run
// through parameterised suites. An engine from MakeEngine() has had no Init, while
// MakeEngine(rate) is ready for 16-bit stereo, and several tests depend on that difference.
int32_t ModeOf(PelvarAPI& engine) {
    int32_t mode = -99;
    EXPECT_EQ(engine.GetMode(&mode), 0);
    return mode;
}

float LevelOf(PelvarAPI& engine) {
    float level = -99.0f;
    EXPECT_EQ(engine.GetLevel(&level), 0);
    return level;
}

float FrameDurationOf(PelvarAPI& engine) {
    float seconds = -1.0f;
    EXPECT_EQ(engine.GetFrameDuration(&seconds), 0);
    return seconds;
}

TEST(EngineFactory, ReturnsANonNullArgumentUnchangedAndMakesEnginesOtherwise) {
    PelvarAPI* engine = GetPelvarDLL(nullptr);
    ASSERT_NE(engine, nullptr);
    // Passing an engine back in makes no second one, so this call adds nothing to destroy. The two
    // engines made from null are each destroyed once below.
    EXPECT_EQ(GetPelvarDLL(engine), engine);
    PelvarAPI* other = GetPelvarDLL(nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, engine);
    PelvarDestroy(other);
    PelvarDestroy(engine);
}

TEST(EngineFactory, AssignmentThroughTheInterfaceChangesNeitherEngine) {
    auto a = MakeEngine(44100);
    auto b = MakeEngine(48000);
    a->SetLevel(0.9f);
    b->SetLevel(0.2f);
    b->SetMode(1);
    // The casts select the assignment of the interface class instead of that of NoiseReducer. The
    // engines differ in rate, level and mode beforehand, so a member carried across would show in
    // the checks that follow.
    static_cast<PelvarAPI&>(*a) = static_cast<const PelvarAPI&>(*b);
    EXPECT_FLOAT_EQ(LevelOf(*a), 0.9f);
    EXPECT_FLOAT_EQ(LevelOf(*b), 0.2f);
    EXPECT_EQ(ModeOf(*a), 0);
    EXPECT_EQ(ModeOf(*b), 1);
    EXPECT_FLOAT_EQ(FrameDurationOf(*a), 1024.0f / 44100.0f);
    EXPECT_EQ(NoiseReducerTestAccess::RingCapacity(*a), 22048);
}

// The status is what Init must return. The capacity is compared only for accepted formats, so the
// 0 in the refused rows is just a filler.
struct InitCase {
    const char* name;
    int32_t channels, bits, rateHz, status, capacity;
};
// Each refused row departs from an accepted format in one field only, which ties the refusal to
// that field. Both capacities are about half the sample rate: 24000 for 48000, and 22048 for
// 44100.
constexpr InitCase kInitCases[] = {
    {"stereo 16-bit 44.1 kHz", 2, 16, 44100, 0, 22048},
    {"stereo 16-bit 48 kHz", 2, 16, 48000, 0, 24000},
    {"mono", 1, 16, 48000, E_FAIL, 0},
    {"8-bit", 2, 8, 44100, E_FAIL, 0},
    {"32 kHz", 2, 16, 32000, E_FAIL, 0},
    {"96 kHz", 2, 16, 96000, E_FAIL, 0},
    {"six channels", 6, 16, 48000, E_FAIL, 0},
    {"negative rate", 2, 16, -48000, E_FAIL, 0},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in its
// messages. Without it the struct would appear as raw bytes.
void PrintTo(const InitCase& c, std::ostream* out) {
    *out << c.name;
}

class EngineInitFormats : public testing::TestWithParam<InitCase> {};

TEST_P(EngineInitFormats, AcceptsOnlyStereo16At44100Or48000) {
    const InitCase& c = GetParam();
    auto engine = MakeEngine();
    ASSERT_EQ(engine->Init(c.channels, c.bits, c.rateHz), c.status);
    EXPECT_EQ(NoiseReducerTestAccess::HasStreamBuffers(*engine), c.status == 0);
    if (c.status == 0) {
        EXPECT_EQ(NoiseReducerTestAccess::RingCapacity(*engine), c.capacity);
        EXPECT_FLOAT_EQ(FrameDurationOf(*engine), 1024.0f / static_cast<float>(c.rateHz));
    } else {
        // A refused call does not take over its rate. Even the 8-bit row, which asks for 44100,
        // leaves the duration of a new engine, 1024 / 48000 or about 21.3 ms.
        EXPECT_FLOAT_EQ(FrameDurationOf(*engine), 1024.0f / 48000.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineInitFormats, testing::ValuesIn(kInitCases),
                         pelvar_test::CaseName<InitCase>);

TEST(EngineInit, RefusedFormatDropsTheBuffersButKeepsTheAcceptedRate) {
    auto engine = MakeEngine(44100);
    ASSERT_TRUE(NoiseReducerTestAccess::HasStreamBuffers(*engine));
    // A refusal is not without effect: the buffers of the earlier format go, yet the frame
    // duration still follows 44100. It is not final either, since the next accepted Init allocates
    // again.
    EXPECT_EQ(engine->Init(2, 16, 96000), E_FAIL);
    EXPECT_FALSE(NoiseReducerTestAccess::HasStreamBuffers(*engine));
    EXPECT_FLOAT_EQ(FrameDurationOf(*engine), 1024.0f / 44100.0f);
    EXPECT_EQ(engine->Init(2, 16, 44100), 0);
    EXPECT_TRUE(NoiseReducerTestAccess::HasStreamBuffers(*engine));
}

TEST(EngineInit, EachInitSizesTheRingsForItsRateAndRestartsTheStream) {
    auto engine = MakeEngine(48000);
    std::vector<int16_t> in(2 * 3000, 100), out(2 * 3000);
    int32_t pairs = 0;
    // The length is in bytes, and one pair is two 16-bit samples, hence 3000 * 4. The check after
    // it makes sure the write position has moved, as otherwise the zero positions expected later
    // would prove nothing.
    ASSERT_EQ(engine->Process(in.data(), out.data(), 3000 * 4, 0, &pairs), 0);
    ASSERT_NE(NoiseReducerTestAccess::InWrite(*engine), 0);
    // Starting from 48000, this order makes the rings shrink, grow and shrink again. No audio runs
    // between the passes, so the first pass is the one that shows moved positions being cleared.
    for (int32_t rate : {44100, 48000, 44100}) {
        SCOPED_TRACE(rate);
        ASSERT_EQ(engine->Init(2, 16, rate), 0);
        EXPECT_EQ(NoiseReducerTestAccess::RingCapacity(*engine), rate == 44100 ? 22048 : 24000);
        EXPECT_EQ(NoiseReducerTestAccess::InWrite(*engine), 0);
        EXPECT_EQ(NoiseReducerTestAccess::InRead(*engine), 0);
        EXPECT_EQ(NoiseReducerTestAccess::OutWrite(*engine), 0);
        EXPECT_EQ(NoiseReducerTestAccess::OutRead(*engine), 0);
        // Init empties the partly gathered frame, whereas Reset keeps it, as
        // ResetInMidFrameKeepsTheGatheredSamples shows.
        EXPECT_EQ(NoiseReducerTestAccess::FrameFill(*engine), 0);
        EXPECT_EQ(NoiseReducerTestAccess::FirstFrame(*engine), 1);
        EXPECT_EQ(NoiseReducerTestAccess::Warmup(*engine), 0);
    }
}

TEST(EngineInit, InputRingStartsOnA16ByteBoundaryInsideItsStorage) {
    auto engine = MakeEngine(44100);
    for (int c = 0; c < 2; ++c) {
        // The pointers are compared as integers because the remainder by 16 needs one.
        const auto ring = reinterpret_cast<uintptr_t>(NoiseReducerTestAccess::InRing(*engine, c));
        const auto storage =
            reinterpret_cast<uintptr_t>(NoiseReducerTestAccess::InRingStorage(*engine, c));
        EXPECT_EQ(ring % 16, 0u);
        EXPECT_GE(ring, storage);
        // The ring start is moved forward by less than one alignment step. A ring placed before
        // its storage would wrap this unsigned difference to a huge value and fail here too.
        EXPECT_LT(ring - storage, 16u);
    }
}

TEST(EngineInit, UninitAndResetKeepFormatLevelAndDenoiserState) {
    auto engine = MakeEngine(44100);
    engine->SetLevel(0.3f);
    engine->SetMode(1);
    engine->Reset();
    EXPECT_FLOAT_EQ(LevelOf(*engine), 0.3f);
    EXPECT_EQ(ModeOf(*engine), 1);
    engine->Uninit();
    EXPECT_FALSE(NoiseReducerTestAccess::HasStreamBuffers(*engine));
    // The capacity outlives the buffers, so a nonzero capacity does not mean that rings exist.
    // HasStreamBuffers is the test for that.
    EXPECT_EQ(NoiseReducerTestAccess::RingCapacity(*engine), 22048);
    EXPECT_FLOAT_EQ(FrameDurationOf(*engine), 1024.0f / 44100.0f);
    EXPECT_FLOAT_EQ(LevelOf(*engine), 0.3f);
    for (int c = 0; c < 2; ++c) {
        // The value 3 is what mode 1 gave the denoisers before the Reset and the Uninit, so
        // neither call touched their flags.
        EXPECT_EQ(SubbandDenoiserTestAccess::Flags(NoiseReducerTestAccess::Denoiser(*engine, c)),
                  3);
    }
    // Uninit twice, and on an engine that never had buffers, is harmless.
    EXPECT_EQ(engine->Uninit(), 0);
    EXPECT_EQ(MakeEngine()->Uninit(), 0);
}

TEST(EngineInit, ResetInMidFrameKeepsTheGatheredSamples) {
    auto engine = MakeEngine(48000);
    // A frame takes 1024 pairs, so 700 leave it incomplete and no hop has run when Reset is
    // called.
    std::vector<int16_t> in(2 * 700, 7), out(2 * 700);
    int32_t pairs = 0;
    engine->Process(in.data(), out.data(), 700 * 4, 0, &pairs);
    ASSERT_EQ(engine->Reset(), 0);
    EXPECT_EQ(NoiseReducerTestAccess::FrameFill(*engine), 700);
    // Reset rewinds the ring but not the frame: 700 samples stay gathered while the write position
    // returns to 0. Code that changes Reset must keep these two apart.
    EXPECT_EQ(NoiseReducerTestAccess::InWrite(*engine), 0);
    EXPECT_EQ(NoiseReducerTestAccess::FirstFrame(*engine), 1);
    // The next completed frame (after 324 more pairs) is analysed only.
    engine->Process(in.data(), out.data(), 324 * 4, 0, &pairs);
    EXPECT_EQ(NoiseReducerTestAccess::HopCount(*engine), 0);
    EXPECT_EQ(NoiseReducerTestAccess::InRead(*engine), 0);
    EXPECT_EQ(NoiseReducerTestAccess::FirstFrame(*engine), 0);
    // Frames overlap by half, so 512 more pairs complete the next one. It is the first to be
    // processed as a hop, which raises the count to 1 and moves the read position by 512.
    engine->Process(in.data(), out.data(), 512 * 4, 0, &pairs);
    EXPECT_EQ(NoiseReducerTestAccess::HopCount(*engine), 1);
    EXPECT_EQ(NoiseReducerTestAccess::InRead(*engine), 512);
}

TEST(EngineWindow, IsThePeriodicHammingWindow) {
    auto engine = MakeEngine();
    const float* w = NoiseReducerTestAccess::Window(*engine);
    // These points follow from 0.54 - 0.46 * cos(2 * pi * i / 1024): 0.08 at 0, 0.54 at the
    // quarters, where the cosine is 0, and 1.0 in the middle.
    EXPECT_FLOAT_EQ(w[0], 0.08f);
    EXPECT_FLOAT_EQ(w[256], 0.54f);
    EXPECT_FLOAT_EQ(w[768], 0.54f);
    EXPECT_FLOAT_EQ(w[512], 1.0f);
    // Periodic: symmetric about 512, so that half-overlapped windows sum to a constant 1.08.
    for (int i = 1; i < 512; ++i) {
        // The mirrored values must be equal to the bit. The loop starts at 1 because the partner
        // of w[0] would be w[1024], one past the window.
        ASSERT_EQ(w[i], w[1024 - i]) << i;
        // Floats just above 1 are about 1.2e-7 apart, so the tolerance lets the sum be one step
        // off through rounding, but not two.
        ASSERT_NEAR(w[i] + w[i + 512], 1.08f, 2e-7f) << i;
    }
}

// One SetMode call has three visible results: the mode that GetMode reports, the word held by both
// analyzers and the flags held by both denoisers.
struct ModeCase {
    const char* name;
    int32_t mode;
    int32_t reported;
    int32_t analyzerWord;
    int32_t denoiserFlags;
};
// Mode 2 differs from mode 0 in the analyzer word alone. Mode 4 clears both words and reads back
// as 0, so GetMode cannot tell it from mode 0.
constexpr ModeCase kModeCases[] = {
    {"mode 0", 0, 0, 1, 1},
    {"mode 1", 1, 1, 3, 3},
    {"mode 2", 2, 2, 5, 1},
    {"mode 4", 4, 0, 0, 0},
};

void PrintTo(const ModeCase& c, std::ostream* out) {
    *out << c.name;
}

class EngineModeCases : public testing::TestWithParam<ModeCase> {};

// The other modes start from mode 4, where both words are 0, so they have to set their bits. Mode
// 4 starts from mode 1, where both are 3, so it has to clear them.
TEST_P(EngineModeCases, SetsAnalyzerWordDenoiserFlagsAndReadsBack) {
    const ModeCase& c = GetParam();
    auto engine = MakeEngine(48000);
    engine->SetMode(c.mode == 4 ? 1 : 4);  // start from a different mode
    ASSERT_EQ(engine->SetMode(c.mode), 0);
    EXPECT_EQ(ModeOf(*engine), c.reported);
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(NoiseReducerTestAccess::Analyzer(*engine, ch).GetMode(), c.analyzerWord);
        EXPECT_EQ(SubbandDenoiserTestAccess::Flags(NoiseReducerTestAccess::Denoiser(*engine, ch)),
                  c.denoiserFlags);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineModeCases, testing::ValuesIn(kModeCases),
                         pelvar_test::CaseName<ModeCase>);

// Mode 2 restarts the capture right after switching it on; so does every Reset, in any mode.
TEST(EngineModes, AutoCaptureModeAndResetRestartTheCapture) {
    HostDriver host(48000);
    auto& engine = static_cast<NoiseReducer&>(*host.Engine());
    engine.SetMode(2);
    for (int i = 0; i < 400; ++i) host.Push(512);  // over two seconds: the capture runs
    // True only when both channels are rearmed. The ASSERT_FALSE checks therefore need just one
    // channel to have moved on, while the EXPECT_TRUE checks need both to have restarted.
    const auto rearmed = [&engine] {
        return SpectrumAnalyzerTestAccess(NoiseReducerTestAccess::Analyzer(engine, 0)).Rearmed() &&
               SpectrumAnalyzerTestAccess(NoiseReducerTestAccess::Analyzer(engine, 1)).Rearmed();
    };
    ASSERT_FALSE(rearmed());
    // The mode is already 2 here, so a repeated SetMode must not be skipped as a change to the
    // same value: it still restarts the capture.
    engine.SetMode(2);
    EXPECT_TRUE(rearmed());
    for (int i = 0; i < 400; ++i) host.Push(512);
    ASSERT_FALSE(rearmed());
    engine.Reset();
    EXPECT_TRUE(rearmed());
}

TEST(EngineModes, UnknownModesChangeNothing) {
    auto engine = MakeEngine(48000);
    engine->SetMode(2);
    // The values 3, 5 and 7 combine bits of known modes, which shows that a mode is matched as a
    // whole number and not bit by bit. The status is 0 even so, and a caller learns that nothing
    // changed only from GetMode.
    for (int32_t mode : {3, 5, -1, 7, 9, 16, 1 << 30}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(engine->SetMode(mode), 0);
        EXPECT_EQ(ModeOf(*engine), 2);
        EXPECT_EQ(NoiseReducerTestAccess::Analyzer(*engine, 1).GetMode(), 5);
    }
}

TEST(EngineModes, NewEngineAndInitReportModeZeroWhileDenoiserFlagsPersist) {
    auto engine = MakeEngine();
    EXPECT_EQ(ModeOf(*engine), 0);
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(SubbandDenoiserTestAccess::Flags(NoiseReducerTestAccess::Denoiser(*engine, ch)),
                  1);
    }
    engine->SetMode(1);
    ASSERT_EQ(engine->Init(2, 16, 44100), 0);
    EXPECT_EQ(ModeOf(*engine), 0);
    for (int ch = 0; ch < 2; ++ch) {
        // Init puts the analyzers back to the word of mode 0 but leaves the denoisers at the 3 of
        // mode 1. After Init the two can thus disagree with any row of kModeCases until SetMode is
        // called again.
        EXPECT_EQ(NoiseReducerTestAccess::Analyzer(*engine, ch).GetMode(), 1);
        EXPECT_EQ(SubbandDenoiserTestAccess::Flags(NoiseReducerTestAccess::Denoiser(*engine, ch)),
                  3);
    }
}

TEST(EngineQueries, FrameDurationFollowsTheAcceptedRate) {
    auto engine = MakeEngine();
    EXPECT_FLOAT_EQ(FrameDurationOf(*engine), 1024.0f / 48000.0f);
    // The written-out seconds check the value without repeating the division, so a wrong frame
    // length in both places could not cancel out.
    EXPECT_NEAR(FrameDurationOf(*engine), 0.0213333f, 1e-7f);
    engine->Init(2, 16, 44100);
    EXPECT_NEAR(FrameDurationOf(*engine), 0.0232200f, 1e-7f);
}

TEST(EngineQueries, ReservedSlotsAnswerFixedlyAndChangeNothing) {
    auto engine = MakeEngine(44100);
    engine->SetLevel(0.25f);
    engine->SetMode(1);
    // Zero, both signs and the largest value are tried, so that an argument taken as a setting
    // would show in the level, mode, rate or capacity below.
    for (int32_t v : {0, 1, -1, 0x7fffffff}) {
        EXPECT_EQ(engine->Reserved1(v, v, v), E_FAIL);
        EXPECT_EQ(engine->Reserved2(v, v, v, v, v), 0);
    }
    EXPECT_FLOAT_EQ(LevelOf(*engine), 0.25f);
    EXPECT_EQ(ModeOf(*engine), 1);
    EXPECT_FLOAT_EQ(FrameDurationOf(*engine), 1024.0f / 44100.0f);
    EXPECT_EQ(NoiseReducerTestAccess::RingCapacity(*engine), 22048);
}

TEST(EngineQueries, NullResultPointersAreRefused) {
    auto engine = MakeEngine();
    // GetMode and GetFrameDuration succeed on such an engine without Init when given a valid
    // pointer, so for them E_FAIL is the answer to the null and not to the lack of a format.
    EXPECT_EQ(engine->GetLevel(nullptr), E_FAIL);
    EXPECT_EQ(engine->GetMode(nullptr), E_FAIL);
    EXPECT_EQ(engine->GetFrameDuration(nullptr), E_FAIL);
}

struct LevelCase {
    const char* name;
    float level;
    float reads;
};
// Infinities are clamped like other values out of range. NaN has no place in this table because
// SetLevel refuses it.
const LevelCase kLevelCases[] = {
    {"inside", 0.7f, 0.7f},
    {"above one", 1.5f, 1.0f},
    {"below zero", -0.2f, 0.0f},
    {"plus infinity", INFINITY, 1.0f},
    {"minus infinity", -INFINITY, 0.0f},
};

void PrintTo(const LevelCase& c, std::ostream* out) {
    *out << c.name;
}

class EngineLevelCases : public testing::TestWithParam<LevelCase> {};

TEST_P(EngineLevelCases, SetLevelClampsInTheDenoisersAndIsReadBack) {
    const LevelCase& c = GetParam();
    auto engine = MakeEngine(48000);
    EXPECT_FLOAT_EQ(LevelOf(*engine), 0.5f);  // the denoisers' initial strength
    ASSERT_EQ(engine->SetLevel(c.level), 0);
    EXPECT_FLOAT_EQ(LevelOf(*engine), c.reads);
    float second = -1.0f;
    NoiseReducerTestAccess::Denoiser(*engine, 1).GetStrength(&second);
    EXPECT_FLOAT_EQ(second, c.reads);
    // A level of 1.5 reads back as 1.0 but is kept as 1.5. The engine needs the raw number later,
    // since a schedule is shifted by the host level before its own clamp.
    EXPECT_EQ(NoiseReducerTestAccess::HostLevel(*engine), c.level);  // stored unclamped
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineLevelCases, testing::ValuesIn(kLevelCases),
                         pelvar_test::CaseName<LevelCase>);

TEST(EngineLevel, NanIsRefusedAndChangesNothing) {
    auto engine = MakeEngine(48000);
    EXPECT_EQ(NoiseReducerTestAccess::HostLevel(*engine), 0.5f);  // defined before SetLevel
    engine->SetLevel(0.3f);
    EXPECT_EQ(engine->SetLevel(NAN), E_FAIL);
    // NaN of either sign must be refused, and both the clamped strength and the raw host level
    // must keep the last good value.
    EXPECT_EQ(engine->SetLevel(-std::nanf("")), E_FAIL);
    EXPECT_FLOAT_EQ(LevelOf(*engine), 0.3f);
    EXPECT_EQ(NoiseReducerTestAccess::HostLevel(*engine), 0.3f);
}

}  // namespace
