#include "effects/shape_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/path.h"
#include "effects/ai_mask.h"
#include "effects/kernels/cubic_axis.h"
#include "effects/kernels/lanes.h"
#include "effects/mask_kernels.h"
#include "effects/prelude.h"
#include "effects_fixture.h"
#include "warm_allocations.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using Params = std::vector<std::pair<std::string, core::Value>>;

constexpr int kShapeMaskW = 64, kShapeMaskH = 48;

core::SceneEffect mask(std::string_view id, Params params = {}) {
    core::SceneEffect e;
    e.effect = std::string(id);
    e.params = std::move(params);
    e.layerSize = {kShapeMaskW, kShapeMaskH};
    return e;
}

// An opaque layer whose colour changes from texel to texel.
gpu::Texture layer() {
    return testing::filledTexture(kShapeMaskW, kShapeMaskH, [](int x, int y) {
        return Float4{float(x) / kShapeMaskW, float(y) / kShapeMaskH, 0.5f, 1};
    });
}

// The coverage the run left at each texel: the output's alpha over the
// opaque layer.
struct Coverage {
    testing::Texels out;
    float at(int x, int y) const { return out.at(x, y).w; }
};
Coverage render(const core::SceneEffect& e, double scale = 1) {
    return {testing::renderEffect(e.effect, layer(), e, scale)};
}

core::Path polygon(std::vector<core::Vec2> points, bool closed = true) {
    core::Path p;
    for (const core::Vec2 q : points) p.v.push_back({q.x, q.y});
    p.closed = closed;
    return p;
}

TEST(ShapeMask, DefaultRectangleCoversHalfTheLayerAroundItsCentre) {
    const Coverage c = render(mask(kRectMaskId));
    // Half of 64 x 48 around (32, 24): texels 16 .. 47 and 12 .. 35.
    for (int y = 0; y < kShapeMaskH; ++y)
        for (int x = 0; x < kShapeMaskW; ++x) {
            const bool inside = x >= 16 && x < 48 && y >= 12 && y < 36;
            ASSERT_EQ(c.at(x, y), inside ? 1.0f : 0.0f) << x << "," << y;
        }
    // The layer is cut out, colour and all.
    testing::expectNear(c.out.at(20, 20), {20.0f / kShapeMaskW, 20.0f / kShapeMaskH, 0.5f, 1});
    EXPECT_EQ(c.out.at(2, 2).x, 0.0f);
}

