// Counts heap allocations for tests that show a warm path allocates nothing.
// A test program that links counting_allocator.cpp replaces the global
// operator new with one that counts every call.
// Thread rule: the counters are safe on any thread.
#pragma once

namespace oxle::testing {

// Allocations through operator new on every thread since the program started.
long allocationCount();

// Counts the allocations the calling thread makes while the scope lives;
// other threads are not counted.
class ThreadAllocations {
public:
    ThreadAllocations();
    ~ThreadAllocations();
    ThreadAllocations(const ThreadAllocations&) = delete;
    ThreadAllocations& operator=(const ThreadAllocations&) = delete;

    // Allocations this thread made since the scope began.
    long count() const;
};

}  // namespace oxle::testing
