/*
 * Checks which members of an evaluated layer or frame enter its 64-bit key, and which files a
 * project refers to. Most hash tests take a base object, change a copy and compare the two keys: a
 * difference proves that a member counts, equality that it is left out or folded with another
 * value. Two tables of named changes drive the layer checks, and one frame key is rebuilt by hand
 * to fix the exact word stream. The AI frames version hook is the one piece of state that outlasts
 * a layer, so the test that sets it also clears it. The closing tests check how paths are
 * recognised by their form and gathered from footage and properties.
 */
#include "core/eval/scene_hash.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace oxle::core {
namespace {

// A 3D layer with something in every block, so that each hashed field can
// be changed on its own.
SceneLayer fullLayer() {
    // The values matter as much as the filled blocks. Each row of the change table must write
    // something other than what stands here, and rows that index element 0 or dereference
    // ballScatter need that element to exist.
    SceneLayer s;
    s.id = ObjectId{7};
    s.kind = SceneKind::solid;
    s.source = ObjectId{9};
    s.path = "/media/clip.mov";
    // A 2D layer's key ignores material, world, deforms and particles, so without this flag the
    // rows that change those would leave the key as it was.
    s.threeD = true;
    s.ballScatter = BallScatter{};
    s.hasEdgeMaterial = true;
    s.slotMaterials = {SceneMaterial{}};
    s.deforms = {SceneDeform{}};
    // One run over 0 to 3 with no overrides: the run.end row moves the end to 4, and the "present"
    // rows add an override where there was none.
    s.text.edit().style.charStyles = {StyleRun{0, 3, CharStyle{}}};
    s.text.edit().style.morphs = {TextStyle::Morph{}};
    s.text.edit().chars = {oxta::CharState{}};
    SceneEffect e;
    e.id = ObjectId{11};
    // The id has to be a plug-in's: inTime and duration count for this effect but not for a
    // built-in one such as oxle.gaussianBlur.
    e.effect = "oxp.vendor.fx";
    // A double on purpose. One row replaces it with the integer 1, the same number in another
    // type, and the key must still change.
    e.params = {{"amount", Value{1.0}}};
    // The input is a default layer, allocated anew on each call, so two calls give equal content
    // at different addresses.
    e.inputs = {{"@time:-0.500000", std::make_shared<const SceneLayer>()}};
    s.effects = {e};
    s.copies = {SceneCopy{}};
    s.rig.pins = {rig::Pin{}};
    return s;
}

using Change = std::function<void(SceneLayer&)>;
// One table row: a label for the failure trace, and a change applied in place to a copy of the
// base layer.
struct Field {
    const char* name;
    Change change;
};

// Gives a layer that differs in content both from no layer and from the default one used as the
// effect input in fullLayer. The id 99 makes that difference; a plain SceneLayer{} would match the
// existing input and leave the key alone.
std::shared_ptr<const SceneLayer> anotherLayer() {
    SceneLayer other;
    other.id = ObjectId{99};
    return std::make_shared<const SceneLayer>(other);
}

// Applies one change at a time, so a failure names the member that the key misses. A newly hashed
// member needs its own row here, with a value that differs from the one in fullLayer.
TEST(LayerHash, EveryHashedFieldChangesTheKey) {
    const std::vector<Field> fields = {
        {"id", [](SceneLayer& s) { s.id = ObjectId{8}; }},
        {"kind", [](SceneLayer& s) { s.kind = SceneKind::text; }},
        {"source", [](SceneLayer& s) { s.source = ObjectId{10}; }},
        {"path", [](SceneLayer& s) { s.path = "/media/other.mov"; }},
        {"proxyPath", [](SceneLayer& s) { s.proxyPath = "/p"; }},
        {"recolor", [](SceneLayer& s) { s.recolor = true; }},
        {"video", [](SceneLayer& s) { s.video = true; }},
        {"frame", [](SceneLayer& s) { s.frame = 1; }},
        {"frameBlend", [](SceneLayer& s) { s.frameBlend = 0.5; }},
        {"interpolation", [](SceneLayer& s) { s.interpolation = 2; }},
        {"skipDuplicates", [](SceneLayer& s) { s.skipDuplicates = true; }},
        {"solidColor", [](SceneLayer& s) { s.solidColor.g = 1; }},
        {"origin", [](SceneLayer& s) { s.origin.y = 1; }},
        {"size", [](SceneLayer& s) { s.size.x = 1; }},
        {"matrix", [](SceneLayer& s) { s.matrix.m[8] = 2; }},
        {"threeD", [](SceneLayer& s) { s.threeD = false; }},
        {"world", [](SceneLayer& s) { s.world.m[15] = 2; }},
        {"material.lit", [](SceneLayer& s) { s.material.edit().lit = false; }},
        {"material.original", [](SceneLayer& s) { s.material.edit().original = false; }},
        {"material.roughness", [](SceneLayer& s) { s.material.edit().roughness = 0.9; }},
        {"material.glass", [](SceneLayer& s) { s.material.edit().glass = true; }},
        {"material.color", [](SceneLayer& s) { s.material.edit().color.a = 0.5; }},
        {"material.gradient", [](SceneLayer& s) { s.material.edit().gradient = {GradientStop{}}; }},
        {"ballScatter present", [](SceneLayer& s) { s.ballScatter.reset(); }},
        {"ballScatter.z", [](SceneLayer& s) { s.ballScatter->z = false; }},
        {"ballScatter.offset", [](SceneLayer& s) { s.ballScatter->offset = 0.5; }},
        {"material.preset", [](SceneLayer& s) { s.material.edit().preset = "/m.mat"; }},
        {"material.bloomAmount", [](SceneLayer& s) { s.material.edit().bloomAmount = 2; }},
        {"material.shadowStrength", [](SceneLayer& s) { s.material.edit().shadowStrength = 0.5; }},
        {"material.surface", [](SceneLayer& s) { s.material.edit().surface = 2; }},
        {"material.texturePosition", [](SceneLayer& s) { s.material.edit().texturePosition.x = 3; }},
        {"material.textureLayer", [](SceneLayer& s) { s.material.edit().textureLayer = anotherLayer(); }},
        {"primitive.shape", [](SceneLayer& s) { s.primitive.edit().shape = 1; }},
        {"primitive.tubeRadius", [](SceneLayer& s) { s.primitive.edit().tubeRadius = 1; }},
        {"tube.path", [](SceneLayer& s) { s.tube.edit().path.v = {PathVertex{}}; }},
        {"tube.trimOffset", [](SceneLayer& s) { s.tube.edit().trimOffset = 0.25; }},
        {"deform.kind", [](SceneLayer& s) { s.deforms[0].kind = 2; }},
        {"deform.extent", [](SceneLayer& s) { s.deforms[0].extent.y = 1; }},
        {"deform added", [](SceneLayer& s) { s.deforms.push_back(SceneDeform{}); }},
        {"particles.count", [](SceneLayer& s) { s.particles.edit().count = 5; }},
        {"particles.time", [](SceneLayer& s) { s.particles.edit().time = 1; }},
        {"particles.layer", [](SceneLayer& s) { s.particles.edit().layer = anotherLayer(); }},
        {"hasEdgeMaterial", [](SceneLayer& s) { s.hasEdgeMaterial = false; }},
        {"edge.color", [](SceneLayer& s) { s.edgeMaterial.edit().color.r = 0; }},
        {"edge.bloomRadius", [](SceneLayer& s) { s.edgeMaterial.edit().bloomRadius = 1; }},
        {"edge.textureSize", [](SceneLayer& s) { s.edgeMaterial.edit().textureSize = 50; }},
        {"slot count", [](SceneLayer& s) { s.slotMaterials.clear(); }},
        {"slot.surface", [](SceneLayer& s) { s.slotMaterials[0].surface = 1; }},
        {"slot.bloomAmount", [](SceneLayer& s) { s.slotMaterials[0].bloomAmount = 3; }},
        {"slot.textureLayer", [](SceneLayer& s) { s.slotMaterials[0].textureLayer = anotherLayer(); }},
        {"extrudeDepth", [](SceneLayer& s) { s.extrudeDepth = 1; }},
        {"bevelProfile", [](SceneLayer& s) { s.bevelProfile = 2; }},
        {"modelFile", [](SceneLayer& s) { s.modelFile = "/m.glb"; }},
        {"modelSize", [](SceneLayer& s) { s.modelSize = 1; }},
        {"opacity", [](SceneLayer& s) { s.opacity = 0.5; }},
        {"blendMode", [](SceneLayer& s) { s.blendMode = 2; }},
        {"matteMode", [](SceneLayer& s) { s.matteMode = 1; }},
        {"matte", [](SceneLayer& s) { s.matte = anotherLayer(); }},
        {"shape.fill", [](SceneLayer& s) { s.shape.edit().fill = false; }},
        {"shape.strokeGradient", [](SceneLayer& s) { s.shape.edit().strokeGradient = {GradientStop{}}; }},
        {"shape.path closed", [](SceneLayer& s) { s.shape.edit().path.closed = true; }},
        {"shape.trimEnd", [](SceneLayer& s) { s.shape.edit().trimEnd = 0.5; }},
        {"text", [](SceneLayer& s) { s.text.edit().style.text = "a"; }},
        {"text.align", [](SceneLayer& s) { s.text.edit().style.align = 0; }},
        {"text.widestText", [](SceneLayer& s) { s.text.edit().style.widestText = "00"; }},
        {"morph.progress", [](SceneLayer& s) { s.text.edit().style.morphs[0].progress = 0.5; }},
        {"run.end", [](SceneLayer& s) { s.text.edit().style.charStyles[0].end = 4; }},
        {"run.font", [](SceneLayer& s) { s.text.edit().style.charStyles[0].charStyle.font = "Mono"; }},
        {"run.size present", [](SceneLayer& s) { s.text.edit().style.charStyles[0].charStyle.size = 0.0; }},
        {"run.baselineShift", [](SceneLayer& s) { s.text.edit().style.charStyles[0].charStyle.baselineShift = 2.0; }},
        {"run.color present",
         [](SceneLayer& s) {
             // Presence itself counts for colour and size: the size row above sets 0.0 and still
             // expects a new key. Font and style behave differently, see
             // AbsentRunOverridesHashLikeTheirFallbacks.
             s.text.edit().style.charStyles[0].charStyle.color = Color{0, 0, 0, 1};
         }},
        {"text.color", [](SceneLayer& s) { s.text.edit().color.b = 0; }},
        {"char.blur", [](SceneLayer& s) { s.text.edit().chars[0].blur = 1; }},
        {"units",
         [](SceneLayer& s) {
             // The layer holds its units through a pointer to const, so they are filled in a local
             // object first and then copied into the shared one.
             oxta::TextUnits units;
             units.chars = {oxta::UnitChar{}};
             s.text.edit().units = std::make_shared<const oxta::TextUnits>(units);
         }},
        {"animatorSide", [](SceneLayer& s) { s.text.edit().animatorSide = 1; }},
        {"cameraZoom", [](SceneLayer& s) { s.text.edit().cameraZoom = 1; }},
        {"effect.id", [](SceneLayer& s) { s.effects[0].id = ObjectId{12}; }},
        {"effect.effect", [](SceneLayer& s) { s.effects[0].effect = "oxle.invert"; }},
        {"effect param name", [](SceneLayer& s) { s.effects[0].params[0].first = "amount2"; }},
        {"effect param type", [](SceneLayer& s) { s.effects[0].params[0].second = std::int64_t{1}; }},
        {"effect param value", [](SceneLayer& s) { s.effects[0].params[0].second = 2.0; }},
        {"effect.layerTime", [](SceneLayer& s) { s.effects[0].layerTime = 1; }},
        {"effect.frameRate", [](SceneLayer& s) { s.effects[0].frameRate = 25; }},
        {"plug-in effect inTime", [](SceneLayer& s) { s.effects[0].inTime = 1; }},
        {"plug-in effect duration", [](SceneLayer& s) { s.effects[0].duration = 1; }},
        {"effect.placement", [](SceneLayer& s) { s.effects[0].placement.ty = 1; }},
        {"effect input name", [](SceneLayer& s) { s.effects[0].inputs[0].first = "@time:+0.500000"; }},
        {"effect input layer", [](SceneLayer& s) { s.effects[0].inputs[0].second = anotherLayer(); }},
        {"copy.place", [](SceneLayer& s) { s.copies[0].place.m[2] = 5; }},
        {"copy.tinted", [](SceneLayer& s) { s.copies[0].tinted = true; }},
        {"copy.tint", [](SceneLayer& s) { s.copies[0].tint.r = 1; }},
        {"copy.blend", [](SceneLayer& s) { s.copies[0].blend = 1; }},
        {"copy.source", [](SceneLayer& s) { s.copies[0].source = anotherLayer(); }},
        {"rig.id", [](SceneLayer& s) { s.rig.id = 1; }},
        {"pin.parent", [](SceneLayer& s) { s.rig.pins[0].parent = 0; }},
        {"pin.joint", [](SceneLayer& s) { s.rig.pins[0].joint = true; }},
        {"rig.boneStiffness", [](SceneLayer& s) { s.rig.boneStiffness = 1; }},
        {"adjustment", [](SceneLayer& s) { s.adjustment = true; }},
        {"precomp", [](SceneLayer& s) { s.precomp = std::make_shared<const SceneFrame>(); }},
    };
    const SceneLayer base = fullLayer();
    const std::uint64_t key = layerHash(base);
    // The two layers hold different pointers to equal effect inputs, so equal keys show that the
    // hash follows the pointer to its content and does not use the address.
    EXPECT_EQ(layerHash(fullLayer()), key);
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        // A fresh copy per row keeps changes from adding up. This relies on edit() on the copy
        // leaving the blocks of base untouched.
        SceneLayer changed = base;
        f.change(changed);
        EXPECT_NE(layerHash(changed), key);
    }
}

