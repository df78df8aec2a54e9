// Pelvar: real-time noise reduction for stereo 16-bit PCM.
//
// This is the one header a host includes. The library exports exactly two things: the abstract
// interface PelvarAPI and the factory GetPelvarDLL. Everything else stays inside the library.
//
// Call order, per stream:
//   1. PelvarAPI* engine = GetPelvarDLL(nullptr);   // null when no memory is available
//   2. engine->Init(2, 16, 44100 or 48000);         // E_FAIL for any other format
//   3. engine->SetLevel(0.5f);                      // strength 0..1; optionally SetMode,
//                                                   // SetSchedule + SetTimeBase
//   4. engine->Process(in, out, byteCount, 0, &pairsOut) for consecutive blocks of any size
//   5. engine->Reset() after a seek; Init again to change the rate
//   6. PelvarDestroy(engine) (or `delete engine` where the destructor is virtual, see below)
//
// Ownership: the host owns the engine and deletes it; the library keeps no list of engines.
// Calls on one engine must not overlap; different engines share nothing and may run on
// different threads at once. The library starts no threads, takes no locks, allocates only in
// the factory, Init and (when a block outgrows the rings) Process, and reads no files.
//
// Delay: counted in content, the j-th pair returned after Init or Reset is the processed input
// pair j - 674, whatever the block sizes (the first 674 pairs are silence after Init and the
// end of the previous stream after Reset). Process returns nothing while 512 or fewer
// processed pairs are queued, so with 512-pair blocks the first four calls return 0 pairs and
// every later call returns 512: a host that plays each call's output in that call's time slot
// hears every sample 2722 pairs late (61.7 ms at 44100 Hz, 56.7 ms at 48000 Hz).
//
// Refusals: Init (unsupported format or no memory), Reserved1 (always) and SetTimeBase (no
// schedule) refuse by contract. Process also refuses (E_FAIL, 0 pairs stored) on an engine
// without stream buffers, on bad arguments and when its rings cannot grow; SetLevel refuses a
// NaN; SetSchedule refuses an unusable schedule; the Get* queries refuse a null pointer. A
// refusal changes nothing (a refused Init leaves the engine without stream buffers).
#ifndef PELVAR_PELVAR_H
#define PELVAR_PELVAR_H

#ifndef __cplusplus
#error "pelvar.h is a C++ header; C hosts use pelvar_c.h"
#endif

#include <stdint.h>

#if defined(_WIN32)
#if defined(PELVAR_BUILDING_LIBRARY) && !defined(_MSC_VER)
// GCC would also export the type information of every polymorphic class compiled in a file
// that sees a dllexport class; the DLL's exports are listed in its .def file instead.
#define PELVAR_EXPORT
#elif defined(PELVAR_BUILDING_LIBRARY)
#define PELVAR_EXPORT __declspec(dllexport)
#elif defined(PELVAR_STATIC)
#define PELVAR_EXPORT
#else
#define PELVAR_EXPORT __declspec(dllimport)
#endif
#else
#define PELVAR_EXPORT __attribute__((visibility("default")))
#endif

// Windows hosts are built with Microsoft's compiler, whose vtable gives a virtual destructor a
// single slot (the scalar deleting destructor, taking a flags word whose bit 0 means "free the
// memory too"). GCC and clang in GNU mode would give it two slots and shift every operation by
// one. A GNU-mode Windows build therefore declares that slot by hand, so that the DLL and every
// host agree on slot numbers.
#if defined(_WIN32) && !defined(_MSC_VER)
#define PELVAR_EXPLICIT_DELETING_DESTRUCTOR 1
#else
#define PELVAR_EXPLICIT_DELETING_DESTRUCTOR 0
#endif

// Status values. Every operation returns one of these two and nothing else.
static const int32_t PELVAR_S_OK = 0;
static const int32_t PELVAR_E_FAIL = (int32_t)0x80004005u;
#ifndef E_FAIL
// Platform headers may already define E_FAIL with the same value; ours then steps aside.
#define E_FAIL PELVAR_E_FAIL
#endif

// Modes accepted by SetMode. Any other value is ignored.
enum PelvarMode {
    PELVAR_MODE_STANDARD = 0,      // noise profile averaged over 4 noise frames, smoothed gains
    PELVAR_MODE_LOW_CUT = 1,       // as standard, plus a strength-dependent cut below about 550 Hz
    PELVAR_MODE_AUTO_CAPTURE = 2,  // as standard, plus a noise profile captured from quiet passages
    PELVAR_MODE_PLAIN = 4,         // latest noise frame only, no smoothing across subbands
    PELVAR_MODE_TRACKED = 8        // per-subband noise tracking for coloured noise (fans, hum,
                                   // rumble, rooms, babble); Init returns to mode 0
};

// Delays every host can rely on, at 44100 and 48000 Hz and for any block sizes.
// The content delay: the j-th pair returned after Init or Reset is the processed input pair
// j - PELVAR_DELAY_PAIRS.
static const int32_t PELVAR_DELAY_PAIRS = 674;
// The most pairs the returned stream can fall behind the delivered one, over any sequence of
// block sizes (blocks of 2560 then 511 pairs reach it). A host that must return as many pairs
// as it takes primes its output with this many silent pairs and never runs dry.
static const int32_t PELVAR_MAX_HOLDBACK_PAIRS = 2559;
// The constant latency of such a host: the priming plus the content delay (3233 pairs).
static const int32_t PELVAR_STREAM_LATENCY_PAIRS = PELVAR_MAX_HOLDBACK_PAIRS + PELVAR_DELAY_PAIRS;

