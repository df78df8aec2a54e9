// Out of memory in each of the analyzer's allocations in turn: Setup refuses, keeps nothing
// allocated, and the analyzer goes on delivering its tracked profile; the constructor throws
// without leaking.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "SpectrumAnalyzerTestAccess.h"
#include "support/FailingAllocator.h"

namespace pelvar {
namespace {

using pelvar_test::Disarm;
using pelvar_test::FailAfter;
using pelvar_test::LiveAllocations;

TEST(AnalyzerOutOfMemory, SetupRefusesAndHoldsNothing) {
    SpectrumAnalyzer analyzer;
    SpectrumAnalyzerTestAccess access(analyzer);
    const std::vector<float> silence(kFrameLength, 0.0f);
    float noise[kSpectrumBins];
    int failures = 0;
    for (long k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        analyzer.Release();
        const long before = LiveAllocations();
        FailAfter(k);
        const bool ok = analyzer.Setup(44100, 1024.0f / 44100.0f);
        if (!Disarm()) {
            ASSERT_TRUE(ok);
            break;
        }
        ++failures;
        EXPECT_FALSE(ok);
        EXPECT_EQ(access.History(), nullptr);
        EXPECT_EQ(access.Snapshots(), nullptr);
        EXPECT_EQ(access.Candidates(), nullptr);
        EXPECT_EQ(access.HistoryLength(), 0);
        EXPECT_EQ(LiveAllocations(), before);
        access.TrackedProfile().magnitude[9] = 4.0f;
        analyzer.AnalyzeFrame(silence.data(), silence.data(), noise);
        EXPECT_EQ(noise[9], 4.0f);
    }
    EXPECT_EQ(failures, 4);  // history, census values, snapshots, candidates
    EXPECT_EQ(access.HistoryLength(), 86);
}

TEST(AnalyzerOutOfMemory, ConstructorThrowsAndLeaksNothing) {
    for (long k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const long before = LiveAllocations();
        FailAfter(k + 1);  // allocation 0 is the analyzer itself
        EXPECT_THROW(delete new SpectrumAnalyzer(), std::bad_alloc);
        EXPECT_TRUE(Disarm());
        EXPECT_EQ(LiveAllocations(), before);
    }
}

}  // namespace
}  // namespace pelvar
