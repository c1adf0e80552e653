/*
 * Replays the records of a recording canvas onto a texture with a compute kernel, and does the CPU
 * work that prepares it. encodeDraw bins the records into per-tile index lists, fills the uniform
 * from the recorder and those lists, and records one dispatch. On the kernel side runDraw fills a
 * workgroup's texels from the base, applies the listed records in drawing order and writes the
 * result out once. The two sides share the tile size, the tileStart and tileOps layout and the
 * offsets into one joined aux list, so a change to one of these has to be made on both.
 */
#include "effects/tracer/draw_kernel.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <span>

#include "base/check.h"
#include "effects/texel_view.h"

namespace oxle::effects::tracer {
namespace {

using gpu::Float4;

// runDraw reads its resources by the binding numbers listed here, and encodeDraw passes them in
// this order. The Params text follows DrawParams field by field, so the two must change together.
constexpr KernelSignature kDrawKernel{
    "tracer-draw",
    {16, 16, 1},
    "struct Prim { a: vec4f, b: vec4f, col: vec4f, kind: u32, aux: u32, occ: u32, occRef: f32 }; "
    "struct Params { W: i32, H: i32, ox: i32, oy: i32, cw: i32, ch: i32, tilesX: i32, base: i32, "
    "depthSize: i32, depthOffset: i32, guideOffset: i32, maskOffset: i32, maskWidth: i32, maskHeight: i32, "
    "occlusionBias: f32, pad: i32 }; "
    "0 work: texture_2d<f32>, 1 prims: storage array<Prim>, 2 tileStart: storage array<u32>, "
    "3 tileOps: storage array<u32>, 4 aux: storage array<f32>, "
    "5 dst: texture_storage_2d<rgba32float, write>, 6 P: uniform Params"};

// Views a bound buffer as an array of T without owning it. The element count is rounded down, so
// trailing bytes too few for a whole T are left out.
template <class T>
std::span<const T> storage(const gpu::Workgroup& wg, std::uint32_t binding) {
    const std::span<std::byte> bytes = wg.group().bytes(binding);
    return {reinterpret_cast<const T*>(bytes.data()), bytes.size() / sizeof(T)};
}

// The detection mask's cell under canvas pixel (x, y), as opaque grey.
Float4 maskTexel(const DrawParams& P, std::span<const float> aux, std::int64_t x, std::int64_t y) {
    // Without a usable mask the texel is opaque black, and no index is formed from a negative
    // offset or an empty grid.
    if (P.maskWidth < 1 || P.maskHeight < 1 || P.maskOffset < 0) return {0, 0, 0, 1};
    const auto cell = [](std::int64_t v, std::int32_t cells, std::int32_t size) {
        // The pixel is scaled by cells per pixel and truncated, then held to the grid because
        // float rounding could reach the cell count itself. With 20 cells over 100 pixels, x = 57
        // gives 11.4 and so cell 11.
        const float at = static_cast<float>(v) * (static_cast<float>(cells) / static_cast<float>(size));
        return std::min<std::int64_t>(cells - 1, std::max<std::int64_t>(0, static_cast<std::int64_t>(at)));
    };
    const std::size_t i =
        static_cast<std::size_t>(P.maskOffset) +
        static_cast<std::size_t>(cell(y, P.maskHeight, P.ch) * P.maskWidth + cell(x, P.maskWidth, P.cw));
    const float v = i < aux.size() ? aux[i] : 0.0f;
    return {v, v, v, 1};
}

// One workgroup: its 16 x 16 texels start from the base, then each tile it
// overlaps replays its records over the texels inside it, skipping records
// that cannot cover that part. The texels live on the stack meanwhile.
void runDraw(const gpu::Workgroup& wg) {
    const TexelView work(wg.texture(0)), out(wg.texture(5));
    const std::span<const Prim> ops = storage<Prim>(wg, 1);
    const std::span<const std::uint32_t> tileStart = storage<std::uint32_t>(wg, 2);
    const std::span<const std::uint32_t> tileOps = storage<std::uint32_t>(wg, 3);
    const std::span<const float> aux = storage<float>(wg, 4);
    const DrawParams& P = *wg.buffer<const DrawParams>(6);
    const std::int64_t gx0 = std::int64_t{wg.id.x} * wg.size.x, gy0 = std::int64_t{wg.id.y} * wg.size.y;
    const std::int64_t gx1 = std::min<std::int64_t>(gx0 + wg.size.x, out.w);  // exclusive
    const std::int64_t gy1 = std::min<std::int64_t>(gy0 + wg.size.y, out.h);
    // A group that starts beyond the texture has no texels to fill or write.
    if (gx0 >= gx1 || gy0 >= gy1) return;
    constexpr std::int64_t kSide = kTileSize;
    // slot() uses kSide as the row stride into a fixed array, so a larger workgroup would write
    // past its end.
    OXLE_CHECK(gx1 - gx0 <= kSide && gy1 - gy0 <= kSide, "tracer-draw runs 16 x 16 workgroups");
    // Left uninitialised: every texel of the workgroup is written first.
    std::array<std::array<float, 4>, kSide * kSide> texels;
    const auto slot = [&](std::int64_t x, std::int64_t y) -> std::array<float, 4>& {
        return texels[static_cast<std::size_t>((y - gy0) * kSide + (x - gx0))];
    };
    const auto load = [&](std::int64_t x, std::int64_t y) {
        const std::array<float, 4>& t = slot(x, y);
        return Float4{t[0], t[1], t[2], t[3]};
    };
    const auto store = [&](std::int64_t x, std::int64_t y, Float4 c) { slot(x, y) = {c.x, c.y, c.z, c.w}; };
    const auto inCanvas = [&](std::int64_t x, std::int64_t y) {
        return x - P.ox >= 0 && y - P.oy >= 0 && x - P.ox < P.cw && y - P.oy < P.ch;
    };
    for (std::int64_t y = gy0; y < gy1; ++y) {
        for (std::int64_t x = gx0; x < gx1; ++x) {
            Float4 c;
            if (inCanvas(x, y)) {
                // Mask and canvas share an origin, so the mask is looked up in canvas pixels,
                // while the work texture is read in texture pixels.
                c = P.base == kBaseMask      ? maskTexel(P, aux, x - P.ox, y - P.oy)
                    : P.base == kBaseFootage ? work.load(x, y)
                                             : Float4{};
            }
            store(x, y, c);
        }
    }
    // The workgroup's part of the canvas, in canvas pixels, inclusive.
    const std::int64_t cx0 = std::max<std::int64_t>(gx0 - P.ox, 0), cy0 = std::max<std::int64_t>(gy0 - P.oy, 0);
    const std::int64_t cx1 = std::min<std::int64_t>(gx1 - 1 - P.ox, P.cw - 1);
    const std::int64_t cy1 = std::min<std::int64_t>(gy1 - 1 - P.oy, P.ch - 1);
    // The mask base is shown on its own: no records are replayed over it.
    if (P.base != kBaseMask && cx0 <= cx1 && cy0 <= cy1) {
        for (std::int64_t ty = cy0 / kSide; ty <= cy1 / kSide; ++ty) {
            for (std::int64_t tx = cx0 / kSide; tx <= cx1 / kSide; ++tx) {
                const auto tile = static_cast<std::size_t>(ty * P.tilesX + tx);
                // Both tileStart[tile] and tileStart[tile + 1] are read below, so both entries
                // have to exist.
                if (tile + 1 >= tileStart.size()) continue;
                const auto x0 = static_cast<std::int32_t>(std::max(cx0, tx * kSide));
                const auto x1 = static_cast<std::int32_t>(std::min(cx1, tx * kSide + kSide - 1));
                const auto y0 = static_cast<std::int32_t>(std::max(cy0, ty * kSide));
                const auto y1 = static_cast<std::int32_t>(std::min(cy1, ty * kSide + kSide - 1));
                const std::size_t end = std::min<std::size_t>(tileStart[tile + 1], tileOps.size());
                for (std::size_t i = tileStart[tile]; i < end; ++i) {
                    if (tileOps[i] >= ops.size()) continue;
                    const Prim& op = ops[tileOps[i]];
                    // Tests against this workgroup's share of the tile, so a record that is listed
                    // for the tile but misses the share costs no per-pixel work.
                    if (!mayCover(op, x0, y0, x1, y1)) continue;
                    for (std::int32_t y = y0; y <= y1; ++y) {
                        for (std::int32_t x = x0; x <= x1; ++x) {
                            const std::int64_t tx0 = x + P.ox, ty0 = y + P.oy;
                            // A window record gets the texel of the work texture, not the one
                            // composited so far in the local array. Other kinds get zeros, which
                            // saves the read.
                            const Float4 footage = op.kind == kKindWindow ? work.load(tx0, ty0) : Float4{};
                            store(tx0, ty0, applyPrim(op, load(tx0, ty0), x, y, aux, footage));
                        }
                    }
                }
            }
        }
    }
    for (std::int64_t y = gy0; y < gy1; ++y) {
        Float4* row = out.row(y);
        for (std::int64_t x = gx0; x < gx1; ++x) row[x] = load(x, y);
    }
}

// Offsets travel to the kernel as signed 32-bit integers, so a longer list stops here instead of
// wrapping to a negative offset.
std::int32_t offsetOf(std::size_t size) {
    OXLE_CHECK(size <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()), "tracer aux list too long");
    return static_cast<std::int32_t>(size);
}

}  // namespace

