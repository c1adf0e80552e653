// A process-wide object that is never destroyed, for state that signal
// handlers and detached threads may still reach while the process exits.
// Thread rule: as the held type's; its construction is thread-safe like any
// function-local static.
#pragma once

#include <utility>

namespace oxle::platform {

template <class T>
union Immortal {
    T value;
    template <class... Args>
    explicit Immortal(Args&&... args) : value(std::forward<Args>(args)...) {}
    ~Immortal() {}
    Immortal(const Immortal&) = delete;
    Immortal& operator=(const Immortal&) = delete;
};

}  // namespace oxle::platform
