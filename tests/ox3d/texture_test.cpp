/*
 * Checks textures from raw bytes to sampled colour: building the mip chain, blending and wrapping
 * in sample(), decoding image files, and the cache that textureFromFile() fills. Small pictures
 * are made in memory by makeTexture() and grey(), or encoded by the test helpers, so expected
 * values can be worked out by hand. Damaged files must fail with a message, and many cases fix its
 * exact text. The cache is shared by the whole process, so the cache tests use temporary paths or
 * keys of their own.
 */
#include "ox3d/texture.h"

#include "ox3d/image_decode.h"

#include "asset_files.h"
#include "base/parallel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace ox3d {
namespace {

using test::TempDir;

// The first level has to be in place before buildMips(), which derives the smaller ones from it.
// rgba holds w * h * 4 bytes, row after row.
Texture makeTexture(int w, int h, const std::vector<uint8_t>& rgba, bool srgb = false) {
    Texture tex;
    tex.srgb = srgb;
    tex.levels.push_back(TexLevel{w, h, rgba});
    tex.buildMips();
    return tex;
}

// The code fills the fourth channel too, so the default gives an alpha of 128 and not an opaque
// picture.
Texture grey(int w, int h, uint8_t code = 128) {
    return makeTexture(w, h, std::vector<uint8_t>(static_cast<size_t>(w * h * 4), code));
}

// The JPEG with its first Huffman table claiming 272 codes.
std::string tooManyCodes(std::string jpg) {
    // FF C4 is the JPEG marker that opens a Huffman table. Two length bytes and one table number
    // follow it, so the sixteen counts of codes per length start at offset 5.
    const size_t dht = jpg.find("\xFF\xC4");
    if (dht == std::string::npos) return jpg;
    // 16 counts of 17 make 272 codes, more than the 256 values a byte can take. The segment's
    // length stays as it was.
    for (size_t i = 0; i < 16; ++i) jpg[dht + 5 + i] = 17;
    return jpg;
}

void textureExpectNear(const vec4& a, const vec4& b, float tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
    EXPECT_NEAR(a.w, b.w, tol);
}

TEST(Texture, MipChainSizes) {
    struct Case {
        int w, h;
        std::vector<std::pair<int, int>> levels;
    };
    // Sides are halved rounding down, but not below 1: 5 x 3 gives 2 x 1, then 1 x 1. A chain goes
    // on until both sides are 1, as 1 x 8 shows.
    const Case cases[] = {
        {5, 3, {{5, 3}, {2, 1}, {1, 1}}},
        {1, 8, {{1, 8}, {1, 4}, {1, 2}, {1, 1}}},
        {1, 1, {{1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const Texture tex = grey(c.w, c.h);
        ASSERT_EQ(tex.levels.size(), c.levels.size());
        for (size_t i = 0; i < c.levels.size(); ++i) {
            EXPECT_EQ(tex.levels[i].width, c.levels[i].first);
            EXPECT_EQ(tex.levels[i].height, c.levels[i].second);
            EXPECT_EQ(tex.levels[i].rgba.size(), static_cast<size_t>(c.levels[i].first * c.levels[i].second * 4));
        }
    }
    // 2^17 texels wide would need 18 levels; the chain stops at 17.
    const Texture wide = grey(1 << 17, 1);
    ASSERT_EQ(wide.levels.size(), 17u);
    // Level 16 is 2^17 / 2^16 = 2 texels wide, so this chain ends before reaching 1 x 1.
    EXPECT_EQ(wide.levels.back().width, 2);
}

TEST(Texture, MipAveragesRoundDownAfterAddingTwo) {
    // Codes 0, 1, 1, 1 in every channel: (3 + 2) / 4 = 1.
    std::vector<uint8_t> rgba;
    for (uint8_t code : {0, 1, 1, 1})
        for (int k = 0; k < 4; ++k) rgba.push_back(code);
    const Texture tex = makeTexture(2, 2, rgba);
    ASSERT_EQ(tex.levels.size(), 2u);
    // Without the added two, 3 / 4 would round down to 0 and dark detail would fade from level to
    // level.
    EXPECT_EQ(tex.levels[1].rgba, (std::vector<uint8_t>{1, 1, 1, 1}));
}

// A plain loop of the halving, the reference for the workers' version.
TexLevel referenceHalve(const TexLevel& s) {
    // An odd side loses its last row or column: from a width of 5 come 2 texels, which read
    // columns 0 to 3.
    TexLevel d{std::max(1, s.width / 2), std::max(1, s.height / 2), {}};
    d.rgba.resize(static_cast<size_t>(d.width * d.height * 4));
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            for (int k = 0; k < 4; ++k) {
                // Starting at 2 rounds to the nearest code. The largest sum is 4 * 255 + 2 = 1022,
                // and 1022 / 4 = 255 still fits a byte.
                int sum = 2;
                // The clamp matters for a side of 1, where 2 * y + 1 would lie outside; the single
                // row is then counted twice.
                for (int yy : {std::min(2 * y, s.height - 1), std::min(2 * y + 1, s.height - 1)})
                    for (int xx : {std::min(2 * x, s.width - 1), std::min(2 * x + 1, s.width - 1)})
                        sum += s.rgba[static_cast<size_t>((yy * s.width + xx) * 4 + k)];
                d.rgba[static_cast<size_t>((y * d.width + x) * 4 + k)] = static_cast<uint8_t>(sum / 4);
            }
    return d;
}

TEST(Texture, ParallelMipsMatchPlainLoop) {
    // A fixed seed gives the same bytes in each run, so a mismatch can be repeated.
    std::mt19937 rng(7);
    std::vector<uint8_t> rgba(static_cast<size_t>(517 * 301 * 4));
    for (uint8_t& b : rgba) b = static_cast<uint8_t>(rng());
    const Texture tex = makeTexture(517, 301, rgba);
    // 517 halves to 258, 129, 64, 32, 16, 8, 4, 2 and 1: ten levels with the first. Odd sides
    // occur at several of them, such as 129 and 75.
    ASSERT_EQ(tex.levels.size(), 10u);
    for (size_t i = 1; i < tex.levels.size(); ++i) {
        SCOPED_TRACE(i);
        // The reference starts from the level actually built before, so a wrong texel is reported
        // at the level where it arose, not in those below.
        EXPECT_EQ(tex.levels[i].rgba, referenceHalve(tex.levels[i - 1]).rgba);
    }
}

TEST(Texture, SamplingLevelsAndAddressing) {
    // Level 0 black, level 1 (and below) white: the lod decides the blend.
    Texture tex = grey(4, 4, 0);
    for (size_t i = 1; i < tex.levels.size(); ++i)
        std::fill(tex.levels[i].rgba.begin(), tex.levels[i].rgba.end(), uint8_t{255});
    struct Case {
        float lod;
        float expected;
    };
    // A lod below 0.01 uses level 0 alone: 0.005 gives exactly 0, not a blend of 0.005. Negative
    // and NaN lods also fall back to level 0, and 99 is held at the last level.
    const Case cases[] = {{-1, 0}, {0.005f, 0}, {0.01f, 0.01f}, {0.5f, 0.5f}, {99, 1}, {std::nanf(""), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lod);
        EXPECT_NEAR(tex.sample(0.3f, 0.6f, c.lod).x, c.expected, 1e-6f);
    }

    std::mt19937 rng(3);
    std::vector<uint8_t> rgba(4 * 3 * 4);
    for (uint8_t& b : rgba) b = static_cast<uint8_t>(rng());
    const Texture noisy = makeTexture(4, 3, rgba);
    // Coordinates repeat with period 1 in both directions, so -0.25 reads the same place as 0.75.
    textureExpectNear(noisy.sample(-0.25f, 0.4f, 0), noisy.sample(0.75f, 0.4f, 0));
    textureExpectNear(noisy.sample(0.1f, -0.25f, 0), noisy.sample(0.1f, 0.75f, 0));
    // Far outside the unit square and not a number: an answer, no fault.
    (void)noisy.sample(1e30f, -1e30f, 0);
    (void)noisy.sample(std::nanf(""), 0.5f, 0);
    // Texel centres give the texel itself.
    EXPECT_NEAR(noisy.sample(0.125f, 0.5f / 3, 0).x, rgba[0] / 255.0f, 1e-6f);

    // A texture without levels samples as opaque white, which leaves a colour multiplied by it
    // unchanged.
    textureExpectNear(Texture{}.sample(0.2f, 0.7f, 3), {1, 1, 1, 1});
}

TEST(Texture, SrgbDecodingAndAlpha) {
    // The colour tables are filled before the first sRGB texture is sampled.
    initColorLUTs();
    const std::vector<uint8_t> white{255, 255, 255, 128};
    const std::vector<uint8_t> black{0, 0, 0, 128};
    for (bool srgb : {true, false}) {
        SCOPED_TRACE(srgb);
        // Black and white are fixed points of the sRGB curve, so both flags must agree here. Alpha
        // is stored linearly and stays 128 / 255 either way.
        textureExpectNear(makeTexture(1, 1, white, srgb).sample(0.5f, 0.5f, 0), {1, 1, 1, 128 / 255.0f});
        textureExpectNear(makeTexture(1, 1, black, srgb).sample(0.5f, 0.5f, 0), {0, 0, 0, 128 / 255.0f});
    }
    const std::vector<uint8_t> mid{128, 128, 128, 128};
    // ((128 / 255 + 0.055) / 1.055) ^ 2.4 = 0.21586, where a linear reading would give 0.50196.
    EXPECT_NEAR(makeTexture(1, 1, mid, true).sample(0.5f, 0.5f, 0).x, 0.2158605f, 1e-6f);
    EXPECT_NEAR(makeTexture(1, 1, mid, true).sample(0.5f, 0.5f, 0).w, 128 / 255.0f, 1e-6f);

    // Input outside 0 to 1 is clamped before it is encoded.
    EXPECT_EQ(linearToSrgb(-1), 0.0f);
    EXPECT_NEAR(linearToSrgb(2), 1.0f, 1e-6f);
    // 0.0031308 is where the straight part of the sRGB curve meets the power part; the straight
    // formula must still hold there.
    EXPECT_FLOAT_EQ(linearToSrgb(0.0031308f), 12.92f * 0.0031308f);
}

TEST(Texture, DecodesFilesAsStoredAndRefusesBrokenOnes) {
    // Top row red, bottom row blue, with partial alpha.
    const std::vector<uint8_t> rgba{255, 0, 0, 255, 255, 0, 0, 200, 0, 0, 255, 255, 0, 0, 255, 10};
    const std::string png = test::pngBytes(2, 2, rgba);
    const auto tex = textureFromMemory(reinterpret_cast<const uint8_t*>(png.data()), png.size(), false);
    ASSERT_TRUE(tex);
    EXPECT_TRUE(tex->hasAlpha);
    EXPECT_NE(tex->id, 0u);
    // The bytes come back in file order, neither flipped nor multiplied by alpha.
    EXPECT_EQ(tex->levels[0].rgba, rgba);
    EXPECT_EQ(tex->levels.size(), 2u);

    std::vector<uint8_t> rgb(32 * 32 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
    const std::string jpg = test::jpgBytes(32, 32, rgb);
    // The undamaged JPEG has to load first; otherwise the broken variants below could be refused
    // for some other reason.
    ASSERT_TRUE(textureFromMemory(reinterpret_cast<const uint8_t*>(jpg.data()), jpg.size(), true));
    // The "no end" case drops the last 12 bytes, the size of PNG's closing chunk: four of length,
    // four of type, four of checksum. The pixel data is then complete, yet the file must still be
    // refused.
    const struct {
        const char* label;
        std::string bytes;
    } broken[] = {
        {"empty", ""},
        {"garbage", std::string(300, 'x')},
        {"truncated", png.substr(0, png.size() / 2)},
        {"no end", png.substr(0, png.size() - 12)},
        {"truncated JPEG", jpg.substr(0, jpg.size() * 2 / 3)},
        {"JPEG table of too many codes", tooManyCodes(jpg)},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.label);
        std::string error;
        EXPECT_FALSE(textureFromMemory(reinterpret_cast<const uint8_t*>(b.bytes.data()), b.bytes.size(), true, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(Texture, HeadersClaimingMorePixelsThanTheFileHoldsAreRefused) {
    // Each header claims a picture far larger than the few bytes after it could
    // encode; the decoder would otherwise fill it with zeros at length.
    const struct {
        const char* label;
        // A string with a zero byte inside needs its length spelled out, as the TGA entry does;
        // built from the bare literal it would end at that zero.
        std::string bytes;
        // Compressed formats share this message. PNM samples are stored raw, so 30000 x 30000 x 3
        // = 2.7 billion bytes are simply missing and the file counts as truncated; that total is
        // also beyond a signed 32-bit integer.
        const char* error = "picture larger than its file";
    } claims[] = {
        {"run-length TGA of 2056 x 20301",
         std::string("\x81\x00\x0a\x08\x08\x30\x08\x08\x08\x08\x08\x08\x08\x08\x4d\x4f\x08\x08\x46\x52\x41\x08\x08",
                     23)},
        {"radiance of 8000 x 8000", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 8000 +X 8000\n\x02\x02"},
        {"PNM of 30000 x 30000", "P6\n30000 30000\n255\n\x01\x02\x03", "truncated file"},
    };
    for (const auto& c : claims) {
        SCOPED_TRACE(c.label);
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
        std::string error;
        DecodedImageF image;
        EXPECT_FALSE(decodeImageFloat(bytes, c.bytes.size(), image, &error));
        EXPECT_EQ(error, c.error);
        // Cleared so that the message left by the first decoder cannot satisfy the check on the
        // second.
        error.clear();
        EXPECT_FALSE(textureFromMemory(bytes, c.bytes.size(), false, &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(Texture, DamagedRadianceRunsAreRefusedNotLoopedOn) {
    // An 8 x 2 run-length Radiance file; the decoder loops for ever on a packet
    // of length zero, and a short file reads as zeros.
    const std::string header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 8\n";
    // A row opens with a four-byte marker holding the width, 8. Each channel follows as one run: a
    // count byte above 128 means count - 128 repeats, so 0x88 is 8 copies of the next byte.
    const std::string row = std::string("\x02\x02\x00\x08", 4) + std::string("\x88\x80\x88\x80\x88\x80\x88\x81");
    // Flat rows carry four plain bytes per pixel: 8 x 2 pixels need 64, and one row needs 32, so
    // 20 bytes cut it short. The zero-length packet is slipped in directly after the second row's
    // marker.
    const struct {
        const char* label;
        std::string bytes;
        const char* reason;  // null: decodes
    } cases[] = {
        {"whole", header + row + row, nullptr},
        {"second row cut short", header + row + row.substr(0, 6), "truncated file"},
        {"packet of length zero", header + row + std::string("\x02\x02\x00\x08\x00", 5) + row.substr(4),
         "damaged run-length data"},
        {"flat second row cut short", header + row + std::string(20, '\x40'), "truncated file"},
        {"flat rows whole", header + std::string(64, '\x40'), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
        // The float and the 8-bit decoder must come to the same verdict with the same message.
        for (bool floats : {true, false}) {
            std::string error;
            DecodedImageF imageF;
            DecodedImage8 image8;
            const bool ok = floats ? decodeImageFloat(bytes, c.bytes.size(), imageF, &error)
                                   : decodeImage8(bytes, c.bytes.size(), image8, &error);
            EXPECT_EQ(ok, c.reason == nullptr) << error;
            if (c.reason) { EXPECT_EQ(error, c.reason); }
        }
    }
}

TEST(Texture, PnmNumbersTooLongForTheDecoderAreRefused) {
    // 11111111111 is beyond 2147483647, the largest 32-bit int. The second header has its
    // oversized number in the place of the largest value, after a comment and an empty line.
    const std::string cases[] = {"P5 11111111111 2 255\n\x01\x02", "P6\n# note\n4 4\n\n99999999999999\n"};
    for (const std::string& c : cases) {
        SCOPED_TRACE(c);
        std::string error;
        DecodedImageF image;
        EXPECT_FALSE(decodeImageFloat(reinterpret_cast<const unsigned char*>(c.data()), c.size(), image, &error));
        EXPECT_EQ(error, "damaged header");
    }
    // The counterpart to the refused headers: an ordinary comment and short numbers must still
    // pass the check.
    const std::string fine = "P5\n# a comment\n2 1\n255\n\x10\x20";
    DecodedImage8 image;
    std::string error;
    ASSERT_TRUE(decodeImage8(reinterpret_cast<const unsigned char*>(fine.data()), fine.size(), image, &error)) << error;
    EXPECT_EQ(image.width, 2);

    // 16-bit samples, which the decoder's own 16-bit path would read past
    // its buffer: read by our reader, the first sample above the largest
    // value counting as the largest.
    const std::string wide("\x50\x35\x20\x31\x0c\x32\x0c\x0d\x31\x31\x31\x31\x31\x2e\x31\x31\x29\x71", 18);
    ASSERT_TRUE(decodeImage8(reinterpret_cast<const unsigned char*>(wide.data()), wide.size(), image, &error)) << error;
    EXPECT_EQ(image.width, 1);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.rgba.get()[0], 255);
    // Pixels take four bytes, so index 4 is the second one: 0x2971 is 10609, and 10609 * 255 /
    // 11111 = 243.48 rounds to 243.
    EXPECT_EQ(image.rgba.get()[4], 243);  // 0x2971 of 11111
    // Samples cut short.
    const std::string cut = "P5\n4 4\n255\n\x01\x02\x03";
    EXPECT_FALSE(decodeImage8(reinterpret_cast<const unsigned char*>(cut.data()), cut.size(), image, &error));
    EXPECT_EQ(error, "truncated file");
}

// Binary PNM files of 16-bit samples, grey and RGB, as textures and as
// linear floats: each sample a fraction of the file's largest value.
TEST(Texture, SixteenBitPnmFilesAreReadAgainstTheirLargestValue) {
    // PNM stores 16-bit samples with the high byte first, whatever the machine's own order: 257
    // becomes 01 01.
    const auto pnm = [](const std::string& header, std::initializer_list<unsigned> samples) {
        std::string bytes = header;
        for (const unsigned v : samples) {
            bytes.push_back(static_cast<char>(v >> 8));
            bytes.push_back(static_cast<char>(v & 0xff));
        }
        return bytes;
    };
    const auto data = [](const std::string& b) { return reinterpret_cast<const unsigned char*>(b.data()); };
    std::string error;

    const std::string rgb = pnm("P6\n2 1\n65535\n", {65535, 0, 32768, 257, 514, 1000});
    const std::shared_ptr<Texture> texture = textureFromMemory(data(rgb), rgb.size(), true, &error);
    ASSERT_TRUE(texture) << error;
    ASSERT_FALSE(texture->levels.empty());
    // Samples are rounded to the nearest code: 32768 / 257 = 127.5 gives 128 and 1000 / 257 = 3.89
    // gives 4. The file has no alpha, so 255 is filled in.
    EXPECT_EQ(texture->levels[0].rgba, (std::vector<uint8_t>{255, 0, 128, 255, 1, 2, 4, 255}));
    EXPECT_FALSE(texture->hasAlpha);

    // 512 * 255 / 1023 = 127.6 gives 128, and 2000, above the largest value, is held at 255. The
    // grey sample is repeated in red, green and blue, while fileChannels still reports the file's
    // one.
    const std::string grey = pnm("P5 2 2 1023\n", {0, 1023, 512, 2000});
    DecodedImage8 image;
    ASSERT_TRUE(decodeImage8(data(grey), grey.size(), image, &error)) << error;
    EXPECT_EQ(image.fileChannels, 1);
    EXPECT_EQ(std::vector<uint8_t>(image.rgba.get(), image.rgba.get() + 16),
              (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 255, 128, 128, 128, 255, 255, 255, 255, 255}));

    const std::string half = pnm("P5 1 1 1000\n", {500});
    DecodedImageF linear;
    ASSERT_TRUE(decodeImageFloat(data(half), half.size(), linear, &error)) << error;
    // For floats the stored fraction is raised to the power 2.2: 500 / 1000 becomes about 0.218.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(linear.rgb.get()[c], std::pow(0.5, 2.2), 1e-6);

    // The size limits come before the length check: the 40000-wide picture is also short of
    // samples, yet it is reported as too large. An RGB picture of 2 x 1 needs six samples, so five
    // are one short.
    const struct {
        const char* label;
        std::string bytes;
        const char* error;
    } refused[] = {
        {"a sample short", pnm("P6 2 1 4095\n", {1, 2, 3, 4, 5}), "truncated file"},
        {"half a sample", pnm("P5 1 1 4095\n", {}) + "\x01", "truncated file"},
        {"largest value beyond 16 bits", pnm("P5 1 1 70000\n", {1}), "damaged header"},
        {"no pixels", pnm("P5 0 4 4095\n", {}), "empty picture"},
        {"wider than the decoder reads", pnm("P5 40000 1 4095\n", {1}), "picture too large"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(decodeImage8(data(c.bytes), c.bytes.size(), image, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(decodeImageFloat(data(c.bytes), c.bytes.size(), linear, &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(TextureCache, FailedLoadStaysCachedAsNull) {
    TempDir dir;
    const std::string path = dir.file("late.png");
    // The file does not exist yet. This failure is stored as a null entry, which is why the second
    // call below still fails after the file has been written.
    EXPECT_FALSE(textureFromFile(path, true));
    test::writeFile(path, test::pngBytes(1, 1, {1, 2, 3, 255}));
    EXPECT_FALSE(textureFromFile(path, true));
    EXPECT_TRUE(textureCacheHas(path + "|s"));
    // The other flag is another key, which loads the file now present.
    EXPECT_TRUE(textureFromFile(path, false));
    // An empty path is refused without leaving a cache entry behind, unlike a missing file.
    EXPECT_FALSE(textureFromFile("", true));
    EXPECT_FALSE(textureCacheHas("|s"));
}

TEST(TextureCache, BothFlagsGiveTwoTextures) {
    TempDir dir;
    const std::string path = dir.file("both.png");
    // The last argument asks for three channels, so the six bytes are two RGB pixels and the
    // loaded texture has no alpha.
    test::writeFile(path, test::pngBytes(2, 1, {200, 100, 50, 10, 20, 30}, 3));
    const auto s = textureFromFile(path, true);
    const auto l = textureFromFile(path, false);
    ASSERT_TRUE(s && l);
    EXPECT_NE(s->id, l->id);
    EXPECT_TRUE(s->srgb);
    EXPECT_FALSE(l->srgb);
    EXPECT_FALSE(s->hasAlpha);
    // A repeated request with the same flag returns the cached object itself, not an equal copy.
    EXPECT_EQ(textureFromFile(path, true), s);
}

TEST(TextureCache, ReleaseSparesCardAndModelKeys) {
    // The test holds a reference to the texture throughout, so the releases below do not depend on
    // the cache being its sole owner.
    auto tex = std::make_shared<const Texture>();
    const char* keys[] = {"oxle:card:1", "model:/m.glb#0|s", "oxle:tube:gradient:5", "/x.png|l"};
    for (const char* key : keys) textureCacheRegister(key, tex);
    {
        // A std::mutex cannot be locked twice by one thread, so the lock ends with this block,
        // before the cache functions are called again.
        std::lock_guard<std::mutex> lock(g_texMutex);
        for (const char* key : keys) g_texCache.at(key).lastUse = 5;
    }
    // An entry last used exactly at t stays.
    EXPECT_EQ(textureCacheReleaseUnusedSince(5), 0u);
    EXPECT_TRUE(textureCacheHas("/x.png|l"));
    // A time ahead of the clock makes entries of other tests count as unused too, hence at least 2
    // and not exactly 2.
    EXPECT_GE(textureCacheReleaseUnusedSince(cacheClock() + 10), 2u);
    EXPECT_TRUE(textureCacheGet("oxle:card:1"));
    EXPECT_TRUE(textureCacheGet("model:/m.glb#0|s"));
    EXPECT_FALSE(textureCacheHas("oxle:tube:gradient:5"));
    EXPECT_FALSE(textureCacheHas("/x.png|l"));
    // The two spared entries survive a release, so the test erases them by hand to keep them out
    // of later tests.
    textureCacheErase("oxle:card:1");
    EXPECT_FALSE(textureCacheHas("oxle:card:1"));
    textureCacheErase("model:/m.glb#0|s");
}

TEST(TextureCache, ConcurrentLoadsOfOneFile) {
    TempDir dir;
    const std::string path = dir.file("shared.png");
    test::writeFile(path, test::pngBytes(64, 64, std::vector<uint8_t>(64 * 64 * 4, 90)));
    std::vector<std::shared_ptr<const Texture>> got(8);
    // Each index writes its own slot of got, which is sized beforehand, so the results need no
    // lock. What is tested is that each caller gets a complete texture, not that they share one
    // object.
    oxle::base::parallelFor({0, 8}, 1, [&](oxle::base::IndexRange r) {
        for (int64_t i = r.begin; i < r.end; ++i) got[static_cast<size_t>(i)] = textureFromFile(path, true);
    });
    for (const auto& t : got) {
        ASSERT_TRUE(t);
        EXPECT_EQ(t->levels[0].rgba[0], 90);
    }
}

}  // namespace
}  // namespace ox3d
