#include "render/compositing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "canvas/blend.h"
#include "canvas/canvas.h"
#include "core/model/layer_kinds.h"
#include "effects/drop_shadow.h"
#include "effects/gaussian_blur.h"
#include "effects/glow.h"
#include "media/still_image.h"
#include "render/render_fixture.h"
#include "render/renderer.h"
#include "render/text/font_fixture.h"
#include "support/temp_folder.h"

namespace oxle::render {
namespace {

using namespace testing;
using gpu::Float4;

TEST(Compositing, MarginsRoundUpToPowerOfTwoSteps) {
    const std::pair<int, int> cases[] = {{0, 0},     {1, 16},    {16, 16},     {17, 32}, {128, 128},
                                         {129, 160}, {130, 160}, {1000, 1024}, {-3, 0}};
    for (const auto& [e, want] : cases) EXPECT_EQ(roundMargin(e), want) << e;
}

struct ScaleCase {
    const char* name;
    core::SceneKind kind;
    int viewSize;  // square views, the first case's 1920 x 1080
    double viewScale;
    int padding;  // at scale 1, proportional to the scale
    double wantScale;
    int wantWidth;
};

TEST(Compositing, RasterScaleAndPaddingSizeTheWorkTextures) {
    const ScaleCase cases[] = {
        // A bitmap source shown at half size with a padding-dominated effect
        // in a 1920 x 1080 view: 2e + size = 2100 > 1920, so the scale drops
        // to 1920 / 2100 in the first round and the second changes it by less
        // than 0.1 %.
        {"footage, padding 1000", core::SceneKind::footage, 0, 0.5, 1000, 1920.0 / 2100, 0},
        // It never drops below the on-screen scale.
        {"footage, padding 600", core::SceneKind::footage, 512, 0.5, 600, 0.5, 50 + 2 * 320},
        // Vector-like sources follow the screen, up to 8 times.
        {"solid at 400 %", core::SceneKind::solid, 256, 4, 0, 4, 400},
        {"solid at 1600 %", core::SceneKind::solid, 256, 16, 0, 8, 800},
        {"padding 17 becomes 32", core::SceneKind::solid, 256, 1, 17, 1, 100 + 64},
        {"padding 130 becomes 160", core::SceneKind::solid, 256, 1, 130, 1, 100 + 320},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer r(context());
        FakeEffect* fake = addFake(r, "test.pad");
        std::vector<EncodeCall> calls;
        fake->calls = &calls;
        const int padding = c.padding;
        fake->pad = [padding](double scale) { return int(std::ceil(padding * scale)); };
        core::SceneLayer layer = solid(0, 0, 100, 100, {1, 1, 1, 1});
        layer.kind = c.kind;
        layer.effects.push_back(effectOf("test.pad"));
        View view = c.viewSize ? viewOf(c.viewSize, c.viewSize) : viewOf(1920, 1080);
        view.transform = {c.viewScale, 0, 0, c.viewScale, 0, 0};
        r.render(frameOf(view.width, view.height, {layer}), view);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_NEAR(calls[0].scale, c.wantScale, 1e-9);
        if (c.wantWidth) { EXPECT_EQ(calls[0].width, c.wantWidth); }
    }
}

TEST(Compositing, OpacityFadesOverlappingContentOnce) {
    Renderer r(context());
    core::SceneLayer layer = solid(0, 0, 10, 10, {1, 1, 1, 1});
    layer.opacity = 0.5;
    layer.copies.resize(2);
    layer.copies[1].place.m = {1, 0, 5, 0, 1, 0, 0, 0, 1};
    const canvas::Image image = r.render(frameOf(20, 10, {layer}), viewOf(20, 10));
    expectPixel(image, 2, 5, {0.5f, 0.5f, 0.5f, 0.5f});
    expectPixel(image, 7, 5, {0.5f, 0.5f, 0.5f, 0.5f});  // the overlap, not 0.75
    expectPixel(image, 12, 5, {0.5f, 0.5f, 0.5f, 0.5f});
    expectPixel(image, 17, 5, {0, 0, 0, 0});
}

struct Pair {
    core::Color source;
    core::Color backdrop;
    double opacity;
};

TEST(Compositing, EveryBlendModeCompositesTheLayerOnceWithItsGammaBlender) {
    const Pair pairs[] = {{{0.6, 0.3, 0.1, 1}, {0.2, 0.5, 0.8, 1}, 1},
                          {{0.9, 0.4, 0.2, 0.6}, {0.3, 0.3, 0.7, 0.8}, 1},
                          {{0.05, 0.7, 0.95, 1}, {0.6, 0.1, 0.4, 0.5}, 0.5}};
    for (const core::BlendMode mode : core::allBlendModes()) {
        for (const Pair& p : pairs) {
            SCOPED_TRACE(::testing::Message() << core::blendModeName(mode) << ", opacity " << p.opacity);
            Renderer r(context());
            core::SceneLayer top = solid(0, 0, 4, 4, p.source);
            top.blendMode = std::int32_t(mode);
            top.opacity = p.opacity;
            const canvas::Image image = r.render(frameOf(4, 4, {solid(0, 0, 4, 4, p.backdrop), top}), viewOf(4, 4));
            const Float4 s = linearOf({p.source.r, p.source.g, p.source.b, p.source.a * p.opacity});
            const Float4 d = linearOf(p.backdrop);
            expectPixel(image, 1, 2, canvas::blendPixel(canvas::gammaBlend(float(mode)), s, d), 1e-5f);
        }
    }
}

// A solid's soft edges composite as the solid's own group picture would:
// the edge's coverage fades the source before the blend.
TEST(Compositing, ASolidsSoftEdgesBlendLikeItsGroup) {
    const core::Color source{0.9, 0.4, 0.2, 0.8}, backdrop{0.2, 0.5, 0.8, 1};
    auto fill = [](canvas::Canvas& c, const canvas::Rect& rect, core::Color color, double alpha, float mode) {
        canvas::Paint group;
        group.color.a = float(alpha);
        group.blender = canvas::gammaBlend(mode);
        c.saveLayer(nullptr, &group);
        canvas::Paint p;
        p.color = colorOf(color);
        c.drawRect(rect, p);
        c.restore();
    };
    for (const core::BlendMode mode : {core::BlendMode::Normal, core::BlendMode::Multiply, core::BlendMode::Screen}) {
        for (const double opacity : {1.0, 0.5}) {
            SCOPED_TRACE(::testing::Message() << core::blendModeName(mode) << ", opacity " << opacity);
            Renderer r(context());
            core::SceneLayer top = solid(0.5, 0.25, 2, 3, source);
            top.blendMode = std::int32_t(mode);
            top.opacity = opacity;
            const canvas::Image image = r.render(frameOf(4, 4, {solid(0, 0, 4, 4, backdrop), top}), viewOf(4, 4));
            canvas::Bitmap want(4, 4);
            {
                canvas::Canvas c(canvas::pixmapOf(want));
                fill(c, {0, 0, 4, 4}, backdrop, 1, 0);
                fill(c, {0.5, 0.25, 2.5, 3.25}, source, opacity, float(mode));
            }
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    const float* w = want.row(y) + 4 * x;
                    expectPixel(image, x, y, {w[0], w[1], w[2], w[3]}, 1e-5f);
                }
        }
    }
}

TEST(Compositing, BlendModesMeetTheirPlainCases) {
    auto over = [](core::BlendMode mode, core::Color top, core::Color bottom) {
        Renderer r(context());
        core::SceneLayer layer = solid(0, 0, 2, 2, top);
        layer.blendMode = std::int32_t(mode);
        return r.render(frameOf(2, 2, {solid(0, 0, 2, 2, bottom), layer}), viewOf(2, 2)).base.at(0, 0);
    };
    effects::testing::expectNear(over(core::BlendMode::Normal, {0.3, 0.6, 0.9, 1}, {1, 0, 0, 1}),
                                 linearOf({0.3, 0.6, 0.9, 1}), 1e-5f);
    EXPECT_GT(over(core::BlendMode::Add, {0.8, 0.8, 0.8, 1}, {0.7, 0.7, 0.7, 1}).x, 1.0f);
    effects::testing::expectNear(over(core::BlendMode::Difference, {0.4, 0.2, 0.7, 1}, {0.4, 0.2, 0.7, 1}),
                                 {0, 0, 0, 1}, 1e-5f);
}

TEST(Compositing, TrackMattesKeepTheLayerWhereTheMatteSays) {
    // A white layer over the whole frame, matted by a grey solid over the
    // left half; luma is Rec. 709 of the linear colour.
    const Float4 grey = linearOf({0.2, 0.5, 0.8, 1});
    const float luma = 0.2126f * grey.x + 0.7152f * grey.y + 0.0722f * grey.z;
    struct Case {
        core::MatteMode mode;
        float left;   // coverage kept where the matte is
        float right;  // and where it is not
    };
    const Case cases[] = {{core::MatteMode::Alpha, 1, 0},
                          {core::MatteMode::AlphaInverted, 0, 1},
                          {core::MatteMode::Luma, luma, 0},
                          {core::MatteMode::LumaInverted, 1 - luma, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        Renderer r(context());
        core::SceneLayer layer = solid(0, 0, 20, 10, {1, 1, 1, 1});
        layer.matte = std::make_shared<core::SceneLayer>(solid(0, 0, 10, 10, {0.2, 0.5, 0.8, 1}));
        layer.matteMode = std::int32_t(c.mode);
        const canvas::Image image = r.render(frameOf(20, 10, {layer}), viewOf(20, 10));
        expectPixel(image, 4, 5, {c.left, c.left, c.left, c.left}, 1e-5f);
        expectPixel(image, 15, 5, {c.right, c.right, c.right, c.right}, 1e-5f);
    }
}

// An alpha or luma matte bounds where the matted layer is drawn; its
// inverted twin never does. What the two keep adds up to the layer alone
// wherever the matte reaches (glyphs past their text's rectangle, soft
// edges, a turned matte, a matte partly off the frame or beside the layer),
// so a bound that cut into the matte would show as a hole.
TEST(Compositing, MatteBoundsKeepAllTheMatteLetsThrough) {
    FontLibrary::setFontsFolder(test::kOpenSansFolder);
    constexpr int kW = 160, kH = 90;
    auto text = [] {
        // Letters with tails and a rectangle narrower than they reach.
        core::SceneLayer t = solid(37.3, 20.6, 30, 20, {});
        t.kind = core::SceneKind::text;
        t.text.edit().style = test::openSans("fjWgy", 44);
        t.text.edit().color = {1, 1, 1, 1};
        t.text.edit().ascent = 44;
        return t;
    };
    auto turned = [] {
        core::SceneLayer r = solid(0, 0, 50, 30, {0.9, 0.6, 0.3, 1});
        r.kind = core::SceneKind::rectangle;
        const double c = std::cos(0.5), s = std::sin(0.5);
        r.matrix.m = {c, -s, 70.4, s, c, 10.7, 0, 0, 1};
        r.flatMatrix = r.matrix;
        return r;
    };
    struct Case {
        const char* name;
        core::SceneLayer matte;
        core::SceneLayer layer;
    };
    const Case cases[] = {
        {"text", text(), solid(0, 0, kW, kH, {0.3, 0.7, 0.5, 1})},
        {"turned rectangle", turned(), solid(10, 5, 140, 80, {0.3, 0.7, 0.5, 0.8})},
        {"off the frame", solid(-20.5, 60.25, 60, 50, {0.5, 0.5, 0.5, 0.7}), solid(0, 0, kW, kH, {1, 0.2, 0.1, 1})},
        {"beside the layer", solid(100, 10, 40, 40, {1, 1, 1, 1}), solid(0, 0, 60, kH, {1, 0.2, 0.1, 1})},
    };
    const std::pair<core::MatteMode, core::MatteMode> pairs[] = {
        {core::MatteMode::Alpha, core::MatteMode::AlphaInverted},
        {core::MatteMode::Luma, core::MatteMode::LumaInverted}};
    for (const Case& c : cases) {
        for (const auto& [mode, inverted] : pairs) {
            SCOPED_TRACE(::testing::Message() << c.name << ", mode " << int(mode));
            // A renderer each, as a frame's picture lives in its renderer.
            Renderer r0(context()), r1(context()), r2(context());
            auto render = [&](Renderer& r, std::optional<core::MatteMode> m) {
                core::SceneLayer layer = c.layer;
                if (m) {
                    layer.matte = std::make_shared<core::SceneLayer>(c.matte);
                    layer.matteMode = std::int32_t(*m);
                }
                return r.render(frameOf(kW, kH, {layer}), viewOf(kW, kH));
            };
            const canvas::Image kept = render(r0, mode), cut = render(r1, inverted), whole = render(r2, std::nullopt);
            float most = 0;  // the largest share the matte keeps, so that the case shows something
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const Float4 a = kept.base.at(x, y), b = cut.base.at(x, y), w = whole.base.at(x, y);
                    most = std::max(most, a.w);
                    ASSERT_NEAR(a.w + b.w, w.w, 2e-4f) << x << ", " << y;
                    ASSERT_NEAR(a.x + b.x, w.x, 2e-4f) << x << ", " << y;
                }
            if (std::string_view(c.name) == "beside the layer") {
                EXPECT_EQ(most, 0);
            } else {
                EXPECT_GT(most, 0.1f);
            }
        }
    }
}

TEST(Compositing, AMatteChainStopsAtDepthThree) {
    // Each layer is matted by the next, each matte narrower: the layer drawn
    // at depth 4 (x < 20) is drawn without its own matte (x >= 10).
    const double widths[] = {80, 60, 40, 20};
    auto chain = std::make_shared<core::SceneLayer>(solid(10, 0, 90, 10, {1, 1, 1, 1}));
    for (int i = 3; i >= 0; --i) {
        auto matte = std::make_shared<core::SceneLayer>(solid(0, 0, widths[i], 10, {1, 1, 1, 1}));
        matte->matte = chain;
        chain = matte;
    }
    core::SceneLayer top = solid(0, 0, 100, 10, {1, 1, 1, 1});
    top.matte = chain;
    Renderer r(context());
    const canvas::Image image = r.render(frameOf(100, 10, {top}), viewOf(100, 10));
    expectPixel(image, 5, 5, {1, 1, 1, 1});
    expectPixel(image, 15, 5, {1, 1, 1, 1});
    expectPixel(image, 30, 5, {0, 0, 0, 0});
}

TEST(Compositing, EffectInputsAreDrawnInTheWorkTexturesSpace) {
    Renderer r(context());
    FakeEffect* fake = addFake(r, "test.input");
    std::vector<EncodeCall> calls;
    fake->calls = &calls;
    core::SceneLayer layer = solid(10, 10, 20, 20, {0, 0, 1, 1});
    core::SceneEffect effect = effectOf("test.input");
    effect.inputs.push_back({"fx.layer", std::make_shared<core::SceneLayer>(solid(0, 0, 15, 15, {1, 0, 0, 1}))});
    layer.effects.push_back(effect);
    const canvas::Image image = r.render(frameOf(64, 64, {layer}), viewOf(64, 64));
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_TRUE(calls[0].inputs.count("fx.layer"));
    const gpu::Texture& input = calls[0].inputs.at("fx.layer");
    EXPECT_EQ(input.width(), 20u);
    effects::testing::expectNear(input.load(2, 2), {1, 0, 0, 1});  // composition (12, 12)
    effects::testing::expectNear(input.load(8, 8), {0, 0, 0, 0});  // composition (18, 18)
    expectPixel(image, 20, 20, {0, 0, 1, 1});                      // the effect's result drawn back
    expectPixel(image, 5, 5, {0, 0, 0, 0});
}

// The largest difference between two pictures of one size.
float largestDifference(const canvas::Image& a, const canvas::Image& b) {
    float worst = 0;
    for (int y = 0; y < a.base.height; ++y)
        for (int x = 0; x < a.base.width; ++x) {
            const Float4 p = a.base.at(x, y), q = b.base.at(x, y);
            worst =
                std::max({worst, std::abs(p.x - q.x), std::abs(p.y - q.y), std::abs(p.z - q.z), std::abs(p.w - q.w)});
        }
    return worst;
}

TEST(Compositing, ALayerThatOnlyMovesKeepsItsPictureAfterItsEffects) {
    // A solid with Glow at a place, opacity and glow gain.
    const auto frameAt = [](double x, double opacity, double gain) {
        core::SceneLayer layer = solid(x, 20.25, 24, 16, {0.9, 0.6, 0.2, 1});
        layer.id = core::ObjectId{7};
        layer.opacity = opacity;
        core::SceneEffect glow = effectOf("oxle.glow");
        glow.params.push_back({"glow.gain", core::Value{gain}});
        glow.layerTime = x / 10;  // the time moves on with the place
        layer.effects.push_back(glow);
        return frameOf(96, 64, {solid(0, 0, 96, 64, {0.1, 0.2, 0.3, 1}), layer});
    };
    Renderer r(context());
    const View view = viewOf(96, 64);
    r.render(frameAt(10, 1, 4), view);
    r.render(frameAt(12.5, 1, 4), view);  // the second sighting keeps it
    std::size_t kept = 0;
    for (const Renderer::KeptPicture& k : r.keptPictures()) kept += k.texture ? 1 : 0;
    EXPECT_EQ(kept, 1u);

    struct Case {
        const char* name;
        double x, opacity, gain;
    };
    const Case cases[] = {
        {"moved", 31.75, 1, 4},
        {"faded", 40, 0.5, 4},
        {"a stronger glow", 40, 1, 3},  // new content: drawn afresh, not the kept picture
        {"back again", 20, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer fresh(context());
        const canvas::Image want = fresh.render(frameAt(c.x, c.opacity, c.gain), view);
        const canvas::Image got = r.render(frameAt(c.x, c.opacity, c.gain), view);
        EXPECT_EQ(largestDifference(got, want), 0.0f);
    }
    EXPECT_LE(r.releaseIdle(0), std::uint64_t{1} << 30);
    EXPECT_TRUE(r.keptPictures().empty()) << "idle pictures go with the pools";
}

// A layer with a large Glow, shown in part: its work textures hold what can
// reach the frame, and the frame shows what the whole padded picture gives
// (the glow followed by an effect that needs the whole picture).
TEST(Compositing, AGlowPartlyOutOfTheFrameWorksOnWhatCanBeSeen) {
    const auto glowOf = [](std::vector<std::pair<std::string, core::Value>> more) {
        core::SceneEffect glow = effectOf("oxle.glow");
        glow.params = {{"glow.size", core::Value{3.0}}, {"glow.gain", core::Value{3.0}}};
        for (auto& p : more) glow.params.push_back(std::move(p));
        return glow;
    };
    const auto turned = [](double degrees, double x, double y) {
        const double a = degrees * std::acos(-1.0) / 180;
        core::Mat3 m;
        m.m = {std::cos(a), -std::sin(a), x, std::sin(a), std::cos(a), y, 0, 0, 1};
        return m;
    };
    const auto at = [](double x, double y) {
        core::Mat3 m;
        m.m = {1, 0, x, 0, 1, y, 0, 0, 1};
        return m;
    };
    const struct {
        const char* name;
        core::Mat3 place;
        core::SceneEffect glow;
        bool smaller;  // the work textures are well below the padded picture
    } cases[] = {
        {"cut by the left edge", at(-50, 25), glowOf({}), true},
        {"turned over a corner", turned(30, 140, 80), glowOf({}), true},
        {"outside, its halo reaching in", at(170, 30), glowOf({}), false},
        {"scaled up",
         [] {
             core::Mat3 m;
             m.m = {3, 0, -150, 0, 3, -20, 0, 0, 1};
             return m;
         }(),
         glowOf({}), true},
        {"with the shadow and the dither", at(-40, 60),
         glowOf({{"glow.shadow", core::Value{true}},
                 {"glow.shadowSoftness", core::Value{0.01}},
                 {"glow.deband", core::Value{true}},
                 {"glow.debandStrength", core::Value{1.0}}}),
         true},
        {"at full size", at(100, -30),
         glowOf({{"glow.speedMode", core::Value{false}}, {"glow.samples", core::Value{5.0}}}), true},
    };
    const View view = viewOf(160, 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frameWith = [&](const char* after) {
            core::SceneLayer layer = solid(0, 0, 80, 50, {0.9, 0.6, 0.2, 1});
            layer.matrix = c.place;
            layer.flatMatrix = c.place;
            layer.effects = {c.glow, effectOf(after)};
            return frameOf(160, 100, {solid(0, 0, 160, 100, {0.1, 0.2, 0.3, 1}), layer});
        };
        Renderer clipped(context()), whole(context());
        std::vector<EncodeCall> parts, wholes;
        FakeEffect* windowed = addFake(clipped, "test.after");
        windowed->window = effects::WindowReach{};
        windowed->calls = &parts;
        addFake(whole, "test.after")->calls = &wholes;
        const canvas::Image got = clipped.render(frameWith("test.after"), view);
        const canvas::Image want = whole.render(frameWith("test.after"), view);
        EXPECT_EQ(largestDifference(got, want), 0.0f);
        ASSERT_EQ(parts.size(), 1u);
        ASSERT_EQ(wholes.size(), 1u);
        const int fullWidth = wholes[0].width, fullHeight = wholes[0].height;
        const std::optional<effects::WindowReach> reach =
            clipped.registry().find("oxle.glow")->windowReach(c.glow, parts[0].scale, fullWidth, fullHeight);
        ASSERT_TRUE(reach);
        // The frame seen at this scale, two texels for sampling on each side,
        // grown by the glow's reach and put on its grid.
        const double seen = c.place.m[0] * c.place.m[0] + c.place.m[3] * c.place.m[3];
        const double side = (160 + 100) / std::sqrt(seen) * parts[0].scale;
        EXPECT_LE(parts[0].width, std::min(double(fullWidth), side + 4 + 2 * (reach->reach + reach->align)));
        EXPECT_LE(parts[0].height, std::min(double(fullHeight), side + 4 + 2 * (reach->reach + reach->align)));
        if (c.smaller) { EXPECT_LT(parts[0].width * parts[0].height, fullWidth * fullHeight / 2); }
    }
}

// A picture kept while the layer was shown in part is one of that part:
// moved on, the layer shows the picture a fresh renderer draws.
TEST(Compositing, ALayerMovedIntoViewAfterBeingClippedShowsItsWholePicture) {
    const auto frameAt = [](double x, double y) {
        core::SceneLayer layer = solid(x, y, 80, 50, {0.9, 0.6, 0.2, 1});
        layer.id = core::ObjectId{7};
        core::SceneEffect glow = effectOf("oxle.glow");
        glow.params = {{"glow.size", core::Value{3.0}}, {"glow.gain", core::Value{3.0}}};
        layer.effects.push_back(glow);
        return frameOf(160, 100, {solid(0, 0, 160, 100, {0.1, 0.2, 0.3, 1}), layer});
    };
    Renderer r(context());
    const View view = viewOf(160, 100);
    r.render(frameAt(-60, 20), view);
    r.render(frameAt(-60, 20), view);
    std::size_t kept = 0;
    for (const Renderer::KeptPicture& k : r.keptPictures()) kept += k.texture ? 1 : 0;
    EXPECT_EQ(kept, 1u) << "kept while shown in part";
    // Far beyond the frame its glow reaches nothing there: nothing is drawn.
    const std::pair<double, double> places[] = {{-58, 20},  {-20, 20}, {40, 25}, {40, 25},
                                                {150, -30}, {900, 20}, {-60, 20}};
    for (const auto& [x, y] : places) {
        SCOPED_TRACE(::testing::Message() << x << ", " << y);
        Renderer fresh(context());
        const canvas::Image want = fresh.render(frameAt(x, y), view);
        EXPECT_EQ(largestDifference(r.render(frameAt(x, y), view), want), 0.0f);
    }
}

// A layer drawn from its content composites through a group the size of
// what it may reach, not the frame's: the canvas gives back a picture of
// about that size, and the stroke at the corners of the turned and scaled
// layer is all there.
TEST(Compositing, ALayersGroupCoversWhatItReachesNotTheFrame) {
    canvas::releaseSpareLayers(0);
    Renderer r(context());
    core::SceneLayer layer = solid(0, 0, 40, 20, {});
    layer.kind = core::SceneKind::rectangle;
    layer.origin = {-20, -10};
    layer.shape.edit().fillColor = {1, 0, 0, 1};
    layer.shape.edit().stroke = true;
    layer.shape.edit().strokeWidth = 8;
    layer.shape.edit().strokeColor = {0, 1, 0, 1};
    layer.matrix.m = {0, -2, 150, 2, 0, 100, 0, 0, 1};
    const canvas::Image picture = r.render(frameOf(400, 300, {layer}), viewOf(400, 300));
    const std::uint64_t spare = canvas::releaseSpareLayers(0);
    EXPECT_GT(spare, 0u);
    EXPECT_LT(spare, std::uint64_t{400} * 300 * 16 / 4) << "a quarter of the frame's group";
    // The outer corners of the stroke lie at (122, 52), (178, 52), (122, 148)
    // and (178, 148).
    for (const auto& [x, y] : {std::pair{124, 54}, {176, 54}, {124, 146}, {176, 146}}) {
        SCOPED_TRACE(::testing::Message() << x << ", " << y);
        expectPixel(picture, x, y, {0, 1, 0, 1});
    }
    expectPixel(picture, 150, 100, {1, 0, 0, 1});
    expectPixel(picture, 120, 100, {0, 0, 0, 0});
}

// Renderers drawing the frames of one export keep a layer's picture once:
// one keeps it, the others draw that one from their first sighting on; of
// two kept at once the first stays, and a picture no renderer keeps goes.
TEST(Compositing, RenderersSharingPicturesKeepALayerPictureOnce) {
    const auto frameAt = [](double x) {
        core::SceneLayer layer = solid(x, 20.25, 24, 16, {0.9, 0.6, 0.2, 1});
        layer.id = core::ObjectId{7};
        core::SceneEffect glow = effectOf("oxle.glow");
        glow.params.push_back({"glow.gain", core::Value{4.0}});
        layer.effects.push_back(glow);
        return frameOf(96, 64, {solid(0, 0, 96, 64, {0.1, 0.2, 0.3, 1}), layer});
    };
    const auto keptOf = [](const Renderer& r) {
        for (const Renderer::KeptPicture& k : r.keptPictures())
            if (k.texture) return k.texture;
        return gpu::Texture{};
    };
    const auto shared = std::make_shared<SharedPictures>();
    const View view = viewOf(96, 64);
    Renderer a(context()), b(context());
    a.sharePictures(shared);
    b.sharePictures(shared);
    a.render(frameAt(10), view);
    a.render(frameAt(12.5), view);
    ASSERT_TRUE(keptOf(a));
    const canvas::Image got = b.render(frameAt(15), view);
    EXPECT_TRUE(keptOf(b) == keptOf(a)) << "the second renderer draws the first one's picture";
    Renderer fresh(context());
    EXPECT_EQ(largestDifference(got, fresh.render(frameAt(15), view)), 0.0f);

    SharedPictures pictures;
    const gpu::Texture first = gpu::createWorkTexture(context(), 4, 4, "first");
    const gpu::Texture second = gpu::createWorkTexture(context(), 4, 4, "second");
    EXPECT_TRUE(pictures.add(1, first) == first);
    EXPECT_TRUE(pictures.add(1, second) == first);
    EXPECT_TRUE(pictures.find(1) == first);
    EXPECT_FALSE(pictures.find(2));
    {
        const gpu::Texture third = gpu::createWorkTexture(context(), 4, 4, "third");
        pictures.add(3, third);
    }
    EXPECT_FALSE(pictures.find(3)) << "kept by nobody else";
}

// A built-in effect whose encodes are counted.
class Counted final : public effects::Effect {
public:
    Counted(std::unique_ptr<effects::Effect> inner, int* encodes) : inner_(std::move(inner)), encodes_(encodes) {}
    int padding(const core::SceneEffect& effect, double scale) const override { return inner_->padding(effect, scale); }
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const effects::InputMap& inputs) override {
        ++*encodes_;
        inner_->encode(encoder, effect, scale, source, destination, inputs);
    }
    bool wantsBackdrop() const override { return inner_->wantsBackdrop(); }
    bool wantsContentRect() const override { return inner_->wantsContentRect(); }
    bool wantsRestMap() const override { return inner_->wantsRestMap(); }
    double styleReach(const core::SceneEffect& effect) const override { return inner_->styleReach(effect); }
    bool lastIncomplete() const override { return inner_->lastIncomplete(); }
    bool followsItsParameters(const core::SceneEffect& effect) const override {
        return inner_->followsItsParameters(effect);
    }

private:
    std::unique_ptr<effects::Effect> inner_;
    int* encodes_;
};

// Counts the encodes of the renderer's Glow from now on.
void countGlow(Renderer& r, int* encodes) {
    r.registry().setFactory(std::string(effects::kGlowId),
                            [encodes] { return std::make_unique<Counted>(effects::makeGlow(context()), encodes); });
}

// The built-in effect with these number parameters.
core::SceneEffect effectWith(std::string_view id, std::initializer_list<std::pair<const char*, double>> numbers) {
    core::SceneEffect effect = effectOf(std::string(id));
    for (const auto& [name, value] : numbers) effect.params.push_back({name, core::Value{value}});
    return effect;
}

// A glow of small reach, so that its work textures stay small.
core::SceneEffect glowOf(double gain) {
    return effectWith(effects::kGlowId, {{"glow.gain", gain}, {"glow.size", 0.5}, {"glow.samples", 4}});
}

core::SceneEffect dropShadowOf(double distance) {
    return effectWith(effects::kDropShadowId,
                      {{"dropShadow.distance", distance}, {"dropShadow.softness", 6}, {"dropShadow.opacity", 80}});
}

core::SceneEffect gaussianBlurOf(double amount) { return effectWith(effects::kGaussianBlurId, {{"amount", amount}}); }

// A rounded rectangle with Drop Shadow and Glow.
core::SceneLayer shadowedBox() {
    core::SceneLayer box = solid(0, 0, 30, 18, {});
    box.id = core::ObjectId{11};
    box.kind = core::SceneKind::rectangle;
    box.shape.edit().fillColor = {0.9, 0.7, 0.3, 1};
    box.shape.edit().roundness = 4;
    box.effects = {dropShadowOf(5), glowOf(2)};
    return box;
}

// A precomposition of a star-like path and a circle, at frame f of its
// animation when `animated`, with Glow (and a Gaussian Blur before it).
core::SceneLayer nestedShapes(int f, bool animated) {
    core::SceneLayer circle = solid(8 + (animated ? 3.0 * f : 0.0), 6, 14, 14, {});
    circle.id = core::ObjectId{21};
    circle.kind = core::SceneKind::ellipse;
    circle.shape.edit().fillColor = {0.2, 0.8, 0.9, 1};
    core::SceneLayer bar = solid(20, 20, 24, 6, {0.8, 0.3, 0.9, 1});
    bar.id = core::ObjectId{22};
    core::SceneLayer nested = solid(0, 0, 48, 32, {});
    nested.id = core::ObjectId{23};
    nested.kind = core::SceneKind::precomp;
    nested.precomp = std::make_shared<core::SceneFrame>(frameOf(48, 32, {circle, bar}));
    nested.effects = {gaussianBlurOf(3), glowOf(2)};
    return nested;
}

// Frame f of a layer that moves to the right over a backdrop; `change`
// alters it further at that frame.
core::SceneFrame movingFrame(core::SceneLayer layer, int f, const std::function<void(core::SceneLayer&, int)>& change) {
    layer.matrix.m[2] += 10 + 7.25 * f;
    layer.matrix.m[5] += 20.5;
    layer.flatMatrix = layer.matrix;
    // The time moves on with the place, in a nested composition too.
    const auto timed = [f](core::SceneLayer& l) {
        for (core::SceneEffect& e : l.effects) {
            e.layerTime = f / 30.0;
            e.frameRate = 30;
        }
    };
    timed(layer);
    if (change) change(layer, f);
    if (layer.precomp) {
        auto nested = std::make_shared<core::SceneFrame>(*layer.precomp);
        for (core::SceneLayer& l : nested->layers) timed(l);
        layer.precomp = nested;
    }
    return frameOf(128, 80, {solid(0, 0, 128, 80, {0.1, 0.2, 0.3, 1}), layer});
}

// A 24 x 16 PNG: a green field with an orange square in it.
std::string stillFile() {
    media::Image image;
    image.width = 24;
    image.height = 16;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const bool square = x >= 6 && x < 16 && y >= 3 && y < 13;
            const std::uint8_t px[4] = {std::uint8_t(square ? 240 : 20), std::uint8_t(square ? 150 : 220), 30, 255};
            image.pixels.insert(image.pixels.end(), px, px + 4);
        }
    const std::string path = (oxle::testing::processTempFolder("oxle-compositing-") / "still.png").string();
    std::string error;
    EXPECT_TRUE(media::writePng(path, image, &error)) << error;
    return path;
}

