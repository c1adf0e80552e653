#include "core/eval/option_tables.h"

#include "core/catalogue/option_names.h"

#include "core/catalogue/effect_catalogue.h"
#include "core/eval/materials.h"
#include "core/model/modifiers.h"
#include "core/catalogue/rig_pins.h"

#include <optional>
#include <set>
#include <utility>

namespace oxle::core {

namespace {

using Names = std::vector<std::string>;

const Names& none() {
    static const Names empty;
    return empty;
}

// The menus plug-in hosts gave this thread. A menu is kept for as long as the
// thread lives, so a reference handed out is never invalidated by a later
// answer for the same parameter; equal menus share one entry, so the store
// grows only with the number of distinct menus.
const Names& keepPluginMenu(Names names) {
    thread_local std::set<Names> kept;
    return *kept.insert(std::move(names)).first;
}

}  // namespace

const std::vector<std::string>& enumOptions(std::string_view match) {
    if (const Names* names = fixedOptionNames(match)) return *names;

    static const Names slotBase{"Original", "Color", "Layer", "Preset"};
    static const Names countFrom{"Start", "End"};
    int slot = 0;
    std::string_view setting;
    if (materialSlotOf(match, slot, setting) && setting == "base") return slotBase;
    if (match.starts_with("oneFrame.") && match.ends_with(".from")) return countFrom;

    // Inside the catalogue's own build nothing below may run: the catalogue
    // is not ready, and asking for it would wait on the build forever.
    if (insideCatalogueBuild()) return none();

    if (match.starts_with("ofx.")) {
        if (std::optional<ParamMenu> menu = pluginParamOptions(0, match)) {
            return keepPluginMenu(std::move(menu->names));
        }
    }
    if (const EffectParamDesc* pin = rig::pinTemplate(match); pin && !pin->options.empty()) return pin->options;

    const CatalogueBuildScope scope;
    for (const EffectDesc& effect : builtinEffects()) {
        for (const EffectParamDesc& param : effect.params) {
            if (param.id == match && !param.options.empty()) return param.options;
        }
    }
    return none();
}

const std::vector<Property>& svgStyleOptions() {
    static const std::vector<Property> s{
        makeProperty("svg.originalColor", "Original Color", true),
        makeProperty("shape.fillColor", "Fill Color", Color{1, 1, 1, 1}),
    };
    return s;
}

const std::vector<Property>& geometryOptions() {
    static const std::vector<Property> g{
        makeProperty("geometry.depth", "Extrude Depth", 0.0, 0.0),
        makeProperty("geometry.bevelWidth", "Bevel Width", 4.0, 0.0),
        makeProperty("geometry.bevelDepth", "Bevel Depth", 4.0, 0.0),
        makeProperty("geometry.bevelSegments", "Bevel Segments", 8.0, 1.0, 24.0),
        makeProperty("geometry.bevelProfile", "Bevel Profile", std::int64_t{0}),
    };
    return g;
}

const std::vector<Property>& physicsOptions() {
    static const std::vector<Property> o{
        makeProperty("physics.rope", "Rope", false),
        makeProperty("physics.letters", "Letters", std::int64_t{0}),
        makeProperty("physics.ropeLink", "Link Length", 12.0, 3.0, 500.0),
        makeProperty("physics.ropeStiffness", "Stiffness", 0.0, 0.0, 100.0),
        makeProperty("physics.ropeStart", "Start", std::int64_t{0}),
        makeProperty("physics.ropeStartLayer", "Start Layer", std::int64_t{0}),
        makeProperty("physics.ropeEnd", "End", std::int64_t{0}),
        makeProperty("physics.ropeEndLayer", "End Layer", std::int64_t{0}),
        makeProperty("physics.bodyType", "Body Type", std::int64_t{0}),
        makeProperty("physics.shape", "Collision Shape", std::int64_t{0}),
        makeProperty("physics.density", "Density", 1.0, 0.01, 100.0),
        makeProperty("physics.friction", "Friction", 0.4, 0.0, 1.0),
        makeProperty("physics.bounciness", "Bounciness", 0.3, 0.0, 1.0),
        makeProperty("physics.startFrame", "Start Frame", 0.0, 0.0),
        makeProperty("physics.velocity", "Initial Velocity", Vec2{0, 0}),
        makeProperty("physics.spin", "Initial Spin", 0.0),
        makeProperty("physics.airResistance", "Air Resistance", 0.0, 0.0, 20.0),
        makeProperty("physics.fixedRotation", "Fixed Rotation", false),
        makeProperty("physics.gravityScale", "Gravity Scale", 1.0, -10.0, 10.0),
    };
    return o;
}

}  // namespace oxle::core
