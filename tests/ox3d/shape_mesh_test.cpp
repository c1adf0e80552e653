/*
 * Checks how a parametric or SVG shape becomes a closed 2D outline (shapeOutline) and how that
 * outline is extruded into a solid (buildShapeMesh). Outlines are measured by signed area, point
 * count and box, and these measurements then serve as the reference for the mesh's caps, volume
 * and normals. The SVG tests write their drawing into a temporary folder and hand over its path in
 * the shape's parameters. Comparing two mesh pointers tells whether the cache answered, since a
 * rebuilt mesh is another object. No test here clears that cache, so a test that needs a fresh
 * build uses parameters or a file of its own.
 */
#include "ox3d/shape_mesh.h"

#include "glyph_support.h"
#include "mesh_checks.h"
#include "platform/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>

namespace ox3d {
namespace {

using test::flatText;

constexpr double kPi = std::numbers::pi;

// Sums signed areas: a hole runs the other way round and counts negative. A unit square with a
// half-size square hole gives 1 - 0.25 = 0.75, the net filled area.
double totalArea(const PathsD& paths) {
    double a = 0;
    for (const PathD& p : paths) a += area(p);
    return a;
}

size_t points(const PathsD& paths) {
    size_t n = 0;
    for (const PathD& p : paths) n += p.size();
    return n;
}

struct Bounds {
    // The box starts inside out, so the first point sets all four sides. Without points it stays
    // that way, with the minima above the maxima.
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
};

Bounds boundsOf(const PathsD& paths) {
    Bounds b;
    for (const PathD& path : paths)
        for (const PointD& p : path) {
            b.minX = std::min(b.minX, p.x);
            b.minY = std::min(b.minY, p.y);
            b.maxX = std::max(b.maxX, p.x);
            b.maxY = std::max(b.maxY, p.y);
        }
    return b;
}

// Sets type and size and leaves the other fields at their defaults. The plain numbers used below
// are 0 ellipse, 1 triangle, 2 rounded rectangle, 3 arrow, 4 star and 5 regular polygon.
ShapeParams shapeOf(int type, float w, float h) {
    ShapeParams s;
    s.type = type;
    s.width = w;
    s.height = h;
    return s;
}

TEST(ShapeMesh, ParametricOutlinesAndTheirClamps) {
    struct Case {
        const char* label;
        ShapeParams shape;
        size_t points;  // 0: not checked
        double area;
        // Expected largest x and y of the outline, which lies around the origin.
        double halfWidth, halfHeight;
    };
    ShapeParams rounded = shapeOf(2, 4, 2);
    rounded.roundness = 5;  // limited to 0.49 x the shorter side
    // 0.49 x the height of 2. The four corners together lose (4 - pi) r^2 = 0.824 of the 4 x 2
    // rectangle, which leaves about 7.176.
    const double r = 0.98;
    ShapeParams twoPoints = shapeOf(4, 2, 2);
    // Acts as 3: three outer and three inner points at the same radius of 1 alternate into a
    // regular hexagon with an area of 3 sqrt(3) / 2 = 2.598.
    twoPoints.starPoints = 2;
    twoPoints.starInner = 1;  // a hexagon of 6 points
    // Base and height alone give the area of 2 x 1 / 2 = 1, wherever the apex is. The expected
    // half width of 1 is what shows that the apex stays within the shape.
    ShapeParams apex = shapeOf(1, 2, 1);
    apex.triApex = 5;  // limited to 1: a right-angled triangle
    ShapeParams plainArrow = shapeOf(3, 2, 2);
    // Acts as 0: three points and the full triangle of area 2 x 2 / 2 = 2.
    plainArrow.arrowNotch = -1;
    ShapeParams notched = shapeOf(3, 2, 2);
    // A fourth point cuts half of the length of 2 out of the back edge: 2 - 2 x 1 / 2 = 1.
    notched.arrowNotch = 0.5f;
    ShapeParams manySides = shapeOf(5, 2, 2);
    // Limited to 64 sides, the area being 32 sin(2 pi / 64) = 3.137, a little below pi.
    manySides.sides = 100;
    ShapeParams fewSides = shapeOf(5, 2, 2);
    // Raised to 3 sides: an equilateral triangle inscribed in the unit circle, with an area of 3
    // sqrt(3) / 4 = 1.299.
    fewSides.sides = 1;
    // The ellipse gets more points as it grows, 256 at a size of 0.2 and 720 at 2, and an unknown
    // type gives the same ellipse. A size of 0 acts as 0.001, hence the half extents of 0.0005.
    const Case cases[] = {
        {"rounded rectangle", rounded, 0, 8 - (4 - kPi) * r * r, 2, 1},
        {"star of 2 points", twoPoints, 6, 3 * std::sqrt(3.0) / 2, std::sqrt(3.0) / 2, 1},
        {"small ellipse", shapeOf(0, 0.2f, 0.2f), 256, kPi * 0.01, 0.1, 0.1},
        {"large ellipse", shapeOf(0, 2, 2), 720, kPi, 1, 1},
        {"unknown type", shapeOf(9, 2, 2), 720, kPi, 1, 1},
        // At this size the grid makes some neighbours collinear, and the union
        // drops them.
        {"zero size", shapeOf(0, 0, 0), 0, kPi * 0.0005 * 0.0005, 0.0005, 0.0005},
        {"triangle apex", apex, 3, 1, 1, 0.5},
        {"arrow without notch", plainArrow, 3, 2, 1, 1},
        {"arrow notch", notched, 4, 1, 1, 1},
        {"64 sides", manySides, 64, 64 / 2.0 * std::sin(2 * kPi / 64), 1, 1},
        {"3 sides", fewSides, 3, 3 * std::sqrt(3.0) / 4, std::sqrt(3.0) / 2, 1},
    };
    // The area tolerance is a share of the expected area, so the tiny ellipse, with an area below
    // 1e-6, is held to the same relative precision as the others.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const PathsD outline = shapeOutline(c.shape);
        ASSERT_EQ(outline.size(), 1u);
        if (c.points) { EXPECT_EQ(points(outline), c.points); }
        // Rounded arcs are drawn as inscribed polygons.
        EXPECT_NEAR(totalArea(outline), c.area, c.area * 2e-3);
        const Bounds b = boundsOf(outline);
        EXPECT_NEAR(b.maxX, c.halfWidth, 2e-6);
        EXPECT_NEAR(b.maxY, c.halfHeight, 2e-6);
        // The smallest x and y are compared only for the ellipse, the rounded rectangle and the
        // unknown type. Other outlines need not mirror their maxima: the polygon of 3 sides
        // reaches y = 1 at its top but only -0.5 at its base.
        if (c.shape.type != 1 && c.shape.type != 3 && c.shape.type != 5 && c.shape.type != 4) {
            EXPECT_NEAR(b.minX, -c.halfWidth, 2e-6);
            EXPECT_NEAR(b.minY, -c.halfHeight, 2e-6);
        }
    }
}

TEST(ShapeMesh, StarInnerRadiusAndApex) {
    ShapeParams s = shapeOf(4, 2, 2);
    s.starPoints = 5;
    s.starInner = 0;  // acts as 0.05
    const PathsD outline = shapeOutline(s);
    // Both assertions end the test at once, so outline[0] is not read from an empty result. The 10
    // points are 5 outer and 5 inner ones.
    ASSERT_EQ(outline.size(), 1u);
    ASSERT_EQ(outline[0].size(), 10u);
    double nearest = HUGE_VAL;
    bool top = false;
    for (const PointD& p : outline[0]) {
        // The inner points are the nearest to the centre. With an outer radius of 1 their distance
        // equals the inner factor itself.
        nearest = std::min(nearest, std::hypot(p.x, p.y));
        top = top || (std::fabs(p.x) < 1e-6 && std::fabs(p.y - 1) < 1e-6);
    }
    EXPECT_NEAR(nearest, 0.05, 1e-6);
    EXPECT_TRUE(top) << "the first point of a star is at the top";
}

// The front and back caps cover the outline, every normal is a unit vector
// of its surface and the unbevelled solid is closed with the expected volume.
void expectSoundSolid(const Mesh& mesh, const PathsD& outline, double depth) {
    // A fatal assertion in this function returns only from here, and the calling test goes on.
    // Group 0 is the front cap, 2 the side wall and 3 the back cap.
    const Builder b = test::builderOf(mesh);
    const double a = totalArea(outline);
    // Without this an empty outline and an empty mesh would agree on every measurement below, all
    // of them being 0.
    ASSERT_GT(a, 0);
    EXPECT_NEAR(test::groupArea(b, 0), a, a * 1e-6);
    EXPECT_NEAR(test::groupArea(b, 3), a, a * 1e-6);
    EXPECT_EQ(test::closedSolidFault(b), "");
    // Prism volume: the net area times the depth, so a hole must be missing from the volume as
    // well as from the caps.
    EXPECT_NEAR(test::solidVolume(b), a * depth, a * depth * 1e-5);
    for (const MeshPart& part : mesh.parts)
        for (int32_t i = 0; i < part.count; ++i) {
            // Reads normals through the index list, which ties each normal to the group of the
            // triangle that uses it.
            const vec3& n = mesh.normals[mesh.indices[static_cast<size_t>(part.first + i)]];
            ASSERT_NEAR(length(n), 1, 1e-5);
            // The front faces +z and the back -z. Side walls of a straight extrusion have no z
            // component at all, which is why the comparison is exact.
            const float expectedZ = part.group == 0 ? 1.0f : part.group == 3 ? -1.0f : 0.0f;
            ASSERT_EQ(n.z, expectedZ) << "group " << part.group;
        }
    // A solid without a bevel has exactly three parts in this order, and none for group 1.
    ASSERT_EQ(mesh.parts.size(), 3u);
    EXPECT_EQ(mesh.parts[0].group, 0);
    EXPECT_EQ(mesh.parts[1].group, 2);
    EXPECT_EQ(mesh.parts[2].group, 3);
    // The solid is centred on z = 0: a depth of 0.5 reaches from -0.25 to 0.25.
    EXPECT_NEAR(mesh.bounds.max.z, depth / 2, 1e-6);
    EXPECT_NEAR(mesh.bounds.min.z, -depth / 2, 1e-6);
    // A shape's vertices belong to no glyph, which is stored as -1.
    for (int32_t g : mesh.vertexGlyph) ASSERT_EQ(g, -1);
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is written out before a
    // caller has the file read. Earlier content is replaced.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// An SVG shape of size x size read from file, which receives text.
ShapeParams svgShape(const std::filesystem::path& file, const std::string& text, float size = 1) {
    // Width and height are both set to size below. A drawing that is not square keeps its
    // proportions within that box.
    writeFile(file, text);
    ShapeParams s = shapeOf(kShapeSvg, size, size);
    s.svgPath = file.string();
    return s;
}

TEST(ShapeMesh, StarAndRoundedRectangleAreSoundSolids) {
    ShapeParams star = shapeOf(4, 2, 1.5f);
    star.starPoints = 7;
    ShapeParams rounded = shapeOf(2, 3, 2);
    rounded.roundness = 0.4f;
    for (const ShapeParams& s : {star, rounded}) {
        SCOPED_TRACE(s.type);
        const TextParams t = flatText(0.5f);
        const MeshPtr mesh = buildShapeMesh(s, t);
        ASSERT_TRUE(mesh);
        // The outline is computed a second time as the reference; the mesh built above must
        // enclose just this area.
        expectSoundSolid(*mesh, shapeOutline(s), 0.5);
        EXPECT_EQ(buildShapeMesh(s, t), mesh) << "the second call hits the cache";
    }
}

TEST(ShapeMesh, BevelledShapeKeepsItsFaceSize) {
    // With the default roundness type 2 is a sharp rectangle of 2 x 1. Its front cap must keep the
    // full area of 2, so the bevel is added around the face and not cut out of it: the largest x
    // is 1 + 0.05.
    ShapeParams s = shapeOf(2, 2, 1);
    TextParams t;
    t.depth = 0.4f;
    t.bevelWidth = 0.05f;
    t.bevelDepth = 0.05f;
    const MeshPtr mesh = buildShapeMesh(s, t);
    const Builder b = test::builderOf(*mesh);
    EXPECT_NEAR(test::groupArea(b, 0), 2, 1e-6);
    // The side wall stands out by the bevel width.
    EXPECT_NEAR(mesh->bounds.max.x, 1.05, 1e-3);
}

// The triangle fills its canvas of 200 x 100. SVG's y axis runs downwards, so the apex at y = 0 is
// at the top and the base at y = 100 at the bottom.
const char* const kTriangleSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">)"
                                 R"(<path d="M0 100 L100 0 L200 100 Z"/></svg>)";

TEST(ShapeMesh, SvgIsFittedAndUpright) {
    const oxle::platform::TempFolder dir("ox3d_shape_mesh");
    const ShapeParams s = svgShape(dir.path() / "triangle.svg", kTriangleSvg);
    const PathsD outline = shapeOutline(s);
    const Bounds b = boundsOf(outline);
    // The longer side decides the scale: 200 units become 1, so 100 units become 0.5, and the
    // result is centred on the origin.
    EXPECT_NEAR(b.maxX - b.minX, 1, 1e-6);
    EXPECT_NEAR(b.maxY - b.minY, 0.5, 1e-6);
    EXPECT_NEAR(b.minX, -0.5, 1e-6);
    EXPECT_NEAR(b.minY, -0.25, 1e-6);
    // The apex drawn at the top of the file is at the top of the outline.
    for (const PathD& path : outline)
        for (const PointD& p : path)
            if (p.y > 0.2) { EXPECT_NEAR(p.x, 0, 0.05); }
    // 1 x 0.5 / 2; the sign also shows that turning the y axis over has not left the outline
    // winding the wrong way.
    EXPECT_NEAR(totalArea(outline), 0.25, 1e-5);
    const MeshPtr mesh = buildShapeMesh(s, flatText());
    EXPECT_NEAR(mesh->bounds.max.y, 0.25, 1e-6);
}

TEST(ShapeMesh, SvgFillRulesShapesAndCurves) {
    // The inner square covers a quarter of the outer one, so a hole leaves 0.75. Under the
    // non-zero rule it is a hole only when drawn the other way round, where the windings cancel to
    // 0 instead of adding up to 2. The two rectangles overlap by 20 of 100 units and would give
    // 1.2 if both were counted in full. A hidden or unfilled square that was not left out would
    // widen the fitted box and shrink the visible one.
    struct Case {
        const char* label;
        const char* body;
        double area;  // of the outline fitted into 1 x 1
    } cases[] = {
        {"even-odd hole", R"(<path fill-rule="evenodd" d="M0 0H100V100H0Z M25 25H75V75H25Z"/>)", 0.75},
        {"non-zero keeps the inner square", R"(<path d="M0 0H100V100H0Z M25 25H75V75H25Z"/>)", 1},
        {"non-zero reversed inner is a hole", R"(<path d="M0 0H100V100H0Z M25 25V75H75V25Z"/>)", 0.75},
        {"shapes are united", R"(<rect width="60" height="100"/><rect x="40" width="60" height="100"/>)", 1},
        {"unfilled and hidden shapes are left out",
         R"(<rect width="100" height="100"/><rect x="100" width="100" height="100" fill="none" stroke="red"/>)"
         R"(<rect y="100" width="100" height="100" display="none"/>)",
         1},
        {"circle", R"(<circle cx="50" cy="50" r="50"/>)", kPi / 4},
    };
    const oxle::platform::TempFolder dir("ox3d_shape_mesh");
    // Gives each case a file of its own, so that no case depends on a rewritten file being
    // noticed.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ShapeParams s = svgShape(
            dir.path() / ("case" + std::to_string(n++) + ".svg"),
            std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)") + c.body + "</svg>");
        EXPECT_NEAR(totalArea(shapeOutline(s)), c.area, 2e-3);
    }
}

