/*
 * Builds column-major float matrices and carries points and normals through them. The axis
 * rotations start from the identity and overwrite four elements each; TRS multiplies them, then
 * writes scale and translation in directly, while lookAt fills a view matrix from three
 * perpendicular axes. transformPoint takes the forward matrix, but transformNormal expects one
 * that has already been through inverse. No state is shared between calls.
 */
#include "ox3d/vecmath.h"

#include <algorithm>
#include <cmath>

namespace ox3d {

namespace {

constexpr float kVecDegToRad = 0.017453292f;
constexpr double kSingularDeterminant = 1e-30;
constexpr float kTinyLength = 1e-20f;

// A rotation about one axis as a matrix, angle in degrees.
mat4 rotationX(float degrees) {
    const float co = std::cos(degrees * kVecDegToRad), si = std::sin(degrees * kVecDegToRad);
    mat4 r;
    // Column 1 is where the Y axis goes: at 90 degrees it becomes (0, 0, 1), so a positive angle
    // turns Y towards Z.
    r.m[5] = co;
    r.m[6] = si;
    r.m[9] = -si;
    r.m[10] = co;
    return r;
}

mat4 rotationY(float degrees) {
    const float co = std::cos(degrees * kVecDegToRad), si = std::sin(degrees * kVecDegToRad);
    mat4 r;
    r.m[0] = co;
    // The minus sign sits below the diagonal here, unlike in the other two rotations: at 90
    // degrees Z goes to X and X goes to -Z.
    r.m[2] = -si;
    r.m[8] = si;
    r.m[10] = co;
    return r;
}

mat4 rotationZ(float degrees) {
    const float co = std::cos(degrees * kVecDegToRad), si = std::sin(degrees * kVecDegToRad);
    mat4 r;
    r.m[0] = co;
    r.m[1] = si;
    r.m[4] = -si;
    r.m[5] = co;
    return r;
}

}  // namespace

mat4 mat4::operator*(const mat4& b) const {
    mat4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += m[k * 4 + row] * b.m[c * 4 + k];
            r.m[c * 4 + row] = sum;
        }
    return r;
}

mat4 mat4::inverse() const {
    // Cofactors in double: the products of an affine matrix with large
    // translations lose too much in single precision.
    double a[16];
    for (int i = 0; i < 16; ++i) a[i] = m[i];
    double inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] -
              a[8] * a[2] * a[5];
    // Row 0 of the cofactor result times column 0 of the matrix gives the determinant, so no
    // further products are needed.
    const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    mat4 r;
    // Written as a negated comparison so that a NaN determinant also returns the identity. A
    // uniform scale of 1e-11 has determinant 1e-33 and ends here too.
    if (!(std::fabs(det) >= kSingularDeterminant)) return r;
    for (int i = 0; i < 16; ++i) r.m[i] = static_cast<float>(inv[i] / det);
    return r;
}

mat4 mat4::TRS(const vec3& t, const vec3& r, const vec3& s) {
    mat4 out = rotationZ(r.z) * rotationY(r.y) * rotationX(r.x);
    const float scale[3] = {s.x, s.y, s.z};
    // Scaling whole columns equals multiplying by a scale matrix on the right, so scale acts
    // before rotation. With scale (2, 1, 1) and 90 degrees about Z, the point (1, 0, 0) lands at
    // (0, 2, 0).
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) out.m[c * 4 + row] *= scale[c];
    out.m[12] = t.x;
    out.m[13] = t.y;
    out.m[14] = t.z;
    return out;
}

void grow(AABB& b, const vec3& p) {
    // The box value comes first in each std::min and std::max, so a NaN coordinate compares false
    // and leaves that side of the box as it was.
    b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
    b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
}

mat4 mat4::lookAt(const vec3& eye, const vec3& target, const vec3& up) {
    // When eye and target coincide there is no direction to take, and the view falls back to
    // looking along +Z.
    const vec3 f = normalizeOr(target - eye, {0, 0, 1});
    vec3 s = cross(f, up);
    if (!(length(s) > kTinyLength)) {
        // up runs along the view: any side vector at right angles to it will do.
        s = cross(f, std::fabs(f.x) < 0.9f ? vec3{1, 0, 0} : vec3{0, 1, 0});
    }
    s = normalizeOr(s, {1, 0, 0});
    const vec3 u = cross(s, f);
    mat4 v;
    v.m[0] = s.x;
    v.m[4] = s.y;
    v.m[8] = s.z;
    v.m[1] = u.x;
    v.m[5] = u.y;
    v.m[9] = u.z;
    v.m[2] = -f.x;
    v.m[6] = -f.y;
    v.m[10] = -f.z;
    // The translation moves the eye to the origin along the new axes. With the eye at (0, 0, 5),
    // target at the origin and up +Y, f is (0, 0, -1), so element 14 is -5 and the target lies 5
    // units down -Z.
    v.m[12] = -dot(s, eye);
    v.m[13] = -dot(u, eye);
    v.m[14] = dot(f, eye);
    v.m[15] = 1;
    return v;
}

vec3 transformPoint(const mat4& m, const vec3& p) {
    // The bottom row is not read and nothing is divided by w, so this suits affine matrices, not
    // perspective ones.
    return {m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12], m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13],
            m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14]};
}

vec3 transformNormal(const mat4& inv, const vec3& n) {
    // Each result component is a column of inv dotted with n, which is the transpose. For scale
    // (2, 1, 1), the normal (1, 1, 0) becomes (0.5, 1, 0), still at right angles to the surface
    // direction (1, -1, 0), which stretches to (2, -1, 0).
    return {inv.m[0] * n.x + inv.m[1] * n.y + inv.m[2] * n.z, inv.m[4] * n.x + inv.m[5] * n.y + inv.m[6] * n.z,
            inv.m[8] * n.x + inv.m[9] * n.y + inv.m[10] * n.z};
}

}  // namespace ox3d
