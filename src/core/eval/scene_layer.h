// Scene layer building: one model layer of a composition at one time becomes
// one immutable SceneLayer (placement, contents, opacity, blending, matte).
// Composition evaluation calls it for every drawn layer; it calls itself for
// mattes and the other layers and times a layer refers to, and composition
// evaluation for precompositions.
//
// Threads: safe on any thread, several at once; it reads the project only.
// Recursion is bounded per thread by the thread-local counters below, each
// set through ScopedThreadValue so that it is restored on every exit,
// exceptions included.
#pragma once

#include "core/model/project.h"
#include "core/eval/scene.h"

namespace oxle::core {

// Precomposition levels being evaluated on this thread.
extern thread_local int tPrecompDepth;
// Temporal-input evaluations in progress on this thread.
extern thread_local int tNestedInputs;
// True while a duplicate copy is being evaluated on this thread.
extern thread_local bool tInCopy;

// At most this many nested precomposition levels are evaluated.
constexpr int kMaxPrecompDepth = 16;
// Track mattes are evaluated below this recursion depth.
constexpr int kMatteDepthLimit = 4;

// Sets a thread-local value for the guard's lifetime and puts the previous
// value back when it ends. Make one only on the thread that owns the value.
template <typename T>
class ScopedThreadValue {
public:
    ScopedThreadValue(T& slot, T value) : slot_(slot), previous_(slot) { slot_ = value; }
    ~ScopedThreadValue() { slot_ = previous_; }
    ScopedThreadValue(const ScopedThreadValue&) = delete;
    ScopedThreadValue& operator=(const ScopedThreadValue&) = delete;

private:
    T& slot_;
    T previous_;
};

// The layer at composition time t. `depth` is 0 for composition evaluation
// and the caller's depth + 1 for every evaluation of another layer or of this
// layer at another time; `camera` is the camera of the frame being built.
// Outside its span (tested at t - tShutterOffset) the result has kind none.
SceneLayer sceneLayer(const Project& project, const CompData& comp, const Layer& layer, Time t, int depth,
                      const SceneCamera& camera);

// The same, built in `out`, which must be a default-constructed scene layer:
// composition evaluation builds each layer where the frame keeps it, since
// scene layers are large.
void fillSceneLayer(const Project& project, const CompData& comp, const Layer& layer, Time t, int depth,
                    const SceneCamera& camera, SceneLayer& out);

}  // namespace oxle::core
