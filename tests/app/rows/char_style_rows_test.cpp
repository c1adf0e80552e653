// The character style rows: the shown values of marked characters (mixed,
// overridden, newlines and multi-byte characters read once), the layout of
// the rows with and without a mark, typing, dragging with its modifiers, the
// font list's style fallback, the style menu, the colour picker's single
// step and the reset, painted in a headless root through the plain host.
#include "app/app_state_fixture.h"

#include "app/rows/char_style_rows.h"
#include "core/model/char_styles.h"
#include "ui/canvas.h"
#include "ui/color_picker.h"
#include "ui/fonts.h"
#include "ui/list_picker.h"
#include "ui/menu.h"
#include "ui/root.h"
#include "ui/text_field.h"
#include "ui/theme.h"
#include "ui/widget_probe.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace oxle::app::test {
namespace {

using Field = CharStyleUi::Field;
using core::CharStyle;
using core::StyleRun;
using ui::Rect;

// Wide and high enough for the tallest layout tested, seven rows of 22, which is 154.
constexpr int kCharStyleRowsWidth = 520;
constexpr int kCharStyleRowsHeight = 200;

// A style with the size alone. The other attributes stay unset, so they fall back to the layer's
// values and runs can be compared as a whole.
CharStyle sized(double size) {
    CharStyle s;
    s.size = size;
    return s;
}

// Drives the rows through a host in a headless root. The order within a test matters: set the runs
// and the mark, paint to lay out the rows, then click or drag, since the pointer helpers use the
// boxes of the last paint.
class CharStyleRowsTest : public AppStateTest {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::initFonts(OXLE_TEST_FONTS_DIR, &error)) << error;
        // A fixed appearance gives the pixel test one known set of theme colours.
        ui::theme::setAppearance("Dark");
    }
    void SetUp() override {
        AppStateTest::SetUp();
        comp = app->activeComp;
        // The layer's own size is 12. Characters without a run start from it in the size tests.
        layer = app->addTextLayer(comp, "Title", "abcdef", 12, 0);
        auto owned = std::make_unique<CharStyleHost>(*app);
        // Taken before the ownership moves to the root. The pointer only borrows the host and is
        // good as long as the root keeps its content.
        host = owned.get();
        host->layer = layer;
        // A made-up font list, so results do not depend on installed fonts. The families cover the
        // fallback cases: one with "Regular", one without it and one with no styles at all.
        host->ui.familiesOf = [] { return std::vector<std::string>{"Serif", "Script", "Bare"}; };
        host->ui.stylesOf = [](const std::string& family) {
            if (family == "Serif") return std::vector<std::string>{"Bold", "Italic", "Regular"};
            if (family == "Script") return std::vector<std::string>{"Flowing", "Upright"};
            return std::vector<std::string>{};
        };
        root.setContent(std::move(owned));
        root.setSize(kCharStyleRowsWidth, kCharStyleRowsHeight);
        host->bounds = {0, 0, static_cast<float>(kCharStyleRowsWidth), static_cast<float>(kCharStyleRowsHeight)};
    }

    core::Layer& theLayer() { return *app->project.layer(comp, layer); }
    void setText(const std::string& text) { theLayer().contentsProperty("text.source")->value = text; }
    // Ranges are half-open byte offsets into the text, like the bounds of the style runs: {0, 2}
    // marks bytes 0 and 1.
    void mark(std::vector<std::pair<std::int64_t, std::int64_t>> ranges) {
        app->charSelection.layer = layer.value;
        app->charSelection.ranges = std::move(ranges);
    }
    // Painting also does the layout: it fills host->ui.rows and host->used. It clears away
    // finished typing fields and closed popups too, so tests paint again before they check that
    // these are gone.
    void paint() {
        canvas = std::make_unique<ui::Canvas>(kCharStyleRowsWidth, kCharStyleRowsHeight);
        root.paint(canvas->context(), 1);
    }
    Rect box(Field field) {
        for (const CharStyleUi::Row& row : host->ui.rows)
            if (row.field == field) return row.rect;
        // Reports the missing row and returns an empty box, so the test goes on and fails at a
        // named field instead of crashing.
        ADD_FAILURE() << "no row for field " << static_cast<int>(field);
        return {};
    }
    // A left press handed straight to the rows; whether they took it.
    bool pressAt(float x, float y) {
        // Skips the root's dispatch, because the return value of mouseDown is what the tests want
        // to see.
        ui::MouseEvent press;
        press.x = x;
        press.y = y;
        press.button = 1;
        return host->ui.mouseDown(*app, press);
    }
    void click(Field field) {
        const Rect b = box(field);
        root.dispatch(ui::test::press(b.centerX(), b.centerY()));
        root.dispatch(ui::test::release(b.centerX(), b.centerY()));
    }
    // Presses the field, moves by dx with the modifiers and lets go.
    void drag(Field field, float dx, std::uint32_t mods = 0) {
        const Rect b = box(field);
        root.dispatch(ui::test::press(b.centerX(), b.centerY()));
        // Three moves, for dx 10 at 1, 5 and 10 pixels from the press. The change must follow the
        // distance from the press: adding up the moves would count 16 pixels.
        for (float step : {1.0f, dx / 2, dx}) {
            platform::Event move = ui::test::moveTo(b.centerX() + step, b.centerY());
            move.mods = mods;
            root.dispatch(move);
        }
        // No modifiers are given here, so a modified drag must keep the result of its last move.
        root.dispatch(ui::test::release(b.centerX() + dx, b.centerY()));
    }
    void type(const std::string& text) {
        ASSERT_NE(host->ui.editor, nullptr);
        // Selecting all makes the typed text replace what the field starts with instead of adding
        // to it. Enter then commits it.
        host->ui.editor->edit.selectAll();
        root.dispatch(ui::test::text(text));
        root.dispatch(ui::test::key(platform::Key::Enter));
    }
    // The topmost popup, or null when none is open or it is of another type, so a test can assert
    // on the pointer before using it.
    template <typename T>
    T* popup() {
        return root.popups().empty() ? nullptr : dynamic_cast<T*>(root.popups().back().widget.get());
    }
    std::size_t steps() const { return app->undoSteps.size(); }
    std::string lastStep() const { return app->undoSteps.empty() ? std::string() : app->undoSteps.back().name; }
    // An attribute that no run sets comes back empty. The tests read it with value_or and a
    // fallback that differs from the expected value, so a missing override fails.
    CharStyle at(std::uint64_t i) { return core::charStyleAt(theLayer().charStyles, i); }

    core::ObjectId comp, layer;
    ui::Root root;
    CharStyleHost* host = nullptr;
    std::unique_ptr<ui::Canvas> canvas;
};

