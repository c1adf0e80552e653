#include "effects/blur_shared.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "blur_test_support.h"
#include "effects/prelude.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::maxDifference;
using testing::Picture;
using testing::runEffect;
using testing::sceneEffect;
using testing::testContext;
using testing::uploadPicture;

TEST(BlurPadding, FollowsTheTableForEveryKind) {
    struct Case {
        const char* label;
        BlurKind kind;
        std::vector<std::pair<std::string, core::Value>> params;
        double scale;
        int want;
    };
    const Case cases[] = {
        {"Gaussian", BlurKind::Gaussian, {{"amount", 10.2}}, 1, 11},
        {"Gaussian scaled", BlurKind::Gaussian, {{"amount", 10.0}}, 0.5, 5},
        {"Gaussian separate takes the larger side",
         BlurKind::Gaussian,
         {{"blur.separate", true}, {"blur.amountX", 4.0}, {"blur.amountY", 9.5}},
         1,
         10},
        {"Gaussian repeat edges", BlurKind::Gaussian, {{"amount", 10.0}, {"repeatEdgePixels", true}}, 1, 0},
        {"Fast Box three horizontal passes",
         BlurKind::FastBox,
         {{"fastBox.amount", 2.5}, {"fastBox.dimensions", std::int64_t{1}}},
         1,
         8},
        {"Fast Box iterations", BlurKind::FastBox, {{"fastBox.amount", 2.0}, {"blur.iterations", 7.0}}, 2, 20},
        {"Fast Box repeat edges",
         BlurKind::FastBox,
         {{"fastBox.amount", 2.0}, {"fastBox.repeatEdgePixels", true}},
         1,
         0},
        {"Directional", BlurKind::Directional, {{"directional.length", 15.0}}, 1, 9},
        {"Directional repeat edges",
         BlurKind::Directional,
         {{"directional.length", 15.0}, {"directional.repeatEdgePixels", true}},
         1,
         0},
        {"Spin", BlurKind::Spin, {}, 1, 8},
        {"Spin repeat edges", BlurKind::Spin, {{"spin.repeatEdgePixels", true}}, 1, 0},
        {"negative amount", BlurKind::Gaussian, {{"amount", -5.0}}, 1, 0},
        {"not a number", BlurKind::Gaussian, {{"amount", double(NAN)}}, 1, 0},
        {"infinite amount stops at the largest texture",
         BlurKind::FastBox,
         {{"fastBox.amount", double(INFINITY)}, {"blur.iterations", 1.0}},
         1,
         16384},
        {"Spin the other way reaches as far", BlurKind::Spin, {{"spin.angle", -10.0}}, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto fx = makeBlur(testContext(), c.kind);
        EXPECT_EQ(fx->padding(sceneEffect(c.params, 100, 100), c.scale), c.want);
    }
}

TEST(BlurParams, NonFiniteValuesGiveFinitePictures) {
    const Picture src = testing::noisePicture(20, 16, 31);
    const double nan = NAN, inf = INFINITY;
    const struct {
        BlurKind kind;
        std::vector<std::pair<std::string, core::Value>> params;
    } cases[] = {
        {BlurKind::Gaussian, {{"amount", nan}}},
        {BlurKind::Gaussian, {{"blur.separate", true}, {"blur.amountX", inf}, {"blur.amountY", nan}}},
        {BlurKind::FastBox, {{"fastBox.amount", nan}, {"blur.iterations", inf}}},
        {BlurKind::Directional, {{"directional.length", inf}, {"directional.direction", nan}}},
        {BlurKind::Spin, {{"spin.angle", inf}}},
        {BlurKind::Spin, {{"spin.angle", 30.0}, {"spin.center", core::Vec2{nan, 3}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        auto fx = makeBlur(testContext(), c.kind);
        const core::SceneEffect e = sceneEffect(c.params, 20, 16);
        EXPECT_GE(fx->padding(e, 1), 0);
        const Picture got = runEffect(*fx, e, uploadPicture(src));
        for (const Float4& t : got.px) ASSERT_TRUE(std::isfinite(t.x + t.y + t.z + t.w));
    }
}

}  // namespace
}  // namespace oxle::effects
