#include "effects/display_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "effects/prelude.h"
#include "effects_fixture.h"

namespace oxle::effects {
namespace {

using testing::testContext;

// Texels covering transparent, opaque, HDR, over-opaque and odd values.
gpu::Float4 sample(int x, int y) {
    const float a = std::array{0.0f, 0.25f, 1.0f, 1.5f, 1e-7f}[static_cast<std::size_t>((x + y) % 5)];
    return {0.1f * float(x) - 0.2f, 0.07f * float(y) * 3, 2.5f * a, a};
}

TEST(DisplayConvert, EveryModeMatchesThePlainLoop) {
    gpu::Context& ctx = testContext();
    constexpr int W = 37, H = 21;
    const gpu::Texture src = testing::filledTexture(W, H, sample);
    const DisplayConvert convert(ctx);
    struct Case {
        Display mode;
        bool flip;
        PixelRect keep;
    };
    const Case cases[] = {
        {Display::LinearToDisplayPremultiplied, false, {}},
        {Display::LinearToDisplayStraight, false, {}},
        {Display::DisplayPremultipliedToLinear, false, {}},
        {Display::DisplayStraightToLinear, false, {}},
        {Display::Unchanged, true, {}},
        {Display::LinearToDisplayStraight, true, {3, 4, 10, 5}},
        {Display::Unchanged, false, {30, 18, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode) * 100 + (c.flip ? 10 : 0) + (c.keep.width > 0 ? 1 : 0));
        const gpu::Texture dst = gpu::createWorkTexture(ctx, W, H, "dst");
        gpu::CommandEncoder e = ctx.device().createCommandEncoder();
        convert.encode(e, src, dst, c.mode, c.flip, c.keep);
        ctx.queue().submit(e.finish());
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const int qy = c.flip ? H - 1 - y : y;
                const bool kept = c.keep.width <= 0 || (x >= c.keep.x && x < c.keep.x + c.keep.width &&
                                                        qy >= c.keep.y && qy < c.keep.y + c.keep.height);
                const gpu::Float4 want =
                    kept ? convertTexel(static_cast<std::int32_t>(c.mode), sample(x, qy)) : gpu::Float4{};
                ASSERT_EQ(dst.load(x, y), want) << x << "," << y;
            }
        }
    }
}

bool sameFloat(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Runs of values the vector encodes and decodes take eight at a time,
// mixing the foot, the table, bright HDR past it, infinities and NaN within
// an eight, in float and 8-bit destinations, against convertTexel texel by
// texel.
TEST(DisplayConvert, VectorConversionsMatchThePlainTexelsOnAnyValue) {
    gpu::Context& ctx = testContext();
    constexpr int W = 45, H = 7;
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.5f, 0.002f, -0.3f,  0.0f,    0.0031308f, 0.00313081f, 0.9999f,       1.0f,
                            1.7f, 255.9f, 256.0f, 4000.0f, inf,        -inf,        std::nanf(""), 1e-30f};
    std::mt19937 rng(5);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(values) - 1);
    std::uniform_real_distribution<float> spread(0.0f, 3.0f);
    std::vector<gpu::Float4> texels(std::size_t{W} * H);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        // Mostly in-table eights, with a stray value every so often.
        const auto value = [&] { return i % 5 == 0 ? values[pick(rng)] : spread(rng) * spread(rng); };
        const float a = std::array{0.5f, 1.0f, 1e-7f, 0.9f, 2.0f, std::nanf("")}[i % 6];
        texels[i] = {value() * a, value() * a, value() * a, a};
    }
    const gpu::Texture src = testing::filledTexture(
        W, H, [&](int x, int y) { return texels[static_cast<std::size_t>(y) * W + static_cast<std::size_t>(x)]; });
    const DisplayConvert convert(ctx);
    for (const Display mode : {Display::LinearToDisplayPremultiplied, Display::LinearToDisplayStraight,
                               Display::DisplayPremultipliedToLinear, Display::DisplayStraightToLinear}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const gpu::Texture floats = gpu::createWorkTexture(ctx, W, H, "dst");
        const gpu::Texture bytes =
            gpu::createTexture(ctx, W, H, gpu::TextureFormat::BGRA8Unorm, gpu::TextureUsage::StorageBinding, "bgra");
        gpu::CommandEncoder e = ctx.device().createCommandEncoder();
        convert.encode(e, src, floats, mode, false, {});
        convert.encode(e, src, bytes, mode, false, {});
        ctx.queue().submit(e.finish());
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const gpu::Float4 want =
                    convertTexel(static_cast<std::int32_t>(mode),
                                 texels[static_cast<std::size_t>(y) * W + static_cast<std::size_t>(x)]);
                const gpu::Float4 got = floats.load(x, y);
                ASSERT_TRUE(sameFloat(got.x, want.x) && sameFloat(got.y, want.y) && sameFloat(got.z, want.z) &&
                            sameFloat(got.w, want.w))
                    << x << "," << y;
                std::byte wantBytes[4];
                gpu::encodeTexel(gpu::TextureFormat::BGRA8Unorm, want, wantBytes);
                ASSERT_EQ(std::memcmp(bytes.row<std::byte>(static_cast<std::uint32_t>(y)) + x * 4, wantBytes, 4), 0)
                    << x << "," << y;
            }
        }
    }
}

