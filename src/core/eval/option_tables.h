// The option names of menu properties, looked up by match name; the shapes
// of primitive layers and the kinds of light; and three fixed sets of
// optional properties that layers carry: the SVG style, the extrusion
// (geometry) and the physics settings.
//
// Threads: every function is safe on any thread. The fixed lists are built
// once on first use and never change; references to them stay valid for the
// life of the process. The menus of plug-in parameters are kept per thread:
// a reference to one stays valid until the thread ends, also across further
// lookups (a changed menu is kept beside the earlier one, never in its place).
#pragma once

#include "core/catalogue/option_names.h"
#include "core/model/project.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core {

// The shape of a primitive layer: the menu index of "geometry.shape".
enum class Primitive : std::int32_t {
    Cube = 0,
    Sphere = 1,
    Cylinder = 2,
    Cone = 3,
    Torus = 4,
    Capsule = 5,
    Pyramid = 6,
};

// The kind of a light layer: the menu index of "light.type".
enum class LightType : std::int32_t {
    Directional = 0,
    Spot = 1,
    Point = 2,
    Environment = 3,
};

// The option names of the menu property with that match name (compared
// byte for byte): the fixed tables, the material surface and slot menus, the
// One Frame "from" menu, a plug-in host's menu for "ofx." names, the rig pin
// templates and then the effect catalogue's parameters. An unknown name gives
// an empty list. Never fails.
const std::vector<std::string>& enumOptions(std::string_view match);

// "svg.originalColor" and "shape.fillColor".
const std::vector<Property>& svgStyleOptions();
// The five extrusion settings, "geometry.depth" to "geometry.bevelProfile".
const std::vector<Property>& geometryOptions();
// The nineteen physics settings, "physics.rope" to "physics.gravityScale".
const std::vector<Property>& physicsOptions();

}  // namespace oxle::core
