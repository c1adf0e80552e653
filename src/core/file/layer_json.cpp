/*
 * Converts one layer, with its properties, effects, fades, text styling and retiming, to JSON and
 * back. Writing streams the members through a JsonWriter in ascending key order and leaves out
 * several optional ones when they are unset. Reading starts from the defaults of the layer's kind,
 * or of the effect's catalogue entry, lays the saved properties over them with applyProperties,
 * and then adds the saved ones that no default lists. Settings of older files are handled around
 * that step: room for missing properties is made before it, and effect parameters are upgraded
 * after it. The kind must therefore be known before contents, transform and material are read.
 */
#include "core/file/layer_json.h"

#include "core/model/char_styles.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/file/grade_json.h"
#include "core/eval/layer_defaults.h"
#include "core/eval/layer_size.h"
#include "core/eval/materials.h"
#include "core/eval/option_tables.h"
#include "core/catalogue/param_upgrades.h"
#include "core/file/property_json.h"
#include "core/model/text_animator.h"
#include "core/file/value_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace oxle::core {

using nlohmann::json;

namespace {

constexpr std::size_t kBakedPlaceSize = 9;
constexpr std::size_t kFadeSize = 4;
constexpr std::size_t kRetimeCurveSize = 4;
// Stands for a layer with no source range. With sourceIn at its fallback of 0, the test 0 < -1
// fails, so writeLayer does not take the layer for a retimed one.
constexpr Time kNoSourceOut{-1};
// Typed as a 64-bit integer because a property's value is a variant, and the type assigned decides
// which alternative it holds.
constexpr std::int64_t kPinningResizeLayer = 3;

// ---- reading helpers ----------------------------------------------------

// The elements of a list member; null reads as no elements, and any other
// shape that is not an array throws the library's type error.
const json& elementsOrNone(const json& list) {
    // Static because the function returns a reference that callers go on iterating after it has
    // returned.
    static const json kNone = json::array();
    if (list.is_null()) return kNone;
    expectArray(list);
    return list;
}

// A number, strictly: the library would also turn a boolean into one.
double strictNumber(const json& j) {
    if (!j.is_number())
        throw json::type_error::create(302, std::string("type must be number, but is ") + j.type_name(), &j);
    return j.get<double>();
}

// The fallback serves only a missing key. A member that is present, even as null, goes to
// jsonToInt64.
std::int64_t intMember(const json& object, const char* key, std::int64_t fallback) {
    const auto it = object.find(key);
    return it == object.end() ? fallback : jsonToInt64(*it);
}

ObjectId idFromJson(const json& j) { return ObjectId{static_cast<std::uint64_t>(jsonToInt64(j))}; }

ObjectId idMember(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? ObjectId{} : idFromJson(*it);
}

Time timeMember(const json& object, const char* key, Time fallback) {
    return Time{intMember(object, key, fallback.ticks)};
}

// The match name a saved property object gives the upgrade passes; a missing
// one counts as empty.
std::string_view matchOf(const json& saved) { return stringMemberOr(saved, "match", {}); }

// The match name that the passes requiring one read; missing or not a string throws.
const std::string& requiredMatch(const json& saved) { return jsonStringRef(saved.at("match")); }

bool hasMatch(const std::vector<Property>& list, std::string_view match) {
    return std::any_of(list.begin(), list.end(), [&](const Property& p) { return p.match == match; });
}

void appendAll(std::vector<Property>& list, const std::vector<Property>& extra) {
    list.insert(list.end(), extra.begin(), extra.end());
}

// ---- writing helpers ----------------------------------------------------

std::string_view streamsName(std::uint8_t streams) {
    switch (streams) {
        case StreamsPicture: return "picture";
        case StreamsSound: return "sound";
        default: return "all";
    }
}

// Text other than the two names, including a name this code does not know, reads as all streams
// instead of failing. That mirrors the default case of streamsName.
std::uint8_t streamsFromName(std::string_view name) {
    if (name == "picture") return StreamsPicture;
    if (name == "sound") return StreamsSound;
    return StreamsAll;
}

void writeNumbers(JsonWriter& out, std::initializer_list<double> numbers) {
    out.beginArray();
    for (double v : numbers) out.value(writableNumber(v));
    out.endArray();
}

// The order is a contract with fadeFromJson, which reads by position: in length, out length, in
// curve, out curve. A fade of 10 in and 5 out starts [10, 5, and its two curves follow.
void writeFade(JsonWriter& out, const LayerFade& fade) {
    writeNumbers(out, {fade.inLength, fade.outLength, fade.inCurve, fade.outCurve});
}

// A fade is written while it fades at all; a length that is not a number
// fades nothing.
bool fades(const LayerFade& fade) { return fade.inLength > 0 || fade.outLength > 0; }

void writeEffect(JsonWriter& out, const EffectInstance& instance) {
    // A known effect is labelled from the catalogue; an unknown one keeps the
    // label it was read with, so its name survives while its plug-in is away.
    const EffectDesc* desc = findEffect(instance.effect);
    const std::string& label = desc != nullptr ? desc->name : instance.label;
    out.beginObject();
    out.member("effect", instance.effect);
    out.member("enabled", instance.enabled);
    out.member("id", instance.id.value);
    if (!label.empty()) out.member("label", label);
    if (!instance.name.empty()) out.member("name", instance.name);
    out.key("params");
    writeProperties(out, instance.params);
    out.endObject();
}

void writeStyleRun(JsonWriter& out, const StyleRun& run) {
    const CharStyle& s = run.charStyle;
    // The range is always written, a style member only when the run sets it. The range keys sit
    // among the style keys because the writer throws on a key out of order: baselineShift, begin,
    // color, end, font and so on.
    out.beginObject();
    if (s.baselineShift) out.member("baselineShift", writableNumber(*s.baselineShift));
    out.member("begin", run.begin);
    if (s.color) {
        out.key("color");
        writeColor(out, *s.color);
    }
    out.member("end", run.end);
    if (s.font) out.member("font", *s.font);
    if (s.size) out.member("size", writableNumber(*s.size));
    if (s.style) out.member("style", *s.style);
    if (s.tracking) out.member("tracking", writableNumber(*s.tracking));
    out.endObject();
}

// ---- reading parts of a layer --------------------------------------------

// A character index; a negative one counts as 0.
std::uint64_t indexMember(const json& run, const char* key) {
    const auto it = run.find(key);
    if (it == run.end()) return 0;
    // An unsigned number is taken directly, so a large index never passes through a signed type.
    // Anything else goes through jsonToInt64 and is clamped, so -5 reads as 0.
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, jsonToInt64(*it)));
}

