// Composition evaluation: a composition of the project at a time becomes one
// SceneFrame (camera, lights, renderer settings and layers in drawing order).
// Also the registry of temporal hooks, the clip rule of footage layers and
// the videos that playback will soon need.
//
// Threads: evaluation runs on any thread, several at once, and only reads
// the project; the caller keeps the project unchanged during the call. Its
// per-thread state (the current project of the expression scope, the
// motion-blur offset, the precomposition guards) is thread-local and restored
// on every exit. The temporal hook registry is written at start-up, before
// other threads evaluate, and read without a lock afterwards. A frame is
// returned by value; callers that share it hold it as
// std::shared_ptr<const SceneFrame>.
#pragma once

#include "core/model/project.h"
#include "core/eval/scene.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oxle::core {

// The frame of the composition at t through its own camera; for a missing
// composition the default frame with `time` = t.
SceneFrame evaluate(const Project& project, ObjectId compId, Time t);
// The same seen through `camera` when it is not null; the frame then holds
// the 3D layers only.
SceneFrame evaluate(const Project& project, ObjectId compId, Time t, const SceneCamera* camera);

// One motion-blur sample of the frame at frameTime: the composition at
// sampleTime, with layer spans tested at frameTime.
SceneFrame evaluateSample(const Project& project, ObjectId compId, Time frameTime, Time sampleTime);

// The frame built from the layers below the layer with the id upTo (all
// layers when upTo is 0). Opens no scopes: the caller runs inside evaluate.
SceneFrame evaluateUpTo(const Project& project, const CompData& comp, Time t, const SceneCamera* camera, ObjectId upTo);

// Gives a hooked effect the time offsets in seconds at which it needs its
// layer.
using TemporalHook = std::function<std::vector<double>(const SceneEffect&)>;

// Installs or replaces the hook for every effect whose id begins with key.
// Call at start-up only, before any thread evaluates.
void setTemporalHook(std::string key, TemporalHook hook);
// The hook of the first key, in key order, that begins the effect id and
// holds a hook; null when none does.
const TemporalHook* temporalHookFor(std::string_view effectId);

// The first and last frames of a footage layer's clip (the part between its
// source in and out points when they are set).
std::pair<std::int64_t, std::int64_t> clipFrames(const Layer& layer, const FootageData& footage);

// Video footage whose visible layers of the composition start within
// (from, to]; empty for a missing composition. Nested compositions are not
// entered.
std::vector<UpcomingVideo> upcomingVideos(const Project& project, ObjectId compId, Time from, Time to);

}  // namespace oxle::core