// Bins with a counting sort. Both passes walk the same boxes through forEachTile, so the second
// writes exactly as many indices as the first counted. boxes and ops run in parallel, which lets a
// box's index serve as its record's index.
void buildTileLists(const Recorder& recorder, std::int32_t cw, std::int32_t ch, TileLists& out) {
    OXLE_CHECK(recorder.boxes.size() == recorder.ops.size(), "a tracer record without its box");
    // Rounds up so that a partial last tile counts: a width of 33 gives 48 / 16 = 3 tiles.
    out.tilesX = cw > 0 ? (cw + kTileSize - 1) / kTileSize : 0;
    out.tilesY = ch > 0 ? (ch + kTileSize - 1) / kTileSize : 0;
    const std::size_t tiles = static_cast<std::size_t>(out.tilesX) * out.tilesY;
    // Calls f(tile) for every tile a record's clamped box touches.
    const auto forEachTile = [&](const Box& box, auto&& f) {
        const Box b{std::max(box.x0, 0), std::max(box.y0, 0), std::min(box.x1, cw - 1), std::min(box.y1, ch - 1)};
        if (b.empty()) return;
        for (std::int32_t ty = b.y0 / kTileSize; ty <= b.y1 / kTileSize; ++ty) {
            for (std::int32_t tx = b.x0 / kTileSize; tx <= b.x1 / kTileSize; ++tx) {
                f(static_cast<std::size_t>(ty) * out.tilesX + tx);
            }
        }
    };
    // Counts per tile, then their starts, then each tile's records in
    // drawing order with its start as the cursor; the cursors end at the next
    // tile's start, so shifting them by one gives tileStart.
    out.tileStart.assign(tiles + 1, 0);
    for (const Box& box : recorder.boxes) forEachTile(box, [&](std::size_t t) { ++out.tileStart[t]; });
    std::uint32_t total = 0;
    // Counts 2, 0, 3 become starts 0, 2, 2 with a total of 5. After filling, the cursors stand at
    // 2, 2, 5, and the shift turns them into 0, 2, 2, 5.
    for (std::size_t t = 0; t < tiles; ++t) {
        const std::uint32_t count = out.tileStart[t];
        out.tileStart[t] = total;
        total += count;
    }
    // One entry is kept even when no record touches a tile, so the upload has a size above zero.
    out.tileOps.assign(std::max<std::size_t>(total, 1), 0);
    for (std::size_t i = 0; i < recorder.boxes.size(); ++i) {
        forEachTile(recorder.boxes[i],
                    [&](std::size_t t) { out.tileOps[out.tileStart[t]++] = static_cast<std::uint32_t>(i); });
    }
    // Runs downwards so that each start is copied before it is overwritten.
    for (std::size_t t = tiles; t > 0; --t) out.tileStart[t] = out.tileStart[t - 1];
    out.tileStart[0] = 0;

    out.aux.assign(recorder.aux.begin(), recorder.aux.end());
    // Each offset is the list's length just before its part is appended, so the order of these
    // steps fixes where the kernel finds the depth map, guide and mask.
    out.depthOffset = offsetOf(out.aux.size());
    out.aux.insert(out.aux.end(), recorder.depthMap.begin(), recorder.depthMap.end());
    out.guideOffset = offsetOf(out.aux.size());
    out.aux.insert(out.aux.end(), recorder.guide.begin(), recorder.guide.end());
    out.maskOffset = offsetOf(out.aux.size());
    out.aux.insert(out.aux.end(), recorder.mask.begin(), recorder.mask.end());
    if (out.aux.empty()) out.aux.push_back(0);
}

