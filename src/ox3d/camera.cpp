/*
 * Turns a camera or a light into the matrices for rendering a picture or a shadow map. setupCamera
 * resolves the pose on a copy, leaving the caller's camera as it was, inverts it into the view,
 * fits the depth range to the bounds and then builds the projection. shadowView chooses a cube
 * face, parallel or single-cone projection and fits it to the bounds. The perspective cases share
 * one matrix form: the view looks down -z, and depth runs from -1 at the near plane to 1 at the
 * far plane.
 */
#include "ox3d/camera.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace ox3d {

namespace {

constexpr float kCameraDegToRad = 0.017453292f;
constexpr float kHalfDegToRad = 0.008726646f;  // the fov is a full angle
constexpr float kMinFov = 1, kMaxFov = 170;
constexpr float kMinNear = 0.001f;
constexpr float kMinDepthRange = 0.1f;
constexpr float kNearFit = 0.8f, kFarFit = 1.25f;
// Cube faces overlap their neighbours by this many texels on every side.
constexpr int kCubeOverlapTexels = 16;
constexpr float kUpSwitch = 0.95f;
constexpr float kPointMapHalfAngle = 1.0471976f;  // a 120 degree frustum
constexpr float kMaxSpotAngle = 170;

struct CubeFace {
    vec3 direction, up;
};

// The two vertical faces take z as up, since y would be parallel to their direction.
constexpr std::array<CubeFace, 6> kCubeFaces = {{
    {{1, 0, 0}, {0, 1, 0}},
    {{-1, 0, 0}, {0, 1, 0}},
    {{0, 1, 0}, {0, 0, 1}},
    {{0, -1, 0}, {0, 0, 1}},
    {{0, 0, 1}, {0, 1, 0}},
    {{0, 0, -1}, {0, 1, 0}},
}};

// Switches the up vector within about 18 degrees of vertical, before it becomes nearly parallel to
// the view direction and lookAt loses its sideways axis.
vec3 upFor(const vec3& viewDirection) { return std::fabs(viewDirection.y) > kUpSwitch ? vec3{0, 0, 1} : vec3{0, 1, 0}; }

mat4 perspective(float invTan, float invTanX, float n, float f) {
    mat4 p;
    p.m[0] = invTanX;
    p.m[5] = invTan;
    p.m[10] = (n + f) / (n - f);
    p.m[11] = -1;
    p.m[14] = 2 * n * f / (n - f);
    p.m[15] = 0;
    return p;
}

std::array<vec3, 8> corners(const AABB& b) {
    std::array<vec3, 8> c;
    // Bits 0, 1 and 2 of i choose max over min for x, y and z: corner 5 is max x, min y, max z.
    for (int i = 0; i < 8; ++i)
        c[static_cast<size_t>(i)] = {(i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y,
                                     (i & 4) ? b.max.z : b.min.z};
    return c;
}

}  // namespace

// Unit vector towards the light: yaw 0, pitch 0 gives +z, yaw 90 gives +x, and positive pitch
// raises it towards +y.
vec3 lightDirection(float yaw, float pitch) {
    const float y = yaw * kCameraDegToRad, p = pitch * kCameraDegToRad;
    return {std::cos(p) * std::sin(y), std::sin(p), std::cos(p) * std::cos(y)};
}

// The matrix wins over orbit. In orbit mode target is an offset from pivot, and the stored
// position and rotation are overwritten; without either mode pivot has no effect.
void Camera::resolve(const vec3& pivot) {
    if (useMatrix) {
        position = {matrix.m[12], matrix.m[13], matrix.m[14]};
        return;
    }
    if (!orbit) return;
    rotation = orbitRotation;
    const mat4 r = mat4::TRS({0, 0, 0}, rotation, {1, 1, 1});
    const vec3 back{r.m[8], r.m[9], r.m[10]};
    position = target + pivot + distance * back;
}

CameraSetup setupCamera(const Camera& camera, const AABB& bounds, int width, int height, const vec3& pivot) {
    Camera cam = camera;
    cam.resolve(pivot);
    CameraSetup out;
    out.position = cam.position;
    const mat4 world = cam.useMatrix ? cam.matrix : mat4::TRS(cam.position, cam.rotation, {1, 1, 1});
    out.view = world.inverse();
    const float* v = out.view.m;

    float n = std::max(cam.near, kMinNear);
    float f = std::max(n + kMinDepthRange, cam.far);
    if (!bounds.empty()) {
        float dmax = -1e30f, dmin = 1e30f;
        for (const vec3& c : corners(bounds)) {
            // Negated view-space z, so corners in front of the camera have positive depth.
            const float depth = -(v[2] * c.x + v[6] * c.y + v[10] * c.z + v[14]);
            dmax = std::max(dmax, depth);
            dmin = std::min(dmin, depth);
        }
        // With the whole box behind the camera, its own near and far stay.
        if (dmax > 0) {
            // Fitting only raises near and lowers far. Planes 0.1 and 1000 with corner depths 4 to
            // 8 become 3.2 and 10; a camera inside the box has a negative dmin and keeps its near.
            n = std::max(n, std::max(kNearFit * dmin, kMinNear));
            f = std::min(f, std::max(2 * n, kFarFit * dmax));
        }
    }

    const float t = std::tan(std::clamp(cam.fov, kMinFov, kMaxFov) * kHalfDegToRad);
    // A picture without pixels still gets a finite projection.
    const float aspectHW = static_cast<float>(std::max(height, 1)) / static_cast<float>(std::max(width, 1));
    out.near = n;
    out.far = f;
    out.projection = perspective(1 / t, (1 / t) * aspectHW, n, f);
    out.viewProj = out.projection * out.view;
    out.invViewProj = out.viewProj.inverse();
    return out;
}

void shadowView(const AABB& bounds, const Light& light, int size, int face, mat4& viewProj, float& texelSize,
                bool& perspectiveOut) {
    const int texels = std::max(size, 1);
    const vec3 c = 0.5f * (bounds.min + bounds.max);
    const float r = std::max(0.5f * length(bounds.max - bounds.min), 0.001f);

    if (face >= 0) {
        const CubeFace& cf = kCubeFaces.at(static_cast<size_t>(face));
        const vec3 eye = light.position;
        const mat4 view = mat4::lookAt(eye, eye + cf.direction, cf.up);
        // Widens the 90 degree face for the overlap: at 1024 texels t is 1024 / 992, about 1.032.
        // The inner max keeps the divisor at least 1 for tiny maps.
        const float t = static_cast<float>(texels) /
                        static_cast<float>(std::max(texels, 2 * kCubeOverlapTexels + 1) - 2 * kCubeOverlapTexels);
        const vec3 nearest{std::clamp(eye.x, bounds.min.x, bounds.max.x), std::clamp(eye.y, bounds.min.y, bounds.max.y),
                           std::clamp(eye.z, bounds.min.z, bounds.max.z)};
        const float q = length(nearest - eye);
        // Half the distance to the box is close enough: a point at distance q towards a corner of
        // a 90 degree face still has depth 0.577 q. With the light inside the box q is 0 and the
        // first term keeps near positive.
        const float n = std::max(0.002f * r, 0.5f * q);
        float farthest = 0;
        for (const vec3& corner : corners(bounds)) farthest = std::max(farthest, length(corner - eye));
        const float f = 1.01f * farthest + 1;
        viewProj = perspective(1 / t, 1 / t, n, f) * view;
        // World size of a texel at the distance of the box centre; r / 4 keeps it above zero when
        // the light sits there.
        texelSize = t * 2 * std::max(length(c - eye), r / 4) / static_cast<float>(texels);
        perspectiveOut = true;
        return;
    }

    const vec3 d = lightDirection(light.yaw, light.pitch);
    if (light.type == 0) {
        const vec3 towardsLight = normalizeOr(d, {0, 0, 1});
        // From 3 r away the bounding sphere spans depths 2 r to 4 r, well inside the mapped range,
        // and the 1 / r scale fits it sideways from any direction.
        const vec3 eye = c + 3 * r * towardsLight;
        const mat4 view = mat4::lookAt(eye, c, upFor(towardsLight));
        // Depths 0.5 r to 6 r in front of the eye map to -1 .. 1.
        mat4 p;
        p.m[0] = p.m[5] = 1 / r;
        p.m[10] = -0.36363637f / r;
        p.m[14] = (-6.5f * r) / (5.5f * r);
        p.m[15] = 1;
        viewProj = p * view;
        texelSize = 2 * r / static_cast<float>(texels);
        perspectiveOut = false;
        return;
    }

    vec3 e;
    float halfAngle;
    if (light.type == 2) {
        e = normalizeOr(-d, {0, 0, -1});
        // coneAngle is a half angle: 30 gives a 64 degree frustum, 2 degrees spare on each side.
        halfAngle = std::min(2 * light.coneAngle + 4, kMaxSpotAngle) * kHalfDegToRad;
    } else {
        e = normalizeOr(c - light.position, {0, 0, 1});
        halfAngle = kPointMapHalfAngle;
    }
    const mat4 view = mat4::lookAt(light.position, light.position + e, upFor(e));
    const float q = length(c - light.position);
    const float n = std::max((q - r) * 0.5f, 0.02f);
    const float f = 2 * r + 1 + q;
    const float tanHalf = std::tan(halfAngle);
    viewProj = perspective(1 / tanHalf, 1 / tanHalf, n, f) * view;
    texelSize = tanHalf * 2 * q / static_cast<float>(texels);
    perspectiveOut = true;
}

}  // namespace ox3d
