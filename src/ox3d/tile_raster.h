// The CPU tile rasterizer of the camera picture: the frame's raster triangles
// drawn tile by tile into a supersampled buffer (exact integer coverage,
// nearest depth, shading shared per output pixel), the environment behind
// empty samples, glass and fading surfaces blended through a short list of
// fragments per sample, the optional per-sample display transform, and the
// filtered resolve into output pixels, with the glow source and the depth
// picture beside it.
//
// Thread rule: rasterTiles runs one job per tile on the shared parallelFor
// pool. Every job reads the frame, the triangles and the bins without locks
// and writes only the output pixels its tile owns; its buffers belong to the
// thread running it. The frame must not change during the call.
#pragma once

#include "ox3d/frame.h"
#include "ox3d/raster_tris.h"
#include "ox3d/render_options.h"
#include "ox3d/scene.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace ox3d {

struct SetupTileLists;

// Fragments kept per sample for the blended surfaces.
constexpr int kMaxFragments = 6;
// Distinct triangles per output pixel that share one shading.
constexpr int kMaxSharedTris = 16;

// The widest tile edge, in cells: wide enough that the apron a tile draws
// for its neighbours stays a small share of its work, small enough that a
// tile's buffers stay in a core's own cache.
constexpr int kTileCells = 80;

// The tile edge for supersample ss: the largest multiple of ss up to 80, so
// each tile owns whole output pixels and no pixel falls between tiles.
inline int tileEdge(int ss) { return kTileCells - kTileCells % ss; }

// The cells a tile works on around its own (the reach of the reconstruction
// filter): ss, doubled for the wide filter (1).
inline int tileApron(int ss, int filter) { return filter == 1 ? 2 * ss : ss; }

// The reconstruction weights of the cells at offsets -apron .. ss + apron - 1
// from an output pixel's first cell: the wide window (filter 1), else a
// Gaussian; box: 1 over the pixel's own cells only.
std::vector<float> filterWeights(int ss, int filter, bool box);

// One blended fragment of a sample.
struct Frag {
    double depth = 1e30;  // depth key, smaller is nearer
    vec4 color;           // premultiplied
    int32_t object = -1;  // fading materials: their object, else -1
    int32_t group = -1;   // fading materials: their group, else -1
    float maxAlpha = 0;   // the most opaque layer merged into it
    int32_t bloomGroup = -1;
};

// Adds f to the fragments of one sample (count entries of list): a fragment
// of a group already there replaces it only when nearer; a full list gives
// up its farthest fragment to a nearer one. Anything else is dropped.
void insertFragment(Frag* list, uint8_t& count, const Frag& f);

// Blends the fragments of one sample (farthest first, fragments of one
// object merged so they never get more opaque than their most opaque layer)
// over colour; bloom, when given, gains the rgb of fragments in a glow group
// and its w the highest such group + 1.
void compositeFragments(Frag* list, uint8_t count, vec4& colour, vec4* bloom);

// One camera frame for the tiles.
struct TileFrame {
    const Frame* frame = nullptr;
    std::span<const RTri> tris;
    Environment environment;                    // the scene's settings: background and its look
    RenderSettings settings;                    // exposure, tone map, encoding, filter
    bool depthOfField = false;                  // the picture stays linear for the depth-of-field passes
    const std::atomic<bool>* cancel = nullptr;  // read at the start of every tile
    // Outputs, frame->width x frame->height pixels each, row 0 at the bottom
    // (screen y points up).
    float* colour = nullptr;  // RGBA, premultiplied; required
    float* bloom = nullptr;   // RGBA: glow colour and group + 1 (0 none); written when the frame has glow groups
    float* depth = nullptr;   // nearest view distance, 1e30 where empty
    bool wantDepth = false;   // the caller asked for depth (blended surfaces count unless depth of field)
    int tileSize = 0;         // 0: tileEdge(ss); otherwise a multiple of ss
    // The tile lists the set-up made for tris (see tileBins), used in place
    // of binning when they are for this frame's grid.
    const SetupTileLists* lists = nullptr;
};

// The tile grid and reach the tiles of a frame bin with: what set-up lists
// the triangles in when asked to (SetupTileLists).
SetupBins tileBins(const Frame& frame, const RenderSettings& settings, int tileSize);

// The per-tile work of one frame, shared read-only by the tile jobs.
struct TileJob {
    TileFrame in;
    int tileSize = kTileCells;
    int tilesX = 1;
    int tilesY = 1;
    int apron = 1;               // tileApron: the weights run over offsets -apron .. ss + apron - 1
    int reach = 1;               // cells drawn around a tile: as far as weights are above 0, in whole pixels
    std::vector<float> weights;  // filterWeights
    std::vector<std::vector<uint32_t>> bins;  // empty when the set-up's lists are used
    const SetupTileLists* lists = nullptr;    // the set-up's lists, for this grid
    bool hasBloom = false;                    // the frame has glow groups and a glow output
    // A tile without triangles only clears its pixels: its cells are clear,
    // display as clear and resolve to 0 (no background, glow, depth picture
    // or traced pixel, and weights that sum to a finite scale).
    bool emptyTilesClear = false;
    vec4 clearShown;                         // a clear cell after the display transform
    std::atomic<bool>* cancelled = nullptr;  // set by a tile that found the frame cancelled
};

// Sets up the tiles of a frame: the grid, the bins and the filter weights.
TileJob prepareTiles(const TileFrame& in);

// Draws tile number index (row-major) of job; a tile that finds the cancel
// flag set writes nothing and sets job.cancelled.
void rasterTile(const TileJob& job, int index);

// Draws every tile on the pool, which writes every pixel of the outputs;
// false when the frame was cancelled, with the outputs zeroed (depth 1e30).
bool rasterTiles(const TileFrame& in);

}  // namespace ox3d
