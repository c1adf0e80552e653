#include "canvas/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "gpu/context.h"
#include "gpu/textures.h"
#include "test_scene.h"

namespace oxle::canvas {
namespace {

// The sRGB curve written out, independent of the canvas's tables.
double decodeSrgb(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// Bytes of a picture in one format and their float conversion, worked out
// here channel by channel from the format's definition.
struct Picture {
    std::vector<std::byte> bytes;
    ImageView view;
    Bitmap floats;
};

Picture makePicture(PixelFormat format, AlphaType alpha, Transfer transfer, int w, int h, unsigned seed) {
    Picture p;
    const int bpp = bytesPerPixel(format);
    p.bytes.resize(static_cast<std::size_t>(w * h * bpp));
    p.floats = Bitmap(w, h);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_real_distribution<float> unit(0, 1);
    for (int i = 0; i < w * h; ++i) {
        double c[4];
        std::byte* t = p.bytes.data() + static_cast<std::ptrdiff_t>(i) * bpp;
        if (bpp == 4) {
            int v[4] = {byte(rng), byte(rng), byte(rng), byte(rng)};
            if (i % 7 == 0) v[3] = 0;
            if (i % 5 == 0) v[3] = 255;
            if (alpha == AlphaType::Premultiplied)
                for (int k = 0; k < 3; ++k) v[k] = std::min(v[k], v[3]);
            const int r = format == PixelFormat::BGRA8 ? 2 : 0, b = 2 - r;
            t[r] = std::byte(v[0]);
            t[1] = std::byte(v[1]);
            t[b] = std::byte(v[2]);
            t[3] = std::byte(v[3]);
            const double a = v[3] / 255.0;
            for (int k = 0; k < 3; ++k) {
                double e = v[k] / 255.0;
                if (alpha == AlphaType::Premultiplied) e = a > 0 ? e / a : 0;
                c[k] = (transfer == Transfer::Srgb ? decodeSrgb(e) : e) * a;
            }
            c[3] = a;
        } else {
            float v[4] = {unit(rng) * 4, unit(rng), unit(rng), unit(rng)};
            if (alpha == AlphaType::Premultiplied)
                for (int k = 0; k < 3; ++k) v[k] *= v[3];
            std::uint16_t half[4];
            for (int k = 0; k < 4; ++k) {
                half[k] = gpu::floatToHalf(v[k]);
                const double stored = gpu::halfToFloat(half[k]);
                c[k] = stored;
            }
            if (alpha == AlphaType::Straight)
                for (int k = 0; k < 3; ++k) c[k] *= c[3];
            std::memcpy(t, half, sizeof half);
        }
        for (int k = 0; k < 4; ++k) p.floats.pixels[static_cast<std::size_t>(i * 4 + k)] = static_cast<float>(c[k]);
    }
    p.view = {p.bytes.data(), w, h, std::int64_t{w} * bpp, format, alpha, transfer};
    return p;
}

float worstDifference(const Bitmap& a, const Bitmap& b) {
    float worst = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
    return worst;
}

struct FormatCase {
    const char* name;
    PixelFormat format;
    AlphaType alpha;
    Transfer transfer;
};
constexpr FormatCase kFormats[] = {
    {"rgba16f premultiplied", PixelFormat::RGBA16F, AlphaType::Premultiplied, Transfer::Linear},
    {"rgba16f straight", PixelFormat::RGBA16F, AlphaType::Straight, Transfer::Linear},
    {"rgba8 straight srgb", PixelFormat::RGBA8, AlphaType::Straight, Transfer::Srgb},
    {"rgba8 premultiplied srgb", PixelFormat::RGBA8, AlphaType::Premultiplied, Transfer::Srgb},
    {"rgba8 straight linear", PixelFormat::RGBA8, AlphaType::Straight, Transfer::Linear},
    {"bgra8 premultiplied srgb", PixelFormat::BGRA8, AlphaType::Premultiplied, Transfer::Srgb},
    {"bgra8 straight linear", PixelFormat::BGRA8, AlphaType::Straight, Transfer::Linear},
};

// Draws an image through a few transforms and samplings.
void drawSet(Canvas& c, const Image& image) {
    c.drawImage(image, 3, 2, {FilterMode::Nearest});
    c.save();
    c.translate(40, 4);
    c.rotate(17);
    c.scale(1.7, 1.3);
    c.drawImage(image, 0, 0, {FilterMode::Linear});
    c.restore();
    c.drawImageRect(image, {4, 40, 14, 47}, {FilterMode::Linear, MipmapMode::Linear});
    c.drawImageRect(image, {20, 40, 31, 46}, Sampling::anisotropic(8));
}

TEST(CanvasImage, EveryFormatDrawsLikeItsFloatConversion) {
    for (const FormatCase& k : kFormats) {
        SCOPED_TRACE(k.name);
        const Picture p = makePicture(k.format, k.alpha, k.transfer, 23, 17, 7);
        // Texel by texel.
        float worstTexel = 0;
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 23; ++x) {
                const Float4 a = p.view.at(x, y), b = p.floats.view().at(x, y);
                worstTexel = std::max(
                    {worstTexel, std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(a.z - b.z), std::abs(a.w - b.w)});
            }
        EXPECT_LT(worstTexel, 1e-5f);
        // Drawn, fast and reference, against the float picture drawn the same way.
        for (const bool reference : {false, true}) {
            Bitmap direct(80, 60), converted(80, 60);
            {
                Canvas c(pixmapOf(direct), {reference});
                drawSet(c, withMipmaps(p.view));
            }
            {
                Canvas c(pixmapOf(converted), {reference});
                drawSet(c, withMipmaps(p.floats.view()));
            }
            EXPECT_LT(worstDifference(direct, converted), 1.0f / 255);
        }
    }
}

TEST(CanvasImage, DeviceImagesAreReadInPlace) {
    auto context = gpu::Context::create(nullptr, nullptr);
    ASSERT_TRUE(context);
    gpu::Texture t =
        gpu::createTexture(*context, 4, 3, gpu::TextureFormat::BGRA8Unorm, gpu::kWorkTextureUsage, "still");
    auto* bytes = reinterpret_cast<std::uint8_t*>(t.data());
    bytes[0] = 255;  // blue of texel (0, 0)
    bytes[3] = 255;
    Image image = imageOf(gpu::wrapAsImage(*context, t));
    ASSERT_TRUE(image);
    EXPECT_EQ(image.base.pixels, t.data());
    EXPECT_EQ(image.base.format, PixelFormat::BGRA8);
    EXPECT_EQ(image.base.transfer, Transfer::Srgb);
    const Float4 c = image.base.at(0, 0);
    EXPECT_EQ(c.z, 1.0f);
    EXPECT_EQ(c.x, 0.0f);
    // The image holds the texture: dropping every other handle keeps the
    // memory readable.
    t = {};
    EXPECT_EQ(image.base.at(0, 0).z, 1.0f);

    // A straight sRGB still and a half-float picture.
    gpu::Texture half = gpu::createTexture(*context, 2, 2, gpu::TextureFormat::RGBA16Float, 31, "video");
    auto* h = reinterpret_cast<std::uint16_t*>(half.data());
    h[0] = gpu::floatToHalf(0.25f);
    h[3] = gpu::floatToHalf(0.5f);
    const Image deep = imageOf(gpu::wrapAsImage(*context, half));
    EXPECT_EQ(deep.base.format, PixelFormat::RGBA16F);
    EXPECT_EQ(deep.base.at(0, 0), (Float4{0.25f, 0, 0, 0.5f}));
    gpu::Image straight =
        gpu::wrapAsImage(*context, gpu::createTexture(*context, 1, 1, gpu::TextureFormat::RGBA8Unorm, 31, "straight"));
    straight.premultiplied = false;
    EXPECT_EQ(imageOf(straight).base.alpha, AlphaType::Straight);
    EXPECT_FALSE(imageOf(gpu::Image{}));
    gpu::Image wrongType = straight;
    wrongType.colorType = gpu::ColorType::RGBA_F32;  // 16 bytes a texel over an 8-bit texture
    EXPECT_FALSE(imageOf(wrongType));
}

TEST(CanvasImage, SnapshotDrawnOntoItsOwnSurfaceReadsTheOldPixels) {
    Bitmap b(8, 1);
    for (int x = 0; x < 8; ++x) b.pixels[static_cast<std::size_t>(x * 4 + 3)] = 1, b.pixels[x * 4] = x / 8.0f;
    const Bitmap before = b;
    Canvas c(pixmapOf(b));
    Paint src;
    src.blender = modeBlender(BlendMode::Src);
    // Shifted by one pixel: an in-place read would smear the first texel.
    c.drawImage(imageOf(b.view()), 1, 0, {FilterMode::Nearest}, &src);
    for (int x = 1; x < 8; ++x) EXPECT_EQ(b.view().at(x, 0).x, before.view().at(x - 1, 0).x) << x;
}

TEST(CanvasImage, AnisotropicSamplingStaysSharpAcrossAStretchedFootprint) {
    // Rows alternate black and white; the footprint is 8 texels along x and
    // one across.
    Bitmap stripes(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (int k = 0; k < 4; ++k) stripes.row(y)[x * 4 + k] = (y % 2 == 0 || k == 3) ? 1.0f : 0.0f;
    const Image image = withMipmaps(stripes.view());
    const Footprint f{8, 0, 0, 1};
    const Sampling iso{FilterMode::Linear, MipmapMode::Linear};
    const Sampling aniso = Sampling::anisotropic(16);
    for (const double v : {10.5, 11.5}) {
        const float want = static_cast<int>(v) % 2 == 0 ? 1.0f : 0.0f;
        const Float4 a = sampleFootprint(image, aniso, TileMode::Clamp, TileMode::Clamp, 32, v, f);
        const Float4 i = sampleFootprint(image, iso, TileMode::Clamp, TileMode::Clamp, 32, v, f);
        EXPECT_NEAR(a.x, want, 1e-5f) << v;
        EXPECT_NEAR(i.x, 0.5f, 0.01f) << v;  // blurred across the rows
    }
    // A round footprint, and one tap allowed, are isotropic sampling.
    const Footprint round{2, 0, 0, 2};
    EXPECT_EQ(sampleFootprint(image, aniso, TileMode::Clamp, TileMode::Clamp, 20, 20, round),
              sampleImage(image, iso, TileMode::Clamp, TileMode::Clamp, 20, 20, 1));
    Sampling one = aniso;
    one.maxAnisotropy = 1;
    EXPECT_EQ(sampleFootprint(image, one, TileMode::Clamp, TileMode::Clamp, 32, 10.5, f),
              sampleImage(image, iso, TileMode::Clamp, TileMode::Clamp, 32, 10.5, 3));
}

// A long bilinear span along a row gives each sample as the short spans
// that cover it do, bit for bit: the span's places worked out several at a
// time agree with the one-sample steps (offsets and steps that add exactly).
TEST(CanvasImage, LongRowSpansGiveEachSampleAsShortOnesDo) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0, 1);
    Bitmap picture(140, 6);
    for (float& v : picture.pixels) v = u(rng);
    const Image image = imageOf(picture.view());
    const Sampling linear{FilterMode::Linear};
    for (const double step : {1.0, 0.75, 1.25, -0.5}) {
        for (const int n : {64, 61, 7}) {
            SCOPED_TRACE(::testing::Message() << "step " << step << ", " << n << " samples");
            const double u0 = step < 0 ? 100.375 : 3.375, v0 = 2.625;
            std::vector<Float4> whole(static_cast<std::size_t>(n)), parts(static_cast<std::size_t>(n));
            sampleSpan(image, linear, TileMode::Clamp, TileMode::Clamp, u0, v0, step, 0, n, whole.data());
            for (int i = 0; i < n; i += 2)
                sampleSpan(image, linear, TileMode::Clamp, TileMode::Clamp, u0 + step * i, v0, step, 0,
                           std::min(2, n - i), parts.data() + i);
            for (int i = 0; i + 1 < n; ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(whole[static_cast<std::size_t>(i)], parts[static_cast<std::size_t>(i)]);
            }
        }
    }
}

// Straight 8-bit sRGB texels (decoded footage) in `bytes`, and the same
// picture decoded to floats texel by texel.
ImageView straightSrgb8(const std::vector<std::uint8_t>& bytes, int w, int h) {
    return {reinterpret_cast<const std::byte*>(bytes.data()),
            w,
            h,
            std::int64_t{w} * 4,
            PixelFormat::RGBA8,
            AlphaType::Straight,
            Transfer::Srgb};
}

Bitmap decodedCopy(const ImageView& v) {
    Bitmap decoded(v.width, v.height);
    for (int y = 0; y < v.height; ++y)
        for (int x = 0; x < v.width; ++x) {
            const Float4 c = v.at(x, y);
            std::memcpy(decoded.row(y) + 4 * x, &c, sizeof c);
        }
    return decoded;
}

// Spans over straight 8-bit sRGB texels (decoded footage, sampled in place)
// give, bit for bit, the samples of the same picture decoded to floats first:
// transparent, partly and fully opaque texels, odd and even column counts.
TEST(CanvasImage, EightBitSrgbSpansSampleAsTheirDecodedFloatsDo) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> code(0, 255);
    constexpr int kW = 141, kH = 5;
    std::vector<std::uint8_t> bytes(std::size_t(kW) * kH * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int alphaKind = int(i / 4 % 5);
        bytes[i] = std::uint8_t(i % 4 != 3 ? code(rng) : alphaKind == 0 ? 0 : alphaKind == 1 ? 255 : code(rng));
    }
    const ImageView eight = straightSrgb8(bytes, kW, kH);
    const Bitmap decoded = decodedCopy(eight);
    const Image fromEight = imageOf(eight), fromFloats = imageOf(decoded.view());
    const Sampling linear{FilterMode::Linear};
    for (const double step : {1.0, 0.75, 1.25, -0.5}) {
        for (const int n : {64, 61, 7, 2, 3}) {
            SCOPED_TRACE(::testing::Message() << "step " << step << ", " << n << " samples");
            const double u0 = step < 0 ? 100.375 : 3.375, v0 = 2.625;
            std::vector<Float4> a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n));
            sampleSpan(fromEight, linear, TileMode::Clamp, TileMode::Clamp, u0, v0, step, 0, n, a.data());
            sampleSpan(fromFloats, linear, TileMode::Clamp, TileMode::Clamp, u0, v0, step, 0, n, b.data());
            EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(Float4)), 0);
        }
    }
}

