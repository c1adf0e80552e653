/*
 * Builds the material property lists that layers carry in 3D and answers questions about their
 * values at a given time. Settings are told apart purely by name: one prefix for the whole
 * surface, a longer one for the edge and a numbered one for model slots, so builders and readers
 * must agree on spelling and value type. Builders fill or extend a layer's list, while the readers
 * look a name up, evaluate it at the time and fall back to a neutral answer when the property is
 * missing or holds another type. Slots of model layers depend on a process-wide hook, which must
 * be installed before they are built.
 */
#include "core/eval/materials.h"

#include "core/eval/property_eval.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace oxle::core {

namespace {

// The edge and slot prefixes begin with this one too, so a test for this prefix alone would also
// accept edge and slot names.
constexpr std::string_view kGlobalPrefix = "material.";
// The closing dot matters: without it the test would rest on a bare word, and a setting such as
// "material.edgeX" would pass as an edge record.
constexpr std::string_view kEdgePrefix = "material.edge.";
constexpr std::string_view kSlotPrefix = "material.slot.";

// The material's own gradient: at 0 (0.2, 0.55, 1, 1), at 1 (1, 0.35, 0.65, 1).
constexpr std::string_view kMaterialGradient = "0 0.2 0.55 1 1;1 1 0.35 0.65 1";

constexpr int kIntMax = std::numeric_limits<int>::max();

std::string global(std::string_view setting) { return std::string(kGlobalPrefix) + std::string(setting); }

// The settings shared by the surface of every kind that has a texture, from
// "layer" to "metallic", named by `name` (global or edge form).
void appendTextureSettings(std::vector<Property>& out, std::string (*name)(std::string_view)) {
    // Menu and layer values are stored as 64-bit integers because materialSurface asks the value
    // for exactly that type; another integer type would read as missing.
    out.push_back(makeProperty(name("layer"), "Layer", std::int64_t{0}));
    out.push_back(makeProperty(name("layerSize"), "Size", 100.0, 0.1));
    out.push_back(makeProperty(name("layerPosition"), "Position", Vec2{0, 0}));
    out.push_back(makeProperty(name("layerRotation"), "Rotation", 0.0));
    out.push_back(makeProperty(name("preset"), "Preset", std::string{}));
    out.push_back(makeProperty(name("presetTiling"), "Tiling", 1.0, 0.01, 100.0));
    out.push_back(makeProperty(name("presetNormal"), "Normal Strength", 1.0, 0.0, 4.0));
    out.push_back(makeProperty(name("roughness"), "Roughness", 0.4, 0.0, 1.0));
    out.push_back(makeProperty(name("metallic"), "Metallic", 0.0, 0.0, 1.0));
}

Property lit() { return makeProperty(global("lit"), "Affected by Lights", true); }
Property surface(std::string match) { return makeProperty(std::move(match), "Texture", std::int64_t{0}); }
Property color(std::string match, std::string_view label) {
    return makeProperty(std::move(match), label, Color{1, 1, 1, 1});
}

// Returns the first match, so a later duplicate is never seen. The pointer aims into the list and
// dies with any insertion or removal that moves the elements.
const Property* find(const std::vector<Property>& list, std::string_view match) {
    for (const Property& p : list) {
        if (p.match == match) return &p;
    }
    return nullptr;
}

// The value at t of a property of the list, when there is one.
std::optional<Value> valueOf(const std::vector<Property>& list, std::string_view match, Time t) {
    const Property* p = find(list, match);
    if (!p) return std::nullopt;
    return scopedValue(*p, t);
}

// Looks at the switch and the id alone, not at time, which is why emissive and glassy can ignore
// theirs.
bool enabledEffect(const Layer& layer, std::string_view effectId) {
    return std::any_of(layer.effects.begin(), layer.effects.end(),
                       [&](const EffectInstance& e) { return e.enabled && e.effect == effectId; });
}

// Clamped to 0..1; a value that is not a number counts as 0.
double unitClamped(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }

// A static inside a function is constructed on first use, so installing the hook does not depend
// on the initialisation order of other source files.
ModelMaterialsFn& modelMaterialsHook() {
    static ModelMaterialsFn hook;
    return hook;
}

}  // namespace

