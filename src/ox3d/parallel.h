// The 3D engine's fork-join loop over item indices, a layer over the shared
// parallelFor pool: it starts no thread of its own. fn must be safe to call
// concurrently with different indices. Safe to call from any thread, and
// from inside fn.
#pragma once

#include <functional>

namespace ox3d {

// Calls fn(0) ... fn(n - 1), each exactly once, on up to maxThreads threads
// (the calling thread among them); maxThreads below 1 means the pool's
// thread count, at most 32. With one thread the indices run in order on the
// caller. When fn throws, the remaining indices still run; once all have
// finished the first exception is rethrown on the calling thread.
void parallelFor(int n, const std::function<void(int)>& fn, int maxThreads = 0);

// How many threads parallelFor uses for n items when the platform reports
// hardwareThreads (0 when it cannot tell).
int parallelThreadCount(int n, int maxThreads, int hardwareThreads);

}  // namespace ox3d