TEST_F(CharStyleRowsTest, ShownValuesReadEachMarkedCharacterOnceAndSkipNewlines) {
    // In bytes, "é" takes 0 and 1, the newline is 2, "x" is 3 and "y" is 4.
    setText("\xC3\xA9\nxy");  // "é", a newline, "x", "y"
    // Only the first byte of "é" and the newline carry sizes of their own.
    theLayer().charStyles = {{0, 1, sized(20)}, {2, 3, sized(30)}};
    // Covers "é" and the newline. Reading byte 1 as a character would bring in the layer's 12, and
    // reading the newline would bring in 30. Either would make the value mixed, so a plain 20
    // shows that both are skipped.
    mark({{0, 3}});
    CharStyleUi::Shown size = CharStyleUi::shownOf(*app, layer, Field::Size);
    EXPECT_TRUE(size.has);
    EXPECT_FALSE(size.mixed);
    EXPECT_TRUE(size.overridden);
    EXPECT_DOUBLE_EQ(size.value, 20);
    // Past the newline "x" has the layer's size: mixed, first value kept.
    mark({{0, 4}});
    size = CharStyleUi::shownOf(*app, layer, Field::Size);
    EXPECT_TRUE(size.mixed);
    EXPECT_DOUBLE_EQ(size.value, 20);
    // Unset attributes come from the layer; a baseline shift from 0, colour white.
    const CharStyleUi::Shown shift = CharStyleUi::shownOf(*app, layer, Field::BaselineShift);
    EXPECT_FALSE(shift.overridden);
    EXPECT_DOUBLE_EQ(shift.value, 0);
    const CharStyleUi::Shown color = CharStyleUi::shownOf(*app, layer, Field::Color);
    EXPECT_EQ(color.color, (core::Color{1, 1, 1, 1}));
    // Another layer, or an empty list, shows nothing.
    app->charSelection.ranges.clear();
    EXPECT_FALSE(CharStyleUi::shownOf(*app, layer, Field::Size).has);
}

