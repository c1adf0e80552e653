/*
 * Intersects, unites and rounds rectangles, and builds, applies, combines and inverts 3x3
 * matrices. Points go through mapHomogeneous, which yields x, y and w; map and mapRect then divide
 * by w, map only when hasPerspective holds. squareToQuad and invert return nullopt when a
 * determinant is too small or a result is not finite, so callers must test before use.
 */
#include "canvas/geometry.h"

#include <algorithm>
#include <numbers>

namespace oxle::canvas {

// Disjoint inputs leave right < left or bottom < top, not a zeroed rectangle, so test the result
// with isEmpty.
Rect intersect(const Rect& a, const Rect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

Rect unite(const Rect& a, const Rect& b) {
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

IRect intersect(const IRect& a, const IRect& b) {
    IRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Every empty overlap becomes the same zero rectangle, so empty results compare equal.
    if (r.isEmpty()) return {};
    return r;
}

IRect roundOut(const Rect& r) {
    static constexpr double kLimit = 1 << 30;
    // NaN is tested by hand because std::clamp would pass it on, and casting it to int is
    // undefined.
    if (r.isEmpty() || std::isnan(r.left) || std::isnan(r.top) || std::isnan(r.right) || std::isnan(r.bottom))
        return {};
    auto clampInt = [](double v) { return static_cast<int>(std::clamp(v, -kLimit, kLimit)); };
    return {clampInt(std::floor(r.left)), clampInt(std::floor(r.top)), clampInt(std::ceil(r.right)),
            clampInt(std::ceil(r.bottom))};
}

Matrix Matrix::rotateDegrees(double degrees) {
    const double a = degrees * std::numbers::pi / 180;
    const double c = std::cos(a), s = std::sin(a);
    return {{c, -s, 0, s, c, 0, 0, 0, 1}};
}

std::optional<Matrix> Matrix::squareToQuad(const std::array<Point, 4>& q) {
    // Heckbert's closed form for the square-to-quadrilateral map.
    const double sx = q[0].x - q[1].x + q[2].x - q[3].x;
    const double sy = q[0].y - q[1].y + q[2].y - q[3].y;
    const double dx1 = q[1].x - q[2].x, dx2 = q[3].x - q[2].x;
    const double dy1 = q[1].y - q[2].y, dy2 = q[3].y - q[2].y;
    const double den = dx1 * dy2 - dx2 * dy1;
    // den is the cross product of the edges meeting at q[2], so it vanishes when q[1], q[2] and
    // q[3] are collinear; the determinant test below catches the other collinear triples.
    if (std::abs(den) < 1e-12 || !std::isfinite(den)) return std::nullopt;
    // For a parallelogram sx and sy are 0, so g and h are 0 and the map is affine.
    const double g = (sx * dy2 - dx2 * sy) / den;
    const double h = (dx1 * sy - sx * dy1) / den;
    Matrix r{{q[1].x - q[0].x + g * q[1].x, q[3].x - q[0].x + h * q[3].x, q[0].x, q[1].y - q[0].y + g * q[1].y,
              q[3].y - q[0].y + h * q[3].y, q[0].y, g, h, 1}};
    if (!r.isFinite() || std::abs(r.determinant()) < 1e-18) return std::nullopt;
    return r;
}

bool Matrix::isFinite() const {
    return std::all_of(m.begin(), m.end(), [](double v) { return std::isfinite(v); });
}

std::array<double, 3> Matrix::mapHomogeneous(Point p) const {
    return {m[0] * p.x + m[1] * p.y + m[2], m[3] * p.x + m[4] * p.y + m[5], m[6] * p.x + m[7] * p.y + m[8]};
}

Point Matrix::map(Point p) const {
    const auto h = mapHomogeneous(p);
    if (!hasPerspective()) return {h[0], h[1]};
    return {h[0] / h[2], h[1] / h[2]};
}

Rect Matrix::mapRect(const Rect& r) const {
    const Point corners[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
    Rect out{1e300, 1e300, -1e300, -1e300};
    for (const Point& c : corners) {
        const auto h = mapHomogeneous(c);
        // w is linear over the rectangle, so if it is positive at all four corners it is positive
        // inside too, and the corners bound the image. The negated test also catches NaN.
        if (!(h[2] > 0)) return {-1e30, -1e30, 1e30, 1e30};
        const Point p{h[0] / h[2], h[1] / h[2]};
        out.left = std::min(out.left, p.x);
        out.top = std::min(out.top, p.y);
        out.right = std::max(out.right, p.x);
        out.bottom = std::max(out.bottom, p.y);
    }
    return out;
}

double Matrix::maxScale() const {
    // Largest singular value of the 2x2 part.
    const double a = m[0], b = m[1], c = m[3], d = m[4];
    // s1 is the sum of the squared singular values and det their product, up to sign. Scaling by 3
    // and 4 gives s1 = 25, det = 12, disc = 7 and the result sqrt(32 / 2) = 4.
    const double s1 = a * a + b * b + c * c + d * d;
    const double det = a * d - b * c;
    const double disc = std::sqrt(std::max(0.0, s1 * s1 - 4 * det * det));
    return std::sqrt((s1 + disc) / 2);
}

double Matrix::determinant() const {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

Matrix operator*(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i * 3 + j] = a.m[i * 3] * b.m[j] + a.m[i * 3 + 1] * b.m[3 + j] + a.m[i * 3 + 2] * b.m[6 + j];
    return r;
}

std::optional<Matrix> invert(const Matrix& x) {
    const auto& m = x.m;
    const double det = x.determinant();
    if (!std::isfinite(det) || std::abs(det) < 1e-300) return std::nullopt;
    // The transposed cofactors, which become the inverse once divided by det.
    Matrix r{{m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
              m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
              m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]}};
    for (double& v : r.m) v /= det;
    // hasPerspective compares exactly, so the bottom row is set outright to keep the inverse of an
    // affine matrix affine whatever the rounding.
    if (!x.hasPerspective()) {
        r.m[6] = 0;
        r.m[7] = 0;
        r.m[8] = 1;
    }
    // Dividing by a tiny det can overflow to infinity.
    if (!r.isFinite()) return std::nullopt;
    return r;
}

}  // namespace oxle::canvas
