#include "ox3d/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace ox3d {

namespace {

constexpr int kMaxDefaultThreads = 32;
constexpr int kUnknownHardwareThreads = 4;

// Keeps the first exception any thread reports.
class FirstError {
public:
    void keep(std::exception_ptr error) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) error_ = std::move(error);
    }
    void rethrow() {
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::mutex mutex_;
    std::exception_ptr error_;
};

}  // namespace

int parallelThreadCount(int n, int maxThreads, int hardwareThreads) {
    if (maxThreads >= 1) return std::min(n, maxThreads);
    int h = hardwareThreads;
    if (h < 1) h = kUnknownHardwareThreads;
    if (h > kMaxDefaultThreads) h = kMaxDefaultThreads;
    return std::min(n, h);
}

void parallelFor(int n, const std::function<void(int)>& fn, int maxThreads) {
    if (n < 1) return;
    const int threads = parallelThreadCount(n, maxThreads, static_cast<int>(std::thread::hardware_concurrency()));
    FirstError error;
    auto runOne = [&](int i) {
        try {
            fn(i);
        } catch (...) { error.keep(std::current_exception()); }
    };
    if (threads <= 1) {
        for (int i = 0; i < n; ++i) runOne(i);
        error.rethrow();
        return;
    }

    std::atomic<int> next{0};
    auto work = [&] {
        for (;;) {
            const int i = next.fetch_add(1);
            if (i >= n) return;
            runOne(i);
        }
    };
    std::vector<std::thread> workers;
    workers.reserve(static_cast<size_t>(threads - 1));
    try {
        for (int t = 1; t < threads; ++t) workers.emplace_back(work);
    } catch (...) {
        // Fewer workers than planned: the ones running and this thread still
        // finish every index before the failure is reported.
        error.keep(std::current_exception());
    }
    work();
    for (std::thread& w : workers) w.join();
    error.rethrow();
}

}  // namespace ox3d
