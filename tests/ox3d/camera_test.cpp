/*
 * Checks the matrix, camera and shadow mathematics of ox3d by sending known points through a
 * matrix and comparing where they land with coordinates worked out beforehand. The helpers apply a
 * matrix by hand, without using the library's own point transform, and judge inverses by how close
 * a product comes to the identity. Matrices are stored by column and views look along -Z, so a
 * point in front of a perspective view has a positive clip w. The tests share no state and can run
 * in any order.
 */
#include "ox3d/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace ox3d {
namespace {

// Columns lie one after another, so a[12] to a[14] hold the translation and w = 1 lets it act on
// the point. The result is not divided by w: callers with a perspective matrix must do that
// themselves.
vec4 apply(const mat4& m, const vec3& p, float w = 1) {
    const float* a = m.m;
    return {a[0] * p.x + a[4] * p.y + a[8] * p.z + a[12] * w, a[1] * p.x + a[5] * p.y + a[9] * p.z + a[13] * w,
            a[2] * p.x + a[6] * p.y + a[10] * p.z + a[14] * w, a[3] * p.x + a[7] * p.y + a[11] * p.z + a[15] * w};
}

void expectNear(const vec3& a, const vec3& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Relies on a default-constructed mat4 being the identity. A tolerance of 0 demands equal
// elements, though -0 still passes for 0.
void expectIdentity(const mat4& m, float tolerance) {
    const mat4 identity;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], identity.m[i], tolerance) << "element " << i;
}

vec3 xyz(const vec4& v) { return {v.x, v.y, v.z}; }

