// What passes between the project's effect parameters and the parameters of
// OpenFX instances outside the adapter itself: the values plug-ins set on
// their own, queued for the main loop, and the visibility and menus that
// instances publish for the catalogue's hooks.
// Thread rule: any thread. The edit queue and the published records each
// have a mutex of their own, never held together; publishing runs inside the
// plug-in's mutex, the readers take no plug-in lock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/effect_catalogue.h"
#include "core/model/value.h"
#include "ofx/host.h"

namespace oxle::core {
struct EffectInstance;
}

namespace oxle::ofx {

// One value a plug-in set itself, to be applied to the project.
struct PluginEdit {
    core::ObjectId instance;  // the project's effect instance
    std::string param;        // the parameter match name, or its z match name
    core::Value value;
};

// Every queued edit, oldest first; the queue is left empty.
std::vector<PluginEdit> takePluginEdits();

// The menu an instance published for the parameter match name; with
// instance id 0 the one any instance published last. None when there is none.
std::optional<core::ParamMenu> effectMenu(unsigned long long instanceId, std::string_view param);

// Sets visible to what the instance published for the parameter match name;
// leaves it untouched when the instance published nothing for it.
void setEffectVisibility(const core::EffectInstance& instance, std::string_view param, std::optional<bool>& visible);

namespace detail {

// Adds edits to the end of the queue.
void queueEdits(std::vector<PluginEdit> edits);
// Replaces what one instance publishes: visibility and menus by parameter
// match name; each menu also becomes the latest of its name.
void publish(std::uint64_t instanceId, std::map<std::string, bool, std::less<>> visible,
             std::map<std::string, core::ParamMenu, std::less<>> menus);

// The value texts of a string choice: its enum values, each missing or empty
// one replaced by the option label at its place.
std::vector<std::string> textValues(const PropertySet& properties);
// The double types whose values are points in the frame.
bool isPointType(std::string_view doubleType);

}  // namespace detail
}  // namespace oxle::ofx
