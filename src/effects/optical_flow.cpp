/*
 * Builds an in-between picture by estimating the motion from a to b and reading both pictures
 * along it. estimate shrinks the two into gray pyramids, then solves from the coarsest level to
 * the finest, each level starting from the flow found on the one before. The result stays in flow1
 * of level 0, where warp picks it up, so estimate has to be recorded before warp; interpolate does
 * both in one submission. The pyramid is kept between calls and rebuilt when the size of a
 * changes.
 */
#include "effects/optical_flow.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "effects/prelude.h"
#include "effects/texel_view.h"
#include "effects/toolkit.h"

namespace oxle::effects {
namespace {

constexpr KernelSignature kGrayKernel{
    "flow-gray", {16, 16, 1}, "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform"};
constexpr KernelSignature kLkKernel{"flow-lk",
                                    {16, 16, 1},
                                    "0 grayA: texture_2d<f32>, 1 grayB: texture_2d<f32>, 2 prev: texture_2d<f32>, "
                                    "3 dst: texture_storage_2d<rgba32float, write>, 4 P: uniform"};
constexpr KernelSignature kOpticalFlowWarpKernel{"flow-warp",
                                                 {16, 16, 1},
                                                 "0 a: texture_2d<f32>, 1 b: texture_2d<f32>, 2 flow: texture_2d<f32>, "
                                                 "3 dst: texture_storage_2d<rgba32float, write>, 4 P: uniform"};

constexpr int kWindow = 3;  // the Lucas-Kanade window reaches 3 texels each way
constexpr int kSmooth = 2;  // the smoothing window 2
constexpr float kMinDet = 0.0000001f;
constexpr float kOpticalFlowMaxStep = 2;  // texels per step and component

// exp(-(dx² + dy²) / 8) over the Lucas-Kanade window.
const std::array<float, 49>& windowWeights() {
    // A function-local static is built once even when several threads arrive together. The centre
    // weight, at index 24, is 1 and a corner's is exp(-18 / 8), about 0.105.
    static const std::array<float, 49> w = [] {
        std::array<float, 49> out{};
        for (int dy = -kWindow; dy <= kWindow; ++dy)
            for (int dx = -kWindow; dx <= kWindow; ++dx)
                out[static_cast<std::size_t>((dy + kWindow) * 7 + dx + kWindow)] =
                    std::exp(-static_cast<float>(dx * dx + dy * dy) / 8);
        return out;
    }();
    return w;
}

void runGray(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), out(wg.texture(1));
    const FlowGrayParams& P = *wg.buffer<const FlowGrayParams>(2);
    // pad0 works as a switch: above one half the source is a colour picture and its luma is taken,
    // otherwise the value is already gray and sits in red.
    const bool luma = P.pad0 > 0.5f;
    // Averages an n x n box that covers the step between output texels. At scale 2, texel 5
    // averages source columns 10 and 11; at scale 1.5 the box is still 2 wide, so neighbouring
    // boxes can overlap.
    const auto n = static_cast<std::int64_t>(std::max(1.0f, std::ceil(P.scale)));
    storeEachTexel(wg, out, [&](std::int64_t x, std::int64_t y) {
        const auto x0 = static_cast<std::int64_t>(static_cast<float>(x) * P.scale);
        const auto y0 = static_cast<std::int64_t>(static_cast<float>(y) * P.scale);
        float sum = 0;
        for (std::int64_t j = 0; j < n; ++j)
            for (std::int64_t i = 0; i < n; ++i) {
                const Float4 c = src.clamped(x0 + i, y0 + j);
                sum += luma ? luma709(c) : c.x;
            }
        return Float4{sum / static_cast<float>(n * n), 0, 0, 1};
    });
}

// Averages the flow over a 5 x 5 window, trusting neighbours by how closely their gray matches the
// centre's, so motion does not bleed across the edges of shapes. A gray difference of 0.1 cuts a
// weight to exp(-2), about 0.135.
Float4 smoothFlow(const TexelView& grayA, const TexelView& prev, std::int64_t x, std::int64_t y) {
    const float c = grayA.clamped(x, y).x;
    const std::array<float, 49>& spatial = windowWeights();  // the same falloff, on a smaller window
    float sx = 0, sy = 0, sw = 0;
    for (int dy = -kSmooth; dy <= kSmooth; ++dy)
        for (int dx = -kSmooth; dx <= kSmooth; ++dx) {
            const float w = std::exp(-std::abs(grayA.clamped(x + dx, y + dy).x - c) * 20) *
                            spatial[static_cast<std::size_t>((dy + kWindow) * 7 + dx + kWindow)];
            const Float4 f = prev.clamped(x + dx, y + dy);
            sx += w * f.x;
            sy += w * f.y;
            sw += w;
        }
    sw = std::max(sw, 0.000001f);
    return {sx / sw, sy / sw, 0, 1};
}

// The bilinear read of the red channel at texel coordinate (qx + 0.5 + fx,
// qy + 0.5 + fy), edges clamped, with the whole and fractional parts of the
// offset taken once for the window.
struct OffsetRead {
    // floor keeps the fraction in 0 to 1 for negative offsets: -0.25 splits into -1 and 0.75.
    OffsetRead(float fx, float fy)
        : ox(static_cast<std::int64_t>(std::floor(fx))),
          oy(static_cast<std::int64_t>(std::floor(fy))),
          ax(fx - std::floor(fx)),
          ay(fy - std::floor(fy)) {}
    float at(const TexelView& t, std::int64_t qx, std::int64_t qy) const {
        const std::int64_t x = qx + ox, y = qy + oy;
        const float top = t.clamped(x, y).x + (t.clamped(x + 1, y).x - t.clamped(x, y).x) * ax;
        const float bottom = t.clamped(x, y + 1).x + (t.clamped(x + 1, y + 1).x - t.clamped(x, y + 1).x) * ax;
        return top + (bottom - top) * ay;
    }
    std::int64_t ox, oy;
    float ax, ay;
};

// Mode 0 starts a level from the coarser flow, mode 1 refines a flow of the same size, and mode 2
// only smooths. The first two do one Lucas-Kanade step: they find the shift that best explains the
// remaining difference between A and B inside the window.
void runLk(const gpu::Workgroup& wg) {
    const TexelView grayA(wg.texture(0)), grayB(wg.texture(1)), prev(wg.texture(2)), out(wg.texture(3));
    const FlowLkParams& P = *wg.buffer<const FlowLkParams>(4);
    if (P.mode == 2) {
        storeEachTexel(wg, out, [&](std::int64_t x, std::int64_t y) { return smoothFlow(grayA, prev, x, y); });
        return;
    }
    // Workgroup memory: A and its gradients over the group's texels and the
    // window's reach around them.
    constexpr int kTile = 16 + 2 * kWindow;
    // Computing these once per group spares each texel from rebuilding the gradients for its 49
    // window entries. The tile is 16 + 6 = 22 texels wide and starts 3 before the group, so border
    // groups begin at -3 and depend on the clamped reads.
    float tileA[kTile * kTile], tileIx[kTile * kTile], tileIy[kTile * kTile];
    const std::int64_t x0 = std::int64_t{wg.id.x} * 16 - kWindow, y0 = std::int64_t{wg.id.y} * 16 - kWindow;
    for (int j = 0; j < kTile; ++j)
        for (int i = 0; i < kTile; ++i) {
            const std::int64_t qx = x0 + i, qy = y0 + j;
            const int k = j * kTile + i;
            tileA[k] = grayA.clamped(qx, qy).x;
            tileIx[k] = (grayA.clamped(qx + 1, qy).x - grayA.clamped(qx - 1, qy).x) / 2;
            tileIy[k] = (grayA.clamped(qx, qy + 1).x - grayA.clamped(qx, qy - 1).x) / 2;
        }
    const std::array<float, 49>& weights = windowWeights();
    storeEachTexel(wg, out, [&](std::int64_t x, std::int64_t y) {
        float fx = 0, fy = 0;
        if (P.mode == 1) {
            const Float4 f = prev.clamped(x, y);
            fx = f.x;
            fy = f.y;
        } else if (P.coarsest == 0) {
            // The coarser level has half the resolution, so the position is halved and the vector
            // doubled: 3 texels of motion there are 6 here. On the coarsest level neither branch
            // runs and the flow starts at zero.
            const Float4 f = prev.sampleEdge((static_cast<float>(x) + 0.5f) * 0.5f,
                                             (static_cast<float>(y) + 0.5f) * 0.5f, EDGE_REPEAT);
            fx = 2 * f.x;
            fy = 2 * f.y;
        }
        const OffsetRead b(fx, fy);
        float a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
        for (int dy = -kWindow; dy <= kWindow; ++dy)
            for (int dx = -kWindow; dx <= kWindow; ++dx) {
                // Within a group x - x0 runs from 3 to 18, so adding dx stays within the tile's 0
                // to 21.
                const int k = static_cast<int>(y - y0 + dy) * kTile + static_cast<int>(x - x0 + dx);
                const float w = weights[static_cast<std::size_t>((dy + kWindow) * 7 + dx + kWindow)];
                const float ix = tileIx[k], iy = tileIy[k];
                // B is read already shifted by the current flow, so the solution below is a
                // correction to add to it, not the whole motion.
                const float it = b.at(grayB, x + dx, y + dy) - tileA[k];
                a11 += w * ix * ix;
                a12 += w * ix * iy;
                a22 += w * iy * iy;
                b1 += w * ix * it;
                b2 += w * iy * it;
            }
        const float det = a11 * a22 - a12 * a12;
        // The determinant nears zero where the window is flat or holds a single straight edge,
        // since the motion cannot be told there. The starting flow is then kept as it is.
        if (det > kMinDet) {
            // Cramer's rule for the 2 x 2 system, with each component limited to 2 texels because
            // the linear model holds for small shifts only.
            fx += std::clamp(-(a22 * b1 - a12 * b2) / det, -kOpticalFlowMaxStep, kOpticalFlowMaxStep);
            fy += std::clamp(-(a11 * b2 - a12 * b1) / det, -kOpticalFlowMaxStep, kOpticalFlowMaxStep);
        }
        return Float4{fx, fy, 0, 1};
    });
}

// a + (b - a) x w, written so that w = 0, w = 1 and a = b give a, b and a
// exactly.
Float4 mixExact(Float4 a, Float4 b, float w) { return w >= 1 ? b : a + (b - a) * w; }

void runOpticalFlowWarp(const gpu::Workgroup& wg) {
    const TexelView a(wg.texture(0)), b(wg.texture(1)), flow(wg.texture(2)), out(wg.texture(3));
    const FlowWarpParams& P = *wg.buffer<const FlowWarpParams>(4);
    // The picture closer in time, used alone where the two reads disagree.
    const float nearer = P.t >= 0.5f ? 1.0f : 0.0f;
    storeEachTexel(wg, out, [&](std::int64_t x, std::int64_t y) {
        const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
        // flowScale is flow texels per picture texel, so it multiplies the position and divides
        // the vector. For a picture 1920 wide it is 0.5, and a flow of 3 means 6 picture texels.
        const Float4 f = flow.sampleEdge(px * P.flowScale, py * P.flowScale, EDGE_REPEAT);
        const float fx = f.x / P.flowScale, fy = f.y / P.flowScale;
        // The flow points from a to b, so a is read behind the texel and b ahead of it. With a
        // flow of 8 and t = 0.25, a is read 2 texels back and b 6 texels ahead.
        const Float4 ca = a.sampleEdge(px - P.t * fx, py - P.t * fy, EDGE_REPEAT);
        const Float4 cb = b.sampleEdge(px + (1 - P.t) * fx, py + (1 - P.t) * fy, EDGE_REPEAT);
        const float dr = ca.x - cb.x, dg = ca.y - cb.y, db = ca.z - cb.z;
        const float disagree = std::sqrt(dr * dr + dg * dg + db * db);
        // Blending two different colours would show a ghost of each, so as the colour distance
        // grows from 0.15 to 0.4 the weight moves from t to the nearer picture.
        const float s = smoothstep(0.15f, 0.4f, disagree);
        return mixExact(ca, cb, P.t * (1 - s) + nearer * s);
    });
}

}  // namespace

