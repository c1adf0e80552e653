/*
 * Converts made-up and decoded YUV frames on a real GPU context and compares the stored texels
 * with values worked out separately. Frames are mostly described with a small builder that turns
 * per-sample functions into planes, converted, and read back as bytes or floats. The derived
 * parameters are checked first against fixed numbers, because the byte-for-byte tests later feed
 * those same parameters into a plain scalar copy of the arithmetic and so would not notice a wrong
 * one. Tests that compare several results keep the earlier images alive, since a texture nobody
 * holds may be written again. The context is shared by the whole suite, while converters are made
 * inside the tests.
 */
#include "render/yuv_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "canvas/image.h"
#include "gpu/texel.h"
#include "media/switches.h"
#include "media/video_reader.h"
#include "media/yuv.h"
#include "support/temp_folder.h"
#include "support/test_movie.h"

namespace oxle::render {
namespace {

// Describes a frame by functions of sample position instead of buffers. Left alone it is a 16 x 16
// limited-range BT.709 frame with chroma halved both ways, black (luma 16) and neutral (chroma
// 128). The defaults are 8-bit codes, so a test that raises the depth and checks colour has to set
// chroma as well.
struct Planes {
    int width = 16, height = 16, shiftW = 1, shiftH = 1, depth = 8, matrix = 709;
    bool fullRange = false;
    // Sample values by position in their plane; A is used when set.
    std::function<int(int x, int y)> y = [](int, int) { return 16; };
    std::function<int(int x, int y)> cb = [](int, int) { return 128; };
    std::function<int(int x, int y)> cr = [](int, int) { return 128; };
    std::function<int(int x, int y)> a;

