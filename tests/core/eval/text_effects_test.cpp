/*
 * Checks how text effects turn into one state per character: offsets, turns, size, opacity and
 * colour. Most tests evaluate a project holding a lone text layer and compare its states with the
 * formula worked out again in the test, using the same hash channels for the random effects. The
 * geometry comes from the fixture's mono metrics: characters advance by 10, the ink of each runs
 * from 1 to 9, and its box centre sits 5 across and 4 above the baseline. Y grows downwards, so a
 * negative y lifts a letter. The text-on-path tests also place a second, shape layer and compare
 * positions in composition space.
 */
#include "core/eval/text_effects.h"

#include "core/model/gradient.h"
#include "core/eval/layer_transform.h"
#include "text_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace oxle::core {
namespace {

using scene_fixture::effect;
using scene_fixture::evaluateLayer;
using scene_fixture::property;
using text_fixture::seconds;
using text_fixture::textLayer;

constexpr double kTextEffectsPi = std::numbers::pi;

class TextEffects : public text_fixture::MonoText {};

// The states of a lone text layer with these effects at t.
std::vector<oxta::CharState> statesOf(const std::string& text, std::vector<EffectInstance> effects, Time t = {}) {
    const Project project = text_fixture::projectWith({textLayer(1, text, std::move(effects))});
    return evaluateLayer(project, ObjectId{1}, t).text->chars;
}

// Value is a variant, and its alternative matters: plain amounts go in as double here, menu
// choices as a 64-bit integer through menu.
Value number(double v) { return Value{v}; }

// True when no state moved, turned, scaled or faded.
bool atRest(const std::vector<oxta::CharState>& states) {
    return std::none_of(states.begin(), states.end(), [](const oxta::CharState& s) { return s.changed(); });
}
Value menu(std::int64_t v) { return Value{v}; }

TEST(TextHash, MatchesTheSplitmixFinaliserAndKeysItsChannels) {
    // The published splitmix64 sequence from seed 0 starts with mix(0x9E3779B97F4A7C15).
    EXPECT_EQ(text_hash::mix(0x9E3779B97F4A7C15ULL), 0xE220A8397B1DCDAFULL);
    // The same first two arguments with neighbouring channels give unrelated values. The results
    // are pinned because the random effects below draw from this hash, so a change in it would
    // alter their look for the same seed.
    EXPECT_EQ(text_hash::key(0, 0, 9), 0x60988C24FC267E60ULL);
    EXPECT_EQ(text_hash::key(0, 0, 10), 0xF568D5E00F57904BULL);
    const double u = text_hash::unit(12, 3, text_hash::Flicker);
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
    // The seed is rounded, clamped at zero and added to 7919 times the instance id: 2.5 becomes 3
    // and id 2 adds 15838, giving 15841. A seed of -4 adds nothing, and NaN counts as 0.
    EXPECT_EQ(text_hash::seedSum(2.5, ObjectId{2}), 3u + 2 * 7919);
    EXPECT_EQ(text_hash::seedSum(-4, ObjectId{1}), 7919u);
    EXPECT_EQ(text_hash::seedSum(std::nan(""), ObjectId{0}), 0u);
    // Converting a double that is too large for the integer type is undefined in C++, so count has
    // to saturate at the largest value before it converts.
    EXPECT_EQ(text_hash::count(1e300), ~std::uint64_t{0});
}

TEST_F(TextEffects, GateLeavesPhysicsLayersAndLayersWithoutHandledEffectsAlone) {
    SceneCamera camera;
    camera.zoom = 500;
    TextStyle style;
    style.text = "AB";
    const TextMetrics metrics = text_fixture::monoMetrics(style);
    const Project project = text_fixture::projectWith({});
    const CompData& comp = *project.comp(scene_fixture::kComp);

    // Calls the step directly on a bare text record instead of evaluating a layer, so that nothing
    // else can create units. The layer need not be in the project, which is empty apart from its
    // composition.
    auto run = [&](Layer layer) {
        SceneLayer out;
        out.kind = SceneKind::text;
        out.text.edit().style.text = "AB";
        applyTextEffects(project, comp, layer, Time{}, camera, metrics, out);
        return out.text;
    };
    // A default record for comparison. The camera's zoom of 500 is copied into the text when the
    // step runs, so a zoom still at its default proves that the step returned early.
    const SceneText untouched;

    Layer physics = textLayer(1, "AB", {effect(3, "oxle.textWave", {property("textWave.amplitude", number(10))})});
    physics.physics = true;
    const SceneText a = run(physics);
    EXPECT_FALSE(a.units);
    EXPECT_EQ(a.cameraZoom, untouched.cameraZoom);

    // Scrambling changes the string and the voiceover has no effect on the letters, so neither
    // counts as a reason to build units.
    const SceneText b = run(textLayer(1, "AB", {effect(3, "oxle.textScramble"), effect(4, "oxle.aiVoiceover")}));
    EXPECT_FALSE(b.units);
    EXPECT_EQ(b.cameraZoom, untouched.cameraZoom);

    // A disabled wave does not count either.
    Layer disabled = textLayer(1, "AB", {effect(3, "oxle.textWave", {property("textWave.amplitude", number(10))})});
    disabled.effects[0].enabled = false;
    EXPECT_FALSE(run(disabled)->units);

    // A text effect this step does not handle still makes units and states.
    const SceneText c = run(textLayer(1, "AB", {effect(3, "oxle.textTimer")}));
    ASSERT_TRUE(c.units);
    ASSERT_EQ(c.chars.size(), 2u);
    EXPECT_TRUE(atRest(c.chars));
    EXPECT_EQ(c.cameraZoom, 500);
    EXPECT_EQ(c.reach, 0);
}

TEST_F(TextEffects, FlickerFollowsItsSeedAndStepsSpeedTimesPerSecond) {
    const ObjectId id{5};
    // Opacity is 1 minus the amount times a hash draw for the character. The draw's seed grows by
    // 977 with each step, and the step is the whole part of speed times time: at speed 2, 0.4 s
    // gives 0.8 and stays on step 0, while 0.6 s gives 1.2 and moves to step 1.
    auto flicker = [&](double speed) {
        return effect(id.value, "oxle.textFlicker",
                      {property("textFlicker.amount", number(100)), property("textFlicker.speed", number(speed)),
                       property("textFlicker.seed", number(3))});
    };
    const std::vector<oxta::CharState> still = statesOf("ABCD", {flicker(0)});
    ASSERT_EQ(still.size(), 4u);
    for (std::size_t i = 0; i < still.size(); ++i) {
        EXPECT_DOUBLE_EQ(still[i].opacity, 1 - text_hash::unit(text_hash::seedSum(3, id), i, text_hash::Flicker));
    }
    EXPECT_EQ(statesOf("ABCD", {flicker(0)}, seconds(7)), still);

    // Speed 2: one pattern for the first half second, the next one after it.
    EXPECT_EQ(statesOf("ABCD", {flicker(2)}, seconds(0.1)), still);
    EXPECT_EQ(statesOf("ABCD", {flicker(2)}, seconds(0.4)), still);
    const std::vector<oxta::CharState> next = statesOf("ABCD", {flicker(2)}, seconds(0.6));
    EXPECT_NE(next, still);
    // For seed 3 and id 5 the sum is 39598, so step 1 draws with 40575.
    EXPECT_DOUBLE_EQ(next[1].opacity, 1 - text_hash::unit(text_hash::seedSum(3, id) + 977, 1, text_hash::Flicker));

    // Half an amount halves the fade.
    const std::vector<oxta::CharState> half = statesOf(
        "ABCD", {effect(id.value, "oxle.textFlicker",
                        {property("textFlicker.amount", number(50)), property("textFlicker.seed", number(3))})});
    EXPECT_DOUBLE_EQ(1 - half[2].opacity, (1 - still[2].opacity) / 2);
}

TEST_F(TextEffects, RandomLetterDependsOnInstanceAndSeedOnly) {
    auto letter = [](std::uint64_t id) {
        return effect(
            id, "oxle.textRandomLetter",
            {property("randomLetter.rotationZ", number(45)), property("randomLetter.translationX", number(20)),
             property("randomLetter.size", number(50)), property("randomLetter.seed", number(9))});
    };
    const std::vector<oxta::CharState> a = statesOf("ABCD", {letter(2)});
    EXPECT_NE(a, statesOf("ABCD", {letter(3)}));
    EXPECT_EQ(a, statesOf("ABCD", {letter(2)}, seconds(4)));
    const std::uint64_t seed = text_hash::seedSum(9, ObjectId{2});
    // A draw u in 0 to 1 is stretched to 2u - 1, so each setting is a swing to both sides. With u
    // = 0.75 the turn is 22.5 degrees, the shift 10 and the size 1.25. Each property has its own
    // channel, which keeps the draws independent, and y stays 0 because no vertical shift was set.
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_DOUBLE_EQ(a[i].rotZ, 45 * (2 * text_hash::unit(seed, i, text_hash::RotZ) - 1));
        EXPECT_DOUBLE_EQ(a[i].x, 20 * (2 * text_hash::unit(seed, i, text_hash::MoveX) - 1));
        EXPECT_DOUBLE_EQ(a[i].size, 1 + 0.5 * (2 * text_hash::unit(seed, i, text_hash::Size) - 1));
        EXPECT_EQ(a[i].y, 0);
    }
}

