/*
 * Checks the halation effect against a slow model of it on the CPU and against results that can be
 * worked out by hand. halationSceneEffect and halationRender feed the real effect, while reference
 * runs extraction, blurs and mixing as loops over the same texels, taking its settings from
 * Halation::extract, plan and params. A mistake in those three would therefore show on both sides
 * alike, which is why other tests pin their numbers directly. The model blurs at full size only,
 * so pictures compared with it need a side too short for reduced levels.
 */
#include "effects/halation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "effects/effect.h"
#include "effects/prelude.h"
#include "effects_fixture.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using HalationParams = std::vector<std::pair<std::string, core::Value>>;

core::SceneEffect halationSceneEffect(HalationParams params) {
    core::SceneEffect e;
    e.effect = std::string(kHalationId);
    e.params = std::move(params);
    return e;
}

testing::Texels halationRender(const gpu::Texture& source, HalationParams params, double scale = 1) {
    return testing::renderEffect(kHalationId, source, halationSceneEffect(std::move(params)), scale);
}

// Grey with a bright point and a half-transparent corner over a transparent
// margin.
gpu::Texture pointOnGrey(int w, int h, float bright) {
    return testing::filledTexture(w, h, [=](int x, int y) {
        // The order matters: the margin wins over the point, and the point over the corner. The
        // corner's colour is premultiplied, 0.1 at alpha 0.5 standing for a grey of 0.2.
        if (x < 2 || y < 2) return Float4{};
        if (x == w / 2 && y == h / 2) return Float4{bright, bright, bright, 1};
        if (x > w - 4 && y > h - 4) return Float4{0.1f, 0.1f, 0.1f, 0.5f};
        return Float4{0.18f, 0.18f, 0.18f, 1};
    });
}