TEST(ShapeMesh, SvgWithAHoleIsASoundSolid) {
    const oxle::platform::TempFolder dir("ox3d_shape_mesh");
    const ShapeParams s = svgShape(dir.path() / "ring.svg",
                                   R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)"
                                   R"(<path fill-rule="evenodd" d="M50 0A50 50 0 1 1 50 100A50 50 0 1 1 50 0Z)"
                                   R"(M50 30A20 20 0 1 0 50 70A20 20 0 1 0 50 30Z"/>)"
                                   R"(<rect x="0" y="0" width="10" height="10"/></svg>)",
                                   2);
    const PathsD outline = shapeOutline(s);
    // The square's nearest corner (10, 10) is 56.6 units from the ring's centre (50, 50), beyond
    // the radius of 50, so the union keeps it as a path of its own.
    EXPECT_EQ(outline.size(), 3u) << "ring, hole and the separate square";
    const MeshPtr mesh = buildShapeMesh(s, flatText(0.3f));
    expectSoundSolid(*mesh, outline, 0.3);
}

TEST(ShapeMesh, UnusableSvgGivesACachedEmptyMesh) {
    const oxle::platform::TempFolder dir("ox3d_shape_mesh");
    writeFile(dir.path() / "stroke.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
                                         R"(<path d="M0 0L10 10L0 10Z" fill="none" stroke="black"/></svg>)");
    writeFile(dir.path() / "broken.svg", "<svg><path d='M0 0 L1 1'");
    // A drawing with strokes only, a missing file, a cut-off file and a shape whose path is left
    // at its default all have to end the same way.
    for (const char* name : {"stroke.svg", "missing.svg", "broken.svg", ""}) {
        SCOPED_TRACE(name);
        ShapeParams s = shapeOf(kShapeSvg, 1, 1);
        if (*name) s.svgPath = (dir.path() / name).string();
        const TextParams t = flatText();
        const MeshPtr mesh = buildShapeMesh(s, t);
        // Failure is reported by an empty mesh, not by a null pointer.
        ASSERT_TRUE(mesh);
        EXPECT_TRUE(mesh->positions.empty());
        EXPECT_TRUE(mesh->parts.empty());
        EXPECT_TRUE(mesh->bounds.empty());
        // The failed result is stored under the same hash as a good one, and the second call below
        // returns that very object.
        EXPECT_TRUE(meshCacheContains(MeshCache::Shape, shapeParamsHash(s, t)));
        EXPECT_EQ(buildShapeMesh(s, t), mesh);
    }
}