// n texels (RGBA, four floats each, room for kPlaneStride) for the plane
// runs: whole eights of values the tables cover, or, when odd, a stray value
// every so often: NaN, infinities, negatives, HDR past the tables, the foot,
// alphas above 1, at and below 1e-6 and NaN.
constexpr int kPlaneStride = 48;

std::vector<float> planeRunTexels(std::mt19937& rng, int n, bool odd) {
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.5f,    0.002f, -0.3f,  0.0f,   -0.0f, 0.0031308f, 0.00313081f,  0.04045f,
                            0.9999f, 1.0f,   1.7f,   15.9f,  16.0f, 255.9f,     256.0f,       4000.0f,
                            inf,     -inf,   1e-30f, 3e-38f, 0.25f, 0.75f,      std::nanf("")};
    const float alphas[] = {0.5f, 1.0f, 1e-7f, 1e-6f, 0.9f, 2.0f, 0.0f, -0.5f, std::nanf(""), 0.0625f, inf};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(values) - 1), pickAlpha(0, std::size(alphas) - 1);
    std::uniform_real_distribution<float> spread(0.0f, 3.0f);
    std::vector<float> in(std::size_t{4} * kPlaneStride);
    for (int i = 0; i < n; ++i) {
        const auto value = [&] { return odd && i % 3 == 0 ? values[pick(rng)] : spread(rng) * spread(rng); };
        const float a = odd ? alphas[pickAlpha(rng)] : std::array{0.5f, 1.0f, 0.9f, 0.3f}[i % 4];
        for (int k = 0; k < 3; ++k) in[std::size_t(4 * i + k)] = value() * (std::isfinite(a) ? a : 1.0f);
        in[std::size_t(4 * i + 3)] = a;
    }
    return in;
}

// The same bits, or both not a number.
bool sameBits(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

// The conversions to and from planes give convertRun's texels, bit for bit,
// on any value, in eights and in the tail.
TEST(DisplayConvert, PlaneRunsMatchTheTexelRuns) {
    std::mt19937 rng(11);
    constexpr int kStride = kPlaneStride;
    for (const int n : {45, 8, 3, 0}) {
        for (const bool odd : {false, true}) {
            SCOPED_TRACE(::testing::Message() << n << " texels, odd values " << odd);
            const std::vector<float> in = planeRunTexels(rng, n, odd);
            // Linear to display: the planes hold convertRun's texels.
            std::vector<float> want(in.size()), planes(std::size_t{4} * kStride, -1.0f);
            convertRun(Display::LinearToDisplayPremultiplied, in.data(), want.data(), n);
            encodeRunToPlanes(in.data(), planes.data(), kStride, n);
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < 4; ++k)
                    ASSERT_TRUE(sameBits(planes[std::size_t(k * kStride + i)], want[std::size_t(4 * i + k)]))
                        << "encode texel " << i << " channel " << k;
            // Display to linear, from the same values taken as display texels.
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < 4; ++k) planes[std::size_t(k * kStride + i)] = in[std::size_t(4 * i + k)];
            std::vector<float> got(in.size(), -1.0f);
            convertRun(Display::DisplayPremultipliedToLinear, in.data(), want.data(), n);
            decodeRunFromPlanes(planes.data(), kStride, got.data(), n);
            for (int i = 0; i < 4 * n; ++i)
                ASSERT_TRUE(sameBits(got[std::size_t(i)], want[std::size_t(i)]))
                    << "decode texel " << i / 4 << " channel " << i % 4;
        }
    }
}

