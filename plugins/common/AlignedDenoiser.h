// The audio core shared by the plugins: one Pelvar engine behind a constant delay, at any rate.
//
// Plugin hosts expect every run to return exactly as many frames as it takes, delayed by one
// fixed latency they can compensate. The engine does not work that way: it returns nothing at
// first and afterwards only what exceeds its reserve of 512 queued pairs. This class keeps its
// own output queue, primed with silence, so that whatever the hosts' block sizes, frame i of
// its output is the engine's processing of input frame i - LatencyFrames().
//
// Why kPrimingFrames is 2559, the smallest priming that never runs dry. After T pairs have been
// taken since Init, the engine has produced 512 * max(0, floor(T / 512) - 3) pairs (the frame
// completed at pair 1024 is analysed only, the block processed at pair 1536 is discarded). Let
// the shortfall be T minus the pairs returned so far; the queue must hold that many frames of
// priming at the end of every run. Before pair 2048 nothing is produced and the shortfall is at
// most 2047. After that, each call either releases nothing (at most 512 queued), cuts the queue
// to exactly 512, or returns as many pairs as it took and leaves the shortfall unchanged. In the
// first two cases the shortfall is T - produced + queued <= (T mod 512) + 1536 + 512 = 2559.
// Blocks of 2560 and then 511 pairs reach it. So the shortfall never exceeds 2559
// (PELVAR_MAX_HOLDBACK_PAIRS), and at 44100 and 48000 Hz the latency is that priming plus the
// engine's content delay of 674 pairs (PELVAR_DELAY_PAIRS): 3233 frames
// (PELVAR_STREAM_LATENCY_PAIRS; 73.3 ms at 44100 Hz, 67.4 ms at 48000 Hz).
//
// Any other host rate from 8000 to 192000 Hz is converted to 48000 Hz on the way in and back
// on the way out (resample/PolyphaseResampler.h), with the engine running at 48000 Hz and the
// same 2559-frame priming, counted at 48000 Hz, in the queue between the engine and the
// converter back. That priming still never runs dry: after N host frames the converter in has
// delivered D = ceil(N * 48000 / R) frames to the engine, and the converter out has taken
// U = floor((N - 1) * 48000 / R) + 1 frames from the queue to give N frames back; U <= D for
// every N, so the queue holds 2559 + returned - U >= 2559 - (D - returned) >= 0 frames, the
// engine's shortfall being at most 2559 whatever blocks it is given.
// (At R = 96000 Hz, blocks of 5120 then 1022 frames drain it exactly.) The latency adds the
// converters' delays, each exactly half its filter's length, to the 3233 engine-rate frames:
//   latency = (3233 + T_out / 2) * R / 48000 + T_in / 2  host frames,
// with T_in the taps of the converter in (at R) and T_out those of the converter out (at
// 48000 Hz), rounded to the nearest frame: 6648 frames at 96000 Hz, 6107 at 88200 Hz, 2247
// at 32000 Hz (69.3 ms, 69.2 ms, 70.2 ms).
//
// Host blocks are handed to the engine in chunks of at most kMaxChunkFrames engine-rate frames,
// which keeps them below half the engine's ring (22048 pairs at 44100 Hz) so its rings never
// grow mid-stream, and lets the queue have a fixed size. Any host block length is accepted.
//
// Float input: a sample that is not finite (NaN, infinity) or smaller than 1e-20 (-400 dBFS;
// subnormals included) becomes 0 and one beyond full scale is clipped to it, before anything
// else (engine, converters, bypass) sees it, so the output stays finite and within full scale
// and the stream recovers as soon as the input is clean. At 44100 and 48000 Hz the denoised
// output is the same as before that rule for every finite sample (the engine's 16-bit input
// rounded and clipped them alike); an infinity, once clipped to full scale, is now silence,
// and the bypass passes the made-safe samples.
//
// Leading silence: until the first frame that is not silent in 16 bits (after the float-input
// rule below) the output is silence and nothing else moves, so the stream, and with it the
// engine's 512-pair grid, starts at the first sound. What comes out is then the same however
// much digital silence a host ran through the plugin first (a DAW's pre-roll, a stopped
// transport), and a DAW's export of a file equals the command-line tool's output on it.
//
// The bypass keeps the latency: the engine keeps running (so its noise profile stays current)
// and the output crossfades over kBypassFadeFrames to the input delayed by the same
// LatencyFrames().
//
// Real-time use: Create() allocates everything (the object, its buffers, the converters and
// the engine); Run() and the setters allocate nothing, take no locks, and accept output buffers
// that are the input buffers. Restart() (the hosts' activate) may create a fresh engine.
#ifndef PELVAR_PLUGINS_ALIGNEDDENOISER_H
#define PELVAR_PLUGINS_ALIGNEDDENOISER_H

#include <array>
#include <cstdint>

#include "pelvar/pelvar.h"
#include "resample/PolyphaseResampler.h"

