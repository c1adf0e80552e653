#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "effects/deband.h"
#include "effects/mirror.h"
#include "effects/prelude.h"
#include "effects_fixture.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using DebandMirrorParams = std::vector<std::pair<std::string, core::Value>>;

constexpr int kDebandMirrorW = 48, kDebandMirrorH = 32;

core::SceneEffect debandMirrorSceneEffect(std::string_view id, const DebandMirrorParams& params, double frame = 0) {
    core::SceneEffect e;
    e.effect = std::string(id);
    e.params = params;
    e.frameRate = 25;
    e.layerTime = frame / 25;
    return e;
}

testing::Texels deband(const gpu::Texture& src, const DebandMirrorParams& params, double frame = 0) {
    return testing::renderEffect(kDebandId, src, debandMirrorSceneEffect(kDebandId, params, frame));
}

// Straight display grey g under alpha a, as a work texel.
Float4 displayGrey(float g, float a = 1) { return fromDisplay({g, g, g, a}); }

float displayOf(Float4 t) { return toDisplay(t).x; }

TEST(Deband, FlatAreasStayFlatAndEdgesStaySharp) {
    const gpu::Texture flat =
        testing::filledTexture(kDebandMirrorW, kDebandMirrorH, [](int, int) { return displayGrey(0.4f, 0.8f); });
    const testing::Texels in = testing::readTexels(flat);
    const testing::Texels plain = deband(flat, {{"deband.grain", 0.0}});
    for (std::size_t i = 0; i < in.px.size(); ++i) testing::expectNear(plain.px[i], in.px[i], 1e-5f);

    // Grain of 2 steps moves a flat area by less than 2 steps.
    const testing::Texels grainy = deband(flat, {{"deband.grain", 2.0}});
    float spread = 0;
    for (const Float4& t : grainy.px) {
        EXPECT_LE(std::abs(displayOf(t) - 0.4f), 2.0f / 255 + 1e-5f);
        spread = std::max(spread, std::abs(displayOf(t) - 0.4f));
        EXPECT_NEAR(t.w, 0.8f, 1e-6);
    }
    EXPECT_GT(spread, 0.5f / 255);

    // A jump of 40 steps is no band: texels beside it move by less than the
    // threshold of 3 steps, and the jump stays whole.
    const auto side = [](int x) { return x < kDebandMirrorW / 2 ? 0.3f : 0.3f + 40.0f / 255; };
    const gpu::Texture edge =
        testing::filledTexture(kDebandMirrorW, kDebandMirrorH, [&](int x, int) { return displayGrey(side(x)); });
    const testing::Texels sharp = deband(edge, {{"deband.grain", 0.0}, {"deband.radius", 8.0}});
    for (int y = 0; y < kDebandMirrorH; ++y) {
        for (int x = 0; x < kDebandMirrorW; ++x) EXPECT_LE(std::abs(displayOf(sharp.at(x, y)) - side(x)), 3.0f / 255);
        EXPECT_GT(displayOf(sharp.at(kDebandMirrorW / 2, y)) - displayOf(sharp.at(kDebandMirrorW / 2 - 1, y)),
                  34.0f / 255);
    }
}

TEST(Deband, SmoothsAnEightBitRamp) {
    // One 8-bit step every 6 texels: a banded ramp.
    const gpu::Texture ramp = testing::filledTexture(kDebandMirrorW, kDebandMirrorH,
                                                     [](int x, int) { return displayGrey((100 + x / 6) / 255.0f); });
    const testing::Texels out =
        deband(ramp, {{"deband.grain", 0.0}, {"deband.radius", 12.0}, {"deband.iterations", 4.0}});
    // Texels beside a step moved part of the way, not a whole step.
    int between = 0;
    for (int y = 0; y < kDebandMirrorH; ++y)
        for (int x = 6; x < kDebandMirrorW - 6; ++x) {
            const float steps = displayOf(out.at(x, y)) * 255 - 100;
            if (std::abs(steps - std::round(steps)) > 0.1f) ++between;
        }
    EXPECT_GT(between, (kDebandMirrorW - 12) * kDebandMirrorH / 2);
}

