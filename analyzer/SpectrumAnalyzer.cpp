// Placeholder until the analyzer lands: delivers an all-zero noise spectrum.
#include "analyzer/SpectrumAnalyzer.h"

#include <cstring>

namespace pelvar {

SpectrumAnalyzer::SpectrumAnalyzer() = default;
SpectrumAnalyzer::~SpectrumAnalyzer() = default;
bool SpectrumAnalyzer::Setup(int32_t, float) { return true; }
void SpectrumAnalyzer::Release() {}
void SpectrumAnalyzer::AnalyzeFrame(const float*, const float*, float* noiseOut) {
    std::memset(noiseOut, 0, 512 * sizeof(float));
}
void SpectrumAnalyzer::SetMode(int32_t word) { modeWord = word; }
int32_t SpectrumAnalyzer::GetMode() const { return modeWord; }
void SpectrumAnalyzer::ResetCapture() {}

}  // namespace pelvar