// One texel inside, the centre and a corner of each run, by mode, invert,
// opacity and size.
TEST(ShapeMask, ModesStartValuesOpacityAndEmptyShapes) {
    const core::Vec2 none{0, 0};
    struct Case {
        const char* name;
        Params params;
        float centre, corner;
    };
    const std::vector<Case> cases = {
        {"add", {}, 1, 0},
        {"subtract starts full", {{"rectMask.mode", std::int64_t{1}}}, 0, 1},
        {"intersect starts full", {{"rectMask.mode", std::int64_t{2}}}, 1, 0},
        {"invert", {{"rectMask.invert", true}}, 0, 1},
        {"opacity above 100", {{"rectMask.opacity", 150.0}}, 1, 0},
        {"opacity below 0", {{"rectMask.opacity", -10.0}}, 0, 0},
        {"half opacity", {{"rectMask.opacity", 50.0}}, 0.5f, 0},
        {"zero size adds nothing", {{"rectMask.size", none}}, 0, 0},
        {"zero size subtracts nothing", {{"rectMask.size", none}, {"rectMask.mode", std::int64_t{1}}}, 1, 1},
        {"zero size intersects all away", {{"rectMask.size", none}, {"rectMask.mode", std::int64_t{2}}}, 0, 0},
        {"zero size with expansion", {{"rectMask.size", core::Vec2{0, 20}}, {"rectMask.expansion", 30.0}}, 0, 0},
        {"expansion grows", {{"rectMask.expansion", 40.0}}, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Coverage c = render(mask(kRectMaskId, k.params));
        EXPECT_NEAR(c.at(32, 24), k.centre, 1e-6f);
        EXPECT_NEAR(c.at(0, 0), k.corner, 1e-6f);
    }
}

TEST(ShapeMask, DifferenceOfTwoFullOverlapsIsZero) {
    core::SceneEffect first = mask(kRectMaskId, {{"rectMask.center", core::Vec2{24, 24}},
                                                 {"rectMask.size", core::Vec2{32, 32}},
                                                 {"rectMask.mode", std::int64_t{3}}});
    first.children.push_back(mask(kCircleMaskId, {{"circleMask.center", core::Vec2{40, 24}},
                                                  {"circleMask.size", core::Vec2{40, 40}},
                                                  {"circleMask.mode", std::int64_t{3}}}));
    const Coverage c = render(first);
    EXPECT_EQ(c.at(12, 24), 1.0f);  // the rectangle alone
    EXPECT_EQ(c.at(32, 24), 0.0f);  // both
    EXPECT_EQ(c.at(54, 24), 1.0f);  // the ellipse alone
    EXPECT_EQ(c.at(2, 2), 0.0f);
}

// The followers of a run copy their input; the first mask applies them all.
TEST(ShapeMask, FollowersOnlyCopyAndTheFirstAppliesTheRun) {
    core::SceneEffect follower = mask(kRectMaskId, {{"rectMask.mode", std::int64_t{1}}, {"masks.@inRun", true}});
    const Coverage copied = render(follower);
    EXPECT_EQ(copied.at(32, 24), 1.0f);
    EXPECT_EQ(copied.at(0, 0), 1.0f);
    testing::expectNear(copied.out.at(5, 7), {5.0f / kShapeMaskW, 7.0f / kShapeMaskH, 0.5f, 1}, 0);

    // A full layer, minus a centred rectangle, plus a small ellipse inside
    // the hole.
    core::SceneEffect first =
        mask(kRectMaskId, {{"rectMask.mode", std::int64_t{1}}, {"rectMask.size", core::Vec2{40, 40}}});
    first.children.push_back(mask(kCircleMaskId, {{"circleMask.size", core::Vec2{8, 8}}}));
    const Coverage run = render(first);
    EXPECT_EQ(run.at(0, 0), 1.0f);
    EXPECT_EQ(run.at(20, 10), 0.0f);
    EXPECT_EQ(run.at(32, 24), 1.0f);
}

// Feather is twice the edge's sigma: up to a quarter texel of sigma the edge
// stays the one-texel ramp, past it the logistic Gaussian edge.
TEST(ShapeMask, FeatherSwitchesToTheGaussianEdgePastAQuarterTexelOfSigma) {
    const auto edge = [](double feather) {
        const Coverage c = render(mask(kRectMaskId, {{"rectMask.feather", feather}}));
        return std::pair{c.at(16, 24), c.at(15, 24)};  // half a texel inside and outside the edge
    };
    EXPECT_EQ(edge(0.4), (std::pair{1.0f, 0.0f}));
    const auto [inside, outside] = edge(0.6);
    const double x = 0.5 / 0.3;
    const double g = 1 / (1 + std::exp(-1.5976 * x - 0.070566 * x * x * x));
    EXPECT_NEAR(inside, g, 1e-5);
    EXPECT_NEAR(outside, 1 - g, 1e-5);
    EXPECT_NEAR(std::erf(x / std::sqrt(2.0)) * 0.5 + 0.5, g, 2e-4);  // it is the normal's integral
}

// Path masks: a square path gives the rectangle's coverage; paths of two
// vertices or open ones are left out of the run.
TEST(ShapeMask, PathMasksFillClosedPathsAndSkipOthers) {
    const core::Path square = polygon({{16, 12}, {48, 12}, {48, 36}, {16, 36}});
    const Coverage c = render(mask(kPolyMaskId, {{"polyMask.path", square}}));
    const Coverage rect = render(mask(kRectMaskId));
    for (int y = 0; y < kShapeMaskH; ++y)
        for (int x = 0; x < kShapeMaskW; ++x) ASSERT_NEAR(c.at(x, y), rect.at(x, y), 1e-6f) << x << "," << y;

    const std::vector<core::Value> skipped = {polygon({{16, 12}, {48, 36}}),
                                              polygon({{16, 12}, {48, 12}, {48, 36}}, false), 42.0};
    for (const core::Value& v : skipped) {
        const Coverage s = render(mask(kPolyMaskId, {{"polyMask.path", v}, {"polyMask.mode", std::int64_t{2}}}));
        EXPECT_EQ(s.at(0, 0), 1.0f);
        EXPECT_EQ(s.at(32, 24), 1.0f);
    }
    // Skipped masks leave the rest of the run.
    core::SceneEffect first = mask(kPolyMaskId, {{"polyMask.path", polygon({{0, 0}, {10, 10}})}});
    first.children.push_back(mask(kRectMaskId, {{"rectMask.mode", std::int64_t{1}}}));
    const Coverage rest = render(first);
    EXPECT_EQ(rest.at(0, 0), 1.0f);  // the Subtract rectangle starts the run now
    EXPECT_EQ(rest.at(32, 24), 0.0f);
}

// Overlapping turns of one outline stay filled under the non-zero rule: the
// middle of a five-pointed star drawn in one stroke is covered.
TEST(ShapeMask, PathsFillWithTheNonZeroRule) {
    std::vector<core::Vec2> star;
    for (int i = 0; i < 5; ++i) {
        const double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
        star.push_back({32 + 20 * std::cos(a), 24 + 20 * std::sin(a)});
    }
    const Coverage c = render(mask(kPolyMaskId, {{"polyMask.path", polygon(star)}}));
    EXPECT_EQ(c.at(32, 24), 1.0f);
    EXPECT_EQ(c.at(2, 2), 0.0f);
}

// Bezier segments follow the tangents; expansion moves the filled edge out
// or in by about its amount; render scale maps layer units to texels.
TEST(ShapeMask, PathCurvesExpansionAndScale) {
    // A circle of radius 16 around (32, 24) from four cubics.
    constexpr double k = 16 * 0.5522847498;
    core::Path circle;
    circle.closed = true;
    circle.v = {{48, 24, 0, -k, 0, k}, {32, 40, k, 0, -k, 0}, {16, 24, 0, k, 0, -k}, {32, 8, -k, 0, k, 0}};
    const Coverage c = render(mask(kPolyMaskId, {{"polyMask.path", circle}}));
    EXPECT_EQ(c.at(32, 24), 1.0f);
    EXPECT_EQ(c.at(18, 10), 0.0f);          // inside the polygon of the vertices' square, outside the curve
    EXPECT_NEAR(c.at(47, 24), 1.0f, 0.05);  // the curve leaves the texel's far corner
    EXPECT_EQ(c.at(49, 24), 0.0f);

    const auto edgeAt = [&](double expansion) {
        const Coverage e = render(mask(kPolyMaskId, {{"polyMask.path", circle}, {"polyMask.expansion", expansion}}));
        int x = 32;  // the first texel right of the centre below half coverage
        while (x < kShapeMaskW && e.at(x, 24) >= 0.5f) ++x;
        return x - 32;
    };
    EXPECT_EQ(edgeAt(0), 16);
    EXPECT_NEAR(edgeAt(4), 20, 1);
    EXPECT_NEAR(edgeAt(-4), 12, 1);

    // At scale 0.5 the default rectangle covers half of the 32 x 24 content.
    core::SceneEffect half = mask(kRectMaskId);
    const gpu::Texture small = testing::filledTexture(32, 24, [](int, int) { return Float4{1, 1, 1, 1}; });
    const testing::Texels s = testing::renderEffect(kRectMaskId, small, half, 0.5);
    EXPECT_EQ(s.at(8, 6).w, 1.0f);
    EXPECT_EQ(s.at(7, 6).w, 0.0f);
    EXPECT_EQ(s.at(23, 17).w, 1.0f);
    EXPECT_EQ(s.at(24, 17).w, 0.0f);
}

// The coverage kernel against the distance fields in double precision.
TEST(ShapeMask, CoverageKernelMatchesThePlainDistanceFields) {
    gpu::Context& ctx = testing::testContext();
    const ShapeMask fx(ctx);  // registers the kernel
    const gpu::Texture out = gpu::createWorkTexture(ctx, kShapeMaskW, kShapeMaskH, "cov");
    std::vector<ShapeMask::Coverage> cases(4);
    cases[0] = {{30.3f, 20.7f}, {18, 11}, 6, 0, 0, 0};
    cases[1] = {{30.3f, 20.7f}, {18, 11}, 40, 2.5f, 3, 0};
    cases[2] = {{33, 22}, {20, 9}, 0, 0, 0, 1};
    cases[3] = {{33, 22}, {20, 9}, 0, -3, 2, 1};
    for (const ShapeMask::Coverage& c : cases) {
        const gpu::Buffer u = uniformBuffer(ctx, &c, sizeof c);
        testing::runKernelOnce("shape-mask-cov", {gpu::textureEntry(0, out), gpu::bufferEntry(1, u)}, kShapeMaskW,
                               kShapeMaskH);
        const testing::Texels t = testing::readTexels(out);
        for (int y = 0; y < kShapeMaskH; ++y)
            for (int x = 0; x < kShapeMaskW; ++x) {
                const double px = x + 0.5 - c.center[0], py = y + 0.5 - c.center[1];
                const double hx = c.halfSize[0], hy = c.halfSize[1];
                double d;
                if (c.kind == 0) {
                    const double rr = std::min({double(c.roundness), hx, hy});
                    const double qx = std::abs(px) - hx + rr, qy = std::abs(py) - hy + rr;
                    d = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - rr;
                } else {
                    const double k0 = std::hypot(px / hx, py / hy), k1 = std::hypot(px / (hx * hx), py / (hy * hy));
                    d = k0 * (k0 - 1) / k1;
                }
                d -= c.expansion;
                double want = std::clamp(0.5 - d, 0.0, 1.0);
                if (c.sigma > 0.25) {
                    const double g = std::clamp(-d / c.sigma, -20.0, 20.0);
                    want = 1 / (1 + std::exp(-1.5976 * g - 0.070566 * g * g * g));
                }
                ASSERT_NEAR(t.at(x, y).x, want, 2e-4) << x << "," << y << " kind " << c.kind;
                ASSERT_EQ(t.at(x, y).w, 1.0f);
            }
    }
}

// The shared blur pass against a plain loop with repeated edges, with a
// radius wider than the texture and than one chunk of weights, and the
// grow/shrink remap of a blurred edge.
TEST(MaskKernels, BlurAndShapeMatchPlainLoops) {
    gpu::Context& ctx = testing::testContext();
    const ShapeMask shapeMask(ctx);  // registers the kernels of both effects
    const AiMask aiMask(ctx);
    constexpr int w = 37, h = 21;
    const gpu::Texture src = testing::filledTexture(w, h, [](int x, int y) {
        return Float4{float((x * 7 + y * 3) % 11) / 10, float(x) / w, float(y) / h, float((x + y) % 2)};
    });
    const testing::Texels s = testing::readTexels(src);
    const gpu::Texture out = gpu::createWorkTexture(ctx, w, h, "blur");
    for (const auto& [sigma, radius, horizontal] :
         {std::tuple{1.3f, 4, 1}, {1.3f, 4, 0}, {110.0f, 330, 1}, {0.0f, 0, 0}}) {
        SCOPED_TRACE(radius);
        const MaskBlurPass pass{sigma, radius, horizontal, 0};
        const gpu::Buffer u = uniformBuffer(ctx, &pass, sizeof pass);
        for (const char* label : {"shape-mask-blur", "ai-mask-blur"}) {
            testing::runKernelOnce(
                label, {gpu::textureEntry(0, src), gpu::textureEntry(1, out), gpu::bufferEntry(2, u)}, w, h);
            const testing::Texels t = testing::readTexels(out);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    double sum[4] = {0, 0, 0, 0}, total = 0;
                    for (int i = -radius; i <= radius; ++i) {
                        const double wt = std::exp(-0.5 * i * i / std::max(double(sigma) * sigma, 1e-4));
                        const Float4 v =
                            horizontal ? s.at(std::clamp(x + i, 0, w - 1), y) : s.at(x, std::clamp(y + i, 0, h - 1));
                        sum[0] += wt * v.x, sum[1] += wt * v.y, sum[2] += wt * v.z, sum[3] += wt * v.w;
                        total += wt;
                    }
                    const Float4 want{float(sum[0] / total), float(sum[1] / total), float(sum[2] / total),
                                      float(sum[3] / total)};
                    testing::expectNear(t.at(x, y), want, 2e-5f);
                    if (::testing::Test::HasFailure()) return;
                }
        }
    }
    const MaskShapeParams shape = edgeShift(2).shape;
    const gpu::Buffer u = uniformBuffer(ctx, &shape, sizeof shape);
    testing::runKernelOnce(
        "shape-mask-shape",
        {gpu::textureEntry(0, src), gpu::textureEntry(1, src), gpu::textureEntry(2, out), gpu::bufferEntry(3, u)}, w,
        h);
    const testing::Texels t = testing::readTexels(out);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            testing::expectNear(
                t.at(x, y),
                {smoothstep(shape.level - shape.width, shape.level + shape.width, s.at(x, y).x), s.at(x, y).y, 0, 1});
}

