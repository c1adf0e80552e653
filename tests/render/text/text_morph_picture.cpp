// text_morph_picture FOLDER: the word "Morphing" turning from Open Sans into
// Geist, filled with the canvas at progress 0, 0.5 and 1, written as
// morph_0.png, morph_50.png and morph_100.png into FOLDER, to look at.
#include "canvas/blend.h"
#include "canvas/canvas.h"
#include "canvas/path.h"
#include "media/still_image.h"
#include "render/text/font_library.h"
#include "render/text/outline.h"

#include "render/text/font_fixture.h"

#include <cmath>
#include <cstdio>
#include <string>

using namespace oxle;

namespace {

constexpr double kSize = 120;
constexpr double kMargin = 24;

// Shapes the word in Open Sans with one morph towards Geist, fills its outline into a float bitmap
// and converts that to 8-bit RGBA. False means the PNG could not be written, with the reason
// already on stderr.
bool writeMorph(render::FontLibrary& lib, double progress, const std::string& file) {
    core::TextStyle style = render::test::openSans("Morphing", kSize);
    style.morphs = {{"Geist", "Regular", progress}};
    const auto shaped = lib.shape(style);
    const int width = static_cast<int>(std::ceil(shaped->width + 2 * kMargin));
    const int height = static_cast<int>(std::ceil(shaped->ascent + shaped->descent + 2 * kMargin));
    canvas::Bitmap target(width, height);
    {
        canvas::Canvas canvas(canvas::pixmapOf(target));
        canvas.clear({1, 1, 1, 1});
        // Outline y is measured from the baseline but canvas y from the top edge, so the ascent is
        // added to keep the tops of the letters in the picture.
        canvas.translate(kMargin, kMargin + shaped->ascent);
        canvas::Paint ink;
        ink.color = {0.1f, 0.15f, 0.35f, 1};
        canvas.drawPath(render::outlinePath(shaped->outline), ink);
    }
    media::Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        // i | 3 is the alpha of the pixel that component i belongs to: 4 to 7 all give 7.
        const float alpha = target.pixels[i | 3];
        // Colours are held linear and multiplied by alpha, so they are divided first and encoded
        // after. Alpha 0 gives 0 instead of a division by zero.
        const float v = i % 4 == 3 ? alpha : alpha > 0 ? canvas::srgbEncode(target.pixels[i] / alpha) : 0.0f;
        image.pixels[i] = static_cast<std::uint8_t>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255));
    }
    std::string error;
    if (!media::writePng(file, image, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: text_morph_picture FOLDER\n");
        return 2;
    }
    render::FontLibrary::Options options = render::test::builtInFrom(render::test::kOpenSansFolder);
    options.systemFolders = {OXLE_FONT_CACHE};
    render::FontLibrary lib(options);
    const std::string folder = argv[1];
    // Whole percentages keep the names exact: 50 gives progress 0.5 and morph_50.png. The first
    // failed write ends the run.
    for (const int percent : {0, 50, 100})
        if (!writeMorph(lib, percent / 100.0, folder + "/morph_" + std::to_string(percent) + ".png")) return 1;
    return 0;
}
