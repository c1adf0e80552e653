/*
 * Covers recognising, probing, decoding and writing still pictures, mainly PNGs made from a small
 * gradient. Good files must come back byte for byte, from disk and from memory. Bad ones are made
 * by cutting a good PNG short or overwriting fields at fixed offsets in its header, and must fail
 * with a reason. A failed decode must also leave the caller's picture as it was, so some tests
 * decode into one that is already filled.
 */
#include "media/still_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_folder.h"

namespace oxle::media {
namespace {

namespace fs = std::filesystem;

std::string stillImageTempPath(const std::string& name) {
    return (testing::processTempFolder("oxle_still_image_test_") / name).string();
}

// Needs w and h of at least 2, since it divides by w - 1 and h - 1. Each channel varies in its own
// way, so swapped channels, rows or columns show up in a comparison. Alpha falls from 255 by one
// per column and would wrap past 256 columns.
Image gradient(int w, int h) {
    Image img;
    img.width = w;
    img.height = h;
    img.pixels.resize(static_cast<std::size_t>(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &img.pixels[static_cast<std::size_t>((y * w + x) * 4)];
            p[0] = static_cast<std::uint8_t>(x * 255 / (w - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (h - 1));
            p[2] = static_cast<std::uint8_t>((x + y) % 256);
            p[3] = static_cast<std::uint8_t>(255 - x);
        }
    return img;
}

std::string stillImageReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StillImages, AreKnownByExtension) {
    // Unlike the sound files' check, a bare "png" without a dot is not a picture. Only the last
    // suffix counts, so "x.svg.png" passes and "folder.png/x" doesn't.
    const std::pair<const char*, bool> cases[] = {
        {"a.png", true},     {"A.JPEG", true},        {"b.Jpg", true}, {"c.bmp", true},   {"d.tga", true},
        {"e.gif", true},     {"f.psd", true},         {"g.svg", true}, {"h.tiff", false}, {"png", false},
        {"x.svg.png", true}, {"folder.png/x", false}, {"", false},
    };
    for (const auto& [path, image] : cases) EXPECT_EQ(isImageFile(path), image) << path;
}

TEST(StillImages, PngWritesAndDecodesExactly) {
    const Image img = gradient(37, 21);
    const std::string path = stillImageTempPath("gradient.png");
    std::string error;
    ASSERT_TRUE(writePng(path, img, &error)) << error;
    int w = 0, h = 0;
    ASSERT_TRUE(probeImage(path, w, h, &error)) << error;
    EXPECT_EQ(w, 37);
    EXPECT_EQ(h, 21);
    Image back;
    // Left-over 16-bit pixels stand in for an earlier decode into the same picture; an 8-bit
    // result must clear them, or the picture would hold two sets of pixels.
    back.pixels16 = {1, 2, 3};
    ASSERT_TRUE(decodeImage(path, back, &error)) << error;
    EXPECT_EQ(back.width, 37);
    EXPECT_EQ(back.height, 21);
    EXPECT_EQ(back.pixels, img.pixels);
    EXPECT_TRUE(back.pixels16.empty());

    Image fromMemory;
    // The flag tells whether the bytes are SVG text, so false sends them to the ordinary picture
    // decoder.
    ASSERT_TRUE(decodeImageData(stillImageReadAll(path), false, fromMemory, &error)) << error;
    EXPECT_EQ(fromMemory.pixels, img.pixels);
}

TEST(StillImages, BadFilesFailAndLeaveThePictureAlone) {
    const std::string png = stillImageTempPath("whole.png");
    ASSERT_TRUE(writePng(png, gradient(64, 64)));
    const std::string bytes = stillImageReadAll(png);
    const std::string truncated = stillImageTempPath("truncated.png");
    std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    const std::string text = stillImageTempPath("text.png");
    std::ofstream(text, std::ios::binary) << "not a picture at all";

    for (const std::string& path : {truncated, text, stillImageTempPath("absent.png")}) {
        SCOPED_TRACE(path);
        // A picture with known content goes in, so the checks below can tell a failure that
        // half-filled it from one that left it alone.
        Image keep = gradient(3, 2);
        const Image before = keep;
        std::string error;
        EXPECT_FALSE(decodeImage(path, keep, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_NE(error, "cannot decode image");  // stb_image's own reason comes first
        EXPECT_EQ(keep.pixels, before.pixels);
        EXPECT_EQ(keep.width, 3);
    }
    std::string error;
    int w = 0, h = 0;
    EXPECT_FALSE(probeImage(text, w, h, &error));
    EXPECT_FALSE(error.empty());
    Image keep;
    EXPECT_FALSE(decodeImageData("", false, keep, &error));

    // A PNG whose compressed data is damaged: stb gives no reason of its own,
    // so the failure carries ours.
    const std::string damaged(
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x0c\x00\x00\x00\x08"
        "\x08\x06\x00\x00\x00\xcd\xe4\x1e\xf1\x00\x00\x00\x1e\x49\x44\x41\x54\x78\x5e\x63\x64\x88\xc6\x0e"
        "\x60\x78\x81\x81\x68\xcc\x22\xc1\x7b\x00\x00\x00\xc0\xf0\x65\x54\x03\x81\x10\x23\x39\x94\x00\x49"
        "\x99\x5b\xeb\x24\xf5\x64\x1a\x00\x00\x00\x00\x49\x45\x4e\x44\xae\xc2\x60\x82",
        91);
    // The error still holds text from an earlier failure, which would let the next check pass
    // without the decoder setting anything.
    error.clear();
    EXPECT_FALSE(decodeImageData(damaged, false, keep, &error));
    EXPECT_FALSE(error.empty());

    // A header that claims a side larger than a texture can hold is refused
    // before anything is allocated.
    std::string huge = stillImageReadAll(png);
    // A PNG has 8 bytes of signature, then 4 of length and 4 of type, so IHDR's width and height
    // are the big-endian numbers at bytes 16 and 20. Here 0x4001 is 16385. The explicit length of
    // 8 is needed because a zero byte would otherwise end the string.
    huge.replace(16, 8, std::string("\x00\x00\x40\x01\x00\x00\x00\x10", 8));  // 16385 x 16 in IHDR
    EXPECT_FALSE(decodeImageData(huge, false, keep, &error));
    EXPECT_EQ(error, "the picture is too large (16385 x 16)");

    // A 33-byte file whose header claims 4096 x 4096 pixels.
    std::string claims = stillImageReadAll(png).substr(0, 33);
    // The 33 bytes are the signature and the whole IHDR chunk, with no pixel data. 0x1000 is 4096,
    // which is within the side limit, so the refusal has to come from comparing the claim with the
    // file's length.
    claims.replace(16, 8, std::string("\x00\x00\x10\x00\x00\x00\x10\x00", 8));
    EXPECT_FALSE(decodeImageData(claims, false, keep, &error));
    EXPECT_EQ(error, "picture larger than its file");

    // A chunk claiming a gigabyte in a file of a hundred bytes.
    std::string chunk = stillImageReadAll(png).substr(0, 100);
    // Byte 33 is where the chunk after IHDR begins, with its length; 0x40000000 is a gigabyte,
    // while only 100 bytes are there.
    chunk.replace(33, 4, std::string("\x40\x00\x00\x00", 4));
    EXPECT_FALSE(decodeImageData(chunk, false, keep, &error));
    EXPECT_EQ(error, "cannot decode image: a PNG chunk runs past the end of the file");
}

// The probe refuses a picture for its size as decoding would, also when the
// decoder's own header check gives up on it; and a folder is no picture.
TEST(StillImages, ProbeSaysWhatIsWrongWithAFile) {
    const std::string bytes = [] {
        const std::string png = stillImageTempPath("probe.png");
        EXPECT_TRUE(writePng(png, gradient(64, 64)));
        return stillImageReadAll(png);
    }();
    // Changes just the claimed size; the data behind it stays that of a 64 x 64 picture, so what
    // the probe says comes from the header.
    const auto claiming = [&bytes](const char* name, const std::string& size) {
        std::string claim = bytes;
        claim.replace(16, 8, size);
        const std::string path = stillImageTempPath(name);
        std::ofstream(path, std::ios::binary) << claim;
        return path;
    };
    const std::string folder = stillImageTempPath("folder.png");
    // The folder exists and has a picture's extension, so neither its name nor a check for
    // existence would rule it out.
    fs::create_directories(folder);
    const struct {
        std::string path;
        const char* error;
    } cases[] = {
        {claiming("60000.png", std::string("\x00\x00\xea\x60\x00\x00\xea\x60", 8)),
         "the picture is too large (60000 x 60000)"},
        {claiming("16385.png", std::string("\x00\x00\x40\x01\x00\x00\x00\x10", 8)),
         "the picture is too large (16385 x 16)"},
        {folder, "it's a folder, not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        int w = 0, h = 0;
        std::string error;
        EXPECT_FALSE(probeImage(c.path, w, h, &error));
        EXPECT_EQ(error, c.error);
    }
    int w = 0, h = 0;
    std::string error;
    // 16384 is the longest side accepted, one less than the 16385 refused above. The probe
    // succeeds even though the pixel data doesn't match the claim.
    EXPECT_TRUE(probeImage(claiming("16384.png", std::string("\x00\x00\x40\x00\x00\x00\x00\x10", 8)), w, h, &error))
        << error;
    EXPECT_EQ(w, 16384);
}

TEST(StillImages, WritePngReportsWhatCannotBeWritten) {
    const std::string inMissing = stillImageTempPath("missing/frame.png");
    std::string error;
    EXPECT_FALSE(writePng(inMissing, gradient(4, 4), &error));
    EXPECT_EQ(error, "cannot write " + inMissing);

    Image wrong = gradient(4, 4);
    // A 4 x 4 picture needs 64 bytes, so 10 don't fit its size. The writer must notice before it
    // creates the file, as the last check on this path shows.
    wrong.pixels.resize(10);
    const std::string path = stillImageTempPath("wrong.png");
    EXPECT_FALSE(writePng(path, wrong, &error));
    EXPECT_FALSE(fs::exists(path));

    // A device that takes nothing: the write comes up short.
    if (fs::exists("/dev/full")) {
        // On Linux this device opens normally and fails on writing as if the disk were full, so it
        // reaches a different failure from the missing folder above.
        error.clear();
        EXPECT_FALSE(writePng("/dev/full", gradient(16, 16), &error));
        EXPECT_EQ(error, "cannot write /dev/full");
    }
}

}  // namespace
}  // namespace oxle::media
