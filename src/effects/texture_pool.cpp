/*
 * Keeps work textures for reuse by slot number, making one anew when the requested size changes.
 * Each get stamps its slot with a steady clock time, which releaseUnusedSince compares with a
 * cutoff to drop idle textures. A pool also enters itself in the list current on the constructing
 * thread, if there is one, and leaves it when destroyed.
 */
#include "effects/texture_pool.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "gpu/textures.h"

namespace oxle::effects {

double nowSeconds() {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<double>(ns.count()) / 1e9;
}

PoolList*& PoolList::current() {
    thread_local PoolList* list = nullptr;
    return list;
}

TexturePool::TexturePool(gpu::Context& context) : ctx_(context) {
    if (PoolList* list = PoolList::current()) {
        list_ = list;
        list->pools.push_back(this);
    }
}

// Uses the list remembered at construction, whatever is current now, so that list must outlive the
// pool.
TexturePool::~TexturePool() {
    if (list_) std::erase(list_->pools, this);
}

// The reference points into a vector that a call with a higher slot may grow, so copy the texture
// before asking for another. A reused texture is not cleared here.
gpu::Texture& TexturePool::get(int slot, int width, int height) {
    const auto s = static_cast<std::size_t>(std::max(slot, 0));
    if (s >= textures_.size()) {
        textures_.resize(s + 1);
        lastUse_.resize(s + 1, 0.0);
    }
    const auto w = static_cast<std::uint32_t>(std::max(width, 1));
    const auto h = static_cast<std::uint32_t>(std::max(height, 1));
    gpu::Texture& t = textures_[s];
    if (!t || t.width() != w || t.height() != h) {
        t = gpu::createWorkTexture(ctx_, static_cast<int>(w), static_cast<int>(h), "effect-work");
    }
    lastUse_[s] = nowSeconds();
    return t;
}

double TexturePool::lastUse(int slot) const {
    return slot >= 0 && static_cast<std::size_t>(slot) < lastUse_.size() ? lastUse_[static_cast<std::size_t>(slot)]
                                                                         : 0.0;
}

// Emptied slots stay in place, and the next get fills them again. The cutoff must be on
// nowSeconds' scale.
std::size_t TexturePool::releaseUnusedSince(double cutoff) {
    constexpr std::size_t kBytesPerTexel = 16;
    std::size_t freed = 0;
    for (std::size_t s = 0; s < textures_.size(); ++s) {
        if (textures_[s] && lastUse_[s] < cutoff) {
            freed += std::size_t{textures_[s].width()} * textures_[s].height() * kBytesPerTexel;
            textures_[s] = gpu::Texture{};
        }
    }
    return freed;
}

}  // namespace oxle::effects