    // Builds fresh planes on each call and leaves the description untouched, so a test can change
    // one field and call it again to get a frame that differs in that alone.
    media::YuvPlanes make() const {
        media::YuvPlanes p;
        p.width = width;
        p.height = height;
        p.shiftW = shiftW;
        p.shiftH = shiftH;
        p.bitDepth = depth;
        p.matrix = matrix;
        p.fullRange = fullRange;
        // Alpha exists exactly when its function is set. The loop below then fills four planes,
        // otherwise three, so an empty function is never called.
        p.alpha = static_cast<bool>(a);
        // Chroma sizes round up so that an odd last column or row still has a sample: width 5 with
        // shift 1 gives (5 + 1) >> 1 = 3, height 3 gives 2. With shift 0 the size is unchanged.
        const int cw = (width + (1 << shiftW) - 1) >> shiftW, ch = (height + (1 << shiftH) - 1) >> shiftH;
        const std::function<int(int, int)>* fill[4] = {&y, &cb, &cr, &a};
        for (int i = 0; i < (p.alpha ? 4 : 3); ++i) {
            const bool chroma = i == 1 || i == 2;
            const int w = chroma ? cw : width, h = chroma ? ch : height;
            for (int yy = 0; yy < h; ++yy) {
                for (int xx = 0; xx < w; ++xx) {
                    // Chroma functions receive chroma-plane coordinates, not picture coordinates;
                    // the two agree only when both shifts are 0.
                    const int v = (*fill[i])(xx, yy);
                    // Just one of the two sample vectors is filled, picked by depth, and the other
                    // stays empty. The casts do not check the range, so functions must return
                    // values that fit the type, which is why the patterns in the tests end in %
                    // 256.
                    if (depth > 8) {
                        p.planes16[i].push_back(static_cast<std::uint16_t>(v));
                    } else {
                        p.planes8[i].push_back(static_cast<std::uint8_t>(v));
                    }
                }
            }
        }
        return p;
    }
};

std::function<int(int, int)> flat(int v) {
    return [v](int, int) { return v; };
}

class YuvConverterTest : public ::testing::Test {
protected:
    // Makes one context for the whole suite. It is released from its owning pointer into a raw
    // static one, so TearDownTestSuite has to delete it; the message from create is printed if
    // there is no context.
    static void SetUpTestSuite() {
        std::string error;
        context_ = gpu::Context::create(nullptr, &error).release();
        ASSERT_NE(context_, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete context_;
        context_ = nullptr;
    }
    gpu::Context& context() { return *context_; }

    static gpu::Context* context_;
};
gpu::Context* YuvConverterTest::context_ = nullptr;

// The output pixel as 8-bit codes (0..255 of the stored values).
std::array<int, 4> codes(const gpu::Image& image, int x, int y) {
    // A stored byte n loads as n / 255, so multiplying by 255 and rounding gives n back. Values
    // from half-float textures would lose precision here, so the deep tests compare the floats
    // instead.
    const gpu::Float4 v = image.texture.load(x, y);
    return {static_cast<int>(std::lround(v.x * 255)), static_cast<int>(std::lround(v.y * 255)),
            static_cast<int>(std::lround(v.z * 255)), static_cast<int>(std::lround(v.w * 255))};
}

// The limited-range numbers are the 8-bit ones shifted up by the extra bits: at 10 bits 16, 219,
// 128 and 224 times 4 give 64, 876, 512 and 896, and at 12 bits times 16 they give 256, 3504, 2048
// and 3584. In full range the span is the greatest code, such as 1023.
TEST_F(YuvConverterTest, ParametersFollowRangeMatrixAndSubsampling) {
    struct Case {
        const char* name;
        int depth;
        bool fullRange;
        int matrix;
        float ymin, yrange, cmid, crange, amax;
        float kb, kr;
    };
    const Case cases[] = {
        {"8-bit limited BT.709", 8, false, 709, 16, 219, 128, 224, 255, 0.0722f, 0.2126f},
        {"8-bit full BT.601", 8, true, 601, 0, 255, 128, 255, 255, 0.114f, 0.299f},
        {"10-bit limited", 10, false, 709, 64, 876, 512, 896, 1023, 0.0722f, 0.2126f},
        {"10-bit full", 10, true, 709, 0, 1023, 512, 1023, 1023, 0.0722f, 0.2126f},
        {"12-bit BT.2020", 12, false, 2020, 256, 3504, 2048, 3584, 4095, 0.0593f, 0.2627f},
        {"an unknown matrix is BT.709", 8, false, 170, 16, 219, 128, 224, 255, 0.0722f, 0.2126f},
    };
    YuvConverter converter(context());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No samples are filled in: the parameters come from the size, depth, range, matrix and
        // shifts alone.
        media::YuvPlanes planes;
        planes.width = 4;
        planes.height = 4;
        planes.bitDepth = c.depth;
        planes.fullRange = c.fullRange;
        planes.matrix = c.matrix;
        const YuvParams p = converter.parameters(planes);
        EXPECT_EQ(p.ymin, c.ymin);
        EXPECT_EQ(p.yrange, c.yrange);
        EXPECT_EQ(p.cmid, c.cmid);
        EXPECT_EQ(p.crange, c.crange);
        EXPECT_EQ(p.amax, c.amax);
        // The three luma weights sum to 1, so green follows from the other two. Index 0 of a row
        // multiplies luma, 1 Cb and 2 Cr. For BT.709 that gives red 1.5748 Cr, blue 1.8556 Cb, and
        // green about -0.1873 Cb and -0.4681 Cr.
        const float kg = 1 - c.kr - c.kb;
        EXPECT_FLOAT_EQ(p.r[2], 2 * (1 - c.kr));
        EXPECT_FLOAT_EQ(p.g[1], -2 * c.kb * (1 - c.kb) / kg);
        EXPECT_FLOAT_EQ(p.g[2], -2 * c.kr * (1 - c.kr) / kg);
        EXPECT_FLOAT_EQ(p.b[1], 2 * (1 - c.kb));
        EXPECT_EQ(p.r[0], 1);
        EXPECT_EQ(p.r[1], 0);
        EXPECT_EQ(p.b[2], 0);
    }

    // Odd sizes round the chroma plane up; sites only on subsampled axes.
    media::YuvPlanes odd;
    odd.width = 1921;
    odd.height = 1081;
    odd.shiftW = 1;
    odd.shiftH = 0;
    odd.alpha = true;
    const YuvParams p = converter.parameters(odd);
    EXPECT_EQ(p.size[0], 1921u);
    EXPECT_EQ(p.size[1], 1081u);
    // Halved width: (1921 + 1) >> 1 = 961. The vertical shift is 0 here, so the chroma height
    // stays 1081 until the shift is set to 1 below, which gives 541.
    EXPECT_EQ(p.csize[0], 961u);
    EXPECT_EQ(p.csize[1], 1081u);
    EXPECT_EQ(p.sitex, 0.5f);
    EXPECT_EQ(p.sitey, 0.0f);
    EXPECT_EQ(p.alpha, 1u);
    // The test sets neither value on the converter, so these two lines pin its defaults: filter 2,
    // the cubic one, with a coefficient of 0.6.
    EXPECT_EQ(p.upsample, 2u);
    EXPECT_FLOAT_EQ(p.cubicC, 0.6f);
    odd.shiftH = 1;
    EXPECT_EQ(converter.parameters(odd).csize[1], 541u);
}

TEST_F(YuvConverterTest, LimitedRangeBlackAndWhiteAs8BitFrame) {
    YuvConverter converter(context());
    EXPECT_TRUE(converter.valid());
    // Limited range maps 16 to (16 - 16) / 219 = 0 and 235 to (235 - 16) / 219 = 1, hence bytes 0
    // and 255. Chroma stays at its neutral 128, so the three colours are equal.
    for (const auto& [luma, code] : {std::pair{16, 0}, std::pair{235, 255}}) {
        SCOPED_TRACE(luma);
        Planes spec;
        spec.y = flat(luma);
        const gpu::Image image = converter.convert(spec.make());
        ASSERT_TRUE(image);
        EXPECT_EQ(image.texture.format(), gpu::TextureFormat::RGBA8Unorm);
        EXPECT_EQ(image.texture.label(), "video frame");
        EXPECT_EQ(image.colorType, gpu::ColorType::RGBA8888);
        EXPECT_FALSE(image.premultiplied);
        ASSERT_TRUE(image.colorSpace);
        EXPECT_EQ(image.colorSpace->transfer, gpu::ColorSpace::Transfer::Srgb);
        // Opposite corners and an inner pixel: the corners need chroma taps beyond the plane,
        // which must repeat the edge instead of bringing in other values.
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{15, 15}, std::pair{7, 9}}) {
            EXPECT_EQ(codes(image, x, y), (std::array<int, 4>{code, code, code, 255}));
        }
    }
}

