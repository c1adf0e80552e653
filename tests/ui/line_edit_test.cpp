/*
 * Checks a one-line text editor whose state is a UTF-8 string and two byte offsets, the caret and
 * the anchor; the selection is the range between them, in either order. Tables set up a state,
 * apply one deletion or motion and compare what it leaves behind. Further tests cover word
 * selection, insertion and the flattening of line breaks. The last two map a horizontal position
 * to a text offset, and they need the fonts that their fixture loads first.
 */
#include "ui/line_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ui/text_layout.h"

namespace oxle::ui {
namespace {

// Sets the fields directly, so a case can start from any state, even an offset inside a character.
// The caret comes before the anchor: at("hello", 4, 1) selects "ell" with the caret at its end.
LineEdit at(const std::string& text, std::size_t caret, std::size_t anchor) {
    LineEdit e;
    e.text = text;
    e.caret = caret;
    e.anchor = anchor;
    return e;
}

LineEdit at(const std::string& text, std::size_t caret) { return at(text, caret, caret); }

TEST(LineEdit, DeletionTable) {
    // The literal is split because a hex escape takes in every hex digit that follows: written
    // together, \xA9b would be read as one escape, too large for a char.
    const std::string mixed =
        "a\xC3\xA9"
        "b";  // a é b
    // One offset stands for both caret and anchor, since a deletion must leave nothing selected.
    // Offsets count bytes: "hello world" with 2 and 8 loses bytes 2 to 7, "llo wo", which leaves
    // "herld" and offset 2.
    const struct {
        const char* label;
        LineEdit edit;
        bool backspace;
        bool word;
        const char* text;
        std::uint64_t offset;
    } cases[] = {
        {"Backspace at 0", at("abc", 0), true, false, "abc", 0},
        {"Delete at the end", at("abc", 3), false, false, "abc", 3},
        {"Option+Backspace erases the last word", at("foo.bar baz", 11), true, true, "foo.bar ", 8},
        {"the full stop belongs to the word", at("foo.bar", 7), true, true, "", 0},
        {"Option+Backspace skips separators first", at("one two  ", 9), true, true, "one ", 4},
        {"Option+Delete erases the next word", at("one two", 3), false, true, "one", 3},
        {"Backspace erases a whole two-byte character", at(mixed, 3), true, false, "ab", 1},
        {"Delete erases a whole two-byte character", at(mixed, 1), false, false, "ab", 1},
        {"a selection is erased, word or not", at("hello world", 2, 8), true, true, "herld", 2},
        {"Delete on a selection leaves both offsets at its start", at("hello", 4, 1), false, false, "ho", 1},
    };
    // Copied, because the table is const and the edit changes its LineEdit in place.
    for (auto c : cases) {
        SCOPED_TRACE(c.label);
        if (c.backspace) {
            c.edit.backspace(c.word);
        } else {
            c.edit.del(c.word);
        }
        EXPECT_EQ(c.edit.text, c.text);
        EXPECT_EQ(c.edit.caret, c.offset);
        EXPECT_EQ(c.edit.anchor, c.offset);
    }
}

TEST(LineEdit, MotionTable) {
    // "naïve café" : n a ï(2) v e ' ' c a f é(2)
    const std::string text = "na\xC3\xAFve caf\xC3\xA9";
    // The words start at bytes 0 and 7, the first ends at 6 and the text at 12. A plain arrow on a
    // selection only collapses it, but with the word flag the move starts at the caret: from caret
    // 12 and anchor 2, Left gives 7, not 2.
    const struct {
        const char* label;
        LineEdit edit;
        bool left;
        bool shift;
        bool word;
        std::uint64_t caret;
        std::uint64_t anchor;
    } cases[] = {
        {"Right steps over a two-byte character", at(text, 2), false, false, false, 4, 4},
        {"Left steps back over it", at(text, 4), true, false, false, 2, 2},
        {"Left at 0 stays", at(text, 0), true, false, false, 0, 0},
        {"Right at the end stays", at(text, 12), false, false, false, 12, 12},
        {"Left on a selection collapses to its start", at(text, 7, 2), true, false, false, 2, 2},
        {"Right on a selection collapses to its end", at(text, 2, 7), false, false, false, 7, 7},
        {"Option+Left on a selection moves a word from the caret", at(text, 12, 2), true, false, true, 7, 7},
        {"Option+Right goes to the end of the next word", at(text, 0), false, false, true, 6, 6},
        {"non-ASCII letters are word characters", at(text, 12), true, false, true, 7, 7},
        {"Shift extends and keeps the anchor", at(text, 4), false, true, false, 5, 4},
        {"Shift+Left on a selection moves the caret", at(text, 7, 2), true, true, false, 6, 2},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.label);
        if (c.left) {
            c.edit.left(c.shift, c.word);
        } else {
            c.edit.right(c.shift, c.word);
        }
        EXPECT_EQ(c.edit.caret, c.caret);
        EXPECT_EQ(c.edit.anchor, c.anchor);
    }
    LineEdit e = at(text, 3);  // inside ï: moved back to its start first
    e.right(false, false);
    EXPECT_EQ(e.caret, 4u);
    // The argument extends the selection: the anchor stays at 4, where the unshifted move left
    // both offsets.
    e.end(true);
    EXPECT_EQ(e.caret, 12u);
    EXPECT_EQ(e.anchor, 4u);
}

TEST(LineEdit, SelectWordOnSeparatorsAndLetters) {
    const std::string text =
        "abc  d\xC3\xA9"
        "f";  // abc, two spaces, déf
    // Here déf covers bytes 5 to 8, with é at 6 and 7, and the text ends at 9.
    LineEdit e;
    e.text = text;
    e.selectWord(4);  // between the spaces: just the second one
    EXPECT_EQ(e.anchor, 4u);
    EXPECT_EQ(e.caret, 5u);
    e.selectWord(3);  // right after abc: that word
    EXPECT_EQ(e.selectedText(), "abc");
    e.selectWord(6);  // on é: the whole word
    EXPECT_EQ(e.selectedText(),
              "d\xC3\xA9"
              "f");
    e.selectWord(7);  // between é's bytes: back to its start first
    EXPECT_EQ(e.selectedText(),
              "d\xC3\xA9"
              "f");
    // An offset past the end counts as the end, where the word just before it is taken.
    e.selectWord(99);
    EXPECT_EQ(e.selectedText(),
              "d\xC3\xA9"
              "f");
    // The old offsets now lie beyond the text, and selectWord replaces both. At the end, after a
    // space, there is nothing to the right to select, so the selection is empty.
    e.text = "a  ";
    e.selectWord(3);
    EXPECT_EQ(e.caret, e.anchor);
}

TEST(LineEdit, InsertReplacesTheSelection) {
    LineEdit e = at("hello world", 6, 11);
    e.insert("th\xC3\xA9re");
    EXPECT_EQ(e.text, "hello th\xC3\xA9re");
    EXPECT_EQ(e.caret, e.text.size());
    EXPECT_EQ(e.anchor, e.caret);
    // Offsets set from outside past the end or inside a character are mended.
    e.caret = e.anchor = 999;
    e.insert("!");
    EXPECT_EQ(e.text.back(), '!');
    // é holds bytes 8 and 9, so the x goes in at 8 and the character stays whole.
    e.caret = e.anchor = 9;  // inside é
    e.insert("x");
    EXPECT_EQ(e.text, "hello thx\xC3\xA9re!");
}

TEST(LineEdit, OneLineFlattensBreaksAndTabs) {
    // A \r\n pair is one break and gives one space, while each \n of a double break gives its own.
    // Other control characters pass through.
    EXPECT_EQ(oneLine("a\r\nb\tc"), "a b c");
    EXPECT_EQ(oneLine("a\rb\nc\n\n"), "a b c  ");
    EXPECT_EQ(oneLine("\xC3\xA9 \x01"), "\xC3\xA9 \x01");
}

class NearestBoundaryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(initFonts(OXLE_TEST_FONTS_DIR, &error)) << error << " (run scripts/setup.sh)";
    }
};

