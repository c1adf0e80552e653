/*
 * Pins the names of layer kinds, blend modes and matte modes, the feature groups each layer kind
 * belongs to, and the links between transform properties and their z counterparts. The name tests
 * walk arrays whose positions equal the enum values and convert in both directions, then try
 * unknown words and out-of-range numbers. The other two tests compare one table row per layer kind
 * or property name with the matching queries. The conversions share one contract: a refused word
 * leaves the output as it was, and an unknown number falls back to a default name.
 */
#include "core/model/layer_kinds.h"

#include <gtest/gtest.h>

#include <string>

namespace oxle::core {
namespace {

// Position is meaning here: index i must hold the word of the kind whose numeric value is i. A
// word added in the middle shifts the ones after it, and the loop bound of 15 has to change with
// the array.
const char* const kKindWords[] = {
    "footage", "comp",  "solid", "null",      "rectangle", "ellipse", "text",       "shape",
    "camera",  "light", "model", "primitive", "particles", "star",    "polyline3d",
};

// These follow the same index rule and are in menu order as well, so moving a name changes both
// the number and the place it is expected to have.
const char* const kBlendNames[] = {
    "Normal",     "Darken",     "Multiply",   "Color Burn", "Add", "Lighten",    "Screen", "Color Dodge", "Overlay",
    "Soft Light", "Hard Light", "Difference", "Exclusion",  "Hue", "Saturation", "Color",  "Luminosity",
};

const char* const kMatteNames[] = {"Alpha", "Alpha Inverted", "Luma", "Luma Inverted"};

TEST(LayerKindWords, BothWays) {
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(kKindWords[i]);
        EXPECT_EQ(layerKindName(static_cast<LayerKind>(i)), kKindWords[i]);
        // The output starts as Star, so a conversion that reports success without writing fails
        // for the other kinds.
        LayerKind kind = LayerKind::Star;
        ASSERT_TRUE(layerKindFromString(kKindWords[i], kind));
        EXPECT_EQ(static_cast<int>(kind), i);
    }
    // Numbers outside the enum, above or below, get the name of kind 0. The value 15 checks the
    // first one past the end.
    EXPECT_EQ(layerKindName(static_cast<LayerKind>(99)), "footage");
    EXPECT_EQ(layerKindName(static_cast<LayerKind>(-1)), "footage");
    EXPECT_EQ(layerKindName(static_cast<LayerKind>(15)), "footage");
}

// Matching is exact: case, a trailing space and a shortened word each cause a refusal. The output
// begins as Light so that the last check can show it was not touched.
TEST(LayerKindWords, UnknownWordsAreRefused) {
    for (const char* text : {"Footage", "TEXT", "", "polyline", "camera ", "layer"}) {
        SCOPED_TRACE(text);
        LayerKind kind = LayerKind::Light;
        EXPECT_FALSE(layerKindFromString(text, kind));
        EXPECT_EQ(kind, LayerKind::Light);
    }
}

TEST(BlendModeNames, BothWaysInMenuOrder) {
    const auto& modes = allBlendModes();
    // The loop indexes this list up to 16, so a shorter one must end the test before it is read
    // out of bounds.
    ASSERT_EQ(modes.size(), 17u);
    for (int i = 0; i < 17; ++i) {
        SCOPED_TRACE(kBlendNames[i]);
        EXPECT_EQ(static_cast<int>(modes[static_cast<std::size_t>(i)]), i);
        EXPECT_EQ(blendModeName(static_cast<BlendMode>(i)), kBlendNames[i]);
        BlendMode mode = BlendMode::Hue;
        ASSERT_TRUE(blendModeFromName(kBlendNames[i], mode));
        EXPECT_EQ(static_cast<int>(mode), i);
    }
    // The loop compares numbers only. This ties one spaced name to its named enumerator, which
    // would catch names and enumerators drifting apart together.
    BlendMode dodge = BlendMode::Normal;
    EXPECT_TRUE(blendModeFromName("Color Dodge", dodge));
    EXPECT_EQ(dodge, BlendMode::ColorDodge);
    EXPECT_EQ(blendModeName(static_cast<BlendMode>(17)), "Normal");
    EXPECT_EQ(blendModeName(static_cast<BlendMode>(-3)), "Normal");
}

// Neither the enumerator's spelling nor a doubled inner space is accepted, so text must be passed
// exactly as blendModeName returns it.
TEST(BlendModeNames, UnknownNamesAreRefused) {
    for (const char* text : {"color dodge", "ColorDodge", "normal", "", "Soft  Light", "Luminosity "}) {
        SCOPED_TRACE(text);
        BlendMode mode = BlendMode::Screen;
        EXPECT_FALSE(blendModeFromName(text, mode));
        EXPECT_EQ(mode, BlendMode::Screen);
    }
}

TEST(MatteModeNames, BothWays) {
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(kMatteNames[i]);
        EXPECT_EQ(matteModeName(static_cast<MatteMode>(i)), kMatteNames[i]);
        MatteMode mode = MatteMode::LumaInverted;
        ASSERT_TRUE(matteModeFromName(kMatteNames[i], mode));
        EXPECT_EQ(static_cast<int>(mode), i);
    }
    // The value 4 is the first past the last matte mode and falls back to the name of mode 0.
    EXPECT_EQ(matteModeName(static_cast<MatteMode>(4)), "Alpha");
    for (const char* text : {"alpha", "Luma inverted", "", "Inverted"}) {
        SCOPED_TRACE(text);
        MatteMode mode = MatteMode::Luma;
        EXPECT_FALSE(matteModeFromName(text, mode));
        EXPECT_EQ(mode, MatteMode::Luma);
    }
}

