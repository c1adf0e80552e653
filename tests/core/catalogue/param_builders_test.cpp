/*
 * Checks the parameter descriptors that the builder functions return, and the ids that mask
 * settings get. The descriptor tests call builders with literal arguments, then read back fields
 * the builder fills and some it must leave at their defaults. Default values are compared as a
 * Value of one exact type, so a double and an integer are not interchangeable. The last two tests
 * leave descriptors aside and join a mask effect id and a setting name into a parameter id.
 */
#include "core/catalogue/param_builders.h"
#include "core/catalogue/masks.h"

#include <gtest/gtest.h>

#include <string>

namespace oxle::core {
namespace {

using namespace builders;

// Fields every builder leaves alone.
void expectUnsetExtras(const EffectParamDesc& p) {
    // A builder that starts to fill one of these fields fails in the tests that pass its result
    // here, which are those for num and pick.
    EXPECT_EQ(p.dragStep, 0);
    EXPECT_EQ(p.condition, nullptr);
    EXPECT_FALSE(p.layerKindSwitchDefault);
    EXPECT_EQ(p.fontPicker, 0);
    EXPECT_EQ(p.pairPartner, nullptr);
    EXPECT_TRUE(p.optionValues.empty());
    EXPECT_TRUE(p.optionOrder.empty());
    EXPECT_EQ(p.unit, nullptr);
    EXPECT_EQ(p.extraEntryLabel, nullptr);
    EXPECT_FALSE(p.extraEntry);
}

TEST(ParamBuilders, NumbersSwitchesAndMenus) {
    const EffectParamDesc whole = num("blur.iterations", "Iterations", 3, 1, 5, 0, "Group");
    EXPECT_EQ(whole.id, "blur.iterations");
    EXPECT_EQ(whole.label, "Iterations");
    // The integer 3 given to num has to arrive as a double, because a Value holding an integer 3
    // would compare unequal.
    EXPECT_EQ(whole.defaultValue, Value(3.0));
    EXPECT_EQ(whole.min, 1.0);
    EXPECT_EQ(whole.max, 5.0);
    EXPECT_EQ(whole.decimals, 0);
    EXPECT_STREQ(whole.group, "Group");
    EXPECT_EQ(whole.layerKindMenuDefault, -1);
    expectUnsetExtras(whole);

    const EffectParamDesc sw = check("blur.separate", "Separate X / Y", true);
    EXPECT_EQ(sw.defaultValue, Value(true));
    EXPECT_FALSE(sw.min);
    EXPECT_FALSE(sw.max);
    // -1 is what decimals holds when the builder sets none, while the 0 given to num above is a
    // real setting.
    EXPECT_EQ(sw.decimals, -1);
    EXPECT_EQ(sw.group, nullptr);

    const EffectParamDesc menu = pick("spin.look", "Look", {"Realistic", "Stylized"}, 1);
    // A menu keeps its default as std::int64_t, unlike num, and gets no min or max.
    EXPECT_EQ(menu.defaultValue, Value(std::int64_t{1}));
    EXPECT_EQ(menu.options, (std::vector<std::string>{"Realistic", "Stylized"}));
    EXPECT_FALSE(menu.min);
    EXPECT_FALSE(menu.max);
    expectUnsetExtras(menu);

    const EffectParamDesc layer = layerParam("blur.map", "Blur Map");
    EXPECT_EQ(layer.defaultValue, Value(std::int64_t{0}));
    EXPECT_TRUE(layer.layerPicker);
}

TEST(ParamBuilders, AnglesPointsColoursAndTexts) {
    const EffectParamDesc a = angle("directional.direction", "Direction");
    EXPECT_EQ(a.defaultValue, Value(0.0));
    EXPECT_EQ(a.decimals, 1);
    EXPECT_TRUE(a.angle);
    const EffectParamDesc at = angleAt("x.angle", "Angle", 45, "G");
    EXPECT_EQ(at.defaultValue, Value(45.0));
    EXPECT_EQ(at.decimals, 1);
    EXPECT_TRUE(at.angle);
    EXPECT_STREQ(at.group, "G");

    const EffectParamDesc c = centre("spin.center", "Center", {0.5, 0.25});
    EXPECT_EQ(c.defaultValue, Value(Vec2{0.5, 0.25}));
    EXPECT_TRUE(c.point);
    EXPECT_EQ(colour("x.color", "Color", {1, 0, 0, 1}).defaultValue, Value(Color{1, 0, 0, 1}));

    const EffectParamDesc g = gradientBar("gradient.colors", "Colors", "0 0 0 0 1;1 1 1 1 1");
    EXPECT_EQ(g.defaultValue, Value(std::string("0 0 0 0 1;1 1 1 1 1")));  // a text, not a colour
    EXPECT_TRUE(g.gradient);
    EXPECT_EQ(g.group, nullptr);

    const EffectParamDesc t = text("textTimer.prefix", "Prefix", "", "Format");
    EXPECT_EQ(t.defaultValue, Value(std::string()));
    EXPECT_STREQ(t.group, "Format");

    const EffectParamDesc cp = compPoint("realShadow.compPosition", "Light");
    EXPECT_EQ(cp.defaultValue, Value(Vec2{}));
    EXPECT_TRUE(cp.compPoint);
    // The two point flags are separate: compPoint must not set the one that centre sets.
    EXPECT_FALSE(cp.point);

    const EffectParamDesc sized = layerSized("duplicate.spacing", "Spacing", {1.2, 1.2});
    EXPECT_EQ(sized.decimals, 1);
    EXPECT_EQ(sized.layerSizeMode, 1);
}

TEST(ParamBuilders, PinningAndMaskSettings) {
    const EffectParamDesc p = pinning();
    EXPECT_EQ(p.id, "displace.pinning");
    EXPECT_EQ(p.label, "Pinning");
    EXPECT_EQ(p.defaultValue, Value(std::int64_t{1}));
    EXPECT_EQ(p.options, (std::vector<std::string>{"None", "Pin All", "Pin All Locked", "Resize Layer"}));
    EXPECT_STREQ(p.group, "Pinning");
    EXPECT_EQ(p.layerKindMenuDefault, 3);

    const EffectParamDesc size = maskSize("circleMask.size", 2, {0.5, 0.5});
    EXPECT_EQ(size.label, "Size");
    // The range is open upwards: min holds 0.0 and max stays empty.
    EXPECT_EQ(size.min, 0.0);
    EXPECT_FALSE(size.max);
    EXPECT_EQ(size.decimals, 1);
    EXPECT_EQ(size.layerSizeMode, 2);

    const EffectParamDesc mode = maskMode("oxle.polyMask");
    EXPECT_EQ(mode.id, "polyMask.mode");
    EXPECT_EQ(mode.label, "Mode");
    EXPECT_EQ(mode.options, (std::vector<std::string>{"Add", "Subtract", "Intersect", "Difference"}));
    EXPECT_EQ(maskMode("oxle.rectMask").id, "rectMask.mode");
}

TEST(MaskParams, PrefixByMaskEffect) {
    EXPECT_EQ(masks::param("oxle.rectMask", "feather"), "rectMask.feather");
    EXPECT_EQ(masks::param("oxle.circleMask", "invert"), "circleMask.invert");
    EXPECT_EQ(masks::param("oxle.polyMask", "opacity"), "polyMask.opacity");
    // The effect id must match as a whole. "oxle.rectMaskX" begins with a known id but still falls
    // back to the polyMask prefix.
    EXPECT_EQ(masks::param("oxle.rectMaskX", "mode"), "polyMask.mode");
    EXPECT_EQ(masks::param("", "mode"), "polyMask.mode");
}

TEST(MaskParams, MpStoresACopyPerCall) {
    const char* a = mp("oxle.rectMask", "expansion");
    const char* b = mp("oxle.rectMask", "expansion");
    // On const char* this compares addresses, so equal arguments must give two separate strings.
    // Reading a after the second call also shows that the call did not overwrite the first text.
    EXPECT_NE(a, b);
    EXPECT_STREQ(a, "rectMask.expansion");
    EXPECT_STREQ(b, "rectMask.expansion");
}

}  // namespace
}  // namespace oxle::core
