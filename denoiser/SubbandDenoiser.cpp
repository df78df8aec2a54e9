// The denoiser's filter-bank tree. Every subband path is 1186 samples long; with all gains 1
// the tree returns its input with a gain of 0.978 (-0.19 dB: four QMF pairs of 0.994 on every
// path) and, after that gain, an error near -48 dB on white noise (passband ripple at the band
// crossovers), at either stream rate. One denoiser holds about 729 kB in 311 allocations.
#include "denoiser/SubbandDenoiser.h"

#include <algorithm>
#include <memory>

#include "filterbank/MdctNode.h"
#include "filterbank/QmfNode.h"
#include "platform/KernelChoice.h"

namespace pelvar {

namespace {

// The nodes on the path to the lowest band get the sharper 64-tap prototype.
constexpr int32_t kLongPrototypeNodes[] = {0, 1, 3, 5};
constexpr int32_t kQmfNodeCount = 25;

// The two MDCT transform nodes below Q5 and the ids of their bin nodes.
constexpr int32_t kLowMdct = 0;  // 16 bins, 0 .. fs/32
constexpr int32_t kLowMdctBins = 16;
constexpr int32_t kUpperMdct = 17;  // 4 bins, fs/32 .. fs/16, spectrally reversed
constexpr int32_t kUpperMdctBins = 4;
constexpr int32_t kMdctParentQmf = 5;

// (depth, index) of the SplitDown calls that shape each tree above the MDCT stage.
struct SplitCall {
    int32_t depth;
    int32_t index;
};
constexpr SplitCall kSplitCalls[] = {{1, 0}, {1, 1}, {1, 3}, {2, 2}, {2, 4}, {2, 6}};

}  // namespace

SubbandDenoiser::SubbandDenoiser() : SubbandDenoiser(ChosenKernels()) {}

SubbandDenoiser::SubbandDenoiser(const KernelTable& table) : kernels(&table) {
    // The tables start out null (unique_ptr); a throw from here on destroys whatever was built.
    for (int32_t n : kLongPrototypeNodes) {
        analysisQmf[n] = std::make_unique<QmfAnalysisNode>(kLongQmfTaps);
        synthesisQmf[n] = std::make_unique<QmfSynthesisNode>(kLongQmfTaps);
    }
    for (int32_t n = 0; n < kQmfNodeCount; ++n) {
        if (!analysisQmf[n]) analysisQmf[n] = std::make_unique<QmfAnalysisNode>(kShortQmfTaps);
        if (!synthesisQmf[n]) synthesisQmf[n] = std::make_unique<QmfSynthesisNode>(kShortQmfTaps);
    }

    analysisMdct[kLowMdct] = std::make_unique<MdctAnalysisNode>(kLowMdctBins);
    analysisMdct[kUpperMdct] = std::make_unique<MdctAnalysisNode>(kUpperMdctBins);
    synthesisMdct[kLowMdct] = std::make_unique<MdctSynthesisNode>(kLowMdctBins);
    synthesisMdct[kUpperMdct] = std::make_unique<MdctSynthesisNode>(kUpperMdctBins);
    analysisMdct[kLowMdct]->SetId(kLowMdct);
    analysisMdct[kUpperMdct]->SetId(kUpperMdct);
    synthesisMdct[kLowMdct]->SetId(kLowMdct);
    synthesisMdct[kUpperMdct]->SetId(kUpperMdct);
    for (int32_t owner : {kLowMdct, kUpperMdct}) {
        const int32_t count = owner == kLowMdct ? kLowMdctBins : kUpperMdctBins;
        for (int32_t j = 0; j < count; ++j) {
            const int32_t k = owner + 1 + j;
            analysisMdct[k] = std::make_unique<MdctAnalysisNode>(0);
            synthesisMdct[k] = std::make_unique<MdctSynthesisNode>(0);
            analysisMdct[k]->SetId(k);
            synthesisMdct[k]->SetId(k);
            analysisMdct[owner]->SetBin(j, analysisMdct[k].get());
            synthesisMdct[owner]->SetBin(j, synthesisMdct[k].get());
        }
    }

    for (bool synthesis : {false, true}) {
        int32_t counter = 0;
        for (const SplitCall& call : kSplitCalls)
            SplitDown(call.depth, call.index, synthesis, counter);
        if (synthesis) {
            synthesisQmf[kMdctParentQmf]->Split(synthesisMdct[kLowMdct].get(),
                                                synthesisMdct[kUpperMdct].get());
        } else {
            analysisQmf[kMdctParentQmf]->Split(analysisMdct[kLowMdct].get(),
                                               analysisMdct[kUpperMdct].get());
        }
    }

    int32_t subbandCounter = 0;
    CollectSubbands(analysisQmf[0].get(), false, subbandCounter);
    subbandCounter = 0;
    CollectSubbands(synthesisQmf[0].get(), true, subbandCounter);

    analysisMdct[kLowMdct]->AttachBins(0);
    analysisMdct[kUpperMdct]->AttachBins(1);
    synthesisMdct[kLowMdct]->AttachBins(0);
    synthesisMdct[kUpperMdct]->AttachBins(1);

    int32_t end = 0;
    for (int32_t k = 0; k < kSubbandCount; ++k) {
        end += subbands[k].analysisLeaf->BlockLength();
        subbandEnd[k] = end;
    }

    SetKernels(table);
    InitSuppressionState();
}

void SubbandDenoiser::SetKernels(const KernelTable& table) {
    kernels = &table;
    for (int32_t n = 0; n < kNodeTableSize; ++n) {
        if (analysisQmf[n]) analysisQmf[n]->SetKernels(table);
        if (synthesisQmf[n]) synthesisQmf[n]->SetKernels(table);
        if (analysisMdct[n]) analysisMdct[n]->SetKernels(table);
        if (synthesisMdct[n]) synthesisMdct[n]->SetKernels(table);
    }
}

SubbandDenoiser::~SubbandDenoiser() {
    for (int32_t n = 0; n < kNodeTableSize; ++n) {
        analysisQmf[n].reset();
        synthesisQmf[n].reset();
        analysisMdct[n].reset();
        synthesisMdct[n].reset();
    }
}

void SubbandDenoiser::SplitDown(int32_t depth, int32_t index, bool synthesis, int32_t& counter) {
    if (index == 0) counter = 0;
    if (depth == 0) return;
    const int32_t a = counter + 1;
    const int32_t b = counter + 2;
    QmfNode* node = synthesis ? static_cast<QmfNode*>(synthesisQmf[index].get())
                              : static_cast<QmfNode*>(analysisQmf[index].get());
    QmfNode* lower = synthesis ? static_cast<QmfNode*>(synthesisQmf[a].get())
                               : static_cast<QmfNode*>(analysisQmf[a].get());
    QmfNode* upper = synthesis ? static_cast<QmfNode*>(synthesisQmf[b].get())
                               : static_cast<QmfNode*>(analysisQmf[b].get());
    // A reversed band delivers its lower half through the difference output, so the lower
    // half becomes the second child there; either way entry a holds the lower half in real
    // frequency (upright) and entry b the upper half (reversed by decimation).
    if (node->IsInverted()) {
        node->Split(upper, lower);
    } else {
        node->Split(lower, upper);
    }
    lower->SetInverted(false);
    upper->SetInverted(true);
    lower->SetId(a);
    upper->SetId(b);
    counter += 2;
    SplitDown(depth - 1, a, synthesis, counter);
    SplitDown(depth - 1, b, synthesis, counter);
}

int32_t SubbandDenoiser::CollectSubbands(FilterNode* node, bool synthesis, int32_t& counter) {
    FilterNode* first = node->FirstChild();
    FilterNode* second = node->SecondChild();
    const int32_t bins = node->BinCount();
    if (bins > 0) {
        const MdctNode* transform = static_cast<const MdctNode*>(node);
        for (int32_t j = 0; j < bins; ++j) {
            const int32_t binId = transform->Bin(j)->Id();
            subbands[counter].analysisLeaf = analysisMdct[binId].get();
            subbands[counter].synthesisLeaf = synthesisMdct[binId].get();
            ++counter;
        }
        return bins / 2;
    }
    if (first == nullptr || second == nullptr) {
        subbands[counter].analysisLeaf = analysisQmf[node->Id()].get();
        subbands[counter].synthesisLeaf = synthesisQmf[node->Id()].get();
        ++counter;
        return 0;
    }
    // Children in ascending frequency, so the subbands come out ordered.
    int32_t h1 = 0;
    int32_t h2 = 0;
    if (node->IsInverted()) {
        h2 = CollectSubbands(second, synthesis, counter);
        h1 = CollectSubbands(first, synthesis, counter);
    } else {
        h1 = CollectSubbands(first, synthesis, counter);
        h2 = CollectSubbands(second, synthesis, counter);
    }
    // The shorter branch waits for the longer one, once in each tree.
    if (h2 > h1) {
        first->SetDelay(h2 - h1);
    } else {
        second->SetDelay(h1 - h2);
    }
    return static_cast<const QmfNode*>(node)->HalfDelay() + 2 * std::max(h1, h2);
}

void SubbandDenoiser::FeedInput(const float* ring, int32_t count, int32_t readPos,
                                int32_t ringSize) {
    QmfAnalysisNode& root = *analysisQmf[0];
    if (readPos + count > ringSize) {
        const int32_t tail = ringSize - readPos;
        root.Write(ring + readPos, tail);
        root.Write(ring, count - tail);
    } else {
        root.Write(ring + readPos, count);
    }
    root.ProcessTree();
}

void SubbandDenoiser::ProduceOutput(float* destination) {
    QmfSynthesisNode& root = *synthesisQmf[0];
    root.ProcessTree();
    root.Read(destination, root.BlockLength());
}

}  // namespace pelvar
