/*
 * Covers the glow laid over a rendered picture, the dither noise and the background placed under
 * it. Pictures are flat arrays of four floats a pixel with colour multiplied by alpha; in a glow
 * source the fourth float instead tells which glow group the pixel belongs to. Most tests use even
 * colours, so the expected pixel follows from a line of arithmetic. Work that may be spread over
 * threads is run again under a SerialScope and must match bit for bit.
 */
#include "ox3d/bloom.h"

#include "base/parallel.h"
#include "ox3d/display_transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <vector>

namespace ox3d {
namespace {

TEST(Bloom, PlanLevelsAndWeights) {
    struct Case {
        const char* label;
        int width, height;
        float radius;
        std::vector<int32_t> widths, heights;
        float lastWeight, totalWeight;
    };
    // Each level halves the one before, rounding up: 135 becomes 68. At 1080 rows the count
    // follows log2 of the radius: 64 gives 6 full levels, while 90 gives 6.49, so seven levels
    // with the last at weight 0.49. Small pictures end the chain early, and a radius that is not a
    // number falls back to one level.
    const Case cases[] = {
        {"full HD, radius 64", 1920, 1080, 64, {960, 480, 240, 120, 60, 30}, {540, 270, 135, 68, 34, 17}, 1, 6},
        {"full HD, radius 1", 1920, 1080, 1, {960}, {540}, 1, 1},
        {"full HD, radius 90",
         1920,
         1080,
         90,
         {960, 480, 240, 120, 60, 30, 15},
         {540, 270, 135, 68, 34, 17, 9},
         std::log2(90.0f) - 6,
         std::log2(90.0f)},
        {"too narrow for a pyramid", 2, 100, 64, {1}, {50}, 1, 1},
        {"cut short by the picture", 40, 40, 1000, {20, 10, 5, 3, 2}, {20, 10, 5, 3, 2}, 1, 5},
        {"capped at twelve levels", 100000, 100000, 1e9f, {}, {}, 1, 12},
        {"no radius", 64, 64, std::nanf(""), {32}, {32}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const BloomPlan plan = bloomPlan(c.width, c.height, c.radius);
        // Empty lists mark the case that checks just the number of levels.
        if (!c.widths.empty()) {
            EXPECT_EQ(plan.widths, c.widths);
            EXPECT_EQ(plan.heights, c.heights);
        } else {
            EXPECT_EQ(plan.widths.size(), 12u);
        }
        EXPECT_EQ(plan.levels, static_cast<int32_t>(plan.widths.size()));
        EXPECT_NEAR(plan.lastWeight, c.lastWeight, 1e-5);
        EXPECT_NEAR(plan.totalWeight, c.totalWeight, 1e-5);

        // The two functions must agree exactly, so no tolerance is used here.
        const BloomLevels levels = bloomLevels(c.width, c.height, c.radius);
        EXPECT_EQ(levels.widths, plan.widths);
        EXPECT_EQ(levels.heights, plan.heights);
        EXPECT_EQ(levels.lastWeight, plan.lastWeight);
        EXPECT_EQ(levels.totalWeight, plan.totalWeight);
    }
    EXPECT_NEAR(bloomPlan(1920, 1080, 90).lastWeight, 0.49, 0.005);
}

// A picture of w x h pixels, every pixel c.
std::vector<float> filled(int w, int h, std::array<float, 4> c) {
    std::vector<float> p(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    for (size_t i = 0; i < p.size(); i += 4) std::copy(c.begin(), c.end(), p.begin() + static_cast<std::ptrdiff_t>(i));
    return p;
}

// Rows follow one another without padding. The pointer goes into the vector's own storage, so it
// is valid only until the vector is resized or replaced.
float* at(std::vector<float>& p, int w, int x, int y) { return p.data() + 4 * (static_cast<size_t>(y) * w + x); }

TEST(Bloom, UpSamplingKeepsAConstantLevel) {
    // Three floats a texel, without alpha.
    const std::vector<float> level(5 * 3 * 3, 0.75f);
    // Positions are in the doubled 10 x 6 picture. Its two corners matter most: a filter that read
    // missing neighbours as black would darken them.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{4, 3}, std::pair{9, 5}}) {
        const vec3 v = bloomUp(level, 5, 3, x, y);
        EXPECT_FLOAT_EQ(v.x, 0.75f);
        EXPECT_FLOAT_EQ(v.z, 0.75f);
    }
}

TEST(Bloom, EvenGlowComesOutAtItsStrength) {
    // Every level weight adds the same light, and the plan's total divides
    // it out again: a glow of 0.25 everywhere screens 0.25 * strength over
    // the picture. Radius 190.9 on 64 rows gives four levels, the last at
    // weight 0.5.
    constexpr int w = 64, h = 64;
    // Guards the set-up: a fractional last weight is needed to show that the division uses the
    // weighted total and not the number of levels. The figures fit a radius measured against 1080
    // rows: 190.9 * 64 / 1080 = 11.3, whose log2 is 3.5.
    ASSERT_EQ(bloomPlan(w, h, 190.9f).levels, 4);
    ASSERT_NEAR(bloomPlan(w, h, 190.9f).lastWeight, 0.5f, 0.01f);
    const std::vector<float> source = filled(w, h, {0.25f, 0.25f, 0.25f, 1});
    std::vector<float> clear = filled(w, h, {0, 0, 0, 0});
    const float radii[] = {190.9f};
    const float strengths[] = {2};
    // The source's alpha of 1 puts its pixels in group 0, which has strength 2, so 0.25 * 2 = 0.5
    // arrives everywhere.
    bloomPicture(clear.data(), source.data(), w, h, radii, strengths);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{31, 17}, std::pair{63, 63}}) {
        const float* p = at(clear, w, x, y);
        EXPECT_NEAR(p[0], 0.5f, 1e-5f);
        EXPECT_NEAR(p[2], 0.5f, 1e-5f);
        EXPECT_NEAR(p[3], 0.5f, 1e-5f);  // glow raises the alpha of empty pixels
    }

