// The viewer's document points as the toolkit's points, for the sources
// that draw and hit-test the viewer's overlays.
// Thread rule: pure functions, safe on any thread.
#pragma once

#include "core/model/value.h"
#include "ui/geometry.h"

namespace oxle::app::viewer_points {

inline ui::Point toPoint(core::Vec2 v) { return {static_cast<float>(v.x), static_cast<float>(v.y)}; }

}  // namespace oxle::app::viewer_points
