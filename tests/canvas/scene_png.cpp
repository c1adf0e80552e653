// Writes the canvas test scene as PNG files for looking at: scene.png (the
// canvas's fast paths) and scene_reference.png (the reference loops), sRGB
// encoded, into the folder given as the first argument.
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "test_scene.h"

namespace {

using namespace oxle::canvas;

// Turns the bitmap's linear, premultiplied floats into cairo's 8-bit premultiplied pixels and
// returns whether the PNG was written.
bool writePng(const Bitmap& b, const std::string& file) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, b.width, b.height);
    unsigned char* data = cairo_image_surface_get_data(s);
    // The stride is in bytes and is chosen by cairo, so rows are addressed through it and not as
    // width * 4.
    const int stride = cairo_image_surface_get_stride(s);
    // Clamps before scaling, since a value above 1 would spill into the neighbouring channel once
    // shifted. Adding 0.5 rounds to nearest: 0.5 becomes 128.
    auto byte = [](float v) { return static_cast<unsigned>(std::min(std::max(v, 0.0f), 1.0f) * 255 + 0.5f); };
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const float* p = b.pixels.data() + (static_cast<std::size_t>(y) * b.width + x) * 4;
            const float a = p[3];
            // The sRGB curve applies to straight colour, so alpha is divided out first and
            // multiplied back afterwards. Zero alpha gives 0 and avoids the division.
            auto enc = [&](float c) { return a > 0 ? srgbEncode(c / a) * a : 0.0f; };
            // ARGB32 is a native-endian 32-bit word with alpha in the top byte, so copying the
            // whole integer gives the right byte order on any machine.
            const std::uint32_t px = byte(a) << 24 | byte(enc(p[0])) << 16 | byte(enc(p[1])) << 8 | byte(enc(p[2]));
            std::memcpy(data + y * stride + x * 4, &px, 4);
        }
    // Cairo has to be told that the pixels were changed directly before it reads the surface
    // again.
    cairo_surface_mark_dirty(s);
    const bool ok = cairo_surface_write_to_png(s, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    const Bitmap picture = testing::sceneImage();
    const Image image = withMipmaps(picture.view());
    for (const bool reference : {false, true}) {
        // Each pass draws into a fresh bitmap, so the second picture holds nothing from the first.
        Bitmap target(testing::kSceneWidth, testing::kSceneHeight);
        Canvas canvas(pixmapOf(target), {reference});
        testing::drawScene(canvas, image);
        const std::string file = folder + (reference ? "/scene_reference.png" : "/scene.png");
        if (!writePng(target, file)) {
            std::fprintf(stderr, "Could not write %s\n", file.c_str());
            return 1;
        }
    }
    const std::vector<std::byte> still = testing::sceneImageBytes();
    // The view points into the vector, which therefore has to outlive it. The row stride is 32 * 4
    // bytes.
    const ImageView view{still.data(), 32, 32, 32 * 4, PixelFormat::RGBA8, AlphaType::Straight, Transfer::Srgb};
    Bitmap target(testing::kSceneWidth, testing::kSceneHeight);
    {
        Canvas canvas(pixmapOf(target));
        testing::drawPictureScene(canvas, view);
    }
    if (!writePng(target, folder + "/scene_pictures.png")) {
        std::fprintf(stderr, "Could not write %s/scene_pictures.png\n", folder.c_str());
        return 1;
    }
    return 0;
}