    // Screened over an opaque grey: 1 - (1 - 0.5)(1 - 0.5).
    std::vector<float> grey = filled(w, h, {0.5f, 0.5f, 0.5f, 1});
    bloomPicture(grey.data(), source.data(), w, h, radii, strengths);
    EXPECT_NEAR(at(grey, w, 20, 20)[0], 0.75f, 1e-5f);
    // Screening an alpha of 1 with anything leaves 1.
    EXPECT_EQ(at(grey, w, 20, 20)[3], 1);
}

TEST(Bloom, SourcePixelsCountForTheirGroupOnly) {
    constexpr int w = 32, h = 32;
    struct Case {
        float tag;
        int litGroup;  // the only group with a strength
        bool glows;
    };
    // The tag is rounded and group g answers to g + 1: 2.4 rounds to 2 and lights group 1, 2.6
    // rounds to 3 and lights group 2. Tag 0 belongs to no group.
    const Case cases[] = {{2.4f, 1, true}, {2.4f, 2, false}, {2.6f, 2, true}, {2.6f, 1, false},
                          {0, 0, false},   {1, 0, true},     {3, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "tag " << c.tag << ", group " << c.litGroup);
        std::vector<float> source = filled(w, h, {0, 0, 0, 0});
        float* s = at(source, w, 16, 16);
        s[0] = s[1] = s[2] = 50;
        s[3] = c.tag;
        std::vector<float> picture = filled(w, h, {0, 0, 0, 0});
        // Equal radii leave the strengths as the one difference between the groups.
        const float radii[] = {20, 20, 20};
        float strengths[] = {0, 0, 0};
        strengths[c.litGroup] = 1;
        bloomPicture(picture.data(), source.data(), w, h, radii, strengths);
        // Looks one pixel away from the source in a picture that starts empty, so light found here
        // can only have come through the blur.
        EXPECT_EQ(at(picture, w, 17, 17)[0] > 0, c.glows);
    }
}

TEST(Bloom, BlackGlowAndNoGroupsLeaveThePicture) {
    constexpr int w = 24, h = 16;
    std::vector<float> picture = filled(w, h, {0.2f, 0.3f, 0.4f, 0.6f});
    const std::vector<float> before = picture;
    const std::vector<float> black = filled(w, h, {0, 0, 0, 1});
    const float radii[] = {40, 80};
    bloomPicture(picture.data(), black.data(), w, h, radii, {});
    // A black glow still goes through the screen formula, so rounding may shift the last bits;
    // hence the tolerance.
    for (size_t i = 0; i < picture.size(); ++i) ASSERT_NEAR(picture[i], before[i], 1e-7f) << i;
    picture = before;
    const std::vector<float> bright = filled(w, h, {1, 1, 1, 1});
    // No groups, no source and a picture one pixel wide are each skipped before a pixel is
    // touched, which is why the comparison after them is exact.
    bloomPicture(picture.data(), bright.data(), w, h, {}, {});
    bloomPicture(picture.data(), nullptr, w, h, radii, {});
    bloomPicture(picture.data(), bright.data(), 1, h, radii, {});
    EXPECT_EQ(picture, before);
}

TEST(Bloom, LinearSourceIsDisplayTransformedFirst) {
    constexpr int w = 32, h = 32;
    RenderSettings settings;
    settings.exposure = 0.5f;
    settings.toneMap = 2;
    settings.encoding = 1;
    const float linear = 3;
    const float shown = displayChannel(linear, 0.5f, 2, 1);
    // Exposure gives 3 * 0.5 = 1.5, the tone curve 1.5 / 2.5 = 0.6, and the encoding raises that
    // to 0.41666666, about 0.808.
    EXPECT_NEAR(shown, std::pow(1.5f / 2.5f, 0.41666666f), 1e-6f);
    const float radii[] = {20};
    std::vector<float> a = filled(w, h, {0, 0, 0, 0}), b = a;
    // The temporary source lives until the end of the full expression, so its pointer holds for
    // the length of the call.
    bloomCPU(a.data(), filled(w, h, {linear, linear, linear, 1}).data(), w, h, radii, {}, &settings);
    bloomCPU(b.data(), filled(w, h, {shown, shown, shown, 1}).data(), w, h, radii, {});
    EXPECT_EQ(a, b);
}

TEST(Bloom, SameResultWithOneThreadAndMany) {
    // Odd sizes, so that the halved levels round up and rows do not divide evenly among threads.
    constexpr int w = 97, h = 61;
    std::vector<float> source = filled(w, h, {0, 0, 0, 0});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* s = at(source, w, x, y);
            s[0] = static_cast<float>((x * 7 + y * 3) % 11) / 5;
            s[1] = static_cast<float>((x + y) % 3);
            // Tags 0, 1 and 2 in blocks: no group, the first and the second all take part.
            s[3] = static_cast<float>((x / 10 + y / 7) % 3);
        }
    const float radii[] = {30, 200};
    const float strengths[] = {1, 0.7f};
    std::vector<float> one = filled(w, h, {0.1f, 0.2f, 0.3f, 0.5f}), many = one;
    {
        // Serial running lasts as long as this object, so the braces end it before the second
        // call.
        oxle::base::SerialScope scope;
        bloomPicture(one.data(), source.data(), w, h, radii, strengths);
    }
    bloomPicture(many.data(), source.data(), w, h, radii, strengths);
    EXPECT_EQ(one, many);
    // Without this, two pictures that were both left alone would also count as equal.
    EXPECT_NE(one, filled(w, h, {0.1f, 0.2f, 0.3f, 0.5f}));
}

