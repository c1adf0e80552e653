/*
 * Turns plug-in descriptions into catalogue effects and remembers which plug-ins are installed,
 * known or turned off. install builds a row per clip and the rows of the parameters, stores the
 * plug-in under its prefixed effect id, registers the batch with the catalogue and sets the hooks.
 * The hooks recognise their effects by the prefix, and the factory and the temporal hook also look
 * in the installed list. loadSettings has to run before install for the saved choices to keep
 * plug-ins out of the catalogue. A plug-in turned off later stays registered and is reported by
 * effectHidden instead.
 */
#include "ofx/ofx_install.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/file_read.h"
#include "core/eval/scene_eval.h"
#include "core/model/project.h"
#include "effects/effect.h"
#include "ofx/effect_adapter.h"
#include "ofx/param_values.h"

namespace oxle::ofx {

namespace {

constexpr std::string_view kPrefix = "ofx.";
constexpr std::string_view kInternalId = OXLE_OFX_INTERNAL_ID;
// Bounds at or beyond this magnitude mean "no bound".
constexpr double kLargestBound = 1e15;
// Point defaults that are not normalised are pixels of a frame this size.
constexpr double kDefaultFrameWidth = 1920;
constexpr double kDefaultFrameHeight = 1080;
constexpr std::int32_t kMostDecimals = 6;
constexpr std::int32_t kUnknownDigitsDecimals = 3;

// Not recursive: code that holds it must not call install, installedPlugin, pluginEnabled or
// another function here that locks it again.
std::mutex gInstalledMutex;
// Keyed by the prefixed effect id, not by the plug-in's own identifier. Entries are added and not
// removed, so a plug-in turned off during the session stays in it.
std::map<std::string, PluginInfo, std::less<>> gInstalled;
std::vector<PluginInfo> gKnown;
std::set<std::string, std::less<>> gDisabled;
std::string gSettingsFile;
std::atomic<bool> gTemporalHookSet{false};

bool hasPrefix(std::string_view id) { return id.starts_with(kPrefix); }

// NaN and infinities fail as well as huge values; callers then leave the bound or range unset.
bool usable(double v) { return std::isfinite(v) && std::abs(v) < kLargestBound; }

double entry(const std::vector<double>& list, std::size_t i) { return i < list.size() ? list[i] : 0.0; }

// A negative count stands for unknown and gives 3; others are capped, so 2 stays 2 and 9 becomes
// 6.
std::int32_t decimalsFromDigits(std::int32_t digits) {
    if (digits < 0) return kUnknownDigitsDecimals;
    return std::min(digits, kMostDecimals);
}

// The minimum, maximum and decimals of a number parameter, and its display
// range when both ends are usable.
void numberSettings(core::EffectParamDesc& desc, const ParamInfo& param, bool integer,
                    std::vector<core::ExternalParamRange>& ranges) {
    if (!param.min.empty() && usable(param.min[0])) desc.min = param.min[0];
    if (!param.max.empty() && usable(param.max[0])) desc.max = param.max[0];
    desc.decimals = integer ? 0 : decimalsFromDigits(param.digits);
    if (!param.displayMin.empty() && !param.displayMax.empty() && usable(param.displayMin[0]) &&
        usable(param.displayMax[0]))
        ranges.push_back({desc.id, param.displayMin[0], param.displayMax[0]});
}

// The default of a point parameter as a fraction of the frame, y down.
core::Vec2 pointDefault(const ParamInfo& param) {
    const std::vector<double>& d = param.defaults;
    double x = d.size() > 0 ? d[0] : 0.5;
    double y = d.size() > 1 ? d[1] : 0.5;
    if (!param.normalisedDefault) {
        x /= kDefaultFrameWidth;
        y /= kDefaultFrameHeight;
    }
    // The plug-in's y runs upwards. A pixel default of (480, 270) becomes (0.25, 0.25) after the
    // division and (0.25, 0.75) here.
    return {x, 1 - y};
}

// The companion row that carries the third component of a three-component
// parameter described by vec2.
core::EffectParamDesc thirdComponent(const std::string& pluginId, const ParamInfo& param,
                                     const core::EffectParamDesc& vec2, std::vector<core::ExternalParamRange>& ranges) {
    core::EffectParamDesc z;
    z.id = zMatchName(pluginId, param.name);
    z.label = vec2.label + " Z";
    z.group = vec2.group;
    z.defaultValue = entry(param.defaults, 2);
    if (param.min.size() >= 3 && usable(param.min[2])) z.min = param.min[2];
    if (param.max.size() >= 3 && usable(param.max[2])) z.max = param.max[2];
    // Copied from the first row so that all three components show the same precision; vec2 must
    // have its label, group and decimals set by now.
    z.decimals = vec2.decimals;
    if (param.displayMin.size() >= 3 && param.displayMax.size() >= 3 && usable(param.displayMin[2]) &&
        usable(param.displayMax[2]))
        ranges.push_back({z.id, param.displayMin[2], param.displayMax[2]});
    z.isCompanion = true;
    return z;
}

std::int64_t choiceDefault(const ParamInfo& param) {
    const auto options = static_cast<double>(param.options.size());
    // With no options the upper bound of the clamp below would be -1, under its lower bound, which
    // std::clamp does not allow.
    if (options < 2) return 0;
    const double d = std::trunc(entry(param.defaults, 0));
    // std::clamp passes NaN through, and converting NaN to an integer is undefined, so it is
    // caught first.
    if (std::isnan(d)) return 0;
    // With 4 options a default of 2.9 gives 2, 7 gives 3 and -1 gives 0.
    return static_cast<std::int64_t>(std::clamp(d, 0.0, options - 1));
}

// The effect of one usable plug-in, adding its parameters' display ranges.
core::EffectDesc effectOf(const PluginInfo& info, std::vector<core::ExternalParamRange>& ranges) {
    core::EffectDesc desc;
    desc.id = effectMatchName(info.id);
    desc.name = info.label.empty() ? info.id : info.label;
    desc.category = "OFX";
    desc.isFilter = true;
    desc.kind = core::EffectKind::Effect;
    for (const ClipInfo& clip : info.clips) {
        core::EffectParamDesc p;
        p.id = clipMatchName(info.id, clip.name);
        p.label = clip.label;
        p.defaultValue = std::int64_t{0};
        p.layerPicker = true;
        desc.params.push_back(std::move(p));
    }
    for (const ParamInfo& param : info.params)
        for (core::EffectParamDesc& p : detail::toParam(info.id, param, ranges)) desc.params.push_back(std::move(p));
    return desc;
}

std::string settingsText(const std::set<std::string, std::less<>>& disabled) {
    nlohmann::json list = nlohmann::json::array();
    for (const std::string& id : disabled) list.push_back(id);
    const nlohmann::json file = {{"disabled", std::move(list)}};
    // The replace handler puts a substitute character where an identifier is not valid UTF-8; the
    // default handler would throw.
    return file.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Writes a fresh file beside the settings file and renames it over it, so
// that an interrupted write leaves the previous file. Errors are dropped.
void writeSettings(const std::string& path, const std::string& text) {
    const std::filesystem::path file(path);
    std::error_code ignored;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ignored);
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return;
    std::FILE* out = ::fdopen(fd, "wb");
    if (!out) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // fclose writes out what is still buffered, so a full disk may show up as late as this. It
    // runs even after a short write, which releases the file.
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) ::unlink(temporary.c_str());
}

void installHooks() {
    effects::setExternalEffectFactory(
        std::string(kPrefix), [](gpu::Context& context, const std::string& id) -> std::unique_ptr<effects::Effect> {
            // Held until makeOfxEffect returns, since the record is passed in place. Code reached
            // from there must not lock this mutex again.
            const std::lock_guard lock(gInstalledMutex);
            const auto found = gInstalled.find(id);
            if (found == gInstalled.end()) return nullptr;
            return makeOfxEffect(context, found->second);
        });
    // Scene evaluation reads its hooks without a lock, so this one is set
    // once, before any thread evaluates; it asks the installed list on each
    // call, which covers plug-ins turned on later.
    if (!gTemporalHookSet.exchange(true))
        core::setTemporalHook(std::string(kPrefix), [](const core::SceneEffect& effect) {
            {
                // The lock ends with this block, so temporalOffsets runs without it. An effect
                // that is not installed gets an empty list.
                const std::lock_guard lock(gInstalledMutex);
                if (!gInstalled.contains(effect.effect)) return std::vector<double>{};
            }
            return temporalOffsets(effect);
        });
    core::setParamOptionsHook([](std::uint64_t instance, std::string_view param) -> std::optional<core::ParamMenu> {
        if (!hasPrefix(param)) return std::nullopt;
        return effectMenu(instance, param);
    });
    core::setParamVisibilityHook(
        [](const core::EffectInstance& instance, std::string_view param) -> std::optional<bool> {
            if (!hasPrefix(instance.effect)) return std::nullopt;
            std::optional<bool> visible;
            setEffectVisibility(instance, param, visible);
            return visible;
        });
}

bool sameRecord(const PluginInfo& a, const PluginInfo& b) {
    return a.binary == b.binary && a.index == b.index && a.id == b.id;
}

}  // namespace

