#include "ox3d/font_registry.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ox3d {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOpenSansDir = "/usr/share/fonts/truetype/open-sans/";

// The registry scans once per process, so every case shares one folder set:
// a/ holds Bold and Italic and a link back to a/ below a subfolder, b/ a
// second copy of Bold, c/ a Condensed Light face removed after the scan.
const fs::path& fontFolders() {
    static const fs::path root = [] {
        const fs::path r = fs::path(testing::TempDir()) / ("ox3d_fonts_" + std::to_string(getpid()));
        fs::remove_all(r);
        fs::create_directories(r / "a" / "sub");
        fs::create_directories(r / "b");
        fs::create_directories(r / "c");
        fs::copy_file(fs::path(kOpenSansDir) / "OpenSans-Bold.ttf", r / "a" / "OpenSans-Bold.ttf");
        fs::copy_file(fs::path(kOpenSansDir) / "OpenSans-Italic.ttf", r / "a" / "sub" / "Italic.TTF");
        fs::create_directory_symlink("..", r / "a" / "sub" / "up");
        fs::copy_file(fs::path(kOpenSansDir) / "OpenSans-Bold.ttf", r / "b" / "copy.ttf");
        fs::copy_file(fs::path(kOpenSansDir) / "OpenSans-CondLight.ttf", r / "c" / "cond.ttf");
        setFontFolders({(r / "a").string() + "/", (r / "b").string() + "/", (r / "c").string() + "/"});
        setBuiltInFontFolder(kOpenSansDir);
        fontList();
        fs::remove(r / "c" / "cond.ttf");
        return r;
    }();
    return root;
}

std::string nameAt(int index) {
    const auto& list = fontList();
    return index >= 0 && index < static_cast<int>(list.size()) ? list[static_cast<size_t>(index)].name : "(none)";
}

TEST(FontRegistry, ListHoldsScannedAndBuiltInFacesOnceEach) {
    const fs::path& root = fontFolders();
    const auto& list = fontList();
    int bold = 0;
    for (const FontListEntry& e : list) {
        if (e.name == "Open Sans Bold") {
            ++bold;
            EXPECT_EQ(e.path, (root / "a" / "OpenSans-Bold.ttf").string());  // scanned first
        }
    }
    EXPECT_EQ(bold, 1);
    EXPECT_GE(fontIndexByName("Open Sans Italic"), 0);  // found below the link loop
    EXPECT_EQ(list[static_cast<size_t>(fontIndexByName("Open Sans Italic"))].path,
              (root / "a" / "sub" / "Italic.TTF").string());
    for (size_t i = 1; i < list.size(); ++i) {
        std::string a = list[i - 1].name, b = list[i].name;
        for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_LE(a, b);
    }
    EXPECT_EQ(nameAt(fontDefaultIndex()), "Open Sans Regular");
}

TEST(FontRegistry, NamesResolveInThreePasses) {
    fontFolders();
    struct Case {
        const char* query;
        const char* expected;
    } cases[] = {
        {"Open Sans", "Open Sans Regular"},     // second pass
        {"open sans bold ", "Open Sans Bold"},  // first pass, trimmed
        {"OPEN SANS EXTRABOLD", "Open Sans ExtraBold"},
        {"Open", "Open Sans Bold"},  // third pass: first sorted name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(nameAt(fontIndexByName(c.query)), c.expected);
    }
    EXPECT_EQ(fontIndexByName(""), -1);
    EXPECT_EQ(fontIndexByName("  \t"), -1);
    EXPECT_EQ(fontIndexByName("Nothing Like It"), -1);
}

