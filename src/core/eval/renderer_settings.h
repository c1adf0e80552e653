// A composition's renderer settings: the twenty records a new composition
// starts with, which renderer ("engine") it uses at a time, which settings
// apply to that engine, and why the flat renderer cannot draw it.
// Pure reads of their arguments; safe on any thread.
#pragma once

#include "core/model/project.h"
#include "core/eval/scene.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace oxle::core {

namespace renderer {

// Menu values of "renderer.engine".
constexpr std::int64_t kRasterizer = 0;
constexpr std::int64_t kRaytracer = 1;
constexpr std::int64_t kFlat = 2;

constexpr std::string_view kSamples = "renderer.samples";
constexpr std::string_view kBounces = "renderer.bounces";
constexpr std::string_view kExposure = "renderer.exposure";
constexpr std::string_view kDenoise = "renderer.denoise";

}  // namespace renderer

// The renderer and physics world settings of a new composition, in order.
std::vector<Property> defaultRendererSettings();

// "renderer.engine" at t clamped to 0..2; 0 when missing or not a menu value.
std::int64_t rendererEngine(const CompData& comp, Time t);
// The composition uses the flat 2.5D renderer at t.
bool flatRenderer(const CompData& comp, Time t);

// The reason the flat renderer cannot draw the composition (it holds layers
// that need the 3D engine), or null.
const char* flatRendererUnavailable(const CompData& comp);

// The composition's renderer settings at t, read from their keyed values
// (no expressions); a missing setting or one of another type gives the
// SceneRenderer default, numbers are clamped to their ranges.
SceneRenderer sceneRenderer(const CompData& comp, Time t);

// Whether a renderer setting is offered for the composition's engine at t.
bool rendererPropertyApplies(const CompData& comp, const Property& setting, Time t);

}  // namespace oxle::core
