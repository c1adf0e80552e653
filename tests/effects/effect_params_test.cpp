#include "effects/effect_params.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "core/catalogue/effect_catalogue.h"
#include "core/catalogue/effect_registry.h"

namespace oxle::effects {
namespace {

// What is wrong with a declared parameter on the catalogue's effect; empty
// when the effect holds it as declared.
std::string mismatch(const core::EffectDesc& effect, const ParamSpec& p) {
    for (const core::EffectParamDesc& d : effect.params) {
        if (d.id != p.id) continue;
        const auto type = static_cast<core::ValueType>(d.defaultValue.index());
        if (type != p.type) {
            return "is a " + std::string(core::toString(type)) + ", declared " + std::string(core::toString(p.type));
        }
        if (d.layerPicker != p.layer) return d.layerPicker ? "is a layer picker" : "is not a layer picker";
        return "";
    }
    return "is not a parameter of " + effect.id;
}

TEST(EffectParams, EveryDeclaredParameterIsOnItsCatalogueEffectWithItsType) {
    const std::vector<ParamSpec> params = builtInEffectParams();
    std::set<std::string_view> effects;
    // The mix pass's parameters are on every one of them that the catalogue
    // gives an effect mask (the shape masks keep their own picture whole).
    std::set<std::string_view> masked;
    for (const ParamSpec& p : params) {
        if (p.effect == kEveryMaskedFilter) continue;
        effects.insert(p.effect);
        const core::EffectDesc* effect = core::findEffect(p.effect);
        if (!effect) continue;
        core::EffectDesc probe = *effect;
        probe.params.clear();
        core::addEffectMask(probe);
        if (!probe.params.empty()) masked.insert(p.effect);
    }
    ASSERT_FALSE(effects.empty());
    for (const ParamSpec& p : params) {
        SCOPED_TRACE(std::string(p.effect) + " " + std::string(p.id));
        const std::set<std::string_view> on = p.effect == kEveryMaskedFilter ? masked : std::set{p.effect};
        for (std::string_view id : on) {
            const core::EffectDesc* effect = core::findEffect(id);
            ASSERT_NE(effect, nullptr) << id << " is not in the catalogue";
            EXPECT_EQ(mismatch(*effect, p), "") << p.id;
        }
    }
}

TEST(EffectParams, EachParameterIsDeclaredOnce) {
    std::set<std::pair<std::string_view, std::string_view>> seen;
    for (const ParamSpec& p : builtInEffectParams())
        EXPECT_TRUE(seen.insert({p.effect, p.id}).second) << p.effect << " " << p.id;
}

// The readers keep the fallbacks of a missing value or one of another type.
TEST(EffectParams, ReadersFallBackOnMissingOrOtherTypes) {
    constexpr NumberParam number{"e", "n", 7};
    constexpr RealParam real{"e", "n", 7};
    constexpr ChoiceParam choice{"e", "c", 2};
    constexpr FlagParam flag{"e", "f", true};
    constexpr PointParam point{"e", "p"};
    core::SceneEffect e;
    EXPECT_EQ(number(e), 7);
    EXPECT_EQ(choice(e), 2);
    EXPECT_TRUE(flag(e));
    EXPECT_EQ(point(e, {1, 2}), (core::Vec2{1, 2}));
    e.params = {{"n", std::int64_t{3}}, {"c", 1.5}, {"f", 0.0}, {"p", true}};
    EXPECT_EQ(number(e), 3);  // an enum reads as its integer
    EXPECT_EQ(real(e), 7);    // but not as a real
    EXPECT_EQ(choice(e), 2);
    EXPECT_TRUE(flag(e));
    EXPECT_EQ(point(e, {1, 2}), (core::Vec2{1, 2}));
}

TEST(EffectParams, LayerInputIsAnEntryOrATexture) {
    constexpr LayerParam layer{"e", "m"};
    InputMap inputs;
    EXPECT_EQ(layer.entry(inputs), nullptr);
    inputs["m"] = gpu::Texture();
    ASSERT_NE(layer.entry(inputs), nullptr);
    EXPECT_EQ(layer.texture(inputs), nullptr);  // present, but no picture
}

}  // namespace
}  // namespace oxle::effects
