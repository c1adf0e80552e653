/*
 * Moves the picture by a displacement field, averaging nine subsamples per texel of the frame.
 * Displace::read works out the frame, has readDisplaceMode fill in the mode's values and then
 * settles pinning and edges; encode passes that uniform to the kernel between two colour
 * conversions, or copies the source when nothing would move. The kernel takes one of two paths: a
 * single read per subsample, or many reads at different bends for the chromatic fringe. padding
 * and read share reach and growth, so the border asked for and the enlarged frame stay in step.
 */
#include "effects/displace.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "base/check.h"
#include "effects/blur_shared.h"
#include "effects/kernel_math.h"
#include "effects/kernels/lanes.h"
#include "effects/prelude.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

// Thirty-two four-byte fields, which the struct in the kernel text repeats in the same order.
// Change the two together.
static_assert(sizeof(Displace::Params) == 128);

constexpr double kDisplaceMaxPadding = 4000;  // texels of growth at most
constexpr double kMaxExtent = 1 << 24;        // texels; a mapped box is held inside this
// Below this, chroma and blur count as none and the plain path runs. It also keeps Spectrum from
// dividing by a zero spread.
constexpr float kSpectralThreshold = 0.001f;
constexpr int kMaxSpectralSamples = 100;
constexpr float kPinRamp = 0.3f;  // the share of the frame over which pinning fades in
constexpr int kDisplaceSlotDisplay = 0;
constexpr int kSlotOut = 1;

constexpr KernelSignature kDisplaceKernel{
    "displace",
    {16, 16, 1},
    "struct Params { ox: i32, oy: i32, w: i32, h: i32, mode: i32, sub: i32, dir: i32, pin: i32, edge: i32, "
    "cs: i32, pad0: i32, pad1: i32, amt: f32, size: f32, cx: f32, cy: f32, endX: f32, endY: f32, z: f32, "
    "octf: f32, sb: f32, direction: f32, bend: f32, chroma: f32, blur: f32, falloff: f32, density: f32, "
    "blockVar: f32, fineJitter: f32, jitterSize: f32, zDist: f32, softness: f32 }; "
    "fn hash; fn simplex; fn fbm; fn bubbles; fn bubbleFbm; fn bandRow; fn displacement; fn warp; fn frameRead;\n"
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};

// The modes that warp a normalised position by a bend. They have no Resize Layer growth, and read
// gives them fixed pinning and edges.
bool spectralMode(std::int32_t mode) {
    return mode == kDisplaceFisheye || mode == kDisplaceSwipe || mode == kDisplaceSqueeze;
}

// Fades from 0 on the frame's border to 1 at 0.3 of its extent; halfway, at 0.15, it gives 0.5.
inline float ramp(float t) { return smoothstep01(t / kPinRamp); }

// The bilinear frame read with the per-dispatch factors worked out once.
struct DisplaceReader {
    // Keeps a reference to the view, which must outlive the reader. A frame one texel wide has w1
    // = 0, so every position reads that texel.
    DisplaceReader(const TexelView& t, const Displace::Params& P)
        : view(t),
          ox(P.ox),
          oy(P.oy),
          w1(std::max(P.w - 1, 0)),
          h1(std::max(P.h - 1, 0)),
          tw1(t.w - 1),
          th1(t.h - 1),
          w(static_cast<float>(P.w)),
          h(static_cast<float>(P.h)),
          w1f(static_cast<float>(w1)),
          h1f(static_cast<float>(h1)) {}

