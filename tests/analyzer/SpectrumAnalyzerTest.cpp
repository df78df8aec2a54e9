/*
 * Drives one SpectrumAnalyzer frame by frame and checks its setup, frame measurements, acceptance
 * rules, noise profiles, auto-capture and mode word. Most tests follow one pattern: feed silence
 * until the wanted phase is reached, overwrite chosen ring records through the test access, feed
 * one more frame, then read the acceptance flag, the snapshots and the delivered noise. The slot
 * written must be the one the next call examines, so the tests depend on the ring position and on
 * how many frames went before. The record makers start from values that just pass or clearly fail
 * a rule, and a case then changes the field under test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "SpectrumAnalyzerTestAccess.h"
#include "analyzer/SpectrumAnalyzer.h"
#include "support/AllocationCounter.h"

namespace pelvar {
namespace {

constexpr int32_t kRing48k = 94;  // history slots at 48 kHz
// Serves both as the time frame and as the packed spectrum, so one buffer of zeros makes a whole
// silent hop.
const std::vector<float> kSilence(kFrameLength, 0.0f);

// One analyzer fed like the engine feeds it, with its internals in reach.
struct Driver {
    // Members are initialised in the order they are declared: the owner must come first, then the
    // reference into it, then the access object built on that reference. Reordering them would
    // bind the later ones to an analyzer that does not exist yet.
    std::unique_ptr<SpectrumAnalyzer> owner = std::make_unique<SpectrumAnalyzer>();
    SpectrumAnalyzer& analyzer = *owner;
    SpectrumAnalyzerTestAccess access{analyzer};
    float noise[kSpectrumBins] = {};

    // Tests write history records directly; what the analyzer keeps beside them follows here.
    void Feed(const float* frame, const float* spectrum) {
        // A test may have changed levels or periodicities in the ring since the last hop, and the
        // quiet-frame census reads copies of these, so the copies are brought up to date first.
        // After a failed setup or a release there is no ring, and this step is skipped.
        if (access.History() != nullptr) access.SyncWithRecords();
        analyzer.AnalyzeFrame(frame, spectrum, noise);
    }
    void FeedSilence(int count = 1) {
        for (int i = 0; i < count; ++i) Feed(kSilence.data(), kSilence.data());
    }
    // 100 silent frames, then fresh snapshots. (Silence passes the early low-band rule: its
    // range of 1000 is "large", so the first second of silence fills the snapshots; in the
    // full phase the re-measured range rejects it.)
    void StartFullPhase() {
        // One hundred frames overrun the 94 slots, so the ring is filled with silence and the next
        // frame goes to slot 6. With the snapshot index set back to 0, a test can read an index of
        // 1 as exactly one acceptance.
        FeedSilence(100);
        access.SnapshotIndex() = 0;
        access.SnapshotsFull() = false;
    }
    // A constant frame has level |value|; with a zero spectrum every other measurement is
    // that of silence.
    void FeedLevel(float value) {
        // Assigning the same number of elements reuses the vector's storage.
        // AnalysisAllocatesNothing counts allocations across calls of this method and relies on
        // that.
        levelFrame.assign(levelFrame.size(), value);
        Feed(levelFrame.data(), kSilence.data());
    }
    std::vector<float> levelFrame = std::vector<float>(kFrameLength);
    // Set up as the engine's Init does.
    void EngineSetup(int32_t rate) {
        // The order matters: SetMode(1) switches auto-capture off and ResetCapture switches it on
        // again without changing the mode word, so the reverse order would leave capture off. A
        // failed ASSERT_TRUE leaves just this helper, not the test that called it.
        analyzer.Release();
        ASSERT_TRUE(analyzer.Setup(rate, 1024.0f / static_cast<float>(rate)));
        analyzer.SetMode(1);
        analyzer.ResetCapture();
    }
    // Slot of the frame that the next call writes and the slot examined as delayed frame on
    // that call, which lies 46 slots behind it with the constructor's 0.5 s delay.
    int32_t NextSlot() const { return access.RingPos(); }
    // Adding the ring length keeps the left side of % from going negative. After StartFullPhase
    // the next slot is 6, which gives (6 - 46 + 94) % 94 = 54. The formula holds for the 94-slot
    // ring with the 0.5 s delay, not after a setup with other values.
    int32_t NextDelayedSlot() const { return (NextSlot() - 46 + kRing48k) % kRing48k; }
};

// Log spectrum with one small ripple everywhere: a range of 0.5 and no prominent peak.
void NoiseLikeLog(FrameRecord& r) {
    // Even bins get 2.0 and odd bins 2.5. Bins from kLogBins up keep what the caller had there.
    for (int k = 0; k < kLogBins; ++k) r.logMagnitude[k] = 2.0f + 0.5f * (k % 2);
}

// Neighbouring bins differ by 1, so a copied bin shows where it came from: with a base of 1000,
// bin 0 holds 1000 and becomes 1150 once it is replaced by bin 150.
void FillMagnitude(FrameRecord& r, float base) {
    for (int k = 0; k < kSpectrumBins; ++k) r.magnitude[k] = base + static_cast<float>(k);
}

// Passes the broadband rule of both phases, and counts as quiet in a loud ring.
FrameRecord Broadband(float level) {
    // Periodicity, range and centroid sit just inside the limits 0.3, 3 (the tighter one, of the
    // early phase) and 16. The level is left to the caller because the rule also needs it above
    // 10.
    FrameRecord r{};
    r.level = level;
    r.periodicity = 0.2999f;
    r.logRange = 2.99f;
    r.centroidBand = 17;
    r.logPeakBin = 100;
    r.acPeakCount = 40;
    FillMagnitude(r, 1000.0f);
    NoiseLikeLog(r);
    return r;
}

// Passes the low-band rule of both phases: the spike at bin 50 goes when bins 0..99 are
// replaced by bins 150..249, leaving a residual range of 0.5.
FrameRecord LowBand() {
    // The scalar fields are set by hand and not derived from the log spectrum, so logRange stays
    // 7.01 whatever the bins hold. Each lies at or just inside its limit: periodicity up to 0.25,
    // range above 7, centroid below 9, peak bin below 20, fewer than 15 peaks.
    FrameRecord r{};
    r.level = 50.0f;
    r.periodicity = 0.25f;
    r.logRange = 7.01f;
    r.centroidBand = 8;
    r.logPeakBin = 19;
    r.acPeakCount = 14;
    FillMagnitude(r, 1000.0f);
    NoiseLikeLog(r);
    r.logMagnitude[50] = 20.0f;
    return r;
}

// Matches no rule and is not quiet below a threshold of 50.
FrameRecord Loud(float level = 100.0f) {
    // A centroid of 12 lies between the two rules, which want it below 9 or above 16, and the
    // periodicity of 0.5 fails both of them as well as the quiet test.
    FrameRecord r{};
    r.level = level;
    r.periodicity = 0.5f;
    r.logRange = 1000.0f;
    r.centroidBand = 12;
    r.acPeakCount = 40;
    FillMagnitude(r, 5000.0f);
    return r;
}

// Quiet in a ring whose threshold is 50; tag marks it in magnitude[0].
FrameRecord Quiet(float level, float tag = 0.0f) {
    // The centroid of 12 and the range field of 1000 are kept from Loud, so the delayed-frame
    // rules still reject this record and an acceptance must come from the quietest-frame rule.
    // That rule goes by the log bins, not by the logRange field.
    FrameRecord r = Loud(level);
    r.periodicity = 0.1f;
    NoiseLikeLog(r);
    r.magnitude[0] = tag;
    return r;
}

// Comparing bytes covers the whole record, including fields that no test names, and tells +0 from
// -0.
bool SameRecord(const FrameRecord& a, const FrameRecord& b) {
    return std::memcmp(&a, &b, sizeof(FrameRecord)) == 0;
}

// ---- setup ----

struct SetupCase {
    const char* name;
    int32_t rate;
    float delay;
    int32_t historyLength;
    // The ring length less this offset, less one, is how many frames behind the newest the
    // examined one lies: 94 - 92 - 1 = 1 at 48 kHz with the engine's delay, 86 - 85 - 1 = 0 at
    // 44.1 kHz, and 94 - 47 - 1 = 46 as constructed.
    int32_t delayOffset;
};

TEST(SpectrumAnalyzerSetup, HistoryAndDelayFollowTheRateAndDelay) {
    {
        // The constructor alone leaves a working analyzer with the same ring as a setup at 48 kHz
        // and 0.5 s, which is why most tests call no setup. Auto-capture is off in this state.
        Driver d;
        EXPECT_EQ(d.access.HistoryLength(), 94);
        EXPECT_EQ(d.access.DelayOffset(), 47);
        EXPECT_EQ(d.access.BandEdges()[0], 2);
        EXPECT_EQ(d.access.BandEdges()[23], 331);
        EXPECT_EQ(d.analyzer.GetMode(), 1);
        EXPECT_TRUE(d.access.AverageSnapshots());
        EXPECT_FALSE(d.access.AutoCapture());
        EXPECT_EQ(d.access.BestScore(), 900.0f);
    }
    // In the rows with a delay of 0.2 s or more the offset is half the ring, rounded down: 37
    // gives 18 and 172 gives 86. The shorter delays keep a ring of about one second and put the
    // offset close to its end.
    const SetupCase cases[] = {
        {"48 kHz engine", 48000, 1024.0f / 48000.0f, 94, 92},
        {"44.1 kHz engine: product just under 2", 44100, 1024.0f / 44100.0f, 86, 85},
        {"32 kHz", 32000, 1024.0f / 32000.0f, 63, 61},
        {"0.2 in float is above 0.2", 48000, 0.2f, 37, 18},
        {"construction delay", 48000, 0.5f, 94, 47},
        {"NaN counts as short", 48000, std::numeric_limits<float>::quiet_NaN(), 94, 94},
        {"44.1 kHz, one second", 44100, 1.0f, 172, 86},
    };
    for (const SetupCase& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d;
        ASSERT_TRUE(d.analyzer.Setup(c.rate, c.delay));
        EXPECT_EQ(d.access.HistoryLength(), c.historyLength);
        EXPECT_EQ(d.access.DelayOffset(), c.delayOffset);
        EXPECT_EQ(d.access.CaptureCountdown(), c.historyLength);
        ASSERT_NE(d.access.History(), nullptr);
        // Three frames more than the ring holds must wrap and leave the write position at 3. A
        // ring that wrapped at another length would end elsewhere.
        d.FeedSilence(c.historyLength + 3);  // the whole ring is usable
        EXPECT_EQ(d.access.RingPos(), 3);
    }
}

TEST(SpectrumAnalyzerSetup, RateWithoutTableLeavesNoHistoryAndDeliversTheTrackedProfile) {
    Driver d;
    d.FeedSilence(10);
    EXPECT_FALSE(d.analyzer.Setup(22050, 1024.0f / 22050.0f));
    for (int b = 0; b < kCriticalBands; ++b) EXPECT_EQ(d.access.BandEdges()[b], 0);
    EXPECT_EQ(d.access.History(), nullptr);
    EXPECT_EQ(d.access.HistoryLength(), 0);

    // Different marks in the two profiles show which one is delivered: 3 can come only from the
    // tracked profile. The frame count stays at 10 because a frame fed without a history is not
    // counted.
    d.access.TrackedProfile().magnitude[5] = 3.0f;
    d.access.CapturedProfile()[5] = 9.0f;
    d.Feed(kSilence.data(), kSilence.data());
    EXPECT_EQ(d.noise[5], 3.0f);
    EXPECT_EQ(d.access.FrameCount(), 10u);

    // A supported rate brings the analyzer back.
    ASSERT_TRUE(d.analyzer.Setup(44100, 1024.0f / 44100.0f));
    // The count goes on from 10 and does not start again at 1, so a new setup does not restart the
    // numbering of frames.
    d.FeedSilence();
    EXPECT_EQ(d.access.FrameCount(), 11u);

    // So does a released one: it measures nothing until set up again.
    d.analyzer.Release();
    EXPECT_EQ(d.access.History(), nullptr);
    d.FeedSilence();
    EXPECT_EQ(d.access.FrameCount(), 11u);
    EXPECT_EQ(d.noise[5], 3.0f);
}

TEST(SpectrumAnalyzerSetup, ShorterHistoryRestartsTheRingAtSlotZero) {
    Driver d;
    d.FeedSilence(kRing48k + 50);
    ASSERT_EQ(d.access.RingPos(), 50);
    // The write position of 50 would lie outside a ring of 37 slots, so setup must move it. The 41
    // frames fed afterwards then end at 41 - 37 = 4.
    ASSERT_TRUE(d.analyzer.Setup(48000, 0.2f));  // 37 slots
    EXPECT_EQ(d.access.RingPos(), 0);
    d.FeedSilence();
    EXPECT_EQ(d.access.CurrentSlot(), 0);
    EXPECT_EQ(d.access.RingPos(), 1);
    d.FeedSilence(40);
    EXPECT_EQ(d.access.RingPos(), 4);
}

// A second stream after Init must not inherit the first stream's levels in its threshold.
TEST(SpectrumAnalyzerSetup, ReSetupStartsTheLevelSumAfresh) {
    Driver d;
    // Three hundred loud frames fill the ring more than three times. Had their level of 5000
    // stayed in the sum, the threshold for quiet frames would be far too high for the levels of 20
    // and 40 that follow.
    for (int i = 0; i < 300; ++i) d.FeedLevel(5000.0f);
    d.EngineSetup(48000);
    EXPECT_EQ(d.access.LevelSum(), 0.0);
    EXPECT_EQ(d.access.FrameCount(), 300u);
    for (int s = 0; s < kRing48k; ++s) ASSERT_EQ(d.access.Entry(s).level, 0.0f);

    for (int i = 0; i < 200; ++i) d.FeedLevel(i % 2 ? 40.0f : 20.0f);
    // The frames after the setup overwrite the ring in turn, so the sum is that of the ring
    // less its oldest entry, which the next frame replaces.
    double ringSum = 0.0;
    for (int s = 0; s < kRing48k; ++s) ringSum += d.access.Entry(s).level;
    // The levels are whole numbers, which a double adds without rounding, so exact equality can be
    // asked for although the two sums are formed in different orders.
    EXPECT_EQ(d.access.LevelSum(), ringSum - d.access.Entry(d.access.RingPos()).level);
}

// ---- frame analysis ----

TEST(SpectrumAnalyzerFrame, SilentFrameMeasurements) {
    Driver d;
    d.access.Entry(0).logPeakBin = 7;  // a spectrum without peaks leaves the field alone
    d.FeedSilence();
    const FrameRecord& r = d.access.Entry(0);
    EXPECT_EQ(r.level, 0.0f);
    EXPECT_EQ(r.logRange, 1000.0f);
    EXPECT_EQ(r.logPeakBin, 7);
    EXPECT_EQ(r.periodicity, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(r.acPeakCount, 0);
    EXPECT_EQ(r.centroidBand, 0);
    for (int k = 0; k < kSpectrumBins; ++k) {
        // One is added to the magnitudes below kLogBins before the logarithm, so silence reads 1
        // there and its log is 0. The bins above get no such addition and stay 0.
        ASSERT_EQ(r.magnitude[k], k < kLogBins ? 1.0f : 0.0f) << "bin " << k;
        ASSERT_EQ(r.logMagnitude[k], 0.0f) << "bin " << k;
    }
    for (int b = 0; b < kCriticalBands; ++b) EXPECT_EQ(r.bandSum[b], 0.0f);
}

TEST(SpectrumAnalyzerFrame, SlotsFillInOrderThenWrapAtTheRingEnd) {
    Driver d;
    d.FeedSilence(93);
    // The level of 5 marks a slot as not yet rewritten, since a silent frame stores 0. Frame 94
    // must clear the mark in slot 93 and leave the one in slot 0 to frame 95.
    d.access.Entry(93).level = 5.0f;
    d.access.Entry(0).level = 5.0f;
    d.FeedSilence();  // frame 94
    EXPECT_EQ(d.access.CurrentSlot(), 93);
    EXPECT_EQ(d.access.Entry(93).level, 0.0f);
    EXPECT_EQ(d.access.Entry(0).level, 5.0f);
    EXPECT_EQ(d.access.RingPos(), 0);
    d.FeedSilence();  // frame 95
    EXPECT_EQ(d.access.CurrentSlot(), 0);
    EXPECT_EQ(d.access.Entry(0).level, 0.0f);
    EXPECT_EQ(d.access.RingPos(), 1);
}

TEST(SpectrumAnalyzerFrame, LevelSumKeepsTheFirstFrameForGood) {
    Driver d;
    for (int i = 1; i <= kRing48k + 20; ++i) d.FeedLevel(static_cast<float>(i));
    double ringSum = 0.0;
    for (int s = 0; s < kRing48k; ++s) ringSum += d.access.Entry(s).level;
    const double oldest = d.access.Entry(d.access.RingPos()).level;
    // After 114 frames the ring holds levels 21 to 114, which add up to 6345. The oldest, 21, has
    // already been taken out of the running sum, and level 1 of the first frame is still in it:
    // 6345 - 21 + 1 = 6325.
    EXPECT_EQ(d.access.LevelSum(), ringSum - oldest + 1.0);  // frame 1 had level 1
}

TEST(SpectrumAnalyzerFrame, AnalysisAllocatesNothing) {
    Driver d;
    d.EngineSetup(48000);
    std::vector<float> spectrum(kFrameLength);
    for (int k = 0; k < kFrameLength; ++k) spectrum[k] = static_cast<float>((k * 37) % 101);
    // The count is taken after setup and after the test's own buffers exist, so whatever is
    // allocated from here on comes from the 1000 frames fed below.
    const long before = pelvar_test::AllocationCount();
    for (int i = 0; i < 500; ++i) {
        d.FeedLevel(i % 3 ? 20.0f : 2000.0f);  // quiet and loud: the full phase and capture run
        d.Feed(kSilence.data(), spectrum.data());
    }
    EXPECT_EQ(pelvar_test::AllocationCount(), before);
}

// ---- classification ----

TEST(SpectrumAnalyzerEarlyPhase, NothingBeforeFrameSixThenTheSameEntryOnTwoHops) {
    Driver d;
    d.FeedSilence(3);
    // The early phase examines the slot numbered half the frame count, rounded down, so frames 4
    // and 5 both look at slot 2. The record would pass the broadband rule, which shows that it is
    // the frame number that holds it back.
    d.access.Entry(2) = Broadband(20.0f);  // what frames 4 and 5 would examine
    d.FeedSilence(2);
    EXPECT_FALSE(d.access.Accepted());
    EXPECT_EQ(d.access.SnapshotIndex(), 0);
    // Frame 4 took the mean of slots 1 to 3, the crafted entry included.
    EXPECT_FLOAT_EQ(d.noise[0], (1.0f + 1000.0f + 1.0f) / 3.0f);
    const std::vector<float> initial(d.noise, d.noise + kSpectrumBins);

    FrameRecord m = Broadband(20.0f);
    // A level of 33 tells this record from the one in slot 2, so the snapshots show which slot was
    // examined. Both hops accept it: nothing prevents the same entry from filling two snapshots.
    m.level = 33.0f;
    d.access.Entry(3) = m;  // examined by frames 6 and 7
    d.FeedSilence();
    EXPECT_TRUE(d.access.Accepted());
    EXPECT_EQ(d.access.SnapshotIndex(), 1);
    d.FeedSilence();
    EXPECT_TRUE(d.access.Accepted());
    EXPECT_EQ(d.access.SnapshotIndex(), 2);
    EXPECT_TRUE(SameRecord(d.access.Snapshots()[0], m));
    EXPECT_TRUE(SameRecord(d.access.Snapshots()[1], m));
    // Two acceptances do not fill the snapshots: the profile is still frames 2 to 4.
    EXPECT_EQ(std::vector<float>(d.noise, d.noise + kSpectrumBins), initial);
}

struct RuleCase {
    const char* name;
    std::function<FrameRecord()> make;
    bool accepted;
    bool lowBand;
    bool ringReplaced = false;  // full phase: bins 0..99 of the ring entry replaced
};

// The examined record must be a copy taken before the hop, because the full phase may replace bins
// in the ring entry itself. The snapshot index must be 0 beforehand. For a low-band acceptance,
// bins 0 to 99 are expected to hold what bins 150 to 249 held.
void ExpectAcceptance(const Driver& d, const FrameRecord& examined, const RuleCase& c) {
    EXPECT_EQ(d.access.Accepted(), c.accepted);
    EXPECT_EQ(d.access.SnapshotIndex(), c.accepted ? 1 : 0);
    if (!c.accepted) return;
    const FrameRecord& s = d.access.Snapshots()[0];
    for (int k = 0; k < kSpectrumBins; ++k) {
        const float expected =
            c.lowBand && k < 100 ? examined.magnitude[k + 150] : examined.magnitude[k];
        ASSERT_EQ(s.magnitude[k], expected) << "bin " << k;
    }
    EXPECT_EQ(s.level, examined.level);
}

TEST(SpectrumAnalyzerEarlyPhase, RuleLimits) {
    // Starts from a record that just passes and lets the case change one field, so a rejection
    // points to that field. The range is lowered to 6.01 because the early phase asks for more
    // than 6, where the full phase asks for more than 7.
    auto low = [](std::function<void(FrameRecord&)> f) {
        return [f] {
            FrameRecord r = LowBand();
            r.logRange = 6.01f;
            f(r);
            return r;
        };
    };
    auto broad = [](std::function<void(FrameRecord&)> f) {
        return [f] {
            FrameRecord r = Broadband(10.01f);
            f(r);
            return r;
        };
    };
    const RuleCase cases[] = {
        {"low band at its limits", low([](FrameRecord&) {}), true, true},
        {"low band, quiet frame", low([](FrameRecord& r) { r.level = 0.0f; }), true, true},
        {"low band, periodicity above 0.25",
         low([](FrameRecord& r) { r.periodicity = 0.2500001f; }), false, false},
        {"low band, 15 peaks", low([](FrameRecord& r) { r.acPeakCount = 15; }), false, false},
        {"low band, peak bin 20", low([](FrameRecord& r) { r.logPeakBin = 20; }), false, false},
        {"low band, range 6", low([](FrameRecord& r) { r.logRange = 6.0f; }), false, false},
        {"low band, centroid 9", low([](FrameRecord& r) { r.centroidBand = 9; }), false, false},
        {"broadband at its limits", broad([](FrameRecord&) {}), true, false},
        {"broadband, periodicity 0.3", broad([](FrameRecord& r) { r.periodicity = 0.3f; }), false,
         false},
        {"broadband, range 3", broad([](FrameRecord& r) { r.logRange = 3.0f; }), false, false},
        {"broadband, centroid 16", broad([](FrameRecord& r) { r.centroidBand = 16; }), false,
         false},
        {"broadband, level 10", broad([](FrameRecord& r) { r.level = 10.0f; }), false, false},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d;
        // Silence itself passes the early low-band rule, so frames 6 to 9 give four acceptances,
        // which bring the index round to 0 again. With another number of frames the index check in
        // ExpectAcceptance would not start from 0.
        d.FeedSilence(9);
        const FrameRecord m = c.make();
        d.access.Entry(5) = m;  // frame 10 examines slot 10 div 2
        d.FeedSilence();
        ExpectAcceptance(d, m, c);
        EXPECT_TRUE(SameRecord(d.access.Entry(5), m));  // the early phase leaves the ring alone
    }
}

TEST(SpectrumAnalyzerFullPhase, DelayedFrameRuleLimits) {
    auto low = [](std::function<void(FrameRecord&)> f) {
        return [f] {
            FrameRecord r = LowBand();
            f(r);
            return r;
        };
    };
    auto broad = [](std::function<void(FrameRecord&)> f) {
        return [f] {
            FrameRecord r = Broadband(10.01f);
            // The full phase allows the broadband rule a range below 3.5, against 3 in the early
            // phase, so the base record is moved up to the wider limit.
            r.logRange = 3.49f;
            f(r);
            return r;
        };
    };
    // Bins 150 to 249 alternate between 2 and the peak, and these are what replaces bins 0 to 99.
    // A peak of 6.5 leaves a range of 4.5, which is rejected, while 6.25 leaves 4.25, which
    // passes.
    auto residual = [](float peak) {
        return [peak](FrameRecord& r) {
            for (int k = 150; k < 250; ++k) r.logMagnitude[k] = k % 2 ? peak : 2.0f;
        };
    };
    const RuleCase cases[] = {
        {"low band at its limits", low([](FrameRecord&) {}), true, true, true},
        {"low band, range 7", low([](FrameRecord& r) { r.logRange = 7.0f; }), false, false},
        {"low band, 15 peaks", low([](FrameRecord& r) { r.acPeakCount = 15; }), false, false},
        {"low band, residual range 4.5", low(residual(6.5f)), false, false, true},
        {"low band, residual range 4.25", low(residual(6.25f)), true, true, true},
        {"broadband at its limits", broad([](FrameRecord&) {}), true, false},
        {"broadband, range 3.5", broad([](FrameRecord& r) { r.logRange = 3.5f; }), false, false},
        {"broadband, level 10", broad([](FrameRecord& r) { r.level = 10.0f; }), false, false},
        {"broadband, periodicity 0.3", broad([](FrameRecord& r) { r.periodicity = 0.3f; }), false,
         false},
        {"broadband, centroid 16", broad([](FrameRecord& r) { r.centroidBand = 16; }), false,
         false},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d;
        d.StartFullPhase();  // silent ring: threshold 0, nothing is quiet
        const int32_t slot = d.NextDelayedSlot();
        const FrameRecord m = c.make();
        d.access.Entry(slot) = m;
        d.FeedSilence();
        ExpectAcceptance(d, m, c);
        // Once past its first tests, a low-band frame keeps its replaced bins in the ring,
        // accepted or not.
        const FrameRecord& entry = d.access.Entry(slot);
        // Bin 99 is the last one replaced and takes bin 249. Bin 100 is the first that must stay
        // as it was.
        const int src = c.ringReplaced ? 150 : 0;
        EXPECT_EQ(entry.logMagnitude[50], m.logMagnitude[50 + src]);
        EXPECT_EQ(entry.logMagnitude[99], m.logMagnitude[99 + src]);
        EXPECT_EQ(entry.logMagnitude[100], m.logMagnitude[100]);
        if (c.accepted && c.lowBand) {
            EXPECT_EQ(d.access.Snapshots()[0].logMagnitude[50], m.logMagnitude[200]);
        }
    }
}

TEST(SpectrumAnalyzerFullPhase, CaptureReadySuspendsTheDelayedFrameRules) {
    for (bool lowBand : {false, true}) {
        SCOPED_TRACE(lowBand ? "low band" : "broadband");
        Driver d;
        d.StartFullPhase();
        // The flag is set by hand, without running a capture. Comparing the whole ring entry
        // afterwards shows that the low-band record was not even given its replacement bins, which
        // happens before the final decision when the rule runs.
        d.access.CaptureReady() = true;
        const int32_t slot = d.NextDelayedSlot();
        const FrameRecord m = lowBand ? LowBand() : Broadband(20.0f);
        d.access.Entry(slot) = m;
        d.FeedSilence();
        EXPECT_FALSE(d.access.Accepted());
        EXPECT_TRUE(SameRecord(d.access.Entry(slot), m));
    }
}

// A ring of loud entries with a threshold of exactly 50, in which the case places quiet ones.
// The silent frame fed on top is quiet too (level 0), but never the quietest (level not above
// 10).
struct QuietCase {
    const char* name;
    std::function<void(Driver&)> place;
    bool accepted;
    float tag;  // magnitude[0] of the accepted snapshot
};

// The run must stay clear of slot 6, which the next frame overwrites, and of slot 54, the delayed
// one. The default start of 10 with 16 records uses slots 10 to 25.
void PlaceQuiet(Driver& d, int count, float level, int firstSlot = 10) {
    for (int i = 0; i < count; ++i) d.access.Entry(firstSlot + i) = Quiet(level, 1.0f);
}

TEST(SpectrumAnalyzerFullPhase, QuietestFrameRule) {
    // Levels fall from 35 to 20 while the tags rise from 100 to 115, so tag 115 belongs to the
    // lowest level. With the silent frame fed on top, 17 entries are quiet, the smallest number
    // that passes here.
    auto lowestOfSixteen = [](Driver& d) {
        for (int i = 0; i < 16; ++i) d.access.Entry(10 + i) = Quiet(35.0f - i, 100.0f + i);
    };
    // All 16 records get the same shape, so the result does not depend on which of the equally
    // quiet ones is taken.
    auto withLog = [](std::function<void(FrameRecord&)> shape) {
        return [shape](Driver& d) {
            PlaceQuiet(d, 16, 30.0f);
            for (int i = 0; i < 16; ++i) shape(d.access.Entry(10 + i));
        };
    };
    auto prominentPeaks = [](int count) {
        return [count](FrameRecord& r) {
            for (int k = 0; k < kLogBins; ++k) r.logMagnitude[k] = 1.0f;
            // Each peak is a dip to 0 followed three bins later by a rise to 2. The twentieth ends
            // at bin 13 + 6 * 19 = 127, well within the log bins, and the total range of 2 stays
            // below 7.5, so the number of peaks decides.
            for (int j = 0; j < count; ++j) {
                r.logMagnitude[10 + 6 * j] = 0.0f;
                r.logMagnitude[13 + 6 * j] = 2.0f;
            }
        };
    };
    auto range = [](float peak) {
        return [peak](FrameRecord& r) {
            for (int k = 0; k < kLogBins; ++k) r.logMagnitude[k] = 1.0f;
            // The dip to 0 makes the range equal to the peak value, and a single peak keeps the
            // peak count out of the decision.
            r.logMagnitude[100] = 0.0f;
            r.logMagnitude[200] = peak;
        };
    };
    const QuietCase cases[] = {
        {"17 of 94 quiet: the lowest is taken", lowestOfSixteen, true, 115.0f},
        {"16 of 94 quiet", [](Driver& d) { PlaceQuiet(d, 15, 30.0f); }, false, 0},
        {"level equal to the threshold is not quiet",
         [](Driver& d) {
             PlaceQuiet(d, 15, 30.0f);
             d.access.Entry(40) = Quiet(50.0f);
         },
         false, 0},
        {"level just below the threshold is quiet",
         [](Driver& d) {
             PlaceQuiet(d, 15, 30.0f);
             d.access.Entry(40) = Quiet(49.99f);
         },
         true, 1.0f},
        {"periodicity 0.3 is not quiet",
         [](Driver& d) {
             PlaceQuiet(d, 15, 30.0f);
             d.access.Entry(40) = Quiet(30.0f);
             d.access.Entry(40).periodicity = 0.3f;
         },
         false, 0},
        {"equal levels: the older one wins, counted from the oldest slot",
         [](Driver& d) {
             // The fed frame lands in slot 6, so the search runs from slot 7 up to 93 and then
             // from 0 to 6. It meets slot 12 before slot 5, although a search from slot 0 would
             // find slot 5 first.
             PlaceQuiet(d, 16, 30.0f, 20);
             d.access.Entry(5) = Quiet(20.0f, 55.0f);  // just before the newest frame
             d.access.Entry(12) = Quiet(20.0f, 66.0f);
         },
         true, 66.0f},
        {"level 10 is never the quietest",
         [](Driver& d) {
             PlaceQuiet(d, 16, 10.0f);
             d.access.Entry(40) = Quiet(10.5f, 77.0f);
         },
         true, 77.0f},
        {"no quiet entry above 10: slot 0 stands in, whatever it is",
         [](Driver& d) {
             // Levels of 8 still count towards the 17 quiet entries but cannot be chosen, as they
             // are not above 10. Slot 0 is given a flat log spectrum so that it passes the peak
             // and range tests.
             PlaceQuiet(d, 16, 8.0f);
             FrameRecord r = Loud(100.0f);
             NoiseLikeLog(r);
             r.magnitude[0] = 88.0f;
             d.access.Entry(0) = r;
         },
         true, 88.0f},
        {"19 prominent peaks", withLog(prominentPeaks(19)), true, 1.0f},
        {"20 prominent peaks", withLog(prominentPeaks(20)), false, 0},
        {"range 7.49", withLog(range(7.49f)), true, 1.0f},
        {"range 7.5", withLog(range(7.5f)), false, 0},
        {"quietest and delayed frame both pass: one acceptance",
         [&](Driver& d) {
             lowestOfSixteen(d);
             // At level 100 this record is not quiet and leaves the census unchanged, yet it would
             // pass the broadband rule. Its magnitude[0] is 1000, so tag 115 and an index of 1
             // show that the quietest frame was taken and nothing else.
             d.access.Entry(d.NextDelayedSlot()) = Broadband(100.0f);
         },
         true, 115.0f},
        {"capture ready: the quietest frame still counts",
         [&](Driver& d) {
             lowestOfSixteen(d);
             d.access.CaptureReady() = true;
         },
         true, 115.0f},
    };
    for (const QuietCase& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d;
        d.StartFullPhase();
        for (int s = 0; s < kRing48k; ++s) d.access.Entry(s) = Loud();
        // Records written directly do not change the running sum, so it is set here: 9400 over 94
        // slots is a mean of 100, half of which is the threshold of 50. The quiet records placed
        // next leave it there, and the silent frame adds 0.
        d.access.LevelSum() = 100.0 * kRing48k;
        c.place(d);
        d.FeedSilence();
        EXPECT_EQ(d.access.Accepted(), c.accepted);
        EXPECT_EQ(d.access.SnapshotIndex(), c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_EQ(d.access.Snapshots()[0].magnitude[0], c.tag);
        }
    }
}

TEST(SpectrumAnalyzerFullPhase, LowBandRuleWaitsForTheQuietestFrame) {
    Driver d;
    d.StartFullPhase();
    for (int s = 0; s < kRing48k; ++s) d.access.Entry(s) = Loud();
    d.access.LevelSum() = 100.0 * kRing48k;
    PlaceQuiet(d, 16, 30.0f);
    const int32_t slot = d.NextDelayedSlot();
    // The level of 50 equals the threshold, so this record is not counted as quiet. It also
    // differs from the 30 of the quiet records, which identifies the snapshot below.
    const FrameRecord low = LowBand();
    d.access.Entry(slot) = low;
    d.FeedSilence();
    EXPECT_EQ(d.access.SnapshotIndex(), 1);
    EXPECT_EQ(d.access.Snapshots()[0].level, 30.0f);
    EXPECT_TRUE(SameRecord(d.access.Entry(slot), low));  // not even its bins were replaced
}

// ---- profiles ----

TEST(SpectrumAnalyzerProfile, InitialProfileIsTheMeanOfFramesTwoToFour) {
    Driver d;
    // The first value is far larger than the others, so a mean that took in frame 1 would stand
    // out. The expected result is (11 + 21 + 61) / 3 = 31, with the 1 added to each magnitude.
    const float dc[] = {1000.0f, 10.0f, 20.0f, 60.0f};
    for (float value : dc) {
        EXPECT_EQ(d.noise[0], 0.0f);  // nothing before frame 4
        std::vector<float> spectrum(kFrameLength, 0.0f);
        spectrum[0] = value;
        d.Feed(kSilence.data(), spectrum.data());
    }
    EXPECT_FLOAT_EQ(d.noise[0], (11.0f + 21.0f + 61.0f) / 3.0f);
    EXPECT_FLOAT_EQ(d.noise[1], 1.0f);
    EXPECT_EQ(d.noise[511], 0.0f);
}

TEST(SpectrumAnalyzerProfile, AveragingTakesTheMeanOfTheLastFourAcceptedFrames) {
    Driver d;
    d.StartFullPhase();
    // Until four snapshots are in, the profile from the silent start stays at 1. The fourth
    // acceptance gives (100 + 200 + 300 + 400) / 4 = 250, and the fifth replaces the oldest and
    // gives (200 + 300 + 400 + 500) / 4 = 350.
    const float expected[] = {1.0f, 1.0f, 1.0f, 250.0f, 350.0f};
    for (int j = 1; j <= 5; ++j) {
        FrameRecord r = Broadband(20.0f);
        for (int k = 0; k < kSpectrumBins; ++k) r.magnitude[k] = 100.0f * j;
        // The examined slot moves on by one with each hop, so the record has to be placed again
        // before every call.
        d.access.Entry(d.NextDelayedSlot()) = r;
        d.FeedSilence();
        ASSERT_TRUE(d.access.Accepted()) << "hop " << j;
        EXPECT_EQ(d.access.SnapshotsFull(), j >= 4);
        EXPECT_EQ(d.noise[0], expected[j - 1]) << "hop " << j;
        EXPECT_EQ(d.noise[450], j < 4 ? 0.0f : expected[j - 1]) << "hop " << j;
    }
    d.FeedSilence();  // no acceptance: the profile stays
    EXPECT_FALSE(d.access.Accepted());
    EXPECT_EQ(d.noise[0], 350.0f);
}

TEST(SpectrumAnalyzerProfile, WithoutAveragingTheLatestAcceptedFrameIsTheProfile) {
    Driver d;
    d.analyzer.SetMode(0);
    d.StartFullPhase();
    const FrameRecord broad = Broadband(20.0f);
    d.access.Entry(d.NextDelayedSlot()) = broad;
    d.FeedSilence();
    EXPECT_TRUE(SameRecord(d.access.TrackedProfile(), broad));
    // Without averaging, the accepted record goes straight into the tracked profile and the
    // snapshot index does not move.
    EXPECT_EQ(d.access.SnapshotIndex(), 0);

    const FrameRecord low = LowBand();
    d.access.Entry(d.NextDelayedSlot()) = low;
    d.FeedSilence();
    EXPECT_EQ(d.access.SnapshotIndex(), 0);
    for (int k = 0; k < kSpectrumBins; ++k) {
        ASSERT_EQ(d.noise[k], k < 100 ? low.magnitude[k + 150] : low.magnitude[k]) << k;
    }
    EXPECT_EQ(d.access.TrackedProfile().logRange, low.logRange);
}

// ---- auto-capture ----

TEST(SpectrumAnalyzerCapture, CandidatesOneRingApartThenTheCapturedProfileIsDelivered) {
    Driver d;
    d.EngineSetup(48000);
    // Loud and quiet frames in turn: half the ring is quiet and the quiet frames (level 20)
    // are the quietest; with silent spectra they are never noise-like, so only the capture
    // takes them.
    auto hop = [&](int frame) { d.FeedLevel(frame % 2 ? 1000.0f : 20.0f); };
    // Holds the number of the next frame to feed. Candidates are due at multiples of the ring
    // length: the first 94 frames fill the ring, then a countdown of 94 hops ends at frame 188,
    // and the next ones follow at 282, 376 and 470.
    int frame = 1;
    for (; frame < 188; ++frame) hop(frame);
    EXPECT_EQ(d.access.CandidateCount(), 0);
    hop(frame++);  // 188
    EXPECT_EQ(d.access.CandidateCount(), 1);
    EXPECT_EQ(d.access.Candidates()[0].level, 20.0f);
    for (; frame < 282; ++frame) hop(frame);
    EXPECT_EQ(d.access.CandidateCount(), 1);
    hop(frame++);  // 282
    EXPECT_EQ(d.access.CandidateCount(), 2);
    for (; frame < 376; ++frame) hop(frame);
    EXPECT_FALSE(d.access.CaptureReady());
    EXPECT_EQ(d.noise[0], 1.0f);  // tracked: frames 2 to 4
    hop(frame++);                 // 376: third candidate, evaluated
    EXPECT_EQ(d.access.CandidateCount(), 0);
    EXPECT_TRUE(d.access.CapturePrimed());
    ASSERT_TRUE(d.access.CaptureReady());
    EXPECT_EQ(d.access.BestScore(), 900.0f);  // quiet and consistent: taken outright
    // The factor 0.3333 makes this 0.9999 and not 1, so the delivered value tells the captured
    // profile from the tracked one.
    const float captured = static_cast<float>(0.3333 * 3.0);
    EXPECT_EQ(d.noise[0], captured);
    EXPECT_EQ(d.noise[311], captured);
    EXPECT_EQ(d.noise[312], 0.0f);
    EXPECT_EQ(d.noise[511], 0.0f);

    // Once primed, every new candidate is evaluated at once.
    std::memset(d.access.CapturedProfile(), 0, kSpectrumBins * sizeof(float));
    for (; frame < 470; ++frame) hop(frame);
    EXPECT_EQ(d.noise[0], 0.0f);
    hop(frame++);  // 470
    EXPECT_EQ(d.access.CandidateCount(), 1);
    EXPECT_EQ(d.noise[0], captured);

    d.analyzer.ResetCapture();
    hop(frame++);
    EXPECT_EQ(d.noise[0], 1.0f);  // tracked again
    EXPECT_EQ(d.access.CaptureCountdown(), kRing48k - 1);
}

TEST(SpectrumAnalyzerCapture, EvaluationTakesQuietSetsAndOnlyImprovingLoudOnes) {
    Driver d;
    SpectrumAnalyzerTestAccess& a = d.access;
    // Fills all bins of each candidate with one value, so a disagreement is easy to work out. The
    // ready flag is cleared first, so finding it set afterwards means that this very evaluation
    // took the set.
    auto set = [&](float c0, float c1, float c2) {
        const float v[] = {c0, c1, c2};
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < kSpectrumBins; ++k) a.Candidates()[c].magnitude[k] = v[c];
        }
        a.CaptureReady() = false;
        a.EvaluateCandidates();
    };

    set(2.0f, 2.0f, 2.0f);  // mean below 1000, no disagreement
    EXPECT_TRUE(a.CaptureReady());
    EXPECT_EQ(a.CapturedProfile()[7], static_cast<float>(0.3333 * 6.0));
    EXPECT_EQ(a.BestScore(), 900.0f);

    set(0.0f, 1999.0f, 0.0f);  // mean 666, but disagreement 2.05e6: score 3070
    EXPECT_FALSE(a.CaptureReady());
    EXPECT_EQ(a.CapturedProfile()[7], static_cast<float>(0.3333 * 6.0));

    set(3000.0f, 3000.0f, 3200.0f);  // loud: disagreement 102400 over mean 3066.3
    EXPECT_TRUE(a.CaptureReady());
    EXPECT_NEAR(a.BestScore(), 102400.0 / (0.3333 * 9200.0), 1e-3);
    EXPECT_NEAR(a.CapturedProfile()[7], 0.3333 * 9200.0, 1e-3);  // 0.3333, not a third

    set(3000.0f, 3000.0f, 3200.0f);  // the same score again is no improvement
    EXPECT_FALSE(a.CaptureReady());

    set(3000.0f, 3000.0f, 3400.0f);  // worse score: kept out
    EXPECT_FALSE(a.CaptureReady());
    EXPECT_NEAR(a.CapturedProfile()[7], 0.3333 * 9200.0, 1e-3);

    set(3000.0f, 3000.0f, 3000.0f);  // perfect agreement improves the score to 0
    EXPECT_TRUE(a.CaptureReady());
    EXPECT_EQ(a.BestScore(), 0.0f);
    EXPECT_EQ(a.CapturedProfile()[7], static_cast<float>(0.3333 * 9000.0));
}

// ---- modes ----

TEST(SpectrumAnalyzerMode, WordBitsSwitchAveragingAndCapture) {
    struct ModeCase {
        int32_t word;
        bool average, capture;
    };
    // Bit 0 switches averaging and bit 2 switches capture; words 2 and 3 show that bit 1 changes
    // neither flag. The word -1 has all bits set and still reads back unchanged.
    const ModeCase cases[] = {{0, false, false}, {1, true, false}, {2, false, false},
                              {3, true, false},  {4, false, true}, {5, true, true},
                              {7, true, true},   {-1, true, true}};
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.word);
        Driver d;
        d.access.CaptureReady() = true;
        d.analyzer.SetMode(c.word);
        EXPECT_EQ(d.analyzer.GetMode(), c.word);
        EXPECT_EQ(d.access.AverageSnapshots(), c.average);
        EXPECT_EQ(d.access.AutoCapture(), c.capture);
        EXPECT_EQ(d.access.CaptureReady(), c.capture);  // cleared unless capturing
    }
}

TEST(SpectrumAnalyzerMode, ResetCaptureRearmsWithoutTouchingTheWordOrTheProfile) {
    Driver d;
    // Word 3 has the capture bit clear, so auto-capture is off until ResetCapture turns it on.
    // From then on the flag no longer matches the word, and the checks below hold both to that.
    d.analyzer.SetMode(3);
    SpectrumAnalyzerTestAccess& a = d.access;
    a.CaptureReady() = true;
    a.CapturePrimed() = true;
    a.CandidateCount() = 2;
    a.CaptureCountdown() = -5;
    a.BestScore() = 12.0f;
    a.CapturedProfile()[3] = 7.0f;
    d.analyzer.ResetCapture();
    EXPECT_EQ(d.analyzer.GetMode(), 3);
    EXPECT_TRUE(a.AutoCapture());
    EXPECT_TRUE(a.AverageSnapshots());
    EXPECT_FALSE(a.CaptureReady());
    EXPECT_FALSE(a.CapturePrimed());
    EXPECT_EQ(a.CandidateCount(), 0);
    EXPECT_EQ(a.CaptureCountdown(), kRing48k);
    EXPECT_EQ(a.BestScore(), 900.0f);
    EXPECT_EQ(a.CapturedProfile()[3], 7.0f);
}

}  // namespace
}  // namespace pelvar