TEST_F(CharStyleRowsTest, ActiveRowsLayOutTheirBoxesAndRecordHits) {
    theLayer().charStyles = {{0, 1, sized(12)}, {1, 2, sized(18)}};
    mark({{0, 2}});
    paint();
    // Six rows of 22 and no hint row, as there is a mark.
    EXPECT_FLOAT_EQ(host->used, 6 * 22);
    ASSERT_EQ(host->ui.rows.size(), 6u);
    EXPECT_EQ(box(Field::Font), (Rect{200, 2, 380, 20}));
    // Row n starts at 22 times n, and rectangles are left, top, right, bottom. The inset depends
    // on the kind of row: 2 for the font and style boxes, 4 for the colour and 3 for the numbers.
    EXPECT_EQ(box(Field::Style), (Rect{200, 22 + 2, 380, 44 - 2}));
    EXPECT_EQ(box(Field::Color), (Rect{200, 66 + 4, 230, 88 - 4}));
    const Rect size = box(Field::Size);
    EXPECT_EQ(size.left, 200);
    EXPECT_EQ(size.top, 44 + 3);
    // Only the least width is fixed here, because the box may grow with its text.
    EXPECT_GE(size.width(), 44);
    EXPECT_EQ(box(Field::BaselineShift).top, 110 + 3);
}

// The smallest distance of a pixel's colour channels in r to the colour.
int nearest(ui::Canvas& canvas, const Rect& r, ui::theme::Color color) {
    // Larger than any channel distance, which is at most 255. An empty rectangle returns it
    // unchanged.
    int best = 1 << 30;
    for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y)
        for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x) {
            const std::uint32_t pixel = canvas.pixel(x, y);
            int d = 0;
            // Compares the three low bytes and leaves out the top one. The distance is the largest
            // difference of one channel, so a pixel is near only if all three are.
            for (int shift : {0, 8, 16})
                d = std::max(d, std::abs(static_cast<int>((pixel >> shift) & 0xffu) -
                                         static_cast<int>((color >> shift) & 0xffu)));
            best = std::min(best, d);
        }
    return best;
}

TEST_F(CharStyleRowsTest, OverriddenNumbersAreDrawnInTheAccent) {
    CharStyle tracked;
    tracked.tracking = 40;
    theLayer().charStyles = {{0, 2, tracked}};
    mark({{0, 2}});
    paint();
    const ui::theme::Color accent = ui::theme::colors().accent;
    // Smoothed text edges blend with the background, so a near match is enough. The limits 24 and
    // 60 lie well apart, so the two results cannot be confused.
    EXPECT_LT(nearest(*canvas, box(Field::Tracking), accent), 24);
    EXPECT_GT(nearest(*canvas, box(Field::BaselineShift), accent), 60);
}

TEST_F(CharStyleRowsTest, WithoutAMarkTheHintComesFirstPressesFallThroughAndResetClearsAll) {
    theLayer().charStyles = {{0, 2, sized(18)}, {4, 6, sized(30)}};
    paint();
    // The hint adds a seventh row above the six.
    EXPECT_FLOAT_EQ(host->used, 7 * 22);
    EXPECT_TRUE(host->ui.rows.empty());
    // This point is in the second row and inside the horizontal span of the boxes. Without a mark
    // no boxes are recorded, so the press is left for others to handle.
    EXPECT_FALSE(pressAt(210, 22 + 10));
    const std::size_t before = steps();
    host->ui.reset(*app, layer);
    EXPECT_TRUE(theLayer().charStyles.empty());
    // Both runs go in a single undo step.
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(lastStep(), "Reset Character Styling");
}