// The tile lists must already be built from the same recorder, since tilesX and the three offsets
// come from them.
DrawParams drawParams(const Recorder& recorder, const TileLists& tiles, std::int32_t W, std::int32_t H, std::int32_t ox,
                      std::int32_t oy, std::int32_t cw, std::int32_t ch) {
    DrawParams p;
    p.W = W;
    p.H = H;
    p.ox = ox;
    p.oy = oy;
    p.cw = cw;
    p.ch = ch;
    p.tilesX = tiles.tilesX;
    p.base = recorder.base;
    p.depthSize = recorder.depthSize;
    p.depthOffset = tiles.depthOffset;
    p.guideOffset = tiles.guideOffset;
    p.maskOffset = tiles.maskOffset;
    p.maskWidth = recorder.maskWidth;
    p.maskHeight = recorder.maskHeight;
    p.occlusionBias = recorder.occlusionBias;
    return p;
}

gpu::ComputeKernel drawKernel(gpu::Context& context) { return kernel(context, kDrawKernel, runDraw); }

void encodeDraw(gpu::Context& context, gpu::CommandEncoder& encoder, const gpu::ComputeKernel& kernel,
                const gpu::Texture& work, const gpu::Texture& output, std::int32_t ox, std::int32_t oy,
                const Canvas& canvas, TileLists& tiles) {
    OXLE_CHECK(canvas.recording(), "the draw kernel replays a recording canvas");
    const Recorder& rec = *canvas.recorder;
    // Has to run before the uniform and the byte sizes are taken, because it sets the offsets and
    // resizes the lists.
    buildTileLists(rec, canvas.width, canvas.height, tiles);
    const auto W = static_cast<std::int32_t>(output.width()), H = static_cast<std::int32_t>(output.height());
    const DrawParams params = drawParams(rec, tiles, W, H, ox, oy, canvas.width, canvas.height);
    // With no records one all-zero record goes up; it changes nothing.
    static const Prim kNone{};
    const Prim* ops = rec.ops.empty() ? &kNone : rec.ops.data();
    // With no records every tileStart entry is 0, so no tile refers to the single record uploaded
    // here.
    const std::size_t opBytes = std::max<std::size_t>(rec.ops.size(), 1) * sizeof(Prim);
    const std::size_t startBytes = tiles.tileStart.size() * sizeof(std::uint32_t);
    const std::size_t opsBytes = tiles.tileOps.size() * sizeof(std::uint32_t);
    const std::size_t auxBytes = tiles.aux.size() * sizeof(float);
    // The list follows binding numbers 0 to 6 of the kernel signature; swapping two entries would
    // hand runDraw the wrong buffer.
    dispatch(context, encoder, kernel,
             {work, Bind(storageBuffer(context, ops, opBytes), opBytes),
              Bind(storageBuffer(context, tiles.tileStart.data(), startBytes), startBytes),
              Bind(storageBuffer(context, tiles.tileOps.data(), opsBytes), opsBytes),
              Bind(storageBuffer(context, tiles.aux.data(), auxBytes), auxBytes), output, uniform(context, params)},
             groups16(static_cast<std::uint32_t>(W)), groups16(static_cast<std::uint32_t>(H)));
}

}  // namespace oxle::effects::tracer
