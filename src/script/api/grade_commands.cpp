// The colour grade commands (a layer's grade, changing or resetting the
// grades of layers), the physics commands (the physics switch, baking the
// simulation into keys) and the report of the application's background work.
#include "script/api/added_commands.h"

#include "core/document/document.h"
#include "core/eval/grade_helpers.h"
#include "core/model/grade.h"
#include "script/api/host.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace oxle::script::detail {
namespace {

namespace grade = core::grade;

// The order is part of the data: a name's position is the number kept in a grade's toneMapping.
// gradeJson reads the list by position and gradeChangeOf searches it by name, so reordering it
// would change what existing numbers mean.
const std::vector<std::string>& toneMappingNames() {
    static const std::vector<std::string> names{"ACES 2.0", "Classic"};
    return names;
}

json wheelJson(const grade::Wheel& wheel) { return json{{"x", wheel.x}, {"y", wheel.y}, {"master", wheel.master}}; }

// The keys are the same ones gradeChangeOf reads, so a script can get a grade, change a part and
// send the whole object back. A new grade field needs adding here, in GradeChange, in its applyTo
// and in gradeChangeOf.
json gradeJson(const grade::Grade& g) {
    return json{{"input", g.input},
                {"toneMapping", toneMappingNames()[g.toneMapping >= 1 ? 1 : 0]},
                {"exposure", g.exposure},
                {"contrast", g.contrast},
                {"pivot", g.pivot},
                {"saturation", g.saturation},
                {"hue", g.hue},
                {"blackPoint", g.blackPoint},
                {"whitePoint", g.whitePoint},
                {"temperature", g.temperature},
                {"tint", g.tint},
                {"lift", wheelJson(g.lift)},
                {"gamma", wheelJson(g.gamma)},
                {"gain", wheelJson(g.gain)},
                {"offset", wheelJson(g.offset)}};
}

// A number of the grade object, limited to a range; absent when the key is.
std::optional<double> numberIn(const json& given, const char* key, double low, double high) {
    // The given value must be a JSON object.
    const auto found = given.find(key);
    if (found == given.end()) return std::nullopt;
    // An out-of-range number is moved to the nearest limit, not refused: 0.5 for a range of -0.1
    // to 0.2 becomes 0.2. A value that isn't a number, such as text or null, throws.
    return std::clamp(found->get<double>(), low, high);
}

// Stands for a side without a limit: clamping to infinity leaves a finite number as it is, so one
// helper serves open and closed ranges.
constexpr double kUnlimited = std::numeric_limits<double>::infinity();

// One colour wheel of the grade object: each given part limited to -1..1.
struct WheelChange {
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> master;

    // Parts that weren't given keep the wheel's present value.
    void applyTo(grade::Wheel& wheel) const {
        if (x) wheel.x = *x;
        if (y) wheel.y = *y;
        if (master) wheel.master = *master;
    }
};

WheelChange wheelFrom(const json& given, const char* key) {
    WheelChange change;
    const auto found = given.find(key);
    // A missing wheel, or one that isn't an object, counts as no change rather than an error. With
    // {"x": 2}, x becomes 1 while y and master stay empty and so untouched.
    if (found == given.end() || !found->is_object()) return change;
    change.x = numberIn(*found, "x", -1, 1);
    change.y = numberIn(*found, "y", -1, 1);
    change.master = numberIn(*found, "master", -1, 1);
    return change;
}

// What "reset" and the "grade" object ask of one grade, read before any
// layer changes, so a wrong value refuses the whole call.
struct GradeChange {
    bool reset = false;
    std::optional<std::string> input;
    std::optional<std::int32_t> toneMapping;
    std::optional<double> exposure;
    std::optional<double> contrast;
    std::optional<double> pivot;
    std::optional<double> saturation;
    std::optional<double> hue;
    std::optional<double> blackPoint;
    std::optional<double> whitePoint;
    std::optional<double> temperature;
    std::optional<double> tint;
    WheelChange lift;
    WheelChange gamma;
    WheelChange gain;
    WheelChange offset;

