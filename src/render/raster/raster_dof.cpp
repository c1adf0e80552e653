// The depth of field of the GPU rasterizer: tile maxima of the circle of
// confusion and their dilation, the reductions to half and quarter size, the
// gather on the three levels with their bands of radii, the composition and
// the smoothing; and the lens blur of a flat layer's picture, which gives the
// picture the depth of its plane and runs the same passes on it.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <string>

#include "gpu/kernel.h"
#include "render/raster/raster_frame_kernels.h"
#include "render/raster/raster_kernels.h"
#include "render/raster/raster_wgpu.h"

namespace oxle::render {

using namespace ox3d;

namespace {

constexpr float kDofNoSurface = 1e30f;
// Tests compare with this smaller bound instead of the written 1e30, so rounding of the stored
// marker can't turn an empty pixel into a surface.
constexpr float kEmpty = 1e29f;
// The tile size also stands as plain numbers elsewhere: 8 is half a tile in tileRadius, and
// lensBlur divides the width by 16. They must change together.
constexpr std::int32_t kTile = 16;
constexpr std::uint64_t kStorage = gpu::BufferUsage::Storage, kCopySrc = gpu::BufferUsage::CopySrc,
                        kCopyDst = gpu::BufferUsage::CopyDst, kUniform = gpu::BufferUsage::Uniform;

// The records of the reduction, gather, composition and lens-depth kernels.
struct DU {
    // Source and destination size in cells. The same record serves full to half and half to
    // quarter.
    std::int32_t sw, sh, dw, dh;
};
struct GU {
    // The level has lw x lh cells of scaleL pixels a side. rMaxL caps the search radius in cells,
    // not pixels, so the cost per cell has the same bound on the three levels.
    std::int32_t lw, lh, scaleL;
    float rMaxL;
};
struct CU {
    // Sizes of the half and quarter levels, which surfaceRead needs to clamp its cell indices.
    std::int32_t w1, h1, w2, h2;
};
struct LU {
    std::int32_t w, h;
    // ix, iy and i0 give the reciprocal depth as a linear function of the pixel position; zero
    // fills the record to 32 bytes.
    float ix, iy, i0, zero[3];
};
// The records are uploaded as raw bytes, so their sizes must stay what the kernels' bindings
// expect.
static_assert(sizeof(DU) == 16 && sizeof(GU) == 16 && sizeof(CU) == 16 && sizeof(LU) == 32);

// Sizes and counts travel as floats in the parameter block and are truncated back here.
std::int32_t dofPi(const RasterFrame& f, int slot) { return static_cast<std::int32_t>(P(f, slot)); }
std::size_t dofAt(std::int32_t x, std::int32_t y, std::int32_t w) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
}
// Outside the span this yields zero. For depths that isn't the empty marker but counts as a
// surface at depth 0, so callers clamp their coordinates first.
template <class T>
T read(std::span<T> s, std::size_t i) {
    return i < s.size() ? s[i] : T{};
}
// Drops a write past the end, so a short buffer loses pixels instead of being overrun.
template <class T>
void write(std::span<T> s, std::size_t i, const T& v) {
    if (i < s.size()) s[i] = v;
}
vec4 dofScale4(const vec4& c, float k) { return {c.x * k, c.y * k, c.z * k, c.w * k}; }
vec4 add4(const vec4& a, const vec4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
vec4 dofMix4(const vec4& a, const vec4& b, float t) { return add4(a, dofScale4(add4(b, dofScale4(a, -1)), t)); }

struct TileField {
    std::span<const float> tiles;
    std::int32_t tx = 0, ty = 0;
};
// The row count isn't in the parameters but is derived from the height by the same rounding up as
// in the other kernels: 1080 rows give 68 tiles. A different rounding would misplace the last row.
TileField tileField(const RasterFrame& f, std::span<const float> tiles) {
    return {tiles, dofPi(f, P_DTILESX), (dofPi(f, P_H) + kTile - 1) / kTile};
}

// The dilated tile maxima read bilinearly between tile centres at pixel (px, py).
float tileRadius(const TileField& t, std::int32_t px, std::int32_t py) {
    if (t.tx <= 0 || t.ty <= 0) return 0;
    // Tile centres lie 8 pixels in, so the centre of tile 0 gives u = 0 and pixel 23 gives (23.5 -
    // 8) / 16, about 0.97, almost wholly tile 1.
    const float u = (static_cast<float>(px) + 0.5f - 8) / kTile, v = (static_cast<float>(py) + 0.5f - 8) / kTile;
    // Floor, not a cast, because u is negative in the first half tile. At px = 0 it is -0.47; the
    // floor of -1 is then clamped, both reads fall on tile 0, and the weight stays within 0 to 1.
    const float fu = std::floor(u), fv = std::floor(v);
    const float ax = u - fu, ay = v - fv;
    const auto clampX = [&](float i) { return std::clamp(static_cast<std::int32_t>(i), 0, t.tx - 1); };
    const auto clampY = [&](float i) { return std::clamp(static_cast<std::int32_t>(i), 0, t.ty - 1); };
    const std::int32_t x0 = clampX(fu), x1 = clampX(fu + 1), y0 = clampY(fv), y1 = clampY(fv + 1);
    const float a = read(t.tiles, dofAt(x0, y0, t.tx)), b = read(t.tiles, dofAt(x1, y0, t.tx));
    const float c = read(t.tiles, dofAt(x0, y1, t.tx)), d = read(t.tiles, dofAt(x1, y1, t.tx));
    return (a + (b - a) * ax) * (1 - ay) + (c + (d - c) * ax) * ay;
}

// Rg at pixel (px, py) for a cell whose own circle is cocC.
float gatherRadius(const RasterFrame& f, const TileField& t, std::int32_t px, std::int32_t py, float cocC) {
    // The limit is stored for a picture 1080 rows high: 40 becomes 80 pixels at 2160 rows.
    const float maxR = P(f, P_MAXR) * P(f, P_H) / 1080;
    // Interpolation between tiles can fall below the cell's own circle, so the larger of the two
    // is taken. The cap comes last and binds both.
    return std::min(std::max(tileRadius(t, px, py), cocC), maxR);
}

// Writes for each tile the largest circle among its pixels. dilateKernel and the gathers depend on
// it, so it runs first.
void cocmaxKernel(const gpu::Workgroup& wg) {
    const RasterFrame f = rasterFrame(wg, kCocmaxB);
    const auto depth = slotSpan<const float>(wg, slotOf(kCocmaxB, 10));
    const auto tiles = slotSpan<float>(wg, slotOf(kCocmaxB, 14));
    const std::int32_t w = dofPi(f, P_W), h = dofPi(f, P_H), tx = dofPi(f, P_DTILESX), ty = (h + kTile - 1) / kTile;
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
        const auto x = static_cast<std::int32_t>(inv.global.x), y = static_cast<std::int32_t>(inv.global.y);
        if (x >= tx || y >= ty) return;
        float best = 0;
        // The last row and column of tiles may be cut by the frame: with 1080 rows, tile row 67
        // covers only rows 1072 to 1079.
        for (std::int32_t py = y * kTile; py < std::min(h, (y + 1) * kTile); ++py) {
            for (std::int32_t px = x * kTile; px < std::min(w, (x + 1) * kTile); ++px) {
                const float d = read(depth, dofAt(px, py, w));
                // Pixels without a surface are passed over, so a tile that holds none stays at 0.
                if (d < kEmpty) best = std::max(best, cocOf(f, d));
            }
        }
        write(tiles, dofAt(x, y, tx), best);
    });
}

