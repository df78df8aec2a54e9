// Placeholder until the transform lands.
#include "fft/Fft.h"

namespace pelvar {

void rdft(int32_t, int32_t, float*, int32_t*, float*) {}
void cdft(int32_t, int32_t, float*, int32_t*, float*) {}

}  // namespace pelvar
