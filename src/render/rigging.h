// The rig-bending interface: how a layer with rig pins would be measured,
// solved and drawn bent. The rig engine is not part of this build, so every
// coverage is empty, no state is ever solved and no bending canvas is made;
// layers with pins draw unbent.
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "canvas/canvas.h"
#include "core/eval/scene.h"
#include "core/model/rig_records.h"

namespace oxle::render::rigging {

// A solved rig; opaque to the renderer.
struct State;

core::rig::Coverage coverageOf(const canvas::Path& path, const canvas::Rect& rect, int grid);
core::rig::Coverage coverageOfAlpha(const std::uint8_t* alpha, int width, int height, const canvas::Rect& rect,
                                    int grid);
core::rig::Coverage coverageOfBox(const canvas::Rect& rect);
std::shared_ptr<const State> solve(const core::rig::Coverage& coverage, const core::rig::SceneRig& rig,
                                   const core::SceneLayer& layer);
// The state last solved for the layer, for the viewer's overlay.
std::shared_ptr<const State> last(std::uint64_t layerId);
// How far, in layer units, bending may move pixels beyond the layer.
double reach(const core::SceneLayer& layer);
// A canvas that bends what is drawn into it onto `target`; null when none.
std::unique_ptr<canvas::Canvas> bendingCanvas(canvas::Canvas& target, const State& state, double scale);

}  // namespace oxle::render::rigging
