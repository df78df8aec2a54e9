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
// On 64-bit ARM the same state lives in the control register FPCR (flush-to-zero, rounding,
// trap enables) and the status register FPSR (sticky flags); the scope sets the one and puts
// both back. ARM processors too may run subnormal arithmetic slowly (some take it through a
// slow path), and FPCR.FZ covers operands and results alike.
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

#if !PELVAR_HAVE_MXCSR && defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
#define PELVAR_HAVE_FPCR 1
#include <cstdint>
#else
#define PELVAR_HAVE_FPCR 0
#endif

namespace pelvar {

#if PELVAR_HAVE_FPCR
// The volatile asm keeps the compiler from moving float arithmetic across the switch.
inline uint64_t ReadFpcr() {
    uint64_t value;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(value));
    return value;
}
inline void WriteFpcr(uint64_t value) {
    __asm__ __volatile__("msr fpcr, %0" : : "r"(value) : "memory");
}
inline uint64_t ReadFpsr() {
    uint64_t value;
    __asm__ __volatile__("mrs %0, fpsr" : "=r"(value));
    return value;
}
inline void WriteFpsr(uint64_t value) {
    __asm__ __volatile__("msr fpsr, %0" : : "r"(value) : "memory");
}
#endif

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
#elif PELVAR_HAVE_FPCR
    // FPCR bit 24 is flush-to-zero; bits 22-23 (zero) select rounding to nearest; the trap
    // enables (bits 8-12 and 15), default-NaN and the half-precision controls stay clear.
    static constexpr uint64_t kFlushToZero = uint64_t{1} << 24;
    static constexpr uint64_t kAudioControl = kFlushToZero;

    FloatControlScope() : savedControl(ReadFpcr()), savedStatus(ReadFpsr()) {
        WriteFpcr(kAudioControl);
    }
    ~FloatControlScope() {
        WriteFpcr(savedControl);
        WriteFpsr(savedStatus);
    }

private:
    uint64_t savedControl;
    uint64_t savedStatus;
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
