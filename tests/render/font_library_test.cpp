/*
 * Checks how FontLibrary names, sorts and picks font styles. A style is three numbers, weight,
 * width and slant; the tests go from turning these into names and keys to finding the face for a
 * wanted style. They use a shared library with built-in Open Sans and the machine's own fonts, a
 * private one over ten copied faces, and small ones made on the spot. Results from the shared
 * library partly depend on the installed fonts, such as DejaVu Sans.
 */
#include "render/font_library.h"

#include "font_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace oxle::render {
namespace {

using test::kOpenSansFolder;
using test::sharedLibrary;

// The words come in the order width, weight, slant. Normal width adds no word, and Regular is
// dropped when a slant word can stand for it, but stays after a width word, as in Condensed
// Regular.
TEST(StyleNames, NamedFromWeightWidthAndSlant) {
    struct Case {
        FontStyle style;
        const char* name;
    };
    // 375 lies midway between SemiLight at 350 and Regular at 400. Weights beyond either end take
    // the last name there, and the unknown width 0 and slant 7 add no word.
    const Case cases[] = {
        {{450, 5, 0}, "Regular"},
        {{375, 5, 0}, "SemiLight"},  // ties go to the lighter name
        {{700, 3, 2}, "Condensed Bold Oblique"},
        {{400, 3, 0}, "Condensed Regular"},
        {{400, 5, 1}, "Italic"},
        {{300, 5, 1}, "Light Italic"},
        {{0, 5, 0}, "Thin"},
        {{1000, 9, 0}, "UltraExpanded ExtraBlack"},
        {{600, 5, 7}, "SemiBold"},
        {{400, 0, 2}, "Oblique"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(styleName(c.style), c.name);
    }
}

// A key ignores case, spaces, hyphens and underscores, and reads Demi as Semi, Ultra as Extra and
// Heavy as Black. Book, Normal and an empty name mean Regular, which falls away in front of a
// slant word.
TEST(StyleNames, KeysJoinSpellingsOfOneStyle) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "regular"},
        {"Book", "regular"},
        {"Demi Bold", "semibold"},
        {"SemiBold", "semibold"},
        {"Ultra-Black", "extrablack"},
        {"regular italic", "italic"},
        {"Italic", "italic"},
        {"Normal-Italic", "italic"},
        {"Regular", "regular"},
        {"Heavy_Oblique", "blackoblique"},
    };
    for (const auto& [name, key] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(styleKey(name), key);
    }
}

// Unlike in the names styleName writes, the width may follow the weight here. What a name leaves
// out stays at weight 400, width 5 and slant 0.
TEST(StyleNames, NumericStyleFromName) {
    const std::pair<const char*, FontStyle> cases[] = {
        {"Extra Bold Condensed Italic", {800, 3, 1}}, {"Heavy", {900, 5, 0}}, {"Semi Light Oblique", {350, 5, 2}},
        {"Ultra Expanded Thin", {100, 9, 0}},         {"", {400, 5, 0}},      {"Demibold", {600, 5, 0}},
    };
    for (const auto& [name, style] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(styleFromName(name), style);
    }
}

// Sorting needs a strict order: names that differ only in case are less in neither direction, so
// the stable sort leaves arial and Arial in the order they came.
TEST(FontFamilies, CaseLessOrder) {
    std::vector<std::string> names{"arial", "Zed", "\xc3\x84rial", "Arial Black", "ab", "Arial", "b"};
    std::stable_sort(names.begin(), names.end(), caseLess);
    EXPECT_EQ(names.front(), "\xc3\x84rial");  // non-ASCII first
    EXPECT_EQ(names[1], "ab");
    EXPECT_TRUE(caseLess("arial", "Arial Black"));  // a prefix first
    EXPECT_FALSE(caseLess("Arial", "arial"));
    EXPECT_FALSE(caseLess("arial", "Arial"));
    EXPECT_FALSE(caseLess("a", ""));
    EXPECT_TRUE(caseLess("", "a"));
    EXPECT_EQ(names.back(), "Zed");
}

