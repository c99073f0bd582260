// The malloc family of a benchmark program: the C library's allocator, counted while
// heap_counter says so. Sizes are the usable sizes of the blocks, as the allocator holds them.
#include "HeapCounter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#if !defined(SENSOR_BENCH_UNCOUNTED)
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}
#endif

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long long> g_inUse{0};
std::atomic<long long> g_peak{0};

void counted(void* block) {
    if (block == nullptr || !g_counting.load(std::memory_order_relaxed)) return;
    const auto size = static_cast<long long>(malloc_usable_size(block));
    const long long now = g_inUse.fetch_add(size, std::memory_order_relaxed) + size;
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void released(void* block) {
    if (block == nullptr || !g_counting.load(std::memory_order_relaxed)) return;
    g_inUse.fetch_sub(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed);
}

}  // namespace

namespace heap_counter {

void start() {
    g_counting.store(false);
    g_inUse.store(0);
    g_peak.store(0);
    g_counting.store(true);
}

Figures now() {
    return {g_inUse.load(), g_peak.load()};
}

Figures stop() {
    g_counting.store(false);
    return now();
}

}  // namespace heap_counter

// Under a sanitizer the sanitizer's allocator stays in place and nothing is counted.
#if !defined(SENSOR_BENCH_UNCOUNTED)
extern "C" {

void* malloc(size_t size) {
    void* block = __libc_malloc(size);
    counted(block);
    return block;
}

void* calloc(size_t count, size_t size) {
    void* block = __libc_calloc(count, size);
    counted(block);
    return block;
}

void* realloc(void* block, size_t size) {
    released(block);
    void* moved = __libc_realloc(block, size);
    // A failed realloc leaves the old block in place.
    counted(moved != nullptr || size == 0 ? moved : block);
    return moved;
}

void free(void* block) {
    released(block);
    __libc_free(block);
}

void* memalign(size_t alignment, size_t size) {
    void* block = __libc_memalign(alignment, size);
    counted(block);
    return block;
}

void* aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    void* block = memalign(alignment, size);
    if (block == nullptr) return ENOMEM;
    *out = block;
    return 0;
}

}  // extern "C"
#endif
