// The rig-bending interface without a rig engine: nothing is found, solved
// or bent.
#include "render/rigging.h"

namespace oxle::render::rigging {

core::rig::Coverage coverageOf(const canvas::Path&, const canvas::Rect&, int) { return {}; }

core::rig::Coverage coverageOfAlpha(const std::uint8_t*, int, int, const canvas::Rect&, int) { return {}; }

core::rig::Coverage coverageOfBox(const canvas::Rect&) { return {}; }

std::shared_ptr<const State> solve(const core::rig::Coverage&, const core::rig::SceneRig&, const core::SceneLayer&) {
    return nullptr;
}

std::shared_ptr<const State> last(std::uint64_t) { return nullptr; }

double reach(const core::SceneLayer&) { return 0.0; }

std::unique_ptr<canvas::Canvas> bendingCanvas(canvas::Canvas&, const State&, double) { return nullptr; }

}  // namespace oxle::render::rigging
