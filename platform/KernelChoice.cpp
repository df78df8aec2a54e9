/*
 * Walks one preference list of probes, each giving a kernel table or null, either to pick the
 * first table available or to find a given form.
 */
#include "platform/KernelChoice.h"

#include "platform/forms/Forms.h"

namespace pelvar {

namespace {

using FormProbe = const KernelTable* (*)();

// Widest first: the first form available is the one chosen.
constexpr FormProbe kFormsByPreference[] = {WasmSimdForm, Avx512Form, Avx2FmaForm,
                                            SseForm,      NeonForm,   ScalarForm};

const KernelTable& FirstAvailable() {
    for (FormProbe probe : kFormsByPreference) {
        if (const KernelTable* table = probe()) return *table;
    }
    // Reached only if every probe returned null, the scalar one included.
    return *ScalarForm();
}

}  // namespace

const KernelTable& ChosenKernels() {
    static const KernelTable& chosen = FirstAvailable();
    return chosen;
}

const KernelTable* KernelsFor(KernelForm form) {
    for (FormProbe probe : kFormsByPreference) {
        const KernelTable* table = probe();
        // A null table is skipped before its form is read.
        if (table != nullptr && table->form == form) return table;
    }
    return nullptr;
}

}  // namespace pelvar
