/*
 * Builds, parses and interprets pin setting ids. pinOf is the parser the other functions rely on,
 * and pinRef produces the matching text. One table of templates, whose ids carry no pin number,
 * supplies both the descriptors returned by pinTemplate and the properties created by
 * pinProperties. Visibility is worked out from the instance's own parameters at the given time,
 * including the parent settings of its other pins.
 */
#include "core/catalogue/rig_pins.h"

#include "core/catalogue/effect_catalogue.h"
#include "core/model/project.h"

#include <charconv>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

namespace oxle::core::rig {

namespace {

constexpr std::string_view kPinPrefix = "rig.pin.";

// The template id is the prefix plus the setting, such as "rig.pin.amount", while an instance's
// parameter is "rig.pin.3.amount". Code comparing the two has to strip the prefix from one and
// parse the other.
EffectParamDesc pinSetting(const char* setting, const char* label, Value value) {
    EffectParamDesc p;
    p.id = std::string(kPinPrefix) + setting;
    p.label = label;
    p.defaultValue = std::move(value);
    return p;
}

EffectParamDesc pinNumber(const char* setting, const char* label, double value, std::optional<double> min,
                          std::optional<double> max, const char* unit) {
    EffectParamDesc p = pinSetting(setting, label, value);
    p.min = min;
    p.max = max;
    p.unit = unit;
    return p;
}

// Built on the first call and constant afterwards, so pointers to its elements stay valid once
// handed out.
const std::vector<EffectParamDesc>& pinTemplates() {
    static const std::vector<EffectParamDesc> templates = [] {
        std::vector<EffectParamDesc> t;
        t.push_back(pinSetting("type", "Type", std::int64_t{0}));
        // The order must match the PinType numbers, because the stored value is the index into
        // this menu.
        t.back().options = {"Position", "Starch", "Bend", "Overlap"};
        t.push_back(pinSetting("position", "Position", Vec2{}));
        t.back().point = true;
        t.push_back(pinSetting("rest", "Rest", Vec2{}));
        t.back().point = true;
        t.push_back(pinNumber("amount", "Amount", 50, 0.0, 100.0, " %"));
        t.push_back(pinNumber("extent", "Extent", 60, 1.0, std::nullopt, " px"));
        t.push_back(pinNumber("rotation", "Rotation", 0, std::nullopt, std::nullopt, "\u00B0"));
        t.push_back(pinNumber("scale", "Scale", 100, 1.0, std::nullopt, " %"));
        t.push_back(pinNumber("inFront", "In Front", 50, -100.0, 100.0, " %"));
        t.push_back(pinSetting("parent", "Parent", std::int64_t{-1}));
        t.push_back(pinSetting("flip", "Flip Bend", false));
        t.push_back(pinSetting("stay", "Stay in Place", false));
        t.push_back(pinNumber("sway", "Sway", 0, 0.0, 500.0, " px"));
        t.push_back(pinNumber("swaySpeed", "Sway Speed", 1, 0.0, 20.0, nullptr));
        return t;
    }();
    return templates;
}

// A menu index, a number or a switch as a number; nothing for other values.
std::optional<double> numberOf(const Value& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
    return std::nullopt;
}

// Empty both when the instance lacks the setting and when its value is not a number, so each
// caller chooses its own fallback.
std::optional<double> settingAt(const EffectInstance& instance, std::int32_t pin, std::string_view setting, Time t) {
    const Property* p = instance.param(pinRef(pin, setting));
    if (!p) return std::nullopt;
    return numberOf(p->valueAt(t));
}

}  // namespace

std::string pinRef(std::int32_t pin, std::string_view setting) {
    std::string id(kPinPrefix);
    id += std::to_string(pin);
    id += '.';
    id += setting;
    return id;
}

// Splits at the first dot after the prefix: "rig.pin.12.amount" gives 12 and "amount". Both
// outputs are written only on success, so a false result leaves the caller's variables as they
// were.
bool pinOf(std::string_view id, std::int32_t& pin, std::string& setting) {
    if (id.size() <= kPinPrefix.size() || !id.starts_with(kPinPrefix)) return false;
    const std::string_view rest = id.substr(kPinPrefix.size());
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::int32_t n = 0;
    const char* first = rest.data();
    const char* last = rest.data() + dot;
    const auto [end, ec] = std::from_chars(first, last, n);
    // Rejects numbers too large for 32 bits, text such as "1a" where parsing stops early, and
    // negative pins.
    if (ec != std::errc() || end != last || n < 0) return false;
    pin = n;
    setting.assign(rest.substr(dot + 1));
    return true;
}

const EffectParamDesc* pinTemplate(std::string_view id) {
    std::int32_t pin = 0;
    std::string setting;
    if (!pinOf(id, pin, setting)) return nullptr;
    for (const EffectParamDesc& t : pinTemplates()) {
        // The template id is cut to its bare setting before comparing, so each pin number finds
        // the same descriptor.
        if (std::string_view(t.id).substr(kPinPrefix.size()) == setting) return &t;
    }
    return nullptr;
}

const char* pinGroup(std::string_view id) {
    std::int32_t pin = 0;
    std::string setting;
    if (!pinOf(id, pin, setting)) return nullptr;
    // Widened to 64 bits before adding, because pin 2147483647 plus 1 would overflow a 32-bit
    // integer.
    const std::string label = "Pin " + std::to_string(static_cast<std::int64_t>(pin) + 1);
    static std::mutex lock;
    static std::unordered_set<std::string> labels;  // nodes never move, so c_str() stays valid
    // Guards the set against simultaneous inserts. Labels are never erased, so the returned text
    // can be read after the lock is released.
    const std::lock_guard guard(lock);
    return labels.insert(label).first->c_str();
}

// Gaps count too: pins 0 and 4 alone give 5. The highest possible pin number is returned as it is,
// since adding 1 would overflow.
std::int32_t pinCount(const EffectInstance& instance) {
    std::int32_t count = 0;
    std::int32_t pin = 0;
    std::string setting;
    for (const Property& p : instance.params) {
        if (pinOf(p.match, pin, setting) && pin >= count) count = pin == INT32_MAX ? pin : pin + 1;
    }
    return count;
}

// Settings that do not depend on the pin's state are answered first; the type and parent are
// looked up only for the rest.
bool pinSettingShown(const EffectInstance& instance, std::string_view id, Time t) {
    std::int32_t n = 0;
    std::string setting;
    if (!pinOf(id, n, setting)) return true;
    if (setting == "position" || setting == "type") return true;
    if (setting == "parent" || setting == "rest") return false;

    // A pin without a readable type is treated as type 0, Position.
    const double type = settingAt(instance, n, "type", t).value_or(0);
    const std::optional<double> parent = settingAt(instance, n, "parent", t);
    // A missing parent setting and a negative one both mean that the pin has no parent.
    const bool hasParent = parent && *parent >= 0;

    if (setting == "flip") return hasParent;
    if (setting == "scale" || setting == "rotation") return type == 2;
    if (setting == "amount") return type == 1;
    if (setting == "extent") return type != 0;
    if (setting == "inFront") return type == 3;
    if (setting == "stay" || setting == "sway" || setting == "swaySpeed") {
        if (type != 0) return false;
        // Children are counted over the parent settings the instance holds
        // (the first property of each id), not over every number below the
        // pin count, which a damaged project could make enormous.
        int children = 0;
        std::int32_t m = 0;
        std::string other;
        for (const Property& p : instance.params) {
            // A pin naming itself as its parent is not its own child.
            if (!pinOf(p.match, m, other) || other != "parent" || m == n) continue;
            // Skips later duplicates of an id, so a repeated parent setting cannot count the same
            // child twice.
            if (instance.param(p.match) != &p) continue;
            const std::optional<double> parentOfM = numberOf(p.valueAt(t));
            if (parentOfM && *parentOfM == static_cast<double>(n)) ++children;
        }
        // A pin between a parent and exactly one child hides all three settings. If pin 1 has
        // parent 0 and only pin 2 names it as parent, they are hidden; once pin 3 does too, they
        // return. Otherwise "stay" still needs a parent, while the sway settings do not.
        if (hasParent && children == 1) return false;
        return setting != "stay" || hasParent;
    }
    // A setting name not handled above is shown.
    return true;
}

// Walking the template table means a setting added there also appears on new pins, with its
// default unless a case below replaces it.
std::vector<Property> pinProperties(std::int32_t pin, Vec2 point, PinType type) {
    std::vector<Property> properties;
    for (const EffectParamDesc& t : pinTemplates()) {
        const std::string_view setting = std::string_view(t.id).substr(kPinPrefix.size());
        Property p;
        p.match = pinRef(pin, setting);
        p.name = t.label;
        p.value = t.defaultValue;
        p.min = t.min;
        p.max = t.max;
        // Both start at the same point, so a new pin's position equals its rest.
        if (setting == "position" || setting == "rest") {
            p.value = point;
        } else if (setting == "parent") {
            p.value = std::int64_t{-1};
        } else if (setting == "type") {
            p.value = static_cast<std::int64_t>(type);
        }
        properties.push_back(std::move(p));
    }
    return properties;
}

// Ignores both arguments and returns the same default rig for each effect and time.
SceneRig evaluate(const EffectInstance&, Time) { return SceneRig{}; }

Vec2 pinOffset(const EffectInstance&, std::int32_t, Time) { return Vec2{}; }

}  // namespace oxle::core::rig
