/*
 * Turns the difference between two project snapshots into replay text. Journal::step swaps in the
 * new snapshot, writes the header line and tries singleProperty, which narrows the change to one
 * item, then one layer, then, through onlyProperty, one property that readable puts into a
 * statement. Each of these stages gives up with an empty result as soon as the change is wider
 * than it can express, and step then falls back to restoreStatement. The Found passed between them
 * holds references into the two snapshots, so both must stay unmoved until the text is built.
 */
#include "script/run/journal.h"

#include "core/file/item_json.h"
#include "core/file/value_json.h"
#include "script/api/commands.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <utility>
#include <variant>
#include <vector>

namespace oxle::script {

namespace {

using nlohmann::json;

// The largest size_t, which no index reaches, so it can mark that nothing was found yet.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Indent -1 keeps the output on one line and false leaves non-ASCII characters as they are. The
// replace handler turns invalid UTF-8 into U+FFFD where the default handler would throw.
std::string jsonText(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// A JSON string serves as a JavaScript literal here: quotes, backslashes and line breaks in the
// text come out escaped and can't end the statement.
std::string jsonString(std::string_view text) { return jsonText(json(std::string(text))); }

// The header names the step in a line comment: a line break in the name
// would end the comment and make the rest of the name replayed code.
std::string headerLine(std::string_view name) {
    std::string line = "// ";
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '\n' || c == '\r') {
            line.push_back(' ');
        } else if (c == '\xe2' && i + 2 < name.size() && name[i + 1] == '\x80' &&
                   (name[i + 2] == '\xa8' || name[i + 2] == '\xa9')) {
            line.push_back(' ');  // U+2028 and U+2029 end a line in JavaScript too
            // Skips two bytes of the three-byte sequence; the loop's own increment takes the
            // third.
            i += 2;
        } else {
            line.push_back(c);
        }
    }
    line.push_back('\n');
    return line;
}

// "%.17g" without the locale; non-finite numbers in their JavaScript spelling.
std::string number(double v) {
    // to_chars would write nan and inf, which JavaScript doesn't know as numbers.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    char buffer[32];
    // 17 significant digits bring back the same double when read, so 0.1 is written as
    // 0.10000000000000001. The longest result has 24 characters and fits the buffer; to_chars adds
    // no terminator, hence the end pointer below.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 17);
    return std::string(buffer, r.ptr);
}

// The time is written in seconds. Both operands become double first, since an integer division
// would drop the fraction: half of kTicksPerSecond gives 0.5.
std::string keyText(const core::Keyframe& k) {
    std::string t = "{time: " + number(static_cast<double>(k.t.ticks) / static_cast<double>(core::kTicksPerSecond));
    t += ", value: " + core::valueToJsonText(k.v);
    t += ", interpolation: \"" + std::string(detail::interpolationName(k.out)) + "\"";
    t += ", easeIn: [" + number(k.easeIn.x) + ", " + number(k.easeIn.y) + "]";
    t += ", easeOut: [" + number(k.easeOut.x) + ", " + number(k.easeOut.y) + "]}";
    return t;
}

// Leaves the id out; callers pair the items by id before they ask.
bool sameHead(const core::Item& a, const core::Item& b) {
    return a.name == b.name && a.parent == b.parent && a.data == b.data;
}

// Whether two compositions are equal in everything but their layers. The
// layer lists are moved out for the comparison and back, so nothing is copied.
bool equalButLayers(core::CompData& a, core::CompData& b) {
    std::vector<core::Layer> layersA = std::exchange(a.layers, {});
    std::vector<core::Layer> layersB = std::exchange(b.layers, {});
    const bool equal = a == b;
    a.layers = std::move(layersA);
    b.layers = std::move(layersB);
    return equal;
}

// The readable form of a step that changed one property of one layer, or
// empty when the step is anything else. Both projects are the journal's own
// copies; they are left as they were.
std::string singleProperty(core::Project& a, core::Project& b) {
    // A different item count or nextId means items were added or removed, which a property
    // statement can't replay.
    if (a.items.size() != b.items.size() || a.items.empty() || a.nextId != b.nextId) return {};
    std::size_t changed = kNone;
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        // Items are paired by position, so a mere reordering ends the search here too.
        if (a.items[i].id != b.items[i].id) return {};
        if (sameHead(a.items[i], b.items[i])) continue;
        if (changed != kNone) return {};
        changed = i;
    }
    if (changed == kNone) return {};
    core::Item& itemA = a.items[changed];
    core::Item& itemB = b.items[changed];
    auto* compA = std::get_if<core::CompData>(&itemA.data);
    auto* compB = std::get_if<core::CompData>(&itemB.data);
    if (!compA || !compB || itemA.name != itemB.name || itemA.parent != itemB.parent) return {};
    if (compA->layers.size() != compB->layers.size() || compA->layers.empty()) return {};
    // Settings of the composition itself must match as well, or the short statement would lose
    // their change.
    if (!equalButLayers(*compA, *compB)) return {};
    std::size_t layer = kNone;
    for (std::size_t i = 0; i < compA->layers.size(); ++i) {
        if (compA->layers[i].id != compB->layers[i].id) return {};
        if (compA->layers[i] == compB->layers[i]) continue;
        if (layer != kNone) return {};
        layer = i;
    }
    if (layer == kNone) return {};
    const std::optional<Found> found = onlyProperty(compA->layers[layer], compB->layers[layer]);
    if (!found) return {};
    return readable(itemA.id, compA->layers[layer].id, *found);
}