// Carries a tile's maximum to the tiles its blur can touch. Without it, a sharp tile beside a
// strongly blurred one would search too small a radius and cut the blur off at the tile border.
void dilateKernel(const gpu::Workgroup& wg) {
    const RasterFrame f = rasterFrame(wg, kDilateB);
    const auto tiles = slotSpan<const float>(wg, slotOf(kDilateB, 14));
    const auto dilated = slotSpan<float>(wg, slotOf(kDilateB, 15));
    const std::int32_t h = dofPi(f, P_H), tx = dofPi(f, P_DTILESX), ty = (h + kTile - 1) / kTile;
    // The largest circle in tiles, rounded up, plus one: a limit of 40 at 1080 rows gives 2.5,
    // then 3, then 4 tiles each way.
    const auto reach = static_cast<std::int32_t>(std::ceil(P(f, P_MAXR) * static_cast<float>(h) / 1080 / kTile)) + 1;
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
        const auto x = static_cast<std::int32_t>(inv.global.x), y = static_cast<std::int32_t>(inv.global.y);
        if (x >= tx || y >= ty) return;
        float best = 0;
        for (std::int32_t j = std::max(0, y - reach); j <= std::min(ty - 1, y + reach); ++j) {
            for (std::int32_t i = std::max(0, x - reach); i <= std::min(tx - 1, x + reach); ++i) {
                const float v = read(tiles, dofAt(i, j, tx));
                const auto d = static_cast<float>(std::max(std::abs(i - x), std::abs(j - y)));
                // Tiles d apart have (d - 1) * 16 pixels between them. A maximum of 20 passes at d
                // = 2, where the gap is 16, but not at d = 3, where it is 32. The tile's own value
                // passes as well, since its bound is -16.
                if (v > (d - 1) * kTile) best = std::max(best, v);
            }
        }
        write(dilated, dofAt(x, y, tx), best);
    });
}

