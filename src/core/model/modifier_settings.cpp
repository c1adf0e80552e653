/*
 * Builds, splits and classifies the text ids of modifier settings, and decides which setting rows
 * appear. Classification tries fixed tables of built-in ids, then the numbered "oneFrame." form
 * through one_frame::parse, and for plug-in ids with a slash the type's descriptor in the modifier
 * catalogue. No state is kept here, but that last step goes through findModifier, which takes the
 * catalogue's lock, so it must not run on a thread already holding it.
 */
#include "core/model/modifier_settings.h"

#include "core/model/layer_kinds.h"
#include "core/model/modifiers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace oxle::core {

namespace {

constexpr std::string_view kOneFramePrefix = "oneFrame.";

// isPointAmountSetting shares this table, so an id added here also becomes a point amount.
constexpr std::array<std::string_view, 7> kComponentSettings{
    "audio.max",        "linear.rate",       "animCurves.start",  "animCurves.scale",
    "proximity.amount", "motion.startValue", "motion.scaleValue",
};

constexpr std::array<std::string_view, 5> kWholeNumberSettings{
    "motion.start", "motion.endFrame", "motion.duration", "shake.holdFrames", "audio.holdFrames",
};

// Rejecting signs and empty text up front means that a later from_chars call consumes all the text
// and can fail only by overflow.
bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

template <typename List>
bool contains(const List& list, std::string_view id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// The entry's setting name, or empty when the id is no One Frame setting.
std::string oneFrameName(std::string_view id) {
    std::int32_t n = 0;
    std::string name;
    return one_frame::parse(id, n, name) ? name : std::string();
}

// A true bool or a nonzero number.
bool isOn(const Value& v) {
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    if (const auto* d = std::get_if<double>(&v)) return *d != 0;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
    return false;
}

}  // namespace

bool isUniformVec2(std::string_view match) { return match == "transform.scale"; }

bool isNonUniformPoint(const Property& p) { return std::holds_alternative<Vec2>(p.value) && !isUniformVec2(p.match); }

Property modifierSetting(std::string id, std::string label, Value value) {
    Property p;
    p.match = std::move(id);
    p.name = std::move(label);
    p.value = std::move(value);
    return p;
}

bool isComponentSetting(std::string_view id) {
    if (contains(kComponentSettings, id)) return true;
    if (id.starts_with(kOneFramePrefix)) return oneFrameName(id) == "value";
    // A plug-in id is its type, a slash and a last part, so "a/b/gain" looks up type "a/b". The
    // descriptor lists full ids, hence the search for id and not for the part after the slash.
    const std::size_t slash = id.rfind('/');
    if (slash == std::string_view::npos) return false;
    const ModifierDesc* desc = findModifier(id.substr(0, slash));
    return desc && contains(desc->componentSettings, id);
}

// Unlike isComponentSetting, this counts the shake amplitude and does not look up plug-in
// settings.
bool isPointAmountSetting(std::string_view id) {
    if (id == "shake.amplitude" || contains(kComponentSettings, id)) return true;
    return id.starts_with(kOneFramePrefix) && oneFrameName(id) == "value";
}

bool isWholeNumberSetting(std::string_view id) {
    if (contains(kWholeNumberSettings, id)) return true;
    return id.starts_with(kOneFramePrefix) && oneFrameName(id) == "frame";
}

std::string zSetting(std::string_view id) { return std::string(id) + ".z"; }

bool isZSetting(std::string_view id) { return id.size() >= 3 && id.ends_with(".z"); }

bool hasZSettings(std::string_view propertyId) { return transform::zCompanion(propertyId) != nullptr; }

const char* pointOfZ(std::string_view propertyId) {
    if (propertyId == "transform.positionZ") return "transform.position";
    if (propertyId == "transform.pointOfInterestZ") return "transform.pointOfInterest";
    return nullptr;
}

// The property id must hold no "#", since splitModifierSettingRef cuts at the first one.
std::string modifierSettingRef(std::string_view propertyId, std::size_t index, std::string_view settingId) {
    std::string ref(propertyId);
    ref += '#';
    ref += std::to_string(index);
    ref += '/';
    ref += settingId;
    return ref;
}

// "transform.position#2/shake.amplitude" gives "transform.position", 2 and "shake.amplitude". The
// returned views point into the caller's text and must not outlive it.
bool splitModifierSettingRef(std::string_view name, std::string_view& propertyId, std::size_t& index,
                             std::string_view& settingId) {
    const std::size_t hash = name.find('#');
    if (hash == std::string_view::npos) return false;
    const std::size_t slash = name.find('/', hash + 1);
    if (slash == std::string_view::npos) return false;
    const std::string_view digits = name.substr(hash + 1, slash - hash - 1);
    if (!allDigits(digits)) return false;
    std::size_t value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars leaves value unchanged on overflow, so without this line a huge index would read
    // as 0.
    if (result.ec == std::errc::result_out_of_range) value = std::numeric_limits<std::size_t>::max();
    propertyId = name.substr(0, hash);
    index = value;
    settingId = name.substr(slash + 1);
    return true;
}

// A looser test than splitModifierSettingRef: "a#b" passes here but does not split.
bool isModifierSettingRef(std::string_view name) { return name.find('#') != std::string_view::npos; }

bool modifierSettingShown(const Modifier& modifier, std::string_view id, Time t) {
    auto on = [&](std::string_view switchId) {
        // A missing switch counts as off, which hides the row that depends on it.
        const Property* p = modifier.setting(switchId);
        return p && isOn(p->valueAt(t));
    };
    if (id == "shake.holdFrames") return on("shake.consecutive");
    if (id == "audio.holdFrames") return on("audio.consecutive");
    if (id == "proximity.amount") {
        const Property* mode = modifier.setting("proximity.mode");
        if (!mode) return true;
        // Only a whole-number mode equal to 1 hides the amount; a missing mode or another value
        // type keeps it visible.
        const Value v = mode->valueAt(t);
        const auto* index = std::get_if<std::int64_t>(&v);
        return !(index && *index == 1);
    }
    if (id == "animCurves.handle1" || id == "animCurves.handle2") return false;
    if (id.starts_with("motion.")) {
        // A missing curve counts as 0, the first entry of motionCurveNames. Curve 5, for example,
        // shows endFrame, damping and frequency but neither start nor quickEaseIn. The tests for
        // start and endFrame split between 3 and 4, so exactly one of the two is shown.
        std::int64_t curve = 0;
        if (const Property* p = modifier.setting("motion.curve")) {
            const Value v = p->valueAt(t);
            if (const auto* index = std::get_if<std::int64_t>(&v)) curve = *index;
        }
        if (id == "motion.start") return curve < 4;
        if (id == "motion.endFrame") return curve > 3;
        if (id == "motion.damping") return curve != 0;
        if (id == "motion.frequency") return curve == 2 || curve == 5;
        if (id == "motion.quickEaseIn") return curve == 3;
    }
    return true;
}

namespace one_frame {

std::string setting(std::int32_t n, std::string_view name) {
    std::string id(kOneFramePrefix);
    id += std::to_string(n);
    id += '.';
    id += name;
    return id;
}

bool parse(std::string_view id, std::int32_t& n, std::string& name) {
    if (id.size() < 10 || !id.starts_with(kOneFramePrefix)) return false;
    const std::string_view rest = id.substr(kOneFramePrefix.size());
    // Only the first dot after the prefix separates, so "oneFrame.2.value.z" gives 2 and
    // "value.z".
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view digits = rest.substr(0, dot);
    if (!allDigits(digits)) return false;
    std::int32_t value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (result.ec == std::errc::result_out_of_range) value = std::numeric_limits<std::int32_t>::max();
    n = value;
    name = std::string(rest.substr(dot + 1));
    return true;
}

std::vector<std::int32_t> keys(const Modifier& modifier) {
    std::vector<std::int32_t> numbers;
    for (const Property& s : modifier.settings) {
        std::int32_t n = 0;
        std::string name;
        // Counting only the frame setting lists an entry once, although entry gives it three or
        // four settings.
        if (parse(s.match, n, name) && name == "frame") numbers.push_back(n);
    }
    return numbers;
}

std::int32_t nextKey(const Modifier& modifier) {
    // Gaps are not reused: entries 1 and 4 lead to 5. The 64-bit type keeps highest + 1 from
    // overflowing.
    std::int64_t highest = 0;
    for (std::int32_t n : keys(modifier)) highest = std::max<std::int64_t>(highest, n);
    // An entry already numbered at the 32-bit limit leaves no higher number.
    return static_cast<std::int32_t>(std::min<std::int64_t>(highest + 1, std::numeric_limits<std::int32_t>::max()));
}

std::vector<Property> entry(std::int32_t n, const Property& target) {
    std::vector<Property> settings;
    Property frame = modifierSetting(setting(n, "frame"), "Frame", 1.0);
    frame.min = 1.0;
    settings.push_back(std::move(frame));
    settings.push_back(modifierSetting(setting(n, "from"), "Count From", Value{std::int64_t{0}}));
    const bool point = isNonUniformPoint(target);
    settings.push_back(modifierSetting(setting(n, "value"), "Value", point ? Value{Vec2{}} : Value{0.0}));
    // The id equals what zSetting makes from the value id, which is how zModifiers finds the z
    // amount.
    if (point && hasZSettings(target.match)) settings.push_back(modifierSetting(setting(n, "value.z"), "Value Z", 0.0));
    return settings;
}

}  // namespace one_frame

}  // namespace oxle::core
