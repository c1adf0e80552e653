// What the benchmarks on the compute device share: one context for the
// program, the seconds one call takes (for timing a peer in the same run) and
// the processor seconds used so far.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <memory>

#include "gpu/context.h"

namespace oxle::bench {

inline gpu::Context& benchContext() {
    static std::unique_ptr<gpu::Context> ctx = gpu::Context::create(nullptr, nullptr);
    return *ctx;
}

double secondsOf(auto&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// User and system seconds of the process, every thread (or of its
// waited-for children with RUSAGE_CHILDREN).
inline double cpuSeconds(int who = RUSAGE_SELF) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

}  // namespace oxle::bench
