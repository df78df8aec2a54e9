#include "analyzer/FrameMeasures.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "analyzer/BandSums.h"
#include "analyzer/PeakScanParts.h"

namespace pelvar {

namespace {

constexpr double kCentroidGuard = 1e-7;  // keeps the centroid of silence finite (0)

}  // namespace

// Four running sums break the chain of dependent double additions; the order only moves the
// last bits of a 53-bit sum, far below what the float result keeps.
float MeanAbsLevel(const float* frame) {
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    for (int32_t i = 0; i < kFrameLength; i += 4) {
        for (int32_t j = 0; j < 4; ++j) sums[j] += std::fabs(frame[i + j]);
    }
    const double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    return static_cast<float>(sum / kFrameLength);
}

void MagnitudeAndPowerFrom(const float* spectrum, float* power, float* magnitude,
                           int32_t firstBin) {
    const double dc = spectrum[0];
    const double nyquist = spectrum[1];
    magnitude[0] = std::fabs(spectrum[0]);
    power[0] = static_cast<float>(dc * dc);
    power[1] = static_cast<float>(nyquist * nyquist);
    for (int32_t k = firstBin; k < kSpectrumBins - 1; ++k) {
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

void MagnitudeAndPower(const float* spectrum, float* power, float* magnitude) {
    MagnitudeAndPowerFrom(spectrum, power, magnitude, 1);
}

float PeriodicityPeak(const float* r) {
    float best = -0.5f;
    bool negativeSeen = false;
    for (int32_t m = 1; m < kSpectrumBins; ++m) {
        negativeSeen |= r[m] < 0.0f;
        best = (negativeSeen & (r[m] > best)) ? r[m] : best;
    }
    return best;
}

// A branch-free pass marks the lags that are strict peaks or valleys (the compiler vectorises
// it); the sequential rules then visit only those, so noise-like correlations, where each
// neighbour test is a coin toss, cost few mispredicted branches.
int32_t CountAutocorrPeaks(const float* r, int32_t n, float threshold, int32_t* peakLags) {
    uint8_t kind[kPeakScanLength];  // bit 0: peak, bit 1: valley
    const int32_t end = n < kPeakScanLength ? n : kPeakScanLength;
    for (int32_t i = 3; i < end; ++i) {
        const float v = r[i];
        const bool peak =
            (v > r[i - 2]) & (v > r[i - 1]) & (v > r[i + 1]) & (v > r[i + 2]) & (v > 0.0f);
        const bool valley = (v < r[i - 2]) & (v < r[i - 1]) & (v < r[i + 1]) & (v < r[i + 2]);
        kind[i] = static_cast<uint8_t>(peak | (valley << 1));
    }
    // The marked lags in order, gathered without branches; on tonal frames they are many and
    // their kinds alternate irregularly, so the rules below select instead of branching too.
    int32_t marked[kPeakScanLength];
    int32_t markedCount = 0;
    for (int32_t i = 3; i < end; ++i) {
        marked[markedCount] = i;
        markedCount += kind[i] != 0;
    }
    int32_t lags[kMaxPeakLags + 1];  // the last slot takes the writes once the list is full
    int32_t count = 0;
    float lastValley = 0.0f;
    for (int32_t j = 0; j < markedCount; ++j) {
        const int32_t i = marked[j];
        if (r[i + 2] == 0.0f) break;
        const bool peak = kind[i] == 1;  // otherwise a valley
        const bool rises = static_cast<double>(r[i]) - lastValley > threshold;
        lags[count < kMaxPeakLags ? count : kMaxPeakLags] = i;
        count += peak & rises;
        lastValley = peak ? lastValley : r[i];
    }
    const int32_t stored = count < kMaxPeakLags ? count : kMaxPeakLags;
    for (int32_t k = 0; k < stored; ++k) peakLags[k] = lags[k];
    return count;
}

void CriticalBandSums(const float* magnitude, const int32_t* bandEdges, float* bandSum) {
    int32_t k = 0;
    for (int32_t b = 0; b < kCriticalBands; ++b) {
        double sum = 0.0;
        for (; k < bandEdges[b]; ++k) sum += magnitude[k];
        bandSum[b] = static_cast<float>(sum);
    }
}

void CriticalBandSumsUnrolled(const float* magnitude, const int32_t* bandEdges, float* bandSum) {
    SumCriticalBands(magnitude, bandEdges, bandSum);
}

// Written out band by band (the loop's counter and its conversion to double were most of its
// work); the two sums keep the loop's order.
template <std::size_t... B>
double CentroidOf(const float* bandSum, std::index_sequence<B...>) {
    double weighted = 0.0;
    double total = 0.0;
    ((weighted += static_cast<double>(B + 1) * bandSum[B], total += bandSum[B]), ...);
    return weighted / (total + kCentroidGuard);
}

double CentroidOfBands(const float* bandSum) {
    return CentroidOf(bandSum, std::make_index_sequence<kCriticalBands>{});
}

double BandCentroid(const float* magnitude, const int32_t* bandEdges, float* bandSum) {
    CriticalBandSums(magnitude, bandEdges, bandSum);
    return CentroidOfBands(bandSum);
}

void AddOneAndLog(float* magnitude, float* logMagnitude, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        magnitude[k] += 1.0f;
        logMagnitude[k] = std::log(magnitude[k]);
    }
}

void SnapshotMean(const float* first, const float* second, const float* third, const float* fourth,
                  float* mean) {
    for (int32_t k = 0; k < kSpectrumBins; ++k) {
        double sum = 0.0;
        sum += first[k];
        sum += second[k];
        sum += third[k];
        sum += fourth[k];
        mean[k] = static_cast<float>(kSnapshotMeanFactor * sum);
    }
}

float LogPeakValleyRange(const float* v, int32_t* peakBin) {
    float maxPeak = 0.0f;
    float minValley = kNoValleyYet;
    bool hasPeak = false;
    bool hasValley = false;
    // Selections instead of branches: on noise-like spectra each test is a coin toss.
    int32_t bin = *peakBin;
    for (int32_t i = 2; i < 300; ++i) {
        const bool peak = (v[i - 1] < v[i]) & (v[i + 1] < v[i]);
        const bool valley = (v[i - 1] > v[i]) & (v[i + 1] > v[i]);
        hasPeak |= peak;
        hasValley |= valley;
        const bool higher = peak & (v[i] > maxPeak);
        maxPeak = higher ? v[i] : maxPeak;
        bin = higher ? i : bin;
        const bool lower = valley & (v[i] < minValley);
        minValley = lower ? v[i] : minValley;
    }
    *peakBin = bin;
    return hasPeak && hasValley ? maxPeak - minValley : kMissingRange;
}

float ProminentPeakRange(const float* v, int32_t* count) {
    float maxPeak = kProminentFirstPeak;
    float minValley = kNoValleyYet;
    float lastValley = kProminentFloor;
    int32_t peaks = 0;
    bool hasPeak = false;
    bool hasValley = false;
    for (int32_t i = 3; i < 299; ++i) {
        const bool peak = (v[i] > v[i - 1]) & (v[i] > v[i + 1]);
        const bool valley = (v[i - 1] > v[i]) & (v[i + 1] > v[i]);
        if (peak) {
            hasPeak = true;
            if (v[i] > maxPeak) maxPeak = v[i];
            if (static_cast<double>(v[i]) - lastValley > kProminentRise) ++peaks;
        }
        if (valley) {
            hasValley = true;
            if (v[i] < minValley) minValley = v[i];
            lastValley = v[i];
        }
    }
    *count = peaks;
    return hasPeak && hasValley ? maxPeak - minValley : kMissingRange;
}

}  // namespace pelvar
