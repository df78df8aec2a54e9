// A host laid out as Microsoft's compiler lays out the engine's interface, to prove that
// pelvar.dll (built with GCC) works for the existing Windows hosts.
//
// It is compiled by clang for the Microsoft ABI and linked without any C runtime, so it sees
// the DLL exactly as a host built with Microsoft's tools does. It reaches every operation by
// its slot number in the engine's vtable (slot 0 the scalar deleting destructor, which takes a
// flags word and returns the object's address, Init slot 1 ... SetTimeBase slot 13), using the
// member-function calling convention (thiscall on 32-bit x86). A second pass drives the
// engine through the public header compiled in Microsoft mode, where the destructor is an
// ordinary virtual destructor, and a class of the host's own derives from the interface and
// reaches its constructors, assignment and destructor under Microsoft's decorated names.
//
// It streams audio through Process and checks the output counts and that the response to an
// impulse at strength 0 peaks exactly 674 pairs after it. Failures are printed; the exit
// status is the number of failed checks, at most 100 (0: all passed).
#include "pelvar/pelvar.h"

// ---- The few system calls a host needs, declared by hand (no platform headers here). ----
extern "C" {
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int status);
__declspec(dllimport) void* __stdcall LoadLibraryA(const char* name);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) int __stdcall FreeLibrary(void* module);
// Code that uses floating point refers to this marker, which the C runtime would define.
int _fltused = 0;
}

#if defined(_M_IX86)
#define HOST_MEMBER_CALL __thiscall
#else
#define HOST_MEMBER_CALL
#endif

namespace {

constexpr unsigned long kStdOutput = static_cast<unsigned long>(-11);
constexpr int kDelayPairs = 674;
constexpr int kReservePairs = 512;
constexpr int kFilterBankDelayPairs = 1186;  // a sample's way through the subband filter bank
constexpr int64_t kPairTicks = 226;          // about one pair at 44100 Hz in 100 ns units
constexpr int kWarmupCalls = 4;  // 512-pair blocks that return nothing after Init or Reset

int failures = 0;

// ---- Output without a C runtime. ----
void Print(const char* text) {
    unsigned long length = 0;
    while (text[length] != '\0') ++length;
    unsigned long written = 0;
    WriteFile(GetStdHandle(kStdOutput), text, length, &written, nullptr);
}

// 32-bit only: 64-bit division would need the C runtime's helpers on 32-bit x86.
void PrintInt(int32_t value) {
    char digits[12];
    int n = 0;
    bool negative = value < 0;
    uint32_t magnitude =
        negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + static_cast<int>(magnitude % 10u));
        magnitude /= 10u;
    } while (magnitude != 0u);
    char text[14];
    int k = 0;
    if (negative) text[k++] = '-';
    while (n > 0) text[k++] = digits[--n];
    text[k] = '\0';
    Print(text);
}

void Check(bool ok, const char* what) {
    if (ok) return;
    ++failures;
    Print("FAILED: ");
    Print(what);
    Print("\n");
}

void CheckEqual(int32_t actual, int32_t expected, const char* what) {
    if (actual == expected) return;
    ++failures;
    Print("FAILED: ");
    Print(what);
    Print(": got ");
    PrintInt(actual);
    Print(", expected ");
    PrintInt(expected);
    Print("\n");
}

float Abs(float x) {
    return x < 0.0f ? -x : x;
}

// ---- The interface by slot number. ----
using DeletingDestructorFn = void*(HOST_MEMBER_CALL*)(void*, unsigned int);
using ThreeIntsFn = int32_t(HOST_MEMBER_CALL*)(void*, int32_t, int32_t, int32_t);
using NoArgsFn = int32_t(HOST_MEMBER_CALL*)(void*);
using ProcessFn = int32_t(HOST_MEMBER_CALL*)(void*, const int16_t*, int16_t*, int32_t, int64_t,
                                             int32_t*);
