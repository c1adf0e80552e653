#include "effects/ai_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ai/mask_params.h"
#include "ai/mask_store.h"
#include "ai/mask_texts.h"
#include "effects_fixture.h"
#include "warm_allocations.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using Params = std::vector<std::pair<std::string, core::Value>>;
namespace aimask = core::aimask;

constexpr int kAiMaskW = 64, kAiMaskH = 48;
// The layer's colour: straight (0.8, 0.4, 0.2) at alpha 0.5.
constexpr Float4 kColor{0.4f, 0.2f, 0.1f, 0.5f};

// A disc of logits of radius `r` cells around the mask's centre, about 1.5
// logits per cell across the edge; `inside` false gives the disc's
// complement.
aimask::MaskFrame disc(double r, bool inside = true) {
    aimask::MaskFrame m;
    m.score = 0.9f;
    m.logits.resize(256 * 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const double d = r - std::hypot(x + 0.5 - 128, y + 0.5 - 128);
            const double l = std::clamp((inside ? d : -d) * 1.5 * 8, -127.0, 127.0);
            m.logits[std::size_t(y) * 256 + x] = static_cast<std::int8_t>(std::lround(l));
        }
    return m;
}

class AiMaskTest : public ::testing::Test {
protected:
    void SetUp() override { key = aimask::newKey(); }

    // The effect of a mask that scene evaluation found ready at the frame.
    core::SceneEffect effect(std::int64_t frame, Params more = {}, bool picked = true) const {
        core::SceneEffect e;
        e.effect = std::string(kAiMaskId);
        e.layerSize = {kAiMaskW, kAiMaskH};
        e.params = {{"aiMask.@key", key},
                    {"aiMask.@frame", frame},
                    {"aiMask.@ready", true},
                    {"aiMask.@overlay", false},
                    {"aiMask.@picked", picked}};
        for (auto& p : more) {
            const auto same =
                std::find_if(e.params.begin(), e.params.end(), [&](const auto& q) { return q.first == p.first; });
            if (same != e.params.end()) same->second = std::move(p.second);
            else e.params.push_back(std::move(p));
        }
        return e;
    }
    testing::Texels encode(const core::SceneEffect& e) {
        gpu::Context& ctx = testing::testContext();
        const gpu::Texture out = gpu::createWorkTexture(ctx, kAiMaskW, kAiMaskH, "out");
        gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
        fx.encode(enc, e, 1, source, out, {});
        ctx.queue().submit(enc.finish());
        return testing::readTexels(out);
    }

    std::string key;
    AiMask fx{testing::testContext()};
    gpu::Texture source = testing::filledTexture(kAiMaskW, kAiMaskH, [](int, int) { return kColor; });
};

// The centre of the layer, a texel just inside the disc of radius 80 cells
// (20 texels across 64) and a corner far outside it.
constexpr int kCx = 32, kCy = 24;

TEST_F(AiMaskTest, StoredDiscCutsTheLayerOut) {
    aimask::put(key, 3, disc(80));
    const testing::Texels t = encode(effect(3));
    testing::expectNear(t.at(kCx, kCy), kColor);
    testing::expectNear(t.at(1, 1), {});
    EXPECT_EQ(fx.uploads(), 1);
    EXPECT_EQ(fx.lastEntry(), 0);
    EXPECT_EQ(fx.cacheEntry(0).text, key + "#3");
    // Again: the logits stay uploaded.
    encode(effect(3));
    EXPECT_EQ(fx.uploads(), 1);
    // A frame given as a double is rounded to the nearest.
    encode(effect(0, {{"aiMask.@frame", 2.6}}));
    EXPECT_EQ(fx.uploads(), 1);
}