TEST_F(YuvConverterTest, DeepFramesGiveHalfFloats) {
    struct Case {
        const char* name;
        bool fullRange;
        int luma;
        float value;
    };
    // The middle value is exact: (502 - 64) / 876 = 438 / 876 = 0.5.
    const Case cases[] = {
        {"limited black", false, 64, 0}, {"limited white", false, 940, 1}, {"limited mid", false, 502, 0.5f},
        {"full black", true, 0, 0},      {"full white", true, 1023, 1},
    };
    YuvConverter converter(context());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Planes spec;
        spec.depth = 10;
        spec.fullRange = c.fullRange;
        spec.y = flat(c.luma);
        // Neutral chroma at 10 bits is 128 * 4 = 512. With the builder's default of 128 the frame
        // would be strongly coloured and the three channels would not match.
        spec.cb = spec.cr = flat(512);
        const gpu::Image image = converter.convert(spec.make());
        ASSERT_TRUE(image);
        EXPECT_EQ(image.texture.format(), gpu::TextureFormat::RGBA16Float);
        EXPECT_EQ(image.colorType, gpu::ColorType::RGBA_F16);
        const gpu::Float4 v = image.texture.load(3, 5);
        // Half floats hold these values only approximately, so colours get a small tolerance.
        // Alpha is exactly 1 because the frame has no alpha plane.
        EXPECT_NEAR(v.x, c.value, 1e-3);
        EXPECT_NEAR(v.y, c.value, 1e-3);
        EXPECT_NEAR(v.z, c.value, 1e-3);
        EXPECT_EQ(v.w, 1);
    }
}

TEST_F(YuvConverterTest, MatrixDecidesTheColour) {
    // Full range so that the expected values are plain formulas.
    const auto expected = [](float kb, float kr) {
        const float y = 100 / 255.0f, u = (90 - 128) / 255.0f, v = (200 - 128) / 255.0f;
        const float kg = 1 - kr - kb;
        const auto code = [](float c) { return static_cast<int>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255)); };
        return std::array<int, 4>{code(y + 2 * (1 - kr) * v),
                                  code(y - 2 * kb * (1 - kb) / kg * u - 2 * kr * (1 - kr) / kg * v),
                                  code(y + 2 * (1 - kb) * u), 255};
    };
    struct Case {
        int matrix;
        std::array<int, 4> rgba;
    };
    const Case cases[] = {{709, expected(0.0722f, 0.2126f)},
                          {2020, expected(0.0593f, 0.2627f)},
                          {601, expected(0.114f, 0.299f)},
                          {170, expected(0.0722f, 0.2126f)}};
    // Guards the test itself: if the chosen colour came out the same under both matrices, the
    // conversions below could not tell them apart.
    EXPECT_NE(cases[0].rgba, cases[1].rgba);
    YuvConverter converter(context());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.matrix);
        Planes spec;
        spec.fullRange = true;
        spec.matrix = c.matrix;
        spec.y = flat(100);
        spec.cb = flat(90);
        spec.cr = flat(200);
        const gpu::Image image = converter.convert(spec.make());
        ASSERT_TRUE(image);
        EXPECT_EQ(codes(image, 4, 4), c.rgba);
    }
}

