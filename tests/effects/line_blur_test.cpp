/*
 * Compares directional and spin blurs with averages worked out in the tests or with a second
 * render of the same scene. Most tests build an effect with makeBlur, render a small picture
 * through runEffect and take the largest channel difference. One goes through a Registry to see
 * which pool slot a render touched, and the last calls lineBlurTexel for a single texel.
 */
#include "effects/line_blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "blur_test_support.h"
#include "effects/blur_shared.h"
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

TEST(LineBlur, DirectionalAveragesAlongRowsOrColumns) {
    const Picture src = testing::noisePicture(30, 26, 13);
    auto fx = makeBlur(testContext(), BlurKind::Directional);
    // Length 8: nine taps on texel centres, -4 .. 4.
    for (const double direction : {90.0, 0.0}) {
        SCOPED_TRACE(direction);
        const bool rows = direction == 90;
        const Picture got = runEffect(*fx,
                                      sceneEffect({{"directional.length", 8.0},
                                                   {"directional.direction", direction},
                                                   {"directional.repeatEdgePixels", true}}),
                                      uploadPicture(src));
        // The expected picture is summed here texel by texel, so the test relies on the equal
        // weights 1/9 and not on a second blur.
        Picture want(src.w, src.h);
        for (int y = 0; y < src.h; ++y)
            for (int x = 0; x < src.w; ++x) {
                Float4 s{};
                // The line number comes first and the place along it second. Near an edge the taps
                // leave the picture: at x = 2 they run from -2 to 6, and the final true matches
                // repeatEdgePixels above.
                for (int k = -4; k <= 4; ++k) s = s + lineTap(src, rows, rows ? y : x, (rows ? x : y) + k, true);
                want.at(x, y) = s * (1.0f / 9);
            }
        EXPECT_LE(maxDifference(got, want), 1e-5f);
    }
    EXPECT_EQ(maxDifference(runEffect(*fx, sceneEffect({{"directional.length", 0.0}}), uploadPicture(src)), src), 0.0f);
}

TEST(LineBlur, SpinKeepsTheCentreTexel) {
    // An odd size puts the centre, 20.5, in the middle of texel 20, so turning about it leaves
    // that texel where it is.
    const Picture src = testing::noisePicture(41, 41, 17);
    auto fx = makeBlur(testContext(), BlurKind::Spin);
    core::SceneEffect e = sceneEffect({{"spin.angle", 40.0}}, 41, 41);
    const Picture got = runEffect(*fx, e, uploadPicture(src));
    EXPECT_EQ(got.at(20, 20), src.at(20, 20));
    // A plain copy would pass the check above; this one demands that the rest of the picture
    // moved.
    EXPECT_GT(maxDifference(got, src), 0.05f);
}

TEST(LineBlur, PiecesAndTheTwoPassThreshold) {
    // Without a map the counts agree with the square root of the length rounded up: 4.9 gives 5, 2
    // stays 2, and 70.7 is held at 64.
    EXPECT_EQ(linePieces(24, false), 5);
    EXPECT_EQ(linePieces(24, true), 12);
    EXPECT_EQ(linePieces(4, false), 2);
    EXPECT_EQ(linePieces(5000, false), 64);
    const gpu::Texture src = uploadPicture(testing::smoothPicture(60, 50));
    const gpu::Texture map = testing::filledTexture(60, 50, [](int, int) { return Float4{1, 1, 1, 1}; });
    struct Case {
        double length;
        bool withMap;
        bool twoPass;
    };
    // Length 24 is the first to split, and a map keeps even length 200 in one pass.
    for (const Case c : {Case{23.9, false, false}, Case{24, false, true}, Case{200, true, false}}) {
        SCOPED_TRACE(c.length);
        // A new registry for each case starts with unused pools, so slot 7 cannot carry a mark
        // from the case before.
        Registry registry(testContext());
        Effect* fx = registry.find("oxle.directionalBlur");
        InputMap inputs;
        if (c.withMap) inputs["directional.map"] = map;
        runEffect(*fx, sceneEffect({{"directional.length", c.length}, {"directional.direction", 30.0}}), src, inputs);
        EXPECT_EQ(registry.pools().pools[0]->lastUse(7) > 0, c.twoPass);
    }
}

// Without the split the same paths run in one pass; the pieces add up to the
// same even average, up to the bilinear reading of the stored pieces (and,
// at transparent edges, up to where the two tap sets cross the border).
TEST(LineBlur, TwoPassesMatchTheSinglePass) {
    const gpu::Texture src = uploadPicture(testing::smoothPicture(80, 64));
    struct Case {
        const char* label;
        BlurKind kind;
        std::vector<std::pair<std::string, core::Value>> params;
        float tolerance;
    };
    const Case cases[] = {
        {"directional", BlurKind::Directional, {{"directional.length", 40.0}, {"directional.direction", 30.0}}, 0.03f},
        {"directional, repeated edges",
         BlurKind::Directional,
         {{"directional.length", 60.0}, {"directional.direction", 120.0}, {"directional.repeatEdgePixels", true}},
         0.01f},
        {"spin", BlurKind::Spin, {{"spin.angle", 60.0}}, 0.02f},
        {"spin stylized", BlurKind::Spin, {{"spin.angle", 60.0}, {"spin.look", std::int64_t{1}}}, 0.03f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const core::SceneEffect e = sceneEffect(c.params, 80, 64);
        auto twoPass = makeBlur(testContext(), c.kind);
        // All lengths and angles here would take the split by themselves, so the single pass has
        // to be asked for.
        auto onePass = makeBlur(testContext(), c.kind, {.lineSplit = false});
        const Picture split = runEffect(*twoPass, e, src);
        const Picture single = runEffect(*onePass, e, src);
        EXPECT_LE(maxDifference(split, single), c.tolerance);
    }
}

TEST(LineBlur, LongSinglePassIsCappedAt512Taps) {
    const gpu::Texture src = uploadPicture(testing::noisePicture(20, 6, 19));
    const gpu::Texture none = gpu::createWorkTexture(testContext(), 1, 1, "none");
    LineBlurParams p;
    p.edge = EDGE_REPEAT;
    p.dirX = 1;
    p.length = 2000;
    Float4 want{};
    for (int i = 0; i < 512; ++i) {
        // Both ends are included: i = 0 reads x = 10.5 - 1000 and i = 511 reads 10.5 + 1000, with
        // steps of about 3.9 texels between.
        const float t = float(i) / 511 - 0.5f;
        want = want + sampleEdge(src, 10.5f + t * 2000, 3.5f, EDGE_REPEAT);
    }
    testing::expectNear(lineBlurTexel(p, TexelView(src), TexelView(none), 10, 3), want * (1.0f / 512));
}

}  // namespace
}  // namespace oxle::effects
