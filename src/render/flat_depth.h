// The camera's depth of field as the flat 2.5D engine blurs by it: the blur
// radius in target pixels of a point at a camera depth, for planes and
// particles alike.
// Thread rule: a plain value.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/eval/scene.h"
#include "render/view.h"

namespace oxle::render {

struct FlatDepthOfField {
    bool on = false;         // amount above 0, the switch on and not the space view
    double amount = 0;       // blur factor A, target pixels
    double largest = 0;      // largest radius, target pixels
    double focus = 1;        // focus distance D
    std::int32_t range = 0;  // 0 both sides, 1 behind focus only, 2 in front of focus only

    // min(largest, A |1 - D / z|), 0 on the side the range keeps sharp.
    double radius(double z) const {
        if ((range == 1 && z < focus) || (range == 2 && z > focus)) return 0;
        return std::min(largest, amount * std::abs(1 - focus / z));
    }
};

// Target pixels per composition pixel: the square root of the view's area scale.
inline double flatViewScale(const View& view) {
    const auto& t = view.transform;
    return std::sqrt(std::abs(t[0] * t[3] - t[1] * t[2]));
}

inline FlatDepthOfField flatDepthOfField(const core::SceneFrame& frame, const View& view) {
    constexpr double kReferenceHeight = 1080;
    constexpr double kLargestRadius = 64;
    const core::SceneCamera& camera = frame.camera;
    const double scale = frame.height * flatViewScale(view) / kReferenceHeight;
    FlatDepthOfField dof;
    dof.on = camera.blurAmount > 0 && camera.depthOfField && !frame.spaceView;
    dof.amount = camera.blurAmount * scale;
    dof.largest = kLargestRadius * scale;
    dof.focus = camera.focusDistance;
    dof.range = camera.dofRange;
    return dof;
}

}  // namespace oxle::render