TEST_F(YuvConverterTest, FullChromaUsesEachSampleUnfiltered) {
    // A chroma checkerboard: any filtering would bleed one pixel into the next.
    Planes spec;
    spec.width = 9;
    spec.height = 7;
    // Without subsampling the chroma planes are as large as the luma plane, so spec.cr can be
    // asked with pixel coordinates in the check below.
    spec.shiftW = spec.shiftH = 0;
    spec.fullRange = true;
    spec.y = flat(128);
    // The two values lie 100 either side of neutral, which drives red to both limits: 128 + 157.5
    // clamps to 255 and 128 - 157.5 to 0.
    spec.cr = [](int x, int y) { return (x + y) % 2 ? 228 : 28; };
    YuvConverter converter(context());
    const gpu::Image image = converter.convert(spec.make());
    ASSERT_TRUE(image);
    const float y = 128 / 255.0f;
    for (int py = 0; py < spec.height; ++py) {
        for (int px = 0; px < spec.width; ++px) {
            const float v = (spec.cr(px, py) - 128) / 255.0f;
            const int red = static_cast<int>(std::lround(std::clamp(y + 2 * (1 - 0.2126f) * v, 0.0f, 1.0f) * 255));
            EXPECT_EQ(codes(image, px, py)[0], red) << px << "," << py;
        }
    }
}

// Each case breaks one property of a frame that is otherwise good. A refusal shows as an image
// that tests false, not as an exception.
TEST_F(YuvConverterTest, RefusesPlanesItCannotConvert) {
    struct Case {
        const char* name;
        std::function<void(media::YuvPlanes&)> spoil;
    };
    // Sizes are checked against the vector that the depth selects. With bitDepth 10 the samples
    // still sit in planes8, so the 16-bit planes are empty; setting alpha without a fourth plane
    // leaves that one empty in the same way.
    const Case cases[] = {
        {"a horizontal shift of 2", [](media::YuvPlanes& p) { p.shiftW = 2; }},
        {"a vertical shift of 2", [](media::YuvPlanes& p) { p.shiftH = 2; }},
        {"no width", [](media::YuvPlanes& p) { p.width = 0; }},
        {"a negative height", [](media::YuvPlanes& p) { p.height = -4; }},
        {"a luma plane one byte short", [](media::YuvPlanes& p) { p.planes8[0].pop_back(); }},
        {"a chroma plane one sample short", [](media::YuvPlanes& p) { p.planes8[2].pop_back(); }},
        {"an alpha plane missing", [](media::YuvPlanes& p) { p.alpha = true; }},
        {"planes of the wrong depth", [](media::YuvPlanes& p) { p.bitDepth = 10; }},
        {"a depth above 16 bits", [](media::YuvPlanes& p) { p.bitDepth = 20; }},
    };
    YuvConverter converter(context());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Planes spec;
        spec.width = 5;
        spec.height = 3;
        media::YuvPlanes planes = spec.make();
        // The untouched frame must convert first, so that the refusal after it can only come from
        // what the case spoiled.
        ASSERT_TRUE(converter.convert(planes));
        c.spoil(planes);
        EXPECT_FALSE(converter.convert(planes));
    }
}

TEST_F(YuvConverterTest, OddSizesReadTheRoundedUpChromaPlane) {
    // The last chroma column and row cover the odd last pixels.
    Planes spec;
    spec.width = 5;
    spec.height = 3;
    spec.fullRange = true;
    spec.y = flat(128);
    // Just the last of the 3 x 2 chroma samples is coloured. If the plane were taken as 2 x 1,
    // rounding down, this sample would never be read and the picture would be grey all over.
    spec.cr = [](int x, int y) { return x == 2 && y == 1 ? 255 : 128; };
    YuvConverter converter(context());
    const media::YuvPlanes planes = spec.make();
    ASSERT_EQ(planes.planes8[1].size(), 6u);
    const gpu::Image image = converter.convert(planes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image.texture.width(), 5u);
    EXPECT_EQ(image.texture.height(), 3u);
    // Pixel (4, 2) lies nearest to the coloured sample, and taps past the edge repeat it, so its
    // red rises well above the grey of (0, 0). The margin of 40 leaves the exact filter weights
    // open.
    EXPECT_GT(codes(image, 4, 2)[0], codes(image, 0, 0)[0] + 40);
}

