// Runs a function when the scope ends, also when a failed assertion returns
// from the test early: tests that install a process-wide hook put its reset
// here, so a failure never leaks the hook into the tests that run after it.
#pragma once

#include <utility>

namespace oxle::testing {

template <typename F>
class OnScopeExit {
public:
    explicit OnScopeExit(F f) : f_(std::move(f)) {}
    ~OnScopeExit() { f_(); }
    OnScopeExit(const OnScopeExit&) = delete;
    OnScopeExit& operator=(const OnScopeExit&) = delete;

private:
    F f_;
};

}  // namespace oxle::testing
