/*
 * Feeds small SVG documents to the reader and checks the Drawing that comes back, from geometry
 * and paint to number limits and unreadable input. Most tests go through read(), which puts a
 * fragment inside a root element, and then compare segment end points picked out by ends(). That
 * works because a subpath is a flat list of cubic Béziers: one start point, then two control
 * points and an end point per segment. Expected coordinates are those of the finished drawing,
 * after the viewBox and the transforms have been applied. The file tests and the entity test also
 * create and remove their own entries in the temporary folder.
 */
#include "core/file/svg_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace oxle::core::svg {
namespace {

// With the default root there is no viewBox, so coordinates in the body come out unchanged. A
// failed read is reported with the reader's message but doesn't end the test, because ASSERT
// macros need a function returning void. The caller then gets an empty Drawing, which is why the
// tests check the shape count or use at() before going deeper.
Drawing read(const std::string& body, const std::string& root = R"x(width="100" height="100")x") {
    std::string error;
    const auto doc = readSvgText("<svg xmlns=\"http://www.w3.org/2000/svg\" " + root + ">" + body + "</svg>", &error);
    EXPECT_TRUE(doc.has_value()) << error;
    return doc.value_or(Drawing{});
}

// The end points of a subpath's segments, starting with its first point.
std::vector<Vec2> ends(const SubPath& s) {
    std::vector<Vec2> out;
    // Indexes 0, 3, 6 and so on lie on the curve and the two between them are control points. A
    // subpath of n segments has 3n + 1 points and n + 1 ends: 13 points give the five ends 0, 3,
    // 6, 9 and 12.
    for (std::size_t i = 0; i < s.points.size(); i += 3) out.push_back(s.points[i]);
    return out;
}

// The tolerance is absolute, so it has to suit the size of the coordinates; 0 asks for exact
// equality.
void expectNear(Vec2 a, Vec2 b, double tolerance = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
}

TEST(SvgReader, BasicShapes) {
    const Drawing doc = read(R"x(<rect id="r" x="10" y="5" width="20" height="10" fill="#ff0000"/>
        <circle cx="50" cy="50" r="10" fill="blue" stroke="rgb(0, 128, 255)" stroke-width="3"/>
        <ellipse cx="0" cy="0" rx="4" ry="2"/>
        <line x1="0" y1="0" x2="10" y2="10" stroke="black"/>
        <polygon points="0,0 10,0 10,10"/>
        <polyline points="0 0 5 5 10 0" fill="none" stroke="#0f0"/>
        <rect width="0" height="10"/>
        <circle r="-1"/>)x");
    EXPECT_EQ(doc.width, 100);
    EXPECT_EQ(doc.height, 100);
    // Eight elements give six shapes: the rect of zero width and the circle with a negative radius
    // draw nothing. The others keep document order, which the indexes below rely on.
    ASSERT_EQ(doc.shapes.size(), 6u);

    const Shape& rect = doc.shapes[0];
    EXPECT_EQ(rect.id, "r");
    EXPECT_EQ(rect.fill.kind, PaintKind::Color);
    EXPECT_EQ(rect.fill.color, (Color{1, 0, 0, 1}));
    EXPECT_EQ(rect.stroke.kind, PaintKind::None);
    ASSERT_EQ(rect.paths.size(), 1u);
    EXPECT_TRUE(rect.paths[0].closed);
    const std::vector<Vec2> corners = ends(rect.paths[0]);
    // Four edges have five ends, as the last segment returns to the first corner even though the
    // subpath is also marked closed.
    ASSERT_EQ(corners.size(), 5u);
    expectNear(corners[0], {10, 5});
    expectNear(corners[1], {30, 5});
    expectNear(corners[2], {30, 15});
    expectNear(corners[3], {10, 15});
    expectNear(corners[4], {10, 5});

    const Shape& circle = doc.shapes[1];
    // Colour channels run from 0 to 1, so rgb(0, 128, 255) becomes 0, 128/255 and 1. The
    // comparison is exact.
    EXPECT_EQ(circle.stroke.color, (Color{0, 128 / 255.0, 1, 1}));
    EXPECT_EQ(circle.strokeWidth, 3);
    // Only the segment ends are tested for distance 10 from the centre; the control points of a
    // circle's cubics lie outside it.
    for (const Vec2& p : ends(circle.paths[0])) EXPECT_NEAR(std::hypot(p.x - 50, p.y - 50), 10, 1e-9);

    EXPECT_FALSE(doc.shapes[3].paths[0].closed);  // line
    EXPECT_TRUE(doc.shapes[4].paths[0].closed);   // polygon
    // Three corners plus the closing return to 0,0.
    EXPECT_EQ(ends(doc.shapes[4].paths[0]).size(), 4u);
    EXPECT_FALSE(doc.shapes[5].paths[0].closed);  // polyline
    EXPECT_EQ(doc.shapes[5].fill.kind, PaintKind::None);
    // In the short form each digit is doubled, so #0f0 is the same as #00ff00.
    EXPECT_EQ(doc.shapes[5].stroke.color, (Color{0, 1, 0, 1}));
}

TEST(SvgReader, PathCommandsAbsoluteAndRelative) {
    // One entry per expected subpath in both lists, in the same order. A subpath closed by z
    // repeats its start as its last end, and empty lists mean that no shape may appear at all.
    struct Case {
        const char* label;
        const char* d;
        std::vector<std::vector<Vec2>> ends;
        std::vector<bool> closed;
    };
    // In "M.5.5l1e1-1E1" a second dot starts a new number and so does the minus sign: the start is
    // (0.5, 0.5) and the relative line adds (10, -10), ending at (10.5, -9.5). After "m10 10"
    // further pairs are relative lines, so "10 0 0 10" leads to (20, 10) and (20, 20). Returning
    // to the start without z, as that case does, leaves the subpath open.
    const Case cases[] = {
        {"lines", "M10 10 L20 10 20 20 z", {{{10, 10}, {20, 10}, {20, 20}, {10, 10}}}, {true}},
        {"relative with implicit lines",
         "m10 10 10 0 0 10 h-10 v-10",
         {{{10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}}},
         {false}},
        {"absolute H and V", "M1 2H5V7", {{{1, 2}, {5, 2}, {5, 7}}}, {false}},
        {"two subpaths", "M0 0L1 0M5 5l1 1", {{{0, 0}, {1, 0}}, {{5, 5}, {6, 6}}}, {false, false}},
        {"drawing after close starts at the old start",
         "M0 0L4 0L4 4ZL0 4",
         {{{0, 0}, {4, 0}, {4, 4}, {0, 0}}, {{0, 0}, {0, 4}}},
         {true, false}},
        {"compact numbers", "M.5.5l1e1-1E1", {{{0.5, 0.5}, {10.5, -9.5}}}, {false}},
        {"malformed keeps what came before", "M0 0 L10 0 L10 x 20", {{{0, 0}, {10, 0}}}, {false}},
        {"missing moveto draws nothing", "L10 10", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Drawing doc = read(std::string("<path d=\"") + c.d + "\"/>");
        if (c.ends.empty()) {
            EXPECT_TRUE(doc.shapes.empty());  // nothing drawn, no shape
            continue;
        }
        // All subpaths of one path element belong to a single shape.
        ASSERT_EQ(doc.shapes.size(), 1u);
        const Shape& s = doc.shapes[0];
        ASSERT_EQ(s.paths.size(), c.ends.size());
        for (std::size_t i = 0; i < c.ends.size(); ++i) {
            EXPECT_EQ(s.paths[i].closed, c.closed[i]);
            const std::vector<Vec2> e = ends(s.paths[i]);
            // The sizes must match before the loop indexes both lists with the same k.
            ASSERT_EQ(e.size(), c.ends[i].size());
            for (std::size_t k = 0; k < e.size(); ++k) expectNear(e[k], c.ends[i][k]);
        }
    }
}

TEST(SvgReader, CurvesReflectTheirControlPoints) {
    const Drawing doc = read(R"x(<path d="M0 0 C0 10 10 10 10 0 S20 -10 20 0 Q25 5 30 0 t10 0"/>)x");
    const std::vector<Vec2>& p = doc.shapes.at(0).paths.at(0).points;
    // C, S, Q and t make four segments, so 1 + 4 * 3 points, with the ends at 0, 3, 6, 9 and 12.
    ASSERT_EQ(p.size(), 13u);
    expectNear(p[1], {0, 10});
    expectNear(p[2], {10, 10});
    expectNear(p[4], {10, -10});  // S reflects (10, 10) about (10, 0)
    expectNear(p[5], {20, -10});
    // Q as a cubic: control points two thirds of the way to (25, 5).
    expectNear(p[7], {20 + 2.0 / 3.0 * 5, 2.0 / 3.0 * 5});
    // The second control point is measured back from the end: 30 - 10/3 is about 26.67, and the
    // height is 10/3, about 3.33.
    expectNear(p[8], {30 - 2.0 / 3.0 * 5, 2.0 / 3.0 * 5});
    // T reflects (25, 5) about (30, 0) to (35, -5).
    expectNear(p[10], {30 + 2.0 / 3.0 * 5, -2.0 / 3.0 * 5});
    // The lower-case t is relative, so 10 0 is added to the current point (30, 0).
    expectNear(p[12], {40, 0});
}

TEST(SvgReader, Arcs) {
    struct Case {
        const char* label;
        const char* d;
        Vec2 middle;  // the end of the first of the two quarter arcs
    };
    // Arc flags are single digits, so "0120" reads as flag 0, flag 1 and x = 20. With radii of 1
    // no circle can span 20 units; they grow to 10, half the distance, which gives the same half
    // circle as the first case. As y points down, the sweep flag 1 takes the arc through negative
    // y.
    const Case cases[] = {
        {"absolute sweep", "M0 0 A10 10 0 0 1 20 0", {10, -10}},
        {"relative with packed flags", "M0 0a10 10 0 0120 0", {10, -10}},
        {"other sweep", "M0 0 A10 10 0 0 0 20 0", {10, 10}},
        {"radii scaled up to reach", "M0 0 A1 1 0 0 1 20 0", {10, -10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Drawing doc = read(std::string("<path d=\"") + c.d + "\"/>");
        const std::vector<Vec2>& p = doc.shapes.at(0).paths.at(0).points;
        // A half circle is split into two quarter arcs: 1 + 2 * 3 points, so index 3 is the middle
        // and index 6 the end.
        ASSERT_EQ(p.size(), 7u);
        expectNear(p[3], c.middle, 1e-9);
        expectNear(p[6], {20, 0}, 1e-12);
        // The cubic's mid-point stays on the circle.
        const Vec2 mid{(p[0].x + 3 * p[1].x + 3 * p[2].x + p[3].x) / 8,
                       (p[0].y + 3 * p[1].y + 3 * p[2].y + p[3].y) / 8};
        // The weights 1, 3, 3, 1 over 8 are the cubic at t = 1/2. The circle's centre is (10, 0),
        // and the wider tolerance allows for a cubic being only an approximation of an arc.
        EXPECT_NEAR(std::hypot(mid.x - 10, mid.y), 10, 0.01);
    }
    // A large arc with rotated radii of 20 x 10 from (0, 0) to (10, 0).
    const Drawing big = read(R"x(<path d="M0 0 A20 10 30 1 1 10 0"/>)x");
    const std::vector<Vec2>& p = big.shapes.at(0).paths.at(0).points;
    // A large arc turns through more than half the ellipse, so pieces of at most a quarter need
    // three or more segments: 1 + 3 * 3 = 10 points.
    EXPECT_GE(p.size(), 10u);
    expectNear(p.back(), {10, 0}, 1e-12);
    // Zero radii draw a straight line.
    const Drawing flat = read(R"x(<path d="M0 0 A0 5 0 0 1 10 0"/>)x");
    // One zero radius is enough, even with the other at 5: four points are a single segment.
    EXPECT_EQ(flat.shapes.at(0).paths.at(0).points.size(), 4u);
}

TEST(SvgReader, TransformsAndViewBox) {
    const Drawing doc = read(R"x(<g transform="translate(10,20) scale(2)" stroke="red" stroke-width="1.5">
          <rect width="1" height="1"/>
          <rect width="1" height="1" transform="rotate(90)"/>
          <rect width="1" height="1" transform="matrix(1 0 0 1 5 5)"/>
        </g>)x",
                             R"x(width="200" height="100" viewBox="0 0 100 50")x");
    // The size comes from width and height; the viewBox only sets the scale, here 200 / 100 = 2.
    EXPECT_EQ(doc.width, 200);
    EXPECT_EQ(doc.height, 100);
    ASSERT_EQ(doc.shapes.size(), 3u);
    // viewBox scale 2, then translate(10, 20), then scale(2).
    expectNear(doc.shapes[0].paths[0].points.front(), {20, 40});
    // The corner (1, 1) goes to (2, 2), then (12, 22), then (24, 44): the innermost transform is
    // applied first and the viewBox last.
    expectNear(ends(doc.shapes[0].paths[0])[2], {24, 44});
    // Stroke widths are scaled like the geometry: 1.5 * 2 * 2 = 6.
    EXPECT_NEAR(doc.shapes[0].strokeWidth, 6, 1e-12);
    // The rect's own rotation comes before the group's transform: (1, 0) turns to (0, 1), scales
    // to (0, 2), moves to (10, 22) and doubles to (20, 44).
    expectNear(ends(doc.shapes[1].paths[0])[1], {20, 44});
    // The matrix moves the origin to (5, 5); then (10, 10), (20, 30) and (40, 60).
    expectNear(doc.shapes[2].paths[0].points.front(), {40, 60});

    // preserveAspectRatio centres a meet fit by default.
    const Drawing centred =
        read(R"x(<rect width="10" height="10"/>)x", R"x(width="40" height="20" viewBox="0 0 10 10")x");
    // The scale is the smaller of 40 / 10 and 20 / 10, so the content is 20 wide and half of the
    // 20 left over goes on each side.
    expectNear(centred.shapes.at(0).paths.at(0).points.front(), {10, 0});
    const Drawing stretched = read(R"x(<rect width="10" height="10"/>)x",
                                   R"x(width="40" height="20" viewBox="0 0 10 10" preserveAspectRatio="none")x");
    // With "none" each axis has its own scale, 4 across and 2 down, so (10, 10) reaches the far
    // corner.
    expectNear(ends(stretched.shapes.at(0).paths.at(0))[2], {40, 20});
    // Units: 1 inch is 96 pixels.
    const Drawing inches = read("", R"x(width="1in" height="72pt")x");
    EXPECT_EQ(inches.width, 96);
    // 72 points are one inch. A document without any elements still reads as a drawing with a
    // size.
    EXPECT_EQ(inches.height, 96);
}

TEST(SvgReader, StyleInheritanceVisibilityAndHiddenContainers) {
    const Drawing doc = read(R"x(<defs><rect id="hidden" width="5" height="5"/></defs>
        <clipPath id="c"><rect width="5" height="5"/></clipPath>
        <g fill="green" opacity="0.5" style="fill-rule:evenodd; stroke:#000; stroke-dasharray: 4 2 1">
          <rect id="a" width="5" height="5" style="opacity:0.5; fill-opacity: 50%"/>
          <rect id="b" width="5" height="5" display="none"/>
          <g visibility="hidden"><rect id="c" width="5" height="5" visibility="visible"/><rect id="d" width="5" height="5"/></g>
          <rect id="e" width="5" height="5" fill="currentColor" color="#00f" stroke-linecap="round" stroke-linejoin="bevel"/>
        </g>)x");
    // Content of defs and clipPath makes no shapes, while hidden elements are kept as shapes with
    // visible set to false. That leaves a, b, c, d and e, in this order.
    ASSERT_EQ(doc.shapes.size(), 5u);
    const Shape& a = doc.shapes[0];
    EXPECT_EQ(a.id, "a");
    // Opacity isn't inherited like the other properties: the group's 0.5 multiplies the rect's own
    // 0.5.
    EXPECT_NEAR(a.opacity, 0.25, 1e-12);
    // The fill-opacity of 50% goes into the colour's alpha and stays apart from the shape's
    // opacity. The named green is 128, not 255.
    EXPECT_EQ(a.fill.color, (Color{0, 128 / 255.0, 0, 0.5}));
    EXPECT_EQ(a.fillRule, FillRule::EvenOdd);
    EXPECT_EQ(a.stroke.color, (Color{0, 0, 0, 1}));
    // An odd count of dashes is kept as written rather than repeated to make it even.
    EXPECT_EQ(a.dashes, (std::vector<double>{4, 2, 1}));
    EXPECT_TRUE(a.visible);
    EXPECT_FALSE(doc.shapes[1].visible);
    // A child may turn visibility back on inside a hidden group; the next shape, d, says nothing
    // and inherits the hiding.
    EXPECT_TRUE(doc.shapes[2].visible);
    EXPECT_FALSE(doc.shapes[3].visible);
    const Shape& e = doc.shapes[4];
    // currentColor takes the color set on the same element.
    EXPECT_EQ(e.fill.color, (Color{0, 0, 1, 1}));
    EXPECT_EQ(e.cap, LineCap::Round);
    EXPECT_EQ(e.join, LineJoin::Bevel);
}

TEST(SvgReader, Gradients) {
    const Drawing doc = read(R"x(<defs>
          <linearGradient id="lin" spreadMethod="reflect">
            <stop offset="0" stop-color="#000"/>
            <stop offset="100%" style="stop-color:#fff; stop-opacity:0.5"/>
          </linearGradient>
          <linearGradient id="copy" xlink:href="#lin" x2="0" y2="1" xmlns:xlink="http://www.w3.org/1999/xlink"/>
          <radialGradient id="rad" gradientUnits="userSpaceOnUse" cx="50" cy="50" r="25" fx="60">
            <stop offset="0.3" stop-color="red"/><stop offset="0.1" stop-color="blue"/>
          </radialGradient>
          <linearGradient id="loop1" href="#loop2"/><linearGradient id="loop2" href="#loop1"/>
        </defs>
        <rect x="100" y="0" width="200" height="50" fill="url(#lin)" fill-opacity="0.5"/>
        <rect x="0" y="0" width="10" height="40" fill="url(#copy)"/>
        <rect width="100" height="100" fill="url(#rad)"/>
        <rect width="10" height="10" fill="url(#loop1)"/>
        <rect width="10" height="10" fill="url(#missing) #f00"/>)x");
    ASSERT_EQ(doc.shapes.size(), 5u);

    // The paint's transform maps drawing coordinates into gradient space. For a linear gradient
    // the mapped y is the position along it, 0 at the start and 1 at the end, so the checks below
    // look at y although this gradient runs left to right.
    const Paint& lin = doc.shapes[0].fill;
    ASSERT_EQ(lin.kind, PaintKind::LinearGradient);
    EXPECT_EQ(lin.spread, Spread::Reflect);
    ASSERT_EQ(lin.stops.size(), 2u);
    EXPECT_EQ(lin.stops[0].color, (Color{0, 0, 0, 0.5}));
    // The alpha is the stop's opacity times the fill's: 0.5 * 0.5 = 0.25. The first stop has only
    // the fill's 0.5.
    EXPECT_EQ(lin.stops[1].color, (Color{1, 1, 1, 0.25}));
    // The box's left edge is the gradient's start and its right edge its end.
    EXPECT_NEAR(lin.transform.map({100, 25}).y, 0, 1e-12);
    EXPECT_NEAR(lin.transform.map({300, 25}).y, 1, 1e-12);
    // Half way across the box is half way along the gradient, whatever the height of the point.
    EXPECT_NEAR(lin.transform.map({200, 0}).y, 0.5, 1e-12);

    const Paint& copy = doc.shapes[1].fill;
    ASSERT_EQ(copy.kind, PaintKind::LinearGradient);
    // The copy has no stops of its own and takes them, with the spread, from the gradient it
    // refers to. Its own x2 and y2 still win.
    EXPECT_EQ(copy.stops.size(), 2u);
    EXPECT_EQ(copy.spread, Spread::Reflect);
    EXPECT_NEAR(copy.transform.map({5, 40}).y, 1, 1e-12);  // runs down the box

    const Paint& rad = doc.shapes[2].fill;
    ASSERT_EQ(rad.kind, PaintKind::RadialGradient);
    // A radial gradient's space is a unit circle around the origin: (75, 50) lies one radius of 25
    // to the right of the centre (50, 50), so it maps to (1, 0).
    const Vec2 edge = rad.transform.map({75, 50});
    EXPECT_NEAR(edge.x, 1, 1e-12);
    EXPECT_NEAR(edge.y, 0, 1e-12);
    // The focal point is in the same space: (60 - 50) / 25 = 0.4.
    EXPECT_NEAR(rad.focal.x, 0.4, 1e-12);
    // The second stop says 0.1 but follows one at 0.3, so it is raised to 0.3 and not sorted
    // before it.
    EXPECT_EQ(rad.stops[1].offset, 0.3);  // offsets never go back

    EXPECT_EQ(doc.shapes[3].fill.kind, PaintKind::None);  // a loop without stops
    // When the reference finds nothing, the colour written after it is used.
    EXPECT_EQ(doc.shapes[4].fill.color, (Color{1, 0, 0, 1}));
}

TEST(SvgReader, MalformedDocumentsFailWithAMessage) {
    // These are empty text, tags that don't nest, a document cut off inside a tag, well-formed
    // markup whose root is no svg element, and plain text.
    const char* texts[] = {
        "", "<svg><rect></svg>", "<svg width=\"10\"", "<html><body/></html>", "not xml at all",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(readSvgText(text, &error).has_value());
        // Searching backwards from position 0 can only match at the very start, so this tests for
        // a prefix. What follows it is left open.
        EXPECT_EQ(error.rfind("not a readable SVG", 0), 0u) << error;
    }
    std::string error;
    EXPECT_FALSE(readSvgFile("/nonexistent/folder/x.svg", &error).has_value());
    // The whole text is compared, path included. The next check reuses the same string, so a new
    // failure has to replace the old message rather than add to it.
    EXPECT_EQ(error, "cannot read /nonexistent/folder/x.svg: there is no such file");
    // The folder's name ends in .svg, so the name alone can't give it away.
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "svg_reader_folder.svg";
    std::filesystem::create_directories(folder);
    EXPECT_FALSE(readSvgFile(folder.string(), &error).has_value());
    EXPECT_EQ(error, "cannot read " + folder.string() + ": it's a folder, not a file");
    std::filesystem::remove(folder);
}

TEST(SvgReader, NeverReadsOtherFilesOrExpandsEntityBombs) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "oxle_svg_reader_test";
    std::filesystem::create_directories(dir);
    const std::filesystem::path secret = dir / "secret.txt";
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // document is read.
    std::ofstream(secret) << "TOPSECRET";
    const std::string text = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY xxe SYSTEM \"file://" + secret.string() +
                             "\">]><svg width=\"10\" height=\"10\"><rect id=\"&xxe;\" width=\"1\" height=\"1\"/>"
                             "<text>&xxe;</text></svg>";
    std::string error;
    // The external entity is never loaded: a reference to it in an attribute
    // makes the document unreadable rather than pulling the file in.
    const auto doc = readSvgText(text, &error);
    EXPECT_FALSE(doc.has_value());
    // The message mustn't carry the file's content either.
    EXPECT_EQ(error.find("TOPSECRET"), std::string::npos);
    std::filesystem::remove_all(dir);

    // A billion laughs: libxml2's amplification limits refuse it, or the
    // reference stays unexpanded; either way nothing huge comes out.
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\">";
    // Ten levels, each naming the one before it ten times: a is 10 characters, b would be 100, and
    // k would be 10 to the power of 11.
    for (char c = 'b'; c <= 'k'; ++c) {
        bomb += std::string("<!ENTITY ") + c + " \"";
        // c - 1 is an int; the cast turns it back into the letter of the previous entity.
        for (int i = 0; i < 10; ++i) bomb += std::string("&") + static_cast<char>(c - 1) + ";";
        bomb += "\">";
    }
    bomb += "]><svg width=\"1\" height=\"1\"><rect id=\"&k;\" width=\"1\" height=\"1\"/></svg>";
    const auto bombDoc = readSvgText(bomb, &error);
    // Both outcomes pass. If a document does come back, the id limit shows that the reference
    // wasn't expanded in full.
    if (bombDoc) {
        for (const Shape& s : bombDoc->shapes) EXPECT_LT(s.id.size(), 1000000u);
    }
}

}  // namespace
}  // namespace oxle::core::svg

