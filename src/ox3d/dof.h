// The depth of field of the CPU-rendered 3D picture, as row workers: an
// optional fill of thin transparent cracks between two blurred surfaces, a
// gather per resolution level (full, half and quarter size) that spreads
// each surface's light over its circle of confusion, the compose that blends
// the levels with the pixel's own light (and applies the display transform
// when the frame is shown directly), and a light smoothing of blurred pixels
// afterwards. Pictures are premultiplied RGBA floats, four a pixel, rows one
// after another; depths are one view distance a pixel, kDofEmpty or more
// where nothing is.
//
// The caller prepares the levels, the dilated tile radius field and the
// level radius caps, then runs each worker over its rows on the shared
// parallelFor pool, one job a row.
//
// Thread rule: every worker reads only its inputs and writes only its own
// row of its outputs, so rows may run at once on any threads.
#pragma once

#include "ox3d/scene.h"

#include <cstdint>

namespace ox3d {

// A depth at or above this means that nothing is there.
inline constexpr float kDofEmpty = 1e29f;
// The tile radius field's tiles are this many pixels a side.
inline constexpr int kDofTileSize = 16;
// Full, half and quarter size.
inline constexpr int kDofLevels = 3;

// The camera's blur for a picture: amount and maximum radius already scaled
// by output height / 1080.
struct DofParams {
    float focus = 0;      // the focus distance
    float amount = 0;     // circle radius per unit of relative distance from the focus
    float maxRadius = 0;  // the largest circle radius, in pixels
    int mode = 0;         // 0 both sides of the focus, 1 only behind it, 2 only in front
};

// The circle of confusion (a radius in pixels) of a depth; 0 for nothing
// there and for the side the mode leaves sharp.
float dofCircle(float depth, const DofParams& params);

// The share of its own light a cell of the given area keeps when spread
// over a circle of radius circle.
float dofOwnShare(float area, float circle);

// The largest circle per 16 x 16 tile, dilated by the caller so that a tile
// holds the largest circle of any tile within reach; tilesX x tilesY.
struct DofTileField {
    const float* radius = nullptr;
    int tilesX = 0;
    int tilesY = 0;
};

// The tile field read bilinearly between tile centres at pixel (x, y).
float dofTileRadius(const DofTileField& field, int x, int y);

// One resolution level: colour (RGBA) and depth of width x height cells,
// and the largest gather radius in level cells.
struct DofLevel {
    const float* colour = nullptr;
    const float* depth = nullptr;
    int width = 0;
    int height = 0;
    float radiusCap = 0;
};

// Everything the gather and the compose read. Level 0 is the full-size
// picture (colour and depth of width x height), level 1 half and level 2
// quarter size. gathered[L] is level L's gather output (RGBA, the level's
// size), cleared to 0 by the caller: the gather leaves the cells outside its
// level's range alone.
struct DofFrame {
    int width = 0;
    int height = 0;
    DofParams params;
    DofTileField tiles;
    DofLevel levels[kDofLevels];
    float* gathered[kDofLevels] = {nullptr, nullptr, nullptr};
    // The display transform for a frame shown directly; null keeps the
    // composed picture linear.
    const RenderSettings* display = nullptr;
    bool noFill = false;  // leave out the fill of missed light (OX3D_DOF_NOFILL)
    // The pixel whose gather and compose are traced to standard error
    // (OX3D_DEBUG_DOF); -1, -1 is off.
    int debugX = -1;
    int debugY = -1;
};

// A frame with the switches of this process (noFill and the traced pixel).
DofFrame dofFrameWithSwitches();

// Gap fill of row y: colour and depth (width x height) into outColour and
// outDepth (the same size), every pixel of the row written. A pixel that is
// not nearly opaque between two opaque, blurred pixels at most five pixels
// apart is filled from them and made opaque.
void dofGapFillRow(const float* colour, const float* depth, int width, int height, const DofParams& params,
                   float* outColour, float* outDepth, int y);

// The gather of row y of level `level` into frame.gathered[level].
void dofGatherRow(const DofFrame& frame, int level, int y);

// The compose of output row y into out (RGBA, width x height): the levels'
// gathers blended by the pixel's blur, plus the pixel's own light.
void dofComposeRow(const DofFrame& frame, float* out, int y);

// The smoothing of row y: a blurred pixel (or an empty one next to a blurred
// one) is mixed towards the 3 x 3 blur of in, the more the larger its
// circle; others are copied. in and out are width x height RGBA and must not
// overlap; depth is the depth picture.
void dofSmoothRow(const float* in, const float* depth, int width, int height, const DofParams& params, float* out,
                  int y);

}  // namespace ox3d
