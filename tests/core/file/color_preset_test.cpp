/*
 * Checks what makeColorPreset takes from a layer and changes on the way, and which layers
 * canHoldColorPreset accepts. The first test hides layer references in an effect parameter, its
 * keys and a modifier's settings, then follows each into the preset. The second narrows the
 * streams of one video layer.
 */
#include "core/file/color_preset.h"

#include "core/catalogue/effect_catalogue.h"

#include <gtest/gtest.h>

namespace oxle::core {
namespace {

Property layerRef(const char* match, std::int64_t id) { return makeProperty(match, "", Value{id}); }

TEST(ColorPreset, GradeInputBecomesAutoAndLayerReferencesAreCleared) {
    Layer l;
    l.kind = LayerKind::Footage;
    l.parent = ObjectId{7};
    // A layer without a grade gives a preset without one, not a neutral grade.
    EXPECT_FALSE(makeColorPreset(l).grade.has_value());

    l.grade = grade::Grade{};
    l.grade->input = "slog3";
    l.grade->exposure = 1.5;
    EffectInstance fx;
    fx.id = ObjectId{20};
    fx.effect = "oxle.test";
    Property picked = layerRef("audio.layer", 5);
    picked.keys = {{Time{0}, Value{std::int64_t{6}}}, {Time{100}, Value{std::int64_t{-1}}}};
    Property amount = makeProperty("amount", "", 3.0);
    Modifier m;
    m.type = "proximity";
    // Both settings hold integers, but only proximity.target is treated as a layer reference: 9
    // becomes 0, while 2 stays.
    m.settings = {layerRef("proximity.target", 9), layerRef("other.menu", 2)};
    amount.modifiers = {m};
    fx.params = {picked, amount, layerRef("some.menu", 4)};
    l.effects = {fx};

    const ColorPreset preset = makeColorPreset(l);
    ASSERT_TRUE(preset.grade.has_value());
    EXPECT_EQ(preset.grade->input, "auto");
    EXPECT_EQ(preset.grade->exposure, 1.5);
    ASSERT_EQ(preset.effects.size(), 1u);
    const EffectInstance& out = preset.effects[0];
    EXPECT_EQ(out.id, ObjectId{20});
    EXPECT_EQ(out.params[0].value, Value{std::int64_t{0}});
    EXPECT_EQ(out.params[0].keys[0].v, Value{std::int64_t{0}});
    // Key value 6 was cleared to 0, but -1 passes through unchanged.
    EXPECT_EQ(out.params[0].keys[1].v, Value{std::int64_t{-1}});
    EXPECT_EQ(out.params[1].modifiers[0].settings[0].value, Value{std::int64_t{0}});
    EXPECT_EQ(out.params[1].modifiers[0].settings[1].value, Value{std::int64_t{2}});
    EXPECT_EQ(out.params[2].value, Value{std::int64_t{4}});
}

TEST(ColorPreset, HoldableLikeGradable) {
    Project p;
    FootageData video;
    video.video = true;
    p.items = {{ObjectId{1}, "v", {}, video}};
    Layer l;
    l.kind = LayerKind::Footage;
    l.source = ObjectId{1};
    EXPECT_TRUE(canHoldColorPreset(p, l));
    // The footage still has video, but a layer limited to its sound does not qualify.
    l.streams = StreamsSound;
    EXPECT_FALSE(canHoldColorPreset(p, l));
}

}  // namespace
}  // namespace oxle::core