using FloatFn = int32_t(HOST_MEMBER_CALL*)(void*, float);
using IntFn = int32_t(HOST_MEMBER_CALL*)(void*, int32_t);
using FloatOutFn = int32_t(HOST_MEMBER_CALL*)(void*, float*);
using IntOutFn = int32_t(HOST_MEMBER_CALL*)(void*, int32_t*);
using FiveIntsFn = int32_t(HOST_MEMBER_CALL*)(void*, int32_t, int32_t, int32_t, int32_t, int32_t);
using ScheduleFn = int32_t(HOST_MEMBER_CALL*)(void*, int32_t, const ScheduleSegment* const*);
using TimeFn = int32_t(HOST_MEMBER_CALL*)(void*, int64_t);

enum Slot {
    kDeletingDestructor = 0,
    kInit = 1,
    kUninit = 2,
    kReset = 3,
    kProcess = 4,
    kReserved1 = 5,
    kSetLevel = 6,
    kSetMode = 7,
    kGetLevel = 8,
    kGetMode = 9,
    kReserved2 = 10,
    kGetFrameDuration = 11,
    kSetSchedule = 12,
    kSetTimeBase = 13,
};

// An engine seen only as an object whose first word points at its table of operations.
class SlotEngine {
public:
    explicit SlotEngine(void* object) : object_(object) {}

    template <typename Fn>
    Fn At(Slot slot) const {
        void* const* table = *static_cast<void* const* const*>(object_);
        return reinterpret_cast<Fn>(table[slot]);
    }

    void* DeletingDestructor(unsigned int flags) {
        return At<DeletingDestructorFn>(kDeletingDestructor)(object_, flags);
    }
    int32_t Init(int32_t c, int32_t b, int32_t r) {
        return At<ThreeIntsFn>(kInit)(object_, c, b, r);
    }
    int32_t Uninit() { return At<NoArgsFn>(kUninit)(object_); }
    int32_t Reset() { return At<NoArgsFn>(kReset)(object_); }
    int32_t Process(const int16_t* in, int16_t* out, int32_t bytes, int64_t time, int32_t* count) {
        return At<ProcessFn>(kProcess)(object_, in, out, bytes, time, count);
    }
    int32_t Reserved1(int32_t a, int32_t b, int32_t c) {
        return At<ThreeIntsFn>(kReserved1)(object_, a, b, c);
    }
    int32_t SetLevel(float level) { return At<FloatFn>(kSetLevel)(object_, level); }
    int32_t SetMode(int32_t mode) { return At<IntFn>(kSetMode)(object_, mode); }
    int32_t GetLevel(float* level) { return At<FloatOutFn>(kGetLevel)(object_, level); }
    int32_t GetMode(int32_t* mode) { return At<IntOutFn>(kGetMode)(object_, mode); }
    int32_t Reserved2(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
        return At<FiveIntsFn>(kReserved2)(object_, a, b, c, d, e);
    }
    int32_t GetFrameDuration(float* s) { return At<FloatOutFn>(kGetFrameDuration)(object_, s); }
    int32_t SetSchedule(int32_t count, const ScheduleSegment* const* segments) {
        return At<ScheduleFn>(kSetSchedule)(object_, count, segments);
    }
    int32_t SetTimeBase(int64_t time) { return At<TimeFn>(kSetTimeBase)(object_, time); }

private:
    void* object_;
};

// ---- Streaming. ----
constexpr int kStreamPairs = 24 * 512;
constexpr int kImpulsePair = 3001;
int16_t streamIn[kStreamPairs * 2];
int16_t streamOut[kStreamPairs * 2];
int16_t blockOut[kStreamPairs * 2];