TEST(ShapeMesh, SavingTheSvgAgainBuildsAnew) {
    const oxle::platform::TempFolder dir("ox3d_shape_mesh");
    const auto file = dir.path() / "shape.svg";
    const ShapeParams s = svgShape(file, kTriangleSvg);
    const TextParams t = flatText();
    const MeshPtr before = buildShapeMesh(s, t);
    EXPECT_EQ(buildShapeMesh(s, t), before);
    writeFile(file, R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)"
                    R"(<rect width="100" height="100"/></svg>)");
    // Where file times are coarse, both writes can carry the same time. Two seconds more make the
    // new one differ for certain.
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(2));
    const MeshPtr after = buildShapeMesh(s, t);
    EXPECT_NE(after, before);
    // The new square fills the 1 x 1 box, whereas the triangle before covered only 0.25.
    EXPECT_NEAR(test::groupArea(test::builderOf(*after), 0), 1, 1e-6);
}

TEST(ShapeMesh, DebugLineReportsTheOutline) {
    ::setenv("OX3D_DEBUG", "1", 1);
    // No other test here builds this size and depth, so the mesh is not yet cached when the output
    // is captured.
    ShapeParams s = shapeOf(2, 3.25f, 1.5f);
    testing::internal::CaptureStderr();
    (void)buildShapeMesh(s, flatText(0.123f));
    const std::string line = testing::internal::GetCapturedStderr();
    ::unsetenv("OX3D_DEBUG");
    // Compares the whole captured text, so a single further line on stderr fails the test. Four
    // vertices are the sharp corners of the unrounded rectangle.
    EXPECT_EQ(line, "[shape] type 2 outline vertices 4 (paths 1)\n");
}

}  // namespace
}  // namespace ox3d