namespace pelvar_plugins {

constexpr int32_t kEngineRateHz = 48000;  // where other host rates are converted to
constexpr int32_t kMinRateHz = pelvar_resample::kMinRateHz;
constexpr int32_t kMaxRateHz = pelvar_resample::kMaxRateHz;

// The engine runs at 44100 and 48000 Hz itself; every other rate is converted.
constexpr bool IsConvertedRate(int32_t rateHz) {
    return rateHz != 44100 && rateHz != kEngineRateHz;
}

// The constant latency at a supported rate, in host frames (see above).
constexpr int32_t LatencyFramesAt(int32_t rateHz) {
    if (!IsConvertedRate(rateHz)) return PELVAR_STREAM_LATENCY_PAIRS;
    const int64_t inDelay = pelvar_resample::DelayInputFrames(rateHz, kEngineRateHz);
    const int64_t outDelay = pelvar_resample::DelayInputFrames(kEngineRateHz, rateHz);
    const int64_t scaled =
        (PELVAR_STREAM_LATENCY_PAIRS + outDelay) * rateHz + inDelay * kEngineRateHz;
    return static_cast<int32_t>((scaled + kEngineRateHz / 2) / kEngineRateHz);
}

class AlignedDenoiser {
public:
    static constexpr int32_t kPrimingFrames = PELVAR_MAX_HOLDBACK_PAIRS;  // engine-rate frames
    static constexpr int32_t kMaxChunkFrames = 8192;   // engine-rate frames per engine call
    static constexpr int32_t kBypassFadeFrames = 512;  // about 11 ms at 48000 Hz
    static constexpr float kDefaultStrength = 0.5f;
    static constexpr int32_t kDefaultMode = 0;

    // Whole rates from 8000 to 192000 Hz.
    static bool IsSupportedRate(double rateHz);
    // The latency grows with the rate: the highest rate has the largest.
    static constexpr int32_t kMaxLatencyFrames = LatencyFramesAt(kMaxRateHz);

    // Null for an unsupported rate or when memory runs out. Starts at the default strength and
    // mode, enabled, ready to run.
    static AlignedDenoiser* Create(double rateHz);
    static void Destroy(AlignedDenoiser* denoiser);

    AlignedDenoiser(const AlignedDenoiser&) = delete;
    AlignedDenoiser& operator=(const AlignedDenoiser&) = delete;

    // Starts a new stream: primed queue, silent bypass delay and converters, and an engine with
    // no memory of earlier audio (a fresh one once audio has gone through; allocates, not for
    // the audio path).
    void Restart();

    // Strength 0..1 (clamped; NaN is ignored). Takes effect at the engine's next hop.
    void SetStrength(float strength);
    // The control value of a mode port: rounded to the nearest integer; a value that is no mode
    // of the plugin description (0, 1, 2 or 4 so far) leaves the mode as it was, as the engine
    // itself does.
    void SetMode(float modeValue);
    // false bypasses: the output becomes the input, delayed by the same latency.
    void SetEnabled(bool enabled);

    // Processes `frames` frames. `inRight` and `outRight` null means mono: the input feeds both
    // engine channels and channel 0 comes back. Outputs may alias inputs.
    void Run(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
             uint32_t frames);

    // Frame i of the output is the processing of input frame i - LatencyFrames(), constant for
    // the object's life.
    int32_t LatencyFrames() const { return latencyFrames; }
    // Engine-rate frames of engine output waiting in the queue after the last run (0 at the
    // worst case).
    int32_t QueuedFrames() const { return queueCount; }
    // Engine-rate frames that found the queue empty and came out silent since Restart (0 by
    // design).
    int64_t UnderrunFrames() const { return underrunFrames; }

private:
    // Between runs the converters can leave the queue up to 48000 / 8000 + 1 frames above the
    // priming, on top of which comes one chunk's engine output.
    static constexpr int32_t kQueueCapacity =
        kPrimingFrames + kMaxChunkFrames + kEngineRateHz / kMinRateHz + 2;

    AlignedDenoiser() = default;
    ~AlignedDenoiser();

    bool StartEngine(PelvarAPI* fresh);
    void RunChunk(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                  int32_t frames);
    void TakeInput(const float* inLeft, const float* inRight, int32_t frames);
    void ProduceDirect(int32_t frames);
    void ProduceConverted(int32_t frames);
    int32_t ProcessEngine(int32_t frames);
    void PushQueue(const int16_t* pairs, int32_t count);
    void MixOutput(float* outLeft, float* outRight, int32_t frames);

    PelvarAPI* engine = nullptr;
    int32_t rateHz = 0;
    bool isConverted = false;
    int32_t latencyFrames = PELVAR_STREAM_LATENCY_PAIRS;
    int32_t chunkFrames = kMaxChunkFrames;  // host frames per chunk
    float strength = kDefaultStrength;
    int32_t mode = kDefaultMode;
    bool isEnabled = true;
    bool hasStreamed = false;
    bool isAwaitingSound = true;  // no frame but silence since Restart
    float wetShare = 1.0f;        // 1 = denoised, 0 = bypassed; ramps between them

    // Host rate to 48000 Hz and back (used at converted rates only).
    pelvar_resample::PolyphaseResampler toEngine;
    pelvar_resample::PolyphaseResampler fromEngine;

    // Engine output waiting to be returned, interleaved pairs.
    std::array<int16_t, 2 * kQueueCapacity> queue{};
    int32_t queueRead = 0;
    int32_t queueCount = 0;
    int64_t underrunFrames = 0;

    // Bypass path: the input delayed by exactly latencyFrames (the first latencyFrames of
    // each line are in use).
    std::array<std::array<float, kMaxLatencyFrames>, 2> dryDelay{};
    int32_t dryPosition = 0;

    // One chunk's input, interleaved and made safe, taken before any output is written
    // (outputs may alias inputs); the chunk's denoised output, interleaved.
    std::array<float, 2 * kMaxChunkFrames> chunkInput{};
    std::array<float, 2 * kMaxChunkFrames> chunkWet{};
    // Engine-rate audio between the converters and the engine: the converted input, then the
    // queued output on its way to the converter back.
    std::array<float, 2 * kMaxChunkFrames> engineAudio{};
    std::array<int16_t, 2 * kMaxChunkFrames> pcmIn{};
    std::array<int16_t, 2 * kMaxChunkFrames> pcmOut{};
};

}  // namespace pelvar_plugins

#endif