TEST(FontRegistry, BlankNamesAndUnreadableFacesFallBackToRegular) {
    fontFolders();
    const FontFace* regular = fontByName("Open Sans Regular");
    ASSERT_NE(regular, nullptr);
    EXPECT_TRUE(regular->loaded);
    EXPECT_EQ(fontByName(""), regular);
    EXPECT_EQ(fontByName("   "), regular);
    EXPECT_EQ(fontByIndex(-1), regular);
    EXPECT_EQ(fontByIndex(100000), regular);
    // The condensed face is listed but its file is gone: the built-in regular
    // face stands in, now and later, even once the file is back.
    const int cond = fontIndexByName("Open Sans Condensed Light");
    ASSERT_GE(cond, 0);
    EXPECT_EQ(fontByIndex(cond), regular);
    fs::copy_file(fs::path(kOpenSansDir) / "OpenSans-CondLight.ttf", fontFolders() / "c" / "cond.ttf");
    EXPECT_EQ(fontByIndex(cond), regular);
    EXPECT_NE(fontByName("Open Sans Bold"), regular);
}

TEST(FontRegistry, GlyphsAdvancesAndKerning) {
    fontFolders();
    const FontFace* face = fontByName("Open Sans Regular");
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->unitsPerEm, 2048.0);
    EXPECT_GT(face->ascent, 0);
    EXPECT_LT(face->descent, 0);
    const GlyphVerts a = fontGlyph(face, 'A');
    EXPECT_FALSE(a.missing);
    EXPECT_FALSE(a.vertices.empty());
    EXPECT_GT(a.advance, 0);
    const GlyphVerts space = fontGlyph(face, ' ');
    EXPECT_TRUE(space.vertices.empty());
    EXPECT_GT(space.advance, 0);
    const GlyphVerts none = fontGlyph(face, 0x4E00);
    const GlyphVerts notdef = fontGlyph(face, 0x10FFF0);
    EXPECT_TRUE(none.missing);
    EXPECT_EQ(none.advance, notdef.advance);
    EXPECT_EQ(none.vertices.size(), notdef.vertices.size());
    EXPECT_EQ(fontGlyph(face, 'A').vertices.size(), a.vertices.size());  // cached copy
    EXPECT_EQ(fontKern(face, 'A', 'A'), 0);
}

// Copies a font with every "Open Sans" of its name table (UTF-16) renamed
// "Qpen Sans", so no system folder holds a face of the same name.
void copyRenamed(const fs::path& from, const fs::path& to) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string wide("\0O\0p\0e\0n\0 \0S\0a\0n\0s", 18);
    for (size_t at = bytes.find(wide); at != std::string::npos; at = bytes.find(wide, at + 1)) bytes[at + 1] = 'Q';
    fs::create_directories(to.parent_path());
    std::ofstream(to, std::ios::binary) << bytes;
}

// The default folders follow HOME as it is when the first scan runs, not as
// it was when the program started. The scan runs once per process, so the
// check runs in a fresh child process.
TEST(FontRegistry, ScanReadsHomeWhenItRuns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path home = fs::path(testing::TempDir()) / ("ox3d_home_" + std::to_string(getpid()));
    fs::remove_all(home);
    copyRenamed(fs::path(kOpenSansDir) / "OpenSans-Bold.ttf", home / ".fonts" / "renamed.ttf");
    EXPECT_EXIT(
        {
            setenv("HOME", home.c_str(), 1);
            const int i = fontIndexByName("Qpen Sans Bold");
            const bool found =
                i >= 0 && fontList()[static_cast<size_t>(i)].path == (home / ".fonts/renamed.ttf").string();
            std::_Exit(found ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    fs::remove_all(home);
}

TEST(FontRegistry, Utf8NextDecodesOrPassesBytesThrough) {
    struct Case {
        const char* label;
        std::string bytes;
        int codePoint;
        size_t advance;
    } cases[] = {
        {"ascii", "A", 'A', 1},
        {"two bytes", "\xC3\xA9", 0xE9, 2},
        {"lone lead at the end", "\xC3", 0xC3, 1},
        {"three bytes", "\xE2\x82\xAC", 0x20AC, 3},
        {"cut three-byte sequence", "\xE2\x82", 0xE2, 1},
        {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
        {"stray continuation",
         "\x80"
         "A",
         0x80, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        size_t pos = 0;
        EXPECT_EQ(utf8Next(c.bytes.data(), c.bytes.size(), pos), c.codePoint);
        EXPECT_EQ(pos, c.advance);
    }
}

}  // namespace
}  // namespace ox3d