namespace oxle::core::svg {
namespace {

// Looks at control points as well as ends. A drawing without shapes counts as finite, so the
// caller checks the shape count first.
bool allFinite(const Drawing& doc) {
    for (const Shape& s : doc.shapes) {
        for (const SubPath& p : s.paths) {
            for (const Vec2& v : p.points) {
                if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
            }
        }
    }
    return true;
}

TEST(SvgReader, ArcsTooLongForDoublesBecomeTheirChord) {
    // End points about 1e154 and more apart overflow the radius correction.
    const struct {
        // Some of these pack the flags too: "111-1e308" is flag 1, flag 1, x = 1 and y = -1e308,
        // and "003" is flag 0, flag 0 and x = 3.
        const char* d;
        Vec2 end;
    } cases[] = {
        {"M0 1A1 1 1 111-1e308", {1, -1e308}},
        {"M1e308 0A1 1 0 003 0", {3, 0}},
        {"M0 0A1 1 0 0 0 1.3e154 0", {1.3e154, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d);
        const Drawing doc = read(std::string("<path d=\"") + c.d + "\"/>");
        ASSERT_EQ(doc.shapes.size(), 1u);
        EXPECT_TRUE(allFinite(doc));
        ASSERT_EQ(doc.shapes[0].paths.size(), 1u);
        // A tolerance of 0: the end must be the very number in the path data, with no rounding
        // from the arc calculation.
        expectNear(ends(doc.shapes[0].paths[0]).back(), c.end, 0);
    }
}

TEST(SvgReader, NumbersTooLargeForDoublesEndThePathData) {
    // An overflowing coordinate is no number: reading stops before it; an
    // underflowing one is 0.
    const Drawing doc = read(R"x(<path d="M0 0 L10 0 L1e400 5 L20 20"/><path d="M0 0 L1e-400 7"/>)x");
    ASSERT_EQ(doc.shapes.size(), 2u);
    const std::vector<Vec2> first = ends(doc.shapes[0].paths.at(0));
    // 1e400 is above the largest double, about 1.8e308. That line is dropped with everything after
    // it, including the valid L20 20, which leaves (0, 0) and (10, 0).
    ASSERT_EQ(first.size(), 2u);
    expectNear(first.back(), {10, 0});
    expectNear(ends(doc.shapes[1].paths.at(0)).back(), {0, 7});
}

TEST(SvgReader, BoundingBoxGradientsSpanTheCurvesNotTheirControlPoints) {
    // The curve rises to y = 25 while its control points reach y = 0: the
    // middle stop lands half way between 25 and 100.
    const Drawing doc = read(R"x(<linearGradient id="g" x2="0" y2="1"><stop offset="0.5" stop-color="#f00"/>)x"
                             R"x(<stop offset="0.5" stop-color="#00f"/></linearGradient>)x"
                             R"x(<path d="M0 100C0 0 100 0 100 100Z" fill="url(#g)"/>)x");
    // The gradient stands outside defs here and still doesn't count as a shape.
    ASSERT_EQ(doc.shapes.size(), 1u);
    const Paint& fill = doc.shapes[0].fill;
    ASSERT_EQ(fill.kind, PaintKind::LinearGradient);
    EXPECT_NEAR(fill.transform.map({50, 25}).y, 0, 1e-9);
    // The box runs from 25 to 100, so 62.5 is 37.5 / 75 = 0.5 of the way down. A box around the
    // control points would run from 0 to 100 and give 0.625.
    EXPECT_NEAR(fill.transform.map({50, 62.5}).y, 0.5, 1e-9);
    EXPECT_NEAR(fill.transform.map({50, 100}).y, 1, 1e-9);
}

TEST(SvgReader, SwitchDrawsOnlyItsFirstChildWhoseConditionsHold) {
    const struct {
        const char* label;
        const char* body;
        // The id of the one shape expected. In the last case it sits inside a group, so the chosen
        // child is drawn with its content.
        const char* drawn;
    } cases[] = {
        {"first child",
         R"x(<rect id="a" width="10" height="10" fill="#00f"/><rect id="b" x="10" width="10" height="10"/>)x", "a"},
        {"unsupported extension skipped",
         R"x(<rect id="a" requiredExtensions="http://example.com/x" width="1" height="1"/><rect id="b" width="1" height="1"/>)x",
         "b"},
        {"foreign language skipped",
         R"x(<rect id="a" systemLanguage="xx" width="1" height="1"/><rect id="b" systemLanguage="en-GB, fr" width="1" height="1"/>)x",
         "b"},
        {"text between children ignored",
         R"x( text <g><rect id="a" width="1" height="1"/></g><rect id="b" width="1" height="1"/>)x", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Drawing doc = read(std::string("<switch>") + c.body + "</switch>");
        // Exactly one shape: children after the chosen one are left out even when their own
        // conditions hold. In a systemLanguage list one matching entry is enough.
        ASSERT_EQ(doc.shapes.size(), 1u);
        EXPECT_EQ(doc.shapes[0].id, c.drawn);
    }
}

}  // namespace
}  // namespace oxle::core::svg
