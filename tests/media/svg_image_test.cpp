/*
 * Follows SVG text from the removal of its clip paths, through parsing, to pixels with straight
 * alpha. Some tests call one stage directly, while others go through the general picture probe and
 * decoder, which must treat SVGs by the same rules. The documents are built as strings, so sizes
 * can carry units or be absurd. Expected pixels are worked out by hand from the shapes, except in
 * the last test, which compares a whole conversion with a plain loop.
 */
#include "media/svg_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/parallel.h"
#include "media/still_image.h"
#include "support/temp_folder.h"

namespace oxle::media {
namespace {

std::string svgImageTempPath(const std::string& name) {
    return (testing::processTempFolder("oxle_svg_image_test_") / name).string();
}

// Sizes are strings so that a test can pass units or numbers no int could hold, such as "1in" or
// "7e77".
std::string svgOfSize(const std::string& w, const std::string& h, const std::string& body = "") {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" + w + R"(" height=")" + h + R"(">)" + body + "</svg>";
}

std::string saved(const std::string& name, const std::string& text) {
    const std::string path = svgImageTempPath(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Points at four bytes in the order red, green, blue, alpha. There is no bounds check, so x and y
// must lie inside the picture.
const std::uint8_t* pixelAt(const Image& img, int x, int y) {
    return &img.pixels[static_cast<std::size_t>((y * img.width + x) * 4)];
}

TEST(SvgImages, ClipPathsAreRemoved) {
    struct Case {
        const char* label;
        std::string in, out;
    };
    // An unclosed clip path takes everything after it, and elements already open around it are
    // then closed in order. The tag inside a comment and the ">" inside a quoted attribute must
    // not be mistaken for real tags. A clipPath tag that never ends is left as it stands.
    const Case cases[] = {
        {"element", "<a/><clipPath id='c'><rect/></clipPath><b/>", "<a/><b/>"},
        {"self-closing", "<a/><clipPath id='c'/><b/>", "<a/><b/>"},
        {"two in a row", "<clipPath><x/></clipPath><clipPath/>tail", "tail"},
        {"never closed", "<a/><clipPath id='c'><rect/><b/>", "<a/>"},
        {"never closed inside elements", "<?xml version='1.0'?><!-- <x> --><svg a='>'><defs><g/><clipPath><rect/>",
         "<?xml version='1.0'?><!-- <x> --><svg a='>'><defs><g/></defs></svg>"},
        {"no end of tag", "<a/><clipPath id='c'", "<a/><clipPath id='c'"},
        {"none", "<svg/>", "<svg/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(withoutClipPaths(c.in), c.out);
    }
}

TEST(SvgImages, DecodeAtTheirOwnSizeWithTheLongerSideCapped) {
    struct Case {
        const char* label;
        std::string w, h;
        bool readable;
        int probeW, probeH, decodeW, decodeH;
    };
    // The probe gives the full size and decoding caps the longer side at 4096, so 8192 x 4096 is
    // halved to 4096 x 2048. Fractions round up, 12.2 to 13, and an inch is 96 pixels. A side of
    // 0.5 is refused, though rounding up would have made it 1.
    const Case cases[] = {
        {"wide", "8192", "4096", true, 8192, 4096, 4096, 2048},
        {"fractional", "12.2", "7.1", true, 13, 8, 13, 8},
        {"tall in inches", "1in", "5in", true, 96, 480, 96, 480},
        {"tiny", "0.5", "0.5", false, 0, 0, 0, 0},
        {"zero", "0", "10", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = saved(std::string(c.label) + ".svg", svgOfSize(c.w, c.h));
        int w = 0, h = 0;
        std::string error;
        EXPECT_EQ(probeImage(path, w, h, &error), c.readable) << error;
        Image img;
        EXPECT_EQ(decodeImage(path, img, &error), c.readable);
        if (c.readable) {
            EXPECT_EQ(w, c.probeW);
            EXPECT_EQ(h, c.probeH);
            EXPECT_EQ(img.width, c.decodeW);
            EXPECT_EQ(img.height, c.decodeH);
            EXPECT_EQ(img.pixels.size(), static_cast<std::size_t>(c.decodeW * c.decodeH * 4));
        } else {
            EXPECT_EQ(error, "not a readable SVG");
            EXPECT_TRUE(img.pixels.empty());
        }
    }
    std::string error;
    Image img;
    EXPECT_FALSE(decodeImageData("<svg unclosed", true, img, &error));
    EXPECT_EQ(error, "not a readable SVG");
    // An absent file gives an empty result, not a document without shapes.
    EXPECT_FALSE(parseSvgFile(svgImageTempPath("absent.svg")));
}

TEST(SvgImages, AnUnterminatedClipPathTakesTheRestAndTheDocumentIsClosed) {
    const std::string text = svgOfSize("10", "10", R"(<rect width="6" height="10" fill="#ff0000"/>)");
    // Cutting off the closing tag leaves svg, defs and clipPath all open at the end of the text.
    const std::string open = text.substr(0, text.size() - std::strlen("</svg>")) +
                             R"(<defs><clipPath id="c"><rect width="2" height="2"/><rect width="10" height="10"/>)";
    const auto doc = parseSvgText(open);
    ASSERT_TRUE(doc);
    // Only the red rectangle counts; the two inside the clip path went with it.
    EXPECT_EQ(doc->drawing.shapes.size(), 1u);
    Image img;
    std::string error;
    ASSERT_TRUE(decodeImageData(open, true, img, &error)) << error;
    ASSERT_EQ(img.width, 10);
    EXPECT_EQ(pixelAt(img, 2, 5)[0], 255);
    EXPECT_EQ(pixelAt(img, 2, 5)[3], 255);
    // The red ends at x = 6. Had the clip path's 10-wide rectangle been drawn as a shape, this
    // pixel would be opaque.
    EXPECT_EQ(pixelAt(img, 8, 5)[3], 0);
}

// 7e77 is beyond a float, whose largest value is about 3.4e38. 3e9 fits a float but not an int,
// which ends at 2,147,483,647, so both limits are covered.
TEST(SvgImages, SizesBeyondAnIntAreRefused) {
    // Found by fuzzing: a height too large for a float made the scale NaN.
    for (const auto& [w, h] : {std::pair{"1", "7e77"}, std::pair{"7e77", "1"}, std::pair{"3e9", "1"}}) {
        SCOPED_TRACE(std::string(w) + " x " + h);
        const std::string text = svgOfSize(w, h);
        Image img;
        std::string error;
        EXPECT_FALSE(decodeImageData(text, true, img, &error));
        EXPECT_EQ(error, "not a readable SVG");
        EXPECT_TRUE(img.pixels.empty());
        int width = 0, height = 0;
        // The decode above left the same text here, so without clearing it the probe's own message
        // would go untested.
        error.clear();
        EXPECT_FALSE(probeImage(saved("huge.svg", text), width, height, &error));
        EXPECT_EQ(error, "not a readable SVG");
    }
}

TEST(SvgImages, RasterisesWithStraightAlphaAndClippedContentWhole) {
    // The left half red; a half-transparent blue square at the bottom right;
    // a green bar whose clip path would have hidden all but its top.
    const std::string text =
        svgOfSize("40", "20",
                  R"svg(<defs><clipPath id="top"><rect width="40" height="2"/></clipPath></defs>)svg"
                  R"svg(<rect width="20" height="20" fill="#ff0000"/>)svg"
                  R"svg(<rect x="30" y="10" width="10" height="10" fill="#0000ff" fill-opacity="0.5"/>)svg"
                  R"svg(<rect x="20" y="0" width="10" height="20" fill="#00ff00" clip-path="url(#top)"/>)svg");
    const auto doc = parseSvgText(text);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->drawing.width, 40);
    EXPECT_EQ(doc->drawing.shapes.size(), 3u);
    // The search is for the element's spelling, so the bar's clip-path attribute doesn't count as
    // a match.
    EXPECT_EQ(doc->text.find("clipPath"), std::string::npos);
    Image img;
    std::string error;
    ASSERT_TRUE(decodeImageData(text, true, img, &error)) << error;
    ASSERT_EQ(img.width, 40);
    ASSERT_EQ(img.height, 20);
    const auto expect = [&](int x, int y, std::array<int, 4> rgba) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(pixelAt(img, x, y)[c], rgba[static_cast<std::size_t>(c)], 1);
    };
    expect(5, 5, {255, 0, 0, 255});
    // With straight alpha the blue stays 255 and only alpha drops to about 128; premultiplied
    // pixels would have a blue of about 128 as well.
    expect(35, 15, {0, 0, 255, 128});
    expect(35, 5, {0, 0, 0, 0});
    // The clip path covers just the top two rows, so green at y = 15 shows that the bar was drawn
    // whole.
    expect(25, 15, {0, 255, 0, 255});
}

TEST(SvgImages, NeverLoadFilesTheDocumentPointsAt) {
    Image red;
    red.width = red.height = 8;
    red.pixels.assign(8 * 8 * 4, 255);
    // Every byte was set to 255, so clearing green and blue leaves opaque red.
    for (std::size_t i = 0; i < red.pixels.size(); i += 4) red.pixels[i + 1] = red.pixels[i + 2] = 0;
    ASSERT_TRUE(writePng(svgImageTempPath("beside.png"), red));
    // Points at the same existing picture twice, once by a relative name and once by a full file
    // address, so neither form may be followed.
    const std::string path = saved(
        "points.svg", svgOfSize("8", "8",
                                std::string(R"(<image href="beside.png" width="8" height="8"/><image href="file://)") +
                                    svgImageTempPath("beside.png") + R"(" width="8" height="8"/>)"));
    Image img;
    std::string error;
    ASSERT_TRUE(decodeImage(path, img, &error)) << error;
    // Starts at 3 to look at alpha alone. The document still decodes, but a loaded picture would
    // have made these pixels opaque.
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) ASSERT_EQ(img.pixels[i], 0) << i;
}

TEST(SvgImages, UnpremultiplyingMatchesAPlainLoop) {
    // The 12 extra bytes per row catch code that takes rows to be packed, and the odd width leaves
    // a remainder for code that handles several pixels at a time.
    constexpr int kW = 301, kH = 97, kStride = kW * 4 + 12;
    // The fixed seed makes the generator give the same sequence on each run.
    std::mt19937 random(3);
    std::vector<std::uint8_t> argb(static_cast<std::size_t>(kStride * kH));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const auto a = static_cast<std::uint32_t>(random() % 256);
            // A premultiplied colour can't exceed its alpha, so values run from 0 to a, and are 0
            // where the pixel is fully transparent.
            const auto c = [&] { return a ? static_cast<std::uint32_t>(random() % (a + 1)) : 0u; };
            const std::uint32_t p = (a << 24) | (c() << 16) | (c() << 8) | c();
            std::memcpy(&argb[static_cast<std::size_t>(y * kStride + x * 4)], &p, 4);
        }
    std::vector<std::uint8_t> fast(static_cast<std::size_t>(kW * kH * 4));
    // Input pixels are 32-bit words with alpha in the top byte, and rows are kStride apart; output
    // is red, green, blue, alpha bytes with no gaps between rows.
    straightFromPremultiplied(argb.data(), kStride, kW, kH, fast.data());
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            std::uint32_t p;
            std::memcpy(&p, &argb[static_cast<std::size_t>(y * kStride + x * 4)], 4);
            const std::uint32_t a = p >> 24;
            const std::uint32_t in[3] = {(p >> 16) & 255, (p >> 8) & 255, p & 255};
            const std::uint8_t* o = &fast[static_cast<std::size_t>((y * kW + x) * 4)];
            for (int c = 0; c < 3; ++c) {
                // Divides by alpha and rounds halves up: a colour of 64 under alpha 128 gives
                // 127.5, so 128. With alpha 0 the colour is lost and 0 is expected.
                const double want = a ? std::min(255.0, std::floor(in[c] * 255.0 / a + 0.5)) : 0;
                ASSERT_NEAR(o[c], want, 0.0) << x << "," << y;
            }
            ASSERT_EQ(o[3], a);
        }
}

}  // namespace
}  // namespace oxle::media
