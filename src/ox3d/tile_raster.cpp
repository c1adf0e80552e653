#include "ox3d/tile_raster.h"

#include "base/check.h"
#include "base/parallel.h"
#include "ox3d/display_transform.h"
#include "ox3d/raster_build.h"
#include "ox3d/render_switches.h"
#include "ox3d/shade.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

#include <xmmintrin.h>

namespace ox3d {

namespace {

constexpr uint32_t kNoTri = 0xFFFFFFFFu;
constexpr double kEmptyDepth = 1e30;
constexpr double kBackFaceFactor = 0.9999999;  // a back face loses a tie against a coincident front face
constexpr double kDepthMargin = 1e-6;          // relative slack of a triangle's nearest depth in the tile test
constexpr float kMinFragmentAlpha = 0.002f;
constexpr int kSpanColumns = 6;  // a box more than this many cells wide runs each row over its span only
constexpr float kTileDegToRad = 0.017453292519943295f;
constexpr float kTilePi = 3.14159265358979f;

struct SampleHit {
    double depth = kEmptyDepth;
    uint32_t tri = kNoTri;
    float b1 = 0;
    float b2 = 0;
};

// The cells a tile works on, inclusive, clipped to the raster.
struct Region {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    int width() const { return x1 - x0 + 1; }
    size_t at(int x, int y) const { return static_cast<size_t>(y - y0) * static_cast<size_t>(width()) + (x - x0); }
    bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// Four floats in one vector register: a vec4 added and scaled in one go
// rounds each lane as the float arithmetic on its members does.
using v4 = float __attribute__((vector_size(16)));
v4 load(const vec4& c) {
    v4 v;
    std::memcpy(&v, &c, sizeof v);
    return v;
}
void store(vec4& c, v4 v) { std::memcpy(static_cast<void*>(&c), &v, sizeof v); }

// Calls fn with the number of live filter taps as a constant when it is one
// of the usual few (so the tap loops unroll and keep their weights in
// registers), else with 0: the count is then read at run time.
template <class Fn>
void withTapCount(int live, Fn&& fn) {
    switch (live) {
        case 3: fn(std::integral_constant<int, 3>{}); break;
        case 4: fn(std::integral_constant<int, 4>{}); break;
        case 5: fn(std::integral_constant<int, 5>{}); break;
        case 6: fn(std::integral_constant<int, 6>{}); break;
        case 7: fn(std::integral_constant<int, 7>{}); break;
        case 8: fn(std::integral_constant<int, 8>{}); break;
        case 9: fn(std::integral_constant<int, 9>{}); break;
        case 10: fn(std::integral_constant<int, 10>{}); break;
        case 12: fn(std::integral_constant<int, 12>{}); break;
        default: fn(std::integral_constant<int, 0>{}); break;
    }
}

// The first pass over n output columns of one cell row: column j sums
// w[k] src[j ss + at[k] - at[0]] over the live taps, in tap order, from 0
// (src is the first column's first live tap, which lies inside the region
// where the footprint's start may not).
template <int N>
void filterRowRun(const vec4* src, int ss, const std::array<int, 64>& at, const std::array<float, 64>& w, int live,
                  vec4* dst, int n) {
    const int count = N > 0 ? N : live;
    std::array<int, (N > 0 ? N : 64)> ak{};
    std::array<float, (N > 0 ? N : 64)> wk{};
    for (int k = 0; k < count; ++k) {
        ak[static_cast<size_t>(k)] = at[static_cast<size_t>(k)] - at[0];
        wk[static_cast<size_t>(k)] = w[static_cast<size_t>(k)];
    }
    for (int j = 0; j < n; ++j, src += ss) {
        v4 acc{};
        for (int k = 0; k < count; ++k) acc = acc + wk[static_cast<size_t>(k)] * load(src[ak[static_cast<size_t>(k)]]);
        store(dst[j], acc);
    }
}

// The second pass over output columns j0 .. j1 of one output row whose
// footprints lie wholly inside the tile: column j sums w[k] rows[k][j] in
// tap order, from 0, times scale, into out (four floats a pixel from j0),
// written past the cache when stream.
template <int N>
void resolveRun(const std::array<const vec4*, 64>& rows, const std::array<float, 64>& w, int live, size_t j0, size_t j1,
                float scale, float* out, bool stream) {
    const int count = N > 0 ? N : live;
    std::array<const vec4*, (N > 0 ? N : 64)> rk{};
    std::array<float, (N > 0 ? N : 64)> wk{};
    for (int k = 0; k < count; ++k) {
        rk[static_cast<size_t>(k)] = rows[static_cast<size_t>(k)];
        wk[static_cast<size_t>(k)] = w[static_cast<size_t>(k)];
    }
    for (size_t j = j0; j <= j1; ++j, out += 4) {
        v4 sum{};
        for (int k = 0; k < count; ++k) sum = sum + wk[static_cast<size_t>(k)] * load(rk[static_cast<size_t>(k)][j]);
        const v4 resolved = sum * scale;
        if (stream) _mm_stream_ps(out, resolved);
        else std::memcpy(out, &resolved, sizeof resolved);
    }
}

// The buffers of one tile job, kept per thread so a warm thread allocates nothing.
struct TileScratch {
    std::vector<SampleHit> hits;
    std::vector<vec4> colour;
    std::vector<Frag> frags;
    std::vector<uint8_t> fragCount;
    std::vector<double> blendDepth;
    std::vector<vec4> bloom;
    std::vector<uint32_t> blending;
    std::vector<ShadeRequest> requests;  // the points the tile shades
    std::vector<vec4> shaded;            // and their colours
    std::vector<uint32_t> requestCell;   // one sample a pixel: the cell each request colours
    std::vector<uint32_t> cellShade;     // per cell: the request that colours it, or kNoTri
    std::vector<uint8_t> cellShared;     // per cell of a traced tile: 1 where the pixel's shading is shared
    std::vector<vec4> rowColour;         // the resolve's first pass: each cell row filtered for each output column
    std::vector<float> rowWeight;
};

TileScratch& scratch() {
    thread_local TileScratch s;
    return s;
}

// The 1/256-cell offset of the samples of row or column k mod ss.
std::array<int, 8> sampleOffsets(int ss) {
    std::array<int, 8> off{};
    for (int k = 0; k < ss; ++k)
        off[static_cast<size_t>(k)] = static_cast<int>(std::lround((256.0 * k + 128) / ss - 128));
    return off;
}

vec4 scale(const vec4& c, float s) { return {c.x * s, c.y * s, c.z * s, c.w * s}; }
vec4 over(const vec4& top, const vec4& under) {
    const float k = 1 - top.w;
    return {top.x + under.x * k, top.y + under.y * k, top.z + under.z * k, top.w + under.w * k};
}

// Calls fn(x, y, key, weights) for every sample of the region that t
// covers: exact edge functions on the 1/256-snapped vertices, top and left
// edges inclusive, key -(1/w) at the sample, and weights() the
// perspective-correct (b1, b2) there, worked out only when asked for.
// kSS is the supersample when known at compile time (one or 2 x 2 samples a
// pixel, so the loops over sample phases unroll or fold away), else 0 and
// ssRun counts.
template <int kSS, class Fn>
void forEachSampleOf(const RTri& t, const Region& g, const std::array<int, 8>& off, int ssRun, Fn&& fn) {
    const int ss = kSS > 0 ? kSS : ssRun;
    const float minX = std::min({t.sx[0], t.sx[1], t.sx[2]}), maxX = std::max({t.sx[0], t.sx[1], t.sx[2]});
    const float minY = std::min({t.sy[0], t.sy[1], t.sy[2]}), maxY = std::max({t.sy[0], t.sy[1], t.sy[2]});
    const int x0 = std::max(static_cast<int>(std::floor(minX)), g.x0),
              x1 = std::min(static_cast<int>(std::ceil(maxX)), g.x1);
    const int y0 = std::max(static_cast<int>(std::floor(minY)), g.y0),
              y1 = std::min(static_cast<int>(std::ceil(maxY)), g.y1);
    if (x0 > x1 || y0 > y1) return;
    std::array<int64_t, 3> vx{}, vy{};
    for (size_t i = 0; i < 3; ++i) {
        vx[i] = roundSteps(static_cast<double>(t.sx[i]) * 256);
        vy[i] = roundSteps(static_cast<double>(t.sy[i]) * 256);
    }
    const int64_t area2 = (vx[1] - vx[0]) * (vy[2] - vy[0]) - (vy[1] - vy[0]) * (vx[2] - vx[0]);
    if (area2 <= 0) return;
    // Edge i runs from vertex i + 1 to vertex i + 2, opposite vertex i. A
    // sample is inside an edge when e > 0, or e == 0 on a top or left edge:
    // when e - bias >= 0, bias 0 on top and left edges and 1 elsewhere.
    std::array<int64_t, 3> ex{}, ey{}, ax{}, ay{}, bias{};
    for (size_t i = 0; i < 3; ++i) {
        const size_t a = (i + 1) % 3, b = (i + 2) % 3;
        ax[i] = vx[a];
        ay[i] = vy[a];
        ex[i] = vx[b] - vx[a];
        ey[i] = vy[b] - vy[a];
        bias[i] = ey[i] < 0 || (ey[i] == 0 && ex[i] < 0) ? 0 : 1;
    }
    const double inv2A = 1.0 / static_cast<double>(area2);
    // Each row runs only over the columns where every edge can still be
    // inside (worked out in doubles, with a column to spare; the exact test
    // below decides): e >= 0 needs ey (px - ax) <= the row part's largest value.
    // Small triangles (most of a dense mesh's) skip this: their boxes hold
    // few columns to save.
    const bool spanRows = x1 - x0 >= kSpanColumns;
    std::array<double, 3> perColumn{};
    if (spanRows)
        for (size_t i = 0; i < 3; ++i) perColumn[i] = ey[i] != 0 ? 1.0 / (256.0 * static_cast<double>(ey[i])) : 0.0;
    // e = ex (py - ay) - ey (px - ax): the py part by the column's sample
    // row offset (x mod ss), the px part stepping by -256 ey a column.
    std::array<std::array<int64_t, 8>, 3> rowPart{};
    int rowPhase = y0 % ss;
    for (int y = y0; y <= y1; ++y, rowPhase = rowPhase + 1 == ss ? 0 : rowPhase + 1) {
        const int ox = off[static_cast<size_t>(rowPhase)];
        const int64_t rowY = 256 * static_cast<int64_t>(y) + 128;
        int xl = x0, xr = x1;
        for (size_t i = 0; i < 3; ++i) {
            int64_t most = INT64_MIN;
            for (int k = 0; k < ss; ++k) {
                const int64_t v = ex[i] * (rowY + off[static_cast<size_t>(k)] - ay[i]) - bias[i];
                rowPart[i][static_cast<size_t>(k)] = v;
                most = std::max(most, v);
            }
            if (ey[i] == 0) {
                if (most < 0) xr = xl - 1;
                continue;
            }
            if (!spanRows) continue;
            // The column where ey (256 x + 128 + ox - ax) = most.
            const double at = std::clamp(
                static_cast<double>(most) * perColumn[i] - static_cast<double>(128 + ox - ax[i]) / 256, -1e9, 1e9);
            // Its whole part, towards 0: floor(at) is at most whole + 1 and
            // ceil(at) at least whole - 1, with at's rounding far below a column.
            const auto whole = static_cast<int>(at);
            if (ey[i] > 0) xr = std::min(xr, whole + 1);
            else xl = std::max(xl, whole - 1);
        }
        if (xl > xr) continue;
        const int64_t px0 = 256 * static_cast<int64_t>(xl) + 128 + ox;
        std::array<int64_t, 3> colPart{};
        for (size_t i = 0; i < 3; ++i) colPart[i] = -ey[i] * (px0 - ax[i]);
        // The key's y term, one for each column phase (its sample row).
        std::array<double, 8> rowKey{};
        for (int k = 0; k < ss; ++k)
            rowKey[static_cast<size_t>(k)] = t.invWdy * (static_cast<double>(rowY + off[static_cast<size_t>(k)]) / 256);
        int phase = xl % ss;
        for (int x = xl; x <= xr; ++x) {
            const auto k = static_cast<size_t>(phase);
            const int64_t e0 = rowPart[0][k] + colPart[0], e1 = rowPart[1][k] + colPart[1],
                          e2 = rowPart[2][k] + colPart[2];
            for (size_t i = 0; i < 3; ++i) colPart[i] -= 256 * ey[i];
            phase = phase + 1 == ss ? 0 : phase + 1;
            if ((e0 | e1 | e2) < 0) continue;
            const int64_t px = 256 * static_cast<int64_t>(x) + 128 + ox;
            const double sxp = static_cast<double>(px) / 256;
            const double key = -(t.invWdx * sxp + rowKey[k] + t.invWc);
            const auto weights = [&] {
                const double w0 = static_cast<double>(e0 + bias[0]) * inv2A * t.invW[0];
                const double w1 = static_cast<double>(e1 + bias[1]) * inv2A * t.invW[1];
                const double w2 = static_cast<double>(e2 + bias[2]) * inv2A * t.invW[2];
                const double sum = w0 + w1 + w2;
                const double q = sum > 0 ? 1 / sum : 0;
                return std::pair<float, float>{static_cast<float>(w1 * q), static_cast<float>(w2 * q)};
            };
            fn(x, y, key, weights);
        }
    }
}

// The weights forEachSampleOf gives t's sample in cell (x, y) at supersample
// ss, worked out again from the same edge values: each is the same integer
// whichever way it is summed.
std::pair<float, float> cellWeights(const RTri& t, int x, int y, int ss, const std::array<int, 8>& off) {
    std::array<int64_t, 3> vx{}, vy{};
    for (size_t i = 0; i < 3; ++i) {
        vx[i] = roundSteps(static_cast<double>(t.sx[i]) * 256);
        vy[i] = roundSteps(static_cast<double>(t.sy[i]) * 256);
    }
    const int64_t area2 = (vx[1] - vx[0]) * (vy[2] - vy[0]) - (vy[1] - vy[0]) * (vx[2] - vx[0]);
    const double inv2A = 1.0 / static_cast<double>(area2);
    const int64_t px = 256 * static_cast<int64_t>(x) + 128 + off[static_cast<size_t>(y % ss)];
    const int64_t py = 256 * static_cast<int64_t>(y) + 128 + off[static_cast<size_t>(x % ss)];
    std::array<double, 3> w{};
    for (size_t i = 0; i < 3; ++i) {
        const size_t a = (i + 1) % 3, b = (i + 2) % 3;
        const int64_t e = (vx[b] - vx[a]) * (py - vy[a]) - (vy[b] - vy[a]) * (px - vx[a]);
        w[i] = static_cast<double>(e) * inv2A * t.invW[i];
    }
    const double sum = w[0] + w[1] + w[2];
    const double q = sum > 0 ? 1 / sum : 0;
    return {static_cast<float>(w[1] * q), static_cast<float>(w[2] * q)};
}

template <class Fn>
void forEachSample(const RTri& t, const Region& g, const std::array<int, 8>& off, int ss, Fn&& fn) {
    if (ss == 1) forEachSampleOf<1>(t, g, off, 1, fn);
    else if (ss == 2) forEachSampleOf<2>(t, g, off, 2, fn);
    else forEachSampleOf<0>(t, g, off, ss, fn);
}

// False when an alpha-masked material cuts the point with weights b1, b2 away.
bool passesAlphaMask(const Frame& frame, const RTri& t, float b1, float b2) {
    const GMat& g = frame.materials[t.mat];
    const Material& m = g.material;
    if (m.alphaMode != 1 || !g.baseColorMap || g.baseColorMap->levels.empty()) return true;
    const float b0 = 1 - b1 - b2;
    const vec2 &t0 = frame.uvs[t.vert[0]], &t1 = frame.uvs[t.vert[1]], &t2 = frame.uvs[t.vert[2]];
    vec2 uv{b0 * t0.x + b1 * t1.x + b2 * t2.x, b0 * t0.y + b1 * t1.y + b2 * t2.y};
    if (m.uvScale != 1 || m.uvRotation != 0) {
        const float c = std::cos(m.uvRotation * kTileDegToRad), s = std::sin(m.uvRotation * kTileDegToRad);
        const float u = (uv.x - 0.5f) * m.uvScale, v = (uv.y - 0.5f) * m.uvScale;
        uv = {u * c - v * s + 0.5f, u * s + v * c + 0.5f};
    }
    const TexLevel& l0 = g.baseColorMap->levels[0];
    const float lod = renderSwitches().lodBias + t.lod +
                      0.5f * std::log2(static_cast<float>(l0.width) * static_cast<float>(l0.height));
    return m.opacity * g.baseColorMap->sample(uv.x, uv.y, lod).w >= m.alphaCutoff;
}

// The barycentric weights of the point of triangle (a, b, c) nearest to p.
std::array<double, 3> closestWeights(double px, double py, const RTri& t) {
    const double ax = t.sx[0], ay = t.sy[0], bx = t.sx[1], by = t.sy[1], cx = t.sx[2], cy = t.sy[2];
    const double abx = bx - ax, aby = by - ay, acx = cx - ax, acy = cy - ay;
    const double apx = px - ax, apy = py - ay;
    const double d1 = abx * apx + aby * apy, d2 = acx * apx + acy * apy;
    if (d1 <= 0 && d2 <= 0) return {1, 0, 0};
    const double bpx = px - bx, bpy = py - by;
    const double d3 = abx * bpx + aby * bpy, d4 = acx * bpx + acy * bpy;
    if (d3 >= 0 && d4 <= d3) return {0, 1, 0};
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        const double v = d1 / (d1 - d3);
        return {1 - v, v, 0};
    }
    const double cpx = px - cx, cpy = py - cy;
    const double d5 = abx * cpx + aby * cpy, d6 = acx * cpx + acy * cpy;
    if (d6 >= 0 && d5 <= d6) return {0, 0, 1};
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        const double w = d2 / (d2 - d6);
        return {1 - w, 0, w};
    }
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return {0, 1 - w, w};
    }
    const double denom = 1 / (va + vb + vc);
    const double v = vb * denom, w = vc * denom;
    return {1 - v - w, v, w};
}

