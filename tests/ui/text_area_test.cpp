/*
 * Drives a TextArea through a Root the way a user would, with keys, typed text, pointer events and
 * the clipboard, then checks its text, caret, anchor and callbacks. The selection is the span
 * between anchor and caret, both byte offsets into the text, and it is empty when they are equal.
 * The fixture gives the area fixed bounds, so expected positions follow from the line height of 19
 * and the padding. Tests assign the text member directly to set a starting state, because that
 * reports nothing to onChange.
 */
#include "ui/text_area.h"

#include <gtest/gtest.h>

#include "platform/clipboard.h"
#include "ui/canvas.h"
#include "ui/menu.h"
#include "ui/text_layout.h"
#include "ui/theme.h"
#include "root_fixture.h"

namespace oxle::ui {
namespace {

using platform::Key;
using platform::kModCommand;
using platform::kModShift;

using test::letter;

// A text area at (20, 20)-(320, 140) in a 400 x 300 root, with padX 8 and
// padY 6 so line i starts at y = 26 + 19 i.
class TextAreaTest : public test::RootFixture {
protected:
    void SetUp() override {
        RootFixture::SetUp();
        area = root.content()->add<TextArea>();
        area->padX = 8;
        area->padY = 6;
        area->setBounds({20, 20, 320, 140});
        area->onChange = [this](const std::string& t) { changes.push_back(t); };
        area->onBlur = [this] { ++blurs; };
    }
    // Assigns text directly instead of calling setText, which a focused area ignores. Caret and
    // anchor are not set here, so tests that need a given position set it afterwards.
    void focusWith(const std::string& t) {
        area->text = t;
        area->requestFocus();
    }
    // x counts from the left edge of the text, and y lies 9 px into the 19 px line, about its
    // middle: at(1, 0) is (28, 54).
    Point at(std::size_t line, float x) const { return {20 + 8 + x, 26 + 19 * static_cast<float>(line) + 9}; }
    // Gives the last popup, or null if there is none or it is not a Menu. Choosing an item closes
    // the popup, so fetch the pointer again after activate.
    Menu* contextMenu() const {
        return root.popups().empty() ? nullptr : dynamic_cast<Menu*>(root.popups().back().widget.get());
    }

