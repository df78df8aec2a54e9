// The engine behind PelvarAPI: one per stereo stream, created by GetPelvarDLL and owned by the
// host. It holds both channels' analyzers, denoisers and analysis records by value (the engine
// is a single allocation); Init allocates the four stream rings (half a second each) and Process
// grows them only when a block is larger than half their capacity. A hop allocates nothing.
//
// Per hop (every 512 new pairs once a 1024-sample frame is complete) both channels' frames are
// Hamming-windowed, transformed and analysed; then, except on the first frame after Init or
// Reset, the strength is evaluated, each denoiser takes its channel's noise spectrum and 512
// input samples, and the processed block is queued for output. The first processed block after
// Init or Reset is discarded, and a call returns only what exceeds a reserve of 512 queued
// pairs, so the j-th returned pair is the processed input pair j - 674.
#ifndef PELVAR_ENGINE_NOISEREDUCER_H
#define PELVAR_ENGINE_NOISEREDUCER_H

#include <cstdint>
#include <memory>

#include "analyzer/SpectrumAnalyzer.h"
#include "denoiser/SubbandDenoiser.h"
#include "pelvar/pelvar.h"
#include "platform/FrameGeometry.h"
#include "platform/KernelTable.h"

namespace pelvar {

constexpr int32_t kBitsPerSample = 16;
// Queued pairs never returned, so a late hop cannot starve the host: one hop.
constexpr int32_t kOutputReserve = kHopLength;
constexpr int32_t kDefaultSampleRate = 48000;
static_assert(kContentDelay == PELVAR_DELAY_PAIRS, "the published delay is the geometry's");

class NoiseReducer final : public PelvarAPI {
public:
    // Constructs both analyzers (set up for 48000 Hz) and both denoisers (their trees), all
    // running the kernels of `kernels` (the factory gives ChosenKernels()); may throw
    // std::bad_alloc, which the factory turns into a null result.
    explicit NoiseReducer(const KernelTable& kernels);
    NoiseReducer(const NoiseReducer&) = delete;
    NoiseReducer& operator=(const NoiseReducer&) = delete;

#if PELVAR_EXPLICIT_DELETING_DESTRUCTOR
    ~NoiseReducer();
    void* DeletingDestructor(unsigned int flags) override;
#else
    ~NoiseReducer() override;
#endif

    int32_t Init(int32_t channels, int32_t bitsPerSample, int32_t sampleRate) override;
    int32_t Uninit() override;
    int32_t Reset() override;
    int32_t Process(const int16_t* input, int16_t* output, int32_t byteCount, int64_t timestamp,
                    int32_t* outCount) override;
    int32_t Reserved1(int32_t a, int32_t b, int32_t c) override;
    int32_t SetLevel(float level) override;
    int32_t SetMode(int32_t mode) override;
    int32_t GetLevel(float* level) override;
    int32_t GetMode(int32_t* mode) override;
    int32_t Reserved2(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) override;
    int32_t GetFrameDuration(float* seconds) override;
    int32_t SetSchedule(int32_t count, const ScheduleSegment* const* segments) override;
    int32_t SetTimeBase(int64_t time) override;

    // Strength for schedule time t (seconds since the time base, before adding it). Without a
    // schedule: hostLevel and E_FAIL; with one: the shifted, clamped schedule level and 0.
    int32_t EvaluateSchedule(float t, float* strength) const;

private:
    friend class NoiseReducerTestAccess;

    bool HasStreamBuffers() const {
        return outRing[0] != nullptr;
    }
    void FreeRings();
    // Replaces the rings by larger ones, keeping the unread input and the queued output in
    // order from position 0. False (and nothing changed) when memory is short.
    bool GrowRings(int32_t newCapacity);
    // Appends `count` pairs to both frames and input rings; the run must cross no half of the
    // frame and not end the ring.
    void TakeRun(const int16_t* source, int32_t count);
    void RunHop();
    float HopTime() const;
    int32_t QueuedOutput() const;

    // Fields in declared order.
    const KernelTable* kernels;
    alignas(16) float fftTable[kFrameLength] = {};
    int32_t fftWork[kFrameLength] = {};
    alignas(16) float spectrum[kChannels][kFrameLength] = {};
    // Each channel's frame as two halves of a hop: the older at olderHalf * kHopLength, the
    // newer in the other, so that the frame moves on by a hop without a copy.
    alignas(16) float frame[kChannels][kFrameLength] = {};
    alignas(16) float denoised[kChannels][kFrameLength] = {};
    alignas(16) float window[kFrameLength] = {};
    SpectrumAnalyzer analyzers[kChannels];
    float* inRing[kChannels] = {};
    std::unique_ptr<float[]> inRingStorage[kChannels];
    std::unique_ptr<float[]> outRing[kChannels];
    int32_t inWrite = 0;
    int32_t inRead = 0;
    int32_t outWrite = 0;
    int32_t outRead = 0;
    int32_t ringCapacity = 0;
    SubbandDenoiser denoisers[kChannels];
    int32_t frameFill = 0;
    int32_t olderHalf = 0;
    int32_t firstFrame = 1;
    int32_t channels = kChannels;
    int32_t bitsPerSample = kBitsPerSample;
    int32_t sampleRate = kDefaultSampleRate;
    // The denoisers' own initial strength, so a host that never calls SetLevel gets it too.
    float hostLevel = 0.5f;
    int32_t warmup = 0;
    std::unique_ptr<ScheduleSegment[]> schedule;
    int32_t scheduleCount = 0;
    // 64 bits and saturating: a 32-bit count times 512 would wrap after about 12 hours.
    int64_t hopCount = 0;
    int64_t timeBase = 0;
};

}  // namespace pelvar

#endif
