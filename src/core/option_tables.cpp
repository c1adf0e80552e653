/*
 * Finds the menu entries of a parameter from its id, and holds the default property lists for SVG
 * style, geometry and physics. A lookup tries the fixed table first, then id patterns, plug-in
 * menus, pin templates and finally the built-in effects. A per-thread scope count cuts the lookup
 * short while the effect catalogue is being built. Results are references to lists kept elsewhere,
 * and an id without a menu yields an empty list.
 */
#include "core/option_tables.h"

#include "core/captions.h"
#include "core/effect_catalogue.h"
#include "core/materials.h"
#include "core/modifiers.h"
#include "core/rig_pins.h"

#include <optional>
#include <set>
#include <utility>

namespace oxle::core {

namespace {

using Names = std::vector<std::string>;

// Counts the scopes open on this thread. A count, unlike a flag, lets scopes nest: closing an
// inner one leaves the outer one in force. Being per thread, it does not shorten lookups made on
// other threads.
thread_local int catalogueScopes = 0;

// One row of the fixed table. It owns neither part: the id views a string literal, and the list
// must live as long as the row.
struct Entry {
    std::string_view match;
    const Names* names;
};

// Every fixed menu, built once. Lists with equal entries stay separate lists.
struct FixedLists {
    // The order agrees with TextStyle::align, where 0 is left, 1 centre and 2 right; reordering
    // would put the wrong label on a stored number.
    Names aligns{"Left", "Center", "Right"};
    Names lightTypes{"Directional", "Spot", "Point", "Environment"};
    Names profiles{"Round", "Angular", "Concave"};
    Names ranges{"Both Sides", "Behind Focus Only", "In Front of Focus Only"};
    Names blurTypes{"Gaussian", "Bokeh"};
    Names engines{"Oxle's Rasterizer", "Oxle's Raytracer", "Oxle's 2.5D"};
    Names aa{"1x (preview)", "2x (fast)", "4x (final)", "8x (ultra)"};
    Names tone{"None", "Filmic", "Reinhard"};
    Names quality{"Preview", "Final"};
    Names denoisers{"AI", "Fast", "Off"};
    Names colorModes{"Solid", "Gradient"};
    Names surfaces{"Color", "Layer", "Preset"};
    // Has no row in the table below; enumOptions returns it for the "base" setting of a material
    // slot.
    Names slotBase{"Original", "Color", "Layer", "Preset"};
    Names bodyTypes{"Dynamic", "Static"};
    Names collisionShapes{"Exact", "Box", "Circle"};
    Names physicsQuality{"Fast", "Standard", "High"};
    Names letterBodies{"Separate", "Rigid"};
    Names ropeEnds{"Free", "Pinned to Comp", "Attached to Layer"};
    Names springLines{"None", "Straight", "Coil"};
    Names ropeLines{"None", "Straight", "Rope"};
    Names weldLines{"None", "Straight"};
    Names attract{"Attract", "Repel"};
    Names falloffs{"None", "Linear", "Smooth"};
    Names interpolation{"Off", "Frame Blend", "Optical Flow"};
    Names curve{"None", "Custom"};
    Names caps{"Flat", "Round", "Square"};
    Names strokeColorModes{"Solid", "Gradient"};
    Names lineStyles{"Solid", "Dashed", "Dotted"};
    Names bands{"Full", "Bass", "Mids", "Highs"};
    Names bounceStyles{"Elastic", "Floor"};
    Names proximityModes{"Add", "Push Away"};
    Names countFrom{"Start", "End"};

