// Fuzz target: decodes the fuzzer's bytes into a sequence of calls on the public interface, as
// a careless or hostile host might make them, and checks what every host relies on:
//   - every status is 0 or E_FAIL (and the reserved slots answer fixedly);
//   - Process stores between 0 and the call's pair count, 0 when it refuses, writes nothing
//     past the pairs it reports, and never returns -32768;
//   - since the stream started (Init or Reset), no more pairs came back than went in;
//   - the queries report values a host can use (a strength in 0..1, a mode of 0, 1, 2 or 8, one
//     of the two frame durations).
// Sanitizers (address, undefined behaviour) catch the rest.
//
// The input is structured so that mutations stay local and every input is cheap: one byte for
// the first rate, then operations of kRecordBytes bytes each (a selector, a flag byte, a 16-bit
// and a 32-bit argument), so that changing a byte changes one operation and inserting bytes
// shifts whole operations only when libFuzzer inserts whole records. Sample content comes from
// the record's seed, not from the input. Each input streams at most kMaxPairsPerInput pairs
// (about a third of a second), in blocks of up to kMaxBlockPairs (kMaxLargeBlockPairs
// when a record asks for a large one): enough to get past the
// engine's delay and make its rings grow, short enough for thousands of inputs per second. A
// schedule's count is either small, or refused by the engine's own checks, or (rarely) large
// with an array that really holds that many records, since the engine copies `count` of them.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzCheck.h"
#include "pelvar/pelvar.h"

namespace {

constexpr int32_t kMaxBlockPairs = 4095;
constexpr int32_t kMaxLargeBlockPairs = 16384;  // beyond the rings' first size: they grow
constexpr int64_t kMaxPairsPerInput = 16384;
constexpr int32_t kLargeScheduleMin = 100000;
constexpr int32_t kLargeScheduleSpan = 150000;
constexpr int16_t kUntouched = 0x5A5A;
constexpr size_t kRecordBytes = 8;
constexpr int kMaxOperations = 64;  // a new engine is a few megabytes: keep their number small

// One operation of the input: fixed size, so that every field has its own bytes.
struct Record {
    uint8_t selector;
    uint8_t flags;
    uint16_t small;
    uint32_t large;

