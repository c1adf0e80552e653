/*
 * Feeds the window's surface to the painting code: each turn takes an image with `acquire`, paints
 * it and hands it on with `present`, and a failed `acquire` configures the surface again and skips
 * that turn.
 */
#include "gpu/swap_chain.h"

#include <algorithm>

namespace oxle::gpu {

void SwapChain::configure(int w, int h) {
    // Stored before the surface check, so the size is kept even when there is nothing to
    // configure; 0 x -5 becomes 1 x 1.
    width = std::max(w, 1);
    height = std::max(h, 1);
    if (!context || !context->surface()) return;
    SurfaceConfiguration c;
    c.device = context->device();
    c.format = context->surfaceFormat();
    c.usage =
        TextureUsage::CopySrc | TextureUsage::CopyDst | TextureUsage::TextureBinding | TextureUsage::RenderAttachment;
    c.width = static_cast<std::uint32_t>(width);
    c.height = static_cast<std::uint32_t>(height);
    c.alphaMode = CompositeAlphaMode::Opaque;
    c.presentMode = context->mailboxSupported() ? PresentMode::Mailbox : PresentMode::Fifo;
    context->surface()->configure(c);
}

PaintSurface SwapChain::acquire() {
    if (!context || !context->surface()) return {};
    SurfaceTexture t = context->surface()->getCurrentTexture();
    if (t.status != SurfaceTextureStatus::SuccessOptimal && t.status != SurfaceTextureStatus::SuccessSuboptimal) {
        configure(width, height);
        return {};
    }
    return {t.texture, srgbColorSpace(), pixelGeometry};
}

void SwapChain::present() {
    if (!context) return;
    context->waitIfThrottled();
    if (context->surface()) context->surface()->present();
    // Runs even without a surface, so the instance's pending events still get handled.
    context->instance().processEvents();
}

}  // namespace oxle::gpu
