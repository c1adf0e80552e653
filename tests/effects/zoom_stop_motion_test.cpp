// The Zoom Blur against a plain reference of its kernel, its record and
// blur map, and the Stop Motion's choice of frame and padding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/eval/stop_motion.h"
#include "effects/display_convert.h"
#include "effects/prelude.h"
#include "effects/stop_motion.h"
#include "effects/zoom_blur.h"
#include "effects_fixture.h"
#include "time_noise_support.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::expectNear;
using testing::filledTexture;
using testing::pattern;
using testing::renderEffect;
using testing::Texels;

// Sets no centre, so a test that does not add zoomBlur.center gets the default one, the middle of
// the content.
core::SceneEffect zoom(double strength, double samples, std::int64_t direction, core::Vec2 size) {
    core::SceneEffect e;
    e.effect = "oxle.zoomBlur";
    e.layerSize = size;
    e.params = {{"zoomBlur.strength", strength}, {"zoomBlur.samples", samples}, {"zoomBlur.direction", direction}};
    return e;
}

// The kernel written out plainly over display-encoded texels.
std::vector<Float4> referenceZoom(const Texels& in, const ZoomBlurParams& p, const Texels* map) {
    // Repeats the edge texels, which the bilinear tap relies on when x + 1 or y + 1 falls outside
    // the picture.
    const auto texel = [&](int x, int y) { return in.at(std::clamp(x, 0, in.w - 1), std::clamp(y, 0, in.h - 1)); };
    const auto tap = [&](float u, float v) {
        // Coordinates from 0 to 1 span texel indices 0 to size - 1, not texel edges. At a width of
        // 23, u = 0.5 is exactly index 11, with no blending in x.
        const float fx = std::clamp(u, 0.0f, 1.0f) * (p.sizeX - 1), fy = std::clamp(v, 0.0f, 1.0f) * (p.sizeY - 1);
        const int x = int(std::floor(fx)), y = int(std::floor(fy));
        const float ax = fx - float(x), ay = fy - float(y);
        const Float4 top = texel(x, y) * (1 - ax) + texel(x + 1, y) * ax;
        const Float4 bottom = texel(x, y + 1) * (1 - ax) + texel(x + 1, y + 1) * ax;
        return top * (1 - ay) + bottom * ay;
    };
    std::vector<Float4> out;
    for (int y = 0; y < in.h; ++y) {
        for (int x = 0; x < in.w; ++x) {
            // The floor of 1 avoids 0 / 0 in a picture one texel wide or high.
            const float u = float(x) / std::max(p.sizeX - 1, 1.0f), v = float(y) / std::max(p.sizeY - 1, 1.0f);
            // The small addend keeps the direction finite for a texel lying exactly on the centre,
            // where dx and dy then come out as 0.
            const float dist = std::hypot(u - p.centerX, v - p.centerY) + 0.000001f;
            const float dx = (u - p.centerX) / dist, dy = (v - p.centerY) / dist;
            // The map holds linear values, so it is encoded for display before its luma scales the
            // reach. Without a map the reach is full.
            const float k = map ? std::clamp(luma709(srgbEncode(map->at(x, y))), 0.0f, 1.0f) : 1.0f;
            // Reach grows with the distance from the centre, so the centre stays sharp. For
            // strength 0.8, distance 0.5, no map and 12 samples it is 0.8 * 0.5 * 0.4 = 0.16 of
            // the picture, in steps of 0.0133.
            const float step = std::abs(p.strength) * dist * 0.4f * k / float(p.samples);
            Float4 acc = in.at(x, y);
            float weight = 1;
            for (int i = 1; i <= p.samples; ++i) {
                // 1.57 is just under a quarter turn, so the weights fall from near 1 to almost 0
                // at the last sample and the trail fades out instead of ending abruptly.
                const float w = std::cos(float(i) / float(p.samples) * 1.57f), ox = dx * step * float(i),
                            oy = dy * step * float(i);
                const Float4 ahead = tap(u + ox, v + oy), behind = tap(u - ox, v - oy);
                // Direction 0 blurs both ways along the ray. Otherwise a positive strength samples
                // towards the centre and a negative one away from it; the size of the strength is
                // already in the step.
                if (p.direction == 0) acc = acc + (ahead + behind) * w;
                else acc = acc + (p.strength > 0 ? behind : ahead) * w;
                // Counts two taps for the two-sided blur, so that dividing by the total leaves a
                // flat area unchanged.
                weight += p.direction == 0 ? 2 * w : w;
            }
            out.push_back(acc * (1 / weight));
        }
    }
    return out;
}

