/*
 * Decides from a layer's settings at a given time which properties count, why one may be out of
 * use, what the renderer hides and which heading a property is listed under. The decisions are
 * ordered tests on the match name where the first hit answers, so narrow names must stay ahead of
 * broad prefixes. Small lookup helpers read the menus and switches and turn a missing or wrongly
 * typed property into a default. The only state kept between calls is the mutex-guarded store of
 * slot headings.
 */
#include "core/eval/property_applies.h"

#include "core/eval/materials.h"
#include "core/eval/option_tables.h"
#include "core/model/physics_model.h"
#include "core/eval/property_eval.h"
#include "core/eval/renderer_settings.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string>
#include <variant>

namespace oxle::core {

namespace {

// Returns the first match, or null; the pointer leads into the caller's list and holds only while
// that list is unchanged.
const Property* findMatch(const std::vector<Property>& list, std::string_view match) {
    for (const Property& p : list) {
        if (p.match == match) return &p;
    }
    return nullptr;
}

// The menu value of a property at t, or the fallback when it is missing or
// holds another type.
std::int64_t menuAt(const std::vector<Property>& list, std::string_view match, Time t, std::int64_t fallback) {
    const Property* p = findMatch(list, match);
    if (!p) return fallback;
    const Value v = scopedValue(*p, t);
    const auto* index = std::get_if<std::int64_t>(&v);
    return index ? *index : fallback;
}

// True only for a property that holds the bool true at t; a missing one, or
// one of another type, reads as off.
bool onAt(const std::vector<Property>& list, std::string_view match, Time t) {
    const Property* p = findMatch(list, match);
    if (!p) return false;
    const Value v = scopedValue(*p, t);
    const auto* on = std::get_if<bool>(&v);
    return on && *on;
}

bool nonEmptyTextAt(const std::vector<Property>& list, std::string_view match, Time t) {
    const Property* p = findMatch(list, match);
    if (!p) return false;
    const Value v = scopedValue(*p, t);
    const auto* text = std::get_if<std::string>(&v);
    return text && !text->empty();
}

bool oneOf(std::string_view n, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), n) != names.end();
}

// Takes the bare setting, with the slot or edge prefix already removed, so slots and the edge
// share one test. The "emission" switch itself is not matched; otherwise turning it off would hide
// the switch too.
bool isEmissionSetting(std::string_view s) {
    return s == "emissionStrength" || s.starts_with("bloom.") || s.starts_with("emission.");
}

bool isPresetSetting(std::string_view s) { return oneOf(s, {"preset", "presetTiling", "presetNormal"}); }

// The presence of the property marks the footage as SVG; whether it is on or off plays no part
// here.
bool svgFootage(const Layer& layer) {
    return layer.kind == LayerKind::Footage && findMatch(layer.contents, "svg.originalColor");
}

// Rope settings are settled first, then what a rope rules out, then what only a dynamic body uses.
// A name that passes them all applies, which leaves friction and bounciness shown for each body
// type.
bool physicsApplies(const Layer& layer, std::string_view n, Time t) {
    if (!layer.physics) return false;
    const bool rope = physics::isRope(layer);
    if (n == "physics.rope") return layer.kind == LayerKind::Shape;
    if (n == "physics.letters") return layer.kind == LayerKind::Text;
    if (oneOf(n, {"physics.ropeEnd", "physics.ropeLink", "physics.ropeStart", "physics.ropeStiffness"})) return rope;
    constexpr std::int64_t kAttachedToLayer = 2;
    // The layer picker appears only while the matching end is set to a layer: with
    // "physics.ropeEnd" at 2 it shows, at 0 or 1 it does not.
    if (n == "physics.ropeEndLayer") return rope && menuAt(layer.contents, "physics.ropeEnd", t, 0) == kAttachedToLayer;
    if (n == "physics.ropeStartLayer") {
        return rope && menuAt(layer.contents, "physics.ropeStart", t, 0) == kAttachedToLayer;
    }
    // A rope returns here, so the body type test below never hides a rope's density or velocity,
    // whatever its body type holds.
    if (rope) return !oneOf(n, {"physics.spin", "physics.shape", "physics.bodyType", "physics.fixedRotation"});
    if (oneOf(n, {"physics.spin", "physics.density", "physics.velocity", "physics.startFrame", "physics.gravityScale",
                  "physics.airResistance", "physics.fixedRotation"})) {
        constexpr std::int64_t kDynamic = 0;
        // A layer without a body type reads as 0 and so counts as dynamic.
        return menuAt(layer.contents, "physics.bodyType", t, 0) == kDynamic;
    }
    return true;
}

