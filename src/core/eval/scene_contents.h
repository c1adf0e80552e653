// The kind-specific contents of scene layers: footage frames, nested frames
// of precompositions, solids, shapes with their fill and stroke, 3D models,
// primitives and polylines, particle systems with their sprite layer, and
// the rope and joint-line paths that the physics simulation drives. These
// are steps of sceneLayer and share its thread-local guards.
//
// Threads: safe on any thread, several at once; they read the project only.
#pragma once

#include "core/model/project.h"
#include "core/eval/scene.h"

namespace oxle::core {

// The sprite layer of a particle system is evaluated below this depth.
constexpr int kSpriteDepthLimit = 3;

// The contents of the layer at its evaluation time te by its model kind;
// may replace `out.size`. Cameras and lights add nothing.
void fillContents(const Project& project, const CompData& comp, const Layer& layer, Time te, const SceneCamera& camera,
                  SceneLayer& out);

// The text block of a text layer and its size (text_contents.h).
void textContents(const Project& project, const CompData& comp, const Layer& layer, Time te, const SceneCamera& camera,
                  SceneLayer& out);

// The fill and stroke of a shape-like layer at t into `shape`.
void shapeStyle(const Layer& layer, Time t, SceneShape& shape);

// The rope path of a simulated rope, or the line of the physics joint a
// shape layer draws, once `out.matrix` is set; `origin` and `size` then come
// from the path's bounds. Only for shape layers that are not projected.
void physicsPaths(const CompData& comp, const Layer& layer, Time te, SceneLayer& out);

// The sprite layer of a particle system ("particles.layer"), evaluated at te
// one level deeper; not for the layer itself, nor for particle, camera,
// light or null layers.
void particleSprite(const Project& project, const CompData& comp, const Layer& layer, Time te, int depth,
                    const SceneCamera& camera, SceneLayer& out);

}  // namespace oxle::core
