// Soak: hours of stereo audio streamed as fast as the engine goes, the way an unruly host
// might: random block sizes from 1 to 20000 pairs, random level, mode and schedule changes
// between blocks, time bases, now and then a Reset, and halfway a new Init at the other rate.
// Checked throughout:
//   - after every Reset (and Init) the content delay is exactly 674 pairs: at strength 0 the
//     filter bank is nearly transparent and nearly linear-phase, so a marker impulse in
//     silence comes back with its peak exactly 674 returned pairs later (its response spreads
//     faintly a few hundred pairs either side);
//   - no returned sample is -32768, and no minute of loud input comes back all silent (a NaN
//     inside would come back as zeros);
//   - every call succeeds and returns no more than it took;
//   - the process's resident memory does not grow after warm-up.
// PELVAR_SOAK_SECONDS sets the length of audio (default 7200, two hours).
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "reliability/RandomPlan.h"

namespace {

using pelvar_test::PlanSignal;
using pelvar_test::RandomSchedule;
using pelvar_test::SeededRandom;

constexpr int32_t kMaxBlock = 20000;
constexpr int64_t kContentDelay = 674;
constexpr int16_t kMarker = 24000;
constexpr int64_t kMarkerWindow = 1500;           // pairs either side of the expected peak
constexpr int64_t kWarmupSeconds = 300;           // rings at their largest, allocator settled
constexpr long kResidentSlackBytes = 256 * 1024;  // allocator noise, not growth

// Sanitizer runtimes hold freed memory in quarantine and grow shadow memory as they go, so
// resident size says nothing there (their leak checker does the job instead). Resident size is
// read from Linux's /proc; Windows builds leave the check out.
#if defined(_WIN32)
constexpr bool kResidentSizeIsMeaningful = false;
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentSizeIsMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kResidentSizeIsMeaningful = false;
#else
constexpr bool kResidentSizeIsMeaningful = true;
#endif
#else
constexpr bool kResidentSizeIsMeaningful = true;
#endif

long ResidentBytes() {
#if defined(_WIN32)
    return -1;
#else
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return -1;
    const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
    std::fclose(statm);
    return read == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
#endif
}

int64_t SoakSeconds() {
    const char* text = std::getenv("PELVAR_SOAK_SECONDS");
    const long long value = text != nullptr ? std::atoll(text) : 0;
    return value > 0 ? value : 7200;
}

// Follows one engine's stream since its last Reset or Init.
class Stream {
public:
    explicit Stream(PelvarAPI& engine) : engine(engine) {}

    // Marks a new stream: the next pairs taken are content pair 0 on. The marker goes in at a
    // random place well past the previous stream's tail, in silence, at strength 0.
    void Restart(SeededRandom& random) {
        taken = returned = 0;
        markerAt = 4000 + random.Between(0, 3000);
        markerPending = true;
        peak = 0;
        peakAt = -1;
        troughAt = -1;
        trough = 0;
        ASSERT_EQ(engine.SetSchedule(0, nullptr), 0);
        ASSERT_EQ(engine.SetLevel(0.0f), 0);
    }

    bool InMarkerPhase() const { return markerPending; }

    // Input pair `i` of the stream (counted since the restart).
    void Fill(int16_t* pair, int64_t absolute, uint64_t seed) const {
        const int64_t i = taken;
        if (markerPending) {
            pair[0] = i == markerAt ? kMarker : 0;
            pair[1] = i == markerAt ? static_cast<int16_t>(-kMarker) : 0;
        } else {
            pair[0] = static_cast<int16_t>(2 * PlanSignal(seed, absolute, 0));
            pair[1] = PlanSignal(seed, absolute, 1);
        }
    }

    void Took(int32_t pairs) { taken += pairs; }

    // Looks at the returned pairs: range, and the marker's peak while it is expected.
    void Returned(const int16_t* out, int32_t count, int64_t* loudSamples, int64_t* badSamples) {
        for (int32_t k = 0; k < count; ++k) {
            const int64_t j = returned + k;
            const int16_t a = out[2 * k], b = out[2 * k + 1];
            *badSamples += (a == -32768) + (b == -32768);
            *loudSamples += (a > 100 || a < -100) + (b > 100 || b < -100);
            const int64_t expected = markerAt + kContentDelay;
            if (markerPending && j >= expected - kMarkerWindow && j <= expected + kMarkerWindow) {
                if (a > peak) {
                    peak = a;
                    peakAt = j;
                }
                if (b < trough) {
                    trough = b;
                    troughAt = j;
                }
            }
        }
        returned += count;
        if (markerPending && returned > markerAt + kContentDelay + kMarkerWindow) {
            markerPending = false;
            ++markersChecked;
            EXPECT_EQ(peakAt - markerAt, kContentDelay) << "channel 0, marker " << markersChecked;
            EXPECT_EQ(troughAt - markerAt, kContentDelay) << "channel 1, marker " << markersChecked;
            EXPECT_GT(peak, kMarker * 9 / 10);
            EXPECT_LT(trough, -kMarker * 9 / 10);
        }
        EXPECT_LE(returned, taken);
    }