// One segment of a strength schedule, in the host's memory layout (24 bytes, ABI).
// Times are whole seconds of schedule time; only the first segment's `length` is used.
struct ScheduleSegment {
    int32_t reserved0;  // copied, never read
    int32_t begin;      // start of the segment, seconds
    int32_t end;        // end of the segment, seconds
    int32_t length;     // duration of every segment, seconds (first segment's value is used)
    float level;        // schedule level at the segment's centre, 0..1
    int32_t reserved1;  // copied, never read
};

static_assert(sizeof(ScheduleSegment) == 24, "hosts hand us arrays of it: its layout is ABI");

class PELVAR_EXPORT PelvarAPI {
public:
    PelvarAPI();
    PelvarAPI(const PelvarAPI& other);
    PelvarAPI& operator=(const PelvarAPI& other);  // copies nothing, returns *this

#if PELVAR_EXPLICIT_DELETING_DESTRUCTOR
    // Slot 0, as Microsoft's compiler lays out a virtual destructor: destroys the engine and,
    // when bit 0 of `flags` is set, frees its memory. Returns the engine's address.
    // Hosts built with GCC or clang for Windows call PelvarDestroy(engine) instead of delete.
    virtual void* DeletingDestructor(unsigned int flags) = 0;
#else
    // Slot 0: `delete engine` destroys the engine and everything it owns.
    virtual ~PelvarAPI();
#endif

    // Slot 1. Accepts 2 channels, 16 bits, 44100 or 48000 Hz; E_FAIL otherwise (the engine
    // is then without stream buffers and must not be given audio until an Init succeeds).
    virtual int32_t Init(int32_t channels, int32_t bitsPerSample, int32_t sampleRate) = 0;
    // Slot 2. Frees the stream buffers. Always 0.
    virtual int32_t Uninit() = 0;
    // Slot 3. Restarts the stream positions after a seek; keeps format, level, mode, schedule.
    virtual int32_t Reset() = 0;
    // Slot 4. Takes in all byteCount / 4 pairs of `input` (interleaved, channel 0 first; a
    // trailing partial pair is ignored) and writes the processed pairs that are ready to
    // `output`, which must have room for as many pairs as the input holds and may be the input
    // buffer itself (the block is taken in whole before anything is written). Stores the number
    // of pairs written in *outCount (pairs, not bytes). `timestamp` (100 ns units) is accepted and
    // has no effect. A block of more than a quarter second makes the rings grow (the only
    // allocation while streaming; the stream goes on unbroken). E_FAIL, with *outCount 0 and
    // nothing taken, before a successful Init, for a negative byteCount, a null input with
    // byteCount > 0, a null output or outCount, or when the rings cannot grow. Process runs
    // in its own floating-point state (exceptions masked, round to nearest, subnormals flushed)
    // and gives the caller's control state back before it returns.
    virtual int32_t Process(const int16_t* input, int16_t* output, int32_t byteCount,
                            int64_t timestamp, int32_t* outCount) = 0;
    // Slot 5. Reserved: always E_FAIL.
    virtual int32_t Reserved1(int32_t a, int32_t b, int32_t c) = 0;
    // Slot 6. Strength 0..1 (values outside are clamped by the denoisers; NaN is refused).
    virtual int32_t SetLevel(float level) = 0;
    // Slot 7. One of PelvarMode; other values are ignored. Init resets the analyzer side to
    // mode 0, so set the mode after every Init.
    virtual int32_t SetMode(int32_t mode) = 0;
    // Slot 8. The strength currently in effect (clamped to 0..1): the last SetLevel's or the
    // last processed block's, whichever came later.
    virtual int32_t GetLevel(float* level) = 0;
    // Slot 9. 0, 1, 2 or 8 (modes 0 and 4 both read back as 0).
    virtual int32_t GetMode(int32_t* mode) = 0;
    // Slot 10. Reserved: always 0.
    virtual int32_t Reserved2(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) = 0;
    // Slot 11. The analysis frame length in seconds, 1024 / rate.
    virtual int32_t GetFrameDuration(float* seconds) = 0;
    // Slot 12. Replaces the strength schedule with a copy of `count` segments read through
    // *segments (the address of the host's pointer to its array), or removes it when
    // `segments` is null. The host's array may be reused at once. E_FAIL, with the current
    // schedule kept, for count < 1, a first length <= 0, a non-finite level, or no memory.
    // The strength then is hostLevel - 0.5 + the schedule's level, within 0.001..1.
    virtual int32_t SetSchedule(int32_t count, const ScheduleSegment* const* segments) = 0;
    // Slot 13. Schedule time starts again at stream time `time` (100 ns units). E_FAIL when no
    // schedule is set.
    virtual int32_t SetTimeBase(int64_t time) = 0;

protected:
#if PELVAR_EXPLICIT_DELETING_DESTRUCTOR
    ~PelvarAPI();  // not virtual here: slot 0 above stands for it
#endif
};

// Returns `existing` unchanged when it is not null. Otherwise creates a new engine and returns
// it, or null when no memory is available. The caller owns the engine.
extern "C" PELVAR_EXPORT PelvarAPI* GetPelvarDLL(PelvarAPI* existing);

// Destroys an engine made by GetPelvarDLL, whatever the compiler's vtable layout.
inline void PelvarDestroy(PelvarAPI* engine) {
    if (!engine) return;
#if PELVAR_EXPLICIT_DELETING_DESTRUCTOR
    engine->DeletingDestructor(1u);
#else
    delete engine;
#endif
}

#endif  // PELVAR_PELVAR_H
