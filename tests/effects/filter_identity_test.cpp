// The cases in which Sharpen, MinMax, the Keyer and Colorama leave a texel
// as it was, as one table through the registry.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "effects/colorama.h"
#include "effects/keyer.h"
#include "effects/min_max.h"
#include "effects/sharpen_invert.h"
#include "effects_fixture.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr int kFilterIdentityW = 9, kFilterIdentityH = 7;

// Colours in a transparent column x = 4, with an almost transparent texel.
Float4 picture(int x, int y) {
    if (x == 4) return y == 3 ? Float4{1e-8f, 0, 0, 1e-7f} : Float4{};
    const float a = 0.25f + 0.125f * float((x + 2 * y) % 7);
    return {a * 0.9f, a * float(y) / kFilterIdentityH, a * float(x) / kFilterIdentityW, a};
}

TEST(FilterIdentity, TexelsTheEffectsKeep) {
    struct Case {
        const char* label;
        std::string_view id;
        std::vector<std::pair<std::string, core::Value>> params;
        bool transparentOnly;  // only the transparent texels are kept
        Float4 transparentBecomes;
    };
    const Case cases[] = {
        {"sharpen amount 0", kSharpenId, {{"sharpen.amount", 0.0}}, false, {}},
        {"sharpen on transparency", kSharpenId, {{"sharpen.amount", 250.0}}, true, {}},
        {"minmax radii below 0.001",
         kMinMaxId,
         {{"minMax.lock", false}, {"minMax.amountX", 0.0009}, {"minMax.amountY", -0.0009}},
         false,
         {}},
        {"keyer on transparency", kKeyerId, {{"keyer.type", std::int64_t{1}}}, true, {}},
        {"keyer luma on transparency", kKeyerId, {{"keyer.low", 0.0}}, true, {}},
        {"keyer matte view shows black", kKeyerId, {{"keyer.view", std::int64_t{1}}}, true, {0, 0, 0, 1}},
        {"colorama on transparency", kColoramaId, {{"colorama.palette", std::string("0 1 0 0 1")}}, true, {}},
    };
    const gpu::Texture src = testing::filledTexture(kFilterIdentityW, kFilterIdentityH, picture);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        core::SceneEffect e;
        e.effect = std::string(c.id);
        e.params = c.params;
        e.layerSize = {kFilterIdentityW, kFilterIdentityH};
        const testing::Texels out = testing::renderEffect(c.id, src, e);
        for (int y = 0; y < kFilterIdentityH; ++y)
            for (int x = 0; x < kFilterIdentityW; ++x) {
                if (x == 4) {
                    // Sharpen, MinMax and Colorama hand the texel back as it came.
                    const bool kept = c.transparentBecomes.w == 0 && c.id != kKeyerId;
                    testing::expectNear(out.at(x, y), kept ? picture(x, y) : c.transparentBecomes, 0);
                } else if (!c.transparentOnly) {
                    testing::expectNear(out.at(x, y), picture(x, y), 0);
                }
            }
    }
}

}  // namespace
}  // namespace oxle::effects