// The counterpart of the table above: these members may change freely without giving a new key. A
// member that starts to affect the hash has to move from here to that table.
TEST(LayerHash, FieldsLeftOutKeepTheKey) {
    const std::vector<Field> fields = {
        {"clipFirst and clipLast",
         [](SceneLayer& s) {
             s.clipFirst = 3;
             s.clipLast = 9;
         }},
        {"flatMatrix", [](SceneLayer& s) { s.flatMatrix.m[2] = 5; }},
        {"text camera", [](SceneLayer& s) { s.text.edit().camera = std::make_shared<const SceneCamera>(); }},
        {"edge lit, original, gradient, bloomAmount",
         [](SceneLayer& s) {
             // Only part of the edge material is hashed. Its colour, bloomRadius and textureSize
             // change the key in the table above, while these four do not.
             s.edgeMaterial.edit().lit = false;
             s.edgeMaterial.edit().original = false;
             s.edgeMaterial.edit().gradient = {GradientStop{}};
             s.edgeMaterial.edit().bloomAmount = 4;
         }},
        {"slot lit, original, gradient",
         [](SceneLayer& s) {
             // bloomAmount is missing from this row because, unlike for the edge material, it does
             // count for a slot.
             s.slotMaterials[0].lit = false;
             s.slotMaterials[0].original = false;
             s.slotMaterials[0].gradient = {GradientStop{}};
         }},
        {"effect render members",
         [](SceneLayer& s) {
             // All these members change together, so a failure here says that at least one of them
             // reached the key, but not which.
             SceneEffect& e = s.effects[0];
             e.children = {SceneEffect{}};
             e.renderPoint = {1, 1};
             e.renderRect = {1, 2, 3, 4};
             e.renderValues = {1, 2, 3};
             e.renderLimits = {0, 0};
             e.toLayer.tx = 5;
             e.renderFlags = {true, true};
             e.compSize = {10, 10};
         }},
        {"a plain zero for a minus zero",
         [](SceneLayer& s) {
             // The base holds -0.0 in both places. The two zeros compare equal but differ in their
             // sign bit, so hashing the raw bits would give two keys for the same picture.
             s.opacity = 0.0;
             s.origin.x = 0.0;
         }},
    };
    SceneLayer base = fullLayer();
    // Set before the key is taken, otherwise the last row would replace a plain zero with a plain
    // zero and prove nothing.
    base.opacity = -0.0;
    base.origin.x = -0.0;
    const std::uint64_t key = layerHash(base);
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        SceneLayer changed = base;
        f.change(changed);
        EXPECT_EQ(layerHash(changed), key);
    }

    // inTime and duration count for plug-in effects only.
    SceneLayer builtIn = base;
    // The effect name is itself hashed, so the later layer is compared with this renamed copy and
    // not with key.
    builtIn.effects[0].effect = "oxle.gaussianBlur";
    SceneLayer later = builtIn;
    later.effects[0].inTime = 3;
    later.effects[0].duration = 8;
    EXPECT_EQ(layerHash(later), layerHash(builtIn));
}