// A texture handed in takes the picture when nothing else holds it and it
// has the picture's size, format and uses; otherwise it is left as it was.
TEST_F(YuvConverterTest, AHandedInTextureIsWrittenOnlyWhenFreeAndFitting) {
    constexpr std::uint64_t kUsage = gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst |
                                     gpu::TextureUsage::TextureBinding | gpu::TextureUsage::StorageBinding;
    Planes spec;
    spec.fullRange = true;
    spec.y = flat(255);
    YuvConverter converter(context());
    // Keeping this image shows that a conversion does not write over a texture still in use; each
    // case compares its result with it.
    const gpu::Image last = converter.convert(spec.make());  // held here, so not written again
    ASSERT_TRUE(last);
    const auto spare = [&](int w, int h, gpu::TextureFormat format, std::uint64_t usage) {
        return gpu::createTexture(context(), w, h, format, usage, "spare");
    };
    struct Case {
        const char* name;
        gpu::Texture texture;
        bool held;
        bool taken;
    };
    // Not const, because each texture is moved out of its case into the converter. Apart from the
    // first, each case fails one condition: a second holder, the height, the format or the usage.
    Case cases[] = {
        {"free and fitting", spare(16, 16, gpu::TextureFormat::RGBA8Unorm, kUsage), false, true},
        {"held elsewhere", spare(16, 16, gpu::TextureFormat::RGBA8Unorm, kUsage), true, false},
        {"another size", spare(16, 8, gpu::TextureFormat::RGBA8Unorm, kUsage), false, false},
        {"another format", spare(16, 16, gpu::TextureFormat::RGBA32Float, kUsage), false, false},
        {"not for storage", spare(16, 16, gpu::TextureFormat::RGBA8Unorm, gpu::TextureUsage::TextureBinding), false,
         false},
    };
    std::vector<gpu::Image> made;  // each held, so that the next is not written into it
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.texture);
        // Noted before the move, since the case no longer has the texture afterwards. Comparing
        // the address with the result's then tells whether the handed-in memory was used.
        const std::byte* memory = c.texture.data();
        gpu::Texture holder;
        // A second handle to the same texture, alive until the end of the round, is what makes it
        // count as held.
        if (c.held) holder = c.texture;
        const gpu::Image image = converter.convert(spec.make(), std::move(c.texture));
        // A texture that is not taken is no error: the picture is still made, in other memory, and
        // its pixels are checked the same way.
        ASSERT_TRUE(image);
        EXPECT_EQ(image.texture.data() == memory, c.taken);
        EXPECT_FALSE(image.texture == last.texture);
        EXPECT_EQ(codes(image, 3, 3), (std::array<int, 4>{255, 255, 255, 255}));
        made.push_back(image);
    }
}

TEST_F(YuvConverterTest, AlphaPlaneIsKeptStraightAndItsAbsenceIsOpaque) {
    Planes spec;
    spec.shiftW = spec.shiftH = 0;
    spec.fullRange = true;
    spec.y = flat(255);
    // Three alpha levels by column. The colour must stay 255 under all of them; premultiplied
    // output would give 0 in the first column and 128 in the second.
    spec.a = [](int x, int) { return x == 0 ? 0 : x == 1 ? 128 : 255; };
    YuvConverter converter(context());
    const gpu::Image image = converter.convert(spec.make());
    ASSERT_TRUE(image);
    EXPECT_EQ(codes(image, 0, 3), (std::array<int, 4>{255, 255, 255, 0}));
    EXPECT_EQ(codes(image, 1, 3), (std::array<int, 4>{255, 255, 255, 128}));
    EXPECT_EQ(codes(image, 2, 3), (std::array<int, 4>{255, 255, 255, 255}));
    // Emptying the function makes the next frame one without an alpha plane, and its missing alpha
    // has to read as 255 where the frame before had 0.
    spec.a = {};
    const gpu::Image opaque = converter.convert(spec.make());
    ASSERT_TRUE(opaque);
    EXPECT_EQ(codes(opaque, 0, 3)[3], 255);

    // Copied after alpha was emptied, so it is set again. Only alpha is read from this frame: 1024
    // / 4095 is about 0.25. Its chroma keeps the 8-bit defaults, which are not neutral at 12 bits.
    Planes deep = spec;
    deep.depth = 12;
    deep.y = flat(4095);
    deep.a = [](int, int) { return 1024; };
    const gpu::Image deepImage = converter.convert(deep.make());
    ASSERT_TRUE(deepImage);
    EXPECT_NEAR(deepImage.texture.load(5, 5).w, 1024 / 4095.0f, 1e-3);
}