// The red-only pair of passes gives red of the four-channel pair bit for
// bit, across widths that leave short workgroups and radii past one chunk
// of weights; the rest of the result is 0, 0, 1.
TEST(MaskKernels, RedOnlyBlurIsTheFullBlursRed) {
    gpu::Context& ctx = testing::testContext();
    const ShapeMask shapeMask(ctx);  // registers the kernels
    constexpr int w = 45, h = 37;
    const gpu::Texture src = testing::filledTexture(w, h, [](int x, int y) {
        return Float4{float((x * 7 + y * 3) % 11) / 10, float(x) / w, float(y) / h, float((x + y) % 2)};
    });
    const gpu::Texture across = gpu::createWorkTexture(ctx, w, h, "across");
    const gpu::Texture full = gpu::createWorkTexture(ctx, w, h, "full");
    const gpu::Texture red = gpu::createWorkTexture(ctx, w, h, "red");
    const auto pass = [&](const gpu::Texture& from, const gpu::Texture& to, MaskBlurPass p) {
        const gpu::Buffer u = uniformBuffer(ctx, &p, sizeof p);
        testing::runKernelOnce("shape-mask-blur",
                               {gpu::textureEntry(0, from), gpu::textureEntry(1, to), gpu::bufferEntry(2, u)}, w, h);
    };
    for (const auto& [sigma, radius] : {std::pair{1.3f, 4}, {8.0f, 24}, {110.0f, 330}, {0.0f, 0}}) {
        SCOPED_TRACE(radius);
        for (const int redOnly : {0, 1}) {
            pass(src, across, {sigma, radius, 1, redOnly});
            pass(across, redOnly ? red : full, {sigma, radius, 0, redOnly});
        }
        const testing::Texels want = testing::readTexels(full), got = testing::readTexels(red);
        for (std::size_t i = 0; i < want.px.size(); ++i) {
            ASSERT_EQ(got.px[i].x, want.px[i].x) << i;
            ASSERT_EQ(got.px[i], (Float4{want.px[i].x, 0, 0, 1})) << i;
        }
    }
}

