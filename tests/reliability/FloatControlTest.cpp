// The floating-point control state belongs to the host's thread: the library runs its audio
// path in one fixed state (exceptions masked, rounding to nearest, subnormals flushed) and every
// return from Process leaves the caller's state exactly as it was, whatever it was. So a host
// that unmasks exceptions is not trapped by the analyzer's deliberate divisions by a silent
// frame's zero power, and the audio does not depend on the host's settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/FloatControl.h"
#include "reliability/RandomPlan.h"

#if PELVAR_HAVE_MXCSR

namespace {

using pelvar::FloatControlScope;
using pelvar_test::PlanSignal;

constexpr unsigned int kStatusFlags = 0x003Fu;  // sticky exception flags
constexpr unsigned int kInexactFlag = 0x0020u;
constexpr unsigned int kRoundingBits = 0x6000u;
constexpr unsigned int kRoundTowardZero = 0x6000u;
constexpr unsigned int kRoundUp = 0x4000u;
// Unmasked: invalid operation (bit 7), division by zero (bit 9), overflow (bit 10) would trap.
constexpr unsigned int kTrapMask = 0x0680u;

// Control states a host might run with.
std::vector<unsigned int> CallerStates() {
    const unsigned int standard = 0x1F80u;  // all masked, to nearest, no flushing
    const unsigned int flush =
        FloatControlScope::kFlushToZero | FloatControlScope::kDenormalsAreZero;
    return {standard,
            standard | flush,
            standard | FloatControlScope::kFlushToZero,
            (standard & ~kRoundingBits) | kRoundTowardZero,
            (standard & ~kRoundingBits) | kRoundUp | flush,
            standard & ~kTrapMask,
            (standard & ~kTrapMask) | kRoundTowardZero | kInexactFlag};
}

// Sets a control state for its lifetime, then puts the test's own back.
class CallerState {
public:
    explicit CallerState(unsigned int state) : saved(_mm_getcsr()) { _mm_setcsr(state); }
    ~CallerState() { _mm_setcsr(saved); }
    CallerState(const CallerState&) = delete;
    CallerState& operator=(const CallerState&) = delete;

private:
    unsigned int saved;
};

TEST(FloatControlScope, HoldsTheAudioStateAndRestoresTheCallersWholeRegister) {
    for (unsigned int state : CallerStates()) {
        SCOPED_TRACE(testing::Message() << std::hex << "MXCSR " << state);
        CallerState caller(state);
        volatile float tiny = 1e-39f;  // subnormal
        volatile float zero = 0.0f;
        {
            FloatControlScope scope;
            EXPECT_EQ(_mm_getcsr() & ~kStatusFlags, FloatControlScope::kAudioControl);
            EXPECT_EQ(tiny * 1.0f, 0.0f) << "subnormal operands read as zero";
            volatile float small = 1e-30f;
            EXPECT_EQ(small * 1e-10f, 0.0f) << "subnormal results flush to zero";
            volatile float quotient = 1.0f / zero;  // masked: infinity, no trap
            EXPECT_TRUE(quotient > 1e38f);
        }
        EXPECT_EQ(_mm_getcsr(), state) << "status flags raised inside are not left behind";
    }
}

// Loud noise with a tone, then digital silence from pair 20000 on, in blocks that return
// nothing, return samples, grow the rings, and calls that are refused.
std::vector<int16_t> Stream(PelvarAPI& engine, unsigned int state, bool* restored) {
    const int32_t blocks[] = {100, 600, 0, 512, 4096, 15000, 3, 2048, 777, 9000, 20000};
    std::vector<int16_t> collected;
    int64_t at = 0;
    *restored = true;
    for (int32_t pairs : blocks) {
        std::vector<int16_t> in(2 * static_cast<size_t>(pairs) + 2), out(in.size());
        for (int32_t i = 0; i < pairs; ++i) {
            const bool silent = at + i >= 20000;
            in[2 * i] = silent ? 0 : static_cast<int16_t>(3 * PlanSignal(3, at + i, 0));
            in[2 * i + 1] = silent ? 0 : PlanSignal(3, at + i, 1);
        }
        int32_t returned = 0;
        int32_t refusedStatus = 0;
        int32_t status = 0;
        {
            CallerState caller(state);
            status = engine.Process(in.data(), out.data(), 4 * pairs, 0, &returned);
            *restored = *restored && _mm_getcsr() == state;
            int32_t none = 0;
            refusedStatus = engine.Process(in.data(), nullptr, 4 * pairs, 0, &none);
            *restored = *restored && _mm_getcsr() == state;
        }
        EXPECT_EQ(status, 0);
        EXPECT_EQ(refusedStatus, E_FAIL);
        collected.insert(collected.end(), out.begin(), out.begin() + 2 * returned);
        at += pairs;
    }
    return collected;
}

TEST(FloatControl, ProcessNeitherTrapsNorChangesTheCallersStateNorDependsOnIt) {
    for (int32_t mode : {0, 1, 2, 4}) {
        std::vector<int16_t> first;
        for (unsigned int state : CallerStates()) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << std::hex << ", MXCSR " << state);
            PelvarAPI* engine = GetPelvarDLL(nullptr);
            ASSERT_NE(engine, nullptr);
            ASSERT_EQ(engine->Init(2, 16, 48000), 0);
            engine->SetLevel(0.8f);
            engine->SetMode(mode);
            bool restored = false;
            const std::vector<int16_t> output = Stream(*engine, state, &restored);
            EXPECT_TRUE(restored);
            PelvarDestroy(engine);
            if (first.empty()) {
                first = output;
                ASSERT_GT(first.size(), 2u * 40000);
            } else {
                EXPECT_EQ(output, first);
            }
        }
    }
}

}  // namespace

#endif  // PELVAR_HAVE_MXCSR