bool primitiveGeometryApplies(const Layer& layer, std::string_view n, Time t) {
    // The clamp comes before the narrowing cast so that a huge stored index cannot wrap onto a
    // real shape: 4294967296 would become 0, a cube, but is held at 7. Both -1 and 7 lie just
    // outside the enumerators 0 to 6, so such a value matches no shape and is treated as round
    // below.
    const auto s =
        static_cast<Primitive>(std::clamp<std::int64_t>(menuAt(layer.contents, "geometry.shape", t, 0), -1, 7));
    const bool cubeOrPyramid = s == Primitive::Cube || s == Primitive::Pyramid;
    if (n == "geometry.width" || n == "geometry.boxDepth") return cubeOrPyramid;
    if (n == "geometry.height") {
        return cubeOrPyramid || s == Primitive::Cylinder || s == Primitive::Cone || s == Primitive::Capsule;
    }
    if (n == "geometry.radius" || n == "geometry.segments") return !cubeOrPyramid;
    if (n == "geometry.tubeRadius") return s == Primitive::Torus;
    return true;
}

// Kinds outside this list can still take a surface, provided they carry the extrusion settings;
// "geometry.depth" stands for the whole set.
bool surfaceCapable(const Layer& layer) {
    switch (layer.kind) {
        case LayerKind::Rectangle:
        case LayerKind::Ellipse:
        case LayerKind::Text:
        case LayerKind::Shape:
        case LayerKind::Model:
        case LayerKind::Primitive:
        case LayerKind::Particles:
        case LayerKind::Star:
        case LayerKind::Polyline3d: return true;
        default: return findMatch(layer.contents, "geometry.depth") != nullptr;
    }
}

// The emission test comes first, so emission details depend on the slot's own switch alone and not
// on its base. After that a material preset on the layer overrides the slot's look, and only then
// does the slot's base choose among the remaining settings.
bool slotApplies(const Layer& layer, int slot, std::string_view s, Time t) {
    const auto v = [&](std::string_view setting) { return materialSlotRef(slot, setting); };
    if (isEmissionSetting(s)) return onAt(layer.material, v("emission"), t);
    if (s == "name") return false;
    if (oneOf(s, {"base", "color", "layer", "preset", "metallic", "roughness"}) && hasMaterialPreset(layer, t)) {
        return false;
    }
    constexpr std::int64_t kColor = 1;
    constexpr std::int64_t kLayer = 2;
    constexpr std::int64_t kPreset = 3;
    // A missing base, one of another type, "Original" (0) and values beyond
    // the menu show only the base picker.
    const std::int64_t b = menuAt(layer.material, v("base"), t, 0);
    if (b == kPreset) return s == "base" || isPresetSetting(s);
    if (b != kColor && b != kLayer) return s == "base";
    if (s == "color") return b == kColor;
    if (s.starts_with("layer")) return b == kLayer;
    // Reached with base 1 or 2 only. Metallic, roughness and the emission switch stay visible for
    // both, while the preset settings need base 3.
    return !isPresetSetting(s);
}

// Nothing about the edge applies until the layer has a separate one. Its surface value then
// selects the group: 0 the colour, 1 the layer settings, 2 the preset settings.
bool edgeApplies(const Layer& layer, std::string_view s, Time t) {
    if (!separateEdge(layer, t)) return false;
    const int e = materialSurface(layer, t, true);
    if (isEmissionSetting(s)) return onAt(layer.material, edgeRef("emission"), t);
    if (s == "color") return e == 0;
    if (s.starts_with("layer")) return e == 1;
    if (isPresetSetting(s)) return e == 2;
    // The preset takes over these two only once one is named; with surface 2 and an empty preset
    // they remain editable.
    if (s == "metallic" || s == "roughness") return !(e == 2 && nonEmptyTextAt(layer.material, edgeRef("preset"), t));
    return true;
}

