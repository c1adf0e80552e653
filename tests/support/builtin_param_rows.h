// Expected built-in parameter descriptors as a table, and the check that
// compares the catalogue with it row by row. Rows of one effect stand
// together, in the effect's parameter order.
#pragma once

#include "core/catalogue/effect_catalogue.h"
#include "core/model/project.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace oxle::core::testing_rows {

enum Flag : unsigned {
    kLayerPicker = 1,
    kPoint = 2,
    kAngle = 4,
    kPairSecond = 8,
};

struct ParamRow {
    const char* effect;
    const char* id;
    const char* label;
    Value defaultValue;
    std::optional<double> min;
    std::optional<double> max;
    std::int32_t decimals;
    const char* unit;
    const char* group;
    unsigned flags;
    const char* pairPartner;
    const char* pairLabel;
    std::int32_t layerSizeMode;
    const char* condition;  // as the finished catalogue holds it
    double dragStep;        // as the finished catalogue holds it
};

struct MenuRow {
    const char* id;
    std::vector<std::string> options;
};

inline void expectText(const char* actual, const char* expected, const char* field) {
    SCOPED_TRACE(field);
    if (!expected) {
        EXPECT_EQ(actual, nullptr);
    } else {
        ASSERT_NE(actual, nullptr);
        EXPECT_STREQ(actual, expected);
    }
}

// Every row's parameter stands at its place in its effect, with exactly the
// row's fields; each menu lists exactly its options; every other parameter
// of the rows has no menu.
inline void expectParams(const std::vector<ParamRow>& rows, const std::vector<MenuRow>& menus) {
    const char* effectId = nullptr;
    std::size_t index = 0;
    for (const ParamRow& row : rows) {
        if (!effectId || std::strcmp(effectId, row.effect) != 0) {
            effectId = row.effect;
            index = 0;
        }
        SCOPED_TRACE(std::string(row.effect) + " " + row.id);
        const EffectDesc* effect = findEffect(row.effect);
        ASSERT_NE(effect, nullptr);
        ASSERT_LT(index, effect->params.size());
        const EffectParamDesc& p = effect->params[index++];
        EXPECT_EQ(p.id, row.id);
        EXPECT_EQ(p.label, row.label);
        EXPECT_EQ(p.defaultValue, row.defaultValue);
        EXPECT_EQ(p.min, row.min);
        EXPECT_EQ(p.max, row.max);
        EXPECT_EQ(p.decimals, row.decimals);
        expectText(p.unit, row.unit, "unit");
        expectText(p.group, row.group, "group");
        expectText(p.condition, row.condition, "condition");
        expectText(p.pairPartner, row.pairPartner, "pair partner");
        expectText(p.pairLabel, row.pairLabel, "pair label");
        EXPECT_EQ(p.layerPicker, (row.flags & kLayerPicker) != 0);
        EXPECT_EQ(p.point, (row.flags & kPoint) != 0);
        EXPECT_EQ(p.angle, (row.flags & kAngle) != 0);
        EXPECT_EQ(p.pairSecond, (row.flags & kPairSecond) != 0);
        EXPECT_EQ(p.layerSizeMode, row.layerSizeMode);
        EXPECT_DOUBLE_EQ(p.dragStep, row.dragStep);
        // Fields no built-in of these rows sets.
        EXPECT_FALSE(p.compPoint || p.gradient || p.button || p.exponentialScrub || p.isCompanion || p.extraEntry);
        EXPECT_EQ(p.fontPicker, 0);
        EXPECT_EQ(p.layerKindMenuDefault, -1);
        EXPECT_FALSE(p.layerKindSwitchDefault);

        const MenuRow* menu = nullptr;
        for (const MenuRow& m : menus) {
            if (std::strcmp(m.id, row.id) == 0) menu = &m;
        }
        if (menu) {
            EXPECT_EQ(p.options, menu->options);
        } else {
            EXPECT_TRUE(p.options.empty());
        }
        EXPECT_TRUE(p.optionValues.empty());
        EXPECT_TRUE(p.optionOrder.empty());
    }
}

// The catalogue's descriptor of the effect; throws when there is none.
inline const EffectDesc& effectNamed(const char* id) {
    const EffectDesc* e = findEffect(id);
    if (!e) throw std::runtime_error(std::string("missing effect ") + id);
    return *e;
}

// An instance holding every parameter of the effect at its default.
inline EffectInstance defaultInstance(const EffectDesc& effect) {
    EffectInstance instance;
    instance.effect = effect.id;
    for (const EffectParamDesc& p : effect.params) {
        Property property;
        property.match = p.id;
        property.value = p.defaultValue;
        instance.params.push_back(std::move(property));
    }
    return instance;
}

inline void setParam(EffectInstance& instance, std::string_view id, Value value) {
    Property* p = instance.param(id);
    ASSERT_NE(p, nullptr) << id;
    p->value = std::move(value);
}

}  // namespace oxle::core::testing_rows
