// media_frame_png DIR: makes numbered movies (H.264 4:2:0, ProRes 4:2:2
// 10-bit at an odd size, ProRes 4444 with alpha), decodes a frame of each
// through the video reader, and writes it as PNG into DIR, together with the
// CPU conversion of its planes, to look at. Then decodes one of those PNGs
// again as a still and rasterises an SVG drawing, each written the same way.
#include <cstdio>
#include <filesystem>
#include <string>

#include "media/still_image.h"
#include "media/switches.h"
#include "media/video_reader.h"
#include "media/yuv.h"
#include "support/test_movie.h"

namespace {

using oxle::media::Image;

// 16-bit pictures are written at 8 bits, alpha over a checkerboard.
bool writeShown(const std::string& path, const Image& img) {
    Image shown;
    shown.width = img.width;
    shown.height = img.height;
    // Filled with 255 so that the result is opaque: the loop below writes only the three colours
    // and leaves alpha alone.
    shown.pixels.assign(static_cast<std::size_t>(img.width * img.height * 4), 255);
    auto& rgb = shown.pixels;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * img.width + x);
            // Squares of four pixels alternate between two greys. At x = 4, y = 0 the sum is 1,
            // which is odd, so the lighter 0.8 is used.
            const double back = ((x / 4 + y / 4) % 2) ? 0.8 : 0.3;
            // Brings both depths to the range 0 to 1. A filled pixels16 takes precedence over the
            // 8-bit pixels.
            const auto at = [&](int c) {
                return img.pixels16.empty() ? img.pixels[i * 4 + static_cast<std::size_t>(c)] / 255.0
                                            : img.pixels16[i * 4 + static_cast<std::size_t>(c)] / 65535.0;
            };
            // Colours are taken as not yet multiplied by alpha. A fully transparent pixel on a
            // light square gives 255 * 0.8 + 0.5 = 204.5, stored as 204; the added half rounds to
            // the nearest value.
            for (int c = 0; c < 3; ++c)
                rgb[i * 4 + static_cast<std::size_t>(c)] =
                    static_cast<unsigned char>(255.0 * (at(c) * at(3) + back * (1 - at(3))) + 0.5);
        }
    std::string error;
    if (oxle::media::writePng(path, shown, &error)) return true;
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}

// Shapes, a gradient, stroke joins and a half-transparent fill.
constexpr const char* kDrawing =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="320" height="180" viewBox="0 0 160 90">
<defs><linearGradient id="sky" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#1e3c72"/><stop offset="1" stop-color="#2a5298"/></linearGradient></defs>
<rect width="160" height="60" fill="url(#sky)"/>
<circle cx="120" cy="22" r="12" fill="#ffd54f"/>
<path d="M0 60 L40 30 L70 55 L100 25 L160 60 Z" fill="#2e7d32" stroke="#1b5e20" stroke-width="2" stroke-linejoin="round"/>
<rect x="10" y="50" width="60" height="30" rx="6" fill="#e53935" fill-opacity="0.6"/>
<polyline points="80,85 100,65 120,85 140,65" fill="none" stroke="#fff" stroke-width="3" stroke-linecap="round"/>
</svg>)svg";

}  // namespace

int main(int argc, char** argv) {
    // Wrong usage exits with 2, which keeps it apart from the 1 returned when a picture fails.
    if (argc != 2) {
        std::fprintf(stderr, "usage: media_frame_png DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    // Set before a reader is opened, since the loop below counts a frame that arrives without
    // planes as a failure.
    oxle::media::setGpuVideoConversion(true);
    struct Movie {
        const char* name;
        const char* encoder;
        AVPixelFormat format;
        int width, height;
    };
    // The odd size matters for 4:2:2, where chroma has half the width: 321 columns need 161 chroma
    // columns, so rounding down would lose the last one.
    const Movie movies[] = {
        {"h264.mp4", "libx264", AV_PIX_FMT_YUV420P, 320, 180},
        {"prores10.mov", "prores_ks", AV_PIX_FMT_YUV422P10LE, 321, 181},
        {"prores4444.mov", "prores_ks", AV_PIX_FMT_YUVA444P10LE, 320, 180},
    };
    int failures = 0;
    for (const Movie& m : movies) {
        oxle::testing::TestMovie spec;
        spec.encoder = m.encoder;
        spec.pixelFormat = m.format;
        spec.width = m.width;
        spec.height = m.height;
        // Long enough to contain frame 13, which is read below.
        spec.frames = 20;
        const std::string path = (dir / m.name).string();
        std::string error;
        // The movie is opened only if it was written; otherwise the reader stays null and the
        // check below reports the error.
        auto reader =
            oxle::testing::writeTestMovie(path, spec, &error) ? oxle::media::VideoReader::open(path, &error) : nullptr;
        Image frame, gpu, converted;
        // The order of the tests matters: the reader is checked before it is used, and the planes
        // before they are dereferenced. The same frame is fetched both ways so that the two
        // pictures can be compared by eye.
        if (!reader || !reader->frame(13, frame) || !reader->frameForGpu(13, gpu) || !gpu.planes ||
            !oxle::media::yuvToRgba(*gpu.planes, converted, &error)) {
            // The frame calls are not given the error string, so the text after the name can be
            // empty when one of them fails.
            std::fprintf(stderr, "%s: %s\n", m.name, error.c_str());
            ++failures;
            continue;
        }
        const std::string base = (dir / m.name).replace_extension().string();
        // Each failed write adds one. writeShown has already printed the reason, so the loop
        // carries on with the next picture.
        failures += !writeShown(base + "_frame13.png", frame);
        failures += !writeShown(base + "_planes13.png", converted);
        std::printf("%s: %dx%d %s %d bits -> %s_frame13.png\n", m.name, reader->info().width, reader->info().height,
                    reader->info().codec.c_str(), reader->info().bitDepth, base.c_str());
    }
    std::string error;
    Image still, drawing;
    // This picture is written by the last movie in the loop above, so the still can only be
    // decoded after that loop.
    const std::string stillPath = (dir / "prores4444_frame13.png").string();
    if (oxle::media::decodeImage(stillPath, still, &error) && writeShown((dir / "still_decoded.png").string(), still))
        std::printf("still: %dx%d -> %s\n", still.width, still.height, (dir / "still_decoded.png").c_str());
    else ++failures;
    // The drawing is decoded from memory, so this step doesn't depend on the movies.
    if (oxle::media::decodeImageData(kDrawing, true, drawing, &error) &&
        writeShown((dir / "svg_drawing.png").string(), drawing))
        std::printf("svg: %dx%d -> %s\n", drawing.width, drawing.height, (dir / "svg_drawing.png").c_str());
    else ++failures;
    // Both decodes share this string, and it is printed once after them.
    if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
    return failures == 0 ? 0 : 1;
}