// Opaque 8-bit frames take an eight-wide path; the same frame with an
// opaque alpha plane takes the one-pixel loop. Every byte must agree, on a
// busy picture whose blocks end in part (37 x 21) and for each filter and
// range.
TEST_F(YuvConverterTest, OpaqueRowsEightAtATimeMatchThePixelLoopByteForByte) {
    YuvConverter converter(context());
    for (const bool fullRange : {false, true})
        for (const int matrix : {601, 709}) {
            SCOPED_TRACE(::testing::Message() << "full " << fullRange << " matrix " << matrix);
            Planes spec;
            spec.width = 37;
            spec.height = 21;
            spec.fullRange = fullRange;
            spec.matrix = matrix;
            spec.y = [](int x, int y) { return (x * 37 + y * 91) % 256; };
            spec.cb = [](int x, int y) { return (x * 53 + y * 17 + 40) % 256; };
            spec.cr = [](int x, int y) { return (x * 29 + y * 71 + 200) % 256; };
            const gpu::Image wide = converter.convert(spec.make());
            // Alpha 255 everywhere does not change the picture but gives the frame a fourth plane.
            // The first image is still held in wide, so the second conversion cannot land in the
            // same texture.
            spec.a = flat(255);
            const gpu::Image narrow = converter.convert(spec.make());
            ASSERT_TRUE(wide && narrow);
            int differing = 0;
            for (int y = 0; y < spec.height; ++y)
                differing +=
                    std::memcmp(wide.texture.row<std::uint8_t>(std::uint32_t(y)),
                                narrow.texture.row<std::uint8_t>(std::uint32_t(y)), std::size_t(spec.width) * 4) != 0;
            EXPECT_EQ(differing, 0) << "rows that differ";
        }
}

// The kernel's one-pixel arithmetic, written out plainly: taps and weights
// per axis, chroma filtered across each tap row and then down, the matrix,
// and the device's own rounding to bytes.
struct PlainTaps {
    std::array<std::int64_t, 4> at{};
    std::array<float, 4> weight{};
};

float plainCubic(float x, float c) {
    if (x < 1) return ((12 - 6 * c) * x * x * x + (-18 + 6 * c) * x * x + 6) / 6;
    if (x < 2) return (-6 * c * x * x * x + 30 * c * x * x - 48 * c * x + 24 * c) / 6;
    return 0;
}

PlainTaps plainTaps(std::uint32_t out, std::uint32_t size, std::uint32_t csize, std::uint32_t shift, float site,
                    std::uint32_t upsample, float c) {
    // Maps an output pixel to a position in the chroma plane. With 16 pixels, 8 samples and site
    // 0.5, pixel 0 lies at 0.5 * 0.5 - 0.5 = -0.25 and pixel 1 at 0.25.
    const float pos =
        (static_cast<float>(out) + 1 - site) * (static_cast<float>(csize) / static_cast<float>(size)) - 0.5f;
    const float base = std::floor(pos), f = pos - base;
    PlainTaps t;
    for (int i = 0; i < 4; ++i)
        t.at[std::size_t(i)] = std::clamp<std::int64_t>(std::int64_t(base) - 1 + i, 0, std::int64_t(csize) - 1);
    if (shift == 0) {
        // With no subsampling and site 0 the position is out + 0.5, so base equals out and tap 1
        // is the pixel's own sample.
        t.weight[1] = 1;
    } else if (upsample == 0) {
        // Nearest sample; a position exactly halfway takes the later one.
        t.weight[f >= 0.5f ? 2 : 1] = 1;
    } else if (upsample == 1) {
        // Linear between the two inner taps: position 0.25 gives 0.75 and 0.25.
        t.weight = {0, 1 - f, f, 0};
    } else {
        t.weight = {plainCubic(1 + f, c), plainCubic(f, c), plainCubic(1 - f, c), plainCubic(2 - f, c)};
        const float sum = t.weight[0] + t.weight[1] + t.weight[2] + t.weight[3];
        // The weights already sum to 1 apart from float rounding. The division belongs to the
        // arithmetic being matched, where a last-bit difference can tip a byte.
        for (float& w : t.weight) w /= sum;
    }
    return t;
}

