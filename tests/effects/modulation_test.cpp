#include "effects/modulation.h"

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
using ModulationParams = std::vector<std::pair<std::string, core::Value>>;

constexpr int kModulationW = 48, kModulationH = 40;  // the layer; textures add padding around it

struct ModulationPicture {
    int w = 0, h = 0;
    std::vector<Float4> px;
    Float4 at(int x, int y) const { return px[std::size_t(y) * w + x]; }
};

// What one render sets besides the params.
struct Frame {
    double time = 0;
    double frameRate = 25;
    int pad = 4;
};

// A soft bright disc on a dim opaque ground, the layer centred in a texture
// padded by `pad` on every side (transparent there).
Float4 discTexel(int x, int y) {
    const float d = std::hypot(float(x) - 20, float(y) - 18);
    const float v = d < 12 ? 0.9f - d * 0.05f : 0.15f;
    return {v, v * 0.8f, v * 0.5f, 1};
}
Float4 flatTexel(int, int) { return {0.2f, 0.2f, 0.2f, 1}; }

ModulationPicture modulationRender(Float4 (*texel)(int, int), ModulationParams params, const Frame& f = {}) {
    gpu::Context& ctx = testContext();
    const gpu::Texture source =
        testing::filledTexture(kModulationW + 2 * f.pad, kModulationH + 2 * f.pad, [&](int x, int y) {
            const int lx = x - f.pad, ly = y - f.pad;
            return lx >= 0 && ly >= 0 && lx < kModulationW && ly < kModulationH ? texel(lx, ly) : Float4{};
        });
    core::SceneEffect e;
    e.effect = std::string(kModulationId);
    e.params = std::move(params);
    e.layerSize = {kModulationW, kModulationH};
    e.layerTime = f.time;
    e.frameRate = f.frameRate;
    Registry registry(ctx);
    Effect* fx = registry.find(std::string(kModulationId));
    EXPECT_NE(fx, nullptr);
    const gpu::Texture out = gpu::createWorkTexture(ctx, source.width(), source.height(), "out");
    gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
    fx->encode(enc, e, 1, source, out, {});
    ctx.queue().submit(enc.finish());
    const std::vector<float> v = readTexture(ctx, out);
    ModulationPicture p{int(out.width()), int(out.height()), std::vector<Float4>(out.width() * out.height())};
    for (std::size_t i = 0; i < p.px.size(); ++i) p.px[i] = {v[4 * i], v[4 * i + 1], v[4 * i + 2], v[4 * i + 3]};
    return p;
}

// Every term that changes with time off: a still field.
ModulationParams still(ModulationParams more = {}) {
    ModulationParams p{{"mod.lineSpeed", 0.0}, {"mod.flow", 0.0}, {"mod.jitter", 0.0}, {"mod.noise", 0.0}};
    for (auto& m : more) {
        const auto same = std::find_if(p.begin(), p.end(), [&](const auto& q) { return q.first == m.first; });
        if (same != p.end()) {
            same->second = m.second;
        } else {
            p.push_back(m);
        }
    }
    return p;
}

// Each moving term, alone, makes the picture change with time; set to 0 it
// leaves nothing that does.
TEST(Modulation, EachMovingTermAtZeroIsGone) {
    const Frame early{0.2, 25, 4}, late{1.3, 25, 4};
    EXPECT_EQ(modulationRender(discTexel, still(), early).px, modulationRender(discTexel, still(), late).px);
    const ModulationParams terms[] = {
        {{"mod.lineSpeed", 1.0}}, {{"mod.flow", 80.0}}, {{"mod.jitter", 2.0}}, {{"mod.noise", 50.0}}};
    for (const ModulationParams& term : terms) {
        SCOPED_TRACE(term[0].first);
        EXPECT_NE(modulationRender(discTexel, still(term), early).px,
                  modulationRender(discTexel, still(term), late).px);
    }
}

// A flat picture: straight lines, the same along every row, repeating every
// line spacing across, anchored at the layer's corner whatever the padding.
TEST(Modulation, FlatPictureGivesStraightEvenLinesAnchoredAtTheLayer) {
    const ModulationParams params =
        still({{"mod.lineSpacing", 8.0}, {"mod.displacement", 0.0}, {"mod.smoothing", 0.0}, {"mod.fringe", 0.0}});
    const ModulationPicture a = modulationRender(flatTexel, params, {0, 25, 4});
    const ModulationPicture b = modulationRender(flatTexel, params, {0, 25, 11});
    float brightest = 0, darkest = 1;
    for (int y = 0; y < kModulationH; ++y) {
        const Float4 first = a.at(4, 4 + y);
        brightest = std::max(brightest, first.x);
        darkest = std::min(darkest, first.x);
        for (int x = 1; x < kModulationW; ++x) testing::expectNear(a.at(4 + x, 4 + y), first, 1e-5f);
        if (y + 8 < kModulationH) testing::expectNear(a.at(4, 4 + y + 8), first, 1e-4f);
        for (int x = 0; x < kModulationW; x += 7) testing::expectNear(b.at(11 + x, 11 + y), a.at(4 + x, 4 + y), 1e-5f);
    }
    EXPECT_GT(brightest - darkest, 0.3f);  // lines, not a flat field
    // Line centres where the layer's across coordinate is a whole number of
    // spacings: 8 k - 0.5, so rows 7 and 8 are the brightest pair.
    EXPECT_NEAR(a.at(10, 4 + 7).x, a.at(10, 4 + 8).x, 1e-5);
    EXPECT_GT(a.at(10, 4 + 7).x, a.at(10, 4 + 3).x);
}