// The weights of the shared shading of t for the pixel centred at (cx, cy):
// the point of the triangle nearest the centre, or the nearest cell's
// weights (nearestWeights()) when the triangle gives no usable weights there.
template <class NearestWeights>
std::pair<float, float> sharedWeights(const RTri& t, double cx, double cy, const NearestWeights& nearestWeights) {
    const double det = (static_cast<double>(t.sx[1]) - t.sx[0]) * (static_cast<double>(t.sy[2]) - t.sy[0]) -
                       (static_cast<double>(t.sx[2]) - t.sx[0]) * (static_cast<double>(t.sy[1]) - t.sy[0]);
    if (det != 0) {
        const std::array<double, 3> b = closestWeights(cx, cy, t);
        const double w0 = b[0] * t.invW[0], w1 = b[1] * t.invW[1], w2 = b[2] * t.invW[2];
        const double sum = w0 + w1 + w2;
        if (sum > 1e-12) return {static_cast<float>(w1 / sum), static_cast<float>(w2 / sum)};
    }
    return nearestWeights();
}

void traceCell(int px, int py, int x, int y, const Frame& frame, const RTri* t, const SampleHit& h, bool shared,
               const vec4& col) {
    if (!t) {
        std::fprintf(stderr, "[pixel %d,%d] sample %d,%d: empty\n", px, py, x, y);
        return;
    }
    const float b0 = 1 - h.b1 - h.b2;
    const vec3 &n0 = frame.normals[t->vert[0]], &n1 = frame.normals[t->vert[1]], &n2 = frame.normals[t->vert[2]];
    const vec3 n = b0 * n0 + h.b1 * n1 + h.b2 * n2;
    const float len = length(n);
    const vec3 nn = normalizeOr(n, {0, 0, 1});
    std::fprintf(stderr,
                 "[pixel %d,%d] sample %d,%d: tri %u mat %u flipped %d depth %.9f b=(%.3f %.3f %.3f) |N|=%.3f "
                 "N=(%.2f %.2f %.2f) n0=(%.2f %.2f %.2f) n1=(%.2f %.2f %.2f) n2=(%.2f %.2f %.2f) "
                 "scr=(%.2f,%.2f)(%.2f,%.2f)(%.2f,%.2f) shared=%d col=(%.3f %.3f %.3f)\n",
                 px, py, x, y, h.tri, t->mat, t->flipped ? 1 : 0, h.depth, static_cast<double>(b0),
                 static_cast<double>(h.b1), static_cast<double>(h.b2), static_cast<double>(len),
                 static_cast<double>(nn.x), static_cast<double>(nn.y), static_cast<double>(nn.z),
                 static_cast<double>(n0.x), static_cast<double>(n0.y), static_cast<double>(n0.z),
                 static_cast<double>(n1.x), static_cast<double>(n1.y), static_cast<double>(n1.z),
                 static_cast<double>(n2.x), static_cast<double>(n2.y), static_cast<double>(n2.z),
                 static_cast<double>(t->sx[0]), static_cast<double>(t->sy[0]), static_cast<double>(t->sx[1]),
                 static_cast<double>(t->sy[1]), static_cast<double>(t->sx[2]), static_cast<double>(t->sy[2]),
                 shared ? 1 : 0, static_cast<double>(col.x), static_cast<double>(col.y), static_cast<double>(col.z));
}

