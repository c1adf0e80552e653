/*
 * Checks the 2D affine, 3x3 projective and 4x4 matrices by mapping points through them and
 * comparing with points worked out by hand or mapped in separate steps. The types share two
 * conventions: a product applies its right operand first, and a matrix too close to singular
 * inverts to the identity. Mapped points are compared within 1e-9, while identity results are
 * compared exactly.
 */
#include "core/model/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace oxle::core {
namespace {

void expectNear(Vec2 a, Vec2 b) {
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
}

void expectNear(Vec3 a, Vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    EXPECT_NEAR(a.z, b.z, 1e-9);
}

TEST(Affine2, ProductAppliesTheRightOperandFirst) {
    const Affine2 scale{2, 0, 0, 3, 0, 0};
    const Affine2 move{1, 0, 0, 1, 10, 20};
    const Vec2 p{1, 1};
    expectNear((scale * move).map(p), scale.map(move.map(p)));
    // Moving first gives (11, 21), then scaling gives (22, 63). In the other order (2, 3) is moved
    // to (12, 23).
    expectNear((scale * move).map(p), Vec2{22, 63});
    expectNear((move * scale).map(p), Vec2{12, 23});
}

TEST(Affine2, InverseUndoesTheTransform) {
    const Affine2 a{0.8, 0.6, -1.2, 1.6, 5, -7};
    const Vec2 p{3, -4};
    expectNear(a.inverted().map(a.map(p)), p);
    expectNear(a.map(a.inverted().map(p)), p);
}

TEST(Affine2, NearlySingularInvertsToIdentity) {
    // The determinants are 1e-13 and 1e-11, on either side of the cut-off. Below it the
    // translation is dropped as well, so the result is the full identity.
    EXPECT_EQ((Affine2{1e-13, 0, 0, 1, 4, 5}.inverted()), Affine2{});
    EXPECT_NE((Affine2{1e-11, 0, 0, 1, 4, 5}.inverted()), Affine2{});
}

TEST(Mat3, MapsProjectively) {
    const Mat3 m{{2, 0, 1, 0, 2, 2, 0, 0, 2}};
    // The rows give x = 3, y = 4 and w = 2, and dividing by w leaves (1.5, 2).
    expectNear(m.map({1, 1}), Vec2{1.5, 2});
    // The vanishing line w = 0 maps to the origin.
    const Mat3 p{{1, 0, 5, 0, 1, 5, 1, 0, -1}};
    // Here w is x - 1, which is 0 for x = 1; dividing would give infinities.
    expectNear(p.map({1, 7}), Vec2{0, 0});
}

TEST(Mat3, InverseUndoesTheMapping) {
    const Mat3 m{{1.5, 0.2, 3, -0.4, 0.9, -2, 0.001, 0.002, 1}};
    const Vec2 p{12, -30};
    expectNear(m.inverted().map(m.map(p)), p);
    EXPECT_EQ((Mat3{{1e-19, 0, 0, 0, 1, 0, 0, 0, 1}}.inverted()), Mat3{});
}

TEST(Mat3, ProductAppliesTheRightOperandFirst) {
    const Mat3 perspective{{1.5, 0.2, 3, -0.4, 0.9, -2, 0.001, 0.002, 1}};
    const Affine2 turn{0, 1, -1, 0, 10, 20};
    const Vec2 p{12, -30};
    expectNear((perspective * toMat3(turn)).map(p), perspective.map(turn.map(p)));
    expectNear(toMat3(turn).map(p), turn.map(p));
    EXPECT_EQ(perspective * Mat3{}, perspective);
}

TEST(Mat4, MapsPointsAndVectors) {
    const Mat4 m{{0, -1, 0, 10, 1, 0, 0, 20, 0, 0, 2, 30, 0, 0, 0, 1}};
    // Entries are stored by rows with the translation in the fourth column: x is -2 + 10, y is 1 +
    // 20 and z is 6 + 30. mapVector leaves the translation out, since a direction has no position.
    expectNear(m.map({1, 2, 3}), Vec3{8, 21, 36});
    expectNear(m.mapVector({1, 2, 3}), Vec3{-2, 1, 6});
    expectNear(Mat4{}.map({4, 5, 6}), Vec3{4, 5, 6});
}

TEST(Mat4, ProductAppliesTheRightOperandFirst) {
    const Mat4 a{{0, -1, 0, 10, 1, 0, 0, 20, 0, 0, 2, 30, 0, 0, 0, 1}};
    const Mat4 b{{3, 0, 0, -1, 0, 1, 0, 2, 0, 0, 1, 0.5, 0, 0, 0, 1}};
    const Vec3 p{1, -2, 4};
    expectNear((a * b).map(p), a.map(b.map(p)));
    EXPECT_EQ(a * Mat4{}, a);
}

TEST(Mat4, AffineInverse) {
    const double c = std::cos(0.7);
    const double s = std::sin(0.7);
    const Mat4 m{{c, -s, 0, 3, s, c, 0, -4, 0, 0, 2, 5, 0, 0, 0, 1}};
    const Vec3 p{1, 2, 3};
    expectNear(m.inverted().map(m.map(p)), p);
}

TEST(Mat4, InverseIgnoresAProjectiveLastRow) {
    // Both map and inverted treat the matrix as affine. The point (1, 1, 1) goes to (3, 4, 5)
    // without a division by w, which would be 7.75 here, and the inverse gets the last row 0, 0,
    // 0, 1.
    Mat4 m{{2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3, 0.5, 0.25, 0, 7}};
    const Mat4 inv = m.inverted();
    EXPECT_EQ(inv.m[12], 0.0);
    EXPECT_EQ(inv.m[13], 0.0);
    EXPECT_EQ(inv.m[14], 0.0);
    EXPECT_EQ(inv.m[15], 1.0);
    expectNear(inv.map(m.map({1, 1, 1})), Vec3{1, 1, 1});
}

TEST(Mat4, NearlySingularInvertsToIdentity) {
    const Mat4 m{{1e-19, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1}};
    EXPECT_EQ(m.inverted(), Mat4{});
}

}  // namespace
}  // namespace oxle::core
