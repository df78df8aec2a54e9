// Every operation given bad arguments or called in the wrong state, through the public
// interface only. Each row names the state the engine is in, the bad call and the status it
// must return; the same engine then streams on and must give exactly what a reference engine
// gives that went through the same states without the bad call (or with the good call the bad
// one amounts to). So a refusal or an ignored value loses nothing already queued, changes no
// setting, and leaves the engine able to go on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "reliability/RandomPlan.h"

namespace {

using pelvar_test::PlanSignal;

constexpr int32_t kRateHz = 48000;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

enum class State {
    kStreaming,            // Init, level, mode 1, a varying schedule, 3000 pairs in
    kStreamingNoSchedule,  // the same without a schedule
    kNeverInitialised,
    kUninitialised,  // streamed, then Uninit
    kRefusedInit,    // an Init with an unsupported format
};

using Call = std::function<int32_t(PelvarAPI&)>;

struct Row {
    const char* name;
    State state;
    Call bad;
    int32_t expected;
    // What the reference engine does instead; nothing when empty.
    Call equivalent = nullptr;
    // The call drops the stream by contract (a refused Init): Process must refuse afterwards,
    // and both engines start a new stream with Init.
    bool dropsStream = false;
};

// Feeds `pairs` pairs of the test signal from `from` on; returns the status.
int32_t Feed(PelvarAPI& engine, int64_t from, int32_t pairs, std::vector<int16_t>* collected,
             int32_t byteExtra = 0) {
    std::vector<int16_t> in(2 * static_cast<size_t>(pairs) + 2),
        out(2 * static_cast<size_t>(pairs));
    for (int32_t i = 0; i < pairs; ++i) {
        in[2 * i] = PlanSignal(7, from + i, 0);
        in[2 * i + 1] = PlanSignal(7, from + i, 1);
    }
    int32_t returned = -1;
    const int32_t status =
        engine.Process(in.data(), out.data(), 4 * pairs + byteExtra, from, &returned);
    if (collected != nullptr && status == 0) {
        collected->insert(collected->end(), out.begin(), out.begin() + 2 * returned);
    }
    return status;
}

const std::vector<ScheduleSegment> kSchedule = {
    {0, 0, 1, 1, 0.9f, 0}, {0, 1, 2, 1, 0.1f, 0}, {0, 2, 3, 1, 0.7f, 0}, {0, 3, 4, 1, 0.2f, 0}};

void Start(PelvarAPI& engine, bool withSchedule) {
    ASSERT_EQ(engine.Init(2, 16, kRateHz), 0);
    engine.SetLevel(0.6f);
    engine.SetMode(PELVAR_MODE_LOW_CUT);
    if (withSchedule) {
        const ScheduleSegment* array = kSchedule.data();
        ASSERT_EQ(engine.SetSchedule(static_cast<int32_t>(kSchedule.size()), &array), 0);
        ASSERT_EQ(engine.SetTimeBase(0), 0);
    }
}

void Prepare(PelvarAPI& engine, State state) {
    switch (state) {
        case State::kStreaming:
        case State::kStreamingNoSchedule:
            Start(engine, state == State::kStreaming);
            ASSERT_EQ(Feed(engine, 0, 3000, nullptr), 0);
            break;
        case State::kNeverInitialised:
            break;
        case State::kUninitialised:
            Start(engine, false);
            ASSERT_EQ(Feed(engine, 0, 3000, nullptr), 0);
            ASSERT_EQ(engine.Uninit(), 0);
            break;
        case State::kRefusedInit:
            ASSERT_EQ(engine.Init(2, 16, 32000), E_FAIL);
            break;
    }
}

bool IsStreaming(State state) {
    return state == State::kStreaming || state == State::kStreamingNoSchedule;
}

int32_t BadProcess(PelvarAPI& engine, bool nullInput, bool nullOutput, bool nullCount,
                   int32_t byteCount) {
    std::vector<int16_t> in(2 * 1024, 1000), out(2 * 1024, 77);
    int32_t returned = 99;
    const int32_t status =
        engine.Process(nullInput ? nullptr : in.data(), nullOutput ? nullptr : out.data(),
                       byteCount, 0, nullCount ? nullptr : &returned);
    // A refusal writes nothing and stores 0 pairs.
    if (status != 0) {
        EXPECT_EQ(out, std::vector<int16_t>(2 * 1024, 77));
        if (!nullCount) {
            EXPECT_EQ(returned, 0);
        }
    }
    return status;
}

int32_t Schedule(PelvarAPI& engine, int32_t count, std::vector<ScheduleSegment> segments) {
    const ScheduleSegment* array = segments.data();
    return engine.SetSchedule(count, &array);
}

Call Process(bool nullInput, bool nullOutput, bool nullCount, int32_t byteCount) {
    return [=](PelvarAPI& e) { return BadProcess(e, nullInput, nullOutput, nullCount, byteCount); };
}
Call Init(int32_t channels, int32_t bits, int32_t rate) {
    return [=](PelvarAPI& e) { return e.Init(channels, bits, rate); };
}
Call Level(float level) {
    return [=](PelvarAPI& e) { return e.SetLevel(level); };
}
Call Mode(int32_t mode) {
    return [=](PelvarAPI& e) { return e.SetMode(mode); };
}
Call BadSchedule(int32_t count, std::vector<ScheduleSegment> segments) {
    return [=](PelvarAPI& e) { return Schedule(e, count, segments); };
}

const ScheduleSegment kGood = {0, 0, 10, 10, 0.5f, 0};
const Row kRows[] = {
    // Process: bad arguments, then byte counts that are not whole pairs.
    {"Process with a null input", State::kStreaming, Process(true, false, false, 4096), E_FAIL},
    {"Process with a null output", State::kStreaming, Process(false, true, false, 4096), E_FAIL},
    {"Process with a null output count", State::kStreaming, Process(false, false, true, 4096),
     E_FAIL},
    {"Process with everything null", State::kStreaming, Process(true, true, true, 4096), E_FAIL},
    {"Process with a null input and a partial pair", State::kStreaming,
     Process(true, false, false, 3), E_FAIL},
    {"Process with a negative byte count", State::kStreaming, Process(false, false, false, -4),
     E_FAIL},
    {"Process with a byte count of -1", State::kStreaming, Process(false, false, false, -1),
     E_FAIL},
    {"Process with the most negative byte count", State::kStreaming,
     Process(false, false, false, INT32_MIN), E_FAIL},
    {"Process with a null input and no bytes", State::kStreaming, Process(true, false, false, 0),
     0},
    {"Process with 3 bytes (no whole pair)", State::kStreaming, Process(false, false, false, 3), 0},
    {"Process with an odd byte count", State::kStreaming,
     [](PelvarAPI& e) { return Feed(e, 3000, 1000, nullptr, 3); }, 0,
     [](PelvarAPI& e) { return Feed(e, 3000, 1000, nullptr); }},
    // Format: refused, and by contract the stream buffers go.
    {"Init mono", State::kStreaming, Init(1, 16, 48000), E_FAIL, nullptr, true},
    {"Init 8-bit", State::kStreaming, Init(2, 8, 44100), E_FAIL, nullptr, true},
    {"Init 24-bit", State::kStreaming, Init(2, 24, 48000), E_FAIL, nullptr, true},
    {"Init 96 kHz", State::kStreaming, Init(2, 16, 96000), E_FAIL, nullptr, true},
    {"Init 0 Hz", State::kStreaming, Init(2, 16, 0), E_FAIL, nullptr, true},
    {"Init with negative values", State::kStreaming, Init(-2, -16, -48000), E_FAIL, nullptr, true},
    {"Init with extreme values", State::kStreaming, Init(INT32_MAX, INT32_MIN, INT32_MAX), E_FAIL,
     nullptr, true},
    // Level: NaN is refused; out-of-range values are clamped like the nearest bound (without a
    // schedule, which would shift by the unclamped value).
    {"SetLevel NaN", State::kStreaming, Level(kNaN), E_FAIL},
    {"SetLevel negative NaN", State::kStreaming, Level(-kNaN), E_FAIL},
    {"SetLevel 2", State::kStreamingNoSchedule, Level(2.0f), 0, Level(1.0f)},
    {"SetLevel -1", State::kStreamingNoSchedule, Level(-1.0f), 0, Level(0.0f)},
    {"SetLevel +infinity", State::kStreamingNoSchedule, Level(kInf), 0, Level(1.0f)},
    {"SetLevel -infinity", State::kStreamingNoSchedule, Level(-kInf), 0, Level(0.0f)},
    {"SetLevel largest float", State::kStreamingNoSchedule,
     Level(std::numeric_limits<float>::max()), 0, Level(1.0f)},
    // Modes other than 0, 1, 2 and 4 change nothing.
    {"SetMode 3", State::kStreaming, Mode(3), 0},
    {"SetMode 5", State::kStreaming, Mode(5), 0},
    {"SetMode -1", State::kStreaming, Mode(-1), 0},
    {"SetMode most negative", State::kStreaming, Mode(INT32_MIN), 0},
    {"SetMode largest", State::kStreaming, Mode(INT32_MAX), 0},
    // Schedules that cannot be evaluated are refused and the current one stays in effect.
    {"SetSchedule count 0", State::kStreaming, BadSchedule(0, {kGood}), E_FAIL},
    {"SetSchedule count -1", State::kStreaming, BadSchedule(-1, {kGood}), E_FAIL},
    {"SetSchedule most negative count", State::kStreaming, BadSchedule(INT32_MIN, {kGood}), E_FAIL},
    {"SetSchedule length 0", State::kStreaming, BadSchedule(1, {{0, 0, 10, 0, 0.5f, 0}}), E_FAIL},
    {"SetSchedule negative length", State::kStreaming,
     BadSchedule(2, {{0, 0, 10, -10, 0.5f, 0}, kGood}), E_FAIL},
    {"SetSchedule NaN level", State::kStreaming, BadSchedule(2, {kGood, {0, 10, 20, 10, kNaN, 0}}),
     E_FAIL},
    {"SetSchedule infinite level", State::kStreaming, BadSchedule(1, {{0, 0, 10, 10, -kInf, 0}}),
     E_FAIL},
    {"SetSchedule whose host pointer holds null", State::kStreaming,
     [](PelvarAPI& e) {
         const ScheduleSegment* array = nullptr;
         return e.SetSchedule(1, &array);
     },
     E_FAIL},
    // Schedule time needs a schedule.
    {"SetTimeBase without a schedule", State::kStreamingNoSchedule,
     [](PelvarAPI& e) { return e.SetTimeBase(600000000); }, E_FAIL},
    {"SetTimeBase before Init", State::kNeverInitialised,
     [](PelvarAPI& e) { return e.SetTimeBase(-1); }, E_FAIL},
    // Queries refuse a null result pointer; the reserved slots answer fixedly.
    {"GetLevel null", State::kStreaming, [](PelvarAPI& e) { return e.GetLevel(nullptr); }, E_FAIL},
    {"GetMode null", State::kStreaming, [](PelvarAPI& e) { return e.GetMode(nullptr); }, E_FAIL},
    {"GetFrameDuration null", State::kStreaming,
     [](PelvarAPI& e) { return e.GetFrameDuration(nullptr); }, E_FAIL},
    {"Reserved1", State::kStreaming, [](PelvarAPI& e) { return e.Reserved1(-1, 0, INT32_MAX); },
     E_FAIL},
    {"Reserved2", State::kStreaming,
     [](PelvarAPI& e) { return e.Reserved2(-1, 0, INT32_MAX, INT32_MIN, 5); }, 0},
    // Calls in the wrong state.
    {"Process before Init", State::kNeverInitialised, Process(false, false, false, 4096), E_FAIL},
    {"Process after a refused Init", State::kRefusedInit, Process(false, false, false, 4096),
     E_FAIL},
    {"Process after Uninit", State::kUninitialised, Process(false, false, false, 4096), E_FAIL},
    {"Uninit twice", State::kUninitialised, [](PelvarAPI& e) { return e.Uninit(); }, 0},
    {"Uninit before Init", State::kNeverInitialised, [](PelvarAPI& e) { return e.Uninit(); }, 0},
    {"Reset before Init", State::kNeverInitialised, [](PelvarAPI& e) { return e.Reset(); }, 0},
    {"Reset after Uninit", State::kUninitialised, [](PelvarAPI& e) { return e.Reset(); }, 0},
};

// Streams on in uneven blocks, collecting the output.
std::vector<int16_t> StreamOn(PelvarAPI& engine) {
    std::vector<int16_t> collected;
    int64_t at = 3000;
    for (int32_t block : {700, 1, 4096, 3000, 513, 2048, 6000}) {
        EXPECT_EQ(Feed(engine, at, block, &collected), 0);
        at += block;
    }
    return collected;
}

TEST(BadInput, EveryOperationRefusesOrIgnoresBadCallsAndLosesNothing) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        PelvarAPI* subject = GetPelvarDLL(nullptr);
        PelvarAPI* reference = GetPelvarDLL(nullptr);
        ASSERT_NE(subject, nullptr);
        ASSERT_NE(reference, nullptr);
        Prepare(*subject, row.state);
        Prepare(*reference, row.state);