// Wide blurs take the stepped passes (every (sigma / 8)-th texel, then the
// cubic fill): within 2.5e-4 of the full red-only passes (a sixteenth of an
// 8-bit step; most of it from the kinks the taps' cut ends make), up to the
// edges, with reaches past the texture's sides.
TEST(MaskKernels, SteppedBlurStaysNearTheFullBlur) {
    gpu::Context& ctx = testing::testContext();
    const ShapeMask shapeMask(ctx);  // registers the kernels
    constexpr int w = 130, h = 97;
    const gpu::Texture src = testing::filledTexture(w, h, [](int x, int y) {
        const bool box = x >= 20 && x < 70 && y >= 10 && y < 60;
        const bool corner = x > 110 && y > 80;
        return Float4{box || corner || (x * 3 + y) % 23 == 0 ? 1.0f : 0.0f, 0, 0, 1};
    });
    const gpu::Texture across = gpu::createWorkTexture(ctx, w, h, "across");
    const gpu::Texture full = gpu::createWorkTexture(ctx, w, h, "full");
    const gpu::Texture stepped = gpu::createWorkTexture(ctx, w, h, "stepped");
    const auto pass = [&](const gpu::Texture& from, const gpu::Texture& to, MaskBlurPass p) {
        const gpu::Buffer u = uniformBuffer(ctx, &p, sizeof p);
        testing::runKernelOnce("shape-mask-blur",
                               {gpu::textureEntry(0, from), gpu::textureEntry(1, to), gpu::bufferEntry(2, u)},
                               int(to.width()), int(to.height()));
    };
    for (const float sigma : {16.0f, 25.0f, 70.0f}) {
        SCOPED_TRACE(sigma);
        const auto radius = std::int32_t(std::ceil(3 * sigma));
        const std::int32_t step = MaskBlur::step(sigma);
        ASSERT_GE(step, 2);
        pass(src, across, {sigma, radius, 1, 1});
        pass(across, full, {sigma, radius, 0, 1});
        const int columns = (w - 1) / step + 4, rows = (h - 1) / step + 4;
        const gpu::Texture line = gpu::createWorkTexture(ctx, columns, h, "line");
        const gpu::Texture samples = gpu::createWorkTexture(ctx, columns, rows, "samples");
        pass(src, line, {sigma, radius, 1, 1, step, 0});
        pass(line, samples, {sigma, radius, 0, 1, step, 0});
        pass(samples, stepped, {sigma, radius, 0, 1, step, 1});
        const testing::Texels want = testing::readTexels(full), got = testing::readTexels(stepped);
        float worst = 0;
        for (std::size_t i = 0; i < want.px.size(); ++i) {
            worst = std::max(worst, std::abs(got.px[i].x - want.px[i].x));
            ASSERT_EQ(got.px[i].w, 1) << i;
        }
        EXPECT_LT(worst, 2.5e-4f);
    }
}