TEST(FontFamilies, SortedUniqueWithoutAtNames) {
    const auto& families = sharedLibrary().families();
    ASSERT_FALSE(families.empty());
    EXPECT_TRUE(std::is_sorted(families.begin(), families.end(), caseLess));
    EXPECT_EQ(std::count(families.begin(), families.end(), "Open Sans"), 1);  // built in and installed
    EXPECT_EQ(std::count(families.begin(), families.end(), "DejaVu Sans"), 1);
    // Windows lists variants for vertical writing under names that start with @; such names must
    // not appear among the families.
    for (const std::string& name : families) EXPECT_NE(name[0], '@') << name;
    // Comparing addresses shows that the list is kept, not built anew for a second call.
    EXPECT_EQ(&families, &sharedLibrary().families());
}

// Lighter weights come first, and an upright face comes before its italic.
TEST(FontStyles, BuiltInOpenSansInDisplayOrder) {
    // The system's Open Sans also has ExtraBold; the built-in faces win.
    const std::vector<std::string> expected{"Light",    "Light Italic",    "Regular", "Italic",
                                            "SemiBold", "SemiBold Italic", "Bold",    "Bold Italic"};
    EXPECT_EQ(sharedLibrary().styles("Open Sans"), expected);
}

// An unknown family is no error: one style is still offered, and asking for a typeface leads to
// the default face, as a later test shows.
TEST(FontStyles, UnknownFamilyHasRegularOnly) {
    EXPECT_EQ(sharedLibrary().styles("No Such Family Qx"), std::vector<std::string>{"Regular"});
}

