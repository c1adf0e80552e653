/*
 * Links the presenter interface to a platform window, translating size, pixel order and picture
 * bytes between the two.
 */
#include "gpu/window_presenter.h"

#include "platform/window.h"

#include <cstdio>
#include <span>

namespace oxle::gpu {

Extent2D WindowPresenter::pixelSize() const {
    // Starting at 0 means a window that reports no size still yields 1 x 1.
    int width = 0;
    int height = 0;
    window_.pixelSize(&width, &height);
    return {static_cast<std::uint32_t>(width > 0 ? width : 1), static_cast<std::uint32_t>(height > 0 ? height : 1)};
}

void WindowPresenter::present(const PresentedPicture& picture) {
    if (!picture.pixels || picture.width == 0 || picture.height == 0) return;
    // The pitch counts in full for the last row too, so the picture's buffer must include that
    // row's padding.
    const std::span<const std::uint8_t> bytes(picture.pixels, picture.pitch * picture.height);
    const auto format =
        picture.order == PixelOrder::BGRA ? platform::PictureFormat::Bgra8 : platform::PictureFormat::Rgba8;
    if (!window_.showPicture(bytes, static_cast<int>(picture.width), static_cast<int>(picture.height), picture.pitch,
                             format)) {
        std::fprintf(stderr, "gpu: the window could not show a %ux%u picture\n", picture.width, picture.height);
    }
}

}  // namespace oxle::gpu
