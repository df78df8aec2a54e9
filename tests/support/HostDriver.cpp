/*
 * Feeds an engine blocks of 16-bit stereo and tallies what comes back. The generating Push fills a
 * scratch buffer with the next stretch of the test signal and passes it to the other Push, which
 * calls Process. The signal position moves on only after success, so the next call repeats a
 * failed block.
 */
#include "support/HostDriver.h"

#include <cmath>

namespace pelvar_test {

HostDriver::HostDriver(int32_t rateHz, float level, Factory factory) {
    engine = factory(nullptr);
    if (engine == nullptr) {
        initStatus = PELVAR_E_FAIL;
        return;
    }
    initStatus = engine->Init(2, 16, rateHz);
    engine->SetLevel(level);
}

HostDriver::~HostDriver() {
    PelvarDestroy(engine);
}

int32_t HostDriver::Push(const int16_t* interleaved, int32_t pairCount) {
    // The buffer only grows, so once the largest block has been seen it allocates no more.
    if (outputScratch.size() < static_cast<size_t>(pairCount) * 2 + 2) {
        outputScratch.resize(static_cast<size_t>(pairCount) * 2 + 2);
    }
    int32_t pairsOut = 0;
    // Process takes a length in bytes: two channels of two bytes make 4 per pair.
    lastStatus = engine->Process(interleaved, outputScratch.data(), pairCount * 4, 0, &pairsOut);
    if (lastStatus != 0) return 0;
    if (collecting) {
        output.insert(output.end(), outputScratch.begin(), outputScratch.begin() + pairsOut * 2);
    }
    returnedPairs += pairsOut;
    return pairsOut;
}

int32_t HostDriver::Push(int32_t pairCount) {
    if (inputScratch.size() < static_cast<size_t>(pairCount) * 2 + 2) {
        inputScratch.resize(static_cast<size_t>(pairCount) * 2 + 2);
    }
    for (int32_t i = 0; i < pairCount; ++i) {
        inputScratch[2 * i] = SignalSample(signalPosition + i, 0);
        inputScratch[2 * i + 1] = SignalSample(signalPosition + i, 1);
    }
    const int32_t pairsOut = Push(inputScratch.data(), pairCount);
    if (lastStatus == 0) signalPosition += pairCount;
    return pairsOut;
}

int16_t HostDriver::SignalSample(int64_t pairIndex, int32_t channel) {
    // A 64-bit mix of index and channel gives reproducible white noise without state.
    uint64_t x = static_cast<uint64_t>(pairIndex) * 2 + static_cast<uint64_t>(channel) + 0x9E37;
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    // The remainder is 0 to 8000, so the noise spans -4000 to 4000; with a tone of at most 6000
    // either way, the sum stays within 10000 of zero and fits int16_t.
    const int32_t noise = static_cast<int32_t>(x % 8001) - 4000;
    const double tone = 6000.0 * std::sin(0.013 * static_cast<double>(pairIndex) * (channel + 1));
    return static_cast<int16_t>(noise + static_cast<int32_t>(tone));
}

}  // namespace pelvar_test