// The style's key is tried first, so Demi Bold finds SemiBold directly. Failing that, the nearest
// numbers decide, and a tie goes to the face earlier in display order: Medium at 500 is 100 away
// from both 400 and 600.
TEST(Typefaces, BuiltInMatchesByKeyThenByNumericStyle) {
    struct Case {
        const char* style;
        FontStyle face;
    };
    const Case cases[] = {
        {"Medium", {400, 5, 0}},        // Regular and SemiBold are equally near; Regular comes first
        {"Bold Oblique", {700, 5, 0}},  // Bold and Bold Italic both miss the slant; Bold first
        {"regular italic", {400, 5, 1}}, {"Italic", {400, 5, 1}},       {"Normal-Italic", {400, 5, 1}},
        {"Demi Bold", {600, 5, 0}},      {"Black Italic", {700, 5, 1}}, {"Light", {300, 5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        const auto face = sharedLibrary().typeface("Open Sans", c.style);
        ASSERT_TRUE(face);
        EXPECT_EQ(face->style(), c.face);
    }
}

// The pointers are compared, not the styles, so a second request has to return the same object,
// even where the family was not found.
TEST(Typefaces, CachedAlsoForTheDefaultFace) {
    auto& lib = sharedLibrary();
    const auto first = lib.typeface("No Such Family Qx", "Bold");
    ASSERT_TRUE(first);  // the system's default face
    EXPECT_EQ(first, lib.typeface("No Such Family Qx", "Bold"));
    EXPECT_EQ(lib.typeface("Open Sans", "Bold"), lib.typeface("Open Sans", "Bold"));
}

// Depends on the machine: the family that Arial leads to must have faces of exactly 400 and 700.
TEST(Typefaces, DefaultFamilyResolvesThroughFontconfigAliases) {
    // "Arial" is not installed here; fontconfig's aliases lead it to an
    // installed sans-serif family, whose styles it then offers.
    auto& lib = sharedLibrary();
    const auto regular = lib.typeface("Arial", "Regular");
    const auto bold = lib.typeface("Arial", "Bold");
    ASSERT_TRUE(regular && bold);
    EXPECT_EQ(regular->style().weight, 400);
    EXPECT_EQ(bold->style().weight, 700);
    const auto styles = lib.styles("Arial");
    EXPECT_NE(std::find(styles.begin(), styles.end(), "Bold"), styles.end());
}

// A private fontconfig set-up over ten Open Sans faces of Debian's package.
class TenStyleFamily : public ::testing::Test {
protected:
    // Runs once for the whole fixture, whose tests share one library. Only systemFolders is set,
    // so Open Sans is matched here as a system family and not as the built-in one.
    static void SetUpTestSuite() {
        // The process id keeps test runs that overlap in time out of each other's folder.
        folder_ = std::filesystem::temp_directory_path() / ("oxle-ten-styles-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        for (const char* name : {"Regular", "Italic", "Bold", "BoldItalic", "Light", "LightItalic", "Semibold",
                                 "SemiboldItalic", "ExtraBold", "ExtraBoldItalic"}) {
            const auto file = std::string("OpenSans-") + name + ".ttf";
            // Overwriting lets the copy succeed over files left by an earlier run that had the
            // same id and ended early.
            std::filesystem::copy_file(kOpenSansFolder / file, folder_ / file,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        FontLibrary::Options options;
        options.systemFolders = {folder_};
        library_ = std::make_unique<FontLibrary>(options);
    }
    static void TearDownTestSuite() {
        // The library goes before the folder, so that it holds nothing from these files when they
        // are deleted.
        library_.reset();
        std::filesystem::remove_all(folder_);
    }
    // Static, because the suite's set-up runs without a fixture object. The tests share this
    // state, so one that changed it would affect the others.
    static inline std::filesystem::path folder_;
    static inline std::unique_ptr<FontLibrary> library_;
};

TEST_F(TenStyleFamily, StylesInWidthWeightSlantOrder) {
    const std::vector<std::string> expected{"Light",     "Light Italic",    "Regular", "Italic",
                                            "SemiBold",  "SemiBold Italic", "Bold",    "Bold Italic",
                                            "ExtraBold", "ExtraBold Italic"};
    EXPECT_EQ(library_->styles("Open Sans"), expected);
    // No family from the machine may slip in beside the copied one.
    EXPECT_EQ(library_->families(), std::vector<std::string>{"Open Sans"});
}

// Where one number has no match the others are kept: Condensed Bold gives up only its width, and
// Heavy Italic stays italic while its weight drops from 900 to 800. Oblique turns into Italic
// here, whereas built-in matching gives upright Bold for Bold Oblique.
TEST_F(TenStyleFamily, MissingStylesFallBackByNumericStyle) {
    struct Case {
        const char* style;
        FontStyle face;
    };
    const Case cases[] = {
        {"SemiBold Italic", {600, 5, 1}}, {"Medium", {400, 5, 0}},  // lighter faces first below 500
        {"Black", {800, 5, 0}},                                     // the heaviest below
        {"Heavy Italic", {800, 5, 1}},    {"Thin", {300, 5, 0}},    // the lightest above
        {"Condensed Bold", {700, 5, 0}},                            // no condensed face
        {"Oblique", {400, 5, 1}},                                   // italic stands in for oblique
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        const auto face = library_->typeface("Open Sans", c.style);
        ASSERT_TRUE(face);
        EXPECT_EQ(face->style(), c.face);
    }
}

TEST(FontLibraryWithoutFonts, AnswersWithoutFailing) {
    FontLibrary::Options options = test::builtInFrom(kOpenSansFolder);
    // This setting leaves the library without any face, Open Sans included, although its options
    // start from the Open Sans folder.
    options.systemFonts = false;
    FontLibrary lib(options);
    EXPECT_TRUE(lib.families().empty());
    EXPECT_EQ(lib.styles("Open Sans"), std::vector<std::string>{"Regular"});
    // Null here, whereas a library with system fonts gives an unknown family the default face.
    // Code that asks for a typeface has to be ready for null.
    EXPECT_EQ(lib.typeface("Open Sans", "Regular"), nullptr);
    // Shaping still returns an object. Its line count comes from the text, where one break makes
    // two lines, while the width is 0 because there are no glyphs.
    const auto shaped = lib.shape(test::openSans("Hi\nyou"));
    EXPECT_TRUE(shaped->glyphs.empty());
    EXPECT_EQ(shaped->lineCount, 2);
    EXPECT_EQ(shaped->width, 0);
}

TEST(FontLibraryGeist, MonoInstancesWhereFetched) {
    const std::filesystem::path assets = OXLE_SOURCE_FONTS;
    // The font file is optional, so the test is skipped and does not fail when it is absent.
    if (!std::filesystem::exists(assets / "GeistMono.ttf")) GTEST_SKIP() << "GeistMono.ttf not fetched";
    FontLibrary lib(test::builtInFrom(assets));
    EXPECT_EQ(lib.styles("Geist Mono"), (std::vector<std::string>{"Regular", "Bold"}));
    EXPECT_EQ(lib.typeface("Geist Mono", "Bold")->style().weight, 700);
    // There is no instance at 600: Bold is 100 away and Regular 200, so Bold is taken.
    EXPECT_EQ(lib.typeface("Geist Mono", "SemiBold")->style().weight, 700);
}

}  // namespace
}  // namespace oxle::render
