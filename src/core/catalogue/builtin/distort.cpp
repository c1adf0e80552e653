// The built-in effects of the category "Distort": Rigging, Shake, the ten
// displacement effects (ids beginning "oxle.displace"), Motion Displace and
// Mirror. All are filters of the plain effect kind.
#include "core/catalogue/builtin/categories.h"

#include "core/catalogue/param_builders.h"

#include <cstdint>
#include <string_view>
#include <utility>

namespace oxle::core::builtin {

namespace {

using builders::angle;
using builders::angleAt;
using builders::centre;
using builders::check;
using builders::describe;
using builders::measure;
using builders::num;
using builders::pick;
using builders::pinning;
using builders::withStep;

// A parameter with a drag step of its own, which the catalogue's derived
// steps leave alone.
// What a displacement shows beyond the layer's edges once pinning is off. Its
// menu order differs from Shake's "Edge" menu.
EffectParamDesc edges() {
    // The default, index 2, is "Duplicate", and the menu counts from zero. Each effect that calls
    // this gets the same id, so the single "displace.edges" condition in distort() covers them
    // all. The helper relies on pinning() being in the same list, because that condition reads
    // "displace.pinning".
    return pick("displace.edges", "Edges", {"Canvas", "Wrap", "Duplicate", "Mirror"}, 2, "Pinning");
}

// Fixes the category, kind and filter flag, so the fourteen descriptors below differ only in id,
// name and parameters. The list is taken by value and moved on, which avoids a second copy of the
// vector.
EffectDesc distortFilter(const char* id, const char* name, std::vector<EffectParamDesc> params) {
    return describe(id, name, "Distort", EffectKind::Effect, true, std::move(params));
}

// Rigging deforms the layer by its pins and takes no effect mask. The pins'
// own settings come from the rig pin templates, not from this descriptor.
EffectDesc rigging() {
    // Names the group shared by the three sway parameters, so its text is spelled once. The four
    // parameters before them pass no group.
    constexpr const char* kSway = "Sway";
    // Triangles sets its own drag step of 2 through withStep. None of the "rig." ids has a row in
    // the ranges table of distort(), so this effect adds nothing there or to the conditions.
    return distortFilter("oxle.rigging", "Rigging",
                         {
                             check("rig.showMesh", "Show Mesh", false),
                             measure("rig.expansion", "Expansion", 3, 0, 500, 1, " px"),
                             withStep(num("rig.triangles", "Triangles", 350, 20, 5000, 0), 2),
                             measure("rig.boneStiffness", "Bone Stiffness", 50, 0, 100, 1, " %"),
                             measure("rig.sway.amount", "Amount", 0, 0, 500, 1, " px", kSway),
                             num("rig.sway.speed", "Speed", 1, 0, 20, 2, kSway),
                             num("rig.sway.seed", "Random Seed", 0, 0, 1000, 0, kSway),
                         });
}

// Each of the four amplitudes follows the checkbox that reveals it: X and Y start on, size and
// rotation start off. The pairing is not made here but by condition rows in distort(), such as
// "shake.amplitudeX" with "shake.x", so renaming an id means changing its rows there too. Quality
// and the blur amount both depend on the motion blur checkbox in the same way.
EffectDesc shake() {
    constexpr const char* kAmplitude = "Amplitude";
    constexpr const char* kMotionBlur = "Motion Blur";
    // The default edge, index 3, is "Mirror". An index from this menu must not be reused for
    // "displace.edges": 1 is "Duplicate" here but "Wrap" there, and 2 is the reverse. Shake
    // therefore has an edge id of its own and calls neither pinning() nor edges().
    return distortFilter(
        "oxle.shake", "Shake",
        {
            measure("shake.frequency", "Frequency", 6, 0.01, 100, 2, " Hz"),
            num("shake.strength", "Strength", 1, 0, 10, 3),
            pick("shake.edge", "Edge", {"Canvas", "Duplicate", "Wrap", "Mirror"}, 3),
            num("shake.seed", "Random Seed", 0, 0, 1000, 0),
            check("shake.x", "Shake X", true, kAmplitude),
            measure("shake.amplitudeX", "Max Amplitude X", 100, 0, 5000, 1, " px", kAmplitude),
            check("shake.y", "Shake Y", true, kAmplitude),
            measure("shake.amplitudeY", "Max Amplitude Y", 100, 0, 5000, 1, " px", kAmplitude),
            check("shake.size", "Shake Size", false, kAmplitude),
            num("shake.amplitudeSize", "Max Amplitude Size", 0.15, 0, 10, 3, kAmplitude),
            check("shake.rotation", "Shake Rotation", false, kAmplitude),
            measure("shake.amplitudeRotation", "Max Amplitude Rotation", 5, 0, 360, 1, "°", kAmplitude),
            check("shake.motionBlur", "Enable Motion Blur", true, kMotionBlur),
            num("shake.motionBlurAmount", "Motion Blur", 0.5, 0, 1, 2, kMotionBlur),
            num("shake.quality", "Quality", 32, 2, 256, 0, kMotionBlur),
        });
}

// The order of the displacement menu matters, because a condition in distort() refers to its
// entries by index. Counting from zero, "Directional" is 5 and "Directional Smoother" is 11, and
// only these two show the direction angle. An entry inserted before either would shift the numbers
// and reveal the angle for the wrong types. With the default, 0, the angle is hidden.
EffectDesc turbulence() {
    return distortFilter(
        "oxle.displaceTurbulence", "Turbulent Displace",
        {
            pick("turbulence.displacement", "Displacement",
                 {"Turbulent", "Bulge", "Twist", "Bubbles", "Swirls", "Directional", "Turbulent Smoother",
                  "Bulge Smoother", "Twist Smoother", "Bubbles Smoother", "Swirls Smoother", "Directional Smoother"},
                 0),
            angle("turbulence.direction", "Direction"),
            num("turbulence.amount", "Amount", 50, -1000, 1000, 1),
            num("turbulence.size", "Size", 10, 1, 1000, 1),
            centre("turbulence.offset", "Offset (Turbulence)", Vec2{0.5, 0.5}),
            num("turbulence.complexity", "Complexity", 1, 1, 10, 2),
            angle("turbulence.evolution", "Evolution"),
            num("turbulence.speed", "Speed", 0, -50, 50, 2),
            num("turbulence.seed", "Random Seed", 0, 0, 100, 0),
            pinning(),
            edges(),
        });
}

// Has no pinning or edges parameter, unlike most displacement effects here. It takes blur, chroma
// and samples instead, with the same limits and defaults as Swipe and Squeeze. Bend and chroma are
// signed, so zero lies in the middle of their limits.
EffectDesc fisheye() {
    return distortFilter("oxle.displaceFisheye", "Fisheye",
                         {
                             num("fisheye.bend", "Bend", 50, -100, 100, 1),
                             num("fisheye.blur", "Blur", 0, 0, 1, 3),
                             num("fisheye.chroma", "Chroma", 0, -1, 1, 3),
                             num("fisheye.samples", "Samples", 50, 4, 100, 0),
                         });
}

// Pinning and edges go in as a pair: the condition on edges tests pinning, so an effect that
// listed edges alone would have a condition on a parameter it lacks. Speed may be negative, down
// to -50, although its slider range in distort() covers only 0 to 5.
EffectDesc ripple() {
    return distortFilter("oxle.displaceRipple", "Ripple",
                         {
                             centre("ripple.center", "Ripple Center", Vec2{0.5, 0.5}),
                             num("ripple.strength", "Strength", 15, 0, 1000, 1),
                             num("ripple.wavelength", "Wavelength", 300, 5, 5000, 1),
                             angle("ripple.phase", "Phase"),
                             num("ripple.speed", "Speed", 1, -50, 50, 2),
                             num("ripple.falloff", "Falloff", 0, 0, 50, 2),
                             pinning(),
                             edges(),
                         });
}

// Blocks and jitter have separate strength and size parameters, while phase, speed and seed appear
// once for the whole effect. The ids start with "glitchDisplace." and must match the rows in
// distort() letter for letter, since the tables are joined to the parameters by these strings
// alone.
EffectDesc glitchDisplace() {
    return distortFilter("oxle.displaceGlitch", "Glitch Displace",
                         {
                             num("glitchDisplace.strength", "Block Strength", 50, 0, 1000, 1),
                             num("glitchDisplace.blockSize", "Block Size", 200, 4, 1000, 1),
                             num("glitchDisplace.blockVariation", "Block Variation", 0, 0, 1, 3),
                             num("glitchDisplace.density", "Density", 0.4, 0, 1, 3),
                             num("glitchDisplace.jitter", "Jitter Strength", 5, 0, 500, 1),
                             num("glitchDisplace.jitterSize", "Jitter Size", 3, 1, 200, 1),
                             angle("glitchDisplace.phase", "Phase"),
                             num("glitchDisplace.speed", "Speed", 8, 0, 100, 2),
                             num("glitchDisplace.seed", "Random Seed", 0, 0, 100, 0),
                             pinning(),
                             edges(),
                         });
}

// Direction uses angleAt because it starts at 90, whereas phase uses plain angle, which is given
// no starting value. The lower limit of 1 on the width leaves out a wave of zero length, while a
// height of 0 is allowed.
EffectDesc wave() {
    return distortFilter("oxle.displaceWave", "Wave Displace",
                         {
                             pick("wave.type", "Wave Type",
                                  {"Sine", "Square", "Triangle", "Sawtooth", "Circle", "Semicircle", "Uncircle",
                                   "Noise", "Smooth Noise"},
                                  0),
                             num("wave.height", "Wave Height", 30, 0, 3000, 1),
                             num("wave.width", "Wave Width", 40, 1, 5000, 1),
                             angleAt("wave.direction", "Direction", 90),
                             num("wave.speed", "Wave Speed", 1, -50, 50, 2),
                             angle("wave.phase", "Phase"),
                             pinning(),
                             edges(),
                         });
}

// The two distortions are separate parameters, and Z starts at 0, so only the XY distortion has an
// amount by default. Shard size has a lower limit of 10, which excludes shards of no size.
EffectDesc shatter() {
    return distortFilter("oxle.displaceShatter", "Shatter",
                         {
                             num("shatter.distortion", "XY Distortion", 20, 0, 1000, 1),
                             num("shatter.zDistortion", "Z Distortion", 0, 0, 100, 1),
                             num("shatter.shardSize", "Shard Size", 700, 10, 5000, 1),
                             num("shatter.seed", "Random Seed", 0, 0, 100, 0),
                             pinning(),
                             edges(),
                         });
}

EffectDesc smear() {
    return distortFilter("oxle.displaceSmear", "Smear",
                         {
                             centre("smear.start", "Smear Start", Vec2{0.35, 0.5}),
                             centre("smear.end", "Smear End", Vec2{0.65, 0.5}),
                             num("smear.strength", "Strength", 100, 0, 1000, 1),
                             num("smear.thickness", "Thickness", 150, 10, 5000, 1),
                             num("smear.softness", "Softness", 0.5, 0, 1, 3),
                             pinning(),
                             edges(),
                         });
}

// Strength has a lower limit of 0, so the direction menu, not a negative strength, chooses which
// way the swipe goes. No condition refers to that menu's indices.
EffectDesc swipe() {
    return distortFilter("oxle.displaceSwipe", "Swipe",
                         {
                             pick("swipe.direction", "Swipe Direction", {"Right", "Left", "Up", "Down"}, 0),
                             num("swipe.strength", "Strength", 50, 0, 1000, 1),
                             num("swipe.blur", "Blur", 0, 0, 1, 3),
                             num("swipe.chroma", "Chroma", 0, -1, 1, 3),
                             num("swipe.samples", "Samples", 50, 4, 100, 0),
                         });
}

// Strength may reach 140 while its range row ends at 100. The row serves the drag step, so the two
// numbers need not agree, and the limit is the one written here.
EffectDesc squeeze() {
    return distortFilter("oxle.displaceSqueeze", "Squeeze",
                         {
                             pick("squeeze.direction", "Squeeze Direction", {"Horizontal", "Vertical"}, 0),
                             num("squeeze.strength", "Strength", 50, 0, 140, 1),
                             num("squeeze.blur", "Blur", 0, 0, 1, 3),
                             num("squeeze.chroma", "Chroma", 0, -1, 1, 3),
                             num("squeeze.samples", "Samples", 50, 4, 100, 0),
                         });
}

// Both menus start at their first entry and no condition tests them, so type and direction stay
// visible whatever is chosen. Of this effect's parameters only edges is conditional, through the
// shared pinning row.
EffectDesc wobble() {
    return distortFilter(
        "oxle.displaceWobble", "Wobble",
        {
            pick("wobble.type", "Wobble Type", {"Stretch", "Shear", "Twist", "Jello"}, 0),
            pick("wobble.direction", "Wobble Direction", {"X Sine / Y Cosine", "X Cosine / Y Sine"}, 0),
            num("wobble.strength", "Strength", 50, 0, 1000, 1),
            angle("wobble.phase", "Phase"),
            num("wobble.speed", "Speed", 1, -50, 50, 2),
            pinning(),
            edges(),
        });
}

// Two parameters are conditional. The hold point appears only when "Hold At" is "Point", index 5,
// so it is hidden under the default "Anchor Point", index 0. "Per Letter" depends on "@text", a
// condition that names no parameter of this effect.
EffectDesc motionDisplace() {
    return distortFilter(
        "oxle.motionDisplace", "Motion Displace",
        {
            measure("motionDisplace.viscosity", "Viscosity", 50, 0, 1000, 1, " %"),
            pick("motionDisplace.hold", "Hold At", {"Anchor Point", "Bottom", "Top", "Left", "Right", "Point"}, 0),
            check("motionDisplace.perLetter", "Per Letter", true),
            centre("motionDisplace.holdPoint", "Hold Point", Vec2{0.5, 0.5}),
        });
}

// A point and an angle are all it needs, so it has no row in either table of distort().
EffectDesc mirror() {
    return distortFilter("oxle.mirror", "Mirror",
                         {
                             centre("mirror.center", "Reflection Center", Vec2{0.5, 0.5}),
                             angle("mirror.angle", "Reflection Angle"),
                         });
}

}  // namespace

// Collects the descriptors and the two tables that go with them. The order of the calls is not the
// order in the catalogue, which the registry decides. A new effect needs its push here and, where
// they apply, rows in the tables below.
Category distort() {
    Category c;
    // Matches the fourteen pushes that follow, so the vector does not reallocate and move
    // descriptors while it fills. A different number would affect only memory use, not the result.
    c.effects.reserve(14);
    c.effects.push_back(rigging());
    c.effects.push_back(shake());
    c.effects.push_back(turbulence());
    c.effects.push_back(fisheye());
    c.effects.push_back(ripple());
    c.effects.push_back(glitchDisplace());
    c.effects.push_back(wave());
    c.effects.push_back(shatter());
    c.effects.push_back(smear());
    c.effects.push_back(swipe());
    c.effects.push_back(squeeze());
    c.effects.push_back(wobble());
    c.effects.push_back(motionDisplace());
    c.effects.push_back(mirror());

    // These ranges are often narrower than the limits in the descriptors and do not replace them.
    // "shake.amplitudeX", for example, accepts 0 to 5000 but has a range of 0 to 500, so its drag
    // step suits common values. Checkboxes, menus, points and angles have no rows.
    c.ranges = {
        {"shake.frequency", 0.1, 30},
        {"shake.strength", 0, 1},
        {"shake.seed", 0, 1000},
        {"shake.amplitudeX", 0, 500},
        {"shake.amplitudeY", 0, 500},
        {"shake.amplitudeSize", 0, 1},
        {"shake.amplitudeRotation", 0, 90},
        {"shake.quality", 4, 64},
        {"turbulence.amount", 0, 200},
        {"turbulence.size", 1, 200},
        {"turbulence.complexity", 1, 10},
        {"turbulence.speed", 0, 5},
        {"turbulence.seed", 0, 100},
        {"fisheye.bend", -100, 100},
        {"fisheye.blur", 0, 1},
        {"fisheye.chroma", -1, 1},
        {"fisheye.samples", 4, 100},
        {"ripple.strength", 0, 50},
        {"ripple.wavelength", 10, 500},
        {"ripple.speed", 0, 5},
        {"ripple.falloff", 0, 5},
        {"glitchDisplace.strength", 0, 200},
        {"glitchDisplace.blockSize", 10, 500},
        {"glitchDisplace.blockVariation", 0, 1},
        {"glitchDisplace.density", 0, 1},
        {"glitchDisplace.jitter", 0, 50},
        {"glitchDisplace.jitterSize", 1, 20},
        {"glitchDisplace.speed", 0, 30},
        {"glitchDisplace.seed", 0, 100},
        {"wave.height", 0, 300},
        {"wave.width", 1, 500},
        {"wave.speed", -5, 5},
        {"shatter.distortion", 0, 100},
        {"shatter.zDistortion", 0, 100},
        {"shatter.shardSize", 20, 1000},
        {"shatter.seed", 0, 100},
        {"smear.strength", 0, 200},
        {"smear.thickness", 10, 1000},
        {"smear.softness", 0, 1},
        {"swipe.strength", 0, 100},
        {"swipe.blur", 0, 1},
        {"swipe.chroma", -1, 1},
        {"swipe.samples", 4, 100},
        {"squeeze.strength", 0, 100},
        {"squeeze.blur", 0, 1},
        {"squeeze.chroma", -1, 1},
        {"squeeze.samples", 4, 100},
        {"wobble.strength", 0, 100},
        {"wobble.speed", 0, 5},
        {"motionDisplace.viscosity", 0, 200},
    };

    // A bare id means the parameter is on, "id=5" means it has that value, and "5|11" accepts
    // either value. Menu values are zero-based indices into the lists above, so reordering a menu
    // means updating its row here.
    c.conditions = {
        {"shake.amplitudeX", "shake.x"},
        {"shake.amplitudeY", "shake.y"},
        {"shake.amplitudeSize", "shake.size"},
        {"shake.amplitudeRotation", "shake.rotation"},
        {"shake.motionBlurAmount", "shake.motionBlur"},
        {"shake.quality", "shake.motionBlur"},
        {"turbulence.direction", "turbulence.displacement=5|11"},
        // One row serves every displacement effect that ends with pinning.
        {"displace.edges", "displace.pinning=0"},
        {"motionDisplace.perLetter", "@text"},
        {"motionDisplace.holdPoint", "motionDisplace.hold=5"},
    };
    return c;
}

}  // namespace oxle::core::builtin
