// The C++ header first, then the C one (see BothHeadersTest.cpp).
#include "pelvar/pelvar.h"
// Second on purpose.
#include "pelvar/pelvar_c.h"

int32_t DelaysOfTheOtherOrder() {
    return PELVAR_C_DELAY_PAIRS + PELVAR_MAX_HOLDBACK_PAIRS;
}
