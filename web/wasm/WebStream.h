// The WebAssembly module's stream interface, for the AudioWorklet node and the whole-buffer
// denoiser of the npm package: one aligned denoiser (the plugins' core: constant latency,
// bypass, float samples) with its input and output buffers inside the module's memory, where
// JavaScript writes and reads them through typed-array views. Nothing here allocates after
// pelvar_web_stream_create, so the worklet's process() allocates nothing either.
#ifndef PELVAR_WEB_WEBSTREAM_H
#define PELVAR_WEB_WEBSTREAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pelvar_web_stream pelvar_web_stream;

// Buffer indices for pelvar_web_stream_buffer.
#define PELVAR_WEB_IN_LEFT 0
#define PELVAR_WEB_IN_RIGHT 1
#define PELVAR_WEB_OUT_LEFT 2
#define PELVAR_WEB_OUT_RIGHT 3

// Whether a stream can run at `rate` Hz.
int32_t pelvar_web_rate_supported(double rate);
// A stream at `rate` Hz (null for a rate the denoiser cannot run at, or without memory).
pelvar_web_stream* pelvar_web_stream_create(double rate);
void pelvar_web_stream_destroy(pelvar_web_stream* stream);
// Frames each buffer holds: the most one run takes.
int32_t pelvar_web_stream_capacity(void);
// One of the four float buffers above, capacity frames long.
float* pelvar_web_stream_buffer(pelvar_web_stream* stream, int32_t index);
// The constant latency in frames: output frame i is the processing of input frame i - latency.
int32_t pelvar_web_stream_latency(pelvar_web_stream* stream);
// Processes `frames` (0..capacity) frames from the input buffers into the output buffers.
void pelvar_web_stream_run(pelvar_web_stream* stream, int32_t frames);
void pelvar_web_stream_set_strength(pelvar_web_stream* stream, float strength);
void pelvar_web_stream_set_mode(pelvar_web_stream* stream, int32_t mode);
void pelvar_web_stream_set_enabled(pelvar_web_stream* stream, int32_t enabled);
// Starts a new stream: primed latency, an engine with no memory of earlier audio.
void pelvar_web_stream_restart(pelvar_web_stream* stream);

#ifdef __cplusplus
}
#endif

#endif
