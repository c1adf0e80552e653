/*
 * Tests UTF-8 validation, repair and stepping against hand-written byte sequences. Repair and
 * validation are tied together: text is valid exactly when repair leaves it unchanged, and
 * repaired text is always expected to be valid.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace oxle::base {
namespace {

// U+FFFD, the replacement character, in its three UTF-8 bytes.
const std::string kFFFD = "\xEF\xBF\xBD";

TEST(Utf8, RepairsEachInvalidByte) {
    struct Case {
        const char* label;
        std::string in;
        std::string out;
    };
    // Each bad byte gets a replacement of its own, so the cut sequence E2 82 gives two and the x
    // after it survives. The first literal is split because a b straight after \xFF would be read
    // as another hex digit.
    const Case cases[] = {
        {"lone 0xFF",
         "a\xFF"
         "b",
         "a" + kFFFD + "b"},
        {"overlong slash", "\xC0\xAF", kFFFD + kFFFD},
        {"overlong three bytes", "\xE0\x80\xAF", kFFFD + kFFFD + kFFFD},
        {"surrogate", "\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
        {"above U+10FFFF", "\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
        {"missing continuation",
         "\xE2\x82"
         "x",
         kFFFD + kFFFD + "x"},
        {"stray continuation", "x\x80", "x" + kFFFD},
        {"cut at the end", "ok\xF0\x9F\x98", "ok" + kFFFD + kFFFD + kFFFD},
        {"valid kept", "\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80"},
        {"largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(repairUtf8(c.in), c.out);
        EXPECT_EQ(isValidUtf8(c.in), c.in == c.out);
        EXPECT_TRUE(isValidUtf8(repairUtf8(c.in)));
    }
}

TEST(Utf8, RecognisesWellFormedUtf8) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"ascii", true},
        {"\xC3\xBC", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xC3", false},              // cut short
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xFF", false},
        {"a\x80", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
    }
}

TEST(Utf8, ContinuationBytesAreTenXxxxxx) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        // Where char is signed, bytes from 0x80 up arrive as negative numbers and must still be
        // told apart correctly.
        EXPECT_EQ(isUtf8Continuation(static_cast<char>(b)), b >= 0x80 && b <= 0xBF);
    }
}

TEST(Utf8, StepsOverCharacters) {
    // Characters of one, two, three and four bytes, starting at 0, 1, 3 and 6 in a text of ten
    // bytes.
    const std::string text = "a\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80";
    std::size_t i = 0;
    EXPECT_EQ(nextCodePoint(text, i), U'a');
    EXPECT_EQ(nextCodePoint(text, i), U'\u00E9');
    EXPECT_EQ(nextCodePoint(text, i), U'\u2026');
    EXPECT_EQ(nextCodePoint(text, i), U'\U0001F600');
    // Each call moved i on by one whole character: 1, 3, 6, then 10.
    EXPECT_EQ(i, text.size());
    EXPECT_EQ(lastCharStart(text), 6u);
    EXPECT_EQ(lastCharStart("ab"), 1u);
    // Empty text has no last character; the answer is 0.
    EXPECT_EQ(lastCharStart(""), 0u);
}

}  // namespace
}  // namespace oxle::base
