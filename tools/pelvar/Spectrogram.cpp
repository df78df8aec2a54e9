/*
 * Builds two time-frequency pictures from streamed audio and draws them on shared axes. Add()
 * gathers overlapping frames, and AnalyzeFrame() sums each one's power spectrum into the pixel
 * column that ColumnOf() picks, counting the frames per column. Finish() turns the sums into means
 * and fills the gaps, so it runs once, after the last Add() and before levels are read. Render()
 * does that for both tracks, then derives one colour scale from their common peak and paints the
 * panels, axes and colour bars.
 */
#include "Spectrogram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "BitmapFont.h"
#include "fft/Fft.h"

namespace pelvar_tool {

namespace {

constexpr int kBins = kSpectrogramFrame / 2;  // bin k stands for k × rate / 1024 Hz
constexpr float kRangeDb = 90.0f;             // dB shown from the top of the scale down
constexpr double kPi = 3.14159265358979323846;
// A full-scale sine (amplitude 32768 in 16-bit scale) gives a bin magnitude of 32768 times
// the window's sum over two, 256 for a 1024-sample Hann window: that is 0 dB.
constexpr double kFullScaleMagnitude = 32768.0 * kSpectrogramFrame / 4.0;
// Keeps log10 finite for a cell without any power; such a cell comes out near -438 dB, far below
// the scale.
constexpr double kFloorPower = 1e-30;

// Layout of the picture, in pixels.
constexpr int kScale = 2;  // font pixels are 2 × 2
constexpr int kTextHeight = kGlyphHeight * kScale;
constexpr int kLeft = 110;        // axis title and frequency labels
constexpr int kTitleHeight = 34;  // panel title above each plot
constexpr int kGap = 16;          // between the first plot and the second title
constexpr int kBottom = 70;       // time labels and axis title
constexpr int kBarGap = 24;       // plot to colour bar
constexpr int kBarWidth = 18;
constexpr int kRight = 90;  // colour bar labels
constexpr int kTick = 6;

constexpr Rgb kBackground = {255, 255, 255};
constexpr Rgb kInk = {20, 20, 20};

// Piecewise-linear colour scale, dark for quiet, bright for loud.
struct ColourStop {
    float position;
    Rgb colour;
};
// Positions must rise strictly from 0 to 1: LevelColour() divides by the distance between
// neighbours.
constexpr ColourStop kColourStops[] = {
    {0.00f, {0, 0, 4}},       {0.15f, {30, 12, 90}},   {0.35f, {110, 25, 130}},
    {0.55f, {190, 50, 95}},   {0.75f, {245, 120, 30}}, {0.90f, {250, 200, 60}},
    {1.00f, {252, 252, 200}},
};

// A step of 1, 2 or 5 times a power of ten that gives about `wanted` ticks over `span`.
double NiceStep(double span, int wanted) {
    // Example: 60 s with 8 wanted gives raw 7.5 and power 1; 1, 2 and 5 are too small, so the step
    // is 10. The span must be above zero for the logarithm.
    const double raw = span / wanted;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= raw) return factor * power;
    return 10.0 * power;
}

std::string FormatNumber(double value, double step) {
    char text[32];
    // Just enough decimals to tell neighbouring ticks apart: a step of 0.5 gives 1, 0.05 gives 2.
    // The 1e-9 keeps a step such as 0.1 from being rounded up to an extra digit.
    const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

}  // namespace

Rgb LevelColour(float position) {
    // Levels outside the scale take the end colours. Inside, the two stops around the position are
    // mixed: 0.25 lies halfway between 0.15 and 0.35, so red becomes 30 + 80 × 0.5 = 70.
    position = std::min(std::max(position, 0.0f), 1.0f);
    for (size_t i = 1; i < std::size(kColourStops); ++i) {
        const ColourStop& low = kColourStops[i - 1];
        const ColourStop& high = kColourStops[i];
        if (position > high.position) continue;
        const float t = (position - low.position) / (high.position - low.position);
        auto mix = [t](uint8_t a, uint8_t b) {
            return static_cast<uint8_t>(std::lround(a + (b - a) * t));
        };
        return {mix(low.colour.r, high.colour.r), mix(low.colour.g, high.colour.g),
                mix(low.colour.b, high.colour.b)};
    }
    return kColourStops[std::size(kColourStops) - 1].colour;
}

// A known length is raised to at least 1 because ColumnOf() divides by it. For an unknown one,
// columns start two hops wide.
SpectrogramTrack::SpectrogramTrack(int channelCount, int64_t total, int hopLength)
    : channels(channelCount),
      totalFrames(total == kUnknownLength ? kUnknownLength : std::max<int64_t>(total, 1)),
      hop(hopLength),
      columnFrames(2 * static_cast<int64_t>(hopLength)),
      frames(static_cast<size_t>(channelCount) * kSpectrogramFrame, 0.0f),
      power(static_cast<size_t>(kPlotWidth) * kPlotHeight, 0.0),
      counts(kPlotWidth, 0) {
    // Dividing by the frame size, not by one less, makes the window sum to exactly 512, the figure
    // behind kFullScaleMagnitude.
    for (int i = 0; i < kSpectrogramFrame; ++i)
        window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * kPi * i / kSpectrogramFrame));
}

