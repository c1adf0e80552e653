// Points and edge rectangles shared by every area that draws: the toolkit
// uses them in floats (logical window points), the drawing layer in doubles.
// Each area names its own instance (`ui::Point`, `canvas::Rect` ...).
// Thread rule: plain values and pure functions, safe on any thread.
#pragma once

#include <cmath>
#include <type_traits>

namespace oxle::base {

template <class T>
struct PointT {
    T x = 0;
    T y = 0;

    friend bool operator==(const PointT&, const PointT&) = default;
};

template <class T>
PointT<T> operator+(PointT<T> a, PointT<T> b) {
    return {a.x + b.x, a.y + b.y};
}
template <class T>
PointT<T> operator-(PointT<T> a, PointT<T> b) {
    return {a.x - b.x, a.y - b.y};
}
template <class T>
PointT<T> operator*(PointT<T> a, std::type_identity_t<T> s) {
    return {a.x * s, a.y * s};
}
template <class T>
T dot(PointT<T> a, PointT<T> b) {
    return a.x * b.x + a.y * b.y;
}
template <class T>
T cross(PointT<T> a, PointT<T> b) {
    return a.x * b.y - a.y * b.x;
}
template <class T>
T length(PointT<T> a) {
    return std::hypot(a.x, a.y);
}
template <class T>
bool isFinite(PointT<T> p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Edges, not origin and size: right and bottom lie outside the rectangle,
// which is empty when right <= left or bottom <= top (or an edge is NaN).
template <class T>
struct RectT {
    T left = 0;
    T top = 0;
    T right = 0;
    T bottom = 0;

    static RectT fromXYWH(T x, T y, T w, T h) { return {x, y, x + w, y + h}; }

    T width() const { return right - left; }
    T height() const { return bottom - top; }
    T centerX() const { return (left + right) / 2; }
    T centerY() const { return (top + bottom) / 2; }
    bool isEmpty() const { return !(right > left && bottom > top); }
    bool isFinite() const {
        return std::isfinite(left) && std::isfinite(top) && std::isfinite(right) && std::isfinite(bottom);
    }
    RectT inset(T dx, T dy) const { return {left + dx, top + dy, right - dx, bottom - dy}; }
    RectT outset(T d) const { return {left - d, top - d, right + d, bottom + d}; }
    RectT offset(T dx, T dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }

    friend bool operator==(const RectT&, const RectT&) = default;
};

}  // namespace oxle::base
