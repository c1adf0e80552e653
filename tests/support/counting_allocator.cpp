#include "support/counting_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> gAllocations{0};
thread_local bool tCounting = false;
thread_local long tAllocations = 0;

}  // namespace

// GCC takes the free() of memory from the replaced operator new for a
// mismatched pair when it inlines them together.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (tCounting) ++tAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The nothrow forms too (std::stable_sort's buffer takes one): left to the
// sanitizer's own, their memory would reach the free() below.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (tCounting) ++tAllocations;
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace oxle::testing {

long allocationCount() { return gAllocations.load(); }

ThreadAllocations::ThreadAllocations() {
    tAllocations = 0;
    tCounting = true;
}

ThreadAllocations::~ThreadAllocations() { tCounting = false; }

long ThreadAllocations::count() const { return tAllocations; }

}  // namespace oxle::testing
