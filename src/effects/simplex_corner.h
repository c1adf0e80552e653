// The corner steps of the simplex noise that Heatmap draws and Displace's
// Turbulence warps by: the twelve gradient directions and the corner hash.
//
// Thread rule: the hash keeps its cache per thread; safe on any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "effects/kernel_math.h"

namespace oxle::effects {

// The twelve edge vectors of the noise's corner gradients.
inline constexpr float kSimplexGradients[12][3] = {{1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0},
                                                   {1, 0, 1}, {-1, 0, 1}, {1, 0, -1}, {-1, 0, -1},
                                                   {0, 1, 1}, {0, -1, 1}, {0, 1, -1}, {0, -1, -1}};

// The hash of a corner's lattice argument, fract(sin(arg) * 43758.5453).
// Neighbouring points share the corners of the noise's cells, so the last
// 2^CacheBits arguments are kept per thread: the same argument gives the
// same bits without the sine.
template <int CacheBits>
float simplexCornerHash(float arg) {
    constexpr int kEntries = 1 << CacheBits;
    struct Cache {
        std::uint32_t key[kEntries] = {};
        float hash[kEntries] = {};
        bool valid[kEntries] = {};
    };
    thread_local Cache cache;
    std::uint32_t bits;
    std::memcpy(&bits, &arg, sizeof bits);
    const std::uint32_t slot = (bits * 2654435761u) >> (32 - CacheBits);
    if (cache.valid[slot] && cache.key[slot] == bits) return cache.hash[slot];
    const float h = fract(std::sin(arg) * 43758.5453f);
    cache.key[slot] = bits;
    cache.hash[slot] = h;
    cache.valid[slot] = true;
    return h;
}

}  // namespace oxle::effects
