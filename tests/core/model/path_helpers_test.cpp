#include "core/model/path_helpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace oxle::core {
namespace {

PathVertex corner(double x, double y, double z = 0) { return PathVertex{x, y, 0, 0, 0, 0, z}; }

Path pathHelpersSquare(bool closed) {
    return Path{{corner(0, 0), corner(100, 0), corner(100, 100), corner(0, 100)}, closed};
}

void expectPoints(const Spine& spine, const std::vector<Vec3>& points, const std::vector<double>& along) {
    ASSERT_EQ(spine.points.size(), points.size());
    ASSERT_EQ(spine.along.size(), along.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        EXPECT_NEAR(spine.points[i].x, points[i].x, 1e-9);
        EXPECT_NEAR(spine.points[i].y, points[i].y, 1e-9);
        EXPECT_NEAR(spine.points[i].z, points[i].z, 1e-9);
        EXPECT_NEAR(spine.along[i], along[i], 1e-9);
    }
}

TEST(PathBounds, CoversVerticesAndBezierExtremes) {
    EXPECT_EQ(pathBounds(Path{}), PathBounds{});
    EXPECT_TRUE(pathBounds(Path{}).empty);

    const PathBounds single = pathBounds(Path{{corner(7, -3)}, false});
    EXPECT_FALSE(single.empty);
    EXPECT_EQ(single.min, (Vec2{7, -3}));
    EXPECT_EQ(single.max, (Vec2{7, -3}));

    // A segment that bulges below its end points reaches y = 75 at t = 0.5.
    const Path bulge{{PathVertex{0, 0, 0, 0, 0, 100, 0}, PathVertex{100, 0, 0, 100, 0, 0, 0}}, false};
    const PathBounds b = pathBounds(bulge);
    EXPECT_NEAR(b.max.y, 75, 1e-9);
    EXPECT_EQ(b.min, (Vec2{0, 0}));
    EXPECT_EQ(b.max.x, 100);

    // A sideways bulge in x: the extreme lies beyond both vertices.
    const Path sideways{{PathVertex{0, 0, 0, 0, -60, 30, 0}, PathVertex{0, 100, -60, -30, 0, 0, 0}}, false};
    EXPECT_NEAR(pathBounds(sideways).min.x, -45, 1e-9);

    // The closing segment counts only on a closed path.
    Path loop{{PathVertex{0, 0, 0, -100, 0, 0, 0}, PathVertex{100, 0, 0, 0, 0, -100, 0}}, false};
    EXPECT_EQ(pathBounds(loop).min.y, 0);
    loop.closed = true;
    EXPECT_NEAR(pathBounds(loop).min.y, -75, 1e-9);
}

TEST(PathSmoothing, TangentsFollowTheNeighbours) {
    const Path open{{corner(0, 0), corner(60, 30), corner(120, 0)}, false};
    const Path s = smoothed(open);
    EXPECT_EQ(s.v[0], (PathVertex{0, 0, 0, 0, 20, 10, 0}));
    EXPECT_EQ(s.v[1], (PathVertex{60, 30, -20, 0, 20, 0, 0}));
    EXPECT_EQ(s.v[2], (PathVertex{120, 0, -20, 10, 0, 0, 0}));

    // On a closed path the first and last vertices see each other.
    const Path closed = smoothed(Path{{corner(0, 0), corner(60, 0), corner(60, 60, 5)}, true});
    EXPECT_EQ(closed.v[0].inX, 0);
    EXPECT_EQ(closed.v[0].inY, 10);
    EXPECT_EQ(closed.v[0].outX, 0);
    EXPECT_EQ(closed.v[0].outY, -10);
    EXPECT_EQ(closed.v[2].z, 5);

    // Mismatched counts, a single vertex or an index past the end change nothing.
    Path target = Path{{corner(1, 1)}, false};
    smoothVertex(target, open, 0);
    EXPECT_EQ(target, (Path{{corner(1, 1)}, false}));
    Path same = open;
    smoothVertex(same, open, 3);
    EXPECT_EQ(same, open);
    EXPECT_EQ(smoothed(Path{{corner(1, 1)}, true}), (Path{{corner(1, 1)}, true}));
}

TEST(PathDepthTangents, SlopeFollowsTheNeighboursDepth) {
    EXPECT_TRUE(pathDepthTangents(Path{}).empty());
    EXPECT_EQ(pathDepthTangents(Path{{corner(0, 0)}, false}).size(), 1u);

    const Path sloped{{corner(0, 0, 0), PathVertex{100, 0, -10, 0, 20, 0, 50}, corner(200, 0, 100)}, false};
    const auto t = pathDepthTangents(sloped);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0], (std::pair<double, double>{0, 0}));  // no tangents, no depth tangents
    EXPECT_NEAR(t[1].first, -5, 1e-12);                  // slope 100 / 200 times the in length 10
    EXPECT_NEAR(t[1].second, 10, 1e-12);
    EXPECT_EQ(t[2], (std::pair<double, double>{0, 0}));

    // The slope is limited to 10, and the end of an open path looks only backwards.
    const Path steep{{corner(0, 0, 0), PathVertex{1, 0, -1, 0, 1, 0, 1000}}, false};
    const auto s = pathDepthTangents(steep);
    EXPECT_NEAR(s[1].first, -10, 1e-12);  // (1000 - 0) / (1 + 0) clamps to 10, times the in length 1
    EXPECT_NEAR(s[1].second, 10, 1e-12);
}

