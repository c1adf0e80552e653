#include "effects/edge_detect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "effects/effect.h"
#include "effects/prelude.h"
#include "effects_fixture.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::testContext;
using Params = std::vector<std::pair<std::string, core::Value>>;

constexpr int kEdgeDetectW = 40, kEdgeDetectH = 32;

struct EdgeDetectPicture {
    int w = 0, h = 0;
    std::vector<Float4> px;
    Float4 at(int x, int y) const { return px[std::size_t(y) * w + x]; }
};

EdgeDetectPicture edgeDetectReadPicture(const gpu::Texture& t) {
    const std::vector<float> f = readTexture(testContext(), t);
    EdgeDetectPicture p{int(t.width()), int(t.height()), std::vector<Float4>(t.width() * t.height())};
    for (std::size_t i = 0; i < p.px.size(); ++i) p.px[i] = {f[4 * i], f[4 * i + 1], f[4 * i + 2], f[4 * i + 3]};
    return p;
}

// The layer occupies texels (4, 4) .. (35, 27) of the 40 x 32 texture.
core::SceneEffect edgeDetectSceneEffect(Params params, bool picture = false) {
    core::SceneEffect e;
    e.effect = std::string(kEdgeDetectId);
    e.params = std::move(params);
    e.layerSize = {32, 24};
    RenderContext rc;
    rc.layerToTexture = {1, 0, 0, 1, 4, 4};
    rc.layerRect = {0, 0, 32, 24};
    rc.pictureLayer = picture;
    setRenderContext(e, rc);
    return e;
}

EdgeDetectPicture edgeDetectRender(const gpu::Texture& source, const core::SceneEffect& e) {
    gpu::Context& ctx = testContext();
    Registry registry(ctx);
    Effect* fx = registry.find(std::string(kEdgeDetectId));
    EXPECT_NE(fx, nullptr);
    const gpu::Texture out = gpu::createWorkTexture(ctx, source.width(), source.height(), "out");
    gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
    fx->encode(enc, e, 1, source, out, {});
    ctx.queue().submit(enc.finish());
    return edgeDetectReadPicture(out);
}

// Opaque: black left of column 20, white from it on.
const gpu::Texture& hardStep() {
    static const gpu::Texture t = testing::filledTexture(kEdgeDetectW, kEdgeDetectH, [](int x, int) {
        return x >= 20 ? Float4{1, 1, 1, 1} : Float4{0, 0, 0, 1};
    });
    return t;
}

// An opaque square (12..23 x 10..21) on transparency.
const gpu::Texture& square() {
    static const gpu::Texture t = testing::filledTexture(kEdgeDetectW, kEdgeDetectH, [](int x, int y) {
        return x >= 12 && x < 24 && y >= 10 && y < 22 ? Float4{0.6f, 0.3f, 0.1f, 1} : Float4{};
    });
    return t;
}

// Lines alone, in white: the alpha is the line strength.
Params linesAlone(Params more = {}) {
    Params p{{"edge.output", std::int64_t{2}}, {"edge.lineColor", core::Color{1, 1, 1, 1}}};
    p.insert(p.end(), more.begin(), more.end());
    return p;
}

TEST(EdgeDetect, MissingModeIsCanny) {
    const EdgeDetectPicture none = edgeDetectRender(square(), edgeDetectSceneEffect(linesAlone()));
    const EdgeDetectPicture canny =
        edgeDetectRender(square(), edgeDetectSceneEffect(linesAlone({{"edge.mode", std::int64_t{1}}})));
    const EdgeDetectPicture gradient =
        edgeDetectRender(square(), edgeDetectSceneEffect(linesAlone({{"edge.mode", std::int64_t{0}}})));
    EXPECT_EQ(none.px, canny.px);
    EXPECT_NE(none.px, gradient.px);
}

