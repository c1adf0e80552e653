// The colour corrector's list: display texts, value drags with their
// thresholds and factors, the inline entry, mixed targets, the Reset rows,
// the before/after eye, the menus and the scrolling, over footage and
// adjustment layers in the panel kit's headless root.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/panel_kit.h"
#include "app/panels/color_grade_panel.h"
#include "color_grade_fixture.h"
#include "core/eval/grade_helpers.h"
#include "ui/menu.h"
#include "ui/text_field.h"

namespace oxle::app::test {
namespace {

using GradeId = ColorGradePanel::Id;

// Runs one panel through three selections: a single footage layer with default and then edited
// values, single layers whose Input text depends on the source, and two layers together. The edits
// made to the plain layer stay in place and set up the mixed case at the end.
TEST_F(ColorGradeTest, DisplayTextsFollowTheFirstTarget) {
    const core::ObjectId plain = footageLayer("plain.png");
    const core::ObjectId slog = footageLayer("slog.png", "slog3-sgamut3");
    const core::ObjectId adjustment = app->addAdjustmentLayer(fixture.comp, "Adjust", 0);
    mountPanel();

    select({plain});
    struct Case {
        GradeId id;
        std::string text;
    };
    const Case defaults[] = {
        {GradeId::Exposure, "+0.00"},
        {GradeId::Contrast, "1.00"},
        {GradeId::Pivot, "0.414"},
        {GradeId::Saturation, "1.00"},
        {GradeId::Hue, "+0.0\xC2\xB0"},
        {GradeId::BlackPoint, "+0.0 %"},
        {GradeId::WhitePoint, "100.0 %"},
        {GradeId::Temperature, "+0.0"},
        {GradeId::Tint, "+0.0"},
        {GradeId::Mesh, "6 hues \xC3\x97 4 rings"},
        {GradeId::ToneMapping, "ACES 2.0"},
        {GradeId::Input, "Auto \xC2\xB7 Rec.709"},
    };
    for (const Case& c : defaults) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(panel->text(c.id), c.text);
    }

    // These texts belong to the grade written just below. The points are stored as fractions and
    // shown in percent, so -0.03 reads "-3.0 %", and 7.26 is rounded to one decimal as "+7.3".
    const Case edited[] = {
        {GradeId::Exposure, "+0.00"},  // -0.004 prints without its sign
        {GradeId::Hue, "-12.5\xC2\xB0"},   {GradeId::BlackPoint, "-3.0 %"},
        {GradeId::WhitePoint, "95.0 %"},   {GradeId::Temperature, "+7.3"},
        {GradeId::ToneMapping, "Classic"}, {GradeId::Input, "Panasonic V-Log / V-Gamut"},
    };
    editGrade(plain, [](core::grade::Grade& g) {
        g.exposure = -0.004;
        g.hue = -12.5;
        g.blackPoint = -0.03;
        g.whitePoint = 0.95;
        g.temperature = 7.26;
        g.toneMapping = 1;
        g.input = "vlog";
    });
    for (const Case& c : edited) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(panel->text(c.id), c.text);
    }
    // A stored input name that the panel does not know falls back to the Rec.709 entry, without an
    // "Auto" prefix.
    editGrade(plain, [](core::grade::Grade& g) { g.input = "no-such-camera"; });
    EXPECT_EQ(panel->text(GradeId::Input), "Rec.709 / sRGB");

    // This layer's grade was never edited, so its input is still automatic and the text is taken
    // from the colour profile of its footage.
    select({slog});
    EXPECT_EQ(panel->text(GradeId::Input), "Auto \xC2\xB7 S-Log3 / S-Gamut3");
    select({adjustment});
    EXPECT_EQ(panel->text(GradeId::Input), "Rec.709 (the picture below)");

    // The plain layer still carries the unknown input and tone mapping 1, while the other has the
    // defaults, so both fields differ. Contrast was edited on neither, so it still shows a number.
    select({plain, slog});
    EXPECT_EQ(panel->text(GradeId::Input), "Mixed");
    EXPECT_EQ(panel->text(GradeId::ToneMapping), "Mixed");
    EXPECT_EQ(panel->text(GradeId::Contrast), "1.00");
}