// The stepped rows pass (shared with the AI mask) works out a sample whose
// taps read one value once for the chunk: the bits of every sample's own dot
// products over its taps, for runs of 0, of 1 and of another value, a ramp,
// edges repeated, and weights in several chunks.
TEST(MaskKernels, SteppedRowsKeepTheBitsOfEachSamplesDotProducts) {
    gpu::Context& ctx = testing::testContext();
    const ShapeMask shapeMask(ctx);  // registers the kernels
    constexpr int w = 300, h = 20;
    const auto red = [](int x, int y) {
        if (x < 40 + y) return 1.0f;
        if (x < 150) return 0.0f;
        if (x < 200) return 0.375f;
        if (x < 260) return float(x - 200) / 60;
        return (x + y) % 7 == 0 ? 0.0f : 1.0f;
    };
    const gpu::Texture src = testing::filledTexture(w, h, [&](int x, int y) { return Float4{red(x, y), 0, 0, 1}; });
    for (const float sigma : {16.0f, 25.0f, 40.0f, 800.0f}) {
        SCOPED_TRACE(sigma);
        const std::int32_t step = MaskBlur::step(sigma), radius = std::int32_t(std::ceil(3 * sigma));
        const int columns = (w - 1) / step + 4;
        const gpu::Texture line = gpu::createWorkTexture(ctx, columns, h, "line");
        const MaskBlurPass p{sigma, radius, 1, 1, step, 0};
        const gpu::Buffer u = testing::buffer(p);
        testing::runKernelOnce("shape-mask-blur",
                               {gpu::textureEntry(0, src), gpu::textureEntry(1, line), gpu::bufferEntry(2, u)}, columns,
                               h);
        const testing::Texels got = testing::readTexels(line);
        const float inv = -0.5f / std::max(sigma * sigma, 1e-4f);
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < columns; ++i) {
                float sum = 0, total = 0;
                for (int k0 = -radius; k0 <= radius; k0 += 256) {
                    const int n = std::min(256, radius - k0 + 1);
                    std::vector<float> wt(std::size_t(n) + 4, 0.0f), taps(std::size_t(n) + 4, 0.0f);
                    float chunk = 0;  // the chunk's weights, summed before they join the total
                    for (int k = 0; k < n + 4; ++k) {
                        if (k < n) {
                            const auto t = float(k0 + k);
                            wt[std::size_t(k)] = std::exp(t * t * inv);
                            chunk += wt[std::size_t(k)];
                        }
                        taps[std::size_t(k)] = red(std::clamp((i - 1) * step + k0 + k, 0, w - 1), y);
                    }
                    sum += dotLanes(taps.data(), wt.data(), n);
                    total += chunk;
                }
                const float want = sum * (1 / std::max(total, 1e-8f)), have = got.at(i, y).x;
                ASSERT_EQ(std::memcmp(&have, &want, sizeof want), 0)
                    << i << "," << y << ": " << got.at(i, y).x << " " << want;
            }
    }
}

// The stepped blur's fill reads each sample row across once per workgroup:
// the bits of the cubic read across and down per texel, at steps that put
// from two to a whole workgroup of outputs between samples, over tiles cut
// by the texture's edges.
TEST(MaskKernels, SteppedFillIsTheCubicReadPerTexel) {
    gpu::Context& ctx = testing::testContext();
    const ShapeMask shapeMask(ctx);  // registers the kernels
    constexpr int w = 53, h = 41;
    for (const std::int32_t step : {2, 3, 7, 16, 40}) {
        SCOPED_TRACE(step);
        const int columns = (w - 1) / step + 4, rows = (h - 1) / step + 4;
        const gpu::Texture samples = testing::filledTexture(columns, rows, [](int x, int y) {
            return Float4{float((x * 37 + y * 101) % 97) / 96 - 0.2f, 0.5f, 0.25f, 1};
        });
        const gpu::Texture out = gpu::createWorkTexture(ctx, w, h, "fill");
        const MaskBlurPass p{float(step) * 8, step * 24, 0, 1, step, 1};
        const gpu::Buffer u = uniformBuffer(ctx, &p, sizeof p);
        testing::runKernelOnce("shape-mask-blur",
                               {gpu::textureEntry(0, samples), gpu::textureEntry(1, out), gpu::bufferEntry(2, u)}, w,
                               h);
        const testing::Texels s = testing::readTexels(samples), got = testing::readTexels(out);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const CubicAxis c = cubicAxisAt(x, step, columns), r = cubicAxisAt(y, step, rows);
                float v = 0;
                for (int j = 0; j < 4; ++j) {
                    const auto at = [&](int k) { return s.px[std::size_t(r.at[j]) * columns + c.at[k]].x; };
                    v += (at(0) * c.w[0] + at(1) * c.w[1] + at(2) * c.w[2] + at(3) * c.w[3]) * r.w[j];
                }
                ASSERT_EQ(got.px[std::size_t(y) * w + x], (Float4{v, 0, 0, 1})) << x << "," << y;
            }
    }
}

// A rectangle's or ellipse's coverage combined in the same pass gives the
// bits of the coverage pass followed by the combine pass.
TEST(ShapeMask, CoverageCombinedInOnePassMatchesTheTwoPasses) {
    gpu::Context& ctx = testing::testContext();
    const ShapeMask fx(ctx);  // registers the kernels
    const gpu::Texture acc = testing::filledTexture(kShapeMaskW, kShapeMaskH, [](int x, int y) {
        return Float4{float((x * 5 + y * 3) % 7) / 6, 0, 0, 1};
    });
    const gpu::Texture cov = gpu::createWorkTexture(ctx, kShapeMaskW, kShapeMaskH, "cov");
    const gpu::Texture two = gpu::createWorkTexture(ctx, kShapeMaskW, kShapeMaskH, "two");
    const gpu::Texture one = gpu::createWorkTexture(ctx, kShapeMaskW, kShapeMaskH, "one");
    const struct {
        ShapeMask::Coverage cov;
        ShapeMask::Combine combine;
    } cases[] = {
        {{{30, 20}, {18, 11}, 4, 1, 3, 0}, {0, 0, 1, 0}},
        {{{25, 18}, {12, 9}, 0, -2, 0, 1}, {1, 1, 0.5f, 0}},
        {{{10, 10}, {30, 6}, 2, 0, 6, 1}, {2, 0, 0.75f, 0}},
        {{{30, 20}, {0, 11}, 0, 0, 0, 0}, {3, 1, 1, 0}},  // no size: covers nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.combine.mode);
        const gpu::Buffer covU = uniformBuffer(ctx, &c.cov, sizeof c.cov);
        const gpu::Buffer combineU = uniformBuffer(ctx, &c.combine, sizeof c.combine);
        testing::runKernelOnce("shape-mask-cov", {gpu::textureEntry(0, cov), gpu::bufferEntry(1, covU)}, kShapeMaskW,
                               kShapeMaskH);
        testing::runKernelOnce("shape-mask-combine",
                               {gpu::textureEntry(0, acc), gpu::textureEntry(1, cov), gpu::textureEntry(2, two),
                                gpu::bufferEntry(3, combineU)},
                               kShapeMaskW, kShapeMaskH);
        testing::runKernelOnce("shape-mask-cov-combine",
                               {gpu::textureEntry(0, acc), gpu::textureEntry(1, one), gpu::bufferEntry(2, covU),
                                gpu::bufferEntry(3, combineU)},
                               kShapeMaskW, kShapeMaskH);
        const testing::Texels want = testing::readTexels(two), got = testing::readTexels(one);
        for (std::size_t i = 0; i < want.px.size(); ++i) ASSERT_EQ(got.px[i], want.px[i]) << i;
    }
}