// A still field on a flat picture against the lines and the final pass
// written out from their description.
TEST(Modulation, StillFieldMatchesAPlainReference) {
    const ModulationParams params = still({{"mod.lineSpacing", 7.0}, {"mod.smoothing", 0.0}, {"mod.fringe", 0.0}});
    const ModulationPicture p = modulationRender(flatTexel, params);
    const Float4 d = toDisplay(flatTexel(0, 0));
    const float l = std::clamp(0.2126f * d.x + 0.7152f * d.y + 0.0722f * d.z, 0.0f, 1.0f);
    const Float4 colour{srgbDecode(0.55f), srgbDecode(0.3f), srgbDecode(1.0f), 1};
    for (int y = 1; y < kModulationH - 1; ++y) {  // the edge rows see the transparency beyond the layer
        const float phase = (float(y) + 0.5f + l * 80) / 7;
        const float g = 1.0f / 7, line = std::rint(phase);
        float profile = 0;
        for (int k = -1; k <= 1; ++k) {
            const float dist = std::abs(phase - (line + float(k))) / g;
            profile += 2 * std::clamp(1.0f - dist, 0.0f, 1.0f) + 0.35f * std::exp(-dist * dist);
        }
        const Float4 h = colour * (profile * 3 * (0.4f + 0.6f * l));
        const float white = 1 - std::exp(-0.45f * std::max(std::max(h.x, std::max(h.y, h.z)) - 1, 0.0f));
        const auto shown = [&](float v) { return 1 - std::exp(-v) + (std::exp(-v)) * white; };
        testing::expectNear(p.at(4 + 10, 4 + y), {shown(h.x), shown(h.y), shown(h.z), 1}, 2e-4f);
    }
}

// A frame rate of 0 counts frames at 30 per second.
TEST(Modulation, MissingFrameRateCountsAtThirty) {
    const ModulationParams params = still({{"mod.jitter", 2.0}, {"mod.noise", 50.0}});
    const ModulationPicture zero = modulationRender(discTexel, params, {0.5, 0, 4});
    EXPECT_EQ(zero.px, modulationRender(discTexel, params, {0.5, 30, 4}).px);
    EXPECT_NE(zero.px, modulationRender(discTexel, params, {0.5, 24, 4}).px);
}

TEST(Modulation, ZeroExposureIsBlackOnTheLayerAndNothingElsewhere) {
    const ModulationPicture p = modulationRender(discTexel, {{"mod.exposure", 0.0}});
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const bool layer = x >= 4 && y >= 4 && x < 4 + kModulationW && y < 4 + kModulationH;
            testing::expectNear(p.at(x, y), {0, 0, 0, layer ? 1.0f : 0.0f}, 1e-6f);
        }
}

// Without a gradient the gradient modes run from black to white.
TEST(Modulation, GradientModesFallBackToBlackToWhite) {
    for (const std::int64_t mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        const ModulationParams bare = still({{"mod.colorMode", mode}});
        const ModulationParams given =
            still({{"mod.colorMode", mode}, {"mod.gradient", std::string("0 0 0 0 1;1 1 1 1 1")}});
        const ModulationPicture a = modulationRender(discTexel, bare), b = modulationRender(discTexel, given);
        EXPECT_EQ(a.px, b.px);
        EXPECT_NE(a.px, modulationRender(discTexel, still()).px);
    }
}

// The fringe shifts red and blue across the lines; at 0 a grey light stays
// grey. The padding holds three softnesses and the fringe.
TEST(Modulation, FringeShiftsTheChannelsAndWidensThePadding) {
    const ModulationParams grey = still({{"mod.color", core::Color{1, 1, 1, 1}}, {"mod.brightnessByImage", 0.0}});
    ModulationParams noFringe = grey, fringe = grey;
    noFringe.push_back({"mod.fringe", 0.0});
    fringe.push_back({"mod.fringe", 2.0});
    const ModulationPicture a = modulationRender(discTexel, noFringe), b = modulationRender(discTexel, fringe);
    float spread = 0;
    for (const Float4& t : a.px) {
        EXPECT_NEAR(t.x, t.y, 1e-6);
        EXPECT_NEAR(t.z, t.y, 1e-6);
    }
    for (const Float4& t : b.px) spread = std::max(spread, std::abs(t.x - t.z));
    EXPECT_GT(spread, 0.1f);

    const auto fx = makeModulation(testContext());
    core::SceneEffect e;
    EXPECT_EQ(fx->padding(e, 1), 6);  // ceil(3 x 1 + 1) + 2
    e.params = {{"mod.softness", 2.0}, {"mod.fringe", 1.5}};
    EXPECT_EQ(fx->padding(e, 2), 17);  // ceil((6 + 1.5) x 2) + 2
}

TEST(Modulation, NoiseHelpersStayInRange) {
    float lo = 1, hi = 0, nlo = 1, nhi = -1;
    for (int y = -20; y < 20; ++y)
        for (int x = -20; x < 20; ++x) {
            const float h = modulationHash(x, y, 7);
            lo = std::min(lo, h);
            hi = std::max(hi, h);
            const float n = modulationNoise(float(x) * 0.37f, float(y) * 0.21f, 11);
            nlo = std::min(nlo, n);
            nhi = std::max(nhi, n);
        }
    EXPECT_GE(lo, 0);
    EXPECT_LT(hi, 1);
    EXPECT_GT(hi - lo, 0.9f);
    EXPECT_GE(nlo, -0.5f);
    EXPECT_LE(nhi, 0.5f);
    // Value noise meets the hashes at whole points.
    EXPECT_FLOAT_EQ(modulationNoise(3, -4, 5), modulationHash(3, -4, 5) - 0.5f);
}

}  // namespace
}  // namespace oxle::effects
