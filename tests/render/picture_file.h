// Writing a work texture as a PNG file for the picture programs to look at.
#pragma once

#include <cstdio>
#include <string>

#include "gpu/textures.h"
#include "media/still_image.h"
#include "render/frame_readback.h"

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

}  // namespace oxle::render::testing