TEST_F(TextEffects, RandomWordsTurnsLettersAboutTheirWordAndSkipsSpaces) {
    const std::vector<oxta::CharState> s = statesOf(
        "AB CD", {effect(2, "oxle.textRandomWords",
                         {property("randomWords.rotationZ", number(90)), property("randomWords.seed", number(1))})});
    ASSERT_EQ(s.size(), 5u);
    EXPECT_FALSE(s[2].changed());  // the space
    // The draw is made per word, so letters of one word share an angle exactly.
    EXPECT_EQ(s[0].rotZ, s[1].rotZ);
    EXPECT_EQ(s[3].rotZ, s[4].rotZ);
    EXPECT_NE(s[0].rotZ, s[3].rotZ);
    // Word "AB": box x 1..19, centre (10, -4); "A" sits 5 to the left of it.
    for (const std::size_t i : {std::size_t{0}, std::size_t{1}}) {
        const double dx = i == 0 ? -5 : 5;
        // Turning a letter about the word's centre also has to move it. At 90 degrees "A", 5 to
        // the left, ends up straight above the centre: its x offset is 5 and its y offset -5.
        // Without the shift each letter would spin in place.
        const double a = s[i].rotZ * kTextEffectsPi / 180;
        EXPECT_NEAR(dx + s[i].x, dx * std::cos(a), 1e-9);
        EXPECT_NEAR(s[i].y, dx * std::sin(a), 1e-9);
    }
}

