// The evaluated rig of a layer's Rigging effect, as a scene layer holds it.
// Only the rig solver fills the pins; without one a rig has no pins and the
// rigging effect's default settings. Plain values, safe on any thread.
#pragma once

#include "core/model/value.h"

#include <cstdint>
#include <vector>

namespace oxle::core::rig {

// One evaluated pin.
struct Pin {
    Vec2 position;             // the posed position in the layer
    Vec2 rest;                 // the rest point on the unbent layer
    std::int32_t type = 0;     // the pin type: 0 Position, 1 Starch, 2 Bend, 3 Overlap
    Vec2 axis;                 // solver data: the pin's local frame, posed
    Vec2 restAxis;             // solver data: the pin's local frame at rest
    double radius = 0;         // solver data: the pin's reach
    std::int32_t pin = 0;      // the pin number
    std::int32_t parent = -1;  // the parent pin's number, -1 for none
    bool joint = false;        // the bones decide where the pin lies
    bool stay = false;         // the pin stays in place

    bool operator==(const Pin&) const = default;
};

struct SceneRig {
    std::uint64_t id = 0;  // the solver's own key of the rig
    std::vector<Pin> pins;
    double expansion = 3;  // pixels
    std::int32_t triangles = 350;
    bool showMesh = false;
    double boneStiffness = 0.5;  // a fraction

    bool operator==(const SceneRig&) const = default;
};

// Where a layer has pixels, sampled for the rig solver on a grid; empty
// (count 0) when nothing was found.
struct Coverage {
    std::int32_t count = 0;  // covered grid cells
    double scale = 1.0;      // grid cells per layer unit
    bool operator==(const Coverage&) const = default;
};

}  // namespace oxle::core::rig
