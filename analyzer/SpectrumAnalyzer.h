// Per-channel analyzer: measures every 1024-sample frame, keeps about one second of history and
// maintains the noise profile the denoiser reads. Setup() sizes all storage; AnalyzeFrame()
// never allocates.
#ifndef PELVAR_ANALYZER_SPECTRUMANALYZER_H
#define PELVAR_ANALYZER_SPECTRUMANALYZER_H

#include <cstdint>

namespace pelvar {

class SpectrumAnalyzer {
public:
    // Sets itself up for 48000 Hz; throws std::bad_alloc if that storage cannot be had.
    SpectrumAnalyzer();
    ~SpectrumAnalyzer();
    SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

    // Returns false when storage cannot be allocated (the analyzer is then without history).
    bool Setup(int32_t sampleRate, float candidateDelay);
    void Release();
    // frame: 1024 windowed samples; spectrum: its forward rdft; noiseOut: 512 bins, written.
    void AnalyzeFrame(const float* frame, const float* spectrum, float* noiseOut);
    void SetMode(int32_t word);
    int32_t GetMode() const;
    void ResetCapture();

private:
    friend class SpectrumAnalyzerTestAccess;
    int32_t modeWord = 1;
};

}  // namespace pelvar

#endif
