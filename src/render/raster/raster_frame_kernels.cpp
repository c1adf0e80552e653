/*
 * Runs the per-sample and per-pixel stages of a rasterised frame as workgroup kernels that share
 * buffers through binding slots. A band of supersamples first gets its nearest triangle,
 * barycentrics and depth, then a colour, then optionally a background and blended surfaces. The
 * resolve stage filters that band into pixels of the whole-frame output, while the emission stage
 * adds glow from the same samples. Frames with fading passes are composed from stored pass images,
 * and shadow maps are filled by a separate kernel with its own buffers. All coverage decisions go
 * through one integer edge test, so neighbouring triangles neither overlap nor leave gaps. The
 * order matters, because later stages read the triangle, colour and depth slots that earlier ones
 * wrote.
 */
#include "render/raster/raster_frame_kernels.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "gpu/kernel.h"
#include "render/raster/raster_kernels.h"
#include "render/raster/raster_shade.h"
#include "render/raster/raster_wgpu.h"

namespace oxle::render {

using namespace ox3d;

namespace {

// Stands for "nothing here" in depth buffers. It is finite and larger than usable depths, so a
// plain min() or less-than works without a special case.
constexpr float kNoSurface = 1e30f;
// Visibility keys are negative 1/w, so shrinking one makes it slightly farther. With 1/w of 0.5 a
// front face has key -0.5 and a back face about -0.49999994, so the front face wins where the two
// coincide.
constexpr float kBackFaceScale = 1.0f - 1e-7f;
constexpr float kMinFragmentAlpha = 0.002f;
constexpr float kMinLayerAlpha = 1e-5f;
// Fixed capacity per sample, so that no invocation allocates. When it is full, the farthest
// fragment gives way to a nearer one.
constexpr int kMaxFragments = 6;
// Fixed capacity per pixel. Unlike the fragments, layers are taken in pass order, and passes after
// the fourteenth contributing one are not read.
constexpr int kMaxLayers = 14;
// Must equal the tile size the shadow bins were built with, since a texel finds its bin by
// dividing by it.
constexpr std::int32_t kShadowTile = 64;
constexpr std::int32_t kMaxFilterTaps = 64;  // ss + 4 ss taps, for ss up to 12

float floatOf(std::int64_t v) {
    // Negating in unsigned arithmetic keeps the most negative value defined, where a signed
    // negation would overflow.
    const std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    // The two 32-bit halves are converted and rounded separately, so the last bit can differ from
    // a direct 64-bit cast.
    const float r = static_cast<float>(static_cast<std::uint32_t>(u >> 32)) * 4294967296.0f +
                    static_cast<float>(static_cast<std::uint32_t>(u));
    return v < 0 ? -r : r;
}

// Rounds to the nearest 1/256, ties away from zero: 1.5 becomes 384. The magnitude of v must stay
// below 2^23 for the result to fit 32 bits.
std::int32_t fixed8(float v) { return static_cast<std::int32_t>(std::lround(v * 256.0f)); }

std::int32_t Pi(const RasterFrame& f, int slot) { return static_cast<std::int32_t>(P(f, slot)); }

// The sample offsets of sample column x, row y in 1/256 sample.
std::array<std::int32_t, 2> sampleOffsets(std::int32_t x, std::int32_t y, std::int32_t ss) {
    // With one sample per pixel the sample stays at its centre.
    if (ss <= 1) return {0, 0};
    const float s = static_cast<float>(ss);
    const auto offsetOf = [&](std::int32_t i) {
        // For ss = 4 the indices 0 to 3 give -96, -32, 32 and 96, that is -3/8 to 3/8 of a sample.
        // The remainder repeats the pattern in each pixel.
        return static_cast<std::int32_t>(std::lround(((static_cast<float>(i % ss) + 0.5f) / s - 0.5f) * 256.0f));
    };
    // The row sets the x shift and the column sets the y shift. Swapping them spreads the samples:
    // at ss = 4 the 16 samples of a pixel fall on 16 different x and 16 different y positions, not
    // 4 of each.
    return {offsetOf(y), offsetOf(x)};
}

// Whether point (px, py) in 1/256 units can lie inside the triangle of these
// corners: within their bounds widened by a step, which the rounded corners
// never leave. Spares the exact test most of a tile's triangles.
bool nearBounds(const std::array<float, 3>& xs, const std::array<float, 3>& ys, std::int32_t px, std::int32_t py) {
    const float x = static_cast<float>(px) / 256.0f, y = static_cast<float>(py) / 256.0f, step = 1.0f / 256.0f;
    return x >= std::min({xs[0], xs[1], xs[2]}) - step && x <= std::max({xs[0], xs[1], xs[2]}) + step &&
           y >= std::min({ys[0], ys[1], ys[2]}) - step && y <= std::max({ys[0], ys[1], ys[2]}) + step;
}

// The exact edge test of corners xs, ys at (px, py), after the bounds.
bool insideCorners(const std::array<float, 3>& xs, const std::array<float, 3>& ys, std::int32_t px, std::int32_t py,
                   std::array<float, 3>& l) {
    // The cheap bounds test must come first to save the edge setup. l is written only when the
    // point is inside.
    return nearBounds(xs, ys, px, py) && edgeInside(edgeSetup(xs, ys), px, py, l);
}

// Record floats 0 to 2 hold the corner x values and 3 to 5 the y values, both in samples.
bool screenInside(const RasterFrame& f, std::int32_t tri, std::int32_t px, std::int32_t py, std::array<float, 3>& l) {
    return insideCorners({TF(f, tri, 0), TF(f, tri, 1), TF(f, tri, 2)}, {TF(f, tri, 3), TF(f, tri, 4), TF(f, tri, 5)},
                         px, py, l);
}

float planeAt(const RasterFrame& f, std::int32_t tri, float x, float y) {
    // The index is built in 64 bits so that a large triangle number cannot overflow the product.
    const std::int64_t w = std::int64_t{off(f, O_PLANE)} + std::int64_t{tri} * kPlaneFloats;
    // 1/w is linear across the screen, so a plane evaluated at the sample gives it directly.
    // Callers invert the result to get w.
    return fs(f, w) * x + fs(f, w + 1) * y + fs(f, w + 2);
}

// Perspective-correct (b1, b2) from the affine weights.
std::array<float, 2> perspectiveBary(const RasterFrame& f, std::int32_t tri, const std::array<float, 3>& l) {
    // Floats 6 to 8 weight each corner by its 1/w. Affine weights 0.5, 0.5, 0 with 1/w of 1 and
    // 0.25 give 0.5 and 0.125, so b1 is 0.125 / 0.625 = 0.2: the middle on screen lies nearer the
    // close corner.
    const float p0 = l[0] * TF(f, tri, 6), p1 = l[1] * TF(f, tri, 7), p2 = l[2] * TF(f, tri, 8);
    const float sum = p0 + p1 + p2;
    // Avoids dividing by zero; the point then counts as corner 0.
    if (sum == 0) return {0, 0};
    return {p1 / sum, p2 / sum};
}

// The triangles of the screen tile of sample (x, y): [first, last) in the bin list.
std::array<std::int32_t, 2> tileRange(const RasterFrame& f, std::int32_t x, std::int32_t y) {
    // A zero tile size would divide by zero below.
    const std::int32_t tileSize = std::max(1, Pi(f, P_TILE));
    // With tiles of 16 samples and 10 tiles a row, sample (40, 20) falls in tile 1 * 10 + 2 = 12.
    // The sample row is that of the frame, not of the band.
    const std::int32_t tile = (y / tileSize) * Pi(f, P_TILESX) + x / tileSize;
    const std::int64_t o = off(f, O_BINOFF);
    // The end of a tile is the start of the next one, so the offset table needs one entry more
    // than there are tiles.
    return {isc(f, o + tile), isc(f, o + tile + 1)};
}
std::int32_t binEntry(const RasterFrame& f, std::int32_t i) { return isc(f, std::int64_t{off(f, O_BINLIST)} + i); }

vec4 scale4(const vec4& c, float k) { return {c.x * k, c.y * k, c.z * k, c.w * k}; }
// Colours are premultiplied by alpha, so the top is added whole and only the lower layer is
// dimmed.
vec4 over(const vec4& top, const vec4& under) {
    const float t = 1 - top.w;
    return {top.x + under.x * t, top.y + under.y * t, top.z + under.z * t, top.w + under.w * t};
}

// Sorts the first n far to near (descending w), equal ones keeping their
// order; an insertion sort, which allocates nothing.
template <class T, std::size_t N>
void sortFarToNear(std::array<T, N>& items, int n) {
    for (int i = 1; i < n; ++i) {
        const T item = items[static_cast<std::size_t>(i)];
        int at = i;
        // The strict comparison is what keeps equal depths in their order. Items need a member w,
        // and n must not exceed N.
        while (at > 0 && items[static_cast<std::size_t>(at - 1)].w < item.w) {
            items[static_cast<std::size_t>(at)] = items[static_cast<std::size_t>(at - 1)];
            --at;
        }
        items[static_cast<std::size_t>(at)] = item;
    }
}

// A surface laid over others: its colour, depth, group and largest own alpha.
struct Layer {
    vec4 c;
    float w = 0;
    // A negative group means the layer stands alone and never merges.
    std::int32_t group = -1;
    // The cap for the merged alpha of a group; callers start it at the layer's own alpha.
    float maxAlpha = 0;
};

// Merges layers (sorted far to near) of one group into one entry each, the
// merged alpha held to the largest own alpha of its layers, then sorts the
// entries far to near again. Returns the entry count, entries in place.
template <std::size_t N>
int mergeGroups(std::array<Layer, N>& layers, int n) {
    int entries = 0;
    for (int i = 0; i < n; ++i) {
        // Copied before any write. The entry count never exceeds i, so compacting in place cannot
        // overwrite a layer that is still to be read.
        const Layer l = layers[static_cast<std::size_t>(i)];
        Layer* same = nullptr;
        if (l.group >= 0) {
            for (int e = 0; e < entries; ++e) {
                if (layers[static_cast<std::size_t>(e)].group == l.group) {
                    same = &layers[static_cast<std::size_t>(e)];
                    break;
                }
            }
        }
        if (!same) {
            layers[static_cast<std::size_t>(entries++)] = l;
            continue;
        }
        // The input runs far to near, so this layer is nearer than what the entry already holds
        // and goes on top.
        vec4 merged = over(l.c, same->c);
        same->maxAlpha = std::max(same->maxAlpha, l.maxAlpha);
        // Two layers of one group with alpha 0.5 combine to 0.75 and are scaled by 2/3 back to
        // 0.5, so overlapping parts of a group look no denser than one part. Scaling all four
        // channels keeps the colour premultiplied.
        if (merged.w > same->maxAlpha && merged.w > 0) merged = scale4(merged, same->maxAlpha / merged.w);
        same->c = merged;
        // The entry moves to the depth of its nearest layer, which can put it out of order with
        // others. That is why the entries are sorted again after the loop.
        same->w = l.w;
    }
    sortFarToNear(layers, entries);
    return entries;
}

// Visibility: the nearest opaque triangle of each band sample.
void visibilityKernel(const gpu::Workgroup& wg) {
    const RasterFrame f = rasterFrame(wg, kVisBindings);
    const auto sTri = slotSpan<std::int32_t>(wg, slotOf(kVisBindings, 5));
    const auto sBary = slotSpan<float>(wg, slotOf(kVisBindings, 6));
    const auto sDepth = slotSpan<float>(wg, slotOf(kVisBindings, 8));
    const std::int32_t sw = Pi(f, P_SW), sh = Pi(f, P_SH), rows = Pi(f, P_ROWS), row0 = Pi(f, P_ROW0);
    const std::int32_t ss = Pi(f, P_SS);
    // In this mode blended triangles are skipped here and left to transparentKernel, which takes
    // exactly the ones with a nonzero blend value.
    const bool transPass = P(f, P_TRANS) > 0.5f;
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
        const auto x = static_cast<std::int32_t>(inv.global.x), yl = static_cast<std::int32_t>(inv.global.y);
        // Buffers are indexed by the band's own row yl, while tiles, offsets and triangle corners
        // use the frame row y.
        const std::int32_t y = yl + row0;
        if (x >= sw || yl >= rows || y >= sh) return;
        const auto [offX, offY] = sampleOffsets(x, y, ss);
        // The sample point in 1/256 units for the integer edge test, 128 being half a sample. It
        // must describe the same point as fx and fy below, which feed the depth plane.
        const std::int32_t px = 256 * x + 128 + offX, py = 256 * y + 128 + offY;
        const float fx = static_cast<float>(x) + 0.5f + static_cast<float>(offX) / 256.0f;
        const float fy = static_cast<float>(y) + 0.5f + static_cast<float>(offY) / 256.0f;
        float bestKey = kNoSurface;
        std::int32_t best = -1;
        std::array<float, 2> bestBary{};
        float bestW = kNoSurface;
        const auto [first, last] = tileRange(f, x, y);
        for (std::int32_t i = first; i < last; ++i) {
            const std::int32_t tri = binEntry(f, i);
            const std::int32_t mat = TI(f, tri, 3);
            if (transPass && MI(f, mat, MI_BLEND) != 0) continue;
            std::array<float, 3> l{};
            if (!screenInside(f, tri, px, py, l)) continue;
            const float invW = planeAt(f, tri, fx, fy);
            // A larger 1/w is nearer, so its negative makes the smallest key win.
            float key = -invW;
            if (TI(f, tri, 4) != 0) key *= kBackFaceScale;
            // Written negated so that a NaN key is rejected too. On a tie the triangle earlier in
            // the bin list stays.
            if (!(key < bestKey)) continue;
            const std::array<float, 2> bary = perspectiveBary(f, tri, l);
            const std::int32_t base = MI(f, mat, MI_BASE);
            // The cutout test comes after the depth test, so only a triangle that would win pays
            // for a texture lookup.
            if (MI(f, mat, MI_ALPHAMODE) == 1 && base >= 0) {
                const float b0 = 1 - bary[0] - bary[1];
                const vec2 uv0 = VUV(f, TI(f, tri, 0)), uv1 = VUV(f, TI(f, tri, 1)), uv2 = VUV(f, TI(f, tri, 2));
                const vec2 uv{uv0.x * b0 + uv1.x * bary[0] + uv2.x * bary[1],
                              uv0.y * b0 + uv1.y * bary[0] + uv2.y * bary[1]};
                const vec2 t = texUV(uv, MF(f, mat, M_UVSCALE), MF(f, mat, M_UVROT));
                const float alpha = texSample(f, base, t.x, t.y, TF(f, tri, 9) + texLodTerm(f, base)).w;
                // Skipping before the best values are updated leaves a hole through which a
                // farther surface can still win.
                if (alpha * MF(f, mat, M_OPACITY) < MF(f, mat, M_CUTOFF)) continue;
            }
            bestKey = key;
            best = tri;
            bestBary = bary;
            bestW = invW != 0 ? 1 / invW : kNoSurface;
        }
        const auto s = static_cast<std::size_t>(yl) * static_cast<std::size_t>(sw) + static_cast<std::size_t>(x);
        if (s >= sTri.size() || 2 * s + 1 >= sBary.size() || s >= sDepth.size()) return;
        // A miss is stored as triangle -1 with zero barycentrics and no depth. Later kernels
        // recognise it by the negative index, so the buffers need no clearing between bands.
        sTri[s] = best;
        sBary[2 * s] = best >= 0 ? bestBary[0] : 0;
        sBary[2 * s + 1] = best >= 0 ? bestBary[1] : 0;
        sDepth[s] = best >= 0 ? bestW : kNoSurface;
    });
}

