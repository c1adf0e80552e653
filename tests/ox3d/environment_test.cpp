/*
 * Runs the environment code on small pictures made in memory or written to temporary folders, and
 * compares the results with values worked out by hand or with a plain evaluation of the same
 * formula. The tests follow the path of the light: a picture is loaded, prefiltered into six
 * levels, looked up by direction and roughness, and cached by its settings. The resource folder
 * and the cache belong to the process, so the tests share them, and the fixture resets both before
 * and after a test. Code that reads the cache directly must hold its mutex, and must let go of it
 * before asking for another environment.
 */
#include "ox3d/environment.h"

#include "asset_files.h"
#include "base/parallel.h"

#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfStringAttribute.h>
#include <half.h>

#include <cmath>
#include <filesystem>
#include <random>

namespace ox3d {
namespace {

using test::TempDir;

void environmentExpectNear(const vec3& a, const vec3& b, float tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

EnvLevel constant(int w, int h, vec3 c) { return EnvLevel{w, h, std::vector<vec3>(static_cast<size_t>(w * h), c)}; }

// Values lie in [0, 2) and rows are stored one after another. A seed gives the same picture on
// each call, and different seeds give pictures that differ nearly everywhere, so a lookup in the
// wrong level shows up as a wrong value.
EnvLevel noise(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(0, 2);
    EnvLevel l{w, h, {}};
    for (int i = 0; i < w * h; ++i) l.pixels.push_back({d(rng), d(rng), d(rng)});
    return l;
}

// Resets the process-wide folder and cache around each test.
class Env : public ::testing::Test {
protected:
    // Resetting beforehand clears what earlier code in the same process may have left; resetting
    // afterwards keeps this test's folder and pictures from later ones. The cache test counts
    // entries, so it depends on starting from none.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        setResourceDir("");
        std::lock_guard<std::mutex> lock(g_envMutex);
        g_envCache.clear();
    }
};

TEST_F(Env, ResourceFolderAndListing) {
    struct Case {
        const char* in;
        const char* stored;
    };
    // A folder is stored with a trailing separator so that names can be appended directly: "/a/b"
    // becomes "/a/b/". One that already ends in a slash or a backslash is kept, and the empty
    // folder stays empty instead of turning into the root "/".
    for (const Case& c : {Case{"", ""}, Case{"/a/b", "/a/b/"}, Case{"/a/", "/a/"}, Case{"c:\\x\\", "c:\\x\\"}}) {
        setResourceDir(c.in);
        EXPECT_EQ(resourceDir(), c.stored);
    }
    EXPECT_EQ(lowerExt("/x.y/Name.HDR"), ".hdr");
    // The extension runs from the last dot of the whole path, even when that dot is in a folder
    // name. The odd result matches no picture type, so it does no harm to callers that compare it
    // with ".hdr" or ".exr".
    EXPECT_EQ(lowerExt("/x.y/name"), ".y/name");
    EXPECT_EQ(lowerExt("name"), "");

    TempDir dir;
    std::filesystem::create_directories(dir.path() / "hdri");
    for (const char* name : {"b.HDR", "A.exr", "a.hdr", "c.png"})
        test::writeFile(dir.file(std::string("hdri/") + name), "x");
    setResourceDir(dir.path().string());
    // The pictures are looked for in the hdri folder below the resource folder and are picked by
    // extension, ignoring case. Their content is not read: the files hold a single "x" and are
    // still listed, while c.png is left out.
    const std::vector<std::string> names = listResourceHDRs();
    ASSERT_EQ(names.size(), 3u);
    // A.exr and a.hdr are equal up to case as far as "a."; ".e" sorts before ".h".
    EXPECT_EQ(names, (std::vector<std::string>{"A.exr", "a.hdr", "b.HDR"}));
    setResourceDir(dir.file("nowhere"));
    EXPECT_TRUE(listResourceHDRs().empty());
}

// The three formats are read from 2 x 2 pictures, then again with the last four bytes missing. A
// failed load must return false, explain itself and leave the caller's picture as it was, because
// callers keep a fallback picture in the same variable.
TEST_F(Env, ReadsPngHdrAndExrAndRefusesTruncatedCopies) {
    TempDir dir;
    const std::vector<float> rgb{0.5f, 1.5f, 4.0f, 0.25f, 0.0f, 2.0f, 1, 1, 1, 8, 0.125f, 0.5f};
    const std::vector<uint8_t> png{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    struct Case {
        const char* name;
        std::string bytes;
        vec3 first;
        float tol;
    };
    // The HDR case gets a wider tolerance because its three channels share one exponent. With 4 as
    // the largest channel the step is 8/256, about 0.031, so rounding may be off by almost 0.016.
    // The upper-case ".EXR" checks that the case of the extension does not matter.
    const Case cases[] = {
        {"p.png", test::pngBytes(2, 2, png), {1, 0, 0}, 1e-6f},
        {"h.hdr", test::hdrBytes(2, 2, rgb), {0.5f, 1.5f, 4}, 0.02f},
        {"e.EXR", test::exrBytes(2, 2, rgb), {0.5f, 1.5f, 4}, 1e-6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        test::writeFile(path, c.bytes);
        EnvLevel level;
        ASSERT_TRUE(loadEnvImage(path, level));
        EXPECT_EQ(level.width, 2);
        EXPECT_EQ(level.height, 2);
        environmentExpectNear(level.pixels[0], c.first, c.tol);

        const std::string cut = dir.file(std::string("cut-") + c.name);
        test::writeFile(cut, c.bytes.substr(0, c.bytes.size() - 4));
        // A 1 x 1 picture of sevens marks the output: a loader that resized or filled it before
        // noticing the missing bytes would change the width or the value.
        EnvLevel untouched = constant(1, 1, {7, 7, 7});
        std::string error;
        EXPECT_FALSE(loadEnvImage(cut, untouched, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(untouched.width, 1);
        EXPECT_EQ(untouched.pixels[0].x, 7);
    }
    EnvLevel level;
    // The error argument is left out here, so the failing paths must also work without a string to
    // write to.
    EXPECT_FALSE(loadEnvImage(dir.file("missing.hdr"), level));
    test::writeFile(dir.file("empty.exr"), "");
    EXPECT_FALSE(loadEnvImage(dir.file("empty.exr"), level));
}

// An EXR file written by OpenEXR with the given compression: half-float
// channels, R, G and B or Y alone, and a comment in its header.
std::string exrWith(Imf::Compression compression, int width, int height, const std::vector<float>& rgb,
                    bool luminance = false) {
    TempDir dir;
    const std::string path = dir.file("x.exr");
    Imf::Header header(width, height);
    header.compression() = compression;
    header.insert("comments", Imf::StringAttribute("written by the environment test"));
    // With luminance set, the single Y channel starts at the first float of a pixel and still
    // steps over three, so it holds the red values of rgb; green and blue are not written.
    const std::vector<const char*> names = luminance ? std::vector<const char*>{"Y"} : std::vector{"R", "G", "B"};
    std::vector<half> values(rgb.size());
    for (size_t i = 0; i < rgb.size(); ++i) values[i] = half(rgb[i]);
    Imf::FrameBuffer frame;
    for (size_t c = 0; c < names.size(); ++c) {
        header.channels().insert(names[c], Imf::Channel(Imf::HALF));
        // The slices describe interleaved pixels: channel c starts c halves in, the next pixel is
        // 3 halves further and the next row 3 * width halves further. The frame buffer holds
        // pointers into values, which therefore has to outlive writePixels.
        frame.insert(names[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(values.data() + c), 3 * sizeof(half),
                                          3 * sizeof(half) * static_cast<size_t>(width)));
    }
    {
        // The inner block closes the file before it is read back. OpenEXR completes the file when
        // the OutputFile is destroyed, so reading earlier could return an unfinished one.
        Imf::OutputFile file(path.c_str(), header);
        file.setFrameBuffer(frame);
        file.writePixels(height);
    }
    return test::readFile(path);
}

TEST_F(Env, ReadsEveryEXRCompression) {
    constexpr int kW = 64, kH = 32;
    // Red climbs from 0 to 3.9375 in steps of 1/16 and green from 0 to 0.96875 in steps of 1/32.
    // These and 0.5 are exact as half floats, so the conversion itself adds no error, and the
    // smooth ramps suit the lossy compressions.
    std::vector<float> rgb;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) rgb.insert(rgb.end(), {4.0f * x / kW, 1.0f * y / kH, 0.5f});
    const struct {
        const char* label;
        Imf::Compression compression;
        float tol;  // the lossy ones give back nearly what they were given
    } cases[] = {
        {"none", Imf::NO_COMPRESSION, 0.002f},   {"RLE", Imf::RLE_COMPRESSION, 0.002f},
        {"ZIPS", Imf::ZIPS_COMPRESSION, 0.002f}, {"ZIP", Imf::ZIP_COMPRESSION, 0.002f},
        {"PIZ", Imf::PIZ_COMPRESSION, 0.002f},   {"PXR24", Imf::PXR24_COMPRESSION, 0.002f},
        {"B44", Imf::B44_COMPRESSION, 0.01f},    {"B44A", Imf::B44A_COMPRESSION, 0.01f},
        {"DWAA", Imf::DWAA_COMPRESSION, 0.03f},  {"DWAB", Imf::DWAB_COMPRESSION, 0.03f},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.file(std::string(c.label) + ".exr");
        test::writeFile(path, exrWith(c.compression, kW, kH, rgb));
        EnvLevel level;
        std::string error;
        ASSERT_TRUE(loadEnvImage(path, level, &error)) << error;
        ASSERT_EQ(level.width, kW);
        ASSERT_EQ(level.height, kH);
        // One largest error per picture is compared, in place of 64 * 32 * 3 = 6144 separate
        // checks that would flood the log when a decoder is wrong.
        float worst = 0;
        for (size_t i = 0; i < level.pixels.size(); ++i) {
            const vec3& p = level.pixels[i];
            worst = std::max(
                {worst, std::fabs(p.x - rgb[3 * i]), std::fabs(p.y - rgb[3 * i + 1]), std::fabs(p.z - rgb[3 * i + 2])});
        }
        EXPECT_LE(worst, c.tol);
    }
    // A picture of luminance alone is grey.
    const std::string grey = dir.file("grey.exr");
    test::writeFile(grey, exrWith(Imf::DWAB_COMPRESSION, kW, kH, rgb, true));
    EnvLevel level;
    ASSERT_TRUE(loadEnvImage(grey, level));
    EXPECT_EQ(level.pixels[5].x, level.pixels[5].z);
    // Pixel 5 of the first row has its red value at rgb[3 * 5], which is 4 * 5 / 64 = 0.3125. That
    // is the value stored as luminance.
    EXPECT_NEAR(level.pixels[5].x, rgb[15], 0.03f);
}

TEST_F(Env, AnEXRThatCannotBeReadSaysWhy) {
    TempDir dir;
    const std::vector<float> rgb(2 * 2 * 3, 1.0f);
    const std::string good = exrWith(Imf::ZIP_COMPRESSION, 2, 2, rgb);
    // The comment's length claims about 2 GB; the header is refused before
    // anything is made that size.
    std::string claims = good;
    // An EXR header stores an attribute as name, type, four-byte length and value, with a zero
    // byte after name and type. The explicit length 16 keeps those zeros in the search text, which
    // would otherwise end at the first one. The length field follows directly, at comment + 16.
    const size_t comment = claims.find(std::string("comments\0string\0", 16));
    ASSERT_NE(comment, std::string::npos);
    claims.replace(comment + 16, 4, std::string("\xf0\xff\xff\x7f", 4));
    std::string unknown = good;
    // Name and type take 24 bytes and the length field another 4, so the value byte of the
    // compression attribute is at offset 28.
    unknown.replace(unknown.find(std::string("compression\0compression\0", 24)) + 28, 1, "\x2a");
    const struct {
        const char* label;
        std::string bytes;
    } cases[] = {
        {"not an EXR", "this is no picture at all"},
        {"header claims 2 GB", claims},
        {"unknown compression", unknown},
        {"cut in its pixels", good.substr(0, good.size() - 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.file("bad.exr");
        test::writeFile(path, c.bytes);
        EnvLevel level = constant(1, 1, {7, 7, 7});
        std::string error;
        EXPECT_FALSE(loadEnvImage(path, level, &error));
        EXPECT_TRUE(error.starts_with("cannot decode EXR: ")) << error;
        // The prefix alone is not enough: the decoder's own reason has to follow it.
        EXPECT_GT(error.size(), std::string("cannot decode EXR: ").size());
        EXPECT_EQ(level.width, 1);
    }
}

// The studio lights shipped with a well-known 3D suite, most of them
// compressed with DWAA or DWAB, when they are on the machine.
TEST_F(Env, ReadsTheStudioLightsOfBlenderDataWhenInstalled) {
    const std::filesystem::path folder = "/usr/share/blender/datafiles/studiolights";
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "blender-data is not installed";
    int read = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (lowerExt(entry.path().string()) != ".exr") continue;
        SCOPED_TRACE(entry.path().string());
        EnvLevel level;
        std::string error;
        // An EXPECT lets the walk go on, so one run lists the unreadable pictures together, with
        // their paths from the trace.
        EXPECT_TRUE(loadEnvImage(entry.path().string(), level, &error)) << error;
        EXPECT_GT(level.width, 0);
        ++read;
    }
    // A folder that is there but holds no EXR files fails, so the test cannot pass without having
    // read something.
    EXPECT_GT(read, 0);
}

// The smallest and a very wide source pin down the limits on level sizes. A 1 x 1 picture keeps
// its size in level 0, yet the five filtered levels have 32 x 16 texels. A source 8192 wide is
// reduced to a base of 4096, and its level 0 to 2048. The filtered levels are twice as wide as
// high whatever the shape of the source, which here is only 2 rows high.
TEST_F(Env, LevelSizes) {
    const auto tiny = buildIBL(constant(1, 1, {1, 1, 1}));
    ASSERT_EQ(tiny->specularLevels.size(), 6u);
    EXPECT_EQ(tiny->specularLevels[0].width, 1);
    for (int k = 1; k < 6; ++k) {
        EXPECT_EQ(tiny->specularLevels[static_cast<size_t>(k)].width, 32);
        EXPECT_EQ(tiny->specularLevels[static_cast<size_t>(k)].height, 16);
    }

    const auto wide = buildIBL(constant(8192, 2, {1, 1, 1}));
    EXPECT_EQ(wide->base.width, 4096);
    EXPECT_EQ(wide->specularLevels[0].width, 2048);
    const int widths[] = {2048, 256, 256, 256, 128, 64};
    for (size_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(wide->specularLevels[k].width, widths[k]);
        if (k > 0) { EXPECT_EQ(wide->specularLevels[k].height, widths[k] / 2); }
    }
    EXPECT_NE(tiny->id, wide->id);
}

TEST_F(Env, ConstantLightIsPreserved) {
    const auto ibl = buildIBL(constant(64, 32, {1, 0.5f, 0.25f}));
    for (const vec3& d : {vec3{0, 1, 0}, vec3{0, -1, 0}, vec3{1, 0, 0}, vec3{0.6f, 0, 0.8f}}) {
        // Irradiance is the integral of the light times the cosine over the hemisphere, without a
        // division by pi. Constant light c therefore gives pi * c, so 0.5 becomes 1.5708. The
        // specular lookup is a weighted average and returns c itself. The yaw must make no
        // difference, and the first two directions are the poles, where longitude is undefined.
        environmentExpectNear(ibl->irradiance(d, 0.3f), vec3{3.14159f, 1.5708f, 0.7854f}, 0.02f);
        for (float r : {0.0f, 0.3f, 1.0f}) environmentExpectNear(ibl->specular(d, r, 1), {1, 0.5f, 0.25f}, 1e-4f);
    }
}

TEST_F(Env, RoughnessPicksAndBlendsLevels) {
    // The levels are filled by hand with unrelated noise rather than built from a picture, so that
    // neighbouring levels do not resemble each other and a wrong level or blend weight is noticed.
    EnvIBL ibl;
    ibl.specularLevels.push_back(noise(8, 4, 1));
    for (int k = 1; k < 6; ++k) ibl.specularLevels.push_back(noise(32, 16, static_cast<unsigned>(k + 1)));
    ibl.base = noise(16, 8, 9);
    const vec3 d = normalizeOr({0.3f, 0.4f, -0.5f}, {0, 0, 1});
    const float yaw = 0.7f;
    const vec2 uv = envUV(d, yaw);
    const auto& L = ibl.specularLevels;
    const auto blend = [](vec3 a, vec3 b, float f) { return a + (b - a) * f; };
    // Six levels are spread evenly over roughness 0 to 1, so the level is five times the
    // roughness: 0.05 gives 0.25, a quarter of the way from level 0 to level 1, and 0.1 gives 0.5.
    // At 0.05 level 0 is read with the cubic filter, at 0.1 with the linear one. Roughness above 1
    // stays on the last level.
    environmentExpectNear(ibl.specular(d, 0.05f, yaw),
                          blend(L[0].sampleCubic(uv.x, uv.y), L[1].sample(uv.x, uv.y), 0.25f));
    environmentExpectNear(ibl.specular(d, 0.1f, yaw), blend(L[0].sample(uv.x, uv.y), L[1].sample(uv.x, uv.y), 0.5f));
    environmentExpectNear(ibl.specular(d, 1, yaw), L[5].sample(uv.x, uv.y));
    environmentExpectNear(ibl.specular(d, 7, yaw), L[5].sample(uv.x, uv.y));
    // Up to and including 0.001 radiance reads the unfiltered base picture; just above that it
    // hands over to the specular levels.
    environmentExpectNear(ibl.radiance(d, 0.001f, yaw), ibl.base.sampleCubic(uv.x, uv.y));
    environmentExpectNear(ibl.radiance(d, 0.0011f, yaw), ibl.specular(d, 0.0011f, yaw));
    // The looked-up direction: u grows towards +x from -z, v from the top.
    const vec2 front = envUV({0, 0, -1}, 0);
    EXPECT_NEAR(front.x, 0.5f, 1e-6f);
    EXPECT_NEAR(front.y, 0.5f, 1e-6f);
    EXPECT_NEAR(envUV({0, 1, 0}, 0).y, 0, 1e-6f);
    const vec3 dir = envTexelDir(3, 1, 8, 4);
    const vec2 back = envUV(dir, 0);
    // The centre of texel (3, 1) in an 8 x 4 picture is at u = 3.5 / 8 and v = 1.5 / 4. Getting it
    // back shows that envTexelDir and envUV undo each other at yaw 0; prefiltering writes by the
    // first and lookups read by the second.
    EXPECT_NEAR(back.x, 3.5f / 8, 1e-5f);
    EXPECT_NEAR(back.y, 1.5f / 4, 1e-5f);
}

TEST_F(Env, BrdfTableCornersAndClamping) {
    const vec2* lut = envBRDFLUT();
    const auto same = [](vec2 a, vec2 b) {
        EXPECT_FLOAT_EQ(a.x, b.x);
        EXPECT_FLOAT_EQ(a.y, b.y);
    };
    // The table has 32 x 32 entries; the first argument picks the column and the second the row.
    // So (-3, 5) is clamped to (0, 1) and lands on entry 31 * 32, and a NaN as first argument
    // counts as 0 instead of becoming a wild index.
    same(envBRDF(1, 1), lut[31 * 32 + 31]);
    same(envBRDF(0, 0), lut[0]);
    same(envBRDF(-3, 5), lut[31 * 32]);
    same(envBRDF(std::nanf(""), 2), lut[31 * 32]);
    // Smooth surfaces at normal incidence reflect almost all: scale + bias near 1.
    EXPECT_NEAR(lut[31].x + lut[31].y, 1, 0.05f);
    for (int i = 0; i < 32 * 32; ++i) {
        EXPECT_GE(lut[i].x, 0);
        EXPECT_GE(lut[i].y, 0);
    }
}

TEST_F(Env, SettingsAndTheCache) {
    Environment none;
    none.preset = 0;
    const auto black = getEnvironment(none);
    EXPECT_TRUE(black->none);
    EXPECT_EQ(black->base.width, 0);
    ASSERT_EQ(black->specularLevels.size(), 1u);
    EXPECT_EQ(black->specularLevels[0].width, 8);
    const vec3 d{0, 0, -1};
    environmentExpectNear(black->irradiance(d, 0), {});
    environmentExpectNear(black->specular(d, 0.5f, 0), {});
    environmentExpectNear(black->radiance(d, 0, 0), {});
    // The same pointer means that the second request was answered from the cache. Even the black
    // environment has an entry.
    EXPECT_EQ(getEnvironment(none), black);

    Environment custom;
    custom.preset = 3;
    custom.hdrPath = "/nowhere/missing.hdr";
    const auto studio = getEnvironment(custom);
    EXPECT_FALSE(studio->none);
    EXPECT_EQ(studio->base.width, 512);
    // The fallback to the studio is cached under the path that failed, so asking again returns the
    // same object.
    EXPECT_EQ(getEnvironment(custom), studio);

    // A named image missing from the resources folder gives the studio too.
    Environment named;
    named.hdrName = "Studio 2.exr";
    EXPECT_EQ(getEnvironment(named)->base.width, 512);
    {
        // The block ends the hold on the mutex before the next getEnvironment call, since one
        // thread cannot lock a std::mutex twice. The three entries are the black environment, the
        // missing custom picture and the missing named one.
        std::lock_guard<std::mutex> lock(g_envMutex);
        EXPECT_EQ(g_envCache.size(), 3u);
        EXPECT_TRUE(g_envCache.count("custom:/nowhere/missing.hdr"));
        EXPECT_TRUE(g_envCache.count("file:hdri/Studio 2.exr"));
    }

    TempDir dir;
    for (int i = 0; i < 2; ++i) {
        Environment e;
        e.preset = 7;
        e.hdrPath = dir.file("e" + std::to_string(i) + ".png");
        test::writeFile(e.hdrPath, test::pngBytes(1, 1, {0, 0, 255, 255}));
        const auto ibl = getEnvironment(e);
        EXPECT_EQ(ibl->base.width, 1);
        std::lock_guard<std::mutex> lock(g_envMutex);
        // The fifth key finds four entries and empties the cache first.
        EXPECT_EQ(g_envCache.size(), i == 0 ? 4u : 1u);
    }
    // Emptying the cache also dropped the entry for preset 0, so this request builds a new
    // environment.
    EXPECT_NE(getEnvironment(none), black);
}

TEST_F(Env, StudioPoles) {
    const EnvLevel studio = studioPicture();
    ASSERT_EQ(studio.width, 512);
    ASSERT_EQ(studio.height, 256);
    // The backdrop brightens towards the top. The centre of the top row is half a texel below the
    // pole, at v = 0.5 / 256, and 1 - 2v = 255 / 256 of the full 0.35 is added there. In the
    // bottom row the gradient has only just begun, with t = 0.5 / 256. Both offsets are larger
    // than the tolerance and cannot be left out.
    const float lift = 0.35f * 255 / 256;
    for (int i = 0; i < 512; ++i) {
        SCOPED_TRACE(i);
        environmentExpectNear(studio.pixels[static_cast<size_t>(i)], {0.2f + lift, 0.21f + lift, 0.23f + lift});
        const float t = 0.5f / 256;
        environmentExpectNear(studio.pixels[static_cast<size_t>(255 * 512 + i)],
                              {0.05f + 0.3f * t, 0.05f + 0.32f * t, 0.055f + 0.35f * t});
    }
    // The key light's softbox shines far brighter than the backdrop.
    const vec3 key = studio.sampleCubic(
        envUV({std::cos(0.785f) * std::sin(-0.698f), std::sin(0.785f), -std::cos(-0.698f) * std::cos(0.785f)}, 0).x,
        envUV({std::cos(0.785f) * std::sin(-0.698f), std::sin(0.785f), -std::cos(-0.698f) * std::cos(0.785f)}, 0).y);
    EXPECT_GT(key.x, 7);
}

TEST_F(Env, ParallelPrefilterMatchesPlainLoop) {
    const EnvLevel work = noise(64, 32, 5);
    const std::vector<EnvLevel> chain = envSamplingChain(work);
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(chain.back().width, 8);
    // The sphere's 4 pi steradians shared evenly among the 64 * 32 texels of the source: the
    // average solid angle of one texel.
    const float omega = 4 * 3.14159265f / (64 * 32);
    const EnvLevel level = prefilterLevel(chain, 0.4f, omega, 32);
    ASSERT_EQ(level.height, 16);
    for (int j = 0; j < level.height; ++j)
        for (int i = 0; i < level.width; ++i) {
            const vec3 want = prefilteredRadiance(chain, envTexelDir(i, j, 32, 16), 0.4f, omega);
            const vec3& got = level.pixels[static_cast<size_t>(j * 32 + i)];
            // Exact equality is intended. A texel depends on its own direction and the shared
            // chain alone, so splitting the work among threads must not change a single bit.
            ASSERT_EQ(got.x, want.x);
            ASSERT_EQ(got.y, want.y);
            ASSERT_EQ(got.z, want.z);
        }
}

TEST_F(Env, SamplingAddressing) {
    const EnvLevel l = noise(4, 3, 11);
    // Columns wrap around, because the left and right edges of the picture meet on the sphere: u =
    // -0.25 is the same place as 0.75.
    environmentExpectNear(l.sample(-0.25f, 0.5f), l.sample(0.75f, 0.5f));
    // Rows clamp: beyond the top equals the top row's centre.
    environmentExpectNear(l.sample(0.125f, -2), l.pixels[0]);
    // At u = 0.5 / 4 and v = 0.5 / 3 the lookup falls on the centre of texel 0, where both filters
    // must return that texel unblended.
    environmentExpectNear(l.sample(0.125f, 0.5f / 3), l.pixels[0]);
    environmentExpectNear(l.sampleCubic(0.125f, 0.5f / 3), l.pixels[0]);
    (void)l.sampleCubic(1e30f, std::nanf(""));
    environmentExpectNear(EnvLevel{}.sample(0.5f, 0.5f), {});
    // Halving rounds down, so 5 x 3 becomes 2 x 1.
    const EnvLevel half = downsample(noise(5, 3, 2));
    EXPECT_EQ(half.width, 2);
    EXPECT_EQ(half.height, 1);
}

}  // namespace
}  // namespace ox3d