TEST_F(CharStyleRowsTest, ResetOfTheMarkedLayerClearsOnlyTheMarkedCharacters) {
    theLayer().charStyles = {{0, 2, sized(18)}, {4, 6, sized(30)}};
    // Covers the whole first run and one unstyled character after it, and ends before the second
    // run. That run must stay as it was, unlike in a reset without a mark.
    mark({{0, 3}});
    host->ui.reset(*app, layer);
    EXPECT_EQ(theLayer().charStyles, (std::vector<StyleRun>{{4, 6, sized(30)}}));
}

TEST_F(CharStyleRowsTest, MixedSizesTypedAsOneValueMergeIntoOneRun) {
    theLayer().charStyles = {{0, 1, sized(12)}, {1, 2, sized(18)}};
    mark({{0, 2}});
    EXPECT_TRUE(CharStyleUi::shownOf(*app, layer, Field::Size).mixed);
    paint();
    const std::size_t before = steps();
    click(Field::Size);
    ASSERT_NE(host->ui.editor, nullptr);
    EXPECT_EQ(host->ui.editor->edit.text, "");  // mixed: nothing to start from
    type("24");
    // Both characters now have equal styles, so the two neighbouring runs are joined into one from
    // 0 to 2.
    EXPECT_EQ(theLayer().charStyles, (std::vector<StyleRun>{{0, 2, sized(24)}}));
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(lastStep(), "Change Character Size");
    paint();  // the finished field goes
    EXPECT_EQ(host->ui.editor, nullptr);
    EXPECT_TRUE(host->children().empty());
}

TEST_F(CharStyleRowsTest, TypedTextsReadTheirLeadingNumber) {
    struct Case {
        Field field;
        std::string typed;
        std::optional<double> stored;  // none: nothing changes
    };
    // A comma counts as the decimal sign, leading blanks and trailing letters are ignored, and a
    // size of 0 is raised to the least size, 0.1. Text without a number changes nothing, and
    // neither does "nan", although C number parsing accepts that word.
    const std::vector<Case> cases{
        {Field::Size, "12,5", 12.5},       {Field::Size, "abc", std::nullopt},     {Field::Size, "0", 0.1},
        {Field::Tracking, "-40px", -40.0}, {Field::Tracking, "nan", std::nullopt}, {Field::BaselineShift, " 3.5", 3.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        theLayer().charStyles.clear();
        // The mark starts at 1, so the run's bounds show that the typed value went to the marked
        // characters and not to the start of the text.
        mark({{1, 3}});
        paint();
        click(c.field);
        // Counted after the click, so the check covers the commit alone.
        const std::size_t before = steps();
        type(c.typed);
        if (!c.stored) {
            EXPECT_TRUE(theLayer().charStyles.empty());
            EXPECT_EQ(steps(), before);
        } else {
            ASSERT_EQ(theLayer().charStyles.size(), 1u);
            const StyleRun& run = theLayer().charStyles[0];
            EXPECT_EQ(run.begin, 1u);
            EXPECT_EQ(run.end, 3u);
            const auto value = c.field == Field::Size       ? run.charStyle.size
                               : c.field == Field::Tracking ? run.charStyle.tracking
                                                            : run.charStyle.baselineShift;
            // No case stores -1, so the fallback cannot pass for a real value.
            EXPECT_DOUBLE_EQ(value.value_or(-1), *c.stored);
            EXPECT_EQ(steps(), before + 1);
        }
        // Removes the finished field, so the next case opens one of its own.
        paint();
        EXPECT_EQ(host->ui.editor, nullptr);
    }
}

TEST_F(CharStyleRowsTest, DraggingMovesEachCharacterFromItsOwnValueAsOneStep) {
    struct Case {
        Field field;
        std::uint32_t mods;
        double change;  // per 10 px
    };
    // Per pixel, tracking moves by 2 and size by 0.5. Shift multiplies by ten and Command divides
    // by ten: 10 pixels of tracking give 20, 200 or 2.
    const std::vector<Case> cases{
        {Field::Tracking, 0, 20},
        {Field::Tracking, platform::kModShift, 200},
        {Field::Tracking, platform::kModCommand, 2},
        {Field::Size, 0, 5},
        {Field::BaselineShift, platform::kModShift, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.field));
        CharStyle first;
        first.size = 12;
        first.tracking = 10;
        // The second run sets only a size, so its tracking has to start from the layer's value.
        theLayer().charStyles = {{0, 1, first}, {1, 2, sized(18)}};
        mark({{0, 2}});
        paint();
        const std::size_t before = steps();
        drag(c.field, 10, c.mods);
        // The drag sends several moves, yet they end up as one undo step.
        EXPECT_EQ(steps(), before + 1);
        EXPECT_EQ(lastStep(), std::string(CharStyleUi::undoName(c.field)));
        if (c.field == Field::Size) {
            // The change is added to each character's own size: 12 becomes 17 and 18 becomes 23.
            // The characters are not set to a common value.
            EXPECT_DOUBLE_EQ(at(0).size.value_or(0), 12 + c.change);
            EXPECT_DOUBLE_EQ(at(1).size.value_or(0), 18 + c.change);
        } else if (c.field == Field::Tracking) {
            EXPECT_DOUBLE_EQ(at(0).tracking.value_or(0), 10 + c.change);
            EXPECT_DOUBLE_EQ(at(1).tracking.value_or(0), c.change);  // from the layer's 0
        } else {
            EXPECT_DOUBLE_EQ(at(0).baselineShift.value_or(0), c.change);
        }
        EXPECT_EQ(host->ui.editor, nullptr);  // a drag opens no typing field
    }
}