// The straight plane runs: the encode gives each channel divided by alpha
// and encoded one value at a time, the decode convertRun's straight texels,
// bit for bit on the same odd values, in eights and in the tail.
TEST(DisplayConvert, StraightPlaneRunsMatchTheValuesOneByOne) {
    std::mt19937 rng(13);
    constexpr int kStride = kPlaneStride;
    for (const int n : {45, 16, 5}) {
        for (const bool odd : {false, true}) {
            SCOPED_TRACE(::testing::Message() << n << " texels, odd values " << odd);
            const std::vector<float> texels = planeRunTexels(rng, n, odd);
            std::vector<float> in(std::size_t{4} * kStride, -1.0f);
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < 4; ++k) in[std::size_t(k * kStride + i)] = texels[std::size_t(4 * i + k)];
            std::vector<float> planes = in;
            encodePlanesToStraight(planes.data(), kStride, n);
            for (int i = 0; i < n; ++i) {
                const float a = in[std::size_t(3 * kStride + i)];
                for (int k = 0; k < 3; ++k) {
                    const float want = a <= 1e-6f ? 0.0f : displayEncode(in[std::size_t(k * kStride + i)] / a);
                    ASSERT_TRUE(sameBits(planes[std::size_t(k * kStride + i)], want))
                        << "encode texel " << i << " channel " << k;
                }
                ASSERT_TRUE(sameBits(planes[std::size_t(3 * kStride + i)], a));
            }
            // The same values taken as straight display texels.
            std::vector<float> want(texels.size()), got(texels.size(), -1.0f);
            convertRun(Display::DisplayStraightToLinear, texels.data(), want.data(), n);
            decodeStraightFromPlanes(in.data(), kStride, got.data(), n);
            for (int i = 0; i < 4 * n; ++i)
                ASSERT_TRUE(sameBits(got[std::size_t(i)], want[std::size_t(i)]))
                    << "decode texel " << i / 4 << " channel " << i % 4;
        }
    }
}

// Into 8-bit BGRA (the viewer's picture) the bytes are those the device
// stores for the converted texels, flipped and cut as asked.
TEST(DisplayConvert, EightBitDestinationsStoreTheConvertedTexels) {
    gpu::Context& ctx = testContext();
    constexpr int W = 37, H = 21;
    const gpu::Texture src = testing::filledTexture(W, H, sample);
    const DisplayConvert convert(ctx);
    for (const Display mode :
         {Display::LinearToDisplayPremultiplied, Display::LinearToDisplayStraight, Display::DisplayStraightToLinear}) {
        for (const bool flip : {false, true}) {
            SCOPED_TRACE(static_cast<int>(mode) * 10 + (flip ? 1 : 0));
            const PixelRect keep = flip ? PixelRect{3, 4, 20, 9} : PixelRect{};
            const gpu::Texture dst = gpu::createTexture(ctx, W - 2, H, gpu::TextureFormat::BGRA8Unorm,
                                                        gpu::TextureUsage::StorageBinding, "bgra");
            gpu::CommandEncoder e = ctx.device().createCommandEncoder();
            convert.encode(e, src, dst, mode, flip, keep);
            ctx.queue().submit(e.finish());
            for (int y = 0; y < H; ++y) {
                for (int x = 0; x < W - 2; ++x) {
                    const int qy = flip ? H - 1 - y : y;
                    const bool kept = keep.width <= 0 || (x >= keep.x && x < keep.x + keep.width && qy >= keep.y &&
                                                          qy < keep.y + keep.height);
                    std::byte want[4];
                    gpu::encodeTexel(
                        gpu::TextureFormat::BGRA8Unorm,
                        kept ? convertTexel(static_cast<std::int32_t>(mode), sample(x, qy)) : gpu::Float4{}, want);
                    ASSERT_EQ(std::memcmp(dst.row<std::byte>(static_cast<std::uint32_t>(y)) + x * 4, want, 4), 0)
                        << x << "," << y;
                }
            }
        }
    }
}

