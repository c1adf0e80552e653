/*
 * Averages a layer's texels along a path centred on each texel, evenly or, when stylized, with a
 * bell-shaped weight on display-encoded values. LineBlur::encode turns a LinePath into a uniform
 * record and picks the route: one dispatch through lineBlurTexel, or two through splitTexel for
 * long paths without a map. On the second route stage 0 stores averages of short pieces in a
 * pooled texture and stage 1 gathers them at evenly spaced points, so the dispatches must keep
 * that order. Both routes size their sampling with tapCount, which bounds the work per texel.
 */
#include "effects/line_blur.h"

#include <algorithm>
#include <cmath>

#include "effects/blur_shared.h"
#include "effects/prelude.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

// The single pass: one invocation per texel, the map scaling its path.
constexpr KernelSignature kLineKernel{"blur-line",
                                      {16, 16, 1},
                                      "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
                                      "2 P: uniform LineBlurParams, 3 map: texture_2d<f32>"};

// Either stage of the two passes, one invocation per texel: stage 0 reads
// the layer from src and writes the pieces, stage 1 reads the pieces from
// src (and the layer where a piece lies outside them).
constexpr KernelSignature kSplitKernel{"blur-line-split",
                                       {16, 16, 1},
                                       "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
                                       "2 P: uniform SplitParams, 3 layer: texture_2d<f32>"};

// Rows grow downwards, so a positive b turns v clockwise on screen: a quarter turn takes (1, 0) to
// (0, 1), below the centre.
inline Float4 rotate(Float4 v, float b) {
    const float c = std::cos(b), s = std::sin(b);
    return {v.x * c - v.y * s, v.x * s + v.y * c, 0, 0};
}

// Premultiplying again after the encoding makes a tap count by its alpha, so a transparent tap
// adds no colour to a sum.
inline Float4 displayPremul(Float4 tap) {
    const Float4 d = toDisplay(tap);
    return {d.x * d.w, d.y * d.w, d.z * d.w, d.w};
}

// Straight display colour of a sum of premultiplied display taps, back to
// linear premultiplied, with the alpha a.
inline Float4 fromDisplaySum(Float4 sum, float a) {
    // The tap weights cancel in the division by sum.w; only the alpha needs the weight total,
    // which callers divide out beforehand. An opaque 0.8 and a transparent tap of equal weight
    // give colour 0.8 at alpha 0.5, not a darkened 0.4.
    const Float4 straight = sum.w > 1e-6f ? Float4{sum.x / sum.w, sum.y / sum.w, sum.z / sum.w, a} : Float4{0, 0, 0, a};
    return fromDisplay(straight);
}

constexpr int kMaxLineTaps = 512;

// Taps along a path reaching that far: one a texel and one more, at most
// 512; a reach that is not a number takes one tap.
inline int tapCount(float reach) {
    // The negated comparison also catches NaN, which must not reach the integer cast below.
    if (!(reach < float(kMaxLineTaps))) return std::isnan(reach) ? 1 : kMaxLineTaps;
    // A reach of 0 gives 1 tap and 2.3 gives 4. Past the cap the taps spread out: a path of 2000
    // texels is sampled about every 3.9 texels.
    return std::clamp(static_cast<int>(std::ceil(reach)) + 1, 1, kMaxLineTaps);
}

void runLine(const gpu::Workgroup& wg) {
    const gpu::Texture& src = wg.texture(0);
    const gpu::Texture& dst = wg.texture(1);
    const LineBlurParams& P = *wg.buffer<const LineBlurParams>(2);
    const TexelView in(src), out(dst), map(wg.texture(3));
    storeEachTexel(wg, out, [&](std::int64_t x, std::int64_t y) { return lineBlurTexel(P, in, map, x, y); });
}

// The average of the layer along 1 / parts of the path around q.
Float4 splitPiece(const SplitParams& P, const TexelView& layer, float qx, float qy) {
    const bool spin = P.mode == 1, stylized = P.stylized == 1;
    const float relX = qx - P.cx, relY = qy - P.cy;
    const float reach = spin ? std::hypot(relX, relY) * std::abs(P.angle) / P.parts : P.length / P.parts;
    const int n = tapCount(reach);
    // Stylized pieces are stored display-encoded and premultiplied, so stage 1 can sum them as
    // they are and convert back once at its end.
    const auto prep = [&](Float4 tap) { return stylized ? displayPremul(tap) : tap; };
    if (n == 1) return prep(layer.sampleEdge(qx, qy, P.edge));
    const float span = 1.0f / P.parts;
    const float step = span / static_cast<float>(n - 1);
    Float4 sum{};
    if (spin) {
        Float4 v = rotate({relX, relY, 0, 0}, -span / 2 * P.angle);
        // One sine and cosine serve the whole loop: v starts half a piece back and turns by the
        // same small step after each tap.
        const float c = std::cos(step * P.angle), s = std::sin(step * P.angle);
        for (int i = 0; i < n; ++i) {
            sum = sum + prep(layer.sampleEdge(P.cx + v.x, P.cy + v.y, P.edge));
            v = {v.x * c - v.y * s, v.x * s + v.y * c, 0, 0};
        }
    } else {
        for (int i = 0; i < n; ++i) {
            const float d = (static_cast<float>(i) * step - span / 2) * P.length;
            sum = sum + prep(layer.sampleEdge(qx + P.dirX * d, qy + P.dirY * d, P.edge));
        }
    }
    return sum * (1.0f / static_cast<float>(n));
}