// RGBA8 bytes of an 8-bit frame, row after row.
std::vector<std::uint8_t> plainConversion(const media::YuvPlanes& planes, const YuvParams& p) {
    const int cw = int(p.csize[0]);
    std::vector<std::uint8_t> out(std::size_t(planes.width) * std::size_t(planes.height) * 4);
    for (int y = 0; y < planes.height; ++y) {
        const PlainTaps ty =
            plainTaps(std::uint32_t(y), p.size[1], p.csize[1], p.shift[1], p.sitey, p.upsample, p.cubicC);
        for (int x = 0; x < planes.width; ++x) {
            const PlainTaps tx =
                plainTaps(std::uint32_t(x), p.size[0], p.csize[0], p.shift[0], p.sitex, p.upsample, p.cubicC);
            float u = 0, v = 0;
            for (int a = 0; a < 4; ++a) {
                if (ty.weight[std::size_t(a)] == 0) continue;
                // Each tap row is summed on its own before it is weighted. Float addition depends
                // on its order, so folding both loops into one sum could change the last bit and
                // break the byte match.
                float cu = 0, cv = 0;
                for (int b = 0; b < 4; ++b) {
                    if (tx.weight[std::size_t(b)] == 0) continue;
                    const std::size_t i = std::size_t(ty.at[std::size_t(a)] * cw + tx.at[std::size_t(b)]);
                    cu += tx.weight[std::size_t(b)] * static_cast<float>(planes.planes8[1][i]);
                    cv += tx.weight[std::size_t(b)] * static_cast<float>(planes.planes8[2][i]);
                }
                u += ty.weight[std::size_t(a)] * cu;
                v += ty.weight[std::size_t(a)] * cv;
            }
            const std::size_t at = std::size_t(y) * std::size_t(planes.width) + std::size_t(x);
            const float yn = (static_cast<float>(planes.planes8[0][at]) - p.ymin) / p.yrange;
            const float un = (u - p.cmid) / p.crange, vn = (v - p.cmid) / p.crange;
            const auto dot = [&](const float* row) {
                // Results are clamped before encoding, because saturated chroma easily takes a
                // channel below 0 or above 1.
                return std::clamp(row[0] * yn + row[1] * un + row[2] * vn, 0.0f, 1.0f);
            };
            const float an =
                planes.alpha ? std::clamp(static_cast<float>(planes.planes8[3][at]) / p.amax, 0.0f, 1.0f) : 1.0f;
            // Stored as the device stores a texel.
            gpu::encodeTexel(gpu::TextureFormat::RGBA8Unorm, {dot(p.r), dot(p.g), dot(p.b), an},
                             reinterpret_cast<std::byte*>(out.data() + at * 4));
        }
    }
    return out;
}

// The converter's blocks (chroma filtered across eight columns at a time,
// the taps picked out of one load) give the plain arithmetic's bytes: for
// each filter, both ranges, half and full vertical chroma, with and without
// alpha, on busy pictures whose blocks end in part.
TEST_F(YuvConverterTest, BlocksGiveThePlainConversionByteForByte) {
    struct Case {
        int width, height, shiftH, upsample;
        bool fullRange, alpha;
    };
    // Widths 37, 130 and 23 leave 5, 2 and 7 columns after the blocks of eight, while 48, 40, 64
    // and 16 come out even. The filter numbers mean nearest (0), linear (1) and cubic (2).
    const Case cases[] = {{37, 21, 1, 2, false, false}, {48, 33, 1, 2, true, false}, {130, 20, 1, 2, false, true},
                          {37, 21, 1, 1, false, false}, {40, 17, 1, 0, true, false}, {64, 18, 0, 2, false, false},
                          {23, 35, 0, 1, true, true},   {16, 16, 1, 2, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " shiftH " << c.shiftH << " upsample "
                                          << c.upsample << " full " << c.fullRange << " alpha " << c.alpha);
        YuvConverter converter(context());
        // Set before converting and left alone until the parameters are read for the expected
        // bytes, so both sides use the same filter.
        converter.upsample = c.upsample;
        Planes spec;
        spec.width = c.width;
        spec.height = c.height;
        spec.shiftH = c.shiftH;
        spec.fullRange = c.fullRange;
        // The products and small remainders keep rows and columns from being shifted copies of one
        // another, so a tap picked from the wrong place shows up.
        spec.y = [](int x, int y) { return (x * 37 + y * 91 + x * y) % 256; };
        spec.cb = [](int x, int y) { return (x * 53 + y * 17 + 40 + (x * x) % 7) % 256; };
        spec.cr = [](int x, int y) { return (x * 29 + y * 71 + 200 + (y * x) % 11) % 256; };
        if (c.alpha) spec.a = [](int x, int y) { return (x * 13 + y * 7) % 256; };
        const media::YuvPlanes planes = spec.make();
        const gpu::Image image = converter.convert(planes);
        ASSERT_TRUE(image);
        const std::vector<std::uint8_t> expected = plainConversion(planes, converter.parameters(planes));
        int differing = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                differing +=
                    std::memcmp(image.texture.row<std::uint8_t>(std::uint32_t(y)) + x * 4,
                                expected.data() + (std::size_t(y) * std::size_t(c.width) + std::size_t(x)) * 4, 4) != 0;
        EXPECT_EQ(differing, 0) << "pixels that differ";
    }
}

// The standard sRGB decoding curve: linear near black, a power above it.
float srgbToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