    TextArea* area = nullptr;
    std::vector<std::string> changes;
    int blurs = 0;
};

TEST_F(TextAreaTest, LinesBreakAtLineFeedsOnly) {
    const struct {
        const char* text;
        // Start and end offset of each line. The end leaves out the line feed, so the next line
        // starts at end + 1. In the third text the feeds are at 2, 5 and 6, which makes its third
        // line the empty {6, 6}.
        std::vector<std::pair<std::size_t, std::size_t>> lines;
    } cases[] = {{"", {{0, 0}}}, {"a\n", {{0, 1}, {2, 2}}}, {"ab\ncd\n\nx", {{0, 2}, {3, 5}, {6, 6}, {7, 8}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        area->text = c.text;
        const auto lines = area->lines();
        ASSERT_EQ(lines.size(), c.lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].start, c.lines[i].first);
            EXPECT_EQ(lines[i].end, c.lines[i].second);
        }
    }
    area->text = "a\n";
    EXPECT_EQ(area->lineOf(1), 0u);
    EXPECT_EQ(area->lineOf(2), 1u);
    EXPECT_EQ(area->lineOf(99), 1u);
}

TEST_F(TextAreaTest, TheCaretAfterALineFeedIsDrawnAtTheStartOfTheSecondLine) {
    focusWith("a\n");
    area->caret = area->anchor = 2;
    Canvas canvas(400, 300);
    root.paint(canvas.context(), 1);
    const std::uint32_t value = theme::colors().value;
    // Column 28 is the left text edge, 20 + 8. The caret colour must show in row 54 on the second
    // line and not in row 35 on the first.
    EXPECT_EQ(canvas.pixel(28, 26 + 19 + 9), value);
    EXPECT_NE(canvas.pixel(28, 26 + 9), value);
}

TEST_F(TextAreaTest, PosAtPicksTheNearestBoundaryAndClampsTheLine) {
    area->text = "ab\ncd";
    const float a = measureText("a", Font::Body), ab = measureText("ab", Font::Body);
    EXPECT_EQ(area->posAt(at(0, a * 0.4f)), 0u);
    EXPECT_EQ(area->posAt(at(0, a * 0.6f)), 1u);
    // A point far to the right gives 2, the place before the line feed, and not 3, which already
    // belongs to the next line.
    EXPECT_EQ(area->posAt(at(0, 500)), 2u);
    EXPECT_EQ(area->posAt(at(1, ab)), 5u);
    EXPECT_EQ(area->posAt({0, -100}), 0u);
    EXPECT_EQ(area->posAt({28, 1e9f}), 3u);
}

TEST_F(TextAreaTest, UpOnTheFirstLineCollapsesASelectionAndDownKeepsTheColumn) {
    focusWith("abc\nabc");
    area->selectRange(0, 2);
    EXPECT_TRUE(press(Key::Up));
    EXPECT_EQ(area->caret, 2u);
    EXPECT_EQ(area->anchor, 2u);
    // Column 2 of the second line is offset 4 + 2 = 6. Shift leaves the anchor at 2, so the
    // selection now spans the line feed.
    EXPECT_TRUE(press(Key::Down, kModShift));
    EXPECT_EQ(area->caret, 6u);
    EXPECT_EQ(area->anchor, 2u);
    EXPECT_TRUE(press(Key::Down));  // last line: stays, collapses
    EXPECT_EQ(area->caret, 6u);
    EXPECT_EQ(area->anchor, 6u);
    press(Key::Home);
    EXPECT_EQ(area->caret, 4u);
    press(Key::End, kModShift);
    EXPECT_EQ(area->caret, 7u);
    EXPECT_EQ(area->anchor, 4u);
    press(Key::Left);  // collapses to the start
    EXPECT_EQ(area->caret, 4u);
    EXPECT_EQ(area->anchor, 4u);
}

TEST_F(TextAreaTest, EditingKeysCallOnChangeEvenWhenNothingWasErased) {
    focusWith("ab");
    area->caret = area->anchor = 0;
    // Backspace at offset 0 erases nothing yet still reports the unchanged text, so a listener
    // must cope with a value equal to the last one.
    EXPECT_TRUE(press(Key::Backspace));
    EXPECT_EQ(changes, std::vector<std::string>{"ab"});
    EXPECT_TRUE(press(Key::Delete));
    EXPECT_EQ(area->text, "b");
    EXPECT_TRUE(press(Key::Enter));
    EXPECT_EQ(area->text, "\nb");
    EXPECT_TRUE(root.dispatch(test::text("x\ty")));  // typed text is inserted unchanged
    EXPECT_EQ(area->text, "\nx\tyb");
    EXPECT_TRUE(press(Key::A));  // a plain letter key is swallowed: its text comes separately
    EXPECT_FALSE(press(letter('S'), kModCommand));
    EXPECT_EQ(changes.size(), 4u);
}

TEST_F(TextAreaTest, PasteNormalisesLineBreaksTabsAndControlBytes) {
    focusWith("");
    // CR LF becomes one line feed, the tab a space, and the control byte is dropped, which leaves
    // 5 bytes with the caret after them. Typed text, by contrast, keeps its tab.
    area->paste("x\r\ny\tz\x01");
    EXPECT_EQ(area->text, "x\ny z");
    EXPECT_EQ(area->caret, 5u);
    area->paste("\x02\x03");
    EXPECT_EQ(changes.size(), 1u);  // nothing left: no edit
    platform::setClipboardText("1\r2");
    EXPECT_TRUE(press(letter('V'), kModCommand));
    EXPECT_EQ(area->text, "x\ny z1\n2");
}

TEST_F(TextAreaTest, CommandKeysSelectCopyAndCut) {
    focusWith("hello");
    EXPECT_TRUE(press(Key::A, kModCommand));
    EXPECT_EQ(area->selectedText(), "hello");
    platform::setClipboardText("");
    area->selectRange(1, 3);
    EXPECT_TRUE(press(letter('C'), kModCommand));
    EXPECT_EQ(platform::clipboardText(), "el");
    area->selectRange(3, 5);
    EXPECT_TRUE(press(letter('X'), kModCommand));
    EXPECT_EQ(platform::clipboardText(), "lo");
    EXPECT_EQ(area->text, "hel");
    EXPECT_EQ(changes, std::vector<std::string>{"hel"});
    area->selectRange(1, 1);
    press(letter('X'), kModCommand);  // empty selection: nothing happens
    EXPECT_EQ(platform::clipboardText(), "lo");
    EXPECT_EQ(changes.size(), 1u);
}

TEST_F(TextAreaTest, EscapeAndCommandEnterEndEditing) {
    for (const auto& [k, mods] : {std::pair{Key::Escape, 0u}, std::pair{Key::Enter, kModCommand}}) {
        focusWith("a");
        // Neither key reverts the text or inserts a line break; the area just gives up the focus,
        // which calls onBlur.
        EXPECT_TRUE(press(k, mods));
        EXPECT_EQ(root.focus(), nullptr);
        EXPECT_EQ(area->text, "a");
    }
    EXPECT_EQ(blurs, 2);
    EXPECT_FALSE(area->onKey({Key::Left, 0, false}));  // not focused
}

TEST_F(TextAreaTest, RightClickInsideASelectionKeepsItForCutAndCopy) {
    area->text = "hello world";
    area->selectRange(0, 5);
    const float inside = measureText("he", Font::Body), outside = measureText("hello wor", Font::Body);
    platform::setClipboardText("");
    root.dispatch(test::press(at(0, inside).x, at(0, 0).y, 3));
    EXPECT_EQ(area->selectedText(), "hello");
    EXPECT_TRUE(area->focused());
    Menu* menu = contextMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items.size(), 5u);
    EXPECT_EQ(menu->items[0].label, "Cut");
    EXPECT_EQ(menu->items[0].detail, "Ctrl+X");
    EXPECT_TRUE(menu->items[0].enabled);
    EXPECT_TRUE(menu->items[1].enabled);
    EXPECT_FALSE(menu->items[2].enabled);  // empty clipboard
    EXPECT_TRUE(menu->items[3].separator);
    EXPECT_EQ(menu->items[4].label, "Select All");
    menu->activate(1);
    EXPECT_EQ(platform::clipboardText(), "hello");
    EXPECT_TRUE(root.popups().empty());

