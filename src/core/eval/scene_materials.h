// The surfaces of 3D scene layers: the main material, the edge material of
// extrusions, the extrusion itself, the per-slot materials of models, and
// what 3D effects do to them (glass and glow overrides, ball scatter and
// mesh deformations). These are steps of sceneLayer and share its rules:
// every property is read at the layer's evaluation time through
// scopedValue, a missing property or one of another type gives the default,
// ranges are clamped, never rejected.
//
// Threads: safe on any thread, several at once; they read the project only
// and write the scene layer they are given.
#pragma once

#include "core/model/project.h"
#include "core/eval/scene.h"

#include <optional>

namespace oxle::core {

// The first enabled 3D Glass effect of a layer, waiting to be applied.
struct GlassOverride {
    double refraction = 1.5;  // 1..2.5
    double aberration = 0;    // 0..1
};

// The first enabled 3D Glow effect of a layer, waiting to be applied.
struct EmissionOverride {
    double strength = 1;      // >= 0
    double bloomRadius = 64;  // 2..1000
    bool castShadows = true;
    double shadowSoftness = 1;    // 0..8
    double shadowStrength = 0.6;  // 0..1
};

// What the 3D effects of one layer ask of its materials; kept by the
// effect loop until the materials are finished.
struct MaterialOverrides {
    std::optional<GlassOverride> glass;
    std::optional<EmissionOverride> emission;
};

// The layer a layer-pick value names: a positive menu value. Ids are
// unsigned, so a negative value, like 0 or a value of another type, names
// no layer (id 0).
ObjectId pickedLayerId(const Value& v);

// Material texture layers are evaluated up to this recursion depth.
constexpr int kTextureDepthLimit = 2;

// The main material, the edge material and the extrusion of a 3D layer at
// te into `out`. Texture layers are evaluated at te one level deeper.
void fillMaterials(const Project& project, const CompData& comp, const Layer& layer, Time te, int depth,
                   const SceneCamera& camera, SceneLayer& out);

// One enabled 3D effect instance of a 3D layer, in stack order: a glass or
// glow override (the first of each only), the ball scatter block (the first
// only) or a mesh deformation.
void apply3DEffect(const EffectInstance& instance, const Layer& layer, Time te, SceneLayer& out,
                   MaterialOverrides& overrides);

// The slot materials of a model layer, then the overrides: a glow wins over
// glass, and glass applies only when the composition uses the ray tracer.
void finishMaterials(const Project& project, const CompData& comp, const Layer& layer, Time te, int depth,
                     const SceneCamera& camera, const MaterialOverrides& overrides, SceneLayer& out);

}  // namespace oxle::core
