// The test binaries' global allocator: every operator new is counted (AllocationCounter.h),
// live blocks are tracked, and a chosen allocation can be made to fail (FailingAllocator.h),
// so that no-allocation checks and every out-of-memory path use one replacement.
#include <atomic>
#include <cstdlib>
#include <new>
#if defined(_WIN32)
#include <malloc.h>
#endif

#include "support/AllocationCounter.h"
#include "support/FailingAllocator.h"

namespace {

std::atomic<long> allocations{0};
std::atomic<long> untilFailure{-1};  // allocations left before the one that fails; -1: none
std::atomic<bool> failed{false};
std::atomic<long> live{0};

// Counts the request and says whether it is the one chosen to fail.
bool CountAndMaybeFail() {
    allocations.fetch_add(1, std::memory_order_relaxed);
    const long left = untilFailure.load();
    if (left < 0) return false;
    untilFailure.store(left - 1);
    if (left != 0) return false;
    failed.store(true);
    return true;
}

void* Allocate(std::size_t size) {
    if (CountAndMaybeFail()) return nullptr;
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p) live.fetch_add(1);
    return p;
}

void Free(void* p) {
    if (!p) return;
    live.fetch_sub(1);
    std::free(p);
}

// The over-aligned forms count and fail alike (the filter bank's arrays, and on 32-bit Windows
// every 16-byte-aligned object, go through them).
void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    if (CountAndMaybeFail()) return nullptr;
    std::size_t a = static_cast<std::size_t>(alignment);
    if (a < sizeof(void*)) a = sizeof(void*);
    if (size == 0) size = 1;
#if defined(_WIN32)
    // The Windows C runtime has no posix_memalign; its aligned blocks need _aligned_free.
    void* p = _aligned_malloc(size, a);
#else
    void* p = nullptr;
    if (posix_memalign(&p, a, size) != 0) p = nullptr;
#endif
    if (p) live.fetch_add(1);
    return p;
}

void FreeAligned(void* p) {
    if (!p) return;
    live.fetch_sub(1);
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}

}  // namespace

namespace pelvar_test {

long AllocationCount() {
    return allocations.load(std::memory_order_relaxed);
}

void FailAfter(long succeeding) {
    failed.store(false);
    untilFailure.store(succeeding);
}

bool Disarm() {
    untilFailure.store(-1);
    return failed.load();
}

long LiveAllocations() {
    return live.load();
}

}  // namespace pelvar_test

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    Free(p);
}
void operator delete[](void* p) noexcept {
    Free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Free(p);
}
void* operator new(std::size_t size, std::align_val_t a) {
    if (void* p = AllocateAligned(size, a)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a) {
    if (void* p = AllocateAligned(size, a)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, a);
}
void operator delete(void* p, std::align_val_t) noexcept {
    FreeAligned(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    FreeAligned(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    FreeAligned(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    FreeAligned(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    FreeAligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    FreeAligned(p);
}