// Halves a level: colour and coverage are averaged, while depth takes the nearest value.
void downKernel(const gpu::Workgroup& wg) {
    const auto colour = slotSpan<const vec4>(wg, slotOf(kDownB, 14));
    const auto depth = slotSpan<const float>(wg, slotOf(kDownB, 15));
    const auto outColour = slotSpan<vec4>(wg, slotOf(kDownB, 16));
    const auto outDepth = slotSpan<float>(wg, slotOf(kDownB, 17));
    const DU& r = *wg.buffer<const DU>(slotOf(kDownB, 18));
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
        const auto x = static_cast<std::int32_t>(inv.global.x), y = static_cast<std::int32_t>(inv.global.y);
        if (x >= r.dw || y >= r.dh) return;
        vec4 sum{};
        float d = kDofNoSurface;
        for (std::int32_t j = 0; j < 2; ++j) {
            for (std::int32_t i = 0; i < 2; ++i) {
                // Sizes are rounded up, so an odd source repeats its edge: with a width of 5, cell
                // 2 reads column 4 twice.
                const std::size_t s = dofAt(std::min(2 * x + i, r.sw - 1), std::min(2 * y + j, r.sh - 1), r.sw);
                sum = add4(sum, read(colour, s));
                // A mean would put a cell on an outline at a depth where nothing lies, and one
                // empty pixel at 1e30 would make the whole cell empty. The minimum stays a real
                // depth.
                d = std::min(d, read(depth, s));
            }
        }
        write(outColour, dofAt(x, y, r.dw), dofScale4(sum, 0.25f));
        write(outDepth, dofAt(x, y, r.dw), d);
    });
}

// Whether a level of s pixels a cell serves radius rg.
bool inBand(std::int32_t s, float rg) {
    // The bands are wider than composeKernel needs, which fades full to half over 12 to 16 and
    // half to quarter over 26 to 32. The margin matters because cells out of band hold zero and
    // bilinear reads touch neighbours with a slightly different radius. Move the two sets of
    // limits together.
    if (s == 1) return rg <= 24;
    if (s == 2) return rg >= 4 && rg <= 40;
    return rg >= 18;
}

void gatherKernel(const gpu::Workgroup& wg) {
    const RasterFrame f = rasterFrame(wg, kGatherB);
    const auto colour = slotSpan<const vec4>(wg, slotOf(kGatherB, 14));
    const auto depth = slotSpan<const float>(wg, slotOf(kGatherB, 15));
    const TileField tiles = tileField(f, slotSpan<const float>(wg, slotOf(kGatherB, 16)));
    const auto out = slotSpan<vec4>(wg, slotOf(kGatherB, 17));
    const GU& g = *wg.buffer<const GU>(slotOf(kGatherB, 18));
    const std::int32_t w = dofPi(f, P_W), h = dofPi(f, P_H), s = std::max(1, g.scaleL);
    const auto sf = static_cast<float>(s);
    // The number of pixels a cell stands for. composeKernel passes the matching 1, 4 and 16 to
    // ownShare.
    const float area = sf * sf;
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
        const auto x = static_cast<std::int32_t>(inv.global.x), y = static_cast<std::int32_t>(inv.global.y);
        if (x >= g.lw || y >= g.lh) return;
        const std::size_t c = dofAt(x, y, g.lw);
        const float dc = read(depth, c);
        const float cocC = cocOf(f, dc);
        // The tile field is read at the pixel in the middle of the cell: with s = 4, cell 3 takes
        // pixel 14. The last cell can stick out of the frame, hence the bound.
        const float rg = gatherRadius(f, tiles, std::min(w - 1, x * s + s / 2), std::min(h - 1, y * s + s / 2), cocC);
        // Only levels that can serve the radius do the costly search. Zero still has to be
        // written, as the buffer keeps the values of an earlier picture.
        if (!inBand(s, rg)) {
            write(out, c, vec4{});
            return;
        }
        // In cells, with half a cell more so that the soft rim of the circle is searched too: a
        // radius of 20 pixels at s = 2 gives 10.5, and ir is 11.
        const float rL = std::min(rg / sf, g.rMaxL) + 0.5f;
        const auto ir = static_cast<std::int32_t>(std::ceil(rL));
        const bool hasC = dc < kEmpty;
        const vec4 own = read(colour, c);
        const float ownC = hasC ? ownShare(cocC, area) : 0;
        const float covC = std::clamp(own.w, 0.0f, 1.0f);
        vec4 sum{};
        float received = 0, missing = 0;
        // Beyond the level's edges the picture goes on as its edge cells, so
        // a surface that fills the frame keeps its coverage to the last pixel.
        for (std::int32_t dy = -ir; dy <= ir; ++dy) {
            const std::int32_t jy = std::clamp(y + dy, 0, g.lh - 1);
            for (std::int32_t dx = -ir; dx <= ir; ++dx) {
                const std::int32_t jx = std::clamp(x + dx, 0, g.lw - 1);
                // The cell's own light is left out here. composeKernel adds it from the sharp
                // picture with the same share, so counting it here would double it.
                if (dx == 0 && dy == 0) continue;
                // The distance comes from the unclamped offset, so an edge cell that stands in for
                // places outside the frame is weighted by where those places would be.
                const float r = sf * std::sqrt(static_cast<float>(dx * dx + dy * dy));
                if (r > rL * sf) continue;
                const std::size_t j = dofAt(jx, jy, g.lw);
                const float dj = read(depth, j);
                if (dj >= kEmpty) continue;
                const float cocJ = cocOf(f, dj);
                // A ramp one cell wide, centred on the rim of the neighbour's circle. With s = 1
                // and a circle of 3, a distance of 2 gives 1, 3 gives 0.5 and 4 gives 0.
                const float edge = std::clamp((cocJ + 0.5f * sf - r) / sf, 0.0f, 1.0f);
                // The weight comes from the neighbour's circle, not the cell's: a neighbour gives
                // light only as far as its own blur spreads.
                float wj = ownShare(cocJ, area) * edge;
                // Light from a farther neighbour is held back by this cell's surface. With full
                // coverage, a circle of 1 here and 4 there, a quarter of wj is kept; a sharp
                // opaque cell keeps none, and one without coverage keeps it whole.
                if (hasC && dj > dc + 1e-3f) {
                    const float kept = wj * (covC * std::clamp(cocC / std::max(cocJ, 1e-3f), 0.0f, 1.0f) + 1 - covC);
                    // What was held back is noted and refilled after the loop, so the cell doesn't
                    // darken beside a blurred background.
                    missing += wj - kept;
                    wj = kept;
                }
                if (wj > 0) {
                    sum = add4(sum, dofScale4(read(colour, j), wj));
                    received += wj;
                }
                // Where the neighbour is nearer or sharper, it may give less than one like this
                // cell would, and the shortfall goes to missing. It isn't counted twice with the
                // block above: for a farther neighbour this needs cocJ < cocC, and then kept
                // equals wj.
                if (hasC && (dj < dc - 1e-3f || cocJ < cocC)) {
                    const float reach = std::clamp((cocC + 0.5f * sf - r) / sf, 0.0f, 1.0f);
                    missing += std::max(0.0f, ownC * reach - wj);
                }
            }
        }
        if (missing > 0) {
            // The gap is filled with the mean of the light received. Below 0.05 that mean rests on
            // too little, and dividing by it would magnify noise, so the cell's own colour is
            // used.
            const vec4 fill = received > 0.05f ? dofScale4(sum, 1 / received) : own;
            sum = add4(sum, dofScale4(fill, missing));
        }
        write(out, c, sum);
    });
}