std::size_t keptCount(const Renderer& r) {
    std::size_t kept = 0;
    for (const Renderer::KeptPicture& k : r.keptPictures()) kept += k.texture ? 1 : 0;
    return kept;
}

// Over five frames a layer whose inputs stay is drawn through its effects on
// its first two sightings only (noted, then kept) and from its kept picture
// after; whatever changes what its effects see makes a new picture each
// frame. Every frame matches the one a fresh renderer draws.
TEST(Compositing, ALayerWhoseInputsStayIsDrawnFromItsKeptPicture) {
    constexpr int kFrameCount = 5;
    const auto turned = [](core::SceneLayer& l, int f) {
        const double a = 0.1 * f, c = std::cos(a), s = std::sin(a);
        l.matrix.m = {c, -s, l.matrix.m[2], s, c, l.matrix.m[5], 0, 0, 1};
        l.flatMatrix = l.matrix;
    };
    struct Case {
        const char* name;
        core::SceneLayer layer;
        std::function<void(core::SceneLayer&, int)> change;
        int wantGlows;
        std::size_t wantKept = wantGlows == 2 ? 1 : 0;
    };
    const Case cases[] = {
        {"a shadowed box that only moves", shadowedBox(), {}, 2},
        {"faded and blended as it moves", shadowedBox(),
         [](core::SceneLayer& l, int f) {
             l.opacity = 1 - 0.1 * f;
             l.blendMode = std::int32_t(core::BlendMode::Screen);
         },
         2},
        {"a stronger glow each frame", shadowedBox(), [](core::SceneLayer& l, int f) { l.effects[1] = glowOf(2 + f); },
         kFrameCount},
        {"a shadow that turns with the box", shadowedBox(), turned, kFrameCount},
        {"film grain moving with the time",
         [] {
             core::SceneLayer l = shadowedBox();
             l.effects.insert(l.effects.begin(), effectOf("oxle.filmGrain"));
             return l;
         }(),
         {},
         kFrameCount},
        {"a still precomposition", nestedShapes(0, false), {}, 2},
        {"a still precomposition with a glowing layer",
         [] {
             core::SceneLayer l = nestedShapes(0, false);
             auto inner = std::make_shared<core::SceneFrame>(*l.precomp);
             inner->layers[0].effects.push_back(glowOf(3));
             l.precomp = inner;
             return l;
         }(),
         {},
         4,
         2},
        {"an animated precomposition", nestedShapes(0, true),
         [](core::SceneLayer& l, int f) { l.precomp = nestedShapes(f, true).precomp; }, kFrameCount},
        {"a still picture with the keyer",
         [] {
             core::SceneLayer l = solid(0, 0, 24, 16, {});
             l.id = core::ObjectId{31};
             l.kind = core::SceneKind::footage;
             l.path = stillFile();
             l.effects = {effectOf("oxle.keyer"), glowOf(2)};
             return l;
         }(),
         {},
         2},
    };
    const View view = viewOf(128, 80);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int glows = 0;
        Renderer r(context());
        countGlow(r, &glows);
        for (int f = 0; f < kFrameCount; ++f) {
            SCOPED_TRACE(::testing::Message() << "frame " << f);
            const core::SceneFrame frame = movingFrame(c.layer, f, c.change);
            const canvas::Image got = r.render(frame, view);
            Renderer fresh(context());
            EXPECT_EQ(largestDifference(got, fresh.render(frame, view)), 0.0f);
        }
        EXPECT_EQ(glows, c.wantGlows);
        EXPECT_EQ(keptCount(r), c.wantKept);
    }
}

