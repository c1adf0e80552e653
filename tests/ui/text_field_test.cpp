/*
 * Checks the two single-line inputs through keys, pointer events and the clipboard. Both keep
 * text, caret and anchor in an edit member and shift the drawn text left by scroll. SearchField
 * reports real edits through onChange, whereas TextField stays quiet until it ends once, with
 * either a commit or a cancel. scrollToCaret is tested on its own with plain numbers, and a
 * painting test then checks the scroll that a field ends up with.
 */
#include "ui/text_field.h"

#include <gtest/gtest.h>

#include "platform/clipboard.h"
#include "ui/canvas.h"
#include "ui/text_layout.h"
#include "root_fixture.h"

namespace oxle::ui {
namespace {

using platform::Key;
using platform::kModCommand;
using platform::kModOption;
using platform::kModShift;

using test::letter;

class FieldTest : public test::RootFixture {
protected:
    void SetUp() override {
        RootFixture::SetUp();
        search = root.content()->add<SearchField>();
        search->setBounds({20, 20, 220, 48});
        search->onChange = [this](const std::string& t) { changes.push_back(t); };
    }
    // Sends a press and a release at one point. The click count and modifiers go on the press
    // alone, so a double click is a single press event with clicks set to 2.
    void click(float x, float y, int clicks = 1, std::uint32_t mods = 0) {
        platform::Event down = test::press(x, y);
        down.clicks = clicks;
        down.mods = mods;
        root.dispatch(down);
        root.dispatch(test::release(x, y));
    }
    // The pixels are thrown away; a paint is what settles scroll, so tests call this before they
    // read it.
    void paint() {
        Canvas canvas(400, 300);
        root.paint(canvas.context(), 1);
    }
    // x of the boundary after `prefix` in the search field.
    float searchX(const std::string& prefix) const {
        return search->textRect().left - search->scroll + measureText(prefix, Font::Body);
    }
    TextField* addTextField(const std::string& text) {
        // The callbacks write into the fixture, so fields added in one test share commits and
        // cancels. They also share the same bounds.
        auto* f = root.content()->add<TextField>(
            text, [this](const std::string& t) { commits.push_back(t); }, [this] { ++cancels; });
        f->setBounds({20, 100, 220, 126});
        return f;
    }

