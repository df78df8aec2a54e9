// The C interface: a thin host of PelvarAPI behind an opaque handle. It checks every argument
// before the engine sees it, so a C caller gets PELVAR_BAD_ARGUMENT instead of undefined
// behaviour, and it never lets an exception or a C++ type cross the boundary.
#include <cmath>
#include <new>

#include "pelvar/pelvar.h"
#include "pelvar/pelvar_c.h"

namespace {

constexpr int32_t kBytesPerPair = 4;
// The C header cannot include the C++ one, so it repeats the published delays: they must
// agree.
static_assert(PELVAR_C_DELAY_PAIRS == PELVAR_DELAY_PAIRS, "content delay");
static_assert(PELVAR_C_MAX_HOLDBACK_PAIRS == PELVAR_MAX_HOLDBACK_PAIRS, "largest hold-back");
static_assert(PELVAR_C_STREAM_LATENCY_PAIRS == PELVAR_STREAM_LATENCY_PAIRS, "stream latency");
// Very large blocks are handed to the engine in slices, so that the byte count stays far from
// the 32-bit limit and the engine's rings need not grow to the whole block.
constexpr int32_t kMaxPairsPerCall = 1 << 20;
// Marks a live handle, so that a pointer to something else is refused rather than used.
constexpr uint32_t kLiveMagic = 0x50564c52u;

}  // namespace

struct pelvar_engine {
    uint32_t magic;
    PelvarAPI* api;
};

namespace {

bool IsLive(const pelvar_engine* engine) {
    return engine != nullptr && engine->magic == kLiveMagic && engine->api != nullptr;
}

int32_t FromEngine(int32_t status) {
    return status == 0 ? PELVAR_OK : PELVAR_FAIL;
}

int32_t ReportPairs(pelvar_engine* engine, int32_t value, int32_t* pairs) {
    if (!IsLive(engine) || !pairs) return PELVAR_BAD_ARGUMENT;
    *pairs = value;
    return PELVAR_OK;
}

bool IsSupportedMode(int32_t mode) {
    return mode == 0 || mode == 1 || mode == 2 || mode == 4 || mode == 8;
}

}  // namespace