// Smoothing 0 copies instead of blurring and the gain is 1: a hard step of 1
// gives a line of exactly 1 on the two texels beside it and nothing further
// out. Smoothed, the gain keeps the step a full-strength line.
TEST(EdgeDetect, GradientGainFollowsTheSmoothing) {
    const Params sharp = linesAlone(
        {{"edge.mode", std::int64_t{0}}, {"edge.smoothing", 0.0}, {"edge.threshold", 0.0}, {"edge.strength", 1.0}});
    const EdgeDetectPicture p = edgeDetectRender(hardStep(), edgeDetectSceneEffect(sharp));
    EXPECT_NEAR(p.at(19, 16).w, 1, 1e-5);
    EXPECT_NEAR(p.at(20, 16).w, 1, 1e-5);
    EXPECT_EQ(p.at(18, 16).w, 0);
    EXPECT_EQ(p.at(21, 16).w, 0);

    Params soft = sharp;
    std::find_if(soft.begin(), soft.end(), [](const auto& q) { return q.first == "edge.smoothing"; })->second = 2.0;
    const EdgeDetectPicture s = edgeDetectRender(hardStep(), edgeDetectSceneEffect(soft));
    EXPECT_NEAR(s.at(19, 16).w, 1, 1e-5);
    EXPECT_GT(s.at(17, 16).w, 0.2);
}

TEST(EdgeDetect, ThicknessDilatesWithADisc) {
    EXPECT_EQ(EdgeDetect::dilateRadius(1.0), 0);
    EXPECT_EQ(EdgeDetect::dilateRadius(1.05), 0);
    EXPECT_EQ(EdgeDetect::dilateRadius(3.0), 1);
    EXPECT_EQ(EdgeDetect::dilateRadius(-2.0), 0);

    const auto canny = [](double thickness) {
        return edgeDetectRender(hardStep(), edgeDetectSceneEffect(linesAlone({{"edge.thickness", thickness}})));
    };
    const EdgeDetectPicture one = canny(1), flat = canny(1.05), three = canny(3);
    EXPECT_EQ(one.px, flat.px);
    // The one-pixel line at column 19, rounded by the small blur.
    EXPECT_GT(one.at(19, 16).w, 0.8);
    EXPECT_LT(one.at(18, 16).w, 0.1);
    EXPECT_LT(one.at(20, 16).w, 0.1);
    // Radius 1: the neighbours get half, the next ones nothing.
    EXPECT_NEAR(three.at(18, 16).w, 0.5, 0.1);
    EXPECT_NEAR(three.at(20, 16).w, 0.5, 0.1);
    EXPECT_LT(three.at(16, 16).w, 0.02);
    EXPECT_LT(three.at(22, 16).w, 0.02);
}

// A solid filling its bounds has no outline when it is a picture layer; the
// same shape as a drawn layer, or a smaller shape inside the bounds, has.
TEST(EdgeDetect, PictureLayerBoundsAreNoEdge) {
    const gpu::Texture solid = testing::filledTexture(kEdgeDetectW, kEdgeDetectH, [](int x, int y) {
        return x >= 4 && x < 36 && y >= 4 && y < 28 ? Float4{0.8f, 0.2f, 0.2f, 1} : Float4{};
    });
    const auto strongest = [](const EdgeDetectPicture& p) {
        float m = 0;
        for (const Float4& t : p.px) m = std::max(m, t.w);
        return m;
    };
    for (const std::int64_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        const Params params = linesAlone({{"edge.mode", mode}});
        EXPECT_LT(strongest(edgeDetectRender(solid, edgeDetectSceneEffect(params, true))), 0.01);
        EXPECT_GT(strongest(edgeDetectRender(solid, edgeDetectSceneEffect(params, false))), 0.5);
        const EdgeDetectPicture shape = edgeDetectRender(square(), edgeDetectSceneEffect(params, true));
        EXPECT_GT(strongest(shape), 0.5);
        EXPECT_LT(shape.at(17, 15).w, 0.05);  // the square's flat middle
    }
}

TEST(EdgeDetect, InvertedLinesOnlyStayInsideTheShape) {
    const EdgeDetectPicture p =
        edgeDetectRender(square(), edgeDetectSceneEffect({{"edge.invert", true},
                                                          {"edge.lineColor", core::Color{1, 0, 0, 1}},
                                                          {"edge.background", core::Color{1, 1, 1, 1}}}));
    for (int y = 0; y < kEdgeDetectH; ++y)
        for (int x = 0; x < kEdgeDetectW; ++x) {
            const bool inside = x >= 12 && x < 24 && y >= 10 && y < 22;
            if (!inside) { EXPECT_NEAR(p.at(x, y).w, 0, 1e-6) << x << "," << y; }
        }
    testing::expectNear(p.at(17, 15), {1, 0, 0, 1});  // the gap in the middle drawn in the line colour
}

