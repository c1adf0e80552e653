/*
 * Checks that SVG path text and direct builder calls produce the expected list of path elements.
 * Both routes end in a Path, whose verbs and end points expectSteps compares with a short table.
 * The parser tests use the icon table as well as hand-written good and bad text; the builder tests
 * cover missing current points and the cubics that stand in for quadratics and arcs.
 */
#include "ui/svg_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ui/icons.h"

namespace oxle::ui {
namespace {

using Verb = PathElement::Verb;

struct Step {
    Verb verb;
    Point end;
};

// Control points are not compared, only where a step ends: points[2] for a cubic, points[0] for a
// move or line. The count check returns early, so the loop never indexes past the shorter list.
void expectSteps(const Path& path, const std::vector<Step>& steps) {
    ASSERT_EQ(path.elements.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const PathElement& e = path.elements[i];
        EXPECT_EQ(e.verb, steps[i].verb);
        if (e.verb == Verb::Close) continue;
        const Point p = e.verb == Verb::Cubic ? e.points[2] : e.points[0];
        EXPECT_NEAR(p.x, steps[i].end.x, 1e-4);
        EXPECT_NEAR(p.y, steps[i].end.y, 1e-4);
    }
}

TEST(SvgPath, TellingIconPaths) {
    // The path is "M5 3v10l8-5Z": from (5, 3), v10 leads to (5, 13) and the relative l8-5 to (13,
    // 8).
    expectSteps(*iconPath(Icon::Play),
                {{Verb::Move, {5, 3}}, {Verb::Line, {5, 13}}, {Verb::Line, {13, 8}}, {Verb::Close, {}}});
    expectSteps(*iconPath(Icon::Plus),
                {{Verb::Move, {8, 3}}, {Verb::Line, {8, 13}}, {Verb::Move, {3, 8}}, {Verb::Line, {13, 8}}});
    expectSteps(*iconPath(Icon::Close),
                {{Verb::Move, {4, 4}}, {Verb::Line, {12, 12}}, {Verb::Move, {12, 4}}, {Verb::Line, {4, 12}}});
    expectSteps(*iconPath(Icon::DisclosureOpen),
                {{Verb::Move, {3.5f, 6}}, {Verb::Line, {8, 10.5f}}, {Verb::Line, {12.5f, 6}}});
    EXPECT_EQ(iconInfo(Icon::Play)->path, "M5 3v10l8-5Z");
    EXPECT_EQ(iconInfo(Icon::Plus)->path, "M8 3v10M3 8h10");
    EXPECT_EQ(iconInfo(Icon::Close)->path, "M4 4l8 8M12 4l-8 8");
    EXPECT_EQ(iconInfo(Icon::DisclosureOpen)->path, "M3.5 6L8 10.5L12.5 6");
}

TEST(SvgPath, EveryIconParses) {
    for (int i = 0; i < kIconCount; ++i) {
        const auto id = static_cast<Icon>(i);
        SCOPED_TRACE(iconInfo(id)->name);
        std::string error;
        EXPECT_FALSE(parseSvgPath(iconInfo(id)->path, &error).empty()) << error;
    }
    EXPECT_EQ(iconInfo(static_cast<Icon>(60)), nullptr);
    EXPECT_EQ(iconPath(static_cast<Icon>(-1)), nullptr);
    // The shapes the table says are the same.
    EXPECT_EQ(iconInfo(Icon::Search)->path, iconInfo(Icon::Zoom)->path);
    EXPECT_EQ(iconInfo(Icon::DisclosureClosed)->path, iconInfo(Icon::ChevronRight)->path);
    expectSteps(*iconPath(Icon::BackArrow), {{Verb::Move, {10, 3}}, {Verb::Line, {5, 8}}, {Verb::Line, {10, 13}}});
}

// An error discards the steps before it too: "M1 1L2" keeps no move. The other texts include a
// drawing command without a move, an arc flag of 2, a cubic with four of its six numbers, and a
// number after Z.
TEST(SvgPath, MalformedTextGivesAnEmptyPath) {
    for (const char* text :
         {"L1 1", "M1", "M1 1L2", "M1 1 X 3", "M0 0A1 1 0 2 0 3 3", "M0 0C1 1 2 2", "M nan 1", "M1 1Z 3", "5 5"}) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_TRUE(parseSvgPath(text, &error).empty());
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(parseSvgPath("").empty());
}

TEST(SvgPath, CoordinatesTooLargeForFloatsGiveAnEmptyPath) {
    std::string error;
    // 1e39 is above the largest float, about 3.4e38.
    EXPECT_TRUE(parseSvgPath("M0 0L1e39 0", &error).empty());
    EXPECT_FALSE(error.empty());
    // Float points of the parsed path, relative steps added up.
    const Path p = parseSvgPath("M0.1 0.2l0.2 0.1");
    ASSERT_EQ(p.elements.size(), 2u);
    EXPECT_EQ(p.elements[1].points[0].x, 0.3f);
    EXPECT_EQ(p.elements[1].points[0].y, 0.3f);
}

TEST(PathBuilder, StepsStartWhereACurrentPointIsMissing) {
    Path p;
    // The first lineTo has no current point and becomes a move. After close the current point is
    // (1, 2) again, so the first control's x is 1 + 2/3 * (5 - 1).
    p.lineTo({1, 2}).lineTo({3, 4}).close().quadTo({5, 4}, {7, 2});
    // The quadratic starts at the closed contour's start, as a cubic whose
    // controls lie two thirds of the way to the quadratic's control.
    expectSteps(p, {{Verb::Move, {1, 2}}, {Verb::Line, {3, 4}}, {Verb::Close, {}}, {Verb::Cubic, {7, 2}}});
    EXPECT_NEAR(p.elements[3].points[0].x, 1 + 2.0f / 3 * 4, 1e-5);
    EXPECT_NEAR(p.elements[3].points[0].y, 2 + 2.0f / 3 * 2, 1e-5);
    EXPECT_NEAR(p.elements[3].points[1].x, 7 - 2.0f / 3 * 2, 1e-5);
    Path c;
    // With no current point, a cubic starts at its own first control.
    c.cubicTo({1, 0}, {2, 0}, {3, 0});
    expectSteps(c, {{Verb::Move, {1, 0}}, {Verb::Cubic, {3, 0}}});
    EXPECT_TRUE(Path{}.close().empty());
}

TEST(PathBuilder, ArcsInQuarterTurnsOnTheCircle) {
    constexpr float kPi = 3.14159265f;
    struct Case {
        float sweep;
        std::size_t cubics;
        Point end;
    };
    // An arc takes one cubic per started quarter turn, and a sweep beyond a full turn is cut to
    // one, so 100 gives 4. The end {0, 0} marks a case whose end point is not checked.
    const Case cases[] = {
        {2 * kPi, 4, {20, 10}}, {kPi / 2, 1, {10, 20}}, {-kPi, 2, {0, 10}}, {0.1f, 1, {0, 0}}, {100, 4, {20, 10}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sweep);
        Path p;
        p.arc({10, 10}, 10, 0, c.sweep);
        ASSERT_EQ(p.elements.size(), c.cubics + 1);
        EXPECT_EQ(p.elements[0].verb, Verb::Move);
        const Point end = p.elements.back().points[2];
        if (c.end.x != 0 || c.end.y != 0) {
            EXPECT_NEAR(end.x, c.end.x, 1e-4);
            EXPECT_NEAR(end.y, c.end.y, 1e-4);
        }
        // Every cubic's middle lies on the circle, within a small fraction.
        Point from = p.elements[0].points[0];
        for (std::size_t i = 1; i < p.elements.size(); ++i) {
            const auto& q = p.elements[i].points;
            // This is the cubic Bezier formula at t = 1/2, with weights 1, 3, 3, 1 over 8.
            const float mx = (from.x + 3 * q[0].x + 3 * q[1].x + q[2].x) / 8;
            const float my = (from.y + 3 * q[0].y + 3 * q[1].y + q[2].y) / 8;
            EXPECT_NEAR(std::hypot(mx - 10, my - 10), 10, 0.01);
            from = q[2];
        }
    }
    // Joined to the current point by a line.
    Path joined;
    // The arc begins at angle 0, at (10 + 5, 10), so the joining line ends at x = 15.
    joined.moveTo({0, 0}).arc({10, 10}, 5, 0, 1);
    EXPECT_EQ(joined.elements[1].verb, Verb::Line);
    EXPECT_NEAR(joined.elements[1].points[0].x, 15, 1e-5);
}

}  // namespace
}  // namespace oxle::ui