namespace {

// The order of the pushes is the order of the list. A model starts with the light switch alone,
// since its surfaces come from setMaterialSlots. A rectangle gets 23 records: 3 general, 9 texture
// settings, then the edge's surface and colour and 9 more texture settings. Kinds without a case
// get an empty list.
std::vector<Property> buildMaterial(LayerKind kind) {
    std::vector<Property> out;
    switch (kind) {
        case LayerKind::Comp:
            out.push_back(lit());
            out.push_back(makeProperty(global("roughness"), "Roughness", 0.4, 0.0, 1.0));
            out.push_back(makeProperty(global("metallic"), "Metallic", 0.0, 0.0, 1.0));
            break;
        case LayerKind::Model: out.push_back(lit()); break;
        case LayerKind::Footage:
            out.push_back(lit());
            out.push_back(surface(global("surface")));
            appendTextureSettings(out, global);
            break;
        case LayerKind::Primitive:
            out.push_back(lit());
            out.push_back(surface(global("surface")));
            out.push_back(color(global("color"), "Color"));
            appendTextureSettings(out, global);
            break;
        case LayerKind::Polyline3d:
            out.push_back(lit());
            out.push_back(surface(global("surface")));
            out.push_back(makeProperty(global("colorMode"), "Color", std::int64_t{0}));
            out.push_back(color(global("color"), "Solid Color"));
            out.push_back(makeProperty(global("gradient"), "Gradient", std::string(kMaterialGradient)));
            appendTextureSettings(out, global);
            break;
        case LayerKind::Rectangle:
        case LayerKind::Ellipse:
        case LayerKind::Text:
        case LayerKind::Shape:
        case LayerKind::Star:
            out.push_back(lit());
            out.push_back(makeProperty(global("separateEdge"), "Separate Edge Material", false));
            out.push_back(surface(global("surface")));
            appendTextureSettings(out, global);
            out.push_back(surface(edgeRef("surface")));
            out.push_back(color(edgeRef("color"), "Color"));
            appendTextureSettings(out, edgeRef);
            break;
        default:
            // Solids, nulls, cameras, lights, particles and unknown kinds.
            break;
    }
    return out;
}

// Covers the kinds numbered up to Polyline3d. A kind numbered higher still works, but
// defaultMaterial then builds its list on each call.
constexpr std::size_t kMaterialKinds = static_cast<std::size_t>(LayerKind::Polyline3d) + 1;

}  // namespace

// Each kind's list is built once and copied: layers are made and read from
// files by the thousand.
std::vector<Property> defaultMaterial(LayerKind kind) {
    // The language makes this initialisation run once even when several threads arrive together.
    // Callers receive copies, so changing a layer's list cannot alter the shared one.
    static const std::array<std::vector<Property>, kMaterialKinds> lists = [] {
        std::array<std::vector<Property>, kMaterialKinds> built;
        for (std::size_t k = 0; k < kMaterialKinds; ++k) built[k] = buildMaterial(static_cast<LayerKind>(k));
        return built;
    }();
    const auto k = static_cast<std::size_t>(kind);
    return k < kMaterialKinds ? lists[k] : buildMaterial(kind);
}

// Borrows the records from the rectangle's defaults, so a layer extended here has the same edge
// settings and starting values as one made with them.
void addEdgeMaterial(Layer& layer) {
    std::vector<Property>& list = layer.material;
    if (find(list, "material.separateEdge")) return;
    std::vector<Property> defaults = defaultMaterial(LayerKind::Rectangle);
    auto at = std::find_if(list.begin(), list.end(), [](const Property& p) { return p.match == "material.lit"; });
    // A list of lit, surface becomes lit, separateEdge, surface; without lit the new record goes
    // first.
    at = at == list.end() ? list.begin() : at + 1;
    for (Property& p : defaults) {
        if (p.match == "material.separateEdge") {
            list.insert(at, std::move(p));
            // The insertion can reallocate the list and leave the iterator invalid, so the loop
            // must stop here rather than insert again.
            break;
        }
    }
    for (Property& p : defaults) {
        if (p.match.starts_with(kEdgePrefix)) list.push_back(std::move(p));
    }
}

std::string edgeRef(std::string_view setting) { return std::string(kEdgePrefix) + std::string(setting); }

// Expects a slot of 0 or more: a negative number gives a name that materialSlotOf refuses because
// of its minus sign.
std::string materialSlotRef(int slot, std::string_view setting) {
    return std::string(kSlotPrefix) + std::to_string(slot) + "." + std::string(setting);
}

