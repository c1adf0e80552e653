// Data-parallel loops over a range of indices on one process-wide pool of
// worker threads. Every kernel of the compute device and every other
// data-parallel loop of the program goes through parallelFor.
//
// Thread rule: safe on any thread, several callers at once; a parallelFor may
// be called from inside another one (the caller works on its own chunks, so
// nesting never deadlocks). The mode switch is process-wide.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

namespace oxle::base {

// Half-open range of indices [begin, end).
struct IndexRange {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    std::int64_t size() const { return end > begin ? end - begin : 0; }
};

// A non-owning reference to a callable taking an IndexRange. Holding one
// allocates nothing; the callable must outlive the call it is passed to.
class RangeFunction {
public:
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, RangeFunction>>>
    RangeFunction(F&& f)  // NOLINT: implicit on purpose, like a function parameter
        : object_(const_cast<void*>(static_cast<const void*>(&f))),
          call_([](void* o, IndexRange r) { (*static_cast<std::remove_reference_t<F>*>(o))(r); }) {}
    void operator()(IndexRange r) const { call_(object_, r); }

private:
    void* object_;
    void (*call_)(void*, IndexRange);
};

// Calls fn on chunks of at most `grain` indices (at least 1) that together
// cover `range` exactly once. Chunks run on the pool's workers and on the
// calling thread; the call returns when all chunks have finished. A range no
// larger than one chunk runs on the calling thread without waking anyone.
void parallelFor(IndexRange range, std::int64_t grain, RangeFunction fn);

enum class ParallelMode {
    Threads,  // chunks spread over the pool
    Serial,   // chunks run in order on the calling thread (deterministic tests)
};
void setParallelMode(ParallelMode mode);
ParallelMode parallelMode();

// Threads that work on a parallelFor: the pool's workers plus the caller,
// one for each processor the process may run on when the pool started.
int parallelThreadCount();

// The processors the calling thread may run on (its affinity mask, which
// taskset, a container's CPU set or a render farm's slot narrow), at least
// 1; the machine's count where the mask cannot be read.
unsigned usableProcessors();

// Switches to serial mode for its lifetime and restores the earlier mode.
class SerialScope {
public:
    SerialScope() : previous_(parallelMode()) { setParallelMode(ParallelMode::Serial); }
    ~SerialScope() { setParallelMode(previous_); }
    SerialScope(const SerialScope&) = delete;
    SerialScope& operator=(const SerialScope&) = delete;

private:
    ParallelMode previous_;
};

}  // namespace oxle::base