// Whether two circles of confusion belong to one surface for the
// composition: within a pixel, or a quarter of the larger.
bool alikeCircles(float a, float b) { return std::abs(a - b) <= 1 + 0.25f * std::max(a, b); }

// A lower level's gather (cells of lw x lh) read bilinearly at (u, v) in
// cells (cell centres at + 0.5, indices clamped), but only from the cells of
// the pixel's own surface. A cell's depth is the nearest of its s x s pixels
// (as the reductions keep it), so a cell that straddles an outline holds the
// nearer surface's gather, which is not the light the pixel beside it
// receives; such cells are left out and the others weighted up. With no cell
// of its surface the pixel takes the plain read.
vec4 surfaceRead(const RasterFrame& f, std::span<const vec4> level, std::span<const float> depth, std::int32_t s,
                 std::int32_t lw, std::int32_t lh, float u, float v, float cocP) {
    if (lw <= 0 || lh <= 0) return {};
    const std::int32_t w = dofPi(f, P_W), h = dofPi(f, P_H);
    // Moves from cell centres at + 0.5 to whole indices. Near the left or top edge x or y is
    // negative, so floor and the clamps below are needed.
    const float x = u - 0.5f, y = v - 0.5f;
    const float fx = std::floor(x), fy = std::floor(y);
    const float ax = x - fx, ay = y - fy;
    const auto cx = [&](float i) { return std::clamp(static_cast<std::int32_t>(i), 0, lw - 1); };
    const auto cy = [&](float i) { return std::clamp(static_cast<std::int32_t>(i), 0, lh - 1); };
    const std::int32_t xs[2] = {cx(fx), cx(fx + 1)}, ys[2] = {cy(fy), cy(fy + 1)};
    const float wx[2] = {1 - ax, ax}, wy[2] = {1 - ay, ay};
    vec4 all{}, alike{};
    float alikeWeight = 0;
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            const float wt = wx[i] * wy[j];
            const vec4 g = read(level, dofAt(xs[i], ys[j], lw));
            // The plain bilinear sum runs along with the selective one, so the fallback costs no
            // second read.
            all = add4(all, dofScale4(g, wt));
            // A cell without weight can't change the result, and leaving here saves its scan of s
            // x s depths.
            if (wt <= 0) continue;
            // The cell's depth is found again from the full-size depth, as the reduced depths
            // aren't bound to this kernel. At s = 4 that is up to 16 reads per cell, fewer at the
            // right and bottom edges.
            float d = kDofNoSurface;
            for (std::int32_t py = ys[j] * s; py < std::min(h, ys[j] * s + s); ++py)
                for (std::int32_t px = xs[i] * s; px < std::min(w, xs[i] * s + s); ++px)
                    d = std::min(d, read(depth, dofAt(px, py, w)));
            if (!alikeCircles(cocOf(f, d), cocP)) continue;
            alike = add4(alike, dofScale4(g, wt));
            alikeWeight += wt;
        }
    }
    // Scales the accepted weights back to 1: one matching cell of weight 0.25 is multiplied by 4.
    // The small bound avoids dividing by a weight close to zero.
    return alikeWeight > 1e-4f ? dofScale4(alike, 1 / alikeWeight) : all;
}