// For "material.slot.12.color" the rest is "12.color", the dot sits at 2, and the result is slot
// 12 with setting "color". The setting may be empty, as in "material.slot.7.", and leading zeros
// are accepted. It is a view, so the name's storage must outlive it.
bool materialSlotOf(std::string_view name, int& slot, std::string_view& setting) {
    if (name.size() <= kSlotPrefix.size() || !name.starts_with(kSlotPrefix)) return false;
    const std::string_view rest = name.substr(kSlotPrefix.size());
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view digits = rest.substr(0, dot);
    // Needed besides from_chars, which would accept "-1" as a number.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    int number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Catches digits too large for an int. Slot and setting are written only after this last
    // check, which keeps the outputs untouched on failure.
    if (ec != std::errc{} || end != digits.data() + digits.size()) return false;
    slot = number;
    setting = rest.substr(dot + 1);
    return true;
}

// Lets one rule serve all three forms: "material.edge.roughness" and "material.slot.3.roughness"
// both become "material.roughness". The result need not exist in a default list; a slot's "base"
// becomes "material.base", which none of them holds.
std::string materialSlotGlobal(std::string_view name) {
    if (name.starts_with(kEdgePrefix)) return global(name.substr(kEdgePrefix.size()));
    int slot = 0;
    std::string_view setting;
    if (materialSlotOf(name, slot, setting)) return global(setting);
    return std::string(name);
}

bool isMaterialSlotLayer(std::string_view name) {
    if (name == "material.layer" || name == "material.edge.layer") return true;
    int slot = 0;
    std::string_view setting;
    return materialSlotOf(name, slot, setting) && setting == "layer";
}

// Gaps count: slots 0 and 5 alone give 6, so this is a bound for looping over slot numbers, not
// the number of slots present.
int materialSlotCount(const Layer& layer) {
    int count = 0;
    for (const Property& p : layer.material) {
        int slot = 0;
        std::string_view setting;
        // The largest int is returned as it is, because adding one would overflow.
        if (materialSlotOf(p.match, slot, setting)) count = std::max(count, slot == kIntMax ? slot : slot + 1);
    }
    return count;
}

// The name, colour, roughness and metallic start from the model's own material, the rest from
// fixed defaults. The texture menu is called "base" here, not "surface", so materialSurface does
// not read it.
std::vector<Property> materialSlotProperties(int slot, const ModelMaterialInfo& material) {
    const auto name = [slot](std::string_view setting) { return materialSlotRef(slot, setting); };
    std::vector<Property> out;
    out.push_back(makeProperty(name("name"), "Name", material.name));
    out.push_back(makeProperty(name("base"), "Texture", std::int64_t{0}));
    out.push_back(makeProperty(name("color"), "Color", material.color));
    out.push_back(makeProperty(name("layer"), "Layer", std::int64_t{0}));
    out.push_back(makeProperty(name("layerSize"), "Size", 100.0, 0.1));
    out.push_back(makeProperty(name("layerPosition"), "Position", Vec2{0, 0}));
    out.push_back(makeProperty(name("layerRotation"), "Rotation", 0.0));
    out.push_back(makeProperty(name("preset"), "Preset", std::string{}));
    out.push_back(makeProperty(name("presetTiling"), "Tiling", 1.0, 0.01, 100.0));
    out.push_back(makeProperty(name("presetNormal"), "Normal Strength", 1.0, 0.0, 4.0));
    out.push_back(makeProperty(name("roughness"), "Roughness", unitClamped(material.roughness), 0.0, 1.0));
    out.push_back(makeProperty(name("metallic"), "Metallic", unitClamped(material.metallic), 0.0, 1.0));
    return out;
}

// Starts over each time: values set on existing slots are discarded, and if the hook reports no
// materials the layer ends up without slots. Other material properties keep their order, with the
// slots after them in ascending order.
void setMaterialSlots(Layer& layer) {
    if (layer.kind != LayerKind::Model) return;
    std::erase_if(layer.material, [](const Property& p) { return p.match.starts_with(kSlotPrefix); });
    std::string file;
    if (const Property* p = find(layer.contents, "model.file")) {
        // Takes the stored value without evaluating it at a time, so the slots do not follow
        // animation of the file property.
        if (const auto* text = std::get_if<std::string>(&p->value)) file = *text;
    }
    const std::vector<ModelMaterialInfo> materials = modelMaterials(file);
    // A model with 40 materials gets slots 0 to 31. The limit also keeps the index well inside an
    // int for the cast below.
    const std::size_t slots = std::min(materials.size(), static_cast<std::size_t>(kMaxMaterialSlots));
    for (std::size_t i = 0; i < slots; ++i) {
        std::vector<Property> records = materialSlotProperties(static_cast<int>(i), materials[i]);
        layer.material.insert(layer.material.end(), std::make_move_iterator(records.begin()),
                              std::make_move_iterator(records.end()));
    }
}