// Shade: the colour of each band sample's triangle.
void shadeKernel(const gpu::Workgroup& wg) {
    const RasterFrame f = rasterFrame(wg, kShadeBindings);
    const auto sTri = slotSpan<const std::int32_t>(wg, slotOf(kShadeBindings, 5));
    const auto sBary = slotSpan<const float>(wg, slotOf(kShadeBindings, 6));
    const auto sOut = slotSpan<vec4>(wg, slotOf(kShadeBindings, 7));
    const std::int32_t sw = Pi(f, P_SW), rows = Pi(f, P_ROWS);
    // Clamped first, as a negative size would turn into a huge unsigned count.
    const auto band_n = static_cast<std::size_t>(std::max(0, sw)) * static_cast<std::size_t>(std::max(0, rows));
    // Checked once for the whole band, which lets the loop index without tests. If a buffer is too
    // short, the kernel writes nothing.
    if (band_n > sTri.size() || 2 * band_n > sBary.size() || band_n > sOut.size()) return;
    const BandSamples band{sTri.first(band_n), sBary.first(2 * band_n), sw, rows};
    // Colours stay linear if blending or depth of field follows, since both work on linear light.
    // The display transform is then applied by a later stage; applying it here as well would do it
    // twice.
    const bool linear = P(f, P_DOF) > 0.5f || P(f, P_TRANS) > 0.5f;
    const float opacity = P(f, P_OPACITY);
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
        const auto x = static_cast<std::int32_t>(inv.global.x), y = static_cast<std::int32_t>(inv.global.y);
        if (x >= sw || y >= rows) return;
        const auto s = static_cast<std::size_t>(y) * static_cast<std::size_t>(sw) + static_cast<std::size_t>(x);
        const std::int32_t tri = sTri[s];
        if (tri < 0) {
            // Zero alpha marks the sample as uncovered, so the background can fill it.
            sOut[s] = {};
            return;
        }
        // Opacity scales all four channels because the colour is premultiplied. x and y are band
        // coordinates here, matching the band passed along.
        const vec4 c = scale4(shadeFrag(f, tri, sBary[2 * s], sBary[2 * s + 1], &band, x, y), opacity);
        sOut[s] = linear ? c : displayTransform(f, c);
    });
}

