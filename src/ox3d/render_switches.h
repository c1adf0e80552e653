// The start-up switches of the 3D renderer: debugging aids and tuning values
// taken from environment variables once, when the program starts, into one
// record. They never change files or settings.
//
// Thread rule: renders only read the record. Tests may set it directly, but
// only while no render runs; nothing else writes it after start-up.
#pragma once

#include <functional>

namespace ox3d {

struct RenderSwitches {
    // OX3D_DEBUG_SAMPLE "x,y": trace the set-up of every triangle that covers
    // this sample cell of the camera raster; -1, -1 is off.
    int debugSampleX = -1;
    int debugSampleY = -1;
};

// The switches as the environment given by lookup (getenv's shape: null for
// an unset variable) sets them; a value that does not parse leaves its
// switch at the default.
RenderSwitches readRenderSwitches(const std::function<const char*(const char*)>& lookup);

// The process-wide record, read from the environment at program start.
RenderSwitches& renderSwitches();

}  // namespace ox3d