// The order array lists the ids of the whole current project, while items carries just the new or
// changed ones. With items 1, 2, 3 before and 3, 1 now, 1 being edited, order is [3,1] and items
// holds the text of 1; the removal of 2 shows only by its absence from order.
std::string restoreStatement(const core::Project& previous, const core::Project& current, std::string_view name) {
    json order = json::array();
    json items = json::array();
    for (const core::Item& item : current.items) {
        order.push_back(item.id.value);
        const core::Item* old = previous.item(item.id);
        if (!old || !sameHead(*old, item)) items.push_back(core::itemToJsonText(item));
    }
    const json statement = {{"name", std::string(name)},
                            {"nextId", current.nextId},
                            {"order", std::move(order)},
                            {"items", std::move(items)}};
    return "oxle.$restore(" + jsonText(statement) + ");\n";
}

// Uses pointers where Found has references, because the search starts with nothing; a null before
// means no difference has been met.
struct Candidate {
    const core::Property* before = nullptr;
    const core::Property* after = nullptr;
    bool inEffect = false;
    core::ObjectId effect;
};

// Walks two property lists pairwise; a differing pair becomes the candidate
// when it keeps its match name and is the first one. False for any other difference.
bool walk(const std::vector<core::Property>& a, const std::vector<core::Property>& b, Candidate& found, bool inEffect,
          core::ObjectId effect) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        // One Candidate is passed through the walks of a whole layer, so a second difference fails
        // even when it sits in another list or effect.
        if (a[i].match != b[i].match || found.before) return false;
        found = {&a[i], &b[i], inEffect, effect};
    }
    return true;
}

// Replaces each property with that match name. If the list holds two of them and one changed, the
// copy usually no longer equals the new layer and onlyProperty rejects a change that the name
// alone couldn't address.
void replaceMatching(std::vector<core::Property>& list, const core::Property& with) {
    for (core::Property& p : list)
        if (p.match == with.match) p = with;
}

}  // namespace

std::string Journal::step(const core::Project& current, std::string_view stepName) {
    // The snapshot is replaced before the comparison, so the next step is measured from here
    // whatever is returned.
    core::Project before = std::exchange(previous, current);
    if (before == current) return {};
    std::string text = headerLine(stepName);
    if (std::string short_ = singleProperty(before, previous); !short_.empty()) return text + short_;
    return text + restoreStatement(before, current, stepName);
}

std::optional<Found> onlyProperty(const core::Layer& a, const core::Layer& b) {
    Candidate found;
    if (!walk(a.contents, b.contents, found, false, {}) || !walk(a.transform, b.transform, found, false, {}) ||
        !walk(a.material, b.material, found, false, {}))
        return std::nullopt;
    if (a.effects.size() != b.effects.size()) return std::nullopt;
    for (std::size_t i = 0; i < a.effects.size(); ++i) {
        const core::EffectInstance& ea = a.effects[i];
        const core::EffectInstance& eb = b.effects[i];
        // Effects are compared index by index, so reordering, renaming or switching one rules out
        // the short form.
        if (ea.id != eb.id || ea.effect != eb.effect || ea.name != eb.name || ea.enabled != eb.enabled ||
            ea.label != eb.label || ea.params.size() != eb.params.size())
            return std::nullopt;
        if (!walk(ea.params, eb.params, found, true, ea.id)) return std::nullopt;
    }
    if (!found.before) return std::nullopt;

    // Confirm that the property is all that changed: the layer's name,
    // timing and the rest must be as they were.
    core::Layer copy = a;
    // Puts the new property into a copy of the old layer; the copy equals the new layer only if
    // nothing else differs.
    if (found.inEffect) {
        if (core::EffectInstance* effect = copy.effect(found.effect)) replaceMatching(effect->params, *found.after);
    } else {
        replaceMatching(copy.contents, *found.after);
        replaceMatching(copy.transform, *found.after);
        replaceMatching(copy.material, *found.after);
    }
    if (!(copy == b)) return std::nullopt;
    return Found{*found.before, *found.after, found.inEffect ? found.effect : core::ObjectId{}};
}

std::string readable(core::ObjectId comp, core::ObjectId layer, const Found& found) {
    const core::Property& a = found.before;
    const core::Property& b = found.after;
    // A changed label has no statement of its own.
    if (a.name != b.name) return {};
    // For composition 4, layer 9 and a layer property matched as "x", this gives oxle.$prop(4, 9,
    // null, "x").
    const std::string p = "oxle.$prop(" + std::to_string(comp.value) + ", " + std::to_string(layer.value) + ", " +
                          (found.effect.value != 0 ? std::to_string(found.effect.value) : std::string("null")) + ", " +
                          jsonString(b.match) + ")";
    const bool sameBounds = a.min == b.min && a.max == b.max;
    // Only the expression or its switch can differ here. If both do, one assignment can't carry
    // the change and the result is empty.
    if (a.value == b.value && a.keys == b.keys && a.modifiers == b.modifiers && sameBounds) {
        if (a.expressionEnabled == b.expressionEnabled) return p + ".expression = " + jsonString(b.expression) + ";\n";
        if (a.expression == b.expression)
            return p + ".expressionEnabled = " + (b.expressionEnabled ? "true" : "false") + ";\n";
        return {};
    }
    if (a.modifiers == b.modifiers && a.expression == b.expression && a.expressionEnabled == b.expressionEnabled &&
        sameBounds) {
        // A plain value is written only when neither side has keyframes. Removing the last
        // keyframe matches neither branch and ends in the empty result.
        if (b.keys.empty() && a.keys.empty()) return p + ".setValue(" + core::valueToJsonText(b.value) + ");\n";
        if (!b.keys.empty()) {
            std::string keys;
            for (const core::Keyframe& k : b.keys) {
                if (!keys.empty()) keys += ", ";
                keys += keyText(k);
            }
            return p + ".setKeys([" + keys + "]);\n";
        }
    }
    return {};
}

}  // namespace oxle::script