// The visible background behind sample (x, y).
vec3 background(const RasterFrame& f, std::int32_t x, std::int32_t y) {
    // Mode 2 is a flat colour and needs no view ray.
    if (Pi(f, P_BGMODE) == 2) return vec3{P(f, P_BGCOL), P(f, P_BGCOL + 1), P(f, P_BGCOL + 2)} * P(f, P_BGINT);
    // Maps the sample centre to -1..1 across the frame: with P_SW = 4, x = 0 gives -0.75. The
    // sample offsets are not applied.
    const float nx = (static_cast<float>(x) + 0.5f) / P(f, P_SW) * 2 - 1;
    const float ny = (static_cast<float>(y) + 0.5f) / P(f, P_SH) * 2 - 1;
    // Unprojects a point at depth 1 and later takes the direction to it from the camera.
    const std::array<float, 4> v{nx, ny, 1, 1};
    std::array<float, 4> r{};
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col)
            r[static_cast<std::size_t>(row)] += P(f, P_INVVP + 4 * row + col) * v[static_cast<std::size_t>(col)];
    }
    // The perspective divide is skipped when w is zero, leaving the raw vector as the point.
    const vec3 point = r[3] != 0 ? vec3{r[0], r[1], r[2]} * (1 / r[3]) : vec3{r[0], r[1], r[2]};
    const vec3 d = normalizeOr(point - vec3{P(f, P_CAMX), P(f, P_CAMY), P(f, P_CAMZ)}, vec3{0, 0, -1});
    const float blur = P(f, P_BGBLUR), level = P(f, P_BGLEVEL);
    vec3 c;
    // A blurred background, or one without a chosen level, reads the environment by roughness;
    // otherwise the given level is sampled directly for a sharp image.
    if (blur > 0.001f || level < 0) {
        c = envSpecular(f, d, blur, P(f, P_ENVROT), Pi(f, P_NENVLV));
    } else {
        const vec2 uv = dirToEquirect(d, P(f, P_ENVROT));
        c = envCubic(f, static_cast<std::int32_t>(level), uv.x, uv.y);
    }
    return c * P(f, P_BGINT);
}

