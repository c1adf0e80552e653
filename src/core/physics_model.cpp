/*
 * Keeps the setting ids of the joint effects in one constexpr table and answers lookups by
 * scanning it from the top. Text is compared exactly, and the tables never change, so calls need
 * no order.
 */
#include "core/physics_model.h"

#include <array>

namespace oxle::core::physics {

namespace {

constexpr std::array<JointNames, 5> kJoints{{
    {"oxle.physicsPin", "joint.pin.to", "joint.pin.point", nullptr, "joint.pin.break", "joint.pin.breakFrame",
     nullptr},
    {"oxle.physicsSpring", "joint.spring.to", "joint.spring.point", "joint.spring.target", "joint.spring.break",
     "joint.spring.breakFrame", "joint.spring.line"},
    {"oxle.physicsRope", "joint.rope.to", "joint.rope.point", "joint.rope.target", "joint.rope.break",
     "joint.rope.breakFrame", "joint.rope.line"},
    {"oxle.physicsWeld", "joint.weld.to", nullptr, nullptr, "joint.weld.break", "joint.weld.breakFrame",
     "joint.weld.line"},
    {"oxle.physicsMotor", "joint.motor.to", "joint.motor.point", nullptr, "joint.motor.break",
     "joint.motor.breakFrame", nullptr},
}};

constexpr std::array<std::string_view, 9> kFixedSettings{
    "joint.pin.limit",        "joint.spring.line",       "joint.rope.line",
    "joint.weld.line",        "force.attractor.center",  "force.attractor.affects",
    "force.explosion.center", "force.explosion.affects", "force.explosion.frame",
};

// The null test comes first because comparing a string_view with a null pointer is undefined;
// weld's absent point, for instance, simply matches nothing.
bool same(const char* entry, std::string_view id) { return entry != nullptr && id == entry; }

}  // namespace

// The pointer aims into the static table, so it stays valid for the whole run and must not be
// freed.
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
    // A row's target is not compared, so "joint.spring.target" gives false, while the line ids
    // match through the fixed list above.
    for (const JointNames& row : kJoints) {
        if (same(row.to, id) || same(row.point, id) || same(row.breakOn, id) || same(row.breakFrame, id)) return true;
    }
    return false;
}

}  // namespace oxle::core::physics
