// A fixed, repeatable workload for instruction-count profiling (valgrind --tool=callgrind):
// a stereo 48 kHz stream of noise with a tone goes through Process in 512-pair blocks. Only
// Process is meant to be counted (--toggle-collect on NoiseReducer::Process); the stream is
// made before. Arguments: [blocks] [mode] [scalar|sse|vector] [idle | output file]. With `idle`
// everything but the Process calls runs, so that a counter without a call graph (the ARM
// emulator's execution log, bench/arm64-instruction-counts.sh) can subtract the rest; an output
// file receives the returned pairs as raw 16-bit samples, so that two builds can be compared
// byte for byte. Not a benchmark of its own; see bench/README.md.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/NoiseReducer.h"
#include "platform/KernelChoice.h"

int main(int argc, char** argv) {
    const int32_t blocks = argc > 1 ? std::atoi(argv[1]) : 400;
    const int32_t mode = argc > 2 ? std::atoi(argv[2]) : 0;
    const bool idle = argc > 4 && std::strcmp(argv[4], "idle") == 0;
    const pelvar::KernelTable* kernels = &pelvar::ChosenKernels();
    if (argc > 3 && std::strcmp(argv[3], "scalar") == 0) {
        kernels = pelvar::KernelsFor(pelvar::KernelForm::kScalar);
    }
    if (argc > 3 && std::strcmp(argv[3], "sse") == 0) {
        kernels = pelvar::KernelsFor(pelvar::KernelForm::kSse);
    }
    if (kernels == nullptr) return 1;
    constexpr int32_t kRateHz = 48000;
    constexpr int32_t kBlockPairs = 512;
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 1000.0f);
    std::vector<int16_t> stream(2 * static_cast<size_t>(blocks) * kBlockPairs);
    for (size_t i = 0; i < stream.size() / 2; ++i) {
        const float tone = 4000.0f * std::sin(6.2831853f * 440.0f * (i % kRateHz) / kRateHz);
        stream[2 * i] = static_cast<int16_t>(tone + noise(random));
        stream[2 * i + 1] = static_cast<int16_t>(tone + noise(random));
    }
    // The engine behind GetPelvarDLL, built with the form asked for.
    auto engine = std::make_unique<pelvar::NoiseReducer>(*kernels);
    if (engine->Init(2, 16, kRateHz) != 0) return 1;
    engine->SetLevel(0.5f);
    engine->SetMode(mode);
    std::vector<int16_t> output(2 * kBlockPairs);
    FILE* outputFile = argc > 4 && !idle ? std::fopen(argv[4], "wb") : nullptr;
    if (argc > 4 && !idle && outputFile == nullptr) return 1;
    int64_t returned = 0;
    for (int32_t b = 0; b < (idle ? 0 : blocks); ++b) {
        int32_t outCount = 0;
        engine->Process(&stream[2 * static_cast<size_t>(b) * kBlockPairs], output.data(),
                        4 * kBlockPairs, 0, &outCount);
        returned += outCount;
        if (outputFile != nullptr &&
            std::fwrite(output.data(), sizeof(int16_t), static_cast<size_t>(2 * outCount),
                        outputFile) != static_cast<size_t>(2 * outCount)) {
            return 1;
        }
    }
    if (outputFile != nullptr && std::fclose(outputFile) != 0) return 1;
    std::printf("%d blocks of %d pairs, %lld pairs returned\n", blocks, kBlockPairs,
                static_cast<long long>(returned));
    return 0;
}