// Transparency: background and the blended surfaces over each opaque sample.
void transparentKernel(const gpu::Workgroup& wg) {
    const RasterFrame f = rasterFrame(wg, kTransB);
    const auto sTri = slotSpan<const std::int32_t>(wg, slotOf(kTransB, 5));
    const auto sOut = slotSpan<vec4>(wg, slotOf(kTransB, 7));
    const auto sDepth = slotSpan<float>(wg, slotOf(kTransB, 8));
    const std::int32_t sw = Pi(f, P_SW), sh = Pi(f, P_SH), rows = Pi(f, P_ROWS), row0 = Pi(f, P_ROW0);
    const std::int32_t ss = Pi(f, P_SS);
    const bool dof = P(f, P_DOF) > 0.5f;
    const float opacity = P(f, P_OPACITY);
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
        const auto x = static_cast<std::int32_t>(inv.global.x), yl = static_cast<std::int32_t>(inv.global.y);
        const std::int32_t y = yl + row0;
        if (x >= sw || yl >= rows || y >= sh) return;
        const auto s = static_cast<std::size_t>(yl) * static_cast<std::size_t>(sw) + static_cast<std::size_t>(x);
        // This runs before any read, so a sample outside one of the buffers stays untouched.
        if (s >= sOut.size() || s >= sDepth.size() || s >= sTri.size()) return;
        vec4 o = sOut[s];
        const float wO = sDepth[s];
        // The background fills only the share the surface leaves open and makes the sample opaque.
        // In mode 0 nothing is added and the alpha survives into the output.
        if (Pi(f, P_BGMODE) != 0 && o.w < 1) {
            const vec3 bg = background(f, x, y) * (1 - o.w);
            o = {o.x + bg.x, o.y + bg.y, o.z + bg.z, 1};
        }

        struct Fragment {
            vec4 c;
            float w;
            std::int32_t object, group;
        };
        std::array<Fragment, kMaxFragments> kept{};
        int n = 0;
        const auto [offX, offY] = sampleOffsets(x, y, ss);
        const std::int32_t px = 256 * x + 128 + offX, py = 256 * y + 128 + offY;
        const float fx = static_cast<float>(x) + 0.5f + static_cast<float>(offX) / 256.0f;
        const float fy = static_cast<float>(y) + 0.5f + static_cast<float>(offY) / 256.0f;
        const auto [first, last] = tileRange(f, x, y);
        for (std::int32_t i = first; i < last; ++i) {
            const std::int32_t tri = binEntry(f, i);
            const std::int32_t mat = TI(f, tri, 3);
            if (MI(f, mat, MI_BLEND) == 0) continue;
            std::array<float, 3> l{};
            if (!screenInside(f, tri, px, py, l)) continue;
            const float invW = planeAt(f, tri, fx, fy);
            const float w = invW != 0 ? 1 / invW : kNoSurface;
            // Only fragments strictly in front of the opaque surface count. One with 1/w of zero
            // gets the "no surface" depth and fails here even over an empty sample.
            if (!(w < wO)) continue;
            const auto [b1, b2] = perspectiveBary(f, tri, l);
            vec4 c = shadeFrag(f, tri, b1, b2);
            // Tested before the pass opacity is applied, so a fading pass does not change which
            // fragments are kept.
            if (c.w <= kMinFragmentAlpha) continue;
            c = scale4(c, opacity);
            const Fragment frag{c, w, MI(f, mat, MI_OBJECT), MI(f, mat, MI_GROUP)};
            // An object contributes only its nearest fragment, so its own back or inner faces do
            // not show through. A negative object number opts out, and each of its fragments is
            // kept.
            if (frag.object >= 0) {
                const auto same = std::find_if(kept.begin(), kept.begin() + n,
                                               [&](const Fragment& k) { return k.object == frag.object; });
                if (same != kept.begin() + n) {
                    if (frag.w < same->w) *same = frag;
                    continue;
                }
            }
            if (n < kMaxFragments) {
                kept[static_cast<std::size_t>(n++)] = frag;
                continue;
            }
            // The list is full: find the farthest fragment and replace it if the new one is
            // nearer. Bin order is not depth order, so this has to be checked for each later
            // fragment.
            int far = 0;
            for (int k = 1; k < n; ++k) {
                if (kept[static_cast<std::size_t>(k)].w > kept[static_cast<std::size_t>(far)].w) far = k;
            }
            if (frag.w < kept[static_cast<std::size_t>(far)].w) kept[static_cast<std::size_t>(far)] = frag;
        }

        float halfDepth = kNoSurface;
        if (n > 0) {
            // mergeGroups and the blending below both rely on far-to-near order.
            sortFarToNear(kept, n);
            std::array<Layer, kMaxFragments> layers{};
            for (int k = 0; k < n; ++k) {
                const Fragment& fr = kept[static_cast<std::size_t>(k)];
                // Uses alpha after opacity: a surface at least half opaque counts as solid for
                // depth.
                if (fr.c.w >= 0.5f) halfDepth = std::min(halfDepth, fr.w);
                layers[static_cast<std::size_t>(k)] = {fr.c, fr.w, fr.group, fr.c.w};
            }
            const int entries = mergeGroups(layers, n);
            for (int e = 0; e < entries; ++e) o = over(layers[static_cast<std::size_t>(e)].c, o);
        }
        // With depth of field the buffer keeps the opaque depth. Otherwise it takes the nearest
        // half-opaque surface, which resolveKernel then carries to the output.
        if (!dof && halfDepth < kNoSurface) sDepth[s] = std::min(wO, halfDepth);
        // Blending expects linear input, so this kernel relies on shadeKernel having run with the
        // same transparency or depth-of-field setting.
        sOut[s] = dof ? o : displayTransform(f, o);
    });
}

