// The property lists a layer starts with: the kind-specific contents, the
// transform of ordinary layers and of cameras and lights, and the size of a
// new rectangle, ellipse or star. Layer creation, resetting a property and
// the project reader take every value a file does not hold from here.
// Each call builds a fresh list that the caller owns; safe on any thread.
#pragma once

#include "core/model/project.h"

#include <vector>

namespace oxle::core {

// The contents list of the kind; the extrudable kinds end with the
// extrusion and the physics settings. Footage, comp, null and unknown kinds
// give an empty list.
std::vector<Property> defaultContents(LayerKind kind);

// The eight transform records of a layer that is not a camera or light: the
// anchor point at the centre of its content, the position at the centre of
// the composition.
std::vector<Property> defaultTransform(Vec2 layerSize, Vec2 compSize);

// The seven transform records of a camera or light.
std::vector<Property> cameraTransform(Vec3 position, Vec3 pointOfInterest);

// A third of the composition: (w / 3, h / 3) for a rectangle, a square of a
// third of the shorter side for every other kind.
Vec2 defaultShapeSize(LayerKind kind, Vec2 compSize);

}  // namespace oxle::core
