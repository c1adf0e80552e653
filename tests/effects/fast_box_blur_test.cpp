/*
 * Checks the GPU box blur against a plain CPU average. boxReference does one pass along one axis,
 * and the first test chains such passes as often as boxIterations says, then bounds the largest
 * difference from the effect's output. The other tests pin a texel worked out by hand, the copy at
 * amount zero, and how the iteration count is rounded and limited.
 */
#include "effects/fast_box_blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "blur_test_support.h"
#include "effects/prelude.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::lineTap;
using testing::maxDifference;
using testing::Picture;
using testing::runEffect;
using testing::sceneEffect;
using testing::testContext;
using testing::uploadPicture;

// The weights sum to one: radius 2.5 gives five full taps and two outer ones at 0.5, which is 6,
// or 2 * radius + 1. A whole radius leaves the outer taps at weight zero.
Picture boxReference(const Picture& p, bool horizontal, float radius, bool repeat) {
    const int ri = int(std::floor(radius));
    const float fr = radius - float(ri);
    Picture out(p.w, p.h);
    // l picks a row or column and i runs along it, so one loop serves both axes.
    const int lines = horizontal ? p.h : p.w, len = horizontal ? p.w : p.h;
    for (int l = 0; l < lines; ++l)
        for (int i = 0; i < len; ++i) {
            Float4 s{};
            for (int k = -ri; k <= ri; ++k) s = s + lineTap(p, horizontal, l, i + k, repeat);
            s = s +
                (lineTap(p, horizontal, l, i - ri - 1, repeat) + lineTap(p, horizontal, l, i + ri + 1, repeat)) * fr;
            (horizontal ? out.at(i, l) : out.at(l, i)) = s * (1 / (2 * radius + 1));
        }
    return out;
}

TEST(FastBoxBlur, MatchesRepeatedBoxAverages) {
    struct Case {
        const char* label;
        double amount;
        std::int64_t dimensions;
        double iterations;
        bool repeat;
    };
    // Dimensions 1 blurs rows only, 2 columns only and 0 both. Radius 40 spans 81 taps over 70
    // rows, so every vertical window runs past an edge.
    const Case cases[] = {
        {"fractional radius, one horizontal pass", 2.5, 1, 1, false},
        {"three horizontal passes", 4, 1, 3, true},
        {"vertical only", 3.25, 2, 2, false},
        {"both, clamped to five", 1.5, 0, 7, true},
        {"radius wider than the picture", 40, 0, 1, true},
    };
    const Picture src = testing::noisePicture(90, 70, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto fx = makeBlur(testContext(), BlurKind::FastBox);
        const core::SceneEffect e = sceneEffect({{"fastBox.amount", c.amount},
                                                 {"fastBox.dimensions", c.dimensions},
                                                 {"blur.iterations", c.iterations},
                                                 {"fastBox.repeatEdgePixels", c.repeat}});
        const Picture got = runEffect(*fx, e, uploadPicture(src));
        Picture want = src;
        // Taking the count from boxIterations applies its limit here too: 7 requested gives 5
        // rounds, each feeding the next.
        for (int i = 0; i < boxIterations(e); ++i) {
            if (c.dimensions != 2) want = boxReference(want, true, float(c.amount), c.repeat);
            if (c.dimensions != 1) want = boxReference(want, false, float(c.amount), c.repeat);
        }
        EXPECT_LE(maxDifference(got, want), 2e-5f);
    }
}

TEST(FastBoxBlur, FractionalRadiusWeightsOuterTapsAndZeroCopies) {
    Picture src(9, 1);
    for (int x = 0; x < 9; ++x) src.at(x, 0) = {float(x), 0, 0, 1};
    auto fx = makeBlur(testContext(), BlurKind::FastBox);
    const Picture got = runEffect(
        *fx, sceneEffect({{"fastBox.amount", 2.5}, {"fastBox.dimensions", std::int64_t{1}}, {"blur.iterations", 1.0}}),
        uploadPicture(src));
    // Texel 4: taps 2..6 in full, 1 and 7 at half weight, over 6.
    EXPECT_NEAR(got.at(4, 0).x, (2 + 3 + 4 + 5 + 6 + 0.5f * (1 + 7)) / 6, 1e-5f);
    // Alpha is 1 throughout, so the result is the sum of the weights.
    EXPECT_NEAR(got.at(4, 0).w, 1.0f, 1e-6f);
    // Zero tolerance: the copy must be exact, even with the iterations left at their default.
    EXPECT_EQ(maxDifference(runEffect(*fx, sceneEffect({{"fastBox.amount", 0.0}}), uploadPicture(src)), src), 0.0f);
}

TEST(FastBoxBlur, IterationCountIsRoundedAndClamped) {
    // 2.5 gives 3, so halves round up and not to even; NaN falls to the lower limit.
    const std::pair<double, int> cases[] = {{7, 5}, {0, 1}, {-3, 1}, {2.4, 2}, {2.5, 3}, {5, 5}, {NAN, 1}};
    for (const auto& [value, want] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(boxIterations(sceneEffect({{"blur.iterations", value}})), want);
    }
    // A missing parameter means 3, unlike an explicit 0, which gives 1.
    EXPECT_EQ(boxIterations(sceneEffect({})), 3);
}

}  // namespace
}  // namespace oxle::effects