void SpectrogramTrack::Add(const float* samples, size_t count) {
    framesSeen += static_cast<int64_t>(count);
    for (size_t i = 0; i < count; ++i) {
        for (int c = 0; c < channels; ++c)
            frames[static_cast<size_t>(c) * kSpectrogramFrame + fill] = samples[i * channels + c];
        if (++fill == kSpectrogramFrame) {
            // This call may double the hop by merging columns, so the copy, fill and frameStart
            // below must all use the value it leaves. With a hop of 32, the last 992 samples move
            // to the front and 32 new ones complete the next frame.
            AnalyzeFrame();
            // Keep the overlap: the next frame starts one hop later.
            for (int c = 0; c < channels; ++c) {
                float* frame = &frames[static_cast<size_t>(c) * kSpectrogramFrame];
                std::copy(frame + hop, frame + kSpectrogramFrame, frame);
            }
            fill = kSpectrogramFrame - hop;
            frameStart += hop;
        }
    }
}

// With a known length of 480000, a centre at 240000 lands in column 400; the clamp catches a
// padded last frame whose centre lies past the end. With an unknown length and a first hop of 32,
// 800 columns of 64 frames reach to 51200; a centre there triggers one merge and lands in column
// 400.
int SpectrogramTrack::ColumnOf(int64_t centre) {
    if (totalFrames != kUnknownLength)
        return static_cast<int>(std::min<int64_t>(
            kPlotWidth - 1, std::max<int64_t>(0, centre * kPlotWidth / totalFrames)));
    while (centre / columnFrames >= kPlotWidth) MergeColumnPairs();
    return static_cast<int>(centre / columnFrames);
}

// Works in place from left to right: column c reads 2c and 2c + 1, which no earlier step has
// overwritten. The upper half is cleared once its contents have been read. Adding is right only
// while the cells still hold sums, that is, before Finish() averages them.
void SpectrogramTrack::MergeColumnPairs() {
    for (int column = 0; column < kPlotWidth; ++column) {
        double* cells = &power[static_cast<size_t>(column) * kPlotHeight];
        if (column < kPlotWidth / 2) {
            const double* first = &power[static_cast<size_t>(2 * column) * kPlotHeight];
            const double* second = first + kPlotHeight;
            for (int row = 0; row < kPlotHeight; ++row) cells[row] = first[row] + second[row];
            counts[column] = counts[2 * column] + counts[2 * column + 1];
        } else {
            std::fill(cells, cells + kPlotHeight, 0.0);
            counts[column] = 0;
        }
    }
    columnFrames *= 2;
    // Keeps about two frames per column until the hop reaches 512; wider columns then simply
    // collect more frames.
    hop = static_cast<int>(std::min<int64_t>(kSpectrogramFrame / 2, columnFrames / 2));
}

