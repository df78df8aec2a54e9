// Streaming: framing, first frame, warm-up, release rule, ring growth, conversion, refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "NoiseReducerTestAccess.h"
#include "engine/SampleConversion.h"
#include "support/CaseName.h"
#include "support/HostDriver.h"

namespace {

using pelvar::NoiseReducer;
using pelvar::NoiseReducerTestAccess;
using pelvar_test::HostDriver;
using pelvar_test::MakeEngine;
using Access = NoiseReducerTestAccess;

// Pushes `pairs` pairs of the test signal starting at pair `from`; returns pairs returned.
int32_t Push(NoiseReducer& engine, int64_t from, int32_t pairs, std::vector<int16_t>* collected) {
    // The two spare samples keep both vectors non-empty even for zero pairs, so data() points at
    // real storage.
    std::vector<int16_t> in(2 * static_cast<size_t>(pairs) + 2), out(in.size());
    for (int32_t i = 0; i < pairs; ++i) {
        in[2 * i] = HostDriver::SignalSample(from + i, 0);
        in[2 * i + 1] = HostDriver::SignalSample(from + i, 1);
    }
    // Starts at -1 so that a call which leaves the count unwritten cannot pass for one that
    // returned nothing.
    int32_t returned = -1;
    // Process counts bytes, and a pair is two 16-bit samples, hence the factor 4.
    EXPECT_EQ(engine.Process(in.data(), out.data(), pairs * 4, 0, &returned), 0);
    if (collected) collected->insert(collected->end(), out.begin(), out.begin() + 2 * returned);
    return returned;
}

// The lower limit is -32767, so even -32768.0f is pulled in by one. NaN needs its own answer, 0,
// because converting it to an integer is undefined in C++.
TEST(SampleConversion, SaturatesSymmetricallyAndTruncatesTowardZero) {
    struct Case {
        float in;
        int16_t out;
    };
    const Case cases[] = {
        {40000.0f, 32767},   {-40000.0f, -32767}, {1.9f, 1},          {-1.9f, -1},
        {-32767.5f, -32767}, {32767.0f, 32767},   {32767.9f, 32767},  {-32768.0f, -32767},
        {0.0f, 0},           {-0.0f, 0},          {12345.99f, 12345}, {1e30f, 32767},
        {-INFINITY, -32767}, {INFINITY, 32767},   {NAN, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pelvar::SaturateSample(c.in), c.out) << c.in;
    }
}

// blocks and returned run in parallel: returned[i] is the count expected from the call that pushes
// blocks[i].
struct CountCase {
    const char* name;
    int32_t rateHz;
    std::vector<int32_t> blocks;
    std::vector<int32_t> returned;
};

// Up to 512 queued pairs nothing is released; above that a call gets as many pairs as it brought
// if they are queued, otherwise the queue less 512. In the small-block case the 400-pair call
// reaches 2600 pairs, its frame raises the queue to 1024 and 400 leave; the last call finds 624
// queued and gets its 100.
TEST(EngineStreaming, ReturnedPairCountsFollowTheReleaseRule) {
    const CountCase cases[] = {
        {"512-pair blocks", 48000, std::vector<int32_t>(8, 512), {0, 0, 0, 0, 512, 512, 512, 512}},
        {"512-pair blocks, 44.1 kHz", 44100, std::vector<int32_t>(6, 512), {0, 0, 0, 0, 512, 512}},
        {"first block 4096", 48000, {4096}, {2048}},
        {"small blocks; the last completes no frame and still releases",
         48000,
         {1000, 1000, 100, 100, 400, 100},
         {0, 0, 0, 0, 400, 100}},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = MakeEngine(c.rateHz);
        int64_t pos = 0;
        std::vector<int32_t> got;
        for (int32_t block : c.blocks) {
            // The position carries over from call to call, so the engine sees one continuous
            // signal however it is cut.
            got.push_back(Push(*engine, pos, block, nullptr));
            pos += block;
        }
        EXPECT_EQ(got, c.returned);
    }
}

// Frames end at 1024 pairs and then every 512, so 4096 pairs give (4096 - 1024) / 512 + 1 = 7
// hops. Six are processed and five of their blocks are queued, which makes 2560; the call took
// more than that, so 512 stay behind and 2048 are returned.
TEST(EngineStreaming, FirstBlockOf4096RunsSevenHopsAndQueues2560) {
    auto engine = MakeEngine(48000);
    EXPECT_EQ(Push(*engine, 0, 4096, nullptr), 2048);
    EXPECT_EQ(Access::HopCount(*engine), 6);  // 7 hops, the first analysed only
    // The read position moves by 512 for each processed hop; the hop that is only analysed does
    // not move it.
    EXPECT_EQ(Access::InRead(*engine), 6 * 512);
    EXPECT_EQ(Access::OutWrite(*engine), 2560);  // the first processed block was discarded
    EXPECT_EQ(Access::Queued(*engine), 512);
    // After a hop the newer half of the frame stays for the next one, so the fill is 512 even
    // though no input is left over.
    EXPECT_EQ(Access::FrameFill(*engine), 512);
}

// 12001 is one pair more than half of the 24000-sample rings, and that is enough to make them
// grow. Of the 22 hops 21 are processed and 20 are queued, which gives 10240 pairs, less the 512
// reserve = 9728.
TEST(EngineStreaming, FirstBlockOf12001GrowsTheRingsTo48000AndRuns22Hops) {
    auto engine = MakeEngine(48000);
    EXPECT_EQ(Push(*engine, 0, 12001, nullptr), 9728);
    EXPECT_EQ(Access::RingCapacity(*engine), 48000);
    EXPECT_EQ(Access::HopCount(*engine), 21);
    EXPECT_EQ(Access::OutWrite(*engine), 10240);
    EXPECT_EQ(Access::Queued(*engine), 512);
    // The same size does not grow the rings again.
    EXPECT_EQ(Push(*engine, 12001, 12001, nullptr), 12001);
    EXPECT_EQ(Access::RingCapacity(*engine), 48000);
}

TEST(EngineStreaming, ByteCountsThatAreNotWholePairs) {
    auto engine = MakeEngine(48000);
    const int16_t in[4] = {1, 2, 3, 4};
    int16_t out[4] = {9, 9, 9, 9};
    int32_t returned = -1;
    EXPECT_EQ(engine->Process(in, out, 0, 0, &returned), 0);
    EXPECT_EQ(returned, 0);
    EXPECT_EQ(Access::FrameFill(*engine), 0);
    EXPECT_EQ(engine->Process(nullptr, out, 0, 0, &returned), 0);  // nothing to read
    // Six bytes hold one whole pair and half of another; only the whole pair is taken.
    EXPECT_EQ(engine->Process(in, out, 6, 0, &returned), 0);
    EXPECT_EQ(returned, 0);
    EXPECT_EQ(Access::FrameFill(*engine), 1);
    EXPECT_EQ(Access::InWrite(*engine), 1);
    // Three bytes hold no whole pair. The fill stays at 1, which also shows that the two bytes
    // left over from the call before were dropped and not joined to these.
    EXPECT_EQ(engine->Process(in, out, 3, 0, &returned), 0);
    EXPECT_EQ(Access::FrameFill(*engine), 1);
    EXPECT_EQ(out[0], 9);
}

// Queued output is set up by hand, so the rule is seen apart from the hops.
TEST(EngineStreaming, ReleaseRuleKeepsAReserveOnlyWhenTheCallTakesMoreThanIsQueued) {
    struct Case {
        const char* name;
        int32_t queued, taken, returned;
    };
    // Only the 1100-pair call completes a frame, and that first frame is analysed without queuing
    // output. The queue is therefore exactly what the row says when the rule is applied: 1000 is
    // less than 1100, so 1000 - 512 = 488 are returned.
    const Case cases[] = {
        {"600 queued, 550 taken", 600, 550, 550},
        {"1000 queued, 1100 taken (one analysed-only hop)", 1000, 1100, 488},
        {"512 queued is all reserve", 512, 300, 0},
        {"513 queued, 1000 taken", 513, 1000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = MakeEngine(48000);
        float* out0 = Access::OutRing(*engine, 0);
        float* out1 = Access::OutRing(*engine, 1);
        for (int32_t i = 0; i < c.queued; ++i) {
            // The half is lost in truncation toward zero, so pair i comes back as i and -i;
            // rounding to nearest would break the comparison below.
            out0[i] = static_cast<float>(i) + 0.5f;
            out1[i] = -static_cast<float>(i) - 0.5f;
        }
        // The read position is still 0 in a new engine, so the write position alone sets the queue
        // length.
        Access::SetOutWrite(*engine, c.queued);
        std::vector<int16_t> out;
        EXPECT_EQ(Push(*engine, 0, c.taken, &out), c.returned);
        EXPECT_EQ(Access::Queued(*engine), c.queued - c.returned);
        for (int32_t i = 0; i < c.returned; ++i) {
            ASSERT_EQ(out[2 * i], i) << i;
            ASSERT_EQ(out[2 * i + 1], -i) << i;
        }
    }
}

TEST(EngineStreaming, ReturnedSamplesAreSaturatedInOrder) {
    auto engine = MakeEngine(48000);
    // One value for each branch of the conversion: both limits, and truncation on either side of
    // zero.
    const float values[] = {40000.0f, -40000.0f, 1.9f, -1.9f, -32767.5f};
    float* out0 = Access::OutRing(*engine, 0);
    float* out1 = Access::OutRing(*engine, 1);
    for (int i = 0; i < 600; ++i) out0[i] = out1[i] = 0.0f;
    for (int i = 0; i < 5; ++i) {
        out0[i] = values[i];
        // The right channel gets the values in reverse, so swapped channels or a wrong interleave
        // would show.
        out1[i] = values[4 - i];
    }
    // 600 lies above the 512 reserve, so a call of 5 pairs gets all 5 at once.
    Access::SetOutWrite(*engine, 600);
    std::vector<int16_t> out;
    ASSERT_EQ(Push(*engine, 0, 5, &out), 5);
    const std::vector<int16_t> expected = {32767, -32767, -32767, -1,     1,
                                           1,     -1,     -32767, -32767, 32767};
    EXPECT_EQ(out, expected);
}

TEST(EngineStreaming, WrapsEveryRingPositionAroundTheCapacity) {
    auto engine = MakeEngine(44100);  // 22048: not a multiple of 512, so blocks straddle the end
    int64_t pos = 0;
    // 200 blocks of 777 make 155400 pairs, a little over seven laps of the ring.
    for (int i = 0; i < 200; ++i) {
        Push(*engine, pos, 777, nullptr);
        pos += 777;
        // A position that reaches the capacity must become 0; it may not rest on the capacity
        // itself.
        ASSERT_LT(Access::InWrite(*engine), 22048);
        // The position moves in steps of 512 and both 512 and 22048 are multiples of 4, so it
        // stays a multiple of 4 floats, which is 16 bytes, after each wrap.
        ASSERT_EQ(Access::InRead(*engine) % 4, 0);  // every denoiser block 16-byte aligned
        // Holds only while the rings keep their first size, because growing moves the unread input
        // to the start.
        ASSERT_EQ(Access::InWrite(*engine), pos % 22048);
    }
    EXPECT_EQ(Access::RingCapacity(*engine), 22048);
}

TEST(EngineStreaming, ResetAtFrameFill1023AnalysesTwoFramesOnly) {
    auto engine = MakeEngine(48000);
    Push(*engine, 0, 1023, nullptr);
    // Reset returns the ring positions to the start but keeps the frame fill, so a single pair is
    // enough to complete the next frame.
    engine->Reset();
    Push(*engine, 1023, 1, nullptr);  // completes a frame at ring position 1
    EXPECT_EQ(Access::FirstFrame(*engine), 1);
    Push(*engine, 1024, 512, nullptr);
    // In a new engine the second frame would already be processed; here it too is only analysed,
    // so the hop count stays 0.
    EXPECT_EQ(Access::HopCount(*engine), 0);
    EXPECT_EQ(Access::FirstFrame(*engine), 0);
    Push(*engine, 1536, 512, nullptr);
    EXPECT_EQ(Access::HopCount(*engine), 1);
    EXPECT_EQ(Access::Warmup(*engine), 512);
    // The first processed hop supplies only the warm-up block, which is discarded, so the queue is
    // still empty.
    EXPECT_EQ(Access::Queued(*engine), 0);
}

TEST(EngineStreaming, EveryProcessedHopGivesTheDenoisersTheHostLevel) {
    auto engine = MakeEngine(48000);
    engine->SetLevel(0.7f);
    Push(*engine, 0, 2048, nullptr);
    // Overwrites the strength behind the engine's back. The 512 pairs pushed next complete exactly
    // one frame, so one processed hop has to put the host's level back.
    pelvar::NoiseReducerTestAccess::Denoiser(*engine, 0).SetStrength(0.1f);
    pelvar::NoiseReducerTestAccess::Denoiser(*engine, 1).SetStrength(0.1f);
    Push(*engine, 2048, 512, nullptr);
    for (int c = 0; c < 2; ++c) {
        float strength = 0.0f;
        Access::Denoiser(*engine, c).GetStrength(&strength);
        EXPECT_FLOAT_EQ(strength, 0.7f);
    }
}

// The whole block is taken in before anything is written, so a host may pass one buffer for both.
TEST(EngineStreaming, InPlaceProcessingGivesTheSameStream) {
    auto separate = MakeEngine(44100);
    auto inPlace = MakeEngine(44100);
    std::vector<int16_t> expected, got;
    int64_t pos = 0;
    // The sizes mix blocks shorter than a hop, of exactly one hop and of many hops, so output is
    // written over input of very different lengths.
    for (int32_t block : {3000, 512, 1, 4096, 777, 12000, 600}) {
        Push(*separate, pos, block, &expected);
        std::vector<int16_t> buffer(2 * static_cast<size_t>(block));
        for (int32_t i = 0; i < block; ++i) {
            buffer[2 * i] = HostDriver::SignalSample(pos + i, 0);
            buffer[2 * i + 1] = HostDriver::SignalSample(pos + i, 1);
        }
        int32_t returned = 0;
        ASSERT_EQ(inPlace->Process(buffer.data(), buffer.data(), block * 4, 0, &returned), 0);
        got.insert(got.end(), buffer.begin(), buffer.begin() + 2 * returned);
        pos += block;
    }
    // Makes sure the comparison covers real output: 20986 pairs went in.
    ASSERT_GT(got.size(), 2u * 15000);
    EXPECT_EQ(got, expected);
}

// The growth keeps the stream: an engine whose rings grow in mid-stream returns the same
// pairs as one that never needed to grow.
TEST(EngineRingGrowth, InMidStreamLosesNothing) {
    const std::vector<int32_t> steady = {512, 512, 700, 512, 3000, 512, 12000, 512, 1};
    // Differs from steady only in moving one pair from the eighth block to the seventh: 12000
    // still fits the first rings, 12001 does not. Both lists add up to 18261 pairs.
    const std::vector<int32_t> growing = {512, 512, 700, 512, 3000, 512, 12001, 511, 1};
    auto reference = MakeEngine(48000);
    auto grown = MakeEngine(48000);
    std::vector<int16_t> referenceOut, grownOut;
    int64_t pos = 0, grownPos = 0;
    // The two positions differ by one pair after the seventh block and agree again after the
    // eighth, which is why the next loop can use pos for both engines.
    for (size_t i = 0; i < steady.size(); ++i) {
        Push(*reference, pos, steady[i], &referenceOut);
        Push(*grown, grownPos, growing[i], &grownOut);
        pos += steady[i];
        grownPos += growing[i];
    }
    for (int i = 0; i < 40; ++i) {
        Push(*reference, pos, 512, &referenceOut);
        Push(*grown, pos, 512, &grownOut);
        pos += 512;
    }
    EXPECT_EQ(Access::RingCapacity(*reference), 24000);
    EXPECT_EQ(Access::RingCapacity(*grown), 48000);
    EXPECT_EQ(Access::HopCount(*grown), Access::HopCount(*reference));
    // The release rule depends on the block sizes, so the two engines may have handed out
    // different amounts by now; returned plus still queued must agree.
    EXPECT_EQ(Access::Queued(*grown) + grownOut.size() / 2,
              Access::Queued(*reference) + referenceOut.size() / 2);
    const size_t common = std::min(referenceOut.size(), grownOut.size());
    ASSERT_GT(common, 2u * 20000);
    // Samples are interleaved, so i / 2 names the pair that differs.
    for (size_t i = 0; i < common; ++i) ASSERT_EQ(grownOut[i], referenceOut[i]) << i / 2;
}

TEST(EngineRingGrowth, MovesUnreadInputAndQueuedOutputToTheStartInOrder) {
    auto engine = MakeEngine(44100);
    int64_t pos = 0;
    for (int i = 0; i < 60; ++i) {  // wraps the 22048-sample rings
        Push(*engine, pos, 700, nullptr);
        pos += 700;
    }
    const int32_t capacity = Access::RingCapacity(*engine);
    // 60 blocks of 700 make 42000 pairs. The 80 processed hops have read 40960 of them, so 1040
    // are unread.
    int32_t unread = Access::InWrite(*engine) - Access::InRead(*engine);
    // A negative difference means the writer has wrapped and the reader has not.
    if (unread < 0) unread += capacity;
    const int32_t queued = Access::Queued(*engine);
    ASSERT_GT(queued, 0);
    // Mark the queued output so its order can be seen.
    for (int32_t k = 0; k < queued; ++k) {
        // Queued output may run past the end of the ring, so each mark wraps in the same way as
        // the engine's positions.
        const int32_t at = (Access::OutRead(*engine) + k) % capacity;
        Access::OutRing(*engine, 0)[at] = static_cast<float>(k);
        Access::OutRing(*engine, 1)[at] = static_cast<float>(-k);
    }
    const int64_t hops = Access::HopCount(*engine);
    const int32_t fill = Access::FrameFill(*engine);

    // Calls the growth directly, with no push before the checks, so nothing but the move can
    // change the state.
    ASSERT_TRUE(Access::GrowRings(*engine, 60000));
    EXPECT_EQ(Access::RingCapacity(*engine), 60000);
    EXPECT_EQ(Access::InRead(*engine), 0);
    EXPECT_EQ(Access::InWrite(*engine), unread);
    EXPECT_EQ(Access::OutRead(*engine), 0);
    EXPECT_EQ(Access::OutWrite(*engine), queued);
    // The stream goes on where it was: framing counters are kept and the warm-up is not started
    // again.
    EXPECT_EQ(Access::HopCount(*engine), hops);
    EXPECT_EQ(Access::FrameFill(*engine), fill);
    EXPECT_EQ(Access::FirstFrame(*engine), 0);
    EXPECT_EQ(Access::Warmup(*engine), 512);
    for (int c = 0; c < 2; ++c) {
        const float* in = Access::InRing(*engine, c);
        // The new storage must be aligned as the old was, since denoiser blocks are read from it
        // at multiples of 4 floats.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(in) % 16, 0u);
        for (int32_t k = 0; k < unread; ++k) {
            // The unread samples are the last ones pushed, so the k-th of them is signal pair pos
            // - unread + k.
            ASSERT_EQ(in[k], HostDriver::SignalSample(pos - unread + k, c)) << k;
        }
        for (int32_t k = 0; k < queued; ++k) {
            ASSERT_EQ(Access::OutRing(*engine, c)[k], c == 0 ? k : -k) << k;
        }
    }
}

struct RefusalCase {
    const char* name;
    bool nullInput, nullOutput, nullCount;
    int32_t byteCount;
};
// Each row breaks one argument. Three bytes hold no whole pair, yet a null input is refused there,
// while a count of zero accepts one.
constexpr RefusalCase kRefusals[] = {
    {"negative byte count", false, false, false, -4},
    {"most negative byte count", false, false, false, INT32_MIN},
    {"null input with data", true, false, false, 2048},
    {"null input with a partial pair", true, false, false, 3},
    {"null output", false, true, false, 2048},
    {"null output count", false, false, true, 2048},
};

// gtest finds this by argument-dependent lookup and prints the case name instead of the raw bytes
// of the struct.
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class EngineProcessBadArguments : public testing::TestWithParam<RefusalCase> {};

TEST_P(EngineProcessBadArguments, AreRefusedWithoutChangingState) {
    const RefusalCase& c = GetParam();
    auto engine = MakeEngine(48000);
    // Gives the state values that a stray reset could not match: write position 3000, output read
    // position 512, frame fill 952.
    Push(*engine, 0, 3000, nullptr);
    std::vector<int16_t> in(2 * 512, 5), out(2 * 512, 77);
    int32_t returned = 99;
    const int32_t inWrite = Access::InWrite(*engine), outRead = Access::OutRead(*engine);
    const int32_t fill = Access::FrameFill(*engine);
    EXPECT_EQ(
        engine->Process(c.nullInput ? nullptr : in.data(), c.nullOutput ? nullptr : out.data(),
                        c.byteCount, 0, c.nullCount ? nullptr : &returned),
        E_FAIL);
    if (!c.nullCount) {
        // A refusal still sets the count to 0, so a host that ignores the error copies nothing.
        EXPECT_EQ(returned, 0);
    }
    EXPECT_EQ(Access::InWrite(*engine), inWrite);
    EXPECT_EQ(Access::OutRead(*engine), outRead);
    EXPECT_EQ(Access::FrameFill(*engine), fill);
    // The fill value 77 shows that a refused call writes nothing to the output buffer.
    EXPECT_EQ(out, std::vector<int16_t>(2 * 512, 77));
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineProcessBadArguments, testing::ValuesIn(kRefusals),
                         pelvar_test::CaseName<RefusalCase>);

TEST(EngineProcessRefusals, EngineWithoutStreamBuffersRefusesAndTouchesNothing) {
    struct Case {
        const char* name;
        // Lambdas without captures convert to this plain function pointer, so each row can carry
        // its own setup.
        void (*prepare)(NoiseReducer&);
    };
    const Case cases[] = {
        {"never initialised", [](NoiseReducer&) {}},
        {"refused Init", [](NoiseReducer& e) { e.Init(2, 16, 22050); }},
        {"after Uninit",
         [](NoiseReducer& e) {
             e.Init(2, 16, 48000);
             e.Uninit();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = MakeEngine();
        c.prepare(*engine);
        std::vector<int16_t> in(2 * 4096, 5), out(2 * 4096, 77);
        int32_t returned = 99;
        EXPECT_EQ(engine->Process(in.data(), out.data(), 4096 * 4, 0, &returned), E_FAIL);
        EXPECT_EQ(returned, 0);
        EXPECT_EQ(Access::FrameFill(*engine), 0);
        EXPECT_EQ(Access::InWrite(*engine), 0);
        EXPECT_FALSE(Access::HasStreamBuffers(*engine));
        EXPECT_EQ(out, std::vector<int16_t>(2 * 4096, 77));
        // A successful Init makes it stream.
        ASSERT_EQ(engine->Init(2, 16, 48000), 0);
        EXPECT_EQ(engine->Process(in.data(), out.data(), 4096 * 4, 0, &returned), 0);
        // The same count as the first 4096-pair block of a new engine, so the refused call left
        // nothing behind in the stream.
        EXPECT_EQ(returned, 2048);
    }
}

}  // namespace