// A member of the wrong type counts as unset here and in numberIfNumber, so one odd entry does not
// stop the whole layer from being read.
std::optional<std::string> stringIfString(const json& run, const char* key) {
    const auto it = run.find(key);
    if (it == run.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<double> numberIfNumber(const json& run, const char* key) {
    const auto it = run.find(key);
    if (it == run.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

StyleRun styleRunFromJson(const json& j) {
    StyleRun run;
    run.begin = indexMember(j, "begin");
    run.end = indexMember(j, "end");
    CharStyle& s = run.charStyle;
    s.font = stringIfString(j, "font");
    s.style = stringIfString(j, "style");
    s.size = numberIfNumber(j, "size");
    s.tracking = numberIfNumber(j, "tracking");
    s.baselineShift = numberIfNumber(j, "baselineShift");
    // The color is stricter than the members above: once present it must convert, and std::get
    // throws if the result holds another type.
    if (const auto color = j.find("color"); color != j.end()) {
        s.color = std::get<Color>(valueFromJson(*color, ValueType::Color));
    }
    return run;
}

// Four numbers replace the fade; any other shape leaves it at zero.
LayerFade fadeFromJson(const json& layer, const char* key) {
    const auto it = layer.find(key);
    if (it == layer.end() || !it->is_array() || it->size() != kFadeSize) return {};
    if (!std::all_of(it->begin(), it->end(), [](const json& e) { return e.is_number(); })) return {};
    return LayerFade{(*it)[0].get<double>(), (*it)[1].get<double>(), (*it)[2].get<double>(), (*it)[3].get<double>()};
}

void readContents(Layer& layer, const json& j) {
    // The steps build on each other: the kind's defaults, room for settings those defaults lack,
    // the saved values on top, and last the properties kept as saved. Without a contents member
    // the defaults stand alone.
    layer.contents = defaultContents(layer.kind);
    const auto it = j.find("contents");
    if (it == j.end()) return;
    const json& saved = elementsOrNone(*it);
    const bool footage = layer.kind == LayerKind::Footage;

    // Settings that older files held on layers whose defaults did not yet
    // have them: make room for them before the saved values are laid on.
    for (const json& e : saved) {
        // The hasMatch test runs again for each saved entry, so a second audio.levels in the file
        // does not add a second property. The 0.0 is only a starting value, with -96 to 24 as its
        // range.
        if (matchOf(e) == "audio.levels" && !hasMatch(layer.contents, "audio.levels")) {
            layer.contents.push_back(makeProperty("audio.levels", "Audio Levels", 0.0, -96.0, 24.0));
        }
    }
    if (footage) {
        // One saved physics setting brings in the whole group, so that the rest of it has
        // defaults. physics.bodyType serves as the marker that the group is present;
        // physicsOptions has to list it, or each further physics entry would append the group
        // again.
        for (const json& e : saved) {
            if (matchOf(e).starts_with("physics.") && !hasMatch(layer.contents, "physics.bodyType")) {
                appendAll(layer.contents, physicsOptions());
            }
        }
        for (const json& e : saved) {
            // Here the trigger and the marker are the same name: only a saved svg.originalColor
            // adds the style options.
            if (matchOf(e) == "svg.originalColor" && !hasMatch(layer.contents, "svg.originalColor")) {
                appendAll(layer.contents, svgStyleOptions());
            }
        }
        for (const json& e : saved) {
            // The trigger covers whatever isGeometryProperty accepts, while geometry.depth alone
            // marks the group as present, so geometryOptions has to include it.
            if (isGeometryProperty(matchOf(e)) && !hasMatch(layer.contents, "geometry.depth")) {
                appendAll(layer.contents, geometryOptions());
            }
        }
    }
    applyProperties(layer.contents, saved);

    // Captions and voice settings are made on demand, not by the kind's
    // defaults: they are kept as saved.
    for (const json& e : saved) {
        const std::string_view match = matchOf(e);
        // Runs after applyProperties and skips a match the contents already have, so a property is
        // not held twice.
        if ((match.starts_with("captions.") || match.starts_with("voice.")) && !layer.contentsProperty(match)) {
            layer.contents.push_back(propertyFromJson(e));
        }
    }
}

void readMaterial(Layer& layer, const json& j) {
    layer.material = defaultMaterial(layer.kind);
    const auto it = j.find("material");
    if (it == j.end()) return;
    const json& saved = elementsOrNone(*it);
    if (layer.kind == LayerKind::Footage) {
        for (const json& e : saved) {
            // The edge settings are added before applyProperties runs, so that the saved values
            // find properties to go into.
            if (matchOf(e) == "material.separateEdge") addEdgeMaterial(layer);
        }
    }
    applyProperties(layer.material, saved);
    // Material slots follow the model file, so no default lists them.
    for (const json& e : saved) {
        // An entry without a match throws here, whereas matchOf in the loop above takes it as an
        // empty name.
        const std::string& match = requiredMatch(e);
        if (match.starts_with("material.slot.") && !layer.materialProperty(match)) {
            layer.material.push_back(propertyFromJson(e));
        }
    }
}

// The upgrades of an older known effect's saved parameters.
void upgradeParams(EffectInstance& instance, const json& saved) {
    if (instance.effect == "oxle.grid") {
        std::optional<Property> width;
        std::optional<Property> height;
        bool hasSize = false;
        // The old width and height are taken from the saved list itself, not from the rebuilt
        // parameters. A saved grid.size wins and the old pair is then ignored. Otherwise a missing
        // one is passed as null: a file with only grid.width gives the conversion a width and a
        // null height.
        for (const json& e : saved) {
            const std::string& match = requiredMatch(e);
            if (match == "grid.width") width = propertyFromJson(e);
            if (match == "grid.height") height = propertyFromJson(e);
            if (match == "grid.size") hasSize = true;
        }
        if (!hasSize) {
            for (Property& p : instance.params) {
                if (p.match != "grid.size") continue;
                grid::sizeFromWidthHeight(p, width ? &*width : nullptr, height ? &*height : nullptr);
            }
        }
    }

    for (const json& e : saved) {
        const std::string& match = requiredMatch(e);
        if (match == "blur.dimensions" && instance.effect == "oxle.gaussianBlur") {
            const Property dimensions = propertyFromJson(e);
            const auto* index = std::get_if<std::int64_t>(&dimensions.value);
            // These pointers lead into instance.params, so nothing may be added to that list while
            // they are in use. The conversion runs only when the saved value is an integer and all
            // four parameters exist; otherwise the parameters stay as applyProperties left them.
            const Property* amount = instance.param("amount");
            Property* separate = instance.param("blur.separate");
            Property* amountX = instance.param("blur.amountX");
            Property* amountY = instance.param("blur.amountY");
            if (index && amount && separate && amountX && amountY) {
                blur::fromDimensions(*index, *amount, *separate, *amountX, *amountY);
            }
        } else if (match == "displace.resizeLayer") {
            // The effect's name is not tested here; the change reaches only a parameter called
            // displace.pinning. A saved true sets it to 3, while false or a value that is not a
            // boolean leaves it alone.
            const Property resize = propertyFromJson(e);
            const auto* on = std::get_if<bool>(&resize.value);
            if (on && *on) {
                for (Property& p : instance.params) {
                    if (p.match == "displace.pinning") p.value = kPinningResizeLayer;
                }
            }
        }
    }

    // Rig pins are numbered settings the catalogue does not list.
    for (const json& e : saved) {
        const std::string& match = requiredMatch(e);
        // The lookup keeps a pin that is already in the list from being added twice.
        if (match.starts_with("rig.pin.") && !instance.param(match)) instance.params.push_back(propertyFromJson(e));
    }
}

EffectInstance effectFromJson(const json& j) {
    EffectInstance instance;
    // The id, the effect name and the params member are required, and at throws without them,
    // though params may be null. The enabled flag and the name have fallbacks, but a value of the
    // wrong JSON type still throws.
    instance.id = idFromJson(j.at("id"));
    instance.effect = j.at("effect").get<std::string>();
    instance.enabled = j.value("enabled", true);
    instance.name = j.value("name", std::string());

    const EffectDesc* desc = findEffect(instance.effect);
    const json& saved = elementsOrNone(j.at("params"));
    if (desc == nullptr) {
        // Nothing to rebuild from: the saved parameters are the whole truth.
        instance.label = j.value("label", std::string());
        for (const json& e : saved) instance.params.push_back(propertyFromJson(e));
        return instance;
    }
    // Labels, ranges and order come from the catalogue, so a parameter missing from the file gets
    // its default. The label member stays empty for a known effect, since writeEffect takes the
    // catalogue's name.
    for (const EffectParamDesc& d : desc->params) {
        instance.params.push_back(makeProperty(d.id, d.label, d.defaultValue, d.min, d.max));
    }
    applyProperties(instance.params, saved);
    // The upgrades change parameters in place and must come after the saved values are laid on,
    // which could otherwise overwrite the upgraded ones.
    upgradeParams(instance, saved);
    return instance;
}

}  // namespace

void writeEffects(JsonWriter& out, const std::vector<EffectInstance>& effects) {
    out.beginArray();
    for (const EffectInstance& e : effects) writeEffect(out, e);
    out.endArray();
}

void writeLayer(JsonWriter& out, const Layer& layer) {
    // A layer counts as retimed when its source range is not empty or it carries a retime effect.
    // Otherwise sourceIn, sourceOut and retimeCurve are all left out and read back as their
    // fallbacks. With only the effect, a sourceOut of -1 is written too and comes back unchanged.
    const bool retimed = layer.sourceIn < layer.sourceOut || layer.retimeEffect() != nullptr;
    // A new member must go in at its place in byte order, conditional ones included, or the writer
    // throws once it is reached: lineEffect before lineOf before link, and soundFade before source
    // before sourceIn.
    out.beginObject();
    out.member("adjustment", layer.adjustment);
    out.member("audio", layer.audio);
    if (layer.bakedPlace) {
        out.key("bakedPlace");
        out.beginArray();
        for (double v : layer.bakedPlace->m) out.value(writableNumber(v));
        out.endArray();
    }
    if (!layer.charStyles.empty()) {
        out.key("charStyles");
        out.beginArray();
        for (const StyleRun& run : layer.charStyles) writeStyleRun(out, run);
        out.endArray();
    }
    out.key("contents");
    writeProperties(out, layer.contents);
    out.key("effects");
    writeEffects(out, layer.effects);
    if (layer.grade) {
        out.key("grade");
        writeGrade(out, *layer.grade);
    }
    out.member("id", layer.id.value);
    out.member("in", layer.in.ticks);
    out.member("kind", layerKindName(layer.kind));
    // A lineOf of 0 means that there is none. The two ids go together, so a lineEffect without a
    // lineOf is not saved.
    if (layer.lineOf.value != 0) {
        out.member("lineEffect", layer.lineEffect.value);
        out.member("lineOf", layer.lineOf.value);
    }
    out.member("link", layer.link.value);
    out.key("material");
    writeProperties(out, layer.material);
    out.member("matte", layer.matte.value);
    out.member("matteMode", matteModeName(layer.matteMode));
    out.member("mode", blendModeName(layer.mode));
    out.member("name", layer.name);
    out.member("out", layer.out.ticks);
    out.member("parent", layer.parent.value);
    if (layer.physics) out.member("physics", true);
    // A fade whose two lengths are 0 is left out even if its curves were changed, so those curves
    // are not kept.
    if (fades(layer.pictureFade)) {
        out.key("pictureFade");
        writeFade(out, layer.pictureFade);
    }
    if (retimed) {
        const auto& c = layer.retimeCurve;
        out.key("retimeCurve");
        writeNumbers(out, {c[0].x, c[0].y, c[1].x, c[1].y});
    }
    if (fades(layer.soundFade)) {
        out.key("soundFade");
        writeFade(out, layer.soundFade);
    }
    out.member("source", layer.source.value);
    if (retimed) {
        out.member("sourceIn", layer.sourceIn.ticks);
        out.member("sourceOut", layer.sourceOut.ticks);
    }
    if (!layer.spokenWords.empty()) {
        out.key("spokenWords");
        out.beginArray();
        for (Time t : layer.spokenWords) out.value(t.ticks);
        out.endArray();
    }
    out.member("start", layer.start.ticks);
    out.member("streams", streamsName(layer.streams));
    if (layer.textAnimator) {
        out.key("textAnimator");
        out.beginObject();
        out.key("in");
        writeSide(out, layer.textAnimator->in);
        out.key("out");
        writeSide(out, layer.textAnimator->out);
        out.endObject();
    }
    out.member("threeD", layer.threeD);
    out.key("transform");
    writeProperties(out, layer.transform);
    out.member("visible", layer.visible);
    out.endObject();
}

json layerToJson(const Layer& layer) {
    // Goes through the compact text, so the tree has exactly the members writeLayer writes and the
    // form is defined in one place. It also inherits the writer's errors, such as the one for a
    // string that is not valid UTF-8.
    return json::parse(jsonText([&](JsonWriter& out) { writeLayer(out, layer); }, false));
}

Layer layerFromJson(const json& j) {
    Layer layer;
    // Only id and transform are required at this level; the other members have fallbacks or are
    // skipped when missing.
    layer.id = idFromJson(j.at("id"));
    layer.name = j.value("name", std::string());
    layer.source = idMember(j, "source");
    layer.in = timeMember(j, "in", Time{});
    layer.out = timeMember(j, "out", Time{});
    layer.start = timeMember(j, "start", Time{});
    layer.adjustment = j.value("adjustment", false);
    layer.audio = j.value("audio", true);
    layer.streams = streamsFromName(j.value("streams", std::string("all")));
    layer.link = idMember(j, "link");
    layer.visible = j.value("visible", true);
    blendModeFromName(j.value("mode", std::string("Normal")), layer.mode);
    layer.parent = idMember(j, "parent");
    layer.threeD = j.value("threeD", false);
    layer.physics = j.value("physics", false);
    layer.lineOf = idMember(j, "lineOf");
    layer.lineEffect = idMember(j, "lineEffect");
    layer.matte = idMember(j, "matte");
    matteModeFromName(j.value("matteMode", std::string("Alpha")), layer.matteMode);
    // The kind picks the defaults of contents, transform and material below, so an unknown one
    // stops the read before they are built. A missing kind reads as footage.
    if (!layerKindFromString(j.value("kind", std::string("footage")), layer.kind)) {
        throw std::runtime_error("unknown layer kind");
    }

    // The order matters: adjustment comes last and wins, so an adjustment layer is flat even if
    // its kind or the saved flag says 3D. Both lines must run before bakedPlace is considered.
    if (alwaysThreeD(layer.kind)) layer.threeD = true;
    if (layer.adjustment) layer.threeD = false;

    // The flat placement matters only to a 3D layer.
    if (layer.threeD) {
        const auto it = j.find("bakedPlace");
        if (it != j.end() && it->is_array() && it->size() == kBakedPlaceSize) {
            Mat3 m;
            // A list of the wrong length is ignored, but one with nine entries must hold numbers
            // throughout: a boolean or a string among them throws.
            for (std::size_t i = 0; i < kBakedPlaceSize; ++i) m.m[i] = strictNumber((*it)[i]);
            layer.bakedPlace = m;
        }
    }

    readContents(layer, j);
    layer.transform = isCameraOrLight(layer.kind) ? cameraTransform(Vec3{}, Vec3{}) : defaultTransform(Vec2{}, Vec2{});
    applyProperties(layer.transform, j.at("transform"));
    readMaterial(layer, j);

    layer.sourceIn = timeMember(j, "sourceIn", Time{});

    if (const auto it = j.find("grade"); it != j.end() && it->is_object()) layer.grade = gradeFromJson(*it);

    if (const auto it = j.find("textAnimator"); it != j.end() && it->is_object()) {
        // Each side starts from the default setup and is read over it. A missing side is read as
        // an empty object, with the default side handed along as its base.
        oxta::Setup setup = oxta::defaultSetup();
        setup.in = sideFromJson(it->value("in", json::object()), setup.in);
        setup.out = sideFromJson(it->value("out", json::object()), setup.out);
        layer.textAnimator = setup;
    }

    if (const auto it = j.find("charStyles"); it != j.end() && it->is_array()) {
        for (const json& e : *it) {
            if (e.is_object()) layer.charStyles.push_back(styleRunFromJson(e));
        }
        // A stable sort keeps runs with the same begin in their file order, so the result does not
        // depend on the sorting algorithm. The runs are put in order before they are tidied.
        std::stable_sort(layer.charStyles.begin(), layer.charStyles.end(),
                         [](const StyleRun& a, const StyleRun& b) { return a.begin < b.begin; });
        tidyCharStyles(layer.charStyles, kNoTextLimit);
    }

    if (const auto it = j.find("spokenWords"); it != j.end() && it->is_array()) {
        for (const json& e : *it) {
            // Entries that are not integers are dropped without an error, and a number written as
            // 3.0 counts as one of those.
            if (e.is_number_integer()) layer.spokenWords.push_back(Time{jsonToInt64(e)});
        }
    }

    layer.sourceOut = timeMember(j, "sourceOut", kNoSourceOut);
    layer.pictureFade = fadeFromJson(j, "pictureFade");
    layer.soundFade = fadeFromJson(j, "soundFade");

    if (const auto it = j.find("retimeCurve"); it != j.end() && it->is_array() && it->size() == kRetimeCurveSize) {
        // Two points as x, y pairs, in the order writeLayer uses: [0.2, 0, 0.8, 1] gives (0.2, 0)
        // and (0.8, 1). Another length keeps the default curve, while a non-number among four
        // entries throws.
        layer.retimeCurve = {
            {{strictNumber((*it)[0]), strictNumber((*it)[1])}, {strictNumber((*it)[2]), strictNumber((*it)[3])}}};
    }

    if (const auto it = j.find("effects"); it != j.end()) {
        // File order is kept. An effect that fails to read throws out of the whole function, so no
        // partly read layer is returned.
        for (const json& e : elementsOrNone(*it)) layer.effects.push_back(effectFromJson(e));
    }
    return layer;
}

}  // namespace oxle::core
