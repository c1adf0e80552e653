/*
 * Turns a rendered frame into a picture that Cairo can draw, and paints it through a Painter. One
 * small parameter buffer is written at construction and serves every conversion. show makes the
 * texture and the Image laid over its memory as a pair, drops both when either cannot be made, and
 * then runs the conversion. draw uses whatever picture the last show left, so it paints nothing
 * until a show has succeeded.
 */
#include "ui/frame_view.h"

#include <memory>

#include "base/check.h"
#include "gpu/textures.h"

namespace oxle::ui {
namespace {

constexpr float kGridCell = 16;
constexpr Color kGridLight = 0xFFEDEDED;
constexpr Color kGridDark = 0xFFD2D2D2;

// Written by the display conversion, read by Cairo and copied for tests.
constexpr std::uint64_t kPictureUsage =
    gpu::TextureUsage::StorageBinding | gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopySrc;

}  // namespace

FrameView::FrameView(gpu::Context& context) : ctx_(context), convert_(context) {
    effects::DisplayConvertParams p;
    p.mode = static_cast<std::int32_t>(effects::Display::LinearToDisplayPremultiplied);
    params_ = ctx_.device().createBuffer(
        {"frame-view-params", sizeof p, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    if (params_) ctx_.queue().writeBuffer(params_, 0, &p, sizeof p);
}

bool FrameView::show(const gpu::Texture& frame) {
    if (!frame || !params_) {
        picture_ = {};
        texture_ = {};
        return false;
    }
    // A frame of the same size reuses the pair: after 1920 x 1080, another 1920 x 1080 frame goes
    // straight to the conversion, while 1280 x 720 replaces both.
    if (!texture_ || texture_.width() != frame.width() || texture_.height() != frame.height()) {
        picture_ = {};
        texture_ = gpu::createTexture(ctx_, static_cast<int>(frame.width()), static_cast<int>(frame.height()),
                                      gpu::TextureFormat::BGRA8Unorm, kPictureUsage, "frame-view");
        if (!texture_) return false;
        // Cairo's rows of 32-bit pixels are packed as the device stores them.
        OXLE_CHECK(texture_.rowPitch() == static_cast<std::size_t>(cairo_format_stride_for_width(
                                              CAIRO_FORMAT_ARGB32, static_cast<int>(texture_.width()))),
                   "picture rows differ from Cairo's");
        // The picture holds the texture alive for as long as Cairo uses it.
        picture_ = Image::overPixels(reinterpret_cast<std::uint8_t*>(texture_.data()),
                                     static_cast<int>(texture_.width()), static_cast<int>(texture_.height()),
                                     texture_.rowPitch(), std::make_shared<gpu::Texture>(texture_));
        if (!picture_) {
            // If the texture were kept, the next show of this size would skip this block and
            // convert with no picture to draw.
            texture_ = {};
            return false;
        }
    }
    gpu::CommandEncoder encoder = ctx_.device().createCommandEncoder();
    convert_.encode(encoder, frame, texture_, params_);
    ctx_.queue().submit(encoder.finish());
    // The conversion writes the pixels without going through Cairo, so the picture is told after
    // each one, also when it was reused.
    picture_.markChanged();
    return true;
}

void FrameView::draw(Painter& painter, const Rect& dst, Sampling sampling, bool grid) const {
    if (!picture_) return;
    if (grid) painter.checkerboard(dst, kGridCell, kGridLight, kGridDark);
    painter.image(picture_, dst, sampling);
}

}  // namespace oxle::ui
