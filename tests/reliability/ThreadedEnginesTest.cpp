// Engines share nothing: several of them streaming at once on their own threads, each with its
// own kernel form, rate, input, block sizes and level, mode, schedule and reset changes, give
// exactly what each gives when it runs alone. The concurrent pass runs first, so that any state the
// library builds lazily on first use (processor probe, tables) is built while threads race for it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/NoiseReducer.h"
#include "reliability/RandomPlan.h"
#include "support/KernelForms.h"

namespace {

using pelvar_test::PlanSignal;
using pelvar_test::RandomSchedule;
using pelvar_test::SeededRandom;

struct Plan {
    uint64_t seed;
    int32_t rateHz;
    int64_t pairs;            // total input
    pelvar::KernelForm form;  // the library's own choice where this machine lacks it
};

// Every pair an engine returned, and how many of its calls did not succeed (all must).
struct Result {
    std::vector<int16_t> output;
    int64_t failures = 0;
};

// Streams one plan through a new engine. With `start`, the engine is made and initialised at
// once, and streaming waits until the start is given, so that all threads stream together.
Result RunPlan(const Plan& plan, std::atomic<bool>* start) {
    Result result;
    SeededRandom random(plan.seed);
    const pelvar::KernelTable* kernels = pelvar::KernelsFor(plan.form);
    PelvarAPI* engine = new pelvar::NoiseReducer(kernels ? *kernels : pelvar::ChosenKernels());
    result.failures += engine->Init(2, 16, plan.rateHz) != 0;
    result.failures += engine->SetLevel(random.Unit()) != 0;
    while (start != nullptr && !start->load(std::memory_order_acquire)) std::this_thread::yield();

    std::vector<int16_t> in, out;
    const int32_t modes[] = {0, 1, 2, 4};
    int64_t pushed = 0;
    while (pushed < plan.pairs) {
        if (random.OneIn(8)) result.failures += engine->SetLevel(random.Unit() * 1.2f - 0.1f) != 0;
        if (random.OneIn(12)) result.failures += engine->SetMode(modes[random.Between(0, 3)]) != 0;
        if (random.OneIn(20)) {
            const std::vector<ScheduleSegment> segments = RandomSchedule(random);
            const ScheduleSegment* array = segments.data();
            result.failures +=
                engine->SetSchedule(static_cast<int32_t>(segments.size()), &array) != 0;
            if (random.OneIn(2)) {
                result.failures += engine->SetTimeBase(random.Between(0, 100) * 1000000ll) != 0;
            }
        }
        if (random.OneIn(40)) result.failures += engine->SetSchedule(0, nullptr) != 0;
        if (random.OneIn(60)) result.failures += engine->Reset() != 0;

        // Mostly host-sized blocks, now and then one that makes the rings grow.
        const int32_t block =
            random.OneIn(50) ? random.Between(12000, 20000) : random.Between(1, 3000);
        in.resize(2 * static_cast<size_t>(block));
        out.assign(in.size(), 0);
        for (int32_t i = 0; i < block; ++i) {
            in[2 * i] = PlanSignal(plan.seed, pushed + i, 0);
            in[2 * i + 1] = PlanSignal(plan.seed, pushed + i, 1);
        }
        int32_t returned = 0;
        result.failures +=
            engine->Process(in.data(), out.data(), 4 * block, pushed, &returned) != 0;
        result.output.insert(result.output.end(), out.begin(), out.begin() + 2 * returned);
        pushed += block;
    }
    PelvarDestroy(engine);
    return result;
}

TEST(ThreadedEngines, ConcurrentEnginesGiveExactlyTheirSingleThreadedOutput) {
    using pelvar::KernelForm;
    const Plan plans[] = {
        {1, 48000, 4 * 48000, KernelForm::kAvx2Fma}, {2, 44100, 4 * 44100, KernelForm::kSse},
        {3, 48000, 3 * 48000, KernelForm::kScalar},  {4, 44100, 5 * 44100, KernelForm::kAvx2Fma},
        {5, 48000, 4 * 48000, KernelForm::kSse},     {6, 44100, 3 * 44100, KernelForm::kScalar},
    };
    constexpr size_t kPlans = sizeof(plans) / sizeof(plans[0]);

    std::vector<Result> concurrent(kPlans);
    std::atomic<bool> start{false};
    std::vector<std::thread> threads;
    for (size_t k = 0; k < kPlans; ++k) {
        threads.emplace_back([&, k] { concurrent[k] = RunPlan(plans[k], &start); });
    }
    start.store(true, std::memory_order_release);
    for (std::thread& t : threads) t.join();

    for (size_t k = 0; k < kPlans; ++k) {
        SCOPED_TRACE(testing::Message() << "plan " << plans[k].seed);
        const Result alone = RunPlan(plans[k], nullptr);
        EXPECT_EQ(alone.failures, 0);
        EXPECT_EQ(concurrent[k].failures, 0);
        ASSERT_GT(alone.output.size(), static_cast<size_t>(plans[k].pairs));  // most came back
        ASSERT_EQ(concurrent[k].output.size(), alone.output.size());
        size_t firstDifference = 0;
        while (firstDifference < alone.output.size() &&
               concurrent[k].output[firstDifference] == alone.output[firstDifference]) {
            ++firstDifference;
        }
        EXPECT_EQ(firstDifference, alone.output.size()) << "first differing sample";
    }
}

}  // namespace
