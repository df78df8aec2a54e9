// The audio core shared by the LADSPA and LV2 plugins: one Pelvar engine behind a constant delay.
//
// Plugin hosts expect every run to return exactly as many frames as it takes, delayed by one
// fixed latency they can compensate. The engine does not work that way: it returns nothing at
// first and afterwards only what exceeds its reserve of 512 queued pairs. This class keeps its
// own output queue, primed with silence, so that whatever the hosts' block sizes, frame i of
// its output is the engine's processing of input frame i - kLatencyFrames.
//
// Why kPrimingFrames is 2559, the smallest priming that never runs dry. After T pairs have been
// taken since Init, the engine has produced 512 * max(0, floor(T / 512) - 3) pairs (the frame
// completed at pair 1024 is analysed only, the block processed at pair 1536 is discarded). Let
// the shortfall be T minus the pairs returned so far; the queue must hold that many frames of
// priming at the end of every run. Before pair 2048 nothing is produced and the shortfall is at
// most 2047. After that, each call either releases nothing (at most 512 queued), cuts the queue
// to exactly 512, or returns as many pairs as it took and leaves the shortfall unchanged. In the
// first two cases the shortfall is T - produced + queued <= (T mod 512) + 1536 + 512 = 2559.
// Blocks of 2560 and then 511 pairs reach it. So the shortfall never exceeds 2559, and the
// latency is that priming plus the engine's content delay of 674 pairs: 3233 frames
// (73.3 ms at 44100 Hz, 67.4 ms at 48000 Hz).
//
// Host blocks are handed to the engine in chunks of at most kMaxChunkFrames, which keeps them
// below half the engine's ring (22048 pairs at 44100 Hz) so its rings never grow mid-stream, and
// lets the queue have a fixed size. Any host block length is accepted.
//
// The bypass keeps the latency: the engine keeps running (so its noise profile stays current)
// and the output crossfades over kBypassFadeFrames to the input delayed by the same
// kLatencyFrames.
//
// Real-time use: Create() allocates everything (the object, its buffers and the engine);
// Run() and the setters allocate nothing, take no locks, and accept output buffers that are
// the input buffers. Restart() (the hosts' activate) may create a fresh engine.
#ifndef PELVAR_PLUGINS_ALIGNEDDENOISER_H
#define PELVAR_PLUGINS_ALIGNEDDENOISER_H

#include <array>
#include <cstdint>

class PelvarAPI;

namespace pelvar_plugins {

class AlignedDenoiser {
public:
    static constexpr int32_t kEngineDelayFrames = 674;  // engine output j is input j - 674
    static constexpr int32_t kPrimingFrames = 2559;     // largest shortfall, see above
    static constexpr int32_t kLatencyFrames = kPrimingFrames + kEngineDelayFrames;
    static constexpr int32_t kMaxChunkFrames = 8192;
    static constexpr int32_t kBypassFadeFrames = 512;  // about 11 ms
    static constexpr float kDefaultStrength = 0.5f;
    static constexpr int32_t kDefaultMode = 0;

    // The engine runs at these two rates only.
    static bool IsSupportedRate(double rateHz);

    // Null for an unsupported rate or when memory runs out. Starts at the default strength and
    // mode, enabled, ready to run.
    static AlignedDenoiser* Create(double rateHz);
    static void Destroy(AlignedDenoiser* denoiser);

    AlignedDenoiser(const AlignedDenoiser&) = delete;
    AlignedDenoiser& operator=(const AlignedDenoiser&) = delete;

    // Starts a new stream: primed queue, silent bypass delay, and an engine with no memory of
    // earlier audio (a fresh one once audio has gone through; allocates, not for the audio path).
    void Restart();

    // Strength 0..1 (clamped; NaN is ignored). Takes effect at the engine's next hop.
    void SetStrength(float strength);
    // The control value of a mode port: rounded to 0, 1, 2 or 4; other values leave the mode
    // as it was, as the engine itself does.
    void SetMode(float modeValue);
    // false bypasses: the output becomes the input, delayed by the same latency.
    void SetEnabled(bool enabled);

    // Processes `frames` frames. `inRight` and `outRight` null means mono: the input feeds both
    // engine channels and channel 0 comes back. Outputs may alias inputs.
    void Run(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
             uint32_t frames);

    // Frames of engine output waiting in the queue after the last run (0 at the worst case).
    int32_t QueuedFrames() const { return queueCount; }
    // Frames that found the queue empty and came out silent since Restart (0 by design).
    int64_t UnderrunFrames() const { return underrunFrames; }

private:
    static constexpr int32_t kQueueCapacity = kPrimingFrames + kMaxChunkFrames;

    AlignedDenoiser() = default;
    ~AlignedDenoiser();

    bool StartEngine(PelvarAPI* fresh);
    void RunChunk(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                  int32_t frames);
    void PushQueue(const int16_t* pairs, int32_t count);

    PelvarAPI* engine = nullptr;
    int32_t rateHz = 0;
    float strength = kDefaultStrength;
    int32_t mode = kDefaultMode;
    bool isEnabled = true;
    bool hasStreamed = false;
    float wetShare = 1.0f;  // 1 = denoised, 0 = bypassed; ramps between them

    // Engine output waiting to be returned, interleaved pairs.
    std::array<int16_t, 2 * kQueueCapacity> queue{};
    int32_t queueRead = 0;
    int32_t queueCount = 0;
    int64_t underrunFrames = 0;

    // Bypass path: the input delayed by exactly kLatencyFrames.
    std::array<std::array<float, kLatencyFrames>, 2> dryDelay{};
    int32_t dryPosition = 0;

    // One chunk's input, taken before any output is written (outputs may alias inputs).
    std::array<std::array<float, kMaxChunkFrames>, 2> chunkInput{};
    std::array<int16_t, 2 * kMaxChunkFrames> pcmIn{};
    std::array<int16_t, 2 * kMaxChunkFrames> pcmOut{};
};

}  // namespace pelvar_plugins

#endif
