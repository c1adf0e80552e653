/*
 * Feeds SVG path text to the parser and compares the absolute move, line, cubic and close commands
 * that come out. Shorthand forms, quadratics and arcs must all have been turned into those four
 * verbs. Further tests call the arc builder and the number reader directly, for values that path
 * text reaches less easily. Faulty text must keep the commands read before the fault and give one
 * fixed sentence as the error.
 */
#include "base/svg_path_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace oxle::base {
namespace {

using Verb = PathVerb;
using Vec = PointT<double>;

// What a test expects of one command: its verb and where the pen ends up, leaving the control
// points of curves aside.
struct Step {
    Verb verb;
    Vec end;
};

// A cubic keeps its two controls first and its end in points[2]; a move or line has its only point
// in points[0]. Not meaningful for a close.
Vec endOf(const PathCommand& c) { return c.verb == Verb::Cubic ? c.points[2] : c.points[0]; }

void expectSteps(const std::vector<PathCommand>& commands, const std::vector<Step>& steps) {
    // Stops here on a wrong count, since the loop indexes both lists by the length of one.
    ASSERT_EQ(commands.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(commands[i].verb, steps[i].verb);
        // A close carries no end point to compare.
        if (commands[i].verb == Verb::Close) continue;
        EXPECT_NEAR(endOf(commands[i]).x, steps[i].end.x, 1e-12);
        EXPECT_NEAR(endOf(commands[i]).y, steps[i].end.y, 1e-12);
    }
}

// For text that must parse to its end: a fault is reported with the parser's sentence, and the
// commands read so far are still returned.
std::vector<PathCommand> read(std::string_view text) {
    std::string error;
    SvgPathData data = parseSvgPathData(text, &error);
    EXPECT_TRUE(data.complete) << error;
    return std::move(data.commands);
}

// In the first path v-1.5.5-.5 holds three numbers and so three vertical lines: from y = 3 to 1.5,
// then 2, then 1.5 again.
TEST(SvgPathData, RelativeAbsoluteAndImplicitCommands) {
    // Numbers after a move are lines; relative steps add up; packed numbers
    // split and repeat the command.
    expectSteps(read("m1 1 2 0 0 2h-2v-1.5.5-.5z"), {{Verb::Move, {1, 1}},
                                                     {Verb::Line, {3, 1}},
                                                     {Verb::Line, {3, 3}},
                                                     {Verb::Line, {1, 3}},
                                                     {Verb::Line, {1, 1.5}},
                                                     {Verb::Line, {1, 2}},
                                                     {Verb::Line, {1, 1.5}},
                                                     {Verb::Close, {}}});
    // S, Q and T leave no verb of their own; each arrives as a cubic.
    expectSteps(read("M0 0C1 0 2 1 2 2S3 4 4 4Q5 4 5 5T6 6"), {{Verb::Move, {0, 0}},
                                                               {Verb::Cubic, {2, 2}},
                                                               {Verb::Cubic, {4, 4}},
                                                               {Verb::Cubic, {5, 5}},
                                                               {Verb::Cubic, {6, 6}}});
    // A close brings the pen back to the start; relative steps go on from there.
    expectSteps(read("M2 2l4 0 0 4zl1 1M1\t2\n3,4"), {{Verb::Move, {2, 2}},
                                                      {Verb::Line, {6, 2}},
                                                      {Verb::Line, {6, 6}},
                                                      {Verb::Close, {}},
                                                      {Verb::Line, {3, 3}},
                                                      {Verb::Move, {1, 2}},
                                                      {Verb::Line, {3, 4}}});
    expectSteps(read("M1e1 2E-1"), {{Verb::Move, {10, 0.2}}});
    // Text without any command is a complete path, as read also checks, and not a fault.
    EXPECT_TRUE(read("").empty());
    EXPECT_TRUE(read(" ,\n").empty());
}

TEST(SvgPathData, SmoothCurvesReflectOnlyAfterTheirOwnKind) {
    const std::vector<PathCommand> c = read("M0 0C1 0 2 1 2 2S3 4 4 4Q5 4 5 5T6 6");
    // The move and one cubic for each of C, S, Q and T.
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[2].points[0], (Vec{2, 3}));  // (2, 1) reflected about (2, 2)
    // The quadratic as a cubic: controls two thirds of the way to (5, 4).
    EXPECT_NEAR(c[3].points[0].x, 4 + 2.0 / 3, 1e-12);
    // A quadratic's control becomes two cubic ones, each two thirds of the way from an end to it.
    // From (4, 4) towards (5, 4) that is (4.667, 4), and from (5, 5) it is (5, 4.333).
    EXPECT_NEAR(c[3].points[0].y, 4, 1e-12);
    EXPECT_NEAR(c[3].points[1].x, 5, 1e-12);
    EXPECT_NEAR(c[3].points[1].y, 5 - 2.0 / 3, 1e-12);
    // T reflects (5, 4) about (5, 5) to (5, 6).
    EXPECT_NEAR(c[4].points[0].x, 5, 1e-12);
    // The same two thirds, taken from the pen (5, 5) towards the reflected control (5, 6).
    EXPECT_NEAR(c[4].points[0].y, 5 + 2.0 / 3, 1e-12);
    // After a line, S and T have no control to reflect and start at the pen.
    const std::vector<PathCommand> s = read("M0 0C0 1 1 1 1 0L2 0S3 1 4 0L5 0T6 0");
    // Index 3 is the S and index 5 the T; each follows an L, which clears the control left by the
    // curve before it.
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(s[3].points[0], (Vec{2, 0}));
    EXPECT_EQ(s[5].points[0], (Vec{5, 0}));
}

