/*
 * Replaces the global operator new and delete to keep a live byte count and its peak; constructing
 * a HeapPeak lowers the peak to the current count, and Bytes() gives the rise since then.
 */
#include "HeapPeak.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Blocks are counted at their usable size, which free() gives back whatever size delete is told.
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

} // namespace

void* operator new(std::size_t size) {
    // malloc(0) may return null, which would be taken for a failure.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    const std::size_t now = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t peak = g_peak.load();
    // A failed exchange reloads peak, so the loop also ends when another thread has stored a
    // higher value.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void operator delete(void* p) noexcept {
    if (p == nullptr)
        return;
    g_live.fetch_sub(malloc_usable_size(p));
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace kevo::test {

HeapPeak::HeapPeak() : m_start(g_live.load()) {
    g_peak.store(m_start);
}

std::size_t HeapPeak::Bytes() const {
    const std::size_t peak = g_peak.load();
    return peak > m_start ? peak - m_start : 0;
}

} // namespace kevo::test