// Rows kept for the span below (ReusedRows) give, bit for bit, the spans
// sampled without: going down the rows chunk by chunk as a draw does, with
// counts that change, rows skipped and rows gone back to, a picture changed in
// the same memory between two scopes, and a whole drawn picture.
TEST(CanvasImage, EightBitRowsKeptForTheSpanBelowSampleAsWithout) {
    std::mt19937 rng(19);
    std::uniform_int_distribution<int> code(0, 255);
    constexpr int kW = 300, kH = 40;
    std::vector<std::uint8_t> bytes(std::size_t(kW) * kH * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i % 4 == 3 && i % 7 == 0 ? 255 : code(rng));
    const ImageView eight = straightSrgb8(bytes, kW, kH);
    const Image image = imageOf(eight);
    const Sampling linear{FilterMode::Linear};
    struct Span {
        double u, v, step;
        int n;
    };
    auto sample = [&](const Span& s) {
        std::vector<Float4> out(static_cast<std::size_t>(s.n));
        sampleSpan(image, linear, TileMode::Clamp, TileMode::Clamp, s.u, s.v, s.step, 0, s.n, out.data());
        return out;
    };
    auto same = [](const std::vector<Float4>& a, const std::vector<Float4>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Float4)) == 0;
    };
    // A draw's order: down the rows, each row in chunks of 64 samples.
    std::vector<Span> spans;
    for (const double step : {1.0, 0.75, 1.25}) {
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 220; x += 64)
                spans.push_back({x * step + 1.375, y + 1.625, step, std::min(64, 220 - x)});
    }
    // Then rows skipped, gone back to and taken twice, and rows below with
    // more or fewer samples than the row above.
    const std::pair<int, int> rowsAndCounts[] = {{3, 64}, {5, 64}, {4, 64}, {4, 64}, {9, 64},
                                                 {2, 64}, {3, 64}, {6, 17}, {7, 64}, {8, 17}};
    for (const auto& [y, n] : rowsAndCounts) spans.push_back({40.375, y + 0.875, 1.0, n});
    std::vector<std::vector<Float4>> plain;
    for (const Span& s : spans) plain.push_back(sample(s));
    {
        const ReusedRows reuse;
        for (std::size_t i = 0; i < spans.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "span " << i);
            EXPECT_TRUE(same(sample(spans[i]), plain[i]));
        }
    }

    // A row kept in one scope is not taken in the next: the picture in the
    // same memory may have changed between them.
    const Span upper{10.375, 4.625, 1.0, 64}, lower{10.375, 5.625, 1.0, 64};
    {
        const ReusedRows reuse;
        sample(upper);
    }
    for (int x = 0; x < kW * 4; ++x) bytes[std::size_t(5) * kW * 4 + std::size_t(x)] ^= 0x5a;
    const std::vector<Float4> changed = sample(lower);
    {
        const ReusedRows reuse;
        EXPECT_TRUE(same(sample(lower), changed));
    }

    // Drawn whole at a fractional place and 60 % opacity: the picture of the
    // same texels decoded to floats first. The target is a texel narrower, so
    // that each row ends in a span of odd length.
    const Bitmap decoded = decodedCopy(eight);
    constexpr int kDrawnW = kW - 1;
    Bitmap a(kDrawnW, kH), b(kDrawnW, kH);
    Paint paint;
    paint.color.a = 0.6f;
    Canvas(pixmapOf(a)).drawImage(image, 0.375, 0.625, linear, &paint);
    Canvas(pixmapOf(b)).drawImage(imageOf(decoded.view()), 0.375, 0.625, linear, &paint);
    EXPECT_EQ(std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(float)), 0);
    // Inside the picture's edges, each texel is its sample (in spans of the
    // draw's 64 pixels) times the opacity, as Float4 * float gives it, over
    // transparent black.
    for (int y = 1; y + 1 < kH; ++y) {
        std::vector<Float4> row;
        for (int x = 0; x < kW; x += 64) {
            const std::vector<Float4> part = sample({x + 0.125, y - 0.125, 1.0, std::min(64, kW - x)});
            row.insert(row.end(), part.begin(), part.end());
        }
        for (int x = 1; x < kDrawnW; ++x) {  // the picture runs on past the last column
            const Float4 want = row[std::size_t(x)] * 0.6f;
            ASSERT_EQ(std::memcmp(a.row(y) + 4 * x, &want, sizeof want), 0) << x << ", " << y;
        }
    }
}

TEST(CanvasImage, PictureSceneFastPathsMatchTheReferenceLoops) {
    const std::vector<std::byte> still = testing::sceneImageBytes();
    const ImageView view{still.data(), 32, 32, 32 * 4, PixelFormat::RGBA8, AlphaType::Straight, Transfer::Srgb};
    Bitmap fast(testing::kSceneWidth, testing::kSceneHeight), ref(testing::kSceneWidth, testing::kSceneHeight);
    {
        Canvas c(pixmapOf(fast));
        testing::drawPictureScene(c, view, false);
    }
    {
        Canvas c(pixmapOf(ref), {true});
        testing::drawPictureScene(c, view, false);
    }
    EXPECT_LT(worstDifference(fast, ref), 1e-4f);
}

}  // namespace
}  // namespace oxle::canvas