// The background seen through cell (x, y).
vec3 backgroundAt(const TileFrame& in, int x, int y) {
    const Environment& env = in.environment;
    if (env.solidBackground) return env.backgroundColor;
    const Frame& f = *in.frame;
    if (!f.ibl) return {0, 0, 0};
    const float nx = (2.0f * static_cast<float>(x) + 1) / static_cast<float>(f.sampleWidth) - 1;
    const float ny = (2.0f * static_cast<float>(y) + 1) / static_cast<float>(f.sampleHeight) - 1;
    const float* m = f.camera.invViewProj.m;
    const float px = m[0] * nx + m[4] * ny + m[8] + m[12], py = m[1] * nx + m[5] * ny + m[9] + m[13];
    const float pz = m[2] * nx + m[6] * ny + m[10] + m[14], pw = m[3] * nx + m[7] * ny + m[11] + m[15];
    const float iw = pw != 0 ? 1 / pw : 1;
    vec3 d = vec3{px * iw, py * iw, pz * iw} - f.camera.position;
    const float len = length(d);
    d = len < 1e-20f ? vec3{0, 0, 1} : d * (1 / len);
    return f.ibl->radiance(d, env.backgroundBlur, f.iblRotation) * (env.intensity * env.backgroundIntensity);
}

}  // namespace