    // The reset runs first and the given values go on top, so a call with both ends at the
    // defaults plus those values. It is const because the same change is applied to several layers
    // in turn.
    void applyTo(grade::Grade& g) const {
        if (reset) {
            // The input survives a reset. It has to be taken out before the next line overwrites
            // the whole grade.
            std::string kept = std::move(g.input);
            g = grade::Grade{};
            g.input = std::move(kept);
        }
        // An input given in the call wins over the one a reset kept.
        if (input) g.input = *input;
        if (toneMapping) g.toneMapping = *toneMapping;
        // An empty value means the key wasn't given, so the field stays as it is.
        const auto store = [](const std::optional<double>& value, double& field) {
            if (value) field = *value;
        };
        store(exposure, g.exposure);
        store(contrast, g.contrast);
        store(pivot, g.pivot);
        store(saturation, g.saturation);
        store(hue, g.hue);
        store(blackPoint, g.blackPoint);
        store(whitePoint, g.whitePoint);
        store(temperature, g.temperature);
        store(tint, g.tint);
        lift.applyTo(g.lift);
        gamma.applyTo(g.gamma);
        gain.applyTo(g.gain);
        offset.applyTo(g.offset);
    }
};

GradeChange gradeChangeOf(const json& args) {
    GradeChange change;
    change.reset = args.value("reset", false);
    // The fallback is a JSON null, so a missing "grade" leaves by the same test as one that isn't
    // an object, and only the reset wish remains.
    const json given = args.value("grade", json());
    if (!given.is_object()) return change;
    if (const auto found = given.find("input"); found != given.end()) change.input = found->get<std::string>();
    if (const auto found = given.find("toneMapping"); found != given.end()) {
        // Stored as the name's position in the list, "Classic" becoming 1, which is the number
        // gradeJson turns back into the name.
        change.toneMapping = byName<std::int32_t>(toneMappingNames(), found->get<std::string>(), "tone mapping");
    }
    change.exposure = numberIn(given, "exposure", -kUnlimited, kUnlimited);
    // Only the lower side is limited: -1 becomes 0, while 5 stays 5.
    change.contrast = numberIn(given, "contrast", 0, kUnlimited);
    change.pivot = numberIn(given, "pivot", -kUnlimited, kUnlimited);
    change.saturation = numberIn(given, "saturation", 0, kUnlimited);
    change.hue = numberIn(given, "hue", -kUnlimited, kUnlimited);
    // This range and the white point's don't meet, so black set here stays at or below 0.2 and
    // white at or above 0.8, whatever the script sends.
    change.blackPoint = numberIn(given, "blackPoint", -0.1, 0.2);
    change.whitePoint = numberIn(given, "whitePoint", 0.8, 1);
    change.temperature = numberIn(given, "temperature", -100, 100);
    change.tint = numberIn(given, "tint", -100, 100);
    change.lift = wheelFrom(given, "lift");
    change.gamma = wheelFrom(given, "gamma");
    change.gain = wheelFrom(given, "gain");
    change.offset = wheelFrom(given, "offset");
    return change;
}

json gradeGet(Api& api, const json& args) {
    const core::Project& project = documentOf(api).project;
    const core::Layer& layer = layerOf(project, id(args, "comp"), id(args, "layer"));
    if (!grade::canGrade(project, layer)) {
        fail(inQuotes(layer.name) + " can't be graded (video, image and adjustment layers can)");
    }
    // A layer that has no grade of its own reads as the default grade; reading doesn't give it
    // one.
    return gradeJson(layer.grade.value_or(grade::Grade{}));
}

// Works in three steps: check that every layer can be graded, read the wanted change, then hand
// all layers to the document in one call. A refusal in the first two steps therefore leaves no
// layer changed, even when only the last one is unsuitable.
json gradeSet(Api& api, const json& args) {
    core::Document& document = documentOf(api);
    const core::ObjectId comp = id(args, "comp");
    const std::vector<core::ObjectId> layers = layersArg(document.project, comp, args);
    for (const core::ObjectId each : layers) {
        const core::Layer& layer = layerOf(document.project, comp, each);
        if (!grade::canGrade(document.project, layer)) fail(inQuotes(layer.name) + " can't be graded");
    }
    const GradeChange change = gradeChangeOf(args);
    // The lambda borrows the local change by reference, so it is valid only while this call runs.
    return document.changeGrade(
        comp, layers, [&change](grade::Grade& g) { change.applyTo(g); }, "Color Corrector");
}

json physicsSet(Api& api, const json& args) {
    core::Document& document = documentOf(api);
    const core::ObjectId comp = id(args, "comp");
    const core::ObjectId layer = id(args, "layer");
    // Called only to refuse an unknown composition or layer before the switch is read; the
    // returned layer isn't needed.
    layerOf(document.project, comp, layer);
    const bool on = flag(args, "on");
    requireOk(document.setLayerPhysics(comp, layer, on), "couldn't switch physics");
    return nullptr;
}

json physicsBake(Api& api, const json& args) {
    core::Document& document = documentOf(api);
    const core::ObjectId comp = id(args, "comp");
    // Layers are chosen by the same helper as in "grade.set", and the document's result goes back
    // to the script unchanged.
    return document.bakePhysics(comp, layersArg(document.project, comp, args));
}

json aiStatus(Api& api, const json&) { return hostOf(api).backgroundWork(); }

}  // namespace

void registerGradeCommands(CommandMap& map) {
    map["grade.get"] = gradeGet;
    map["grade.set"] = gradeSet;
    map["physics.set"] = physicsSet;
    map["physics.bake"] = physicsBake;
    map["ai.status"] = aiStatus;
}

}  // namespace oxle::script::detail