// The whole effect as plain loops, for a source without reduced levels.
testing::Texels reference(const testing::Texels& src, const core::SceneEffect& e, double scale) {
    const Halation::Extract ex = Halation::extract(e);
    const Halation::Plan plan = Halation::plan(e, scale, src.w, src.h);
    const Halation::Params P = Halation::params(e, plan);
    // The loops below ignore plan.level, so with reduced levels the sigmas would belong to smaller
    // pictures and the comparison would mean nothing.
    EXPECT_EQ(plan.levels, 0);
    const int w = src.w, h = src.h;
    std::vector<double> h0(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Float4 c = src.at(x, y);
            // Written as a negation so that a NaN alpha is skipped too; skipped texels keep the 0
            // of h0 and give off no light.
            if (!(c.w > 1e-6f)) continue;
            // Brightness of the colour with alpha divided out and negative channels held at 0. The
            // weights add up to 1, so a grey of 0.18 gives 0.18.
            const double lum =
                0.55 * std::max(c.x / c.w, 0.0f) + 0.35 * std::max(c.y / c.w, 0.0f) + 0.10 * std::max(c.z / c.w, 0.0f);
            // A soft start around the threshold: nothing up to threshold - knee, then a parabola
            // that meets the straight line lum - threshold at threshold + knee. With threshold 0.5
            // and knee 0.2, a lum of 0.5 gives 0.2 x 0.2 / 0.8 = 0.05, and 0.7 gives 0.4 x 0.4 /
            // 0.8 = 0.2, just what the line gives. The lower bound on the divisor keeps a knee of
            // 0 from dividing by zero.
            double k = std::clamp(lum - ex.threshold + ex.knee, 0.0, 2.0 * ex.knee);
            k = k * k / std::max(4.0 * ex.knee, 1e-5);
            // Multiplied by alpha again, so that a half-transparent texel gives off half the
            // light.
            h0[std::size_t(y) * w + x] = std::max(k, lum - ex.threshold) * c.w;
        }
    std::vector<double> halo(std::size_t(w) * h * 3, 0.0);
    for (int g = 0; g < Halation::kGaussians; ++g) {
        const double s = plan.sigma[g];
        for (int c = 0; c < 3; ++c) {
            // Each Gaussian and channel starts from the extracted light itself, not from the blur
            // before it. One that is not blurred still adds this copy by its weight.
            std::vector<double> copy = h0;
            if (plan.blurred[g]) {
                // Green and blue spread less than red, which tints the rim of the halo.
                const double sigma = s * (c == 0 ? 1 : (c == 1 ? 0.714 : 0.5));
                // The reach comes from red's sigma for all three channels: a sigma of 2.5 gives 8
                // texels either way, for blue's 1.25 too.
                const int sr = int(std::ceil(3 * float(s)));
                double total = 0;
                // The sum over all taps, also those that fall outside the picture. They add no
                // light below but still count here, so the halo darkens towards the edges instead
                // of being scaled up.
                for (int i = -sr; i <= sr; ++i) total += std::exp(-0.5 * i * i / (sigma * sigma));
                for (int pass = 0; pass < 2; ++pass) {
                    // A buffer of its own for each pass, as later texels still need the values
                    // from before the pass.
                    std::vector<double> next(copy.size(), 0.0);
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            double sum = 0;
                            for (int i = -sr; i <= sr; ++i) {
                                const int sx = pass == 0 ? x + i : x, sy = pass == 0 ? y : y + i;
                                if (sx >= 0 && sy >= 0 && sx < w && sy < h)
                                    sum += std::exp(-0.5 * i * i / (sigma * sigma)) * copy[std::size_t(sy) * w + sx];
                            }
                            next[std::size_t(y) * w + x] = sum / total;
                        }
                    copy = next;
                }
            }
            for (std::size_t i = 0; i < copy.size(); ++i) halo[3 * i + c] += P.weights[g] * copy[i];
        }
    }
    testing::Texels out{w, h, std::vector<Float4>(src.px.size())};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            const Float4 c = src.at(x, y);
            double add[3];
            // Keep Highlights takes the extracted light off before the tint. Inside a bright area
            // this can go below 0, hence the bounds at 0 further down.
            for (int k = 0; k < 3; ++k) add[k] = (halo[3 * i + k] - (P.keep ? h0[i] : 0)) * P.color[k];
            // The halo alone is shown opaque and without the Keep Highlights subtraction.
            if (P.view == 1) {
                out.px[i] = {float(std::max(halo[3 * i] * P.color[0], 0.0)),
                             float(std::max(halo[3 * i + 1] * P.color[1], 0.0)),
                             float(std::max(halo[3 * i + 2] * P.color[2], 0.0)), 1};
                continue;
            }
            // The strongest channel of the added light, up to 1, fills that share of the missing
            // alpha: alpha 0.5 with 0.4 of light becomes 0.5 + 0.5 x 0.4 = 0.7. Opaque texels stay
            // opaque.
            const double lit = std::clamp(std::max(add[0], std::max(add[1], add[2])), 0.0, 1.0);
            out.px[i] = {float(std::max(c.x + add[0], 0.0)), float(std::max(c.y + add[1], 0.0)),
                         float(std::max(c.z + add[2], 0.0)), float(c.w + (1 - c.w) * lit)};
        }
    return out;
}

TEST(Halation, SmallSourceMatchesThePlainLoops) {
    const gpu::Texture src = pointOnGrey(14, 13, 6);
    // The model starts from the texels as the texture holds them, so that any rounding in storage
    // is the same for both sides.
    const testing::Texels in = testing::readTexels(src);
    const HalationParams cases[] = {
        {},
        {{"halation.size", 8.0}, {"halation.keepHighlights", false}, {"halation.threshold", 0.2}},
        {{"halation.view", std::int64_t{1}}, {"halation.color", core::Color{0.2, 0.9, 0.5, 1}}},
        {{"halation.size", 1.0}, {"halation.amount", 3.0}},  // the two narrow Gaussians unblurred
    };
    for (const HalationParams& params : cases) {
        const core::SceneEffect e = halationSceneEffect(params);
        const testing::Texels want = reference(in, e, 1.5);
        const testing::Texels got = halationRender(src, params, 1.5);
        for (std::size_t i = 0; i < got.px.size(); ++i) testing::expectNear(got.px[i], want.px[i], 2e-5f);
    }
}

// Rows as wide as several workgroups, so that the blurs sum whole rows of a
// workgroup side by side where every tap lies inside (and texel by texel near
// the edges), still without reduced levels (13 rows).
TEST(Halation, WideRowsMatchThePlainLoops) {
    const gpu::Texture src = pointOnGrey(96, 13, 6);
    const testing::Texels in = testing::readTexels(src);
    const HalationParams cases[] = {
        {{"halation.size", 4.0}},
        {{"halation.size", 2.0}, {"halation.view", std::int64_t{1}}},
    };
    for (const HalationParams& params : cases) {
        const core::SceneEffect e = halationSceneEffect(params);
        const testing::Texels want = reference(in, e, 1);
        const testing::Texels got = halationRender(src, params, 1);
        for (std::size_t i = 0; i < got.px.size(); ++i) testing::expectNear(got.px[i], want.px[i], 2e-5f);
    }
}

