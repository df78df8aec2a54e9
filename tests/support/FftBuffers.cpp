/*
 * Sizes and clears the transforms' side arrays and makes repeatable noise.
 */
#include "support/FftBuffers.h"

#include <algorithm>
#include <random>

namespace pelvar_test {

FftTables::FftTables(int32_t n) {
    // For n = 512, n/2 is 256, so halfBits stops at 4 and work gets 18 entries.
    int32_t halfBits = 0;
    while ((int32_t{1} << (2 * (halfBits + 1))) <= n / 2) ++halfBits;
    table.assign(std::max(n / 2, 1), 0.0f);
    work.assign(2 + (int32_t{1} << halfBits), 0);
}

std::vector<float> RandomSignal(int32_t n, uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> signal(n);
    for (float& sample : signal) sample = uniform(generator);
    return signal;
}

}  // namespace pelvar_test
