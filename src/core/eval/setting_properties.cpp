/*
 * Sorts layer property ids by their text alone: exact material names first, then material slots,
 * then fixed prefixes, with the physics module's own test deciding what is left.
 */
#include "core/eval/setting_properties.h"

#include "core/eval/materials.h"
#include "core/model/physics_model.h"

#include <array>

namespace oxle::core {

bool isSettingProperty(std::string_view id) {
    if (id == "material.surface" || id == "material.edge.surface") return true;
    if (isMaterialSlotLayer(id)) return true;
    int slot = 0;
    std::string_view setting;
    if (materialSlotOf(id, slot, setting) && setting == "base") return true;

    constexpr std::array<std::string_view, 5> kSettingPrefixes{"time.", "captions.", "markers.", "autocut.",
                                                               "voiceover."};
    // The dot is part of each prefix, so "timer" does not match "time.".
    for (std::string_view prefix : kSettingPrefixes) {
        if (id.starts_with(prefix)) return true;
    }
    if (id == "voice.model") return true;
    return physics::isJointSetting(id);
}

}  // namespace oxle::core
