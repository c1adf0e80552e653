// The commands that read and edit one property: its value, its keys, its
// keyframing switch, its expression and its default. Each edit goes through
// the document and so becomes one undo step, or joins the step the script
// run has open.
#include "script/api/commands.h"

#include "core/document/document.h"
#include "script/api/host.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace oxle::script::detail {
namespace {

// The property the arguments name, with what the commands read of it before
// they edit (an edit may move the property, so none keeps a reference).
struct Target {
    core::PropertyRef ref;
    core::ValueType type = core::ValueType::Float;
    // A copy of the property's name, so a refusal can still quote it after an edit.
    std::string label;
};

// Refuses a wrong reference before the command does anything else. The type is the index of the
// held alternative, so the order of ValueType must match the order of the alternatives in the
// value.
Target targetOf(Api& api, const json& args) {
    Target target;
    target.ref = refOf(args);
    const core::Property& property = propertyOf(documentOf(api).project, target.ref);
    target.type = static_cast<core::ValueType>(property.value.index());
    target.label = property.name;
    return target;
}

// Looks the property up anew on every call. The result is meant for use right away and must not be
// held across an edit.
const core::Property& current(Api& api, const Target& target) {
    return propertyOf(documentOf(api).project, target.ref);
}

// "time" when given, else the host's current time.
core::Time timeOf(Api& api, const json& args) { return timeArg(args, "time", hostOf(api).time()); }

json get(Api& api, const json& args) {
    const Target target = targetOf(api, args);
    const core::Time t = timeOf(api, args);
    const core::Property& property = current(api, target);
    json out{{"value", valueJson(property.valueAt(t))},
             {"type", typeName(property.value.index())},
             {"name", property.name},
             {"animated", !property.keys.empty()},
             {"expression", property.expression},
             {"expressionEnabled", property.expressionEnabled}};
    // A missing limit is left out of the answer instead of being sent as null; "options" likewise
    // appears for menus only.
    if (property.min) out["min"] = *property.min;
    if (property.max) out["max"] = *property.max;
    if (target.type == core::ValueType::Enum) out["options"] = menuOf(target.ref);
    return out;
}

json set(Api& api, const json& args) {
    const Target target = targetOf(api, args);
    // The value is converted to the property's own type before the document is touched, so one of
    // the wrong kind is refused with nothing changed.
    core::Value value = valueFrom(args.at("value"), target.type, menuOf(target.ref));
    const core::Time t = timeOf(api, args);
    core::Document& document = documentOf(api);
    // The notice left by this edit alone says why it was refused; one left
    // earlier stays for the status line.
    std::string earlier = std::exchange(document.notice, {});
    // If the notice was "A" and the refused edit leaves "B", the script is told "B" and "A" goes
    // back into the document. After a successful edit "A" returns only if the edit left no notice
    // of its own.
    if (!document.setValue(target.ref, std::move(value), t)) {
        std::string notice = std::exchange(document.notice, std::move(earlier));
        fail(notice.empty() ? "couldn't set " + inQuotes(target.label) : notice);
    }
    if (document.notice.empty()) document.notice = std::move(earlier);
    return nullptr;
}

json keys(Api& api, const json& args) {
    const Target target = targetOf(api, args);
    json out = json::array();
    for (const core::Keyframe& key : current(api, target).keys) out.push_back(keyJson(key));
    return out;
}

// The style arguments of one key, read before anything is edited.
struct KeyStyle {
    std::optional<core::Interpolation> interpolation;
    std::optional<core::EaseHandle> easeIn;
    std::optional<core::EaseHandle> easeOut;

    // Asks whether a style was given at all, not what it holds.
    bool any() const { return interpolation || easeIn || easeOut; }
};

KeyStyle styleOf(const json& args) {
    KeyStyle style;
    if (present(args, "interpolation")) style.interpolation = interpolationFrom(str(args, "interpolation"));
    if (present(args, "easeIn")) style.easeIn = easeFrom(args.at("easeIn"));
    if (present(args, "easeOut")) style.easeOut = easeFrom(args.at("easeOut"));
    return style;
}

// Works in two edits: the first places the key, the second rewrites the whole key list with that
// key's style. The second is skipped when no style was asked for and no default easing is due.
json setKey(Api& api, const json& args) {
    const Target target = targetOf(api, args);
    const core::Time t = seconds(num(args, "time"));
    // Without a value the key takes what the property shows at that time, which pins the present
    // value there.
    core::Value value = present(args, "value") ? valueFrom(args.at("value"), target.type, menuOf(target.ref))
                                               : current(api, target).valueAt(t);
    // Counted before the edit to tell a new key from a replaced one. Going from 2 keys to 3 means
    // one was added; staying at 2 means an existing key took the value, and that key doesn't get
    // the default easing.
    const std::size_t before = current(api, target).keys.size();
    const KeyStyle style = styleOf(args);

    core::Document& document = documentOf(api);
    // Holds both edits together as one step until the function returns, so it has to be a named
    // object; a temporary would end on this line.
    const core::Document::AutoTransaction step(document, "Set Key");
    requireOk(document.setKeyframe(target.ref, t, std::move(value)), "couldn't set a key on " + inQuotes(target.label));

    std::vector<core::Keyframe> keys = current(api, target).keys;
    const bool added = keys.size() > before;
    if (!style.any() && !(added && api.easeNewKeys)) return nullptr;
    if (keys.empty()) return nullptr;

    // Finds the key just set by its distance in time, so it needn't sit at exactly t. With keys at
    // 0, 1 and 2 s and t at 1.01 s, index 1 is chosen; on a tie the earlier key stays.
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (distance(keys[i].t, t) < distance(keys[nearest].t, t)) nearest = i;
    }
    core::Keyframe& key = keys[nearest];
    // Default easing goes in first so that the explicit arguments below can override any part of
    // it.
    if (added && api.easeNewKeys) {
        key.out = core::Interpolation::Bezier;
        key.easeIn = kEasyEaseIn;
        key.easeOut = kEasyEaseOut;
    }
    // An interpolation the script names is kept as it is. Only without one does an outgoing ease
    // switch the key to Bezier.
    if (style.interpolation) {
        key.out = *style.interpolation;
    } else if (style.easeOut) {
        key.out = core::Interpolation::Bezier;
    }
    // For the first key there is no earlier segment to shape, so only its own handle is stored.
    if (style.easeIn) {
        key.easeIn = *style.easeIn;
        // The segment that arrives at the key takes its shape from the key before.
        if (nearest > 0) keys[nearest - 1].out = core::Interpolation::Bezier;
    }
    if (style.easeOut) key.easeOut = *style.easeOut;
    // The document is given the host's current time here, not the time of the key.
    requireOk(document.setKeyframes(target.ref, std::move(keys), hostOf(api).time()),
              "couldn't ease the key on " + inQuotes(target.label));
    return nullptr;
}

