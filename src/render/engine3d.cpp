#include "render/engine3d.h"

namespace oxle::render {

canvas::Image Engine3D::render(const std::vector<const core::SceneLayer*>& /*run*/, const core::SceneFrame& /*frame*/,
                               int /*renderWidth*/, int /*renderHeight*/, bool /*interactive*/,
                               const Callbacks& /*callbacks*/, int /*displayWidth*/, int /*displayHeight*/) {
    progressive_ = false;
    return {};
}

}  // namespace oxle::render
