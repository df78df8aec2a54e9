// Strength schedule: evaluation, shift and clamps, refusals, and the hop time it is read at.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "NoiseReducerTestAccess.h"
#include "engine/Schedule.h"

namespace {

using pelvar::NoiseReducer;
using pelvar::NoiseReducerTestAccess;
using pelvar_test::MakeEngine;

// Checks how a list of segments and a time become a denoising strength: linear between segment
// centres, flat before the first and after the last, shifted by the host level minus 0.5 and
// clamped to 0.001 to 1. The first tests ask EvaluateSchedule directly. The later ones push
// silence through Process and read the strength with LevelOf, which shows the time the engine
// worked out for itself. A schedule must be installed before SetTimeBase, which is refused without
// one.
ScheduleSegment Segment(int32_t begin, int32_t end, int32_t length, float level) {
    return ScheduleSegment{0, begin, end, length, level, 0};
}

// SetSchedule takes the address of the host's array pointer, hence the local variable. The engine
// copies the segments, so a temporary list may be passed.
int32_t Install(PelvarAPI& engine, const std::vector<ScheduleSegment>& segments) {
    const ScheduleSegment* array = segments.data();
    return engine.SetSchedule(static_cast<int32_t>(segments.size()), &array);
}

// The status is ignored on purpose: without a schedule the call returns E_FAIL but still writes
// the host level. A result of -1 would mean that nothing was written.
float Evaluate(const NoiseReducer& engine, float t) {
    float strength = -1.0f;
    engine.EvaluateSchedule(t, &strength);
    return strength;
}

// GetLevel reports the strength in the denoisers, not the stored host level, so after Process it
// shows what the schedule gave for the last hop.
float LevelOf(PelvarAPI& engine) {
    float level = -1.0f;
    engine.GetLevel(&level);
    return level;
}

// Ten-second segments with distinct levels, centres at 5, 15, 25, ...
std::vector<ScheduleSegment> Ramp(int count) {
    // Between centres the level works out as 0.01 * (T - 5), for example 0.555 at 60.5 s. With up
    // to eight segments it peaks at 0.7, clear of the upper clamp.
    std::vector<ScheduleSegment> segments;
    for (int k = 0; k < count; ++k) {
        segments.push_back(Segment(10 * k, 10 * (k + 1), 10, 0.1f * static_cast<float>(k)));
    }
    return segments;
}

// The time base is in units of 1e-7 s and t is in seconds; their sum is the time looked up. A host
// level of 0.5 shifts nothing.
struct EvalCase {
    const char* name;
    std::vector<ScheduleSegment> segments;
    float hostLevel;
    int64_t timeBase;
    float t;
    float strength;
};

TEST(EngineSchedule, EvaluatesInterpolatesShiftsAndClamps) {
    const std::vector<ScheduleSegment> two = {Segment(0, 10, 10, 0.2f), Segment(10, 20, 10, 0.6f)};
    const std::vector<ScheduleSegment> three = {Segment(0, 10, 10, 0.2f), Segment(10, 20, 10, 0.6f),
                                                Segment(20, 30, 10, 1.0f)};
    // At 7.5 s between centres 5 (0.2) and 15 (0.6) the result is 0.2 + 0.4 * 2.5 / 10 = 0.3. A
    // host level of 0.1 lowers 0.8 by 0.4 to 0.4. The INT64_MAX base is about 9.2e11 s, so its
    // segment number would not fit in 32 bits and has to be limited before it is used as an index.
    const EvalCase cases[] = {
        {"one segment", {Segment(0, 10, 10, 0.8f)}, 0.5f, 0, 123.0f, 0.8f},
        {"one segment, host 0.9 clamps to 1", {Segment(0, 10, 10, 0.8f)}, 0.9f, 0, 1.0f, 1.0f},
        {"one segment, host 0.1", {Segment(0, 10, 10, 0.8f)}, 0.1f, 0, 1.0f, 0.4f},
        {"level 0 becomes 0.001", {Segment(0, 10, 10, 0.0f)}, 0.5f, 0, 1.0f, 0.001f},
        {"shifted below the floor", {Segment(0, 10, 10, 0.3f)}, -10.0f, 0, 1.0f, 0.001f},
        {"host +inf", {Segment(0, 10, 10, 0.3f)}, INFINITY, 0, 1.0f, 1.0f},
        {"host -inf", {Segment(0, 10, 10, 0.3f)}, -INFINITY, 0, 1.0f, 0.001f},
        {"T 2 s, before the first centre", two, 0.5f, 0, 2.0f, 0.2f},
        {"T 7.5 s, first segment after its centre", two, 0.5f, 0, 7.5f, 0.3f},
        {"T 10 s, last segment before its centre", two, 0.5f, 0, 10.0f, 0.4f},
        {"T 15 s, at the last centre", two, 0.5f, 0, 15.0f, 0.6f},
        {"T 18 s, after the last centre", two, 0.5f, 0, 18.0f, 0.6f},
        {"middle segment before its centre", three, 0.5f, 0, 12.5f, 0.5f},
        {"middle segment after its centre", three, 0.5f, 0, 17.5f, 0.7f},
        {"middle segment, shifted by the host level", three, 0.6f, 0, 17.5f, 0.8f},
        {"time base adds to t", two, 0.5f, 50000000, 2.5f, 0.3f},
        {"negative time holds the first level", two, 0.5f, -1000000000, 0.0f, 0.2f},
        {"time past the segments holds the last level", two, 0.5f, 0, 1.0e6f, 0.6f},
        {"time far past any index", three, 0.5f, INT64_MAX, 0.0f, 1.0f},
        {"60 s time base lands in segment 6", Ramp(8), 0.5f, 600000000, 0.5f, 0.555f},
    };
    for (const EvalCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = MakeEngine(48000);
        ASSERT_EQ(Install(*engine, c.segments), 0);
        engine->SetLevel(c.hostLevel);
        ASSERT_EQ(engine->SetTimeBase(c.timeBase), 0);
        float strength = -1.0f;
        EXPECT_EQ(engine->EvaluateSchedule(c.t, &strength), 0);
        EXPECT_NEAR(strength, c.strength, 1e-6f);
    }
}

TEST(EngineSchedule, WithoutScheduleTheStrengthIsTheHostLevel) {
    auto engine = MakeEngine(48000);
    engine->SetLevel(0.7f);
    float strength = -1.0f;
    // The failure status and the written value belong together: the caller is told that there is
    // no schedule and still gets a usable strength.
    EXPECT_EQ(engine->EvaluateSchedule(3.0f, &strength), E_FAIL);
    EXPECT_EQ(strength, 0.7f);
    engine->SetLevel(-0.2f);  // unclamped here; the denoisers clamp it
    EXPECT_EQ(Evaluate(*engine, 3.0f), -0.2f);
}

TEST(EngineSchedule, SetTimeBaseNeedsASchedule) {
    auto engine = MakeEngine(48000);
    EXPECT_EQ(engine->SetTimeBase(10), E_FAIL);
    ASSERT_EQ(Install(*engine, {Segment(0, 10, 10, 0.8f)}), 0);
    EXPECT_EQ(engine->SetTimeBase(10), 0);
    // A null address removes the schedule and succeeds. This differs from a valid address whose
    // pointer is null, which is refused and leaves the schedule in place.
    ASSERT_EQ(engine->SetSchedule(1, nullptr), 0);  // removes it
    EXPECT_EQ(engine->SetTimeBase(10), E_FAIL);
    engine->SetLevel(0.3f);
    EXPECT_EQ(Evaluate(*engine, 1.0f), 0.3f);
}

TEST(EngineSchedule, TheEngineKeepsItsOwnCopy) {
    auto engine = MakeEngine(48000);
    std::vector<ScheduleSegment> segments = {Segment(0, 10, 10, 0.8f)};
    ASSERT_EQ(Install(*engine, segments), 0);
    // Both edits reach only the caller's array, after the install, so the unchanged 0.8 shows that
    // the engine no longer reads it.
    segments[0].level = 0.1f;
    segments[0].length = -3;
    EXPECT_FLOAT_EQ(Evaluate(*engine, 1.0f), 0.8f);
}

TEST(EngineSchedule, UnusableSchedulesAreRefusedAndTheCurrentOneStays) {
    struct Case {
        const char* name;
        int32_t count;
        std::vector<ScheduleSegment> segments;
        bool nullArray;
    };
    // The bad level stands second in one row and first in another, so checking a single segment
    // would not be enough.
    const Case cases[] = {
        {"count 0", 0, {Segment(0, 10, 10, 0.3f)}, false},
        {"negative count", -2, {Segment(0, 10, 10, 0.3f)}, false},
        {"length 0", 1, {Segment(0, 10, 0, 0.3f)}, false},
        {"negative length", 1, {Segment(0, 10, -10, 0.3f)}, false},
        {"NaN level", 2, {Segment(0, 10, 10, 0.3f), Segment(10, 20, 10, NAN)}, false},
        {"infinite level", 2, {Segment(0, 10, 10, INFINITY), Segment(10, 20, 10, 0.3f)}, false},
        {"host pointer holds null", 1, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = MakeEngine(48000);
        const ScheduleSegment* array = c.nullArray ? nullptr : c.segments.data();
        // No schedule yet: still none afterwards.
        EXPECT_EQ(engine->SetSchedule(c.count, &array), E_FAIL);
        // SetTimeBase fails exactly when no schedule is installed, so its status serves here as a
        // probe for one.
        EXPECT_EQ(engine->SetTimeBase(0), E_FAIL);
        // A schedule in place: it stays in effect.
        ASSERT_EQ(Install(*engine, {Segment(0, 10, 10, 0.8f)}), 0);
        EXPECT_EQ(engine->SetSchedule(c.count, &array), E_FAIL);
        EXPECT_FLOAT_EQ(Evaluate(*engine, 1.0f), 0.8f);
        EXPECT_EQ(engine->SetTimeBase(0), 0);
    }
}

TEST(EngineSchedule, LengthOfTheFirstSegmentRulesAndOthersAreNotChecked) {
    auto engine = MakeEngine(48000);
    EXPECT_EQ(Install(*engine, {Segment(0, 10, 10, 0.2f), Segment(10, 20, -7, 0.6f)}), 0);
    // The first length, 10, puts 10 s in the second segment, and the centres 5 and 15 come from
    // begin and end. The result is 0.2 + 0.4 * 5 / 10, with the -7 playing no part.
    EXPECT_NEAR(Evaluate(*engine, 10.0f), 0.4f, 1e-6f);
}

TEST(EngineSchedule, CoincidentCentresGiveTheLaterLevelNotADivisionByZero) {
    // Both centres lie at 5 s, and 12 s with length 10 falls in the second segment. The temporary
    // vector lives until the call has returned, so its data pointer stays valid.
    EXPECT_FLOAT_EQ(
        pelvar::ScheduleLevel(
            std::vector<ScheduleSegment>{Segment(0, 10, 10, 0.2f), Segment(0, 10, 10, 0.6f)}.data(),
            2, 12.0f),
        0.6f);
}

// Driven through Process: the strength of each processed hop comes from the schedule at the
// hop's time, timeBase * 1e-7 + hopCount * 512 / rate.
TEST(EngineSchedule, ProcessedHopsEvaluateAtTheHopTime) {
    auto engine = MakeEngine(48000);
    ASSERT_EQ(Install(*engine, Ramp(8)), 0);
    ASSERT_EQ(engine->SetTimeBase(600000000), 0);
    std::vector<int16_t> in(2 * 1536, 0), out(in.size());
    int32_t returned = 0;
    // The first 1024 pairs complete the frame that is only analysed, and the other 512 complete
    // the first processed hop.
    engine->Process(in.data(), out.data(), 1536 * 4, 0, &returned);  // first processed hop
    ASSERT_EQ(NoiseReducerTestAccess::HopCount(*engine), 1);
    // T = 60 + 512/48000 s, in segment 6, on the line from centre 55 (0.5) to 65 (0.6).
    const double t = 60.0 + 512.0 / 48000.0;
    EXPECT_NEAR(LevelOf(*engine), 0.5 + 0.1 * (t - 55.0) / 10.0, 1e-6);
}

TEST(EngineSchedule, HopTimeDoesNotWrapOnLongStreams) {
    // Centres at 0 and 200000 s; hop 5,000,001 lies at about 53333 s, far beyond where a 32-bit
    // product of hops and 512 would have wrapped to a negative time.
    auto engine = MakeEngine(48000);
    // The length of 100000 s puts the hop in the first segment, past its centre at 0, so the level
    // is on the line towards 0.6: about 0.2 + 0.4 * 53333 / 200000 = 0.307.
    ASSERT_EQ(Install(*engine, {Segment(0, 0, 100000, 0.2f), Segment(0, 400000, 100000, 0.6f)}), 0);
    std::vector<int16_t> in(2 * 1536, 0), out(in.size());
    int32_t returned = 0;
    engine->Process(in.data(), out.data(), 1024 * 4, 0, &returned);  // analysed-only frame
    // Set after the analysed-only frame, so that the next 512 pairs run exactly one hop and bring
    // the count to 5000001. Times 512 that is 2560000512, above the 32-bit limit of 2147483647.
    NoiseReducerTestAccess::SetHopCount(*engine, 5000000);
    engine->Process(in.data(), out.data(), 512 * 4, 0, &returned);
    ASSERT_EQ(NoiseReducerTestAccess::HopCount(*engine), 5000001);
    const double t = 5000001.0 * 512.0 / 48000.0;
    EXPECT_NEAR(LevelOf(*engine), 0.2 + 0.4 * t / 200000.0, 1e-5);
    // The count itself saturates instead of wrapping.
    NoiseReducerTestAccess::SetHopCount(*engine, INT64_MAX / 512);
    engine->Process(in.data(), out.data(), 512 * 4, 0, &returned);
    EXPECT_EQ(NoiseReducerTestAccess::HopCount(*engine), INT64_MAX / 512);
    EXPECT_FLOAT_EQ(LevelOf(*engine), 0.6f);
}

TEST(EngineSchedule, TimeRunsOnAcrossScheduleChangesInitAndReset) {
    auto engine = MakeEngine(48000);
    ASSERT_EQ(Install(*engine, Ramp(3)), 0);
    ASSERT_EQ(engine->SetTimeBase(123), 0);
    std::vector<int16_t> in(2 * 4096, 0), out(in.size());
    int32_t returned = 0;
    // Of the 4096 pairs, 1024 go to the analysed-only frame and the other 3072 make six hops, so
    // there is a count to preserve.
    engine->Process(in.data(), out.data(), 4096 * 4, 0, &returned);
    const int64_t hops = NoiseReducerTestAccess::HopCount(*engine);
    ASSERT_GT(hops, 0);
    ASSERT_EQ(Install(*engine, Ramp(4)), 0);
    engine->Reset();
    engine->Init(2, 16, 44100);
    EXPECT_EQ(NoiseReducerTestAccess::HopCount(*engine), hops);
    // Setting the time base is what starts the count again from 0. A new schedule, Reset and even
    // an Init at another rate have all left it alone above.
    ASSERT_EQ(engine->SetTimeBase(0), 0);
    EXPECT_EQ(NoiseReducerTestAccess::HopCount(*engine), 0);
}

}  // namespace
