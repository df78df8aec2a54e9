// The floating-point control state belongs to the host's thread: the library runs its audio
// path in one fixed state (exceptions masked, rounding to nearest, subnormals flushed) and every
// return from Process leaves the caller's state exactly as it was, whatever it was. So a host
// that unmasks exceptions is not trapped by the analyzer's deliberate divisions by a silent
// frame's zero power, and the audio does not depend on the host's settings. The same holds
// for the x86 control register (MXCSR) and for 64-bit ARM's (FPCR, with FPSR's flags).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/FloatControl.h"
#include "reliability/RandomPlan.h"

#if PELVAR_HAVE_FPCR && defined(__linux__)
#include <signal.h>
#include <sys/time.h>
#endif

#if PELVAR_HAVE_MXCSR || PELVAR_HAVE_FPCR

namespace {

using pelvar::FloatControlScope;
using pelvar_test::PlanSignal;

#if PELVAR_HAVE_MXCSR
// The whole state is the one register.
using ControlWord = unsigned int;
ControlWord ReadControl() {
    return _mm_getcsr();
}
void WriteControl(ControlWord state) {
    _mm_setcsr(state);
}
ControlWord AudioControl() {
    return FloatControlScope::kAudioControl;
}

constexpr unsigned int kStatusFlags = 0x003Fu;  // sticky exception flags
constexpr unsigned int kInexactFlag = 0x0020u;
constexpr unsigned int kRoundingBits = 0x6000u;
constexpr unsigned int kRoundTowardZero = 0x6000u;
constexpr unsigned int kRoundUp = 0x4000u;
// Unmasked: invalid operation (bit 7), division by zero (bit 9), overflow (bit 10) would trap.
constexpr unsigned int kTrapMask = 0x0680u;

// Control states a host might run with.
std::vector<ControlWord> CallerStates() {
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
#else
// FPCR in the low half, FPSR (the sticky flags) in the high half.
using ControlWord = uint64_t;
constexpr int kStatusShift = 32;
constexpr ControlWord kStatusFlags = ~ControlWord{0} << kStatusShift;
ControlWord ReadControl() {
    return pelvar::ReadFpcr() | pelvar::ReadFpsr() << kStatusShift;
}
void WriteControl(ControlWord state) {
    pelvar::WriteFpcr(state & ~kStatusFlags);
    pelvar::WriteFpsr(state >> kStatusShift);
}
ControlWord AudioControl() {
    return FloatControlScope::kAudioControl;
}

constexpr ControlWord kInexactFlag = ControlWord{0x10} << kStatusShift;  // FPSR.IXC
constexpr ControlWord kRoundTowardZero = ControlWord{3} << 22;
constexpr ControlWord kRoundUp = ControlWord{1} << 22;
// Invalid operation, division by zero and overflow would trap where the processor can trap
// (many cannot, and then the bits read as zero).
constexpr ControlWord kTrapEnables = 0x0700u;
constexpr ControlWord kDefaultNan = ControlWord{1} << 25;

std::vector<ControlWord> CallerStates() {
    const ControlWord standard = 0;  // to nearest, no flushing, no traps: Linux's default
    const ControlWord flush = FloatControlScope::kFlushToZero;
    return {standard,         flush,        kRoundTowardZero | kDefaultNan,
            kRoundUp | flush, kTrapEnables, kTrapEnables | kRoundTowardZero | kInexactFlag};
}
#endif

// Sets a control state for its lifetime, then puts the test's own back. `Actual` is the state
// as read back: bits a processor does not implement read as zero.
class CallerState {
public:
    explicit CallerState(ControlWord state) : saved(ReadControl()) {
        WriteControl(state);
        actual = ReadControl();
    }
    ~CallerState() { WriteControl(saved); }
    CallerState(const CallerState&) = delete;
    CallerState& operator=(const CallerState&) = delete;
    ControlWord Actual() const { return actual; }

private:
    ControlWord saved;
    ControlWord actual;
};

TEST(FloatControlScope, HoldsTheAudioStateAndRestoresTheCallersWholeRegister) {
    for (ControlWord state : CallerStates()) {
        SCOPED_TRACE(testing::Message() << std::hex << "control " << state);
        CallerState caller(state);
        volatile float tiny = 1e-39f;  // subnormal
        volatile float zero = 0.0f;
        {
            FloatControlScope scope;
            EXPECT_EQ(ReadControl() & ~kStatusFlags, AudioControl());
            EXPECT_EQ(tiny * 1.0f, 0.0f) << "subnormal operands read as zero";
            volatile float small = 1e-30f;
            EXPECT_EQ(small * 1e-10f, 0.0f) << "subnormal results flush to zero";
            volatile float quotient = 1.0f / zero;  // masked: infinity, no trap
            EXPECT_TRUE(quotient > 1e38f);
        }
        EXPECT_EQ(ReadControl(), caller.Actual())
            << "status flags raised inside are not left behind";
    }
}

// Loud noise with a tone, then digital silence from pair 20000 on, in blocks that return
// nothing, return samples, grow the rings, and calls that are refused.
std::vector<int16_t> Stream(PelvarAPI& engine, ControlWord state, bool* restored) {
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
            *restored = *restored && ReadControl() == caller.Actual();
            int32_t none = 0;
            refusedStatus = engine.Process(in.data(), nullptr, 4 * pairs, 0, &none);
            *restored = *restored && ReadControl() == caller.Actual();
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
        for (ControlWord state : CallerStates()) {
            SCOPED_TRACE(testing::Message()
                         << "mode " << mode << std::hex << ", control " << state);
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

#if PELVAR_HAVE_FPCR && defined(__linux__)
// FPCR as a timer signal found it: the handler runs on the interrupted thread, with that
// thread's control register, so samples taken while Process runs show the audio state. The
// caller's state (rounding toward zero, default NaN, no flushing) is never it, nor is what the
// C library's mathematical functions switch to for themselves (rounding to nearest only).
volatile sig_atomic_t audioStateSeen = 0;

void SampleControl(int) {
    if (pelvar::ReadFpcr() == FloatControlScope::kAudioControl) audioStateSeen = 1;
}

TEST(FloatControl, ProcessRunsWithFlushToZeroAndRoundingToNearest) {
    CallerState caller(kRoundTowardZero | kDefaultNan);
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = SampleControl;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    const itimerval every = {{0, 500}, {0, 500}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every, nullptr), 0);

    PelvarAPI* engine = GetPelvarDLL(nullptr);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->Init(2, 16, 48000), 0);
    constexpr int32_t kPairs = 4096;
    std::vector<int16_t> in(2 * kPairs), out(2 * kPairs);
    for (int32_t i = 0; i < kPairs; ++i) in[2 * i] = in[2 * i + 1] = PlanSignal(5, i, 0);
    // Under emulation one call takes milliseconds; a few hundred are plenty for a sample.
    for (int32_t call = 0; call < 400 && !audioStateSeen; ++call) {
        int32_t returned = 0;
        ASSERT_EQ(engine->Process(in.data(), out.data(), 4 * kPairs, 0, &returned), 0);
    }
    const itimerval stop = {};
    setitimer(ITIMER_REAL, &stop, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    PelvarDestroy(engine);

    EXPECT_TRUE(audioStateSeen) << "no sample inside Process showed FZ set, rounding to nearest";
    EXPECT_EQ(ReadControl() & ~kStatusFlags, caller.Actual() & ~kStatusFlags);
}
#endif

}  // namespace

#endif  // PELVAR_HAVE_MXCSR || PELVAR_HAVE_FPCR
