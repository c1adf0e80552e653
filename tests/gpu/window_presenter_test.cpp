#include "gpu/window_presenter.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <string>
#include <vector>

#include "gpu/context.h"
#include "gpu/swap_chain.h"
#include "platform/window.h"
#include "platform/xvfb.h"

// SDL's D-Bus connection keeps one block until the process ends.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace oxle::gpu {
namespace {

// The colour at a point of the screen, read through a connection of our own.
std::array<int, 3> screenAt(int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {-1, -1, -1};
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    std::array<int, 3> rgb{-1, -1, -1};
    if (image) {
        const unsigned long p = XGetPixel(image, 0, 0);
        rgb = {static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255), static_cast<int>(p & 255)};
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return rgb;
}

TEST(GpuWindowPresenter, APaintedFrameShowsInTheWindow) {
    platform::testing::Xvfb server;
    if (!server.running()) GTEST_SKIP() << "Xvfb is not available";
    std::string error;
    auto window = platform::Window::create("Oxle test", 160, 96, &error);
    ASSERT_NE(window, nullptr) << error;
    platform::Event event;
    while (window->poll(event)) {}

    WindowPresenter presenter(*window);
    const SurfaceSource source{&presenter};
    auto context = Context::create(&source, &error);
    ASSERT_NE(context, nullptr) << error;
    SwapChain chain;
    chain.context = context.get();
    const Extent2D size = presenter.pixelSize();
    ASSERT_EQ(size.width, 160u);
    ASSERT_EQ(size.height, 96u);
    chain.configure(static_cast<int>(size.width), static_cast<int>(size.height));
    const PaintSurface image = chain.acquire();
    ASSERT_TRUE(image);

    // Left half orange, right half teal, in the image's BGRA bytes.
    std::vector<std::uint8_t> bytes(std::size_t{160} * 96 * 4);
    for (std::size_t y = 0; y < 96; ++y) {
        for (std::size_t x = 0; x < 160; ++x) {
            std::uint8_t* p = &bytes[(y * 160 + x) * 4];
            const bool left = x < 80;
            p[0] = left ? 0 : 200;    // blue
            p[1] = left ? 128 : 160;  // green
            p[2] = left ? 255 : 0;    // red
            p[3] = 255;
        }
    }
    context->queue().writeTexture(TexelCopyTextureInfo(image.texture), bytes.data(), bytes.size(),
                                  TexelCopyBufferLayout{0, 160 * 4, 96}, Extent2D{160, 96});
    chain.present();

    // Where the window sits on the screen, asked of SDL (windows are numbered
    // from 1 upwards).
    int left = 0;
    int top = 0;
    for (Uint32 id = 1; id < 100; ++id) {
        if (SDL_Window* sdl = SDL_GetWindowFromID(id)) SDL_GetWindowPosition(sdl, &left, &top);
    }
    EXPECT_EQ(screenAt(left + 40, top + 48), (std::array<int, 3>{255, 128, 0}));
    EXPECT_EQ(screenAt(left + 120, top + 48), (std::array<int, 3>{0, 160, 200}));
}

}  // namespace
}  // namespace oxle::gpu
