// Numbered slots of work textures that an effect reuses from frame to frame,
// the steady clock their last-use times are kept in, and the list through
// which a registry frees the textures that have been idle for a while.
//
// Thread rule: a pool belongs to one effect instance and is used on the
// thread of that effect's renderer; it has no lock. PoolList::current is
// per thread.
#pragma once

#include <cstddef>
#include <vector>

#include "gpu/context.h"
#include "gpu/device.h"

namespace oxle::effects {

// The steady clock in seconds.
double nowSeconds();

class TexturePool;

// The pools made by one registry's effects (not owned).
struct PoolList {
    std::vector<TexturePool*> pools;

    // The calling thread's list that new pools register with; null unless a
    // registry is constructing an effect on this thread.
    static PoolList*& current();
};

class TexturePool {
public:
    // Registers with PoolList::current() when it is set.
    explicit TexturePool(gpu::Context& context);
    ~TexturePool();
    TexturePool(const TexturePool&) = delete;
    TexturePool& operator=(const TexturePool&) = delete;

    // The slot's work texture of that size (sizes below 1 become 1). A slot
    // holds one size at a time: another size replaces its texture.
    gpu::Texture& get(int slot, int width, int height);
    // Frees the textures last handed out strictly before `cutoff`; the bytes
    // freed.
    std::size_t releaseUnusedSince(double cutoff);
    // When the slot was last handed out (0 for never or no such slot).
    double lastUse(int slot) const;

private:
    gpu::Context& ctx_;
    std::vector<gpu::Texture> textures_;
    std::vector<double> lastUse_;
    PoolList* list_ = nullptr;
};

}  // namespace oxle::effects
