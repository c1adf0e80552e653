// The AI tool commands: captions and the automatic cut of a layer, the points
// that prompt an AI Mask and tracking that mask through the footage. The
// engines run in the application; each command hands the host its request
// and answers the host's report of the work now running.
#include "script/api/added_commands.h"

#include "core/catalogue/effect_catalogue.h"
#include "core/document/document.h"
#include "script/api/host.h"

namespace oxle::script::detail {
namespace {

constexpr std::string_view kAiMask = "oxle.aiMask";

// The host's answer to a request: its report when it took it, else its refusal.
json answer(Host& host, bool taken, const std::string& error, const char* fallback) {
    if (!taken) fail(error.empty() ? std::string(fallback) : error);
    return host.backgroundWork();
}

const core::Layer& layerArg(Api& api, const json& args) {
    return layerOf(documentOf(api).project, id(args, "comp"), id(args, "layer"));
}

// The AI Mask effect the arguments name; any other effect is refused.
const core::EffectInstance& maskOf(Api& api, const json& args) {
    const core::EffectInstance& effect = effectOf(layerArg(api, args), id(args, "effect"));
    if (effect.effect != kAiMask) fail(inQuotes(core::effectDisplayName(effect)) + " is no AI Mask effect");
    return effect;
}

constexpr const char* kPointForm = "a mask point is {x, y, include} with x and y 0..1 of the picture";

// "points": a list of {x, y, include}; include is true or false (or 1 or 0)
// and true when left out. An empty list clears the points of that frame.
std::vector<MaskPoint> pointsArg(const json& args) {
    if (!present(args, "points") || !args.at("points").is_array()) fail("'points' must be a list of {x, y, include}");
    std::vector<MaskPoint> points;
    for (const json& given : args.at("points")) {
        if (!given.is_object()) fail(kPointForm);
        const auto x = given.find("x");
        const auto y = given.find("y");
        if (x == given.end() || y == given.end() || !x->is_number() || !y->is_number()) fail(kPointForm);
        const double px = x->get<double>();
        const double py = y->get<double>();
        if (px < 0 || px > 1 || py < 0 || py > 1) fail(kPointForm);
        bool include = true;
        if (const auto flag = given.find("include"); flag != given.end() && !flag->is_null()) {
            if (flag->is_boolean()) {
                include = flag->get<bool>();
            } else if (flag->is_number()) {
                include = flag->get<double>() != 0;
            } else {
                fail(kPointForm);
            }
        }
        points.push_back({px, py, include ? 1.0 : 0.0});
    }
    return points;
}

// Captions and the automatic cut: one request about one layer.
using LayerTool = bool (Host::*)(core::ObjectId comp, core::ObjectId layer, std::string* error);

json startOnLayer(Api& api, const json& args, LayerTool start, const char* fallback) {
    const core::ObjectId layer = layerArg(api, args).id;
    Host& host = hostOf(api);
    std::string error;
    const bool taken = (host.*start)(id(args, "comp"), layer, &error);
    return answer(host, taken, error, fallback);
}

json captions(Api& api, const json& args) {
    return startOnLayer(api, args, &Host::startCaptions, "AI Captions didn't start");
}

json autoCut(Api& api, const json& args) {
    return startOnLayer(api, args, &Host::startAutoCut, "Auto Cut didn't start");
}

json maskPoints(Api& api, const json& args) {
    const core::ObjectId effect = maskOf(api, args).id;
    const std::vector<MaskPoint> points = pointsArg(args);
    Host& host = hostOf(api);
    const core::Time t = timeArg(args, "time", host.time());
    std::string error;
    const bool taken = host.aiMaskPoints(id(args, "comp"), id(args, "layer"), effect, t, points, &error);
    return answer(host, taken, error, "the mask points weren't taken");
}

json maskTrack(Api& api, const json& args) {
    static const std::vector<std::string> kDirections{"forward", "backward"};
    const core::ObjectId effect = maskOf(api, args).id;
    const bool forward = indexByName(kDirections, str(args, "direction", "forward"), "direction") == 0;
    Host& host = hostOf(api);
    std::string error;
    const bool taken = host.aiMaskTrack(id(args, "comp"), id(args, "layer"), effect, forward, &error);
    return answer(host, taken, error, "the mask track didn't start");
}

}  // namespace

void registerAiCommands(CommandMap& map) {
    map["ai.captions"] = captions;
    map["ai.autoCut"] = autoCut;
    map["ai.maskPoints"] = maskPoints;
    map["ai.maskTrack"] = maskTrack;
}

}  // namespace oxle::script::detail
