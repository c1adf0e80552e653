// Small matrix types of the model: a 2D affine transform, a row-major 3x3
// matrix for 2D projective placements and a row-major 4x4 matrix for 3D
// transforms. All map column vectors; products apply the right operand first.
// Plain values, safe on any thread.
#pragma once

#include "core/model/value.h"

#include <array>

namespace oxle::core {

// x' = a*x + c*y + tx, y' = b*x + d*y + ty: the 2x2 part stored by columns
// (a, b) and (c, d), then the translation. The identity by default.
struct Affine2 {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;

    bool operator==(const Affine2&) const = default;

    Vec2 map(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // This transform applied after `o`.
    Affine2 operator*(const Affine2& o) const;
    // The inverse; the identity when the determinant's magnitude is below 1e-12.
    Affine2 inverted() const;
};

// Rows (m0, m1, m2), (m3, m4, m5), (m6, m7, m8) give x, y and w of the column
// vector (x, y, 1). The identity by default.
struct Mat3 {
    std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};

    bool operator==(const Mat3&) const = default;

    // The projected point; a point that lands at |w| < 1e-12 maps to (0, 0).
    Vec2 map(Vec2 p) const;
    // The inverse; the identity when the determinant's magnitude is below 1e-18.
    Mat3 inverted() const;
    // This matrix applied after `o`.
    Mat3 operator*(const Mat3& o) const;
};

// The affine transform as a projective matrix.
Mat3 toMat3(const Affine2& a);

// Row-major, element (r, c) at m[r * 4 + c]; translation in elements 3, 7
// and 11. The identity by default.
struct Mat4 {
    std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    bool operator==(const Mat4&) const = default;

    // The first three rows applied to (x, y, z, 1); no perspective divide.
    Vec3 map(Vec3 p) const;
    // As map, without the translation.
    Vec3 mapVector(Vec3 v) const;
    // The affine inverse: the 3x3 part inverted (identity when its
    // determinant's magnitude is below 1e-18), the translation carried along,
    // and the last row (0, 0, 0, 1) whatever this matrix's last row holds.
    Mat4 inverted() const;
    // This matrix applied after `o`.
    Mat4 operator*(const Mat4& o) const;
};

}  // namespace oxle::core
