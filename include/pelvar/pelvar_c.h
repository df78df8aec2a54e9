/* Pelvar's C interface: the engine behind an opaque handle, for hosts that cannot call a C++
 * vtable (C, Rust, C#, Go, Python through ctypes, ...).
 *
 * Every function returns a status: PELVAR_OK, PELVAR_FAIL (the engine refused: unsupported
 * rate, processing before init, no schedule for a time base) or PELVAR_BAD_ARGUMENT (a null
 * pointer or handle, a negative or too small size, an unknown mode, an unusable schedule).
 * A refused call changes nothing. No function throws, aborts or prints.
 *
 * Audio is interleaved stereo signed 16-bit, channel 0 first. The returned stream follows the
 * input with a fixed content delay (PELVAR_C_DELAY_PAIRS, pelvar_delay): after init or reset,
 * returned pair j is the processed input pair j - 674. Early calls return fewer pairs than they
 * take; a host that wants time-aligned output drops the first `delay` returned pairs and, at the
 * end, pushes zeros until it has collected as many pairs as it gave.
 *
 * Calls on one engine must not overlap; different engines may run on different threads. */
#ifndef PELVAR_PELVAR_C_H
#define PELVAR_PELVAR_C_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(PELVAR_C_BUILDING_LIBRARY)
#define PELVAR_C_EXPORT __declspec(dllexport)
#else
#define PELVAR_C_EXPORT __declspec(dllimport)
#endif
#else
#define PELVAR_C_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define PELVAR_OK ((int32_t)0)
#define PELVAR_FAIL ((int32_t)0x80004005u)
#define PELVAR_BAD_ARGUMENT ((int32_t)0x80070057u)

/* Delays every host can rely on, at 44100 and 48000 Hz and for any block sizes: the figures
 * of PELVAR_DELAY_PAIRS, PELVAR_MAX_HOLDBACK_PAIRS and PELVAR_STREAM_LATENCY_PAIRS in pelvar.h,
 * named apart so that one file may include both headers.
 * - PELVAR_C_DELAY_PAIRS: the content delay, returned pair j is input pair j - 674.
 * - PELVAR_C_MAX_HOLDBACK_PAIRS: the most pairs the returned stream can fall behind the
 *   delivered one over any sequence of block sizes; a host that must return as many pairs as
 *   it takes primes its output with this many silent pairs and never runs dry.
 * - PELVAR_C_STREAM_LATENCY_PAIRS: the constant latency of such a host, the two added. */
enum {
    PELVAR_C_DELAY_PAIRS = 674,
    PELVAR_C_MAX_HOLDBACK_PAIRS = 2559,
    PELVAR_C_STREAM_LATENCY_PAIRS = PELVAR_C_MAX_HOLDBACK_PAIRS + PELVAR_C_DELAY_PAIRS
};

typedef struct pelvar_engine pelvar_engine;

/* One segment of a strength schedule: seconds of schedule time, level at the centre. Only the
 * first segment's length is used, for all segments. */
typedef struct pelvar_segment {
    int32_t begin;
    int32_t end;
    int32_t length;
    float level;
} pelvar_segment;

/* Creates an engine (strength 0.5, mode 0, not yet initialised) and stores it in *engine. */
PELVAR_C_EXPORT int32_t pelvar_create(pelvar_engine** engine);
/* Destroys an engine; null is accepted and ignored. */
PELVAR_C_EXPORT void pelvar_destroy(pelvar_engine* engine);

/* Prepares a stream at 44100 or 48000 Hz (PELVAR_FAIL for any other rate). Resets the mode
 * to 0 on the analyzer side, as the engine does; set the mode after init. */
PELVAR_C_EXPORT int32_t pelvar_init(pelvar_engine* engine, int32_t sample_rate);
/* Restarts the stream positions after a seek. */
PELVAR_C_EXPORT int32_t pelvar_reset(pelvar_engine* engine);

/* Takes in_pairs interleaved pairs from `input` and writes the processed pairs that are ready
 * to `output`, storing their number in *out_pairs (never more than in_pairs). out_capacity
 * (pairs) must be at least in_pairs. `input` may be null when in_pairs is 0. */
PELVAR_C_EXPORT int32_t pelvar_process(pelvar_engine* engine, const int16_t* input,
                                       int32_t in_pairs, int16_t* output, int32_t out_capacity,
                                       int32_t* out_pairs);

/* Strength 0..1 (values outside are clamped; NaN is a bad argument). */
PELVAR_C_EXPORT int32_t pelvar_set_level(pelvar_engine* engine, float level);
PELVAR_C_EXPORT int32_t pelvar_get_level(pelvar_engine* engine, float* level);
/* Mode 0, 1, 2, 4 or 8; any other value is a bad argument. get_mode reports 0, 1, 2 or 8. */
PELVAR_C_EXPORT int32_t pelvar_set_mode(pelvar_engine* engine, int32_t mode);
PELVAR_C_EXPORT int32_t pelvar_get_mode(pelvar_engine* engine, int32_t* mode);

/* Replaces the strength schedule with a copy of `count` segments, or removes it when
 * `segments` is null (count is then ignored). */
PELVAR_C_EXPORT int32_t pelvar_set_schedule(pelvar_engine* engine, const pelvar_segment* segments,
                                            int32_t count);
/* Schedule time starts again at this stream time, in 100-ns units. PELVAR_FAIL without a
 * schedule. */
PELVAR_C_EXPORT int32_t pelvar_set_time_base(pelvar_engine* engine, int64_t time_100ns);

/* Length of one analysis frame in seconds (1024 / rate). */
PELVAR_C_EXPORT int32_t pelvar_frame_duration(pelvar_engine* engine, float* seconds);
/* The content delay in pairs: returned pair j is input pair j - delay (PELVAR_C_DELAY_PAIRS). */
PELVAR_C_EXPORT int32_t pelvar_delay(pelvar_engine* engine, int32_t* pairs);
/* The largest hold-back and the constant streaming latency in pairs
 * (PELVAR_C_MAX_HOLDBACK_PAIRS, PELVAR_C_STREAM_LATENCY_PAIRS), for hosts that read them at
 * run time rather than from this header. */
PELVAR_C_EXPORT int32_t pelvar_max_holdback(pelvar_engine* engine, int32_t* pairs);
PELVAR_C_EXPORT int32_t pelvar_stream_latency(pelvar_engine* engine, int32_t* pairs);

/* The library's version, e.g. "0.1.0". Never null. */
PELVAR_C_EXPORT const char* pelvar_version(void);

#ifdef __cplusplus
}
#endif

#endif /* PELVAR_PELVAR_C_H */