// The blur runs on display-encoded texels: mode 0 of convertTexel goes in, and the tests apply
// mode 2 to the reference's result before comparing it with the render.
Texels displayEncoded(const Texels& t) {
    Texels d = t;
    for (Float4& c : d.px) c = convertTexel(0, c);
    return d;
}

TEST(ZoomBlur, MatchesTheReferenceCenteredAndDirectionalWithAndWithoutMap) {
    constexpr int kW = 23, kH = 17;
    const gpu::Texture src = filledTexture(kW, kH, pattern);
    // A ramp from black on the left to white on the right, so the reach differs from column to
    // column.
    const gpu::Texture mapTex = filledTexture(kW, kH, [](int x, int) {
        const float v = float(x) / (kW - 1);
        return Float4{v, v, v, 1};
    });
    const Texels in = displayEncoded(testing::readTexels(src)), map = testing::readTexels(mapTex);
    struct Case {
        double strength;
        std::int64_t direction;
        bool withMap;
    };
    for (const Case c : {Case{0.8, 0, false}, Case{0.8, 1, false}, Case{-0.8, 1, false}, Case{1.5, 0, true}}) {
        SCOPED_TRACE(::testing::Message() << c.strength << " " << c.direction << " " << c.withMap);
        core::SceneEffect e = zoom(c.strength, 12, c.direction, {kW, kH});
        // Off the middle of the 23 x 17 picture, so a mirrored direction or swapped axes would
        // show.
        e.params.push_back({"zoomBlur.center", core::Vec2{5, 4}});
        InputMap inputs;
        if (c.withMap) inputs["zoomBlur.map"] = mapTex;
        const Texels got = renderEffect(kZoomBlurId, src, e, 1, inputs);
        // The reference takes its settings from zoomBlurRecord, so a wrong record would pass here;
        // RecordClampsSamplesAndReadsDirection checks the record with fixed numbers.
        const std::vector<Float4> want =
            referenceZoom(in, zoomBlurRecord(e, 1, kW, kH, c.withMap), c.withMap ? &map : nullptr);
        for (std::size_t i = 0; i < want.size(); ++i) expectNear(got.px[i], convertTexel(2, want[i]), 2e-4f);
    }
}

// At strength 0 the step is 0 and the taps land on the texel itself, so the weighted mean changes
// nothing and only the conversion to display values and back remains.
TEST(ZoomBlur, StrengthZeroIsTheDisplayRoundTrip) {
    const gpu::Texture src = filledTexture(4, 2, [](int x, int y) {
        // Covers a negative channel, values above 1, alpha above 1, alpha close to 0, ordinary
        // texels, an empty one and partial alpha.
        const Float4 cases[8] = {{-0.5f, 0.2f, 0.3f, 1},
                                 {2.5f, 1.5f, 0.5f, 1},
                                 {0.3f, 0.2f, 0.1f, 1.7f},
                                 {0.2f, 0.2f, 0.2f, 0.0000005f},
                                 pattern(1, 1),
                                 pattern(2, 3),
                                 {},
                                 {0.1f, 0, 0, 0.5f}};
        return cases[y * 4 + x];
    });
    const Texels in = testing::readTexels(src);
    const Texels got = renderEffect(kZoomBlurId, src, zoom(0, 100, 0, {4, 2}));
    for (int i = 0; i < 8; ++i) expectNear(got.px[i], convertTexel(2, convertTexel(0, in.px[i])), 1e-4f);
    EXPECT_NEAR(got.px[0].x, 0, 1e-6);     // negatives become 0
    EXPECT_NEAR(got.px[1].x, 2.5f, 1e-3);  // above 1 survives
    EXPECT_LE(got.px[2].w, 1.0f);
    // An alpha of 0.0000005 is treated as empty, and the colour goes with it.
    expectNear(got.px[3], {});
}