// The dither offset of a pixel, computed afresh: the sum of two 24-bit
// hashes over 2^24, minus 1, times alpha and the step.
double expectedDither(int x, int y, double alpha, double amount) {
    // Unsigned arithmetic wraps at 32 bits by definition, and the hash relies on it.
    const auto hash = [](uint32_t s) {
        const uint32_t k = (s ^ (s >> 13)) * 1274126177u;
        // The shifted part has 16 bits, so the result stays below 2^24 and the sum of two, once
        // scaled, lies in 0 to just under 2.
        return (k & 0xFFFFFFu) ^ (k >> 16);
    };
    const uint32_t s1 = static_cast<uint32_t>(y) * 9277u + static_cast<uint32_t>(x) * 1973u;
    const double t = (double(hash(s1)) + double(hash(s1 + 26699u))) / 16777216.0;
    // For pixel (0, 0) the first hash is 0 and the second 11845628, so t = 0.706. With alpha 0.6
    // and amount 4 the offset is 0.6 * 4 / 255 * -0.294 = -0.00277.
    return alpha * amount / 255 * (t - 1);
}

TEST(Bloom, DitherIsTriangularNoiseInsideAlpha) {
    constexpr int w = 64, h = 48;
    std::vector<float> pixels = filled(w, h, {0.3f, 0.3f, 0.3f, 0.6f});
    for (int x = 0; x < w; ++x) at(pixels, w, x, 5)[3] = 0;  // a transparent row
    at(pixels, w, 3, 3)[0] = 0;                              // a channel at 0
    at(pixels, w, 4, 3)[1] = 0.6f;                           // a channel at alpha
    std::vector<float> before = pixels;

    // An amount of zero or less must change nothing at all.
    applyDither(pixels.data(), w, h, 0);
    applyDither(pixels.data(), w, h, -2);
    EXPECT_EQ(pixels, before);

    applyDither(pixels.data(), w, h, 4);
    std::vector<float> again = before;
    {
        oxle::base::SerialScope scope;
        applyDither(again.data(), w, h, 4);
    }
    EXPECT_EQ(pixels, again);  // no random state, the same on every thread
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float* p = at(pixels, w, x, y);
            const float* q = at(before, w, x, y);
            // With alpha 0 there is no room for noise, so the transparent row must come back bit
            // for bit.
            if (y == 5) {
                EXPECT_EQ(std::vector<float>(p, p + 4), std::vector<float>(q, q + 4));
                continue;
            }
            EXPECT_EQ(p[3], q[3]);
            for (int c = 0; c < 3; ++c) {
                // Colour is multiplied by alpha, so it must stay between 0 and alpha. The two
                // pixels set to those limits above would leave the range without a clamp.
                EXPECT_GE(p[c], 0);
                EXPECT_LE(p[c], p[3]);
            }
            // Leaves out the columns of the two edited pixels. Elsewhere 0.3 plus or minus at most
            // 0.0094 stays well inside 0..0.6, so no clamp disturbs the formula.
            if (x != 3 && x != 4) {
                ASSERT_NEAR(p[2] - q[2], expectedDither(x, y, 0.6, 4), 1e-6) << x << "," << y;
                sum += p[2] - q[2];
            }
        }
    // The mean may stray from zero by a tenth of the largest offset, about 0.00094.
    EXPECT_NEAR(sum / (w * h), 0, 0.6 * 4 / 255 * 0.1);  // centred on zero
}

