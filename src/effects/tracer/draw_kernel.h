// The "tracer-draw" kernel: replays a recording canvas over the work texture
// one 16 x 16 tile at a time, with the coverage maths of the CPU canvas. The
// records are binned into per-tile lists on the CPU first, keeping the
// drawing order within each tile.
//
// Thread rule: the tile lists belong to their caller; encodeDraw is safe on
// any thread that may use the context's device.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/toolkit.h"
#include "effects/tracer/tracer_canvas.h"
#include "gpu/context.h"

namespace oxle::effects::tracer {

constexpr std::int32_t kTileSize = 16;

// The kernel's uniform (64 bytes). W, H: the texture; ox, oy: the canvas
// origin in it; cw, ch: the canvas; the offsets point into the uploaded aux.
struct DrawParams {
    std::int32_t W = 0, H = 0, ox = 0, oy = 0, cw = 0, ch = 0, tilesX = 0, base = kBaseFootage;
    std::int32_t depthSize = 0, depthOffset = 0, guideOffset = 0, maskOffset = 0;
    std::int32_t maskWidth = 0, maskHeight = 0;
    float occlusionBias = kDefaultOcclusionBias;
    std::int32_t pad = 0;
};
static_assert(sizeof(DrawParams) == 64);

// What is uploaded besides the records: for tile t, the indices of the
// records touching it are tileOps[tileStart[t]] .. tileOps[tileStart[t + 1]]
// in drawing order; aux is the recorder's aux followed by the depth map, the
// guide and the mask.
struct TileLists {
    std::int32_t tilesX = 0, tilesY = 0;
    std::vector<std::uint32_t> tileStart;  // tilesX x tilesY + 1 entries
    std::vector<std::uint32_t> tileOps;    // at least one entry
    std::vector<float> aux;                // at least one entry
    std::int32_t depthOffset = 0, guideOffset = 0, maskOffset = 0;
};

// Bins the recording's records into the tiles of a cw x ch canvas, reusing
// the lists' storage. Each box is clamped to the canvas; an empty one
// touches no tile.
void buildTileLists(const Recorder& recorder, std::int32_t cw, std::int32_t ch, TileLists& out);

// The uniform of a dispatch over a W x H texture with the canvas at (ox, oy).
DrawParams drawParams(const Recorder& recorder, const TileLists& tiles, std::int32_t W, std::int32_t H, std::int32_t ox,
                      std::int32_t oy, std::int32_t cw, std::int32_t ch);

// The registered draw kernel on the context's device.
gpu::ComputeKernel drawKernel(gpu::Context& context);

// Bins the recording canvas's records into `tiles` and records one dispatch
// of the kernel over the whole output texture (the work texture's size):
// pixels outside the canvas at (ox, oy) become transparent black.
void encodeDraw(gpu::Context& context, gpu::CommandEncoder& encoder, const gpu::ComputeKernel& kernel,
                const gpu::Texture& work, const gpu::Texture& output, std::int32_t ox, std::int32_t oy,
                const Canvas& canvas, TileLists& tiles);

}  // namespace oxle::effects::tracer
