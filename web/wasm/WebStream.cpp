/*
 * Wraps one AlignedDenoiser and its four audio buffers in a C handle for JavaScript. The caller
 * creates a stream, fetches the buffer addresses, then for each block fills the two inputs, calls
 * run and reads the two outputs. Settings go straight to the denoiser between runs. Most calls
 * accept a null stream and then do nothing or return zero or null.
 */
#include "wasm/WebStream.h"

#include <array>
#include <new>

#include "common/AlignedDenoiser.h"

// Keeps the functions in the module although no C++ code calls them, under unmangled names that
// JavaScript can look up.
#define PELVAR_WEB_EXPORT extern "C" __attribute__((used, visibility("default")))

using pelvar_plugins::AlignedDenoiser;

namespace {

constexpr int32_t kCapacity = AlignedDenoiser::kMaxChunkFrames;
// Must cover the indices PELVAR_WEB_IN_LEFT to PELVAR_WEB_OUT_RIGHT, 0 to 3.
constexpr int32_t kBufferCount = 4;

}  // namespace

struct pelvar_web_stream {
    AlignedDenoiser* denoiser = nullptr;
    // Stored inside the stream, so their addresses hold until it is destroyed; they start as
    // silence.
    std::array<std::array<float, kCapacity>, kBufferCount> buffers{};
};

PELVAR_WEB_EXPORT int32_t pelvar_web_rate_supported(double rate) {
    return AlignedDenoiser::IsSupportedRate(rate) ? 1 : 0;
}

PELVAR_WEB_EXPORT pelvar_web_stream* pelvar_web_stream_create(double rate) {
    auto* stream = new (std::nothrow) pelvar_web_stream();
    if (!stream) return nullptr;
    stream->denoiser = AlignedDenoiser::Create(rate);
    if (!stream->denoiser) {
        // A stream is handed out only with a denoiser, so the other functions test the stream
        // pointer alone.
        delete stream;
        return nullptr;
    }
    return stream;
}

PELVAR_WEB_EXPORT void pelvar_web_stream_destroy(pelvar_web_stream* stream) {
    if (!stream) return;
    // The struct has no destructor to do this, so the denoiser must go before the stream that
    // holds its pointer.
    AlignedDenoiser::Destroy(stream->denoiser);
    delete stream;
}

PELVAR_WEB_EXPORT int32_t pelvar_web_stream_capacity(void) {
    return kCapacity;
}

PELVAR_WEB_EXPORT float* pelvar_web_stream_buffer(pelvar_web_stream* stream, int32_t index) {
    if (!stream || index < 0 || index >= kBufferCount) return nullptr;
    return stream->buffers[static_cast<size_t>(index)].data();
}

PELVAR_WEB_EXPORT int32_t pelvar_web_stream_latency(pelvar_web_stream* stream) {
    return stream ? stream->denoiser->LatencyFrames() : 0;
}

PELVAR_WEB_EXPORT void pelvar_web_stream_run(pelvar_web_stream* stream, int32_t frames) {
    // An out-of-range count is ignored whole, not clamped, so the output buffers keep the previous
    // block.
    if (!stream || frames <= 0 || frames > kCapacity) return;
    auto& b = stream->buffers;
    stream->denoiser->Run(b[PELVAR_WEB_IN_LEFT].data(), b[PELVAR_WEB_IN_RIGHT].data(),
                          b[PELVAR_WEB_OUT_LEFT].data(), b[PELVAR_WEB_OUT_RIGHT].data(),
                          static_cast<uint32_t>(frames));
}

PELVAR_WEB_EXPORT void pelvar_web_stream_set_strength(pelvar_web_stream* stream, float strength) {
    if (stream) stream->denoiser->SetStrength(strength);
}

PELVAR_WEB_EXPORT void pelvar_web_stream_set_mode(pelvar_web_stream* stream, int32_t mode) {
    // The denoiser takes the mode as a float; small whole numbers convert exactly.
    if (stream) stream->denoiser->SetMode(static_cast<float>(mode));
}

PELVAR_WEB_EXPORT void pelvar_web_stream_set_enabled(pelvar_web_stream* stream, int32_t enabled) {
    if (stream) stream->denoiser->SetEnabled(enabled != 0);
}

PELVAR_WEB_EXPORT void pelvar_web_stream_restart(pelvar_web_stream* stream) {
    if (stream) stream->denoiser->Restart();
}