extern "C" {

int32_t pelvar_create(pelvar_engine** engine) {
    if (!engine) return PELVAR_BAD_ARGUMENT;
    *engine = nullptr;
    pelvar_engine* handle = new (std::nothrow) pelvar_engine{kLiveMagic, nullptr};
    if (!handle) return PELVAR_FAIL;
    handle->api = GetPelvarDLL(nullptr);
    if (!handle->api) {
        delete handle;
        return PELVAR_FAIL;
    }
    *engine = handle;
    return PELVAR_OK;
}

void pelvar_destroy(pelvar_engine* engine) {
    if (!IsLive(engine)) return;
    PelvarDestroy(engine->api);
    engine->api = nullptr;
    engine->magic = 0;
    delete engine;
}

int32_t pelvar_init(pelvar_engine* engine, int32_t sample_rate) {
    if (!IsLive(engine)) return PELVAR_BAD_ARGUMENT;
    return FromEngine(engine->api->Init(2, 16, sample_rate));
}

int32_t pelvar_reset(pelvar_engine* engine) {
    if (!IsLive(engine)) return PELVAR_BAD_ARGUMENT;
    return FromEngine(engine->api->Reset());
}

int32_t pelvar_process(pelvar_engine* engine, const int16_t* input, int32_t in_pairs,
                       int16_t* output, int32_t out_capacity, int32_t* out_pairs) {
    if (!IsLive(engine) || !out_pairs) return PELVAR_BAD_ARGUMENT;
    *out_pairs = 0;
    if (in_pairs < 0 || out_capacity < in_pairs) return PELVAR_BAD_ARGUMENT;
    if (in_pairs > 0 && (!input || !output)) return PELVAR_BAD_ARGUMENT;

    int16_t spare[2];  // the engine wants somewhere to write even for an empty block
    if (in_pairs == 0) {
        int32_t ignored = 0;
        return FromEngine(
            engine->api->Process(input ? input : spare, output ? output : spare, 0, 0, &ignored));
    }
    int32_t written = 0;
    for (int32_t done = 0; done < in_pairs;) {
        const int32_t slice =
            in_pairs - done < kMaxPairsPerCall ? in_pairs - done : kMaxPairsPerCall;
        int32_t got = 0;
        const int32_t status = engine->api->Process(input + 2 * static_cast<int64_t>(done),
                                                    output + 2 * static_cast<int64_t>(written),
                                                    slice * kBytesPerPair, 0, &got);
        if (status != 0) {
            *out_pairs = written;
            return PELVAR_FAIL;
        }
        written += got;
        done += slice;
    }
    *out_pairs = written;
    return PELVAR_OK;
}

int32_t pelvar_set_level(pelvar_engine* engine, float level) {
    if (!IsLive(engine) || std::isnan(level)) return PELVAR_BAD_ARGUMENT;
    return FromEngine(engine->api->SetLevel(level));
}

int32_t pelvar_get_level(pelvar_engine* engine, float* level) {
    if (!IsLive(engine) || !level) return PELVAR_BAD_ARGUMENT;
    return FromEngine(engine->api->GetLevel(level));
}

int32_t pelvar_set_mode(pelvar_engine* engine, int32_t mode) {
    if (!IsLive(engine) || !IsSupportedMode(mode)) return PELVAR_BAD_ARGUMENT;
    return FromEngine(engine->api->SetMode(mode));
}

int32_t pelvar_get_mode(pelvar_engine* engine, int32_t* mode) {
    if (!IsLive(engine) || !mode) return PELVAR_BAD_ARGUMENT;
    return FromEngine(engine->api->GetMode(mode));
}

int32_t pelvar_set_schedule(pelvar_engine* engine, const pelvar_segment* segments, int32_t count) {
    if (!IsLive(engine)) return PELVAR_BAD_ARGUMENT;
    if (!segments) return FromEngine(engine->api->SetSchedule(0, nullptr));
    if (count < 1 || segments[0].length <= 0) return PELVAR_BAD_ARGUMENT;
    for (int32_t i = 0; i < count; ++i) {
        if (!std::isfinite(segments[i].level)) return PELVAR_BAD_ARGUMENT;
    }
    ScheduleSegment* copy = new (std::nothrow) ScheduleSegment[count];
    if (!copy) return PELVAR_FAIL;
    for (int32_t i = 0; i < count; ++i) {
        copy[i] = ScheduleSegment{
            0, segments[i].begin, segments[i].end, segments[i].length, segments[i].level, 0};
    }
    const ScheduleSegment* array = copy;
    const int32_t status = engine->api->SetSchedule(count, &array);
    delete[] copy;
    return FromEngine(status);
}

int32_t pelvar_set_time_base(pelvar_engine* engine, int64_t time_100ns) {
    if (!IsLive(engine)) return PELVAR_BAD_ARGUMENT;
    return FromEngine(engine->api->SetTimeBase(time_100ns));
}

int32_t pelvar_frame_duration(pelvar_engine* engine, float* seconds) {
    if (!IsLive(engine) || !seconds) return PELVAR_BAD_ARGUMENT;
    return FromEngine(engine->api->GetFrameDuration(seconds));
}

int32_t pelvar_delay(pelvar_engine* engine, int32_t* pairs) {
    return ReportPairs(engine, PELVAR_DELAY_PAIRS, pairs);
}

int32_t pelvar_max_holdback(pelvar_engine* engine, int32_t* pairs) {
    return ReportPairs(engine, PELVAR_MAX_HOLDBACK_PAIRS, pairs);
}

int32_t pelvar_stream_latency(pelvar_engine* engine, int32_t* pairs) {
    return ReportPairs(engine, PELVAR_STREAM_LATENCY_PAIRS, pairs);
}

const char* pelvar_version(void) {
    return PELVAR_VERSION_STRING;
}

}  // extern "C"
