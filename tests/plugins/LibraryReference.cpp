/*
 * Drives the library's engine directly on interleaved 16-bit stereo to give the plugin tests a
 * reference, and generates repeatable test signals for them. LibraryStream creates a
 * ReferenceEngine, checks IsValid, pushes the input in order and returns a copy of what
 * accumulated. The setters and Push use the engine pointer as it is, so callers test IsValid
 * first.
 */
#include "LibraryReference.h"

#include <algorithm>
#include <cmath>

#include "pelvar/pelvar.h"

namespace pelvar_plugin_test {

ReferenceEngine::ReferenceEngine(int32_t rateHz, float strength, int32_t mode) {
    engine = GetPelvarDLL(nullptr);
    if (!engine) return;
    // The engine is opened with two channels even for mono input, which Push duplicates. After a
    // failed Init the pointer is null, which IsValid reports.
    if (engine->Init(2, 16, rateHz) != PELVAR_S_OK) {
        PelvarDestroy(engine);
        engine = nullptr;
        return;
    }
    engine->SetLevel(strength);
    engine->SetMode(mode);
}

ReferenceEngine::~ReferenceEngine() {
    PelvarDestroy(engine);
}

void ReferenceEngine::SetStrength(float strength) {
    engine->SetLevel(strength);
}
void ReferenceEngine::SetMode(int32_t mode) {
    engine->SetMode(mode);
}

void ReferenceEngine::Push(const Signal& input, size_t begin, size_t count) {
    const bool isStereo = !input.right.empty();
    pcmIn.resize(2 * count);
    pcmOut.assign(2 * count, 0);
    for (size_t i = 0; i < count; ++i) {
        const float l = input.left[begin + i];
        const float r = isStereo ? input.right[begin + i] : l;
        // Exact for multiples of 1/32768. Input must stay below 1.0, which would scale to 32768,
        // one above the int16_t maximum.
        pcmIn[2 * i] = static_cast<int16_t>(std::lrint(l * 32768.0f));
        pcmIn[2 * i + 1] = static_cast<int16_t>(std::lrint(r * 32768.0f));
    }
    int32_t got = 0;
    // The size is in bytes, 4 per stereo frame, so 512 frames pass 2048; got is used as a frame
    // count.
    engine->Process(pcmIn.data(), pcmOut.data(), static_cast<int32_t>(4 * count), 0, &got);
    for (int32_t i = 0; i < got; ++i) {
        returned.left.push_back(pcmOut[2 * i] / 32768.0f);
        if (isStereo) returned.right.push_back(pcmOut[2 * i + 1] / 32768.0f);
    }
}

Signal LibraryStream(const Signal& input, int32_t rateHz, float strength, int32_t mode) {
    ReferenceEngine reference(rateHz, strength, mode);
    if (!reference.IsValid()) return Signal();
    for (size_t done = 0; done < input.Frames(); done += 512) {
        reference.Push(input, done, std::min<size_t>(512, input.Frames() - done));
    }
    return reference.Returned();
}

Signal NoisySignal(size_t frames, bool isStereo, uint32_t seed, double noiseLevel) {
    uint32_t state = seed * 2654435761u + 12345u;
    auto noise = [&state]() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(state >> 8) - (1 << 23)) / (1 << 23);
    };
    Signal s;
    for (int c = 0; c < (isStereo ? 2 : 1); ++c) {
        std::vector<float>& channel = c == 0 ? s.left : s.right;
        channel.resize(frames);
        const double pitch = c == 0 ? 0.0131 : 0.0173;  // cycles per frame
        for (size_t i = 0; i < frames; ++i) {
            // Bursts of a few harmonics, on for 0.1 s of every 0.25 s at 48 kHz.
            const bool isOn = (i / 4800) % 5 < 2;
            double tone = 0.0;
            if (isOn) {
                for (int h = 1; h <= 4; ++h) tone += std::sin(2.0 * M_PI * pitch * h * i) / h;
            }
            const double value = 0.25 * tone + noiseLevel * noise();
            // Scaling by 32767 but dividing by 32768 caps the peak at 32767/32768, which Push
            // turns back into the same integer.
            const long pcm = std::lrint(std::max(-1.0, std::min(1.0, value)) * 32767.0);
            channel[i] = static_cast<float>(pcm) / 32768.0f;
        }
    }
    return s;
}

}  // namespace pelvar_plugin_test
