// 3D text of composite glyphs (pieces of other glyphs placed by offsets or
// by matching points, some scaled) has the size and place FreeType gives
// the same glyph in 2D: the front cap's area and centroid against
// FreeType's coverage.
#include "glyph_coverage.h"
#include "ox3d/font_registry.h"
#include "ox3d/text_mesh.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace ox3d {
namespace {

constexpr const char* kFreeSerif = "/usr/share/fonts/truetype/freefont/FreeSerif.ttf";
constexpr const char* kNotoSans = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
constexpr int kPpem = 512;

// The registry scans the two fonts' folders only.
std::string registryName(const char* file) {
    static const bool ready = [] {
        setFontFolders({"/usr/share/fonts/truetype/freefont/", "/usr/share/fonts/truetype/noto/"});
        setBuiltInFontFolder("/usr/share/fonts/truetype/open-sans/");
        return true;
    }();
    (void)ready;
    for (const FontListEntry& e : fontList())
        if (e.path == file && e.index == 0) return e.name;
    return {};
}

void expectCapsMatchCoverage(const char* file, std::initializer_list<int> codePoints) {
    const std::string font = registryName(file);
    ASSERT_FALSE(font.empty()) << file;
    const double baseline = test::singleLineBaseline(font);
    for (const int cp : codePoints) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << cp);
        TextParams params;
        params.font = font;
        params.text = test::utf8(cp);
        params.size = 1;
        params.align = 0;
        params.bevelWidth = 0;
        const test::AreaMoments cap = test::frontCap(*buildTextMesh(params), baseline);
        const test::AreaMoments cov = test::freetypeCoverage(file, cp, kPpem);
        ASSERT_TRUE(cov.ok);
        ASSERT_GT(cov.area, 0);
        EXPECT_NEAR(cap.area / cov.area, 1.0, 0.01);
        EXPECT_NEAR(cap.cx, cov.cx, 0.01);
        EXPECT_NEAR(cap.cy, cov.cy, 0.01);
    }
}

TEST(GlyphOutlines, CompositeGlyphsOfFreeSerifMatchFreeType) {
    if (!std::filesystem::exists(kFreeSerif)) GTEST_SKIP() << "fonts-freefont-ttf is not installed: " << kFreeSerif;
    // The copyright and registered signs are a ring with a scaled letter
    // inside; A with ring and the fraction one half are built of pieces too.
    expectCapsMatchCoverage(kFreeSerif, {0xA9, 0xAE, 0xC5, 0xBD});
}

TEST(GlyphOutlines, ModifierLettersOfNotoSansMatchFreeType) {
    if (!std::filesystem::exists(kNotoSans)) GTEST_SKIP() << "fonts-noto-core is not installed: " << kNotoSans;
    // Modifier h and superscript two are scaled, moved copies of h and 2.
    expectCapsMatchCoverage(kNotoSans, {0x2B0, 0xB2, 0x1D43});
}

}  // namespace
}  // namespace ox3d
