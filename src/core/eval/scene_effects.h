// The effect stack of a scene layer: each enabled effect that changes the
// picture becomes a SceneEffect with its parameters evaluated at the layer's
// evaluation time, the layers it picks, and the numbers a renderer needs to
// run it without the model. 3D effects of 3D layers change the materials
// instead (scene_materials.h); rigging and sound effects add nothing. After
// the loop, runs of mask effects are grouped under their first mask and an
// active colour grade goes in front of every other effect.
//
// Threads: the steps are safe on any thread, several at once; they read the
// project only. The effect hooks are installed at start-up, before any thread
// evaluates, and read without a lock afterwards.
#pragma once

#include "core/model/project.h"
#include "core/eval/scene.h"
#include "core/eval/scene_materials.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core {

// Picked layers of effect parameters are evaluated below this recursion depth.
constexpr int kPickedInputDepthLimit = 3;

// What an effect hook learns of the layer its scene effect belongs to.
struct EffectHookContext {
    ObjectId layer;
    std::int64_t frame = -1;  // the footage frame the effect reads; -1 for none
    double frameBlend = 0;    // the way from that frame to the next, 0..1
};

// Adds the values that a subsystem above scene evaluation keeps for an effect
// (the AI mask store for "oxle.aiMask", the motion tracker for
// "oxle.tracker") to its scene effect.
using EffectHook = std::function<void(SceneEffect&, const EffectHookContext&)>;

// Installs or replaces (an empty function removes) the hook of the effect
// with exactly this id. Start-up only.
void setEffectHook(std::string effectId, EffectHook hook);

// What the effect loop leaves for the later steps of sceneLayer.
struct EffectLoop {
    // The Duplicate instances whose copies are to be placed, in stack order.
    std::vector<const EffectInstance*> duplicates;
    MaterialOverrides overrides;
};

// The effect loop over the layer's stack at te: scene effects are appended to
// `out.effects`; 3D effects of a 3D layer fill `out.ballScatter`,
// `out.deforms` and the returned overrides. `out` already holds the layer's
// kind, size, origin, placement and adjustment switch.
EffectLoop sceneEffects(const Project& project, const CompData& comp, const Layer& layer, Time te, int depth,
                        const SceneCamera& camera, SceneLayer& out);

// Groups each run of consecutive mask effects under its first mask: the
// first gets copies of the others as children, the others are marked with
// "masks.@inRun" = true. A lone mask is left as it is.
void groupMaskRuns(std::vector<SceneEffect>& effects);

// Puts the layer's colour grade in front of its scene effects when the grade
// is active.
void addGradeEffect(const Project& project, const CompData& comp, const Layer& layer, Time te, SceneLayer& out);

// The map from composition pixels into the layer's pixels: the inverse of
// `flatMatrix` for a 3D layer, of `matrix` otherwise; the identity when that
// placement cannot be inverted.
Affine2 toLayerOf(const SceneLayer& layer);

}  // namespace oxle::core