// Reads the stored pieces bilinearly. Texel centres lie at +0.5, so qx = 10.75 blends columns 10
// and 11 with ax = 0.25.
Float4 splitPieceAt(const SplitParams& P, const TexelView& pieces, const TexelView& layer, float qx, float qy) {
    const std::int64_t w = pieces.w, h = pieces.h;
    const float fx = qx - 0.5f, fy = qy - 0.5f;
    const float flx = std::floor(fx), fly = std::floor(fy);
    const auto bx = static_cast<std::int64_t>(flx), by = static_cast<std::int64_t>(fly);
    // Without all four neighbours the piece is averaged from the layer itself, since a piece
    // centred outside the frame can still reach into it.
    if (bx < 0 || by < 0 || bx + 1 >= w || by + 1 >= h) {
        if (P.edge == EDGE_TRANSPARENT) {
            const float half = P.mode == 1 ? 0.5f * std::hypot(qx - P.cx, qy - P.cy) * std::abs(P.angle) / P.parts
                                           : 0.5f * P.length / P.parts;
            const float out =
                std::max(std::max(-qx, qx - static_cast<float>(w)), std::max(-qy, qy - static_cast<float>(h)));
            // A piece centred farther out than its half length, plus a texel for the bilinear
            // footprint, cannot touch the layer: with w = 100, qx = 110 and half = 5, out is 10
            // and exceeds 6.
            if (out > half + 1) return {};
        }
        return splitPiece(P, layer, qx, qy);
    }
    const float ax = fx - flx, ay = fy - fly;
    // Inside on both axes: tested above.
    const Float4 a = pieces.texels(by)[bx], b = pieces.texels(by)[bx + 1];
    const Float4 c = pieces.texels(by + 1)[bx], d = pieces.texels(by + 1)[bx + 1];
    const Float4 top = a + (b - a) * ax, bottom = c + (d - c) * ax;
    return top + (bottom - top) * ay;
}

Float4 splitTexel(const SplitParams& P, const TexelView& pieces, const TexelView& layer, std::int64_t x,
                  std::int64_t y) {
    const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
    if (P.stage == 0) return splitPiece(P, layer, cx, cy);
    const int parts = static_cast<int>(P.parts);
    const bool spin = P.mode == 1, stylized = P.stylized == 1;
    // v starts at the centre of the first piece and is then advanced by angle / parts, so this
    // start must match t at j = 0. With 10 parts t runs from -0.45 to 0.45 in steps of 0.1.
    Float4 v = rotate({cx - P.cx, cy - P.cy, 0, 0}, (-0.5f + 0.5f / P.parts) * P.angle);
    const float pc = std::cos(P.angle / P.parts), ps = std::sin(P.angle / P.parts);
    Float4 sum{};
    float wsum = 0;
    for (int j = 0; j < parts; ++j) {
        const float t = -0.5f + (static_cast<float>(j) + 0.5f) / P.parts;
        float qx = cx + P.dirX * t * P.length, qy = cy + P.dirY * t * P.length;
        if (spin) {
            qx = P.cx + v.x;
            qy = P.cy + v.y;
            v = {v.x * pc - v.y * ps, v.x * ps + v.y * pc, 0, 0};
        }
        const float w = stylized ? std::exp(-t * t / (2 * P.sigma * P.sigma)) : 1.0f;
        sum = sum + splitPieceAt(P, pieces, layer, qx, qy) * w;
        wsum += w;
    }
    if (!stylized) return sum * (1.0f / wsum);
    return fromDisplaySum(sum, sum.w / wsum);
}

void runSplit(const gpu::Workgroup& wg) {
    const gpu::Texture& src = wg.texture(0);
    const gpu::Texture& dst = wg.texture(1);
    const SplitParams& P = *wg.buffer<const SplitParams>(2);
    const TexelView in(src), out(dst), layer(wg.texture(3));
    storeEachTexel(wg, out, [&](std::int64_t x, std::int64_t y) { return splitTexel(P, in, layer, x, y); });
}

// A template because both records share these field names but not a type. The fields only one of
// them has, such as hasMap or parts, are left to encode.
template <class Record>
void setPath(Record& r, const LinePath& p) {
    r.mode = p.spin ? 1 : 0;
    r.edge = p.repeat ? 1 : 0;
    r.stylized = p.stylized ? 1 : 0;
    r.length = static_cast<float>(p.length);
    r.dirX = static_cast<float>(std::sin(p.theta));  // 0 degrees points up, rows grow downwards
    r.dirY = static_cast<float>(-std::cos(p.theta));
    r.angle = static_cast<float>(p.angle);
    r.cx = static_cast<float>(p.cx);
    r.cy = static_cast<float>(p.cy);
}

}  // namespace

