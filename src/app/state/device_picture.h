// The preview's device pictures as toolkit images: their pixels read back as
// premultiplied BGRA in sRGB, the rows the painter's Cairo canvas draws.
// Thread rule: UI thread only (the readback goes through the context's queue).
#pragma once

#include "gpu/image.h"
#include "ui/canvas.h"

namespace oxle::gpu {
class Context;
}
namespace oxle::media {
struct Image;
}

namespace oxle::app {

// A copy of the picture's pixels: read through the context when there is
// one, else straight from the texture's memory. Empty for a null picture or
// a texture format that cannot be read.
ui::Image uiImageOf(const gpu::Image& picture, gpu::Context* context);

// A decoded picture (straight RGBA8) as a toolkit image: premultiplied BGRA.
// Empty without a width or without the 8-bit pixels.
ui::Image uiImageOfDecoded(const media::Image& picture);

}  // namespace oxle::app
