/*
 * Checks how the renderer turns decoded pictures into canvas images and draws them. Helpers build
 * small pictures in memory, write some as PNG files in a temporary folder and wrap a path in a
 * footage layer. The tests cover loading by path with its cache, the upload of 8-bit, 16-bit and
 * planar pixels, reduced drawing through mipmap copies, and a whole rendered frame. Expected
 * pixels are premultiplied linear light: an sRGB code is decoded first and multiplied by alpha
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "gpu/textures.h"
#include "media/still_image.h"
#include "media/yuv.h"
#include "render/render_fixture.h"
#include "render/renderer.h"
#include "support/temp_folder.h"

namespace oxle::render {
namespace {

using namespace testing;
using gpu::Float4;

std::string tempPath(const std::string& name) {
    return (oxle::testing::processTempFolder("oxle-footage-") / name).string();
}

// Repeats the given pixel w * h times, so the vector must hold one whole pixel: four bytes, with
// the alpha straight and last.
media::Image rgba8(int w, int h, std::vector<std::uint8_t> pixel) {
    media::Image image;
    image.width = w;
    image.height = h;
    for (int i = 0; i < w * h; ++i) image.pixels.insert(image.pixels.end(), pixel.begin(), pixel.end());
    return image;
}

// A failed write is reported through EXPECT, which does not stop the test, so the path comes back
// either way.
std::string writeStill(const std::string& name, const media::Image& image) {
    const std::string path = tempPath(name);
    std::string error;
    EXPECT_TRUE(media::writePng(path, image, &error)) << error;
    return path;
}

core::SceneLayer footageLayer(const std::string& path, double w, double h) {
    core::SceneLayer layer = solid(0, 0, w, h, {});
    layer.kind = core::SceneKind::footage;
    layer.path = path;
    return layer;
}

// Works on one channel in 0..1 and never on alpha: 1 stays 1, while 0.5 becomes about 0.214.
float footageSrgbToLinear(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

TEST(Footage, AStillIsDecodedOnceAndAFailureIsRememberedUntilTheCacheIsCleared) {
    Renderer r(context());
    const std::string path = writeStill("once.png", rgba8(4, 2, {255, 0, 0, 255}));
    const canvas::Image first = r.footage(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.width(), 4);
    EXPECT_EQ(first.height(), 2);
    EXPECT_TRUE(first.levels) << "stills are drawn from mipmaps when reduced";
    std::filesystem::remove(path);
    // The file is gone by now, so only the cache can answer. Comparing the pixel pointers rather
    // than the contents shows that the same storage comes back.
    EXPECT_EQ(r.footage(path).base.pixels, first.base.pixels) << "the same picture, not decoded again";
    EXPECT_TRUE(r.failedPaths().empty());

    const std::string missing = tempPath("missing.png");
    EXPECT_FALSE(r.footage(missing));
    EXPECT_FALSE(r.footage(missing));
    EXPECT_EQ(r.failedPaths(), std::vector<std::string>{missing}) << "one attempt while the failure is cached";

    r.clearFootageCache();
    // The file was removed above, so a picture here would mean that the old entry had survived the
    // clearing.
    EXPECT_FALSE(r.footage(path)) << "decoded anew once the cache is cleared";
}

TEST(Footage, UploadGivesPremultipliedLinearPicturesOfEveryDecodedKind) {
    Renderer r(context());
    const float half = 128 / 255.0f;
    const float red = footageSrgbToLinear(1) * half;

    const canvas::Image eight = r.upload(rgba8(2, 2, {255, 0, 0, 128}));
    ASSERT_TRUE(eight);
    expectPixel(eight, 1, 1, {red, 0, 0, half}, 1e-3f);
    // A plain upload carries no mipmaps, unlike a still loaded through footage().
    EXPECT_FALSE(eight.levels);

    media::Image deep;
    deep.width = 1;
    deep.height = 1;
    deep.pixels16 = {65535, 32768, 0, 32768};
    const canvas::Image sixteen = r.upload(deep);
    ASSERT_TRUE(sixteen);
    // Alpha is about 0.5, so full red comes out as 0.5, and the green code of the same size as
    // about 0.214 * 0.5 = 0.107.
    const float a = 32768 / 65535.0f;
    expectPixel(sixteen, 0, 0, {a, footageSrgbToLinear(a) * a, 0, a}, 2e-3f);

    // Grey planes through the converter match the CPU conversion.
    auto planes = std::make_shared<media::YuvPlanes>();
    planes->width = 4;
    planes->height = 4;
    // Shifts of 1 halve the chroma planes both ways: 16 luma samples go with 2 x 2 = 4 samples in
    // each chroma plane. The fourth plane stays empty, and the picture is expected to be opaque.
    planes->shiftW = planes->shiftH = 1;
    planes->fullRange = true;
    planes->planes8 = {
        std::vector<std::uint8_t>(16, 180), std::vector<std::uint8_t>(4, 128), std::vector<std::uint8_t>(4, 128), {}};
    media::Image yuv;
    yuv.width = yuv.height = 4;
    yuv.planes = planes;
    const canvas::Image converted = r.upload(yuv);
    ASSERT_TRUE(converted);
    media::Image cpu;
    ASSERT_TRUE(media::yuvToRgba(*planes, cpu));
    // Chroma 128 is neutral, so red, green and blue share one value and the first byte of the CPU
    // result stands for all three.
    const float grey = footageSrgbToLinear(cpu.pixels[0] / 255.0f);
    expectPixel(converted, 2, 2, {grey, grey, grey, 1}, 2e-2f);

    EXPECT_FALSE(r.upload(media::Image{})) << "nothing decoded gives no picture";
}

// Every 8-bit code under every alpha, uploaded, reads as the canvas reads
// the straight sRGB bytes themselves.
TEST(Footage, EightBitUploadsKeepTheCanvasDecodeOfEveryCode) {
    media::Image image;
    image.width = 256;
    image.height = 256;
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            const auto code = [](int v) { return static_cast<std::uint8_t>(v); };
            // Each row holds one alpha and runs through all the codes in red, green and blue
            // alike. Since 7 is odd, c * 7 modulo 256 hits every code once: c = 37 gives 259, so
            // 3.
            image.pixels.insert(image.pixels.end(), {code(c), code(255 - c), code((c * 7) % 256), code(a)});
        }
    // The renderer is a temporary that dies at the end of this statement, so the uploaded picture
    // has to outlive it.
    const canvas::Image uploaded = Renderer(context()).upload(image);
    ASSERT_TRUE(uploaded);
    const canvas::ImageView bytes{reinterpret_cast<const std::byte*>(image.pixels.data()),
                                  256,
                                  256,
                                  256 * 4,
                                  canvas::PixelFormat::RGBA8,
                                  canvas::AlphaType::Straight,
                                  canvas::Transfer::Srgb};
    int differing = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const Float4 got = uploaded.base.at(x, y), want = bytes.at(x, y);
            // The comparison is exact, without a tolerance. Counting the mismatches gives one
            // failure line instead of up to 65536.
            if (got.x != want.x || got.y != want.y || got.z != want.z || got.w != want.w) ++differing;
        }
    EXPECT_EQ(differing, 0);
}

TEST(Footage, ReducedDrawsUseAtMostSixRememberedMipmapCopies) {
    // The bottom row makes the divisor 1 + 0.02x, which is 2.28 at x = 64 and shrinks the picture
    // there. The mild matrix divides by slightly less than 1 and so enlarges.
    const canvas::Matrix strongPerspective{{1, 0, 0, 0, 1, 0, 0.02, 0, 1}};
    const canvas::Matrix mildPerspective{{1, 0, 0, 0, 1, 0, -1e-5, 0, 1}};
    struct Case {
        const char* name;
        canvas::Matrix matrix;
        bool remember;
        std::size_t copies;
    };
    const Case cases[] = {
        {"full size", {}, true, 0},
        {"half size is not reduced", canvas::Matrix::scale(0.5, 0.5), true, 0},
        {"a quarter in one direction", canvas::Matrix::scale(1, 0.25), true, 1},
        {"a quarter, not remembered", canvas::Matrix::scale(0.25, 0.25), false, 0},
        {"a uniform homogeneous scale is affine", {{1, 0, 0, 0, 1, 0, 0, 0, 4}}, true, 1},
        {"the same homogeneous scale enlarging", {{1, 0, 0, 0, 1, 0, 0, 0, 0.5}}, true, 0},
        {"strong perspective", strongPerspective, true, 1},
        {"mild perspective enlarging", mildPerspective, true, 0},
    };
    const canvas::Image image = Renderer(context()).upload(rgba8(64, 64, {0, 255, 0, 255}));
    ASSERT_TRUE(image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer r(context());
        gpu::Texture target = gpu::createWorkTexture(context(), 64, 64, "test");
        canvas::Canvas canvas(canvas::pixmapOf(target));
        canvas.setMatrix(c.matrix);
        r.drawBitmap(canvas, image, nullptr, c.remember);
        // The second draw of the same picture must reuse the remembered copy, so the count stays
        // at 1 and does not reach 2.
        r.drawBitmap(canvas, image, nullptr, c.remember);
        EXPECT_EQ(r.mipmapCopies(), c.copies);
        EXPECT_GT(target.load(0, 0).y, 0.5f) << "the picture is drawn either way";
    }

    Renderer r(context());
    gpu::Texture target = gpu::createWorkTexture(context(), 16, 16, "test");
    canvas::Canvas canvas(canvas::pixmapOf(target));
    canvas.setMatrix(canvas::Matrix::scale(0.1, 0.1));
    std::vector<canvas::Image> images;
    for (int i = 0; i < 8; ++i) images.push_back(r.upload(rgba8(32, 32, {0, 0, 255, 255})));
    for (const canvas::Image& i : images) r.drawBitmap(canvas, i, nullptr, true);
    // Eight different pictures are each drawn at a tenth of their size, yet no more than six
    // copies are kept.
    EXPECT_EQ(r.mipmapCopies(), 6u);
}

TEST(Footage, AStillLayerDrawsItsPictureWithTheLayerOpacity) {
    Renderer r(context());
    const std::string path = writeStill("layer.png", rgba8(8, 8, {0, 0, 255, 255}));
    core::SceneLayer layer = footageLayer(path, 8, 8);
    layer.opacity = 0.5;
    const canvas::Image out = r.render(frameOf(8, 8, {layer}), viewOf(8, 8));
    ASSERT_TRUE(out);
    expectPixel(out, 4, 4, {0, 0, 0.5f, 0.5f}, 1e-3f);

    // A layer whose file does not exist adds nothing, so the pixel stays fully transparent.
    const canvas::Image none = r.render(frameOf(8, 8, {footageLayer(tempPath("absent.png"), 8, 8)}), viewOf(8, 8));
    expectPixel(none, 4, 4, {0, 0, 0, 0});
}

}  // namespace
}  // namespace oxle::render