void composeKernel(const gpu::Workgroup& wg) {
    const RasterFrame f = rasterFrame(wg, kComposeB);
    const auto picture = slotSpan<const vec4>(wg, slotOf(kComposeB, 9));
    const auto depth = slotSpan<const float>(wg, slotOf(kComposeB, 10));
    const TileField tiles = tileField(f, slotSpan<const float>(wg, slotOf(kComposeB, 14)));
    const auto full = slotSpan<const vec4>(wg, slotOf(kComposeB, 15));
    const auto half = slotSpan<const vec4>(wg, slotOf(kComposeB, 16));
    const auto quarter = slotSpan<const vec4>(wg, slotOf(kComposeB, 17));
    const CU& r = *wg.buffer<const CU>(slotOf(kComposeB, 18));
    const auto out = slotSpan<vec4>(wg, slotOf(kComposeB, 19));
    const std::int32_t w = dofPi(f, P_W), h = dofPi(f, P_H);
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
        const auto x = static_cast<std::int32_t>(inv.global.x), y = static_cast<std::int32_t>(inv.global.y);
        if (x >= w || y >= h) return;
        const std::size_t p = dofAt(x, y, w);
        const float d = read(depth, p);
        const float cocC = cocOf(f, d);
        // The same function and tile field as in gatherKernel, so the level chosen here is one
        // that was gathered for this radius.
        const float rg = gatherRadius(f, tiles, x, y, cocC);
        vec4 c = read(picture, p);
        // Pixels that are sharp and that no wider blur reaches keep the picture's colour,
        // untouched by any gather.
        if (rg >= 0.5f || cocC >= 0.5f) {
            const float f1 = smooth01(12, 16, rg), f2 = smooth01(26, 32, rg);
            const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
            // The full level lines up with the pixels and is read directly. The others take the
            // pixel centre in cells: x = 5 lies at 2.75 in the half level.
            vec4 g = dofMix4(read(full, p), surfaceRead(f, half, depth, 2, r.w1, r.h1, cx / 2, cy / 2, cocC), f1);
            g = dofMix4(g, surfaceRead(f, quarter, depth, 4, r.w2, r.h2, cx / 4, cy / 4, cocC), f2);
            // Mixes the own share for 1, 4 and 16 pixels by the same f1 and f2 as the gathers. It
            // replaces the centre cell each gather left out, so other weights here would brighten
            // or darken the picture where the levels change over.
            const float own = d < kEmpty
                                  ? (ownShare(cocC, 1) + (ownShare(cocC, 4) - ownShare(cocC, 1)) * f1) * (1 - f2) +
                                        ownShare(cocC, 16) * f2
                                  : 0;
            c = add4(g, dofScale4(c, own));
            // Gathered and own light can add up to more than full coverage. Colour and alpha are
            // scaled together, so w = 1.25 multiplies both by 0.8; a w below 1 stays, as at soft
            // outlines.
            if (c.w > 1) c = dofScale4(c, 1 / c.w);
        }
        // The display transform comes after the light has been added up and applies to sharp and
        // blurred pixels alike. smoothKernel therefore works on transformed colours.
        write(out, p, displayTransform(f, c));
    });
}

