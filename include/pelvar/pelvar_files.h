/* Pelvar's file pipeline as a C library (libpelvar_files): the `pelvar` tool's whole path from
 * an audio file to a denoised audio file, for any host that wants exactly the tool's result
 * (the tool itself and the Python module use it).
 *
 * What it does to a file: reads it with libsndfile (WAV, FLAC, Ogg, MP3, AIFF, ...), resamples
 * rates other than 44100 and 48000 Hz to 48000 Hz with libsoxr and back, runs channel pairs
 * (1+2, 3+4, ..., an odd last one as mono) through one engine each, removes the engine's delay
 * so that the output lines up with the input sample for sample, and writes the output through a
 * temporary file that is renamed when complete: a failed or stopped job leaves no output (and
 * an existing file unchanged).
 *
 * Every function returns a status: PELVAR_FILES_OK, PELVAR_FILES_FAILED (a file or format
 * problem), PELVAR_FILES_USAGE (bad options or arguments: strength, mode, block size, a
 * schedule file, colliding outputs) or PELVAR_FILES_STOPPED (the host raised the stop flag).
 * Functions that take a `message` buffer write a one-line reason there on any other status
 * (truncated to message_size, always terminated); message may be null. Nothing throws, aborts
 * or prints.
 *
 * Jobs on different threads may run at the same time; each job owns its engines. A job given a
 * stop flag leaves signals to the host; a job without one removes its temporary files itself
 * when the process gets SIGINT, SIGTERM or SIGHUP, and then lets the signal end the process. */
#ifndef PELVAR_PELVAR_FILES_H
#define PELVAR_PELVAR_FILES_H

#include <stddef.h>
#include <stdint.h>

#include "pelvar/pelvar_c.h"

#if defined(_WIN32)
#if defined(PELVAR_FILES_BUILDING_LIBRARY)
#define PELVAR_FILES_EXPORT __declspec(dllexport)
#else
#define PELVAR_FILES_EXPORT __declspec(dllimport)
#endif
#else
#define PELVAR_FILES_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define PELVAR_FILES_OK ((int32_t)0)
#define PELVAR_FILES_FAILED ((int32_t)1)
#define PELVAR_FILES_USAGE ((int32_t)2)
#define PELVAR_FILES_STOPPED ((int32_t)3)

/* Channels of one stream at the most (libsndfile's own limit for files). */
#define PELVAR_FILES_MAX_CHANNELS ((int32_t)1024)

/* Sample frames per engine call: 1 to this; the result is the same for every size. */
#define PELVAR_FILES_MAX_BLOCK_FRAMES ((int32_t)1 << 20)

/* Called from the job's own thread after every block read: frames of the input read so far,
 * and the input's length in frames as its header tells it (-1 when it does not). */
typedef void (*pelvar_files_progress)(void* user, int64_t frames_done, int64_t frames_total);

/* Called from the job's own thread with a one-line warning about its input, which names the
 * input: a file shorter than its header says, written as far as it goes (allow_truncated), or
 * float samples that were not numbers (replaced by 0) or beyond full scale (clipped), counted
 * over the whole file and told once at its end. The library prints nothing; the host shows
 * these. The text is valid only during the call and may hold any bytes of the file's name. */
typedef void (*pelvar_files_warning)(void* user, const char* message);

typedef struct pelvar_files_options {
    float strength;            /* 0..1; with a schedule it shifts it (0.5 leaves it as written) */
    int32_t mode;              /* 0, 1, 2, 4 or 8 */
    int32_t block_frames;      /* frames per engine call, 1..PELVAR_FILES_MAX_BLOCK_FRAMES */
    const char* schedule_path; /* a schedule file (the tool's format), or null */
    const pelvar_segment* schedule; /* or segments (used when schedule_path is null) */
    int32_t schedule_count;
    const char* spectrogram_path;   /* also write the PNG picture there, or null */
    pelvar_files_progress progress; /* or null */
    void* progress_user;
    /* When not null, the job checks it after every block and stops (PELVAR_FILES_STOPPED,
     * nothing left behind) once it is nonzero. */
    const volatile int32_t* stop;
    /* Nonzero: an input shorter than its header says is written as far as it decodes, with a
     * warning; zero: that is a failure. */
    int32_t allow_truncated;
    pelvar_files_warning warning; /* or null: warnings are dropped */
    void* warning_user;
} pelvar_files_options;

/* What a job found out about its input, filled as far as it got (also on failure). */
typedef struct pelvar_files_result {
    int64_t frames; /* sample frames read from the input; -1 before it was opened */
    int32_t rate_hz;
    int32_t channels;
    double processing_seconds; /* wall-clock time of the job */
} pelvar_files_result;