TEST(EdgeDetect, FullBlendReturnsTheSource) {
    const EdgeDetectPicture source = edgeDetectReadPicture(square());
    for (const double blend : {100.0, 250.0}) {
        const EdgeDetectPicture p = edgeDetectRender(square(), edgeDetectSceneEffect({{"edge.blend", blend}}));
        for (std::size_t i = 0; i < p.px.size(); ++i) testing::expectNear(p.px[i], source.px[i], 1e-6f);
    }
}

// On a soft step, across the texels or between them, along x or along y,
// every row (or column) holds exactly one line texel: no gaps and no doubles
// where two texels tie.
TEST(EdgeDetect, CannyGivesOnePixelLines) {
    for (const bool across : {false, true})
        for (const double at : {10.0, 10.5, 10.25}) {
            SCOPED_TRACE(std::to_string(at) + (across ? " along y" : " along x"));
            const gpu::Texture step = testing::filledTexture(kEdgeDetectW, kEdgeDetectH, [&](int x, int y) {
                const float v = float(0.5 + 0.5 * std::erf((double(across ? y : x) - at) / 2.5));
                return Float4{v, v, v, 1};
            });
            const EdgeDetectPicture p = edgeDetectRender(step, edgeDetectSceneEffect(linesAlone()));
            const int lines = across ? kEdgeDetectW : kEdgeDetectH, length = across ? kEdgeDetectH : kEdgeDetectW;
            for (int i = 2; i < lines - 2; ++i) {
                int count = 0;
                for (int j = 0; j < length; ++j) count += (across ? p.at(i, j) : p.at(j, i)).w > 0.5f ? 1 : 0;
                EXPECT_EQ(count, 1) << i;
            }
        }
}

// Gradient mode against plain loops written from its description: the
// luminance of the display-encoded source, a separable Gaussian with repeated
// edges, the Scharr magnitude with its gain and the thresholded line.
TEST(EdgeDetect, GradientMatchesAPlainReference) {
    const gpu::Texture disc = testing::filledTexture(kEdgeDetectW, kEdgeDetectH, [](int x, int y) {
        const float d = std::hypot(float(x) - 17, float(y) - 15);
        const float a = std::clamp(11 - d, 0.0f, 1.0f);
        return Float4{0.9f * a, 0.4f * a, 0.2f * a, a};
    });
    const EdgeDetectPicture src = edgeDetectReadPicture(disc);
    const auto clampedAt = [](const std::vector<float>& v, int x, int y) {
        return v[std::size_t(std::clamp(y, 0, kEdgeDetectH - 1)) * kEdgeDetectW + std::clamp(x, 0, kEdgeDetectW - 1)];
    };
    std::vector<float> lum(std::size_t(kEdgeDetectW) * kEdgeDetectH), tmp(lum.size()), blurred(lum.size());
    for (std::size_t i = 0; i < lum.size(); ++i) {
        const Float4 c = toDisplay(src.px[i]);
        const Float4 rgb{std::clamp(c.x, 0.0f, 1.0f) * c.w, std::clamp(c.y, 0.0f, 1.0f) * c.w,
                         std::clamp(c.z, 0.0f, 1.0f) * c.w, 0};
        lum[i] = 0.2126f * rgb.x + 0.7152f * rgb.y + 0.0722f * rgb.z;
    }
    const float sigma = 1.5f;
    const int R = int(std::ceil(3 * sigma));
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<float>& in = pass == 0 ? lum : tmp;
        std::vector<float>& out = pass == 0 ? tmp : blurred;
        for (int y = 0; y < kEdgeDetectH; ++y)
            for (int x = 0; x < kEdgeDetectW; ++x) {
                float sum = 0, total = 0;
                for (int i = -R; i <= R; ++i) {
                    const float w = std::exp(-float(i * i) / (2 * sigma * sigma));
                    sum += w * (pass == 0 ? clampedAt(in, x + i, y) : clampedAt(in, x, y + i));
                    total += w;
                }
                out[std::size_t(y) * kEdgeDetectW + x] = sum / total;
            }
    }
    const EdgeDetectPicture p =
        edgeDetectRender(disc, edgeDetectSceneEffect(linesAlone({{"edge.mode", std::int64_t{0}}})));
    const float gain = 2.5066f * sigma;
    for (int y = 0; y < kEdgeDetectH; ++y)
        for (int x = 0; x < kEdgeDetectW; ++x) {
            const auto b = [&](int dx, int dy) { return clampedAt(blurred, x + dx, y + dy); };
            const float gx = ((b(1, -1) + b(1, 1) - b(-1, -1) - b(-1, 1)) * 3 + (b(1, 0) - b(-1, 0)) * 10) / 16;
            const float gy = ((b(-1, 1) + b(1, 1) - b(-1, -1) - b(1, -1)) * 3 + (b(0, 1) - b(0, -1)) * 10) / 16;
            const float mag = std::sqrt(gx * gx + gy * gy) * gain;
            const float line = std::clamp((mag - 0.08f) * 2 / 0.92f, 0.0f, 1.0f);
            EXPECT_NEAR(p.at(x, y).w, line, 2e-4f) << x << "," << y;
        }
}