// A frame with more layers to keep than the renderer keeps pictures, or
// notes keys: those kept stay kept from frame to frame, and the others are
// drawn afresh rather than pushing out pictures or keys the same frame uses.
TEST(Compositing, KeptPicturesOfTheFrameAreNotPushedOutByItsOtherLayers) {
    for (const int layerCount : {10, 40}) {
        SCOPED_TRACE(::testing::Message() << layerCount << " layers");
        const auto frameAt = [layerCount](int f) {
            std::vector<core::SceneLayer> layers;
            for (int i = 0; i < layerCount; ++i) {
                core::SceneLayer layer = solid(4 + 12 * (i % 10) + f, 8 + 12 * (i / 10), 8, 8, {0.9, 0.2, 0.3, 1});
                layer.id = core::ObjectId{std::uint64_t(100 + i)};
                layer.effects.push_back(glowOf(2));
                layers.push_back(std::move(layer));
            }
            return frameOf(128, 64, std::move(layers));
        };
        const auto keptOf = [](const Renderer& r) {
            std::vector<gpu::Texture> kept;
            for (const Renderer::KeptPicture& k : r.keptPictures())
                if (k.texture) kept.push_back(k.texture);
            return kept;
        };
        int glows = 0;
        Renderer r(context());
        countGlow(r, &glows);
        const View view = viewOf(128, 64);
        r.render(frameAt(0), view);
        r.render(frameAt(1), view);
        const std::vector<gpu::Texture> kept = keptOf(r);
        ASSERT_FALSE(kept.empty());
        ASSERT_LT(kept.size(), std::size_t(layerCount));
        for (int f = 2; f < 5; ++f) {
            SCOPED_TRACE(::testing::Message() << "frame " << f);
            glows = 0;
            const canvas::Image got = r.render(frameAt(f), view);
            EXPECT_EQ(glows, layerCount - int(kept.size()));
            const std::vector<gpu::Texture> now = keptOf(r);
            ASSERT_EQ(now.size(), kept.size());
            for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_TRUE(now[i] == kept[i]) << "picture " << i;
            Renderer fresh(context());
            EXPECT_EQ(largestDifference(got, fresh.render(frameAt(f), view)), 0.0f);
        }
        EXPECT_GT(r.releaseIdle(0), 0u);
        EXPECT_EQ(keptCount(r), 0u) << "idle pictures go";
    }
}

TEST(Compositing, AnEffectBelowFullOpacityIsMixedOverItsSource) {
    const canvas::Float4 red = linearOf({1, 0.2, 0.1, 1});
    for (const double opacity : {100.0, 50.0}) {
        SCOPED_TRACE(opacity);
        Renderer r(context());
        FakeEffect* fake = addFake(r, "test.erase");
        fake->run = [](const gpu::Texture&, const gpu::Texture& destination) {
            std::memset(destination.data(), 0, destination.rowPitch() * destination.height());
        };
        core::SceneLayer layer = solid(0, 0, 8, 8, {1, 0.2, 0.1, 1});
        core::SceneEffect effect = effectOf("test.erase");
        effect.params.push_back({"effect.opacity", core::Value{opacity}});
        layer.effects.push_back(effect);
        const canvas::Image image = r.render(frameOf(8, 8, {layer}), viewOf(8, 8));
        const canvas::Float4 want = opacity < 100 ? effects::mixTexel({0.5f, 0, 0, 0}, red, {}, {}) : canvas::Float4{};
        expectPixel(image, 4, 4, want, 1e-5f);
    }
}

}  // namespace
}  // namespace oxle::render