    SearchField* search = nullptr;
    std::vector<std::string> changes;
    std::vector<std::string> commits;
    int cancels = 0;
};

TEST_F(FieldTest, SearchKeysEditAndReportOnlyRealChanges) {
    search->edit.text = "foo.bar baz";
    search->edit.caret = search->edit.anchor = 0;
    search->requestFocus();
    EXPECT_TRUE(press(Key::Backspace));  // at 0: nothing
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(press(Key::End));
    EXPECT_TRUE(press(Key::Delete));  // at the end: nothing
    EXPECT_TRUE(changes.empty());
    // Option+Backspace erases back to the start of the word, so "baz" goes and the space before it
    // stays.
    EXPECT_TRUE(press(Key::Backspace, kModOption));
    EXPECT_EQ(search->edit.text, "foo.bar ");
    EXPECT_EQ(changes, std::vector<std::string>{"foo.bar "});
    EXPECT_TRUE(press(Key::Left, kModCommand | kModShift));
    EXPECT_EQ(search->edit.caret, 0u);
    EXPECT_EQ(search->edit.anchor, 8u);
    EXPECT_TRUE(press(Key::Right));  // collapses to the end of the selection
    EXPECT_EQ(search->edit.caret, 8u);
    EXPECT_EQ(search->edit.anchor, 8u);
    EXPECT_TRUE(press(Key::Home));
    EXPECT_EQ(search->edit.caret, 0u);
    // Enter, Up and Down are the owner's; other keys are eaten unless Command is held.
    EXPECT_FALSE(press(Key::Enter));
    EXPECT_FALSE(press(Key::Up));
    EXPECT_FALSE(press(Key::Down));
    EXPECT_TRUE(press(Key::Tab));
    EXPECT_FALSE(press(Key::Tab, kModCommand));
    // Unfocused, nothing is handled.
    root.setFocus(nullptr);
    EXPECT_FALSE(press(Key::Backspace));
    EXPECT_EQ(search->edit.text, "foo.bar ");
}

TEST_F(FieldTest, SearchClipboardAndEscape) {
    search->requestFocus();
    ASSERT_TRUE(root.dispatch(test::text("alpha beta")));
    EXPECT_EQ(changes.back(), "alpha beta");
    EXPECT_TRUE(press(letter('A'), kModCommand));
    EXPECT_TRUE(press(letter('C'), kModCommand));
    EXPECT_EQ(platform::clipboardText(), "alpha beta");
    search->edit.caret = 5;
    search->edit.anchor = 0;
    changes.clear();
    EXPECT_TRUE(press(letter('X'), kModCommand));
    EXPECT_EQ(platform::clipboardText(), "alpha");
    EXPECT_EQ(search->edit.text, " beta");
    EXPECT_EQ(changes, std::vector<std::string>{" beta"});
    // Cut and copy without a selection leave the clipboard alone.
    EXPECT_TRUE(press(letter('X'), kModCommand));
    EXPECT_EQ(platform::clipboardText(), "alpha");
    EXPECT_EQ(changes.size(), 1u);
    platform::setClipboardText("a\r\nb\tc");
    EXPECT_TRUE(press(letter('V'), kModCommand));
    // The CR LF and the tab each become one space, since the field holds a single line, and the
    // paste lands at offset 0, where the cut left the caret.
    EXPECT_EQ(search->edit.text, "a b c beta");
    platform::setClipboardText("");
    changes.clear();
    EXPECT_TRUE(press(letter('V'), kModCommand));
    EXPECT_TRUE(changes.empty());

    int escapes = 0;
    search->onEscape = [&escapes] { ++escapes; };
    search->searchStyle = true;
    EXPECT_TRUE(press(Key::Escape));
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(search->edit.text, "");
    EXPECT_EQ(changes, std::vector<std::string>{""});
    EXPECT_EQ(root.focus(), nullptr);
}

TEST_F(FieldTest, SearchPressesPlaceSelectAndClear) {
    // The literal is split because a hex escape takes in as many hex digits as follow: an f right
    // after A9 would be read as part of it.
    search->edit.text =
        "one  d\xC3\xA9"
        "f";  // one, two spaces, déf
    const float y = search->bounds.centerY();
    const float space = measureText(" ", Font::Body);
    // Double click just left of the middle of the second space.
    click(searchX("one ") + space * 0.4f, y, 2);
    // The nearest boundary is the one between the two spaces, yet only one space is selected, not
    // the run of both.
    EXPECT_EQ(search->edit.selectedText(), " ");
    EXPECT_TRUE(search->focused());
    click(searchX("one  d") + 1, y, 2);  // on é
    // é is the two bytes at 6 and 7. It must count as part of the word, and the selection must
    // take in both bytes.
    EXPECT_EQ(search->edit.selectedText(),
              "d\xC3\xA9"
              "f");
    click(searchX("o"), y, 3);
    EXPECT_EQ(search->edit.selectedText(), search->edit.text);
    // Press, drag and Shift+click.
    root.dispatch(test::press(searchX("o"), y));
    root.dispatch(test::moveTo(searchX("one"), y));
    EXPECT_TRUE(search->dragging);
    root.dispatch(test::release(searchX("one"), y));
    EXPECT_FALSE(search->dragging);
    EXPECT_EQ(search->edit.anchor, 1u);
    EXPECT_EQ(search->edit.caret, 3u);
    click(searchX("on"), y, 1, kModShift);
    EXPECT_EQ(search->edit.anchor, 1u);
    EXPECT_EQ(search->edit.caret, 2u);
    // Losing the focus collapses the selection to the caret.
    root.setFocus(nullptr);
    EXPECT_EQ(search->edit.anchor, search->edit.caret);
    // The clear cross, only with searchStyle.
    search->searchStyle = true;
    changes.clear();
    click(search->bounds.right - 12, y);
    EXPECT_EQ(search->edit.text, "");
    EXPECT_EQ(changes, std::vector<std::string>{""});
    EXPECT_TRUE(search->focused());
}

TEST_F(FieldTest, OffsetsStayOnBoundariesForEveryPointerX) {
    search->edit.text = "\xE2\x82\xAC\xC3\xA9\xE6\x97\xA5x\xF0\x9F\x98\x80";  // € é 日 x 😀
    const auto onBoundary = [this](std::uint64_t i) {
        // A byte of the form 10xxxxxx continues a character, so an offset that points at one lies
        // inside that character. The end of the text is a boundary as well.
        return i == search->edit.text.size() || (static_cast<unsigned char>(search->edit.text[i]) & 0xC0) != 0x80;
    };
    for (float x = search->bounds.left; x < search->bounds.right - 30; x += 0.5f) {
        root.dispatch(test::press(x, 30));
        // The 3.3 px drag makes caret and anchor come from different positions, so both are tested
        // at each step.
        root.dispatch(test::moveTo(x + 3.3f, 30));
        root.dispatch(test::release(x + 3.3f, 30));
        ASSERT_TRUE(onBoundary(search->edit.caret)) << x;
        ASSERT_TRUE(onBoundary(search->edit.anchor)) << x;
    }
}

TEST_F(FieldTest, LongSearchTextIsElidedUnfocusedAndScrolledFocused) {
    search->edit.text = std::string(200, 'w');
    search->edit.caret = search->edit.anchor = search->edit.text.size();
    // A stale scroll, which an unfocused paint must reset, because elided text is shown from its
    // start.
    search->scroll = 50;
    paint();
    EXPECT_EQ(search->scroll, 0);
    search->requestFocus();
    paint();
    const float width = search->textRect().width();
    const float full = measureText(search->edit.text, Font::Body);
    EXPECT_GT(search->scroll, 0);
    EXPECT_NEAR(full - search->scroll, width - 2, 1e-3);  // caret 2 px inside the right edge
    // Back to the start: scrolled so the caret shows again.
    ASSERT_TRUE(press(Key::Home));
    paint();
    EXPECT_EQ(search->scroll, 0);
}

TEST(FieldScroll, KeepsTheCaretInside) {
    // The arguments are the current scroll, the caret x, the text width and the view width. The
    // caret is kept 2 px inside the right edge, so a caret at 150 in a view of 100 needs 150 + 2 -
    // 100 = 52, and the largest scroll for a text of 300 is 202.
    EXPECT_EQ(scrollToCaret(30, 10, 90, 100), 0);       // everything fits
    EXPECT_EQ(scrollToCaret(0, 150, 300, 100), 52);     // caret past the right edge
    EXPECT_EQ(scrollToCaret(120, 40, 300, 100), 40);    // caret left of the view
    EXPECT_EQ(scrollToCaret(500, 300, 300, 100), 202);  // never past the end
}

TEST_F(FieldTest, TextFieldStartsSelectedAndFinishesOnce) {
    TextField* f = addTextField("name");
    EXPECT_EQ(f->edit.anchor, 0u);
    EXPECT_EQ(f->edit.caret, 4u);
    f->requestFocus();
    // The whole name starts out selected, so the first typed character replaces it.
    ASSERT_TRUE(root.dispatch(test::text("x")));
    EXPECT_EQ(f->edit.text, "x");
    EXPECT_TRUE(press(Key::Escape));
    EXPECT_EQ(cancels, 1);
    // Losing the focus commits a field that is still open, as the last one below shows, but Escape
    // has ended this one and no commit may follow.
    root.setFocus(nullptr);
    EXPECT_TRUE(commits.empty());
    // Done: every input is ignored but consumed.
    f->requestFocus();
    EXPECT_TRUE(press(Key::Backspace));
    EXPECT_TRUE(f->onText("y"));
    EXPECT_EQ(f->edit.text, "x");

    TextField* g = addTextField("clip");
    g->requestFocus();
    EXPECT_TRUE(press(Key::Enter));
    // Enter has already ended the field, so the loss of focus must not commit a second time.
    root.setFocus(nullptr);
    EXPECT_EQ(commits, std::vector<std::string>{"clip"});

    TextField* h = addTextField("layer");
    h->requestFocus();
    root.setFocus(nullptr);
    EXPECT_EQ(commits.back(), "layer");
    EXPECT_EQ(commits.size(), 2u);
    EXPECT_EQ(cancels, 1);
}

TEST_F(FieldTest, TextFieldKeysPasteAndPointer) {
    TextField* f = addTextField("abc def");
    f->requestFocus();
    platform::setClipboardText("a\r\nb\tc");
    EXPECT_TRUE(press(letter('V'), kModCommand));
    EXPECT_EQ(f->edit.text, "a b c");
    EXPECT_TRUE(press(Key::Backspace, kModOption));
    EXPECT_EQ(f->edit.text, "a b ");
    EXPECT_TRUE(press(Key::Left, kModCommand));
    EXPECT_EQ(f->edit.caret, 0u);
    EXPECT_TRUE(press(Key::Right, kModCommand | kModShift));
    EXPECT_EQ(f->edit.caret, 4u);
    EXPECT_EQ(f->edit.anchor, 0u);
    // Up, Down and Tab do nothing but do not bubble; Command shortcuts do.
    EXPECT_TRUE(press(Key::Up));
    EXPECT_TRUE(press(Key::Tab));
    EXPECT_FALSE(press(letter('S'), kModCommand));
    // The pointer, measured in BodyMedium from left + 6.
    f->edit.text = "one two";
    const float y = f->bounds.centerY();
    const auto xOf = [f](const std::string& prefix) {
        return f->bounds.left + 6 - f->scroll + measureText(prefix, Font::BodyMedium);
    };
    // Half a pixel off the boundary, on either side, still rounds to it, so the checks do not hang
    // on exact equality.
    click(xOf("on") + 0.5f, y);
    EXPECT_EQ(f->edit.caret, 2u);
    EXPECT_EQ(f->indexAt(xOf("one tw") - 0.5f), 6u);
    click(xOf("one t"), y, 2);
    EXPECT_EQ(f->edit.selectedText(), "two");
    // Clicks inside the field keep the focus, so editing goes on and nothing is committed.
    EXPECT_TRUE(commits.empty());
    EXPECT_TRUE(f->focused());
}

}  // namespace
}  // namespace oxle::ui