bool lightApplies(const Layer& layer, std::string_view n, Time t) {
    if (n == "light.type" || n == "light.intensity") return true;
    // A missing type reads as 2, a point light. The clamp bounds are one step outside the
    // enumerators 0 to 3, so an index off the menu becomes -1 or 4 and matches no type instead of
    // wrapping onto one in the cast.
    const auto l = static_cast<LightType>(std::clamp<std::int64_t>(menuAt(layer.contents, "light.type", t, 2), -1, 4));
    if (oneOf(n, {"light.hdri", "light.envRotation", "light.showBackground"})) return l == LightType::Environment;
    // Rejects the remaining light settings for an environment light, so the tests below deal only
    // with the other types.
    if (l == LightType::Environment) return false;
    if (n == "light.range") return l != LightType::Directional;
    if (n == "light.coneAngle" || n == "light.coneSoftness") return l == LightType::Spot;
    return true;
}

}  // namespace

// Special cases that depend on the layer's kind come before the general rules for the same names:
// a primitive's "geometry." settings, for example, are answered before the general rule that asks
// only for a 3D layer. A name that no rule mentions applies.
bool propertyApplies(const Layer& layer, const Property& property, Time t) {
    const std::string_view n = property.match;

    // The fill colour of an SVG matters only while its original colours are switched off.
    if (layer.kind == LayerKind::Footage && n == "shape.fillColor" && svgFootage(layer)) {
        return !onAt(layer.contents, "svg.originalColor", t);
    }
    if (n.starts_with("physics.")) return physicsApplies(layer, n, t);
    if (layer.kind == LayerKind::Primitive && n.starts_with("geometry.")) return primitiveGeometryApplies(layer, n, t);

    const bool capable = surfaceCapable(layer);
    const int m = materialSurface(layer, t, false);
    if (oneOf(n, {"material.layer", "material.layerSize", "material.layerPosition", "material.layerRotation"})) {
        return capable && m == 1;
    }
    if (n == "material.preset") return capable && m == 2;
    // Footage needs the extra SVG test because carrying "geometry.depth" is enough to make it
    // capable.
    if (n == "material.surface") return layer.kind == LayerKind::Footage ? capable && svgFootage(layer) : capable;
    if (n == "material.separateEdge") {
        const bool edged = svgFootage(layer) || isExtrudable(layer.kind);
        return edged && hasExtrusion(layer, t);
    }
    if (n.starts_with("geometry.")) return layer.threeD;

    // Only the names tested here are decided; other properties of a particle layer go on to the
    // rules below. Colour settings need the particles' own picture, and the mode then picks the
    // flat colour (0) or the gradient (1).
    if (layer.kind == LayerKind::Particles) {
        const bool ownPicture = menuAt(layer.contents, "particles.layer", t, 0) == 0;
        const std::int64_t c = menuAt(layer.contents, "particles.color.mode", t, 0);
        if (n == "particles.color") return ownPicture && c == 0;
        if (n == "particles.color.gradient") return ownPicture && c == 1;
        if (n == "particles.color.mode" || n == "particles.softEdge") return ownPicture;
        if (n == "particles.glowSize" || n == "particles.glowIntensity")
            return onAt(layer.contents, "particles.glow", t);
    }
    if (oneOf(n, {"material.color", "material.colorMode", "material.gradient"})) {
        if (m != 0) return false;
        // For this kind the colour mode also decides between the flat colour and the gradient, so
        // just one of the two is shown; the mode itself stays visible for switching back.
        if (layer.kind == LayerKind::Polyline3d && n != "material.colorMode") {
            const bool gradient = menuAt(layer.material, "material.colorMode", t, 0) == 1;
            return n == "material.gradient" ? gradient : !gradient;
        }
        return true;
    }
    if (n == "solid.color") return !layer.adjustment;
    if (n.starts_with("camera.dof.") && n != "camera.dof.enable") return onAt(layer.contents, "camera.dof.enable", t);
    if (n.starts_with("light.")) return lightApplies(layer, n, t);
    // Style 0 has no use for dash and gap lengths. Style 2 keeps them but loses the line cap
    // further down.
    if (n == "shape.gapLength" || n == "shape.dashLength") return menuAt(layer.contents, "shape.lineStyle", t, 0) != 0;
    if (layer.kind == LayerKind::Shape) {
        const bool gradient = menuAt(layer.contents, "shape.strokeColorMode", t, 0) == 1;
        if (n == "shape.strokeGradient") return gradient;
        if (n == "shape.strokeColor") return !gradient;
    }
    constexpr std::int64_t kDotted = 2;
    if (n == "shape.lineCap") return menuAt(layer.contents, "shape.lineStyle", t, 0) != kDotted;

    int slot = 0;
    std::string_view setting;
    if (materialSlotOf(n, slot, setting)) return slotApplies(layer, slot, setting, t);
    // The prefix "material.edge." is 14 characters long, so "material.edge.preset" is passed on as
    // "preset".
    if (n.starts_with("material.edge.")) return edgeApplies(layer, n.substr(14), t);
    if (n == "material.emissionStrength" || n.starts_with("material.bloom.") || n.starts_with("material.emission.")) {
        return emissive(layer, t);
    }
    if (n == "material.presetTiling" || n == "material.presetNormal") return m == 2;
    if (n == "material.roughness" || n == "material.metallic") {
        if (hasMaterialPreset(layer, t)) return false;
        // The switch counts only where the layer carries it; without it these two stay visible.
        if (findMatch(layer.material, "material.original")) return !onAt(layer.material, "material.original", t);
        return true;
    }
    if (n == "material.original") return !hasMaterialPreset(layer, t);
    return true;
}