// Unknown length, at the end: the columns in use, stretched over the whole width.
void SpectrogramTrack::SpreadOverWidth() {
    const int64_t used = std::min<int64_t>(
        kPlotWidth, std::max<int64_t>(1, (framesSeen + columnFrames - 1) / columnFrames));
    // Right to left, because the source is never to the right of its target: no column is
    // overwritten before it has been read. With 400 columns used, column 799 takes 399 and column
    // 1 takes 0.
    for (int column = kPlotWidth - 1; column >= 0; --column) {
        const int source = static_cast<int>(column * used / kPlotWidth);
        if (source == column) continue;
        std::copy_n(&power[static_cast<size_t>(source) * kPlotHeight], kPlotHeight,
                    &power[static_cast<size_t>(column) * kPlotHeight]);
        counts[column] = counts[source];
    }
}

void SpectrogramTrack::AnalyzeFrame() {
    const int column = ColumnOf(frameStart + kSpectrogramFrame / 2);
    double* cells = &power[static_cast<size_t>(column) * kPlotHeight];
    for (int c = 0; c < channels; ++c) {
        const float* frame = &frames[static_cast<size_t>(c) * kSpectrogramFrame];
        // Windowed into a scratch array, since the transform works in place and the raw samples
        // are still needed for the overlap.
        for (int i = 0; i < kSpectrogramFrame; ++i) data[i] = frame[i] * window[i];
        pelvar::rdft(kSpectrogramFrame, 1, data.data(), work.data(), table.data());
        for (int k = 0; k < kBins; ++k) {
            const double re = data[2 * k];
            const double im = k == 0 ? 0.0 : data[2 * k + 1];  // data[1] holds the Nyquist bin
            // Two neighbouring bins share a row: 0 and 1 go to row 0, 510 and 511 to row 255.
            cells[k * kPlotHeight / kBins] += (re * re + im * im) / channels;
        }
    }
    ++counts[column];
}

void SpectrogramTrack::Finish() {
    // After a full frame the buffer still holds kSpectrogramFrame - hop samples that were already
    // analysed, so only more than that is new. A frameStart of 0 means that no frame was ever
    // completed, and then whatever there is counts, unless the stream was empty.
    if (fill > kSpectrogramFrame - hop || frameStart == 0) {
        for (int c = 0; c < channels; ++c) {
            float* frame = &frames[static_cast<size_t>(c) * kSpectrogramFrame];
            std::fill(frame + fill, frame + kSpectrogramFrame, 0.0f);
        }
        if (fill > 0) AnalyzeFrame();
        fill = 0;
    }
    constexpr int kBinsPerRow = kBins / kPlotHeight;
    for (int column = 0; column < kPlotWidth; ++column) {
        if (counts[column] == 0) continue;
        for (int row = 0; row < kPlotHeight; ++row)
            power[static_cast<size_t>(column) * kPlotHeight + row] /=
                static_cast<double>(counts[column]) * kBinsPerRow;
        // From here on the count only marks the column as filled. A column with 3 frames has had
        // its sums divided by 3 × 2 bins.
        counts[column] = 1;
    }
    if (totalFrames == kUnknownLength) SpreadOverWidth();
    // Short files have fewer frames than columns: repeat the nearest analysed column.
    int source = -1;
    // Leading gaps take the first analysed column, later ones the last analysed column to their
    // left: with only 5 and 9 filled, 0 to 4 and 6 to 8 copy 5, and 10 onwards copy 9.
    for (int column = 0; column < kPlotWidth && source < 0; ++column)
        if (counts[column] != 0) source = column;
    if (source < 0) return;  // nothing analysed: the picture shows the floor
    for (int column = 0; column < kPlotWidth; ++column) {
        if (counts[column] != 0) {
            source = column;
        } else {
            std::copy_n(&power[static_cast<size_t>(source) * kPlotHeight], kPlotHeight,
                        &power[static_cast<size_t>(column) * kPlotHeight]);
        }
    }
}

