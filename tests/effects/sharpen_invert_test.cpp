/*
 * Renders small generated textures through the sharpen and invert effects and compares the texels
 * with values worked out on the CPU. For Sharpen, busy both fills the source texture and feeds
 * sharpenReference, so the effect and the formula start from the same picture. Invert runs a table
 * of single-texel cases written in straight display values, which fromDisplay and toDisplay
 * convert to and from the premultiplied texels a texture holds.
 */
#include "effects/sharpen_invert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "effects/prelude.h"
#include "effects_fixture.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::expectNear;
using testing::renderEffect;

constexpr int kSharpenInvertW = 12, kSharpenInvertH = 10;

core::SceneEffect sharpenInvertSceneEffect(std::string_view id,
                                           std::vector<std::pair<std::string, core::Value>> params) {
    core::SceneEffect e;
    e.effect = std::string(id);
    e.params = std::move(params);
    e.layerSize = {kSharpenInvertW, kSharpenInvertH};
    return e;
}

// Varied colours and alphas, transparent in the top-left corner.
Float4 busy(int x, int y) {
    if (x < 2 && y < 2) return {};
    // Alpha takes ten steps from 0.3 to 0.93; at (4, 2), 22 % 10 = 2 gives 0.44. The colours are
    // multiplied by it because textures hold premultiplied values, and their factors stay below 1,
    // so no colour exceeds its alpha.
    const float a = 0.3f + 0.07f * float((x * 3 + y * 5) % 10);
    return {a * (0.1f + 0.08f * float(x % 7)), a * (0.9f - 0.07f * float(y)), a * 0.5f, a};
}

// The sharpened texel at (x, y), worked out plainly from straight display
// values with the edge texels repeated.
Float4 sharpenReference(int x, int y, float amount) {
    const Float4 c = toDisplay(busy(x, y));
    // A texel without alpha has no straight colour to sharpen, and amount 0 returns the input
    // without a display round trip.
    if (c.w <= 1e-6f || amount <= 0) return busy(x, y);
    const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
    float sum[3] = {0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        Float4 n =
            toDisplay(busy(std::clamp(nx[i], 0, kSharpenInvertW - 1), std::clamp(ny[i], 0, kSharpenInvertH - 1)));
        // A transparent neighbour counts as the centre and so adds no contrast. At (2, 0) the left
        // neighbour (1, 0) is transparent and is replaced this way.
        if (n.w <= 1e-6f) n = c;
        sum[0] += n.x;
        sum[1] += n.y;
        sum[2] += n.z;
    }
    const float v[3] = {c.x, c.y, c.z};
    float out[3];
    // With value 0.5, neighbour mean 0.4 and amount 3 the result is 0.5 + 0.1 * 3 = 0.8. Only the
    // lower end is clamped; results above 1 are kept.
    for (int k = 0; k < 3; ++k) out[k] = std::max(v[k] + (v[k] - sum[k] / 4) * amount, 0.0f);
    return fromDisplay({out[0], out[1], out[2], c.w});
}

TEST(Sharpen, MatchesThePlainFourNeighbourFormula) {
    const gpu::Texture src = testing::filledTexture(kSharpenInvertW, kSharpenInvertH, busy);
    // The parameter is a percentage while the reference takes a factor, so 300 becomes 3. Amount 0
    // covers the unchanged copy.
    for (const double amount : {0.0, 50.0, 300.0}) {
        SCOPED_TRACE(amount);
        const testing::Texels out =
            renderEffect(kSharpenId, src, sharpenInvertSceneEffect(kSharpenId, {{"sharpen.amount", amount}}));
        for (int y = 0; y < kSharpenInvertH; ++y)
            for (int x = 0; x < kSharpenInvertW; ++x)
                expectNear(out.at(x, y), sharpenReference(x, y, float(amount / 100)), 1e-5f);
    }
    EXPECT_EQ(Sharpen::params(sharpenInvertSceneEffect(kSharpenId, {{"sharpen.amount", -20.0}})).amount, 0);
}

TEST(Sharpen, LeavesNoDarkRimAtTheLayersEdge) {
    // A flat square in a transparent margin: its rim has transparent
    // neighbours, which count as the rim texel itself.
    const Float4 grey{0.4f, 0.3f, 0.2f, 1};
    const gpu::Texture src = testing::filledTexture(kSharpenInvertW, kSharpenInvertH, [&](int x, int y) {
        return x >= 3 && x < 9 && y >= 3 && y < 7 ? grey : Float4{};
    });
    // At 500 the difference from the neighbour mean is multiplied by five, so a rim texel that
    // averaged in transparent black would miss the tolerance by far.
    const testing::Texels out =
        renderEffect(kSharpenId, src, sharpenInvertSceneEffect(kSharpenId, {{"sharpen.amount", 500.0}}));
    for (int y = 3; y < 7; ++y)
        for (int x = 3; x < 9; ++x) expectNear(out.at(x, y), grey, 1e-5f);
    expectNear(out.at(2, 3), {});
}

TEST(Invert, InvertsDisplayValuesPerChannel) {
    struct Case {
        const char* label;
        std::int64_t channel;
        Float4 in;   // straight display
        Float4 out;  // straight display
    };
    // Green only uses 0.3 because 0.5 inverts to itself and would show nothing. In the alpha cases
    // the straight colour must survive while alpha goes from 0.25 to 0.75, so the premultiplied
    // colour has to be rescaled with it.
    const Case cases[] = {
        {"rgb", 0, {0.2f, 0.5f, 0.9f, 1}, {0.8f, 0.5f, 0.1f, 1}},
        {"above 1 inverts to 0", 0, {1.6f, 0.25f, 0, 0.5f}, {0, 0.75f, 1, 0.5f}},
        {"red only", 1, {0.2f, 0.5f, 0.9f, 1}, {0.8f, 0.5f, 0.9f, 1}},
        {"green only", 2, {0.2f, 0.3f, 0.9f, 1}, {0.2f, 0.7f, 0.9f, 1}},
        {"blue only", 3, {0.2f, 0.5f, 0.9f, 1}, {0.2f, 0.5f, 0.1f, 1}},
        {"alpha", 4, {0.2f, 0.5f, 0.9f, 0.25f}, {0.2f, 0.5f, 0.9f, 0.75f}},
        {"alpha of a transparent texel is opaque black", 4, {0, 0, 0, 0}, {0, 0, 0, 1}},
        {"7 acts as alpha", 7, {0.2f, 0.5f, 0.9f, 0.25f}, {0.2f, 0.5f, 0.9f, 0.75f}},
        {"-1 acts as rgb", -1, {0.2f, 0.5f, 0.9f, 1}, {0.8f, 0.5f, 0.1f, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const gpu::Texture src = testing::filledTexture(1, 1, [&](int, int) { return fromDisplay(c.in); });
        const testing::Texels out =
            renderEffect(kInvertId, src, sharpenInvertSceneEffect(kInvertId, {{"invert.channel", c.channel}}));
        expectNear(toDisplay(out.at(0, 0)), c.out, 2e-5f);
    }
}

}  // namespace
}  // namespace oxle::effects