/* The tool's defaults: strength 0.5, mode 0, 4096 frames per call, everything else off. */
PELVAR_FILES_EXPORT void pelvar_files_default_options(pelvar_files_options* options);

/* Denoises the file `input` into `output` exactly as `pelvar denoise INPUT OUTPUT` does with
 * the same options (output format from its extension, else the input's). options and result
 * may be null (defaults; no result). */
PELVAR_FILES_EXPORT int32_t pelvar_files_denoise(const char* input, const char* output,
                                                 const pelvar_files_options* options,
                                                 pelvar_files_result* result, char* message,
                                                 size_t message_size);

/* Denoises `frames` interleaved frames of `channels` float samples at rate_hz through the same
 * chain as a file: samples in 16-bit scale (a 16-bit sample s is the float s; full scale is
 * 32768), rounded to 16 bits at the engine's input, so that what a file of these samples gives
 * is exactly what this gives; channels: 1..PELVAR_FILES_MAX_CHANNELS. `output` has room for
 * as many samples as `input` and receives the time-aligned result, unrounded, in the same
 * scale. options->spectrogram_path is ignored. */
PELVAR_FILES_EXPORT int32_t pelvar_files_denoise_samples(const float* input, float* output,
                                                         int64_t frames, int32_t channels,
                                                         int32_t rate_hz,
                                                         const pelvar_files_options* options,
                                                         char* message, size_t message_size);

/* A batch: which file goes where. Each input is a file or a folder; folders are searched
 * recursively for files whose extension (any case) names a format libsndfile reads, other files
 * are counted as ignored, and an output folder inside an input folder is left out of the search.
 * A file goes to output_dir under its name, a folder's files under their path relative to the
 * folder; with `format` (an extension such as "flac", or null) every output takes it. Refused
 * with PELVAR_FILES_USAGE and a message listing them: two inputs with the same output, an
 * output that is an input, a format libsndfile cannot write. The plan lists its files in a
 * stable order (inputs in the order given, each folder sorted by path). */
typedef struct pelvar_files_plan pelvar_files_plan;

PELVAR_FILES_EXPORT int32_t pelvar_files_plan_create(const char* const* inputs, int32_t input_count,
                                                     const char* output_dir, const char* format,
                                                     pelvar_files_plan** plan, char* message,
                                                     size_t message_size);
PELVAR_FILES_EXPORT int32_t pelvar_files_plan_count(const pelvar_files_plan* plan);
/* The i-th input and output paths; null when i is out of range. Valid until destroy. */
PELVAR_FILES_EXPORT const char* pelvar_files_plan_input(const pelvar_files_plan* plan, int32_t i);
PELVAR_FILES_EXPORT const char* pelvar_files_plan_output(const pelvar_files_plan* plan, int32_t i);
/* Files found in input folders that are not audio files libsndfile reads. */
PELVAR_FILES_EXPORT int32_t pelvar_files_plan_ignored(const pelvar_files_plan* plan);
PELVAR_FILES_EXPORT void pelvar_files_plan_destroy(pelvar_files_plan* plan);

/* One row of a batch report. */
#define PELVAR_FILES_RECORD_OK ((int32_t)0)
#define PELVAR_FILES_RECORD_SKIPPED ((int32_t)1)
#define PELVAR_FILES_RECORD_FAILED ((int32_t)2)

typedef struct pelvar_files_record {
    const char* input;
    const char* output;
    int32_t status;          /* PELVAR_FILES_RECORD_... */
    const char* message;     /* the reason of a failure or skip; may be null */
    double duration_seconds; /* of the input's audio; negative when unknown */
    int32_t rate_hz;         /* 0 when unknown */
    int32_t channels;        /* 0 when unknown */
    double processing_seconds;
} pelvar_files_record;

/* Writes the rows to `path` (atomically) as CSV when it ends in .csv, as JSON (an array of
 * objects) when it ends in .json; any other name is PELVAR_FILES_USAGE. Columns / keys: input,
 * output, status (ok, skipped, failed), message, duration_seconds, rate_hz, channels,
 * processing_seconds. */
/* 1 when pelvar_files_write_report takes this name (.csv or .json, any case), else 0. */
PELVAR_FILES_EXPORT int32_t pelvar_files_report_supported(const char* path);
PELVAR_FILES_EXPORT int32_t pelvar_files_write_report(const char* path,
                                                      const pelvar_files_record* records,
                                                      int32_t count, char* message,
                                                      size_t message_size);

#ifdef __cplusplus
}
#endif

#endif /* PELVAR_PELVAR_FILES_H */
