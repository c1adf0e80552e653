// Where a premultiplied picture holds anything: the box of its pixels that
// are not fully transparent (zero), so a layer composites only that.
// Thread rule: safe on any thread; rows are spread with parallelFor.
#pragma once

#include <cstdint>

namespace oxle::ui {

// Pixel bounds, x1 and y1 exclusive; empty when nothing is inked.
struct InkBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    bool operator==(const InkBox&) const = default;
};

// The box of the non-zero 32-bit pixels of a w x h picture whose rows are
// `rowBytes` apart (a multiple of 4).
InkBox inkedBox(const std::uint8_t* pixels, int width, int height, int rowBytes);

}  // namespace oxle::ui