// Blends each pixel towards a 3 x 3 tent of the composed picture by the size of its circle, which
// evens out the grain of the gathers and leaves sharp pixels as they are.
void smoothKernel(const gpu::Workgroup& wg) {
    const RasterFrame f = rasterFrame(wg, kSmoothB);
    const auto depth = slotSpan<const float>(wg, slotOf(kSmoothB, 10));
    const auto composed = slotSpan<const vec4>(wg, slotOf(kSmoothB, 14));
    const auto out = slotSpan<vec4>(wg, slotOf(kSmoothB, 15));
    const std::int32_t w = dofPi(f, P_W), h = dofPi(f, P_H);
    constexpr float kTent[3] = {0.25f, 0.5f, 0.25f};
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
        const auto x = static_cast<std::int32_t>(inv.global.x), y = static_cast<std::int32_t>(inv.global.y);
        if (x >= w || y >= h) return;
        vec4 tent{};
        float strength = 0;
        for (std::int32_t j = 0; j < 3; ++j) {
            for (std::int32_t i = 0; i < 3; ++i) {
                const std::size_t q = dofAt(std::clamp(x + i - 1, 0, w - 1), std::clamp(y + j - 1, 0, h - 1), w);
                tent = add4(tent, dofScale4(read(composed, q), kTent[i] * kTent[j]));
                strength = std::max(strength, cocOf(f, read(depth, q)));
            }
        }
        const std::size_t p = dofAt(x, y, w);
        const float own = read(depth, p);
        // A surface goes by its own circle, so a sharp edge isn't softened by a blurred neighbour.
        // Only a pixel without a surface keeps the largest circle around it, which smooths the
        // blur that spills into empty space.
        if (own < kEmpty) strength = cocOf(f, own);
        // No smoothing up to a circle of 1, half at 2, full from 3 on.
        const float k = std::clamp((strength - 1) * 0.5f, 0.0f, 1.0f);
        const vec4 c = read(composed, p);
        write(out, p, dofMix4(c, tent, k));
    });
}

void lensDepthKernel(const gpu::Workgroup& wg) {
    const auto colour = slotSpan<const vec4>(wg, slotOf(kLensDepthB, 14));
    const auto depth = slotSpan<float>(wg, slotOf(kLensDepthB, 15));
    const LU& r = *wg.buffer<const LU>(slotOf(kLensDepthB, 18));
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
        const auto x = static_cast<std::int32_t>(inv.global.x), y = static_cast<std::int32_t>(inv.global.y);
        if (x >= r.w || y >= r.h) return;
        // The reciprocal depth of a plane is linear across the screen, though the depth itself
        // isn't, so three numbers describe a tilted layer exactly. It is taken at the pixel
        // centre.
        const float iz = r.ix * (static_cast<float>(x) + 0.5f) + r.iy * (static_cast<float>(y) + 0.5f) + r.i0;
        const std::size_t p = dofAt(x, y, r.w);
        // Transparent pixels, and those where the plane isn't in front (iz <= 0), are marked as
        // having no surface; this also keeps the division away from zero. An iz of 0.5 gives depth
        // 2.
        write(depth, p, read(colour, p).w > 0 && iz > 0 ? 1 / iz : kDofNoSurface);
    });
}

}  // namespace

void registerRasterDofKernels() {
    // Runs once per process. A label that is already registered keeps its kernel.
    static const bool registered = [] {
        const std::pair<std::string_view, gpu::KernelFunction> kernels[] = {
            {"ox3d dof cocmax", cocmaxKernel},    {"ox3d dof dilate", dilateKernel},
            {"ox3d dof down", downKernel},        {"ox3d dof gather", gatherKernel},
            {"ox3d dof compose", composeKernel},  {"ox3d dof smooth", smoothKernel},
            {"ox3d lens depth", lensDepthKernel},
        };
        for (const auto& [label, run] : kernels) {
            if (!gpu::findKernel(label)) gpu::registerKernel({std::string(label), kRasterWorkgroup, run});
        }
        return true;
    }();
    (void)registered;
}

