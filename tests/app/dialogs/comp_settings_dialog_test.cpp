/*
 * Exercises the composition settings dialog: the conversion between text and frame rates, then the
 * dialog itself in a headless root. A test opens the dialog on the active composition, edits
 * fields as a user would, and finishes through apply, the OK button or Escape. Edits stay in the
 * dialog until apply accepts them; the tests then compare the document, the undo list and the
 * popups with what they were before. The dialog belongs to the root once opened, so the fixture's
 * pointer to it is good only while its popup exists.
 */
#include "app/dialogs/comp_settings_dialog.h"

#include <optional>
#include <string>
#include <vector>

#include "app/dialogs/timecode_field.h"
#include "app/editing_fixture.h"
#include "core/model/project.h"
#include "ui/button.h"
#include "ui/canvas.h"
#include "ui/color_picker.h"
#include "ui/fonts.h"
#include "ui/menu.h"
#include "ui/root.h"
#include "ui/text_field.h"
#include "ui/widget_probe.h"

namespace oxle::app {
namespace {

using test::seconds;

// Common decimal spellings map to the exact NTSC fractions over 1001, and other fractions are kept
// in thousandths, so 12.5 becomes 12500/1000. Trailing words are ignored. The upper limit is 1000
// inclusive, so 1000.5 is refused and not rounded down. Refusal is an empty optional, which also
// covers nan and inf, texts that C number parsing accepts.
TEST(ParseRateTest, Texts) {
    struct Case {
        const char* text;
        std::optional<core::FrameRate> rate;
    };
    const std::vector<Case> cases{
        {"23.98", core::FrameRate{24000, 1001}}, {"23.976", core::FrameRate{24000, 1001}},
        {"29.97", core::FrameRate{30000, 1001}}, {"59.94", core::FrameRate{60000, 1001}},
        {"12.5", core::FrameRate{12500, 1000}},  {"1000", core::FrameRate{1000, 1}},
        {"25 fps", core::FrameRate{25, 1}},      {"1000.5", std::nullopt},
        {"0", std::nullopt},                     {"1001", std::nullopt},
        {"abc", std::nullopt},                   {"", std::nullopt},
        {"nan", std::nullopt},                   {"inf", std::nullopt},
        {"-24", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseRate(c.text), c.rate) << c.text;
}

// The way back: 30000/1001 is 29.97003 and shows as 29.97, 24000/1001 needs its third decimal, and
// 60000/1000 loses its trailing zeros.
TEST(ParseRateTest, OpeningTexts) {
    EXPECT_EQ(rateText({30000, 1001}), "29.97");
    EXPECT_EQ(rateText({24000, 1001}), "23.976");
    EXPECT_EQ(rateText({25, 1}), "25");
    EXPECT_EQ(rateText({12500, 1000}), "12.5");
    EXPECT_EQ(rateText({60000, 1000}), "60");
}

// The dialog for the fixture's 20 s, 30 fps composition in a headless root.
class CompSettingsDialogTest : public test::EditingTest {
protected:
    // Fonts are loaded once for the suite, before a test lays out or paints text.
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::initFonts(OXLE_TEST_FONTS_DIR, &error)) << error;
    }
    // The base goes first because open() builds the dialog from the application state. The content
    // is an empty widget, so the popups come from the dialog alone.
    void SetUp() override {
        EditingTest::SetUp();
        root.setContent(std::make_unique<ui::Widget>());
        root.setSize(1000, 800);
    }

    CompSettingsDialog& open() {
        auto owned = std::make_unique<CompSettingsDialog>(*app);
        // The raw pointer is taken before the unique_ptr moves into the root.
        dialog = owned.get();
        dialog->centerIn({0, 0, 1000, 800});
        root.openPopup(std::move(owned), true);
        paint();
        return *dialog;
    }
    void paint() { root.paint(canvas.context(), 1); }
    // Counts popups of any kind, so a menu left open would also read as an open dialog.
    bool isOpen() const { return !root.popups().empty(); }
    void key(platform::Key k) {
        root.dispatch(ui::test::key(k));
        paint();
    }
    static void setText(ui::SearchField& f, const std::string& text) {
        // Assigning the text directly tells nobody, so onChange is called by hand below; without
        // it, fields that depend on this one, such as the duration after a rate change, would stay
        // as they were. Caret and anchor both at the end mean no selection.
        f.edit.text = text;
        f.edit.caret = f.edit.anchor = text.size();
        if (f.onChange) f.onChange(text);
    }
    // Types digits into one part of the duration field.
    void typeInto(int part, const std::string& digits) {
        const ui::Rect r = dialog->durationField->partRect(part);
        // The press picks the part that receives the digits. They are left uncommitted, which the
        // OK test relies on.
        root.dispatch(ui::test::press(r.centerX(), r.centerY()));
        root.dispatch(ui::test::release(r.centerX(), r.centerY()));
        root.dispatch(ui::test::text(digits));
    }