TEST_F(YuvConverterTest, CanvasReadsTheFrameAsLinearPremultiplied) {
    struct Case {
        const char* name;
        int depth;
    };
    YuvConverter converter(context());
    for (const Case& c : {Case{"8-bit", 8}, Case{"10-bit", 10}}) {
        SCOPED_TRACE(c.name);
        // Scales 8-bit codes to the depth: at 10 bits luma 200 becomes 800 and neutral chroma 512.
        // The fractions differ slightly (200 / 255 against 800 / 1023), so the expected values are
        // computed per depth.
        const int scale = 1 << (c.depth - 8);
        Planes spec;
        spec.shiftW = spec.shiftH = 0;
        spec.depth = c.depth;
        spec.fullRange = true;
        spec.y = flat(200 * scale);
        spec.cb = spec.cr = flat(128 * scale);
        spec.a = flat(128 * scale);
        const gpu::Image image = converter.convert(spec.make());
        ASSERT_TRUE(image);
        const canvas::Image drawn = canvas::imageOf(image);
        ASSERT_TRUE(drawn);
        const float top = static_cast<float>((1 << c.depth) - 1);
        const float alpha = 128 * scale / top;
        // Decoded first and multiplied by alpha afterwards; the other order gives a different
        // value. At 8 bits 200 / 255 decodes to about 0.578, and times 0.502 that is about 0.290.
        const float linear = srgbToLinear(200 * scale / top) * alpha;
        const gpu::Float4 v = drawn.base.at(3, 3);
        EXPECT_NEAR(v.x, linear, 2e-3);
        EXPECT_NEAR(v.y, linear, 2e-3);
        EXPECT_NEAR(v.z, linear, 2e-3);
        EXPECT_NEAR(v.w, alpha, 2e-3);
    }
}

// Frames from the video reader, converted here and by the CPU path.
TEST_F(YuvConverterTest, MatchesTheCpuConversionOnDecodedFrames) {
    struct Case {
        const char* name;
        AVPixelFormat format;
    };
    const Case cases[] = {{"4:2:0 8-bit", AV_PIX_FMT_YUV420P},
                          {"4:2:2 8-bit", AV_PIX_FMT_YUV422P},
                          {"4:2:0 10-bit", AV_PIX_FMT_YUV420P10LE}};
    // Switched on before any reader is opened; the test depends on frames that arrive as planes,
    // which it asserts below.
    media::setGpuVideoConversion(true);
    const auto dir = testing::processTempFolder("oxle_yuv_converter_test_");
    YuvConverter converter(context());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TestMovie movie;
        movie.width = 96;
        movie.height = 64;
        movie.frames = 4;
        movie.pixelFormat = c.format;
        const std::string path = (dir / (std::string(c.name) + ".mp4")).string();
        std::string error;
        ASSERT_TRUE(testing::writeTestMovie(path, movie, &error)) << error;
        auto reader = media::VideoReader::open(path, &error);
        ASSERT_TRUE(reader) << error;
        media::Image frame;
        ASSERT_TRUE(reader->frameForGpu(2, frame));
        ASSERT_TRUE(frame.planes);
        media::Image cpu;
        // Both conversions start from the same decoded planes, so losses from encoding the movie
        // cannot add to the difference.
        ASSERT_TRUE(media::yuvToRgba(*frame.planes, cpu, &error)) << error;
        const gpu::Image gpuImage = converter.convert(*frame.planes);
        ASSERT_TRUE(gpuImage);
        const bool deep = frame.planes->bitDepth > 8;
        int worst = 0;
        for (int y = 0; y < frame.planes->height; ++y) {
            for (int x = 0; x < frame.planes->width; ++x) {
                const gpu::Float4 v = gpuImage.texture.load(x, y);
                const float got[4] = {v.x, v.y, v.z, v.w};
                for (int i = 0; i < 4; ++i) {
                    const std::size_t at = (static_cast<std::size_t>(y) * frame.planes->width + x) * 4 + i;
                    // Deep frames compare at their own depth.
                    const int want =
                        deep ? static_cast<int>(std::lround(cpu.pixels16[at] / 65535.0 * 1023)) : cpu.pixels[at];
                    const int have = static_cast<int>(std::lround(got[i] * (deep ? 1023 : 255)));
                    worst = std::max(worst, std::abs(want - have));
                }
            }
        }
        // swscale's 16-bit output scales strong chroma about half a percent
        // short of the matrix (a flat 4:4:4 frame shows it too), so deep frames
        // agree to a few codes at their depth; 8-bit frames to one code.
        EXPECT_LE(worst, deep ? 6 : 1);
    }
}

}  // namespace
}  // namespace oxle::render
