// A C++ host may include both public headers, in either order (this file takes the C one
// first, BothHeadersOtherOrder.cpp the other): their names must not collide, and the delays
// they publish must agree. Everything here is checked when it compiles; the program only
// reports it.
#include "pelvar/pelvar_c.h"
// Second on purpose.
#include <cstdio>

#include "pelvar/pelvar.h"

int32_t DelaysOfTheOtherOrder();

static_assert(PELVAR_C_DELAY_PAIRS == PELVAR_DELAY_PAIRS, "content delay");
static_assert(PELVAR_C_MAX_HOLDBACK_PAIRS == PELVAR_MAX_HOLDBACK_PAIRS, "largest hold-back");
static_assert(PELVAR_C_STREAM_LATENCY_PAIRS == PELVAR_STREAM_LATENCY_PAIRS, "stream latency");
static_assert(PELVAR_OK == PELVAR_S_OK && PELVAR_FAIL == PELVAR_E_FAIL, "status values");

int main() {
    const int32_t sum = PELVAR_DELAY_PAIRS + PELVAR_MAX_HOLDBACK_PAIRS;
    if (sum != PELVAR_STREAM_LATENCY_PAIRS || DelaysOfTheOtherOrder() != sum) {
        std::fprintf(stderr, "the headers disagree on the delays\n");
        return 1;
    }
    return 0;
}
