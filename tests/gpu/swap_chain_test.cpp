/*
 * Drives a swap chain against a presenter that keeps the presented pixels in memory, so no window
 * is needed. The order of calls is configure, acquire, draw into the acquired image, then present.
 * Acquire gives an image only while the configured size agrees with the presenter's, which the
 * tests change by hand to imitate a resize. The last test runs a kernel on the acquired image,
 * checks single bytes of the result and writes it out as a PNG.
 */
#include "gpu/swap_chain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gpu/kernel.h"
#include "gpu/textures.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace oxle::gpu {
namespace {

struct GpuSwapChain : testing::Test {
    GpuSwapChain() {
        presenter.size = {64, 48};
        // The source holds a pointer to the presenter, and the chain below a plain pointer to the
        // context. Members are destroyed in reverse order of declaration, so the chain goes first,
        // then the context, then the presenter; keep them declared in this order.
        const SurfaceSource source{&presenter};
        std::string error;
        context = Context::create(&source, &error);
        EXPECT_TRUE(context) << error;
        chain.context = context.get();
    }
    HeadlessPresenter presenter;
    std::unique_ptr<Context> context;
    SwapChain chain;
};

TEST_F(GpuSwapChain, ConfiguresAtLeastOnePixel) {
    chain.configure(0, 0);
    EXPECT_EQ(chain.width, 1);
    EXPECT_EQ(chain.height, 1);
    // The presenter has to follow the clamped size, or acquire would see a mismatch and return no
    // image.
    presenter.size = {1, 1};
    const PaintSurface image = chain.acquire();
    ASSERT_TRUE(image);
    EXPECT_EQ(image.texture.width(), 1u);
    EXPECT_EQ(image.texture.format(), TextureFormat::BGRA8Unorm);
    EXPECT_EQ(image.colorSpace, srgbColorSpace());
}

TEST_F(GpuSwapChain, AResizeWithoutConfigureIsOutdatedAndKeepsTheOldSize) {
    chain.configure(64, 48);
    ASSERT_TRUE(chain.acquire());
    chain.present();
    EXPECT_EQ(presenter.presentCount, 1);
    presenter.size = {80, 60};
    EXPECT_FALSE(chain.acquire());
    EXPECT_EQ(chain.width, 64);
    EXPECT_EQ(chain.height, 48);
    chain.present();  // nothing acquired: nothing presented
    EXPECT_EQ(presenter.presentCount, 1);
    chain.configure(80, 60);
    const PaintSurface image = chain.acquire();
    ASSERT_TRUE(image);
    EXPECT_EQ(image.texture.width(), 80u);
}

// Paints a test card: a gradient, a disc and a frame, in sRGB bytes.
void paintCard(const Workgroup& wg) {
    const Texture& t = wg.texture(0);
    forEachInvocation(wg, [&](const Invocation& i) {
        const float x = float(i.global.x), y = float(i.global.y);
        const float w = float(t.width()), h = float(t.height());
        Float4 c{x / w, y / h, 0.35f, 1};
        const float dx = x - w * 0.5f, dy = y - h * 0.5f;
        // Compares squared distances, which saves the root. On the 161 by 97 image the disc has
        // its centre at (80.5, 48.5) and a radius of 29.1 pixels. The frame is applied after it
        // and so wins wherever it lies.
        if (dx * dx + dy * dy < (h * 0.3f) * (h * 0.3f)) c = {1, 1, 1, 1};
        if (x < 4 || y < 4 || x >= w - 4 || y >= h - 4) c = {0, 0, 0, 1};
        t.store(i.global.x, i.global.y, c);
    });
}

TEST_F(GpuSwapChain, PresentsAPaintedFrame) {
    // The registration outlasts the test, so when the tests repeat within one process the kernel
    // is already there.
    if (!findKernel("test.paintCard")) { ASSERT_TRUE(registerKernel({"test.paintCard", {16, 16, 1}, paintCard})); }
    presenter.size = {161, 97};
    chain.configure(161, 97);
    const PaintSurface image = chain.acquire();
    ASSERT_TRUE(image);
    ComputeKernel kernel(*context, "paint card", "test.paintCard");
    const BindGroupEntry entries[] = {textureEntry(0, image.texture)};
    CommandEncoder e = context->device().createCommandEncoder();
    ComputePass pass = e.beginComputePass();
    pass.setPipeline(kernel.pipeline);
    pass.setBindGroup(0, context->device().createBindGroup({"card", entries}));
    // 176 / 16 and 112 / 16 give 11 by 7 groups, which span 176 by 112 pixels and so reach the
    // partial tiles at the edges.
    pass.dispatchWorkgroups((161 + 15) / 16, (97 + 15) / 16);
    pass.end();
    context->queue().submit(e.finish());
    chain.present();

    ASSERT_EQ(presenter.presentCount, 1);
    ASSERT_EQ(presenter.width, 161u);
    ASSERT_EQ(presenter.height, 97u);
    EXPECT_EQ(presenter.order, PixelOrder::BGRA);
    auto at = [&](int x, int y, int channel) {
        // Rows are packed without padding, so pixel (80, 48) starts at byte (48 * 161 + 80) * 4 =
        // 31232.
        return presenter.pixels[(std::size_t(y) * 161 + std::size_t(x)) * 4 + std::size_t(channel)];
    };
    EXPECT_EQ(at(0, 0, 3), 255);
    EXPECT_EQ(at(0, 0, 0), 0);                                  // the frame is black
    EXPECT_EQ(at(80, 48, 1), 255);                              // the disc is white
    // 150 / 161 * 255 is about 237.6, so 238 is expected. The point lies clear of both the disc
    // and the frame.
    EXPECT_EQ(at(150, 10, 2), std::lround(150.0 / 161 * 255));  // red grows to the right (third byte in BGRA)

    std::vector<std::uint8_t> rgba(presenter.pixels);
    // The PNG writer expects red first, so red and blue change places, in a copy that leaves the
    // presenter's pixels as they were.
    for (std::size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
    const std::string path = testing::TempDir() + "gpu_presented_frame.png";
    ASSERT_NE(stbi_write_png(path.c_str(), 161, 97, 4, rgba.data(), 161 * 4), 0);
    std::printf("presented frame written to %s\n", path.c_str());
}

}  // namespace
}  // namespace oxle::gpu
