// Throughput of several engines at once, one stream and one thread each (Google Benchmark's
// threads: each runs its own engine on its own copy of the stream), at 48000 Hz in 512-pair
// blocks, mode 0, default kernels: with 1, 2, 4, 8 and as many threads as the machine has
// cores. x_realtime and pairs_per_s add up over the threads; linear scaling keeps
// x_realtime / threads at the one-thread figure, and anything the engines share (tables, the
// allocator, cache lines written by two of them) would pull it down.
#include <benchmark/benchmark.h>

#include <thread>

#include "bench/StreamBench.h"
#include "platform/KernelChoice.h"

namespace {

void BM_EnginesOnThreads(benchmark::State& state) {
    pelvar_bench::StreamThroughEngine(state, 48000, 512, 0, pelvar::ChosenKernels());
}

void ThreadCounts(benchmark::internal::Benchmark* b) {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    for (int threads : {1, 2, 4, 8}) {
        if (threads <= cores) b->Threads(threads);
    }
    if (cores > 8) b->Threads(cores);
}

BENCHMARK(BM_EnginesOnThreads)->Apply(ThreadCounts)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
