// The 3D layer bridge's assembly of one scene: the state of one call of
// Engine3D::render and the pure steps it is made of (frame settings, lights
// and camera, card resolutions, deformers, key numbers, the scene dump), kept
// apart so that tests reach them.
//
// Thread rule: an Assembly lives on the stack of one render call; the
// functions touch only their arguments.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/eval/scene.h"
#include "ox3d/scene.h"
#include "render/bridge/engine3d.h"

namespace oxle::render::engine3d_detail {

// Diagnostics of one 3D frame in milliseconds, per thread so that bridges on
// different threads never share them.
struct Timing {
    double card = 0, readback = 0, mips = 0, key = 0, engine = 0, shrink = 0, upload = 0;
};
extern thread_local Timing gTiming;
// Milliseconds spent in one render call asking for glyphs, flattening
// outlines and building meshes.
struct SceneCounters {
    double glyphs = 0, flatten = 0, mesh = 0;
};
extern thread_local SceneCounters gScene;
using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start);
// Appends line to the file "OXLE_3D_TIMING" names (read once a process).
void appendTimingLine(const std::string& line);

// One call of Engine3D::render: its inputs and what it builds.
struct Assembly {
    Assembly(const core::SceneFrame& f, const Engine3D::Callbacks& c) : frame(f), callbacks(c) {}
    const core::SceneFrame& frame;
    const Engine3D::Callbacks& callbacks;
    int width = 0, height = 0;
    core::Mat4 toWorld;      // composition pixels to world units
    double renderScale = 1;  // output pixels per composition pixel
    int matteWidth = 1, matteHeight = 1;
    bool lightSources = false;
    ox3d::Scene scene;
    std::string key;
    std::vector<const core::SceneLayer*> balls;
    std::vector<Engine3D::Splat> splats;
};

// Composition pixels of a width x height frame to world units: 100 pixels a
// unit, the origin at the centre, y up and z towards the viewer.
core::Mat4 pixelToWorld(int width, int height);
// The row-major core matrix as the engine's column-major floats.
ox3d::mat4 toEngine(const core::Mat4& m);
// Whether the frame has lights or a layer of the run glows.
bool hasLightSources(const core::SceneFrame& frame, const std::vector<const core::SceneLayer*>& run);

// The core's light types (0 directional, 1 spot, 2 point) as the engine's
// (0 directional, 1 point, 2 spot), and back; -1 for any other value.
int engineLightType(int coreType);
int coreLightType(int engineType);
// The yaw and pitch (degrees) of a light pointing along d in composition
// axes (x right, y down, z into the picture).
void lightAngles(core::Vec3 d, float& yaw, float& pitch);

// The defaults, render settings, camera, lights and environment of a frame.
void fillFrameSettings(ox3d::Scene& scene, const core::SceneFrame& frame, const core::Mat4& toWorld, bool lightSources,
                       bool preview);

// A needed card scale rounded up to the next half power of two.
double halfPowerScale(double needed);
// The scale a flat layer's card is drawn at: the largest magnification of
// its centre and corners on screen times renderScale, at least 0.05, rounded
// up to a half power of two and kept within 4096 pixels on the longer side.
double flatCardScale(const core::SceneLayer& layer, double renderScale);
// The rows u, v, w mapping a world point to the matte picture's normalized
// coordinates (u, v) / w as the frame's camera sees it.
std::array<float, 12> matteTransform(const core::SceneCamera& camera, int frameWidth, int frameHeight);

// Un-premultiplies 8-bit RGBA in place with integer rounding; true when some
// alpha is below 255.
bool unpremultiply(std::vector<std::uint8_t>& rgba);

// The object every layer's objects start from.
ox3d::SceneObject prototypeObject();
// The layer's 3D deformations as the engine's deformers; meshes in layer
// pixels keep the layer's axes, world-unit meshes scale and flip them.
// Their numbers go to key.
std::vector<ox3d::SceneObject::TextBend> deformers(const core::SceneLayer& layer, bool layerPixels, std::string& key);

// Appends printf "%.6g|" of v.
void putNumber(std::string& key, double v);
// The text of the scene dump.
std::string sceneDump(const ox3d::Scene& scene);

}  // namespace oxle::render::engine3d_detail
