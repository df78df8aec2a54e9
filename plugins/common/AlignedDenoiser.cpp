#include "common/AlignedDenoiser.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "pelvar/pelvar.h"

namespace pelvar_plugins {

#ifdef PELVAR_LATENCY_FRAMES
static_assert(AlignedDenoiser::kLatencyFrames == PELVAR_LATENCY_FRAMES,
              "the LV2 description states the latency; keep the build's figure in step");
#endif

namespace {

constexpr int32_t kSupportedRates[] = {44100, 48000};
constexpr float kPcmScale = 32768.0f;  // full scale of the hosts' float samples in 16-bit units

// Hosts' float audio to the engine's 16-bit input, rounded to nearest. Compare in float before
// converting: an out-of-range float-to-integer conversion is undefined. NaN becomes silence.
int16_t ToPcm(float sample) {
    const float scaled = sample * kPcmScale;
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32768.0f) return -32768;
    if (!(scaled == scaled)) return 0;
    return static_cast<int16_t>(std::lrint(scaled));
}

float FromPcm(int16_t sample) {
    return static_cast<float>(sample) * (1.0f / kPcmScale);
}

int32_t RateOf(double rateHz) {
    for (int32_t rate : kSupportedRates) {
        if (rateHz == static_cast<double>(rate)) return rate;
    }
    return 0;
}

PelvarAPI* NewEngine(int32_t rateHz) {
    PelvarAPI* engine = GetPelvarDLL(nullptr);
    if (engine && engine->Init(2, 16, rateHz) != PELVAR_S_OK) {
        PelvarDestroy(engine);
        engine = nullptr;
    }
    return engine;
}

}  // namespace

bool AlignedDenoiser::IsSupportedRate(double rateHz) {
    return RateOf(rateHz) != 0;
}

AlignedDenoiser* AlignedDenoiser::Create(double rateHz) {
    const int32_t rate = RateOf(rateHz);
    if (rate == 0) return nullptr;
    AlignedDenoiser* denoiser = new (std::nothrow) AlignedDenoiser();
    if (!denoiser) return nullptr;
    denoiser->rateHz = rate;
    if (!denoiser->StartEngine(NewEngine(rate))) {
        delete denoiser;
        return nullptr;
    }
    denoiser->Restart();
    return denoiser;
}

void AlignedDenoiser::Destroy(AlignedDenoiser* denoiser) {
    delete denoiser;
}

AlignedDenoiser::~AlignedDenoiser() {
    PelvarDestroy(engine);
}

bool AlignedDenoiser::StartEngine(PelvarAPI* fresh) {
    if (!fresh) return false;
    PelvarDestroy(engine);
    engine = fresh;
    engine->SetLevel(strength);
    // Init puts the analyzers back to mode 0 but leaves the denoisers' flags alone: set both.
    engine->SetMode(mode);
    hasStreamed = false;
    return true;
}

void AlignedDenoiser::Restart() {
    // Reset alone would keep the filter bank's memory of the previous stream, which would come
    // out during the first few milliseconds; a new engine starts from silence. If no memory is
    // left for one, the old engine restarts its stream positions instead.
    if (hasStreamed && !StartEngine(NewEngine(rateHz))) {
        engine->Reset();
        hasStreamed = false;
    }
    std::fill(queue.begin(), queue.begin() + 2 * kPrimingFrames, int16_t{0});
    queueRead = 0;
    queueCount = kPrimingFrames;
    underrunFrames = 0;
    for (auto& channel : dryDelay) channel.fill(0.0f);
    dryPosition = 0;
    wetShare = isEnabled ? 1.0f : 0.0f;
}

void AlignedDenoiser::SetStrength(float value) {
    if (!(value == value)) return;
    const float clamped = std::min(1.0f, std::max(0.0f, value));
    if (clamped == strength) return;
    strength = clamped;
    engine->SetLevel(strength);
}

void AlignedDenoiser::SetMode(float modeValue) {
    if (!(modeValue > -0.5f && modeValue < 4.5f)) return;
    const int32_t wanted = static_cast<int32_t>(std::lrint(modeValue));
    if (wanted == 3 || wanted == mode) return;
    mode = wanted;
    // No Init or Reset: the stream and its delay go on, only the tracking and gains change.
    engine->SetMode(mode);
}