    Float4 operator()(float su, float sv) const {
        // 0 and 1 fall on the frame's first and last texel centres, so an
        // undisplaced subsample reads where it lies. Held to one texel beyond
        // the frame; not a number reads its corner.
        const auto hold = [](float v, float hi) { return v >= -1 ? (v <= hi ? v : hi) : -1.0f; };
        // Rows run downwards while sv runs up, hence the subtraction: in a frame 101 high, sv = 1
        // reads row 0 and sv = 0.25 reads row 75. Holding the value before the casts below
        // matters, as casting NaN or a huge float to an integer is undefined.
        const float ix = hold(su * w1f, w), iy = hold(h1f - sv * h1f, h);
        const float bx = std::floor(ix), by = std::floor(iy);
        const float ax = ix - bx, ay = iy - by;
        const auto x = static_cast<std::int64_t>(bx), y = static_cast<std::int64_t>(by);
        // Clamped twice because the frame may stick out of the texture: first to the frame's own
        // columns, then, once moved by its corner, to the texture's.
        const auto col = [&](std::int64_t i) {
            return std::clamp<std::int64_t>(std::clamp<std::int64_t>(i, 0, w1) + ox, 0, tw1);
        };
        const auto row = [&](std::int64_t j) {
            return std::clamp<std::int64_t>(std::clamp<std::int64_t>(j, 0, h1) + oy, 0, th1);
        };
        const std::int64_t x0 = col(x), x1 = col(x + 1);
        const Float4* r0 = view.texels(row(y));
        const Float4* r1 = view.texels(row(y + 1));
        const Float4 top = r0[x0] + (r0[x1] - r0[x0]) * ax, bottom = r1[x0] + (r1[x1] - r1[x0]) * ax;
        return top + (bottom - top) * ay;
    }

    const TexelView& view;
    std::int64_t ox, oy, w1, h1, tw1, th1;
    float w, h, w1f, h1f;
};

// What lies beyond the frame: false when a Canvas subsample leaves it.
inline bool edgeRule(std::int32_t edge, float& su, float& sv) {
    switch (edge) {
        // The test is on the subsample, so a texel on the border can keep some of its nine and
        // fade out smoothly. NaN fails the comparisons and counts as outside.
        case kEdgeCanvas: return su >= 0 && su <= 1 && sv >= 0 && sv <= 1;
        case kEdgeWrap:
            // Keeps the fraction, so -0.25 reads 0.75; exactly 1 becomes 0, the opposite side.
            su -= std::floor(su);
            sv -= std::floor(sv);
            return true;
        case kEdgeMirror: {
            const auto mirror = [](float v) {
                // Folds into a period of 2 and reflects the second half: 1.25 gives 0.75, and
                // -0.25 becomes 1.75 and gives 0.25.
                const float t = v - 2 * std::floor(v / 2);
                return t > 1 ? 2 - t : t;
            };
            su = mirror(su);
            sv = mirror(sv);
            return true;
        }
        // Duplicate, and any other value, holds the position to the frame's border.
        default:
            su = std::clamp(su, 0.0f, 1.0f);
            sv = std::clamp(sv, 0.0f, 1.0f);
            return true;
    }
}

// The spectral path's bends and channel weights, worked out once per
// workgroup.
struct Spectrum {
    int n = 0;
    float bend[kMaxSpectralSamples];
    Lanes weight[kMaxSpectralSamples];
    Lanes total{};

    explicit Spectrum(const Displace::Params& P) {
        const float spread = std::abs(P.chroma) + P.blur;
        const float sign = P.chroma < 0 ? -1.0f : 1.0f;
        // The share of the spread owed to chroma. With chroma 0 it is 0, the weights are all 1 and
        // the result is a plain blur.
        const float cf = std::abs(P.chroma) / spread;
        // At least two samples, so n - 1 is not zero below, and at most what the fixed arrays
        // hold.
        n = std::clamp(P.cs, 2, kMaxSpectralSamples);
        const auto around = [&](float t, float centre) {
            const float q = (t - centre) / 0.45f;
            // A parabola that peaks at the channel's centre and ends 0.45 away, over a floor of 1
            // - cf. Chroma 0.3 with blur 0.1 gives cf = 0.75: weight 1 at the centre, 0.25 beyond
            // the parabola.
            return cf * std::max(0.0f, 1 - q * q) + (1 - cf);
        };
        for (int k = 0; k < n; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(n - 1);
            // The bends spread evenly around P.bend: a spread of 0.4 runs from 0.72 to 1.28 times
            // it. Negative chroma reverses the run, so red and blue trade sides.
            bend[k] = P.bend * (1 + sign * spread * 0.7f * (2 * t - 1));
            const float wr = around(t, 0.1f), wg = around(t, 0.5f), wb = around(t, 0.9f);
            // The fourth lane, for alpha, takes the sum of the three colour weights, so it covers
            // the footprint of every channel.
            weight[k] = Lanes{wr, wg, wb, wr + wg + wb};
            total += weight[k];
        }
        // Turns the sums into reciprocals once they are complete. Lanes are normalised apart, so
        // an opaque white area stays opaque white.
        for (int c = 0; c < 4; ++c) total[c] = 1 / std::max(total[c], 0.0001f);
    }
};

