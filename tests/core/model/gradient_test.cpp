/*
 * Covers gradients from text to colour: parseGradient reads stops written as a position and four
 * colour numbers, formatGradient writes them back, and sampleGradient mixes a colour at a position
 * in one of several colour spaces. Parsing is the step that sorts the stops and clamps their
 * positions; formatting writes what it is given. Colour values outside 0 to 1 pass through parsing
 * and mixing unchanged. Samples that go through a colour conversion are compared with a tolerance,
 * and those at or beyond the outer stops exactly.
 */
#include "core/model/gradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <locale>
#include <string>
#include <vector>

namespace oxle::core {
namespace {

const std::vector<GradientStop> kDefaultStops{{0, {0, 0, 0, 1}}, {1, {1, 1, 1, 1}}};

void expectColorNear(const Color& got, const Color& want, double tolerance = 1e-6) {
    EXPECT_NEAR(got.r, want.r, tolerance);
    EXPECT_NEAR(got.g, want.g, tolerance);
    EXPECT_NEAR(got.b, want.b, tolerance);
    EXPECT_NEAR(got.a, want.a, tolerance);
}

// The positions are 0, 1, 2 and so on, so from the third stop they lie beyond the valid range and
// rely on clamping.
std::string repeatedStops(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ';';
        text += std::to_string(i) + " 0.5 0.5 0.5 1";
    }
    return text;
}

TEST(GradientText, ParsesStopsAndFallsBack) {
    struct Case {
        const char* label;
        std::string text;
        std::vector<GradientStop> stops;
    };
    // A segment counts when its first five fields are numbers; a bad one is skipped alone, and the
    // default black to white gradient appears when no segment is left. Positions are clamped
    // before sorting, so -0.2 becomes 0 and 7 becomes 1, while the colours keep values such as 2
    // and -1. The sort has to be stable, because the order of two stops at one position decides
    // which colour lies on which side of the edge.
    const Case cases[] = {
        {"empty text", "", kDefaultStops},
        {"words only", "red;blue", kDefaultStops},
        {"four numbers", "0 0 0 1", kDefaultStops},
        {"sorted by position", "1 1 0 0 1;0 0 0 1 1", {{0, {0, 0, 1, 1}}, {1, {1, 0, 0, 1}}}},
        {"equal positions keep text order", "0.5 1 0 0 1;0.5 0 1 0 1", {{0.5, {1, 0, 0, 1}}, {0.5, {0, 1, 0, 1}}}},
        {"position clamped, colours kept", "-0.2 2 -1 0 1;7 0 0 0 0.5", {{0, {2, -1, 0, 1}}, {1, {0, 0, 0, 0.5}}}},
        {"empty segments skipped", "0 0 0 0 1;;1 1 1 1 1;", kDefaultStops},
        {"sixth number ignored", "0.25 0.1 0.2 0.3 0.4 9", {{0.25, {0.1, 0.2, 0.3, 0.4}}}},
        {"white space of any kind", "\t0\n0 0  0 1 ;\r1 1 1 1 1", kDefaultStops},
        {"signs and exponents", "+0.5 -1 1e-1 .5 2.5E0", {{0.5, {-1, 0.1, 0.5, 2.5}}}},
        {"bad segment skipped between good ones",
         "0 1 1 1 1;x 1 2 3 4;1 0 0 0 1",
         {{0, {1, 1, 1, 1}}, {1, {0, 0, 0, 1}}}},
        {"infinity and nan are not numbers", "0 inf 0 0 1;1 nan 0 0 1", kDefaultStops},
        {"out of range is not a number", "0 1e999 0 0 1", kDefaultStops},
        {"decimal comma does not read", "0,5 1 1 1 1", kDefaultStops},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(parseGradient(c.text), c.stops);
    }
}

TEST(GradientText, ReadsAtMost32Stops) {
    // Of the 40 valid stops the first 32 are kept and the rest ignored.
    const std::vector<GradientStop> stops = parseGradient(repeatedStops(40));
    ASSERT_EQ(stops.size(), kMaxGradientStops);
    // The positions 0..31 are clamped: the first stop is at 0, the rest at 1.
    EXPECT_EQ(stops.front().pos, 0);
    EXPECT_EQ(stops.back().pos, 1);
    // Invalid segments do not count towards the limit; only the stops do.
    EXPECT_EQ(parseGradient("x;x;" + repeatedStops(32)).size(), kMaxGradientStops);
}

TEST(GradientText, FormatsWithFourSignificantDigits) {
    struct Case {
        const char* label;
        std::vector<GradientStop> stops;
        std::string text;
    };
    // Digits are counted from the first nonzero one, so 0.123456 becomes 0.1235 and 0.0001 stays
    // whole. Very large and very small values switch to an exponent, as in 1e+05 and 1e-05. The
    // stops at 2 and -1 are written in the given order, and reading that text back would clamp and
    // reorder them.
    const Case cases[] = {
        {"default gradient", kDefaultStops, "0 0 0 0 1;1 1 1 1 1"},
        {"rounded position", {{0.123456, {0.5, 0.25, 1, 1}}}, "0.1235 0.5 0.25 1 1"},
        {"large and tiny values", {{1, {100000, 0.0001, 0.00001, -0.25}}}, "1 1e+05 0.0001 1e-05 -0.25"},
        {"not sorted, not clamped", {{2, {0, 0, 0, 1}}, {-1, {1, 1, 1, 1}}}, "2 0 0 0 1;-1 1 1 1 1"},
        {"empty list", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(formatGradient(c.stops), c.text);
    }
}

TEST(GradientText, RoundTripsTheLayerDefaults) {
    // These texts survive unchanged because their stops are already sorted and in range, and no
    // number needs more than four digits.
    for (const char* text : {"0 0.2 0.55 1 1;1 1 0.35 0.65 1", "0 1 0.45 0.1 1;1 1 0.9 0.35 1"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(formatGradient(parseGradient(text)), text);
    }
}

// A process locale with a decimal comma must not leak into project texts.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(GradientText, IgnoresTheUserLocale) {
    // The new locale takes ownership of the facet and deletes it with its last copy. Both calls
    // run while the comma locale is active, and the old one is restored before the checks so that
    // later tests and their output are not affected.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    const std::string text = formatGradient({{0.5, {0.25, 0.125, 1, 1}}});
    const std::vector<GradientStop> stops = parseGradient("0.5 0.25 0.125 1 1");
    std::locale::global(previous);
    EXPECT_EQ(text, "0.5 0.25 0.125 1 1");
    EXPECT_EQ(stops, (std::vector<GradientStop>{{0.5, {0.25, 0.125, 1, 1}}}));
}

TEST(GradientSample, EndsAndStops) {
    // Without stops there is nothing to mix, and the answer is opaque black.
    EXPECT_EQ(sampleGradient({}, 0.5, GradientSpace::Rgb), (Color{0, 0, 0, 1}));
    const std::vector<GradientStop> stops{{0.2, {1, 0, 0, 1}}, {0.6, {0, 1, 0, 1}}, {0.8, {0, 0, 1, 0.5}}};
    for (GradientSpace space : {GradientSpace::Rgb, GradientSpace::Hls, GradientSpace::Hsv, GradientSpace::Lab}) {
        SCOPED_TRACE(static_cast<int>(space));
        EXPECT_EQ(sampleGradient(stops, -1, space), stops[0].color);
        EXPECT_EQ(sampleGradient(stops, 2, space), stops[2].color);
        // A position on the first or last stop returns that stop's colour as stored, with no trip
        // through the colour space, so these compare exactly. The inner stop at 0.6 is reached by
        // mixing and needs the tolerance below.
        EXPECT_EQ(sampleGradient(stops, 0.2, space), stops[0].color);
        EXPECT_EQ(sampleGradient(stops, 0.8, space), stops[2].color);
        // The L*a*b* matrices are given to four digits, so a round trip through
        // them is only good to about 1e-4.
        expectColorNear(sampleGradient(stops, 0.6, space), stops[1].color, 1e-3);
        // NaN compares false with every position, so it needs a defined result: the first stop.
        // Infinity simply lies beyond the last one.
        EXPECT_EQ(sampleGradient(stops, std::numeric_limits<double>::quiet_NaN(), space), stops[0].color);
        EXPECT_EQ(sampleGradient(stops, std::numeric_limits<double>::infinity(), space), stops[2].color);
    }
    const std::vector<GradientStop> single{{0.5, {0.3, 0.4, 0.5, 0.6}}};
    EXPECT_EQ(sampleGradient(single, 0.1, GradientSpace::Rgb), single[0].color);
    EXPECT_EQ(sampleGradient(single, 0.9, GradientSpace::Hsv), single[0].color);
}

TEST(GradientSample, EqualPositionsMakeAHardEdge) {
    const std::vector<GradientStop> stops{
        {0, {0, 0, 0, 1}}, {0.5, {1, 0, 0, 1}}, {0.5, {0, 1, 0, 1}}, {1, {0, 0, 1, 1}}};
    // 0.25 is halfway from black to red and 0.75 halfway from green to blue. Each side of 0.5 sees
    // just its own stop of the pair, and the pair itself spans no width that could be divided by.
    expectColorNear(sampleGradient(stops, 0.25, GradientSpace::Rgb), {0.5, 0, 0, 1});
    expectColorNear(sampleGradient(stops, 0.75, GradientSpace::Rgb), {0, 0.5, 0.5, 1});
}

TEST(GradientSample, MixesInEachSpace) {
    const Color red{1, 0, 0, 0};
    const Color blue{0, 0, 1, 1};
    const Color grey{0.5, 0.5, 0.5, 1};
    struct Case {
        const char* label;
        Color a;
        Color b;
        double t;
        GradientSpace space;
        Color want;
    };
    // Alpha is mixed on its own and does not weight the colour: transparent red and opaque blue
    // meet at 0.5, 0, 0.5, where premultiplied mixing would give pure blue. An unknown space still
    // mixes alpha and returns black for the rest. For grey to green in HSV the middle has hue 1/6,
    // saturation 0.5 and value 0.75, which is 0.75, 0.75, 0.375. The L*a*b* middle is lightness
    // 50, about 0.184 in linear light and 0.4663 once encoded as sRGB.
    const Case cases[] = {
        {"RGB grey at a quarter", {0, 0, 0, 1}, {1, 1, 1, 1}, 0.25, GradientSpace::Rgb, {0.25, 0.25, 0.25, 1}},
        {"RGB alpha straight", red, blue, 0.5, GradientSpace::Rgb, {0.5, 0, 0.5, 0.5}},
        // Red (hue 0) to blue (hue 2/3) goes the short way, through magenta.
        {"HLS short way round", red, blue, 0.5, GradientSpace::Hls, {1, 0, 1, 0.5}},
        {"HSV short way round", red, blue, 0.5, GradientSpace::Hsv, {1, 0, 1, 0.5}},
        // Grey has hue 0, so grey to green travels through yellow-ish hues.
        {"HSV grey takes hue 0", grey, {0, 1, 0, 1}, 0.5, GradientSpace::Hsv, {0.75, 0.75, 0.375, 1}},
        {"HLS grey takes hue 0", grey, {0, 1, 0, 1}, 0.5, GradientSpace::Hls, {0.75, 0.75, 0.25, 1}},
        {"LAB mid grey", {0, 0, 0, 1}, {1, 1, 1, 1}, 0.5, GradientSpace::Lab, {0.4663, 0.4663, 0.4663, 1}},
        {"unknown space is black", red, blue, 0.5, static_cast<GradientSpace>(7), {0, 0, 0, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<GradientStop> stops{{0, c.a}, {1, c.b}};
        expectColorNear(sampleGradient(stops, c.t, c.space), c.want, 1e-3);
    }
}

TEST(GradientSample, LabReturnsTheStopColoursAtItsEnds) {
    const Color a{0.9, 0.2, 0.1, 1};
    const Color b{0.1, 0.3, 0.8, 1};
    const std::vector<GradientStop> stops{{0, a}, {0.5, b}, {1, a}};
    // t just inside a segment, f close to 0 and to 1.
    // Good to the four-digit precision of the conversion matrices.
    expectColorNear(sampleGradient(stops, 1e-12, GradientSpace::Lab), a, 1e-3);
    expectColorNear(sampleGradient(stops, 0.5 - 1e-12, GradientSpace::Lab), b, 1e-3);
}

TEST(GradientSample, ResultsAreNotClamped) {
    // Both stops have the same colour, so the mix must give it back; clamping anywhere on the way
    // would turn 2 into 1 and -1 into 0.
    const std::vector<GradientStop> stops{{0, {2, -1, 0, 1}}, {1, {2, -1, 0, 1}}};
    expectColorNear(sampleGradient(stops, 0.5, GradientSpace::Rgb), {2, -1, 0, 1});
}

}  // namespace
}  // namespace oxle::core
