// Fuzz target: decodes the fuzzer's bytes into a sequence of calls on the public interface, as
// a careless or hostile host might make them, and checks what every host relies on:
//   - every status is 0 or E_FAIL (and the reserved slots answer fixedly);
//   - Process stores between 0 and the call's pair count, 0 when it refuses, writes nothing
//     past the pairs it reports, and never returns -32768;
//   - since the stream started (Init or Reset), no more pairs came back than went in;
//   - the queries report values a host can use (a strength in 0..1, a mode of 0, 1, 2 or 8, one
//     of the two frame durations).
// Sanitizers (address, undefined behaviour) catch the rest. Memory stays bounded: blocks are at
// most 400000 pairs and at most 600000 pairs per input; a schedule's count is either small, or
// refused by the engine's own checks, or (rarely) large with an array that really holds that
// many records, since the engine copies `count` of them.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "pelvar/pelvar.h"

namespace {

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

constexpr int32_t kMaxBlockPairs = 400000;
constexpr int64_t kMaxPairsPerInput = 600000;
constexpr int32_t kMaxOperations = 64;
// Mode choices from here up to 199 select the tracked mode; lower ones give -1..5 as before.
constexpr uint8_t kTrackedChoice = 190;
constexpr int32_t kLargeScheduleMin = 100000;
constexpr int32_t kLargeScheduleSpan = 150000;
constexpr int16_t kUntouched = 0x5A5A;

// Reads the fuzzer's bytes front to back; past the end every read gives zeros.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data(data), size(size) {}
    bool Empty() const { return at >= size; }
    uint8_t U8() { return at < size ? data[at++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
    uint32_t U32() { return static_cast<uint32_t>(U16()) | (static_cast<uint32_t>(U16()) << 16); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    int64_t I64() {
        return static_cast<int64_t>(static_cast<uint64_t>(U32()) |
                                    (static_cast<uint64_t>(U32()) << 32));
    }
    float F32() {
        const uint32_t bits = U32();
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
    // A byte of the input for sample content, cycling through the whole input.
    uint8_t Cyclic(size_t i) const { return size == 0 ? 0 : data[i % size]; }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

bool IsStatus(int32_t status) {
    return status == 0 || status == E_FAIL;
}

class Session {
public:
    explicit Session(Bytes& bytes) : bytes(bytes) {
        Create();
        if (engine != nullptr) {
            NewStream(engine->Init(2, 16, (bytes.U8() & 1) ? 44100 : 48000));
            FUZZ_CHECK(engine->SetLevel(0.5f) == 0);
        }
    }
    ~Session() { PelvarDestroy(engine); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void Step() {
        if (engine == nullptr) {
            Create();
            return;
        }
        switch (bytes.U8() % 14) {
            case 0:
            case 1:
            case 2:
            case 3:
                Process();
                break;
            case 4:
                Init();
                break;
            case 5:
                SetLevel();
                break;
            case 6:
                FUZZ_CHECK(IsStatus(engine->SetMode(ModeValue())));
                break;
            case 7:
                SetSchedule();
                break;
            case 8:
                SetTimeBase();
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
                engine = nullptr;
                Create();
                break;
            case 12:
                Queries();
                break;
            default:
                FUZZ_CHECK(engine->Reserved1(bytes.I32(), bytes.I32(), bytes.I32()) == E_FAIL);
                FUZZ_CHECK(engine->Reserved2(bytes.I32(), bytes.I32(), bytes.I32(), bytes.I32(),
                                             bytes.I32()) == 0);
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

    void Init() {
        int32_t channels = 2, bits = 16, rate = 48000;
        const uint8_t choice = bytes.U8();
        if (choice < 96) {
            rate = 48000;
        } else if (choice < 192) {
            rate = 44100;
        } else {
            channels = bytes.I32();
            bits = bytes.I32();
            rate = bytes.I32();
        }
        NewStream(engine->Init(channels, bits, rate));
    }

    int32_t ModeValue() {
        const uint8_t choice = bytes.U8();
        if (choice >= kTrackedChoice && choice < 200) return PELVAR_MODE_TRACKED;
        if (choice < 200) return static_cast<int32_t>(choice % 7) - 1;
        return bytes.I32();
    }

    void SetLevel() {
        float level;
        switch (bytes.U8() % 6) {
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
                level = bytes.F32();
                break;
            default:
                level = static_cast<float>(bytes.U8()) / 200.0f - 0.1f;
                break;
        }
        const int32_t status = engine->SetLevel(level);
        FUZZ_CHECK(IsStatus(status));
    }

    int32_t BlockPairs() {
        const uint8_t choice = bytes.U8();
        int64_t pairs;
        // Mostly host-sized blocks; some large enough to make the rings grow; rarely a huge one.
        if (choice < 224) {
            pairs = bytes.U16() % 2048;
        } else if (choice < 254) {
            pairs = bytes.U16() % 30000;
        } else {
            pairs = bytes.U32() % (kMaxBlockPairs + 1);
        }
        const int64_t budget = kMaxPairsPerInput - pairsThisInput;
        if (pairs > budget) pairs = budget;
        pairsThisInput += pairs;
        return static_cast<int32_t>(pairs);
    }

    void FillSamples(int16_t* samples, int64_t count) {
        const uint8_t pattern = bytes.U8() % 6;
        uint32_t seed = bytes.U32();
        const size_t offset = bytes.U16();
        for (int64_t i = 0; i < count; ++i) {
            int16_t s = 0;
            switch (pattern) {
                case 0:
                    s = 0;
                    break;  // digital silence
                case 1:
                    s = (i & 1) ? -32768 : 32767;
                    break;  // full scale, both extremes
                case 2:
                    s = static_cast<int16_t>(bytes.Cyclic(offset + 2 * i) |
                                             (bytes.Cyclic(offset + 2 * i + 1) << 8));
                    break;
                case 3:
                    seed = seed * 1664525u + 1013904223u;
                    s = static_cast<int16_t>(seed >> 16);  // full-scale noise
                    break;
                case 4:
                    s = (i % 997 == 0) ? 32767 : 0;
                    break;  // sparse impulses
                default:
                    s = static_cast<int16_t>(30000.0 * std::sin(0.001 * static_cast<double>(i) *
                                                                static_cast<double>(seed % 300)));
                    break;
            }
            samples[i] = s;
        }
    }

    void Process() {
        const int32_t pairs = BlockPairs();
        int32_t byteCount = 4 * pairs + static_cast<int32_t>(bytes.U8() % 4);
        const uint8_t special = bytes.U8();
        if (special == 250) byteCount = -1 - static_cast<int32_t>(bytes.U32() & 0x7FFFFFFF);
        if (special == 251) byteCount = INT32_MIN;
        const bool nullInput = special == 252 || special == 255;
        const bool nullOutput = special == 253 || special == 255;
        const bool nullCount = special == 254 || special == 255;

        // Exactly the bytes the call is given, so any read past them is caught.
        const size_t inputBytes = byteCount > 0 ? static_cast<size_t>(byteCount) : 0;
        std::unique_ptr<uint8_t[]> input(new uint8_t[inputBytes + 1]);
        std::vector<int16_t> content(inputBytes / 2);
        FillSamples(content.data(), static_cast<int64_t>(content.size()));
        if (!content.empty()) std::memcpy(input.get(), content.data(), content.size() * 2);
        if (inputBytes % 2 != 0) input[inputBytes - 1] = 0x7F;

        // Room for exactly the pairs the call holds, marked so that stray writes show.
        const size_t outputSamples = 2 * static_cast<size_t>(pairs > 0 ? pairs : 0);
        std::unique_ptr<int16_t[]> output(new int16_t[outputSamples + 1]);
        for (size_t i = 0; i < outputSamples; ++i) output[i] = kUntouched;

        int32_t outCount = -12345;
        const int32_t status =
            engine->Process(nullInput ? nullptr : reinterpret_cast<const int16_t*>(input.get()),
                            nullOutput ? nullptr : output.get(), byteCount, bytes.I64(),
                            nullCount ? nullptr : &outCount);
        FUZZ_CHECK(IsStatus(status));
        if (nullCount) return;
        const int32_t pairsIn = byteCount >= 0 ? byteCount / 4 : 0;
        FUZZ_CHECK(outCount >= 0 && outCount <= pairsIn);
        if (status != 0) {
            FUZZ_CHECK(outCount == 0);
            for (size_t i = 0; i < outputSamples; ++i) FUZZ_CHECK(output[i] == kUntouched);
            return;
        }
        for (int64_t i = 0; i < 2 * static_cast<int64_t>(outCount); ++i) {
            FUZZ_CHECK(output[i] != -32768);
        }
        for (size_t i = 2 * static_cast<size_t>(outCount); i < outputSamples; ++i) {
            FUZZ_CHECK(output[i] == kUntouched);
        }
        taken += pairsIn;
        returned += outCount;
        FUZZ_CHECK(returned <= taken);
    }

    void SetSchedule() {
        const uint8_t choice = bytes.U8();
        if (choice < 16) {
            FUZZ_CHECK(engine->SetSchedule(bytes.I32(), nullptr) == 0);  // removes it
            return;
        }
        if (choice < 32) {
            const ScheduleSegment* nothing = nullptr;
            FUZZ_CHECK(IsStatus(engine->SetSchedule(bytes.I32(), &nothing)));
            return;
        }
        int32_t count;
        bool fromBytes = true;
        if (choice < 48) {
            count = -static_cast<int32_t>(bytes.U32() & 0x7FFFFFFF);  // 0 or negative
        } else if (choice == 255 && bytes.U8() == 255) {
            count = kLargeScheduleMin + static_cast<int32_t>(bytes.U32() % kLargeScheduleSpan);
            fromBytes = false;
        } else {
            count = 1 + bytes.U8() % 8;
        }
        // The array holds exactly max(count, 1) records: the engine may read `count` of them.
        std::vector<ScheduleSegment> segments(count > 0 ? static_cast<size_t>(count) : 1);
        for (size_t k = 0; k < segments.size(); ++k) {
            ScheduleSegment& s = segments[k];
            if (fromBytes && bytes.U8() < 64) {
                s = {bytes.I32(), bytes.I32(), bytes.I32(), bytes.I32(), bytes.F32(), bytes.I32()};
            } else {
                const int32_t length = fromBytes ? 1 + bytes.U8() % 20 : 1;
                const int32_t k32 = static_cast<int32_t>(k);
                s = {0,
                     k32 * length,
                     (k32 + 1) * length,
                     length,
                     static_cast<float>(fromBytes ? bytes.U8() : k % 256) / 255.0f,
                     0};
            }
        }
        const ScheduleSegment* array = segments.data();
        FUZZ_CHECK(IsStatus(engine->SetSchedule(count, &array)));
    }

    void SetTimeBase() {
        const int64_t time =
            bytes.U8() < 128 ? static_cast<int64_t>(bytes.U16()) * 10000000 : bytes.I64();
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

    Bytes& bytes;
    PelvarAPI* engine = nullptr;
    int64_t taken = 0;     // pairs taken since the stream started
    int64_t returned = 0;  // pairs returned since the stream started
    int64_t pairsThisInput = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes bytes(data, size);
    Session session(bytes);
    for (int32_t i = 0; i < kMaxOperations && !bytes.Empty(); ++i) session.Step();
    return 0;
}
