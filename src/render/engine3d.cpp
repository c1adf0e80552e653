#include "render/engine3d.h"

namespace oxle::render {

Engine3D::Engine3D(gpu::Context& context) : context_(context) {}

Engine3D::~Engine3D() = default;

canvas::Image Engine3D::render(const std::vector<const core::SceneLayer*>& /*run*/, const core::SceneFrame& /*frame*/,
                               int /*renderWidth*/, int /*renderHeight*/, bool /*interactive*/,
                               const Callbacks& /*callbacks*/, int /*displayWidth*/, int /*displayHeight*/) {
    progressive_ = false;
    return {};
}

void Engine3D::releaseIdle(double /*now*/, double /*idle*/) {}

}  // namespace oxle::render