// The padding holds half the line width beside the layer.
// Hysteresis in passes of several steps, each workgroup over its tile and
// a margin, gives what the steps one at a time give, written out plainly:
// weak runs that cross many tiles grow from a strong end as far as the
// steps reach, and the last pass keeps the strong texels only.
TEST(EdgeDetect, FusedHysteresisMatchesThePlainSteps) {
    gpu::Context& ctx = testContext();
    const EdgeDetect fx(ctx);  // registers the kernels
    constexpr int w = 53, h = 41;
    const auto start = [](int x, int y) {
        if (y == 20 && x >= 1) return x == 1 ? 1.0f : 0.5f;            // a weak row from a strong end
        if (x == 30 && y >= 0 && y < 20) return y == 0 ? 1.0f : 0.5f;  // a weak column, the border at its end
        const int v = (x * 7 + y * 13) % 9;
        return v < 5 ? 0.0f : v < 8 ? 0.5f : 1.0f;
    };
    std::vector<float> want(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) want[std::size_t(y) * w + x] = start(x, y);
    for (int step = 0; step < EdgeDetect::kHysteresisSteps; ++step) {
        std::vector<float> next = want;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float v = want[std::size_t(y) * w + x];
                if (!(v > 0.25f && v < 0.75f)) continue;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i) {
                        const int qx = x + i, qy = y + j;
                        if (qx >= 0 && qy >= 0 && qx < w && qy < h && want[std::size_t(qy) * w + qx] > 0.75f)
                            next[std::size_t(y) * w + x] = 1;
                    }
            }
        want = next;
    }
    for (float& v : want) v = v > 0.75f ? 1.0f : 0.0f;

    gpu::Texture a = testing::filledTexture(w, h, [&](int x, int y) { return Float4{start(x, y), 0, 0, 1}; });
    gpu::Texture b = gpu::createWorkTexture(ctx, w, h, "b");
    for (int done = 0, pass = 0; done < EdgeDetect::kHysteresisSteps; ++pass) {
        EdgeDetect::HysteresisParams hp;
        hp.steps = std::min(pass == 0 ? 5 : EdgeDetect::kFusedHysteresisSteps, EdgeDetect::kHysteresisSteps - done);
        done += hp.steps;
        hp.last = done == EdgeDetect::kHysteresisSteps ? 1 : 0;
        testing::runKernelOnce(
            "edge-hysteresis",
            {gpu::textureEntry(0, a), gpu::textureEntry(1, b), gpu::bufferEntry(2, uniformBuffer(ctx, &hp, sizeof hp))},
            w, h);
        std::swap(a, b);
    }
    const EdgeDetectPicture got = edgeDetectReadPicture(a);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(got.at(x, y), (Float4{want[std::size_t(y) * w + x], 0, 0, 1})) << x << ", " << y;
}

TEST(EdgeDetect, PaddingGrowsWithTheThickness) {
    const auto fx = makeEdgeDetect(testContext());
    EXPECT_EQ(fx->padding(edgeDetectSceneEffect({}), 1), 3);
    EXPECT_EQ(fx->padding(edgeDetectSceneEffect({{"edge.thickness", 5.0}}), 2), 7);
    EXPECT_EQ(fx->padding(edgeDetectSceneEffect({{"edge.thickness", -5.0}}), 2), 2);
    EXPECT_TRUE(fx->wantsContentRect());
}

}  // namespace
}  // namespace oxle::effects
