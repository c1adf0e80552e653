// Whether an effect instance or a layer's blend mode can work where it sits
// (a sound effect on a title, a 2D blur on an extruded shape, 3D glass in the
// flat renderer), with the reason shown to the user, and whether a layer is
// drawn as a solid 3D object. Pure reads; safe on any thread.
#pragma once

#include "core/model/project.h"

namespace oxle::core {

// The layer is drawn as a solid 3D object at t: a 3D layer outside the flat
// renderer that is a model, primitive, particles or 3D polyline, or that is
// extruded ("geometry.depth" above 0) and has an outline. `comp` may be null.
bool solidObject(const Project& project, const Layer& layer, Time t, const CompData* comp);

// Physics effects other than the forces (the joints) work on layers that can
// be simulated as bodies: shape-path layers (rectangle, ellipse, shape,
// star), text layers and layers that show an SVG still. Adding an effect and
// judging an effect already on a layer both ask this.
bool physicsEffectFits(const Project& project, const Layer& layer);

// Null when the effect can work on the layer at t; else the reason shown to
// the user. An effect the catalogue does not know always works. `comp` may be null.
const char* effectUnavailable(const Project& project, const Layer& layer, const EffectInstance& instance, Time t,
                              const CompData* comp);

// Null when blend modes work on the layer: a 2D layer, or a 3D one in a
// composition drawn by the flat renderer at its start; else the reason.
const char* blendModeUnavailable(const Layer& layer, const CompData* comp);

}  // namespace oxle::core
