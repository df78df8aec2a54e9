// NEON form of the log-spectrum pass of MeasureFrame, the twin of AddOneAndLog
// (FrameMeasures.h), with the contract of AddOneAndLogAvx2 (LogAvx2.h).
#ifndef PELVAR_ANALYZER_LOGNEON_H
#define PELVAR_ANALYZER_LOGNEON_H

#include <cstdint>

#include "platform/CpuCapabilities.h"

#if PELVAR_HAVE_NEON

namespace pelvar {

// For k < count: magnitude[k] += 1, then logMagnitude[k] = ln(magnitude[k]), four at a time
// (a shorter tail in the scalar form), within about one unit in the last place of the correctly
// rounded logarithm (positive finite arguments; infinities and NaNs pass through).
void AddOneAndLogNeon(float* magnitude, float* logMagnitude, int32_t count);

}  // namespace pelvar

#endif

#endif
