/*
 * Checks how a layer's contents become a SceneLayer: footage frames, shape style, 3D contents,
 * particle systems and joint lines, and then the particle positions themselves. The scene tests
 * build a Project with one composition, evaluate one layer by id and compare the record, mostly
 * through tables that mix absent, out-of-range and wrongly typed properties. Two rules recur: a
 * number out of range is clamped, and a value of the wrong type counts as absent, so the default
 * holds. The position tests skip the project and feed SceneParticles records straight to
 * particlePoint and particlePoints, which must agree exactly.
 */
#include "core/eval/scene_contents.h"

#include "core/eval/particles.h"
#include "base/parallel.h"
#include "scene_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace oxle::core {
namespace {

using namespace scene_fixture;

// The ten seconds from zero cover every time the tests evaluate at, so a result of SceneKind::none
// comes from the contents and not from a layer that is out of its span.
Layer sceneContentsLayerOf(LayerKind kind, std::uint64_t id, std::vector<Property> contents = {}) {
    Layer layer;
    layer.id = ObjectId{id};
    layer.kind = kind;
    layer.in = Time{0};
    layer.out = Time{10 * kSecond};
    layer.contents = std::move(contents);
    return layer;
}

void addComp(Project& project, std::vector<Layer> layers) {
    CompData comp;
    comp.width = 1920;
    comp.height = 1080;
    comp.layers = std::move(layers);
    project.items.push_back(Item{kComp, "Comp", ObjectId{}, comp});
}

// The project is destroyed on return while callers go on reading shape, tube, primitive and
// particles from the result, so a SceneLayer must not point into the project it was evaluated
// from.
SceneLayer evaluateOne(const Layer& layer, Time t = Time{}) {
    Project project;
    addComp(project, {layer});
    return evaluateLayer(project, layer.id, t);
}

Path line(Vec2 a, Vec2 b) {
    Path path;
    // All values after x and y are zero, which makes the segment straight, so the expected layer
    // size is just the box around the two points.
    path.v = {PathVertex{a.x, a.y, 0, 0, 0, 0, 0}, PathVertex{b.x, b.y, 0, 0, 0, 0, 0}};
    return path;
}

// --- Footage -------------------------------------------------------------

Item sceneContentsFootageItem(bool video, bool audioOnly = false) {
    FootageData footage;
    footage.path = "/media/picture.svg";
    footage.video = video;
    footage.audioOnly = audioOnly;
    // 24 frames a second for two seconds gives 48 frames, numbered 0 to 47; the frame tests depend
    // on both numbers. The item's id 9 is the one sceneContentsFootageLayer uses as its source.
    footage.rate = FrameRate{24, 1};
    footage.duration = Time{2 * kSecond};
    return Item{ObjectId{9}, "picture", ObjectId{}, footage};
}

Layer sceneContentsFootageLayer(std::vector<Property> contents = {}) {
    Layer layer = sceneContentsLayerOf(LayerKind::Footage, 2, std::move(contents));
    layer.source = ObjectId{9};
    return layer;
}

EffectInstance retime(std::vector<Property> params, bool enabled = true) {
    EffectInstance e;
    e.id = ObjectId{30};
    e.effect = "oxle.retime";
    e.enabled = enabled;
    e.params = std::move(params);
    return e;
}

TEST(SceneContentsFootage, SourceChecksRetimeSwitchesAndRecolor) {
    struct Case {
        const char* label;
        bool video;
        bool audioOnly;
        std::uint8_t streams;
        std::vector<Property> contents;
        std::vector<EffectInstance> effects;
        SceneKind kind;
        std::int32_t interpolation;
        bool skipDuplicates;
        bool recolor;
    };
    // Recolouring needs this flag present and false as well as a still picture. A fill colour
    // alone changes nothing, as the row with only fillColor shows, and video ignores both.
    const Property originalOff = property("svg.originalColor", false);
    const Property fillColor = property("shape.fillColor", Color{0, 1, 0, 1});
    const std::vector<Case> cases = {
        {"sound-only footage", true, true, 0, {}, {}, SceneKind::none, 0, false, false},
        {"sound-only layer", true, false, StreamsSound, {}, {}, SceneKind::none, 0, false, false},
        {"interpolation clamped to 2",
         true,
         false,
         0,
         {},
         {retime({property("time.interpolation", std::int64_t{3}), property("time.skipDuplicates", true)})},
         SceneKind::footage,
         2,
         true,
         false},
        {"interpolation of another type counts as absent",
         true,
         false,
         0,
         {},
         {retime({property("time.interpolation", 1.0), property("time.skipDuplicates", 1.0)})},
         SceneKind::footage,
         0,
         false,
         false},
        {"disabled retime effect",
         true,
         false,
         0,
         {},
         {retime({property("time.interpolation", std::int64_t{1})}, false)},
         SceneKind::footage,
         0,
         false,
         false},
        {"still picture drawn in its own colours",
         false,
         false,
         0,
         {fillColor},
         {},
         SceneKind::footage,
         0,
         false,
         false},
        {"still picture recoloured", false, false, 0, {originalOff, fillColor}, {}, SceneKind::footage, 0, false, true},
        {"video is never recoloured",
         true,
         false,
         0,
         {originalOff, fillColor},
         {},
         SceneKind::footage,
         0,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Project project;
        project.items.push_back(sceneContentsFootageItem(c.video, c.audioOnly));
        Layer layer = sceneContentsFootageLayer(c.contents);
        layer.streams = c.streams;
        layer.effects = c.effects;
        addComp(project, {layer});
        const SceneLayer s = evaluateLayer(project, layer.id);
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.interpolation, c.interpolation);
        EXPECT_EQ(s.skipDuplicates, c.skipDuplicates);
        EXPECT_EQ(s.recolor, c.recolor);
        // The shape record is read only where recolouring is expected; the other rows make no
        // claim that it exists.
        if (c.recolor) { EXPECT_EQ(s.shape->fillColor, (Color{0, 1, 0, 1})); }
    }
}

TEST(SceneContentsFootage, ClipStartsAtTheSourceInAndTheLastFrameHasNoBlend) {
    // 48 frames played at normal speed from half a second in: source time =
    // composition time + 0.5 s.
    struct Case {
        double sourceFrames;
        std::int64_t frame;
        double blend;
    };
    // Frame 47 is the last one, so 47.6 has no next frame to blend with and its blend is 0 rather
    // than 0.6. Position 72 lies at three seconds of a two-second source and holds on frame 47.
    const std::vector<Case> cases = {{12.25, 12, 0.25}, {47.6, 47, 0}, {72, 47, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sourceFrames);
        Project project;
        project.items.push_back(sceneContentsFootageItem(true));
        Layer layer = sceneContentsFootageLayer();
        layer.sourceIn = Time{kSecond / 2};
        // The out point of 10.5 s is far past the end of the media, so clipLast is 47 from the
        // source length. The in point gives clipFirst: 0.5 s times 24 is 12.
        layer.sourceOut = layer.sourceIn + Time{10 * kSecond};
        addComp(project, {layer});
        // Turns a source frame back into composition time: 12.25 / 24 - 0.5 is about 0.0104 s.
        // Rounding to whole ticks shifts the position slightly, hence the tolerance on the blend.
        const Time t{std::llround((c.sourceFrames / 24 - 0.5) * kSecond)};
        const SceneLayer s = evaluateLayer(project, layer.id, t);
        EXPECT_EQ(s.frame, c.frame);
        EXPECT_NEAR(s.frameBlend, c.blend, 1e-6);
        EXPECT_EQ(s.clipFirst, 12);
        EXPECT_EQ(s.clipLast, 47);
    }
}

// --- Shapes --------------------------------------------------------------

TEST(SceneContentsShape, StyleDefaultsClampsAndGradient) {
    const std::string gradient = "0 1 0 0 1;1 0 0 1 1";
    // Nearly every property here is out of range or of an unexpected type, so one evaluation
    // covers many rules. Properties left out, such as the gap length and line style, show their
    // defaults of 15 and 0.
    Layer shape = sceneContentsLayerOf(
        LayerKind::Shape, 2,
        {property("shape.path", line({10, 20}, {110, 70})), property("shape.stroke", true),
         property("shape.strokeWidth", -4.0), property("shape.lineCap", std::int64_t{7}),
         property("shape.dashLength", -1.0), property("trim.start", 25.0), property("trim.end", 150.0),
         property("trim.offset", -90.0), property("shape.strokeColorMode", std::int64_t{1}),
         property("shape.strokeGradient", gradient), property("shape.fill", 1.0)});
    const SceneLayer s = evaluateOne(shape);
    EXPECT_EQ(s.kind, SceneKind::path);
    // The size comes from the path's bounds and not from its distance to zero: 110 - 10 by 70 -
    // 20.
    EXPECT_EQ(s.size, (Vec2{100, 50}));
    EXPECT_TRUE(s.shape->fill);  // a number is not a flag: the default holds
    EXPECT_TRUE(s.shape->stroke);
    EXPECT_EQ(s.shape->strokeWidth, 0);
    EXPECT_EQ(s.shape->lineCap, 2);
    EXPECT_EQ(s.shape->lineStyle, 0);
    EXPECT_EQ(s.shape->dashLength, 0);
    EXPECT_EQ(s.shape->gapLength, 15);
    // Trim start and end are percentages stored as fractions, so 25 becomes 0.25 and 150 is
    // clamped to 1. The offset is an angle stored in turns: -90 / 360 is -0.25, and it keeps its
    // sign.
    EXPECT_DOUBLE_EQ(s.shape->trimStart, 0.25);
    EXPECT_DOUBLE_EQ(s.shape->trimEnd, 1);
    EXPECT_DOUBLE_EQ(s.shape->trimOffset, -0.25);
    // Both sides go through parseGradient, so this shows that the text reaches the parser
    // unchanged, not that the parser reads it correctly.
    EXPECT_EQ(s.shape->strokeGradient, parseGradient(gradient));

    // The stroke gradient belongs to shape layers only.
    Layer rect = shape;
    rect.kind = LayerKind::Rectangle;
    EXPECT_TRUE(evaluateOne(rect).shape->strokeGradient.empty());
}

// --- 3D contents ---------------------------------------------------------

TEST(SceneContents3D, PolylineModelAndPrimitive) {
    const SceneLayer tube = evaluateOne(sceneContentsLayerOf(
        LayerKind::Polyline3d, 2, {property("shape.path", line({0, 0}, {300, 40})), property("trim.end", 50.0)}));
    EXPECT_EQ(tube.kind, SceneKind::polyline3d);
    EXPECT_EQ(tube.tube->lineCap, 1);  // not 0 as for shapes
    EXPECT_EQ(tube.tube->thickness, 50);
    EXPECT_DOUBLE_EQ(tube.tube->trimEnd, 0.5);
    EXPECT_EQ(tube.tube->path.v.size(), 2u);
    EXPECT_EQ(tube.size, (Vec2{300, 40}));
    EXPECT_EQ(evaluateOne(sceneContentsLayerOf(LayerKind::Shape, 2, {property("shape.path", line({0, 0}, {1, 1}))}))
                  .shape->lineCap,
              0);

    // The size is evaluated even when nothing is drawn: the row without a file still reports 100.
    // An absent size gives 600 and a negative one gives 0.
    struct ModelCase {
        const char* label;
        std::vector<Property> contents;
        SceneKind kind;
        double size;
    };
    const std::vector<ModelCase> models = {
        {"no file draws nothing", {property("model.size", 100.0)}, SceneKind::none, 100},
        {"empty file draws nothing", {property("model.file", std::string())}, SceneKind::none, 600},
        {"file and negative size",
         {property("model.file", std::string("/m/bot.glb")), property("model.size", -5.0)},
         SceneKind::model,
         0},
    };
    for (const ModelCase& c : models) {
        SCOPED_TRACE(c.label);
        const SceneLayer m = evaluateOne(sceneContentsLayerOf(LayerKind::Model, 2, c.contents));
        EXPECT_EQ(m.kind, c.kind);
        EXPECT_EQ(m.modelSize, c.size);
    }

    // Shape 9 is clamped to the last index, 6, and width -1 to 0, while the absent height and tube
    // radius take 400 and 70. Segments end up between 3 and 256: 2.7 gives 3 and, below, 1000
    // gives 256.
    const SceneLayer p =
        evaluateOne(sceneContentsLayerOf(LayerKind::Primitive, 2,
                                         {property("geometry.shape", std::int64_t{9}), property("geometry.width", -1.0),
                                          property("geometry.segments", 2.7), property("geometry.radius", 30.0)}));
    EXPECT_EQ(p.kind, SceneKind::primitive);
    EXPECT_EQ(p.primitive->shape, 6);
    EXPECT_EQ(p.primitive->width, 0);
    EXPECT_EQ(p.primitive->height, 400);
    EXPECT_EQ(p.primitive->segments, 3);
    EXPECT_EQ(p.primitive->radius, 30);
    EXPECT_EQ(p.primitive->tubeRadius, 70);
    const SceneLayer fine = evaluateOne(sceneContentsLayerOf(
        LayerKind::Primitive, 2, {property("geometry.segments", 1000.0), property("geometry.shape", 2.0)}));
    EXPECT_EQ(fine.primitive->segments, 256);
    EXPECT_EQ(fine.primitive->shape, 0);  // a number is not a menu index
}

// --- Particle systems ----------------------------------------------------

TEST(SceneContentsParticles, MembersClampsAndTime) {
    struct Case {
        const char* label;
        std::vector<Property> contents;
        std::int32_t count;
        double glowIntensity;
        double glowSize;
        double turbulenceSize;
        std::int32_t seed;
        bool gradient;
    };
    const std::string stops = "0 1 1 1 1;1 0 0 0 1";
    // An intensity counts only while the glow is on: switched on without a value it is 1, and the
    // last row's 3.0 without the switch stays 0. Seeds lose their fraction and stop at zero, so
    // 7.9 gives 7 and -9 gives 0. Glow size has a floor of 2 and turbulence size a floor of 1.
    const std::vector<Case> cases = {
        {"defaults", {}, 300, 0, 64, 400, 1, false},
        {"too many particles, glow on, tiny glow",
         {property("particles.count", 250000.0), property("particles.glow", true), property("particles.glowSize", 1.0)},
         100000,
         1,
         2,
         400,
         1,
         false},
        {"negative count and seed, small turbulence",
         {property("particles.count", -3.0), property("particles.seed", -9.0),
          property("particles.turbulence.size", 0.2)},
         0,
         0,
         64,
         1,
         0,
         false},
        {"gradient mode, fractional seed",
         {property("particles.color.mode", std::int64_t{1}), property("particles.color.gradient", stops),
          property("particles.seed", 7.9), property("particles.glowIntensity", 3.0)},
         300,
         0,
         64,
         400,
         7,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Layer layer = sceneContentsLayerOf(LayerKind::Particles, 2, c.contents);
        layer.start = Time{1 * kSecond};
        // The system's clock runs from the layer's start and not from the composition's: 3.5 s
        // less a start of 1 s gives the 2.5 expected below.
        const SceneLayer s = evaluateOne(layer, Time{3 * kSecond + kSecond / 2});
        EXPECT_EQ(s.kind, SceneKind::particles);
        EXPECT_EQ(s.particles->count, c.count);
        EXPECT_EQ(s.particles->glowIntensity, c.glowIntensity);
        EXPECT_EQ(s.particles->glowSize, c.glowSize);
        EXPECT_EQ(s.particles->turbulenceSize, c.turbulenceSize);
        EXPECT_EQ(s.particles->seed, c.seed);
        EXPECT_EQ(!s.particles->gradient.empty(), c.gradient);
        EXPECT_DOUBLE_EQ(s.particles->time, 2.5);
        EXPECT_DOUBLE_EQ(s.particles->sizeRandom, 0.5);
        // A particle layer has no bounds of its own here; it takes the size of the composition set
        // in addComp.
        EXPECT_EQ(s.size, (Vec2{1920, 1080}));
    }
}

TEST(SceneContentsParticles, SpriteLayer) {
    struct Case {
        const char* label;
        std::int64_t sprite;
        int depth;
        bool hasSprite;
    };
    // The limit is exclusive: depth kSpriteDepthLimit - 1 still gets its sprite, while the limit
    // itself gets none. A refused sprite leaves the pointer null and the particles are still
    // evaluated. Refusing the layer's own id and other particle layers keeps sprites from nesting
    // through them.
    const std::vector<Case> cases = {
        {"a solid", 3, 0, true},
        {"deepest allowed depth", 3, kSpriteDepthLimit - 1, true},
        {"too deep", 3, kSpriteDepthLimit, false},
        {"its own id", 2, 0, false},
        {"a null layer", 4, 0, false},
        {"another particle layer", 5, 0, false},
        {"a missing layer", 99, 0, false},
        {"none", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Project project;
        addComp(project, {sceneContentsLayerOf(LayerKind::Particles, 2, {property("particles.layer", c.sprite)}),
                          sceneContentsLayerOf(LayerKind::Solid, 3, {property("solid.size", Vec2{8, 8})}),
                          sceneContentsLayerOf(LayerKind::Null, 4), sceneContentsLayerOf(LayerKind::Particles, 5)});
        const SceneLayer s = evaluateLayer(project, ObjectId{2}, Time{}, c.depth);
        // Ends the test on a mismatch, so a missing sprite is reported here and not dereferenced
        // below.
        ASSERT_EQ(s.particles->layer != nullptr, c.hasSprite);
        if (c.hasSprite) {
            EXPECT_EQ(s.particles->layer->id, ObjectId{3});
            EXPECT_EQ(s.particles->layer->size, (Vec2{8, 8}));
        }
    }
}

// --- Physics-driven paths -------------------------------------------------

// A joint layer at (500, 300) whose spring joint (effect 40) ends at
// (900, 300), and a shape layer at (100, 50) drawing its line.
struct JointScene {
    Layer joint = sceneContentsLayerOf(LayerKind::Solid, 3);
    Layer drawn = sceneContentsLayerOf(LayerKind::Shape, 2, {property("shape.path", line({0, 0}, {5, 5}))});

    // Spring and rope parameters are both filled with the same values, so the effect's id alone
    // decides which set is read and whether there is a line at all. The drawn layer finds the
    // joint by layer id and effect id together; tests change either side before calling evaluate.
    JointScene(const char* effect, Value lineValue) {
        joint.transform = {property("transform.position", Vec2{500, 300})};
        EffectInstance e;
        e.id = ObjectId{40};
        e.effect = effect;
        e.params = {property("joint.spring.line", lineValue), property("joint.spring.target", Vec2{900, 300}),
                    property("joint.rope.line", lineValue), property("joint.rope.target", Vec2{900, 300})};
        joint.effects = {e};
        drawn.transform = {property("transform.position", Vec2{100, 50})};
        drawn.lineOf = joint.id;
        drawn.lineEffect = e.id;
    }

    // Builds a new project from the current layers on each call, so changes made to joint or drawn
    // after construction take effect.
    SceneLayer evaluate() const {
        Project project;
        addComp(project, {drawn, joint});
        return evaluateLayer(project, drawn.id);
    }
};

TEST(SceneContentsPhysics, JointLines) {
    struct Case {
        const char* label;
        const char* effect;
        Value line;
        std::uint64_t lineEffect;
        std::size_t vertices;  // 0: the path is emptied
    };
    // Line value 0 is off, 1 straight and 2 a coil, which only the spring draws. When no line can
    // be found the path is emptied; the layer doesn't fall back to its own (0, 0) to (5, 5)
    // segment.
    const std::vector<Case> cases = {
        {"straight spring line", "oxle.physicsSpring", std::int64_t{1}, 40, 2},
        {"rope joint line", "oxle.physicsRope", std::int64_t{1}, 40, 2},
        {"rope joint never coils", "oxle.physicsRope", std::int64_t{2}, 40, 2},
        {"line switched off", "oxle.physicsSpring", std::int64_t{0}, 40, 0},
        {"line of another type", "oxle.physicsSpring", 1.0, 40, 0},
        {"missing joint effect", "oxle.physicsSpring", std::int64_t{1}, 41, 0},
        {"not a joint", "oxle.gaussianBlur", std::int64_t{1}, 40, 0},
        {"a joint kind without a line", "oxle.physicsPin", std::int64_t{1}, 40, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        JointScene scene(c.effect, c.line);
        scene.drawn.lineEffect = ObjectId{c.lineEffect};
        const SceneLayer s = scene.evaluate();
        ASSERT_EQ(s.shape->path.v.size(), c.vertices);
        if (c.vertices == 0) {
            EXPECT_EQ(s.origin, (Vec2{}));
            EXPECT_EQ(s.size, (Vec2{}));
            // An emptied path has no first or last vertex, so the checks below would read from an
            // empty vector.
            continue;
        }
        // Composition (500, 300) -> (900, 300) in the space of the layer at (100, 50).
        EXPECT_EQ(s.shape->path.v.front().x, 400);
        // The layer's position is subtracted from both ends: 500 - 100 and 300 - 50 give (400,
        // 250), and 900 - 100 gives 800. The origin is the corner of that box, whose height is 0
        // because the line is level.
        EXPECT_EQ(s.shape->path.v.front().y, 250);
        EXPECT_EQ(s.shape->path.v.back().x, 800);
        EXPECT_EQ(s.origin, (Vec2{400, 250}));
        EXPECT_EQ(s.size, (Vec2{400, 0}));
    }
}

TEST(SceneContentsPhysics, SpringCoilRopesAndProjectedLayers) {
    const SceneLayer coil = JointScene("oxle.physicsSpring", std::int64_t{2}).evaluate();
    // The windings add vertices and height, but the coil still ends on the target and its width
    // stays 400, so it doesn't reach past either end.
    EXPECT_GT(coil.shape->path.v.size(), 2u);
    EXPECT_EQ(coil.shape->path.v.back().x, 800);
    EXPECT_EQ(coil.size.x, 400);
    EXPECT_GT(coil.size.y, 0);

    // A rope is not a joint line; nothing simulates it here, so it keeps its path.
    JointScene rope("oxle.physicsSpring", std::int64_t{1});
    rope.drawn.physics = true;
    rope.drawn.contents.push_back(property("physics.rope", true));
    EXPECT_EQ(rope.evaluate().shape->path, line({0, 0}, {5, 5}));

    // A projected 3D layer keeps its own path too (one facing the camera at
    // depth 0 is placed affinely and draws the line).
    JointScene projected("oxle.physicsSpring", std::int64_t{1});
    projected.drawn.threeD = true;
    // The depth of 500 is what makes this layer projected; the facing case below differs only in
    // leaving it out.
    projected.drawn.transform.push_back(property("transform.positionZ", 500.0));
    EXPECT_EQ(projected.evaluate().shape->path, line({0, 0}, {5, 5}));
    JointScene facing("oxle.physicsSpring", std::int64_t{1});
    facing.drawn.threeD = true;
    EXPECT_NE(facing.evaluate().shape->path, line({0, 0}, {5, 5}));
}

// --- Particle positions --------------------------------------------------

SceneParticles cloud(std::int32_t count) {
    SceneParticles p;
    p.count = count;
    p.turbulenceAmount = 60;
    p.turbulenceSize = 400;
    p.turbulenceSpeed = 0.3;
    p.time = 2.5;
    p.seed = 7;
    return p;
}

TEST(ParticlePoints, HashAndNoiseValues) {
    // Worked out independently from the hash and noise formulas.
    struct Case {
        std::int32_t index;
        double turbulence;
        ParticlePoint point;
    };
    // The rows for index 1 differ only in turbulence: size and random value are the same in both,
    // while x moves by about 3.26 and z by about 8.65. Turbulence therefore shifts positions and
    // leaves the rest alone. Index 99999 is the last particle of the cloud.
    const std::vector<Case> cases = {
        {0, 60, {115.856356683, -549.465626604, 64.4048461316, 11.593075098, 0.0421253901441}},
        {1, 60, {-770.484563585, -455.670765162, -807.509378608, 11.6767159975, 0.897183843423}},
        {4, 60, {-747.146083333, 505.568247112, -266.558553363, 11.0836839303, 0.514722424094}},
        {99999, 60, {-236.291695581, -402.127556231, -561.48178775, 11.6332181725, 0.261089630891}},
        {1, 0, {-773.746593744, -456.641670205, -816.16334796, 11.6767159975, 0.897183843423}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        SceneParticles p = cloud(100000);
        p.turbulenceAmount = c.turbulence;
        const ParticlePoint q = particlePoint(p, c.index);
        EXPECT_NEAR(q.x, c.point.x, 1e-6);
        EXPECT_NEAR(q.y, c.point.y, 1e-6);
        EXPECT_NEAR(q.z, c.point.z, 1e-6);
        EXPECT_NEAR(q.size, c.point.size, 1e-9);
        EXPECT_NEAR(q.random, c.point.random, 1e-11);
    }
}

TEST(ParticlePoints, SameOnOneThreadAndOnMany) {
    const SceneParticles p = cloud(100000);
    std::vector<ParticlePoint> reference;
    // The reference is built one particle at a time, so a point may depend only on the record and
    // its index, never on the points before it. The comparisons below are exact and allow no
    // rounding difference.
    for (std::int32_t i = 0; i < p.count; ++i) reference.push_back(particlePoint(p, i));

    std::vector<ParticlePoint> threaded;
    particlePoints(p, threaded);
    EXPECT_TRUE(threaded == reference);
    std::vector<ParticlePoint> serial;
    {
        // The inner block ends the serial scope before the vector is reused further down, so the
        // last call is not held to one thread.
        const base::SerialScope one;
        particlePoints(p, serial);
    }
    EXPECT_TRUE(serial == reference);

    // The caller's vector is reused: a smaller cloud replaces the points.
    particlePoints(cloud(10), threaded);
    ASSERT_EQ(threaded.size(), 10u);
    // Particle 9 is the same in a cloud of 10 as in one of 100000: the count decides how many
    // points there are, not where they lie.
    EXPECT_EQ(threaded[9], reference[9]);
}

TEST(ParticlePoints, SplitIntoParts) {
    struct Case {
        std::int32_t count;
        double turbulence;
        int threads;
        int parts;
    };
    // The rows fit one part for each full 4096 particles, limited by the thread count and by 16,
    // and never below one. So 8191 gives 1 and 8192 gives 2, while 100000 would allow 24 but stops
    // at 16 on 64 threads. Without turbulence the work stays in one part.
    const std::vector<Case> cases = {
        {4095, 60, 8, 1},   {8191, 60, 8, 1},  {8192, 60, 8, 2},   {8192, 60, 1, 1}, {100000, 60, 64, 16},
        {100000, 60, 8, 8}, {100000, 0, 8, 1}, {100000, 60, 0, 1}, {0, 60, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " particles, " << c.threads << " threads");
        SceneParticles p = cloud(c.count);
        p.turbulenceAmount = c.turbulence;
        EXPECT_EQ(particleParts(p, c.threads), c.parts);
    }
}

TEST(ParticlePoints, CountTimeAndSizeEdgeCases) {
    // Starts with five old points, so an empty cloud has to clear the vector and not just add
    // nothing. A negative count is treated like zero.
    std::vector<ParticlePoint> points(5);
    particlePoints(cloud(0), points);
    EXPECT_TRUE(points.empty());
    particlePoints(cloud(-4), points);
    EXPECT_TRUE(points.empty());

    // Takes the record by value, so setting the time leaves the caller's copy unchanged and the
    // same cloud can be compared at two times.
    auto at = [](SceneParticles p, double time) {
        p.time = time;
        std::vector<ParticlePoint> out;
        particlePoints(p, out);
        return out;
    };
    SceneParticles flat = cloud(500);
    flat.turbulenceAmount = 0;
    // Time acts only through turbulence: with no amount or no speed, seconds 0 and 7 give
    // identical points. The unchanged cloud further down must differ, which shows that the
    // comparison can fail.
    EXPECT_TRUE(at(flat, 0) == at(flat, 7));
    SceneParticles still = cloud(500);
    still.turbulenceSpeed = 0;
    EXPECT_TRUE(at(still, 0) == at(still, 7));
    EXPECT_FALSE(at(cloud(500), 0) == at(cloud(500), 7));
    SceneParticles tiny = cloud(500);
    tiny.turbulenceSize = 0.25;
    SceneParticles one = cloud(500);
    one.turbulenceSize = 1;
    // Turbulence sizes below 1 are raised to 1, so 0.25 and 1 give exactly the same points.
    EXPECT_TRUE(at(tiny, 1) == at(one, 1));

    SceneParticles even = cloud(500);
    even.sizeRandom = 0;
    for (const ParticlePoint& q : at(even, 0)) EXPECT_EQ(q.size, even.size);
    SceneParticles spread = cloud(500);
    // Full variation only shrinks particles: sizes stay above zero and never exceed the set size.
    // The check after the loop asks for one below a tenth of it, so a variation that hardly
    // spreads would fail.
    spread.sizeRandom = 1;
    double smallest = spread.size;
    for (const ParticlePoint& q : at(spread, 0)) {
        EXPECT_GT(q.size, 0);
        EXPECT_LE(q.size, spread.size);
        EXPECT_GE(q.random, 0);
        EXPECT_LT(q.random, 1);
        smallest = std::min(smallest, q.size);
    }
    EXPECT_LT(smallest, spread.size * 0.1);

    // Without turbulence every particle stays inside its space.
    for (const ParticlePoint& q : at(flat, 0)) {
        // Half the extent is the limit because the space is centred on zero. The cloud without
        // turbulence is used since drift may carry a particle outside.
        EXPECT_LE(std::abs(q.x), flat.spaceWidth / 2);
        EXPECT_LE(std::abs(q.y), flat.spaceHeight / 2);
        EXPECT_LE(std::abs(q.z), flat.spaceDepth / 2);
    }
}

TEST(ParticlePoints, HugeAndNonFiniteRecordsStayDefined) {
    // Lattice coordinates beyond 32 bits and non-finite drifts must not
    // overflow a conversion; a NaN size variation leaves sizes alone.
    SceneParticles huge = cloud(64);
    huge.spaceWidth = 1e300;
    huge.spaceDepth = std::numeric_limits<double>::infinity();
    // Speed times time would be 1e400, past the largest double, so the product becomes infinite
    // even though both inputs are finite.
    huge.turbulenceSpeed = 1e200;
    huge.time = 1e200;
    SceneParticles odd = cloud(64);
    odd.time = std::nan("");
    odd.turbulenceSize = std::nan("");
    odd.sizeRandom = std::nan("");
    std::vector<ParticlePoint> out;
    particlePoints(huge, out);
    EXPECT_EQ(out.size(), 64u);
    particlePoints(odd, out);
    ASSERT_EQ(out.size(), 64u);
    // Only the size is compared, because the NaN inputs leave positions with no value to expect
    // and a NaN never equals itself.
    for (const ParticlePoint& q : out) EXPECT_EQ(q.size, odd.size);
}

}  // namespace
}  // namespace oxle::core