void AlignedDenoiser::SetEnabled(bool enabled) {
    isEnabled = enabled;
}

void AlignedDenoiser::Run(const float* inLeft, const float* inRight, float* outLeft,
                          float* outRight, uint32_t frames) {
    while (frames > 0) {
        const int32_t chunk = static_cast<int32_t>(std::min<uint32_t>(frames, kMaxChunkFrames));
        RunChunk(inLeft, inRight, outLeft, outRight, chunk);
        inLeft += chunk;
        outLeft += chunk;
        if (inRight) inRight += chunk;
        if (outRight) outRight += chunk;
        frames -= static_cast<uint32_t>(chunk);
    }
}

void AlignedDenoiser::RunChunk(const float* inLeft, const float* inRight, float* outLeft,
                               float* outRight, int32_t frames) {
    // Take the whole chunk in before writing anything: the host may have handed the same
    // buffer as input and output.
    const float* inSecond = inRight ? inRight : inLeft;
    for (int32_t i = 0; i < frames; ++i) {
        chunkInput[0][i] = inLeft[i];
        chunkInput[1][i] = inSecond[i];
        pcmIn[2 * i] = ToPcm(inLeft[i]);
        pcmIn[2 * i + 1] = ToPcm(inSecond[i]);
    }

    int32_t returned = 0;
    if (engine->Process(pcmIn.data(), pcmOut.data(), frames * 4, 0, &returned) != PELVAR_S_OK ||
        returned < 0 || returned > frames) {
        returned = 0;
    }
    hasStreamed = true;
    PushQueue(pcmOut.data(), returned);

    const float target = isEnabled ? 1.0f : 0.0f;
    const float fadeStep = 1.0f / kBypassFadeFrames;
    for (int32_t i = 0; i < frames; ++i) {
        // The priming guarantees a frame here; should the engine ever fall short, the gap is
        // silence rather than stale data.
        float wet[2] = {0.0f, 0.0f};
        if (queueCount > 0) {
            wet[0] = FromPcm(queue[2 * queueRead]);
            wet[1] = FromPcm(queue[2 * queueRead + 1]);
            queueRead = queueRead + 1 == kQueueCapacity ? 0 : queueRead + 1;
            --queueCount;
        } else {
            ++underrunFrames;
        }
        float dry[2];
        for (int c = 0; c < 2; ++c) {
            dry[c] = dryDelay[c][dryPosition];
            dryDelay[c][dryPosition] = chunkInput[c][i];
        }
        dryPosition = dryPosition + 1 == kLatencyFrames ? 0 : dryPosition + 1;

        if (wetShare != target) {
            wetShare = target > wetShare ? std::min(target, wetShare + fadeStep)
                                         : std::max(target, wetShare - fadeStep);
        }
        float out[2];
        for (int c = 0; c < 2; ++c) {
            if (wetShare == 1.0f) {
                out[c] = wet[c];
            } else if (wetShare == 0.0f) {
                out[c] = dry[c];
            } else {
                out[c] = dry[c] + wetShare * (wet[c] - dry[c]);
            }
        }
        outLeft[i] = out[0];
        if (outRight) outRight[i] = out[1];
    }
}

void AlignedDenoiser::PushQueue(const int16_t* pairs, int32_t count) {
    // The queue holds at most the priming plus one chunk, which bounds what the engine can
    // return; excess (impossible by that bound) would be dropped rather than overwrite.
    count = std::min(count, kQueueCapacity - queueCount);
    int32_t write = queueRead + queueCount;
    if (write >= kQueueCapacity) write -= kQueueCapacity;
    for (int32_t i = 0; i < count; ++i) {
        queue[2 * write] = pairs[2 * i];
        queue[2 * write + 1] = pairs[2 * i + 1];
        write = write + 1 == kQueueCapacity ? 0 : write + 1;
    }
    queueCount += count;
}

}  // namespace pelvar_plugins