TEST(Halation, SizeZeroPadsNothingAndBlursNothing) {
    const core::SceneEffect e = halationSceneEffect({{"halation.size", 0.0}});
    const Registry registry(testing::testContext());
    // The 2 is the scale. The default size gives a product just over 110, which rounds up to 111,
    // and the huge size below shows the limit of 1000.
    EXPECT_EQ(registry.find(std::string(kHalationId))->padding(e, 2), 0);
    EXPECT_EQ(registry.find(std::string(kHalationId))->padding(halationSceneEffect({}), 2),
              111);  // 20 x 2 x 0.25 x 11.0000002
    EXPECT_EQ(registry.find(std::string(kHalationId))->padding(halationSceneEffect({{"halation.size", 1e9}}), 1), 1000);
    const Halation::Plan plan = Halation::plan(e, 1, 1920, 1080);
    for (int k = 0; k < Halation::kGaussians; ++k) {
        EXPECT_EQ(plan.level[k], 0);
        EXPECT_FALSE(plan.blurred[k]);
    }
    // With Keep Highlights the unblurred light is taken away again.
    const gpu::Texture src = pointOnGrey(40, 30, 5);
    const testing::Texels in = testing::readTexels(src);
    const testing::Texels out = halationRender(src, {{"halation.size", 0.0}});
    // All four Gaussians are then plain copies, so halo minus extracted light is 0 as long as
    // their weights add up to 1.
    for (std::size_t i = 0; i < in.px.size(); ++i) testing::expectNear(out.px[i], in.px[i], 1e-6f);
}

// The level of each Gaussian: the smallest where its sigma is still two
// texels, at most the last level made.
TEST(Halation, LevelPerGaussian) {
    // The counts fit halving, rounded up, for as long as the shorter side keeps 8 texels: 14 would
    // become 7, so there is no level, while 15 becomes 8. From 1080 it goes 540, 270, 135, 68, 34,
    // 17, 9.
    EXPECT_EQ(Halation::levelCount(1920, 1080), 7);
    EXPECT_EQ(Halation::levelCount(14, 400), 0);
    EXPECT_EQ(Halation::levelCount(15, 15), 1);
    EXPECT_EQ(Halation::levelCount(29, 29), 2);  // 15 x 15, then 8 x 8
    const struct {
        double size, scale;
        int w, h;
        std::array<int, 4> level;
        std::array<float, 4> sigma;
    } cases[] = {
        {20, 1, 1920, 1080, {0, 1, 2, 3}, {2.5f, 2.75f, 2.75f, 2.75f}},
        {200, 1, 1920, 1080, {3, 4, 5, 6}, {3.125f, 3.4375f, 3.4375f, 3.4375f}},
        {1000, 2, 1920, 1080, {6, 7, 7, 7}, {3.90625f, 4.296875f, 8.59375f, 17.1875f}},
        {200, 1, 14, 14, {0, 0, 0, 0}, {25, 55, 110, 220}},
        {20, 1, 40, 40, {0, 1, 2, 2}, {2.5f, 2.75f, 2.75f, 5.5f}},  // two levels: 20 x 20, 10 x 10
        {0.8, 1, 1920, 1080, {0, 0, 0, 0}, {0.1f, 0.22f, 0.44f, 0.88f}},
    };
    // At size 20 and scale 1 the sigmas at full size are 2.5, 5.5, 11 and 22. The last is 22 / 8 =
    // 2.75 at level 3 and would be 1.375 at level 4, under two texels. On 40 x 40 only two levels
    // exist, so it stays at level 2 with 22 / 4 = 5.5.
    for (const auto& c : cases) {
        const Halation::Plan p = Halation::plan(halationSceneEffect({{"halation.size", c.size}}), c.scale, c.w, c.h);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(p.level[k], c.level[k]) << c.size << " Gaussian " << k;
            EXPECT_FLOAT_EQ(p.sigma[k], c.sigma[k]) << c.size << " Gaussian " << k;
            // Sigmas under 0.3 texels are not blurred at all; the last case has two on either side
            // of that limit.
            EXPECT_EQ(p.blurred[k], c.sigma[k] >= 0.3f);
        }
    }
}