// There are three kinds of result: null when no rule objects, an empty string when one does but
// has no explanation to offer, and a sentence for the user. Callers must therefore tell null from
// empty. The strings are literals, so the pointer stays valid.
const char* propertyUnavailable(const Layer& layer, std::string_view n, Time t, const CompData* comp) {
    constexpr const char* kNothingToSay = "";
    if (layer.lineOf.value != 0) {
        constexpr const char* kDrawnByJoint = "Drawn by a physics joint (its Line): change it there.";
        if (n == "shape.path") return kDrawnByJoint;
        // The two end settings and the start values are fixed by the joint, but link length and
        // stiffness are left out of the list and stay open.
        if (physics::isRope(layer) &&
            oneOf(n, {"physics.rope", "physics.ropeEnd", "physics.ropeStart", "physics.velocity", "physics.startFrame",
                      "physics.ropeEndLayer", "physics.ropeStartLayer"})) {
            return kDrawnByJoint;
        }
        if (n.starts_with("transform.") && n != "transform.opacity") {
            return "A joint's line lies where its joint is: only its Opacity counts.";
        }
        if (n == "shape.fill" || n == "shape.fillColor") return "A joint's line is a stroke: it has nothing to fill.";
    }
    if (layer.kind == LayerKind::Footage && n == "shape.fillColor" && onAt(layer.contents, "svg.originalColor", t)) {
        return kNothingToSay;
    }
    // Without a comp the renderer is unknown and this rule is skipped. The length test is cheap
    // and spares the engine lookup for names too short to hold either prefix, both of which have 9
    // characters.
    if (comp && layer.threeD && n.size() > 8 && rendererEngine(*comp, t) == renderer::kFlat) {
        if (n.starts_with("geometry.")) {
            return "Oxle's 2.5D draws layers flat. Switch the comp to Oxle's Rasterizer to extrude.";
        }
        if (n.starts_with("material.")) return "Oxle's 2.5D has no lights: layers show their own colours.";
    }
    const bool glows = emissive(layer, t);
    if (glows && oneOf(n, {"material.lit", "material.preset", "material.metallic", "material.roughness",
                           "material.presetTiling", "material.presetNormal"})) {
        return kNothingToSay;
    }
    // Glass counts only under the ray tracer; with no comp given, the ray tracer is assumed.
    const bool glass = glassy(layer, t) && (!comp || rendererEngine(*comp, t) == renderer::kRaytracer);
    if (glass && (n == "material.lit" || n == "material.metallic")) return kNothingToSay;

    int slot = 0;
    std::string_view setting;
    // For a slot name this call fills in the setting; for an edge name the prefix is cut off
    // below. Either way the last tests see a bare name such as "metallic".
    const bool slotName = materialSlotOf(n, slot, setting);
    if (!slotName && n.starts_with("material.edge.")) {
        setting = n.substr(14);
        if (setting == "preset" && glows) return kNothingToSay;
    }
    if (slotName || n.starts_with("material.edge.")) {
        if (setting == "metallic" && (glows || glass)) return kNothingToSay;
        if (setting == "roughness" && glows) return kNothingToSay;
    }
    return nullptr;
}