    // Rows point at the members above, so a copied FixedLists would still refer to the lists of
    // its source. Several ids may share one list, as both rope ends do.
    std::vector<Entry> table{
        {"geometry.shape", &primitiveNames()},
        {"text.align", &aligns},
        {"light.type", &lightTypes},
        {"geometry.bevelProfile", &profiles},
        {"camera.dof.range", &ranges},
        {"camera.dof.type", &blurTypes},
        {"renderer.engine", &engines},
        {"renderer.aa", &aa},
        {"renderer.toneMap", &tone},
        {"renderer.quality", &quality},
        {"renderer.denoiser", &denoisers},
        {"material.colorMode", &colorModes},
        {"particles.color.mode", &colorModes},
        {"material.surface", &surfaces},
        {"physics.bodyType", &bodyTypes},
        {"physics.shape", &collisionShapes},
        {"physics.world.quality", &physicsQuality},
        {"physics.letters", &letterBodies},
        {"physics.ropeStart", &ropeEnds},
        {"physics.ropeEnd", &ropeEnds},
        {"joint.spring.line", &springLines},
        {"joint.rope.line", &ropeLines},
        {"joint.weld.line", &weldLines},
        {"force.attractor.mode", &attract},
        {"force.attractor.falloff", &falloffs},
        {"force.explosion.falloff", &falloffs},
        {"time.interpolation", &interpolation},
        {"time.curve", &curve},
        {"shape.lineCap", &caps},
        {"shape.strokeColorMode", &strokeColorModes},
        {"shape.lineStyle", &lineStyles},
        {"audio.band", &bands},
        {"bounce.style", &bounceStyles},
        {"proximity.mode", &proximityModes},
        {"voice.model", &voiceModelNames()},
        {"motion.curve", &motionCurveNames()},
        {"captions.model", &captionModelNames()},
        {"captions.split", &captionSplitNames()},
        {"captions.language", &captionLanguages()},
        // The edge counterpart of the surface menu.
        {"material.edge.surface", &surfaces},
    };
};

// Built on the first call and never moved or destroyed before program exit, which keeps the
// table's pointers and the returned references valid.
const FixedLists& fixedLists() {
    static const FixedLists lists;
    return lists;
}

// One shared empty list, so that a lookup without a result can still return a reference. Callers
// cannot tell an unknown id from a parameter that has no menu.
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
    // When an equal menu is already kept, insert returns that entry and the new one is dropped.
    // Set nodes do not move, so earlier references survive later insertions.
    return *kept.insert(std::move(names)).first;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view s, std::string_view suffix) {
    // The size test must come first: with a suffix longer than the text the subtraction would wrap
    // around and substr would throw.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// Must be closed on the thread that opened it, since the count is per thread.
CatalogueBuildScope::CatalogueBuildScope() { ++catalogueScopes; }
CatalogueBuildScope::~CatalogueBuildScope() { --catalogueScopes; }

const std::vector<std::string>& primitiveNames() {
    static const Names names{"Cube", "Sphere", "Cylinder", "Cone", "Torus", "Capsule", "Pyramid"};
    return names;
}

// The first source with an answer wins, so a fixed menu hides a catalogue parameter of the same
// id. The cheap lookups come before the scope test and therefore also work during a catalogue
// build.
const std::vector<std::string>& enumOptions(std::string_view match) {
    const FixedLists& lists = fixedLists();
    for (const Entry& e : lists.table) {
        if (e.match == match) return *e.names;
    }

    int slot = 0;
    std::string_view setting;
    if (materialSlotOf(match, slot, setting) && setting == "base") return lists.slotBase;
    // Matches whatever stands between the two parts, for example "oneFrame.x.from".
    if (startsWith(match, "oneFrame.") && endsWith(match, ".from")) return lists.countFrom;

    // Inside the catalogue's own build nothing below may run: the catalogue
    // is not ready, and asking for it would wait on the build forever.
    if (catalogueScopes > 0) return none();

    // With no answer from the plug-in the search goes on below. An answer is a local value, so its
    // names are moved into the thread's store before a reference to them is returned.
    if (startsWith(match, "ofx.")) {
        if (std::optional<ParamMenu> menu = pluginParamOptions(0, match)) {
            return keepPluginMenu(std::move(menu->names));
        }
    }
    // A template without options does not end the search; the catalogue is still tried.
    if (const EffectParamDesc* pin = rig::pinTemplate(match); pin && !pin->options.empty()) return pin->options;

    // Opened before builtinEffects is called: if that call runs the build and the build asks for
    // options on this thread, the nested lookup stops at the scope test instead of waiting on
    // itself.
    const CatalogueBuildScope scope;
    for (const EffectDesc& effect : builtinEffects()) {
        for (const EffectParamDesc& param : effect.params) {
            // The first parameter with this id and a non-empty menu decides; one with the same id
            // but no options is passed over.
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
    // The std::int64_t in the profile row matches the Enum alternative of Value, and its 0 is
    // "Round" in the fixed table's menu.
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
    // The std::int64_t zeros of the menu rows select first entries: "Separate" letters, "Free"
    // rope ends, a "Dynamic" body and the "Exact" shape. The two rope layer rows are integers too,
    // but have no menu in the fixed table.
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