// A run as the texture passes make it: each path drawn on the canvas into a
// full texture, blurred by the stepped passes of "shape-mask-blur" and
// combined by "shape-mask-combine" (rectangles and ellipses by
// "shape-mask-cov-combine"), then cut out by "shape-mask-apply". Paths of
// straight sides, no expansion.
testing::Texels textureRun(const core::SceneEffect& e, const gpu::Texture& src) {
    gpu::Context& ctx = testing::testContext();
    const int w = int(src.width()), h = int(src.height());
    const std::vector<ShapeMask::Mask> masks = ShapeMask::masksOf(e, 1);
    const ShapeMask::Mapping m = ShapeMask::mapping(e, 1, w, h);
    gpu::Texture acc = gpu::createWorkTexture(ctx, w, h, "acc"), other = gpu::createWorkTexture(ctx, w, h, "other");
    const gpu::Texture cov = gpu::createWorkTexture(ctx, w, h, "cov"), blurred = gpu::createWorkTexture(ctx, w, h, "b");
    const gpu::Texture placeholder = gpu::createWorkTexture(ctx, 1, 1, "placeholder");
    const auto apply = [&](const gpu::Texture& from, const gpu::Texture& a, const gpu::Texture& to, float start) {
        const gpu::Buffer u = testing::buffer(ShapeMask::Apply{start, 0, 0, 0});
        testing::runKernelOnce(
            "shape-mask-apply",
            {gpu::textureEntry(0, from), gpu::textureEntry(1, a), gpu::textureEntry(2, to), gpu::bufferEntry(3, u)}, w,
            h);
    };
    const ShapeMask::Mode first = masks.front().mode;
    apply(placeholder, placeholder, acc,
          first == ShapeMask::Mode::Subtract || first == ShapeMask::Mode::Intersect ? 1.0f : 0.0f);
    for (const ShapeMask::Mask& mask : masks) {
        const ShapeMask::Combine c{std::int32_t(mask.mode), mask.invert ? 1 : 0, float(mask.opacity), 0};
        const gpu::Buffer cU = testing::buffer(c);
        if (mask.kind != ShapeMask::Kind::Path) {
            const gpu::Buffer covU = testing::buffer(ShapeMask::coverage(mask, m));
            testing::runKernelOnce("shape-mask-cov-combine",
                                   {gpu::textureEntry(0, acc), gpu::textureEntry(1, other), gpu::bufferEntry(2, covU),
                                    gpu::bufferEntry(3, cU)},
                                   w, h);
            std::swap(acc, other);
            continue;
        }
        const core::Path& path = std::get<core::Path>(*mask.effect->param("polyMask.path"));
        canvas::Path outline;
        const auto at = [&](std::size_t i) {
            const core::Vec2 p = m.map({path.v[i % path.v.size()].x, path.v[i % path.v.size()].y});
            return canvas::Point{p.x, p.y};
        };
        outline.moveTo(at(0));
        for (std::size_t i = 1; i <= path.v.size(); ++i) outline.lineTo(at(i));
        outline.close();
        canvas::Canvas canvas(canvas::pixmapOf(cov));
        canvas.clear({0, 0, 0, 0});
        canvas::Paint white;
        white.color = {1, 1, 1, 1};
        white.antiAlias = true;
        canvas.drawPath(canvas::pathOf(canvas::flatten(outline, 0.05), canvas::FillType::Winding), white);
        const gpu::Texture* coverage = &cov;
        const auto pass = [&](const gpu::Texture& from, const gpu::Texture& to, MaskBlurPass p) {
            const gpu::Buffer u = testing::buffer(p);
            testing::runKernelOnce("shape-mask-blur",
                                   {gpu::textureEntry(0, from), gpu::textureEntry(1, to), gpu::bufferEntry(2, u)},
                                   int(to.width()), int(to.height()));
        };
        const auto sigma = float(mask.feather * 0.5);
        const std::int32_t step = MaskBlur::step(sigma), radius = std::int32_t(std::ceil(3 * sigma));
        if (mask.feather >= kMinMaskTexels && step == 1) {
            const gpu::Texture across = gpu::createWorkTexture(ctx, w, h, "across");
            pass(cov, across, {sigma, radius, 1, 1});
            pass(across, blurred, {sigma, radius, 0, 1});
            coverage = &blurred;
        } else if (mask.feather >= kMinMaskTexels) {
            const int columns = (w - 1) / step + 4, rows = (h - 1) / step + 4;
            const gpu::Texture line = gpu::createWorkTexture(ctx, columns, h, "line");
            const gpu::Texture samples = gpu::createWorkTexture(ctx, columns, rows, "samples");
            pass(cov, line, {sigma, radius, 1, 1, step, 0});
            pass(line, samples, {sigma, radius, 0, 1, step, 0});
            pass(samples, blurred, {sigma, radius, 0, 1, step, 1});
            coverage = &blurred;
        }
        testing::runKernelOnce("shape-mask-combine",
                               {gpu::textureEntry(0, acc), gpu::textureEntry(1, *coverage), gpu::textureEntry(2, other),
                                gpu::bufferEntry(3, cU)},
                               w, h);
        std::swap(acc, other);
    }
    const gpu::Texture out = gpu::createWorkTexture(ctx, w, h, "out");
    apply(src, acc, out, -1);
    return testing::readTexels(out);
}

