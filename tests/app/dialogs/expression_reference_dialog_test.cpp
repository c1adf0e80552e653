/*
 * Checks the expression reference dialog by dispatching mouse, wheel, text and key events to a
 * real root and painting onto a canvas in memory. The dialog tests then compare the dialog's own
 * state with the entries of expr::reference() and with pixels of the canvas. Category and example
 * rectangles are read after a paint, so an action is followed by a paint before its effect on them
 * is checked. Word wrapping is tested apart, with a measure that needs no fonts.
 */
#include "app/dialogs/expression_reference_dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "expr/reference.h"
#include "platform/clipboard.h"
#include "ui/canvas.h"
#include "ui/fonts.h"
#include "ui/root.h"
#include "ui/text_field.h"
#include "ui/text_layout.h"
#include "ui/theme.h"
#include "ui/widget_probe.h"

namespace oxle::app {
namespace {

using ui::test::key;
using ui::test::press;
using ui::test::release;

// The root owns the dialog and d only borrows it, so d must not be used once the popup has closed.
// Root, centring area and canvas are all 1200 by 800 and the paint scale is 1, so a widget
// coordinate is also a canvas pixel.
class Reference : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::initFonts(OXLE_TEST_FONTS_DIR, &error)) << error;
    }
    void SetUp() override {
        root.setContent(std::make_unique<ui::Widget>());
        root.setSize(1200, 800);
        auto dialog = std::make_unique<ExpressionReferenceDialog>();
        d = dialog.get();
        dialog->centerIn({0, 0, 1200, 800});
        root.openPopup(std::move(dialog), true);
        paint();
    }
    void paint() { root.paint(canvas.context(), 1); }
    void click(float x, float y) {
        root.dispatch(press(x, y));
        root.dispatch(release(x, y));
    }
    void chooseCategory(std::int32_t category) {
        // The extra row for kAll comes first, so category 2 is found at categoryHits[3].
        const ui::Rect row = d->categoryHits[static_cast<std::size_t>(category + 1)].rect;
        click(row.centerX(), row.centerY());
        paint();
    }
    void type(const std::string& text) {
        // A text event carries no position, so the field is clicked first to become the one that
        // receives it.
        click(d->search->bounds.centerX(), d->search->bounds.centerY());
        root.dispatch(ui::test::text(text));
        paint();
    }
    // Whether the category's row is filled as the highlighted one.
    bool highlighted(std::int32_t category) {
        const ui::Rect row = d->categoryHits[static_cast<std::size_t>(category + 1)].rect;
        // One pixel near the left edge stands for the whole row; any colour but the popup's
        // background counts as highlighted.
        return canvas.pixel(static_cast<int>(row.left) + 3, static_cast<int>(row.centerY())) !=
               ui::theme::colors().popup;
    }
    // Where the first example chip of the painted list begins, with or
    // without a category heading above the first entry.
    float firstChipTop(bool heading) const {
        // Needs at least one shown entry, since front() of an empty list is undefined.
        const expr::Doc& doc = expr::reference()[d->shown().front()];
        const ui::Rect area = d->textRect();
        const auto measure = [](std::string_view s) { return ui::measureText(s, ui::Font::Body); };
        const auto lines = wrapWords(doc.description, area.width() - 24, measure);
        // With a heading and a description of two lines the chip starts 10 + 26 + 20 + 34 + 4 = 94
        // below the area's top, without the heading 68. Callers compare for equality, so these
        // distances must follow the dialog's layout exactly.
        return area.top + 10 + (heading ? 26.0f : 0.0f) + 20 + 17 * static_cast<float>(lines.size()) + 4;
    }
    bool drawnIn(const ui::Rect& r) {
        for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x) {
            for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y) {
                if (canvas.pixel(x, y) != ui::theme::colors().popup) return true;
            }
        }
        return false;
    }

    ui::Root root;
    ui::Canvas canvas{1200, 800};
    ExpressionReferenceDialog* d = nullptr;
};

TEST(ReferenceWrap, AWordWiderThanTheLineStandsAlone) {
    // At ten units per byte a width of 70 holds seven bytes: "one two" just fits, while
    // "enormousword" needs 120 and is kept uncut on its own line. Runs of spaces collapse, and an
    // empty text gives no line at all.
    const auto tenPerByte = [](std::string_view s) { return 10.0f * static_cast<float>(s.size()); };
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"one two three", {"one two", "three"}},
        {"a enormousword b c", {"a", "enormousword", "b c"}},
        {"enormousword", {"enormousword"}},
        {"  a   b  ", {"a b"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(wrapWords(c.text, 70, tenPerByte), c.lines);
    }
}

TEST_F(Reference, OpensOnAllWithEveryEntryUnderHeadings) {
    EXPECT_EQ(d->title, "Expression Reference");
    EXPECT_EQ(d->selectedCategory, ExpressionReferenceDialog::kAll);
    EXPECT_EQ(d->shown().size(), expr::reference().size());
    EXPECT_EQ(d->categoryHits.size(), expr::referenceCategories().size() + 1);
    EXPECT_TRUE(highlighted(ExpressionReferenceDialog::kAll));
    EXPECT_FALSE(highlighted(0));
    EXPECT_EQ(std::string(expr::reference()[d->shown().front()].category), "Time & Value");
    // There is a hit for each entry, including those further down than the text area shows.
    ASSERT_EQ(d->exampleHits.size(), expr::reference().size());
    EXPECT_EQ(d->exampleHits[0].rect.top, firstChipTop(true));
}