        EXPECT_EQ(row.bad(*subject), row.expected);
        if (row.equivalent) {
            EXPECT_EQ(row.equivalent(*reference), row.expected);
        }

        if (row.dropsStream) {
            EXPECT_EQ(BadProcess(*subject, false, false, false, 4096), E_FAIL)
                << "a refused Init leaves no stream buffers";
        }
        if (row.dropsStream || !IsStreaming(row.state)) {
            ASSERT_EQ(subject->Init(2, 16, kRateHz), 0);
            ASSERT_EQ(reference->Init(2, 16, kRateHz), 0);
        }

        EXPECT_EQ(StreamOn(*subject), StreamOn(*reference));
        float subjectLevel = -1.0f, referenceLevel = -2.0f;
        int32_t subjectMode = -1, referenceMode = -2;
        float subjectFrame = -1.0f, referenceFrame = -2.0f;
        subject->GetLevel(&subjectLevel);
        reference->GetLevel(&referenceLevel);
        subject->GetMode(&subjectMode);
        reference->GetMode(&referenceMode);
        subject->GetFrameDuration(&subjectFrame);
        reference->GetFrameDuration(&referenceFrame);
        EXPECT_EQ(subjectLevel, referenceLevel);
        EXPECT_EQ(subjectMode, referenceMode);
        EXPECT_EQ(subjectFrame, referenceFrame);
        EXPECT_EQ(subject->SetTimeBase(0), reference->SetTimeBase(0)) << "schedule kept or not";
        PelvarDestroy(subject);
        PelvarDestroy(reference);
    }
}

}  // namespace
