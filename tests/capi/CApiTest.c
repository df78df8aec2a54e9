/* Drives libpelvar_c from plain C: every function, every refusal. Compiled as C so that the
 * header is proven usable without a C++ compiler. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pelvar/pelvar_c.h"

/* Runs four test functions in turn, each making its own engine and destroying it before it
   returns, so no engine state passes from one to the next. What they share is this pair of
   counters: CHECK adds to one or the other and carries on after a failure, and main turns the
   totals into a printed line and the exit status. Many checks come in pairs, a call that should be
   refused and then a query showing that the refusal changed nothing, so the order of the calls
   matters. */
static int passed = 0;
static int failed = 0;

/* The condition is evaluated once, so it may hold a call that changes the engine. The do/while (0)
   makes the macro one statement, usable in an unbraced if. A failure doesn't leave the calling
   function, so a test that can't go on must return by itself. */
#define CHECK(cond)                                                            \
    do {                                                                       \
        if (cond) {                                                            \
            ++passed;                                                          \
        } else {                                                               \
            ++failed;                                                          \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
        }                                                                      \
    } while (0)

/* Returns an engine ready to process, which the caller must destroy, or NULL. When init refuses
   the rate, the handle already exists and is destroyed here, so nothing leaks. */
static pelvar_engine* MakeEngine(int32_t rate) {
    pelvar_engine* engine = NULL;
    if (pelvar_create(&engine) != PELVAR_OK) return NULL;
    if (pelvar_init(engine, rate) != PELVAR_OK) {
        pelvar_destroy(engine);
        return NULL;
    }
    return engine;
}

static void TestLifecycleAndRefusals(void) {
    pelvar_engine* engine = NULL;
    CHECK(pelvar_create(NULL) == PELVAR_BAD_ARGUMENT);
    CHECK(pelvar_create(&engine) == PELVAR_OK && engine != NULL);

    /* Unsupported rates are the engine's refusal; the handle stays usable. */
    CHECK(pelvar_init(engine, 32000) == PELVAR_FAIL);
    CHECK(pelvar_init(engine, 96000) == PELVAR_FAIL);
    CHECK(pelvar_init(NULL, 48000) == PELVAR_BAD_ARGUMENT);

    /* Processing without a stream is refused and stores 0. */
    int16_t in[8] = {0};
    int16_t out[8];
    /* A value no call here should store, so that reading 0 afterwards proves the refused call
       wrote it. */
    int32_t got = 123;
    CHECK(pelvar_process(engine, in, 2, out, 2, &got) == PELVAR_FAIL && got == 0);

    CHECK(pelvar_init(engine, 44100) == PELVAR_OK);
    CHECK(pelvar_init(engine, 48000) == PELVAR_OK);

    got = 123;
    CHECK(pelvar_process(NULL, in, 2, out, 2, &got) == PELVAR_BAD_ARGUMENT);
    CHECK(pelvar_process(engine, in, 2, out, 2, NULL) == PELVAR_BAD_ARGUMENT);
    CHECK(pelvar_process(engine, in, -1, out, 2, &got) == PELVAR_BAD_ARGUMENT && got == 0);
    CHECK(pelvar_process(engine, NULL, 2, out, 2, &got) == PELVAR_BAD_ARGUMENT);
    CHECK(pelvar_process(engine, in, 2, NULL, 2, &got) == PELVAR_BAD_ARGUMENT);
    /* Output room for 3 pairs is less than the 4 going in, which is refused outright, not cut
       short. */
    CHECK(pelvar_process(engine, in, 4, out, 3, &got) == PELVAR_BAD_ARGUMENT);
    /* Null buffers are accepted when both counts are 0; the two checks with a null buffer and a
       count of 2 are refused. */
    CHECK(pelvar_process(engine, NULL, 0, NULL, 0, &got) == PELVAR_OK && got == 0);
    /* Success with 0 pairs returned is normal at the start of a stream, as the engine holds the
       first input back. */
    CHECK(pelvar_process(engine, in, 4, out, 4, &got) == PELVAR_OK && got == 0);

    CHECK(pelvar_reset(engine) == PELVAR_OK);
    CHECK(pelvar_reset(NULL) == PELVAR_BAD_ARGUMENT);

    pelvar_destroy(engine);
    pelvar_destroy(NULL); /* accepted and ignored */
}

