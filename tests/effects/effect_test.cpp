/*
 * Checks the registry that creates and caches effects, the mix pass that blends an effect's result
 * back over its source, the per-thread incomplete-frame flag, and the effects whose picture
 * depends on their parameters alone. External factories are set through a free function rather
 * than on a Registry, so they are shared between tests, and each registry test that sets one uses
 * its own prefix. Lookups go through find, which falls back from cached instances and registered
 * ids to those prefixes. The picture tests render on the shared test context and compare texels
 * read back from the textures.
 */
#include "effects/effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "effects/effect_params.h"
#include "effects/prelude.h"
#include "effects/toolkit.h"
#include "effects_fixture.h"

namespace oxle::effects {
namespace {

using testing::testContext;

// An effect that copies its source and keeps one pooled texture.
class Probe : public Effect {
public:
    // Taking one 4x4 texture up front gives the idle-release test a known amount of memory to get
    // back.
    explicit Probe(gpu::Context& ctx) : pool(ctx) { pool.get(0, 4, 4); }
    int padding(const core::SceneEffect&, double) const override { return 0; }
    void encode(gpu::CommandEncoder&, const core::SceneEffect&, double, const gpu::Texture&, const gpu::Texture&,
                const InputMap&) override {}
    // Counts calls and leaves the pool alone, so bytes freed in a test come from the registry's
    // own list of pools.
    void releaseUnusedSince(double) override { ++releaseCalls; }
    TexturePool pool;
    int releaseCalls = 0;
};

TEST(EffectRegistry, CachesInstancesAndPrefersBuiltIns) {
    gpu::Context& ctx = testContext();
    int externalCalls = 0;
    setExternalEffectFactory("test1.", [&](gpu::Context& c, const std::string&) {
        ++externalCalls;
        return std::make_unique<Probe>(c);
    });
    Registry registry(ctx);
    registry.setFactory("test1.builtIn", [&] { return std::make_unique<Probe>(ctx); });
    // Both the registered id and the external prefix match here; the call count of 0 below shows
    // which one was used.
    Effect* a = registry.find("test1.builtIn");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(registry.find("test1.builtIn"), a);
    EXPECT_EQ(externalCalls, 0);  // a built-in id never asks the prefix
    Effect* b = registry.find("test1.plugin");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(registry.find("test1.plugin"), b);
    EXPECT_EQ(externalCalls, 1);
    EXPECT_EQ(registry.find("nothing.here"), nullptr);
    EXPECT_EQ(registry.find("test1"), nullptr);  // shorter than the prefix
    // The cached plugin instance must survive this, since find looks at its instances before it
    // looks for a factory.
    setExternalEffectFactory("test1.", {});
    EXPECT_EQ(registry.find("test1.other"), nullptr);  // an empty factory is skipped
    EXPECT_EQ(registry.find("test1.plugin"), b);       // cached before
}

// A refusal is asked again on the next find, hence two calls for two lookups, and leaves no empty
// entry among the instances.
TEST(EffectRegistry, NullExternalResultIsNotCached) {
    int calls = 0;
    setExternalEffectFactory("test2.", [&](gpu::Context&, const std::string& id) -> std::unique_ptr<Effect> {
        ++calls;
        EXPECT_EQ(id, "test2.refused");
        return nullptr;
    });
    Registry registry(testContext());
    EXPECT_EQ(registry.find("test2.refused"), nullptr);
    EXPECT_EQ(registry.find("test2.refused"), nullptr);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(registry.instanceCount(), 0u);
}

// "test3.a.x" matches both prefixes. The longer one is set first, so neither registration order
// nor the closest match explains the expected "short;", and the exact string also shows that the
// longer factory was not asked.
TEST(EffectRegistry, ShorterOfNestedPrefixesWins) {
    std::string asked;
    setExternalEffectFactory("test3.a.", [&](gpu::Context& c, const std::string&) {
        asked += "long;";
        return std::make_unique<Probe>(c);
    });
    setExternalEffectFactory("test3.", [&](gpu::Context& c, const std::string&) {
        asked += "short;";
        return std::make_unique<Probe>(c);
    });
    Registry registry(testContext());
    ASSERT_NE(registry.find("test3.a.x"), nullptr);
    EXPECT_EQ(asked, "short;");
}

TEST(EffectRegistry, PoolsMadeDuringFindRegisterAndIdleReleaseFreesThem) {
    gpu::Context& ctx = testContext();
    Registry registry(ctx);
    registry.setFactory("probe", [&] { return std::make_unique<Probe>(ctx); });
    registry.setFactory("throws", []() -> std::unique_ptr<Effect> { throw std::runtime_error("no"); });
    PoolList outer;
    // A pool joins the list that is current when it is constructed. find has to swap in the
    // registry's list while a factory runs and put this one back afterwards, so outer must stay
    // empty.
    PoolList::current() = &outer;
    auto* probe = static_cast<Probe*>(registry.find("probe"));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(PoolList::current(), &outer);
    EXPECT_THROW(registry.find("throws"), std::runtime_error);
    EXPECT_EQ(PoolList::current(), &outer);  // restored after a throw too
    // outer is a local, so the pointer must not be left aimed at it when the test ends.
    PoolList::current() = nullptr;
    ASSERT_EQ(registry.pools().pools.size(), 1u);
    EXPECT_TRUE(outer.pools.empty());
    // Nothing has been idle for an hour, so no bytes are freed, yet the effect is still notified.
    // That is the first of the two calls counted below.
    EXPECT_EQ(registry.releaseIdle(3600), 0u);
    // Lets the clock move on so that the texture's last use lies before the cutoff of a zero idle
    // time.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // 4 x 4 texels at 16 bytes each, 256 bytes in all. The second call with the same limit finds
    // nothing left and returns 0.
    EXPECT_EQ(registry.releaseIdle(0), 4u * 4 * 16);
    EXPECT_EQ(probe->releaseCalls, 2);
    EXPECT_EQ(registry.releaseIdle(0), 0u);
}

core::SceneEffect withParams(std::vector<std::pair<std::string, core::Value>> params) {
    core::SceneEffect e;
    e.params = std::move(params);
    return e;
}

TEST(EffectRegistry, MixNeededBelowFullOpacityOrWithAMask) {
    Registry registry(testContext());
    struct Case {
        core::Value opacity;
        bool mask;
        bool want;
    };
    // 99.9995 is close enough to 100 to count as full, while 99.99 is not. An integer is read as a
    // number, but a bool or a string is not and leaves the opacity at full. A mask asks for the
    // mix even at 100.
    const Case cases[] = {
        {99.9995, false, false},           {99.99, false, true}, {100.0, false, false},
        {std::int64_t{50}, false, true},   {100.0, true, true},  {true, false, false},
        {std::string("10"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opacity.index() * 10 + (c.mask ? 1 : 0));
        InputMap inputs;
        if (c.mask) inputs["effect.mask"] = gpu::createWorkTexture(testContext(), 1, 1, "m");
        EXPECT_EQ(registry.needsMix(withParams({{"effect.opacity", c.opacity}}), inputs), c.want);
    }
    EXPECT_FALSE(registry.needsMix({}, {}));
}

TEST(EffectMix, KernelMatchesThePlainLoop) {
    gpu::Context& ctx = testContext();
    Registry registry(ctx);
    constexpr int W = 19, H = 18;
    // Colours are multiplied by alpha, which cycles through 0, 1/3, 2/3 and 1, so transparent and
    // partly covered texels are both mixed.
    const gpu::Texture src = testing::filledTexture(W, H, [](int x, int y) {
        const float a = float((x + y) % 4) / 3;
        return gpu::Float4{0.3f * a, 0.05f * float(x) * a, 0.8f * a, a};
    });
    const gpu::Texture res = testing::filledTexture(W, H, [](int x, int) {
        return gpu::Float4{0.9f, 0.1f * float(x % 5), 0, 1};
    });
    // The three colour channels differ from alpha, so reading the wrong mask channel changes the
    // result.
    const gpu::Texture mask = testing::filledTexture(W, H, [](int x, int y) {
        const float a = float((x * y) % 3) / 2;
        return gpu::Float4{0.7f * a, 0.2f * a, 0.4f * a, a};
    });
    struct Case {
        double opacity;
        std::int64_t channel;
        bool invert;
        bool masked;
    };
    const Case cases[] = {
        {0, 0, false, false}, {40, 0, false, false}, {100, 0, false, true}, {70, 1, false, true}, {100, 1, true, true}};
    for (const Case& c : cases) {
        // Packs the case into one number: opacity 70, channel 1, not inverted, masked gives
        // 101070.
        SCOPED_TRACE(c.opacity + double(c.channel) * 1000 + (c.invert ? 10000 : 0) + (c.masked ? 100000 : 0));
        const core::SceneEffect e = withParams(
            {{"effect.opacity", c.opacity}, {"effect.maskChannel", c.channel}, {"effect.maskInvert", c.invert}});
        InputMap inputs;
        if (c.masked) inputs["effect.mask"] = mask;
        const gpu::Texture dst = gpu::createWorkTexture(ctx, W, H, "dst");
        gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
        registry.encodeMix(enc, e, src, res, dst, inputs);
        ctx.queue().submit(enc.finish());
        // Opacity goes from percent to a fraction, 70 to 0.7. The last field tells mixTexel
        // whether a mask applies, since the loop below passes it a mask texel even in unmasked
        // cases.
        const MixParams p{float(c.opacity / 100), std::int32_t(c.channel), c.invert ? 1 : 0, c.masked ? 1 : 0};
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const gpu::Float4 want = mixTexel(p, src.load(x, y), res.load(x, y), mask.load(x, y));
                ASSERT_EQ(dst.load(x, y), want) << x << "," << y;
                // At zero opacity the source must come through, a check that does not lean on
                // mixTexel being right.
                if (c.opacity == 0) testing::expectNear(dst.load(x, y), src.load(x, y), 1e-5f);
            }
    }
    ASSERT_TRUE(registry.hasMixer());
}

// The braces fill opacity, channel, invert and masked, in that order. Clear and opaque black both
// have a luma of 0 but differ in alpha, which is what tells the two channels apart.
TEST(EffectMix, TransparentLumaMaskHidesTheResult) {
    const gpu::Float4 s{0.2f, 0.2f, 0.2f, 1}, r{1, 0, 0, 1}, clear{};
    testing::expectNear(mixTexel({1, 1, 0, 1}, s, r, clear), s);         // m = 0
    testing::expectNear(mixTexel({1, 1, 1, 1}, s, r, clear), r);         // inverted: m = 1
    testing::expectNear(mixTexel({1, 0, 0, 1}, s, r, {0, 0, 0, 1}), r);  // alpha channel of an opaque black mask
    testing::expectNear(mixTexel({1, 1, 0, 1}, s, r, {0, 0, 0, 1}), s);  // its luma
}

TEST(FrameIncomplete, IsPerThreadAndTakenOnce) {
    EXPECT_FALSE(takeFrameIncomplete());
    markFrameIncomplete();
    // Starts as true so that the check below proves the thread wrote its own answer.
    bool other = true;
    std::thread([&] { other = takeFrameIncomplete(); }).join();
    EXPECT_FALSE(other);
    EXPECT_TRUE(takeFrameIncomplete());
    EXPECT_FALSE(takeFrameIncomplete());
}

// Every built-in effect that says its picture follows only its parameters
// draws the same picture whatever the layer's time, span, place in the
// composition and the composition's size: the renderer keeps such pictures
// from frame to frame.
TEST(EffectRegistry, EffectsFollowingTheirParametersIgnoreTimeAndPlace) {
    // An opaque 20x16 block inside a 40x32 texture, leaving margins of 10 and 8 for effects that
    // draw outside the layer. The render context below repeats these numbers: offset (10, 8) and
    // centre (20, 16).
    const gpu::Texture source = testing::filledTexture(40, 32, [](int x, int y) {
        const bool inside = x >= 10 && x < 30 && y >= 8 && y < 24;
        const float a = inside ? 1.0f : 0.0f;
        return gpu::Float4{a * float(x) / 40, a * float(y) / 32, a * 0.5f, a};
    });
    // Time 0 gives 30 fps, in time 0, duration 10 and a 1920x1080 composition; time 2.35 with
    // shift 311 gives 24 fps, 1.175, 12.35 and 2231x1391. Layer size and render context stay
    // fixed, as they may shape the picture. No parameters are set, so effects draw with their
    // fallbacks.
    const auto sceneEffect = [](std::string_view id, double time, double shift) {
        core::SceneEffect e;
        e.effect = std::string(id);
        e.layerSize = {20, 16};
        e.layerOrigin = {0, 0};
        e.layerTime = time;
        e.frameRate = time > 0 ? 24 : 30;
        e.inTime = time / 2;
        e.duration = 10 + time;
        e.toLayer = {1, 0, 0, 1, shift, -shift};
        e.compSize = {1920 + shift, 1080 + shift};
        RenderContext context;
        context.layerToTexture = {1, 0, 0, 1, 10, 8};
        context.centerTexel = {20, 16};
        context.layerRect = {0, 0, 20, 16};
        setRenderContext(e, context);
        return e;
    };
    Registry registry(testContext());
    std::vector<std::string> checked;
    for (const ParamSpec& spec : builtInEffectParams()) {
        // The list has one entry per parameter, so an effect with several would otherwise be
        // rendered again for each.
        if (spec.effect == kEveryMaskedFilter || std::ranges::count(checked, spec.effect) > 0) continue;
        const Effect* effect = registry.find(std::string(spec.effect));
        if (!effect || !effect->followsItsParameters(sceneEffect(spec.effect, 0, 0))) continue;
        checked.emplace_back(spec.effect);
        SCOPED_TRACE(spec.effect);
        const testing::Texels first = testing::renderEffect(spec.effect, source, sceneEffect(spec.effect, 0, 0));
        const testing::Texels later = testing::renderEffect(spec.effect, source, sceneEffect(spec.effect, 2.35, 311));
        // Sizes must agree first, because memcmp reads the first picture's byte count from both
        // buffers.
        ASSERT_EQ(first.px.size(), later.px.size());
        EXPECT_EQ(std::memcmp(first.px.data(), later.px.data(), first.px.size() * sizeof(gpu::Float4)), 0);
    }
    // Without these names the loop could skip every effect and still pass.
    for (const std::string_view id :
         {std::string_view("oxle.glow"), std::string_view("oxle.dropShadow"), std::string_view("oxle.gaussianBlur")})
        EXPECT_EQ(std::ranges::count(checked, id), 1) << id;
}

}  // namespace
}  // namespace oxle::effects
