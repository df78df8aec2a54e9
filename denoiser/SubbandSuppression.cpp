// Placeholder until the suppression lands.
#include "denoiser/SubbandDenoiser.h"

namespace pelvar {

void SubbandDenoiser::InitSuppressionState() {}
int32_t SubbandDenoiser::TakeNoiseSpectrum(const float*) { return 0; }
int32_t SubbandDenoiser::SuppressBlock() { return 0; }
int32_t SubbandDenoiser::SetStrength(float value) {
    strength = value > 1.0f ? 1.0f : (value < 0.0f ? 0.0f : value);
    return 0;
}
int32_t SubbandDenoiser::GetStrength(float* out) const {
    *out = strength;
    return 0;
}
int32_t SubbandDenoiser::SetModeFlags(int32_t flags) {
    modeFlags = flags;
    return 0;
}

}  // namespace pelvar
