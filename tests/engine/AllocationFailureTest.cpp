// Out of memory at every allocation the library makes, one at a time: the factory returns null,
// Init and ring growth refuse and leave the engine as it was, SetSchedule keeps its schedule,
// and nothing leaks. This binary links FailingAllocator.cpp in place of the global allocator.
#include <gtest/gtest.h>

#include <vector>

#include "NoiseReducerTestAccess.h"
#include "support/FailingAllocator.h"
#include "support/HostDriver.h"

namespace {

using pelvar::NoiseReducer;
using pelvar::NoiseReducerTestAccess;
using pelvar_test::Disarm;
using pelvar_test::FailAfter;
using pelvar_test::HostDriver;
using pelvar_test::LiveAllocations;
using Access = NoiseReducerTestAccess;

// Only a backstop: the sweeps below end at the first run in which no allocation fails, so reaching
// this bound would mean that run never came.
constexpr long kMaxAllocations = 100000;  // far more than an engine makes

// Raises k from 0 and fails a different allocation of the factory each round. The first round that
// finishes without a failure shows that every allocation has had its turn, and that round also
// checks that destroying the engine brings the live count back.
TEST(EngineOutOfMemory, FactoryReturnsNullAtEveryFailedAllocationAndLeaksNothing) {
    long failures = 0;
    for (long k = 0; k < kMaxAllocations; ++k) {
        const long before = LiveAllocations();
        FailAfter(k);
        PelvarAPI* engine = GetPelvarDLL(nullptr);
        // Disarmed before any check, because the test framework allocates too and could otherwise
        // use up the countdown or hit the failure itself.
        const bool hitFailure = Disarm();
        if (!hitFailure) {
            ASSERT_NE(engine, nullptr);
            PelvarDestroy(engine);
            EXPECT_EQ(LiveAllocations(), before);
            break;
        }
        ++failures;
        ASSERT_EQ(engine, nullptr) << "allocation " << k;
        ASSERT_EQ(LiveAllocations(), before) << "allocation " << k;
    }
    // Guards against an empty pass: if the failing allocator never took effect, round 0 would
    // succeed and nothing would have been tested.
    EXPECT_GE(failures, 1);
}

// Each round starts from a working 44100 Hz stream. A failed Init does not fall back to that
// stream: its buffers are gone and Process refuses until an Init succeeds.
TEST(EngineOutOfMemory, InitRefusesAndLeavesNoStreamBuffers) {
    auto engine = std::make_unique<NoiseReducer>(pelvar::ChosenKernels());
    ASSERT_EQ(engine->Init(2, 16, 44100), 0);
    long failures = 0;
    for (long k = 0; k < kMaxAllocations; ++k) {
        FailAfter(k);
        const int32_t status = engine->Init(2, 16, 48000);
        const bool hitFailure = Disarm();
        if (!hitFailure) {
            ASSERT_EQ(status, 0);
            break;
        }
        ++failures;
        SCOPED_TRACE(k);
        ASSERT_EQ(status, E_FAIL);
        EXPECT_FALSE(Access::HasStreamBuffers(*engine));
        std::vector<int16_t> in(2 * 1024, 3), out(in.size());
        int32_t returned = 9;
        EXPECT_EQ(engine->Process(in.data(), out.data(), 1024 * 4, 0, &returned), E_FAIL);
        EXPECT_EQ(returned, 0);
        // Also puts the engine back in the same state for the next k, so each round meets the same
        // sequence of allocations.
        ASSERT_EQ(engine->Init(2, 16, 44100), 0);  // recovers at once
    }
    EXPECT_GE(failures, 4);  // at least the four rings
    EXPECT_EQ(Access::RingCapacity(*engine), 24000);
}

// The reference gets the same pushes but never the failed calls, so equal output at the end shows
// that no part of a refused block entered the stream.
TEST(EngineOutOfMemory, RingGrowthRefusesAndTheStreamGoesOnUntouched) {
    HostDriver reference(48000);
    HostDriver engine(48000);
    for (int i = 0; i < 10; ++i) {
        reference.Push(700);
        engine.Push(700);
    }
    auto* internals = static_cast<NoiseReducer*>(engine.Engine());
    const int32_t capacity = Access::RingCapacity(*internals);
    const int32_t inWrite = Access::InWrite(*internals), outRead = Access::OutRead(*internals);
    const int64_t hops = Access::HopCount(*internals);
    // 12001 pairs are 24002 samples, just above the capacity of 24000 that Init sets at 48000 Hz,
    // so Process has to allocate. The 77s show whether a refused call wrote any output.
    std::vector<int16_t> big(2 * 12001, 1000), out(big.size(), 77);
    // At k = 3 three allocations succeed before the fourth fails, so a ring replaced before all
    // are obtained would show up in the checks below.
    for (long k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        int32_t returned = 9;
        FailAfter(k);
        // Called on the engine directly, so the driver's count of pushed pairs does not move and
        // both drivers go on with the same signal.
        const int32_t status = internals->Process(big.data(), out.data(), 12001 * 4, 0, &returned);
        ASSERT_TRUE(Disarm());
        EXPECT_EQ(status, E_FAIL);
        EXPECT_EQ(returned, 0);
        EXPECT_EQ(out[0], 77);
        EXPECT_EQ(Access::RingCapacity(*internals), capacity);
        EXPECT_EQ(Access::InWrite(*internals), inWrite);
        EXPECT_EQ(Access::OutRead(*internals), outRead);
        EXPECT_EQ(Access::HopCount(*internals), hops);
    }
    for (int i = 0; i < 20; ++i) {
        reference.Push(700);
        engine.Push(700);
    }
    EXPECT_EQ(engine.Output(), reference.Output());
}

TEST(EngineOutOfMemory, ScheduleTooLargeToCopyIsRefusedAndTheOldOneStays) {
    auto engine = std::make_unique<NoiseReducer>(pelvar::ChosenKernels());
    const ScheduleSegment one[1] = {{0, 0, 10, 10, 0.8f, 0}};
    const ScheduleSegment* array = one;
    ASSERT_EQ(engine->SetSchedule(1, &array), 0);
    // Built before the allocator is armed, since this vector allocates as well. Its strength of
    // 0.2 differs from the first schedule's 0.8, so the value read at the end tells which one is
    // in force.
    std::vector<ScheduleSegment> many(5000, ScheduleSegment{0, 0, 10, 10, 0.2f, 0});
    const ScheduleSegment* manyArray = many.data();
    FailAfter(0);
    EXPECT_EQ(engine->SetSchedule(5000, &manyArray), E_FAIL);
    EXPECT_TRUE(Disarm());
    float strength = 0.0f;
    EXPECT_EQ(engine->EvaluateSchedule(1.0f, &strength), 0);
    EXPECT_FLOAT_EQ(strength, 0.8f);
}

}  // namespace