    // Members of the derived fixture are destroyed before those of its base, so the root and a
    // dialog still open in it go before the application state they refer to.
    ui::Root root;
    ui::Canvas canvas{1000, 800};
    CompSettingsDialog* dialog = nullptr;
};

TEST_F(CompSettingsDialogTest, OpensWithTheComposition) {
    app->setCompSettings(comp, {1280, 720, {30000, 1001}, seconds(10), {0.5, 0.25, 0, 1}, false});
    app->renameItem(comp, "Main");
    open();
    EXPECT_EQ(dialog->nameField->edit.text, "Main");
    EXPECT_EQ(dialog->widthField->edit.text, "1280");
    EXPECT_EQ(dialog->heightField->edit.text, "720");
    EXPECT_EQ(dialog->rateField->edit.text, "29.97");
    // 10 s at 30000/1001 is 299.7 frames; rounding up would make the composition longer than it
    // is.
    EXPECT_EQ(dialog->durationFrames, 299);  // 10 s at 29.97, rounded down
    EXPECT_EQ(dialog->durationField->count, 299);
    // Part 3 is the frames; 0, 1 and 2 are hours, minutes and seconds.
    EXPECT_EQ(dialog->durationField->part, 3);
    EXPECT_EQ(dialog->background.r, 0.5);
    EXPECT_FALSE(dialog->freshComp);
}

TEST_F(CompSettingsDialogTest, BadInputChangesNothing) {
    open();
    const std::size_t steps = app->undoSteps.size();
    // 4294967297 is 2^32 + 1, which would pass as a width of 1 if it were cut to 32 bits. 20000 is
    // a plain number above the limit of 16384.
    for (const char* text : {"0", "-5", "20000", "abc", "", "99999999999", "4294967297"}) {
        setText(*dialog->widthField, text);
        dialog->apply();
        EXPECT_EQ(dialog->error, "Width and height: 1 to 16384 px") << text;
        EXPECT_TRUE(isOpen());
    }
    setText(*dialog->widthField, "1920");
    setText(*dialog->heightField, "0");
    dialog->apply();
    EXPECT_EQ(dialog->error, "Width and height: 1 to 16384 px");
    setText(*dialog->heightField, "1080");
    // While the rate text is unusable, the duration field goes on counting at the last good rate,
    // 30.
    for (const char* text : {"0", "1001", "abc", ""}) {
        setText(*dialog->rateField, text);
        EXPECT_EQ(dialog->durationField->rate, (core::FrameRate{30, 1})) << text;
        dialog->apply();
        EXPECT_EQ(dialog->error, "Frame rate: a number like 24, 29.97 or 60") << text;
    }
    EXPECT_EQ(app->undoSteps.size(), steps);
    EXPECT_EQ(data().width, 1920);
    key(platform::Key::Escape);
    EXPECT_FALSE(isOpen());
}

// Changing the rate keeps the time and recounts the frames: 10 s is 250 frames at 25 and 239.76 at
// 23.976. Going back to 30 must give 300 again, in the field and in the dialog's own count.
TEST_F(CompSettingsDialogTest, RateChangesDoNotDrift) {
    app->setCompSettings(comp, {1920, 1080, {30, 1}, seconds(10), {0, 0, 0, 1}, false});
    open();
    setText(*dialog->rateField, "25");
    EXPECT_EQ(dialog->durationField->count, 250);
    setText(*dialog->rateField, "23.976");
    EXPECT_EQ(dialog->durationField->count, 240);  // 239.76 rounded
    setText(*dialog->rateField, "30");
    EXPECT_EQ(dialog->durationField->count, 300);
    EXPECT_EQ(dialog->durationFrames, 300);
}

TEST_F(CompSettingsDialogTest, OkIncludesDigitsBeingTyped) {
    open();
    // Typing 7 into the seconds replaces the 20, so the preview is 7 s at 30 fps, 210 frames,
    // before anything is committed.
    typeInto(2, "7");
    EXPECT_EQ(dialog->durationField->preview(), 7 * 30);
    key(platform::Key::Enter);  // the field commits, the dialog stays
    EXPECT_TRUE(isOpen());
    typeInto(1, "2");
    // The 2 minutes are still being typed here. OK has to commit them first: 2 × 60 + 7 = 127 s;
    // otherwise 7 s would be stored.
    dialog->okButton->onClick();
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(data().duration, seconds(127));
}

TEST_F(CompSettingsDialogTest, AutoShowsTheAutomaticDuration) {
    solid("A");
    open();
    dialog->setAuto(true);
    EXPECT_FALSE(dialog->durationField->enabled);
    const std::int64_t automatic = timeToFrame(core::autoDurationOf(data()), {30, 1});
    EXPECT_EQ(dialog->durationField->count, automatic);
    // 20 s at 30 fps. Showing the automatic length must not overwrite this value.
    EXPECT_EQ(dialog->durationFrames, 600);  // the fixed duration is kept
    dialog->setAuto(false);
    EXPECT_TRUE(dialog->durationField->enabled);
    // Switching auto off leaves the automatic length in the field as the starting point for
    // editing.
    EXPECT_EQ(dialog->durationField->count, automatic);
    dialog->setAuto(true);
    dialog->apply();
    EXPECT_TRUE(data().autoDuration);
}

TEST_F(CompSettingsDialogTest, ExistingCompositionIsOneStepWithTheRename) {
    open();
    const std::size_t steps = app->undoSteps.size();
    setText(*dialog->nameField, "Renamed");
    setText(*dialog->widthField, "1080");
    setText(*dialog->heightField, "1920");
    setText(*dialog->rateField, "60");
    dialog->apply();
    EXPECT_FALSE(isOpen());
    // Rename and settings share a step, so the single undo below has to restore both name and
    // width.
    ASSERT_EQ(app->undoSteps.size(), steps + 1);
    EXPECT_EQ(app->undoSteps.back().name, "Composition Settings");
    EXPECT_EQ(app->project.item(comp)->name, "Renamed");
    EXPECT_EQ(data().frameRate, (core::FrameRate{60, 1}));
    EXPECT_EQ(data().duration, seconds(20));
    paint();
    // The qualified call runs the document's undo itself, bypassing any override in the
    // application state.
    ASSERT_TRUE(app->core::Document::undo());
    EXPECT_NE(app->project.item(comp)->name, "Renamed");
    EXPECT_EQ(data().width, 1920);

    // The settings become the next composition's.
    app->newComp();
    const core::CompData& next = *app->project.comp(app->activeComp);
    EXPECT_EQ(next.width, 1080);
    EXPECT_EQ(next.height, 1920);
    EXPECT_EQ(next.frameRate, (core::FrameRate{60, 1}));
}

TEST_F(CompSettingsDialogTest, ThePlayheadKeepsItsTime) {
    int saves = 0;
    app->layoutSaveHook = [&] { ++saves; };
    // Frame 60 at 30 fps is 2 s, which is frame 120 at 60 fps.
    app->setFrame(60);
    open();
    setText(*dialog->rateField, "60");
    dialog->apply();
    EXPECT_EQ(app->currentFrame, 120);
    EXPECT_EQ(saves, 1);
}

TEST_F(CompSettingsDialogTest, FreshCompositionCancelledIsTakenBack) {
    const std::size_t items = app->project.items.size();
    app->newComp();
    const core::ObjectId fresh = app->activeComp;
    ASSERT_NE(fresh, comp);
    open();
    EXPECT_TRUE(dialog->freshComp);
    // Opening the dialog uses up the pending mark, so a later dialog does not take the composition
    // for a new one.
    EXPECT_EQ(app->pendingNewComp, core::ObjectId{});
    key(platform::Key::Escape);
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(app->project.comp(fresh), nullptr);
    EXPECT_EQ(app->project.items.size(), items);
    EXPECT_EQ(app->activeComp, comp);
    EXPECT_EQ(app->focusedItem, comp);
}

// Creation and settings end as one step named after the creation, so one undo removes the
// composition and not just its new width.
TEST_F(CompSettingsDialogTest, FreshCompositionAppliedIsOneStep) {
    const std::size_t steps = app->undoSteps.size();
    app->newComp();
    const core::ObjectId fresh = app->activeComp;
    open();
    setText(*dialog->widthField, "640");
    dialog->apply();
    paint();
    ASSERT_EQ(app->undoSteps.size(), steps + 1);
    EXPECT_EQ(app->undoSteps.back().name, "New Composition");
    EXPECT_EQ(app->project.comp(fresh)->width, 640);
    ASSERT_TRUE(app->core::Document::undo());
    EXPECT_EQ(app->project.comp(fresh), nullptr);
}

TEST_F(CompSettingsDialogTest, CompositionUndoneAwayOnlyCloses) {
    const core::ObjectId other = makeComp("Other");
    app->activeComp = other;
    open();
    // Takes back the creation while the dialog is still open on that composition. The steps are
    // counted after this, so the comparison covers apply alone.
    ASSERT_TRUE(app->core::Document::undo());
    const std::size_t steps = app->undoSteps.size();
    dialog->apply();
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(app->undoSteps.size(), steps);
    paint();
}

TEST_F(CompSettingsDialogTest, LongDurationsAreExact) {
    open();
    setText(*dialog->rateField, "119.88");
    EXPECT_EQ(dialog->durationField->count, 2398);  // 20 s at 119.88, rounded
    typeInto(0, "99999");
    dialog->apply();
    EXPECT_FALSE(isOpen());
    // Timecode at 119.88 counts 120 frames to the second, so 99999 hours are 99999 × 3600 × 120
    // frames, on top of the 2398 already there (19 s and 118 frames). The literal is 64-bit
    // because the product, about 43 billion, overflows 32 bits.
    const std::int64_t frames = std::int64_t{99999} * 3600 * 120 + 2398;
    EXPECT_EQ(data().frameRate, (core::FrameRate{120000, 1001}));
    // One frame lasts 1001/120000 s. Dividing the ticks per second first keeps the product in
    // whole numbers.
    EXPECT_EQ(data().duration.ticks, frames * 1001 * (core::kTicksPerSecond / 120000));
}

TEST_F(CompSettingsDialogTest, DurationBeyondTheTimeTypeIsRefused) {
    open();
    const std::size_t steps = app->undoSteps.size();
    setText(*dialog->rateField, "1");
    // Ten million hours are 36 billion seconds, beyond what the time type can hold in ticks. The
    // refusal applies to the whole dialog: the valid new rate of 1 is not stored either.
    dialog->durationField->setPart(0, 10'000'000);
    dialog->apply();
    EXPECT_TRUE(isOpen());
    EXPECT_EQ(dialog->error, "Duration: too long");
    EXPECT_EQ(app->undoSteps.size(), steps);
    EXPECT_EQ(data().frameRate, (core::FrameRate{30, 1}));
}

TEST_F(CompSettingsDialogTest, PresetMenusAndSwatch) {
    open();
    dialog->openMenu(0, dialog->sizePresetsButton->bounds);
    // The dialog is the first popup and the menu the second, on top.
    ASSERT_EQ(root.popups().size(), 2u);
    auto* menu = dynamic_cast<ui::Menu*>(root.popups().back().widget.get());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items.size(), 6u);
    EXPECT_EQ(menu->items[3].label, "Vertical  1080 \xC3\x97 1920");
    menu->items[3].action();
    EXPECT_EQ(dialog->widthField->edit.text, "1080");
    EXPECT_EQ(dialog->heightField->edit.text, "1920");
    root.closePopup(menu);

    dialog->openMenu(1, dialog->ratePresetsButton->bounds);
    menu = dynamic_cast<ui::Menu*>(root.popups().back().widget.get());
    ASSERT_EQ(menu->items.size(), 10u);
    EXPECT_EQ(menu->items[0].label, "23.976 fps");
    menu->items[2].action();
    EXPECT_EQ(dialog->rateField->edit.text, "25");
    // The preset goes through the same path as typing: 20 s at 25 fps is 500 frames.
    EXPECT_EQ(dialog->durationField->count, 500);
    root.closePopup(menu);
    paint();

    const ui::Rect swatch = dialog->swatchRect;
    root.dispatch(ui::test::press(swatch.centerX(), swatch.centerY()));
    root.dispatch(ui::test::release(swatch.centerX(), swatch.centerY()));
    ASSERT_EQ(root.popups().size(), 2u);
    EXPECT_NE(dynamic_cast<ui::ColorPicker*>(root.popups().back().widget.get()), nullptr);
    EXPECT_EQ(data().background, (core::Color{0, 0, 0, 1}));  // nothing reaches the document before OK
}

}  // namespace
}  // namespace oxle::app