TEST(DisplayConvert, TableEncodeFollowsTheExactCurve) {
    // Every 97th float from the linear foot up past 1, against the exact
    // curve: well inside a hundredth of an 8-bit code value.
    float worst = 0;
    for (std::uint32_t bits = std::bit_cast<std::uint32_t>(0.003f); bits < std::bit_cast<std::uint32_t>(1.5f);
         bits += 97) {
        const float x = std::bit_cast<float>(bits);
        worst = std::max(worst, std::fabs(displayEncode(x) - srgbEncodeHdr(x)));
    }
    EXPECT_LT(worst * 255, 0.01f);
    EXPECT_GT(worst, 0.0f);  // the table is really read
    // HDR values through the table's top (256) and past it, relatively.
    float worstRelative = 0;
    for (std::uint32_t bits = std::bit_cast<std::uint32_t>(1.0f); bits < std::bit_cast<std::uint32_t>(300.0f);
         bits += 997) {
        const float x = std::bit_cast<float>(bits);
        worstRelative = std::max(worstRelative, std::fabs(displayEncode(x) / srgbEncodeHdr(x) - 1));
    }
    EXPECT_LT(worstRelative, 1e-5f);
    EXPECT_GT(worstRelative, 0.0f);
    struct Case {
        float in, want;
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case& c : {Case{0, 0}, Case{-1, 0}, Case{0.002f, 0.002f * 12.92f}, Case{1, 1}, Case{inf, inf}}) {
        SCOPED_TRACE(c.in);
        EXPECT_FLOAT_EQ(displayEncode(c.in), c.want);
    }
    EXPECT_TRUE(std::isnan(displayEncode(std::nanf(""))));
    EXPECT_TRUE(std::isnan(displayEncode(-std::nanf(""))));
}

TEST(DisplayConvert, TableDecodeFollowsTheExactCurve) {
    // Every 97th float from the foot up to 1, against the exact curve:
    // within a 2,000th of an 8-bit code value.
    float worst = 0;
    for (std::uint32_t bits = std::bit_cast<std::uint32_t>(0.03f); bits <= std::bit_cast<std::uint32_t>(1.0f);
         bits += 97) {
        const float x = std::bit_cast<float>(bits);
        worst = std::max(worst, std::fabs(displayDecode(x) - srgbDecode(x)));
    }
    EXPECT_LT(worst, 2e-6f);
    EXPECT_GT(worst, 0.0f);  // the table is really read
    // Relatively, from the foot through the table's top (16) and past it.
    float worstRelative = 0;
    for (std::uint32_t bits = std::bit_cast<std::uint32_t>(0.04f); bits < std::bit_cast<std::uint32_t>(40.0f);
         bits += 997) {
        const float x = std::bit_cast<float>(bits);
        worstRelative = std::max(worstRelative, std::fabs(displayDecode(x) / srgbDecode(x) - 1));
    }
    EXPECT_LT(worstRelative, 1e-5f);
    struct Case {
        float in, want;
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case& c : {Case{0, 0}, Case{-1, 0}, Case{-inf, 0}, Case{0.04f, 0.04f / 12.92f}, Case{1, 1},
                          Case{16, srgbDecode(16.0f)}, Case{inf, inf}}) {
        SCOPED_TRACE(c.in);
        EXPECT_FLOAT_EQ(displayDecode(c.in), c.want);
    }
    EXPECT_TRUE(std::isnan(displayDecode(std::nanf(""))));
    // Encoding and decoding again comes back within the two tables' steps.
    for (const float x : {0.001f, 0.01f, 0.18f, 0.5f, 1.0f, 3.0f, 100.0f}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(displayDecode(displayEncode(x)) / x, 1.0f, 1e-4f);
    }
}

TEST(DisplayConvert, TexelConversions) {
    struct Case {
        int mode;
        gpu::Float4 in, want;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {2, {0.5f, 0.5f, 0.5f, 0}, {}},
        {2, {1.5f, 1.5f, 1.5f, 1.5f}, {1, 1, 1, 1}},
        {2, {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {3, {1, 0, -1, 0.5f}, {0.5f, 0, 0, 0.5f}},
        {1, {0.5f, 0.5f, 0.5f, 0.5f}, {1, 1, 1, 0.5f}},
        {0, {2, 2, 2, 1}, {srgbEncodeHdr(2.0f), srgbEncodeHdr(2.0f), srgbEncodeHdr(2.0f), 1}},  // HDR unclamped
        {1, {1, 1, 1, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        testing::expectNear(convertTexel(c.mode, c.in), c.want);
    }
    EXPECT_EQ(convertTexel(7, {inf, -1, 2, 3}), (gpu::Float4{inf, -1, 2, 3}));  // unknown modes pass through
    EXPECT_EQ(convertTexel(2, {1, 1, 1, std::nanf("")}), gpu::Float4{});
}

}  // namespace
}  // namespace oxle::effects
