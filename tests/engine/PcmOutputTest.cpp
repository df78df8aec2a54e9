// The output conversion of every kernel form against the scalar one, sample for sample: the
// clamp at +-32767, truncation toward zero, NaN to silence, and runs of every length up to a
// few vectors (the tails run the scalar form).
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "engine/PcmOutput.h"
#include "support/KernelForms.h"

namespace pelvar {
namespace {

TEST(PcmOutput, EveryFormMatchesScalarSampleForSample) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> edges = {0.0f,      -0.0f,     0.99f,     -0.99f,    12.9f,
                                      -12.9f,    32766.9f,  32767.0f,  32767.5f,  32768.0f,
                                      -32767.0f, -32767.5f, -32768.0f, -40000.0f, 1e30f,
                                      -1e30f,    inf,       -inf,      nan,       -nan};
    std::mt19937 random(29);
    std::uniform_real_distribution<float> level(-40000.0f, 40000.0f);
    for (const KernelTable* form : pelvar_test::AvailableForms()) {
        for (int32_t count = 0; count <= 40; ++count) {
            SCOPED_TRACE(testing::Message() << form->name << ", " << count << " pairs");
            std::vector<float> first(count), second(count);
            for (int32_t i = 0; i < count; ++i) {
                first[i] = i < static_cast<int32_t>(edges.size()) ? edges[i] : level(random);
                second[i] = i < static_cast<int32_t>(edges.size()) ? edges[edges.size() - 1 - i]
                                                                   : level(random);
            }
            std::vector<int16_t> vector(2 * count + 1, 7), scalar(2 * count + 1, 7);
            form->interleavePcm16(first.data(), second.data(), count, vector.data());
            InterleavePcm16Scalar(first.data(), second.data(), count, scalar.data());
            EXPECT_EQ(vector, scalar);  // the slot after the run untouched in both
        }
    }
    // The scalar form itself on the edges.
    int16_t out[2];
    const float big[] = {32768.0f};
    const float quiet[] = {nan};
    InterleavePcm16Scalar(big, quiet, 1, out);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], 0);
}

}  // namespace
}  // namespace pelvar