// Encodes into the caller's open pass and submits nothing. The sizes in params must match width
// and height, since the kernels take theirs from there. The returned buffer belongs to buffers and
// is overwritten by the next call with them; an empty one means that nothing was encoded.
gpu::Buffer RasterWgpu::depthOfField(gpu::ComputePass& pass, const gpu::Buffer& params, const gpu::Buffer& picture,
                                     const gpu::Buffer& depth, int width, int height, DofBuffers& buffers) {
    if (width <= 0 || height <= 0 || !params || !picture || !depth) return {};
    const std::int32_t w = width, h = height, tx = (w + kTile - 1) / kTile, ty = (h + kTile - 1) / kTile;
    // Rounded up twice, so no edge pixel is lost: 1081 gives 541, then 271. downKernel repeats the
    // edge to match.
    const std::int32_t hw = (w + 1) / 2, hh = (h + 1) / 2, qw = (hw + 1) / 2, qh = (hh + 1) / 2;
    // Multiplies in 64 bits, so the size check below sees the true byte count of a large picture.
    const auto n = [](std::int64_t a, std::int64_t b) { return static_cast<std::uint64_t>(a * b); };
    // The entries follow the order of the DofBuffers indices, with 16 bytes for a colour and 4 for
    // a depth or tile value. A new buffer needs its size at the matching place.
    const std::uint64_t sizes[DofBuffers::Count] = {4 * n(tx, ty),  4 * n(tx, ty), 16 * n(hw, hh), 4 * n(hw, hh),
                                                    16 * n(qw, qh), 4 * n(qw, qh), 16 * n(w, h),   16 * n(hw, hh),
                                                    16 * n(qw, qh), 16 * n(w, h),  16 * n(w, h)};
    for (std::size_t i = 0; i < DofBuffers::Count; ++i) {
        // From Composed on the buffers can be the result, so they can also be copied from, as
        // lensBlur does.
        const std::uint64_t usage = kStorage | kCopyDst | (i >= DofBuffers::Composed ? kCopySrc : std::uint64_t{0});
        if (sizes[i] > maxStorageBinding || !ensure(buffers.buffers[i], buffers.capacity[i], sizes[i], usage)) {
            return {};
        }
    }
    const auto record = [&](const auto& value) {
        gpu::Buffer b = newBuffer("ox3d dof record", sizeof value, kUniform | kCopyDst);
        if (b) context_.queue().writeBuffer(b, 0, &value, sizeof value);
        return b;
    };
    const gpu::Buffer toHalf = record(DU{w, h, hw, hh}), toQuarter = record(DU{hw, hh, qw, qh});
    const gpu::Buffer compose = record(CU{hw, hh, qw, qh});
    // 16 cells are 16, 32 and 64 pixels on the three levels. The first two are where composeKernel
    // has fully faded to the next level, so the cap doesn't show there.
    const gpu::Buffer gatherFull = record(GU{w, h, 1, 16.0f}), gatherHalf = record(GU{hw, hh, 2, 16.0f}),
                      gatherQuarter = record(GU{qw, qh, 4, 16.0f});
    const auto& b = buffers.buffers;
    using B = DofBuffers;
    // Set to anything, even to nothing, the variable turns the smoothing off. It is read again on
    // every call.
    const bool smooth = std::getenv("OX3D_DOF_NOSMOOTH") == nullptr;

    struct Step {
        RasterKernel kernel;
        std::vector<std::pair<int, gpu::Buffer>> buffers;
        std::int64_t x, y;
    };
    // The order carries the data: tiles before their dilation, half before quarter, and the three
    // gathers before the composition that mixes them. x and y count the cells to compute, not
    // workgroups.
    std::vector<Step> steps = {
        {RasterKernel::DofCocmax, {{0, params}, {10, depth}, {14, b[B::Tiles]}}, tx, ty},
        {RasterKernel::DofDilate, {{0, params}, {14, b[B::Tiles]}, {15, b[B::Dilated]}}, tx, ty},
        {RasterKernel::DofDown,
         {{14, picture}, {15, depth}, {16, b[B::HalfColour]}, {17, b[B::HalfDepth]}, {18, toHalf}},
         hw,
         hh},
        {RasterKernel::DofDown,
         {{14, b[B::HalfColour]},
          {15, b[B::HalfDepth]},
          {16, b[B::QuarterColour]},
          {17, b[B::QuarterDepth]},
          {18, toQuarter}},
         qw,
         qh},
        {RasterKernel::DofGather,
         {{0, params}, {14, picture}, {15, depth}, {16, b[B::Dilated]}, {17, b[B::GatherFull]}, {18, gatherFull}},
         w,
         h},
        {RasterKernel::DofGather,
         {{0, params},
          {14, b[B::HalfColour]},
          {15, b[B::HalfDepth]},
          {16, b[B::Dilated]},
          {17, b[B::GatherHalf]},
          {18, gatherHalf}},
         hw,
         hh},
        {RasterKernel::DofGather,
         {{0, params},
          {14, b[B::QuarterColour]},
          {15, b[B::QuarterDepth]},
          {16, b[B::Dilated]},
          {17, b[B::GatherQuarter]},
          {18, gatherQuarter}},
         qw,
         qh},
        {RasterKernel::DofCompose,
         {{0, params},
          {9, picture},
          {10, depth},
          {14, b[B::Dilated]},
          {15, b[B::GatherFull]},
          {16, b[B::GatherHalf]},
          {17, b[B::GatherQuarter]},
          {18, compose},
          {19, b[B::Composed]}},
         w,
         h},
    };
    if (smooth) {
        steps.push_back(
            {RasterKernel::DofSmooth, {{0, params}, {10, depth}, {14, b[B::Composed]}, {15, b[B::Smoothed]}}, w, h});
    }
    // Every bind group first, so that a failure encodes nothing.
    std::vector<gpu::BindGroup> groups;
    for (const Step& s : steps) {
        const Kernel& k = kernel(s.kernel);
        std::optional<gpu::BindGroup> g = k.pipeline ? bind(k, s.buffers) : std::nullopt;
        if (!g) return {};
        // Kernels with the parameter block get its binding cut to the block's size, whatever the
        // size of the buffer behind it. The reduction has no such binding and is left as bound.
        const auto param = std::find(k.bindings.begin(), k.bindings.end(), kParamBinding);
        if (param != k.bindings.end())
            g->entries[static_cast<std::size_t>(param - k.bindings.begin())].size = ox3d::kParamBlockBytes;
        groups.push_back(*g);
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        pass.setPipeline(kernel(steps[i].kernel).pipeline);
        pass.setBindGroup(0, groups[i]);
        // Rounded up to groups of 16 a side; the kernels return at once for cells beyond their
        // level.
        pass.dispatchWorkgroups(static_cast<std::uint32_t>((steps[i].x + 15) / 16),
                                static_cast<std::uint32_t>((steps[i].y + 15) / 16), 1);
    }
    return smooth ? b[B::Smoothed] : b[B::Composed];
}

