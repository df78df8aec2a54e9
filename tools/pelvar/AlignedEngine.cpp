#include "AlignedEngine.h"

#include <algorithm>
#include <cmath>

#include "ToolError.h"

namespace pelvar_tool {

namespace {

// The zeros needed to bring every input pair back: the content delay plus the most the engine
// holds back between what it has taken and what it has returned (block sizes aside, which
// Finish() adds).
constexpr int64_t kMaxHeldPairs = PELVAR_STREAM_LATENCY_PAIRS;

// Samples arrive finite and within full scale (FloatInput.h); the clamps guard the conversion,
// which is undefined for a float outside the int16 range.
int16_t RoundTo16Bits(float value) {
    const float rounded = std::nearbyint(value);
    if (!(rounded > -32768.0f)) return -32768;
    if (rounded > 32767.0f) return 32767;
    return static_cast<int16_t>(rounded);
}

}  // namespace

AlignedEngine::AlignedEngine(int channelCount, int rateHz, const EngineSettings& settings)
    : channels(channelCount), blockPairs(settings.blockPairs) {
    inBlock.assign(static_cast<size_t>(blockPairs) * 2, 0);
    outBlock.assign(static_cast<size_t>(blockPairs) * 2, 0);
    engine = GetPelvarDLL(nullptr);
    if (!engine) throw IoError("cannot create a noise-reduction engine");
    if (engine->Init(2, 16, rateHz) != PELVAR_S_OK) {
        PelvarDestroy(engine);
        throw IoError("the engine refuses " + std::to_string(rateHz) + " Hz");
    }
    engine->SetLevel(settings.strength);
    engine->SetMode(settings.mode);  // after Init, which sets the analyzers back to mode 0
    if (!settings.schedule.empty()) {
        const ScheduleSegment* segments = settings.schedule.data();
        if (engine->SetSchedule(static_cast<int32_t>(settings.schedule.size()), &segments) !=
                PELVAR_S_OK ||
            engine->SetTimeBase(0) != PELVAR_S_OK) {
            PelvarDestroy(engine);
            throw IoError("the engine refuses the schedule");
        }
    }
}

AlignedEngine::~AlignedEngine() {
    PelvarDestroy(engine);
}

void AlignedEngine::Push(const float* samples, size_t frames, std::vector<float>& out) {
    for (size_t i = 0; i < frames; ++i) {
        const int16_t left = RoundTo16Bits(samples[i * channels]);
        const int16_t right = channels == 2 ? RoundTo16Bits(samples[i * channels + 1]) : left;
        inBlock[2 * fill] = left;
        inBlock[2 * fill + 1] = right;
        ++pairsIn;
        if (++fill == blockPairs) ProcessBlock(out);
    }
}

void AlignedEngine::Finish(std::vector<float>& out) {
    int64_t zerosFed = 0;
    while (pairsOut < pairsIn) {
        if (zerosFed > kMaxHeldPairs + 2 * static_cast<int64_t>(blockPairs))
            throw IoError("the engine returned fewer samples than it was given");
        zerosFed += blockPairs - fill;
        std::fill(inBlock.begin() + 2 * fill, inBlock.end(), 0);
        fill = blockPairs;
        ProcessBlock(out);
    }
}

void AlignedEngine::ProcessBlock(std::vector<float>& out) {
    int32_t returned = 0;
    engine->Process(inBlock.data(), outBlock.data(), fill * 4, 0, &returned);
    fill = 0;
    returned = std::max<int32_t>(0, std::min(returned, blockPairs));
    int32_t first = 0;
    if (pairsToDrop > 0) {
        first = static_cast<int32_t>(std::min<int64_t>(pairsToDrop, returned));
        pairsToDrop -= first;
    }
    // Pairs beyond the input's length are the zeros of the flush coming back.
    const int64_t wanted = pairsIn - pairsOut;
    const int32_t last = static_cast<int32_t>(std::min<int64_t>(returned, first + wanted));
    for (int32_t i = first; i < last; ++i) {
        out.push_back(outBlock[2 * i]);
        if (channels == 2) out.push_back(outBlock[2 * i + 1]);
    }
    pairsOut += last - first;
}

}  // namespace pelvar_tool
