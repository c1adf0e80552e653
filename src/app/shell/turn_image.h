// The rows of the swap chain's image that a turn paints into.
// Thread rule: UI thread only, as the swap chain.
#pragma once

#include <cstdint>

#include "app/shell/main_loop.h"
#include "gpu/image.h"

namespace oxle::app {

inline TurnImage turnImageOf(gpu::PaintSurface& surface) {
    gpu::Texture& texture = surface.texture;
    return {reinterpret_cast<std::uint8_t*>(texture.data()), static_cast<int>(texture.width()),
            static_cast<int>(texture.height()), texture.rowPitch()};
}

}  // namespace oxle::app