// Path masks without expansion go through planes of their coverage, blurred
// only where the mask reaches and combined with the cut-out in one pass:
// every bit of the texture passes, for hard and stepped feathers, paths
// across the texture's edges or wholly outside it, and modes that change the
// run where the mask is 0 (intersect, inverted) or not. With a path of a
// narrow feather in the run (the texture passes blur it) the masks combine
// one by one into the run's coverage plane: the same bits.
TEST(ShapeMask, PathPlanesKeepTheBitsOfTheTexturePasses) {
    gpu::Context& ctx = testing::testContext();
    const ShapeMask registers(ctx);
    constexpr int w = 330, h = 210;
    const gpu::Texture src = testing::filledTexture(w, h, [](int x, int y) {
        return Float4{float(x) / w, float(y) / h, float((x * 7 + y * 3) % 11) / 10, float((x + 2 * y) % 5) / 4};
    });
    const auto ngon = [](double cx, double cy, double r, int n) {
        std::vector<core::Vec2> p;
        for (int i = 0; i < n; ++i)
            p.push_back({cx + r * std::cos(2 * std::numbers::pi * i / n + 0.3),
                         cy + r * std::sin(2 * std::numbers::pi * i / n + 0.3)});
        return polygon(p);
    };
    const auto path = [&](core::Path p, double feather, std::int64_t mode, bool invert = false, double opacity = 100) {
        core::SceneEffect e = mask(kPolyMaskId, {{"polyMask.path", std::move(p)},
                                                 {"polyMask.feather", feather},
                                                 {"polyMask.mode", mode},
                                                 {"polyMask.invert", invert},
                                                 {"polyMask.opacity", opacity}});
        e.layerSize = {w, h};
        return e;
    };
    core::SceneEffect rect = mask(kRectMaskId, {{"rectMask.mode", std::int64_t{1}}, {"rectMask.feather", 10.0}});
    rect.layerSize = {w, h};
    std::vector<core::SceneEffect> runs;
    runs.push_back(path(ngon(160, 100, 40, 7), 40, 0));  // sigma 20, every second texel
    {
        core::SceneEffect r = path(ngon(10, 20, 60, 9), 36, 0);  // across the top left corner
        r.children = {rect, path(ngon(250, 150, 70, 5), 0, 2), path(ngon(200, 90, 50, 8), 50, 3, true, 60),
                      path(ngon(-300, -200, 40, 6), 33, 0), path(ngon(320, 200, 30, 6), 70, 0)};
        runs.push_back(r);
    }
    {
        core::SceneEffect r = path(ngon(120, 110, 90, 11), 33, 1);  // Subtract first: the run starts at 1
        std::vector<core::Vec2> star;
        for (int i = 0; i < 5; ++i) {
            const double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
            star.push_back({200 + 60 * std::cos(a), 100 + 60 * std::sin(a)});
        }
        r.children = {path(polygon(star), 0, 0), path(ngon(60, 60, 30, 4), 0, 3, true, 0)};
        runs.push_back(r);
    }
    for (std::size_t k = 0, n = runs.size(); k < n; ++k) {
        core::SceneEffect r = runs[k];
        r.children.push_back(path(ngon(150, 60, 45, 6), 12, 0));
        runs.push_back(r);
    }
    for (std::size_t k = 0; k < runs.size(); ++k) {
        SCOPED_TRACE(k);
        const testing::Texels want = textureRun(runs[k], src);
        const testing::Texels got = testing::renderEffect(kPolyMaskId, src, runs[k]);
        ASSERT_EQ(got.px.size(), want.px.size());
        for (std::size_t i = 0; i < want.px.size(); ++i)
            ASSERT_EQ(std::memcmp(&got.px[i], &want.px[i], sizeof(Float4)), 0)
                << i % w << "," << i / w << ": " << got.px[i].w << " " << want.px[i].w;
    }
}

TEST(MaskKernels, EdgeShiftOfTwoTexels) {
    const EdgeShift grow = edgeShift(2), shrink = edgeShift(-2);
    EXPECT_NEAR(grow.sigma, 1.3333f, 1e-4);
    EXPECT_FLOAT_EQ(grow.shape.level, 0.0668f);
    EXPECT_NEAR(grow.shape.width, 0.0731f, 1e-4);
    EXPECT_NEAR(shrink.sigma, 1.3333f, 1e-4);
    EXPECT_FLOAT_EQ(shrink.shape.level, 0.9332f);
    EXPECT_NEAR(shrink.shape.width, 0.0731f, 1e-4);
    EXPECT_FLOAT_EQ(edgeShift(0.1).shape.width, 0.195f);  // sigma held to 0.5
    EXPECT_FLOAT_EQ(edgeShift(600).shape.width, 0.002f);
}