static void TestLevelAndMode(void) {
    pelvar_engine* engine = MakeEngine(48000);
    CHECK(engine != NULL);
    if (!engine) return;
    float level = -1.0f;
    /* A new engine starts at 0.5. The exact comparisons also require that a level in range is read
       back unchanged. */
    CHECK(pelvar_get_level(engine, &level) == PELVAR_OK && level == 0.5f);
    CHECK(pelvar_set_level(engine, 0.7f) == PELVAR_OK);
    CHECK(pelvar_get_level(engine, &level) == PELVAR_OK && level == 0.7f);
    /* A level above the range is accepted and clamped to 1.0, whereas NAN is refused and leaves
       that 1.0 in place. */
    CHECK(pelvar_set_level(engine, 1.5f) == PELVAR_OK);
    CHECK(pelvar_get_level(engine, &level) == PELVAR_OK && level == 1.0f);
    CHECK(pelvar_set_level(engine, NAN) == PELVAR_BAD_ARGUMENT);
    CHECK(pelvar_get_level(engine, &level) == PELVAR_OK && level == 1.0f);
    CHECK(pelvar_get_level(engine, NULL) == PELVAR_BAD_ARGUMENT);
    CHECK(pelvar_set_level(NULL, 0.5f) == PELVAR_BAD_ARGUMENT);

    /* Mode 4 is accepted but reads back as 0; the others read back as set. */
    static const struct {
        int32_t mode;
        int32_t readBack;
    } kModes[] = {{1, 1}, {2, 2}, {4, 0}, {8, 8}, {0, 0}};
    for (size_t i = 0; i < sizeof kModes / sizeof kModes[0]; ++i) {
        int32_t mode = -1;
        CHECK(pelvar_set_mode(engine, kModes[i].mode) == PELVAR_OK);
        CHECK(pelvar_get_mode(engine, &mode) == PELVAR_OK && mode == kModes[i].readBack);
    }
    /* Sets a known mode that isn't among the bad ones, so a refused call that still changed the
       mode would show. */
    CHECK(pelvar_set_mode(engine, 1) == PELVAR_OK);
    static const int32_t kBadModes[] = {3, 5, 7, 9, -1, 1000};
    for (size_t i = 0; i < sizeof kBadModes / sizeof kBadModes[0]; ++i) {
        int32_t mode = -1;
        CHECK(pelvar_set_mode(engine, kBadModes[i]) == PELVAR_BAD_ARGUMENT);
        CHECK(pelvar_get_mode(engine, &mode) == PELVAR_OK && mode == 1);
    }
    CHECK(pelvar_get_mode(engine, NULL) == PELVAR_BAD_ARGUMENT);
    pelvar_destroy(engine);
}

static void TestScheduleAndQueries(void) {
    pelvar_engine* engine = MakeEngine(44100);
    CHECK(engine != NULL);
    if (!engine) return;
    const pelvar_segment segments[2] = {{0, 10, 10, 0.2f}, {10, 20, 10, 0.6f}};
    /* Setting the time base fails without a schedule, so this call serves below as a probe of
       whether one is held. */
    CHECK(pelvar_set_time_base(engine, 0) == PELVAR_FAIL); /* no schedule yet */
    CHECK(pelvar_set_schedule(engine, segments, 0) == PELVAR_BAD_ARGUMENT);
    pelvar_segment bad = {0, 10, 0, 0.5f};
    CHECK(pelvar_set_schedule(engine, &bad, 1) == PELVAR_BAD_ARGUMENT);
    /* With the length mended, the NAN level is the only thing left to refuse. */
    bad.length = 10;
    bad.level = NAN;
    CHECK(pelvar_set_schedule(engine, &bad, 1) == PELVAR_BAD_ARGUMENT);
    CHECK(pelvar_set_time_base(engine, 0) == PELVAR_FAIL); /* refusals set nothing */
    CHECK(pelvar_set_schedule(engine, segments, 2) == PELVAR_OK);
    CHECK(pelvar_set_time_base(engine, 600000000) == PELVAR_OK);
    /* NULL with a count of 0 clears the schedule, as the failing probe after it shows; a non-null
       array with a count of 0 was refused above. */
    CHECK(pelvar_set_schedule(engine, NULL, 0) == PELVAR_OK);
    CHECK(pelvar_set_time_base(engine, 0) == PELVAR_FAIL);
    CHECK(pelvar_set_schedule(NULL, segments, 2) == PELVAR_BAD_ARGUMENT);
    CHECK(pelvar_set_time_base(NULL, 0) == PELVAR_BAD_ARGUMENT);

    float seconds = 0.0f;
    CHECK(pelvar_frame_duration(engine, &seconds) == PELVAR_OK && seconds == 1024.0f / 44100.0f);
    CHECK(pelvar_frame_duration(engine, NULL) == PELVAR_BAD_ARGUMENT);
    int32_t delay = 0;
    CHECK(pelvar_delay(engine, &delay) == PELVAR_OK && delay == 674);
    CHECK(pelvar_delay(engine, NULL) == PELVAR_BAD_ARGUMENT);
    CHECK(pelvar_delay(NULL, &delay) == PELVAR_BAD_ARGUMENT);
    {
        /* The published figures, usable as constants in C, and their queries. */
        static const int32_t published[3] = {PELVAR_C_DELAY_PAIRS, PELVAR_C_MAX_HOLDBACK_PAIRS,
                                             PELVAR_C_STREAM_LATENCY_PAIRS};
        int32_t holdback = 0;
        int32_t latency = 0;
        /* The stream latency is the content delay plus the largest hold-back: 674 + 2559 = 3233. */
        CHECK(published[0] == delay && published[1] == 2559 && published[2] == 3233);
        CHECK(pelvar_max_holdback(engine, &holdback) == PELVAR_OK && holdback == 2559);
        CHECK(pelvar_stream_latency(engine, &latency) == PELVAR_OK && latency == 3233);
        CHECK(pelvar_max_holdback(engine, NULL) == PELVAR_BAD_ARGUMENT);
        CHECK(pelvar_stream_latency(NULL, &latency) == PELVAR_BAD_ARGUMENT);
    }
    pelvar_destroy(engine);

    const char* version = pelvar_version();
    CHECK(version != NULL && strlen(version) > 0);
}

