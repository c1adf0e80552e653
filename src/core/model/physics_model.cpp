/*
 * Answers questions about physics layers, effects and setting ids from two constant tables and a
 * few property lookups. kJoints maps a joint effect to its setting ids; jointNames hands out a row
 * of it, and isJointSetting searches the rows after the fixed list. Nothing here changes a layer.
 */
#include "core/model/physics_model.h"

#include <array>
#include <cstdint>
#include <variant>

namespace oxle::core {

bool isPhysicsWorldProperty(std::string_view match) { return match.starts_with("physics.world."); }

}  // namespace oxle::core

namespace oxle::core::physics {

namespace {

// Columns follow the field order of JointNames. A row needs an effect id, since jointNames
// compares it without a null check, and an array size larger than the number of rows would add
// rows with a null one.
constexpr std::array<JointNames, 5> kJoints{{
    {"oxle.physicsPin", "joint.pin.to", "joint.pin.point", nullptr, "joint.pin.break", "joint.pin.breakFrame", nullptr},
    {"oxle.physicsSpring", "joint.spring.to", "joint.spring.point", "joint.spring.target", "joint.spring.break",
     "joint.spring.breakFrame", "joint.spring.line"},
    {"oxle.physicsRope", "joint.rope.to", "joint.rope.point", "joint.rope.target", "joint.rope.break",
     "joint.rope.breakFrame", "joint.rope.line"},
    {"oxle.physicsWeld", "joint.weld.to", nullptr, nullptr, "joint.weld.break", "joint.weld.breakFrame",
     "joint.weld.line"},
    {"oxle.physicsMotor", "joint.motor.to", "joint.motor.point", nullptr, "joint.motor.break", "joint.motor.breakFrame",
     nullptr},
}};

constexpr std::array<std::string_view, 9> kFixedSettings{
    "joint.pin.limit",        "joint.spring.line",       "joint.rope.line",
    "joint.weld.line",        "force.attractor.center",  "force.attractor.affects",
    "force.explosion.center", "force.explosion.affects", "force.explosion.frame",
};

// A string_view must not be built from a null pointer, so settings a joint lacks are ruled out
// first.
bool same(const char* entry, std::string_view id) { return entry != nullptr && id == entry; }

}  // namespace

bool isRope(const Layer& layer) {
    if (!layer.physics || layer.kind != LayerKind::Shape) return false;
    const Property* rope = layer.contentsProperty("physics.rope");
    const bool* on = rope ? std::get_if<bool>(&rope->value) : nullptr;
    return on && *on;
}

bool lettersApart(const Layer& layer) {
    if (layer.kind != LayerKind::Text) return false;
    constexpr std::int64_t kRigid = 1;
    const Property* letters = layer.contentsProperty("physics.letters");
    const std::int64_t* mode = letters ? std::get_if<std::int64_t>(&letters->value) : nullptr;
    // A missing setting or a value of another type gives no mode and so counts as apart.
    return !(mode && *mode == kRigid);
}

bool isForceEffect(std::string_view effect) {
    return effect == "oxle.physicsAttractor" || effect == "oxle.physicsExplosion";
}

const JointNames* jointNames(std::string_view effect) {
    for (const JointNames& row : kJoints) {
        if (effect == row.effect) return &row;
    }
    return nullptr;
}

bool isJointSetting(std::string_view id) {
    for (std::string_view fixed : kFixedSettings) {
        if (id == fixed) return true;
    }
    for (const JointNames& row : kJoints) {
        // Target and line ids are not compared here: "joint.rope.line" passes through the fixed
        // list, while "joint.rope.target" gives false.
        if (same(row.to, id) || same(row.point, id) || same(row.breakOn, id) || same(row.breakFrame, id)) return true;
    }
    return false;
}

}  // namespace oxle::core::physics