    root.dispatch(test::release(at(0, inside).x, at(0, 0).y, 3));
    root.dispatch(test::press(at(0, outside).x, at(0, 0).y, 3));
    // A right press outside the selection moves the caret there first, so the new menu has nothing
    // to cut or copy.
    EXPECT_EQ(area->caret, area->anchor);
    EXPECT_EQ(area->caret, 9u);
    menu = contextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->items[0].enabled);
    EXPECT_FALSE(menu->items[1].enabled);
    EXPECT_TRUE(menu->items[2].enabled);
    menu->activate(4);
    EXPECT_EQ(area->selectedText(), "hello world");
}

TEST_F(TextAreaTest, ClicksPlaceTheCaretDragsSelectAndADoubleClickSelectsEverything) {
    area->text = "one two\nthree";
    const float x = measureText("one", Font::Body);
    root.dispatch(test::press(at(0, x).x, at(0, 0).y));
    EXPECT_TRUE(area->focused());
    EXPECT_EQ(area->caret, 3u);
    EXPECT_TRUE(area->dragging);
    root.dispatch(test::moveTo(at(1, 0).x, at(1, 0).y));
    EXPECT_EQ(area->caret, 8u);
    EXPECT_EQ(area->anchor, 3u);
    root.dispatch(test::release(at(1, 0).x, at(1, 0).y));
    EXPECT_FALSE(area->dragging);
    platform::Event twice = test::press(at(0, x).x, at(0, 0).y);
    twice.clicks = 2;
    root.dispatch(twice);
    EXPECT_EQ(area->anchor, 0u);
    EXPECT_EQ(area->caret, area->text.size());
    EXPECT_EQ(platform::currentCursor(), platform::Cursor::Text);
}

TEST_F(TextAreaTest, MaxLinesUnfocusedLimitsTheHeightOnlyWithoutFocus) {
    area->text = "1\n2\n3\n4\n5";
    area->maxLinesUnfocused = 3;
    // Line height times the lines shown, plus padY above and below: 19 * 3 + 12 = 69. With focus
    // the cap is dropped and 5 lines give 107.
    EXPECT_FLOAT_EQ(area->preferredHeight(), 19 * 3 + 12);
    area->requestFocus();
    EXPECT_FLOAT_EQ(area->preferredHeight(), 19 * 5 + 12);
    area->text = "";
    area->minLines = 2;
    EXPECT_FLOAT_EQ(area->preferredHeight(), 19 * 2 + 12);
}

TEST_F(TextAreaTest, SetTextIsIgnoredWhileFocusedAndClampsOtherwise) {
    area->text = "abcdef";
    area->selectRange(2, 6);
    area->setText("xyz");
    EXPECT_EQ(area->text, "xyz");
    // Both offsets are limited to the new length 3: the anchor at 2 fits, the caret goes from 6 to
    // 3.
    EXPECT_EQ(area->anchor, 2u);
    EXPECT_EQ(area->caret, 3u);
    area->requestFocus();
    area->setText("typed over");
    EXPECT_EQ(area->text, "xyz");
    EXPECT_TRUE(changes.empty());
}

TEST_F(TextAreaTest, OffsetsStayOnCharacterBoundariesInMultiByteText) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, é, €, 😀
    focusWith(text);
    area->caret = area->anchor = 0;
    std::vector<std::size_t> stops;
    for (int i = 0; i < 5; ++i) {
        press(Key::Right);
        stops.push_back(area->caret);
    }
    // The characters take 1, 2, 3 and 4 bytes, so the caret steps by those amounts, and a fifth
    // Right stays at the end, 10.
    EXPECT_EQ(stops, (std::vector<std::size_t>{1, 3, 6, 10, 10}));
    press(Key::Backspace);
    EXPECT_EQ(area->text, text.substr(0, 6));
    press(Key::Left);
    EXPECT_EQ(area->caret, 3u);
    press(Key::Delete);
    EXPECT_EQ(area->text, "a\xC3\xA9");
    area->selectRange(2, 2);  // inside é: back to its start
    EXPECT_EQ(area->caret, 1u);
    EXPECT_EQ(area->anchor, 1u);
    // Sweeps in half pixels over "aé", where offset 2 lies inside é and must not come back.
    for (float x = 0; x < 40; x += 0.5f) {
        const std::size_t pos = area->posAt(at(0, x));
        EXPECT_TRUE(pos == 0 || pos == 1 || pos == 3) << pos;
    }
    // setText is ignored while the area has the focus, so the focus is dropped first.
    area->root()->setFocus(nullptr);
    area->setText(text);
    area->selectRange(0, 8);  // inside 😀
    EXPECT_EQ(area->caret, 6u);
}

}  // namespace
}  // namespace oxle::ui