void runDisplace(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const Displace::Params& P = *wg.buffer<const Displace::Params>(2);
    const DisplaceReader read(src, P);
    // At least 1 because positions are divided by these; the reader has its own extent, which may
    // be 0.
    const float W1 = static_cast<float>(std::max(P.w - 1, 1)), H1 = static_cast<float>(std::max(P.h - 1, 1));
    const bool spectral =
        spectralMode(P.mode) && (std::abs(P.chroma) > kSpectralThreshold || P.blur > kSpectralThreshold);
    std::optional<Spectrum> spectrum;
    if (spectral) spectrum.emplace(P);
    const DisplaceField field(P);
    const std::int64_t x0 = P.ox, y0 = P.oy, x1 = x0 + P.w, y1 = y0 + P.h;
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        // Texels outside the frame keep the source. They still have to be written, since the
        // output is a separate texture.
        if (x < x0 || y < y0 || x >= x1 || y >= y1) return src.texels(y)[x];
        // fy counts rows up from the frame's bottom, the y-up space the field and the points use.
        const auto fx = static_cast<float>(x - x0), fy = static_cast<float>(P.h - 1 - (y - y0));
        Lanes sum{};
        // Turbulence's noise for the nine subsamples at once, where it can.
        DisplaceOffset batch[9];
        bool batched = false;
        if (!spectrum && P.mode == kDisplaceTurbulence) {
            float bx[9], by[9];
            for (int q = 0; q < 9; ++q) {
                // The same expression as in the loop below, with q = j * 3 + i, so batch[q]
                // belongs to that very subsample. The offsets are -1/3, 0 and 1/3 of a texel.
                bx[q] = fx + (static_cast<float>(q % 3) + 0.5f) / 3 - 0.5f;
                by[q] = fy + (static_cast<float>(q / 3) + 0.5f) / 3 - 0.5f;
            }
            // Returns false for Bubbles and Swirl; the loop then asks the field for one subsample
            // at a time.
            batched = displaceTurbulenceOffsets(field, bx, by, 9, batch);
        }
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                const float px = fx + (static_cast<float>(i) + 0.5f) / 3 - 0.5f;
                const float py = fy + (static_cast<float>(j) + 0.5f) / 3 - 0.5f;
                if (spectrum) {
                    const Spectrum& s = *spectrum;
                    float us[kMaxSpectralSamples], vs[kMaxSpectralSamples];
                    if (P.mode == kDisplaceFisheye) {
                        displaceFisheyeWarps(s.bend, s.n, px / W1, py / H1, us, vs);
                    } else {
                        for (int k = 0; k < s.n; ++k) displaceWarp(P, s.bend[k], px / W1, py / H1, us[k], vs[k]);
                    }
                    // This path skips pinning and the edge rule: read sets no pinning and
                    // Duplicate for these modes, and the sum holds its positions to the frame
                    // itself.
                    sum += displaceSpectralSum(src, P, us, vs, s.weight, s.n, s.total);
                    continue;
                }
                DisplaceOffset d = batched ? batch[j * 3 + i] : field(px, py);
                if (P.pin != kPinNone) {
                    const float nx = px / W1, ny = py / H1;
                    const float rx = ramp(nx) * ramp(1 - nx), ry = ramp(ny) * ramp(1 - ny);
                    // Locked fades both components near any border, so the border stays put.
                    // Otherwise x fades near the left and right and y near the top and bottom,
                    // which lets the picture slide along a border. At nx = 0.15, ny = 0.5 Locked
                    // halves both, All just x.
                    if (P.pin == kPinAllLocked) {
                        d.x *= rx * ry;
                        d.y *= rx * ry;
                    } else {
                        d.x *= rx;
                        d.y *= ry;
                    }
                }
                float su = (px + d.x) / W1, sv = (py + d.y) / H1;
                if (edgeRule(P.edge, su, sv)) sum += lanes(read(su, sv));
            }
        // Divided by nine even when Canvas dropped some subsamples, so those count as transparent.
        sum *= 1.0f / 9;
        return {sum[0], sum[1], sum[2], sum[3]};
    });
}

