/*
 * Replaces the global allocation operators so that each request for memory raises one process-wide
 * counter. The operator new forms go through one of two helpers, plain or over-aligned, which
 * count first and then allocate; the throwing forms turn a null result into std::bad_alloc, while
 * the nothrow forms hand it back. The operator delete forms follow the same split, because a block
 * has to return to the C function family it came from.
 */
#include "support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>
#if defined(_WIN32)
#include <malloc.h>
#endif

namespace {

std::atomic<long> allocations{0};

void* CountedAlloc(std::size_t size) {
    // Counted before the attempt, so a request that fails is included. Relaxed order is enough for
    // a tally: no increment is lost, and no other data depends on it.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which the throwing operators would report as out of memory.
    if (size == 0) size = 1;
    return std::malloc(size);
}

void* CountedAlignedAlloc(std::size_t size, std::size_t alignment) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // posix_memalign rejects alignments below the pointer size; with 8-byte pointers a request for
    // 4 becomes 8.
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
#if defined(_WIN32)
    // The Windows C runtime has no posix_memalign; its aligned blocks need _aligned_free.
    return _aligned_malloc(size == 0 ? 1 : size, alignment);
#else
    void* p = nullptr;
    if (posix_memalign(&p, alignment, size == 0 ? 1 : size) != 0) return nullptr;
    return p;
#endif
}

void AlignedFree(void* p) {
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

}  // namespace pelvar_test

void* operator new(std::size_t size) {
    if (void* p = CountedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = CountedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAlloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAlloc(size);
}
void* operator new(std::size_t size, std::align_val_t a) {
    if (void* p = CountedAlignedAlloc(size, static_cast<std::size_t>(a))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a) {
    if (void* p = CountedAlignedAlloc(size, static_cast<std::size_t>(a))) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return CountedAlignedAlloc(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return CountedAlignedAlloc(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
// From here on the blocks came from CountedAlignedAlloc, so they must not go straight to
// std::free.
void operator delete(void* p, std::align_val_t) noexcept {
    AlignedFree(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    AlignedFree(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    AlignedFree(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    AlignedFree(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    AlignedFree(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    AlignedFree(p);
}
