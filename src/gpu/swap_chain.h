// The window's swap chain: configures the context's surface, hands out the
// image to paint each turn and presents it.
// Thread rule: UI thread only.
#pragma once

#include <cstdint>

#include "gpu/context.h"
#include "gpu/image.h"

namespace oxle::gpu {

struct SwapChain {
    Context* context = nullptr;  // not owned
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t pixelGeometry = kUnknownPixelGeometry;

    // Stores the size (each at least 1) and configures the surface with it.
    void configure(int width, int height);
    // The image to paint, in sRGB; null (after reconfiguring with the stored
    // size) when the surface cannot give one this turn.
    PaintSurface acquire();
    // Waits for the queue on a throttled thread, then hands the image to the
    // presenter.
    void present();
};

}  // namespace oxle::gpu
