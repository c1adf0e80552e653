// Scenes for the flat 2.5D engine: a composition on that engine seen
// through a camera at the origin, layers placed as planes in camera space and
// particle layers.
#pragma once

#include <cmath>
#include <numbers>

#include "core/eval/scene.h"

namespace oxle::render::testing {

inline core::Mat4 translation(double x, double y, double z) {
    return {{1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1}};
}

// Turned about the y axis: a positive angle brings the layer's right side
// nearer the camera.
inline core::Mat4 turnY(double degrees) {
    const double a = degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
    return {{c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1}};
}

// A composition on the flat engine whose camera looks down +z from the
// origin with zoom 100 and the principal point at the middle.
inline core::SceneFrame flatFrame(int w, int h) {
    core::SceneFrame frame;
    frame.width = w;
    frame.height = h;
    frame.background = {0, 0, 0, 0};
    frame.renderer.engine = 2;
    frame.camera.zoom = 100;
    frame.camera.center = {w / 2.0, h / 2.0};
    return frame;
}

// The layer as a 3D plane whose middle lies at `centre` in camera space,
// turned about y and scaled along its own y.
inline core::SceneLayer planeLayer(const core::SceneFrame& frame, core::SceneLayer layer, core::Vec3 centre,
                                   double degrees, double scaleY = 1) {
    const core::Mat4 scale{{1, 0, 0, 0, 0, scaleY, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    layer.threeD = true;
    layer.world = translation(centre.x, centre.y, centre.z) * turnY(degrees) * scale *
                  translation(-layer.origin.x - layer.size.x / 2, -layer.origin.y - layer.size.y / 2, 0);
    layer.matrix = frame.camera.project(layer.world);
    return layer;
}

// A particle layer without turbulence or size variation, hard dots of 12.
inline core::SceneLayer particleLayer(core::Color color, int count) {
    core::SceneLayer layer;
    layer.kind = core::SceneKind::particles;
    layer.threeD = true;
    layer.particles.edit().count = count;
    layer.particles.edit().color = color;
    layer.particles.edit().size = 12;
    layer.particles.edit().sizeRandom = 0;
    layer.particles.edit().turbulenceAmount = 0;
    return layer;
}

// A white band 200 x 60 turned 50 degrees about y around the focus distance
// 200, in a 200 x 200 composition: the focus line runs down the middle, the
// right end is nearer, the left end farther.
inline core::SceneFrame tiltedDofFrame(double amount, bool on, std::int32_t range) {
    core::SceneFrame frame = flatFrame(200, 200);
    frame.camera.depthOfField = on;
    frame.camera.blurAmount = amount;
    frame.camera.focusDistance = 200;
    frame.camera.dofRange = range;
    core::SceneLayer band;
    band.kind = core::SceneKind::solid;
    band.size = {200, 60};
    band.solidColor = {1, 1, 1, 1};
    frame.layers = {planeLayer(frame, band, {0, 0, 200}, 50)};
    return frame;
}

}  // namespace oxle::render::testing
