// The engine against a classic peer in one run, on the same stream and core: the Debian
// packaged speexdsp preprocessor (noise suppression on, its default -15 dB; AGC, VAD and
// dereverberation off), stereo as two mono instances fed the deinterleaved channels of each
// block, and the engine in its chosen form and in the SSE form, all at 48000 Hz in blocks of
// 512 pairs (the peer's frame length). The same counters as process_bench; the ratio of the
// x_realtime figures is the speed ratio. Built only where libspeexdsp-dev is installed.
#include <benchmark/benchmark.h>
#include <speex/speex_preprocess.h>

#include <cstdint>
#include <vector>

#include "bench/KernelForms.h"
#include "bench/StreamBench.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kBlockPairs = 512;
constexpr int32_t kChannels = 2;

void BM_Pelvar(benchmark::State& state) {
    const pelvar::KernelTable* kernels = pelvar_bench::FormTable(state, state.range(0));
    if (kernels == nullptr) return;
    pelvar_bench::StreamThroughEngine(state, kRate, kBlockPairs, 0, *kernels);
}

void BM_SpeexPreprocess(benchmark::State& state) {
    const std::vector<int16_t> stream = pelvar_bench::MakeStream(kRate, kBlockPairs);
    const int32_t blocks = static_cast<int32_t>(stream.size() / (kChannels * kBlockPairs));
    SpeexPreprocessState* channels[kChannels];
    for (SpeexPreprocessState*& channel : channels) {
        channel = speex_preprocess_state_init(kBlockPairs, kRate);
        int on = 1;
        speex_preprocess_ctl(channel, SPEEX_PREPROCESS_SET_DENOISE, &on);
    }
    std::vector<int16_t> mono[kChannels];
    for (std::vector<int16_t>& m : mono) m.resize(kBlockPairs);
    std::vector<int16_t> output(kChannels * kBlockPairs);
    auto runBlock = [&](int32_t block) {
        const int16_t* in = &stream[static_cast<size_t>(block) * kChannels * kBlockPairs];
        for (int32_t i = 0; i < kBlockPairs; ++i) {
            mono[0][i] = in[2 * i];
            mono[1][i] = in[2 * i + 1];
        }
        for (int32_t c = 0; c < kChannels; ++c) speex_preprocess_run(channels[c], mono[c].data());
        for (int32_t i = 0; i < kBlockPairs; ++i) {
            output[2 * i] = mono[0][i];
            output[2 * i + 1] = mono[1][i];
        }
    };
    // One untimed pass, as for the engine: the peer's noise estimate settles too.
    for (int32_t b = 0; b < blocks; ++b) runBlock(b);
    int32_t block = 0;
    for (auto _ : state) {
        runBlock(block);
        benchmark::DoNotOptimize(output.data());
        if (++block == blocks) block = 0;
    }
    for (SpeexPreprocessState* channel : channels) speex_preprocess_state_destroy(channel);
    state.SetLabel("speexdsp preprocess, 2 x mono");
    pelvar_bench::SetStreamCounters(state, kRate, kBlockPairs);
}

BENCHMARK(BM_SpeexPreprocess)->UseRealTime();
BENCHMARK(BM_Pelvar)
    ->ArgName("form")
    ->Arg(pelvar_bench::kDefaultForm)
    ->Arg(pelvar_bench::kSseForm)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