TEST(SvgPathData, ArcsBecomeQuarterTurnCubicsOnTheEllipse) {
    const struct {
        const char* d;
        // One cubic for each quarter turn begun, without the move: 180 degrees take 2, 270 take 3,
        // and just under 360 take 4.
        std::size_t cubics;
        // Given to the precision the test needs: in the last case the exact y is about -9.99987,
        // far inside the tolerance of 0.01.
        Vec centre;
        double radius;
    } cases[] = {
        {"M0 0A5 5 0 0110 0", 2, {5, 0}, 5},              // half circle, flags packed
        {"M0 0a1 1 0 0 0 10 0", 2, {5, 0}, 5},            // radii scaled up to reach
        {"M0 0A10 10 0 0 1 10 10", 1, {0, 10}, 10},       // quarter turn
        {"M0 0A10 10 0 1 1 10 10", 3, {10, 0}, 10},       // the large three quarters
        {"M0 0A10 10 0 1 0 -.1 0", 4, {-0.05, -10}, 10},  // nearly a whole turn
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d);
        const std::vector<PathCommand> commands = read(c.d);
        // The extra command is the opening move, which also supplies the first start point.
        ASSERT_EQ(commands.size(), c.cubics + 1);
        Vec from = commands[0].points[0];
        for (std::size_t i = 1; i < commands.size(); ++i) {
            const PathCommand& k = commands[i];
            ASSERT_EQ(k.verb, Verb::Cubic);
            // End and mid-point lie on the circle.
            const Vec mid{(from.x + 3 * k.points[0].x + 3 * k.points[1].x + k.points[2].x) / 8,
                          (from.y + 3 * k.points[0].y + 3 * k.points[1].y + k.points[2].y) / 8};
            EXPECT_NEAR(length(k.points[2] - c.centre), c.radius, 1e-3 * c.radius);
            // The mid-point is the curve at half its parameter, where a cubic weighs its four
            // points 1, 3, 3 and 1, over 8. Looking at the ends alone would miss a curve that
            // bulges too much or too little.
            EXPECT_NEAR(length(mid - c.centre), c.radius, 1e-3 * c.radius);
            from = k.points[2];
        }
    }
    // The last cubic ends exactly on the end point.
    EXPECT_EQ(endOf(read("M0 0A20 10 30 1 1 10 0").back()), (Vec{10, 0}));
    // Zero radii are a line; an arc onto the pen draws nothing.
    expectSteps(read("M0 0A0 3 0 0 0 4 4"), {{Verb::Move, {0, 0}}, {Verb::Line, {4, 4}}});
    // The pen stays at (1, 1) after the empty arc, so the relative line ends at (2, 1).
    expectSteps(read("M1 1A3 3 0 0 0 1 1l1 0"), {{Verb::Move, {1, 1}}, {Verb::Line, {2, 1}}});
}