TEST(Halation, ThresholdOneGlowsOnlyAboveOne) {
    const core::SceneEffect e = halationSceneEffect({{"halation.threshold", 1.0}, {"halation.softness", 0.0}});
    // A softness of 0 still leaves a tiny knee. At softness 1 the knee is 0.9 of the threshold,
    // once that is decoded from its display value.
    EXPECT_FLOAT_EQ(Halation::extract(e).knee, 0.0001f);
    EXPECT_FLOAT_EQ(Halation::extract(e).threshold, 1.0f);
    EXPECT_FLOAT_EQ(
        Halation::extract(halationSceneEffect({{"halation.threshold", 0.5}, {"halation.softness", 1.0}})).knee,
        float(srgbDecode(0.5f) * 0.9f));
    const HalationParams halo{
        {"halation.threshold", 1.0}, {"halation.softness", 0.0}, {"halation.view", std::int64_t{1}}};
    // 0.999 lies below threshold minus knee, 0.9999, so the extracted light is exactly 0 and not
    // just small.
    const testing::Texels dim = halationRender(pointOnGrey(40, 30, 0.999f), halo);
    for (const Float4& t : dim.px) testing::expectNear(t, {0, 0, 0, 1}, 1e-7f);
    const testing::Texels bright = halationRender(pointOnGrey(40, 30, 1.5f), halo);
    EXPECT_GT(bright.at(20, 15).x, 1e-3f);
    EXPECT_GT(bright.at(23, 15).x, bright.at(23, 15).z);  // red spreads furthest
    const testing::Texels dimFinal =
        halationRender(pointOnGrey(40, 30, 0.999f), {{"halation.threshold", 1.0}, {"halation.softness", 0.0}});
    const testing::Texels in = testing::readTexels(pointOnGrey(40, 30, 0.999f));
    for (std::size_t i = 0; i < in.px.size(); ++i) testing::expectNear(dimFinal.px[i], in.px[i], 1e-7f);
}

TEST(Halation, HaloAloneIsOpaqueWhereTheLayerIsEmpty) {
    const gpu::Texture src = testing::filledTexture(48, 40, [](int x, int y) {
        return x == 24 && y == 20 ? Float4{4, 4, 4, 1} : Float4{};
    });
    const testing::Texels out = halationRender(src, {{"halation.view", std::int64_t{1}}});
    for (const Float4& t : out.px) EXPECT_EQ(t.w, 1);
    EXPECT_GT(out.at(27, 20).x, 0);
    EXPECT_LT(out.at(0, 0).x, out.at(27, 20).x / 20);
    // The final result lights the empty layer as much as the light is bright.
    const testing::Texels final = halationRender(src, {});
    EXPECT_GT(final.at(26, 20).w, 0);
    EXPECT_LT(final.at(26, 20).w, 1);
}

// A wide bright area keeps its own colour inside with Keep Highlights; its
// surroundings glow either way.
TEST(Halation, KeepHighlightsLeavesABrightAreaAlone) {
    // The square is 59 texels wide. At size 8 the widest sigma is 8.8, so three sigmas from the
    // centre still end inside it: the halo there equals the extracted light and cancels out.
    const gpu::Texture src = testing::filledTexture(96, 96, [](int x, int y) {
        return std::abs(x - 48) < 30 && std::abs(y - 48) < 30 ? Float4{3, 2.5f, 2, 1} : Float4{0.1f, 0.1f, 0.1f, 1};
    });
    const testing::Texels kept = halationRender(src, {{"halation.size", 8.0}});
    const testing::Texels added = halationRender(src, {{"halation.size", 8.0}, {"halation.keepHighlights", false}});
    testing::expectNear(kept.at(48, 48), {3, 2.5f, 2, 1}, 2e-3f);
    EXPECT_GT(added.at(48, 48).x, 4);
    // Five texels above the square, where the grey alone would be 0.1.
    EXPECT_GT(kept.at(48, 14).x, 0.2f);  // the glow just outside
}

}  // namespace
}  // namespace oxle::effects
