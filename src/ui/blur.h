// Gaussian blur of 8-bit pictures in place, for the painter's soft shadows
// and blurred images. Pixels beyond the edges count as transparent (zero).
// Thread rule: safe on any thread; the work is spread with parallelFor.
#pragma once

#include <cstdint>

namespace oxle::ui {

// Blurs `channels` interleaved 8-bit channels (1 for A8, 4 for premultiplied
// ARGB) of a w x h picture whose rows are `rowBytes` apart. Nothing happens
// for a sigma below 0.1 or an empty picture.
void gaussianBlur(std::uint8_t* pixels, int width, int height, int rowBytes, int channels, float sigma);

}  // namespace oxle::ui