int roundedTexels(double v) {
    // NaN has to be caught first: clamp would pass it on to the cast. The limit also leaves room
    // in an int for the growth added later.
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(std::round(v), -kMaxExtent, kMaxExtent));
}

// The growth of a Resize Layer frame: texels, capped.
int growth(double reach, double scale) {
    const double r = reach * scale;
    // False for NaN as well as for zero and negative reach. A reach of 10.4 at scale 2 gives 20.8
    // and so 21 texels, and an infinite one stops at 4000.
    if (!(r > 0)) return 0;
    return static_cast<int>(std::ceil(std::min(r, kDisplaceMaxPadding)));
}

}  // namespace

Float4 displaceRead(const TexelView& t, const Displace::Params& p, float su, float sv) {
    OXLE_CHECK(p.w >= 1 && p.h >= 1 && t.w >= 1 && t.h >= 1, "displace frame or texture empty");
    return DisplaceReader(t, p)(su, sv);
}

// An out-of-range mode runs as the nearest one, so 12 becomes 9, Wobble.
Displace::Displace(gpu::Context& context, int mode)
    : ctx_(context),
      mode_(std::clamp(mode, 0, kDisplaceModeCount - 1)),
      pool_(context),
      convert_(context),
      kernel_(kernel(context, kDisplaceKernel, runDisplace)) {}

double Displace::reach(const core::SceneEffect& effect, int mode) {
    // Zero unless Resize Layer is chosen and the mode can grow; read then keeps the frame at the
    // layer's box.
    if (spectralMode(mode) || displacePinning(effect) != kPinResizeLayer) return 0;
    const double r = displaceModeReach(effect, mode);
    return r > 0 ? r : 0;  // NaN too
}

int Displace::padding(const core::SceneEffect& effect, double scale) const {
    return growth(reach(effect, mode_), scale);
}