TEST(ZoomBlur, RecordClampsSamplesAndReadsDirection) {
    struct Case {
        double samples;
        std::int64_t direction;
        std::int32_t wantSamples, wantDirection;
    };
    // Samples are held to 1 to 500 and rounded to a whole number, and NaN becomes 1. Direction is
    // held to 0 or 1, so 2 reads as 1 and -1 as 0.
    for (const Case c : {Case{0, 0, 1, 0}, Case{-4, 1, 1, 1}, Case{1000, 2, 500, 1}, Case{2.4, -1, 2, 0},
                         Case{std::nan(""), 0, 1, 0}}) {
        const ZoomBlurParams p = zoomBlurRecord(zoom(1, c.samples, c.direction, {10, 10}), 1, 10, 10, false);
        EXPECT_EQ(p.samples, c.wantSamples) << c.samples;
        EXPECT_EQ(p.direction, c.wantDirection) << c.direction;
    }
    // The default centre is the content's centre in the padded texture.
    core::SceneEffect e = zoom(1, 10, 0, {10, 6});
    e.layerOrigin = {-5, -3};
    const ZoomBlurParams p = zoomBlurRecord(e, 2, 40, 20, false);
    // At scale 2 the content is 20 x 12 texels inside 40 x 20, which leaves margins of 10 and 4.
    // Adding half the content gives 20 and 10, the 0.5 turns that position into a texel index, and
    // size - 1 brings it into the 0 to 1 range.
    EXPECT_FLOAT_EQ(p.centerX, (10 + 10 - 0.5f) / 39);
    EXPECT_FLOAT_EQ(p.centerY, (4 + 6 - 0.5f) / 19);
}

TEST(ZoomBlur, OneTexelWidePictureStaysFinite) {
    const gpu::Texture src = filledTexture(1, 9, [](int, int y) { return Float4{float(y) / 8, 0.5f, 0, 1}; });
    core::SceneEffect e = zoom(2, 20, 0, {1, 9});
    const ZoomBlurParams p = zoomBlurRecord(e, 1, 1, 9, false);
    EXPECT_FLOAT_EQ(p.centerX, 0);  // the texel index 0 over max(W, 2) - 1 = 1
    const Texels got = renderEffect(kZoomBlurId, src, e);
    const std::vector<Float4> want = referenceZoom(displayEncoded(testing::readTexels(src)), p, nullptr);
    for (int y = 0; y < 9; ++y) {
        // Checked apart from the comparison so that a NaN or infinity is reported with its row.
        EXPECT_TRUE(std::isfinite(got.at(0, y).x)) << y;
        expectNear(got.at(0, y), convertTexel(2, want[std::size_t(y)]), 2e-4f);
    }
}

TEST(ZoomBlur, BlackMapKeepsThePictureAndHalfMapHalvesTheReach) {
    constexpr int kW = 20, kH = 14;
    const gpu::Texture src = filledTexture(kW, kH, pattern);
    const auto flat = [&](float display) {
        // Stored linear, because the kernel encodes the map again; a display value of 0.5
        // therefore scales the reach by 0.5, and strength 3 must match strength 1.5.
        const float v = srgbDecode(display);
        return filledTexture(kW, kH, [v](int, int) { return Float4{v, v, v, 1}; });
    };
    // Rendered at strength 0 rather than read from the source, so both sides of the comparison go
    // through the same display conversion.
    const Texels sharp = renderEffect(kZoomBlurId, src, zoom(0, 16, 0, {kW, kH}));
    const Texels black = renderEffect(kZoomBlurId, src, zoom(3, 16, 0, {kW, kH}), 1, {{"zoomBlur.map", flat(0)}});
    const Texels half = renderEffect(kZoomBlurId, src, zoom(3, 16, 0, {kW, kH}), 1, {{"zoomBlur.map", flat(0.5f)}});
    const Texels halfStrength = renderEffect(kZoomBlurId, src, zoom(1.5, 16, 0, {kW, kH}));
    for (std::size_t i = 0; i < sharp.px.size(); ++i) {
        expectNear(black.px[i], sharp.px[i], 1e-5f);
        expectNear(half.px[i], halfStrength.px[i], 2e-4f);
    }
}

