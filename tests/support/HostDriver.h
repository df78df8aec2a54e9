// Drives one engine the way a host does, through PelvarAPI only: factory, Init, SetLevel, then
// blocks of interleaved stereo pushed through Process, the returned pairs collected in order.
// The built-in test signal is a seeded function of the pair index, so a test can say which
// input pair any returned pair should correspond to.
#ifndef PELVAR_TESTS_HOSTDRIVER_H
#define PELVAR_TESTS_HOSTDRIVER_H

#include <cstdint>
#include <vector>

#include "pelvar/pelvar.h"

namespace pelvar_test {

using Factory = PelvarAPI* (*)(PelvarAPI*);

class HostDriver {
public:
    // Creates and initialises an engine; Init failures are recorded in InitStatus().
    explicit HostDriver(int32_t rateHz = 48000, float level = 0.5f,
                        Factory factory = &GetPelvarDLL);
    ~HostDriver();
    HostDriver(const HostDriver&) = delete;
    HostDriver& operator=(const HostDriver&) = delete;

    PelvarAPI* Engine() const { return engine; }
    int32_t InitStatus() const { return initStatus; }

    // Pushes `pairCount` pairs of `interleaved`; returns the number of pairs the call returned.
    int32_t Push(const int16_t* interleaved, int32_t pairCount);
    // Pushes the next `pairCount` pairs of the built-in test signal.
    int32_t Push(int32_t pairCount);
    // Status of the last Process call.
    int32_t LastStatus() const { return lastStatus; }

    // Returned pairs, interleaved, in order (unless collection is off).
    const std::vector<int16_t>& Output() const { return output; }
    int64_t ReturnedPairs() const { return returnedPairs; }
    int64_t PushedPairs() const { return signalPosition; }
    // Off: returned pairs are counted but not kept (streaming tests that must not allocate).
    void SetCollect(bool collect) { collecting = collect; }

    // The built-in signal: seeded noise of moderate level plus a slow tone, different per
    // channel, never silent for long, far from clipping.
    static int16_t SignalSample(int64_t pairIndex, int32_t channel);

private:
    PelvarAPI* engine = nullptr;
    int32_t initStatus = 0;
    int32_t lastStatus = 0;
    bool collecting = true;
    int64_t signalPosition = 0;
    int64_t returnedPairs = 0;
    std::vector<int16_t> inputScratch;
    std::vector<int16_t> outputScratch;
    std::vector<int16_t> output;
};

}  // namespace pelvar_test

#endif
