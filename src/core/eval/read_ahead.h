// Hints that ask the processor to bring memory into its caches before it is
// read or written, for loops over records too large for the caches whose
// next records lie too far apart for the processor to guess them. They never
// change what a program computes: an address may be anything, even one past
// the end of a record. Forced inline: as calls of their own the compiler
// sees functions without effects and drops them.
#pragma once

#include "core/model/project.h"

#include <cstddef>

namespace oxle::core {

inline constexpr std::size_t kCacheLine = 64;

// Every cache line of [p, p + bytes), to be read.
[[gnu::always_inline]] inline void readAhead(const void* p, std::size_t bytes) {
    const auto* c = static_cast<const char*>(p);
    for (std::size_t i = 0; i < bytes; i += kCacheLine) __builtin_prefetch(c + i);
    if (bytes > 0) __builtin_prefetch(c + bytes - 1);
}

// The same, to be written.
[[gnu::always_inline]] inline void writeAhead(void* p, std::size_t bytes) {
    auto* c = static_cast<char*>(p);
    for (std::size_t i = 0; i < bytes; i += kCacheLine) __builtin_prefetch(c + i, 1);
    if (bytes > 0) __builtin_prefetch(c + bytes - 1, 1);
}

// Compositions of at least this many layers no longer fit in a processor's
// own caches with their frames (some 7 KB a layer, records and scene layer).
inline constexpr std::size_t kReadAheadLayers = 256;

// Passes over a composition that read only the head of each layer's record
// (kind, span, switches) ask for the head of the layer this many on.
inline constexpr std::size_t kHeadsAhead = 16;

[[gnu::always_inline]] inline void readHeadAhead(const Layer& layer) {
    const auto* head = reinterpret_cast<const char*>(&layer);
    readAhead(head, static_cast<std::size_t>(reinterpret_cast<const char*>(&layer.parent) - head));
}

}  // namespace oxle::core