// A hold of two frames at 30 frames a second, so only the layer time decides whether the held
// frame is an earlier one.
core::SceneEffect held(double layerTime) {
    core::SceneEffect e;
    e.effect = "oxle.stopMotion";
    e.frameRate = 30;
    e.layerTime = layerTime;
    e.params = {{"stopMotion.hold", 2.0}};
    return e;
}

TEST(StopMotion, CopiesTheHeldFrameOrTheCurrentOne) {
    const gpu::Texture current = filledTexture(6, 5, pattern);
    const gpu::Texture frame = filledTexture(6, 5, [](int x, int y) {
        return Float4{0.1f * float(x), 0.2f, 0.1f * float(y), 1};
    });
    const Texels now = testing::readTexels(current), then = testing::readTexels(frame);
    // Just inside the second frame of the hold, which must show the first. The extra 0.001 s keeps
    // the time off the frame boundary, where rounding could pick either side.
    const core::SceneEffect onHold = held(1.0 / 30 + 0.001);
    const double offset = core::stop_motion::heldOffset(onHold);
    // With an offset of 0 the current frame would be the right answer, and the checks below would
    // no longer test the held one.
    ASSERT_LT(offset, 0);
    // The held frame is found by a name built from its offset, so the test must use the very
    // offset the effect computes.
    const InputMap inputs = {{core::temporalInputName(offset), frame}};
    EXPECT_EQ(renderEffect(kStopMotionId, current, onHold, 1, inputs).px, then.px);
    // An offset of 0 shows the current frame even when an input is there.
    EXPECT_EQ(renderEffect(kStopMotionId, current, held(0.001), 1, {{core::temporalInputName(0), frame}}).px, now.px);
    // A missing or empty input shows the current frame.
    EXPECT_EQ(renderEffect(kStopMotionId, current, onHold).px, now.px);
    EXPECT_EQ(renderEffect(kStopMotionId, current, onHold, 1, {{core::temporalInputName(offset), gpu::Texture()}}).px,
              now.px);
}

TEST(StopMotion, HeldFrameOfAnotherSizeFillsTheOverlapAndClearsTheRest) {
    const gpu::Texture current = filledTexture(6, 5, pattern);
    const core::SceneEffect onHold = held(1.0 / 30 + 0.001);
    const std::string name = core::temporalInputName(core::stop_motion::heldOffset(onHold));
    const gpu::Texture small = filledTexture(4, 3, [](int x, int y) { return Float4{float(x), float(y), 1, 1}; });
    const Texels got = renderEffect(kStopMotionId, current, onHold, 1, {{name, small}});
    // The copy is aligned at texel (0, 0) and not stretched. Texels beyond the 4 x 3 frame must be
    // fully transparent rather than keep the current picture; the tolerance is 0.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            expectNear(got.at(x, y), x < 4 && y < 3 ? Float4{float(x), float(y), 1, 1} : Float4{}, 0);
    // The larger frame holds the same pattern by texel position, so cutting it to 6 x 5 must
    // reproduce the current picture exactly.
    const gpu::Texture large = filledTexture(9, 7, pattern);
    const Texels cut = renderEffect(kStopMotionId, current, onHold, 1, {{name, large}});
    EXPECT_EQ(cut.px, testing::readTexels(current).px);  // the same pattern over the overlap
}

TEST(StopMotion, PaddingFollowsTheHeldReach) {
    testing::testContext();
    Registry registry(testing::testContext());
    Effect* fx = registry.find(std::string(kStopMotionId));
    ASSERT_NE(fx, nullptr);
    struct Case {
        double reach, scale;
        int want;
    };
    // The reach is capped at 8000 before scaling, as 10000 at scale 0.5 gives 4000 and not 5000. A
    // reach of 100 at 1.5 expects 162, a little over the plain product of 150, while zero or
    // negative reach adds no padding.
    for (const Case c :
         {Case{10000, 1, 8000}, Case{10000, 0.5, 4000}, Case{100, 1.5, 162}, Case{0, 2, 0}, Case{-5, 1, 0}}) {
        core::SceneEffect e = held(0);
        e.params.push_back({"stopMotion.@reach", c.reach});
        EXPECT_EQ(fx->padding(e, c.scale), c.want) << c.reach << " " << c.scale;
    }
    // Without a reach parameter there is no padding either.
    EXPECT_EQ(fx->padding(held(0), 1), 0);
}

}  // namespace
}  // namespace oxle::effects
