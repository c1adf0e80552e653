// The small drawing types of the toolkit: rectangles, points and sizes in
// logical window points, and floating-point colours for gradients.
// Thread rule: plain values.
#pragma once

namespace oxle::ui {

struct Point {
    float x = 0;
    float y = 0;
};

// Edges, not origin and size: right and bottom lie outside the rectangle.
struct Rect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;

    float width() const { return right - left; }
    float height() const { return bottom - top; }
    float centerX() const { return (left + right) / 2; }
    float centerY() const { return (top + bottom) / 2; }
    bool isEmpty() const { return !(right > left) || !(bottom > top); }
    Rect inset(float dx, float dy) const { return {left + dx, top + dy, right - dx, bottom - dy}; }
    Rect offset(float dx, float dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    static Rect fromXYWH(float x, float y, float w, float h) { return {x, y, x + w, y + h}; }
};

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