void setModelMaterials(ModelMaterialsFn fn) { modelMaterialsHook() = std::move(fn); }

std::vector<ModelMaterialInfo> modelMaterials(const std::string& path) {
    const ModelMaterialsFn& hook = modelMaterialsHook();
    if (!hook || path.empty()) return {};
    return hook(path);
}

bool fitsMaterialTexture(const Layer& layer) {
    switch (layer.kind) {
        case LayerKind::Footage: return layer.streams != StreamsSound;
        case LayerKind::Comp:
        case LayerKind::Solid: return true;
        default: return false;
    }
}

int materialSurface(const Layer& layer, Time t, bool edge) {
    const std::optional<Value> v = valueOf(layer.material, edge ? "material.edge.surface" : "material.surface", t);
    if (!v) return 0;
    const auto* index = std::get_if<std::int64_t>(&*v);
    if (!index) return 0;
    // Clamps before narrowing: 4294967297 becomes 2, whereas casting first could wrap it to 1.
    return static_cast<int>(std::clamp<std::int64_t>(*index, 0, 2));
}

// Concerns the main surface only; a preset chosen for the edge does not count.
bool hasMaterialPreset(const Layer& layer, Time t) {
    if (materialSurface(layer, t, false) != 2) return false;
    const std::optional<Value> v = valueOf(layer.material, "material.preset", t);
    const auto* text = v ? std::get_if<std::string>(&*v) : nullptr;
    return text && !text->empty();
}

bool hasExtrusion(const Layer& layer, Time t) {
    const std::optional<Value> v = valueOf(layer.contents, "geometry.depth", t);
    const auto* depth = v ? std::get_if<double>(&*v) : nullptr;
    return depth && *depth > 0;
}

// The switch alone is not enough: at depth 0 the answer is false even when it is on. The cheap
// test of the kind comes first, so layers without edges evaluate nothing.
bool separateEdge(const Layer& layer, Time t) {
    const bool hasEdges =
        isExtrudable(layer.kind) || (layer.kind == LayerKind::Footage && find(layer.contents, "svg.originalColor"));
    if (!hasEdges || !hasExtrusion(layer, t)) return false;
    const std::optional<Value> v = valueOf(layer.material, "material.separateEdge", t);
    const auto* on = v ? std::get_if<bool>(&*v) : nullptr;
    return on && *on;
}

bool emissive(const Layer& layer, Time) { return layer.threeD && enabledEffect(layer, "oxle.emission3d"); }

// Emission wins when both effects are enabled, so a layer is never both emissive and glassy;
// switching emission off lets the glass take effect.
bool glassy(const Layer& layer, Time) {
    return layer.threeD && !enabledEffect(layer, "oxle.emission3d") && enabledEffect(layer, "oxle.glass3d");
}

// First picks which property holds the colour, then evaluates that one. A shape whose "shape.fill"
// is missing or not a boolean keeps the fill colour, and a missing or mistyped colour falls back
// to white.
Color layerSurfaceColor(const Layer& layer, Time t) {
    constexpr Color kWhite{1, 1, 1, 1};
    std::string_view colorMatch;
    switch (layer.kind) {
        case LayerKind::Text: colorMatch = "text.color"; break;
        case LayerKind::Rectangle:
        case LayerKind::Ellipse:
        case LayerKind::Shape:
        case LayerKind::Star: {
            colorMatch = "shape.fillColor";
            // Only a fill that is plainly switched off shows the stroke colour.
            if (const std::optional<Value> fill = valueOf(layer.contents, "shape.fill", t)) {
                const auto* on = std::get_if<bool>(&*fill);
                if (on && !*on) colorMatch = "shape.strokeColor";
            }
            break;
        }
        default: return kWhite;
    }
    const std::optional<Value> v = valueOf(layer.contents, colorMatch, t);
    const auto* c = v ? std::get_if<Color>(&*v) : nullptr;
    return c ? *c : kWhite;
}

}  // namespace oxle::core