int install(const std::vector<PluginInfo>& plugins) {
    std::vector<core::EffectDesc> added;
    std::vector<core::ExternalParamRange> ranges;
    {
        const std::lock_guard lock(gInstalledMutex);
        for (const PluginInfo& info : plugins) {
            if (hostInternal(info.id)) continue;
            // Recorded before the checks of the second loop, so knownPlugins also lists plug-ins
            // that failed or are turned off, and a repeated scan adds no duplicates.
            if (std::none_of(gKnown.begin(), gKnown.end(), [&](const PluginInfo& k) { return sameRecord(k, info); }))
                gKnown.push_back(info);
        }
        for (const PluginInfo& info : plugins) {
            if (!info.error.empty() || info.id.empty() || hostInternal(info.id) || gDisabled.contains(info.id))
                continue;
            std::string id = effectMatchName(info.id);
            // gInstalled grows inside this loop, so when two records share an identifier the first
            // usable one wins. findEffect rejects an id that the catalogue already holds.
            if (gInstalled.contains(id) || core::findEffect(id)) continue;
            added.push_back(effectOf(info, ranges));
            gInstalled.emplace(std::move(id), info);
        }
    }
    std::sort(added.begin(), added.end(),
              [](const core::EffectDesc& a, const core::EffectDesc& b) { return a.name < b.name; });
    const auto count = static_cast<int>(added.size());
    // gInstalled was filled first, so a hook asked about a newly registered effect finds its
    // record. The mutex is free by now, as the hooks lock it themselves.
    core::registerEffects(std::move(added), ranges);
    installHooks();
    return count;
}

