// One owner for a handle of a C library (fontconfig, HarfBuzz, ICU, Cairo, zstd):
// a unique_ptr whose deleter is the library's free function.
#pragma once

#include <memory>

namespace oxle::base {

template <auto Free>
struct CFree {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};

template <typename T, auto Free>
using CHandle = std::unique_ptr<T, CFree<Free>>;

}  // namespace oxle::base
