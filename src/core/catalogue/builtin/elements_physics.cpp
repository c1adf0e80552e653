// The built-in effects of the category elements and physics: Electric and
// Fire, and the physics joints and forces. The physics functions of the model
// find a joint's settings by the shared id pattern "joint.<kind>.<setting>".
#include "core/catalogue/builtin/categories.h"

#include "core/catalogue/param_builders.h"

#include <string>
#include <utility>

namespace oxle::core::builtin {

namespace {

using namespace builders;

// A layer picker that lists only physics layers, with its entry for 0
// (the composition, or all physics layers) under the given label.
EffectParamDesc physicsPicker(const std::string& id, const char* label, const char* extraEntry) {
    // Starts from an ordinary layer picker and adds the entry for 0. The label and the flag are
    // set together, as the label is the text for the entry that the flag switches on. The id is a
    // std::string because connectTo() assembles it at run time.
    EffectParamDesc p = layerParam(id, label);
    p.extraEntryLabel = extraEntry;
    p.extraEntry = true;
    return p;
}

// Gives the seven joints and forces their common category and kind. The flag is false here, where
// Electric and Fire pass true, and those two call describe() directly because their category is
// "Elements".
EffectDesc physics(const char* id, const char* name, std::vector<EffectParamDesc> params) {
    return describe(id, name, "Physics", EffectKind::Physics, false, std::move(params));
}

// Several parameters share a visible name, such as "Amount" in Branches, Arcs, Sparks and Heat
// Distortion. The group tells them apart for the user and the id tells them apart for the code.
// The custom colour is shown only for preset 5, "Custom", so it is hidden under the default,
// "Blue", and a preset inserted before "Custom" would require a new index in the condition.
EffectDesc electric() {
    return describe(
        "oxle.electric", "Electric", "Elements", EffectKind::Effect, true,
        {
            pick("elec.style", "Style", {"Smooth", "Pixel"}, 0),
            withUnit(num("elec.rate", "Crackle Rate", 12, 0.1, 120, 1), " /s"),
            num("elec.seed", "Seed", 1, 0, 100000, 0),
            pick("elec.composite", "Composite", {"Over Layer", "Electricity Only"}, 0),
            num("elec.strands", "Strands", 3, 0, 8, 0, "Edge"),
            withUnit(num("elec.distance", "Distance", 8, 0, 500, 1, "Edge"), " px"),
            withUnit(num("elec.jaggedness", "Jaggedness", 100, 0, 300, 1, "Edge"), " %"),
            withUnit(num("elec.thickness", "Thickness", 1.2, 0.1, 50, 2, "Edge"), " px"),
            withUnit(num("elec.coverage", "Coverage", 65, 0, 100, 1, "Edge"), " %"),
            withUnit(num("elec.segmentSize", "Segment Size", 20, 1, 500, 1, "Edge"), " px"),
            num("elec.branches", "Amount", 6, 0, 64, 0, "Branches"),
            withUnit(num("elec.branchLength", "Length", 60, 1, 2000, 1, "Branches"), " px"),
            withUnit(num("elec.forks", "Forks", 60, 0, 100, 1, "Branches"), " %"),
            num("elec.arcs", "Amount", 4, 0, 64, 0, "Arcs"),
            withUnit(num("elec.arcLength", "Length", 80, 1, 2000, 1, "Arcs"), " px"),
            withUnit(num("elec.jump", "Jump Across", 40, 0, 100, 1, "Arcs"), " %"),
            pick("elec.colorPreset", "Color", {"Blue", "Purple", "Green", "Red", "White", "Custom"}, 0, "Color"),
            colour("elec.color", "Custom Color", Color{0.45, 0.7, 1, 1}, "Color"),
            withUnit(num("elec.glow", "Glow", 100, 0, 1000, 1, "Color"), " %"),
            withUnit(num("elec.glowSize", "Glow Size", 20, 0, 500, 1, "Color"), " px"),
            withUnit(num("elec.layerGlow", "Layer Glow", 40, 0, 500, 1, "Color"), " %"),
            num("elec.sparks", "Amount", 24, 0, 400, 0, "Sparks"),
            withUnit(num("elec.sparkSize", "Size", 1.2, 0.1, 50, 2, "Sparks"), " px"),
            withUnit(num("elec.sparkSpeed", "Speed", 250, 0, 5000, 1, "Sparks"), " px/s"),
            withUnit(num("elec.distort", "Amount", 2, 0, 100, 1, "Heat Distortion"), " px"),
            withUnit(num("elec.distortSize", "Size", 16, 1, 500, 1, "Heat Distortion"), " px"),
        });
}

// The source menu decides which placement parameters appear. With "Layer", index 0, position,
// width and line angle are all hidden; "Point" shows position and width; "Line", index 2, adds the
// angle. The gradient appears only for color mode 4, "Custom". Its default text holds four entries
// separated by semicolons, whose first numbers rise from 0 through 0.4 and 0.72 to 1. It is
// wrapped in inGroup because the gradientBar call itself is given no group.
EffectDesc fire() {
    return describe("oxle.fire", "Fire", "Elements", EffectKind::Effect, true,
                    {
                        pick("fire.source", "Source", {"Layer", "Point", "Line"}, 0),
                        centre("fire.position", "Position", Vec2{0.5, 0.85}),
                        withUnit(num("fire.width", "Width", 120, 1, 10000, 1), " px"),
                        angle("fire.angle", "Line Angle"),
                        withUnit(num("fire.height", "Flame Height", 100, 1, 10000, 1), " px"),
                        withUnit(num("fire.speed", "Speed", 100, 0, 1000, 1), " %"),
                        num("fire.seed", "Seed", 1, 0, 100000, 0),
                        pick("fire.composite", "Composite", {"Over Layer", "Behind Layer", "Fire Only"}, 0),
                        withUnit(num("fire.turbulence", "Turbulence", 400, 0, 2000, 1, "Flames"), " %"),
                        withUnit(num("fire.scale", "Tongue Size", 100, 10, 1000, 1, "Flames"), " %"),
                        withUnit(num("fire.detail", "Detail", 80, 0, 100, 1, "Flames"), " %"),
                        withUnit(num("fire.wisps", "Wisps", 60, 0, 100, 1, "Flames"), " %"),
                        withUnit(num("fire.taper", "Taper", 50, 0, 100, 1, "Flames"), " %"),
                        withUnit(num("fire.flicker", "Flicker", 70, 0, 100, 1, "Flames"), " %"),
                        withUnit(num("fire.wind", "Wind", 0, -300, 300, 1, "Flames"), " %"),
                        pick("fire.colorMode", "Color Mode", {"Red", "Blue", "Green", "Black", "Custom"}, 0, "Color"),
                        withUnit(num("fire.temperature", "Temperature", 100, 10, 300, 1, "Color"), " %"),
                        inGroup(gradientBar("fire.gradient", "Gradient",
                                            "0 0.45 0 0 1;0.4 1 0.22 0 1;0.72 1 0.62 0.05 1;1 1 0.95 0.7 1"),
                                "Color"),
                        withUnit(num("fire.exposure", "Exposure", 100, 0, 1000, 1, "Color"), " %"),
                        withUnit(num("fire.glow", "Amount", 35, 0, 1000, 1, "Glow"), " %"),
                        withUnit(num("fire.glowSize", "Size", 40, 0, 1000, 1, "Glow"), " px"),
                        num("fire.embers", "Amount", 35, 0, 500, 0, "Embers"),
                        withUnit(num("fire.emberSize", "Size", 2.5, 0.1, 100, 1, "Embers"), " px"),
                        withUnit(num("fire.emberRise", "Rise", 100, 0, 1000, 1, "Embers"), " %"),
                        withUnit(num("fire.emberSpread", "Spread", 100, 0, 1000, 1, "Embers"), " %"),
                        withUnit(num("fire.smoke", "Amount", 20, 0, 100, 1, "Smoke"), " %"),
                        colour("fire.smokeColor", "Color", Color{0.08, 0.07, 0.07, 1}, "Smoke"),
                        withUnit(num("fire.distort", "Amount", 4, 0, 200, 1, "Heat Distortion"), " px"),
                        withUnit(num("fire.distortSize", "Size", 30, 1, 1000, 1, "Heat Distortion"), " px"),
                    });
}

// For "pin" this builds the id "joint.pin.break", which the conditions below spell out in full.
// The argument must be a std::string: with a plain character pointer, the first + would try to add
// two pointers and not compile.
EffectParamDesc breakSwitch(const std::string& joint) { return check("joint." + joint + ".break", "Break", false); }

// The frame is a whole number, 30 by default, and stays hidden until the matching breakSwitch() is
// on. Use the two with the same joint name, and add a condition row for each new joint, since the
// helpers do not create one.
EffectParamDesc breakFrame(const std::string& joint) {
    return num("joint." + joint + ".breakFrame", "Break at Frame", 30, 0, 1000000, 0);
}

// Entry 0, "Comp", attaches the joint to the composition instead of another layer. Spring and Rope
// rely on this zero: their "Comp Point" is shown only while the picker is at 0.
EffectParamDesc connectTo(const std::string& joint) {
    return physicsPicker("joint." + joint + ".to", "Connect To", "Comp");
}

// Adds five joints and two forces. The joints share connectTo(), breakSwitch() and breakFrame(),
// so their common ids follow one pattern. The forces have no connection or break and use ids
// starting with "force." instead.
void addPhysics(Category& c) {
    // The limits of the two angles meet at 0: the minimum lies in -360 to 0 and the maximum in 0
    // to 360, so within those limits the minimum cannot exceed the maximum. The defaults allow 45
    // degrees to either side, but "Limit Angle" starts off, which also hides both angles.
    c.effects.push_back(physics("oxle.physicsPin", "Pin",
                                {
                                    connectTo("pin"),
                                    centre("joint.pin.point", "Pin Point", Vec2{0.5, 0}),
                                    check("joint.pin.limit", "Limit Angle", false),
                                    withUnit(num("joint.pin.min", "Min Angle", -45, -360, 0, 1), "°"),
                                    withUnit(num("joint.pin.max", "Max Angle", 45, 0, 360, 1), "°"),
                                    breakSwitch("pin"),
                                    breakFrame("pin"),
                                }));
    // "Comp Point" matters when no layer is picked, so its condition is the negated "Connect To"
    // picker. Stiffness has a lower limit of 0.05, which rules out zero, while damping may be 0.
    c.effects.push_back(physics("oxle.physicsSpring", "Spring",
                                {
                                    connectTo("spring"),
                                    centre("joint.spring.point", "Spring Point", Vec2{0.5, 0}),
                                    compPoint("joint.spring.target", "Comp Point"),
                                    withUnit(num("joint.spring.length", "Length", 100, 0, 1000, 0), " %"),
                                    num("joint.spring.stiffness", "Stiffness", 2, 0.05, 30, 2),
                                    num("joint.spring.damping", "Damping", 0.2, 0, 2, 2),
                                    breakSwitch("spring"),
                                    breakFrame("spring"),
                                    pick("joint.spring.line", "Line", {"None", "Straight", "Coil"}, 0),
                                }));
    // Has the same connection, target and length as Spring but no stiffness or damping. The line
    // menus differ in their last entry: index 2 is "Rope" here and "Coil" for Spring.
    c.effects.push_back(physics("oxle.physicsRope", "Rope",
                                {
                                    connectTo("rope"),
                                    centre("joint.rope.point", "Rope Point", Vec2{0.5, 0}),
                                    compPoint("joint.rope.target", "Comp Point"),
                                    withUnit(num("joint.rope.length", "Length", 100, 0, 1000, 0), " %"),
                                    breakSwitch("rope"),
                                    breakFrame("rope"),
                                    pick("joint.rope.line", "Line", {"None", "Straight", "Rope"}, 0),
                                }));
    // Strength is an acceleration, in px/s², and cannot be negative, so the mode menu rather than
    // the sign chooses between attracting and repelling. The default falloff, index 2, is
    // "Smooth". In the "Affects" picker, entry 0 stands for all physics layers.
    c.effects.push_back(
        physics("oxle.physicsAttractor", "Attractor (Null)",
                {
                    pick("force.attractor.mode", "Mode", {"Attract", "Repel"}, 0),
                    withUnit(num("force.attractor.strength", "Strength", 1000, 0, 1000000, 0), " px/s²"),
                    centre("force.attractor.center", "Center", Vec2{0.5, 0.5}),
                    num("force.attractor.radius", "Radius", 0, 0, 100000, 0),
                    pick("force.attractor.falloff", "Falloff", {"None", "Linear", "Smooth"}, 2),
                    physicsPicker("force.attractor.affects", "Affects", "All Physics Layers"),
                }));
    // Unlike the attractor's, this strength is a speed in px/s, which goes with an event at a
    // single frame rather than a lasting pull. There is no mode menu, and the radius starts at 500
    // instead of 0.
    c.effects.push_back(physics("oxle.physicsExplosion", "Explosion (Null)",
                                {
                                    num("force.explosion.frame", "Frame", 30, 0, 1000000, 0),
                                    withUnit(num("force.explosion.strength", "Strength", 1500, 0, 1000000, 0), " px/s"),
                                    centre("force.explosion.center", "Center", Vec2{0.5, 0.5}),
                                    num("force.explosion.radius", "Radius", 500, 0, 100000, 0),
                                    pick("force.explosion.falloff", "Falloff", {"None", "Linear", "Smooth"}, 2),
                                    physicsPicker("force.explosion.affects", "Affects", "All Physics Layers"),
                                }));
    // Needs no point, target or angle, so its only condition row is the one for the break frame.
    // Its line menu stops at "Straight", index 1.
    c.effects.push_back(physics("oxle.physicsWeld", "Weld",
                                {
                                    connectTo("weld"),
                                    breakSwitch("weld"),
                                    breakFrame("weld"),
                                    pick("joint.weld.line", "Line", {"None", "Straight"}, 0),
                                }));
    // Speed is signed, so its sign gives the direction of rotation, while strength runs from 0
    // upwards. The default point is the middle, 0.5 in both directions, where Pin, Spring and Rope
    // start at y 0.
    c.effects.push_back(physics("oxle.physicsMotor", "Motor",
                                {
                                    connectTo("motor"),
                                    centre("joint.motor.point", "Motor Point", Vec2{0.5, 0.5}),
                                    withUnit(num("joint.motor.speed", "Speed", 180, -100000, 100000, 1), "°/s"),
                                    withUnit(num("joint.motor.strength", "Strength", 100, 0, 10000, 0), " %"),
                                    breakSwitch("motor"),
                                    breakFrame("motor"),
                                }));
}

}  // namespace

// Puts Electric and Fire first, then lets addPhysics() append to the same vector, for nine effects
// in all. Nothing keeps a reference to an element, so the vector may reallocate as it grows.
Category elementsPhysics() {
    Category c;
    c.effects.push_back(electric());
    c.effects.push_back(fire());
    addPhysics(c);

    // Only Electric and Fire have rows. Many ranges are narrower than the descriptor's limits:
    // "fire.height" accepts 1 to 10000 but has a range of 20 to 1200. Detail, wisps, taper,
    // flicker and smoke, each limited to 0 to 100, have no row, and neither do the physics
    // parameters. The ids must match the descriptors exactly.
    c.ranges = {
        {"elec.rate", 1, 40},           {"elec.seed", 0, 1000},      {"elec.strands", 0, 6},
        {"elec.distance", 0, 30},       {"elec.jaggedness", 0, 200}, {"elec.thickness", 0.3, 5},
        {"elec.coverage", 0, 100},      {"elec.segmentSize", 4, 80}, {"elec.branches", 0, 30},
        {"elec.branchLength", 10, 300}, {"elec.forks", 0, 100},      {"elec.arcs", 0, 30},
        {"elec.arcLength", 10, 300},    {"elec.jump", 0, 100},       {"elec.glow", 0, 300},
        {"elec.glowSize", 0, 100},      {"elec.layerGlow", 0, 200},  {"elec.sparks", 0, 150},
        {"elec.sparkSize", 0.3, 5},     {"elec.sparkSpeed", 0, 800}, {"elec.distort", 0, 20},
        {"elec.distortSize", 4, 80},    {"fire.width", 10, 600},     {"fire.height", 20, 1200},
        {"fire.speed", 0, 300},         {"fire.seed", 0, 1000},      {"fire.turbulence", 0, 800},
        {"fire.scale", 25, 400},        {"fire.wind", -100, 100},    {"fire.temperature", 25, 200},
        {"fire.exposure", 0, 300},      {"fire.glow", 0, 300},       {"fire.glowSize", 0, 200},
        {"fire.embers", 0, 300},        {"fire.emberSize", 0.5, 12}, {"fire.emberRise", 0, 300},
        {"fire.emberSpread", 0, 300},   {"fire.distort", 0, 30},     {"fire.distortSize", 5, 200},
    };

    // A leading "!" negates the test after it. "!fire.source=0" holds for "Point" and "Line", and
    // "!joint.spring.to" holds while the picker is at 0. The joint ids are written out here,
    // although helpers build some of them above, so a change to the id pattern must be made in
    // both places.
    c.conditions = {
        {"elec.color", "elec.colorPreset=5"},
        {"fire.position", "!fire.source=0"},
        {"fire.width", "!fire.source=0"},
        {"fire.angle", "fire.source=2"},
        {"fire.gradient", "fire.colorMode=4"},
        {"joint.pin.min", "joint.pin.limit"},
        {"joint.pin.max", "joint.pin.limit"},
        {"joint.pin.breakFrame", "joint.pin.break"},
        {"joint.spring.target", "!joint.spring.to"},
        {"joint.spring.breakFrame", "joint.spring.break"},
        {"joint.rope.target", "!joint.rope.to"},
        {"joint.rope.breakFrame", "joint.rope.break"},
        {"joint.weld.breakFrame", "joint.weld.break"},
        {"joint.motor.breakFrame", "joint.motor.break"},
    };
    return c;
}

}  // namespace oxle::core::builtin
