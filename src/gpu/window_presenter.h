// Shows the swap chain's pictures in a platform window: the presenter the
// GPU context is made with in the program (tests and off-screen runs use
// HeadlessPresenter).
//
// Thread rule: UI thread only, like the window it shows its pictures in.
#pragma once

#include "gpu/surface.h"

namespace oxle::platform {
class Window;
}

namespace oxle::gpu {

class WindowPresenter : public Presenter {
public:
    // The window must outlive the presenter.
    explicit WindowPresenter(platform::Window& window) : window_(window) {}

    Extent2D pixelSize() const override;
    // The window takes both orders; BGRA is the swap-chain image's own.
    std::vector<PixelOrder> pixelOrders() const override { return {PixelOrder::BGRA, PixelOrder::RGBA}; }
    // Showing a picture never waits for the display, so a newer picture
    // always replaces the one shown: the program paces itself.
    bool offersMailbox() const override { return true; }
    void present(const PresentedPicture& picture) override;

private:
    platform::Window& window_;
};

}  // namespace oxle::gpu
