/* The file pipeline's C interface, from a C program: the header compiles as C99, arguments are
 * checked, in-memory samples come back time-aligned and the same length, and a batch plan
 * refuses colliding outputs with a message. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pelvar/pelvar_files.h"

static int failures = 0;

#define CHECK(condition)                                                    \
    do {                                                                    \
        if (!(condition)) {                                                 \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                     \
        }                                                                   \
    } while (0)

enum { kFrames = 30000, kChannels = 3, kImpulseAt = 9000 };

int main(void) {
    pelvar_files_options options;
    pelvar_files_default_options(&options);
    CHECK(options.strength == 0.5f && options.mode == 0 && options.block_frames == 4096);
    CHECK(options.schedule_path == NULL && options.stop == NULL);

    char message[256];
    float* input = calloc((size_t)kFrames * kChannels, sizeof(float));
    float* output = calloc((size_t)kFrames * kChannels, sizeof(float));
    CHECK(input && output);
    /* An impulse at strength 0 comes back where it went in, on every channel, at a rate that
     * is resampled (22050 Hz) as at one that is not. */
    for (int c = 0; c < kChannels; ++c) input[kImpulseAt * kChannels + c] = 20000.0f;
    options.strength = 0.0f;
    const int32_t rates[] = {22050, 48000};
    for (int r = 0; r < 2; ++r) {
        CHECK(pelvar_files_denoise_samples(input, output, kFrames, kChannels, rates[r], &options,
                                           message, sizeof(message)) == PELVAR_FILES_OK);
        for (int c = 0; c < kChannels; ++c) {
            int peak = 0;
            for (int i = 0; i < kFrames; ++i)
                if (fabsf(output[i * kChannels + c]) > fabsf(output[peak * kChannels + c]))
                    peak = i;
            CHECK(peak == kImpulseAt);
        }
    }

    options.mode = 3;
    CHECK(pelvar_files_denoise_samples(input, output, kFrames, kChannels, 48000, &options, message,
                                       sizeof(message)) == PELVAR_FILES_USAGE);
    CHECK(strstr(message, "mode") != NULL);
    options.mode = 0;
    CHECK(pelvar_files_denoise_samples(NULL, output, kFrames, kChannels, 48000, &options, message,
                                       sizeof(message)) == PELVAR_FILES_USAGE);
    /* A stop flag that is up stops the job before it starts. */
    volatile int32_t stop = 1;
    options.stop = &stop;
    CHECK(pelvar_files_denoise_samples(input, output, kFrames, kChannels, 48000, &options, message,
                                       sizeof(message)) == PELVAR_FILES_STOPPED);
    options.stop = NULL;

    /* Missing files are a failure with a reason; a tiny message buffer is still terminated. */
    char tiny[8];
    CHECK(pelvar_files_denoise("no/such/file.wav", "out.wav", NULL, NULL, tiny, sizeof(tiny)) ==
          PELVAR_FILES_FAILED);
    CHECK(strlen(tiny) == sizeof(tiny) - 1);
    pelvar_files_result result;
    CHECK(pelvar_files_denoise("no/such/file.wav", "out.wav", &options, &result, NULL, 0) ==
          PELVAR_FILES_FAILED);
    CHECK(result.frames == -1 && result.rate_hz == 0 && result.processing_seconds >= 0.0);

    /* Two inputs named alike go to one output: refused, both named. */
    const char* inputs[] = {"one/x.wav", "two/x.wav"};
    pelvar_files_plan* plan = (pelvar_files_plan*)1;
    CHECK(pelvar_files_plan_create(inputs, 2, "out", NULL, &plan, message, sizeof(message)) ==
          PELVAR_FILES_USAGE);
    CHECK(plan == NULL && strstr(message, "one/x.wav") && strstr(message, "two/x.wav"));
    CHECK(pelvar_files_plan_create(inputs, 1, "out", "flac", &plan, message, sizeof(message)) ==
          PELVAR_FILES_OK);
    CHECK(pelvar_files_plan_count(plan) == 1 && pelvar_files_plan_ignored(plan) == 0);
    CHECK(strcmp(pelvar_files_plan_input(plan, 0), "one/x.wav") == 0);
    CHECK(strcmp(pelvar_files_plan_output(plan, 0), "out/x.flac") == 0);
    CHECK(pelvar_files_plan_output(plan, 1) == NULL);
    pelvar_files_plan_destroy(plan);

    CHECK(pelvar_files_report_supported("rows.CSV") == 1);
    CHECK(pelvar_files_report_supported("rows.json") == 1);
    CHECK(pelvar_files_report_supported("rows.txt") == 0);
    CHECK(pelvar_files_write_report("rows.txt", NULL, 0, message, sizeof(message)) ==
          PELVAR_FILES_USAGE);

    free(input);
    free(output);
    if (failures == 0) printf("file pipeline C interface: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
