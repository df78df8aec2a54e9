// The kernel forms, one table each in a file of this folder. Each returns its table, or null
// when this build left the form out or this processor cannot run it. Adding a form (a NEON or
// a WebAssembly SIMD one, say) is: its kernels beside their scalar twins, its table file here
// with its probe, its name in KernelForm (KernelTable.h), its line in KernelChoice.cpp's
// preference list, and its entry in the tests' form lists (tests/support/KernelForms.h), which
// runs every twin test on it. No caller of a kernel changes.
#ifndef PELVAR_PLATFORM_FORMS_FORMS_H
#define PELVAR_PLATFORM_FORMS_FORMS_H

#include "platform/KernelTable.h"

namespace pelvar {

const KernelTable* ScalarForm();
const KernelTable* SseForm();
const KernelTable* Avx2FmaForm();
const KernelTable* Avx512Form();
const KernelTable* WasmSimdForm();
const KernelTable* NeonForm();

// Whether every entry of a table is filled. A table written before the table gained an entry
// still compiles, with the new entry null; a test checks every form this build has.
inline bool IsComplete(const KernelTable& t) {
    return t.copySamples != nullptr && t.qmfAnalyze != nullptr && t.qmfSynthesize != nullptr &&
           t.mdctForward != nullptr && t.mdctInverse != nullptr && t.fftComplexSteps != nullptr &&
           t.fftRealPairs != nullptr && t.medianPartition != nullptr &&
           t.autocorrPeaks != nullptr && t.addOneAndLog != nullptr &&
           t.logPeakValleyRange != nullptr && t.fftBitReverse != nullptr &&
           t.spreadBands != nullptr && t.interleavePcm16 != nullptr && t.meanAbsLevel != nullptr &&
           t.magnitudeAndPower != nullptr && t.periodicityPeak != nullptr &&
           t.mdctAnalysisFrames != nullptr && t.mdctSynthesisFrames != nullptr &&
           t.qmfSynthesizeScalarValues != nullptr && t.deinterleavePcm16 != nullptr &&
           t.windowFrame != nullptr && t.measureSpectrum != nullptr &&
           t.criticalBandSums != nullptr && t.subbandSquareSums != nullptr &&
           t.scaleSubbands != nullptr && t.medianBracket != nullptr && t.gainRule != nullptr &&
           t.trackNoiseHop != nullptr && t.prominentPeakRange != nullptr &&
           t.snapshotMean != nullptr && t.quietCensus != nullptr && t.windowFrames != nullptr;
}

}  // namespace pelvar

#endif