std::vector<float> filterWeights(int ss, int filter, bool box) {
    const int r = tileApron(ss, filter);
    std::vector<float> w;
    w.reserve(static_cast<size_t>(ss + 2 * r));
    for (int k = -r; k < ss + r; ++k) {
        const double a = (k + 0.5) / ss - 0.5;
        double v = 0;
        if (box) v = k >= 0 && k < ss ? 1 : 0;
        else if (filter == 1) {
            const double t = a / 3 + 0.5;
            v = std::abs(a) >= 1.5 ? 0
                                   : 0.35875 - 0.48829 * std::cos(2 * kTilePi * t) +
                                         0.14128 * std::cos(4 * kTilePi * t) - 0.01168 * std::cos(6 * kTilePi * t);
        } else v = std::abs(a) <= 1 ? std::exp(-2 * a * a) : 0;
        w.push_back(static_cast<float>(std::max(v, 0.0)));
    }
    return w;
}

void insertFragment(Frag* list, uint8_t& count, const Frag& f) {
    if (f.group >= 0)
        for (int i = 0; i < count; ++i)
            if (list[i].group == f.group) {
                if (f.depth < list[i].depth) list[i] = f;
                return;
            }
    if (count < kMaxFragments) {
        list[count++] = f;
        return;
    }
    int far = 0;
    for (int i = 1; i < count; ++i)
        if (list[i].depth > list[far].depth) far = i;
    if (f.depth < list[far].depth) list[far] = f;
}

void compositeFragments(Frag* list, uint8_t count, vec4& colour, vec4* bloom) {
    const auto farthestFirst = [](const Frag& a, const Frag& b) { return a.depth > b.depth; };
    std::stable_sort(list, list + count, farthestFirst);
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const Frag& f = list[i];
        int into = -1;
        if (f.object >= 0)
            for (int k = 0; k < kept && into < 0; ++k)
                if (list[k].object == f.object) into = k;
        if (into < 0) {
            list[kept++] = f;
            continue;
        }
        Frag& k = list[into];
        k.color = over(f.color, k.color);
        k.maxAlpha = std::max(k.maxAlpha, f.maxAlpha);
        if (k.color.w > k.maxAlpha && k.color.w > 0) {
            k.color = scale(k.color, k.maxAlpha / k.color.w);
            k.color.w = k.maxAlpha;
        }
        k.depth = f.depth;
    }
    std::stable_sort(list, list + kept, farthestFirst);
    for (int i = 0; i < kept; ++i) {
        const Frag& f = list[i];
        if (bloom && f.bloomGroup >= 0) {
            bloom->x += f.color.x;
            bloom->y += f.color.y;
            bloom->z += f.color.z;
            bloom->w = std::max(bloom->w, static_cast<float>(f.bloomGroup + 1));
        }
        colour = over(f.color, colour);
    }
}

namespace {

// The cells a tile draws around its own: the wide window is 0 beyond 1.5
// pixels from the centre, so a tile draws only the cells its pixels read,
// rounded out to whole pixels so every pixel it shades has all of its cells.
int tileReach(const std::vector<float>& weights, int ss, int apron) {
    int reach = 0;
    for (int k = 0; k < static_cast<int>(weights.size()); ++k)
        if (weights[static_cast<size_t>(k)] > 0) reach = std::max({reach, apron - k, k - ss + 1 - apron});
    return std::min((reach + ss - 1) / ss * ss, apron);
}

}  // namespace

SetupBins tileBins(const Frame& f, const RenderSettings& settings, int tileSize) {
    const int ss = std::clamp(f.ss, 1, 8);
    SetupBins b;
    b.tileSize = tileSize > 0 ? tileSize : tileEdge(ss);
    OXLE_CHECK(b.tileSize % ss == 0, "the tile edge must be a multiple of the supersample");
    b.tilesX = (f.sampleWidth + b.tileSize - 1) / b.tileSize;
    b.tilesY = (f.sampleHeight + b.tileSize - 1) / b.tileSize;
    const int apron = tileApron(ss, settings.filter);
    b.margin = tileReach(filterWeights(ss, settings.filter, renderSwitches().debugBox), ss, apron);
    return b;
}

TileJob prepareTiles(const TileFrame& in) {
    OXLE_CHECK(in.frame && in.colour, "a tile frame needs its frame and a colour picture");
    const Frame& f = *in.frame;
    TileJob job;
    job.in = in;
    const int ss = std::clamp(f.ss, 1, 8);
    job.tileSize = in.tileSize > 0 ? in.tileSize : tileEdge(ss);
    OXLE_CHECK(job.tileSize % ss == 0, "the tile edge must be a multiple of the supersample");
    job.tilesX = (f.sampleWidth + job.tileSize - 1) / job.tileSize;
    job.tilesY = (f.sampleHeight + job.tileSize - 1) / job.tileSize;
    job.apron = tileApron(ss, in.settings.filter);
    job.weights = filterWeights(ss, in.settings.filter, renderSwitches().debugBox);
    job.reach = tileReach(job.weights, ss, job.apron);
    job.hasBloom = in.bloom && !f.glowRadii.empty();
    {
        // The weights of a pixel's taps sum to at least 1e-12 and at most
        // 4e15, so the resolve's scales are finite and 0 stays 0.
        bool plainWeights = job.weights.size() <= 64;
        for (const float w : job.weights)
            if (w > 0 && !(w >= 1e-6f && w <= 1e6f)) plainWeights = false;
        // A clear cell after the display transform. (With one sample a pixel
        // and opaque objects clear cells are shown as they are, else as this;
        // either way it must be 0.)
        std::array<vec4, 1> clear{};
        if (!in.depthOfField) displayPremultiplied(clear, in.settings);
        job.clearShown = clear[0];
        const RenderSwitches& sw = renderSwitches();
        job.emptyTilesClear = plainWeights && clear[0].x == 0 && clear[0].y == 0 && clear[0].z == 0 &&
                              clear[0].w == 0 && !std::signbit(clear[0].x) && !std::signbit(clear[0].y) &&
                              !std::signbit(clear[0].z) && !std::signbit(clear[0].w) &&
                              !(in.environment.enabled && in.environment.showBackground) && !job.hasBloom &&
                              !in.depth && !(sw.debugPixelX >= 0 && sw.debugPixelY >= 0);
    }
    const SetupBins grid{job.tileSize, job.tilesX, job.tilesY, job.reach};
    const SetupTileLists* lists = in.lists;
    if (lists && lists->grid == grid && !lists->parts.empty() && lists->first.size() == lists->parts.size() + 1 &&
        lists->first.back() == in.tris.size())
        job.lists = lists;
    else binTiles(in.tris, job.tileSize, job.tilesX, job.tilesY, job.bins, job.reach);
    return job;
}