TEST(Matrices, CasesOfTheMatrixType) {
    struct Case {
        const char* what;
        mat4 m;
        vec3 point, expected;
    };
    // The second case fixes the rotation order: (1, 0, 0) scales to (2, 0, 0), the X turn leaves
    // it there and the Z turn takes it to (0, 2, 0). With Z before X it would end at (0, 0, 2).
    const Case cases[] = {
        {"rotation about Y turns +X towards -Z", mat4::TRS({1, 2, 3}, {0, 90, 0}, {1, 1, 1}), {1, 0, 0}, {1, 2, 2}},
        {"scale first, then X, Y, Z rotations, then move",
         mat4::TRS({0, 0, 0}, {90, 0, 90}, {2, 1, 1}),
         {1, 0, 0},
         {0, 2, 0}},
        {"rotation about X turns +Y towards +Z", mat4::TRS({}, {90, 0, 0}, {1, 1, 1}), {0, 1, 0}, {0, 0, 1}},
        {"a product applies its right side first",
         mat4::TRS({5, 0, 0}, {}, {1, 1, 1}) * mat4::TRS({}, {0, 0, 90}, {1, 1, 1}),
         {1, 0, 0},
         {5, 1, 0}},
        {"the view of an eye on +Z looking at the origin",
         mat4::lookAt({0, 0, 5}, {0, 0, 0}, {0, 1, 0}),
         {0, 1, 0},
         {0, 1, -5}},
        {"a look at the eye itself looks along +Z",
         mat4::lookAt({1, 1, 1}, {1, 1, 1}, {0, 1, 0}),
         {1, 1, 2},
         {0, 0, -1}},
        {"up along the view still gives a view", mat4::lookAt({0, 0, 0}, {0, 3, 0}, {0, 1, 0}), {0, 2, 0}, {0, 0, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const vec4 p = apply(c.m, c.point);
        expectNear(xyz(p), c.expected);
        // These matrices are all affine, so w must stay 1 and the point above can be compared
        // without a division.
        EXPECT_FLOAT_EQ(p.w, 1);
    }
}

TEST(Matrices, SingularMatrixInvertsToIdentity) {
    // A Y scale of 0 flattens space, so no inverse exists and the identity is the agreed answer.
    expectIdentity(mat4::TRS({1, 2, 3}, {10, 20, 30}, {1, 0, 1}).inverse(), 0);
    // Here the determinant is tiny but not zero, about 1e-24 for the upper 3 x 3 part, so a plain
    // comparison with 0 inside inverse() would fail this check.
    mat4 tiny;
    for (float& f : tiny.m) f *= 1e-8f;
    expectIdentity(tiny.inverse(), 0);
}

TEST(Matrices, InverseUndoesRandomAffineMatrices) {
    std::mt19937 rng(1234);
    // Scales of at least 0.2 keep the determinant at 0.008 or more, well away from the singular
    // case that returns the identity.
    std::uniform_real_distribution<float> move(-50, 50), angle(-180, 180), scale(0.2f, 5);
    for (int i = 0; i < 200; ++i) {
        const mat4 m = mat4::TRS({move(rng), move(rng), move(rng)}, {angle(rng), angle(rng), angle(rng)},
                                 {scale(rng), scale(rng), scale(rng)});
        SCOPED_TRACE(i);
        expectIdentity(m * m.inverse(), 1e-5f);
    }
}

// The near and far planes a projection was made with.
struct Planes {
    float near, far;
};

TEST(CameraSetup, ResolvesEveryKindOfCamera) {
    Camera orbit;
    // The last argument shifts the point an orbit camera circles: the default camera stands 5
    // units along +Z from it, hence (1, 0, 5).
    const CameraSetup a = setupCamera(orbit, {}, 100, 100, {1, 0, 0});
    expectNear(a.position, {1, 0, 5});
    expectNear(xyz(apply(a.view, {1, 0, 0})), {0, 0, -5});

    Camera turned;
    turned.orbitRotation = {0, 90, 0};
    turned.distance = 2;
    turned.target = {0, 1, 0};
    turned.resolve({});
    // A yaw of 90 degrees swings the offset (0, 0, 2) round to (2, 0, 0), and adding the target
    // gives (2, 1, 0).
    expectNear(turned.position, {2, 1, 0});
    expectNear(turned.rotation, {0, 90, 0});

    Camera matrix;
    matrix.useMatrix = true;
    matrix.matrix = mat4::TRS({3, 4, 5}, {0, 30, 0}, {1, 1, 1});
    // Position and rotation are set to conflicting values to show that the matrix wins over them,
    // and over the orbit centre passed below.
    matrix.position = {9, 9, 9};
    matrix.rotation = {45, 0, 0};
    const CameraSetup b = setupCamera(matrix, {}, 100, 100, {7, 7, 7});
    expectNear(b.position, {3, 4, 5});
    const mat4 expectedView = matrix.matrix.inverse();
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(b.view.m[i], expectedView.m[i], 1e-6f);

    Camera free;
    free.orbit = false;
    free.position = {0, 0.3f, 5};
    // resolve() writes position and rotation in place, so a copy is resolved and the untouched
    // camera serves as the expected value.
    Camera resolved = free;
    resolved.resolve({4, 4, 4});
    expectNear(resolved.position, free.position);
    expectNear(resolved.rotation, free.rotation);
}

TEST(CameraSetup, ClampsAndFitsTheProjection) {
    auto freeCamera = [] {
        Camera c;
        c.orbit = false;
        c.position = {0, 0, 0};
        c.rotation = {0, 0, 0};
        return c;
    };
    // The camera sits at the origin looking along -Z, so this box spans depths 50 to 100, and the
    // fitted planes become 0.8 * 50 = 40 and 1.25 * 100 = 125.
    AABB ahead{{-1, -1, -100}, {1, 1, -50}};
    AABB behind{{-1, -1, 50}, {1, 1, 100}};
    struct Case {
        const char* what;
        float fov, near, far;
        AABB bounds;
        float expectedFov;
        Planes expected;
    };
    const Case cases[] = {
        {"fov 0 acts as 1", 0, 0.05f, 500, {}, 1, {0.05f, 500}},
        {"fov 200 acts as 170", 200, 0.05f, 500, {}, 170, {0.05f, 500}},
        {"near 0 becomes 0.001", 35, 0, 500, {}, 35, {0.001f, 500}},
        {"a far not beyond near becomes near + 0.1", 35, 10, 5, {}, 35, {10, 10.1f}},
        {"geometry ahead is fitted", 35, 0.05f, 500, ahead, 35, {0.8f * 50, 1.25f * 100}},
        {"geometry behind keeps near and far", 35, 0.05f, 500, behind, 35, {0.05f, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Camera cam = freeCamera();
        cam.fov = c.fov;
        cam.near = c.near;
        cam.far = c.far;
        const CameraSetup s = setupCamera(cam, c.bounds, 200, 100, {});
        EXPECT_FLOAT_EQ(s.near, c.expected.near);
        EXPECT_FLOAT_EQ(s.far, c.expected.far);
        // The factor turns degrees into radians and halves the angle in one step, as the
        // projection needs the tangent of half the field of view.
        const float t = std::tan(c.expectedFov * 0.008726646f);
        const float* p = s.projection.m;
        EXPECT_FLOAT_EQ(p[5], 1 / t);
        // The picture is 200 x 100, so the horizontal scale is the vertical one divided by an
        // aspect of 2.
        EXPECT_FLOAT_EQ(p[0], 0.5f / t);
        EXPECT_FLOAT_EQ(p[10], (s.near + s.far) / (s.near - s.far));
        EXPECT_FLOAT_EQ(p[14], 2 * s.near * s.far / (s.near - s.far));
        // This element makes clip w equal to -z of the view, the distance ahead of the camera that
        // x, y and z are later divided by.
        EXPECT_EQ(p[11], -1);
        EXPECT_EQ(p[15], 0);
        expectIdentity(s.viewProj * s.invViewProj, 1e-4f);
    }

    // A point on the fitted near plane lands on clip depth -1, one on the far plane on +1.
    const CameraSetup fitted = setupCamera(freeCamera(), ahead, 200, 100, {});
    const vec4 nearPoint = apply(fitted.viewProj, {0, 0, -40});
    const vec4 farPoint = apply(fitted.viewProj, {0, 0, -125});
    EXPECT_NEAR(nearPoint.z / nearPoint.w, -1, 1e-5);
    EXPECT_NEAR(farPoint.z / farPoint.w, 1, 1e-5);
}

// The length of row r of a matrix's upper 3 x 3 part.
float rowLength(const mat4& m, int r) {
    // A rotation in the view does not change a row's length, so for a perspective map rows 0 and 1
    // give the projection's scale whichever way the face looks.
    return std::sqrt(m.m[r] * m.m[r] + m.m[4 + r] * m.m[4 + r] + m.m[8 + r] * m.m[8 + r]);
}

TEST(ShadowView, CubeFacesOverlapTheirNeighbours) {
    const AABB bounds{{-1, -1, -1}, {1, 1, 1}};
    Light point;
    point.type = 1;
    point.position = {5, 0, 0};
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        mat4 vp;
        float texel = 0;
        bool perspective = false;
        shadowView(bounds, point, 1024, face, vp, texel, perspective);
        // An exact 90 degree face would have t = 1. Giving up 32 of the 1024 texels widens it to
        // about 1.032, which makes neighbouring faces overlap. At the box centre, 5 units away, a
        // texel then covers 2 * 5 * t / 1024, about 0.0101 units.
        const float t = 1024.0f / 992.0f;
        EXPECT_NEAR(rowLength(vp, 0), 1 / t, 1e-5);
        EXPECT_NEAR(rowLength(vp, 1), 1 / t, 1e-5);
        EXPECT_TRUE(perspective);
        EXPECT_NEAR(texel, t * 2 * 5 / 1024, 1e-6);
    }
    mat4 vp;
    float texel = 0;
    bool perspective = false;
    shadowView(bounds, point, 20, 0, vp, texel, perspective);
    EXPECT_NEAR(rowLength(vp, 0), 1.0f / 20, 1e-6);  // 33 texels or fewer: t is the size
    // Face 1 looks along -X from the light, at the box.
    const vec4 centre = apply(vp, {0, 0, 0});
    EXPECT_LT(centre.w, 0);  // behind face 0, which looks along +X
    shadowView(bounds, point, 20, 1, vp, texel, perspective);
    EXPECT_GT(apply(vp, {0, 0, 0}).w, 0);
    // Cube faces run from 0 to 5, while -1 asks for a single map, as the tests below do.
    EXPECT_THROW(shadowView(bounds, point, 20, 6, vp, texel, perspective), std::out_of_range);
}

TEST(ShadowView, DirectionalLightFromStraightAboveLooksDown) {
    const AABB bounds{{-1, -1, -1}, {1, 1, 1}};
    Light sun;
    // Straight down is parallel to the Y axis, so Y cannot serve as the map's up direction; the
    // checks below fix +Z in its place.
    sun.pitch = 90;
    sun.yaw = 0;
    mat4 vp;
    float texel = 0;
    bool perspective = true;
    shadowView(bounds, sun, 512, -1, vp, texel, perspective);
    EXPECT_FALSE(perspective);
    // Half the diagonal of the 2 x 2 x 2 box. The map spans 2r, about 3.46 units, so a point 1
    // unit from the centre lands at 1 / r, about 0.577.
    const float r = std::sqrt(3.0f);
    EXPECT_NEAR(texel, 2 * r / 512, 1e-6);
    // Higher points are nearer the light; +Z on the ground is up in the map.
    EXPECT_LT(apply(vp, {0, 1, 0}).z, apply(vp, {0, -1, 0}).z);
    const vec4 north = apply(vp, {0, 0, 1});
    EXPECT_NEAR(north.x, 0, 1e-5);
    EXPECT_NEAR(north.y, 1 / r, 1e-5);
    EXPECT_EQ(north.w, 1);
}

TEST(ShadowView, BoundsProjectInsideTheMaps) {
    const AABB bounds{{-1, 0, -3}, {1, 2, -1}};
    const vec3 centre{0, 1, -2};
    const float yaw = 30, pitch = 45;
    const float y = yaw * 0.017453292f, p = pitch * 0.017453292f;
    // A unit vector, about (0.354, 0.707, 0.612), so the lights placed at 8 times it stand 8 units
    // from the box centre, outside the box. The spot keeps the sun's angles and therefore shines
    // back at the centre.
    const vec3 towardsLight{std::cos(p) * std::sin(y), std::sin(p), std::cos(p) * std::cos(y)};

    Light sun;
    sun.yaw = yaw;
    sun.pitch = pitch;
    Light spot = sun;
    spot.type = 2;
    spot.position = centre + 8 * towardsLight;
    Light point;
    point.type = 1;
    point.position = centre + 8 * towardsLight;
    struct Case {
        const char* what;
        Light light;
        bool perspective;
    };
    for (const Case& c :
         {Case{"directional", sun, false}, Case{"spot", spot, true}, Case{"point, one map", point, true}}) {
        SCOPED_TRACE(c.what);
        mat4 vp;
        float texel = 0;
        // Starts as the opposite of the expected value, so the check passes only if shadowView
        // writes the flag.
        bool perspective = !c.perspective;
        shadowView(bounds, c.light, 1024, -1, vp, texel, perspective);
        EXPECT_EQ(perspective, c.perspective);
        EXPECT_GT(texel, 0);
        for (int i = 0; i < 8; ++i) {
            // The three bits of i choose the corner: i = 5 gives (1, 0, -1).
            const vec3 corner{(i & 1) ? 1.0f : -1.0f, (i & 2) ? 2.0f : 0.0f, (i & 4) ? -1.0f : -3.0f};
            const vec4 clip = apply(vp, corner);
            // Stops before the divisions, since a corner behind the light could still give ratios
            // within 1.
            ASSERT_GT(clip.w, 0) << i;
            EXPECT_LE(std::fabs(clip.x / clip.w), 1) << i;
            EXPECT_LE(std::fabs(clip.y / clip.w), 1) << i;
            EXPECT_LE(std::fabs(clip.z / clip.w), 1) << i;
        }
    }
}

}  // namespace
}  // namespace ox3d