TEST(Bloom, BackgroundGoesUnderThePicture) {
    constexpr int w = 6, h = 4;
    const std::vector<float> one = {0.2f, 0.4f, 0.6f, 1};
    // A 3 x 2 background: texel (i, j) has red i and green j.
    std::vector<float> half;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) half.insert(half.end(), {float(i), float(j), 0, 1});

    RenderOptions options;
    options.background = one.data();
    options.backgroundWidth = options.backgroundHeight = 1;
    std::vector<float> clear = filled(w, h, {0, 0, 0, 0});
    compositeBackground(clear.data(), w, h, options);
    // An empty pixel takes the background's colour and its alpha of 1.
    EXPECT_EQ(clear, filled(w, h, {0.2f, 0.4f, 0.6f, 1}));

    std::vector<float> opaque = filled(w, h, {0.1f, 0.1f, 0.1f, 1});
    compositeBackground(opaque.data(), w, h, options);
    EXPECT_EQ(opaque, filled(w, h, {0.1f, 0.1f, 0.1f, 1}));

    std::vector<float> semi = filled(w, h, {0.25f, 0, 0, 0.5f});
    compositeBackground(semi.data(), w, h, options);
    // The background is weighted by the alpha still free: 0.25 + 0.5 * 0.2 = 0.35 in red and 0 +
    // 0.5 * 0.4 = 0.2 in green.
    EXPECT_FLOAT_EQ(at(semi, w, 2, 2)[0], 0.35f);
    EXPECT_FLOAT_EQ(at(semi, w, 2, 2)[1], 0.2f);
    EXPECT_FLOAT_EQ(at(semi, w, 2, 2)[3], 1);

    options.background = half.data();
    options.backgroundWidth = 3;
    options.backgroundHeight = 2;
    std::vector<float> nearest = filled(w, h, {0, 0, 0, 0});
    compositeBackground(nearest.data(), w, h, options);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The 3 x 2 background is stretched to 6 x 4, so each texel covers 2 x 2 pixels and
            // column 5 reads texel 2. Whole values show that neighbours are not blended.
            EXPECT_EQ(at(nearest, w, x, y)[0], float(x / 2));
            EXPECT_EQ(at(nearest, w, x, y)[1], float(y / 2));
        }

    std::vector<float> untouched = filled(w, h, {0, 0, 0, 0});
    options.backgroundHeight = 0;
    compositeBackground(untouched.data(), w, h, options);
    // The height is made valid again, so the missing pointer alone has to stop the second call.
    options.backgroundHeight = 2;
    options.background = nullptr;
    compositeBackground(untouched.data(), w, h, options);
    EXPECT_EQ(untouched, filled(w, h, {0, 0, 0, 0}));
}

// The dither of a few pixels pinned bit for bit (alpha 0.6, amount 4, from
// 0.3): the hash sums are scaled by the float of bit pattern 0xB3800001, and
// the result is the same on one thread and on many.
TEST(Bloom, DitherOfPinnedPixels) {
    constexpr int w = 64, h = 48;
    struct Pin {
        int x, y;
        uint32_t bits;
    };
    // The first pin is about 0.29723, which is 0.3 with the offset of -0.00277 for pixel (0, 0).
    // Comparing bits catches a change in rounding that the 1e-6 tolerance of the noise test would
    // let through.
    const Pin pins[] = {
        {0, 0, 0x3e982efc}, {1, 0, 0x3e9869c7}, {0, 1, 0x3e966a77}, {37, 11, 0x3e9d5754}, {63, 47, 0x3e966282}};
    for (bool serial : {false, true}) {
        std::vector<float> pixels = filled(w, h, {0.3f, 0.3f, 0.3f, 0.6f});
        if (serial) {
            oxle::base::SerialScope scope;
            applyDither(pixels.data(), w, h, 4);
        } else {
            applyDither(pixels.data(), w, h, 4);
        }
        for (const Pin& p : pins)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(std::bit_cast<uint32_t>(at(pixels, w, p.x, p.y)[c]), p.bits) << p.x << "," << p.y;
    }
}

}  // namespace
}  // namespace ox3d