TEST_F(Reference, ACategoryShowsOnlyItsEntriesAndTypingSearchesEverything) {
    const std::string& wiggle = expr::referenceCategories()[2];
    chooseCategory(2);
    EXPECT_EQ(d->selectedCategory, 2);
    ASSERT_FALSE(d->shown().empty());
    for (std::size_t i : d->shown()) EXPECT_EQ(expr::reference()[i].category, wiggle);
    EXPECT_TRUE(highlighted(2));
    EXPECT_FALSE(highlighted(ExpressionReferenceDialog::kAll));
    EXPECT_EQ(d->exampleHits[0].rect.top, firstChipTop(false));  // no heading

    type("VALUE");  // upper case matches lower case
    EXPECT_EQ(d->filter, "VALUE");
    // The search only suspends the category: the selection is kept while its row loses the
    // highlight.
    EXPECT_EQ(d->selectedCategory, 2);
    EXPECT_FALSE(highlighted(2));
    bool outside = false;
    for (std::size_t i : d->shown()) {
        const expr::Doc& doc = expr::reference()[i];
        // Without an entry from another category, a search limited to the selected one would pass
        // the loop too.
        outside = outside || doc.category != wiggle;
        // The newlines keep a match from running across two fields, as the searched word has none
        // in it.
        const std::string all = base::lowerAscii(std::string(doc.name) + "\n" + doc.syntax + "\n" + doc.description);
        EXPECT_NE(all.find("value"), std::string::npos) << doc.name;
    }
    EXPECT_TRUE(outside);
    EXPECT_EQ(d->exampleHits[0].rect.top, firstChipTop(true));  // headings again

    // A category chosen during the search empties the field.
    chooseCategory(5);
    EXPECT_EQ(d->selectedCategory, 5);
    EXPECT_EQ(d->filter, "");
    EXPECT_EQ(d->search->edit.text, "");
    // A caret left behind the five typed letters would point past the end of the emptied text.
    EXPECT_EQ(d->search->edit.caret, 0u);
    EXPECT_EQ(d->textScroll, 0);
    EXPECT_TRUE(highlighted(5));
    for (std::size_t i : d->shown()) EXPECT_EQ(expr::reference()[i].category, expr::referenceCategories()[5]);
}

TEST_F(Reference, ASearchWithoutMatchesSaysSo) {
    type("Zq#Nothing");
    EXPECT_TRUE(d->shown().empty());
    EXPECT_TRUE(d->exampleHits.empty());
    const ui::Rect area = d->textRect();
    EXPECT_TRUE(drawnIn({area.left + 12, area.top + 12, area.right - 12, area.top + 32}));
}

TEST_F(Reference, ClickingAnExampleCopiesExactlyItsText) {
    // A known text is put there first, so a click that copies nothing can't pass on what an
    // earlier run left.
    platform::setClipboardText("before");
    ASSERT_GT(d->exampleHits.size(), 2u);
    const auto second = d->exampleHits[1];
    click(second.rect.centerX(), second.rect.centerY());
    EXPECT_EQ(platform::clipboardText(), expr::reference()[second.entry].example);
    // This is the entry's index in expr::reference(), not its position among the hits.
    EXPECT_EQ(d->copied, static_cast<std::int32_t>(second.entry));
    paint();
    // "Copied" beside that chip only.
    const auto note = [&](std::size_t hit) {
        // The checked strip begins 10 to the right of the chip and is 120 wide, so the chip's own
        // fill isn't counted.
        const ui::Rect chip = d->exampleHits[hit].rect;
        return ui::Rect{chip.right + 10, chip.top, chip.right + 130, chip.bottom};
    };
    EXPECT_TRUE(drawnIn(note(1)));
    EXPECT_FALSE(drawnIn(note(0)));
    EXPECT_FALSE(drawnIn(note(2)));
    // The pointer over another chip shows its hint there.
    const ui::Rect third = d->exampleHits[2].rect;
    root.dispatch(ui::test::moveTo(third.centerX(), third.centerY()));
    paint();
    EXPECT_TRUE(drawnIn(note(2)));
    EXPECT_FALSE(drawnIn(note(0)));

    const auto first = d->exampleHits[0];
    click(first.rect.centerX(), first.rect.centerY());
    EXPECT_EQ(platform::clipboardText(), expr::reference()[first.entry].example);
    EXPECT_EQ(d->copied, static_cast<std::int32_t>(first.entry));
}

TEST_F(Reference, TheWheelScrollsTheTextAndEnterDoesNotClose) {
    const ui::Rect area = d->textRect();
    root.dispatch(ui::test::wheel(area.centerX(), area.centerY(), 0, -2));
    // One wheel step moves 40, and a negative wheel value moves towards the end.
    EXPECT_EQ(d->textScroll, 80);
    root.dispatch(ui::test::wheel(area.centerX(), area.centerY(), 0, -100000));
    EXPECT_EQ(d->textScroll, d->contentHeight - area.height());
    const ui::Rect list = d->listRect();
    root.dispatch(ui::test::wheel(list.centerX(), list.centerY(), 0, -2));
    EXPECT_EQ(d->listScroll, 0);  // every category fits
    EXPECT_EQ(d->textScroll, d->contentHeight - area.height());

    root.dispatch(key(platform::Key::Enter));
    EXPECT_EQ(root.popups().size(), 1u);
    // Escape destroys the popup, so from here on only the root may be asked.
    EXPECT_TRUE(root.dispatch(key(platform::Key::Escape)));
    EXPECT_TRUE(root.popups().empty());
}

}  // namespace
}  // namespace oxle::app