TEST_F(NearestBoundaryTest, EveryPixelGivesTheNearestBoundary) {
    const std::string text = "h\xC3\xA9llo w\xC3\xB6rld \xE2\x82\xAC!";  // héllo wörld €!
    std::vector<std::size_t> boundaries{0};
    for (std::size_t i = 1; i <= text.size(); ++i) {
        // A byte of the form 10xxxxxx continues a character, so no boundary lies before it; the
        // three bytes of € add only one boundary.
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) boundaries.push_back(i);
    }
    const float origin = 10;
    const float full = measureText(text, Font::Body);
    // The sweep starts left of the text and runs past its end, so positions outside it are covered
    // too.
    for (float x = 0; x < origin + full + 10; x += 0.25f) {
        const std::size_t b = nearestBoundary(text, Font::Body, origin, x);
        ASSERT_NE(std::find(boundaries.begin(), boundaries.end(), b), boundaries.end()) << "x " << x;
        const float distance = std::fabs(origin + measureText(text.substr(0, b), Font::Body) - x);
        for (std::size_t other : boundaries) {
            // The small allowance absorbs float rounding. Any of several equally near boundaries
            // passes here; the next test settles which one is due.
            ASSERT_LE(distance, std::fabs(origin + measureText(text.substr(0, other), Font::Body) - x) + 1e-4f)
                << "x " << x << " chose " << b << " over " << other;
        }
    }
    EXPECT_EQ(nearestBoundary(text, Font::Body, origin, -100), 0u);
    EXPECT_EQ(nearestBoundary(text, Font::Body, origin, 1e6f), text.size());
    // NaN compares false with everything, so it needs a defined answer: the start of the text.
    EXPECT_EQ(nearestBoundary(text, Font::Body, origin, std::nanf("")), 0u);
}

TEST_F(NearestBoundaryTest, TiesGoToTheEarlierPositionAndTheLastEqualBoundary) {
    const float a = measureText("a", Font::Body);
    // Halfway between 0 and 1: the earlier.
    EXPECT_EQ(nearestBoundary("aa", Font::Body, 0, a / 2), 0u);
    // A zero-width joiner after "a" measures like "a" alone: the last wins.
    const std::string joined = "a\xE2\x80\x8D";
    // Boundaries 1 and 4 then share one position and the later is due. The check depends on the
    // font giving the joiner no width, hence the condition.
    if (measureText(joined, Font::Body) == a) { EXPECT_EQ(nearestBoundary(joined, Font::Body, 0, a), joined.size()); }
}

}  // namespace
}  // namespace oxle::ui