TEST(PathSpine, SamplesStraightAndCurvedSegments) {
    EXPECT_TRUE(pathSpine(Path{{corner(0, 0)}, false}, 0, 1, 0).empty());
    EXPECT_TRUE(pathSpine(Path{{corner(5, 5), corner(5, 5)}, false}, 0, 1, 0).empty());

    const auto line = pathSpine(Path{{corner(0, 0), corner(100, 0, 0)}, false}, 0, 1, 0);
    ASSERT_EQ(line.size(), 1u);
    expectPoints(line[0], {{0, 0, 0}, {100, 0, 0}}, {0, 1});
    EXPECT_FALSE(line[0].closed);

    const auto loop = pathSpine(pathHelpersSquare(true), 0, 1, 0);
    ASSERT_EQ(loop.size(), 1u);
    expectPoints(loop[0], {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}}, {0, 0.25, 0.5, 0.75});
    EXPECT_TRUE(loop[0].closed);

    const Path curve{{PathVertex{0, 0, 0, 0, 0, 100, 0}, PathVertex{100, 0, 0, 100, 0, 0, 0}}, false};
    const auto bent = pathSpine(curve, 0, 1, 0);
    ASSERT_EQ(bent.size(), 1u);
    EXPECT_EQ(bent[0].points.size(), 25u);
    EXPECT_NEAR(bent[0].points[12].y, 75, 1e-9);
    EXPECT_EQ(bent[0].along.back(), 1);
}

TEST(PathSpine, TrimsAndWrapsStretches) {
    const Path open{{corner(0, 0), corner(100, 0), corner(100, 100)}, false};  // length 200
    const Path closed = pathHelpersSquare(true);                               // length 400

    EXPECT_TRUE(pathSpine(closed, 0.4, 0.4, 0.2).empty());

    // Start after end: the stretch runs from the smaller to the larger.
    const auto inside = pathSpine(open, 0.8, 0.5, 0);
    ASSERT_EQ(inside.size(), 1u);
    expectPoints(inside[0], {{100, 0, 0}, {100, 60, 0}}, {0.5, 0.8});

    // Samples strictly inside the stretch are kept.
    const auto across = pathSpine(open, 0.25, 0.75, 0);
    ASSERT_EQ(across.size(), 1u);
    expectPoints(across[0], {{50, 0, 0}, {100, 0, 0}, {100, 50, 0}}, {0.25, 0.5, 0.75});

    // Wrapping past the end: one spine on a closed path, two on an open one.
    const auto wrappedClosed = pathSpine(closed, 0.6, 0.9, 0.3);
    ASSERT_EQ(wrappedClosed.size(), 1u);
    expectPoints(wrappedClosed[0], {{0, 40, 0}, {0, 0, 0}, {80, 0, 0}}, {0.9, 1.0, 0.2});
    EXPECT_FALSE(wrappedClosed[0].closed);

    const auto wrappedOpen = pathSpine(open, 0.6, 0.9, 0.3);
    ASSERT_EQ(wrappedOpen.size(), 2u);
    expectPoints(wrappedOpen[0], {{100, 80, 0}, {100, 100, 0}}, {0.9, 1.0});
    expectPoints(wrappedOpen[1], {{0, 0, 0}, {40, 0, 0}}, {0, 0.2});

    // A negative offset wraps into 0..1 as well.
    const auto back = pathSpine(open, 0, 0.25, -0.5);
    ASSERT_EQ(back.size(), 1u);
    expectPoints(back[0], {{100, 0, 0}, {100, 50, 0}}, {0.5, 0.75});

    // Values that are not numbers give no stretch.
    EXPECT_TRUE(pathSpine(open, 0, std::numeric_limits<double>::quiet_NaN(), 0).empty());
    EXPECT_TRUE(pathSpine(open, 0, 0.5, std::numeric_limits<double>::infinity()).empty());
}

TEST(PathSpine, DepthFollowsTheVertices) {
    const Path rising{{corner(0, 0, 0), corner(30, 0, 40)}, false};  // 3D length 50
    const auto spine = pathSpine(rising, 0, 0.5, 0);
    ASSERT_EQ(spine.size(), 1u);
    expectPoints(spine[0], {{0, 0, 0}, {15, 0, 20}}, {0, 0.5});
}

}  // namespace
}  // namespace oxle::core
