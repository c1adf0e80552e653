/*
 * Checks how layers become keys, outlines and meshes ahead of 3D drawing: the text that identifies
 * a layer's flat card, the polylines cut from a vector path, and the triangles of the built-in
 * shapes. The expectations are exact counts, sizes and key texts worked out by hand, so a change
 * in a step count, a clamp or a key field shows up here. Small helpers build a layer or a mesh and
 * reduce the result to a number or a set that can be compared.
 */
#include "render/bridge/layer3d_geometry.h"

#include "core/eval/scene_hash.h"
#include "ox3d/mesh_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace oxle::render {
namespace {

// Card keys close each field with a bar, so this count gives the number of fields written.
size_t bars(const std::string& key) { return size_t(std::count(key.begin(), key.end(), '|')); }

// The matrix entries include a fraction and negative numbers so that a key which writes them can
// be matched digit by digit.
core::SceneLayer cardLayer() {
    core::SceneLayer layer;
    layer.kind = core::SceneKind::solid;
    layer.size = {200, 100};
    layer.flatMatrix.m = {1, 0, 12.5, 0, 2, -3, 0, 0, 1};
    return layer;
}

TEST(Layer3dCardKey, IgnoresWhatOnlyPlacesTheCard) {
    const core::SceneLayer plain = cardLayer();
    const std::string key = cardKey(plain);
    // With nothing around the card to depend on, the layer hash and one closing bar are the whole
    // key.
    EXPECT_EQ(key, std::to_string(core::layerHash(plain)) + "|");

    // These changes affect how a finished card is placed, shaded or bent, not its pixels. If one
    // of them entered the key, animating it would make a new card for a picture that stays the
    // same.
    core::SceneLayer placed = plain;
    placed.matrix.m[2] = 40;
    placed.world.m[3] = 7;
    placed.opacity = 0.5;
    placed.blendMode = 3;
    placed.material.edit().roughness = 0.9;
    placed.material.edit().color = {1, 0, 0, 1};
    placed.extrudeDepth = 30;
    placed.bevelWidth = 2;
    placed.bevelDepth = 2;
    placed.bevelSegments = 3;
    placed.bevelProfile = 1;
    placed.deforms.push_back({});
    placed.ballScatter = core::BallScatter{};
    EXPECT_EQ(cardKey(placed), key);

    // Size does change the card's pixels, so it has to reach the key through the layer hash.
    core::SceneLayer resized = plain;
    resized.size = {300, 100};
    EXPECT_NE(cardKey(resized), key);
}

TEST(Layer3dCardKey, KeysOnThePlacementWhenTheCardDependsOnItsSurroundings) {
    const auto matte = std::make_shared<const core::SceneLayer>(cardLayer());
    core::SceneLayer withMatte = cardLayer();
    withMatte.matte = matte;
    const std::string key = cardKey(withMatte);
    // One bar follows the hash and one follows each of the nine flat matrix entries: 1 + 9 = 10.
    EXPECT_EQ(bars(key), 10u);
    EXPECT_TRUE(key.ends_with("|1|0|12.5|0|2|-3|0|0|1|")) << key;

    core::SceneLayer threeD = withMatte;
    threeD.threeD = true;
    EXPECT_EQ(bars(cardKey(threeD)), 1u);
    // A 3D layer's matte does not enter: the key is that of the layer alone.
    core::SceneLayer alone = cardLayer();
    EXPECT_EQ(cardKey(threeD), cardKey(alone));

    // An effect that reads another layer brings the matrix back into the key even for a 3D layer,
    // where a matte alone does not.
    core::SceneEffect inputs;
    inputs.inputs.push_back({"layer", matte});
    threeD.effects.push_back(inputs);
    EXPECT_EQ(bars(cardKey(threeD)), 10u);
    // An effect with an empty input list leaves the key at its single field, so it is the inputs
    // that count and not the presence of an effect.
    core::SceneLayer noInputs = cardLayer();
    noInputs.effects.push_back({});
    EXPECT_EQ(bars(cardKey(noInputs)), 1u);
}

// Folds x and then y of each point into one running hash, starting from the basis. No mark is
// added between polylines, so it matches flatten only while that hashes the bare points in the
// same order.
std::uint64_t hashOf(const std::vector<std::vector<ox3d::vec2>>& polylines) {
    std::uint64_t h = ox3d::kHashBasis;
    for (const auto& line : polylines)
        for (const ox3d::vec2& p : line) {
            const float xy[2] = {p.x, p.y};
            h = ox3d::floatBytesHash(xy, h);
        }
    return h;
}

TEST(Layer3dFlatten, ClosesContoursAndDropsTheClosingPoint) {
    // The outline is drawn with and without an explicit line back to the start. Both must give
    // four points, as a repeated first point would leave an edge of zero length.
    for (bool closingLine : {false, true}) {
        SCOPED_TRACE(closingLine);
        canvas::Path rect;
        rect.moveTo(0, 0);
        rect.lineTo(100, 0);
        rect.lineTo(100, 50);
        rect.lineTo(0, 50);
        if (closingLine) rect.lineTo(0, 0);
        rect.close();
        // Starts at 0 although hashOf starts from the basis: flatten has to seed the hash itself
        // and not continue from what the caller passes.
        std::uint64_t hash = 0;
        const auto lines = flatten(rect, hash);
        ASSERT_EQ(lines.size(), 1u);
        ASSERT_EQ(lines[0].size(), 4u);
        // Points are scaled by 0.01 and y is flipped, so the corner (100, 50) becomes (1, -0.5).
        const ox3d::vec2 expected[] = {{0, 0}, {1, 0}, {1, -0.5f}, {0, -0.5f}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(lines[0][i].x, expected[i].x);
            EXPECT_FLOAT_EQ(lines[0][i].y, expected[i].y);
        }
        EXPECT_EQ(hash, hashOf(lines));
        EXPECT_NE(hash, ox3d::kHashBasis);
    }
}

// A contour with fewer than three distinct points encloses no area and is left out of the result.
TEST(Layer3dFlatten, ShortContoursGiveNoPolylines) {
    canvas::Path twoPoints;
    twoPoints.moveTo(0, 0);
    twoPoints.lineTo(10, 10);
    twoPoints.close();
    canvas::Path loneMove;
    loneMove.moveTo(5, 5);
    // An open triangle after them is still closed and kept.
    canvas::Path mixed = twoPoints;
    // The second move abandons the first one, so this path holds a two-point contour, a lone point
    // and a triangle, of which one survives.
    mixed.moveTo(5, 5);
    mixed.moveTo(0, 0);
    mixed.lineTo(10, 0);
    mixed.lineTo(10, 10);
    struct Case {
        const char* label;
        const canvas::Path* path;
        size_t polylines;
    };
    const canvas::Path empty;
    const Case cases[] = {
        {"two points", &twoPoints, 0}, {"lone move", &loneMove, 0}, {"empty", &empty, 0}, {"mixed", &mixed, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::uint64_t hash = 0;
        const auto lines = flatten(*c.path, hash);
        EXPECT_EQ(lines.size(), c.polylines);
        // Even with nothing kept, the hash is written: the 0 passed in is replaced by the same
        // value for all three paths.
        if (c.polylines == 0) { EXPECT_EQ(hash, 0x14650fb0739d0383ull); }
    }
}

// The number of steps grows with the angle between a curve's first and last tangent: parallel
// tangents give 5 steps, a full reversal of the cubic gives 50.
TEST(Layer3dFlatten, CurveStepsFollowTheTurning) {
    struct Case {
        const char* label;
        canvas::Point c1, c2, end;
        bool cubic;
        size_t steps;
    };
    const Case cases[] = {
        {"cubic turning back", {100, 0}, {100, 100}, {0, 100}, true, 50},
        {"cubic with parallel tangents", {50, 0}, {50, 50}, {100, 50}, true, 5},
        {"cubic with a coincident control point", {0, 0}, {50, 80}, {100, 50}, true, 10},
        // A right angle measures a hair over 90 degrees with the short pi: 31 + 2.
        {"quadratic turning a right angle", {100, 0}, {}, {100, 100}, false, 33},
        {"quadratic turning back", {100, 0}, {}, {0, 0.001}, false, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        canvas::Path path;
        path.moveTo(0, 0);
        if (c.cubic) path.cubicTo(c.c1, c.c2, c.end);
        else path.quadTo(c.c1, c.end);
        // One more point after the curve makes the curve's end an inner point of the contour, so
        // it cannot be taken for a closing point.
        path.lineTo(-50, 120);
        std::uint64_t hash = 0;
        const auto lines = flatten(path, hash);
        ASSERT_EQ(lines.size(), 1u);
        // The start, the curve's steps and the line's end.
        EXPECT_EQ(lines[0].size(), c.steps + 2);
        // The start is index 0, so the curve's last step sits at index c.steps and must land
        // exactly on the scaled, flipped end point.
        EXPECT_FLOAT_EQ(lines[0][c.steps].x, float(c.end.x * 0.01));
        EXPECT_FLOAT_EQ(lines[0][c.steps].y, float(-c.end.y * 0.01));
    }
}

int triangles(const ox3d::Mesh& mesh) { return int(mesh.indices.size() / 3); }

// Returns a copy of the mesh, so a case can hold it by value. Arguments left out give a shape 400
// high and deep with a radius of 200.
ox3d::Mesh primitive(int shape, int segments, double height = 400, double radius = 200, double depth = 400) {
    core::ScenePrimitive p;
    p.shape = shape;
    p.segments = segments;
    p.height = height;
    p.radius = radius;
    p.boxDepth = depth;
    return *primitiveMesh(p);
}

// Heights are rounded to thousandths before they are compared, so float noise within a ring does
// not split it into several rows. A row at y = -100 appears as -100000.
std::set<long> rowsOf(const ox3d::Mesh& mesh) {
    std::set<long> rows;
    for (const ox3d::vec3& p : mesh.positions) rows.insert(std::lround(p.y * 1000));
    return rows;
}

TEST(Layer3dPrimitives, OrientedTrianglesTurnToTheirNormalsAndDropSlivers) {
    ox3d::Mesh mesh;
    const ox3d::vec3 back{0, 0, -1};
    // The corners as given face +z while the normals point to -z, so the winding must be reversed,
    // with positions and texture coordinates swapped together.
    orientedTri(mesh, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, back, back, back, {0, 0}, {1, 0}, {0, 1});
    ASSERT_EQ(mesh.indices.size(), 3u);
    EXPECT_EQ(mesh.positions[1].y, 1);  // corners 1 and 2 swapped
    EXPECT_EQ(mesh.uvs[1].y, 1);
    // These corners lie on one line, so the triangle has no area and the index count stays at 3.
    orientedTri(mesh, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, back, back, back, {}, {}, {});
    EXPECT_EQ(mesh.indices.size(), 3u);
}

TEST(Layer3dPrimitives, EveryTriangleFacesItsNormals) {
    for (int shape = 0; shape <= 6; ++shape) {
        SCOPED_TRACE(shape);
        const ox3d::Mesh mesh = primitive(shape, 24);
        ASSERT_GT(triangles(mesh), 0);
        ASSERT_EQ(mesh.parts.size(), 1u);
        EXPECT_EQ(mesh.parts[0].first, 0);
        EXPECT_EQ(mesh.parts[0].count, int(mesh.indices.size()));
        EXPECT_EQ(mesh.parts[0].group, 0);
        for (size_t t = 0; t < mesh.indices.size(); t += 3) {
            const uint32_t a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
            // The cross product of two edges gives the facing and twice the area: its length rules
            // out slivers, and its dot product with the summed normals rules out reversed winding.
            const ox3d::vec3 f =
                ox3d::cross(mesh.positions[b] - mesh.positions[a], mesh.positions[c] - mesh.positions[a]);
            EXPECT_GE(ox3d::length(f), 1e-9f);
            EXPECT_GE(ox3d::dot(f, mesh.normals[a] + mesh.normals[b] + mesh.normals[c]), 0);
        }
    }
}

TEST(Layer3dPrimitives, TriangleCountsPerShape) {
    struct Case {
        const char* label;
        ox3d::Mesh mesh;
        int triangles;
    };
    // A cylinder segment has two side triangles and one on each cap, a cone segment one side and
    // one base triangle. At depth 0 the cube's four side faces vanish, leaving 2 * 2. Segment
    // counts are clamped to 3 to 256, so -5 gives 3 * 4.
    const Case cases[] = {
        {"cube", primitive(0, 48), 12},
        {"cube of depth 0", primitive(0, 48, 400, 200, 0), 4},
        {"cylinder", primitive(2, 16), 16 * 4},
        {"cone", primitive(3, 16), 16 * 2},
        {"torus", primitive(4, 10), 10 * 8 * 2},
        {"pyramid", primitive(6, 48), 6},
        {"unknown shape", primitive(9, 48), 0},
        {"segments below 3", primitive(2, -5), 3 * 4},
        {"segments above 256", primitive(2, 1000), 256 * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(triangles(c.mesh), c.triangles);
    }
}

TEST(Layer3dPrimitives, SphereRowsDropThePoleSlivers) {
    const ox3d::Mesh sphere = primitive(1, 48);
    EXPECT_EQ(rowsOf(sphere).size(), 25u);
    EXPECT_FLOAT_EQ(sphere.bounds.min.y, -200);
    // 24 bands of 48 quads; the first band's quads are single triangles.
    const int top = int(std::count_if(sphere.positions.begin(), sphere.positions.end(),
                                      [](const ox3d::vec3& p) { return p.y == -200.0f; }));
    EXPECT_EQ(top, 48);
    // One pole must lose its 48 slivers, giving at most 2256 triangles. The other may lose them
    // too, which gives the lower limit of 2208.
    EXPECT_LE(triangles(sphere), 24 * 48 * 2 - 48);
    EXPECT_GE(triangles(sphere), 24 * 48 * 2 - 96);
}

TEST(Layer3dPrimitives, CapsuleStretchesTheSphereAtItsEquator) {
    // Height 600 less two radii of 200 leaves a straight part of 200, so the equator row splits
    // into rows at -100 and 100. That makes 26 rows instead of 25, and the ends reach 300.
    const ox3d::Mesh capsule = primitive(5, 48, 600, 200);
    const std::set<long> rows = rowsOf(capsule);
    EXPECT_EQ(rows.size(), 26u);
    EXPECT_TRUE(rows.count(-100000) && rows.count(100000));
    EXPECT_FALSE(rows.count(0));
    EXPECT_FLOAT_EQ(capsule.bounds.min.y, -300);
    EXPECT_NEAR(capsule.bounds.max.y, 300, 1e-3);

    // A height of twice the radius leaves no straight part, so the capsule must match the sphere
    // point for point.
    const ox3d::Mesh shortCapsule = primitive(5, 48, 400, 200);
    const ox3d::Mesh sphere = primitive(1, 48, 400, 200);
    ASSERT_EQ(shortCapsule.positions.size(), sphere.positions.size());
    for (size_t i = 0; i < sphere.positions.size(); ++i) {
        EXPECT_EQ(shortCapsule.positions[i].x, sphere.positions[i].x);
        EXPECT_EQ(shortCapsule.positions[i].y, sphere.positions[i].y);
    }
}

TEST(Layer3dPrimitives, TorusAndBounds) {
    core::ScenePrimitive p;
    p.shape = 4;
    p.segments = 10;
    p.radius = 200;
    p.tubeRadius = 50;
    const auto torus = primitiveMesh(p);
    // Points around the tube, as (depth, distance from the ring's circle).
    std::set<std::pair<long, long>> around;
    // All ring positions fold onto one tube section, so the eight pairs are the eight sides of the
    // tube.
    for (const ox3d::vec3& v : torus->positions)
        around.insert({std::lround(v.z), std::lround(std::hypot(v.x, v.y) - 200)});
    EXPECT_EQ(around.size(), 8u);
    EXPECT_NEAR(torus->bounds.max.x, 250, 1e-3);
    EXPECT_NEAR(torus->bounds.max.z, 50, 1e-3);

    const ox3d::Mesh cube = primitive(0, 48, 300, 200, 100);
    EXPECT_FLOAT_EQ(cube.bounds.min.x, -200);
    EXPECT_FLOAT_EQ(cube.bounds.max.y, 150);
    EXPECT_FLOAT_EQ(cube.bounds.min.z, -50);
    // An unknown shape still returns a mesh, with no triangles and empty bounds.
    EXPECT_TRUE(primitive(9, 48).bounds.empty());
}

}  // namespace
}  // namespace oxle::render