TEST_F(CharStyleRowsTest, DragsUnderThreePixelsAreClicksAndSizesStayPositive) {
    mark({{0, 2}});
    paint();
    const std::size_t before = steps();
    // No move goes beyond 2 pixels, so this counts as a click and opens the typing field.
    drag(Field::Size, 2);
    EXPECT_EQ(steps(), before);
    EXPECT_NE(host->ui.editor, nullptr);
    // Escape closes the field without a step. The paint after it removes the field, so the next
    // drag starts without one.
    root.dispatch(ui::test::key(platform::Key::Escape));
    paint();
    EXPECT_EQ(host->ui.editor, nullptr);
    EXPECT_EQ(steps(), before);
    drag(Field::Size, -200);
    // 200 pixels to the left would take 100 from the size of 12. The result stops at 0.1 instead
    // of going below zero.
    EXPECT_DOUBLE_EQ(at(0).size.value_or(0), 0.1);
}

TEST_F(CharStyleRowsTest, AChangeOverUnstyledAndStyledTextSplitsTheRuns) {
    theLayer().charStyles = {{2, 4, sized(18)}};
    mark({{0, 4}});
    paint();
    drag(Field::Size, 4);  // +2
    // The unstyled part starts from the layer's 12 and gets a run of its own, while the styled
    // part goes from 18 to 20. Their sizes differ, so the runs stay separate.
    EXPECT_EQ(theLayer().charStyles, (std::vector<StyleRun>{{0, 2, sized(14)}, {2, 4, sized(20)}}));
}

