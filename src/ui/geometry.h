// The small drawing types of the toolkit: rectangles, points and sizes in
// logical window points, and floating-point colours for gradients.
// Thread rule: plain values.
#pragma once

#include "base/geometry.h"

namespace oxle::ui {

using Point = base::PointT<float>;
using Rect = base::RectT<float>;

struct Size {
    float width = 0;
    float height = 0;
};

// Unpremultiplied RGBA in 0..1.
struct Color4f {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 1;
};

}  // namespace oxle::ui