/* With 512-pair blocks nothing comes back for four calls, then 512 per call; at strength 0
 * the content is the input delayed by the reported delay. */
static void TestStreaming(void) {
    pelvar_engine* engine = MakeEngine(48000);
    CHECK(engine != NULL);
    if (!engine) return;
    CHECK(pelvar_set_level(engine, 0.0f) == PELVAR_OK);
    int32_t delay = 0;
    pelvar_delay(engine, &delay);

    enum { kBlock = 512, kBlocks = 12, kTotal = kBlock * kBlocks };
    int16_t* in = calloc(2 * kTotal, sizeof(int16_t));
    int16_t* out = calloc(2 * kTotal, sizeof(int16_t));
    const int32_t impulseAt = 1000;
    /* One loud pair in silence, with opposite signs left and right, so swapped or mixed channels
       would fail the final check. */
    in[2 * impulseAt] = 20000;
    in[2 * impulseAt + 1] = -20000;

    int32_t total = 0;
    for (int b = 0; b < kBlocks; ++b) {
        int32_t got = -1;
        /* Output is appended after the pairs already received, not at the input's position, since
           the first calls return nothing. */
        CHECK(pelvar_process(engine, in + 2 * b * kBlock, kBlock, out + 2 * total, kBlock, &got) ==
              PELVAR_OK);
        /* Over 12 calls this gives 8 * 512 = 4096 pairs, leaving 2048 of the 6144 held back,
           within the limit of 2559. */
        CHECK(got == (b < 4 ? 0 : kBlock));
        total += got;
    }
    int32_t peak = 0;
    for (int32_t j = 1; j < total; ++j) {
        /* The strict comparison keeps the earliest of equal peaks. */
        if (abs(out[2 * j]) > abs(out[2 * peak])) peak = j;
    }
    /* The peak is expected at pair 1000 + 674 = 1674, well inside the 4096 received. */
    CHECK(peak == impulseAt + delay);
    CHECK(out[2 * peak] > 19000 && out[2 * peak + 1] < -19000);

    /* One call of more than a million pairs is sliced inside and still returns at most what
     * it took. */
    const int32_t huge = (1 << 20) + 4097;
    int16_t* bigIn = calloc(2 * (size_t)huge, sizeof(int16_t));
    int16_t* bigOut = calloc(2 * (size_t)huge, sizeof(int16_t));
    int32_t got = -1;
    CHECK(pelvar_process(engine, bigIn, huge, bigOut, huge, &got) == PELVAR_OK);
    CHECK(got > 0 && got <= huge);
    free(bigIn);
    free(bigOut);
    free(in);
    free(out);
    pelvar_destroy(engine);
}

int main(void) {
    TestLifecycleAndRefusals();
    TestLevelAndMode();
    TestScheduleAndQueries();
    TestStreaming();
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
