// Once the first block has sized everything, streaming allocates nothing.
#include <gtest/gtest.h>

#include "support/AllocationCounter.h"
#include "support/HostDriver.h"

namespace {

using pelvar_test::AllocationCount;
using pelvar_test::HostDriver;

TEST(EngineRealtime, SteadyStreamingDoesNotAllocate) {
    // Sizes such as 7 and 3001 keep blocks out of step with the 512-pair hop, so calls that
    // complete frames and calls that complete none are both covered.
    for (int32_t block : {512, 1, 7, 4096, 3001}) {
        SCOPED_TRACE(block);
        HostDriver host(44100);
        ASSERT_EQ(host.InitStatus(), 0);
        host.SetCollect(false);
        host.Push(block);  // sizes the driver's own buffers
        const long before = AllocationCount();
        for (int64_t pushed = 0; pushed < 200000; pushed += block) host.Push(block);
        EXPECT_EQ(AllocationCount(), before);
        // Rules out an engine that allocates nothing because it returns nothing; at least 200000
        // pairs went in.
        EXPECT_GT(host.ReturnedPairs(), 190000);
    }
}

TEST(EngineRealtime, LevelModeAndScheduleChangesBetweenBlocksDoNotAllocate) {
    HostDriver host(48000);
    host.SetCollect(false);
    host.Push(512);
    PelvarAPI* engine = host.Engine();
    const long before = AllocationCount();
    for (int i = 0; i < 500; ++i) {
        // Ten levels and three modes have coprime periods, so 30 passes meet all 30 pairings.
        engine->SetLevel(static_cast<float>(i % 10) / 10.0f);
        engine->SetMode(i % 3);
        float level = 0.0f;
        int32_t mode = 0;
        engine->GetLevel(&level);
        engine->GetMode(&mode);
        host.Push(512);
    }
    EXPECT_EQ(AllocationCount(), before);
}

}  // namespace