// d is the distance from the pixel centre in output pixels, along one axis.
float filterWeight(float d, bool blackmanHarris) {
    if (blackmanHarris) {
        if (std::fabs(d) >= 1.5f) return 0;
        // Maps -1.5..1.5 to 0..1. The centre d = 0 gives t = 0.5, where the four terms add up to
        // 1.
        const float t = (d / 1.5f + 1) / 2;
        return std::max(0.0f, 0.35875f - 0.48829f * std::cos(2 * kRasterPi * t) +
                                  0.14128f * std::cos(4 * kRasterPi * t) - 0.01168f * std::cos(6 * kRasterPi * t));
    }
    // A Gaussian with standard deviation 0.5 pixel, cut off at one pixel, where it has fallen to
    // about 0.135.
    return std::fabs(d) <= 1 ? std::exp(-0.5f * d * d / 0.25f) : 0.0f;
}

// Resolve: each output pixel of the band from its filtered samples.
void resolveKernel(const gpu::Workgroup& wg) {
    const RasterFrame f = rasterFrame(wg, kResolveBindings);
    const auto sOut = slotSpan<const vec4>(wg, slotOf(kResolveBindings, 7));
    const auto sDepth = slotSpan<const float>(wg, slotOf(kResolveBindings, 8));
    const auto outPix = slotSpan<vec4>(wg, slotOf(kResolveBindings, 9));
    const auto outDepth = slotSpan<float>(wg, slotOf(kResolveBindings, 10));
    const std::int32_t w = Pi(f, P_W), h = Pi(f, P_H), ss = std::max(1, Pi(f, P_SS));
    const std::int32_t sw = Pi(f, P_SW), rows = Pi(f, P_ROWS), row0 = Pi(f, P_ROW0);
    const std::int32_t bandPix = Pi(f, P_BANDPIX), py0 = Pi(f, P_PY0);
    const bool bh = Pi(f, P_FILTER) != 0;
    // The reach is wider than either filter's support. For the Gaussian at ss = 2 the offsets -2
    // to 3 lie at distances -1.25, -0.75, -0.25, 0.25, 0.75 and 1.25, so the outer two get weight
    // zero and are skipped.
    const std::int32_t reach = bh ? 2 * ss : ss;
    // The weights of the offsets -reach .. ss + reach - 1, once a workgroup.
    std::array<float, kMaxFilterTaps> taps{};
    // At ss = 12 the wide filter needs 12 + 48 = 60 taps and fits; at 13 it needs 65, and the
    // kernel writes nothing.
    if (ss + 2 * reach > kMaxFilterTaps) return;
    for (std::int32_t k = -reach; k < ss + reach; ++k) {
        taps[static_cast<std::size_t>(k + reach)] =
            filterWeight((static_cast<float>(k) + 0.5f) / static_cast<float>(ss) - 0.5f, bh);
    }
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
        const auto px = static_cast<std::int32_t>(inv.global.x), pyl = static_cast<std::int32_t>(inv.global.y);
        const std::int32_t py = pyl + py0;
        if (px >= w || pyl >= bandPix || py >= h) return;
        // The pixel's first sample. cy is relative to the band and can be negative.
        const std::int32_t cx = px * ss, cy = py * ss - row0;
        vec4 sum{};
        float weights = 0, depth = kNoSurface;
        for (std::int32_t ky = -reach; ky < ss + reach; ++ky) {
            const std::int32_t sy = cy + ky;
            // Rows outside the band drop out and the weights are renormalised. For a pixel at the
            // band's edge to match the full-frame result, the band must carry up to ss extra
            // sample rows on each side.
            if (sy < 0 || sy >= rows) continue;
            const float wy = taps[static_cast<std::size_t>(ky + reach)];
            if (wy == 0) continue;
            for (std::int32_t kx = -reach; kx < ss + reach; ++kx) {
                const std::int32_t sx = cx + kx;
                if (sx < 0 || sx >= sw) continue;
                const float wt = wy * taps[static_cast<std::size_t>(kx + reach)];
                if (wt == 0) continue;
                const auto s =
                    static_cast<std::size_t>(sy) * static_cast<std::size_t>(sw) + static_cast<std::size_t>(sx);
                if (s >= sOut.size() || s >= sDepth.size()) continue;
                const vec4 c = scale4(sOut[s], wt);
                sum = {sum.x + c.x, sum.y + c.y, sum.z + c.z, sum.w + c.w};
                weights += wt;
                // Takes the nearest depth among weighted samples. An average would invent a depth
                // between foreground and background.
                depth = std::min(depth, sDepth[s]);
            }
        }
        // Samples are indexed within the band, but the output covers the whole frame, hence py and
        // not pyl.
        const auto p = static_cast<std::size_t>(py) * static_cast<std::size_t>(w) + static_cast<std::size_t>(px);
        if (p >= outPix.size() || p >= outDepth.size()) return;
        outPix[p] = weights > 0 ? scale4(sum, 1 / weights) : vec4{};
        outDepth[p] = depth;
    });
}

