// The input's and the output's spectrograms, one above the other in one PNG picture, on the
// same time, frequency and dB scales. Both streams are analysed while the file is processed:
// 1024-sample Hann-windowed frames, transformed with the project's real FFT, the power
// averaged over the channels and over the frames that fall into each pixel column, so memory
// stays at one picture's worth whatever the file's length.
#ifndef PELVAR_TOOLS_SPECTROGRAM_H
#define PELVAR_TOOLS_SPECTROGRAM_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Image.h"

namespace pelvar_tool {

constexpr int kSpectrogramFrame = 1024;
constexpr int kPlotWidth = 800;   // pixel columns of time
constexpr int kPlotHeight = 256;  // pixel rows of frequency, 0 Hz to half the rate
// A total length for streams whose length is not known before their end (some Ogg files, any
// file read through a pipe).
constexpr int64_t kUnknownLength = -1;

// Power spectra of one stream, gathered into kPlotWidth × kPlotHeight cells. With a known
// length each column covers a fixed share of it. Without one, columns start narrow and, each
// time the stream outgrows them, neighbours are merged in pairs (and the hop doubled, up to
// half a frame); Finish() spreads the columns used over the width. Memory is one picture's
// worth either way.
class SpectrogramTrack {
public:
    // `hop` is the first hop for an unknown length.
    SpectrogramTrack(int channels, int64_t totalFrames, int hop);

    // `samples`: interleaved floats in 16-bit scale.
    void Add(const float* samples, size_t frames);
    // Analyses the last, partial frame (padded with zeros) and fills empty columns.
    void Finish();
    // Level of a cell in dB relative to a full-scale sine.
    float LevelDb(int column, int row) const;
    float PeakDb() const;
    // Frames added so far: the stream's length once it has ended.
    int64_t FramesSeen() const { return framesSeen; }

private:
    void AnalyzeFrame();
    int ColumnOf(int64_t centre);  // merges columns first when an unknown length outgrows them
    void MergeColumnPairs();
    void SpreadOverWidth();

    int channels;
    int64_t totalFrames;  // kUnknownLength when not known
    int hop;
    int64_t columnFrames = 0;  // unknown length: stream frames per column
    int64_t framesSeen = 0;
    int64_t frameStart = 0;  // stream position of the frame being gathered
    int fill = 0;
    std::vector<float> frames;  // per channel, kSpectrogramFrame samples
    std::array<float, kSpectrogramFrame> window{};
    std::array<float, kSpectrogramFrame> data{};
    std::array<float, kSpectrogramFrame> table{};
    std::array<int32_t, kSpectrogramFrame> work{};
    std::vector<double> power;  // column-major, kPlotHeight per column
    std::vector<int> counts;    // frames per column
};

class Spectrogram {
public:
    // `totalFrames` may be kUnknownLength; the time axis then follows the frames added.
    Spectrogram(int rateHz, int channels, int64_t totalFrames);

    void AddInput(const float* samples, size_t frames) { input.Add(samples, frames); }
    void AddOutput(const float* samples, size_t frames) { output.Add(samples, frames); }

    // Renders both tracks with their titles. Throws ToolError (I/O) when writing fails.
    Image Render(const std::string& inputTitle, const std::string& outputTitle);

private:
    int rateHz;
    int64_t totalFrames;
    SpectrogramTrack input;
    SpectrogramTrack output;
};

// Colour for a level between 0 (floor of the scale) and 1 (top).
Rgb LevelColour(float position);

}  // namespace pelvar_tool

#endif
