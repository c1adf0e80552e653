// Decoded pictures as the media layer hands them out: RGBA in 8 or 16 bits,
// or YUV planes that the renderer converts on the GPU.
// Thread rule: plain values. A YuvPlanes is only read while it is shared, so
// a shared pointer to it may cross threads freely; the video reader refills a
// set it handed out only after every other holder has let go of it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace oxle::media {

// A decoded video frame kept as planes. Y and A are width x height; U and V
// are ceil(width / 2^shiftW) x ceil(height / 2^shiftH). Rows are packed.
struct YuvPlanes {
    int width = 0;
    int height = 0;
    int shiftW = 0;
    int shiftH = 0;
    int bitDepth = 8;  // 8, 10 or 12
    bool alpha = false;
    int matrix = 709;  // 601, 709 or 2020
    bool fullRange = false;
    std::array<std::vector<std::uint8_t>, 4> planes8;    // Y, U, V, A when bitDepth is 8
    std::array<std::vector<std::uint16_t>, 4> planes16;  // Y, U, V, A above 8 bits, at that depth
};

// A picture uses at most one of its three stores; the others are empty.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;     // RGBA8, width x height x 4
    std::vector<std::uint16_t> pixels16;  // RGBA16, width x height x 4
    std::shared_ptr<const YuvPlanes> planes;
};

}  // namespace oxle::media