// Emission source: the glowing share of each output pixel, added up over
// the frame's passes.
void emissionKernel(const gpu::Workgroup& wg) {
    const RasterFrame f = rasterFrame(wg, kEmitB);
    const auto sTri = slotSpan<const std::int32_t>(wg, slotOf(kEmitB, 5));
    const auto sOut = slotSpan<const vec4>(wg, slotOf(kEmitB, 7));
    const auto emission = slotSpan<vec4>(wg, slotOf(kEmitB, 25));
    const std::int32_t w = Pi(f, P_W), h = Pi(f, P_H), ss = std::max(1, Pi(f, P_SS));
    const std::int32_t sw = Pi(f, P_SW), rows = Pi(f, P_ROWS), row0 = Pi(f, P_ROW0);
    const std::int32_t bandPix = Pi(f, P_BANDPIX), py0 = Pi(f, P_PY0);
    const bool dof = P(f, P_DOF) > 0.5f;
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
        const auto px = static_cast<std::int32_t>(inv.global.x), pyl = static_cast<std::int32_t>(inv.global.y);
        const std::int32_t py = pyl + py0;
        if (px >= w || pyl >= bandPix || py >= h) return;
        vec3 added{};
        float bestSum = 0;
        float tag = 0;
        // Only the pixel's own ss by ss samples count here, without the wider filter of
        // resolveKernel.
        for (std::int32_t ky = 0; ky < ss; ++ky) {
            const std::int32_t sy = py * ss - row0 + ky;
            if (sy < 0 || sy >= rows) continue;
            for (std::int32_t kx = 0; kx < ss; ++kx) {
                const auto s = static_cast<std::size_t>(sy) * static_cast<std::size_t>(sw) +
                               static_cast<std::size_t>(px * ss + kx);
                if (s >= sTri.size() || s >= sOut.size() || sTri[s] < 0) continue;
                const std::int32_t mat = TI(f, sTri[s], 3);
                const std::int32_t group = MI(f, mat, MI_BLOOMGROUP);
                // A negative group means the material does not glow.
                if (group < 0) continue;
                const vec3 c = vec3{sOut[s].x, sOut[s].y, sOut[s].z} * MF(f, mat, M_BLOOMINT);
                added = added + c;
                // The pixel's tag comes from its brightest single glowing sample, not from the
                // group with the largest total.
                if (c.x + c.y + c.z > bestSum) {
                    bestSum = c.x + c.y + c.z;
                    // Stored as group + 1, so that 0 can mean no glow.
                    tag = static_cast<float>(group + 1);
                }
            }
        }
        // Nothing is written without glow, so what earlier passes added stays. The negated test
        // also stops a NaN sum.
        if (!(added.x + added.y + added.z > 0)) return;
        // Divides by the full sample count, not by the glowing ones: 4 glowing samples of 16 give
        // a quarter of their mean brightness.
        added = added * (1.0f / static_cast<float>(ss * ss));
        // With depth of field the samples are still linear, so the glow is exposed, tone mapped
        // and encoded here.
        if (dof) { added = encodeC(toneMap(added * P(f, P_EXPOSURE), Pi(f, P_TONEMAP)), Pi(f, P_ENCODING)); }
        const auto p = static_cast<std::size_t>(py) * static_cast<std::size_t>(w) + static_cast<std::size_t>(px);
        if (p >= emission.size()) return;
        const vec4 old = emission[p];
        // Accumulates, so the buffer must be zeroed before the frame's first pass and each pixel
        // visited once per pass. If passes disagree on the tag, the higher group number wins.
        emission[p] = {old.x + added.x, old.y + added.y, old.z + added.z, std::max(old.w, tag)};
    });
}

