/*
 * Checks that the ASCII case helpers change or match only the letters A to Z and a to z, leaving
 * punctuation and UTF-8 bytes as they are.
 */
#include "base/ascii.h"

#include <gtest/gtest.h>

namespace oxle::base {
namespace {

TEST(Ascii, ChangesOnlyAsciiLetters) {
    // The characters @, [, backquote and { sit directly beside the letter ranges, so a range test
    // one too wide shows here.
    EXPECT_EQ(lowerAscii("MiXeD.PNG 09_@[`{"), "mixed.png 09_@[`{");
    EXPECT_EQ(upperAscii("mixed.png 09_@[`{"), "MIXED.PNG 09_@[`{");
    // UTF-8 bytes (here "Ä") pass through untouched.
    EXPECT_EQ(lowerAscii("\xC3\x84X"), "\xC3\x84x");
    EXPECT_EQ(upperAscii("\xC3\xA4x"), "\xC3\xA4X");
}

TEST(Ascii, ComparesWithoutCase) {
    struct Case {
        const char* text;
        // Compared as the whole text, as a prefix and as a suffix; one longer than the text, as
        // abc is to ab, must match nothing.
        const char* affix;
        bool equal, starts, ends;
    } cases[] = {
        {"Movie.MOV", "movie.mov", true, true, true},
        {"Movie.MOV", ".mov", false, false, true},
        {"HTTPS://x", "https://", false, true, false},
        {"ab", "abc", false, false, false},
        {"", "", true, true, true},
        {"\xC3\x84", "\xC3\xA4", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.affix);
        EXPECT_EQ(equalsIgnoringAsciiCase(c.text, c.affix), c.equal);
        EXPECT_EQ(startsWithIgnoringAsciiCase(c.text, c.affix), c.starts);
        EXPECT_EQ(endsWithIgnoringAsciiCase(c.text, c.affix), c.ends);
    }
}

}  // namespace
}  // namespace oxle::base
