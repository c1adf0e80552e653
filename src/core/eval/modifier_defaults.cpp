/*
 * Copies a catalogue entry into a new modifier and then fits its settings to the target property.
 * The steps build on each other: component amounts become pairs, One Frame swaps in its own list,
 * z settings are added or the proximity mode dropped, and the shake amplitude is set last.
 */
#include "core/eval/modifier_defaults.h"

#include "core/eval/point_space.h"
#include "core/model/modifier_settings.h"
#include "core/model/modifiers.h"

#include <utility>
#include <vector>

namespace oxle::core {

Modifier makeModifier(std::string_view type, const Property& target) {
    const ModifierDesc* desc = findModifier(type);
    if (!desc) return Modifier{};
    Modifier modifier;
    modifier.type = desc->type;
    modifier.enabled = true;
    modifier.settings = desc->settings;
    if (isNonUniformPoint(target)) {
        // A single number becomes the same amount on both axes, so 5 turns into (5, 5). The z step
        // below looks for these pairs.
        for (Property& s : modifier.settings) {
            if (const auto* v = std::get_if<double>(&s.value); v && isComponentSetting(s.match)) s.value = Vec2{*v, *v};
        }
    }
    if (modifier.type == "oneFrame") modifier.settings = one_frame::entry(1, target);
    const bool withZ = hasZSettings(target.match);
    if (modifier.type == "proximity" && !withZ) {
        std::erase_if(modifier.settings, [](const Property& s) { return s.match == "proximity.mode"; });
    }
    if (withZ) {
        // Built in a second list because the loop still reads and searches the old one; each z
        // setting lands right behind its pair and starts at 0.
        std::vector<Property> rebuilt;
        for (const Property& s : modifier.settings) {
            rebuilt.push_back(s);
            if (!isComponentSetting(s.match) || !std::holds_alternative<Vec2>(s.value)) continue;
            // One Frame entries arrive with their z setting already in place.
            const std::string zId = zSetting(s.match);
            if (modifier.setting(zId)) continue;
            rebuilt.push_back(modifierSetting(zId, s.name + " Z", 0.0));
        }
        modifier.settings = std::move(rebuilt);
    }
    if (modifier.type == "shake" && std::holds_alternative<Vec2>(target.value) && pointSpace(target) != 0) {
        if (Property* amplitude = modifier.setting("shake.amplitude")) amplitude->value = 0.02;
    }
    return modifier;
}

bool modifiesInPointUnits(const Property& property) {
    return std::holds_alternative<Vec2>(property.value) && pointSpace(property) != 0;
}

}  // namespace oxle::core
