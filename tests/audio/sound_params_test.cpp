#include "audio/sound_params.h"

#include <gtest/gtest.h>

#include <string>

#include "audio/sound_processor.h"
#include "core/catalogue/effect_catalogue.h"

namespace oxle::audio {
namespace {

// A processor reads its values by their place among the effect's parameters,
// so each declaration must name the catalogue parameter at its index.
TEST(SoundParams, EveryDeclaredParameterIsAtItsIndexWithItsType) {
    const std::vector<SoundParamSpec> params = builtInSoundParams();
    ASSERT_FALSE(params.empty());
    for (const SoundParamSpec& p : params) {
        SCOPED_TRACE(std::string(p.effect) + " " + std::string(p.id));
        const core::EffectDesc* effect = core::findEffect(p.effect);
        ASSERT_NE(effect, nullptr) << p.effect << " is not in the catalogue";
        EXPECT_EQ(effect->kind, core::EffectKind::Sound);
        EXPECT_NE(makeSoundProcessor(p.effect), nullptr);
        ASSERT_LT(p.index, effect->params.size()) << p.effect << " has no parameter " << p.index;
        const core::EffectParamDesc& d = effect->params[p.index];
        EXPECT_EQ(d.id, p.id) << "parameter " << p.index << " of " << p.effect;
        EXPECT_EQ(core::toString(static_cast<core::ValueType>(d.defaultValue.index())), core::toString(p.type)) << p.id;
    }
}

}  // namespace
}  // namespace oxle::audio
