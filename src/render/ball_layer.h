// A ball-scatter layer as the ball renderer takes it: its card copied into a
// texture of its own, placed as the camera sees it, with its settings.
// Thread rule: the caller's rendering thread, as the context's.
#pragma once

#include <optional>

#include "effects/ball_renderer.h"
#include "render/engine3d.h"

namespace oxle::render {

// Empty when the layer has no ball scatter, the card no picture, or its
// "ball-card" texture cannot be made.
std::optional<effects::BallLayer> ballLayerOf(gpu::Context& context, const core::SceneLayer& layer,
                                              const Engine3D::Card& card, const core::SceneCamera& camera);

}  // namespace oxle::render
