/*
 * Checks how many pixels a layer measures, and how shape and star outlines, property id tests and
 * SVG completion behave at their edges. The helpers build bare layers with a kind and just the
 * contents a case names, so whatever a case leaves out exercises the fallback for a missing
 * property. Footage finds its item in the project through the source id. Registered modifiers and
 * the text measurer outlive a single test, which is why the text fixture resets the measurer.
 */
#include "core/eval/layer_size.h"

#include "core/catalogue/effect_catalogue.h"
#include "core/model/modifiers.h"
#include "core/eval/property_eval.h"
#include "core/eval/text_hooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace oxle::core {
namespace {

constexpr double kPi = std::numbers::pi;

Layer layerOf(LayerKind kind, std::vector<Property> contents = {}) {
    Layer l;
    l.kind = kind;
    l.contents = std::move(contents);
    return l;
}

Item layerSizeFootageItem(std::uint64_t id, std::string path, bool video, std::int32_t w = 640, std::int32_t h = 480) {
    FootageData f;
    f.path = std::move(path);
    f.video = video;
    f.width = w;
    f.height = h;
    return {ObjectId{id}, "f", {}, f};
}

TEST(ItemSize, ByKind) {
    CompData comp;
    comp.width = 1280;
    comp.height = 720;
    EXPECT_EQ(itemSize({ObjectId{1}, "", {}, comp}), (Vec2{1280, 720}));
    EXPECT_EQ(itemSize(layerSizeFootageItem(2, "a.mov", true, 320, 200)), (Vec2{320, 200}));
    SolidData solid;
    solid.width = 50;
    solid.height = 60;
    EXPECT_EQ(itemSize({ObjectId{3}, "", {}, solid}), (Vec2{50, 60}));
    EXPECT_EQ(itemSize({ObjectId{4}, "", {}, FolderData{}}), (Vec2{0, 0}));
}

TEST(LayerSize, ByKindWithFallbacks) {
    Project project;
    project.items.push_back(layerSizeFootageItem(5, "clip.mov", true, 640, 480));
    project.items.push_back({ObjectId{6}, "folder", {}, FolderData{}});

    struct Case {
        const char* label;
        Layer layer;
        Vec2 size;
    };
    Layer footage = layerOf(LayerKind::Footage);
    footage.source = ObjectId{5};
    // Id 99 matches no item, while id 6 matches one without a picture, so the two zero sizes have
    // different causes.
    Layer deleted = footage;
    deleted.source = ObjectId{99};
    Layer folder = footage;
    folder.source = ObjectId{6};
    // Worked sizes: the torus spans 2 * (200 + 70) = 540 both ways. A capsule is 2 * 100 = 200
    // wide and at least as tall, so height 150 grows to 200 while 300 stays. A cube width of -10
    // becomes 0 and the absent height 400. Shape index 9 still measures by radius, 2 * 10 = 20,
    // but an index stored as a double is ignored and gives a cube. A particle width of the wrong
    // type falls back to 1920, whereas NaN becomes 0.
    const Case cases[] = {
        {"footage", footage, {640, 480}},
        {"deleted source", deleted, {0, 0}},
        {"folder source", folder, {0, 0}},
        {"solid", layerOf(LayerKind::Solid, {makeProperty("solid.size", "", Vec2{30, 40})}), {30, 40}},
        {"solid without size", layerOf(LayerKind::Solid), {0, 0}},
        {"null", layerOf(LayerKind::Null), {100, 100}},
        {"camera", layerOf(LayerKind::Camera), {0, 0}},
        {"light", layerOf(LayerKind::Light), {0, 0}},
        {"star", layerOf(LayerKind::Star, {makeProperty("shape.size", "", Vec2{70, 80})}), {70, 80}},
        {"rectangle with a number size", layerOf(LayerKind::Rectangle, {makeProperty("shape.size", "", 5.0)}), {0, 0}},
        {"model 0", layerOf(LayerKind::Model, {makeProperty("model.size", "", 0.0)}), {600, 600}},
        {"model -5", layerOf(LayerKind::Model, {makeProperty("model.size", "", -5.0)}), {600, 600}},
        {"model 250", layerOf(LayerKind::Model, {makeProperty("model.size", "", 250.0)}), {250, 250}},
        {"model missing", layerOf(LayerKind::Model), {600, 600}},
        {"model wrong type", layerOf(LayerKind::Model, {makeProperty("model.size", "", Vec2{1, 2})}), {600, 600}},
        {"torus",
         layerOf(LayerKind::Primitive,
                 {makeProperty("geometry.shape", "", std::int64_t{4}), makeProperty("geometry.radius", "", 200.0),
                  makeProperty("geometry.tubeRadius", "", 70.0)}),
         {540, 540}},
        {"capsule short",
         layerOf(LayerKind::Primitive,
                 {makeProperty("geometry.shape", "", std::int64_t{5}), makeProperty("geometry.radius", "", 100.0),
                  makeProperty("geometry.height", "", 150.0)}),
         {200, 200}},
        {"capsule tall",
         layerOf(LayerKind::Primitive,
                 {makeProperty("geometry.shape", "", std::int64_t{5}), makeProperty("geometry.radius", "", 100.0),
                  makeProperty("geometry.height", "", 300.0)}),
         {200, 300}},
        {"cube negative width", layerOf(LayerKind::Primitive, {makeProperty("geometry.width", "", -10.0)}), {0, 400}},
        {"sphere", layerOf(LayerKind::Primitive, {makeProperty("geometry.shape", "", std::int64_t{1})}), {400, 400}},
        {"cone", layerOf(LayerKind::Primitive, {makeProperty("geometry.shape", "", std::int64_t{3})}), {400, 400}},
        {"index above the menu",
         layerOf(LayerKind::Primitive,
                 {makeProperty("geometry.shape", "", std::int64_t{9}), makeProperty("geometry.radius", "", 10.0)}),
         {20, 400}},
        {"shape index of the wrong type is a cube",
         layerOf(LayerKind::Primitive,
                 {makeProperty("geometry.shape", "", 1.0), makeProperty("geometry.width", "", 30.0)}),
         {30, 400}},
        {"particles default", layerOf(LayerKind::Particles), {1920, 1080}},
        {"particles width as a point",
         layerOf(LayerKind::Particles, {makeProperty("particles.space.width", "", Vec2{5, 5}),
                                        makeProperty("particles.space.height", "", 300.0)}),
         {1920, 300}},
        {"particles NaN width",
         layerOf(LayerKind::Particles, {makeProperty("particles.space.width", "", std::nan(""))}),
         {0, 1080}},
        {"unknown kind", layerOf(static_cast<LayerKind>(99)), {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(layerSize(project, c.layer, Time{}), c.size);
    }
}

// The point scale a modifier receives depends on its property: the anchor point is measured
// against the layer, 200 by 100, and the position against the composition, 1000 by 500. The y part
// arrives negated in both.
TEST(LayerSize, LayerSpacePointModifiersMeasureAgainstTheLayer) {
    // Static storage lets the lambda write here without a capture. The value survives between
    // calls, but the two expected scales differ, so a second call that missed the modifier would
    // fail on the old value.
    static thread_local Vec2 seen;
    setExternalModifier("c8size.capture", [](const Modifier&, const Property&, Value v, const ModifierTime& c) {
        seen = c.pointScale;
        return v;
    });
    Project project;
    CompData comp;
    comp.width = 1000;
    comp.height = 500;
    Layer solid = layerOf(LayerKind::Solid, {makeProperty("solid.size", "", Vec2{200, 100})});
    // Set the id before the layer is copied into the composition, and fill the composition before
    // it is copied into the item; later changes to these locals would not reach the project.
    solid.id = ObjectId{2};
    comp.layers = {solid};
    project.items.push_back({ObjectId{1}, "comp", {}, comp});
    Modifier capture;
    capture.type = "c8size.capture";

    Property anchor = makeProperty("transform.anchorPoint", "", Vec2{});
    anchor.modifiers = {capture};
    (void)withModifiers(project, {ObjectId{1}, ObjectId{2}, {}, anchor.match}, anchor, Time{}, Vec2{});
    EXPECT_EQ(seen, (Vec2{200, -100}));

    Property position = makeProperty("transform.position", "", Vec2{});
    position.modifiers = {capture};
    (void)withModifiers(project, {ObjectId{1}, ObjectId{2}, {}, position.match}, position, Time{}, Vec2{});
    EXPECT_EQ(seen, (Vec2{1000, -500}));
}

// The measurer lives outside the test object, so a fake left in place would go on measuring text
// for later tests. TearDown also runs after a failed assertion, unlike a reset at the end of the
// test body.
class TextSize : public ::testing::Test {
protected:
    void TearDown() override { setTextMeasurer({}); }
};

TEST_F(TextSize, HeightAddsLineAdvancesBetweenLines) {
    // Height is ascent plus descent plus one line advance per further line: 80 + 20 + 120 = 220
    // for two lines, 80 + 20 = 100 for one. Multiplying lines by line height would give 240 and
    // 120.
    setTextMeasurer([](const TextStyle& style) {
        TextMetrics m;
        m.width = 300;
        m.ascent = 80;
        m.descent = 20;
        m.lineHeight = 120;
        m.lines = style.text.find('\n') == std::string::npos ? 1 : 2;
        return m;
    });
    const Project project;
    Layer two = layerOf(LayerKind::Text, {makeProperty("text.source", "", std::string("one\ntwo"))});
    EXPECT_EQ(layerSize(project, two, Time{}), (Vec2{300, 220}));
    Layer one = layerOf(LayerKind::Text, {makeProperty("text.source", "", std::string("one"))});
    EXPECT_EQ(layerSize(project, one, Time{}), (Vec2{300, 100}));
}

// A 100 by 50 rectangle, set off from the origin so that the largest coordinates, 110 by 70,
// cannot pass for the extent.
Path squarePath() {
    Path p;
    p.closed = true;
    p.v = {{10, 20}, {110, 20}, {110, 70}, {10, 70}};
    return p;
}

TEST(LayerPath, SmoothKeepsPositionsAndSizeFollowsBounds) {
    const Project project;
    Layer shape = layerOf(LayerKind::Shape, {makeProperty("shape.path", "", squarePath())});
    EXPECT_EQ(layerPath(shape, Time{}), squarePath());
    EXPECT_EQ(layerSize(project, shape, Time{}), (Vec2{100, 50}));

    shape.contents.push_back(makeProperty("shape.smooth", "", true));
    const Path smooth = layerPath(shape, Time{});
    ASSERT_EQ(smooth.v.size(), 4u);
    EXPECT_TRUE(smooth.closed);
    // Smoothing must not move a vertex. The tangent values are left open; one that is not zero
    // shows the switch took effect.
    bool anyTangent = false;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(smooth.v[i].x, squarePath().v[i].x);
        EXPECT_EQ(smooth.v[i].y, squarePath().v[i].y);
        anyTangent = anyTangent || smooth.v[i].outX != 0 || smooth.v[i].outY != 0;
    }
    EXPECT_TRUE(anyTangent);

    // No vertices means no minimum or maximum, so an empty path needs zero as its own answer. A
    // number in the path property reads as an empty path.
    Layer empty = layerOf(LayerKind::Shape, {makeProperty("shape.path", "", Path{})});
    EXPECT_EQ(layerSize(project, empty, Time{}), (Vec2{0, 0}));
    Layer wrongType = layerOf(LayerKind::Polyline3d, {makeProperty("shape.path", "", 3.0)});
    EXPECT_EQ(layerPath(wrongType, Time{}), Path{});
    EXPECT_EQ(layerSize(project, wrongType, Time{}), (Vec2{0, 0}));
}

// The default half axes, 100 in x and 50 in y, are unequal so that a mix-up of the two shows.
Layer star(std::vector<Property> settings, Vec2 size = {200, 100}) {
    settings.push_back(makeProperty("shape.size", "", size));
    return layerOf(LayerKind::Star, std::move(settings));
}

TEST(StarPath, PointCountIsRoundedAndLimited) {
    struct Case {
        const char* label;
        std::vector<Property> settings;
        std::size_t vertices;
    };
    // A star has two vertices per point, a tip and a notch. 7.5 rounds up to 8 points and gives
    // 16; 1000 and infinity are held at 200 points and give 400. An absent count and NaN end at 3
    // points, while a value of the wrong type becomes 5.
    const Case cases[] = {
        {"2.5 points", {makeProperty("shape.starPoints", "", 2.5)}, 6},
        {"7.5 points", {makeProperty("shape.starPoints", "", 7.5)}, 16},
        {"1000 points", {makeProperty("shape.starPoints", "", 1000.0)}, 400},
        {"missing", {}, 6},
        {"wrong type takes 5", {makeProperty("shape.starPoints", "", std::string("x"))}, 10},
        {"NaN", {makeProperty("shape.starPoints", "", std::nan(""))}, 6},
        {"infinite", {makeProperty("shape.starPoints", "", INFINITY)}, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<Property> settings = c.settings;
        settings.push_back(makeProperty("shape.starInnerRadius", "", 50.0));
        const Path p = starPath(star(settings), Time{});
        EXPECT_TRUE(p.closed);
        EXPECT_EQ(p.v.size(), c.vertices);
    }
}

TEST(StarPath, SharpStarCorners) {
    const Path p = starPath(
        star({makeProperty("shape.starPoints", "", 5.0), makeProperty("shape.starInnerRadius", "", 40.0)}), Time{});
    ASSERT_EQ(p.v.size(), 10u);
    for (const PathVertex& v : p.v) {
        EXPECT_EQ(v.inX, 0);
        EXPECT_EQ(v.inY, 0);
        EXPECT_EQ(v.outX, 0);
        EXPECT_EQ(v.outY, 0);
        EXPECT_EQ(v.z, 0);
    }
    EXPECT_NEAR(p.v[0].x, 0, 1e-12);
    EXPECT_NEAR(p.v[0].y, -50, 1e-12);
    // The first notch lies 36 degrees on from the top tip at -90. At -54 degrees and 40 percent of
    // the half axes it sits near (23.51, -16.18).
    const double theta = -kPi / 2 + kPi / 5;
    EXPECT_NEAR(p.v[1].x, 0.4 * 100 * std::cos(theta), 1e-12);
    EXPECT_NEAR(p.v[1].y, 0.4 * 50 * std::sin(theta), 1e-12);
}

TEST(StarPath, InnerRadiusIsClamped) {
    const Path outer = starPath(
        star({makeProperty("shape.starPoints", "", 4.0), makeProperty("shape.starInnerRadius", "", 150.0)}), Time{});
    ASSERT_EQ(outer.v.size(), 8u);
    // 150 percent is held at 100, so the notches lie on the same ellipse as the tips.
    for (const PathVertex& v : outer.v) EXPECT_NEAR(v.x * v.x / 1e4 + v.y * v.y / 2500, 1, 1e-12);

    const Path centre = starPath(
        star({makeProperty("shape.starPoints", "", 4.0), makeProperty("shape.starInnerRadius", "", -10.0)}), Time{});
    ASSERT_EQ(centre.v.size(), 8u);
    // -10 is held at 0, which puts the notches, at odd indices, on the centre. A zero of either
    // sign passes the exact comparison.
    for (std::size_t i = 1; i < 8; i += 2) {
        EXPECT_EQ(centre.v[i].x, 0);
        EXPECT_EQ(centre.v[i].y, 0);
    }
}

// Without extent the corners fall on one spot and merge into a single vertex. Rounding is
// requested too: dividing by a zero side length would give NaN, which the comparisons reject.
TEST(StarPath, ZeroSizeIsOneVertexAtTheOrigin) {
    const Path p = starPath(
        star({makeProperty("shape.starPoints", "", 5.0), makeProperty("shape.starOuterRound", "", 50.0)}, {0, 0}),
        Time{});
    EXPECT_TRUE(p.closed);
    ASSERT_EQ(p.v.size(), 1u);
    EXPECT_EQ(p.v[0].x, 0);
    EXPECT_EQ(p.v[0].y, 0);
}

TEST(StarPath, FullyRoundPointsMergeOnTheNotches) {
    const Path p =
        starPath(star({makeProperty("shape.starPoints", "", 5.0), makeProperty("shape.starInnerRadius", "", 50.0),
                       makeProperty("shape.starOuterRound", "", 100.0), makeProperty("shape.starInnerRound", "", 0.0)},
                      {200, 200}),
                 Time{});
    // The arcs use up the sides completely: five arc middles plus five notches where neighbouring
    // arcs share an end make 10. The order is shifted by one against the sharp star, so here the
    // even indices are the notches.
    ASSERT_EQ(p.v.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const PathVertex& v = p.v[i];
        // Distance from the centre is a usable measure because both half axes are 100.
        const double r = std::hypot(v.x, v.y);
        if (i % 2 == 0) {
            // A notch: on the inner circle, where one point's arc ends and the next begins.
            EXPECT_NEAR(r, 50, 1e-9);
            EXPECT_GT(std::hypot(v.inX, v.inY), 1);
            EXPECT_GT(std::hypot(v.outX, v.outY), 1);
        } else {
            // The middle of a point's arc: inside the tip, outside the notches,
            // with opposite tangents of equal length.
            EXPECT_GT(r, 50);
            EXPECT_LT(r, 100);
            EXPECT_NEAR(v.inX, -v.outX, 1e-9);
            EXPECT_NEAR(v.inY, -v.outY, 1e-9);
        }
    }
    // Vertex 1 is the middle of the top point's arc.
    EXPECT_NEAR(p.v[1].x, 0, 1e-9);
    EXPECT_LT(p.v[1].y, 0);
}

TEST(StarPath, RoundedNotchesGiveArcsOnBothSides) {
    const Path p =
        starPath(star({makeProperty("shape.starPoints", "", 6.0), makeProperty("shape.starInnerRadius", "", 60.0),
                       makeProperty("shape.starOuterRound", "", 30.0), makeProperty("shape.starInnerRound", "", 30.0)}),
                 Time{});
    // Every corner is cut on both sides: two or three vertices each, nothing merges.
    EXPECT_GE(p.v.size(), 24u);
    // Six tips and six notches are 12 corners, so two vertices each make 24 and three each make
    // 36.
    EXPECT_LE(p.v.size(), 36u);
    for (std::size_t i = 0; i + 1 < p.v.size(); ++i) {
        EXPECT_FALSE(std::abs(p.v[i].x - p.v[i + 1].x) < 1e-7 && std::abs(p.v[i].y - p.v[i + 1].y) < 1e-7);
    }
}

TEST(LayerPredicates, PropertyIdsAndPaths) {
    EXPECT_TRUE(isGeometryProperty("geometry.depth"));
    EXPECT_TRUE(isGeometryProperty("geometry."));
    EXPECT_FALSE(isGeometryProperty("geometry"));
    EXPECT_FALSE(isGeometryProperty("material.geometry.x"));

    EXPECT_TRUE(isGradientProperty("particles.color.gradient"));
    EXPECT_TRUE(isGradientProperty("material.gradient"));
    EXPECT_TRUE(isGradientProperty("shape.strokeGradient"));
    EXPECT_FALSE(isGradientProperty("transform.position"));
    for (const EffectDesc& e : builtinEffects()) {
        for (const EffectParamDesc& p : e.params) {
            // The predicate sees just the id, so a descriptor is checked where looking up its id
            // leads back to that very object. p must stay a reference: the address of a copy would
            // never match and the check would be skipped silently.
            if (findEffectParam(p.id) == &p) { EXPECT_EQ(isGradientProperty(p.id), p.gradient) << p.id; }
        }
    }

    EXPECT_TRUE(isSvgStyleProperty("shape.fillColor"));
    EXPECT_FALSE(isSvgStyleProperty("svg.originalColor"));

    struct Case {
        const char* path;
        bool svg;
    };
    // The ending is matched with its dot, in either case, and at the very end of the path, so
    // .svgz and a trailing slash fail.
    const Case cases[] = {{"logo.SVG", true},      {"a.b.svg", true},     {"/x/Drawing.sVg", true}, {"svg", false},
                          {"drawing.svgz", false}, {"drawing.sv", false}, {"folder.svg/", false},   {".svg", true}};
    for (const Case& c : cases) EXPECT_EQ(isSvgPath(c.path), c.svg) << c.path;
}

TEST(EnsureSvgGeometry, CompletesAnSvgStillOnce) {
    Project project;
    project.items.push_back(layerSizeFootageItem(1, "/art/Logo.SVG", false));
    project.items.push_back(layerSizeFootageItem(2, "/art/movie.svg", true));
    project.items.push_back(layerSizeFootageItem(3, "/art/photo.png", false));
    // The shape properties have to go, but the audio level between them must survive and stay
    // ahead of the geometry that is added.
    Layer layer =
        layerOf(LayerKind::Footage, {makeProperty("shape.fill", "", true), makeProperty("audio.levels", "", 0.0),
                                     makeProperty("shape.strokeWidth", "", 2.0)});
    layer.source = ObjectId{1};

    ensureSvgGeometry(project, layer);
    EXPECT_EQ(layer.contents.front().match, "audio.levels");
    EXPECT_EQ(layer.contentsProperty("shape.fill"), nullptr);
    EXPECT_EQ(layer.contentsProperty("shape.strokeWidth"), nullptr);
    for (const char* id : {"svg.originalColor", "shape.fillColor", "geometry.depth", "physics.bodyType"})
        EXPECT_NE(layer.contentsProperty(id), nullptr) << id;
    EXPECT_FALSE(layer.material.empty());
    EXPECT_NE(layer.materialProperty("material.separateEdge"), nullptr);

    // A second run on a completed layer must change nothing, so that no property is added twice.
    const Layer first = layer;
    ensureSvgGeometry(project, layer);
    EXPECT_EQ(layer, first);

    // A movie with an SVG name, a PNG still and a missing item are left alone. The surviving
    // shape.fill shows that a refused layer does not lose its shape properties either.
    for (std::uint64_t source : {2u, 3u, 99u}) {
        Layer other = layerOf(LayerKind::Footage, {makeProperty("shape.fill", "", true)});
        other.source = ObjectId{source};
        const Layer before = other;
        ensureSvgGeometry(project, other);
        EXPECT_EQ(other, before) << source;
    }
    // The source is the SVG item itself, so the layer kind alone rules this one out.
    Layer solid = layerOf(LayerKind::Solid);
    solid.source = ObjectId{1};
    const Layer solidBefore = solid;
    ensureSvgGeometry(project, solid);
    EXPECT_EQ(solid, solidBefore);
}

}  // namespace
}  // namespace oxle::core