// Fade compose: the fading passes of each pixel laid over each other.
void fadeComposeKernel(const gpu::Workgroup& wg) {
    const RasterFrame f = rasterFrame(wg, kComposeBindings);
    const auto outPix = slotSpan<vec4>(wg, slotOf(kComposeBindings, 9));
    const auto outDepth = slotSpan<float>(wg, slotOf(kComposeBindings, 10));
    const auto passColor = slotSpan<const vec4>(wg, slotOf(kComposeBindings, 11));
    const auto passDepth = slotSpan<const float>(wg, slotOf(kComposeBindings, 12));
    // P_TRANS is read here as the number of passes, while the visibility and shading kernels test
    // it as a flag.
    const std::int32_t w = Pi(f, P_W), h = Pi(f, P_H), passes = Pi(f, P_TRANS);
    const float ss = P(f, P_SS);
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
        const auto px = static_cast<std::int32_t>(inv.global.x), py = static_cast<std::int32_t>(inv.global.y);
        if (px >= w || py >= h) return;
        // The pixel centre in sample units, the scale of the region rectangles it is compared
        // with.
        const float cx = (static_cast<float>(px) + 0.5f) * ss, cy = (static_cast<float>(py) + 0.5f) * ss;
        std::array<Layer, kMaxLayers> layers{};
        int n = 0;
        for (std::int32_t i = 0; i < passes && n < kMaxLayers; ++i) {
            const std::int64_t info = std::int64_t{off(f, O_INFO)} + std::int64_t{i} * kPassInts;
            const std::int32_t row0 = isc(f, info + PI_ROW0), row1 = isc(f, info + PI_ROW1);
            // row1 is inclusive.
            if (py < row0 || py > row1) continue;
            // A pass stores only its rows row0 to row1, at full frame width. With w = 100, a first
            // pixel of 5000 and row0 = 10, pixel (3, 12) is at 5000 + 200 + 3 = 5203.
            const std::int64_t at = std::int64_t{isc(f, info + PI_FIRSTPIX)} + std::int64_t{py - row0} * w + px;
            if (at < 0 || at >= static_cast<std::int64_t>(passColor.size()) ||
                at >= static_cast<std::int64_t>(passDepth.size())) {
                continue;
            }
            const vec4 c = passColor[static_cast<std::size_t>(at)];
            if (c.w <= kMinLayerAlpha) continue;
            std::int32_t group = -1;
            const std::int32_t region0 = isc(f, info + PI_REGION0), regions = isc(f, info + PI_REGIONS);
            for (std::int32_t r = region0; r < region0 + regions; ++r) {
                const std::int64_t rw = std::int64_t{off(f, O_REGIONS)} + std::int64_t{r} * kRegionFloats;
                // Bounds are inclusive on all sides, and the first region that contains the pixel
                // decides the group, so the order of overlapping regions matters.
                if (cx >= fs(f, rw) && cy >= fs(f, rw + 1) && cx <= fs(f, rw + 2) && cy <= fs(f, rw + 3)) {
                    group = isc(f, std::int64_t{off(f, O_REGIONG)} + r);
                    break;
                }
            }
            layers[static_cast<std::size_t>(n++)] = {c, passDepth[static_cast<std::size_t>(at)], group, c.w};
            // Sorting after each insertion keeps the list ordered, so only the new layer has to
            // move.
            sortFarToNear(layers, n);
        }
        float depth = kNoSurface;
        for (int k = 0; k < n; ++k) {
            // Read before mergeGroups, which overwrites the layers and may lower their alpha.
            if (layers[static_cast<std::size_t>(k)].c.w >= 0.5f)
                depth = std::min(depth, layers[static_cast<std::size_t>(k)].w);
        }
        const int entries = mergeGroups(layers, n);
        vec4 o{};
        for (int e = 0; e < entries; ++e) o = over(layers[static_cast<std::size_t>(e)].c, o);
        const auto p = static_cast<std::size_t>(py) * static_cast<std::size_t>(w) + static_cast<std::size_t>(px);
        if (p >= outPix.size() || p >= outDepth.size()) return;
        // The passes are blended first and converted for display once. A pixel without layers
        // still gets a write, from transparent black and with no depth.
        outPix[p] = displayTransform(f, o);
        outDepth[p] = depth;
    });
}

// The shadow kernel's record.
struct ShadowParams {
    // Read straight from the buffer's bytes, so the order and the 32-bit type of these fields must
    // match what the writer puts there.
    std::int32_t size, x0, y0, fw, fh, tilesPerRow, listStart, mode;
};

// Shadow: the nearest caster depth of each map texel (mode 0), or of the
// fading rectangle with the fading casters' largest share (mode 1).
void shadowKernel(const gpu::Workgroup& wg) {
    const RasterFrame f = rasterFrame(wg, kShadowB);
    const auto triF = slotSpan<const float>(wg, slotOf(kShadowB, 20));
    const auto triI = slotSpan<const std::int32_t>(wg, slotOf(kShadowB, 21));
    const auto bins = slotSpan<const std::int32_t>(wg, slotOf(kShadowB, 22));
    const auto map = slotSpan<float>(wg, slotOf(kShadowB, 23));
    const ShadowParams& sp = *wg.buffer<const ShadowParams>(slotOf(kShadowB, 24));
    // An index outside the table reads as 0, so a tile past its end gets an empty range.
    const auto binAt = [&](std::int64_t i) {
        return i >= 0 && i < static_cast<std::int64_t>(bins.size()) ? bins[static_cast<std::size_t>(i)] : 0;
    };
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
        auto x = static_cast<std::int32_t>(inv.global.x), y = static_cast<std::int32_t>(inv.global.y);
        if (sp.mode == 0 ? (x >= sp.size || y >= sp.size) : (x >= sp.fw || y >= sp.fh)) return;
        // Moves from the rectangle to map coordinates, so that the same bins and caster corners
        // serve both modes.
        if (sp.mode == 1) {
            x += sp.x0;
            y += sp.y0;
        }
        const std::int32_t tile = (y / kShadowTile) * sp.tilesPerRow + x / kShadowTile;
        const std::int32_t first = binAt(tile), last = binAt(std::int64_t{tile} + 1);
        float depth = kNoSurface, amount = 0;
        for (std::int32_t i = first; i < last; ++i) {
            const std::int32_t tri = binAt(std::int64_t{sp.listStart} + i);
            const auto fb = static_cast<std::size_t>(tri) * kCasterFloats;
            const auto ib = static_cast<std::size_t>(tri) * kCasterInts;
            // The negative test guards the unsigned offsets above: they are computed from tri but
            // used only once it is known to be valid.
            if (tri < 0 || fb + kCasterFloats > triF.size() || ib + kCasterInts > triI.size()) continue;
            const std::int32_t kind = triI[ib + 3];
            const float opacity = triF[fb + 9];
            const bool full = kind == 1 && opacity >= 0.999f;
            // Mode 0 takes kind 0 and kind 1 casters at full opacity, mode 1 takes all of kind 1,
            // and kind 2 casts nothing.
            if (kind == 2 || !(kind == sp.mode || (sp.mode == 0 && full))) continue;
            std::array<float, 3> l{};
            if (!insideCorners({triF[fb], triF[fb + 1], triF[fb + 2]}, {triF[fb + 3], triF[fb + 4], triF[fb + 5]},
                               256 * x + 128, 256 * y + 128, l)) {
                continue;
            }
            if (kind == 1) {
                float a = opacity;
                const std::int32_t v0 = triI[ib], v1 = triI[ib + 1], v2 = triI[ib + 2];
                if (triI[ib + 4] >= 0) {
                    const vec2 uv0 = VUV(f, v0), uv1 = VUV(f, v1), uv2 = VUV(f, v2);
                    // The affine weights are used without a perspective correction, and the
                    // coordinates are held to 0..1, so textures do not repeat here.
                    const float u = std::clamp(uv0.x * l[0] + uv1.x * l[1] + uv2.x * l[2], 0.0f, 1.0f);
                    const float v = std::clamp(uv0.y * l[0] + uv1.y * l[1] + uv2.y * l[2], 0.0f, 1.0f);
                    a *= texSample(f, triI[ib + 4], u, v, 0).w;
                }
                if (triI[ib + 5] >= 0) {
                    const vec3 p = VPOS(f, v0) * l[0] + VPOS(f, v1) * l[1] + VPOS(f, v2) * l[2];
                    a *= matteAt(f, triI[ib + 5], p);
                }
                if (a <= 0.01f) continue;
                const bool solid = full && a >= 0.99f;
                // Splits a full-opacity caster texel by texel, so none lands in both maps. With
                // opacity 1, a texture alpha of 1 goes to mode 0, while an alpha of 0.5 goes to
                // mode 1 with a share of 0.5.
                if (solid != (sp.mode == 0)) continue;
                if (sp.mode == 1) amount = std::max(amount, a);
            }
            // Depth is interpolated linearly between the corners, so it must be a value that is
            // linear across the map.
            depth = std::min(depth, l[0] * triF[fb + 6] + l[1] * triF[fb + 7] + l[2] * triF[fb + 8]);
        }
        const auto size2 = static_cast<std::size_t>(sp.size) * static_cast<std::size_t>(sp.size);
        if (sp.mode == 0) {
            const auto t =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(sp.size) + static_cast<std::size_t>(x);
            if (t < map.size()) map[t] = depth;
            return;
        }
        const auto i =
            static_cast<std::size_t>(y - sp.y0) * static_cast<std::size_t>(sp.fw) + static_cast<std::size_t>(x - sp.x0);
        const auto fading = static_cast<std::size_t>(sp.fw) * static_cast<std::size_t>(sp.fh);
        // The map holds size * size depths, then the rectangle's depths, then its shares. With
        // size 4 and a 2 by 3 rectangle, texel 1 writes to 17 and 23. Testing the higher index
        // covers both writes.
        if (size2 + fading + i < map.size()) {
            map[size2 + i] = depth;
            map[size2 + fading + i] = amount;
        }
    });
}

}  // namespace

