// A processor with AVX-512 runs the AVX-512 form, one without it the AVX2+FMA form: both must
// give the same output to the bit, so that which machine a stream ran on never shows. Whole
// engines in the two forms, through the public interface, in every mode, at both tree rates'
// common host blocks and an odd one.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/NoiseReducer.h"
#include "pelvar/pelvar.h"
#include "platform/KernelChoice.h"
#include "support/HostDriver.h"

namespace {

template <pelvar::KernelForm form>
PelvarAPI* EngineInForm(PelvarAPI*) {
    return new pelvar::NoiseReducer(*pelvar::KernelsFor(form));
}

std::vector<int16_t> Output(pelvar_test::Factory factory, int32_t rate, int32_t mode,
                            int32_t block) {
    constexpr int32_t kSeconds = 3;
    pelvar_test::HostDriver host(rate, 0.7f, factory);
    host.Engine()->SetMode(mode);
    for (int32_t pushed = 0; pushed < kSeconds * rate; pushed += block) host.Push(block);
    return host.Output();
}

TEST(Avx512Form, EngineOutputIsTheAvx2FmaFormsToTheBit) {
    if (pelvar::KernelsFor(pelvar::KernelForm::kAvx512) == nullptr) {
        GTEST_SKIP() << "this build or processor has no AVX-512 form";
    }
    struct Case {
        int32_t rate, block;
    };
    constexpr Case kCases[] = {{48000, 512}, {44100, 333}};
    for (const Case& c : kCases) {
        for (int32_t mode : {0, 1, 2, 4, 8}) {
            SCOPED_TRACE(testing::Message()
                         << c.rate << " Hz, blocks of " << c.block << ", mode " << mode);
            const std::vector<int16_t> wide =
                Output(&EngineInForm<pelvar::KernelForm::kAvx512>, c.rate, mode, c.block);
            const std::vector<int16_t> avx2 =
                Output(&EngineInForm<pelvar::KernelForm::kAvx2Fma>, c.rate, mode, c.block);
            ASSERT_FALSE(wide.empty());
            EXPECT_EQ(wide, avx2);
        }
    }
}

}  // namespace