    int32_t Signed() const { return static_cast<int32_t>(large); }
    float Float() const {
        float value;
        std::memcpy(&value, &large, sizeof(value));
        return value;
    }
};

// The mode a SetMode record asks for: small flags give -1..5 (the valid modes and their
// neighbours), 190..199 the tracked mode, the rest any 32-bit value.
constexpr uint8_t kTrackedChoice = 190;
constexpr uint8_t kAnyModeChoice = 200;

int32_t ModeChoice(const Record& r) {
    if (r.flags >= kAnyModeChoice) return r.Signed();
    if (r.flags >= kTrackedChoice) return PELVAR_MODE_TRACKED;
    return r.flags % 7 - 1;
}

// The input as its first byte and a sequence of records; a short last record is zero-filled.
class Records {
public:
    Records(const uint8_t* data, size_t size) : data(data), size(size) {}
    uint8_t First() const { return size > 0 ? data[0] : 0; }
    bool Next(Record* record) {
        if (at >= size) return false;
        uint8_t bytes[kRecordBytes] = {};
        std::memcpy(bytes, data + at, std::min(kRecordBytes, size - at));
        at += kRecordBytes;
        record->selector = bytes[0];
        record->flags = bytes[1];
        record->small = static_cast<uint16_t>(bytes[2] | (bytes[3] << 8));
        record->large = static_cast<uint32_t>(bytes[4]) | (static_cast<uint32_t>(bytes[5]) << 8) |
                        (static_cast<uint32_t>(bytes[6]) << 16) |
                        (static_cast<uint32_t>(bytes[7]) << 24);
        return true;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 1;
};

// A small generator for what records leave open (sample content, schedule fields).
class Generator {
public:
    explicit Generator(uint32_t seed) : state(seed * 2654435761u + 1) {}
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state;
    }

private:
    uint32_t state;
};

bool IsStatus(int32_t status) {
    return status == 0 || status == E_FAIL;
}

class Session {
public:
    explicit Session(uint8_t first) {
        Create();
        NewStream(engine->Init(2, 16, (first & 1) ? 44100 : 48000));
        FUZZ_CHECK(engine->SetLevel(0.5f) == 0);
    }
    ~Session() { PelvarDestroy(engine); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void Step(const Record& r) {
        switch (r.selector % 14) {
            case 0:
            case 1:
            case 2:
            case 3:
                Process(r);
                break;
            case 4:
                Init(r);
                break;
            case 5:
                SetLevel(r);
                break;
            case 6:
                FUZZ_CHECK(IsStatus(engine->SetMode(ModeChoice(r))));
                break;
            case 7:
                SetSchedule(r);
                break;
            case 8:
                SetTimeBase(r);
                break;
            case 9:
                FUZZ_CHECK(engine->Reset() == 0);
                NewStream(0);
                break;
            case 10:
                FUZZ_CHECK(engine->Uninit() == 0);
                break;
            case 11:
                PelvarDestroy(engine);
                Create();
                break;
            case 12:
                Queries();
                break;
            default:
                FUZZ_CHECK(engine->Reserved1(r.Signed(), r.small, r.flags) == E_FAIL);
                FUZZ_CHECK(engine->Reserved2(r.Signed(), r.small, r.flags, ~r.Signed(), 0) == 0);
                FUZZ_CHECK(GetPelvarDLL(engine) == engine);
                break;
        }
    }

private:
    void Create() {
        engine = GetPelvarDLL(nullptr);
        FUZZ_CHECK(engine != nullptr);
        taken = returned = 0;
    }

    // A successful Init or a Reset starts a new stream.
    void NewStream(int32_t status) {
        FUZZ_CHECK(IsStatus(status));
        if (status == 0) taken = returned = 0;
    }

    void Init(const Record& r) {
        if (r.flags < 96) {
            NewStream(engine->Init(2, 16, 48000));
        } else if (r.flags < 192) {
            NewStream(engine->Init(2, 16, 44100));
        } else {
            // Anything: channel and bit counts from the small field, the rate from the large.
            NewStream(engine->Init(static_cast<int8_t>(r.small & 0xFF),
                                   static_cast<int8_t>(r.small >> 8), r.Signed()));
        }
    }

    void SetLevel(const Record& r) {
        float level;
        switch (r.flags % 6) {
            case 0:
                level = std::nanf("");
                break;
            case 1:
                level = INFINITY;
                break;
            case 2:
                level = -INFINITY;
                break;
            case 3:
                level = r.Float();
                break;
            default:
                level = static_cast<float>(r.small % 256) / 200.0f - 0.1f;
                break;
        }
        FUZZ_CHECK(IsStatus(engine->SetLevel(level)));
    }

    void FillSamples(int16_t* samples, int64_t count, uint8_t pattern, uint32_t seed) {
        Generator generator(seed);
        const double step = 0.001 * static_cast<double>(seed % 300);
        for (int64_t i = 0; i < count; ++i) {
            int16_t s = 0;
            switch (pattern % 6) {
                case 0:
                    s = 0;
                    break;  // digital silence
                case 1:
                    s = (i & 1) ? -32768 : 32767;
                    break;  // full scale, both extremes
                case 2:
                    s = static_cast<int16_t>((generator.Next() >> 16) & 0x00FF);  // faint noise
                    break;
                case 3:
                    s = static_cast<int16_t>(generator.Next() >> 16);  // full-scale noise
                    break;
                case 4:
                    s = (i % 997 == 0) ? 32767 : 0;
                    break;  // sparse impulses
                default:
                    s = static_cast<int16_t>(30000.0 * std::sin(step * static_cast<double>(i)));
                    break;
            }
            samples[i] = s;
        }
    }

    // flags: bits 0-1 odd extra bytes, bits 2-4 a bad argument (1 negative byte count,
    // 2 INT32_MIN, 3 null input, 4 null output, 5 null count, 6 all three null) or 7 for a
    // large block, bits 5-7 the sample pattern. small: the block's pairs. large: sample seed and
    // time stamp.
    void Process(const Record& r) {
        const int special = (r.flags >> 2) & 7;
        int64_t pairs =
            special == 7 ? r.small % (kMaxLargeBlockPairs + 1) : r.small % (kMaxBlockPairs + 1);
        pairs = std::min<int64_t>(pairs, kMaxPairsPerInput - pairsThisInput);
        pairsThisInput += pairs;
        int32_t byteCount = static_cast<int32_t>(4 * pairs) + (r.flags & 3);
        if (special == 1) byteCount = -1 - static_cast<int32_t>(r.large & 0x7FFFFFFF);
        if (special == 2) byteCount = INT32_MIN;
        const bool nullInput = special == 3 || special == 6;
        const bool nullOutput = special == 4 || special == 6;
        const bool nullCount = special == 5 || special == 6;

        // Exactly the bytes the call is given, so any read past them is caught.
        const size_t inputBytes = byteCount > 0 ? static_cast<size_t>(byteCount) : 0;
        std::unique_ptr<uint8_t[]> input(new uint8_t[inputBytes + 1]);
        std::vector<int16_t> content(inputBytes / 2);
        FillSamples(content.data(), static_cast<int64_t>(content.size()), r.flags >> 5, r.large);
        if (!content.empty()) std::memcpy(input.get(), content.data(), content.size() * 2);
        if (inputBytes % 2 != 0) input[inputBytes - 1] = 0x7F;

        // Room for exactly the pairs the call holds, marked so that stray writes show.
        const size_t outputSamples = 2 * static_cast<size_t>(pairs);
        std::unique_ptr<int16_t[]> output(new int16_t[outputSamples + 1]);
        for (size_t i = 0; i < outputSamples; ++i) output[i] = kUntouched;

        int32_t outCount = -12345;
        const int64_t time = static_cast<int64_t>(r.large) * 1000 - (int64_t{1} << 40);
        const int32_t status = engine->Process(
            nullInput ? nullptr : reinterpret_cast<const int16_t*>(input.get()),
            nullOutput ? nullptr : output.get(), byteCount, time, nullCount ? nullptr : &outCount);
        FUZZ_CHECK(IsStatus(status));
        if (nullCount) return;
        const int32_t pairsIn = byteCount >= 0 ? byteCount / 4 : 0;
        FUZZ_CHECK(outCount >= 0 && outCount <= pairsIn);
        if (status != 0) {
            FUZZ_CHECK(outCount == 0);
            for (size_t i = 0; i < outputSamples; ++i) FUZZ_CHECK(output[i] == kUntouched);
            return;
        }
        for (int64_t i = 0; i < 2 * static_cast<int64_t>(outCount); ++i)
            FUZZ_CHECK(output[i] != -32768);
        for (size_t i = 2 * static_cast<size_t>(outCount); i < outputSamples; ++i)
            FUZZ_CHECK(output[i] == kUntouched);
        taken += pairsIn;
        returned += outCount;
        FUZZ_CHECK(returned <= taken);
    }

    // flags: the kind of call; small: the count; large: the seed of the segments' fields.
    void SetSchedule(const Record& r) {
        if (r.flags < 16) {
            FUZZ_CHECK(engine->SetSchedule(r.Signed(), nullptr) == 0);  // removes it
            return;
        }
        if (r.flags < 32) {
            const ScheduleSegment* nothing = nullptr;
            FUZZ_CHECK(IsStatus(engine->SetSchedule(r.Signed(), &nothing)));
            return;
        }
        int32_t count;
        bool isWild = r.flags < 96;  // fields straight from the generator
        if (r.flags < 48) {
            count = -static_cast<int32_t>(r.large & 0x7FFFFFFF);  // 0 or negative
        } else if (r.flags == 255 && r.small == 0xFFFF) {
            count = kLargeScheduleMin + static_cast<int32_t>(r.large % kLargeScheduleSpan);
            isWild = false;
        } else {
            count = 1 + r.small % 8;
        }
        // The array holds exactly max(count, 1) records: the engine may read `count` of them.
        std::vector<ScheduleSegment> segments(count > 0 ? static_cast<size_t>(count) : 1);
        Generator generator(r.large);
        for (size_t k = 0; k < segments.size(); ++k) {
            ScheduleSegment& s = segments[k];
            if (isWild && (generator.Next() >> 30) == 0) {
                s = {static_cast<int32_t>(generator.Next()),
                     static_cast<int32_t>(generator.Next()),
                     static_cast<int32_t>(generator.Next()),
                     static_cast<int32_t>(generator.Next()),
                     static_cast<float>(static_cast<int32_t>(generator.Next())) / 1e9f,
                     static_cast<int32_t>(generator.Next())};
            } else {
                const int32_t length = 1 + static_cast<int32_t>((generator.Next() >> 8) % 20);
                const int32_t k32 = static_cast<int32_t>(k);
                s = {0,
                     k32 * length,
                     (k32 + 1) * length,
                     length,
                     static_cast<float>((generator.Next() >> 8) % 256) / 255.0f,
                     0};
            }
        }
        const ScheduleSegment* array = segments.data();
        FUZZ_CHECK(IsStatus(engine->SetSchedule(count, &array)));
    }

    void SetTimeBase(const Record& r) {
        const int64_t time = r.flags < 128
                                 ? static_cast<int64_t>(r.small) * 10000000
                                 : static_cast<int64_t>((uint64_t{r.large} << 32) | r.small);
        FUZZ_CHECK(IsStatus(engine->SetTimeBase(time)));
    }

    void Queries() {
        float level = -1.0f;
        FUZZ_CHECK(engine->GetLevel(&level) == 0);
        FUZZ_CHECK(level >= 0.0f && level <= 1.0f);
        int32_t mode = -1;
        FUZZ_CHECK(engine->GetMode(&mode) == 0);
        FUZZ_CHECK((mode >= 0 && mode <= 2) || mode == PELVAR_MODE_TRACKED);
        float seconds = 0.0f;
        FUZZ_CHECK(engine->GetFrameDuration(&seconds) == 0);
        FUZZ_CHECK(seconds == 1024.0f / 48000.0f || seconds == 1024.0f / 44100.0f);
        FUZZ_CHECK(engine->GetLevel(nullptr) == E_FAIL);
        FUZZ_CHECK(engine->GetMode(nullptr) == E_FAIL);
        FUZZ_CHECK(engine->GetFrameDuration(nullptr) == E_FAIL);
    }

    PelvarAPI* engine = nullptr;
    int64_t taken = 0;     // pairs taken since the stream started
    int64_t returned = 0;  // pairs returned since the stream started
    int64_t pairsThisInput = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Records records(data, size);
    Session session(records.First());
    Record record{};
    for (int i = 0; i < kMaxOperations && records.Next(&record); ++i) session.Step(record);
    return 0;
}
