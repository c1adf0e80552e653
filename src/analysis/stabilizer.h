// The stabiliser: the 2D transform that holds a tracked point still on a lock
// point and, when asked, undoes the turning and growing of the tracked region
// since the reference frame. Pure functions, safe on any thread.
#pragma once

#include "analysis/track_data.h"
#include "core/eval/scene.h"
#include "core/model/geometry.h"

#include <cstdint>

namespace oxle::core::track {

// The transform carrying current.position onto lockPoint, rotated and scaled
// back to the reference's state by the locks that are set.
Affine2 stabilizeMatrix(const Sample& current, const Sample& reference, Vec2 lockPoint, bool lockRotation,
                        bool lockScale);

// For a Tracker scene effect during scene evaluation: removes every
// "tracker.data" entry and appends "tracker.@matrix" (a, b, c, d as a Color),
// "tracker.@offset" (tx, ty) and "tracker.@active". frame is the layer's
// source video frame (-1 when it shows none), fraction the way to the next.
void stabilizeParams(SceneEffect& effect, std::int64_t frame, double fraction);

}  // namespace oxle::core::track