TEST(SvgPathData, ArcsTooLongForDoublesStayFiniteAndEndOnTheirEndPoint) {
    // End points about 1e154 and more apart overflow the radius correction.
    const struct {
        Vec from;
        double rotation;
        bool flags;
        Vec to;
    } cases[] = {
        {{0, 1}, 1, true, {1, -1e308}},
        {{1e308, 0}, 0, false, {3, 0}},
        {{0, 0}, 0, false, {1.3e154, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to.x);
        std::vector<PathCommand> out;
        // One value serves as both arc flags. The radii of 1 are far too small for these distances
        // and have to be scaled up, which squares numbers as large as 1e308.
        appendSvgArc(c.from, 1, 1, c.rotation, c.flags, c.flags, c.to, out);
        ASSERT_FALSE(out.empty());
        for (const PathCommand& k : out) {
            // Looks at all point slots, so those that a line does not use must be finite too.
            for (const Vec p : k.points) EXPECT_TRUE(isFinite(p));
        }
        // Compared exactly: the end has to be the given point itself, not one computed back from
        // the centre.
        EXPECT_EQ(endOf(out.back()), c.to);
    }
}

TEST(SvgPathData, AFaultStopsReadingAndKeepsWhatCameBefore) {
    const struct {
        const char* d;
        // Commands that survive, the move included. A command with a bad number is dropped whole,
        // and reading does not resume: after L1e400 5 the valid L20 20 is not taken, which leaves
        // the move and the first line.
        std::size_t kept;
        const char* error;
    } cases[] = {
        {"L1 1", 0, "The path does not start with a move."},
        {"5 5", 0, "The path has a character that is not a command or a number."},
        {"M1", 0, "A move needs two numbers."},
        {"M1 1L2", 1, "A line needs two numbers."},
        {"M1 1 X 3", 1, "The path has a character that is not a command or a number."},
        {"M1 1 # 3", 1, "The path has a character that is not a command or a number."},
        {"M1 1Z 3", 2, "The path has a character that is not a command or a number."},
        {"M0 0H", 1, "A horizontal line needs a number."},
        {"M0 0v.", 1, "A vertical line needs a number."},
        {"M0 0C1 1 2 2", 1, "A curve needs six numbers."},
        {"M0 0S1 1", 1, "A smooth curve needs four numbers."},
        {"M0 0Q1 1", 1, "A quadratic curve needs four numbers."},
        {"M0 0L1 0T", 2, "A smooth quadratic curve needs two numbers."},
        {"M0 0A1 1 0 2 0 3 3", 1, "An arc needs seven values."},
        {"M nan 1", 0, "A move needs two numbers."},
        {"M0 0 L10 0 L1e400 5 L20 20", 2, "A line needs two numbers."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d);
        std::string error;
        const SvgPathData data = parseSvgPathData(c.d, &error);
        EXPECT_FALSE(data.complete);
        EXPECT_EQ(data.commands.size(), c.kept);
        EXPECT_EQ(error, c.error);
    }
    EXPECT_FALSE(parseSvgPathData("M0 0 L").complete);  // no error sentence asked for
}

// The position moves past the number only on success and stays at 0 otherwise. An exponent without
// digits is left unread, so 1e gives 1 and ends at 1. Too small a value, 1e-400, reads as 0 over
// all six characters, while the too large 1e400 is refused.
TEST(SvgPathData, NumbersFollowTheSvgGrammar) {
    const struct {
        const char* text;
        bool ok;
        double value;
        std::size_t end;
    } cases[] = {
        {"12", true, 12, 2},    {"-.5e-2x", true, -0.005, 6}, {"+3", true, 3, 2},   {".5.5", true, 0.5, 2},
        {"1e", true, 1, 1},     {"2E+", true, 2, 1},          {"1.", true, 1, 2},   {"1e-400", true, 0, 6},
        {"1e400", false, 0, 0}, {".", false, 0, 0},           {"-", false, 0, 0},   {"e5", false, 0, 0},
        {"inf", false, 0, 0},   {"nan", false, 0, 0},         {"+-5", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::size_t pos = 0;
        // No case expects -1, so a reader that reports success without storing a value is noticed.
        double v = -1;
        EXPECT_EQ(readSvgNumber(c.text, pos, v), c.ok);
        EXPECT_EQ(pos, c.end);
        if (c.ok) { EXPECT_DOUBLE_EQ(v, c.value); }
    }
    std::size_t pos = 0;
    // Five separators of different kinds, then the digit it must stop at.
    skipSvgSeparators(" ,\t\v\n5", pos);
    EXPECT_EQ(pos, 5u);
}

}  // namespace
}  // namespace oxle::base
