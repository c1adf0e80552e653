// The viewer's frames on screen: a rendered frame (a compute-device work
// texture, RGBA float, linear light, premultiplied) display-encoded by the
// display conversion into an 8-bit premultiplied BGRA texture that the view
// keeps, which Cairo then draws from in place. Nothing is copied between the
// conversion and the draw, and a warm view allocates nothing per frame; its
// texture is made again only when the frame's size changes.
// Thread rule: UI thread only (it converts and paints there).
#pragma once

#include "effects/display_convert.h"
#include "gpu/context.h"
#include "ui/canvas.h"
#include "ui/geometry.h"
#include "ui/painter.h"

namespace oxle::ui {

class FrameView {
public:
    explicit FrameView(gpu::Context& context);
    FrameView(const FrameView&) = delete;
    FrameView& operator=(const FrameView&) = delete;

    // Display-encodes the frame into the kept picture. False, with nothing
    // left to show, for a null frame or when the device refuses the picture.
    bool show(const gpu::Texture& frame);
    // The picture of the last frame shown; empty before the first. It draws
    // from the view's texture, so the next show changes it.
    const Image& picture() const { return picture_; }
    // The texture the conversion writes and the picture reads.
    const gpu::Texture& texture() const { return texture_; }

    // The picture scaled into dst; with the grid on, over the transparency
    // grid (16-point squares from dst's top-left corner), so transparent
    // parts of the frame show as a checkerboard.
    void draw(Painter& painter, const Rect& dst, Sampling sampling, bool grid) const;

private:
    gpu::Context& ctx_;
    effects::DisplayConvert convert_;
    gpu::Buffer params_;
    gpu::Texture texture_;
    Image picture_;
};

}  // namespace oxle::ui