EdgeTriangle edgeSetup(const std::array<float, 3>& xs, const std::array<float, 3>& ys) {
    // Corners are rounded before anything is derived from them. Triangles sharing a corner thus
    // share the same integers, which makes their common edge exact.
    const std::array<std::int32_t, 3> X{fixed8(xs[0]), fixed8(xs[1]), fixed8(xs[2])};
    const std::array<std::int32_t, 3> Y{fixed8(ys[0]), fixed8(ys[1]), fixed8(ys[2])};
    EdgeTriangle t;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t j = (i + 1) % 3, k = (i + 2) % 3;
        // Edge i is the one opposite corner i, so its value at a point is also the weight of that
        // corner.
        t.a[i] = i64sub(i64of(Y[j]), i64of(Y[k]));
        t.b[i] = i64sub(i64of(X[k]), i64of(X[j]));
        t.c[i] = i64sub(i64mul(X[j], Y[k]), i64mul(X[k], Y[j]));
    }
    // Edge 0 evaluated at corner 0, which is twice the area. Corners (0,0), (1,0), (0,1) give
    // 65536, or 1 in units of 1/65536.
    t.area = i64add(i64add(t.a[0] * X[0], t.b[0] * Y[0]), t.c[0]);
    // Empty triangles and those of the opposite winding are never hit, so back faces too must be
    // stored with their corners in the positive order.
    t.valid = i64pos(t.area);
    return t;
}

bool edgeInside(const EdgeTriangle& t, std::int32_t px, std::int32_t py, std::array<float, 3>& weights) {
    if (!t.valid) return false;
    std::array<std::int64_t, 3> e{};
    for (std::size_t i = 0; i < 3; ++i) {
        e[i] = i64add(i64add(t.a[i] * px, t.b[i] * py), t.c[i]);
        if (i64neg_(e[i])) return false;
        // A point exactly on an edge belongs to the triangle only if this holds. Two triangles
        // sharing an edge see a and b with opposite signs, so exactly one of them takes the point.
        // In the unit example above, (0.5, 0.5) lies on edge 0 with a = -256 and is left out.
        const bool topLeft = t.a[i] > 0 || (t.a[i] == 0 && t.b[i] < 0);
        if (i64zero(e[i]) && !topLeft) return false;
    }
    const float area = floatOf(t.area);
    // The three edge values add up to the area, so the weights add up to 1 apart from rounding.
    // They are written only on success.
    for (std::size_t i = 0; i < 3; ++i) weights[i] = floatOf(e[i]) / area;
    return true;
}

void registerRasterFrameKernels() {
    // A function-local static runs its initialiser once, even when several threads arrive
    // together.
    static const bool registered = [] {
        const std::pair<std::string_view, gpu::KernelFunction> kernels[] = {
            {"ox3d visibility", visibilityKernel},
            {"ox3d shade", shadeKernel},
            {"ox3d transparent", transparentKernel},
            {"ox3d resolve", resolveKernel},
            {"ox3d emission source", emissionKernel},
            {"ox3d fade compose", fadeComposeKernel},
            {"ox3d shadow", shadowKernel},
        };
        for (const auto& [label, run] : kernels) {
            // A kernel already registered under a label is kept. The labels are the lookup keys,
            // so they must match the ones used to find these kernels.
            if (!gpu::findKernel(label)) gpu::registerKernel({std::string(label), kRasterWorkgroup, run});
        }
        return true;
    }();
    (void)registered;
    registerRasterDofKernels();
    registerRasterBloomKernel();
}

}  // namespace oxle::render
