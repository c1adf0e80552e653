/*
 * Offers the presenter's pixel orders as texture formats and lends out one image that is painted
 * and then presented. A configure must succeed first; each turn then runs getCurrentTexture, the
 * painting and present, with configured_ and acquired_ guarding the steps. When the presenter's
 * size changes, getCurrentTexture reports Outdated until configure is called with the new size.
 */
#include "gpu/surface.h"

#include <algorithm>
#include <cstring>

namespace oxle::gpu {
namespace {

TextureFormat formatOf(PixelOrder order) {
    return order == PixelOrder::BGRA ? TextureFormat::BGRA8Unorm : TextureFormat::RGBA8Unorm;
}

}  // namespace

void HeadlessPresenter::present(const PresentedPicture& picture) {
    width = picture.width;
    height = picture.height;
    order = picture.order;
    const std::size_t rowBytes = std::size_t{picture.width} * 4;
    pixels.resize(rowBytes * picture.height);
    // The source rows may be padded and are valid only during this call, so each is copied on its
    // own: at width 3 and pitch 256, row 1 moves from byte 256 to byte 12.
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        std::memcpy(pixels.data() + y * rowBytes, picture.pixels + y * picture.pitch, rowBytes);
    }
    ++presentCount;
}

SurfaceCapabilities Surface::getCapabilities() const {
    SurfaceCapabilities caps;
    for (PixelOrder o : presenter_.pixelOrders()) caps.formats.push_back(formatOf(o));
    caps.presentModes.push_back(PresentMode::Fifo);
    if (presenter_.offersMailbox()) caps.presentModes.push_back(PresentMode::Mailbox);
    return caps;
}

void Surface::configure(const SurfaceConfiguration& c) {
    const SurfaceCapabilities caps = getCapabilities();
    const bool formatOffered = std::find(caps.formats.begin(), caps.formats.end(), c.format) != caps.formats.end();
    const bool modeOffered =
        std::find(caps.presentModes.begin(), caps.presentModes.end(), c.presentMode) != caps.presentModes.end();
    if (!c.device) return;
    if (!formatOffered || !modeOffered) {
        c.device.reportError(ErrorType::Validation,
                             "The surface does not offer the configured format or present mode.");
        configured_ = false;
        return;
    }
    // A change of present mode or alpha mode alone keeps the existing image.
    const bool sameImage = image_ && configured_ && config_.width == c.width && config_.height == c.height &&
                           config_.format == c.format && config_.usage == c.usage;
    config_ = c;
    configured_ = true;
    acquired_ = false;
    if (!sameImage) {
        // A zero size still gets an image one pixel wide or high, while config_ keeps the 0 that
        // getCurrentTexture compares with the presenter's size.
        image_ = c.device.createTexture({"swap chain image", std::max(c.width, 1u), std::max(c.height, 1u), c.format,
                                         c.usage | TextureUsage::CopySrc});
    }
    if (!image_) configured_ = false;
}

SurfaceTexture Surface::getCurrentTexture() {
    if (!configured_) return {{}, SurfaceTextureStatus::Error};
    const Extent2D now = presenter_.pixelSize();
    if (now.width != config_.width || now.height != config_.height) return {{}, SurfaceTextureStatus::Outdated};
    acquired_ = true;
    return {image_, SurfaceTextureStatus::SuccessOptimal};
}

void Surface::present() {
    if (!acquired_) return;
    // Cleared before the hand-over, so a second present without a new acquire does nothing.
    acquired_ = false;
    PresentedPicture p;
    p.width = image_.width();
    p.height = image_.height();
    // The formats configure admits all come from formatOf, so whatever is not BGRA here is RGBA.
    p.order = image_.format() == TextureFormat::BGRA8Unorm ? PixelOrder::BGRA : PixelOrder::RGBA;
    p.pixels = reinterpret_cast<const std::uint8_t*>(image_.data());
    p.pitch = image_.rowPitch();
    presenter_.present(p);
}

}  // namespace oxle::gpu
