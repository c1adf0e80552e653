/*
 * Checks how font style names are read and written, and how FontLibrary lists families and picks a
 * face for a family and style. The first cases call the naming functions alone. The rest use the
 * shared library over the installed fonts, or fixtures that point a library at a temporary folder,
 * so that the exact set of faces is known. Where names and weights cannot tell two faces apart,
 * the outline of a glyph does. The fixtures copy or alter their files before the library is made.
 */
#include "render/text/font_library.h"

#include "render/text/font_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace oxle::render {
namespace {

using test::kOpenSansFolder;
using test::sharedLibrary;

// A style is weight, width and slant, and the name puts width first, then weight, then slant. The
// weight takes the nearest name, so 450, midway between 400 and 500, becomes Regular. "Regular" is
// dropped before a slant but kept after a width. A width of 0 or a slant of 7 has no name and adds
// nothing.
TEST(StyleNames, NamedFromWeightWidthAndSlant) {
    struct Case {
        FontStyle style;
        const char* name;
    };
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

// The key ignores case, spaces, hyphens and underscores and joins synonyms such as Demi and Semi
// or Heavy and Black. A word for the regular weight disappears when a slant follows, so
// "Normal-Italic" and "Italic" share one key, and an empty name means regular.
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

// Whatever the name leaves out takes the normal value: weight 400, width 5, slant 0. Two-word
// weights have to be recognised whole, since "Extra Bold" is 800 while the "Bold" inside it alone
// would be 700.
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

TEST(FontFamilies, CaseLessOrder) {
    std::vector<std::string> names{"arial", "Zed", "\xc3\x84rial", "Arial Black", "ab", "Arial", "b"};
    // The sort is stable because "arial" and "Arial" compare equal and should keep their given
    // order. The result is the non-ASCII name, ab, arial, Arial, Arial Black, b, Zed.
    std::stable_sort(names.begin(), names.end(), caseLess);
    EXPECT_EQ(names.front(), "\xc3\x84rial");  // non-ASCII first
    EXPECT_EQ(names[1], "ab");
    EXPECT_TRUE(caseLess("arial", "Arial Black"));  // a prefix first
    // Neither spelling is less than the other, which makes them equivalent. Answering true both
    // ways would break the strict weak ordering that the standard sorts require.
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
    // Open Sans comes from two sources here and must be merged into one entry. The sortedness
    // check above would not notice a duplicate, as equal neighbours count as sorted.
    EXPECT_EQ(std::count(families.begin(), families.end(), "Open Sans"), 1);  // built in and installed
    EXPECT_EQ(std::count(families.begin(), families.end(), "DejaVu Sans"), 1);
    for (const std::string& name : families) EXPECT_NE(name[0], '@') << name;
    // The same list object is returned on a second call, so it is not rebuilt each time.
    EXPECT_EQ(&families, &sharedLibrary().families());
}

TEST(FontStyles, BuiltInOpenSansInDisplayOrder) {
    // The system's Open Sans also has ExtraBold; the built-in faces win.
    const std::vector<std::string> expected{"Light",    "Light Italic",    "Regular", "Italic",
                                            "SemiBold", "SemiBold Italic", "Bold",    "Bold Italic"};
    EXPECT_EQ(sharedLibrary().styles("Open Sans"), expected);
}

TEST(FontStyles, UnknownFamilyHasRegularOnly) {
    EXPECT_EQ(sharedLibrary().styles("No Such Family Qx"), std::vector<std::string>{"Regular"});
}

// Built-in faces are matched by style key first, which finds "Demi Bold" as SemiBold. If no key
// fits, the nearest numeric style wins and the earlier face takes a tie. Medium at 500 is 100 away
// from both 400 and 600. Black Italic has no face of its own and gets Bold Italic, the heaviest
// with that slant.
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

TEST(Typefaces, CachedAlsoForTheDefaultFace) {
    auto& lib = sharedLibrary();
    const auto first = lib.typeface("No Such Family Qx", "Bold");
    ASSERT_TRUE(first);  // the system's default face
    // Shared pointers are compared, so equal means the very same face object. The fallback for an
    // unknown family is kept like any other result and not looked up again.
    EXPECT_EQ(first, lib.typeface("No Such Family Qx", "Bold"));
    EXPECT_EQ(lib.typeface("Open Sans", "Bold"), lib.typeface("Open Sans", "Bold"));
}

TEST(Typefaces, DefaultFamilyResolvesThroughFontconfigAliases) {
    // "Arial" is not installed here; fontconfig's aliases lead it to an
    // installed sans-serif family, whose styles it then offers.
    auto& lib = sharedLibrary();
    const auto regular = lib.typeface("Arial", "Regular");
    const auto bold = lib.typeface("Arial", "Bold");
    ASSERT_TRUE(regular && bold);
    // Two different weights show that the alias leads to a family with real styles, and that the
    // requested style is still honoured after the family has been replaced.
    EXPECT_EQ(regular->style().weight, 400);
    EXPECT_EQ(bold->style().weight, 700);
    const auto styles = lib.styles("Arial");
    EXPECT_NE(std::find(styles.begin(), styles.end(), "Bold"), styles.end());
}

// A private fontconfig set-up over ten Open Sans faces of Debian's package.
class TenStyleFamily : public ::testing::Test {
protected:
    // Runs once for the whole suite, as its tests only read from the library. The process id keeps
    // test programs running at the same time out of each other's folder.
    static void SetUpTestSuite() {
        folder_ = std::filesystem::temp_directory_path() / ("oxle-ten-styles-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        for (const char* name : {"Regular", "Italic", "Bold", "BoldItalic", "Light", "LightItalic", "Semibold",
                                 "SemiboldItalic", "ExtraBold", "ExtraBoldItalic"}) {
            const auto file = std::string("OpenSans-") + name + ".ttf";
            // Files left by an earlier process with the same id are overwritten; without this
            // option the copy would throw.
            std::filesystem::copy_file(kOpenSansFolder / file, folder_ / file,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        FontLibrary::Options options;
        // Naming a folder here confines the library to it, which is why the family list can be
        // compared exactly.
        options.systemFolders = {folder_};
        library_ = std::make_unique<FontLibrary>(options);
    }
    static void TearDownTestSuite() {
        // The library goes first, so that nothing is using the font files when their folder is
        // deleted.
        library_.reset();
        std::filesystem::remove_all(folder_);
    }
    static inline std::filesystem::path folder_;
    static inline std::unique_ptr<FontLibrary> library_;
};

// Weight orders the list, and within one weight the upright face comes before the italic. All ten
// faces have the normal width, so width does not separate them here.
TEST_F(TenStyleFamily, StylesInWidthWeightSlantOrder) {
    const std::vector<std::string> expected{"Light",     "Light Italic",    "Regular", "Italic",
                                            "SemiBold",  "SemiBold Italic", "Bold",    "Bold Italic",
                                            "ExtraBold", "ExtraBold Italic"};
    EXPECT_EQ(library_->styles("Open Sans"), expected);
    EXPECT_EQ(library_->families(), std::vector<std::string>{"Open Sans"});
}

// The name is turned into numbers and the closest face is taken. Below 500 and at Medium lighter
// faces are tried first, so 500 gives 400; Black at 900 finds nothing heavier and drops to 800;
// Thin at 100 finds nothing lighter and rises to 300. Unlike the built-in matching, a missing
// oblique is served by the italic.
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

// A private fontconfig set-up over a temporary folder, filled by each test.
class PrivateFonts : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the folder, so tests of this fixture do not see each other's
        // fonts, even within one process.
        folder_ =
            std::filesystem::temp_directory_path() / ("oxle-private-fonts-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are used again over time, so a folder left by an interrupted run is emptied
        // before the test fills it.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Each call makes a new library over the folder, without a built-in family. Tests put their
    // files in place first and then call this.
    std::unique_ptr<FontLibrary> library() const {
        FontLibrary::Options options;
        options.systemFolders = {folder_};
        return std::make_unique<FontLibrary>(options);
    }
    void copyOpenSans(const char* file, const char* as) const {
        // This copy does not overwrite, so using one target name twice in a test throws.
        std::filesystem::copy_file(kOpenSansFolder / file, folder_ / as);
    }
    // The outline of "a" in a face opened straight from a file of the folder.
    Outline outlineOfA(const char* file) const {
        // Opens the file without going through the library's selection, which makes the outline an
        // independent reference for the face the library chose. A file that cannot be opened gives
        // an empty outline.
        const auto face = Typeface::open(FreeTypeLibrary::make(nullptr), folder_ / file, 0, std::nullopt, nullptr);
        return face ? face->glyphOutline(face->glyphFor('a'), 50) : Outline{};
    }

    std::filesystem::path folder_;
};

// Sets a font file's OS/2 weight class, as a font maker may leave it.
void setWeightClass(const std::filesystem::path& file, std::uint16_t weight) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    // Reads straight from the stream buffer, which leaves the stream's own state good for the
    // write below. The seek before that write is also what allows a file stream to change from
    // reading to writing.
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto u16 = [&bytes](std::size_t at) {
        // Font files are big-endian. The casts to unsigned char matter where char is signed, as a
        // byte of 0x90 would otherwise become negative and spoil the value.
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) << 8 |
                                        static_cast<unsigned char>(bytes[at + 1]));
    };
    const auto u32 = [&u16](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
    // The table count is at offset 4 and the directory starts at offset 12 with 16 bytes a record.
    // Record 2, for example, begins at 12 + 16 * 2 = 44.
    for (std::size_t t = 0, n = u16(4); t < n; ++t) {
        const std::size_t record = 12 + 16 * t;
        if (bytes.compare(record, 4, "OS/2") != 0) continue;
        // A record holds a tag, a checksum, an offset and a length of four bytes each, so the
        // table's position is at record + 8. The weight class lies four bytes into the OS/2 table,
        // after the version and the average character width.
        f.seekp(static_cast<std::streamoff>(u32(record + 8) + 4));
        // High byte first: 400 is 0x0190 and is written as 01 90.
        const char be[2] = {static_cast<char>(weight >> 8), static_cast<char>(weight & 0xFF)};
        f.write(be, 2);
        return;
    }
    // FAIL returns from this helper but not from the test that called it.
    FAIL() << "no OS/2 table in " << file;
}

TEST_F(PrivateFonts, BitmapOnlyFamilyIsNotOffered) {
    // A one-glyph bitmap font (BDF) beside an outline font.
    std::ofstream(folder_ / "qx.bdf") << "STARTFONT 2.1\n"
                                         "FONT -qx-Qx Bitmap-Medium-R-Normal--8-80-75-75-C-80-ISO10646-1\n"
                                         "SIZE 8 75 75\nFONTBOUNDINGBOX 8 8 0 0\nSTARTPROPERTIES 3\n"
                                         "FAMILY_NAME \"Qx Bitmap\"\nFONT_ASCENT 8\nFONT_DESCENT 0\n"
                                         "ENDPROPERTIES\nCHARS 1\nSTARTCHAR A\nENCODING 65\nSWIDTH 1000 0\n"
                                         "DWIDTH 8 0\nBBX 8 8 0 0\nBITMAP\nFF\n81\n81\n81\n81\n81\n81\nFF\n"
                                         "ENDCHAR\nENDFONT\n";
    copyOpenSans("OpenSans-Regular.ttf", "OpenSans-Regular.ttf");
    const auto lib = library();
    EXPECT_EQ(lib->families(), std::vector<std::string>{"Open Sans"});
    // A family that is not offered gets the same answer as an unknown one, a lone Regular.
    EXPECT_EQ(lib->styles("Qx Bitmap"), std::vector<std::string>{"Regular"});
    // Asked for anyway (a stored project), it is the default face, which draws.
    const auto face = lib->typeface("Qx Bitmap", "Regular");
    ASSERT_TRUE(face);
    EXPECT_EQ(face->family(), "Open Sans");
    EXPECT_EQ(face->glyphOutline(face->glyphFor('a'), 50), outlineOfA("OpenSans-Regular.ttf"));
    // Two empty outlines would also pass the comparison above, so the glyph must be shown to have
    // ink.
    EXPECT_FALSE(face->glyphOutline(face->glyphFor('a'), 50).empty());
    {
        // The caller has to hold the library's mutex for fallbackLocked. The inner block releases
        // it as soon as the check is done.
        std::lock_guard lock(lib->mutex());
        const auto fallback = lib->fallbackLocked('A', FontStyle{});
        // No fallback at all is acceptable; what must not come back is the bitmap face, although
        // it does contain an 'A'.
        EXPECT_TRUE(!fallback || fallback->family() == "Open Sans");
    }
}

// Debian's URW base-35 fonts (fonts-urw-base35) hold every family twice: as
// Type 1 files, which HarfBuzz cannot shape, and as OpenType files.
const std::filesystem::path kUrwType1 = "/usr/share/fonts/type1/urw-base35";
const std::filesystem::path kUrwOpenType = "/usr/share/fonts/opentype/urw-base35";

// True when "Hello" shapes to glyphs of the face's own letters: each glyph
// has ink, and "H" and "l" are different outlines (a face HarfBuzz cannot
// read shapes every letter to the same glyph 0).
bool shapesLatin(FontLibrary& lib, const std::string& family) {
    core::TextStyle style = test::openSans("Hello");
    style.font = family;
    const auto shaped = lib.shape(style);
    // One glyph for each letter of "Hello" is expected. The check also protects the indices 0 and
    // 2 used below.
    if (shaped->glyphs.size() != 5) return false;
    for (const Glyph& g : shaped->glyphs)
        if (g.path.empty()) return false;
    return !(shaped->glyphs[0].path == shaped->glyphs[2].path);
}

TEST_F(PrivateFonts, Type1FacesAreNeverOffered) {
    ASSERT_TRUE(std::filesystem::exists(kUrwType1 / "NimbusSans-Regular.t1")) << "scripts/setup.sh installs it";
    std::string error;
    EXPECT_FALSE(
        Typeface::open(FreeTypeLibrary::make(nullptr), kUrwType1 / "NimbusSans-Regular.t1", 0, std::nullopt, &error));
    EXPECT_NE(error.find("cannot be shaped"), std::string::npos) << error;

    // Only the Type 1 file: the family is not listed, and a text asking for it
    // falls back to the built-in face as a missing family does.
    std::filesystem::copy_file(kUrwType1 / "NimbusSans-Regular.t1", folder_ / "NimbusSans-Regular.t1");
    FontLibrary::Options options;
    options.systemFolders = {folder_};
    // Unlike library(), this set-up has the built-in family as well, so there is a known face to
    // fall back to.
    options.fontsFolder = kOpenSansFolder;
    FontLibrary type1Only(options);
    const std::vector<std::string>& families = type1Only.families();
    EXPECT_EQ(std::find(families.begin(), families.end(), "Nimbus Sans"), families.end());
    const auto face = type1Only.typeface("Nimbus Sans", "Regular");
    ASSERT_TRUE(face);
    EXPECT_EQ(face->family(), "Open Sans");
    // The family name stays "Nimbus Sans" in the request, so this shows that shaping takes the
    // same fallback as typeface.
    EXPECT_TRUE(shapesLatin(type1Only, "Nimbus Sans"));

    // Beside its OpenType file, the OpenType face is the one chosen.
    std::filesystem::copy_file(kUrwOpenType / "NimbusSans-Regular.otf", folder_ / "NimbusSans-Regular.otf");
    // A new library is made after the second file arrives, this time without built-in fonts. The
    // family found can therefore only come from the folder.
    const auto both = library();
    const auto otf = both->typeface("Nimbus Sans", "Regular");
    ASSERT_TRUE(otf);
    EXPECT_EQ(otf->family(), "Nimbus Sans");
    EXPECT_TRUE(shapesLatin(*both, "Nimbus Sans"));
}

// The names new text layers and projects from other machines use, which
// fontconfig maps to the URW families here.
TEST(SystemFonts, CommonFamilyNamesShapeLatinText) {
    FontLibrary& lib = sharedLibrary();
    for (const char* family : {"Arial", "Helvetica", "Times New Roman", "Times", "Courier New", "Nimbus Sans",
                               "Nimbus Roman", "URW Gothic", "C059", "P052"}) {
        SCOPED_TRACE(family);
        EXPECT_TRUE(shapesLatin(lib, family));
    }
}

TEST_F(PrivateFonts, SameWeightDifferentStyleNamesStayTwoStyles) {
    // A Bold face that declares weight 400 (as Noto Nastaliq Urdu's does),
    // and the Regular face twice, in two files.
    copyOpenSans("OpenSans-Bold.ttf", "OpenSans-Bold.ttf");
    // The change is made on the copy, after copying and before the library reads it. From then on
    // both faces declare weight 400 and differ in their style name and outlines.
    setWeightClass(folder_ / "OpenSans-Bold.ttf", 400);
    copyOpenSans("OpenSans-Regular.ttf", "OpenSans-Regular.ttf");
    copyOpenSans("OpenSans-Regular.ttf", "OpenSans-Regular-copy.ttf");
    const auto lib = library();
    // The two identical Regular files collapse into one style, while Bold survives by its name
    // despite the equal weight.
    EXPECT_EQ(lib->styles("Open Sans"), (std::vector<std::string>{"Regular", "Bold"}));
    const Outline regular = outlineOfA("OpenSans-Regular.ttf");
    const Outline bold = outlineOfA("OpenSans-Bold.ttf");
    // If the two reference outlines were equal, the table below could not tell which face was
    // chosen.
    ASSERT_NE(regular, bold);
    struct Case {
        const char* style;
        // Points at one of the two outlines above, which outlive the table.
        const Outline* file;
    };
    // "bold" is found regardless of case, and "Book" is another word for Regular. "Medium" matches
    // no name, and since both faces weigh 400 the numbers alone cannot decide; Regular is the
    // expected choice.
    const Case cases[] = {
        {"Regular", &regular}, {"Bold", &bold}, {"bold", &bold}, {"Medium", &regular}, {"Book", &regular}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        const auto face = lib->typeface("Open Sans", c.style);
        ASSERT_TRUE(face);
        EXPECT_EQ(face->glyphOutline(face->glyphFor('a'), 50), *c.file);
        EXPECT_EQ(face->style().weight, 400);
    }
}

TEST(SystemFonts, ColourEmojiIsNotOffered) {
    if (!std::filesystem::exists("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"))
        GTEST_SKIP() << "fonts-noto-color-emoji is not installed; its bitmap-only face cannot be checked";
    auto& lib = sharedLibrary();
    const auto& families = lib.families();
    EXPECT_EQ(std::find(families.begin(), families.end(), "Noto Color Emoji"), families.end());
    // A stored project's "Noto Color Emoji" resolves like any family that is
    // not installed, to a face that draws.
    const auto face = lib.typeface("Noto Color Emoji", "Regular");
    ASSERT_TRUE(face);
    EXPECT_NE(face->family(), "Noto Color Emoji");
    std::lock_guard lock(lib.mutex());
    const auto fallback = lib.fallbackLocked(0x1F600, FontStyle{});  // grinning face
    // A null fallback passes, since there may be no other installed font with this character. If a
    // face is offered, it must have an outline to draw.
    if (fallback) {
        EXPECT_NE(fallback->family(), "Noto Color Emoji");
        EXPECT_FALSE(fallback->glyphOutline(fallback->glyphFor(0x1F600), 50).empty());
    }
}

TEST(FontLibraryWithoutFonts, AnswersWithoutFailing) {
    FontLibrary::Options options = test::builtInFrom(kOpenSansFolder);
    // Turning this off leaves the library with no faces at all, even though the options name the
    // Open Sans folder. The family list is empty and typeface returns null.
    options.systemFonts = false;
    FontLibrary lib(options);
    EXPECT_TRUE(lib.families().empty());
    EXPECT_EQ(lib.styles("Open Sans"), std::vector<std::string>{"Regular"});
    EXPECT_EQ(lib.typeface("Open Sans", "Regular"), nullptr);
    // Shaping still returns a result without any face. The line count comes from the line break in
    // the text, so it is 2 although there are no glyphs and the width is 0.
    const auto shaped = lib.shape(test::openSans("Hi\nyou"));
    EXPECT_TRUE(shaped->glyphs.empty());
    EXPECT_EQ(shaped->lineCount, 2);
    EXPECT_EQ(shaped->width, 0);
}

TEST(FontLibraryGeist, MonoInstancesWhereFetched) {
    // The folder comes from a macro set by the build. The font is optional there, so its absence
    // skips the test instead of failing it.
    const std::filesystem::path assets = OXLE_SOURCE_FONTS;
    if (!std::filesystem::exists(assets / "GeistMono.ttf")) GTEST_SKIP() << "GeistMono.ttf not fetched";
    FontLibrary lib(test::builtInFrom(assets));
    EXPECT_EQ(lib.styles("Geist Mono"), (std::vector<std::string>{"Regular", "Bold"}));
    EXPECT_EQ(lib.typeface("Geist Mono", "Bold")->style().weight, 700);
    // SemiBold at 600 is 100 away from Bold and 200 from Regular, so Bold is chosen.
    EXPECT_EQ(lib.typeface("Geist Mono", "SemiBold")->style().weight, 700);
}

}  // namespace
}  // namespace oxle::render