Displace::Params Displace::read(const core::SceneEffect& e, int mode, double s, int W, int H) {
    Params p;
    const core::Vec2 size = boundsSize(e), origin = boundsOrigin(e);
    const auto side = [](double extent, int limit) {
        const double v = std::ceil(extent);
        if (!(v > 0)) return 1;  // NaN too
        // Held to the texture's side, so the centred box fits inside it: an extent of 100.2
        // becomes 101 if there is room.
        return static_cast<int>(std::clamp(v, 1.0, double(std::max(limit, 1))));
    };
    // The default box: the layer centred in the texture.
    int bw = side(size.x * s, W), bh = side(size.y * s, H);
    int bx = (W - bw) / 2, by = (H - bh) / 2;
    DisplacePoints pts{origin.x, origin.y, size.x, size.y};
    bool mapped = false;
    const std::array<double, 4> rect = layerRect(e);
    if (rect[2] > 0) {
        const core::Affine2& m = layerToTexture(e);
        const core::Vec2 tl = m.map({rect[0], rect[1]}), br = m.map({rect[0] + rect[2], rect[1] + rect[3]});
        // The mapped rectangle replaces the centred box when it is itself the frame, or when it
        // leaves the texture by more than half a texel. Smaller overshoots are treated as
        // rounding, and the centred box stands.
        if (rectIsFrame(e) || tl.x < -0.5 || tl.y < -0.5 || br.x > W + 0.5 || br.y > H + 0.5) {
            bx = roundedTexels(tl.x);
            by = roundedTexels(tl.y);
            bw = std::max(roundedTexels(br.x - tl.x), 1);
            bh = std::max(roundedTexels(br.y - tl.y), 1);
            // The reference rectangle must change along with the box, or points would be mapped
            // from the wrong layer area.
            pts = {rect[0], rect[1], rect[2], rect[3]};
            mapped = true;
        }
    }
    pts.bx = bx;
    pts.by = by;
    pts.bw = bw;
    pts.bh = bh;
    const double r = reach(e, mode);
    const bool resize = r > 0 && !rectIsFrame(e);
    if (!resize) {
        p.ox = bx, p.oy = by, p.w = bw, p.h = bh;
    } else if (mapped) {
        const int g = growth(r, s);
        // A mapped box grows by the amount padding asks for on either side, even past the texture;
        // reads are clamped back into it.
        p.ox = bx - g, p.oy = by - g, p.w = bw + 2 * g, p.h = bh + 2 * g;
    } else {
        // Here the whole texture is the frame: with the layer centred, what surrounds it is the
        // room for the growth.
        p.ox = 0, p.oy = 0, p.w = std::max(W, 1), p.h = std::max(H, 1);
    }
    // Points become frame pixels through this corner and height, so they are set before
    // readDisplaceMode uses them.
    pts.ox = p.ox;
    pts.oy = p.oy;
    pts.h = p.h;
    readDisplaceMode(e, mode, s, pts, p);
    // Tests the mode readDisplaceMode left in p, so this choice has to follow that call.
    if (spectralMode(p.mode)) {
        p.pin = kPinNone;
        p.edge = kEdgeDuplicate;
    } else if (resize) {
        // The grown frame has room for the movement, so nothing is pinned and what leaves it is
        // transparent.
        p.pin = kPinNone;
        p.edge = kEdgeCanvas;
    } else {
        const std::int64_t pinning = displacePinning(e);
        // Resize Layer without any growth, because the reach is 0 or the rectangle is the frame,
        // falls back to pinning all borders.
        if (pinning == kPinResizeLayer) {
            p.pin = kPinAll;
            p.edge = kEdgeDuplicate;
        } else {
            p.pin = static_cast<std::int32_t>(std::clamp<std::int64_t>(pinning, kPinNone, kPinAllLocked));
            // The edge choice counts when nothing is pinned; with pinning it is replaced by
            // Duplicate.
            p.edge = pinning > 0 ? kEdgeDuplicate
                                 : static_cast<std::int32_t>(std::clamp<std::int64_t>(displaceEdges(e), 0, 3));
        }
    }
    return p;
}

void Displace::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                      const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (!source || !destination) return;
    const int W = static_cast<int>(source.width()), H = static_cast<int>(source.height());
    const Params p = read(effect, mode_, scale, W, H);
    // Copying leaves the texels as they are and saves two conversions and a dispatch.
    if (displaceSkips(p)) {
        copyWhole(encoder, source, destination);
        return;
    }
    // Two slots because the kernel reads texels far from the one it writes, so it can't work in
    // place.
    const gpu::Texture display = pool_.get(kDisplaceSlotDisplay, W, H);
    const gpu::Texture out = pool_.get(kSlotOut, W, H);
    convert_.encode(encoder, source, display, Display::LinearToDisplayPremultiplied, false, {});
    dispatch(ctx_, encoder, kernel_, {display, out, uniform(ctx_, p)}, groups16(static_cast<std::uint32_t>(W)),
             groups16(static_cast<std::uint32_t>(H)));
    convert_.encode(encoder, out, destination, Display::DisplayPremultipliedToLinear, false, {});
}

std::unique_ptr<Effect> makeDisplace(gpu::Context& context, int mode) {
    return std::make_unique<Displace>(context, mode);
}

}  // namespace oxle::effects