FlowPyramidSize flowPyramidSize(int width, int height) {
    FlowPyramidSize p;
    // Never below 1, so small pictures are not enlarged. A 1920 x 1080 picture has scale 2 and a
    // first level of 960 x 540.
    p.scale = std::max(static_cast<double>(width) / kFlowMaxWidth, 1.0);
    // The small allowance keeps width / (width / 960) at 960 where the
    // division rounds up by an ulp.
    const auto side = [&](int n) {
        return std::max(static_cast<int>(std::ceil(static_cast<double>(n) / p.scale - 1e-9)), 1);
    };
    int w = side(width), h = side(height);
    while (static_cast<int>(p.levels.size()) < kFlowMaxLevels) {
        // The first level is added whatever its size, so the pyramid is never empty as long as
        // kFlowMaxLevels is positive; later ones stop when the shorter side gets too small to
        // track. Odd sides round up, so 135 becomes 68.
        if (!p.levels.empty() && std::min(w, h) < kFlowMinSide) break;
        p.levels.emplace_back(w, h);
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    return p;
}

// Two flow textures per level let the passes alternate between them, as each pass reads one while
// it writes the other.
OpticalFlow::Level::Level(gpu::Context& context, int w, int h)
    : width(w),
      height(h),
      grayA(gpu::createWorkTexture(context, w, h, "flow-gray-a")),
      grayB(gpu::createWorkTexture(context, w, h, "flow-gray-b")),
      flow0(gpu::createWorkTexture(context, w, h, "flow-0")),
      flow1(gpu::createWorkTexture(context, w, h, "flow-1")) {}

OpticalFlow::OpticalFlow(gpu::Context& context)
    : ctx_(context),
      gray_(kernel(context, kGrayKernel, runGray)),
      lk_(kernel(context, kLkKernel, runLk)),
      warp_(kernel(context, kOpticalFlowWarpKernel, runOpticalFlowWarp)) {}

void OpticalFlow::interpolate(const gpu::Texture& a, const gpu::Texture& b, float t, const gpu::Texture& out) {
    if (!a || !b || !out) return;
    gpu::CommandEncoder encoder = ctx_.device().createCommandEncoder();
    estimate(encoder, a, b);
    warp(encoder, a, b, t, out);
    ctx_.queue().submit(encoder.finish());
}

// The pyramid is sized from a alone and b is read at the same coordinates, so both pictures must
// have the same size.
void OpticalFlow::estimate(gpu::CommandEncoder& encoder, const gpu::Texture& a, const gpu::Texture& b) {
    if (!a || !b) return;
    const int w = static_cast<int>(a.width()), h = static_cast<int>(a.height());
    if (w != width_ || h != height_ || levels_.empty()) {
        width_ = w;
        height_ = h;
        const FlowPyramidSize size = flowPyramidSize(w, h);
        scale_ = size.scale;
        levels_.clear();
        for (const auto& [lw, lh] : size.levels) levels_.emplace_back(ctx_, lw, lh);
    }
    for (std::size_t j = 0; j < levels_.size(); ++j) {
        // Level 0 shrinks the full picture by scale_ and takes its luma; each further level halves
        // the gray picture of the one before, which is why this loop runs from fine to coarse.
        const FlowGrayParams p{j == 0 ? static_cast<float>(scale_) : 2.0f, j == 0 ? 1.0f : 0.0f, 0, 0};
        const gpu::Texture srcA = j == 0 ? a : levels_[j - 1].grayA;
        const gpu::Texture srcB = j == 0 ? b : levels_[j - 1].grayB;
        dispatch(encoder, gray_, std::span(&srcA, 1), levels_[j].grayA, &p, sizeof p);
        dispatch(encoder, gray_, std::span(&srcB, 1), levels_[j].grayB, &p, sizeof p);
    }
    // The test decrements after comparing, which lets an unsigned index reach 0 without wrapping
    // inside the loop.
    for (std::size_t j = levels_.size(); j-- > 0;) {
        const Level& level = levels_[j];
        const bool coarsest = j + 1 == levels_.size();
        // On the coarsest level flow1 merely fills the binding; the kernel does not read it in
        // mode 0 when coarsest is set.
        const gpu::Texture& start = coarsest ? level.flow1 : levels_[j + 1].flow1;
        const auto pass = [&](std::int32_t mode, const gpu::Texture& prev, const gpu::Texture& out) {
            const FlowLkParams p{mode, coarsest ? 1 : 0, 0, 0};
            const std::array<gpu::Texture, 3> inputs{level.grayA, level.grayB, prev};
            dispatch(encoder, lk_, inputs, out, &p, sizeof p);
        };
        // The passes alternate so that the smoothed flow ends in flow1, which the next finer level
        // and warp read. Adding or removing one refinement would swap the textures and leave the
        // result in flow0. Three solving passes can move a component by up to 6 texels per level.
        pass(0, start, level.flow0);
        pass(1, level.flow0, level.flow1);
        pass(1, level.flow1, level.flow0);
        pass(2, level.flow0, level.flow1);
    }
}

void OpticalFlow::warp(gpu::CommandEncoder& encoder, const gpu::Texture& a, const gpu::Texture& b, float t,
                       const gpu::Texture& out) {
    // Without an earlier estimate there is no flow to read, and out is left untouched.
    if (!a || !b || !out || levels_.empty()) return;
    const FlowWarpParams p{t, static_cast<float>(1 / scale_), 0, 0};
    const std::array<gpu::Texture, 3> inputs{a, b, levels_[0].flow1};
    dispatch(encoder, warp_, inputs, out, &p, sizeof p);
}

// Binds the inputs in order, then the output, then the uniform, so each kernel signature has to
// number its bindings that way. The 2 in the size check stands for those last two.
void OpticalFlow::dispatch(gpu::CommandEncoder& encoder, const gpu::ComputeKernel& kernel,
                           std::span<const gpu::Texture> inputs, const gpu::Texture& output, const void* params,
                           std::size_t length) {
    std::array<Bind, gpu::kMaxBindingsPerBindGroup> binds;
    if (!output || inputs.size() + 2 > binds.size()) return;
    std::size_t n = 0;
    for (const gpu::Texture& t : inputs) binds[n++] = t;
    binds[n++] = output;
    binds[n++] = Bind(uniformBuffer(ctx_, params, length), length);
    // The namespace is spelled out because this member function hides the free function of the
    // same name.
    effects::dispatch(ctx_, encoder, kernel, std::span<const Bind>(binds.data(), n), groups16(output.width()),
                      groups16(output.height()));
}

}  // namespace oxle::effects
