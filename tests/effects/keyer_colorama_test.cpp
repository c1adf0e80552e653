/*
 * Sends short rows of display colours through the keyer and colorama effects and compares what
 * comes back with values worked out by hand. A row passes through fromDisplay into a work texture,
 * through renderEffect, and back through toDisplay, so inputs and expectations are both straight
 * display colours. Parameters travel as name and value pairs inside a scene effect, and what a
 * test leaves out takes the effect's default. Parameter reading and the cycle arithmetic are also
 * called directly, with no render.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "effects/colorama.h"
#include "effects/keyer.h"
#include "effects/prelude.h"
#include "effects_fixture.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::expectNear;
using testing::renderEffect;

using KeyerColoramaParams = std::vector<std::pair<std::string, core::Value>>;

// The layer size stays 4 x 1 whatever the length of the row, and no render context is attached.
core::SceneEffect keyerColoramaSceneEffect(std::string_view id, KeyerColoramaParams params) {
    core::SceneEffect e;
    e.effect = std::string(id);
    e.params = std::move(params);
    e.layerSize = {4, 1};
    return e;
}

// A row of straight display colours as a work texture, through the registry.
std::vector<Float4> keyerColoramaRender(std::string_view id, const std::vector<Float4>& display,
                                        KeyerColoramaParams params) {
    const gpu::Texture src = testing::filledTexture(int(display.size()), 1,
                                                    [&](int x, int) { return fromDisplay(display[std::size_t(x)]); });
    const testing::Texels out = renderEffect(id, src, keyerColoramaSceneEffect(id, std::move(params)));
    std::vector<Float4> result;
    // Converting back puts results in the space the expectations use. The round trip rounds, which
    // is why colours are compared with a tolerance.
    for (const Float4& t : out.px) result.push_back(toDisplay(t));
    return result;
}

TEST(Keyer, SoftnessZeroGivesAHardMatte) {
    // Luma: keep 0.4 .. 0.6 with hard edges.
    const KeyerColoramaParams luma = {{"keyer.low", 0.4}, {"keyer.high", 0.6}};
    // The samples sit 0.01 to either side of each limit, so a ramp even that wide would leave a
    // partial alpha in one of them.
    const std::vector<Float4> l = keyerColoramaRender(
        kKeyerId,
        {{0.39f, 0.39f, 0.39f, 1}, {0.41f, 0.41f, 0.41f, 1}, {0.59f, 0.59f, 0.59f, 1}, {0.61f, 0.61f, 0.61f, 1}}, luma);
    EXPECT_EQ(l[0].w, 0);
    EXPECT_NEAR(l[1].w, 1, 1e-6);
    EXPECT_NEAR(l[2].w, 1, 1e-6);
    EXPECT_EQ(l[3].w, 0);

    // Color with no softness: the key colour and its neighbours go, the rest
    // stays whole.
    const KeyerColoramaParams color = {
        {"keyer.type", std::int64_t{1}}, {"keyer.softness", 0.0}, {"keyer.despill", 0.0}};
    // No key colour is passed, so this runs on the default key. The second texel is 0.02 off the
    // first in red and green and still goes; the last shows that the matte multiplies the layer's
    // alpha, 1 * 0.5 = 0.5.
    const std::vector<Float4> c = keyerColoramaRender(
        kKeyerId, {{0.15f, 0.75f, 0.3f, 1}, {0.17f, 0.73f, 0.3f, 1}, {0.8f, 0.2f, 0.2f, 1}, {1, 1, 1, 0.5f}}, color);
    EXPECT_EQ(c[0].w, 0);
    EXPECT_EQ(c[1].w, 0);
    EXPECT_NEAR(c[2].w, 1, 1e-6);
    EXPECT_NEAR(c[3].w, 0.5f, 1e-6);

    // With softness the matte ramps.
    const std::vector<Float4> soft =
        keyerColoramaRender(kKeyerId, {{0.25f, 0.65f, 0.3f, 1}}, {{"keyer.type", std::int64_t{1}}});
    // Both bounds are strict: 0 would mean the texel still counts as key and 1 that it lies past
    // the ramp, and neither would show softness at work.
    EXPECT_GT(soft[0].w, 0);
    EXPECT_LT(soft[0].w, 1);
}

TEST(Keyer, MatteViewAndInvert) {
    const KeyerColoramaParams params = {{"keyer.low", 0.5}, {"keyer.view", std::int64_t{1}}};
    const std::vector<Float4> m =
        keyerColoramaRender(kKeyerId, {{0.2f, 0.2f, 0.2f, 1}, {0.8f, 0.8f, 0.8f, 0.25f}, {}}, params);
    expectNear(m[0], {0, 0, 0, 1});
    expectNear(m[1], {0.25f, 0.25f, 0.25f, 1}, 1e-5f);  // the matte times the layer's alpha
    expectNear(m[2], {0, 0, 0, 1});                     // transparent shows black

    KeyerColoramaParams inverted = params;
    // The same grey that fell below keyer.low and gave a black matte above now gives a white one.
    inverted.emplace_back("keyer.invert", true);
    const std::vector<Float4> i = keyerColoramaRender(kKeyerId, {{0.2f, 0.2f, 0.2f, 1}}, inverted);
    expectNear(i[0], {1, 1, 1, 1}, 1e-5f);
}

// Spill suppression worked out by hand in Rec. 709 YCbCr.
Float4 despilled(Float4 px, Float4 key, float amount) {
    // The luma weights add up to 1, so a grey has zero chroma. The divisors are 2 * (1 - 0.0722) =
    // 1.8556 and 2 * (1 - 0.2126) = 1.5748.
    const auto toYcc = [](Float4 c) {
        const float y = 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z;
        return Float4{y, (c.z - y) / 1.8556f, (c.x - y) / 1.5748f, 0};
    };
    const Float4 p = toYcc(px), k = toYcc(key);
    // The key must have some chroma: a grey one gives length 0, and the unit vector below would be
    // undefined.
    const float len = std::hypot(k.y, k.z);
    const float ux = k.y / len, uy = k.z / len;
    // The length of the texel's chroma along the key's direction. Zero or less means it leans away
    // from the key, and the texel is returned as it came.
    const float along = p.y * ux + p.z * uy;
    if (along <= 0) return px;
    // Takes away the given share of that projection and keeps the chroma across it. The light skin
    // tone below has a projection of about 0.079; at 0.8 it goes from (0.6, 0.7, 0.5) to about
    // (0.69, 0.67, 0.56).
    const float cb = p.y - ux * along * amount, cr = p.z - uy * along * amount;
    const float r = p.x + 1.5748f * cr, b = p.x + 1.8556f * cb;
    // Green is solved from the luma equation, so luma is kept until the clamp at 0.
    const float g = (p.x - 0.2126f * r - 0.0722f * b) / 0.7152f;
    return {std::max(r, 0.0f), std::max(g, 0.0f), std::max(b, 0.0f), px.w};
}

TEST(Keyer, SuppressesSpillAlongTheKeysChromaOnly) {
    const Float4 key{0.15f, 0.75f, 0.3f, 1};
    const Float4 spilled{0.6f, 0.7f, 0.5f, 1};  // a light skin tone with a green cast, far from the key
    const KeyerColoramaParams params = {
        {"keyer.type", std::int64_t{1}}, {"keyer.color", core::Color{key.x, key.y, key.z, 1}}, {"keyer.despill", 80.0}};
    const std::vector<Float4> out = keyerColoramaRender(kKeyerId, {spilled, {0.8f, 0.2f, 0.6f, 1}}, params);
    const Float4 want = despilled(spilled, key, 0.8f);
    expectNear(out[0], want, 2e-5f);
    EXPECT_LT(out[0].y, spilled.y);                    // less green
    expectNear(out[1], {0.8f, 0.2f, 0.6f, 1}, 2e-5f);  // magenta lies against the key's chroma

    // A grey key has no chroma to suppress.
    const KeyerColoramaParams grey = {
        {"keyer.type", std::int64_t{1}}, {"keyer.color", core::Color{0.5, 0.5, 0.5, 1}}, {"keyer.despill", 100.0}};
    // Even at full despill the texel must come back unchanged; dividing by the grey key's zero
    // chroma length would show here as NaN.
    expectNear(keyerColoramaRender(kKeyerId, {spilled}, grey)[0], spilled, 2e-5f);
}

TEST(Keyer, ReadsAndClampsItsParameters) {
    const Keyer::Params p =
        Keyer::params(keyerColoramaSceneEffect(kKeyerId, {{"keyer.type", std::int64_t{3}},
                                                          {"keyer.tolerance", 50.0},
                                                          {"keyer.softness", -5.0},
                                                          {"keyer.lowSoftness", -1.0},
                                                          {"keyer.despill", 150.0},
                                                          {"keyer.view", std::int64_t{2}},
                                                          {"keyer.color", core::Color{1, 0, 0, 0.3}}}));
    // The two menus treat a value past their end differently: type 3 reads as 1, while view 2
    // reads as 0 below.
    EXPECT_EQ(p.kind, 1);
    EXPECT_FLOAT_EQ(p.tolerance, 0.2f);
    EXPECT_EQ(p.softness, 0);
    EXPECT_EQ(p.lowSoft, 0);
    EXPECT_EQ(p.despill, 1);
    EXPECT_EQ(p.showMatte, 0);
    EXPECT_EQ(p.key[3], 1);
    // These defaults carry the tests above that leave out the key colour, tolerance or softness.
    const Keyer::Params d = Keyer::params(keyerColoramaSceneEffect(kKeyerId, {}));
    EXPECT_FLOAT_EQ(d.tolerance, 0.08f);
    EXPECT_FLOAT_EQ(d.softness, 0.04f);
    EXPECT_FLOAT_EQ(d.despill, 0.5f);
    EXPECT_FLOAT_EQ(d.key[1], 0.75f);
}

// Red, then green, then blue.
constexpr const char* kThreeStops = "0 1 0 0 1;0.5 0 1 0 1;1 0 0 1 1";

TEST(Colorama, MapsThePhaseThroughTheCycle) {
    // A stop is its position followed by red, green, blue and alpha, with semicolons between
    // stops.
    const KeyerColoramaParams params = {{"colorama.palette", std::string(kThreeStops)}};
    const std::vector<Float4> out =
        keyerColoramaRender(kColoramaId, {{1, 1, 1, 1}, {0, 0, 0, 0.5f}, {0.5f, 0.5f, 0.5f, 1}, {2, 2, 2, 1}}, params);
    expectNear(out[0], {0, 0, 1, 1}, 1e-5f);     // white takes the last stop
    expectNear(out[1], {1, 0, 0, 0.5f}, 1e-5f);  // black the first, alpha kept
    expectNear(out[2], {0, 1, 0, 1}, 1e-5f);
    expectNear(out[3], {0, 0, 1, 1}, 1e-5f);  // above 1 clamps

    // Two repetitions: mid grey is a whole cycle and lands on its end.
    KeyerColoramaParams twice = params;
    twice.emplace_back("colorama.repetitions", 2.0);
    expectNear(keyerColoramaRender(kColoramaId, {{0.5f, 0.5f, 0.5f, 1}}, twice)[0], {0, 0, 1, 1}, 1e-5f);
    // A quarter turn of shift moves black a quarter along.
    KeyerColoramaParams shifted = params;
    shifted.emplace_back("colorama.shift", 90.0);
    // 90 degrees is 0.25 of the cycle, halfway between red at 0 and green at 0.5, hence equal
    // parts of both.
    expectNear(keyerColoramaRender(kColoramaId, {{0, 0, 0, 1}}, shifted)[0], {0.5f, 0.5f, 0, 1}, 1e-5f);
}

TEST(Colorama, AOneStopPaletteColoursEveryVisibleTexel) {
    const KeyerColoramaParams params = {{"colorama.palette", std::string("0.3 1 0.5 0 0.5")}};
    const std::vector<Float4> out =
        keyerColoramaRender(kColoramaId, {{0, 0, 0, 1}, {1, 1, 1, 0.5f}, {0.2f, 0.9f, 0.4f, 1}}, params);
    expectNear(out[0], {0.5f, 0.25f, 0, 1}, 1e-5f);  // mixed halfway by the stop's alpha
    expectNear(out[1], {1, 0.75f, 0.5f, 0.5f}, 1e-5f);
    // Halfway between input and stop: (0.2 + 1) / 2 = 0.6, (0.9 + 0.5) / 2 = 0.7, (0.4 + 0) / 2 =
    // 0.2. The stop's position of 0.3 plays no part.
    expectNear(out[2], {0.6f, 0.7f, 0.2f, 1}, 1e-5f);
}

TEST(Colorama, PhaseSourcesAndCyclePositions) {
    struct Case {
        std::int64_t from;
        Float4 in;
        float phase;
    };
    // A linear ramp palette from black to white shows the phase as grey.
    const Case cases[] = {{0, {0.3f, 0.6f, 0.9f, 1}, 0.6f},    {1, {0.3f, 0.6f, 0.9f, 1}, 0.6f},
                          {2, {0, 1, 0, 1}, 1.0f / 3},         {3, {0.5f, 1, 1, 1}, 0.5f},
                          {4, {0.3f, 0.6f, 0.8f, 1}, 0.8f},    {5, {0.3f, 0.6f, 0.8f, 1}, 0.3f},
                          {6, {0.3f, 0.6f, 0.8f, 1}, 0.6f},    {7, {0.3f, 0.6f, 0.8f, 1}, 0.8f},
                          {8, {0.3f, 0.6f, 0.8f, 0.7f}, 0.7f}, {12, {0.3f, 0.6f, 0.8f, 0.7f}, 0.7f}};
    // Inputs are picked so the answer names its source: 0.3, 0.6 and 0.8 differ from each other
    // and from alpha 0.7, and pure green lies a third of the way round the hue circle.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        const KeyerColoramaParams params = {{"colorama.palette", std::string("0 0 0 0 1;1 1 1 1 1")},
                                            {"colorama.phaseFrom", c.from}};
        const Float4 out = keyerColoramaRender(kColoramaId, {c.in}, params)[0];
        EXPECT_NEAR(out.x, c.phase, 1e-5f);
    }
    Colorama::Params p;
    EXPECT_EQ(Colorama::cyclePosition(p, 0), 0);
    // Phase 1 stays at the end of the cycle and does not wrap to 0; otherwise white would take the
    // first stop.
    EXPECT_EQ(Colorama::cyclePosition(p, 1), 1);
    p.shift = -0.25f;
    // The shift is a fraction of a turn here, and a position below 0 wraps: 0 - 0.25 becomes 0.75.
    EXPECT_FLOAT_EQ(Colorama::cyclePosition(p, 0), 0.75f);
    p.shift = std::nanf("");
    // A shift that is not a number falls back to position 0 and does not reach the palette lookup.
    EXPECT_EQ(Colorama::cyclePosition(p, 0.5f), 0);
}

}  // namespace
}  // namespace oxle::effects