// Streams an impulse (different heights on the two channels) in blocks of `blockPairs`,
// checks every block's count, and checks where the response peaks on each channel.
void StreamImpulse(SlotEngine& engine, int blockPairs, const char* label) {
    for (int i = 0; i < kStreamPairs * 2; ++i) streamIn[i] = 0;
    streamIn[2 * kImpulsePair] = 20000;
    streamIn[2 * kImpulsePair + 1] = -12000;

    int delivered = 0;
    int returned = 0;
    int calls = 0;
    bool countsOk = true;
    while (delivered < kStreamPairs) {
        int pairs = kStreamPairs - delivered < blockPairs ? kStreamPairs - delivered : blockPairs;
        int32_t count = -1;
        int32_t status = engine.Process(streamIn + 2 * delivered, blockOut, pairs * 4,
                                        static_cast<int64_t>(delivered) * kPairTicks, &count);
        if (status != PELVAR_S_OK || count < 0 || count > pairs) {
            countsOk = false;
            break;
        }
        if (blockPairs == 512) {
            // Nothing while the engine warms up, then one block out for every block in.
            int expected = calls < kWarmupCalls ? 0 : 512;
            if (count != expected) countsOk = false;
        }
        for (int i = 0; i < count * 2; ++i) streamOut[2 * returned + i] = blockOut[i];
        delivered += pairs;
        returned += count;
        ++calls;
    }
    Print(label);
    Print(": ");
    PrintInt(returned);
    Print(" of ");
    PrintInt(delivered);
    Print(" pairs returned\n");
    Check(countsOk, "Process status and output counts");
    // Everything but the reserve and what is still inside the filter bank comes back.
    Check(returned >= delivered - kReservePairs - kFilterBankDelayPairs - 512,
          "Process returns the stream");

    for (int channel = 0; channel < 2; ++channel) {
        int peak = -1;
        float peakValue = 0.0f;
        for (int j = 0; j < returned; ++j) {
            float v = Abs(static_cast<float>(streamOut[2 * j + channel]));
            if (v > peakValue) {
                peakValue = v;
                peak = j;
            }
        }
        CheckEqual(peak - kImpulsePair, kDelayPairs,
                   channel == 0 ? "impulse delay, channel 0" : "impulse delay, channel 1");
    }
}

