// Construction, format setup and teardown, strength and schedule, modes and queries. The
// streaming itself is in NoiseReducerProcess.cpp.
#include "engine/NoiseReducer.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/Schedule.h"
#include "fft/Fft.h"

namespace pelvar {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Analyzer mode words and denoiser flags of the host modes.
struct ModeSetting {
    int32_t hostMode;
    int32_t analyzerWord;
    bool restartCapture;
    int32_t denoiserFlags;
};
constexpr ModeSetting kModeSettings[] = {
    {PELVAR_MODE_STANDARD, 1, false, MODE_SMOOTH},
    {PELVAR_MODE_LOW_CUT, 3, false, MODE_SMOOTH | MODE_LOW_CUT},
    {PELVAR_MODE_AUTO_CAPTURE, 5, true, MODE_SMOOTH},
    {PELVAR_MODE_PLAIN, 0, false, 0},
    {PELVAR_MODE_TRACKED, 1, false, MODE_SMOOTH | MODE_TRACKED},
};
constexpr int32_t kAnalyzerWordStandard = 1;
constexpr int32_t kAnalyzerWordLowCut = 3;
constexpr int32_t kAnalyzerWordAutoCapture = 5;

bool IsSupportedFormat(int32_t channels, int32_t bitsPerSample, int32_t sampleRate) {
    return channels == kChannels && bitsPerSample == kBitsPerSample &&
           (sampleRate == 44100 || sampleRate == 48000);
}

}  // namespace

NoiseReducer::NoiseReducer(const KernelTable& table) : kernels(&table) {
    // The member initialisers have constructed the analyzers, then the denoisers, set the
    // default format and zeroed every array and ring pointer. The window is the periodic
    // Hamming form (denominator 1024), so that overlapping frames add up evenly.
    for (int32_t c = 0; c < kChannels; ++c) {
        analyzers[c].SetKernels(table);
        denoisers[c].SetKernels(table);
    }
    for (int32_t i = 0; i < kFrameLength; ++i) {
        window[i] = static_cast<float>(0.54 - 0.46 * std::cos(2.0 * kPi * i / kFrameLength));
    }
}

NoiseReducer::~NoiseReducer() {
    schedule.reset();
    scheduleCount = 0;
    NoiseReducer::Uninit();
}

#if PELVAR_EXPLICIT_DELETING_DESTRUCTOR
void* NoiseReducer::DeletingDestructor(unsigned int flags) {
    this->~NoiseReducer();
    if (flags & 1u) {
        // The factory allocated with the nothrow form of operator new, over-aligned or not.
#ifdef __STDCPP_DEFAULT_NEW_ALIGNMENT__
        if constexpr (alignof(NoiseReducer) > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
            ::operator delete(this, std::align_val_t(alignof(NoiseReducer)));
        } else {
            ::operator delete(this);
        }
#else
        ::operator delete(this);
#endif
    }
    return this;
}
#endif

void NoiseReducer::FreeRings() {
    for (int32_t c = 0; c < kChannels; ++c) {
        inRing[c] = nullptr;
        inRingStorage[c].reset();
        outRing[c].reset();
    }
}

int32_t NoiseReducer::Init(int32_t newChannels, int32_t newBits, int32_t newRate) {
    Uninit();
    if (!IsSupportedFormat(newChannels, newBits, newRate)) return E_FAIL;

    // Half a second of samples, a multiple of 4 so that every 512-sample block handed to the
    // denoisers stays on a 16-byte boundary.
    const int32_t capacity = static_cast<int32_t>(newRate * 0.5) & ~3;
    std::unique_ptr<float[]> newIn[kChannels];
    std::unique_ptr<float[]> newOut[kChannels];
    for (int32_t c = 0; c < kChannels; ++c) {
        newIn[c].reset(new (std::nothrow) float[capacity + 4]());
        newOut[c].reset(new (std::nothrow) float[capacity]());
        if (!newIn[c] || !newOut[c]) return E_FAIL;
    }

    const int32_t oldChannels = channels;
    const int32_t oldBits = bitsPerSample;
    const int32_t oldRate = sampleRate;
    const int32_t oldCapacity = ringCapacity;
    channels = newChannels;
    bitsPerSample = newBits;
    sampleRate = newRate;
    frameFill = 0;
    ringCapacity = capacity;
    for (int32_t c = 0; c < kChannels; ++c) {
        inRingStorage[c] = std::move(newIn[c]);
        outRing[c] = std::move(newOut[c]);
        void* start = inRingStorage[c].get();
        std::size_t room = (static_cast<std::size_t>(capacity) + 4) * sizeof(float);
        inRing[c] = static_cast<float*>(
            std::align(16, static_cast<std::size_t>(capacity) * sizeof(float), start, room));
    }
    inRead = inWrite = outWrite = outRead = 0;
    firstFrame = 1;

    // The transform tables are built afresh here, by a transform of the zeroed buffer, so that
    // the first hop of the stream does not build them.
    std::memset(fftTable, 0, sizeof(fftTable));
    std::memset(fftWork, 0, sizeof(fftWork));
    std::memset(spectrum, 0, sizeof(spectrum));
    rdft(kFrameLength, 1, spectrum[0], fftWork, fftTable, *kernels);

    const float frameDuration = static_cast<float>(kFrameLength) / static_cast<float>(sampleRate);
    bool ready = analyzers[0].Setup(sampleRate, frameDuration);
    ready = ready && analyzers[1].Setup(sampleRate, frameDuration);
    if (!ready) {
        // Out of memory in an analyzer: back to the state of a refused format.
        analyzers[0].Release();
        analyzers[1].Release();
        FreeRings();
        channels = oldChannels;
        bitsPerSample = oldBits;
        sampleRate = oldRate;
        ringCapacity = oldCapacity;
        return E_FAIL;
    }
    analyzers[0].SetMode(kAnalyzerWordStandard);
    analyzers[1].SetMode(kAnalyzerWordStandard);
    // Init brings the tracked mode back to mode 0 (the other modes' denoiser flags persist).
    for (SubbandDenoiser& denoiser : denoisers) {
        denoiser.SetModeFlags(denoiser.ModeFlags() & ~MODE_TRACKED);
    }
    Reset();
    return 0;
}

