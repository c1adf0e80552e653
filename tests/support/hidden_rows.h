// Which own parameter rows of a built-in effect are hidden for a set of
// changed values, as the finished catalogue decides it. Used by tables of
// (effect, changes, layer kind) to the ids that must be hidden.
#pragma once

#include "core/catalogue/effect_catalogue.h"
#include "core/catalogue/param_conditions.h"
#include "core/model/project.h"

#include "support/builtin_param_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace oxle::core::testing_rows {

using Changes = std::vector<std::pair<const char*, Value>>;

struct HiddenCase {
    const char* label;
    const char* effect;
    Changes changes;
    LayerKind layerKind;
    std::vector<std::string> hidden;  // own parameters, in row order
};

// The ids of the effect's own rows (not the appended effect-mask ones) that
// are hidden after the changes, on a layer of that kind.
inline std::vector<std::string> hiddenRows(const EffectDesc& effect, const Changes& changes, LayerKind kind) {
    EffectInstance instance = defaultInstance(effect);
    for (const auto& [id, value] : changes) setParam(instance, id, value);
    Project project;
    Layer layer;
    layer.kind = kind;
    std::vector<std::string> hidden;
    for (const EffectParamDesc& p : effect.params) {
        if (p.id.starts_with("effect.")) continue;
        if (!effectParamShown(instance, p.id, Time{}, &layer, &project)) hidden.push_back(p.id);
    }
    return hidden;
}

inline void expectHidden(const HiddenCase& c) {
    SCOPED_TRACE(std::string(c.effect) + ": " + c.label);
    const EffectDesc* effect = findEffect(c.effect);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(hiddenRows(*effect, c.changes, c.layerKind), c.hidden);
}

}  // namespace oxle::core::testing_rows