// ---- The checks, through slot numbers. ----
void CheckBySlot(PelvarAPI* (*factory)(PelvarAPI*)) {
    void* object = factory(nullptr);
    Check(object != nullptr, "GetPelvarDLL creates an engine");
    if (!object) return;
    SlotEngine engine(object);

    CheckEqual(engine.Init(1, 16, 48000), PELVAR_E_FAIL, "Init mono");
    CheckEqual(engine.Init(2, 8, 44100), PELVAR_E_FAIL, "Init 8 bits");
    CheckEqual(engine.Init(2, 16, 32000), PELVAR_E_FAIL, "Init 32000 Hz");
    CheckEqual(engine.Init(2, 16, 48000), PELVAR_S_OK, "Init 48000 Hz");
    float seconds = 0.0f;
    CheckEqual(engine.GetFrameDuration(&seconds), PELVAR_S_OK, "GetFrameDuration");
    Check(Abs(seconds - 1024.0f / 48000.0f) < 1e-7f, "frame duration at 48000 Hz");
    CheckEqual(engine.Init(2, 16, 44100), PELVAR_S_OK, "Init 44100 Hz");
    CheckEqual(engine.GetFrameDuration(&seconds), PELVAR_S_OK, "GetFrameDuration");
    Check(Abs(seconds - 1024.0f / 44100.0f) < 1e-7f, "frame duration at 44100 Hz");

    CheckEqual(engine.Reserved1(1, 2, 3), PELVAR_E_FAIL, "Reserved1");
    CheckEqual(engine.Reserved2(1, 2, 3, 4, 5), PELVAR_S_OK, "Reserved2");

    float level = -1.0f;
    CheckEqual(engine.SetLevel(0.25f), PELVAR_S_OK, "SetLevel");
    CheckEqual(engine.GetLevel(&level), PELVAR_S_OK, "GetLevel");
    Check(level == 0.25f, "GetLevel reads back the level");

    int32_t mode = -1;
    CheckEqual(engine.SetMode(PELVAR_MODE_AUTO_CAPTURE), PELVAR_S_OK, "SetMode 2");
    CheckEqual(engine.GetMode(&mode), PELVAR_S_OK, "GetMode");
    CheckEqual(mode, PELVAR_MODE_AUTO_CAPTURE, "GetMode after SetMode 2");
    CheckEqual(engine.SetMode(3), PELVAR_S_OK, "SetMode 3");
    CheckEqual(engine.GetMode(&mode), PELVAR_S_OK, "GetMode");
    CheckEqual(mode, PELVAR_MODE_AUTO_CAPTURE, "SetMode 3 is ignored");
    CheckEqual(engine.SetMode(PELVAR_MODE_STANDARD), PELVAR_S_OK, "SetMode 0");

    CheckEqual(engine.SetTimeBase(0), PELVAR_E_FAIL, "SetTimeBase without a schedule");
    ScheduleSegment segments[2] = {{0, 0, 5, 5, 0.5f, 0}, {0, 5, 10, 5, 0.75f, 0}};
    const ScheduleSegment* segmentsAddress = segments;
    CheckEqual(engine.SetSchedule(2, &segmentsAddress), PELVAR_S_OK, "SetSchedule");
    CheckEqual(engine.SetTimeBase(10000000), PELVAR_S_OK, "SetTimeBase with a schedule");
    CheckEqual(engine.SetSchedule(0, nullptr), PELVAR_S_OK, "SetSchedule removing it");
    CheckEqual(engine.SetTimeBase(0), PELVAR_E_FAIL, "SetTimeBase after removal");

    CheckEqual(engine.SetLevel(0.0f), PELVAR_S_OK, "SetLevel 0");
    StreamImpulse(engine, 512, "512-pair blocks at 44100 Hz");
    CheckEqual(engine.Reset(), PELVAR_S_OK, "Reset");
    StreamImpulse(engine, 300, "300-pair blocks after Reset");
    CheckEqual(engine.Init(2, 16, 48000), PELVAR_S_OK, "Init 48000 Hz again");
    CheckEqual(engine.SetLevel(0.0f), PELVAR_S_OK, "SetLevel 0");
    StreamImpulse(engine, 512, "512-pair blocks at 48000 Hz");

    CheckEqual(engine.Uninit(), PELVAR_S_OK, "Uninit");
    // Slot 0 with bit 0 set destroys the engine and frees it, returning its address.
    Check(engine.DeletingDestructor(1u) == object, "deleting destructor returns the address");
}

// ---- The same interface through the public header, as a host built with Microsoft's compiler
// sees it (virtual destructor in slot 0). ----
void CheckThroughHeader() {
    PelvarAPI* engine = GetPelvarDLL(nullptr);
    Check(engine != nullptr, "GetPelvarDLL creates an engine");
    if (!engine) return;
    CheckEqual(engine->Init(2, 16, 48000), PELVAR_S_OK, "header: Init");
    CheckEqual(engine->SetLevel(0.5f), PELVAR_S_OK, "header: SetLevel");
    float level = 0.0f;
    CheckEqual(engine->GetLevel(&level), PELVAR_S_OK, "header: GetLevel");
    Check(level == 0.5f, "header: GetLevel reads back the level");
    CheckEqual(engine->Reserved1(0, 0, 0), PELVAR_E_FAIL, "header: Reserved1");
    CheckEqual(engine->SetTimeBase(0), PELVAR_E_FAIL, "header: SetTimeBase");
    int32_t count = -1;
    CheckEqual(engine->Process(streamIn, blockOut, 512 * 4, 0, &count), PELVAR_S_OK,
               "header: Process");
    CheckEqual(count, 0, "header: first block returns nothing");
    delete engine;  // slot 0 with flags 1
}

