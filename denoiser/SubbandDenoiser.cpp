// Placeholder until the filter-bank tree lands.
#include "denoiser/SubbandDenoiser.h"

#include <cstring>

#include "filterbank/MdctNode.h"
#include "filterbank/QmfNode.h"

namespace pelvar {

SubbandDenoiser::SubbandDenoiser() { InitSuppressionState(); }
SubbandDenoiser::~SubbandDenoiser() = default;
int32_t SubbandDenoiser::FeedInput(const float*, int32_t, int32_t, int32_t) { return 0; }
int32_t SubbandDenoiser::ProduceOutput(float* destination) {
    std::memset(destination, 0, kBlockLength * sizeof(float));
    return 0;
}

}  // namespace pelvar
