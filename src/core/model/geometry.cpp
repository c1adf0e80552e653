/*
 * Multiplies, inverts and applies the 2D affine, 3x3 and 4x4 transforms. The 3x3 inverse helper
 * serves both larger types: Mat3 uses it directly, while Mat4 inverts its upper-left 3x3 part with
 * it and then works out the translation. Inversion reports no failure to callers; a near-singular
 * matrix yields the identity.
 */
#include "core/model/geometry.h"

#include <cmath>

namespace oxle::core {

namespace {

// These limits are absolute and not scaled to the matrix: a uniform 2D scale of 1e-7 has
// determinant 1e-14 and is treated as singular.
constexpr double kAffineEpsilon = 1e-12;
constexpr double kProjectEpsilon = 1e-12;
constexpr double kInverseEpsilon = 1e-18;

// The inverse of a row-major 3x3 matrix by its adjugate, or false when the
// determinant's magnitude is below the threshold.
bool invert3(const double* m, double* out) {
    // Cofactors of the first row, used for the determinant and again as the first column of the
    // inverse. The output must not be the input array, since m is still read after out is first
    // written; on failure out is left untouched.
    const double c0 = m[4] * m[8] - m[5] * m[7];
    const double c1 = m[5] * m[6] - m[3] * m[8];
    const double c2 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c0 + m[1] * c1 + m[2] * c2;
    if (std::fabs(det) < kInverseEpsilon) return false;
    out[0] = c0 / det;
    out[1] = (m[2] * m[7] - m[1] * m[8]) / det;
    out[2] = (m[1] * m[5] - m[2] * m[4]) / det;
    out[3] = c1 / det;
    out[4] = (m[0] * m[8] - m[2] * m[6]) / det;
    out[5] = (m[2] * m[3] - m[0] * m[5]) / det;
    out[6] = c2 / det;
    out[7] = (m[1] * m[6] - m[0] * m[7]) / det;
    out[8] = (m[0] * m[4] - m[1] * m[3]) / det;
    return true;
}

}  // namespace

Affine2 Affine2::operator*(const Affine2& o) const {
    Affine2 r;
    r.a = a * o.a + c * o.b;
    r.b = b * o.a + d * o.b;
    r.c = a * o.c + c * o.d;
    r.d = b * o.c + d * o.d;
    r.tx = a * o.tx + c * o.ty + tx;
    r.ty = b * o.tx + d * o.ty + ty;
    return r;
}

Affine2 Affine2::inverted() const {
    const double det = a * d - b * c;
    if (std::fabs(det) < kAffineEpsilon) return Affine2{};
    // The translation is the inverted 2x2 part applied to (tx, ty) and negated. With scale 2 and
    // tx = 10 the determinant is 4, giving scale 0.5 and tx = -20 / 4 = -5.
    return Affine2{d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
}

Vec2 Mat3::map(Vec2 p) const {
    const double w = m[6] * p.x + m[7] * p.y + m[8];
    // A zero factor stands in for the division near w = 0, which gives the origin and not
    // infinities. A negative w is still divided by.
    const double s = std::fabs(w) < kProjectEpsilon ? 0.0 : 1.0 / w;
    return {(m[0] * p.x + m[1] * p.y + m[2]) * s, (m[3] * p.x + m[4] * p.y + m[5]) * s};
}

Mat3 Mat3::inverted() const {
    Mat3 r;
    if (!invert3(m.data(), r.m.data())) return Mat3{};
    return r;
}

Mat3 Mat3::operator*(const Mat3& o) const {
    Mat3 r;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            double sum = 0;
            // Row of this matrix times column of o. The sums go into a separate result, so neither
            // operand changes.
            for (int k = 0; k < 3; ++k) sum += m[row * 3 + k] * o.m[k * 3 + col];
            r.m[row * 3 + col] = sum;
        }
    }
    return r;
}

Mat3 toMat3(const Affine2& a) {
    Mat3 r;
    // Affine2 names its 2x2 part by columns and Mat3 is stored by rows, so c comes before b here.
    r.m = {a.a, a.c, a.tx, a.b, a.d, a.ty, 0, 0, 1};
    return r;
}

Vec3 Mat4::map(Vec3 p) const {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

// For directions and offsets between points, which moving the origin must not change.
Vec3 Mat4::mapVector(Vec3 v) const {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
            m[8] * v.x + m[9] * v.y + m[10] * v.z};
}

Mat4 Mat4::inverted() const {
    const double rot[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
    double inv[9];
    Mat4 r;
    // r is still the identity here, so a singular 3x3 part discards the translation as well.
    if (!invert3(rot, inv)) return r;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) r.m[static_cast<std::size_t>(row * 4 + col)] = inv[row * 3 + col];
    }
    const double t[3] = {m[3], m[7], m[11]};
    for (int row = 0; row < 3; ++row) {
        // Undoing "rotate, then move by t" means moving by the inverted 3x3 part applied to -t, so
        // this needs inv to be complete.
        r.m[static_cast<std::size_t>(row * 4 + 3)] =
            -(inv[row * 3] * t[0] + inv[row * 3 + 1] * t[1] + inv[row * 3 + 2] * t[2]);
    }
    return r;
}

Mat4 Mat4::operator*(const Mat4& o) const {
    Mat4 r;
    for (std::size_t row = 0; row < 4; ++row) {
        for (std::size_t col = 0; col < 4; ++col) {
            double sum = 0;
            for (std::size_t k = 0; k < 4; ++k) sum += m[row * 4 + k] * o.m[k * 4 + col];
            r.m[row * 4 + col] = sum;
        }
    }
    return r;
}

}  // namespace oxle::core
