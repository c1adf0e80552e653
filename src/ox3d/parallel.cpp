#include "ox3d/parallel.h"

#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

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
    const int threads = parallelThreadCount(n, maxThreads, oxle::base::parallelThreadCount());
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

    // One pool chunk per allowed thread: a chunk takes indices one at a time
    // until none are left, so items of uneven cost still spread evenly, and
    // no more than `threads` threads ever work on this call. A chunk that
    // starts late finds nothing left and returns at once.
    std::atomic<int> next{0};
    oxle::base::parallelFor({0, threads}, 1, [&](oxle::base::IndexRange) {
        for (;;) {
            const int i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n) return;
            runOne(i);
        }
    });
    error.rethrow();
}

}  // namespace ox3d
