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
    // OX3D_DEBUG_PIXEL "x,y": trace the samples of this output pixel of the
    // camera picture; -1, -1 is off.
    int debugPixelX = -1;
    int debugPixelY = -1;
    // Shading aids, each on when its variable is set at all.
    bool debugFlat = false;      // OX3D_DEBUG_FLAT: shade with the face normal
    bool debugNoSpecAA = false;  // OX3D_DEBUG_NOSPECAA: no roughness widening against specular aliasing
    bool debugNoShadow = false;  // OX3D_DEBUG_NOSHADOW: ignore shadow maps
    bool debugNoEnv = false;     // OX3D_DEBUG_NOENV: leave out the environment's lighting
    bool debugNormals = false;   // OX3D_DEBUG_NORMALS: output the shading normal x 0.5 + 0.5, opaque
    bool debugNoShare = false;   // OX3D_DEBUG_NOSHARE: shade every sample, no shading shared per pixel
    bool debugBox = false;       // OX3D_DEBUG_BOX: resolve with a box over each pixel's own samples
    // Depth of field: OX3D_DOF_GAPFILL fills thin cracks between blurred
    // surfaces first, OX3D_DOF_NOFILL leaves out the fill of missed light,
    // OX3D_DOF_NOSMOOTH the smoothing afterwards.
    bool dofGapFill = false;
    bool dofNoFill = false;
    bool dofNoSmooth = false;
    // OX3D_DEBUG_DOF "x,y": trace the depth of field of this output pixel;
    // -1, -1 is off.
    int debugDofX = -1;
    int debugDofY = -1;
    // OX3D_LOD_BIAS: a decimal added to every texture level of detail.
    float lodBias = 0;
    // OX3D_CPU: every frame and its shadow maps on the CPU, even with a
    // raster backend installed; OX3D_CPU_SHADOWS: only the shadow maps.
    bool cpuOnly = false;
    bool cpuShadows = false;
    // OX3D_DEBUG_DEPTH: with depth of field, show the depth around the
    // focus as grey instead of the picture.
    bool debugDepth = false;
};

// The switches as the environment given by lookup (getenv's shape: null for
// an unset variable) sets them; a value that does not parse leaves its
// switch at the default.
RenderSwitches readRenderSwitches(const std::function<const char*(const char*)>& lookup);

// The process-wide record, read from the environment at program start.
RenderSwitches& renderSwitches();

}  // namespace ox3d
