/*
 * Checks the GPU lens blur against a slow CPU gather and pins its parameter reading, padding and
 * edge behaviour. The tests build a SceneEffect and either run it through runEffect and compare
 * pixels of the resulting Picture, or stop earlier at lensBlurRecord or padding(). The CPU gather
 * takes the LensBlurParams that lensBlurRecord derives from the scene effect, so it can't notice a
 * wrong record; the record test covers that. Pictures hold linear premultiplied colour, while the
 * gather weights straight, display-encoded values and converts back at the end.
 */
#include "effects/lens_blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "blur_test_support.h"

namespace oxle::effects {
namespace {

using gpu::Float4;
using testing::maxDifference;
using testing::Picture;
using testing::runEffect;
using testing::sceneEffect;
using testing::testContext;
using testing::uploadPicture;

// The gather written out tap by tap, straight from the formulas.
Float4 referenceLens(const LensBlurParams& P, const Picture& src, int px, int py) {
    const float pi = 3.14159265358979f;
    const auto enc = [](float c) {
        c = std::clamp(c, 0.0f, 1.0f);
        return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
    };
    const auto dec = [](float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
    // Folds an index back into the layer, repeating the edge texel. With lo = 3 and n = 24, index
    // 2 gives k = 47 and lands on 3 + 48 - 1 - 47 = 3, and index 27 gives k = 24 and lands on 26.
    // The second + 2n is needed because % keeps the sign of a negative dividend.
    const auto reflect = [&](int i, float origin, float size) {
        if (!P.mirror) return i;
        const int lo = int(std::floor(origin)), n = std::max(1, int(std::lround(size)));
        if (n <= 1) return lo;
        int k = ((i - lo) % (2 * n) + 2 * n) % (2 * n);
        return k < n ? lo + k : lo + 2 * n - 1 - k;
    };
    const auto texel = [&](int x, int y) {
        x = reflect(x, P.originX, P.width);
        y = reflect(y, P.originY, P.height);
        return x < 0 || y < 0 || x >= src.w || y >= src.h ? Float4{} : src.at(x, y);
    };
    const float radius = P.radius;
    if (radius < 0.001f) return src.at(px, py);
    const float u = (px + 0.5f - P.originX) / P.width, v = 1 - (py + 0.5f - P.originY) / P.height;
    const float cx = u - 0.5f, cy = v - 0.5f, dist = std::hypot(cx, cy);
    const float dx = dist > 0.0001f ? cx / dist : 0, dy = dist > 0.0001f ? cy / dist : 0;
    const float deform = P.cateye * dist * 2;
    const int total = std::max(1, P.samples * 10);
    double acc[3] = {}, div[3] = {}, accA = 0, divA = 0;
    for (int i = 0; i < total; ++i) {
        // The square root spreads the taps evenly over the disc's area; a linear radius would
        // crowd them at the centre. Tap 0 sits exactly on the pixel and the last one stays just
        // inside the rim.
        const float normR = std::sqrt(float(i) / float(total));
        float stepR = radius * normR * 0.02f;
        const float theta = i * 2.3999632f;
        if (P.shape >= 1 && P.shape <= 3) {
            const float sides = P.shape == 1 ? 3.0f : P.shape == 2 ? 5.0f : 6.0f;
            const float seg = 2 * pi / sides, adj = theta + pi / 2;
            // phi is the angle from the middle of the polygon side that the tap faces, at most
            // half a sector either way. The scale below is therefore 1 at a corner and cos(pi /
            // sides) at the middle of a side, 0.5 for the triangle, which pulls the disc in to
            // straight sides.
            const float phi = adj - std::floor(adj / seg) * seg - seg / 2;
            stepR *= std::cos(pi / sides) / std::cos(phi);
        } else if (P.shape == 4) {
            const float hs = std::sin(theta + pi), hc = std::cos(theta + pi);
            // hs is at least -1, so hs + 1.4 can't reach zero. At hs = -1 the factor is 2, twice
            // the circle's reach, and at hs = 1 it is 0.
            stepR *= ((hs * std::sqrt(std::abs(hc))) / (hs + 1.4f) - 2 * hs + 2) * 0.5f;
        }
        float ox = std::cos(theta) * stepR, oy = std::sin(theta) * stepR;
        const float d = ox * dx + oy * dy;
        // Only the part of the offset along the line to the layer's centre shrinks. At the middle
        // of an edge dist is 0.5 and deform equals cateye; at a corner it is about 1.41 times
        // that.
        ox -= dx * d * deform;
        oy -= dy * d * deform;
        // Offsets are fractions of the width; this makes the vertical one a fraction of the
        // height, so the shape keeps its proportions in pixels. It has to follow the cat-eye step,
        // which works on the unscaled offset.
        oy *= P.width / P.height;
        const float tx = P.originX + (u + ox) * P.width - 0.5f, ty = P.originY + (1 - (v + oy)) * P.height - 0.5f;
        const int bx = int(std::floor(tx)), by = int(std::floor(ty));
        const float ax = tx - bx, ay = ty - by;
        const Float4 s = (texel(bx, by) * (1 - ax) + texel(bx + 1, by) * ax) * (1 - ay) +
                         (texel(bx, by + 1) * (1 - ax) + texel(bx + 1, by + 1) * ax) * ay;
        const float ring = 1 + P.ringStrength * std::pow(normR, P.ringEdge);
        const float c[3] = {s.x, s.y, s.z};
        for (int k = 0; k < 3; ++k) {
            const float rgb = s.w > 0.00001f ? enc(c[k] / s.w) : 0;
            // Each channel has its own weight. The floor of 0.0001 lets black taps count, so a
            // black area still has something to divide by, and the factor s.w keeps transparent
            // taps from darkening the colour.
            const float w = std::clamp(std::pow(rgb, P.highlights) * ring, 0.0001f, 1000.0f) * s.w;
            acc[k] += rgb * w;
            div[k] += w;
        }
        // Alpha is weighted by the ring alone, so bright taps don't pull the coverage towards
        // themselves.
        accA += s.w * ring;
        divA += ring;
    }
    const float alpha = std::clamp(float(accA / std::max(divA, 0.0001)), 0.0f, 1.0f);
    return {dec(float(acc[0] / std::max(div[0], 0.0001))) * alpha,
            dec(float(acc[1] / std::max(div[1], 0.0001))) * alpha,
            dec(float(acc[2] / std::max(div[2], 0.0001))) * alpha, alpha};
}

TEST(LensBlur, MatchesThePlainGather) {
    // The picture is 3 texels larger than the 24 x 16 layer on each side, so the two corner pixels
    // checked below lie outside the layer and exercise reads beyond it in both edge modes.
    const Picture src = testing::noisePicture(30, 22, 29);
    auto fx = makeLensBlur(testContext());
    const struct {
        const char* label;
        std::int64_t shape;
        bool mirror;
        double catEye, ring;
    } cases[] = {{"circle", 0, true, 0, 0},
                 {"triangle, cat eye", 1, true, 0.7, 0},
                 {"pentagon, ring", 2, false, 0, 2},
                 {"hexagon", 3, false, 0.3, 0.5},
                 {"heart", 4, true, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const core::SceneEffect e = sceneEffect({{"lensBlur.strength", 12.0},
                                                 {"lensBlur.samples", 7.0},
                                                 {"lensBlur.shape", c.shape},
                                                 {"lensBlur.repeatEdgePixels", c.mirror},
                                                 {"lensBlur.catEye", c.catEye},
                                                 {"lensBlur.ringStrength", c.ring},
                                                 {"lensBlur.highlights", 3.0}},
                                                24, 16);
        const Picture got = runEffect(*fx, e, uploadPicture(src));
        const LensBlurParams p = lensBlurRecord(e, 1, 30, 22, false);
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{14, 10}, std::pair{29, 21}, std::pair{5, 17}}) {
            SCOPED_TRACE(x * 100 + y);
            testing::expectNear(got.at(x, y), referenceLens(p, src, x, y), 2e-4f);
        }
    }
}

TEST(LensBlur, RecordReadsAndClampsItsParams) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, core::Value>> params;
        int samples, shape;
        float radius;
    };
    // Samples are rounded and held to 1 .. 200, and a shape past 4 becomes the heart. A value of
    // the wrong type counts as missing, although a floating 2.0 is accepted as a shape.
    const Case cases[] = {
        {"fallbacks", {}, 50, 0, 0.5f},
        {"few samples", {{"lensBlur.samples", 0.4}}, 1, 0, 0.5f},
        {"too many samples", {{"lensBlur.samples", 500.0}}, 200, 0, 0.5f},
        {"samples rounded", {{"lensBlur.samples", 2.5}}, 3, 0, 0.5f},
        {"shape beyond the heart", {{"lensBlur.shape", std::int64_t{9}}}, 50, 4, 0.5f},
        {"shape as a number", {{"lensBlur.shape", 2.0}}, 50, 2, 0.5f},
        {"strength clamped", {{"lensBlur.strength", 300.0}}, 50, 0, 100},
        {"strength of another type is absent", {{"lensBlur.strength", true}}, 50, 0, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const LensBlurParams p = lensBlurRecord(sceneEffect(c.params, 200, 100), 1, 400, 300, false);
        EXPECT_EQ(p.samples, c.samples);
        EXPECT_EQ(p.shape, c.shape);
        EXPECT_EQ(p.radius, c.radius);
        EXPECT_EQ(p.mirror, 1);
        EXPECT_EQ(p.width, 200);
        EXPECT_EQ(p.originX, 100);
        EXPECT_EQ(p.originY, 100);
    }
}

TEST(LensBlur, PaddingGrowsWithStrengthWithoutRepeatedEdges) {
    auto fx = makeLensBlur(testContext());
    // Mirrored taps fold back into the layer, so no margin is needed, whether mirroring is the
    // default or set explicitly.
    EXPECT_EQ(fx->padding(sceneEffect({{"lensBlur.strength", 10.0}}, 1000, 500), 1), 0);
    EXPECT_EQ(
        fx->padding(sceneEffect({{"lensBlur.strength", 10.0}, {"lensBlur.repeatEdgePixels", true}}, 1000, 500), 1), 0);
    const auto off = [](std::vector<std::pair<std::string, core::Value>> params) {
        params.emplace_back("lensBlur.repeatEdgePixels", false);
        return sceneEffect(std::move(params), 1000, 500);
    };
    // Strength 10 reaches 10 x 0.02 x 1000 = 200 texels, plus 2 spare. The heart doubles the reach
    // to 400, and half scale halves it to 100, with the same 2 added.
    EXPECT_EQ(fx->padding(off({{"lensBlur.strength", 10.0}}), 1), 202);
    EXPECT_EQ(fx->padding(off({{"lensBlur.strength", 10.0}, {"lensBlur.shape", std::int64_t{4}}}), 1), 402);
    EXPECT_EQ(fx->padding(off({{"lensBlur.strength", 10.0}}), 0.5), 102);
}

TEST(LensBlur, ZeroStrengthMaskAndTransparency) {
    const Picture src = testing::noisePicture(32, 24, 23);
    auto fx = makeLensBlur(testContext());
    EXPECT_EQ(maxDifference(runEffect(*fx, sceneEffect({{"lensBlur.strength", 0.0}}, 32, 24), uploadPicture(src)), src),
              0.0f);
    // A mask black on the left half keeps the left half sharp.
    const gpu::Texture mask = testing::filledTexture(32, 24, [](int x, int) {
        return x < 16 ? Float4{0, 0, 0, 1} : Float4{1, 1, 1, 1};
    });
    const Picture masked = runEffect(*fx, sceneEffect({{"lensBlur.strength", 5.0}, {"lensBlur.samples", 4.0}}, 32, 24),
                                     uploadPicture(src), {{"lensBlur.mask", mask}});
    EXPECT_EQ(masked.at(3, 5), src.at(3, 5));
    EXPECT_NE(masked.at(25, 5), src.at(25, 5));
    const gpu::Texture clear = gpu::createWorkTexture(testContext(), 32, 24, "clear");
    const Picture none =
        runEffect(*fx, sceneEffect({{"lensBlur.strength", 5.0}, {"lensBlur.samples", 4.0}}, 32, 24), clear);
    // With no alpha every colour weight is 0, so an unguarded division would give NaN here; the
    // result has to be plain zeros.
    EXPECT_EQ(maxDifference(none, Picture(32, 24)), 0.0f);
}

TEST(LensBlur, EdgesMirrorOrFade) {
    const gpu::Texture grey = testing::filledTexture(40, 30, [](int, int) { return Float4{0.3f, 0.3f, 0.3f, 1}; });
    auto fx = makeLensBlur(testContext());
    for (const bool mirror : {true, false}) {
        SCOPED_TRACE(mirror);
        for (const std::int64_t shape : {0, 1, 2, 3, 4}) {
            SCOPED_TRACE(shape);
            const Picture got = runEffect(*fx,
                                          sceneEffect({{"lensBlur.strength", 10.0},
                                                       {"lensBlur.samples", 5.0},
                                                       {"lensBlur.shape", shape},
                                                       {"lensBlur.repeatEdgePixels", mirror}},
                                                      40, 30),
                                          grey);
            // A flat picture stays flat inside; its colour survives the display
            // weighting whatever the alpha.
            EXPECT_NEAR(got.at(20, 15).w, 1.0f, 1e-5f);
            EXPECT_NEAR(got.at(20, 15).x, 0.3f, 1e-4f);
            // Dividing by alpha recovers the straight colour. It stays 0.3 even where taps fall
            // off the picture, because their zero alpha also zeroes their weight.
            EXPECT_NEAR(got.at(0, 0).x / got.at(0, 0).w, 0.3f, 1e-4f);
            if (mirror) {
                EXPECT_NEAR(got.at(0, 0).w, 1.0f, 1e-5f);
            } else {
                EXPECT_LT(got.at(0, 0).w, 0.9f);
            }
        }
    }
}

// The highlights exponent draws the bokeh towards bright taps.
TEST(LensBlur, HighlightsBloom) {
    const gpu::Texture spot = testing::filledTexture(31, 31, [](int x, int y) {
        return x == 15 && y == 15 ? Float4{1, 1, 1, 1} : Float4{0.05f, 0.05f, 0.05f, 1};
    });
    auto fx = makeLensBlur(testContext());
    const auto near = [&](double highlights) {
        return runEffect(*fx, sceneEffect({{"lensBlur.strength", 15.0}, {"lensBlur.highlights", highlights}}, 31, 31),
                         spot)
            .at(17, 15)
            .x;
    };
    // The background of 0.05 is about 0.25 when display-encoded. With exponent 1 the spot weighs
    // about 4 times as much as a background tap, with exponent 5 about 1000 times.
    EXPECT_GT(near(5), near(1));
}

}  // namespace
}  // namespace oxle::effects
