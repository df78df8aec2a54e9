// Placeholder until the engine lands.
#include "pelvar/pelvar.h"

extern "C" PELVAR_EXPORT PelvarAPI* GetPelvarDLL(PelvarAPI* existing) { return existing; }