TEST_F(AiMaskTest, NoMaskGivesZeroCoverageAndUploadsNothing) {
    aimask::put(key, 3, disc(80));
    aimask::MaskFrame unscored = disc(80);
    unscored.score = 0;
    aimask::put(key, 5, unscored);
    const std::vector<core::SceneEffect> none = {
        effect(4),                                        // not in the store
        effect(5),                                        // score not above 0
        effect(3, {{"aiMask.@ready", false}}),            // ready false comes first
        effect(3, {{"aiMask.@key", std::string("am")}}),  // no key
    };
    for (const core::SceneEffect& e : none) {
        const testing::Texels t = encode(e);
        testing::expectNear(t.at(kCx, kCy), {});
        testing::expectNear(t.at(1, 1), {});
    }
    EXPECT_EQ(fx.uploads(), 0);
    EXPECT_EQ(fx.lastEntry(), AiMask::kCacheEntries - 1);
    // Picked false passes the layer whatever the store holds.
    for (const std::int64_t frame : {3, 4}) {
        const testing::Texels t = encode(effect(frame, {}, false));
        testing::expectNear(t.at(kCx, kCy), kColor);
        testing::expectNear(t.at(1, 1), kColor);
    }
}

TEST_F(AiMaskTest, NinthPairReplacesEntryZero) {
    for (std::int64_t f = 0; f < 9; ++f) aimask::put(key, f, disc(80));
    for (std::int64_t f = 0; f < 8; ++f) encode(effect(f));
    EXPECT_EQ(fx.uploads(), 8);
    EXPECT_EQ(fx.lastEntry(), 7);
    for (std::int64_t f = 0; f < 8; ++f) EXPECT_EQ(fx.cacheEntry(int(f)).text, key + "#" + std::to_string(f));
    encode(effect(8));
    EXPECT_EQ(fx.uploads(), 9);
    EXPECT_EQ(fx.lastEntry(), 0);
    EXPECT_EQ(fx.cacheEntry(0).text, key + "#8");
    encode(effect(1));  // still resident
    EXPECT_EQ(fx.uploads(), 9);
}

// A mask put again under the same key and frame is a new frame object; its
// logits replace the old ones in the same entry.
TEST_F(AiMaskTest, RePutMaskShowsItsNewLogits) {
    aimask::put(key, 2, disc(80));
    testing::expectNear(encode(effect(2)).at(kCx, kCy), kColor);
    aimask::put(key, 2, disc(80, false));
    const testing::Texels t = encode(effect(2));
    testing::expectNear(t.at(kCx, kCy), {});
    testing::expectNear(t.at(1, 1), kColor);
    EXPECT_EQ(fx.uploads(), 2);
    EXPECT_EQ(fx.lastEntry(), 0);
}

