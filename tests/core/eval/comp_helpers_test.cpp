/*
 * Checks how the project helpers classify layers, search nested compositions, count footage
 * frames, compute fades and gains, and place layer origins. Small builders make footage, layers
 * and items in memory, and the tests join them into a Project by id, so an id that no item carries
 * plays the part of a missing source. The composition walks are tried at their depth limit, on
 * loops and on dangling ids, where they must still end with a definite answer. Text measuring is
 * set outside the Project, so a fixture installs a fixed measurer before its test and clears it
 * afterwards.
 */
#include "core/eval/comp_helpers.h"

#include "core/eval/text_hooks.h"

#include <gtest/gtest.h>

#include <cmath>

namespace oxle::core {
namespace {

Time compSeconds(double s) { return fromSeconds(s); }

// The length is given in frames and turned into seconds through the rate, so fractions are
// allowed: 2.5 frames at 30/1 last 2.5 / 30 s. That lets a test place a length between two frame
// counts. Sound is left unset, and tests that need it switch on `audio` in their own copy.
FootageData clip(double frames, FrameRate rate = {30, 1}) {
    FootageData f;
    f.video = true;
    f.rate = rate;
    f.duration = fromSeconds(frames / framesPerSecond(rate));
    return f;
}

Item footageItem(std::uint64_t id, FootageData f) { return {ObjectId{id}, "f", {}, std::move(f)}; }

Item compItem(std::uint64_t id, std::vector<Layer> layers = {}) {
    CompData c;
    c.layers = std::move(layers);
    return {ObjectId{id}, "c", {}, std::move(c)};
}

// The source defaults to id 0 for kinds that show no item, such as solids, text and cameras. Tests
// that need other streams or the adjustment flag change them on the returned copy.
Layer compHelpersLayer(LayerKind kind, std::uint64_t source = 0) {
    Layer l;
    l.kind = kind;
    l.source = ObjectId{source};
    return l;
}

// Sets `audioOnly` next to `audio`, because `audio` alone does not rule out a picture: a clip with
// sound has both.
FootageData sound() {
    FootageData f;
    f.audio = true;
    f.audioOnly = true;
    return f;
}

TEST(FootageFrames, CountRoundsHalvesUpAndStillsHaveOne) {
    // 2.5 frames round up to 3, while 0.4 would round to 0 and is lifted to the minimum of 1.
    EXPECT_EQ(clip(2.5).frameCount(), 3);
    EXPECT_EQ(clip(0.4).frameCount(), 1);
    EXPECT_EQ(clip(240).frameCount(), 240);
    // The duration still spans 90 frames, but without `video` it is ignored: the count is 1, and 2
    // s gives index 0 where a running clip would be at frame 60.
    FootageData still = clip(90);
    still.video = false;
    EXPECT_EQ(still.frameCount(), 1);
    EXPECT_EQ(still.frameAt(compSeconds(2)), 0);
    // The rate is broken after clip() has divided by it, so the zero reaches just frameCount and
    // frameAt. Both must then treat the footage as a single frame instead of computing with the
    // rate.
    FootageData badRate = clip(10);
    badRate.rate = {0, 1};
    EXPECT_EQ(badRate.frameCount(), 1);
    EXPECT_EQ(badRate.frameAt(compSeconds(1)), 0);
}

TEST(FootageFrames, FrameAtLandsOnExactFramesAndStaysInRange) {
    // At 30000/1001 a frame start is an awkward fraction of a second, so a plain truncating
    // division could turn the start of frame 10 into 9. The exact start must give 10, and a time
    // slightly before it must still give 9.
    const FrameRate ntsc{30000, 1001};
    const FootageData f = clip(100, ntsc);
    EXPECT_EQ(f.frameAt(frameTime(10, ntsc)), 10);
    EXPECT_EQ(f.frameAt(frameTime(10, ntsc) - Time{1000}), 9);
    // Times before the start clamp to 0 and times past the end to 99, the last index of 100
    // frames. The largest possible Time checks that the conversion does not overflow into a wrong
    // index.
    EXPECT_EQ(f.frameAt(Time{-1}), 0);
    EXPECT_EQ(f.frameAt(compSeconds(-5)), 0);
    EXPECT_EQ(f.frameAt(compSeconds(1000)), 99);
    EXPECT_EQ(f.frameAt(Time{INT64_MAX}), 99);
}

TEST(LayerType, CodesByKindAndStreams) {
    Project project;
    FootageData video = clip(10);
    FootageData still;
    project.items = {footageItem(1, video), footageItem(2, still), footageItem(3, sound()), compItem(4)};
    struct Case {
        const char* label;
        Layer layer;
        int code;
    };
    // The stream choice outranks the kind here: the layer gets 2, the code of a sound file,
    // instead of 3, even though composition 4 holds no layers.
    Layer soundOnlyComp = compHelpersLayer(LayerKind::Comp, 4);
    soundOnlyComp.streams = StreamsSound;
    Layer adjustment = compHelpersLayer(LayerKind::Solid);
    adjustment.adjustment = true;
    // A missing source, a source of the wrong item type and a kind outside the enum fall back to
    // 1, the code of a still. The four outline kinds, rectangle to star, share 7. The codes are
    // written as literals, so a renumbering in layerType fails here.
    const Case cases[] = {
        {"video", compHelpersLayer(LayerKind::Footage, 1), 0},
        {"still", compHelpersLayer(LayerKind::Footage, 2), 1},
        {"sound file", compHelpersLayer(LayerKind::Footage, 3), 2},
        {"missing source", compHelpersLayer(LayerKind::Footage, 99), 1},
        {"footage showing a comp item", compHelpersLayer(LayerKind::Footage, 4), 1},
        {"comp", compHelpersLayer(LayerKind::Comp, 4), 3},
        {"comp set to sound only", soundOnlyComp, 2},
        {"solid", compHelpersLayer(LayerKind::Solid), 4},
        {"adjustment solid", adjustment, 5},
        {"null", compHelpersLayer(LayerKind::Null), 6},
        {"rectangle", compHelpersLayer(LayerKind::Rectangle), 7},
        {"ellipse", compHelpersLayer(LayerKind::Ellipse), 7},
        {"shape", compHelpersLayer(LayerKind::Shape), 7},
        {"star", compHelpersLayer(LayerKind::Star), 7},
        {"text", compHelpersLayer(LayerKind::Text), 8},
        {"camera", compHelpersLayer(LayerKind::Camera), 9},
        {"light", compHelpersLayer(LayerKind::Light), 10},
        {"model", compHelpersLayer(LayerKind::Model), 11},
        {"primitive", compHelpersLayer(LayerKind::Primitive), 12},
        {"particles", compHelpersLayer(LayerKind::Particles), 13},
        {"polyline", compHelpersLayer(LayerKind::Polyline3d), 14},
        {"damaged kind", compHelpersLayer(static_cast<LayerKind>(40)), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(layerType(project, c.layer), c.code) << c.label;
}

// A chain of compositions 1 -> 2 -> ... -> n, the last holding `last`.
Project nestedChain(int n, Layer last, FootageData footage) {
    Project p;
    // Id 1000 stays clear of the composition ids 1 to n for the chain lengths used here, so `last`
    // can name the footage, or a missing item, without hitting a composition.
    p.items.push_back(footageItem(1000, std::move(footage)));
    for (int i = 1; i <= n; ++i) {
        std::vector<Layer> layers;
        if (i < n) layers.push_back(compHelpersLayer(LayerKind::Comp, static_cast<std::uint64_t>(i + 1)));
        else layers.push_back(last);
        p.items.push_back(compItem(static_cast<std::uint64_t>(i), std::move(layers)));
    }
    return p;
}

TEST(CompContents, SoundAndPictureThroughNesting) {
    FootageData withSound = clip(10);
    withSound.audio = true;
    // The footage sits 16 levels below composition 1 in a chain of 17.
    const Project reachable = nestedChain(17, compHelpersLayer(LayerKind::Footage, 1000), withSound);
    EXPECT_TRUE(compHasSound(reachable, ObjectId{1}, 0));
    EXPECT_TRUE(compHasPicture(reachable, ObjectId{1}, 0));
    // One more composition puts the footage 17 levels below composition 1, out of reach. Starting
    // at composition 2 brings it back to 16 levels, so the limit counts from where the walk
    // starts, not from the top of the project.
    const Project tooDeep = nestedChain(18, compHelpersLayer(LayerKind::Footage, 1000), withSound);
    EXPECT_FALSE(compHasSound(tooDeep, ObjectId{1}, 0));
    EXPECT_FALSE(compHasPicture(tooDeep, ObjectId{1}, 0));
    EXPECT_TRUE(compHasSound(tooDeep, ObjectId{2}, 0));

    // The footage carries both picture and sound, so a false answer in this pair and the next can
    // come only from the layer's own stream choice.
    Layer pictureOnly = compHelpersLayer(LayerKind::Footage, 1000);
    pictureOnly.streams = StreamsPicture;
    EXPECT_FALSE(compHasSound(nestedChain(1, pictureOnly, withSound), ObjectId{1}, 0));
    EXPECT_TRUE(compHasPicture(nestedChain(1, pictureOnly, withSound), ObjectId{1}, 0));

    Layer soundOnly = compHelpersLayer(LayerKind::Footage, 1000);
    soundOnly.streams = StreamsSound;
    EXPECT_FALSE(compHasPicture(nestedChain(1, soundOnly, withSound), ObjectId{1}, 0));
    EXPECT_FALSE(compHasPicture(nestedChain(1, compHelpersLayer(LayerKind::Footage, 1000), sound()), ObjectId{1}, 0));
    // Source 5555 does not exist, yet the layer counts as having a picture, in line with layerType
    // coding a missing source as a still. The sound file in the project is not referenced by this
    // layer.
    EXPECT_TRUE(compHasPicture(nestedChain(1, compHelpersLayer(LayerKind::Footage, 5555), sound()), ObjectId{1}, 0));

    Project gear;
    gear.items.push_back(compItem(1, {compHelpersLayer(LayerKind::Camera), compHelpersLayer(LayerKind::Light),
                                      compHelpersLayer(LayerKind::Null)}));
    EXPECT_FALSE(compHasPicture(gear, ObjectId{1}, 0));
    EXPECT_FALSE(compHasSound(gear, ObjectId{1}, 0));
    // comp() gives access to the composition stored in the project, so the text layer added
    // through it is seen by the next call. Until then the camera, light and null count as neither
    // picture nor sound.
    gear.comp(ObjectId{1})->layers.push_back(compHelpersLayer(LayerKind::Text));
    EXPECT_TRUE(compHasPicture(gear, ObjectId{1}, 0));

    // An id without a composition, even in an empty project, answers false instead of failing.
    EXPECT_FALSE(compHasSound(gear, ObjectId{77}, 0));
    EXPECT_FALSE(compHasPicture(Project{}, ObjectId{1}, 0));
}

TEST(CompContents, LayerHasSoundByStreamsFootageAndNesting) {
    FootageData withSound = clip(5);
    withSound.audio = true;
    Project p = nestedChain(1, compHelpersLayer(LayerKind::Footage, 1000), withSound);
    // Item 2000 is the silent counterpart of item 1000, so the two footage cases differ only in
    // what the source holds.
    p.items.push_back(footageItem(2000, clip(5)));
    Layer pictureOnly = compHelpersLayer(LayerKind::Footage, 1000);
    pictureOnly.streams = StreamsPicture;
    const struct {
        const char* label;
        Layer layer;
        bool sound;
    } cases[] = {
        {"footage with sound", compHelpersLayer(LayerKind::Footage, 1000), true},
        {"footage without sound", compHelpersLayer(LayerKind::Footage, 2000), false},
        {"picture stream only", pictureOnly, false},
        {"composition holding sound", compHelpersLayer(LayerKind::Comp, 1), true},
        {"missing item", compHelpersLayer(LayerKind::Footage, 77), false},
        {"solid", compHelpersLayer(LayerKind::Solid), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(layerHasSound(p, c.layer), c.sound);
    }
}

TEST(CompContents, LoopedCompositionsEndQuickly) {
    // Ten compositions that each hold all ten: without the visited set the
    // walk would take 10^16 steps.
    Project p;
    for (std::uint64_t i = 1; i <= 10; ++i) {
        std::vector<Layer> layers;
        for (std::uint64_t j = 1; j <= 10; ++j) layers.push_back(compHelpersLayer(LayerKind::Comp, j));
        p.items.push_back(compItem(i, std::move(layers)));
    }
    EXPECT_FALSE(compHasSound(p, ObjectId{1}, 0));
    EXPECT_FALSE(compHasPicture(p, ObjectId{1}, 0));
    FootageData withSound = clip(5);
    withSound.audio = true;
    p.items.push_back(footageItem(50, withSound));
    // The footage goes into a member of the loop. Composition 1 holds composition 10, so both
    // answers must turn true: skipping visited compositions may cut repeats but must not hide
    // content.
    p.comp(ObjectId{10})->layers.push_back(compHelpersLayer(LayerKind::Footage, 50));
    EXPECT_TRUE(compHasSound(p, ObjectId{1}, 0));
    EXPECT_TRUE(compHasPicture(p, ObjectId{1}, 0));
}

TEST(FadeAt, NoFadeIsExactlyOne) {
    // The times -1 and 10 lie outside the layer's 0 to 3 s and still give 1. A layer with a fade
    // gives 0 outside its span, so the result cannot serve as a test of whether the layer is
    // active.
    for (double t : {-1.0, 0.0, 0.5, 3.0, 10.0})
        EXPECT_EQ(fadeAt({}, compSeconds(0), compSeconds(3), compSeconds(t), false), 1.0);
    // Negative and NaN fade lengths count as no fade, for picture and sound alike in the negative
    // case and without the NaN spreading into the result.
    EXPECT_EQ(fadeAt({-1, -2, 0, 0}, compSeconds(0), compSeconds(3), compSeconds(1), true), 1.0);
    EXPECT_EQ(fadeAt({std::nan(""), 0, 0, 0}, compSeconds(0), compSeconds(3), compSeconds(0), false), 1.0);
}

TEST(FadeAt, OverlappingFadesShareAShortLayer) {
    // 2 s in and 2 s out on a 3 s layer become 2 s and 1 s.
    const LayerFade fade{2, 2, 0, 0};
    const Time in = compSeconds(10);
    const Time out = compSeconds(13);
    struct Case {
        double t;
        double f;
    };
    // The fade-in keeps its 2 s and the fade-out gets the remaining 3 - 2 = 1 s, so they meet at
    // 12 s with full value. At 12.5 s half of that one second has passed, which gives 0.5. Times
    // outside 10 to 13 s give 0.
    const Case cases[] = {{10, 0}, {11, 0.5}, {12, 1}, {12.5, 0.5}, {13, 0}, {9, 0}, {14, 0}};
    for (const Case& c : cases) EXPECT_NEAR(fadeAt(fade, in, out, compSeconds(c.t), false), c.f, 1e-12) << c.t;
    // The last argument squares the fade, here 0.5 * 0.5 = 0.25. soundGainAt yields the same
    // squared value below.
    EXPECT_NEAR(fadeAt(fade, in, out, compSeconds(11), true), 0.25, 1e-12);
}

TEST(FadeAt, CurvesBendAndAreClamped) {
    const Time in{};
    const Time out = compSeconds(10);
    const double linear = fadeAt({4, 0, 0, 0}, in, out, compSeconds(1), false);
    EXPECT_NEAR(linear, 0.25, 1e-12);
    // The third and fourth fade fields bend the fade-in and the fade-out. Values beyond -1 and 1
    // act like those ends, so 5 equals 1 and -7 equals -1, and NaN acts like 0. In the last check
    // the fade-out starts at 10 - 4 = 6 s, so at 7 s a quarter has elapsed, the same share as in
    // `slow`.
    const double slow = fadeAt({4, 0, 1, 0}, in, out, compSeconds(1), false);
    const double fast = fadeAt({4, 0, -1, 0}, in, out, compSeconds(1), false);
    EXPECT_LT(slow, linear);
    EXPECT_GT(fast, linear);
    EXPECT_EQ(fadeAt({4, 0, 5, 0}, in, out, compSeconds(1), false), slow);
    EXPECT_EQ(fadeAt({4, 0, -7, 0}, in, out, compSeconds(1), false), fast);
    EXPECT_EQ(fadeAt({4, 0, std::nan(""), 0}, in, out, compSeconds(1), false), linear);
    // The fade-out applies the shape to the elapsed share and subtracts it from 1.
    EXPECT_NEAR(fadeAt({0, 4, 0, 1}, in, out, compSeconds(7), false), 1 - slow, 1e-12);
}

TEST(SoundGain, LevelsAndFade) {
    Layer l = compHelpersLayer(LayerKind::Footage);
    l.in = compSeconds(0);
    l.out = compSeconds(10);
    EXPECT_EQ(soundGainAt(l, compSeconds(1)), 1.0);
    // Levels are in decibels, and -96 or lower is cut to exact silence, as is NaN. Just above the
    // floor, at -95.9, the gain must be positive again.
    l.contents.push_back(makeProperty("audio.levels", "", -96.0));
    EXPECT_EQ(soundGainAt(l, compSeconds(1)), 0.0);
    l.contents[0].value = -120.0;
    EXPECT_EQ(soundGainAt(l, compSeconds(1)), 0.0);
    l.contents[0].value = std::nan("");
    EXPECT_EQ(soundGainAt(l, compSeconds(1)), 0.0);
    l.contents[0].value = -95.9;
    EXPECT_GT(soundGainAt(l, compSeconds(1)), 0.0);
    // The gain is 10^(-6 / 20), about 0.501187.
    l.contents[0].value = -6.0;
    EXPECT_NEAR(soundGainAt(l, compSeconds(1)), 0.501187, 1e-6);
    l.contents[0].value = 0.0;
    // At 0 dB the gain is 1, so the result is the fade alone: 1 s of a 2 s fade is 0.5, squared to
    // 0.25.
    l.soundFade = {2, 0, 0, 0};
    EXPECT_NEAR(soundGainAt(l, compSeconds(1)), 0.25, 1e-12);
    l.contents[0].value = Vec2{1, 1};  // not a level: 0 dB
    EXPECT_NEAR(soundGainAt(l, compSeconds(1)), 0.25, 1e-12);
}

TEST(FootageItemOf, SlashesMatchButCaseDoesNot) {
    Project p;
    FootageData a;
    a.path = "C:\\media\\Clip.mov";
    FootageData empty;
    // Item 2 has an empty path, so the search for "" below proves that an empty path matches
    // nothing, not even an equally empty one. ObjectId{} is the answer for no match, and ".."
    // segments are compared as text, not resolved.
    p.items = {compItem(1), footageItem(2, empty), footageItem(3, a)};
    EXPECT_EQ(footageItemOf(p, "C:/media/Clip.mov"), ObjectId{3});
    EXPECT_EQ(footageItemOf(p, "C:\\media\\Clip.mov"), ObjectId{3});
    EXPECT_EQ(footageItemOf(p, "C:/media/clip.mov"), ObjectId{});
    EXPECT_EQ(footageItemOf(p, ""), ObjectId{});
    EXPECT_EQ(footageItemOf(p, "C:/media/../media/Clip.mov"), ObjectId{});
}

TEST(CompUses, NestedAndLoopedProjects) {
    Project p;
    // The nesting is 1 -> 2 -> 3, with 4 pointing at the missing item 99. Use runs downwards only,
    // so 1 uses 3 but 3 does not use 1, and the dangling source simply ends its branch.
    p.items = {compItem(1, {compHelpersLayer(LayerKind::Comp, 2), compHelpersLayer(LayerKind::Solid)}),
               compItem(2, {compHelpersLayer(LayerKind::Comp, 3)}), compItem(3),
               compItem(4, {compHelpersLayer(LayerKind::Comp, 99)})};
    EXPECT_TRUE(compUses(p, ObjectId{1}, ObjectId{1}));
    // Equal ids count as use even when the project has no such composition.
    EXPECT_TRUE(compUses(p, ObjectId{42}, ObjectId{42}));
    EXPECT_TRUE(compUses(p, ObjectId{1}, ObjectId{3}));
    EXPECT_FALSE(compUses(p, ObjectId{3}, ObjectId{1}));
    EXPECT_FALSE(compUses(p, ObjectId{4}, ObjectId{1}));
    EXPECT_FALSE(compUses(p, ObjectId{42}, ObjectId{1}));

    // A hand-edited loop 5 -> 6 -> 5 counts as using anything, so no edit
    // can extend it; the walk ends.
    p.items.push_back(compItem(5, {compHelpersLayer(LayerKind::Comp, 6)}));
    p.items.push_back(compItem(6, {compHelpersLayer(LayerKind::Comp, 5)}));
    EXPECT_TRUE(compUses(p, ObjectId{5}, ObjectId{3}));
    EXPECT_TRUE(compUses(p, ObjectId{6}, ObjectId{1}));
    // Shared nesting without a loop is not one.
    p.items.push_back(compItem(7, {compHelpersLayer(LayerKind::Comp, 2), compHelpersLayer(LayerKind::Comp, 2)}));
    // Composition 7 reaches 2, and through it 3, along two layers. Taking any second visit for a
    // loop would wrongly answer true here; only a composition met again below itself is a loop.
    EXPECT_FALSE(compUses(p, ObjectId{7}, ObjectId{4}));
}

TEST(CompUses, DeepNestingDoesNotExhaustTheStack) {
    // Unlike the sound and picture searches, which stop after 16 levels, compUses has to follow
    // the whole chain. Id 3001 does not exist, so the false answer also needs a walk to the very
    // end.
    constexpr int kDepth = 3000;
    Project p;
    for (int i = 1; i <= kDepth; ++i) {
        std::vector<Layer> layers;
        if (i < kDepth) layers.push_back(compHelpersLayer(LayerKind::Comp, static_cast<std::uint64_t>(i + 1)));
        p.items.push_back(compItem(static_cast<std::uint64_t>(i), std::move(layers)));
    }
    EXPECT_TRUE(compUses(p, ObjectId{1}, ObjectId{kDepth}));
    EXPECT_FALSE(compUses(p, ObjectId{1}, ObjectId{kDepth + 1}));
}

class LayerOrigin : public ::testing::Test {
protected:
    // Fixed metrics make the expected origins independent of fonts. The line height of 120 differs
    // from ascent plus descent, 80 + 20 = 100, so a mix-up of the two would show in the result.
    void SetUp() override {
        setTextMeasurer([](const TextStyle&) {
            TextMetrics m;
            m.width = 400;
            m.ascent = 80;
            m.descent = 20;
            m.lineHeight = 120;
            m.lines = 1;
            return m;
        });
    }
    // An empty function removes the measurer, so later tests do not inherit these metrics.
    void TearDown() override { setTextMeasurer({}); }
};

TEST_F(LayerOrigin, ByKind) {
    Project p;
    p.items.push_back(footageItem(1, clip(5)));
    Layer text = compHelpersLayer(LayerKind::Text);
    // The order matters, since contents[1] is changed below to switch the alignment. With a width
    // of 400, x is 0 for value 0, -200 for 1 and -400 for 2, while y stays at minus half of 100.
    text.contents = {makeProperty("text.source", "", std::string("Hi")),
                     makeProperty("text.align", "", std::int64_t{1})};
    EXPECT_EQ(layerOrigin(p, text, Time{}), (Vec2{-200, -50}));
    text.contents[1].value = std::int64_t{0};
    EXPECT_EQ(layerOrigin(p, text, Time{}), (Vec2{0, -50}));
    text.contents[1].value = std::int64_t{2};
    EXPECT_EQ(layerOrigin(p, text, Time{}), (Vec2{-400, -50}));

    Path path;
    // The smallest x and the smallest y come from different points, so the expected (10, 20) is
    // the corner of the bounds and not a vertex.
    path.v = {{10, 70}, {110, 20}};
    Layer shape = compHelpersLayer(LayerKind::Shape);
    shape.contents = {makeProperty("shape.path", "", path)};
    EXPECT_EQ(layerOrigin(p, shape, Time{}), (Vec2{10, 20}));
    EXPECT_EQ(layerOrigin(p, compHelpersLayer(LayerKind::Polyline3d), Time{}), (Vec2{0, 0}));

    Layer solid = compHelpersLayer(LayerKind::Solid);
    solid.contents = {makeProperty("solid.size", "", Vec2{300, 100})};
    EXPECT_EQ(layerOrigin(p, solid, Time{}), (Vec2{-150, -50}));
    // The null has no size property and still gets an origin of (-50, -50), as a solid of 100 by
    // 100 would.
    EXPECT_EQ(layerOrigin(p, compHelpersLayer(LayerKind::Null), Time{}), (Vec2{-50, -50}));
    EXPECT_EQ(layerOrigin(p, compHelpersLayer(LayerKind::Footage, 1), Time{}), (Vec2{0, 0}));
    EXPECT_EQ(layerOrigin(p, compHelpersLayer(LayerKind::Camera), Time{}), (Vec2{0, 0}));
}

TEST(LayerStreams, MatteCandidatesAndSoundLayers) {
    Project p;
    p.items = {footageItem(1, clip(5)), footageItem(2, sound()), compItem(3)};
    struct Case {
        const char* label;
        Layer layer;
        bool matte;
        bool soundOnly;
    };
    Layer soundStream = compHelpersLayer(LayerKind::Footage, 1);
    soundStream.streams = StreamsSound;
    Layer soundText = compHelpersLayer(LayerKind::Text);
    soundText.streams = StreamsSound;
    // The two flags are not opposites: a null, a camera and a light are neither matte candidates
    // nor sound layers. A text layer set to sound counts as a sound layer although it has no
    // source.
    const Case cases[] = {
        {"video", compHelpersLayer(LayerKind::Footage, 1), true, false},
        {"sound file", compHelpersLayer(LayerKind::Footage, 2), false, true},
        {"missing source", compHelpersLayer(LayerKind::Footage, 9), true, false},
        {"sound stream", soundStream, false, true},
        {"text set to sound", soundText, false, true},
        {"comp", compHelpersLayer(LayerKind::Comp, 3), true, false},
        {"null", compHelpersLayer(LayerKind::Null), false, false},
        {"camera", compHelpersLayer(LayerKind::Camera), false, false},
        {"light", compHelpersLayer(LayerKind::Light), false, false},
        {"solid", compHelpersLayer(LayerKind::Solid), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(hasMattePicture(p, c.layer), c.matte);
        EXPECT_EQ(isSoundLayer(p, c.layer), c.soundOnly);
    }
}

}  // namespace
}  // namespace oxle::core