LineBlur::LineBlur(gpu::Context& context)
    : ctx_(context), line_(kernel(context, kLineKernel, runLine)), split_(kernel(context, kSplitKernel, runSplit)) {}

void LineBlur::encode(gpu::CommandEncoder& encoder, TexturePool& pool, const LinePath& path, double reach, bool split,
                      const gpu::Texture& source, const gpu::Texture& destination, const gpu::Texture* map) {
    // Fills the kernel's map binding when there is no map; hasMap = 0 keeps lineBlurTexel from
    // reading it.
    if (!noMap_) noMap_ = gpu::createWorkTexture(ctx_, 1, 1, "blur-no-map");
    constexpr double kSplitFrom = 24;
    // A map changes the path length per texel, while stored pieces share one fraction of an
    // unscaled path, so a map forces the single pass. For a plain straight path of 400 texels the
    // split needs 21 taps and then 20 piece reads per texel instead of 401 taps.
    if (!map && split && reach >= kSplitFrom) {
        const int parts = linePieces(reach, path.stylized);
        // 0.0484 is the square of the single pass's spread of 0.22. An even piece already has the
        // variance (1 / parts)² / 12, which is taken off so that both passes together keep about
        // the same spread; 12 parts give a sigma near 0.219.
        const double sigma = std::sqrt(std::max(0.0484 - (1.0 / parts) * (1.0 / parts) / 12, 0.0001));
        SplitParams record;
        setPath(record, path);
        record.parts = static_cast<float>(parts);
        record.sigma = static_cast<float>(sigma);
        const gpu::Texture pieces =
            pool.get(kSlotPieces, static_cast<int>(source.width()), static_cast<int>(source.height()));
        record.stage = 0;
        dispatch(ctx_, encoder, split_, {source, pieces, uniform(ctx_, record), source}, groups16(source.width()),
                 groups16(source.height()));
        record.stage = 1;
        dispatch(ctx_, encoder, split_, {pieces, destination, uniform(ctx_, record), source}, groups16(source.width()),
                 groups16(source.height()));
        return;
    }
    LineBlurParams record;
    setPath(record, path);
    record.hasMap = map ? 1 : 0;
    dispatch(ctx_, encoder, line_, {source, destination, uniform(ctx_, record), map ? *map : noMap_},
             groups16(source.width()), groups16(source.height()));
}

// The square root balances the taps within a piece against the number of pieces: e = 100 gives 10
// plain pieces or 20 stylized ones. At e = 24 the stylized count rounds to 10 and is raised to 12.
int linePieces(double e, bool stylized) {
    constexpr int kMaxPieces = 64;
    const double p = std::round(stylized ? 2 * std::sqrt(e) : std::sqrt(e));
    return static_cast<int>(std::clamp(p, stylized ? 12.0 : 2.0, double{kMaxPieces}));
}

Float4 lineBlurTexel(const LineBlurParams& P, const TexelView& source, const TexelView& map, std::int64_t x,
                     std::int64_t y) {
    const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
    const float relX = cx - P.cx, relY = cy - P.cy;
    const float dist = std::hypot(relX, relY);
    float k = 1;
    if (P.hasMap == 1) k = std::clamp(luma709(srgbEncode(map.clamped(x, y))), 0.0f, 1.0f);
    const float len = P.length * k, a = P.angle * k, z = P.zoom * k;
    const float reach = P.mode == 1 ? dist * std::abs(a) : P.mode == 2 ? dist * z : len;
    const int n = tapCount(reach);
    // Covers paths the map shrinks to nothing: the texel passes through without filtering or a
    // display round trip, and n - 1 below cannot be 0.
    if (n == 1) return source.load(x, y);
    const bool stylized = P.stylized == 1;
    Float4 sum{};
    float wsum = 0;
    for (int i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n - 1) - 0.5f;
        float qx = cx + P.dirX * t * len, qy = cy + P.dirY * t * len;
        if (P.mode == 1) {
            const Float4 r = rotate({relX, relY, 0, 0}, t * a);
            qx = P.cx + r.x;
            qy = P.cy + r.y;
        } else if (P.mode == 2) {
            // The tap slides along the ray from the centre: z = 0.2 scales the offset from 0.9 to
            // 1.1, a path of dist * z texels.
            qx = P.cx + relX * (1 + t * z);
            qy = P.cy + relY * (1 + t * z);
        }
        const Float4 tap = source.sampleEdge(qx, qy, P.edge);
        if (stylized) {
            constexpr float kSpread = 0.22f;
            const float w = std::exp(-t * t / (2 * kSpread * kSpread));
            sum = sum + displayPremul(tap) * w;
            wsum += w;
        } else {
            sum = sum + tap;
        }
    }
    if (!stylized) return sum * (1.0f / static_cast<float>(n));
    return fromDisplaySum(sum, sum.w / wsum);
}

}  // namespace oxle::effects