TEST_F(TextEffects, RandomColourAcrossRunsFromTheGradientsStartToItsEnd) {
    const std::string redToBlue = "0 1 0 0 1;1 0 0 1 1";
    auto colour = [&](std::int64_t mode) {
        return effect(2, "oxle.textRandomColor",
                      {property("textColor.colors", Value{redToBlue}), property("textColor.mode", menu(mode)),
                       property("textColor.amount", number(100)), property("textColor.seed", number(4))});
    };
    const std::vector<oxta::CharState> across = statesOf("ABCDEFGHIJ", {colour(1)});
    // The bounds are 0.9 rather than 1 so that the outer letters may sample the gradient slightly
    // inside its ends.
    EXPECT_GT(across.front().color.r, 0.9);
    EXPECT_GT(across.back().color.b, 0.9);
    EXPECT_EQ(across.front().color.a, 1);

    const std::vector<oxta::CharState> random = statesOf("ABCDEFGHIJ", {colour(0)});
    // In random mode a letter's place along the gradient is its hash draw, here for the character
    // at index 6, and the colour is mixed in RGB.
    const Color c =
        sampleGradient(parseGradient(redToBlue),
                       text_hash::unit(text_hash::seedSum(4, ObjectId{2}), 6, text_hash::Colour), GradientSpace::Rgb);
    EXPECT_DOUBLE_EQ(random[6].color.r, c.r);
    EXPECT_DOUBLE_EQ(random[6].color.b, c.b);
}

