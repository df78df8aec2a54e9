// The spectrogram's numbers, before they become colours: a tone must land in its frequency row
// at its level, and at its time in the columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/pelvar/Spectrogram.h"

namespace {

using pelvar_tool::kPlotHeight;
using pelvar_tool::kPlotWidth;
using pelvar_tool::kUnknownLength;
using pelvar_tool::SpectrogramTrack;

constexpr double kPi = 3.14159265358979323846;

// At 48000 Hz: silence for the first half, then a tone of `amplitude` (full scale 32768), in
// blocks of `block` frames. `totalFrames` is told to the track, or kUnknownLength.
SpectrogramTrack ToneInSecondHalf(double hz, double amplitude, int channels, int frames = 48000,
                                  int64_t totalFrames = 48000, int block = 48000) {
    const int rate = 48000;
    SpectrogramTrack track(channels, totalFrames, 32);
    std::vector<float> samples(static_cast<size_t>(frames) * channels, 0.0f);
    for (int i = frames / 2; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[static_cast<size_t>(i) * channels + c] =
                static_cast<float>(amplitude * std::sin(2 * kPi * hz * i / rate));
    for (int at = 0; at < frames; at += block)
        track.Add(&samples[static_cast<size_t>(at) * channels], std::min(block, frames - at));
    track.Finish();
    return track;
}

TEST(SpectrogramTrack, ToneLandsInItsRowAtItsLevel) {
    struct Case {
        double hz;
        double amplitude;
        int channels;
    };
    // Rows span 0..24 kHz in 256 steps of 93.75 Hz; a half-scale tone is -6 dB.
    for (const Case& c :
         {Case{3000.0, 16384.0, 1}, Case{750.0, 16384.0, 2}, Case{15000.0, 1638.4, 1}}) {
        SCOPED_TRACE(c.hz);
        const SpectrogramTrack track = ToneInSecondHalf(c.hz, c.amplitude, c.channels);
        const int column = kPlotWidth * 3 / 4;
        int loudest = 0;
        for (int row = 1; row < kPlotHeight; ++row)
            if (track.LevelDb(column, row) > track.LevelDb(column, loudest)) loudest = row;
        EXPECT_EQ(loudest, static_cast<int>(c.hz / 93.75));
        // A sine of amplitude a is 20 log10(a / 32768) dB. These tones sit on a bin; the row
        // averages it with its neighbour, which the Hann window fills to a quarter of its power:
        // 2.0 dB below the tone's level (measured -8.06 for a -6.02 dB tone).
        const double expected = 20.0 * std::log10(c.amplitude / 32768.0) - 2.04;
        EXPECT_NEAR(track.LevelDb(column, loudest), expected, 0.2);
        // The silent first half stays at the floor.
        EXPECT_LT(track.LevelDb(kPlotWidth / 4, loudest), -200.0f);
    }
}

// A stream whose length is known only at its end (an Ogg through a pipe) is drawn over the
// whole width as one of known length is: the tone starts half-way across, whatever the length.
TEST(SpectrogramTrack, UnknownLengthSpreadsOverTheWidth) {
    const int row = static_cast<int>(3000.0 / 93.75);
    for (int seconds : {1, 20, 300}) {
        SCOPED_TRACE(seconds);
        const int frames = 48000 * seconds;
        const SpectrogramTrack track =
            ToneInSecondHalf(3000.0, 16384.0, 1, frames, kUnknownLength, 4096);
        EXPECT_EQ(track.FramesSeen(), frames);
        // A 1024-frame analysis frame smears the edge over up to 16 columns of a 1 s stream.
        EXPECT_LT(track.LevelDb(kPlotWidth / 2 - 20, row), -200.0f);
        EXPECT_NEAR(track.LevelDb(kPlotWidth / 2 + 20, row), -8.06, 0.3);
        EXPECT_NEAR(track.LevelDb(kPlotWidth - 1, row), -8.06, 0.3);
        EXPECT_LT(track.LevelDb(0, row), -200.0f);
    }
}

}  // namespace
