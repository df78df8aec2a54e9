#include "common/AlignedDenoiser.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "description/PluginDescription.h"
#include "pelvar/pelvar.h"

namespace pelvar_plugins {

// The LV2 description states both figures; keep the build's in step.
#ifdef PELVAR_LATENCY_FRAMES
static_assert(LatencyFramesAt(48000) == PELVAR_LATENCY_FRAMES &&
                  LatencyFramesAt(44100) == PELVAR_LATENCY_FRAMES,
              "latency at the engine's own rates");
#endif
#ifdef PELVAR_MAX_LATENCY_FRAMES
static_assert(AlignedDenoiser::kMaxLatencyFrames == PELVAR_MAX_LATENCY_FRAMES,
              "largest latency, at 192000 Hz");
#endif

namespace {

constexpr float kPcmScale = 32768.0f;  // full scale of the hosts' float samples in 16-bit units

// Samples smaller than this (-400 dBFS) count as silence. Subnormal samples are far below it,
// and so are the tails hosts' float reverbs and fades leave: through the converters' products
// such values would turn subnormal, which costs x86 processors three times the time per frame.
constexpr float kSilenceFloor = 1e-20f;

// The input rule: not finite or below the floor becomes 0, beyond full scale is clipped to it.
float SafeSample(float sample) {
    if (!std::isfinite(sample) || std::fabs(sample) < kSilenceFloor) return 0.0f;
    return std::min(1.0f, std::max(-1.0f, sample));
}

// Safe float audio to the engine's 16-bit input, rounded to nearest. Compare in float before
// converting: an out-of-range float-to-integer conversion is undefined.
int16_t ToPcm(float sample) {
    const float scaled = sample * kPcmScale;
    if (scaled >= 32767.0f) return 32767;
    if (scaled <= -32768.0f) return -32768;
    return static_cast<int16_t>(std::lrint(scaled));
}

float FromPcm(int16_t sample) {
    return static_cast<float>(sample) * (1.0f / kPcmScale);
}

// A frame the engine would take as 0 in both channels.
bool IsSilentFrame(float left, float right) {
    return ToPcm(SafeSample(left)) == 0 && ToPcm(SafeSample(right)) == 0;
}

// The rate as a whole number of hertz, or 0 when it is not one the class runs at.
int32_t RateOf(double rateHz) {
    if (!(rateHz >= kMinRateHz && rateHz <= kMaxRateHz)) {
        return 0;
    }
    const int32_t whole = static_cast<int32_t>(rateHz);
    return static_cast<double>(whole) == rateHz ? whole : 0;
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
    denoiser->isConverted = IsConvertedRate(rate);
    denoiser->latencyFrames = LatencyFramesAt(rate);
    if (denoiser->isConverted) {
        // Host chunks small enough that neither converter handles more than a chunk's worth
        // of engine-rate frames (one more for a fractional position on either side).
        const int64_t hostFrames = static_cast<int64_t>(kMaxChunkFrames - 2) * rate / kEngineRateHz;
        denoiser->chunkFrames =
            static_cast<int32_t>(std::min<int64_t>(kMaxChunkFrames, hostFrames));
        if (!denoiser->toEngine.Init(rate, kEngineRateHz, 2) ||
            !denoiser->fromEngine.Init(kEngineRateHz, rate, 2)) {
            delete denoiser;
            return nullptr;
        }
    }
    if (!denoiser->StartEngine(NewEngine(denoiser->isConverted ? kEngineRateHz : rate))) {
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
    const int32_t engineRate = isConverted ? kEngineRateHz : rateHz;
    if (hasStreamed && !StartEngine(NewEngine(engineRate))) {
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
    isAwaitingSound = true;
    if (isConverted) {
        toEngine.Reset();
        fromEngine.Reset();
    }
}

void AlignedDenoiser::SetStrength(float value) {
    if (!(value == value)) return;
    const float clamped = std::min(1.0f, std::max(0.0f, value));
    if (clamped == strength) return;
    strength = clamped;
    engine->SetLevel(strength);
}

void AlignedDenoiser::SetMode(float modeValue) {
    // Within the modes' range before converting (an out-of-range conversion is undefined).
    if (!(modeValue > -0.5f && modeValue < static_cast<float>(LargestModeValue()) + 0.5f)) return;
    const int32_t wanted = static_cast<int32_t>(std::lrint(modeValue));
    if (!IsModeValue(wanted) || wanted == mode) return;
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
        const int32_t chunk =
            static_cast<int32_t>(std::min<uint32_t>(frames, static_cast<uint32_t>(chunkFrames)));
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
    if (isAwaitingSound) {
        // Digital silence before the first sound since Restart is no part of the stream: it
        // comes out as silence and the stream starts with the first frame that is not silent.
        const float* inSecond = inRight ? inRight : inLeft;
        int32_t silent = 0;
        while (silent < frames && IsSilentFrame(inLeft[silent], inSecond[silent])) ++silent;
        // Those inputs are read: the outputs may overwrite them.
        for (int32_t i = 0; i < silent; ++i) {
            outLeft[i] = 0.0f;
            if (outRight) outRight[i] = 0.0f;
        }
        if (silent == frames) return;
        isAwaitingSound = false;
        inLeft += silent;
        outLeft += silent;
        if (inRight) inRight += silent;
        if (outRight) outRight += silent;
        frames -= silent;
    }
    // Take the whole chunk in before writing anything: the host may have handed the same
    // buffer as input and output.
    TakeInput(inLeft, inRight, frames);
    if (isConverted) {
        ProduceConverted(frames);
    } else {
        ProduceDirect(frames);
    }
    MixOutput(outLeft, outRight, frames);
}

void AlignedDenoiser::TakeInput(const float* inLeft, const float* inRight, int32_t frames) {
    const float* inSecond = inRight ? inRight : inLeft;
    for (int32_t i = 0; i < frames; ++i) {
        chunkInput[2 * i] = SafeSample(inLeft[i]);
        chunkInput[2 * i + 1] = SafeSample(inSecond[i]);
    }
}

int32_t AlignedDenoiser::ProcessEngine(int32_t frames) {
    int32_t returned = 0;
    if (engine->Process(pcmIn.data(), pcmOut.data(), frames * 4, 0, &returned) != PELVAR_S_OK ||
        returned < 0 || returned > frames) {
        returned = 0;
    }
    hasStreamed = true;
    PushQueue(pcmOut.data(), returned);
    return returned;
}

void AlignedDenoiser::ProduceDirect(int32_t frames) {
    for (int32_t i = 0; i < 2 * frames; ++i) pcmIn[i] = ToPcm(chunkInput[i]);
    ProcessEngine(frames);
    for (int32_t i = 0; i < frames; ++i) {
        // The priming guarantees a frame here; should the engine ever fall short, the gap is
        // silence rather than stale data.
        if (queueCount > 0) {
            chunkWet[2 * i] = FromPcm(queue[2 * queueRead]);
            chunkWet[2 * i + 1] = FromPcm(queue[2 * queueRead + 1]);
            queueRead = queueRead + 1 == kQueueCapacity ? 0 : queueRead + 1;
            --queueCount;
        } else {
            chunkWet[2 * i] = 0.0f;
            chunkWet[2 * i + 1] = 0.0f;
            ++underrunFrames;
        }
    }
}

void AlignedDenoiser::ProduceConverted(int32_t frames) {
    // Down to the engine's rate: all of the chunk goes in (the buffer has room for what it
    // yields, by the chunk size).
    int32_t used = 0;
    const int32_t engineFrames =
        toEngine.Process(chunkInput.data(), frames, engineAudio.data(), kMaxChunkFrames, &used);
    for (int32_t i = 0; i < 2 * engineFrames; ++i) pcmIn[i] = ToPcm(engineAudio[i]);
    ProcessEngine(engineFrames);

    // Back up to the host's rate: take from the queue exactly what `frames` output frames
    // need. The priming guarantees it is there; a shortfall would come out as silence.
    const int32_t needed = static_cast<int32_t>(fromEngine.InputFramesNeeded(frames));
    const int32_t available = std::min(needed, queueCount);
    for (int32_t i = 0; i < available; ++i) {
        engineAudio[2 * i] = FromPcm(queue[2 * queueRead]);
        engineAudio[2 * i + 1] = FromPcm(queue[2 * queueRead + 1]);
        queueRead = queueRead + 1 == kQueueCapacity ? 0 : queueRead + 1;
    }
    queueCount -= available;
    std::fill(engineAudio.begin() + 2 * available, engineAudio.begin() + 2 * needed, 0.0f);
    underrunFrames += needed - available;
    fromEngine.Process(engineAudio.data(), needed, chunkWet.data(), frames, &used);
    // The converter's ripple can overshoot full scale by a hair.
    for (int32_t i = 0; i < 2 * frames; ++i) {
        chunkWet[i] = std::min(1.0f, std::max(-1.0f, chunkWet[i]));
    }
}

void AlignedDenoiser::MixOutput(float* outLeft, float* outRight, int32_t frames) {
    const float target = isEnabled ? 1.0f : 0.0f;
    const float fadeStep = 1.0f / kBypassFadeFrames;
    for (int32_t i = 0; i < frames; ++i) {
        float dry[2];
        for (int c = 0; c < 2; ++c) {
            dry[c] = dryDelay[c][dryPosition];
            dryDelay[c][dryPosition] = chunkInput[2 * i + c];
        }
        dryPosition = dryPosition + 1 == latencyFrames ? 0 : dryPosition + 1;

        if (wetShare != target) {
            wetShare = target > wetShare ? std::min(target, wetShare + fadeStep)
                                         : std::max(target, wetShare - fadeStep);
        }
        float out[2];
        for (int c = 0; c < 2; ++c) {
            const float wet = chunkWet[2 * i + c];
            if (wetShare == 1.0f) {
                out[c] = wet;
            } else if (wetShare == 0.0f) {
                out[c] = dry[c];
            } else {
                out[c] = dry[c] + wetShare * (wet - dry[c]);
            }
        }
        outLeft[i] = out[0];
        if (outRight) outRight[i] = out[1];
    }
}

void AlignedDenoiser::PushQueue(const int16_t* pairs, int32_t count) {
    // The queue holds at most the priming plus one chunk and the converters' slack, which
    // bounds what the engine can return; excess (impossible by that bound) would be dropped
    // rather than overwrite.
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
