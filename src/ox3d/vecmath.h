// The 3D engine's small float types: vectors, the column-major 4 x 4 matrix,
// boxes and transforms. Plain values, safe to use on any thread.
#pragma once

namespace ox3d {

struct vec2 {
    float x = 0, y = 0;
};

struct vec3 {
    float x = 0, y = 0, z = 0;
};

struct vec4 {
    float x = 0, y = 0, z = 0, w = 0;
};

inline vec3 operator+(const vec3& a, const vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec3 operator-(const vec3& a, const vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec3 operator-(const vec3& a) { return {-a.x, -a.y, -a.z}; }
inline vec3 operator*(const vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline vec3 operator*(float s, const vec3& a) { return a * s; }
inline float dot(const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec3 cross(const vec3& a, const vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Inline: the shader calls these for every sample it shades.
inline float length(const vec3& a) { return __builtin_sqrtf(dot(a, a)); }
// a divided by its length, or fallback when the length is at most 1e-20.
inline vec3 normalizeOr(const vec3& a, const vec3& fallback) {
    const float len = length(a);
    if (!(len > 1e-20f)) return fallback;
    return a * (1.0f / len);
}

// Sixteen floats in column-major order: element 4 * column + row. Points are
// column vectors multiplied on the right; the translation sits in elements
// 12, 13 and 14. A default matrix is the identity. There is deliberately no
// conversion to or from the core's row-major matrix.
struct mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    // this · b: b applied first.
    mat4 operator*(const mat4& b) const;
    // The inverse by cofactors; the identity when |determinant| < 1e-30.
    mat4 inverse() const;
    // Translate · rotate Z · rotate Y · rotate X · scale, angles in degrees.
    static mat4 TRS(const vec3& t, const vec3& r, const vec3& s);
    // The right-handed view matrix of an eye looking at target.
    static mat4 lookAt(const vec3& eye, const vec3& target, const vec3& up);
};

// m applied to a point (w = 1: the translation counts).
vec3 transformPoint(const mat4& m, const vec3& p);
// inv transposed applied to a direction, its 3 x 3 part only: with inv the
// inverse of a matrix, the (not normalised) normal that matrix carries n to.
vec3 transformNormal(const mat4& inv, const vec3& n);

// Empty when min.x > max.x; a default box is the empty box, which any point widens.
struct AABB {
    vec3 min{1e30f, 1e30f, 1e30f};
    vec3 max{-1e30f, -1e30f, -1e30f};

    bool empty() const { return min.x > max.x; }
};

// Widens b to take in p.
void grow(AABB& b, const vec3& p);

struct Transform {
    vec3 position;
    vec3 rotation;  // degrees about X, Y and Z
    vec3 scale{1, 1, 1};
};

}  // namespace ox3d
