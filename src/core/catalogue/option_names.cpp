/*
 * Answers menu lookups from a table that is built on first use, and counts the catalogue build
 * scopes alive on each thread. fixedOptionNames searches the table, whose rows point either at
 * lists inside the same FixedLists object or at lists that other functions return by reference.
 * The scope counter is separate: the lookup does not consult it, and insideCatalogueBuild only
 * reports it.
 */
#include "core/catalogue/option_names.h"

#include "core/model/captions.h"
#include "core/model/modifiers.h"

namespace oxle::core {

namespace {

using Names = std::vector<std::string>;

// A count rather than a flag, because scopes nest: an inner scope takes it from 1 to 2 and back to
// 1, and the thread still counts as inside. Each thread has its own, so a build on one thread does
// not show on another.
thread_local int catalogueScopes = 0;

// Owns nothing: match views a literal and names points at a list that has to outlive the table.
struct Entry {
    std::string_view match;
    const Names* names;
};

// Every fixed menu, built once. Lists with equal entries stay separate lists.
struct FixedLists {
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

    // Rows hold addresses of this object's own members, so a copied FixedLists would still point
    // into the original. Menus may share a list, as both rope ends do.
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

// The single instance is built in place and never copied, which keeps the table's pointers right.
// Initialisation of a local static is thread-safe, but nothing called while it runs may come back
// to this function.
const FixedLists& fixedLists() {
    static const FixedLists lists;
    return lists;
}

}  // namespace

// Scans in table order and returns the first match, so a second row with the same name would never
// be reached.
const std::vector<std::string>* fixedOptionNames(std::string_view match) {
    for (const Entry& e : fixedLists().table) {
        if (e.match == match) return e.names;
    }
    return nullptr;
}

// Has a static of its own instead of a place in FixedLists, because the FixedLists constructor
// calls it while fixedLists() is still initialising.
const std::vector<std::string>& primitiveNames() {
    static const Names names{"Cube", "Sphere", "Cylinder", "Cone", "Torus", "Capsule", "Pyramid"};
    return names;
}

// The destructor has to run on the thread that ran the constructor, since each changes the counter
// of the thread it runs on.
CatalogueBuildScope::CatalogueBuildScope() { ++catalogueScopes; }
CatalogueBuildScope::~CatalogueBuildScope() { --catalogueScopes; }

bool insideCatalogueBuild() { return catalogueScopes > 0; }

}  // namespace oxle::core