void rasterTile(const TileJob& job, int index) {
    const TileFrame& in = job.in;
    if (in.cancel && in.cancel->load(std::memory_order_relaxed)) {
        if (job.cancelled) job.cancelled->store(true);
        return;
    }
    const Frame& fr = *in.frame;
    const RenderSwitches& sw = renderSwitches();
    const int ss = fr.ss, E = job.tileSize, r = job.apron, reach = job.reach;
    const int tx = index % job.tilesX, ty = index / job.tilesX;
    Region g{std::max(tx * E - reach, 0), std::max(ty * E - reach, 0),
             std::min(tx * E + E - 1 + reach, fr.sampleWidth - 1),
             std::min(ty * E + E - 1 + reach, fr.sampleHeight - 1)};
    if (g.x0 > g.x1 || g.y0 > g.y1) return;
    if (job.emptyTilesClear) {
        // No triangle reaches the tile: its pixels are what clear cells resolve to.
        bool empty = true;
        if (job.lists) {
            const auto tile = static_cast<size_t>(index);
            for (const Part& part : job.lists->parts) empty = empty && part.binStart[tile] == part.binStart[tile + 1];
        } else empty = job.bins[static_cast<size_t>(index)].empty();
        if (empty) {
            const int ox0 = tx * E / ss, ox1 = std::min((tx + 1) * E / ss, fr.width) - 1;
            const int oy0 = ty * E / ss, oy1 = std::min((ty + 1) * E / ss, fr.height) - 1;
            // Written past the cache, as the resolve writes.
            const bool stream = reinterpret_cast<uintptr_t>(in.colour) % 16 == 0;
            for (int py = oy0; py <= oy1 && ox0 <= ox1; ++py) {
                float* out = in.colour +
                             4 * (static_cast<size_t>(py) * static_cast<size_t>(fr.width) + static_cast<size_t>(ox0));
                if (!stream) {
                    std::fill_n(out, 4 * static_cast<size_t>(ox1 - ox0 + 1), 0.0f);
                    continue;
                }
                for (int px = ox0; px <= ox1; ++px, out += 4) _mm_stream_ps(out, _mm_setzero_ps());
            }
            if (stream) _mm_sfence();
            return;
        }
    }
    const size_t cells = static_cast<size_t>(g.width()) * static_cast<size_t>(g.y1 - g.y0 + 1);
    const std::array<int, 8> off = sampleOffsets(ss);

    TileScratch& s = scratch();
    s.hits.assign(cells, SampleHit{});
    s.colour.resize(cells);
    s.blending.clear();

    // With several samples a pixel, a cell's own weights are read only where
    // the shared shading falls back to them (every distinct triangle of a
    // pixel gets a shared shading while there are at most kMaxSharedTris
    // cells): they are worked out there, not for every sample drawn.
    // Alpha masks, unshared shading and traces read them as drawn.
    const bool cellWeightsLater =
        ss > 1 && ss * ss <= kMaxSharedTris && !sw.debugNoShare && !(sw.debugPixelX >= 0 && sw.debugPixelY >= 0);

    // Opaque triangles into the depth buffer; blending ones wait for the
    // fragments. Every so often the tile's farthest depth is taken: once every
    // cell is covered, a triangle whose nearest point lies behind it cannot
    // show anywhere in the tile and is passed over.
    const size_t checkEvery = std::max<size_t>(32, cells / 16);
    size_t sinceCheck = 0;
    double farthest = kEmptyDepth;
    const auto draw = [&](uint32_t ti) {
        const RTri& t = in.tris[ti];
        if (fr.materials[t.mat].transparent) {
            s.blending.push_back(ti);
            return;
        }
        const double factor = t.flipped ? kBackFaceFactor : 1.0;
        if (farthest < kEmptyDepth) {
            // The key -(1/w) is linear over the triangle, so its least value
            // is at a vertex; the margin covers the rounding of its plane.
            const double nearest =
                -static_cast<double>(std::max({t.invW[0], t.invW[1], t.invW[2]})) * (1 + kDepthMargin) * factor;
            if (nearest >= farthest) return;
        }
        if (++sinceCheck == checkEvery) {
            sinceCheck = 0;
            farthest = -kEmptyDepth;
            for (const SampleHit& h : s.hits) farthest = std::max(farthest, h.depth);
        }
        const GMat& material = fr.materials[t.mat];
        const bool masked = material.material.alphaMode == 1 && material.baseColorMap;
        if (cellWeightsLater && !masked) {
            forEachSample(t, g, off, ss, [&](int x, int y, double key, const auto&) {
                key *= factor;
                SampleHit& h = s.hits[g.at(x, y)];
                if (key < h.depth) h = {key, ti, 0, 0};
            });
            return;
        }
        forEachSample(t, g, off, ss, [&](int x, int y, double key, const auto& weights) {
            key *= factor;
            SampleHit& h = s.hits[g.at(x, y)];
            if (!(key < h.depth)) return;
            const auto [b1, b2] = weights();
            if (masked && !passesAlphaMask(fr, t, b1, b2)) return;
            h = {key, ti, b1, b2};
        });
    };
    if (job.lists) {
        // The set-up's lists: each part's entries for this tile, in order.
        const SetupTileLists& lists = *job.lists;
        const auto tile = static_cast<size_t>(index);
        for (size_t p = 0; p < lists.parts.size(); ++p) {
            const Part& part = lists.parts[p];
            const uint32_t first = lists.first[p];
            for (uint32_t k = part.binStart[tile]; k < part.binStart[tile + 1]; ++k) draw(first + part.binList[k]);
        }
    } else
        for (uint32_t ti : job.bins[static_cast<size_t>(index)]) draw(ti);

    // Shading: once per distinct triangle of an output pixel where it can.
    // The points to shade are listed first and shaded together, so the
    // shading can take several at once.
    const int px0 = g.x0 / ss, px1 = g.x1 / ss, py0 = g.y0 / ss, py1 = g.y1 / ss;
    s.cellShade.resize(cells);
    size_t requestCount = 0;
    const int tracedX = sw.debugPixelX, tracedY = sw.debugPixelY;
    const bool tracing = tracedX >= 0 && tracedY >= 0 && tracedX * ss >= tx * E && tracedX * ss < tx * E + E &&
                         tracedY * ss >= ty * E && tracedY * ss < ty * E + E;
    if (tracing) s.cellShared.assign(cells, 0);
    // A pixel reads only the first count entries it wrote: cleared once a
    // tile, not once a pixel.
    std::array<uint32_t, kMaxSharedTris> ids{};
    std::array<size_t, kMaxSharedTris> nearest{};
    std::array<float, kMaxSharedTris> dist{};
    // The usual case: shaded colours and clear cells only.
    const bool showBackground = in.environment.enabled && in.environment.showBackground;
    const float opacity = fr.objectOpacity;
    const bool plainColours = !showBackground && !(opacity < 1);
    // One sample a pixel sits at the pixel's centre: its own weights are the
    // shared shading's point. In the usual case the shading writes straight
    // into the cells' colours. (The lists only grow, so a warm thread does
    // not fill them again.)
    const bool shadeIntoCells = ss == 1 && plainColours;
    if (ss == 1) {
        if (s.requests.size() < cells) s.requests.resize(cells);
        if (s.requestCell.size() < cells) s.requestCell.resize(cells);
        uint32_t n = 0;
        for (size_t c = 0; c < cells; ++c) {
            const SampleHit& h = s.hits[c];
            if (h.tri == kNoTri) {
                s.cellShade[c] = kNoTri;
                if (shadeIntoCells) s.colour[c] = {};
                continue;
            }
            s.cellShade[c] = n;
            s.requestCell[n] = static_cast<uint32_t>(c);
            s.requests[n++] = {h.tri, h.b1, h.b2};
        }
        requestCount = n;
    } else s.requests.clear();
    for (int py = py0; py <= py1 && ss > 1; ++py)
        for (int px = px0; px <= px1; ++px) {
            const int cx0 = std::max(px * ss, g.x0), cx1 = std::min(px * ss + ss - 1, g.x1);
            const int cy0 = std::max(py * ss, g.y0), cy1 = std::min(py * ss + ss - 1, g.y1);
            const float centreX = static_cast<float>(px * ss) + 0.5f * static_cast<float>(ss);
            const float centreY = static_cast<float>(py * ss) + 0.5f * static_cast<float>(ss);
            int count = 0;
            // 2 x 2 cells of one triangle (the usual pixel): the search below
            // finds that triangle alone, nearest at the first cell, since all
            // four cells lie half a cell from the centre in x and in y.
            const size_t corner = g.at(cx0, cy0);
            const uint32_t cornerTri = s.hits[corner].tri;
            const bool oneTriangle = ss == 2 && !sw.debugNoShare && cx1 == cx0 + 1 && cy1 == cy0 + 1 &&
                                     cornerTri != kNoTri && s.hits[corner + 1].tri == cornerTri &&
                                     s.hits[g.at(cx0, cy1)].tri == cornerTri && s.hits[g.at(cx1, cy1)].tri == cornerTri;
            if (oneTriangle) {
                ids[0] = cornerTri;
                nearest[0] = corner;
                count = 1;
            } else if (!sw.debugNoShare)
                for (int y = cy0; y <= cy1; ++y)
                    for (int x = cx0; x <= cx1; ++x) {
                        const size_t c = g.at(x, y);
                        const uint32_t ti = s.hits[c].tri;
                        if (ti == kNoTri) continue;
                        const float dx = static_cast<float>(x) + 0.5f - centreX,
                                    dy = static_cast<float>(y) + 0.5f - centreY;
                        const float d = dx * dx + dy * dy;
                        int k = 0;
                        while (k < count && ids[static_cast<size_t>(k)] != ti) ++k;
                        if (k < count) {
                            if (d < dist[static_cast<size_t>(k)]) {
                                dist[static_cast<size_t>(k)] = d;
                                nearest[static_cast<size_t>(k)] = c;
                            }
                        } else if (count < kMaxSharedTris) {
                            ids[static_cast<size_t>(count)] = ti;
                            dist[static_cast<size_t>(count)] = d;
                            nearest[static_cast<size_t>(count)] = c;
                            ++count;
                        }
                    }
            const auto first = static_cast<uint32_t>(s.requests.size());
            for (int k = 0; k < count; ++k) {
                const size_t kk = static_cast<size_t>(k);
                const size_t at = nearest[kk];
                const RTri& t = in.tris[ids[kk]];
                const auto [b1, b2] = sharedWeights(t, centreX, centreY, [&] {
                    if (!cellWeightsLater) return std::pair<float, float>{s.hits[at].b1, s.hits[at].b2};
                    const auto w = static_cast<size_t>(g.width());
                    return cellWeights(t, g.x0 + static_cast<int>(at % w), g.y0 + static_cast<int>(at / w), ss, off);
                });
                s.requests.push_back({ids[kk], b1, b2});
            }
            if (oneTriangle) {
                for (const size_t c : {corner, corner + 1, g.at(cx0, cy1), g.at(cx1, cy1)}) {
                    s.cellShade[c] = first;
                    if (tracing) s.cellShared[c] = 1;
                }
                continue;
            }
            for (int y = cy0; y <= cy1; ++y)
                for (int x = cx0; x <= cx1; ++x) {
                    const size_t c = g.at(x, y);
                    const SampleHit& h = s.hits[c];
                    if (h.tri == kNoTri) {
                        s.cellShade[c] = kNoTri;
                        continue;
                    }
                    int k = 0;
                    while (k < count && ids[static_cast<size_t>(k)] != h.tri) ++k;
                    if (tracing) s.cellShared[c] = k < count ? 1 : 0;
                    if (k < count) s.cellShade[c] = first + static_cast<uint32_t>(k);
                    else {
                        s.cellShade[c] = static_cast<uint32_t>(s.requests.size());
                        s.requests.push_back({h.tri, h.b1, h.b2});
                    }
                }
        }
    if (ss > 1) requestCount = s.requests.size();
    const std::span<const ShadeRequest> requests(s.requests.data(), requestCount);
    // Nothing blends over those colours and the picture is not kept linear:
    // the shading applies the display transform as it writes them.
    const bool displayInShading = plainColours && s.blending.empty() && !in.depthOfField && !tracing;
    if (shadeIntoCells)
        shadeHits(fr, in.tris, requests, s.colour.data(), 0, s.requestCell.data(),
                  displayInShading ? &in.settings : nullptr);
    else {
        if (s.shaded.size() < requestCount) s.shaded.resize(requestCount);
        // Several cells mostly share one shading: each is displayed once.
        shadeHits(fr, in.tris, requests, s.shaded.data(), 0, nullptr, displayInShading ? &in.settings : nullptr);
    }

    // The shaded colours, the background behind empty cells and the frame's
    // overall opacity.
    if (shadeIntoCells) {
        // Written already.
    } else if (plainColours) {
        const vec4 clearCell = displayInShading ? job.clearShown : vec4{};
        for (size_t c = 0; c < cells; ++c) {
            const uint32_t at = s.cellShade[c];
            s.colour[c] = at == kNoTri ? clearCell : s.shaded[at];
        }
    } else
        for (int y = g.y0; y <= g.y1; ++y)
            for (int x = g.x0; x <= g.x1; ++x) {
                const size_t c = g.at(x, y);
                vec4& col = s.colour[c];
                if (s.cellShade[c] == kNoTri) {
                    if (showBackground) {
                        const vec3 b = backgroundAt(in, x, y);
                        col = {b.x, b.y, b.z, 1};
                    } else col = {};
                    continue;
                }
                col = s.shaded[s.cellShade[c]];
                if (opacity < 1) {
                    col = scale(col, opacity);
                    if (showBackground) {
                        const vec3 b = backgroundAt(in, x, y);
                        const float k = 1 - col.w;
                        col = {col.x + b.x * k, col.y + b.y * k, col.z + b.z * k, 1};
                    }
                }
            }

    // The cells of a traced pixel, as shaded.
    if (tracing)
        for (int y = std::max(tracedY * ss, g.y0); y <= std::min(tracedY * ss + ss - 1, g.y1); ++y)
            for (int x = std::max(tracedX * ss, g.x0); x <= std::min(tracedX * ss + ss - 1, g.x1); ++x) {
                const size_t c = g.at(x, y);
                const SampleHit& h = s.hits[c];
                if (h.tri == kNoTri) traceCell(tracedX, tracedY, x, y, fr, nullptr, h, false, {});
                else
                    traceCell(tracedX, tracedY, x, y, fr, &in.tris[h.tri], h, s.cellShared[c] != 0,
                              shadeIntoCells ? s.colour[c] : s.shaded[s.cellShade[c]]);
            }

    // Blended surfaces through the per-sample fragment lists.
    const bool wantBlendDepth = in.wantDepth && in.depth;
    if (job.hasBloom) s.bloom.assign(cells, vec4{});
    if (wantBlendDepth) s.blendDepth.assign(cells, 0.0);
    if (!s.blending.empty()) {
        s.frags.resize(cells * kMaxFragments);
        s.fragCount.assign(cells, 0);
        for (uint32_t ti : s.blending) {
            const RTri& t = in.tris[ti];
            const GMat& m = fr.materials[t.mat];
            const bool fading = m.material.fade;
            forEachSample(t, g, off, ss, [&](int x, int y, double key, const auto& weights) {
                const size_t c = g.at(x, y);
                if (!(key < s.hits[c].depth)) return;
                const auto [b1, b2] = weights();
                vec4 col = shadeHit(fr, t, b1, b2);
                if (!(col.w > kMinFragmentAlpha)) return;
                if (opacity < 1) col = scale(col, opacity);
                Frag f{key, col, fading ? m.objectId : -1, fading ? m.objectIndex : -1, col.w, m.glowGroup};
                insertFragment(&s.frags[c * kMaxFragments], s.fragCount[c], f);
            });
        }
        for (size_t c = 0; c < cells; ++c) {
            const uint8_t n = s.fragCount[c];
            if (n == 0) continue;
            Frag* list = &s.frags[c * kMaxFragments];
            if (wantBlendDepth) {
                double d = 0;
                for (int i = 0; i < n; ++i)
                    if (list[i].color.w >= 0.5f && (d == 0 || list[i].depth < d)) d = list[i].depth;
                s.blendDepth[c] = d;
            }
            compositeFragments(list, n, s.colour[c], job.hasBloom ? &s.bloom[c] : nullptr);
        }
    }

    // Display transform per sample, unless the depth-of-field passes still
    // need linear light. Cells of one shared shading hold the same colour,
    // so a cell equal to the one before it (bit for bit) takes that one's result.
    if (!in.depthOfField && !displayInShading) displayPremultiplied(s.colour, in.settings);

    // The output pixels this tile owns: whole footprints lie inside its region.
    const int ox0 = tx * E / ss, ox1 = std::min((tx + 1) * E / ss, fr.width) - 1;
    const int oy0 = ty * E / ss, oy1 = std::min((ty + 1) * E / ss, fr.height) - 1;
    const int taps = ss + 2 * r;
    const float s2 = static_cast<float>(ss * ss);
    // Without a depth picture the filter runs in two passes: along each cell
    // row for every output column, then down the columns.
    const bool separable = !in.depth;
    const int outW = std::max(ox1 - ox0 + 1, 0);
    // The taps of the filter that weigh anything, and their sum in tap order:
    // a footprint that lies wholly inside the region adds exactly these.
    std::array<int, 64> tapAt{};
    std::array<float, 64> tapW{};
    int live = 0;
    float liveSum = 0;
    for (int i = 0; i < taps && live < static_cast<int>(tapAt.size()); ++i)
        if (const float w = job.weights[static_cast<size_t>(i)]; w > 0) {
            tapAt[static_cast<size_t>(live)] = i;
            tapW[static_cast<size_t>(live)] = w;
            liveSum += w;
            ++live;
        }
    const bool liveTaps = live > 0 && live < static_cast<int>(tapAt.size());
    const bool streamOut = reinterpret_cast<uintptr_t>(in.colour) % 16 == 0;
    // What a whole footprint's weights add up to, in the order the second
    // pass adds them, and its inverse.
    float wholeSum = 0;
    for (int k = 0; k < live; ++k) wholeSum += tapW[static_cast<size_t>(k)] * liveSum;
    const float wholeScale = 1 / wholeSum;
    // The output columns and rows whose footprints lie inside the region.
    const auto inside = [&](int first, int lo, int hi) {
        return liveTaps && first + tapAt[0] >= lo && first + tapAt[static_cast<size_t>(live - 1)] <= hi;
    };
    int wholeFirst = ox0, wholeLast = ox1;
    while (wholeFirst <= ox1 && !inside(wholeFirst * ss - r, g.x0, g.x1)) ++wholeFirst;
    while (wholeLast >= wholeFirst && !inside(wholeLast * ss - r, g.x0, g.x1)) --wholeLast;
    if (separable) {
        const size_t rows = static_cast<size_t>(g.y1 - g.y0 + 1);
        s.rowColour.resize(rows * static_cast<size_t>(outW));
        s.rowWeight.resize(rows * static_cast<size_t>(outW));
        // Only the rows the second pass reads.
        const int rowFirst = liveTaps ? std::max(g.y0, oy0 * ss - r + tapAt[0]) : g.y0;
        const int rowLast = liveTaps ? std::min(g.y1, oy1 * ss - r + tapAt[static_cast<size_t>(live - 1)]) : g.y1;
        for (int y = rowFirst; y <= rowLast; ++y) {
            // The columns whose footprints lie inside the region, tap by tap.
            const size_t rowAt = static_cast<size_t>(y - g.y0) * static_cast<size_t>(outW);
            if (wholeFirst <= wholeLast) {
                vec4* dst = &s.rowColour[rowAt + static_cast<size_t>(wholeFirst - ox0)];
                const int n = wholeLast - wholeFirst + 1;
                // Each column's taps summed in a register, in tap order.
                const vec4* src = &s.colour[g.at(wholeFirst * ss - r + tapAt[0], y)];
                withTapCount(live, [&](auto count) {
                    filterRowRun<decltype(count)::value>(src, ss, tapAt, tapW, live, dst, n);
                });
                std::fill_n(&s.rowWeight[rowAt + static_cast<size_t>(wholeFirst - ox0)], n, liveSum);
            }
            for (int px = ox0; px <= ox1; ++px) {
                if (px == wholeFirst && wholeFirst <= wholeLast) px = wholeLast + 1;
                if (px > ox1) break;
                const size_t h = rowAt + static_cast<size_t>(px - ox0);
                const int first = px * ss - r;
                vec4 acc{};
                float wsum = 0;
                for (int i = 0; i < taps; ++i) {
                    const int x = first + i;
                    const float w = job.weights[static_cast<size_t>(i)];
                    if (x < g.x0 || x > g.x1 || !(w > 0)) continue;
                    const vec4& col = s.colour[g.at(x, y)];
                    acc = {acc.x + w * col.x, acc.y + w * col.y, acc.z + w * col.z, acc.w + w * col.w};
                    wsum += w;
                }
                s.rowColour[h] = acc;
                s.rowWeight[h] = wsum;
            }
        }
    }
    std::array<const vec4*, 64> tapRow{};
    std::array<const float*, 64> tapRowWeight{};
    for (int py = oy0; py <= oy1; ++py) {
        const int firstRow = py * ss - r;
        // A row whose footprints lie inside the region in y: the second pass
        // reads the live taps' rows only; columns inside in x as well sum
        // their weights to wholeSum.
        const bool wholeRow = separable && inside(firstRow, g.y0, g.y1);
        if (wholeRow)
            for (int k = 0; k < live; ++k) {
                const size_t rowAt =
                    static_cast<size_t>(firstRow + tapAt[static_cast<size_t>(k)] - g.y0) * static_cast<size_t>(outW);
                tapRow[static_cast<size_t>(k)] = &s.rowColour[rowAt];
                tapRowWeight[static_cast<size_t>(k)] = &s.rowWeight[rowAt];
            }
        // Without glow, the columns inside in x as well run apart, straight
        // into the picture.
        const bool wholeRun = wholeRow && !job.hasBloom && wholeFirst <= wholeLast;
        if (wholeRun) {
            float* out = in.colour + 4 * (static_cast<size_t>(py) * static_cast<size_t>(fr.width) +
                                          static_cast<size_t>(wholeFirst));
            withTapCount(live, [&](auto count) {
                resolveRun<decltype(count)::value>(tapRow, tapW, live, static_cast<size_t>(wholeFirst - ox0),
                                                   static_cast<size_t>(wholeLast - ox0), wholeScale, out, streamOut);
            });
        }
        for (int px = ox0; px <= ox1; ++px) {
            if (wholeRun && px == wholeFirst) px = wholeLast + 1;
            if (px > ox1) break;
            const size_t o = static_cast<size_t>(py) * static_cast<size_t>(fr.width) + static_cast<size_t>(px);
            // Resolve through the filter.
            vec4 acc{};
            float wsum = 0;
            float nearestW = 1e30f;
            bool whole = false;  // the footprint lies inside the region: the weights sum to wholeSum
            if (wholeRow) {
                whole = px >= wholeFirst && px <= wholeLast;
                const auto j = static_cast<size_t>(px - ox0);
                v4 sum{};
                for (int k = 0; k < live; ++k)
                    sum = sum + tapW[static_cast<size_t>(k)] * load(tapRow[static_cast<size_t>(k)][j]);
                store(acc, sum);
                if (!whole)
                    for (int k = 0; k < live; ++k)
                        wsum += tapW[static_cast<size_t>(k)] * tapRowWeight[static_cast<size_t>(k)][j];
            } else
                for (int j = 0; j < taps && separable; ++j) {
                    const int y = firstRow + j;
                    const float wy = job.weights[static_cast<size_t>(j)];
                    if (y < g.y0 || y > g.y1 || !(wy > 0)) continue;
                    const size_t h =
                        static_cast<size_t>(y - g.y0) * static_cast<size_t>(outW) + static_cast<size_t>(px - ox0);
                    const vec4& row = s.rowColour[h];
                    acc = {acc.x + wy * row.x, acc.y + wy * row.y, acc.z + wy * row.z, acc.w + wy * row.w};
                    wsum += wy * s.rowWeight[h];
                }
            for (int j = 0; j < taps && !separable; ++j) {
                const int y = py * ss - r + j;
                const float wy = job.weights[static_cast<size_t>(j)];
                if (y < g.y0 || y > g.y1 || !(wy > 0)) continue;
                for (int i = 0; i < taps; ++i) {
                    const int x = px * ss - r + i;
                    const float w = job.weights[static_cast<size_t>(i)] * wy;
                    if (x < g.x0 || x > g.x1 || !(w > 0)) continue;
                    const size_t c = g.at(x, y);
                    const vec4& col = s.colour[c];
                    acc = {acc.x + w * col.x, acc.y + w * col.y, acc.z + w * col.z, acc.w + w * col.w};
                    wsum += w;
                    if (in.depth) {
                        if (s.hits[c].tri != kNoTri)
                            nearestW = std::min(nearestW, static_cast<float>(-1 / s.hits[c].depth));
                        if (wantBlendDepth && !in.depthOfField && s.blendDepth[c] != 0)
                            nearestW = std::min(nearestW, static_cast<float>(-1 / s.blendDepth[c]));
                    }
                }
            }
            float* out = in.colour + 4 * o;
            const v4 resolved = whole ? load(acc) * wholeScale : (wsum > 0 ? load(acc) * (1 / wsum) : v4{});
            // Written past the cache: nothing reads the picture again in this tile.
            if (streamOut) _mm_stream_ps(out, resolved);
            else std::memcpy(out, &resolved, sizeof resolved);
            if (in.depth) in.depth[o] = nearestW;

            // The glow source over the pixel's own cells.
            if (!job.hasBloom) continue;
            vec3 linear{}, display{};
            float best = -1;
            int id = 0;
            bool found = false;
            for (int y = py * ss; y < py * ss + ss; ++y)
                for (int x = px * ss; x < px * ss + ss; ++x) {
                    if (!g.contains(x, y)) continue;
                    const size_t c = g.at(x, y);
                    const vec4& b = s.bloom[c];
                    if (b.w > 0) {
                        linear = linear + vec3{b.x, b.y, b.z};
                        found = true;
                        if (b.x + b.y + b.z > best) {
                            best = b.x + b.y + b.z;
                            id = static_cast<int>(b.w);
                        }
                    }
                    const SampleHit& h = s.hits[c];
                    if (h.tri == kNoTri) continue;
                    const GMat& m = fr.materials[in.tris[h.tri].mat];
                    if (m.glowGroup < 0) continue;
                    const vec4& col = s.colour[c];
                    const vec3 add = vec3{col.x, col.y, col.z} * m.material.glowIntensity;
                    if (in.depthOfField) linear = linear + add;
                    else display = display + add;
                    found = true;
                    if (add.x + add.y + add.z > best) {
                        best = add.x + add.y + add.z;
                        id = m.glowGroup + 1;
                    }
                }
            float* bo = in.bloom + 4 * o;
            if (!found) continue;
            if (in.depthOfField) display = display + linear;
            else {
                const RenderSettings& st = in.settings;
                const vec3 l = linear * (st.exposure / s2);
                display = display + vec3{displayChannel(l.x, 1, st.toneMap, st.encoding),
                                         displayChannel(l.y, 1, st.toneMap, st.encoding),
                                         displayChannel(l.z, 1, st.toneMap, st.encoding)} *
                                        s2;
            }
            bo[0] = display.x / s2;
            bo[1] = display.y / s2;
            bo[2] = display.z / s2;
            bo[3] = static_cast<float>(id);
        }
    }
    if (streamOut) _mm_sfence();
}

bool rasterTiles(const TileFrame& in) {
    TileJob job = prepareTiles(in);
    const Frame& f = *in.frame;
    const size_t pixels = static_cast<size_t>(f.width) * static_cast<size_t>(f.height);
    // The tiles write every colour and depth pixel they own; the glow only where there is some.
    if (in.bloom) std::fill(in.bloom, in.bloom + 4 * pixels, 0.0f);
    std::atomic<bool> cancelled{false};
    job.cancelled = &cancelled;
    oxle::base::parallelFor({0, static_cast<int64_t>(job.tilesX) * job.tilesY}, 1, [&](oxle::base::IndexRange r) {
        for (int64_t i = r.begin; i < r.end; ++i) rasterTile(job, static_cast<int>(i));
    });
    if (!cancelled.load()) return true;
    std::fill(in.colour, in.colour + 4 * pixels, 0.0f);
    if (in.depth) std::fill(in.depth, in.depth + pixels, 1e30f);
    return false;
}

}  // namespace ox3d