// Members that count only in 3D may differ between two 2D layers without splitting their keys.
TEST(LayerHash, TwoDimensionalLayersHideTheirThreeDMembers) {
    SceneLayer a;
    SceneLayer b;
    b.material.edit().roughness = 0.1;
    b.world.m[3] = 40;
    b.deforms = {SceneDeform{}};
    b.particles.edit().count = 3;
    EXPECT_EQ(layerHash(a), layerHash(b));
    // Setting the flag on both layers keeps it from causing the difference itself. What remains is
    // the 3D members, each of which also has its own row in the first table.
    a.threeD = b.threeD = true;
    EXPECT_NE(layerHash(a), layerHash(b));
}

// The two NaNs differ in sign and in payload bits, and NaN never compares equal to itself, so the
// hash has to map them to one pattern before it takes the bits.
TEST(LayerHash, NaNHashesToOneValue) {
    SceneLayer a;
    SceneLayer b;
    a.opacity = std::numeric_limits<double>::quiet_NaN();
    b.opacity = -std::numeric_limits<double>::signaling_NaN();
    EXPECT_EQ(layerHash(a), layerHash(b));
    // Folding NaNs together must not fold them into zero, which has a common pattern of its own
    // for plus and minus.
    SceneLayer zero;
    zero.opacity = 0;
    EXPECT_NE(layerHash(a), layerHash(zero));
}

