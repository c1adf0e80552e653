// Points, rectangles and 3x3 projective matrices of the drawing layer.
// Thread rule: plain values and pure functions, safe on any thread.
#pragma once

#include <array>
#include <cmath>
#include <optional>

#include "base/geometry.h"

namespace oxle::canvas {

using Point = base::PointT<double>;
using base::cross;
using base::dot;
using base::isFinite;
using base::length;

// Left, top, right, bottom; empty when right <= left or bottom <= top.
using Rect = base::RectT<double>;
Rect intersect(const Rect& a, const Rect& b);
Rect unite(const Rect& a, const Rect& b);

// Whole pixels, half open: [left, right) x [top, bottom).
struct IRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    friend bool operator==(const IRect&, const IRect&) = default;
};
IRect intersect(const IRect& a, const IRect& b);
// The smallest pixel rectangle holding r, limited to +-2^30; empty for a
// non-finite or empty r.
IRect roundOut(const Rect& r);

// Row-major 3x3: x' = (m0 x + m1 y + m2) / (m6 x + m7 y + m8), y' likewise
// with m3..m5.
struct Matrix {
    std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};

    static Matrix translate(double dx, double dy) { return {{1, 0, dx, 0, 1, dy, 0, 0, 1}}; }
    static Matrix scale(double sx, double sy) { return {{sx, 0, 0, 0, sy, 0, 0, 0, 1}}; }
    static Matrix rotateDegrees(double degrees);
    static Matrix affine(double a, double b, double c, double d, double e, double f) {
        return {{a, b, c, d, e, f, 0, 0, 1}};
    }
    // The projective map taking the unit square's corners (0,0), (1,0), (1,1),
    // (0,1) to the four points; empty when three of them are collinear.
    static std::optional<Matrix> squareToQuad(const std::array<Point, 4>& quad);

    bool hasPerspective() const { return m[6] != 0 || m[7] != 0 || m[8] != 1; }
    bool isFinite() const;
    // Scales and translations only (no rotation, skew or perspective).
    bool isScaleTranslate() const { return m[1] == 0 && m[3] == 0 && !hasPerspective(); }
    Point map(Point p) const;
    // The homogeneous image (x, y, w) of a point.
    std::array<double, 3> mapHomogeneous(Point p) const;
    // Bounds of the mapped rectangle; for a perspective map whose rectangle
    // crosses the w = 0 plane the result is unbounded (+-1e30).
    Rect mapRect(const Rect& r) const;
    // The largest stretch of a unit length under the affine part, for sizing
    // tolerances and blurs.
    double maxScale() const;
    double determinant() const;
    friend bool operator==(const Matrix&, const Matrix&) = default;
};
// a * b: b applies first.
Matrix operator*(const Matrix& a, const Matrix& b);
std::optional<Matrix> invert(const Matrix& matrix);

}  // namespace oxle::canvas