    int32_t MarkersChecked() const { return markersChecked; }

private:
    PelvarAPI& engine;
    int64_t taken = 0;
    int64_t returned = 0;
    int64_t markerAt = 0;
    bool markerPending = false;
    int16_t peak = 0, trough = 0;
    int64_t peakAt = -1, troughAt = -1;
    int32_t markersChecked = 0;
};

TEST(Soak, HoursOfRandomHostBehaviourKeepDelayRangeAndMemory) {
    const int64_t seconds = SoakSeconds();
    SeededRandom random(2024);
    PelvarAPI* engine = GetPelvarDLL(nullptr);
    ASSERT_NE(engine, nullptr);
    int32_t rateHz = 48000;
    ASSERT_EQ(engine->Init(2, 16, rateHz), 0);
    Stream stream(*engine);
    stream.Restart(random);

    std::vector<int16_t> in(2 * static_cast<size_t>(kMaxBlock)), out(in.size());
    const int32_t modes[] = {0, 1, 2, 4};
    int64_t audioPairs = 0;      // at the current rate, since the current rate began
    int64_t elapsedSeconds = 0;  // of audio, over both rates
    int64_t nextMinute = 60;
    int64_t loudInMinute = 0, inputInMinute = 0, silentMinutes = 0;
    int64_t badSamples = 0, failures = 0, resets = 0;
    long warmResident = -1, peakResident = 0;
    bool switchedRate = false;

    while (elapsedSeconds < seconds) {
        // Between blocks, outside marker phases: what a host might change.
        if (!stream.InMarkerPhase()) {
            if (random.OneIn(6)) failures += engine->SetLevel(random.Unit()) != 0;
            if (random.OneIn(10)) failures += engine->SetMode(modes[random.Between(0, 3)]) != 0;
            if (random.OneIn(15)) {
                const std::vector<ScheduleSegment> segments = RandomSchedule(random);
                const ScheduleSegment* array = segments.data();
                failures += engine->SetSchedule(static_cast<int32_t>(segments.size()), &array) != 0;
                if (random.OneIn(2)) {
                    failures += engine->SetTimeBase(random.Between(0, 3600) * 10000000ll) != 0;
                }
            }
            if (random.OneIn(30)) failures += engine->SetSchedule(0, nullptr) != 0;
            if (random.OneIn(25)) {
                failures += engine->Reset() != 0;
                ++resets;
                stream.Restart(random);
            }
        }
        if (!switchedRate && elapsedSeconds >= seconds / 2) {
            switchedRate = true;
            rateHz = 44100;
            audioPairs = 0;
            ASSERT_EQ(engine->Init(2, 16, rateHz), 0);
            stream.Restart(random);
        }

        const int32_t block = random.Between(1, kMaxBlock);
        for (int32_t i = 0; i < block; ++i) {
            stream.Fill(&in[2 * static_cast<size_t>(i)], audioPairs + i, 7);
            stream.Took(1);
        }
        int32_t count = -1;
        failures += engine->Process(in.data(), out.data(), 4 * block, 0, &count) != 0;
        ASSERT_GE(count, 0);
        ASSERT_LE(count, block);
        int64_t loud = 0;
        stream.Returned(out.data(), count, &loud, &badSamples);
        if (!stream.InMarkerPhase()) {
            loudInMinute += loud;
            inputInMinute += block;
        }
        audioPairs += block;
        elapsedSeconds = (switchedRate ? seconds / 2 : 0) + audioPairs / rateHz;

        if (elapsedSeconds >= nextMinute) {
            nextMinute += 60;
            // Loud input for most of a minute must not come back as silence.
            if (inputInMinute > 30 * rateHz && loudInMinute == 0) ++silentMinutes;
            loudInMinute = inputInMinute = 0;
            const long resident = ResidentBytes();
            if (elapsedSeconds >= kWarmupSeconds && warmResident < 0) warmResident = resident;
            if (warmResident >= 0 && resident > peakResident) peakResident = resident;
        }
        if (failures != 0 || badSamples != 0 || testing::Test::HasFailure()) break;
    }
    PelvarDestroy(engine);

    std::printf(
        "soak: %lld s of audio, %lld resets, %d delay markers checked; resident %ld KiB "
        "after warm-up, at most %ld KiB later\n",
        static_cast<long long>(elapsedSeconds), static_cast<long long>(resets),
        stream.MarkersChecked(), warmResident / 1024, peakResident / 1024);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(badSamples, 0);
    EXPECT_EQ(silentMinutes, 0);
    EXPECT_GE(stream.MarkersChecked(), 1);
    if (kResidentSizeIsMeaningful) {
        EXPECT_GT(warmResident, 0);
        EXPECT_LE(peakResident, warmResident + kResidentSlackBytes);
    }
}

}  // namespace