// A run without a font or style keys as if the fallback text had been written out, so both
// spellings of the same run share one key.
TEST(LayerHash, AbsentRunOverridesHashLikeTheirFallbacks) {
    SceneLayer absent;
    absent.text.edit().style.charStyles = {StyleRun{}};
    SceneLayer empty = absent;
    empty.text.edit().style.charStyles[0].charStyle.font = "";
    empty.text.edit().style.charStyles[0].charStyle.style = "";
    EXPECT_EQ(layerHash(absent), layerHash(empty));
}

// Both hooks ignore the path and return a constant, so a change of key can come only from the
// version number.
std::uint64_t versionOne(const std::string&) { return 1; }
std::uint64_t versionTwo(const std::string&) { return 2; }

// Content made outside the layer's own members can change while the layer stays the same; the
// version hook brings that change into the key.
TEST(LayerHash, GeneratedInBetweensKeyOnTheirVersion) {
    SceneLayer s;
    s.path = "/media/clip.mov";
    s.video = true;
    // Together with video this makes the version count. The still copy below keeps the 3 but turns
    // video off, and its key no longer depends on the hook.
    s.interpolation = 3;
    const std::uint64_t unhooked = layerHash(s);
    setAiFramesVersion(&versionOne);
    const std::uint64_t one = layerHash(s);
    setAiFramesVersion(&versionTwo);
    const std::uint64_t two = layerHash(s);
    SceneLayer still = s;
    still.video = false;
    // Taken while versionTwo is installed and compared below with the key after the hook is gone.
    const std::uint64_t stillHooked = layerHash(still);
    // The hook is global and layerHash reads it on each call. It has to be cleared before the last
    // two checks, which hash again without it, and so that it does not leak into later tests.
    setAiFramesVersion(nullptr);
    EXPECT_NE(one, unhooked);
    EXPECT_NE(two, one);
    EXPECT_EQ(layerHash(s), unhooked);
    EXPECT_EQ(stillHooked, layerHash(still));
}

