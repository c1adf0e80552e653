/*
 * Checks the padding and the rendered warp of the tracker effect for given hidden transforms, on
 * one layer with a fixed size and a non-zero origin. Small builders turn a matrix, an offset and
 * an active flag into parameters, which go both to the padding query and to the renderer. Rendered
 * texels are then compared with the source itself, with a shifted source, or with reference, a CPU
 * version of the same warp.
 */
#include "effects/stabilize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "effects/effect.h"
#include "effects_fixture.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using Params = std::vector<std::pair<std::string, core::Value>>;

// A 40 x 20 layer whose content starts at (5, 7) in layer pixels.
constexpr core::Vec2 kOrigin{5, 7}, kSize{40, 20};

core::SceneEffect stabilizeSceneEffect(Params params) {
    core::SceneEffect e;
    e.effect = std::string(kTrackerId);
    e.params = std::move(params);
    e.layerSize = kSize;
    e.layerOrigin = kOrigin;
    return e;
}

// The hidden parameters as the scene evaluation writes them.
Params hidden(bool active, core::Color m, core::Vec2 t) {
    // The order matters: reference reads the matrix at index 0 and the offset at index 1. The
    // colour carries the matrix by columns, so x' = r * x + b * y + t.x and y' = g * x + a * y +
    // t.y.
    return {{"tracker.@matrix", m}, {"tracker.@offset", t}, {"tracker.@active", active}};
}

// The transform turning by `degrees` and scaling by `k` about the point c.
Params about(core::Vec2 c, double degrees, double k) {
    const double a = degrees * std::numbers::pi / 180, cs = k * std::cos(a), sn = k * std::sin(a);
    // The offset is c minus the matrix applied to c, which keeps c in place. Doubling about (5, 7)
    // gives the offset (-5, -7), and (5, 7) maps to (10 - 5, 14 - 7), itself again.
    return hidden(true, {cs, sn, -sn, cs}, {c.x - (cs * c.x - sn * c.y), c.y - (sn * c.x + cs * c.y)});
}

// A quarter turn about c with exact entries.
Params quarterTurn(core::Vec2 c) { return hidden(true, {0, 1, -1, 0}, {c.x + c.y, c.y - c.x}); }

// Colours are fractions of alpha, as premultiplied texels need. The differing periods 11, 13 and 5
// make a shifted or turned picture differ from the source.
gpu::Texture picture(int w, int h) {
    return testing::filledTexture(w, h, [](int x, int y) {
        const float a = float((x * 7 + y * 3) % 11) / 10;
        return Float4{0.9f * a, float(x % 13) / 13 * a, float(y % 5) / 5 * a, a};
    });
}

int padding(const Params& params, double scale) {
    gpu::Context& ctx = testing::testContext();
    Registry registry(ctx);
    return registry.find(std::string(kTrackerId))->padding(stabilizeSceneEffect(params), scale);
}

TEST(Stabilize, InactiveIdentityOrBrokenValuesCopyTheSourceExactly) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const gpu::Texture src = picture(46, 30);
    const testing::Texels in = testing::readTexels(src);
    // The inactive case carries a real doubling and shift, so only its flag can make it a copy.
    // The fourth case is off the identity by so little that it must count as the identity, and the
    // last two hold values that are not finite.
    const Params cases[] = {
        {},
        hidden(false, {2, 0, 0, 2}, {10, 3}),
        hidden(true, {1, 0, 0, 1}, {0, 0}),
        hidden(true, {1 + 1e-10, 1e-10, -1e-10, 1}, {1e-7, -1e-7}),
        hidden(true, {kNaN, 0, 0, 1}, {10, 0}),
        hidden(true, {1, 0, 0, 1}, {std::numeric_limits<double>::infinity(), 0}),
    };
    for (const Params& params : cases) {
        EXPECT_EQ(padding(params, 1.5), 0);
        const testing::Texels out = testing::renderEffect(kTrackerId, src, stabilizeSceneEffect(params), 1.5);
        for (std::size_t i = 0; i < in.px.size(); ++i) ASSERT_EQ(out.px[i], in.px[i]) << i;
    }
}

TEST(Stabilize, PaddingIsHowFarTheMovedCornersLeaveTheBounds) {
    const core::Vec2 centre{kOrigin.x + kSize.x / 2, kOrigin.y + kSize.y / 2};
    // Each expected value is the largest overhang times the scale, rounded up, plus 2. An offset
    // of -3.2 at scale 2 gives 6.4, then 7 + 2 = 9. A quarter turn about the centre makes the 40 x
    // 20 box 20 x 40, which sticks out 10 above and below. The overhang stops at 4000, hence 4002.
    const struct {
        Params params;
        double scale;
        int padding;
    } cases[] = {
        {hidden(true, {1, 0, 0, 1}, {10, 0}), 1, 12},
        {hidden(true, {1, 0, 0, 1}, {0, -3.2}), 2, 9},
        {about(kOrigin, 0, 2), 1, 40 + 2},
        {about(kOrigin, 0, 2), 1.5, 60 + 2},
        {quarterTurn(centre), 1, 10 + 2},
        {quarterTurn(centre), 0.75, 8 + 2},  // ceil(7.5)
        {hidden(true, {1, 0, 0, 1}, {1e9, 0}), 1, 4002},
        {about(kOrigin, 0, 1e6), 3, 4002},
    };
    for (const auto& c : cases) EXPECT_EQ(padding(c.params, c.scale), c.padding);
}

