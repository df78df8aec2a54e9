// Floating-point control for the audio path, held for one call into the library. The SSE
// control register (MXCSR) belongs to the host's thread and may hold anything: exceptions
// unmasked for debugging (digital silence makes the analyzer divide by a zero power, by
// design, which would then trap), a rounding mode other than to-nearest (which would change
// the results), or subnormal arithmetic, which x86 processors run far more slowly than normal
// arithmetic and which decaying histories pass through after a loud passage ends. So
// FloatControlScope puts the register into one fixed state for its lifetime: all exceptions
// masked, round to nearest, flush-to-zero (FTZ) and denormals-are-zero (DAZ). Audible results
// never depend on values that small (below 1e-38 in 16-bit scale). On destruction it puts back
// the caller's whole register, status flags included, so the host finds its thread exactly
// as it left it after every return.
//
// Builds without SSE2 (x87 float arithmetic, which this register does not govern) and other
// processors get a scope that does nothing. x86-64 does all float arithmetic in SSE.
#ifndef PELVAR_PLATFORM_FLOATCONTROL_H
#define PELVAR_PLATFORM_FLOATCONTROL_H

// WebAssembly has no control register at all (its SSE translation defines __SSE2__ but not
// _mm_setcsr): round to nearest, no traps, and subnormals as the runtime's processor does them.
#if defined(__EMSCRIPTEN__)
#define PELVAR_HAVE_MXCSR 0
#elif defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define PELVAR_HAVE_MXCSR 1
#include <xmmintrin.h>
#else
#define PELVAR_HAVE_MXCSR 0
#endif

namespace pelvar {

class FloatControlScope {
public:
#if PELVAR_HAVE_MXCSR
    // MXCSR bit 15 is flush-to-zero (results), bit 6 denormals-are-zero (operands), bits 7-12
    // mask the six exceptions, bits 13-14 (zero) select rounding to nearest, bits 0-5 are the
    // sticky status flags. DAZ is missing on the first SSE-only processors, where setting it
    // faults; hence SSE2 above.
    static constexpr unsigned int kFlushToZero = 0x8000u;
    static constexpr unsigned int kDenormalsAreZero = 0x0040u;
    static constexpr unsigned int kAllExceptionsMasked = 0x1F80u;
    static constexpr unsigned int kAudioControl =
        kFlushToZero | kDenormalsAreZero | kAllExceptionsMasked;

    FloatControlScope() : saved(_mm_getcsr()) {
        _mm_setcsr(kAudioControl);
    }
    ~FloatControlScope() {
        _mm_setcsr(saved);
    }

private:
    unsigned int saved;
#else
    // Written out (not defaulted), so that a scope held only for its lifetime is not reported
    // as an unused variable.
    FloatControlScope() {}
    ~FloatControlScope() {}
#endif

public:
    FloatControlScope(const FloatControlScope&) = delete;
    FloatControlScope& operator=(const FloatControlScope&) = delete;
};

}  // namespace pelvar

#endif
