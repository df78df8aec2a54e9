// One engine for one channel pair (or a mono channel sent through both of its channels),
// driven through the public interface only, with its delay removed: the output stream has the
// input's length and sample p of the input is at sample p of the output.
//
// The engine returns the j-th pair after Init as input pair j - PELVAR_DELAY_PAIRS, so the first
// PELVAR_DELAY_PAIRS returned pairs are dropped, and at the end zeros are fed until every input
// pair has come back. Blocks are always handed over at the same size, so the engine's rings are
// sized once, on the first call, before anything is queued.
#ifndef PELVAR_TOOLS_ALIGNEDENGINE_H
#define PELVAR_TOOLS_ALIGNEDENGINE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pelvar/pelvar.h"

namespace pelvar_tool {

struct EngineSettings {
    float strength = 0.5f;
    int32_t mode = 0;
    int32_t blockPairs = 4096;
    std::vector<ScheduleSegment> schedule;  // empty: constant strength
};

class AlignedEngine {
public:
    // `channels` is 1 or 2; rateHz 44100 or 48000. Throws ToolError (I/O) when no engine can
    // be made or it refuses the format.
    AlignedEngine(int channels, int rateHz, const EngineSettings& settings);
    ~AlignedEngine();
    AlignedEngine(const AlignedEngine&) = delete;
    AlignedEngine& operator=(const AlignedEngine&) = delete;

    // Takes `frames` interleaved frames of `channels` floats in 16-bit scale, rounds them to 16
    // bits, and appends the aligned output that is ready to `out`.
    void Push(const float* samples, size_t frames, std::vector<float>& out);
    // Ends the input: appends the rest, so that exactly as many frames came out as went in.
    void Finish(std::vector<float>& out);

private:
    void ProcessBlock(std::vector<float>& out);

    PelvarAPI* engine = nullptr;
    int channels;
    int32_t blockPairs;
    std::vector<int16_t> inBlock;   // interleaved pairs, one block
    std::vector<int16_t> outBlock;  // room for one block of returned pairs
    int32_t fill = 0;               // pairs waiting in inBlock
    int64_t pairsIn = 0;            // input pairs taken, padding excluded
    int64_t pairsOut = 0;           // aligned pairs delivered
    int64_t pairsToDrop = PELVAR_DELAY_PAIRS;
};

}  // namespace pelvar_tool

#endif
