// The builders every built-in parameter descriptor is written with: each
// makes a complete descriptor from a few arguments, every other field at its
// unset value. Group arguments are literal texts or null. Builders keep no
// state; mp's store is meant for the catalogue's one-time build.
#pragma once

#include "core/catalogue/effect_catalogue.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core {

namespace builders {

// A layer picker: "enum" 0 (no layer).
EffectParamDesc layerParam(std::string_view id, std::string_view label);
// A "float" with both bounds and a number format.
EffectParamDesc num(std::string_view id, std::string_view label, double value, double min, double max,
                    std::int32_t decimals, const char* group = nullptr);
EffectParamDesc check(std::string_view id, std::string_view label, bool value, const char* group = nullptr);
// A menu whose value is the option's index.
EffectParamDesc pick(std::string_view id, std::string_view label, std::vector<std::string> options, std::int64_t value,
                     const char* group = nullptr);
// An angle starting at 0, one decimal.
EffectParamDesc angle(std::string_view id, std::string_view label, const char* group = nullptr);
EffectParamDesc angleAt(std::string_view id, std::string_view label, double value, const char* group = nullptr);
// A point in the layer; the default is a fraction of the layer's size.
EffectParamDesc centre(std::string_view id, std::string_view label, Vec2 value, const char* group = nullptr);
EffectParamDesc colour(std::string_view id, std::string_view label, Color value, const char* group = nullptr);
// A "string" holding gradient stops ("position r g b a;..."), edited with the gradient bar.
EffectParamDesc gradientBar(std::string_view id, std::string_view label, std::string_view stops);
// The displacement effects' "Pinning" menu, "Resize Layer" on layers that are
// neither footage nor compositions.
EffectParamDesc pinning();
EffectParamDesc text(std::string_view id, std::string_view label, std::string_view value, const char* group = nullptr);
// A point in composition space, placed from the layer when the effect is added.
EffectParamDesc compPoint(std::string_view id, std::string_view label);
// A shape mask's "Size", sized to the layer by the mode (1 or 2).
EffectParamDesc maskSize(std::string_view id, std::int32_t layerSizeMode, Vec2 value);
// A shape mask's "Mode" menu.
EffectParamDesc maskMode(std::string_view maskEffectId);
// A "vec2" default that is a multiple of the layer's width and height.
EffectParamDesc layerSized(std::string_view id, std::string_view label, Vec2 value);

// A built-in effect's descriptor with its own parameters; the registry
// completes the rest when it assembles the catalogue.
EffectDesc describe(const char* id, const char* name, const char* category, EffectKind kind, bool isFilter,
                    std::vector<EffectParamDesc> params);

// Small finishing touches on a built descriptor: the unit shown after the
// number, a drag step of its own, and the group it is shown in.
EffectParamDesc withUnit(EffectParamDesc p, const char* unit);
EffectParamDesc withStep(EffectParamDesc p, double dragStep);
EffectParamDesc inGroup(EffectParamDesc p, const char* group);
// A number shown with a unit suffix.
EffectParamDesc measure(std::string_view id, std::string_view label, double value, double min, double max,
                        std::int32_t decimals, const char* unit, const char* group = nullptr);
// A parameter shown only while the condition holds.
EffectParamDesc shownWhen(EffectParamDesc p, const char* condition);

// masks::param of the arguments, stored for the life of the process; every
// call stores a new copy.
const char* mp(std::string_view maskEffectId, std::string_view setting);

}  // namespace builders
}  // namespace oxle::core
