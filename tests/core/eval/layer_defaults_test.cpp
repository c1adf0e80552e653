/*
 * Pins down the property lists a new layer starts with: how many records each kind has, their
 * order, labels, values and limits, and the transform and size derived from the composition. Most
 * checks build a list with `defaultContents`, then look records up by match name or compare the
 * sequence of names. Menu values are stored as indexes, so they are also checked against the
 * option tables. A deliberate change to a default usually has to be made here as well.
 */
#include "core/eval/layer_defaults.h"

#include "core/eval/option_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxle::core {
namespace {

// Returns the first record with that name, or null. The pointer leads into the given list, so
// callers that read the record keep the list in a local variable; a temporary list will do only
// when the result is compared with null in the same expression.
const Property* find(const std::vector<Property>& list, std::string_view match) {
    for (const Property& p : list) {
        if (p.match == match) return &p;
    }
    return nullptr;
}

// Keeps the order of the list, so comparing two results checks the sequence as well as the names.
std::vector<std::string> matches(const std::vector<Property>& list) {
    std::vector<std::string> out;
    for (const Property& p : list) out.push_back(p.match);
    return out;
}

// The counts catch a record that was added or dropped by accident. The five extrudable kinds share
// the extrusion and physics records, so a change to either set moves five counts at once.
TEST(DefaultContents, RecordCountsPerKind) {
    struct Case {
        LayerKind kind;
        std::size_t count;
    };
    // The counts fit the outlines tested further down: an ellipse has 34 records, a rectangle one
    // more for its roundness, and a star four more for its points, radius and two roundness
    // values. The last two rows use numbers cast to the enum, 15 and -1, which must yield an empty
    // list.
    const Case cases[] = {
        {LayerKind::Footage, 0},         {LayerKind::Comp, 0},
        {LayerKind::Solid, 2},           {LayerKind::Null, 0},
        {LayerKind::Rectangle, 35},      {LayerKind::Ellipse, 34},
        {LayerKind::Text, 32},           {LayerKind::Shape, 41},
        {LayerKind::Camera, 6},          {LayerKind::Light, 13},
        {LayerKind::Model, 2},           {LayerKind::Primitive, 7},
        {LayerKind::Particles, 19},      {LayerKind::Star, 38},
        {LayerKind::Polyline3d, 7},      {static_cast<LayerKind>(15), 0},
        {static_cast<LayerKind>(-1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const std::vector<Property> list = defaultContents(c.kind);
        EXPECT_EQ(list.size(), c.count);
        for (const Property& p : list) {
            // A fresh record has no keys, expression or modifiers, but its expression switch is
            // already on.
            EXPECT_TRUE(p.keys.empty() && p.expression.empty() && p.expressionEnabled && p.modifiers.empty())
                << p.match;
        }
    }
}

TEST(DefaultContents, ExtrudableKindsEndWithExtrusionThenPhysics) {
    // The expected ending is built from the option functions themselves, so this test follows
    // changes to those sets and checks only that they come last and in this order.
    std::vector<std::string> tail = matches(geometryOptions());
    for (const std::string& m : matches(physicsOptions())) tail.push_back(m);
    for (LayerKind kind :
         {LayerKind::Rectangle, LayerKind::Ellipse, LayerKind::Text, LayerKind::Shape, LayerKind::Star}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const std::vector<std::string> all = matches(defaultContents(kind));
        // Stepping back by the tail's length from the end of a shorter list would leave the
        // vector, so the test has to stop here first.
        ASSERT_GE(all.size(), tail.size());
        EXPECT_EQ(std::vector<std::string>(all.end() - static_cast<std::ptrdiff_t>(tail.size()), all.end()), tail);
    }
    // A 3D polyline can't be extruded and takes no physics, so one name from each set must be
    // absent.
    EXPECT_EQ(find(defaultContents(LayerKind::Polyline3d), "geometry.depth"), nullptr);
    EXPECT_EQ(find(defaultContents(LayerKind::Polyline3d), "physics.rope"), nullptr);
}

// Checks by position, since the order of the records is part of what is pinned down.
TEST(DefaultContents, OutlineShapesDifferByKind) {
    const std::vector<std::string> rect = matches(defaultContents(LayerKind::Rectangle));
    EXPECT_EQ(rect[1], "shape.roundness");
    const std::vector<std::string> ellipse = matches(defaultContents(LayerKind::Ellipse));
    // An ellipse has no roundness, so its fill moves up to the place right after the size.
    EXPECT_EQ(ellipse[0], "shape.size");
    EXPECT_EQ(ellipse[1], "shape.fill");
    const std::vector<std::string> star = matches(defaultContents(LayerKind::Star));
    EXPECT_EQ(std::vector<std::string>(star.begin(), star.begin() + 6),
              (std::vector<std::string>{"shape.size", "shape.starPoints", "shape.starInnerRadius",
                                        "shape.starOuterRound", "shape.starInnerRound", "shape.fill"}));
    // The trim records take places 8 to 10 of a rectangle. A record inserted before them shifts
    // this range.
    EXPECT_EQ(std::vector<std::string>(rect.begin() + 8, rect.begin() + 11),
              (std::vector<std::string>{"trim.start", "trim.end", "trim.offset"}));
}

// Values a renderer or the project reader relies on when a file lacks them.
TEST(DefaultContents, ExactDefaults) {
    // The kind is part of the key because one match name can differ between kinds:
    // "shape.strokeColor" is labelled "Stroke Color" on a rectangle but "Solid Color" on a shape,
    // and "shape.lineCap" starts at 0 on a shape but at 1 on a 3D polyline. An empty limit means
    // the record must have none.
    struct Case {
        LayerKind kind;
        const char* match;
        const char* label;
        Value value;
        std::optional<double> min;
        std::optional<double> max;
    };
    // The type of a value counts as much as its number: menus hold a 64-bit integer and plain
    // numbers a double, so 1 stored as a double would not equal the integer 1 expected for the
    // text alignment.
    const Case cases[] = {
        {LayerKind::Solid, "solid.size", "Size", Vec2{1920, 1080}, {}, {}},
        {LayerKind::Rectangle, "shape.size", "Size", Vec2{640, 360}, {}, {}},
        {LayerKind::Rectangle, "shape.strokeColor", "Stroke Color", Color{1, 1, 1, 1}, {}, {}},
        {LayerKind::Rectangle, "shape.strokeWidth", "Stroke Width", 4.0, 0.0, {}},
        {LayerKind::Star, "shape.starPoints", "Points", 5.0, 3.0, 200.0},
        {LayerKind::Ellipse, "trim.end", "End", 100.0, 0.0, 100.0},
        {LayerKind::Text, "text.source", "Source Text", std::string("Text"), {}, {}},
        {LayerKind::Text, "text.size", "Size", 96.0, 1.0, {}},
        {LayerKind::Text, "text.align", "Alignment", std::int64_t{1}, {}, {}},
        {LayerKind::Shape, "shape.path", "Path", Path{}, {}, {}},
        {LayerKind::Shape, "shape.strokeColorMode", "Stroke Color", std::int64_t{0}, {}, {}},
        {LayerKind::Shape, "shape.strokeColor", "Solid Color", Color{1, 1, 1, 1}, {}, {}},
        {LayerKind::Shape, "shape.strokeGradient", "Gradient", std::string("0 0.2 0.55 1 1;1 1 0.35 0.65 1"), {}, {}},
        {LayerKind::Shape, "shape.lineCap", "Line Cap", std::int64_t{0}, {}, {}},
        {LayerKind::Shape, "shape.gapLength", "Gap Length", 15.0, 0.0, {}},
        {LayerKind::Camera, "camera.zoom", "Zoom", 2666.7, 1.0, {}},
        {LayerKind::Camera, "camera.dof.type", "Blur Type", std::int64_t{1}, {}, {}},
        {LayerKind::Camera, "camera.dof.amount", "Blur Amount", 20.0, 0.0, 500.0},
        {LayerKind::Light, "light.type", "Light Type", std::int64_t{2}, {}, {}},
        {LayerKind::Light, "light.coneAngle", "Cone Angle", 35.0, 1.0, 170.0},
        {LayerKind::Light, "light.hdri", "HDRI", std::string("Studio 2.exr"), {}, {}},
        {LayerKind::Light, "light.castShadows", "Cast Shadows", true, {}, {}},
        {LayerKind::Light, "light.shadowStrength", "Shadow Strength", 0.6, 0.0, 1.0},
        {LayerKind::Model, "model.file", "Model File", std::string(), {}, {}},
        {LayerKind::Model, "model.size", "Model Size", 600.0, 0.0, {}},
        {LayerKind::Primitive, "geometry.shape", "Shape", std::int64_t{0}, {}, {}},
        {LayerKind::Primitive, "geometry.segments", "Segments", 48.0, 3.0, 256.0},
        {LayerKind::Particles, "particles.count", "Count", 300.0, 0.0, 100000.0},
        {LayerKind::Particles, "particles.layer", "Particle Layer", std::int64_t{0}, {}, {}},
        {LayerKind::Particles,
         "particles.color.gradient",
         "Gradient",
         std::string("0 1 0.45 0.1 1;1 1 0.9 0.35 1"),
         {},
         {}},
        {LayerKind::Particles, "particles.turbulence.speed", "Speed", 0.3, {}, {}},
        {LayerKind::Polyline3d, "shape.lineCap", "Line Cap", std::int64_t{1}, {}, {}},
        {LayerKind::Polyline3d, "polyline3d.thickness", "Thickness", 50.0, 0.0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(layerKindName(c.kind)) + " " + c.match);
        const std::vector<Property> list = defaultContents(c.kind);
        const Property* p = find(list, c.match);
        // Stops before the null pointer would be read below.
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->name, c.label);
        EXPECT_EQ(p->value, c.value);
        // Limits compare as optionals, so a minimum of 0 is not the same as having no minimum.
        EXPECT_EQ(p->min, c.min);
        EXPECT_EQ(p->max, c.max);
    }
}

// Ties each stored index to the word a user picks. "text.align" holds 1, so option 1 must read
// "Center"; reordering the option table without changing the default would fail here.
TEST(DefaultContents, MenuDefaultsSelectTheNamedOption) {
    struct Case {
        LayerKind kind;
        const char* match;
        const char* option;
    };
    const Case cases[] = {
        {LayerKind::Text, "text.align", "Center"},
        {LayerKind::Camera, "camera.dof.type", "Bokeh"},
        {LayerKind::Camera, "camera.dof.range", "Both Sides"},
        {LayerKind::Light, "light.type", "Point"},
        {LayerKind::Shape, "shape.lineStyle", "Solid"},
        {LayerKind::Polyline3d, "shape.lineCap", "Round"},
        {LayerKind::Primitive, "geometry.shape", "Cube"},
        {LayerKind::Rectangle, "geometry.bevelProfile", "Round"},
        {LayerKind::Text, "physics.letters", "Separate"},
        {LayerKind::Star, "physics.bodyType", "Dynamic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.match);
        const std::vector<Property> list = defaultContents(c.kind);
        const Property* p = find(list, c.match);
        ASSERT_NE(p, nullptr);
        // Throws if the value is not a 64-bit integer, which the test framework reports as a
        // failure.
        const auto index = static_cast<std::size_t>(std::get<std::int64_t>(p->value));
        const std::vector<std::string>& options = enumOptions(c.match);
        // Also catches a negative index, because the cast to an unsigned type makes it huge.
        ASSERT_LT(index, options.size());
        EXPECT_EQ(options[index], c.option);
    }
}

TEST(DefaultTransform, CentresAnchorAndPosition) {
    // The first argument is the layer's size and the second the composition's. The anchor is half
    // of the first and the position half of the second: 1920 by 1080 gives (960, 540).
    const std::vector<Property> zero = defaultTransform({0, 0}, {1920, 1080});
    EXPECT_EQ(matches(zero),
              (std::vector<std::string>{"transform.anchorPoint", "transform.position", "transform.positionZ",
                                        "transform.scale", "transform.rotationX", "transform.rotationY",
                                        "transform.rotation", "transform.opacity"}));
    EXPECT_EQ(zero[0].value, Value(Vec2{0, 0}));
    EXPECT_EQ(zero[1].value, Value(Vec2{960, 540}));
    EXPECT_EQ(zero[3].value, Value(Vec2{100, 100}));
    EXPECT_EQ(zero[6].name, "Rotation");
    EXPECT_EQ(zero[7].value, Value{100.0});

    // Odd sizes show that the halves are not rounded: 101 / 2 stays 50.5 and 203 / 2 stays 101.5.
    const std::vector<Property> odd = defaultTransform({101, 102}, {203, 204});
    EXPECT_EQ(odd[0].value, Value(Vec2{50.5, 51}));
    EXPECT_EQ(odd[1].value, Value(Vec2{101.5, 102}));

    // Opacity is the only record with limits.
    for (const Property& p : zero) {
        SCOPED_TRACE(p.match);
        const bool opacity = p.match == "transform.opacity";
        EXPECT_EQ(p.min, opacity ? std::optional<double>(0) : std::nullopt);
        EXPECT_EQ(p.max, opacity ? std::optional<double>(100) : std::nullopt);
    }
}

TEST(CameraTransform, SplitsPointsIntoXyAndZ) {
    // The position goes in first, but the point of interest comes out first. All six numbers
    // differ, so swapped points or axes can't go unnoticed.
    const std::vector<Property> t = cameraTransform({11, 12, 13}, {21, 22, 23});
    EXPECT_EQ(matches(t), (std::vector<std::string>{"transform.pointOfInterest", "transform.pointOfInterestZ",
                                                    "transform.position", "transform.positionZ", "transform.rotationX",
                                                    "transform.rotationY", "transform.rotation"}));
    EXPECT_EQ(t[0].value, Value(Vec2{21, 22}));
    EXPECT_EQ(t[1].value, Value{23.0});
    EXPECT_EQ(t[2].value, Value(Vec2{11, 12}));
    EXPECT_EQ(t[3].value, Value{13.0});
    // The same match name is labelled just "Rotation" in the default transform of other layers.
    EXPECT_EQ(t[6].name, "Z Rotation");
    EXPECT_EQ(t[6].value, Value{0.0});
}

TEST(DefaultShapeSize, ThirdOfTheComposition) {
    // A rectangle takes a third of each side and so keeps the composition's proportions.
    EXPECT_EQ(defaultShapeSize(LayerKind::Rectangle, {1920, 1080}), (Vec2{640, 360}));
    // Ellipses and stars use a third of the shorter side for both axes, 1080 / 3 = 360, which
    // makes them as wide as they are high.
    EXPECT_EQ(defaultShapeSize(LayerKind::Ellipse, {1920, 1080}), (Vec2{360, 360}));
    EXPECT_EQ(defaultShapeSize(LayerKind::Star, {1920, 1080}), (Vec2{360, 360}));
    // Here the width is the shorter side. The comparison is exact, so the expected value is
    // written as a division; a rounded literal such as 266.667 would not match.
    EXPECT_EQ(defaultShapeSize(LayerKind::Ellipse, {800, 1200}), (Vec2{800.0 / 3, 800.0 / 3}));
}

}  // namespace
}  // namespace oxle::core
