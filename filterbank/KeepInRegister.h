// A barrier for the optimiser in the unrolled QMF kernels (QmfNodeAvx2.cpp,
// QmfPolyphaseSse.cpp): it hides a pointer's value, so that each coefficient is addressed as an
// offset from one register instead of every coefficient's address (or broadcast) being hoisted
// out of the outer loop, which GCC does and then spills them: one more load per broadcast.
// No vector code, so it may be inlined into callers of any instruction set.
#ifndef PELVAR_FILTERBANK_KEEPINREGISTER_H
#define PELVAR_FILTERBANK_KEEPINREGISTER_H

namespace pelvar {

inline void KeepInRegister(const float*& p) {
#if defined(__GNUC__)
    __asm__("" : "+r"(p));
#else
    (void)p;
#endif
}

}  // namespace pelvar

#endif
