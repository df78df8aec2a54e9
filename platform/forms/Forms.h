// The kernel forms, one table each in a file of this folder. Each returns its table, or null
// when this build left the form out or this processor cannot run it. Adding a form is adding
// its file here, its kernels beside their scalar twins, and its line in KernelChoice.cpp.
#ifndef PELVAR_PLATFORM_FORMS_FORMS_H
#define PELVAR_PLATFORM_FORMS_FORMS_H

#include "platform/KernelTable.h"

namespace pelvar {

const KernelTable* ScalarForm();
const KernelTable* SseForm();
const KernelTable* Avx2FmaForm();

}  // namespace pelvar

#endif