TEST_F(TextEffects, ArcBendsTheLineIntoACircleOfTheTextsWidth) {
    auto arc = [](double bend, std::int64_t axis) {
        return effect(2, "oxle.textArc",
                      {property("textArc.bend", number(bend)), property("textArc.axis", menu(axis))});
    };
    // "ABCD": ink from x 1 to 39, centre 20, width 38.
    const double radius = 38 / (2 * kTextEffectsPi);
    // The radius is the ink width divided by the bend in radians, about 6.05 for a full turn. The
    // circle's centre lies one radius below the middle of the line, so the middle stays put and
    // both ends curl downwards. "A", 15 left of the middle, turns by -15 / 38 of 360, about -142
    // degrees.
    const std::vector<oxta::CharState> full = statesOf("ABCD", {arc(360, 0)});
    ASSERT_EQ(full.size(), 4u);
    for (std::size_t i = 0; i < full.size(); ++i) {
        const double gx = 10.0 * static_cast<double>(i) + 5;
        const double a = (gx - 20) / radius;
        EXPECT_NEAR(std::hypot(gx + full[i].x - 20, full[i].y - radius), radius, 1e-9);
        EXPECT_NEAR(full[i].rotZ, a * 180 / kTextEffectsPi, 1e-9);
        EXPECT_EQ(full[i].z, 0);
    }
    // A bend above 360 is clamped, so the line never overlaps itself. A tiny bend counts as none:
    // the radius divides by the angle and would otherwise grow without limit.
    EXPECT_EQ(statesOf("ABCD", {arc(500, 0)}), full);
    EXPECT_TRUE(atRest(statesOf("ABCD", {arc(0.00001, 0)})));

    // Axis 1 bends the line in depth: what was a vertical shift becomes z, and the turn moves from
    // the z axis to the y axis.
    const std::vector<oxta::CharState> depth = statesOf("ABCD", {arc(360, 1)});
    for (std::size_t i = 0; i < depth.size(); ++i) {
        EXPECT_EQ(depth[i].z, full[i].y);
        EXPECT_EQ(depth[i].rotY, full[i].rotZ);
        EXPECT_EQ(depth[i].y, 0);
    }
    // Turned letters widen the reach by at least twice the text size.
    const Project project = text_fixture::projectWith({textLayer(1, "ABCD", {arc(360, 0)})});
    EXPECT_GE(evaluateLayer(project, ObjectId{1}, Time{}).text->reach, 2 * 96.0);
}