// ---- A host's own class derived from the interface, built against the import library: its
// constructors, assignment and destructor call the DLL's members under Microsoft's names. ----
class HostSide final : public PelvarAPI {
public:
    explicit HostSide(int32_t tag) : tag_(tag) {}
    HostSide(const HostSide& other) : PelvarAPI(other), tag_(other.tag_ + 1) {}
    HostSide& operator=(const HostSide& other) {
        PelvarAPI& base = PelvarAPI::operator=(other);
        Check(&base == this, "PelvarAPI::operator= returns the object");
        tag_ = other.tag_;
        return *this;
    }
    ~HostSide() override {}

    int32_t Init(int32_t, int32_t, int32_t) override { return tag_; }
    int32_t Uninit() override { return 0; }
    int32_t Reset() override { return 0; }
    int32_t Process(const int16_t*, int16_t*, int32_t, int64_t, int32_t*) override { return 0; }
    int32_t Reserved1(int32_t, int32_t, int32_t) override { return 0; }
    int32_t SetLevel(float) override { return 0; }
    int32_t SetMode(int32_t) override { return 0; }
    int32_t GetLevel(float*) override { return 0; }
    int32_t GetMode(int32_t*) override { return 0; }
    int32_t Reserved2(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int32_t GetFrameDuration(float*) override { return 0; }
    int32_t SetSchedule(int32_t, const ScheduleSegment* const*) override { return 0; }
    int32_t SetTimeBase(int64_t) override { return 0; }

private:
    int32_t tag_;
};

// Keeps the optimizer from seeing through the objects' types.
PelvarAPI* volatile opaque = nullptr;

void CheckHostDerivedClass() {
    HostSide first(7);
    opaque = &first;
    CheckEqual(opaque->Init(0, 0, 0), 7, "host class: its own operation after construction");
    HostSide second(first);
    opaque = &second;
    CheckEqual(opaque->Init(0, 0, 0), 8, "host class: its own operation after copying");
    second = first;
    CheckEqual(opaque->Init(0, 0, 0), 7, "host class: its own operation after assignment");
}  // both destructors call the DLL's

}  // namespace

// Only the host class's deleting destructors refer to these; its objects live on the stack.
void operator delete(void*) noexcept {
    Check(false, "operator delete called");
}
void operator delete(void*, decltype(sizeof 0)) noexcept {
    Check(false, "operator delete called");
}

extern "C" void HostMain() {
    // The factory through the import library and through run-time lookup: the same function.
    void* library = LoadLibraryA("pelvar.dll");
    Check(library != nullptr, "LoadLibrary pelvar.dll");
    auto lookedUp =
        library
            ? reinterpret_cast<PelvarAPI* (*)(PelvarAPI*)>(GetProcAddress(library, "GetPelvarDLL"))
            : nullptr;
    Check(lookedUp != nullptr, "GetPelvarDLL exported under its plain name");
    Check(lookedUp == &GetPelvarDLL, "run-time lookup finds the imported factory");

    if (lookedUp) {
        // A non-null argument comes back unchanged and nothing is created.
        PelvarAPI* existing = reinterpret_cast<PelvarAPI*>(&failures);
        Check(lookedUp(existing) == existing, "GetPelvarDLL returns an existing engine");
        // An engine made through the looked-up factory, deleted at once through slot 0.
        PelvarAPI* made = lookedUp(nullptr);
        Check(made != nullptr, "GetPelvarDLL creates an engine");
        if (made) SlotEngine(made).DeletingDestructor(1u);
    }
    if (failures == 0) {
        CheckBySlot(&GetPelvarDLL);
        CheckThroughHeader();
        CheckHostDerivedClass();
    }
    if (library) FreeLibrary(library);

    if (failures == 0) Print("conformance host: all checks passed\n");
    // Capped well below the statuses a Unix shell reads as deaths by signal.
    ExitProcess(static_cast<unsigned int>(failures < 100 ? failures : 100));
}