bool hostInternal(std::string_view pluginId) { return !pluginId.empty() && pluginId == kInternalId; }

std::optional<PluginInfo> installedPlugin(std::string_view effectId) {
    const std::lock_guard lock(gInstalledMutex);
    const auto found = gInstalled.find(effectId);
    if (found == gInstalled.end()) return std::nullopt;
    return found->second;
}

std::vector<PluginInfo> knownPlugins() {
    std::vector<PluginInfo> known;
    {
        const std::lock_guard lock(gInstalledMutex);
        known = gKnown;
    }
    const auto key = [](const PluginInfo& p) -> const std::string& {
        if (!p.label.empty()) return p.label;
        return p.id.empty() ? p.binary : p.id;
    };
    // Stable, so records with equal keys, such as one plug-in found in two binaries, stay in the
    // order they were recorded.
    std::stable_sort(known.begin(), known.end(),
                     [&](const PluginInfo& a, const PluginInfo& b) { return key(a) < key(b); });
    return known;
}

void loadSettings(const std::string& path) {
    const std::lock_guard lock(gInstalledMutex);
    // Stored before the file is read, so a later change can create the file when there is none
    // yet.
    gSettingsFile = path;
    gDisabled.clear();
    const std::optional<std::string> text = base::readRegularFile(path);
    if (!text) return;
    // With exceptions turned off a syntax error gives a discarded value, which the is_object test
    // rejects.
    const nlohmann::json file = nlohmann::json::parse(*text, nullptr, false);
    if (!file.is_object()) return;
    const auto disabled = file.find("disabled");
    if (disabled == file.end() || !disabled->is_array()) return;
    for (const nlohmann::json& id : *disabled)
        if (id.is_string()) gDisabled.insert(id.get<std::string>());
}

bool pluginEnabled(const std::string& pluginId) {
    const std::lock_guard lock(gInstalledMutex);
    return !gDisabled.contains(pluginId);
}

void setPluginEnabled(const std::string& pluginId, bool on) {
    std::vector<PluginInfo> turnedOn;
    {
        const std::lock_guard lock(gInstalledMutex);
        if (on) gDisabled.erase(pluginId);
        else gDisabled.insert(pluginId);
        // Written under the mutex so that an earlier change cannot overwrite the file of a later
        // one. Without a loadSettings call the path is empty and the change lasts for the session.
        if (!gSettingsFile.empty()) writeSettings(gSettingsFile, settingsText(gDisabled));
        // A plug-in already in gInstalled needs no registration; taking it out of gDisabled is
        // enough for effectHidden to stop reporting it.
        if (on && !gInstalled.contains(effectMatchName(pluginId)))
            for (const PluginInfo& info : gKnown)
                if (info.id == pluginId) turnedOn.push_back(info);
    }
    // Called after the block has released the mutex, because install locks it. install skips
    // records with errors and takes the first usable one.
    if (!turnedOn.empty()) install(turnedOn);
}

