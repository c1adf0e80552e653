// The text animator commands: what the animator offers, a text layer's setup,
// changing or presetting the setups of text layers, and removing them.
// Scripts name sides, followers, parameters, curves and presets; the model's
// numbers never reach a script.
#include "script/api/added_commands.h"

#include "base/ascii.h"
#include "core/document/document.h"
#include "core/model/layer_kinds.h"
#include "core/model/text_animator.h"

#include <algorithm>
#include <limits>

namespace oxle::script::detail {
namespace {

namespace oxta = core::oxta;

// Held as a signed 32-bit number so that loops over it compare directly with the parameter
// numbers, which index Side::params.
constexpr std::int32_t kParams = static_cast<std::int32_t>(oxta::kParamCount);

const std::vector<std::string>& curvesOf(bool out, std::int32_t param) { return oxta::curveNames(out, param); }

// Curves are numbered from 1, so the name sits at curve - 1. A number outside the list comes back
// as its digits in a string: with five names, 5 gives the fifth name, while 0 and 6 give "0" and
// "6".
json curveJson(bool out, std::int32_t param, std::int32_t curve) {
    const std::vector<std::string>& names = curvesOf(out, param);
    if (curve >= 1 && static_cast<std::size_t>(curve) <= names.size())
        return names[static_cast<std::size_t>(curve - 1)];
    return std::to_string(curve);
}

// Color appears only on the color parameter, and damping and frequency only where clamped(i) is
// false, so a script sees just the settings that apply. mergeParam accepts them for any parameter.
json sideJson(const oxta::Side& side, bool out) {
    const std::vector<std::string>& followers = oxta::followerNames();
    const std::int32_t last = static_cast<std::int32_t>(followers.size()) - 1;
    json params = json::object();
    for (std::int32_t i = 0; i < kParams; ++i) {
        const oxta::ParamSettings& p = side.params[static_cast<std::size_t>(i)];
        json entry{{"on", p.on}, {"value", p.value}, {"curve", curveJson(out, i, p.curve)}, {"duration", p.duration}};
        if (i == oxta::ParamColor) entry["color"] = colorJson(p.color);
        if (!oxta::clamped(i)) {
            entry["damping"] = p.damping;
            entry["frequency"] = p.frequency;
        }
        params[std::string(oxta::paramKey(i))] = std::move(entry);
    }
    // A stored follower outside the list reads as the nearest one: with four names, 9 gives the
    // name at index 3 and -1 the one at index 0. The list must not be empty, since std::clamp
    // needs 0 <= last.
    return json{{"follower", followers[static_cast<std::size_t>(std::clamp(side.follower, 0, last))]},
                {"delay", side.delay},
                {"delayPer", side.delayPer != 0 ? "letter" : "follower"},
                {"spoken", side.spoken},
                {"params", std::move(params)}};
}

// The parameter a script names by its key or its title, in any case; the
// last of several matches counts.
std::int32_t paramNamed(const std::string& name) {
    const std::string wanted = base::lowerAscii(name);
    std::int32_t found = -1;
    for (std::int32_t i = 0; i < kParams; ++i) {
        if (base::lowerAscii(oxta::paramKey(i)) == wanted || base::lowerAscii(oxta::paramTitle(i)) == wanted) found = i;
    }
    // The call has to end here: mergeSide turns the result into an index, and -1 would become a
    // huge one.
    if (found < 0) fail("the Text Animator has no parameter " + inQuotes(name));
    return found;
}

// A curve as a number (its whole part, at least 1) or as one of the names the
// side offers for the parameter.
std::int32_t curveFrom(const json& value, bool out, std::int32_t param) {
    if (value.is_number()) {
        // Clamped while still 64 bits wide, so the narrowing can't wrap: 2.9 gives 2, and 0 or -3
        // gives 1. The number isn't held against the list of names, and curveJson shows one past
        // its end as digits.
        const std::int64_t whole = saturatingInt(value.get<double>());
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(whole, 1, std::numeric_limits<std::int32_t>::max()));
    }
    // The + 1 turns the list index into the stored number and must match the - 1 in curveJson.
    return byName<std::int32_t>(curvesOf(out, param), value.get<std::string>(), "curve") + 1;
}

// Changes only the settings the entry gives and leaves the rest of p as it was, so a script can
// send a single value.
void mergeParam(oxta::ParamSettings& p, const json& entry, bool out, std::int32_t param) {
    if (present(entry, "on")) p.on = flag(entry, "on");
    if (present(entry, "value")) p.value = num(entry, "value");
    if (present(entry, "color")) p.color = colorFrom(entry.at("color"));
    if (present(entry, "curve")) p.curve = curveFrom(entry.at("curve"), out, param);
    if (present(entry, "damping")) p.damping = num(entry, "damping");
    if (present(entry, "frequency")) p.frequency = num(entry, "frequency");
    // A duration below 1 is raised, not refused: 0.2 is stored as 1.
    if (present(entry, "duration")) p.duration = std::max(num(entry, "duration"), 1.0);
}

void mergeSide(oxta::Side& side, const json& given, bool out) {
    // setAnimator passes a null value for a side the script left out, and that ends here with the
    // side unchanged. Other values that aren't objects are ignored the same way.
    if (!given.is_object()) return;
    if (present(given, "follower")) {
        side.follower = byName<std::int32_t>(oxta::followerNames(), str(given, "follower"), "follower");
    }
    if (present(given, "delay")) side.delay = std::max(num(given, "delay"), 0.0);
    // Matched in any letter case and stored as 1 or 0. sideJson reads any nonzero number as
    // "letter", so what is written here reads back under the same word.
    if (present(given, "delayPer")) {
        const std::string rule = base::lowerAscii(str(given, "delayPer"));
        if (rule == "letter") {
            side.delayPer = 1;
        } else if (rule == "follower") {
            side.delayPer = 0;
        } else {
            fail(
                "delayPer: \"letter\" (each letter waits, long words take longer) or \"follower\" (per word / line "
                "as the follower counts)");
        }
    }
    if (present(given, "spoken")) side.spoken = given.at("spoken").get<bool>();
    if (present(given, "params")) {
        for (const auto& entry : given.at("params").items()) {
            // Keys and titles both work here, so two entries can name the same parameter. Both are
            // then merged in the object's order, and the later one wins where they overlap.
            const std::int32_t param = paramNamed(entry.key());
            mergeParam(side.params[static_cast<std::size_t>(param)], entry.value(), out, param);
        }
    }
}

void applyPresetArg(oxta::Setup& setup, const json& preset) {
    // Only "out", in any letter case, selects the out side. A missing side or any other text means
    // in.
    const bool out = base::lowerAscii(preset.value("side", std::string("in"))) == "out";
    const std::string name = preset.at("name").get<std::string>();
    const std::vector<std::string>& names = oxta::presetNames(out);
    // The script's name is resolved to an entry of the list first, so applyPreset always receives
    // the list's own spelling.
    oxta::applyPreset(setup, out, names[indexByName(names, name, "preset")]);
}

json animatorInfo(Api&, const json&) {
    json params = json::array();
    // Follows paramOrder, not the numeric order sideJson loops in, so a parameter's place in this
    // array is not its number. Scripts should go by key.
    for (const std::int32_t i : oxta::paramOrder()) {
        json entry{{"key", oxta::paramKey(i)},
                   {"name", oxta::paramTitle(i)},
                   {"curvesIn", curvesOf(false, i)},
                   {"curvesOut", curvesOf(true, i)}};
        if (oxta::needsThreeD(i)) entry["only"] = "3D text layers (comp widths, + away)";
        params.push_back(std::move(entry));
    }
    return json{{"followers", oxta::followerNames()},
                {"params", std::move(params)},
                {"presetsIn", oxta::presetNames(false)},
                {"presetsOut", oxta::presetNames(true)}};
}

json getAnimator(Api& api, const json& args) {
    const core::Layer& layer = layerOf(documentOf(api).project, id(args, "comp"), id(args, "layer"));
    // Called only for its refusal of layers that aren't text; the returned string isn't needed.
    textOf(layer);
    const oxta::Setup setup = oxta::setupOf(layer);
    return json{{"in", sideJson(setup.in, false)}, {"out", sideJson(setup.out, true)}, {"active", oxta::active(setup)}};
}

json setAnimator(Api& api, const json& args) {
    core::Document& document = documentOf(api);
    const core::ObjectId comp = id(args, "comp");
    const std::vector<core::ObjectId> layers = layersArg(document.project, comp, args);
    // Every layer is checked before the document changes, so one layer that isn't text refuses the
    // whole call and leaves the others untouched.
    for (const core::ObjectId layer : layers) textOf(layerOf(document.project, comp, layer));
    // Gives the references below something to bind to when an argument is absent. It must outlive
    // the changeTextAnimator call, because the lambda captures those references.
    const json none;
    const json& preset = present(args, "preset") ? args.at("preset") : none;
    const json& in = present(args, "in") ? args.at("in") : none;
    const json& out = present(args, "out") ? args.at("out") : none;
    const bool hasPreset = present(args, "preset");
    return document.changeTextAnimator(
        comp, layers,
        [&](oxta::Setup& setup) {
            // The preset goes first so that explicit settings override it: a preset together with
            // "in": {"delay": 2} keeps the preset's setup except for that delay.
            if (hasPreset) applyPresetArg(setup, preset);
            mergeSide(setup.in, in, false);
            mergeSide(setup.out, out, true);
        },
        "Text Animator");
}

// Takes its layers through layersArg as setAnimator does, but doesn't run them through textOf
// first.
json removeAnimator(Api& api, const json& args) {
    core::Document& document = documentOf(api);
    const core::ObjectId comp = id(args, "comp");
    return document.removeTextAnimator(comp, layersArg(document.project, comp, args));
}

}  // namespace

// Outside the unnamed namespace because the style commands use it too. It doubles as the test for
// a text layer: the kind must be Text and the source property must hold a string. The reference
// points into the layer's property, so it must not be kept across a change to that text.
const std::string& textOf(const core::Layer& layer) {
    const core::Property* source =
        layer.kind == core::LayerKind::Text ? layer.contentsProperty("text.source") : nullptr;
    const auto* text = source ? std::get_if<std::string>(&source->value) : nullptr;
    if (!text) fail(inQuotes(layer.name) + " is no text layer");
    return *text;
}

void registerTextAnimatorCommands(CommandMap& map) {
    map["textAnimator.info"] = animatorInfo;
    map["textAnimator.get"] = getAnimator;
    map["textAnimator.set"] = setAnimator;
    map["textAnimator.remove"] = removeAnimator;
}

}  // namespace oxle::script::detail
