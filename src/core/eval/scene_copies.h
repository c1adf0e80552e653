// A layer as it looks at other times, inside sceneLayer: the temporal
// inputs of effects that read the layer at other times (Stop Motion,
// Datamosh and effects with a temporal hook), and the copies of the
// Duplicate effects, each of which may show the layer at a shifted time.
// Both evaluate the same layer again one level deeper; tNestedInputs keeps
// temporal inputs from having inputs of their own, tInCopy keeps copies from
// being copied again.
//
// Threads: safe on any thread, several at once; they read the project only
// and change nothing but this thread's guards, restored on every exit.
#pragma once

#include "core/model/project.h"
#include "core/eval/duplicate.h"
#include "core/eval/scene.h"

#include <vector>

namespace oxle::core {

// Temporal inputs are made below this recursion depth, on 2D layers only.
constexpr int kTemporalInputDepthLimit = 3;
// Copies show the layer at a shifted time up to this recursion depth.
constexpr int kShiftedCopyDepth = 2;
// "stopMotion.@reach" is held at this many pixels.
constexpr double kMaxHeldReach = 8000;

// Adds the layer at the other times an effect reads to its scene effect `e`
// (which already holds its parameters and picked inputs), under the names
// temporalInputName gives, and the values Stop Motion and Datamosh need.
// `out` holds the scene layer's kind, size, origin, placement and adjustment
// switch.
void addTemporalInputs(const Project& project, const CompData& comp, const Layer& layer, const EffectInstance& instance,
                       Time te, int depth, const SceneCamera& camera, const SceneLayer& out, SceneEffect& e);

// The places of each Duplicate instance, its parameters evaluated at te, in
// the order given.
std::vector<std::vector<duplicate::Place>> duplicatePlaces(const CompData& comp,
                                                           const std::vector<const EffectInstance*>& duplicates,
                                                           Time te);

// Combines the lists of places (each place of a list applied after each of
// the lists before, at most duplicate::kMaxCopies in all) and appends the
// copies to `out.copies`; a copy with a time offset shows the layer at that
// time. Nothing happens without lists or while a copy is being evaluated.
void addCopies(const Project& project, const CompData& comp, const Layer& layer, Time te, int depth,
               const SceneCamera& camera, const std::vector<std::vector<duplicate::Place>>& lists, SceneLayer& out);

}  // namespace oxle::core