// The frame's key depends on what the blocks hold, never on whether a block
// was written: a block written with its defaults keys as an unwritten one.
TEST(LayerHash, KeyDependsOnBlockContentNotOnStorage) {
    SceneLayer plain;
    plain.kind = SceneKind::primitive;
    plain.threeD = true;
    SceneLayer written = plain;
    // Calling edit() and changing nothing is enough to write a block with its defaults.
    written.material.edit();
    written.edgeMaterial = SceneMaterial{};
    written.primitive.edit();
    written.tube.edit();
    written.particles.edit();
    written.shape.edit();
    written.text.edit();
    EXPECT_EQ(layerHash(plain), layerHash(written));

    const std::uint64_t key = layerHash(written);
    // 10 differs from the default radius. Writing 200 further down brings the first key back,
    // which shows that 200 is the default and that the history of edits leaves no trace.
    written.primitive.edit().radius = 10;
    EXPECT_NE(layerHash(written), key);
    SceneLayer copy = written;
    copy.primitive.edit().radius = 200;
    EXPECT_EQ(layerHash(copy), key);
}

TEST(FrameHash, TimeIsNotPartOfTheKey) {
    SceneFrame a;
    a.width = 640;
    a.height = 360;
    // One layer and one light, because several of the changes below index element 0.
    a.layers = {fullLayer()};
    a.lights = {SceneLight{}};
    SceneFrame b = a;
    b.time = Time{12345};
    EXPECT_EQ(frameHash(a), frameHash(b));

    const std::vector<std::function<void(SceneFrame&)>> changes = {
        [](SceneFrame& f) { f.width = 641; },
        [](SceneFrame& f) { f.background.r = 1; },
        [](SceneFrame& f) { f.layers[0].opacity = 0.5; },
        [](SceneFrame& f) { f.layers.push_back(SceneLayer{}); },
        [](SceneFrame& f) { f.camera.id = ObjectId{3}; },
        [](SceneFrame& f) { f.camera.view.m[3] = 1; },
        [](SceneFrame& f) { f.camera.bokeh = false; },
        [](SceneFrame& f) { f.lights[0].type = 1; },
        [](SceneFrame& f) { f.lights[0].hdri = "/sky.hdr"; },
        [](SceneFrame& f) { f.lights[0].showBackground = true; },
        [](SceneFrame& f) { f.renderer.spare = true; },
        [](SceneFrame& f) { f.renderer.denoiser = 2; },
        [](SceneFrame& f) { f.layers[0].precomp = std::make_shared<const SceneFrame>(); },
    };
    // These changes have no names, so the trace gives the index into the list.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        SceneFrame changed = a;
        changes[i](changed);
        EXPECT_NE(frameHash(changed), frameHash(a));
    }
    // A nested frame keys by its content too, its time excepted.
    SceneFrame nested = a;
    nested.time = Time{99};
    SceneFrame outerA = a;
    SceneFrame outerB = a;
    outerA.layers[0].precomp = std::make_shared<const SceneFrame>(a);
    outerB.layers[0].precomp = std::make_shared<const SceneFrame>(nested);
    EXPECT_EQ(frameHash(outerA), frameHash(outerB));
    // make_shared copied the frame, so this edit does not reach the one outerB already holds; the
    // pointer has to be replaced before comparing again.
    nested.height = 1;
    outerB.layers[0].precomp = std::make_shared<const SceneFrame>(nested);
    EXPECT_NE(frameHash(outerA), frameHash(outerB));
}