bool effectHidden(std::string_view effectId) {
    if (!hasPrefix(effectId)) return false;
    const std::lock_guard lock(gInstalledMutex);
    const auto found = gInstalled.find(effectId);
    return found != gInstalled.end() && gDisabled.contains(found->second.id);
}

namespace detail {

std::vector<core::EffectParamDesc> toParam(const std::string& pluginId, const ParamInfo& param,
                                           std::vector<core::ExternalParamRange>& ranges) {
    core::EffectParamDesc desc;
    desc.id = paramMatchName(pluginId, param.name);
    desc.label = param.label.empty() ? param.name : param.label;
    if (!param.group.empty()) desc.group = core::keepString(param.group);
    if (param.secret) desc.condition = "never";
    const std::vector<double>& d = param.defaults;
    const std::string& type = param.type;
    const bool threeD = type == "OfxParamTypeDouble3D" || type == "OfxParamTypeInteger3D";
    if (type == "OfxParamTypeDouble") {
        desc.defaultValue = entry(d, 0);
        numberSettings(desc, param, false, ranges);
        // Has to follow numberSettings, which would otherwise replace it with the count from the
        // digits.
        if (param.doubleType == "OfxParamDoubleTypeAngle") desc.decimals = 1;
    } else if (type == "OfxParamTypeInteger") {
        desc.defaultValue = entry(d, 0);
        numberSettings(desc, param, true, ranges);
    } else if (type == "OfxParamTypeBoolean") {
        desc.defaultValue = !d.empty() && d[0] != 0;
    } else if (type == "OfxParamTypeChoice") {
        desc.defaultValue = choiceDefault(param);
        desc.options = param.options;
        if (param.choiceOrder.size() == param.options.size()) desc.optionOrder = param.choiceOrder;
    } else if (type == "OfxParamTypeStrChoice") {
        desc.defaultValue = param.defaultText;
        desc.options = param.options;
        desc.optionValues = param.enumValues;
        // Makes one value per option. Options {A, B, C} with values {a, empty} end up as {a, B,
        // C}, because missing and empty values fall back to the option's text.
        desc.optionValues.resize(param.options.size());
        for (std::size_t i = 0; i < desc.optionValues.size(); ++i)
            if (desc.optionValues[i].empty()) desc.optionValues[i] = param.options[i];
    } else if (type == "OfxParamTypeString") {
        desc.defaultValue = param.defaultText;
    } else if (type == "OfxParamTypeCustom") {
        desc.defaultValue = param.defaultText;
        desc.condition = "never";
    } else if (type == "OfxParamTypePushButton") {
        desc.defaultValue = std::int64_t{0};
        desc.button = true;
    } else if (type == "OfxParamTypeRGB") {
        desc.defaultValue = core::Color{entry(d, 0), entry(d, 1), entry(d, 2), 1};
    } else if (type == "OfxParamTypeRGBA") {
        // A missing alpha means opaque, unlike the colour components, which fall back to zero.
        desc.defaultValue = core::Color{entry(d, 0), entry(d, 1), entry(d, 2), d.size() < 4 ? 1 : d[3]};
    } else if (type == "OfxParamTypeDouble2D" && isPointType(param.doubleType)) {
        // This branch has to precede the general pair branch, which would accept the type too and
        // keep the default in raw numbers instead of frame fractions.
        desc.defaultValue = pointDefault(param);
        desc.point = true;
    } else if (type == "OfxParamTypeDouble2D" || type == "OfxParamTypeInteger2D" || threeD) {
        desc.defaultValue = core::Vec2{entry(d, 0), entry(d, 1)};
        const bool integer = type == "OfxParamTypeInteger2D" || type == "OfxParamTypeInteger3D";
        desc.decimals = integer ? 0 : decimalsFromDigits(param.digits);
    } else {
        return {};
    }
    if (!threeD) return {std::move(desc)};
    if (param.displayMin.size() >= 2 && param.displayMax.size() >= 2 && usable(param.displayMin[0]) &&
        usable(param.displayMax[0]))
        ranges.push_back({desc.id, param.displayMin[0], param.displayMax[0]});
    // The same id that thirdComponent gives its row; this is what ties the two rows together.
    desc.companion = core::keepString(zMatchName(pluginId, param.name));
    // Reads desc, so it has to run before the next line moves from it.
    core::EffectParamDesc z = thirdComponent(pluginId, param, desc, ranges);
    return {std::move(desc), std::move(z)};
}

}  // namespace detail
}  // namespace oxle::ofx