// Copies the texture to a buffer, gives it depths from the lens plane, runs depthOfField on it and
// copies the result to destination. On false nothing was submitted, so destination keeps its
// content.
bool RasterWgpu::lensBlur(const gpu::Texture& source, int width, int height, const LensBlur& lens,
                          const gpu::Texture& destination) {
    // Copies between textures and buffers need rows of a multiple of 256 bytes. At 16 bytes a
    // pixel that means a width divisible by 16.
    if (!ready_ || !source || width < 1 || height < 1 || width % 16 != 0 || !destination) return false;
    const auto uw = static_cast<std::uint32_t>(width), uh = static_cast<std::uint32_t>(height);
    if (source.width() < uw || source.height() < uh || destination.width() < uw || destination.height() < uh)
        return false;
    const Kernel& depthKernel = kernel(RasterKernel::LensDepth);
    if (!depthKernel.pipeline) return false;
    // Made once and kept, as its size is fixed; the colour and depth buffers below depend on the
    // picture's size instead.
    if (!lensParams_) lensParams_ = newBuffer("ox3d lens parameters", ox3d::kParamBlockBytes, kUniform | kCopyDst);
    const std::uint64_t pixels = std::uint64_t{uw} * uh;
    if (!lensParams_ || 16 * pixels > maxStorageBinding ||
        !ensure(lensColour_, lensColourCapacity_, 16 * pixels, kStorage | kCopyDst) ||
        !ensure(lensDepth_, lensDepthCapacity_, 4 * pixels, kStorage | kCopyDst)) {
        return false;
    }
    const gpu::Queue& queue = context_.queue();
    ox3d::RasterParams params;
    const auto fh = static_cast<float>(height);
    params.p[P_EXPOSURE] = 1;
    params.p[P_W] = static_cast<float>(width);
    params.p[P_H] = fh;
    params.p[P_DOF] = 1;
    params.p[P_FOCUS] = lens.focus;
    params.p[P_AMOUNT] = lens.amount * 1080 / fh;
    // maxRadius is in pixels of this picture, while gatherRadius multiplies by height / 1080, so
    // the inverse is applied here: 20 at 540 rows is stored as 40 and comes back as 20. The amount
    // gets the same factor.
    params.p[P_MAXR] = lens.maxRadius * 1080 / fh;
    // Exact, as the width is a multiple of 16, and so equal to the rounded-up tile count in
    // depthOfField.
    params.p[P_DTILESX] = static_cast<float>(width / 16);
    params.p[P_DOFMODE] = static_cast<float>(lens.mode);
    queue.writeBuffer(lensParams_, 0, &params, sizeof params);
    const LU record{width, height, lens.ix, lens.iy, lens.i0, {0, 0, 0}};
    const gpu::Buffer recordBuffer = newBuffer("ox3d lens record", sizeof record, kUniform | kCopyDst);
    if (!recordBuffer) return false;
    queue.writeBuffer(recordBuffer, 0, &record, sizeof record);
    const std::pair<int, gpu::Buffer> depthBuffers[] = {{14, lensColour_}, {15, lensDepth_}, {18, recordBuffer}};
    const std::optional<gpu::BindGroup> depthGroup = bind(depthKernel, depthBuffers);
    if (!depthGroup) return false;

    const gpu::TexelCopyBufferInfo rows{{0, 16 * uw, uh}, lensColour_};
    gpu::CommandEncoder encoder = context_.device().createCommandEncoder();
    // Copies can't be encoded inside a compute pass, so this one comes before the pass begins and
    // the copy back after it ends. The row layout takes texels of 16 bytes in both textures.
    encoder.copyTextureToBuffer({source}, rows, {uw, uh});
    gpu::ComputePass pass = encoder.beginComputePass();
    pass.setPipeline(depthKernel.pipeline);
    pass.setBindGroup(0, *depthGroup);
    pass.dispatchWorkgroups(uw / 16, (uh + 15) / 16, 1);
    // Shares the pass with the depth dispatch, which must come first because it fills lensDepth_.
    const gpu::Buffer result = depthOfField(pass, lensParams_, lensColour_, lensDepth_, width, height, lensDof_);
    pass.end();
    // Tested only after the pass is closed; returning here drops the encoder with its commands
    // unsubmitted.
    if (!result) return false;
    encoder.copyBufferToTexture({{0, 16 * uw, uh}, result}, {destination}, {uw, uh});
    queue.submit(encoder.finish());
    return true;
}

}  // namespace oxle::render