TEST_F(AiMaskTest, ViewsInvertAndOverlay) {
    aimask::put(key, 1, disc(80));
    struct Case {
        const char* name;
        Params params;
        Float4 inside, outside;
    };
    const float a = kColor.w;
    const Float4 rgb{kColor.x, kColor.y, kColor.z, 0};
    const Float4 tinted = rgb + (Float4{1, 0.18f, 0.12f, 0} * a - rgb) * 0.45f;
    const std::vector<Case> cases = {
        {"invert", {{"aiMask.invert", true}}, {}, kColor},
        {"mask view", {{"aiMask.view", std::int64_t{1}}}, {a, a, a, a}, {0, 0, 0, a}},
        {"mask view inverted", {{"aiMask.view", std::int64_t{1}}, {"aiMask.invert", true}}, {0, 0, 0, a}, {a, a, a, a}},
        {"overlay",
         {{"aiMask.@overlay", true}},
         {tinted.x, tinted.y, tinted.z, a},
         {rgb.x * 0.35f, rgb.y * 0.35f, rgb.z * 0.35f, a}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const testing::Texels t = encode(effect(1, k.params));
        testing::expectNear(t.at(kCx, kCy), k.inside);
        testing::expectNear(t.at(1, 1), k.outside);
    }
}

// The coverage follows the logits' zero crossing across the layer's content;
// expand and shrink move it out and in, feather softens it.
TEST_F(AiMaskTest, EdgeExpandShrinkAndFeather) {
    aimask::put(key, 1, disc(64));  // a quarter of the mask's side: radius 16 texels across 64
    const auto edge = [&](Params params) {
        const testing::Texels t = encode(effect(1, std::move(params)));
        int x = kCx;  // the first texel right of the centre below half coverage
        while (x < kAiMaskW && t.at(x, kCy).w >= 0.5f * kColor.w) ++x;
        return std::pair{x - kCx, t.at(kCx + 16, kCy).w / kColor.w};
    };
    EXPECT_EQ(edge({}).first, 16);
    EXPECT_NEAR(edge({{"aiMask.expand", 4.0}}).first, 20, 1);
    EXPECT_NEAR(edge({{"aiMask.expand", -4.0}}).first, 12, 1);
    // Half a texel outside the edge: nothing when hard, nearly half feathered.
    EXPECT_LT(edge({}).second, 0.05f);
    const float soft = edge({{"aiMask.feather", 12.0}}).second;
    EXPECT_GT(soft, 0.3f);
    EXPECT_LT(soft, 0.5f);
}

// What scene evaluation hands over reaches the effect: the run covering the
// frame names the stored mask.
TEST_F(AiMaskTest, ParametersFromTheRunsText) {
    aimask::put(key, 7, disc(80));
    core::SceneEffect e;
    e.effect = std::string(kAiMaskId);
    e.layerSize = {kAiMaskW, kAiMaskH};
    e.params = {{"aiMask.ops", aimask::encodeOps({{key, 5, 9}})}, {"aiMask.prompts", std::string("p")}};
    aimask::params(e, core::ObjectId{42}, 7);
    const testing::Texels t = encode(e);
    testing::expectNear(t.at(kCx, kCy), kColor);
    testing::expectNear(t.at(1, 1), {});
}

// Wide feathers without expansion take planes of one float a texel and one
// pass that fills the blur in and composites; every texel keeps the bits of
// the texture passes (coverage texture, stepped blur, composite).
TEST(AiMaskPlanes, PlaneRouteKeepsTheBitsOfTheTexturePasses) {
    gpu::Context& ctx = testing::testContext();
    const std::string key = aimask::newKey();
    aimask::MaskFrame m = disc(70);
    for (std::size_t i = 0; i < m.logits.size(); ++i)  // a notch and a stripe: not a round shape
        if ((i % 256 > 150 && i / 256 < 110) || i % 256 == 40 || i % 256 == 41) m.logits[i] = std::int8_t(i % 7) - 3;
    aimask::put(key, 3, std::move(m));
    struct Case {
        int w, h;
        double layerW, layerH, scale, feather;
        Params params;
        bool picked;
    };
    const std::vector<Case> cases = {
        {330, 210, 330, 210, 1, 50, {}, true},                                  // step 3
        {330, 210, 260, 150, 1, 32, {{"aiMask.view", std::int64_t{1}}}, true},  // the smallest stepped feather
        {331, 209, 200, 200, 1.5, 90, {{"aiMask.invert", true}}, true},         // step 8, content off centre
        {97, 61, 97, 61, 1, 400, {{"aiMask.@overlay", true}}, true},            // reach past every edge
        {120, 90, 120, 90, 1, 60, {}, false},                                   // not picked: the layer as it is
        {120, 90, 120, 90, 1, 60, {{"aiMask.@ready", false}}, true},            // no mask: zero coverage
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << " feather " << c.feather);
        core::SceneEffect e;
        e.effect = std::string(kAiMaskId);
        e.layerSize = {c.layerW, c.layerH};
        e.params = {{"aiMask.@key", key},       {"aiMask.@frame", std::int64_t{3}}, {"aiMask.@ready", true},
                    {"aiMask.@overlay", false}, {"aiMask.@picked", c.picked},       {"aiMask.feather", c.feather}};
        for (const auto& p : c.params) {
            auto same =
                std::find_if(e.params.begin(), e.params.end(), [&](const auto& q) { return q.first == p.first; });
            if (same != e.params.end()) same->second = p.second;
            else e.params.push_back(p);
        }
        const gpu::Texture source = testing::filledTexture(c.w, c.h, [](int x, int y) {
            const float a = float((x * 7 + y * 3) % 11) / 10;
            return Float4{a * 0.9f, a * float(x % 5) / 5, a * 0.25f, a};
        });
        const auto run = [&](bool planes) {
            AiMask fx(ctx);
            fx.setPlaneRoute(planes);
            const gpu::Texture out = gpu::createWorkTexture(ctx, c.w, c.h, "out");
            for (int frame = 0; frame < 2; ++frame) {  // again with the pool's textures warm
                gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
                fx.encode(enc, e, c.scale, source, out, {});
                ctx.queue().submit(enc.finish());
            }
            return testing::readTexels(out);
        };
        const testing::Texels planes = run(true), textures = run(false);
        ASSERT_EQ(planes.px.size(), textures.px.size());
        EXPECT_EQ(std::memcmp(planes.px.data(), textures.px.data(), planes.px.size() * sizeof(Float4)), 0);
        // The case shows something: a cut-out that differs from the layer.
        if (c.picked && c.params.empty()) {
            const testing::Texels layer = testing::readTexels(source);
            EXPECT_NE(std::memcmp(layer.px.data(), textures.px.data(), layer.px.size() * sizeof(Float4)), 0);
        }
    }
}

