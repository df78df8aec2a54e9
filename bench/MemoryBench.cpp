// The memory one engine holds, from its own allocations: every global operator new and delete
// of this program is counted (the bytes asked for, not what the heap adds), and the benchmark
// reports what an engine holds after construction (the filter-bank trees, the analyzers) and
// after Init at 48000 Hz (plus the stream rings), and how many blocks that took. Its timing is
// that of creating, initialising and destroying one engine.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "pelvar/pelvar.h"

namespace {

std::atomic<int64_t> heldBytes{0};
std::atomic<int64_t> liveBlocks{0};

// Each block carries its size in front of it, in a header as large as its alignment (at
// least 16 bytes, so ordinary blocks keep the alignment malloc gives).
constexpr std::size_t kMinHeader = 16;

void* Allocate(std::size_t size, std::size_t alignment) {
    const std::size_t header = alignment > kMinHeader ? alignment : kMinHeader;
    std::size_t total = size + header;
    total = (total + header - 1) / header * header;
    void* base = std::aligned_alloc(header, total);
    if (base == nullptr) return nullptr;
    unsigned char* block = static_cast<unsigned char*>(base) + header;
    reinterpret_cast<std::size_t*>(block)[-1] = size;
    reinterpret_cast<std::size_t*>(block)[-2] = header;
    heldBytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
    liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void Release(void* pointer) {
    if (pointer == nullptr) return;
    unsigned char* block = static_cast<unsigned char*>(pointer);
    const std::size_t size = reinterpret_cast<std::size_t*>(block)[-1];
    const std::size_t header = reinterpret_cast<std::size_t*>(block)[-2];
    heldBytes.fetch_sub(static_cast<int64_t>(size), std::memory_order_relaxed);
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(block - header);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
    void* block = Allocate(size, alignment);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

struct Held {
    int64_t bytes;
    int64_t blocks;
};

Held Now() {
    return {heldBytes.load(), liveBlocks.load()};
}

void BM_EngineMemory(benchmark::State& state) {
    Held constructed{0, 0};
    Held initialised{0, 0};
    for (auto _ : state) {
        const Held before = Now();
        PelvarAPI* engine = GetPelvarDLL(nullptr);
        if (engine == nullptr) {
            state.SkipWithError("no engine");
            return;
        }
        const Held afterConstruction = Now();
        engine->Init(2, 16, 48000);
        const Held afterInit = Now();
        PelvarDestroy(engine);
        constructed = {afterConstruction.bytes - before.bytes,
                       afterConstruction.blocks - before.blocks};
        initialised = {afterInit.bytes - before.bytes, afterInit.blocks - before.blocks};
    }
    state.counters["bytes_constructed"] = static_cast<double>(constructed.bytes);
    state.counters["bytes_after_init"] = static_cast<double>(initialised.bytes);
    state.counters["blocks_after_init"] = static_cast<double>(initialised.blocks);
}

BENCHMARK(BM_EngineMemory);

}  // namespace

void* operator new(std::size_t size) {
    return AllocateOrThrow(size, kMinHeader);
}
void* operator new[](std::size_t size) {
    return AllocateOrThrow(size, kMinHeader);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, kMinHeader);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, kMinHeader);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Release(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    Release(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    Release(p);
}

BENCHMARK_MAIN();