// The key of a frame without layers and lights, written out field by field:
// FNV-1a over the eight bytes of each 64-bit word, then the finaliser.
TEST(FrameHash, StreamOfAnEmptyFrame) {
    // The other tests only compare keys with each other, so they would pass if the encoding
    // changed as a whole. This one fixes order, word encoding and defaults: adding, dropping or
    // moving a hashed frame member means updating the list below.
    SceneFrame f;
    f.width = -2;  // sign-extended
    f.height = 360;
    f.background = Color{0.25, 0, -0.0, 1};
    f.camera.id = ObjectId{5};
    f.camera.zoom = 1500;

    std::vector<std::uint64_t> words;
    // Numbers enter as their IEEE bit pattern, not converted to an integer: 1.0 becomes
    // 0x3ff0000000000000.
    const auto num = [&words](double v) { words.push_back(std::bit_cast<std::uint64_t>(v)); };
    // False is 2 and not 0, so a flag never yields the same word as an empty count.
    const auto flag = [&words](bool v) { words.push_back(v ? 1 : 2); };
    // Widening through a signed type gives 0xfffffffffffffffe; going through 32 unsigned bits
    // would give 0x00000000fffffffe and another key.
    words.push_back(static_cast<std::uint64_t>(std::int64_t{-2}));
    words.push_back(360);
    for (const double v : {0.25, 0.0, 0.0, 1.0}) num(v);  // -0 enters as +0
    // The count goes in ahead of the elements, so an empty list still leaves a word in the stream.
    words.push_back(0);                                   // no layers
    words.push_back(5);
    // Both camera matrices still hold the Mat4 default, so the same values go in twice.
    for (const double v : Mat4{}.m) num(v);
    for (const double v : Mat4{}.m) num(v);
    num(1500);
    for (const double v : {0.0, 0.0, 0.0, 0.0, 0.0}) num(v);  // centre, position
    flag(false);
    // From here on the words come from members the test never sets, written as literals. A changed
    // default for the camera or renderer therefore fails this test too.
    words.push_back(1);  // dofRange
    num(1);
    num(20);
    flag(true);
    words.push_back(0);  // no lights
    flag(false);
    // Integers enter as their own value, so 2 is the word 2 and not the bit pattern of 2.0.
    for (const std::uint64_t v : {0, 2, 16, 4}) words.push_back(v);
    num(0.5);
    num(1);
    words.push_back(1);  // toneMap
    flag(false);
    words.push_back(0);  // denoiser

    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (std::uint64_t w : words) {
        // Takes the lowest byte first, whatever the byte order of the machine. For 360, which is
        // 0x168, that is 0x68, then 0x01, then six zero bytes. Zero bytes still count, since each
        // one multiplies h again.
        for (int i = 0; i < 8; ++i, w >>= 8) h = (h ^ (w & 0xff)) * 0x100000001b3ULL;
    }
    // The FNV multiplication carries only upwards, so the low bits of h never see the high ones.
    // The shifts in this SplitMix64 finaliser bring the high bits down; the last shift is in the
    // expectation itself.
    std::uint64_t x = h + 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    EXPECT_EQ(frameHash(f), x ^ (x >> 31));
}