// Meaningful after Finish(), when the cells hold mean power rather than sums.
float SpectrogramTrack::LevelDb(int column, int row) const {
    const double cell = power[static_cast<size_t>(column) * kPlotHeight + row];
    return static_cast<float>(10.0 * std::log10(std::max(cell, kFloorPower) /
                                                (kFullScaleMagnitude * kFullScaleMagnitude)));
}

float SpectrogramTrack::PeakDb() const {
    float peak = -300.0f;
    for (int column = 0; column < kPlotWidth; ++column)
        for (int row = 0; row < kPlotHeight; ++row) peak = std::max(peak, LevelDb(column, row));
    return peak;
}

namespace {

// 480000 frames give a hop of 300. The limits apply below 51200 frames (32) and above 819200
// (512); an unknown length arrives as 0 and so starts at 32.
int HopFor(int64_t totalFrames) {
    // About two frames per column, never coarser than a half-frame hop.
    const int64_t hop = totalFrames / (2 * kPlotWidth);
    return static_cast<int>(std::min<int64_t>(kSpectrogramFrame / 2, std::max<int64_t>(32, hop)));
}

}  // namespace

Spectrogram::Spectrogram(int rate, int channels, int64_t total)
    : rateHz(rate),
      totalFrames(total),
      input(channels, total, HopFor(std::max<int64_t>(total, 0))),
      output(channels, total, HopFor(std::max<int64_t>(total, 0))) {}

