// The rig pin commands: adding a pin to a Rigging effect, resting at one
// place of the layer and standing at another at a time, and removing a pin.
#include "script/api/added_commands.h"

#include "core/catalogue/effect_catalogue.h"
#include "core/catalogue/rig_pins.h"
#include "core/document/document.h"
#include "script/api/host.h"

#include <cmath>
#include <limits>

namespace oxle::script::detail {
namespace {

constexpr std::string_view kRigging = "oxle.rigging";

// The Rigging effect the arguments name; any other effect is refused.
const core::EffectInstance& rigOf(const core::Project& project, const json& args) {
    const core::Layer& layer = layerOf(project, id(args, "comp"), id(args, "layer"));
    const core::EffectInstance& effect = effectOf(layer, id(args, "effect"));
    if (effect.effect != kRigging) fail(inQuotes(core::effectDisplayName(effect)) + " takes no pins (Rigging does)");
    return effect;
}

// A point in layer pixels: an array of two numbers.
core::Vec2 pointArg(const json& args, std::string_view key) {
    const json& given = args.at(std::string(key));
    if (!given.is_array() || given.size() != 2 || !given[0].is_number() || !given[1].is_number()) {
        fail("'" + std::string(key) + "' must be a point [x, y]");
    }
    return core::Vec2{given[0].get<double>(), given[1].get<double>()};
}

json addPin(Api& api, const json& args) {
    core::Document& document = documentOf(api);
    const core::EffectInstance& effect = rigOf(document.project, args);
    if (!present(args, "rest")) fail("'rest' must be a point [x, y]");
    const core::Vec2 rest = pointArg(args, "rest");
    const core::Vec2 at = present(args, "at") && !args.at("at").is_null() ? pointArg(args, "at") : rest;
    const core::Time t = timeArg(args, "time", hostOf(api).time());
    const std::string name = core::effectDisplayName(effect);
    const std::int32_t pin =
        document.addRigPin(id(args, "comp"), id(args, "layer"), effect.id, rest, at, t, /*type=*/0);
    if (pin < 0) fail(inQuotes(name) + " has no room for another pin");
    return pin;
}

json removePin(Api& api, const json& args) {
    core::Document& document = documentOf(api);
    const core::EffectInstance& effect = rigOf(document.project, args);
    const double index = num(args, "index");
    const bool whole = index >= 0 && index <= std::numeric_limits<std::int32_t>::max() && std::trunc(index) == index;
    const auto pin = static_cast<std::int32_t>(whole ? index : -1);
    if (!whole || effect.param(core::rig::pinRef(pin, "position")) == nullptr) {
        fail("no pin " + args.at("index").dump() + " on " + inQuotes(core::effectDisplayName(effect)));
    }
    requireOk(document.removeRigPin(id(args, "comp"), id(args, "layer"), effect.id, pin), "couldn't remove the pin");
    return nullptr;
}

}  // namespace

void registerRigCommands(CommandMap& map) {
    map["rig.addPin"] = addPin;
    map["rig.removePin"] = removePin;
}

}  // namespace oxle::script::detail