TEST(Deband, ParametersAreRoundedAndClamped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double iterations;
        int expected;
    } cases[] = {{0, 1}, {0.4, 1}, {1.5, 2}, {2, 2}, {7, 4}, {-1e300, 1}, {1e300, 4}, {nan, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iterations);
        EXPECT_EQ(
            Deband::params(debandMirrorSceneEffect(kDebandId, {{"deband.iterations", c.iterations}}), 1).iterations,
            c.expected);
    }
    const Deband::Params p =
        Deband::params(debandMirrorSceneEffect(kDebandId, {{"deband.threshold", -3.0}, {"deband.radius", 0.1}}), 2);
    EXPECT_EQ(p.threshold, 0);
    EXPECT_EQ(p.radius, 0.5f);
    EXPECT_FLOAT_EQ(Deband::params(debandMirrorSceneEffect(kDebandId, {}), 2).radius, 32);
    EXPECT_FLOAT_EQ(Deband::params(debandMirrorSceneEffect(kDebandId, {}), 1).grain, 1.0f / 255);
    EXPECT_EQ(Deband::params(debandMirrorSceneEffect(kDebandId, {}, 7), 1).frame, 7u);
    EXPECT_EQ(Deband::params(debandMirrorSceneEffect(kDebandId, {}, -4), 1).frame, 0u);
    EXPECT_EQ(Deband::params(debandMirrorSceneEffect(kDebandId, {}, nan), 1).frame, 0u);
    EXPECT_EQ(Deband::params(debandMirrorSceneEffect(kDebandId, {{"deband.animatedGrain", false}}, 7), 1).frame, 0u);
}

TEST(Deband, GrainStandsStillOrMovesWithTheFrame) {
    const gpu::Texture flat =
        testing::filledTexture(kDebandMirrorW, kDebandMirrorH, [](int, int) { return displayGrey(0.5f); });
    const auto grain = [&](bool animated, double frame, bool perChannel = false) {
        return deband(flat,
                      {{"deband.grain", 4.0}, {"deband.animatedGrain", animated}, {"deband.colorGrain", perChannel}},
                      frame)
            .px;
    };
    EXPECT_EQ(grain(false, 0), grain(false, 9));
    EXPECT_NE(grain(true, 3), grain(true, 4));
    EXPECT_EQ(grain(true, -5), grain(true, 0));
    // One grain for all channels keeps grey grey; colour grain does not.
    for (const Float4& t : grain(true, 2)) EXPECT_EQ(t.x, t.z);
    int coloured = 0;
    for (const Float4& t : grain(true, 2, true)) coloured += t.x != t.z;
    EXPECT_GT(coloured, kDebandMirrorW * kDebandMirrorH / 2);
}

TEST(Deband, TransparentTexelsPassAndTheMaskIsPremultiplied) {
    const gpu::Texture src = testing::filledTexture(kDebandMirrorW, kDebandMirrorH, [](int x, int y) {
        if (x < 4) return Float4{0.3f, 0.2f, 0.1f, 0};  // not a valid colour, but it passes as it is
        return displayGrey(0.6f, y < kDebandMirrorH / 2 ? 1.0f : 0.5f);
    });
    const testing::Texels result = deband(src, {});
    const testing::Texels mask = deband(src, {{"deband.output", std::int64_t{1}}});
    for (int y = 0; y < kDebandMirrorH; ++y) {
        EXPECT_EQ(result.at(1, y), (Float4{0.3f, 0.2f, 0.1f, 0}));
        EXPECT_EQ(mask.at(1, y), (Float4{0.3f, 0.2f, 0.1f, 0}));
        // The flat area is smoothed everywhere: white under the alpha.
        const float a = y < kDebandMirrorH / 2 ? 1.0f : 0.5f;
        testing::expectNear(mask.at(kDebandMirrorW - 8, y), Float4{a, a, a, a});
    }
}

testing::Texels mirror(const gpu::Texture& src, const DebandMirrorParams& params, core::Affine2 toTexture = {}) {
    core::SceneEffect e = debandMirrorSceneEffect(kMirrorId, params);
    RenderContext rc;
    rc.layerToTexture = toTexture;
    rc.layerRect = {0, 0, kDebandMirrorW, kDebandMirrorH};
    setRenderContext(e, rc);
    return testing::renderEffect(kMirrorId, src, e);
}

