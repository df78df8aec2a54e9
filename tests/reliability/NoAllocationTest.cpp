// Streaming allocates nothing once the first block has sized everything, in every mode, with
// and without a schedule, at both rates, and across a Reset. (Block sizes and changes of level
// and mode between blocks are covered in tests/engine/SteadyStreamingTest.cpp.)
#include <gtest/gtest.h>

#include <vector>

#include "support/AllocationCounter.h"
#include "support/HostDriver.h"

namespace {

using pelvar_test::AllocationCount;
using pelvar_test::HostDriver;

TEST(NoAllocation, SteadyStreamingInEveryModeWithAndWithoutScheduleAtBothRates) {
    const std::vector<ScheduleSegment> schedule = {
        {0, 0, 1, 1, 0.2f, 0}, {0, 1, 2, 1, 0.9f, 0}, {0, 2, 3, 1, 0.0f, 0}, {0, 3, 4, 1, 0.6f, 0}};
    constexpr int32_t kBlock = 1000;
    for (int32_t rateHz : {44100, 48000}) {
        for (int32_t mode : {0, 1, 2, 4}) {
            for (bool scheduled : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << rateHz << " Hz, mode " << mode << (scheduled ? ", scheduled" : ""));
                HostDriver host(rateHz, 0.6f);
                ASSERT_EQ(host.InitStatus(), 0);
                host.SetCollect(false);
                PelvarAPI* engine = host.Engine();
                ASSERT_EQ(engine->SetMode(mode), 0);
                if (scheduled) {
                    const ScheduleSegment* array = schedule.data();
                    ASSERT_EQ(engine->SetSchedule(static_cast<int32_t>(schedule.size()), &array),
                              0);
                    ASSERT_EQ(engine->SetTimeBase(0), 0);
                }
                host.Push(kBlock);
                const long before = AllocationCount();
                for (int32_t i = 0; i < 150; ++i) {
                    host.Push(kBlock);
                    if (i == 70) engine->Reset();
                }
                EXPECT_EQ(AllocationCount(), before);
                EXPECT_EQ(host.LastStatus(), 0);
                EXPECT_GT(host.ReturnedPairs(), 140 * kBlock);
            }
        }
    }
}

}  // namespace