// Passes on the document's answer rather than failing, so a script can tell from the result
// whether a key was removed.
json removeKey(Api& api, const json& args) {
    const Target target = targetOf(api, args);
    const core::Time t = seconds(num(args, "time"));
    return documentOf(api).removeKeyframe(target.ref, t);
}

// Replaces the whole key list. Every element is read before the single edit at the end, so one bad
// key leaves the old keys untouched.
json setKeys(Api& api, const json& args) {
    const Target target = targetOf(api, args);
    const std::vector<std::string> options = menuOf(target.ref);
    std::vector<core::Keyframe> keys;
    for (const json& element : args.at("keys")) {
        core::Keyframe key;
        key.t = seconds(num(element, "time"));
        key.v = valueFrom(element.at("value"), target.type, options);
        // The key's own interpolation comes first, then Bezier if new keys are eased. With
        // neither, the keyframe keeps the default it was made with.
        if (present(element, "interpolation")) {
            key.out = interpolationFrom(str(element, "interpolation"));
        } else if (api.easeNewKeys) {
            key.out = core::Interpolation::Bezier;
        }
        // Sets both handles as defaults, which the two lines below replace one by one where the
        // element brings its own.
        if (api.easeNewKeys) {
            key.easeIn = kEasyEaseIn;
            key.easeOut = kEasyEaseOut;
        }
        if (present(element, "easeIn")) key.easeIn = easeFrom(element.at("easeIn"));
        if (present(element, "easeOut")) key.easeOut = easeFrom(element.at("easeOut"));
        keys.push_back(std::move(key));
    }
    // Scripts may list keys in any order. The sort is stable, so for times 2, 0, 2 the key at 0
    // comes first and the two at 2 keep the order they were given in.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const core::Keyframe& a, const core::Keyframe& b) { return a.t < b.t; });
    requireOk(documentOf(api).setKeyframes(target.ref, std::move(keys), hostOf(api).time()),
              "couldn't set the keys of " + inQuotes(target.label));
    return nullptr;
}

json setAnimated(Api& api, const json& args) {
    const Target target = targetOf(api, args);
    const bool animated = flag(args, "animated");
    const core::Time t = timeOf(api, args);
    requireOk(documentOf(api).setAnimated(target.ref, animated, t), "couldn't change the stopwatch");
    return nullptr;
}

json setExpression(Api& api, const json& args) {
    const Target target = targetOf(api, args);
    // Both arguments are read before either edit, so a wrong one changes nothing.
    const std::optional<std::string> expression =
        present(args, "expression") ? std::optional<std::string>(str(args, "expression")) : std::nullopt;
    const std::optional<bool> enabled =
        present(args, "enabled") ? std::optional<bool>(flag(args, "enabled")) : std::nullopt;
    core::Document& document = documentOf(api);
    constexpr const char* kRefusal = "this property takes no expression";
    // Tests whether the argument was given and not whether it is empty, so an empty text is still
    // passed on. The switch comes second, so an explicit "enabled" has the last word over whatever
    // setting the text did to it.
    if (expression) requireOk(document.setExpression(target.ref, *expression), kRefusal);
    if (enabled) requireOk(document.setExpressionEnabled(target.ref, *enabled), kRefusal);
    return nullptr;
}

// The document answers with a count; for the one property passed in, that becomes true if it was
// reset and false if not.
json reset(Api& api, const json& args) {
    const Target target = targetOf(api, args);
    const core::Time t = timeOf(api, args);
    return documentOf(api).resetProperties({target.ref}, t) > 0;
}

}  // namespace

void registerPropertyCommands(CommandMap& map) {
    map["prop.get"] = get;
    map["prop.set"] = set;
    map["prop.keys"] = keys;
    map["prop.setKey"] = setKey;
    map["prop.removeKey"] = removeKey;
    map["prop.setKeys"] = setKeys;
    map["prop.setAnimated"] = setAnimated;
    map["prop.setExpression"] = setExpression;
    map["prop.reset"] = reset;
}

}  // namespace oxle::script::detail