TEST_F(TextEffects, WaveStandsStillOrTravelsOneWavelengthPerSecond) {
    auto wave = [](double speed, std::int64_t axis) {
        return effect(2, "oxle.textWave",
                      {property("textWave.axis", menu(axis)), property("textWave.amplitude", number(10)),
                       property("textWave.wavelength", number(40)), property("textWave.phase", number(90)),
                       property("textWave.speed", number(speed))});
    };
    const std::vector<oxta::CharState> still = statesOf("ABCDEFGH", {wave(0, 0)});
    // At speed 0 time drops out of the formula, so 3 seconds later the states are exactly equal,
    // not just close.
    EXPECT_EQ(statesOf("ABCDEFGH", {wave(0, 0)}, seconds(3)), still);
    // Character 0 is 4 right of the ink's left edge: sin(90° + 36°) > 0 moves it up.
    EXPECT_NEAR(still[0].y, -10 * std::sin(kTextEffectsPi / 2 + 4 * 2 * kTextEffectsPi / 40), 1e-9);
    EXPECT_LT(still[0].y, 0);

    // Speed 1: a quarter second moves the pattern a quarter wavelength (one
    // character) towards larger x.
    const std::vector<oxta::CharState> t0 = statesOf("ABCDEFGH", {wave(1, 0)});
    const std::vector<oxta::CharState> t1 = statesOf("ABCDEFGH", {wave(1, 0)}, seconds(0.25));
    // Each letter takes over the height its left neighbour had. The loop stops one short because
    // the last letter has no neighbour to pass its height to.
    for (std::size_t i = 0; i + 1 < t0.size(); ++i) EXPECT_NEAR(t1[i + 1].y, t0[i].y, 1e-9);

    struct Case {
        std::int64_t axis;
        double oxta::CharState::*field;
        double sign;
    };
    // The other axes use the plain sine, while y is negated so that a crest points up. A letter
    // lifted to y -8.09 thus gets x, z or a turn in degrees of +8.09. The member pointer picks
    // which field of the state is compared.
    for (const Case& c :
         {Case{1, &oxta::CharState::x, 1}, Case{2, &oxta::CharState::z, 1}, Case{3, &oxta::CharState::rotZ, 1}}) {
        const std::vector<oxta::CharState> s = statesOf("ABCDEFGH", {wave(0, c.axis)});
        for (std::size_t i = 0; i < s.size(); ++i) EXPECT_NEAR(s[i].*c.field, -c.sign * still[i].y, 1e-9) << c.axis;
    }
}

// Text on path: the anchor of every character (its box centre, lifted back
// by its baseline offset) lands on the path.
class TextOnPath : public TextEffects {
protected:
    // Id 2 is what the effect's textPath.layer setting names in these tests, and the layer is on
    // from 0 to 10 s, which covers the time evaluated.
    static Layer pathLayer(Path path) {
        Layer layer;
        layer.id = ObjectId{2};
        layer.kind = LayerKind::Shape;
        layer.in = Time{0};
        layer.out = Time{10 * scene_fixture::kSecond};
        layer.contents = {property("shape.path", Value{std::move(path)})};
        return layer;
    }
    static Path polygon(std::vector<Vec2> points, bool closed) {
        Path path;
        // The values after x and y stay zero so that the edges are straight; the expected
        // positions rely on plain lengths such as 400 around the square.
        for (const Vec2 p : points) path.v.push_back(PathVertex{p.x, p.y, 0, 0, 0, 0, 0});
        path.closed = closed;
        return path;
    }
    // Where each character's own anchor lands in composition space.
    static std::vector<Vec2> anchors(const Path& path, double offset, const std::string& text = "ABCD") {
        const Project project =
            text_fixture::projectWith({textLayer(1, text,
                                                 {effect(3, "oxle.textOnPath",
                                                         {property("textPath.layer", Value{std::int64_t{2}}),
                                                          property("textPath.offset", number(offset))})}),
                                       pathLayer(path)});
        const SceneLayer out = evaluateLayer(project, ObjectId{1}, Time{});
        const Mat4 world = layerWorld(project, scene_fixture::kComp, ObjectId{1}, Time{});
        std::vector<Vec2> result;
        for (std::size_t i = 0; i < out.text->chars.size(); ++i) {
            const oxta::CharState& s = out.text->chars[i];
            const double gx = 10.0 * static_cast<double>(i) + 5;
            // Undoes the layout by hand: the character's box centre is 5 into its 10 wide cell and
            // 4 above the baseline, which itself lies one ascent below the layer's top. The
            // state's offset is added in layer space, before the world matrix takes the point to
            // the composition.
            const Vec3 p = world.map({out.origin.x + gx + s.x, out.text->ascent + out.origin.y - 4 + s.y, 0});
            result.push_back({p.x, p.y});
        }
        return result;
    }
    static Vec2 compPoint(Vec2 p) {
        // Path points are given in the shape layer's own space, so they need that layer's world
        // matrix before they can be compared with anchors. An empty path is enough, since just the
        // layer's placement is read.
        const Project project = text_fixture::projectWith({pathLayer(Path{})});
        const Vec3 q = layerWorld(project, scene_fixture::kComp, ObjectId{2}, Time{}).map({p.x, p.y, 0});
        return {q.x, q.y};
    }
};

