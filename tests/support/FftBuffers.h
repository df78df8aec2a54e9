// Buffers for driving pelvar::rdft / pelvar::cdft in tests: data plus `table` and `work` of
// exactly the sizes the transforms require (so a sanitizer build sees any overrun), and seeded
// random signals.
#ifndef PELVAR_TESTS_FFTBUFFERS_H
#define PELVAR_TESTS_FFTBUFFERS_H

#include <cstdint>
#include <vector>

namespace pelvar_test {

// table: n/2 floats; work: 2 + 2^floor(log2(n/2)/2) ints, zeroed (no tables built yet).
struct FftTables {
    std::vector<float> table;
    std::vector<int32_t> work;

    explicit FftTables(int32_t n);
};

// n uniform samples in [-1, 1), reproducible from the seed.
std::vector<float> RandomSignal(int32_t n, uint32_t seed);

}  // namespace pelvar_test

#endif