TEST(ReferencedFiles, WhatLooksLikeAFile) {
    struct Case {
        const char* text;
        bool file;
    };
    // The form of the text decides. A drive needs a letter, a colon and a slash of either kind, so
    // "C:clip" and "1:/clip" fail. A leading slash needs at least two more characters, as "/ab"
    // passes and "/a" does not, and a line break rules the text out.
    const std::vector<Case> cases = {
        {"C:\\clip.mov", true}, {"d:/media/a.png", true},
        {"/media/a.png", true}, {"\\\\server\\share", true},
        {"/ab", true},          {"/a", false},
        {"C:clip", false},      {"1:/clip", false},
        {"/media/a\nb", false}, {"", false},
        {"clip.mov", false},    {"http://x/y", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(looksLikeFile(c.text), c.file);
    }
}

// Each source that should be searched holds a path of its own, and those that should be skipped
// hold one marked "never", so the result shows exactly where the search went.
TEST(ReferencedFiles, FootageAndFileValuesSortedOnce) {
    // The match name plays no part in the result: transform.note is collected because its value
    // looks like a path.
    auto text = [](const char* match, const char* value) {
        Property p;
        p.match = match;
        p.value = std::string(value);
        return p;
    };
    Project project;
    FootageData footage;
    footage.path = "/media/clip.mov";
    footage.proxy = "/proxies/clip.mov";
    project.items.push_back(Item{ObjectId{2}, "Clip", ObjectId{}, footage});
    // Footage without paths must add no entry to the list.
    project.items.push_back(Item{ObjectId{3}, "Empty", ObjectId{}, FootageData{}});

    Layer layer;
    Property keyed = text("text.text", "Title");
    // The keyframes are searched even though the property's own value, "Title", is no path. The
    // second key holds a number, which has to be passed over.
    keyed.keys = {Keyframe{Time{0}, std::string("/keys/a.png")}, Keyframe{Time{1}, 4.0}};
    // A path quoted inside an expression is not collected.
    keyed.expression = "'/expr/never.png'";
    layer.contents = {keyed, text("model.file", "C:\\models\\m.glb")};
    layer.transform = {text("transform.note", "/transform/t.png")};
    layer.material = {text("material.preset", "/presets/p.mat")};
    Property modified = text("fx.note", "two words");
    Modifier modifier;
    // Settings of a modifier are not searched, although the property carrying it is.
    modifier.settings = {text("modifier.file", "/modifier/never.png")};
    modified.modifiers = {modifier};
    EffectInstance fx;
    // The same path as the footage above, so it has to come out once.
    fx.params = {text("fx.file", "/media/clip.mov"), modified};
    layer.effects = {fx};
    CompData comp;
    comp.layers = {layer};
    project.items.push_back(Item{ObjectId{1}, "Comp", ObjectId{}, comp});

    // The order is by character code: "/" sorts before "C", which puts the drive path last.
    EXPECT_EQ(referencedFiles(project),
              (std::vector<std::string>{"/keys/a.png", "/media/clip.mov", "/presets/p.mat", "/proxies/clip.mov",
                                        "/transform/t.png", "C:\\models\\m.glb"}));
    EXPECT_TRUE(referencedFiles(Project{}).empty());
}

}  // namespace
}  // namespace oxle::core