TEST(Stabilize, TranslationMovesThePictureByWholeTexels) {
    // Scale 1: the 40 x 20 content padded by 12 on every side.
    const gpu::Texture src = picture(64, 44);
    const testing::Texels in = testing::readTexels(src);
    const testing::Texels out =
        testing::renderEffect(kTrackerId, src, stabilizeSceneEffect(hidden(true, {1, 0, 0, 1}, {10, 0})), 1);
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x) {
            // A whole-texel shift needs no blending, so exact equality holds. The first ten
            // columns would read from left of the texture and are therefore empty.
            const Float4 want = x >= 10 ? in.at(x - 10, y) : Float4{};
            ASSERT_EQ(out.at(x, y), want) << x << " " << y;
        }
}

// The warp worked out step by step in double: output texel to layer point,
// through S's inverse, back to a source texel, and a bilinear read that is
// transparent outside the texture.
Float4 reference(const testing::Texels& in, const Params& params, double scale, int x, int y) {
    const core::Color m = std::get<core::Color>(params[0].second);
    const core::Vec2 t = std::get<core::Vec2>(params[1].second);
    // The content's size in texels, kept between 1 and the texture's size; the remaining margin is
    // split evenly. A 64 x 44 texture at scale 1 gives 40 x 20 and an offset of 12 on both axes.
    const double kw = std::clamp(std::ceil(kSize.x * scale), 1.0, double(in.w));
    const double kh = std::clamp(std::ceil(kSize.y * scale), 1.0, double(in.h));
    const int offX = (in.w - int(kw)) / 2, offY = (in.h - int(kh)) / 2;
    const double px = kOrigin.x + (x + 0.5 - offX) / scale, py = kOrigin.y + (y + 0.5 - offY) / scale;
    const double det = m.r * m.a - m.g * m.b;
    // Inverts the matrix through its determinant, so this function must not be given a singular
    // one.
    const double qx = (m.a * (px - t.x) - m.b * (py - t.y)) / det;
    const double qy = (-m.g * (px - t.x) + m.r * (py - t.y)) / det;
    // Taking off 0.5 turns a position into an index counted from texel centres. With the identity
    // in that 64 x 44 texture, x = 12 gives px = 5.5 and sx = 0.5 + 12 - 0.5 = 12, the same texel.
    const double sx = (qx - kOrigin.x) * scale + offX - 0.5, sy = (qy - kOrigin.y) * scale + offY - 0.5;
    const double bx = std::floor(sx), by = std::floor(sy), fx = sx - bx, fy = sy - by;
    const auto at = [&](int i, int j) { return i < 0 || j < 0 || i >= in.w || j >= in.h ? Float4{} : in.at(i, j); };
    // The floor comes before the cast because a cast truncates towards zero: -0.3 has to become -1
    // with fx = 0.7, not 0.
    const int i = int(bx), j = int(by);
    const Float4 top = at(i, j) * float(1 - fx) + at(i + 1, j) * float(fx);
    const Float4 bottom = at(i, j + 1) * float(1 - fx) + at(i + 1, j + 1) * float(fx);
    return top * float(1 - fy) + bottom * float(fy);
}

TEST(Stabilize, TurnsAndScalesAsThePlainLoop) {
    const core::Vec2 centre{kOrigin.x + kSize.x / 2, kOrigin.y + kSize.y / 2};
    const struct {
        Params params;
        double scale;
    } cases[] = {
        {quarterTurn(centre), 1},
        {about(centre, 23, 1.3), 2},
        {about({12, 30}, -140, 0.6), 0.5},
        {hidden(true, {1, 0.3, 0, 1}, {-4, 2.5}), 1.5},  // a shear
    };
    for (const auto& c : cases) {
        const int pad = padding(c.params, c.scale);
        // The texture is the scaled content plus the padding on every side, so the centred offset
        // in reference equals pad.
        const int w = int(std::ceil(kSize.x * c.scale)) + 2 * pad, h = int(std::ceil(kSize.y * c.scale)) + 2 * pad;
        const gpu::Texture src = picture(w, h);
        const testing::Texels in = testing::readTexels(src);
        const testing::Texels out = testing::renderEffect(kTrackerId, src, stabilizeSceneEffect(c.params), c.scale);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                testing::expectNear(out.at(x, y), reference(in, c.params, c.scale, x, y), 2e-4f);
    }
}

TEST(Stabilize, SingularMatrixReproducesTheSource) {
    // The determinant is 1 * 1 - 2 * 0.5 = 0, so there is no inverse to sample through. The values
    // are finite and far from the identity, so padding is still expected, yet the picture must
    // come back exactly.
    const Params params = hidden(true, {1, 2, 0.5, 1}, {6, -3});
    EXPECT_GT(padding(params, 1), 0);
    const gpu::Texture src = picture(50, 40);
    const testing::Texels in = testing::readTexels(src);
    const testing::Texels out = testing::renderEffect(kTrackerId, src, stabilizeSceneEffect(params), 1);
    for (std::size_t i = 0; i < in.px.size(); ++i) ASSERT_EQ(out.px[i], in.px[i]) << i;
}

}  // namespace
}  // namespace oxle::effects