// Covers the same two prefixes as the flat renderer rule in propertyUnavailable, as a plain yes or
// no; change both together. The engine is looked up last, once the name has qualified.
bool hiddenInFlat(const Layer& layer, std::string_view id, const CompData* comp, Time t) {
    if (!comp || !layer.threeD || id.size() < 9) return false;
    if (!id.starts_with("geometry.") && !id.starts_with("material.")) return false;
    return rendererEngine(*comp, t) == renderer::kFlat;
}

// The depth blur type is hidden under each engine but the flat one, whereas the glow shadow
// settings are hidden only under the ray tracer. Without a comp nothing is hidden.
bool hiddenForRenderer(const Layer&, std::string_view id, const CompData* comp, Time t) {
    if (id == "camera.dof.type") return comp && rendererEngine(*comp, t) != renderer::kFlat;
    if (!comp) return false;
    // The prefix is tested on the translated name, so one test covers the emission settings of
    // every slot.
    const std::string global = materialSlotGlobal(id);
    const bool glowShadow =
        oneOf(id, {"emission3d.castShadows", "emission3d.shadowSoftness", "emission3d.shadowStrength"}) ||
        (global.size() > 17 && global.starts_with("material.emission."));
    return glowShadow && rendererEngine(*comp, t) == renderer::kRaytracer;
}

// Returns a literal, or null for a property without a heading. The length checks only skip
// comparisons that could not succeed; because "physics." has exactly 8 characters it fails the
// check above 8 and has its own test below. World settings such as "physics.world.x" get no
// heading.
const char* propertyGroup(std::string_view n) {
    if (n.size() <= 4) return nullptr;
    if (n.starts_with("trim.")) return "Trim Paths";
    if (n.size() > 8) {
        if (n.starts_with("geometry.")) return "Geometry";
        if (n == "particles.color" || n.starts_with("particles.color.")) return "Color";
        if (n.starts_with("physics.") && !n.starts_with("physics.world.")) return "Physics";
        if (n.starts_with("particles.space.")) return "Space";
    }
    if (n == "physics.") return "Physics";
    if (n.size() > 20 && n.starts_with("particles.turbulence.")) return "Turbulence";
    if (n.size() <= 10) return nullptr;
    if (n.starts_with("camera.dof.")) return "Depth Blur";
    if (n.starts_with("light.shadow") || n == "light.castShadows" ||
        (n.size() > 17 && n.starts_with("material.emission."))) {
        return "Shadows";
    }
    return nullptr;
}

const char* layerPropertyGroup(const Layer& layer, std::string_view n) {
    // Must come before the "material." test, which would otherwise put the edge settings under
    // "Surface".
    if (n.size() > 13 && n.starts_with("material.edge.")) return "Edge";
    if (n.starts_with("material.") && !n.starts_with("material.slot.") && n != "material.lit" &&
        n != "material.separateEdge") {
        return "Surface";
    }
    int slot = 0;
    std::string_view setting;
    if (materialSlotOf(n, slot, setting)) {
        // Slots count from 0 but headings from 1: slot 0 named "Steel" gives "1. Steel", and
        // without a name "1. Material". The name is the stored value, not one evaluated at a time.
        std::string heading = std::to_string(slot + 1) + ". ";
        const Property* name = layer.materialProperty(materialSlotRef(slot, "name"));
        const auto* text = name ? std::get_if<std::string>(&name->value) : nullptr;
        heading += text && !text->empty() ? *text : std::string("Material");
        // Headings live as long as the process, so rows may keep the pointer.
        static std::mutex mutex;
        // A set never moves its entries, so earlier pointers survive later inserts; a vector of
        // strings would break them when it grows. Entries must not be erased, and the store grows
        // by one for each distinct heading.
        static std::set<std::string, std::less<>> headings;
        const std::lock_guard<std::mutex> lock(mutex);
        // A heading already in the set yields the existing entry, so equal headings share one
        // pointer. The lock is needed because rows may be built on several threads.
        return headings.insert(std::move(heading)).first->c_str();
    }
    return propertyGroup(n);
}

}  // namespace oxle::core
