// The exported interface class. It has no data: its constructors and assignment copy nothing,
// and the destructor has nothing of its own to release.
#include "pelvar/pelvar.h"

PelvarAPI::PelvarAPI() = default;
PelvarAPI::PelvarAPI(const PelvarAPI&) {}
PelvarAPI& PelvarAPI::operator=(const PelvarAPI&) {
    return *this;
}
PelvarAPI::~PelvarAPI() = default;