TEST(AiMaskKernels, WarmKernelsAllocateNothing) {
    gpu::Context& ctx = testing::testContext();
    const AiMask fx(ctx);
    const gpu::Texture src = testing::filledTexture(kAiMaskW, kAiMaskH, [](int, int) { return kColor; });
    const gpu::Texture logits = gpu::createWorkTexture(ctx, 256, 256, "logits");
    const gpu::Texture a = gpu::createWorkTexture(ctx, kAiMaskW, kAiMaskH, "a");
    const gpu::Texture out = gpu::createWorkTexture(ctx, kAiMaskW, kAiMaskH, "out");
    const AiMask::Alpha alpha = AiMask::alpha({}, 1, kAiMaskW, kAiMaskH, true);
    const AiMask::Comp comp{0, 1, 1, 1};
    const gpu::Buffer alphaU = uniformBuffer(ctx, &alpha, sizeof alpha), compU = uniformBuffer(ctx, &comp, sizeof comp);
    // The plane route over 64 x 48 at step 2: 35 x 27 samples.
    const gpu::Texture b = gpu::createWorkTexture(ctx, kAiMaskW, kAiMaskH, "b");
    MaskPlanePass rows;
    rows.sigma = 16, rows.radius = 48, rows.step = 2, rows.horizontal = 1;
    rows.box[2] = kAiMaskW, rows.box[3] = kAiMaskH, rows.out[2] = 35, rows.out[3] = kAiMaskH;
    rows.width = kAiMaskW, rows.height = kAiMaskH;
    MaskPlanePass columns = rows;
    columns.horizontal = 0, columns.box[2] = 35, columns.out[3] = 27, columns.width = 35;
    AiMask::FillComp fill;
    fill.comp = comp, fill.step = 2, fill.samplesW = 35, fill.samplesH = 27;
    const gpu::Buffer rowsU = storageBuffer(ctx, &rows, sizeof rows),
                      columnsU = storageBuffer(ctx, &columns, sizeof columns),
                      fillU = uniformBuffer(ctx, &fill, sizeof fill);
    const std::vector<testing::KernelStep> steps = {
        {"ai-mask-alpha",
         {gpu::textureEntry(0, src), gpu::textureEntry(1, logits), gpu::textureEntry(2, a),
          gpu::bufferEntry(3, alphaU)}},
        {"ai-mask-comp",
         {gpu::textureEntry(0, src), gpu::textureEntry(1, a), gpu::textureEntry(2, out), gpu::bufferEntry(3, compU)}},
        {"ai-mask-alpha-plane",
         {gpu::textureEntry(0, src), gpu::textureEntry(1, logits), gpu::textureEntry(2, a),
          gpu::bufferEntry(3, alphaU)}},
        {"ai-mask-plane-blur", {gpu::textureEntry(0, a), gpu::textureEntry(1, b), gpu::bufferEntry(2, rowsU)}},
        {"ai-mask-plane-blur", {gpu::textureEntry(0, b), gpu::textureEntry(1, a), gpu::bufferEntry(2, columnsU)}},
        {"ai-mask-fill-comp",
         {gpu::textureEntry(0, src), gpu::textureEntry(1, a), gpu::textureEntry(2, out), gpu::bufferEntry(3, fillU)}},
    };
    EXPECT_EQ(testing::warmAllocations(steps, kAiMaskW, kAiMaskH), 0);
}

}  // namespace
}  // namespace oxle::effects
