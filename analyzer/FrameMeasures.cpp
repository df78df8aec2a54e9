#include "analyzer/FrameMeasures.h"

#include <cmath>

namespace pelvar {

namespace {

constexpr float kMissingRange = 1000.0f;  // range reported when no peak or no valley exists
constexpr float kNoValleyYet = 1e8f;
constexpr double kCentroidGuard = 1e-7;   // keeps the centroid of silence finite (0)
constexpr double kProminentRise = 1.5;    // natural-log rise of a prominent peak over its valley
constexpr float kProminentFloor = 10.0f;  // valley assumed before the first one is seen

}  // namespace

float MeanAbsLevel(const float* frame) {
    double sum = 0.0;
    for (int32_t i = 0; i < kAnalysisFrameLength; ++i) sum += std::fabs(frame[i]);
    return static_cast<float>(sum / kAnalysisFrameLength);
}

void MagnitudeAndPower(const float* spectrum, float* power, float* magnitude) {
    const double dc = spectrum[0];
    const double nyquist = spectrum[1];
    magnitude[0] = std::fabs(spectrum[0]);
    power[0] = static_cast<float>(dc * dc);
    power[1] = static_cast<float>(nyquist * nyquist);
    for (int32_t k = 1; k < kSpectrumBins - 1; ++k) {
        const double re = spectrum[2 * k];
        const double im = spectrum[2 * k + 1];
        const float p = static_cast<float>(re * re + im * im);
        power[2 * k] = p;
        magnitude[k] = std::sqrt(p);
    }
    // The top bin is never computed: its power slots stay as they came (zero) and its
    // magnitude is 0, which every profile inherits.
    magnitude[kSpectrumBins - 1] = 0.0f;
}

int32_t CountAutocorrPeaks(const float* r, int32_t n, float threshold, int32_t* peakLags) {
    int32_t count = 0;
    float lastValley = 0.0f;
    for (int32_t i = 3; i < n; ++i) {
        const float v = r[i];
        if (v > r[i - 2] && v > r[i - 1] && v > r[i + 1] && v > r[i + 2] && v > 0.0f) {
            if (r[i + 2] == 0.0f) break;
            if (static_cast<double>(v) - lastValley > threshold) {
                if (count < kMaxPeakLags) peakLags[count] = i;
                ++count;
            }
        }
        if (v < r[i - 2] && v < r[i - 1] && v < r[i + 1] && v < r[i + 2]) {
            if (r[i + 2] == 0.0f) break;
            lastValley = v;
        }
    }
    return count;
}

double BandCentroid(const float* magnitude, const int32_t* bandEdges, float* bandSum) {
    int32_t k = 0;
    for (int32_t b = 0; b < kCriticalBands; ++b) {
        double sum = 0.0;
        for (; k < bandEdges[b]; ++k) sum += magnitude[k];
        bandSum[b] = static_cast<float>(sum);
    }
    double weighted = 0.0;
    double total = 0.0;
    for (int32_t b = 0; b < kCriticalBands; ++b) {
        weighted += static_cast<double>(b + 1) * bandSum[b];
        total += bandSum[b];
    }
    return weighted / (total + kCentroidGuard);
}

float LogPeakValleyRange(const float* v, int32_t* peakBin) {
    float maxPeak = 0.0f;
    float minValley = kNoValleyYet;
    bool hasPeak = false;
    bool hasValley = false;
    for (int32_t i = 2; i < 300; ++i) {
        if (v[i - 1] < v[i] && v[i + 1] < v[i]) {
            hasPeak = true;
            if (v[i] > maxPeak) {
                maxPeak = v[i];
                *peakBin = i;
            }
        }
        if (v[i - 1] > v[i] && v[i + 1] > v[i]) {
            hasValley = true;
            if (v[i] < minValley) minValley = v[i];
        }
    }
    return hasPeak && hasValley ? maxPeak - minValley : kMissingRange;
}

float ProminentPeakRange(const float* v, int32_t* count) {
    float maxPeak = -10.0f;
    float minValley = kNoValleyYet;
    float lastValley = kProminentFloor;
    int32_t peaks = 0;
    bool hasPeak = false;
    bool hasValley = false;
    for (int32_t i = 3; i < 299; ++i) {
        if (v[i] > v[i - 1] && v[i] > v[i + 1]) {
            hasPeak = true;
            if (v[i] > maxPeak) maxPeak = v[i];
            if (static_cast<double>(v[i]) - lastValley > kProminentRise) ++peaks;
        }
        if (v[i - 1] > v[i] && v[i + 1] > v[i]) {
            hasValley = true;
            if (v[i] < minValley) minValley = v[i];
            lastValley = v[i];
        }
    }
    *count = peaks;
    return hasPeak && hasValley ? maxPeak - minValley : kMissingRange;
}

}  // namespace pelvar