TEST_F(TextOnPath, OffsetFiftyStartsAtTheMiddleAndLiftsByTheBaseline) {
    // The offset is a percentage of the path's length: 50 on a path 1000 long starts the text at
    // 500, which puts the four letters at 504, 514, 524 and 534.
    const std::vector<Vec2> at = anchors(polygon({{100, 500}, {1100, 500}}, false), 50);
    ASSERT_EQ(at.size(), 4u);
    const Vec2 start = compPoint({100, 500});
    for (std::size_t i = 0; i < at.size(); ++i) {
        // 500 along the path, plus the character's distance from the ink's left edge.
        EXPECT_NEAR(at[i].x, start.x + 500 + 10.0 * static_cast<double>(i) + 4, 1e-6);
        // The baseline rests on the path, so the box centres stand 4 above it.
        EXPECT_NEAR(at[i].y, start.y - 4, 1e-6);
    }
}

TEST_F(TextOnPath, OpenPathsPileUpAtTheEndAndClosedPathsWrap) {
    const std::vector<Vec2> open = anchors(polygon({{100, 500}, {120, 500}}, false), 0);
    const Vec2 end = compPoint({120, 500});
    // The letters sit 4, 14, 24 and 34 along a path just 20 long. The first two still fit; from
    // index 2 on the distance is clamped to the end point.
    for (std::size_t i = 2; i < open.size(); ++i) {
        EXPECT_NEAR(open[i].x, end.x, 1e-6);
        EXPECT_NEAR(open[i].y, end.y - 4, 1e-6);
    }
    const Path square = polygon({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true);
    const std::vector<Vec2> from0 = anchors(square, 0);
    const std::vector<Vec2> from95 = anchors(square, 95);
    // 380 + 24 wraps to 4 on a path 400 long.
    EXPECT_NEAR(from95[2].x, from0[0].x, 1e-6);
    EXPECT_NEAR(from95[2].y, from0[0].y, 1e-6);
}

TEST_F(TextOnPath, TurnsLettersWithThePathAndIgnoresMissingPaths) {
    const Project project = text_fixture::projectWith(
        {textLayer(1, "AB", {effect(3, "oxle.textOnPath", {property("textPath.layer", Value{std::int64_t{2}})})}),
         pathLayer(polygon({{100, 100}, {100, 900}}, false))});
    const SceneLayer down = evaluateLayer(project, ObjectId{1}, Time{});
    // The path runs straight down, which is a quarter turn from the text's own direction.
    EXPECT_NEAR(down.text->chars[0].rotZ, 90, 1e-6);

    // Three ways to have no path: 0 and 7 match no layer in the project, and 1 is the text layer
    // itself, which has no shape path. In each case the letters must keep their normal layout
    // instead of collapsing onto one point.
    for (const std::int64_t missing : {std::int64_t{0}, std::int64_t{7}, std::int64_t{1}}) {
        const Project other = text_fixture::projectWith(
            {textLayer(1, "AB", {effect(3, "oxle.textOnPath", {property("textPath.layer", Value{missing})})}),
             pathLayer(polygon({{100, 100}, {100, 900}}, false))});
        EXPECT_TRUE(atRest(evaluateLayer(other, ObjectId{1}, Time{}).text->chars)) << missing;
    }
    // A path of no length changes nothing either.
    const Project dot = text_fixture::projectWith(
        {textLayer(1, "AB", {effect(3, "oxle.textOnPath", {property("textPath.layer", Value{std::int64_t{2}})})}),
         pathLayer(polygon({{5, 5}, {5, 5}}, false))});
    // With both points equal there is no direction to turn the letters to, so the effect has to
    // step aside before it divides by the length.
    EXPECT_TRUE(atRest(evaluateLayer(dot, ObjectId{1}, Time{}).text->chars));
}

}  // namespace
}  // namespace oxle::core
