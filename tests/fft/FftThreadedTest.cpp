// Transforms longer than 32768 floats run their recursion on two (or, above 524288, four)
// worker threads. They must give exactly what the same parts give on the calling thread, be
// correct transforms, and survive a refused thread.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fft/FftInternal.h"
#include "platform/KernelChoice.h"
#include "platform/Threads.h"
#include "support/DftReference.h"
#include "support/FftBuffers.h"

namespace {

using pelvar::FftThreading;
using pelvar_test::FftTables;
using pelvar_test::RandomSignal;

constexpr int32_t kTwoWorkerLength = 65536;
constexpr int32_t kFourWorkerLength = 1048576;

using Transform = void (*)(int32_t, int32_t, float*, int32_t*, float*, FftThreading,
                           const pelvar::KernelTable*);

struct Case {
    const char* name;
    Transform transform;
    int32_t direction;
};

constexpr Case kCases[] = {
    {"rdft forward", &pelvar::RealTransform, 1},
    {"rdft backward", &pelvar::RealTransform, -1},
    {"cdft forward", &pelvar::ComplexTransform, 1},
    {"cdft backward", &pelvar::ComplexTransform, -1},
};

std::vector<float> Transformed(const Case& c, int32_t n, FftTables& tables,
                               FftThreading threading) {
    std::vector<float> data = RandomSignal(n, 29);
    c.transform(n, c.direction, data.data(), tables.work.data(), tables.table.data(), threading,
                &pelvar::ChosenKernels());
    return data;
}

TEST(FftThreaded, WorkersGiveExactlyTheCallerOnlyResult) {
    for (int32_t n : {kTwoWorkerLength, kFourWorkerLength}) {
        FftTables tables(n);
        for (const Case& c : kCases) {
            SCOPED_TRACE(testing::Message() << c.name << ", n = " << n);
            const std::vector<float> alone = Transformed(c, n, tables, FftThreading::kCallerOnly);
            EXPECT_EQ(Transformed(c, n, tables, FftThreading::kWorkers), alone);
        }
    }
}

// Equality with the caller-only run says nothing about the split itself; these check the
// result as a transform: chosen bins against the double DFT, and the round trip.
TEST(FftThreaded, LongTransformsAreCorrect) {
    for (int32_t n : {kTwoWorkerLength, kFourWorkerLength}) {
        SCOPED_TRACE(testing::Message() << "n = " << n);
        FftTables tables(n);
        const std::vector<float> input = RandomSignal(n, 31);
        std::vector<float> data = input;
        pelvar::RealTransform(n, 1, data.data(), tables.work.data(), tables.table.data(),
                              FftThreading::kWorkers, &pelvar::ChosenKernels());

        // One bin in every part of the split (the bins' order in the recursion is bit-reversed,
        // so spread them over the whole range) and the edges. Measured: within 2.7e-7 of the
        // largest of them.
        double peak = 0.0, error = 0.0;
        for (int32_t k : {1, 3, n / 16 + 5, n / 8 - 1, n / 4 + 7, n / 3, n / 2 - 1}) {
            const pelvar_test::DftBin bin = pelvar_test::RealDftBin(input.data(), n, k);
            peak = std::max(peak, std::hypot(bin.re, bin.im));
            error = std::max(error, std::hypot(data[2 * k] - bin.re, data[2 * k + 1] - bin.im));
        }
        EXPECT_LT(error, 5e-7 * peak);

        pelvar::RealTransform(n, -1, data.data(), tables.work.data(), tables.table.data(),
                              FftThreading::kWorkers, &pelvar::ChosenKernels());
        double roundTrip = 0.0;
        for (int32_t j = 0; j < n; ++j) {
            roundTrip = std::max(roundTrip, std::abs(data[j] * (2.0 / n) - input[j]));
        }
        EXPECT_LT(roundTrip, 2e-6) << "measured about 7e-7 at n = 1048576";
    }
}

int32_t Occurrences(const std::string& text, const std::string& word) {
    int32_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

// A refused worker thread must not end the process: its part runs on the caller, the result
// is unchanged, and each refusal is reported once.
TEST(FftThreaded, RefusedWorkerIsComputedOnTheCaller) {
    struct Refusal {
        int32_t n, refused, reported;
    };
    constexpr Refusal kRefusals[] = {
        {kTwoWorkerLength, 1, 1},   // the first worker, the second still runs
        {kTwoWorkerLength, 2, 2},   // both
        {kFourWorkerLength, 1, 1},  // the first of four
        {kFourWorkerLength, 9, 4},  // every one of them
    };
    for (const Refusal& r : kRefusals) {
        FftTables tables(r.n);
        for (const Case& c : {kCases[0], kCases[3]}) {
            SCOPED_TRACE(testing::Message()
                         << c.name << ", n = " << r.n << ", refused " << r.refused);
            const std::vector<float> alone = Transformed(c, r.n, tables, FftThreading::kCallerOnly);
            testing::internal::CaptureStderr();
            pelvar::FailNextThreadStartsForTesting(r.refused);
            const std::vector<float> fallback = Transformed(c, r.n, tables, FftThreading::kWorkers);
            pelvar::FailNextThreadStartsForTesting(0);
            const std::string messages = testing::internal::GetCapturedStderr();
            EXPECT_EQ(fallback, alone);
            EXPECT_EQ(Occurrences(messages, "cdft thread error\n"), r.reported) << messages;
        }
    }
}

}  // namespace
