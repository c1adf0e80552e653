// The pictures of the colour corrector's scopes, from a small premultiplied
// RGBA8 picture of one layer: the RGB Parade (384 x 256: the red, green and
// blue levels of 128 columns side by side) and the Vectorscope (256 x 256
// cells of the Rec.709 colour differences, red up and blue right). Pixels
// below alpha 128 count for nothing. Both pictures come out premultiplied
// RGBA8, rows packed.
// Thread rule: pure functions over the caller's buffers; each spreads its
// work with parallelFor and allocates only when a buffer must grow.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace oxle::app::scopes {

constexpr int kParadeWidth = 384;
constexpr int kParadeHeight = 256;
constexpr int kParadeColumns = 128;
constexpr int kVectorscopeSide = 256;

// Working buffers of the rebuilds, kept by the caller so that a warm rebuild
// allocates nothing.
struct Work {
    std::vector<std::uint32_t> counts;  // per column, channel and level row
    std::vector<std::int32_t> cellOf;   // per pixel: its vectorscope cell, -1 when not counted
    std::vector<float> colorOf;         // per pixel: its un-premultiplied red, green and blue
    std::vector<float> cells;           // per cell: red, green, blue sums and the count
};

// The Parade of a w x h picture (its bytes at least w x h x 4) into
// `picture`, resized to 384 x 256 x 4.
void buildParade(std::span<const std::uint8_t> pixels, int width, int height, Work& work,
                 std::vector<std::uint8_t>& picture);

// The Vectorscope of a w x h picture into `picture`, resized to 256 x 256 x 4.
void buildVectorscope(std::span<const std::uint8_t> pixels, int width, int height, Work& work,
                      std::vector<std::uint8_t>& picture);

}  // namespace oxle::app::scopes
