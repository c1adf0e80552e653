#include "effects/ai_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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
    const std::vector<testing::KernelStep> steps = {
        {"ai-mask-alpha",
         {gpu::textureEntry(0, src), gpu::textureEntry(1, logits), gpu::textureEntry(2, a),
          gpu::bufferEntry(3, alphaU)}},
        {"ai-mask-comp",
         {gpu::textureEntry(0, src), gpu::textureEntry(1, a), gpu::textureEntry(2, out), gpu::bufferEntry(3, compU)}},
    };
    EXPECT_EQ(testing::warmAllocations(steps, kAiMaskW, kAiMaskH), 0);
}

}  // namespace
}  // namespace oxle::effects
