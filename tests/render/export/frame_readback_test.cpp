#include "render/export/frame_readback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "effects/effects_fixture.h"
#include "gpu/context.h"
#include "gpu/textures.h"

namespace oxle::render {

// Looks at what a readback keeps between frames.
struct FrameReadbackProbe {
    static const gpu::Texture& work(const FrameReadback& r) { return r.work_; }
    static const gpu::Buffer& storage(const FrameReadback& r) { return r.storage_; }
    static const gpu::Buffer& staging(const FrameReadback& r) { return r.staging_; }
    static std::uint64_t storageCapacity(const FrameReadback& r) { return r.storageCapacity_; }
    static std::uint64_t stagingCapacity(const FrameReadback& r) { return r.stagingCapacity_; }
    static void dropKernel(FrameReadback& r) { r.kernel_.pipeline = {}; }
};

namespace {

using Probe = FrameReadbackProbe;

gpu::Context& readbackContext() { return effects::testing::testContext(); }

// The conversion as a plain loop would do it: straight colour from the
// unclamped alpha, clamped and sRGB-encoded, linear alpha, packed unorm.
std::uint32_t referenceUnorm(float v, float scale) {
    const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    return static_cast<std::uint32_t>(std::floor(c * scale + 0.5f));
}

float referenceEncode(float c) {
    c = std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, 1.0f);
    if (c <= 0.0031308f) return 12.92f * c;
    return 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

std::array<std::uint32_t, 4> referencePixel(gpu::Float4 v, float scale) {
    gpu::Float4 c{};
    if (v.w > 0) c = {v.x / v.w, v.y / v.w, v.z / v.w, 0};
    return {referenceUnorm(referenceEncode(c.x), scale), referenceUnorm(referenceEncode(c.y), scale),
            referenceUnorm(referenceEncode(c.z), scale), referenceUnorm(v.w, scale)};
}

gpu::Texture workFrame(int w, int h, const std::vector<gpu::Float4>& texels) {
    gpu::Texture t = gpu::createWorkTexture(readbackContext(), w, h, "test frame");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t.store(x, y, texels[static_cast<std::size_t>(y * w + x)]);
    return t;
}

// Random premultiplied texels with the awkward cases mixed in: alpha 0
// under colour, over-bright and negative channels, alpha above 1 and below 0.
std::vector<gpu::Float4> randomTexels(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> colour(-0.5f, 2.5f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<gpu::Float4> texels(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const float a = i % 7 == 0 ? 0.0f : i % 11 == 0 ? 1.5f : i % 13 == 0 ? -0.25f : unit(rng);
        texels[static_cast<std::size_t>(i)] = {colour(rng) * a, colour(rng) * a, colour(rng), a};
        if (i % 7 == 0) texels[static_cast<std::size_t>(i)].x = 3;  // colour under alpha 0
    }
    return texels;
}

// Reads the texture's image in both depths and checks every value against
// the reference loop over the texels the kernel sees.
void expectMatchesReference(FrameReadback& readback, const gpu::Image& image, const std::string& label) {
    SCOPED_TRACE(label);
    const gpu::Texture& t = image.texture;
    const std::size_t n = std::size_t{t.width()} * t.height();
    std::vector<std::uint8_t> rgba8;
    std::vector<std::uint16_t> rgba16;
    ASSERT_TRUE(readback.read(image, rgba8));
    ASSERT_TRUE(readback.read16(image, rgba16));
    ASSERT_EQ(rgba8.size(), n * 4);
    ASSERT_EQ(rgba16.size(), n * 4);
    // In place, the same bytes, each depth after a read of the other.
    std::vector<std::byte> inPlace8, inPlace16;
    ASSERT_TRUE(readback.readInPlace(image, false, [&](const std::byte* b) { inPlace8.assign(b, b + n * 4); }));
    ASSERT_TRUE(readback.readInPlace(image, true, [&](const std::byte* b) { inPlace16.assign(b, b + n * 8); }));
    EXPECT_EQ(std::memcmp(inPlace8.data(), rgba8.data(), n * 4), 0);
    EXPECT_EQ(std::memcmp(inPlace16.data(), rgba16.data(), n * 8), 0);
    int wrong = 0;
    for (std::uint32_t y = 0; y < t.height(); ++y) {
        for (std::uint32_t x = 0; x < t.width(); ++x) {
            const gpu::Float4 v = t.load(x, y);
            const auto e8 = referencePixel(v, 255), e16 = referencePixel(v, 65535);
            const std::size_t i = (std::size_t{y} * t.width() + x) * 4;
            for (int c = 0; c < 4; ++c) {
                if (rgba8[i + c] != e8[c] || rgba16[i + c] != e16[c]) {
                    if (++wrong < 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << int{rgba8[i + c]}
                                      << " / " << rgba16[i + c] << ", expected " << e8[c] << " / " << e16[c];
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(FrameReadback, ConvertsLikeThePlainLoopInBothDepths) {
    FrameReadback readback(readbackContext());
    for (const auto& [w, h] : {std::pair{37, 23}, std::pair{1, 1}, std::pair{16, 17}}) {
        const gpu::Texture t = workFrame(w, h, randomTexels(w * h, static_cast<unsigned>(w * 131 + h)));
        expectMatchesReference(readback, gpu::wrapAsImage(readbackContext(), t),
                               std::to_string(w) + "x" + std::to_string(h));
    }
    // Half floats read through the same way.
    const int w = 19, h = 9;
    const std::vector<gpu::Float4> texels = randomTexels(w * h, 7);
    gpu::Texture half = gpu::createTexture(readbackContext(), w, h, gpu::TextureFormat::RGBA16Float,
                                           gpu::kWorkTextureUsage, "test half frame");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) half.store(x, y, texels[static_cast<std::size_t>(y * w + x)]);
    expectMatchesReference(readback, gpu::wrapAsImage(readbackContext(), half), "RGBA16Float");
}

TEST(FrameReadback, KnownTexels) {
    struct Case {
        gpu::Float4 texel;
        std::array<int, 4> rgba8;
    };
    const Case cases[] = {
        {{0.25f, 0.25f, 0.25f, 0.5f}, {188, 188, 188, 128}},  // straight 0.5 encodes to 0.7354
        {{0.7f, -3.0f, 9.0f, 0.0f}, {0, 0, 0, 0}},            // nothing shows through alpha 0
        {{4.0f, 4.0f, 4.0f, 1.0f}, {255, 255, 255, 255}},     // over-bright
        {{-1.0f, -0.5f, 0.0f, 1.0f}, {0, 0, 0, 255}},         // negative
        {{2.0f, 1.0f, 0.0f, 2.0f}, {255, 188, 0, 255}},       // alpha above 1 still divides
        {{NAN, 0.5f, 0.5f, 1.0f}, {0, 188, 188, 255}},
    };
    FrameReadback readback(readbackContext());
    for (const Case& c : cases) {
        const gpu::Texture t = workFrame(1, 1, {c.texel});
        std::vector<std::uint8_t> out;
        ASSERT_TRUE(readback.read(gpu::wrapAsImage(readbackContext(), t), out));
        ASSERT_EQ(out.size(), 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[static_cast<std::size_t>(i)], c.rgba8[static_cast<std::size_t>(i)])
                << c.texel.x << "," << c.texel.y << "," << c.texel.z << "," << c.texel.w << " channel " << i;
    }
}

TEST(FrameReadback, StraightSrgbBytesComeBackAsTheyWent) {
    const int w = 13, h = 5;
    gpu::Texture t = gpu::createTexture(readbackContext(), w, h, gpu::TextureFormat::RGBA8Unorm, gpu::kWorkTextureUsage,
                                        "test still");
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<std::uint8_t> in(static_cast<std::size_t>(w * h * 4));
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : byte(rng));
    for (int y = 0; y < h; ++y)
        std::copy_n(in.begin() + y * w * 4, w * 4, t.row<std::uint8_t>(static_cast<std::uint32_t>(y)));
    const gpu::Image image{t, gpu::ColorType::RGBA8888, gpu::srgbColorSpace(), false};
    FrameReadback readback(readbackContext());
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(readback.read(image, out));
    ASSERT_EQ(out.size(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(out[i], in[i], 1) << "byte " << i;
}

// A half-float frame of the given size, drawn into the work texture first.
gpu::Image halfFrame(int w, int h, unsigned seed) {
    const std::vector<gpu::Float4> texels = randomTexels(w * h, seed);
    gpu::Texture half = gpu::createTexture(readbackContext(), w, h, gpu::TextureFormat::RGBA16Float,
                                           gpu::kWorkTextureUsage, "test half frame");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) half.store(x, y, texels[static_cast<std::size_t>(y * w + x)]);
    return gpu::wrapAsImage(readbackContext(), half);
}

TEST(FrameReadback, BuffersGrowInWholeGranulesAndTheWorkTextureFollowsTheFrame) {
    FrameReadback readback(readbackContext());
    std::vector<std::uint8_t> rgba8;
    std::vector<std::uint16_t> rgba16;

    const gpu::Texture tiny = workFrame(1, 1, {{0.5f, 0.5f, 0.5f, 1}});
    ASSERT_TRUE(readback.read16(gpu::wrapAsImage(readbackContext(), tiny), rgba16));
    EXPECT_EQ(Probe::storageCapacity(readback), 256u);
    EXPECT_EQ(Probe::stagingCapacity(readback), 256u);
    EXPECT_EQ(Probe::storage(readback).size(), 256u);
    // A work picture is read as it is, without a copy.
    EXPECT_FALSE(Probe::work(readback));

    const gpu::Texture large = workFrame(61, 33, randomTexels(61 * 33, 5));
    ASSERT_TRUE(readback.read16(gpu::wrapAsImage(readbackContext(), large), rgba16));
    const std::uint64_t grown = (61 * 33 * 8 + 255) / 256 * 256;
    EXPECT_EQ(Probe::storageCapacity(readback), grown);
    EXPECT_EQ(Probe::stagingCapacity(readback), grown);
    const gpu::Buffer storage = Probe::storage(readback), staging = Probe::staging(readback);
    EXPECT_FALSE(Probe::work(readback));

    // Other pictures go through the work texture, made at their size and
    // kept for the next one of that size.
    const gpu::Image halfLarge = halfFrame(61, 33, 8);
    ASSERT_TRUE(readback.read(halfLarge, rgba8));
    const gpu::Texture largeWork = Probe::work(readback);
    EXPECT_EQ(largeWork.label(), "export frame");
    ASSERT_TRUE(readback.read(halfLarge, rgba8));
    EXPECT_TRUE(Probe::work(readback) == largeWork);

    // A smaller frame reuses the buffers and makes a work texture of its size.
    expectMatchesReference(readback, halfFrame(30, 20, 6), "smaller");
    EXPECT_TRUE(Probe::storage(readback) == storage);
    EXPECT_TRUE(Probe::staging(readback) == staging);
    EXPECT_EQ(Probe::storageCapacity(readback), grown);
    EXPECT_FALSE(Probe::work(readback) == largeWork);
    EXPECT_EQ(Probe::work(readback).width(), 30u);
    EXPECT_EQ(Probe::work(readback).height(), 20u);
}

// Every 8-bit code at its threshold and the float patterns around it, at the
// start of each table run and just below it, in long flat stretches and
// alone: the codes the power function gives.
TEST(FrameReadback, CodesAtEveryThresholdAndRunEdgeMatchThePlainLoop) {
    std::vector<float> values;
    for (int k = 1; k < 256; ++k) {
        // The least value of code k, found through the reference curve.
        std::uint32_t lo = 0, hi = std::bit_cast<std::uint32_t>(1.0f);
        while (lo < hi) {
            const std::uint32_t mid = lo + (hi - lo) / 2;
            if (referenceUnorm(referenceEncode(std::bit_cast<float>(mid)), 255) >= std::uint32_t(k)) hi = mid;
            else lo = mid + 1;
        }
        for (int d = -2; d <= 2; ++d) values.push_back(std::bit_cast<float>(lo + std::uint32_t(d)));
    }
    for (std::uint32_t run = 0; run <= (std::bit_cast<std::uint32_t>(1.0f) >> 15); run += 37) {
        values.push_back(std::bit_cast<float>(run << 15));
        if (run > 0) values.push_back(std::bit_cast<float>((run << 15) - 1));
    }
    // Rows of 40 texels: eight with three channels of different values, then
    // 32 of one value (a flat stretch that goes on across workgroups, each row
    // with a value of its own).
    const int w = 40, h = static_cast<int>(values.size());
    std::vector<gpu::Float4> texels;
    for (int y = 0; y < h; ++y) {
        const float v = values[static_cast<std::size_t>(y)];
        const float u = values[static_cast<std::size_t>((y * 7 + 3) % h)];
        for (int x = 0; x < 8; ++x) texels.push_back({v, u, values[static_cast<std::size_t>((y + x) % h)], 1});
        for (int x = 8; x < w; ++x) texels.push_back({v, v, v, 1});
    }
    FrameReadback readback(readbackContext());
    expectMatchesReference(readback, gpu::wrapAsImage(readbackContext(), workFrame(w, h, texels)), "thresholds");
}

TEST(FrameReadback, FailuresTouchNothingElse) {
    FrameReadback readback(readbackContext());
    std::vector<std::uint8_t> out(3, 7);
    std::vector<std::uint16_t> out16(3, 7);
    EXPECT_FALSE(readback.read(gpu::Image{}, out));
    EXPECT_FALSE(readback.read16(gpu::Image{}, out16));
    bool used = false;
    const auto use = [&](const std::byte*) { used = true; };
    EXPECT_FALSE(readback.readInPlace(gpu::Image{}, false, use));
    EXPECT_EQ(out, std::vector<std::uint8_t>(3, 7));
    EXPECT_EQ(out16, std::vector<std::uint16_t>(3, 7));

    // A picture kind the canvas cannot draw fails rather than reading back
    // whatever the work texture held before.
    const gpu::Texture t = workFrame(4, 4, randomTexels(16, 2));
    ASSERT_TRUE(readback.read(gpu::wrapAsImage(readbackContext(), t), out));
    const gpu::Image unreadable{t, gpu::ColorType::R16G16B16A16_unorm, gpu::workColorSpace(), true};
    EXPECT_FALSE(readback.read(unreadable, out));
    EXPECT_FALSE(readback.readInPlace(unreadable, false, use));

    FrameReadback withoutKernel(readbackContext());
    Probe::dropKernel(withoutKernel);
    EXPECT_FALSE(withoutKernel.read(gpu::wrapAsImage(readbackContext(), t), out));
    EXPECT_FALSE(withoutKernel.read16(gpu::wrapAsImage(readbackContext(), t), out16));
    EXPECT_FALSE(withoutKernel.readInPlace(gpu::wrapAsImage(readbackContext(), t), true, use));
    EXPECT_FALSE(used);
    EXPECT_EQ(out.size(), 64u);  // resized all the same
    EXPECT_FALSE(Probe::work(withoutKernel));
    EXPECT_FALSE(Probe::storage(withoutKernel));
    EXPECT_FALSE(Probe::staging(withoutKernel));
    EXPECT_EQ(Probe::storageCapacity(withoutKernel), 0u);
    EXPECT_EQ(Probe::stagingCapacity(withoutKernel), 0u);
}

}  // namespace
}  // namespace oxle::render
