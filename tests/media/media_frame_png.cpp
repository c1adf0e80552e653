// media_frame_png DIR: makes numbered movies (H.264 4:2:0, ProRes 4:2:2
// 10-bit at an odd size, ProRes 4444 with alpha), decodes a frame of each
// through the video reader, and writes it as PNG into DIR, together with the
// CPU conversion of its planes, to look at.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "media/switches.h"
#include "media/video_reader.h"
#include "media/yuv.h"
#include "support/test_movie.h"

namespace {

using oxle::media::Image;

// 16-bit pictures are written at 8 bits, alpha over a checkerboard.
bool writePng(const std::string& path, const Image& img) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(img.width * img.height * 3));
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * img.width + x);
            const double back = ((x / 4 + y / 4) % 2) ? 0.8 : 0.3;
            const auto at = [&](int c) {
                return img.pixels16.empty() ? img.pixels[i * 4 + static_cast<std::size_t>(c)] / 255.0
                                            : img.pixels16[i * 4 + static_cast<std::size_t>(c)] / 65535.0;
            };
            for (int c = 0; c < 3; ++c)
                rgb[i * 3 + static_cast<std::size_t>(c)] =
                    static_cast<unsigned char>(255.0 * (at(c) * at(3) + back * (1 - at(3))) + 0.5);
        }
    return stbi_write_png(path.c_str(), img.width, img.height, 3, rgb.data(), img.width * 3) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: media_frame_png DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    oxle::media::setGpuVideoConversion(true);
    struct Movie {
        const char* name;
        const char* encoder;
        AVPixelFormat format;
        int width, height;
    };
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
        spec.frames = 20;
        const std::string path = (dir / m.name).string();
        std::string error;
        auto reader = oxle::testing::writeTestMovie(path, spec, &error) ? oxle::media::VideoReader::open(path, &error)
                                                                         : nullptr;
        Image frame, gpu, converted;
        if (!reader || !reader->frame(13, frame) || !reader->frameForGpu(13, gpu) || !gpu.planes ||
            !oxle::media::yuvToRgba(*gpu.planes, converted, &error)) {
            std::fprintf(stderr, "%s: %s\n", m.name, error.c_str());
            ++failures;
            continue;
        }
        const std::string base = (dir / m.name).replace_extension().string();
        failures += !writePng(base + "_frame13.png", frame);
        failures += !writePng(base + "_planes13.png", converted);
        std::printf("%s: %dx%d %s %d bits -> %s_frame13.png\n", m.name, reader->info().width, reader->info().height,
                    reader->info().codec.c_str(), reader->info().bitDepth, base.c_str());
    }
    return failures == 0 ? 0 : 1;
}