TEST(LayerKindSets, EveryKind) {
    // centred, camera or light, visual, vector, shape, extrudable, always 3D, needs engine
    struct Row {
        LayerKind kind;
        bool flags[8];
    };
    // Some columns look alike but must stay separate. Light needs the engine without being always
    // 3D, Particles is always 3D without needing the engine, and Shape is a shape layer that is
    // not centred.
    const Row rows[] = {
        {LayerKind::Footage, {0, 0, 1, 0, 0, 0, 0, 0}},    {LayerKind::Comp, {0, 0, 1, 0, 0, 0, 0, 0}},
        {LayerKind::Solid, {1, 0, 1, 1, 0, 0, 0, 0}},      {LayerKind::Null, {1, 0, 0, 0, 0, 0, 0, 0}},
        {LayerKind::Rectangle, {1, 0, 1, 1, 1, 1, 0, 0}},  {LayerKind::Ellipse, {1, 0, 1, 1, 1, 1, 0, 0}},
        {LayerKind::Text, {1, 0, 1, 1, 0, 1, 0, 0}},       {LayerKind::Shape, {0, 0, 1, 1, 1, 1, 0, 0}},
        {LayerKind::Camera, {0, 1, 0, 0, 0, 0, 0, 0}},     {LayerKind::Light, {0, 1, 0, 0, 0, 0, 0, 1}},
        {LayerKind::Model, {1, 0, 1, 0, 0, 0, 1, 1}},      {LayerKind::Primitive, {1, 0, 1, 0, 0, 0, 1, 1}},
        {LayerKind::Particles, {1, 0, 1, 0, 0, 0, 1, 0}},  {LayerKind::Star, {1, 0, 1, 1, 1, 1, 0, 0}},
        {LayerKind::Polyline3d, {0, 0, 1, 0, 0, 0, 1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(layerKindName(row.kind)));
        EXPECT_EQ(isCentered(row.kind), row.flags[0]);
        EXPECT_EQ(isCameraOrLight(row.kind), row.flags[1]);
        EXPECT_EQ(isVisualLayer(row.kind), row.flags[2]);
        EXPECT_EQ(isVectorLayer(row.kind), row.flags[3]);
        EXPECT_EQ(isShapeLayer(row.kind), row.flags[4]);
        EXPECT_EQ(isExtrudable(row.kind), row.flags[5]);
        EXPECT_EQ(alwaysThreeD(row.kind), row.flags[6]);
        EXPECT_EQ(needsEngine(row.kind), row.flags[7]);
    }
    // Unknown kinds count as centred, even though their name falls back to "footage" and Footage
    // itself is not centred. The two fallbacks are independent, so one cannot be derived from the
    // other.
    EXPECT_TRUE(isCentered(static_cast<LayerKind>(99)));
    EXPECT_TRUE(isCentered(static_cast<LayerKind>(-1)));
}

// A null companion or partner means the property has none. The partner link runs both ways, from
// position to positionZ and back, while the companion link only runs from the point to its z.
// Being a z companion does not imply being 3D-only: pointOfInterestZ is the first but not the
// second.
TEST(TransformRelations, PointPairs) {
    struct Row {
        const char* match;
        bool threeDOnly;
        const char* companion;
        bool isCompanion;
        const char* partner;
    };
    const Row rows[] = {
        {"transform.position", false, "transform.positionZ", false, "transform.positionZ"},
        {"transform.positionZ", true, nullptr, true, "transform.position"},
        {"transform.pointOfInterest", false, "transform.pointOfInterestZ", false, "transform.pointOfInterestZ"},
        {"transform.pointOfInterestZ", false, nullptr, true, "transform.pointOfInterest"},
        {"transform.rotationX", true, nullptr, false, nullptr},
        {"transform.rotationY", true, nullptr, false, nullptr},
        {"transform.rotation", false, nullptr, false, nullptr},
        {"transform.scale", false, nullptr, false, nullptr},
        {"transform.Position", false, nullptr, false, nullptr},
        {"", false, nullptr, false, nullptr},
    };
    // Comparing the pointers would compare addresses, and building a std::string from null is
    // undefined. Null therefore becomes a visible word, which also keeps it distinct from an empty
    // string.
    auto text = [](const char* s) { return s ? std::string(s) : std::string("(none)"); };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.match);
        EXPECT_EQ(transform::is3DOnly(row.match), row.threeDOnly);
        EXPECT_EQ(text(transform::zCompanion(row.match)), text(row.companion));
        EXPECT_EQ(transform::isZCompanion(row.match), row.isCompanion);
        EXPECT_EQ(text(transform::pointPartner(row.match)), text(row.partner));
    }
}

}  // namespace
}  // namespace oxle::core
