#include "effects/blur_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "blur_test_support.h"
#include "effects/blur_shared.h"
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

TEST(BlurMap, BlackMidAndWhiteMapsPickTheLevels) {
    const Picture src = testing::noisePicture(48, 36, 11);
    const auto constant = [](float linear) {
        return testing::filledTexture(48, 36, [=](int, int) { return Float4{linear, linear, linear, 1}; });
    };
    const struct {
        const char* label;
        float map;        // linear value of the map
        double strength;  // share of the blur expected (0 the source)
    } cases[] = {{"black", 0, 0}, {"mid grey", srgbDecode(0.5f), 0.5}, {"white", 1, 1}};
    for (BlurKind kind : {BlurKind::Gaussian, BlurKind::FastBox}) {
        const char* amountId = kind == BlurKind::Gaussian ? "amount" : "fastBox.amount";
        const char* mapId = kind == BlurKind::Gaussian ? "blur.map" : "fastBox.map";
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            auto fx = makeBlur(testContext(), kind);
            const Picture got =
                runEffect(*fx, sceneEffect({{amountId, 12.0}}), uploadPicture(src), {{mapId, constant(c.map)}});
            auto plain = makeBlur(testContext(), kind);
            const Picture want =
                c.strength == 0 ? src
                                : runEffect(*plain, sceneEffect({{amountId, 12.0 * c.strength}}), uploadPicture(src));
            EXPECT_LE(maxDifference(got, want), 2e-5f);
        }
    }
}

TEST(BlurMap, MixesNeighbouringLevels) {
    Float4 levels[5];
    for (int i = 0; i < 5; ++i) levels[i] = {float(i), 0, 0, 1};
    const float quarter = srgbDecode(0.25f), threeEighths = srgbDecode(0.375f);
    EXPECT_NEAR(mapMixTexel(levels, {quarter, quarter, quarter, 1}, false).x, 1.0f, 1e-5f);
    EXPECT_NEAR(mapMixTexel(levels, {threeEighths, threeEighths, threeEighths, 1}, false).x, 1.5f, 1e-5f);
    EXPECT_NEAR(mapMixTexel(levels, {threeEighths, threeEighths, threeEighths, 1}, true).x, 2.0f, 1e-5f);
    EXPECT_NEAR(mapMixTexel(levels, {4, 4, 4, 1}, false).x, 4.0f, 1e-5f);
}

}  // namespace
}  // namespace oxle::effects