Float4 debandPattern(int x, int y) {
    return Float4{float(x) / kDebandMirrorW, float(y) / kDebandMirrorH, float((x * 7 + y * 3) % 11) / 11, 1};
}

TEST(Mirror, ZeroDegreesReflectsTheLeftHalf) {
    const gpu::Texture src = testing::filledTexture(kDebandMirrorW, kDebandMirrorH, debandPattern);
    const testing::Texels out = mirror(src, {});
    for (int y = 0; y < kDebandMirrorH; ++y)
        for (int x = 0; x < kDebandMirrorW / 2; ++x) {
            testing::expectNear(out.at(x, y), debandPattern(x, y));
            testing::expectNear(out.at(kDebandMirrorW - 1 - x, y), debandPattern(x, y));
        }
}

TEST(Mirror, NinetyDegreesReplacesTheLowerHalfAndTheLineKeepsItsTexels) {
    const gpu::Texture src = testing::filledTexture(kDebandMirrorW, kDebandMirrorH, debandPattern);
    const testing::Texels down = mirror(src, {{"mirror.angle", 90.0}});
    for (int y = 0; y < kDebandMirrorH / 2; ++y)
        for (int x = 0; x < kDebandMirrorW; ++x) {
            testing::expectNear(down.at(x, y), debandPattern(x, y));
            testing::expectNear(down.at(x, kDebandMirrorH - 1 - y), debandPattern(x, y));
        }
    // A line through texel (10, 9)'s centre at 30 degrees: the texel keeps
    // its value, and so does its neighbour on the kept side.
    const testing::Texels turned = mirror(src, {{"mirror.center", core::Vec2{10.5, 9.5}}, {"mirror.angle", 30.0}});
    testing::expectNear(turned.at(10, 9), debandPattern(10, 9));
    testing::expectNear(turned.at(8, 9), debandPattern(8, 9));
    // The centre is in layer pixels: 5 at twice the size, 4 texels in, lies
    // on the line between texels 13 and 14.
    const testing::Texels scaled = mirror(src, {{"mirror.center", core::Vec2{5, 0}}}, core::Affine2{2, 0, 0, 2, 4, 0});
    testing::expectNear(scaled.at(14, 3), debandPattern(13, 3));
    testing::expectNear(scaled.at(13, 3), debandPattern(13, 3));
}

TEST(Mirror, ReadsFromBeyondThePictureAreTransparent) {
    const gpu::Texture src = testing::filledTexture(kDebandMirrorW, kDebandMirrorH, debandPattern);
    for (const Float4& t : mirror(src, {{"mirror.center", core::Vec2{-10, 5}}}).px) EXPECT_EQ(t, Float4{});
    // A centre beyond the other side replaces nothing.
    const testing::Texels kept = mirror(src, {{"mirror.center", core::Vec2{kDebandMirrorW + 10, 5}}});
    for (int y = 0; y < kDebandMirrorH; ++y)
        for (int x = 0; x < kDebandMirrorW; ++x) testing::expectNear(kept.at(x, y), debandPattern(x, y));
    // Angles and centres that are no numbers, or far away, read nothing out of range.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Mirror::Params p = Mirror::params(
        debandMirrorSceneEffect(kMirrorId, {{"mirror.angle", nan}, {"mirror.center", core::Vec2{nan, 1e300}}}));
    EXPECT_EQ(p.normal[0], 1);
    EXPECT_EQ(p.normal[1], 0);
    EXPECT_TRUE(std::isfinite(p.centre[0]) && std::isfinite(p.centre[1]));
    for (const Float4& t : mirror(src, {{"mirror.center", core::Vec2{-1e30, 5}}, {"mirror.angle", 1e20}}).px)
        EXPECT_TRUE(std::isfinite(t.x));
}

TEST(DebandMirror, PaddingAndContext) {
    const Deband deband(testing::testContext());
    const Mirror mirror(testing::testContext());
    EXPECT_FALSE(deband.wantsContentRect());
    EXPECT_TRUE(mirror.wantsContentRect());
    EXPECT_EQ(deband.padding(core::SceneEffect{}, 3), 0);
    EXPECT_EQ(mirror.padding(core::SceneEffect{}, 3), 0);
}

}  // namespace
}  // namespace oxle::effects
