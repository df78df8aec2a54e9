// Throughput of several engines at once, one stream and one thread each (Google Benchmark's
// threads: each runs its own engine on its own copy of the stream), at 48000 Hz in 512-pair
// blocks, mode 0, default kernels: with 1, 2, 4, 8 and as many threads as the machine has
// cores. x_realtime and pairs_per_s add up over the threads; linear scaling keeps
// x_realtime / threads at the one-thread figure, and anything the engines share (tables, the
// allocator, cache lines written by two of them) would pull it down.
//
// Beside it, the same thread counts run a loop of multiply-adds that lives in registers and
// shares nothing at all (BM_RegisterLoopOnThreads). Whatever that loop loses per thread is the
// machine's own ceiling (cores that are hardware threads of one physical core, a clock that
// drops as more cores run, other guests on the host), which no engine can beat: the engines'
// scaling reads best against it.
//
// Each thread is pinned to its own processor of those the process may use (thread i to the
// i-th), so two streams never share a core because the scheduler put them there; run it under
// `taskset -c LIST` to choose the cores.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

#include "bench/StreamBench.h"
#include "platform/KernelChoice.h"

namespace {

#if defined(__linux__)
// The processors the process may use, read before any thread is pinned: threads inherit their
// creator's mask, and the benchmark's first thread is the main one, which creates the others.
cpu_set_t ProcessProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) CPU_ZERO(&allowed);
    return allowed;
}
const cpu_set_t kAllowed = ProcessProcessors();
#endif

// Pins the calling thread to the `index`-th processor the process may run on; no effect
// where the system has no such call or fewer processors are allowed.
void PinToOwnCore(int index) {
#if defined(__linux__)
    int seen = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &kAllowed)) continue;
        if (seen++ == index) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
            return;
        }
    }
#else
    (void)index;
#endif
}

void BM_EnginesOnThreads(benchmark::State& state) {
    PinToOwnCore(state.thread_index());
    pelvar_bench::StreamThroughEngine(state, 48000, 512, 0, pelvar::ChosenKernels());
}

// Six independent multiply-add chains of eight lanes (twelve SSE registers): enough in flight
// that the loop is bound by the arithmetic units' throughput, not by the latency of one chain,
// as the engine's vector kernels are. One iteration is kLoopSteps steps of every chain.
constexpr int kChains = 6;
constexpr int kLanes = 8;
constexpr int kLoopSteps = 4096;

void BM_RegisterLoopOnThreads(benchmark::State& state) {
    PinToOwnCore(state.thread_index());
    float acc[kChains][kLanes];
    for (int c = 0; c < kChains; ++c) {
        for (int l = 0; l < kLanes; ++l) acc[c][l] = 0.001f * static_cast<float>(c * kLanes + l);
    }
    const float scale = 0.9999f;
    const float offset = 0.0001f;
    for (auto _ : state) {
        for (int step = 0; step < kLoopSteps; ++step) {
            for (int c = 0; c < kChains; ++c) {
                for (int l = 0; l < kLanes; ++l) acc[c][l] = acc[c][l] * scale + offset;
            }
        }
        benchmark::DoNotOptimize(acc);
    }
    const double steps = static_cast<double>(state.iterations()) * kLoopSteps;
    state.counters["steps_per_s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
}

void ThreadCounts(benchmark::internal::Benchmark* b) {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    for (int threads : {1, 2, 4, 8}) {
        if (threads <= cores) b->Threads(threads);
    }
    if (cores > 8) b->Threads(cores);
}

BENCHMARK(BM_EnginesOnThreads)->Apply(ThreadCounts)->UseRealTime();
BENCHMARK(BM_RegisterLoopOnThreads)->Apply(ThreadCounts)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