TEST_F(CharStyleRowsTest, APickedFontKeepsAStyleItHasElseFallsBack) {
    struct Case {
        std::string family;
        std::string style;  // the run's style before the pick
        std::string expected;
    };
    const std::vector<Case> cases{
        {"Serif", "Italic", "Italic"},   // has it
        {"Serif", "Light", "Regular"},   // lacks it, has Regular
        {"Script", "Light", "Flowing"},  // lacks both: its first style
        {"Bare", "Light", "Light"},      // no styles known: kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        CharStyle styled;
        // The run has a style but no font of its own, so the pick has to add the font and decide
        // whether the style can stay.
        styled.style = c.style;
        theLayer().charStyles = {{0, 3, styled}};
        mark({{0, 3}});
        paint();
        click(Field::Font);
        auto* picker = popup<ui::ListPicker>();
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->items, (std::vector<std::string>{"Serif", "Script", "Bare"}));
        const std::size_t before = steps();
        // Calls the list's callback directly, as a pick would, so the test does not depend on the
        // list's layout.
        picker->onPick(c.family);
        EXPECT_EQ(at(1).font.value_or(""), c.family);
        EXPECT_EQ(at(1).style.value_or(""), c.expected);
        // Font and fallback style change together, so one undo takes both back.
        EXPECT_EQ(steps(), before + 1);
        EXPECT_EQ(lastStep(), "Change Character Font");
        // Closed before the next case, so popup() finds the list opened there and not this one.
        root.closePopup(picker);
        paint();
    }
}

TEST_F(CharStyleRowsTest, TheStyleMenuListsTheFamilyOfTheFirstMarkedCharacter) {
    CharStyle serif;
    serif.font = "Serif";
    serif.style = "Bold";
    theLayer().charStyles = {{0, 2, serif}};
    mark({{0, 2}});
    paint();
    click(Field::Style);
    auto* menu = popup<ui::Menu>();
    ASSERT_NE(menu, nullptr);
    // The three styles listed for "Serif", the font of the run at the first marked character. The
    // layer's own font does not decide it.
    ASSERT_EQ(menu->items.size(), 3u);
    // The run's "Bold" is the first entry and is the checked one.
    EXPECT_TRUE(menu->items[0].checked);
    EXPECT_FALSE(menu->items[1].checked);
    menu->items[1].action();
    EXPECT_EQ(at(0).style.value_or(""), "Italic");
    EXPECT_EQ(lastStep(), "Change Character Style");
}

TEST_F(CharStyleRowsTest, TheColourPickerIsOneStepWhileOpenAndNoneWithoutChange) {
    mark({{0, 2}});
    paint();
    const std::size_t before = steps();
    click(Field::Color);
    auto* picker = popup<ui::ColorPicker>();
    ASSERT_NE(picker, nullptr);
    root.closePopup(picker);
    paint();  // deletes the picker, which ends its transaction
    EXPECT_EQ(steps(), before);

    click(Field::Color);
    picker = popup<ui::ColorPicker>();
    ASSERT_NE(picker, nullptr);
    // Two changes while the picker is open. The second replaces the first, and closing leaves one
    // step for both.
    picker->onChange({1, 0, 0, 1});
    picker->onChange({0, 0.5f, 1, 1});
    root.closePopup(picker);
    paint();
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(lastStep(), "Change Character Color");
    EXPECT_EQ(theLayer().charStyles.size(), 1u);
    EXPECT_EQ(at(1).color, (core::Color{0, 0.5, 1, 1}));
    EXPECT_EQ(CharStyleUi::shownOf(*app, layer, Field::Color).color, (core::Color{0, 0.5, 1, 1}));
    // The character just after the mark gets no colour of its own.
    EXPECT_FALSE(at(2).color.has_value());
}

TEST_F(CharStyleRowsTest, APressOnALayerThatWentAwayIsSwallowed) {
    mark({{0, 2}});
    paint();
    // The box is taken while the layer still exists. There is no paint after the removal, so the
    // rows still hold the boxes of the layer that went away.
    const Rect b = box(Field::Size);
    app->removeLayer(comp, layer);
    // The press hits a recorded box, so it is taken and does not reach anything else, but with no
    // layer to change it must not start a drag.
    EXPECT_TRUE(pressAt(b.centerX(), b.centerY()));
    EXPECT_FALSE(host->ui.pressed);
}

}  // namespace
}  // namespace oxle::app::test
