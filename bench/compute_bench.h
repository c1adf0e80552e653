// What the benchmarks on the compute device share: one context for the
// program, and the seconds one call takes (for timing a peer in the same run).
#pragma once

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

}  // namespace oxle::bench
