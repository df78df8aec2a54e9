// Reaches the engine's internal state for tests, through the friend declaration in
// NoiseReducer. Engines made here come from the factory path's class directly.
#ifndef PELVAR_TESTS_ENGINE_NOISEREDUCERTESTACCESS_H
#define PELVAR_TESTS_ENGINE_NOISEREDUCERTESTACCESS_H

#include <cstdint>
#include <memory>

#include "engine/NoiseReducer.h"
#include "platform/KernelChoice.h"

namespace pelvar {

// Gives tests static functions that read the engine's stream positions, rings, window and level,
// and keeps no state of its own. SetHopCount, SetOutWrite and GrowRings change the engine, while
// OutRing, Denoiser and Analyzer return parts that can be modified and still belong to it, so
// these must not outlive the engine. MakeEngine supplies the engines that the tests pass in.
class NoiseReducerTestAccess {
public:
    static int32_t RingCapacity(const NoiseReducer& e) { return e.ringCapacity; }
    static int32_t InWrite(const NoiseReducer& e) { return e.inWrite; }
    static int32_t InRead(const NoiseReducer& e) { return e.inRead; }
    static int32_t OutWrite(const NoiseReducer& e) { return e.outWrite; }
    static int32_t OutRead(const NoiseReducer& e) { return e.outRead; }
    static int32_t Queued(const NoiseReducer& e) { return e.QueuedOutput(); }
    static int32_t FrameFill(const NoiseReducer& e) { return e.frameFill; }
    static int32_t FirstFrame(const NoiseReducer& e) { return e.firstFrame; }
    static int32_t Warmup(const NoiseReducer& e) { return e.warmup; }
    static int64_t HopCount(const NoiseReducer& e) { return e.hopCount; }
    // Stores the count without a check, which lets a test place the engine hours into a stream
    // without feeding it the audio.
    static void SetHopCount(NoiseReducer& e, int64_t count) { e.hopCount = count; }
    static float HostLevel(const NoiseReducer& e) { return e.hostLevel; }
    static int32_t SampleRate(const NoiseReducer& e) { return e.sampleRate; }
    // True only when both channels have all their buffers. The aligned input pointers and the
    // storage behind them are separate members, so a partly released engine counts as having none.
    static bool HasStreamBuffers(const NoiseReducer& e) {
        return e.inRing[0] && e.inRing[1] && e.outRing[0] && e.outRing[1] && e.inRingStorage[0] &&
               e.inRingStorage[1];
    }
    static const float* Window(const NoiseReducer& e) { return e.window; }
    static const float* InRing(const NoiseReducer& e, int c) { return e.inRing[c]; }
    static const float* InRingStorage(const NoiseReducer& e, int c) {
        return e.inRingStorage[c].get();
    }
    static float* OutRing(NoiseReducer& e, int c) { return e.outRing[c].get(); }
    static void SetOutWrite(NoiseReducer& e, int32_t position) { e.outWrite = position; }
    static bool GrowRings(NoiseReducer& e, int32_t capacity) { return e.GrowRings(capacity); }
    static SubbandDenoiser& Denoiser(NoiseReducer& e, int c) { return e.denoisers[c]; }
    static SpectrumAnalyzer& Analyzer(NoiseReducer& e, int c) { return e.analyzers[c]; }
};

}  // namespace pelvar

namespace pelvar_test {

// An engine in the form of `kernels` (the library's choice by default), set up for rateHz
// unless it is 0.
inline std::unique_ptr<pelvar::NoiseReducer> MakeEngine(
    int32_t rateHz = 0, const pelvar::KernelTable& kernels = pelvar::ChosenKernels()) {
    auto engine = std::make_unique<pelvar::NoiseReducer>(kernels);
    // The status of Init is dropped. A refused rate therefore still returns an engine, but one
    // without stream buffers, so tests of refusals call Init themselves.
    if (rateHz != 0) engine->Init(2, 16, rateHz);
    return engine;
}

}  // namespace pelvar_test

#endif
