// The exported factory: the only way a host obtains an engine.
#include <new>

#include "engine/NoiseReducer.h"
#include "platform/KernelChoice.h"

// Construction allocates the analyzers' storage and the denoisers' trees and may throw; no
// exception may cross into the host, so every failure becomes a null result.
extern "C" PELVAR_EXPORT PelvarAPI* GetPelvarDLL(PelvarAPI* existing) {
    if (existing != nullptr) return existing;
    try {
        return new (std::nothrow) pelvar::NoiseReducer(pelvar::ChosenKernels());
    } catch (...) {
        return nullptr;
    }
}
