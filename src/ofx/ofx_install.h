// Described OpenFX plug-ins as effects of the effect catalogue: one effect
// "ofx." + identifier per usable plug-in, with a parameter per clip and per
// plug-in parameter; the hooks through which the catalogue, scene
// evaluation and the effect registry reach the adapter; the list of every
// described plug-in; the plug-ins the user turned off, kept in
// ofx_settings.json.
// Thread rule: every function is safe on any thread (one mutex guards the
// installed, known and turned-off lists and the settings path); install and
// setPluginEnabled set the catalogue's hooks and belong to the UI thread.
// The effect factory holds that mutex while it builds an adapter.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/effect_catalogue.h"
#include "ofx/describe.h"

namespace oxle::ofx {

// Registers the usable plug-ins not registered yet and installs the hooks;
// returns how many effects this call added to the catalogue.
int install(const std::vector<PluginInfo>& plugins);

// True for the one plug-in the host keeps to itself (named by the build
// setting OXLE_OFX_INTERNAL_ID); never for an empty identifier.
bool hostInternal(std::string_view pluginId);

// A copy of the plug-in registered under the effect id, or none.
std::optional<PluginInfo> installedPlugin(std::string_view effectId);

// Every described plug-in, usable or not, sorted by label, else identifier,
// else binary path.
std::vector<PluginInfo> knownPlugins();

// Reads the turned-off plug-ins from the settings file, which later changes
// rewrite. A missing or malformed file turns nothing off.
void loadSettings(const std::string& path);

bool pluginEnabled(const std::string& pluginId);
// Turns a plug-in on or off, rewrites the settings file, and registers the
// plug-in at once when it is turned on and was not registered yet.
void setPluginEnabled(const std::string& pluginId, bool on);

// True for the registered effect of a plug-in the user turned off.
bool effectHidden(std::string_view effectId);

namespace detail {

// The catalogue parameters of one plug-in parameter (none, one, or two for
// three components); display ranges go to ranges.
std::vector<core::EffectParamDesc> toParam(const std::string& pluginId, const ParamInfo& param,
                                           std::vector<core::ExternalParamRange>& ranges);

}  // namespace detail
}  // namespace oxle::ofx