Image Spectrogram::Render(const std::string& inputTitle, const std::string& outputTitle) {
    // Both tracks must be finished before their peaks are compared. A peak of -12.3 dB gives a top
    // of -10 and a floor of -100; silence reports -300, which the clamp turns into a top of -200.
    input.Finish();
    output.Finish();
    // One scale for both: the loudest cell of either, rounded up to 10 dB.
    float top = std::ceil(std::max(input.PeakDb(), output.PeakDb()) / 10.0f) * 10.0f;
    top = std::min(std::max(top, -200.0f), 20.0f);
    const float floor = top - kRangeDb;

    const int panelHeight = kTitleHeight + kPlotHeight;
    const int width = kLeft + kPlotWidth + kBarGap + kBarWidth + kRight;
    const int height = panelHeight * 2 + kGap + kBottom;
    Image image(width, height, kBackground);

    // At least one frame is assumed below, so that an empty stream still gives NiceStep() a
    // positive span.
    const int64_t length = totalFrames == kUnknownLength ? input.FramesSeen() : totalFrames;
    const double seconds = static_cast<double>(std::max<int64_t>(length, 1)) / rateHz;
    const double nyquistKhz = rateHz / 2000.0;
    const double timeStep = NiceStep(seconds, 8);
    const double frequencyStep = NiceStep(nyquistKhz, 5);

    const SpectrogramTrack* tracks[2] = {&input, &output};
    const std::string* titles[2] = {&inputTitle, &outputTitle};
    for (int panel = 0; panel < 2; ++panel) {
        const int plotTop = panel * (panelHeight + kGap) + kTitleHeight;
        DrawText(image, kLeft, plotTop - kTextHeight - 10, *titles[panel], kScale, kInk);
        for (int column = 0; column < kPlotWidth; ++column)
            for (int row = 0; row < kPlotHeight; ++row) {
                const float level = tracks[panel]->LevelDb(column, row);
                // Row 0 is the lowest frequency, while picture rows count downwards, hence the
                // flip.
                image.Set(kLeft + column, plotTop + kPlotHeight - 1 - row,
                          LevelColour((level - floor) / kRangeDb));
            }
        image.Frame(kLeft - 1, plotTop - 1, kPlotWidth + 2, kPlotHeight + 2, kInk);
        // Frequency axis: ticks and labels in kHz.
        for (double khz = 0.0; khz <= nyquistKhz + 1e-9; khz += frequencyStep) {
            // The 1e-9 in the loop condition keeps the last tick when the added steps overshoot
            // slightly. With 24 kHz at the top, 10 kHz sits 106 pixels above the bottom row.
            const int y = plotTop + kPlotHeight - 1 -
                          static_cast<int>(std::lround(khz / nyquistKhz * (kPlotHeight - 1)));
            image.FillRect(kLeft - 1 - kTick, y, kTick, 1, kInk);
            const std::string label = FormatNumber(khz, frequencyStep);
            int labelTop = y - kTextHeight / 2;
            labelTop =
                std::min(std::max(labelTop, plotTop - 2), plotTop + kPlotHeight - kTextHeight + 2);
            DrawText(image, kLeft - kTick - 6 - TextWidth(label, kScale), labelTop, label, kScale,
                     kInk);
        }
        const std::string axis = "frequency (kHz)";
        DrawText(image, 12, plotTop + (kPlotHeight + TextWidth(axis, kScale)) / 2, axis, kScale,
                 kInk, TextDirection::kUp);
        // Time ticks on both plots, labels under the lower one only.
        for (double t = 0.0; t <= seconds + 1e-9; t += timeStep) {
            const int x = kLeft + static_cast<int>(std::lround(t / seconds * (kPlotWidth - 1)));
            image.FillRect(x, plotTop + kPlotHeight + 1, 1, kTick, kInk);
            if (panel == 1) {
                const std::string label = FormatNumber(t, timeStep);
                int left = x - TextWidth(label, kScale) / 2;
                // A label near the end is pulled left so that it runs at most 4 pixels past the
                // plot.
                left = std::min(left, kLeft + kPlotWidth - TextWidth(label, kScale) + 4);
                DrawText(image, left, plotTop + kPlotHeight + kTick + 6, label, kScale, kInk);
            }
        }
        // Colour bar with its dB scale beside each plot.
        const int barLeft = kLeft + kPlotWidth + kBarGap;
        for (int row = 0; row < kPlotHeight; ++row)
            image.FillRect(barLeft, plotTop + kPlotHeight - 1 - row, kBarWidth, 1,
                           LevelColour(static_cast<float>(row) / (kPlotHeight - 1)));
        image.Frame(barLeft - 1, plotTop - 1, kBarWidth + 2, kPlotHeight + 2, kInk);
        // Four labels, 30 dB apart, cover the 90 dB range, for example -100, -70, -40 and -10.
        for (float db = floor; db <= top + 1e-3f; db += 30.0f) {
            const int y =
                plotTop + kPlotHeight - 1 -
                static_cast<int>(std::lround((db - floor) / kRangeDb * (kPlotHeight - 1)));
            image.FillRect(barLeft + kBarWidth + 1, y, kTick, 1, kInk);
            int labelTop = y - kTextHeight / 2;
            labelTop =
                std::min(std::max(labelTop, plotTop - 2), plotTop + kPlotHeight - kTextHeight + 2);
            DrawText(image, barLeft + kBarWidth + kTick + 4, labelTop, FormatNumber(db, 1.0),
                     kScale, kInk);
        }
        DrawText(image, barLeft - 2, plotTop - kTextHeight - 10, "dB", kScale, kInk);
    }
    const std::string timeAxis = "time (s)";
    DrawText(image, kLeft + (kPlotWidth - TextWidth(timeAxis, kScale)) / 2,
             height - kTextHeight - 12, timeAxis, kScale, kInk);
    return image;
}

}  // namespace pelvar_tool