// Once warm, the kernels of a run allocate nothing, the workgroups spread
// over the shared pool.
TEST(ShapeMask, WarmKernelsAllocateNothing) {
    gpu::Context& ctx = testing::testContext();
    const ShapeMask fx(ctx);
    const gpu::Texture src = layer();
    const gpu::Texture a = gpu::createWorkTexture(ctx, kShapeMaskW, kShapeMaskH, "a");
    const gpu::Texture b = gpu::createWorkTexture(ctx, kShapeMaskW, kShapeMaskH, "b");
    const gpu::Texture out = gpu::createWorkTexture(ctx, kShapeMaskW, kShapeMaskH, "out");
    const ShapeMask::Coverage cov{{30, 20}, {18, 11}, 4, 1, 3, 0};
    const ShapeMask::Combine combine{3, 1, 0.5f, 0};
    const ShapeMask::Apply apply{-1, 0, 0, 0};
    const MaskBlurPass blur{30, 600, 0, 0}, redBlur{30, 600, 1, 1};
    // Stepped passes whose weights and lines outgrow the stack.
    const MaskBlurPass rowsPass{800, 2400, 1, 1, 100, 0}, columnsPass{800, 2400, 0, 1, 100, 0},
        fillPass{800, 2400, 0, 1, 100, 1};
    const MaskShapeParams shape = edgeShift(3).shape;
    const gpu::Buffer covU = uniformBuffer(ctx, &cov, sizeof cov),
                      combineU = uniformBuffer(ctx, &combine, sizeof combine);
    const gpu::Buffer applyU = uniformBuffer(ctx, &apply, sizeof apply), blurU = uniformBuffer(ctx, &blur, sizeof blur);
    const gpu::Buffer shapeU = uniformBuffer(ctx, &shape, sizeof shape),
                      redBlurU = uniformBuffer(ctx, &redBlur, sizeof redBlur);
    const auto record = [&](const MaskBlurPass& p) { return uniformBuffer(ctx, &p, sizeof p); };
    // The plane passes over a 64 x 48 plane's box, stacked planes of one mask.
    MaskPlanePass rows;
    rows.sigma = 20;
    rows.radius = 60;
    rows.step = 2;
    rows.horizontal = 1;
    const std::int32_t box[4] = {5, 4, 40, 30}, samples[4] = {0, 4, 24, 30}, sampled[4] = {0, 0, 27, 26};
    std::copy(box, box + 4, rows.box);
    std::copy(samples, samples + 4, rows.out);
    rows.width = 64, rows.height = 48;
    MaskPlanePass columns = rows;
    columns.horizontal = 0;
    std::copy(samples, samples + 4, columns.box);
    std::copy(sampled, sampled + 4, columns.out);
    columns.width = 35;
    ShapeMask::FillCombine fill;
    fill.step = 2, fill.samplesW = 35, fill.samplesH = 27, fill.whole = 1, fill.width = 64, fill.height = 48;
    std::copy(box, box + 4, fill.box);
    ShapeMask::RunMask runMasks[2];
    runMasks[0].step = 2, runMasks[0].samplesW = 35, runMasks[0].samplesH = 27;
    std::copy(box, box + 4, runMasks[0].box);
    runMasks[1].source = 2, runMasks[1].coverage = cov, runMasks[1].combine = combine;
    const ShapeMask::RunParams runParams{2, 1, 64, 48};
    const gpu::Buffer rowsU = storageBuffer(ctx, &rows, sizeof rows),
                      columnsU = storageBuffer(ctx, &columns, sizeof columns);
    const gpu::Buffer fillU = uniformBuffer(ctx, &fill, sizeof fill),
                      runU = storageBuffer(ctx, runMasks, sizeof runMasks),
                      runParamsU = uniformBuffer(ctx, &runParams, sizeof runParams);
    const std::vector<testing::KernelStep> steps = {
        {"shape-mask-cov", {gpu::textureEntry(0, a), gpu::bufferEntry(1, covU)}},
        {"shape-mask-blur", {gpu::textureEntry(0, a), gpu::textureEntry(1, b), gpu::bufferEntry(2, blurU)}},
        {"shape-mask-blur", {gpu::textureEntry(0, a), gpu::textureEntry(1, out), gpu::bufferEntry(2, redBlurU)}},
        {"shape-mask-blur", {gpu::textureEntry(0, a), gpu::textureEntry(1, b), gpu::bufferEntry(2, record(rowsPass))}},
        {"shape-mask-blur",
         {gpu::textureEntry(0, b), gpu::textureEntry(1, out), gpu::bufferEntry(2, record(columnsPass))}},
        {"shape-mask-blur",
         {gpu::textureEntry(0, out), gpu::textureEntry(1, b), gpu::bufferEntry(2, record(fillPass))}},
        {"shape-mask-shape",
         {gpu::textureEntry(0, a), gpu::textureEntry(1, b), gpu::textureEntry(2, out), gpu::bufferEntry(3, shapeU)}},
        {"shape-mask-combine",
         {gpu::textureEntry(0, a), gpu::textureEntry(1, out), gpu::textureEntry(2, b), gpu::bufferEntry(3, combineU)}},
        {"shape-mask-cov-combine",
         {gpu::textureEntry(0, a), gpu::textureEntry(1, b), gpu::bufferEntry(2, covU), gpu::bufferEntry(3, combineU)}},
        {"shape-mask-apply",
         {gpu::textureEntry(0, src), gpu::textureEntry(1, b), gpu::textureEntry(2, out), gpu::bufferEntry(3, applyU)}},
        {"shape-mask-plane-blur", {gpu::textureEntry(0, a), gpu::textureEntry(1, b), gpu::bufferEntry(2, rowsU)}},
        {"shape-mask-plane-blur", {gpu::textureEntry(0, b), gpu::textureEntry(1, a), gpu::bufferEntry(2, columnsU)}},
        {"shape-mask-fill-combine",
         {gpu::textureEntry(0, a), gpu::textureEntry(1, b), gpu::bufferEntry(2, fillU), gpu::bufferEntry(3, combineU),
          gpu::bufferEntry(4, covU)}},
        {"shape-mask-plane-apply", {gpu::textureEntry(0, src), gpu::textureEntry(1, a), gpu::textureEntry(2, out)}},
        {"shape-mask-run",
         {gpu::textureEntry(0, a), gpu::textureEntry(1, b), gpu::textureEntry(2, src), gpu::textureEntry(3, out),
          gpu::bufferEntry(4, runU), gpu::bufferEntry(5, runParamsU)}},
    };
    EXPECT_EQ(testing::warmAllocations(steps, kShapeMaskW, kShapeMaskH), 0);
}

}  // namespace
}  // namespace oxle::effects
