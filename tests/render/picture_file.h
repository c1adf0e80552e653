// Writing a work texture as a PNG file for the picture programs to look at,
// and comparing the pictures of the 3D engine's CPU and GPU routes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "ox3d/texture.h"

#include "gpu/textures.h"
#include "media/still_image.h"
#include "render/export/frame_readback.h"

namespace oxle::render::testing {

// Reads the texture back and writes it as a PNG, naming the file on success
// and the reason on failure.
inline bool writeTexturePng(gpu::Context& context, const gpu::Texture& texture, const std::string& file) {
    render::FrameReadback readback(context);
    media::Image image;
    image.width = int(texture.width());
    image.height = int(texture.height());
    std::string error;
    if (!readback.read(gpu::wrapAsImage(context, texture), image.pixels)) {
        std::fprintf(stderr, "%s: could not be read back\n", file.c_str());
        return false;
    }
    if (!media::writePng(file, image, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    std::printf("%s\n", file.c_str());
    return true;
}

// The picture's RGBA floats, rows top first, into a file of its own.
inline void writePictureFloats(const gpu::Texture& texture, const std::string& file) {
    const canvas::Pixmap px = canvas::pixmapOf(texture);
    std::ofstream out(file, std::ios::binary);
    for (int y = 0; y < px.height; ++y)
        out.write(reinterpret_cast<const char*>(px.row(y)), static_cast<std::streamsize>(px.width) * 16);
}

// Whether the float pictures of the two routes (removed here) agree: at
// most 2 sRGB codes apart on 99.5% of the pixels and 16 anywhere. Prints
// the share and the worst difference.
inline bool routesAgree(const std::string& cpuFile, const std::string& gpuFile, int width, int height) {
    const auto read = [&](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<float> v(static_cast<std::size_t>(width) * height * 4);
        in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * 4));
        std::remove(path.c_str());
        return in ? v : std::vector<float>{};
    };
    const auto cpu = read(cpuFile), gpu = read(gpuFile);
    if (cpu.empty() || gpu.empty()) return false;
    const auto code = [](float premultiplied, float alpha) {
        const float straight = alpha > 1e-6f ? premultiplied / alpha : 0;
        return static_cast<int>(std::lround(std::clamp(ox3d::linearToSrgb(straight), 0.0f, 1.0f) * 255 * alpha));
    };
    std::size_t close = 0;
    int worst = 0;
    const std::size_t n = cpu.size() / 4;
    for (std::size_t i = 0; i < n; ++i) {
        int d = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const float a = k == 3 ? 1 : cpu[4 * i + 3], b = k == 3 ? 1 : gpu[4 * i + 3];
            d = std::max(d, std::abs(code(cpu[4 * i + k], a) - code(gpu[4 * i + k], b)));
        }
        worst = std::max(worst, d);
        close += d <= 2 ? 1 : 0;
    }
    std::printf("cpu and gpu: %.3f%% of pixels within 2 codes, worst %d codes\n", 100.0 * close / n, worst);
    return close >= n * 995 / 1000 && worst <= 16;
}

}  // namespace oxle::render::testing