int32_t NoiseReducer::Uninit() {
    Reset();
    analyzers[0].Release();
    analyzers[1].Release();
    FreeRings();
    return 0;
}

int32_t NoiseReducer::Reset() {
    inRead = 0;
    inWrite = 0;
    outRead = 0;
    outWrite = 0;
    warmup = 0;
    analyzers[0].ResetCapture();
    analyzers[1].ResetCapture();
    denoisers[0].RestartTracking();
    denoisers[1].RestartTracking();
    firstFrame = 1;
    return 0;
}

int32_t NoiseReducer::Reserved1(int32_t, int32_t, int32_t) {
    return E_FAIL;
}

int32_t NoiseReducer::Reserved2(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return 0;
}

int32_t NoiseReducer::SetLevel(float level) {
    // A NaN would pass every clamp and reach each gain and the 16-bit conversion.
    if (std::isnan(level)) return E_FAIL;
    hostLevel = level;
    denoisers[0].SetStrength(level);
    denoisers[1].SetStrength(level);
    return 0;
}

int32_t NoiseReducer::GetLevel(float* level) {
    if (level == nullptr) return E_FAIL;
    denoisers[0].GetStrength(level);
    return 0;
}

int32_t NoiseReducer::SetMode(int32_t mode) {
    for (const ModeSetting& setting : kModeSettings) {
        if (setting.hostMode != mode) continue;
        for (SpectrumAnalyzer& analyzer : analyzers) {
            analyzer.SetMode(setting.analyzerWord);
            if (setting.restartCapture) analyzer.ResetCapture();
        }
        denoisers[0].SetModeFlags(setting.denoiserFlags);
        denoisers[1].SetModeFlags(setting.denoiserFlags);
        return 0;
    }
    return 0;  // other values are ignored
}

int32_t NoiseReducer::GetMode(int32_t* mode) {
    if (mode == nullptr) return E_FAIL;
    const int32_t word = analyzers[0].GetMode();
    if (denoisers[0].ModeFlags() & MODE_TRACKED) {
        *mode = PELVAR_MODE_TRACKED;
    } else if (word == kAnalyzerWordLowCut) {
        *mode = PELVAR_MODE_LOW_CUT;
    } else if (word == kAnalyzerWordAutoCapture) {
        *mode = PELVAR_MODE_AUTO_CAPTURE;
    } else {
        *mode = PELVAR_MODE_STANDARD;
    }
    return 0;
}

int32_t NoiseReducer::GetFrameDuration(float* seconds) {
    if (seconds == nullptr) return E_FAIL;
    *seconds = static_cast<float>(kFrameLength) / static_cast<float>(sampleRate);
    return 0;
}

int32_t NoiseReducer::SetSchedule(int32_t count, const ScheduleSegment* const* segments) {
    if (segments == nullptr) {
        schedule.reset();
        return 0;
    }
    // Everything is checked before the current schedule is touched: a refusal leaves it in
    // place. The copy is made first, so that a count too large to allocate is refused before
    // anything is read from the host's array.
    const ScheduleSegment* source = *segments;
    if (source == nullptr || count < 1) return E_FAIL;
    std::unique_ptr<ScheduleSegment[]> copy(new (std::nothrow) ScheduleSegment[count]);
    if (!copy) return E_FAIL;
    std::memcpy(copy.get(), source, sizeof(ScheduleSegment) * static_cast<std::size_t>(count));
    if (!IsUsableSchedule(copy.get(), count)) return E_FAIL;
    schedule = std::move(copy);
    scheduleCount = count;
    return 0;
}

int32_t NoiseReducer::SetTimeBase(int64_t time) {
    if (!schedule) return E_FAIL;
    timeBase = time;
    hopCount = 0;
    return 0;
}

int32_t NoiseReducer::EvaluateSchedule(float t, float* strength) const {
    if (!schedule) {
        *strength = hostLevel;
        return E_FAIL;
    }
    const float scheduleTime = static_cast<float>(static_cast<double>(timeBase) * 1e-7 + t);
    *strength =
        ScheduledStrength(hostLevel, ScheduleLevel(schedule.get(), scheduleCount, scheduleTime));
    return 0;
}

}  // namespace pelvar