// Every case drags the same box by a number of pixels. A plain pixel is worth 0.005, so 10 px take
// 1 to 1.05; Shift makes it four times as much (0.02) and Command a tenth (0.0005). In the last
// case 1 - 400 * 0.005 = -1 is clamped to 0.
TEST_F(ColorGradeTest, ValueDragsFollowTheModifiersInOneStep) {
    const core::ObjectId layer = footageLayer("clip.png");
    mountPanel();
    select({layer});
    struct Case {
        const char* name;
        float dx;
        std::uint32_t mods;
        double contrast;
    };
    const Case cases[] = {
        {"plain", 10, 0, 1.05},
        {"shift", 10, platform::kModShift, 1.20},
        {"fine", 20, platform::kModCommand, 1.01},
        {"clamped", -400, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has to start from 1, since the previous one left its result in the layer. The
        // undo list is emptied too, so that the check below sees this drag's step alone.
        editGrade(layer, [](core::grade::Grade& g) { g.contrast = 1; });
        app->undoSteps.clear();
        const ui::Point at = centre(field(GradeId::Contrast).box);
        drag(at.x, at.y, at.x + c.dx, at.y, 1, c.mods);
        EXPECT_NEAR(gradeOf(layer).contrast, c.contrast, 1e-12);
        // The drag sends four moves, yet they must end up in a single undo step.
        EXPECT_EQ(undoNames(), std::vector<std::string>{"Color Corrector"});
        // A drag must not end as a click, which would open the entry on release.
        EXPECT_FALSE(panel->entry->visible);
    }
}

// A press that hardly moves counts as a click and opens the inline entry, while a press with a
// click count of 2 puts the default back. The gestures are sent event by event to control the
// distance between press and release.
TEST_F(ColorGradeTest, AShortMoveOpensTheEntryAndADoubleClickResets) {
    const core::ObjectId layer = footageLayer("clip.png");
    mountPanel();
    select({layer});
    const ui::Point at = centre(field(GradeId::Exposure).box);
    press(at.x, at.y);
    move(at.x + 1, at.y + 1);  // |dx| + |dy| = 2: still a click
    release(at.x + 1, at.y + 1);
    ASSERT_TRUE(panel->entry->visible);
    EXPECT_EQ(panel->entry->edit.text, "+0.00");
    EXPECT_TRUE(panel->entry->focused());
    key(platform::Key::Enter);
    EXPECT_FALSE(panel->entry->visible);
    EXPECT_TRUE(undoNames().empty()) << "Return on the shown value changes nothing";

    editGrade(layer, [](core::grade::Grade& g) { g.pivot = 0.6; });
    const ui::Point pivot = centre(field(GradeId::Pivot).box);
    press(pivot.x, pivot.y, 1, 0, 2);
    release(pivot.x, pivot.y);
    // The default is restored at full precision, not as the rounded "0.414" that the field
    // displays.
    EXPECT_DOUBLE_EQ(gradeOf(layer).pivot, 0.4135884024924423);
    EXPECT_EQ(lastUndoName(), "Color Corrector");
}

// The table covers the reading of numbers: a comma works as the decimal point, spaces in front and
// a unit behind are ignored, and text without a finite number leaves the value alone. "99" is
// clamped to 6, but "inf" is refused rather than clamped. For the points "50 %" becomes 0.5 and is
// then clamped to 0.2.
TEST_F(ColorGradeTest, TypedValuesAreReadClampedAndInPercentForThePoints) {
    const core::ObjectId layer = footageLayer("clip.png");
    mountPanel();
    select({layer});
    struct Case {
        GradeId id;
        const char* typed;
        double expected;
    };
    const Case cases[] = {
        {GradeId::Exposure, "99", 6},       {GradeId::Exposure, "1,5", 1.5},
        {GradeId::Exposure, "abc", 0},      {GradeId::Exposure, "  -2.5e0 ev", -2.5},
        {GradeId::Exposure, "inf", 0},      {GradeId::Exposure, "+3", 3},
        {GradeId::WhitePoint, "95", 0.95},  {GradeId::BlackPoint, "-3", -0.03},
        {GradeId::BlackPoint, "50 %", 0.2}, {GradeId::Hue, "45\xC2\xB0", 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A default grade before each case makes the refused inputs recognisable: exposure must
        // still be 0, not the result of the case before.
        editGrade(layer, [](core::grade::Grade& g) { g = core::grade::Grade{}; });
        typeInto(c.id, c.typed);
        key(platform::Key::Enter);
        // The stored value is compared, so the points are expected as fractions here although they
        // were typed in percent.
        EXPECT_NEAR(ColorGradePanel::value(gradeOf(layer), c.id), c.expected, 1e-12);
    }

    // Escape cancels; a press elsewhere commits.
    typeInto(GradeId::Saturation, "2");
    key(platform::Key::Escape);
    EXPECT_FALSE(panel->entry->visible);
    EXPECT_DOUBLE_EQ(gradeOf(layer).saturation, 1);
    typeInto(GradeId::Saturation, "2");
    // The press has to land outside the entry, because it is the press elsewhere that commits the
    // typed 2.
    const ui::Point away = centre(field(GradeId::Input).row);
    click(away.x, away.y - 14);
    EXPECT_DOUBLE_EQ(gradeOf(layer).saturation, 2);
}

// A drag normally makes its own undo step. Inside a transaction that somebody else opened it must
// nest: it closes its own level and leaves the outer one for its owner to end.
TEST_F(ColorGradeTest, ADragInsideAnOpenTransactionLeavesItOpen) {
    const core::ObjectId layer = footageLayer("clip.png");
    mountPanel();
    select({layer});
    app->beginTransaction("Outer");
    const ui::Point at = centre(field(GradeId::Saturation).box);
    drag(at.x, at.y, at.x + 20, at.y);
    // The depth is back at the one level opened above. A drag that ended one level too many would
    // give 0 here, and the outer step would be cut short.
    EXPECT_EQ(app->depth, 1);
    EXPECT_NEAR(gradeOf(layer).saturation, 1.1, 1e-12);
    app->endTransaction();
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Outer"});
}

// Covers both sides of the comparison between targets: a difference of 1e-10 still counts as
// equal, one of 0.5 shows "Mixed". A drag from the mixed state then makes the targets equal again.
TEST_F(ColorGradeTest, MixedTargetsShowMixedAndADragWritesTheFirstsValueToAll) {
    const core::ObjectId a = footageLayer("a.png");
    const core::ObjectId b = footageLayer("b.png");
    mountPanel();
    editGrade(b, [](core::grade::Grade& g) { g.contrast = 1 + 1e-10; });
    select({a, b});
    ASSERT_EQ(panel->targets().size(), 2u);
    EXPECT_EQ(panel->text(GradeId::Contrast), "1.00") << "within the tolerance";
    editGrade(b, [](core::grade::Grade& g) { g.contrast = 1.5; });
    EXPECT_EQ(panel->text(GradeId::Contrast), "Mixed");

    // The panel decides the order of its targets, so the first one is asked for instead of being
    // taken from the selection. Its contrast is the start of the drag, either 1 or 1.5.
    const core::ObjectId first = panel->targets().front();
    const double start = gradeOf(first).contrast;
    const ui::Point at = centre(field(GradeId::Contrast).box);
    drag(at.x, at.y, at.x + 10, at.y);
    // Both layers receive the first target's new value, not their own value plus 0.05. If the drag
    // starts from 1.5, both end at 1.55.
    EXPECT_NEAR(gradeOf(a).contrast, start + 0.05, 1e-12);
    EXPECT_NEAR(gradeOf(b).contrast, start + 0.05, 1e-12);
    EXPECT_EQ(panel->text(GradeId::Contrast), format2(start + 0.05));
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Color Corrector"});
}

TEST_F(ColorGradeTest, ResetKeepsTheInputAndToneMapping) {
    const core::ObjectId layer = footageLayer("clip.png");
    mountPanel();
    select({layer});
    editGrade(layer, [](core::grade::Grade& g) {
        g.input = "logc4";
        g.toneMapping = 1;
        g.exposure = 2;
        g.lift = {0.3, -0.2, 0.5};
        g.warpMesh = {12, 6};
        // The point list must match the mesh, 12 hues times 6 rings = 72 points.
        g.warp.assign(72, core::grade::WarpPoint{10, 1.5});
    });
    click(panel->resetRect.left + 20, panel->resetRect.centerY());
    const core::grade::Grade g = gradeOf(layer);
    // The expectation is a default grade with the two kept fields, so comparing whole grades also
    // catches any other field that the reset left behind.
    core::grade::Grade expected;
    expected.input = "logc4";
    expected.toneMapping = 1;
    EXPECT_EQ(g, expected) << "the mesh back to 6 x 4 neutral points";
    EXPECT_EQ(lastUndoName(), "Reset Color Corrector");
}

TEST_F(ColorGradeTest, TheEyeFlipsTheBypassAndSaysSo) {
    mountPanel();  // no target: the eye still works
    // No footageLayer call has emptied the undo list in this test, so it is done here for the
    // final check that the eye records no step.
    app->undoSteps.clear();
    const ui::Point eye = centre(panel->beforeRect);
    // Any value other than 0 will do. Flipping the bypass must set the key back to 0, which the
    // check below could not tell from an untouched key.
    panel->scopeKey = 7;
    EXPECT_TRUE(click(eye.x, eye.y));
    EXPECT_TRUE(core::grade::bypassed());
    EXPECT_EQ(panel->scopeKey, 0u);
    EXPECT_EQ(status(),
              "Color Corrector: before (the log transform only, no correction) - click the eye again for after");
    click(eye.x, eye.y);
    EXPECT_FALSE(core::grade::bypassed());
    EXPECT_EQ(status(), "Color Corrector: after");
    EXPECT_TRUE(undoNames().empty());
}

TEST_F(ColorGradeTest, WithoutTargetsTheListTakesNoPresses) {
    mountPanel();
    EXPECT_FALSE(panel->emptyNoteRect.isEmpty());
    const ui::Point at = centre(field(GradeId::Contrast).box);
    // The press is reported as not handled, and the checks below make sure that it left no drag,
    // entry or resize cursor behind.
    EXPECT_FALSE(press(at.x, at.y));
    release(at.x, at.y);
    EXPECT_EQ(panel->dragKind, 0);
    EXPECT_FALSE(panel->entry->visible);
    EXPECT_EQ(panel->cursorAt(at), platform::Cursor::Arrow);
}

TEST_F(ColorGradeTest, MenusSetInputAndToneMappingButNotForAnAdjustmentLayer) {
    const core::ObjectId layer = footageLayer("clip.png", "hlg");
    const core::ObjectId adjustment = app->addAdjustmentLayer(fixture.comp, "Adjust", 0);
    mountPanel();
    select({adjustment});
    const ui::Point input = centre(field(GradeId::Input).box);
    // For an adjustment layer the click is still taken by the panel, but no menu opens.
    EXPECT_TRUE(click(input.x, input.y));
    EXPECT_TRUE(root.popups().empty());

    select({layer});
    click(input.x, input.y);
    ui::Menu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    // One automatic entry, one separator and 18 named inputs. The separator takes up an index, so
    // the inputs run from 2 to 19, and activate counts in the same way.
    ASSERT_EQ(menu->items.size(), 20u);
    EXPECT_EQ(menu->items[0].label, "Auto \xC2\xB7 HLG (Rec.2100)");
    EXPECT_TRUE(menu->items[0].checked);
    EXPECT_TRUE(menu->items[1].separator);
    EXPECT_EQ(menu->items[2].label, "Rec.709 / sRGB");
    EXPECT_EQ(menu->items[19].label, "ACEScct");
    menu->activate(6);  // Panasonic V-Log
    EXPECT_EQ(gradeOf(layer).input, "vlog");
    EXPECT_EQ(lastUndoName(), "Color Corrector Input");

    const ui::Point tone = centre(field(GradeId::ToneMapping).box);
    click(tone.x, tone.y);
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items.size(), 2u);
    EXPECT_TRUE(menu->items[0].checked);
    menu->activate(1);
    EXPECT_EQ(gradeOf(layer).toneMapping, 1);
    EXPECT_EQ(lastUndoName(), "Tone Mapping");
    EXPECT_EQ(gradeOf(layer).input, "vlog");
}

TEST_F(ColorGradeTest, ScrollingIsClampedAndTheScopeKeepsItsHeight) {
    const core::ObjectId layer = footageLayer("clip.png");
    mountPanel(320, 500);
    select({layer});
    // The farthest scroll position is the part of the content that does not fit the list. The
    // panel is mounted only 500 px high so that there is such a part.
    const float most = panel->contentHeight - panel->listRect.height();
    ASSERT_GT(most, 0);
    wheel(100, 100, 0, -100);
    EXPECT_FLOAT_EQ(panel->scroll, most);
    wheel(100, 100, 0, 100);
    EXPECT_FLOAT_EQ(panel->scroll, 0);

    // A scroll past the end, left by a taller panel, is pulled back.
    wheel(100, 100, 0, -100);
    resize(320, 1400);
    // The limit is read again after the resize, since the taller list has less to scroll. It is 0
    // when everything fits, never negative.
    EXPECT_FLOAT_EQ(panel->scroll, std::max(panel->contentHeight - panel->listRect.height(), 0.0f));

    panel->scopeHidden = false;
    resize(140, 600);
    // Even in a panel only 140 px wide the scope stays 110 px high, and the list above gives up
    // the room: its bottom edge lies at 454 of the 600 px.
    EXPECT_FLOAT_EQ(panel->scopeRect.height(), 110);
    EXPECT_FLOAT_EQ(panel->listRect.bottom, 600 - 28 - 110 - 8);
}

// The resize cursor marks boxes whose value changes by dragging, such as a field's number or a
// wheel's master. The mesh box opens a menu and so keeps the arrow.
TEST_F(ColorGradeTest, TheCursorShowsWhereValuesDrag) {
    const core::ObjectId layer = footageLayer("clip.png");
    mountPanel();
    select({layer});
    EXPECT_EQ(panel->cursorAt(centre(field(GradeId::Hue).box)), platform::Cursor::ResizeHorizontal);
    EXPECT_EQ(panel->cursorAt(centre(field(GradeId::Mesh).box)), platform::Cursor::Arrow);
    EXPECT_EQ(panel->cursorAt(centre(panel->wheels[0].valueRect)), platform::Cursor::ResizeHorizontal);
    EXPECT_EQ(panel->cursorAt(centre(panel->footerRect)), platform::Cursor::Arrow);
}

}  // namespace
}  // namespace oxle::app::test
