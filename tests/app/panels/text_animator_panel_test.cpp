// The text animator panel over two selected text layers: the layout and its
// enable rules, mixed values, toggles, dropdown menus, number drags and the
// inline editor with their undo steps, the colour picker's step, presets of
// the Standard tab, Remove and scrolling.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/panels/text_animator_panel.h"
#include "text_animator_test_kit.h"
#include "ui/color_picker.h"
#include "ui/menu.h"
#include "ui/theme.h"
#include "ui/widget_probe.h"

namespace oxle::app::test {
namespace {

using platform::kModCommand;
using platform::kModShift;

// Adds popup lookups and a typing helper to the kit. The tests count on its starting state:
// fixture.text and second are both selected, the In side is open, Opacity is the shown parameter
// and Delay is 2. Several click a row without choosing a parameter first, so a change to that
// state would make them check something else.
class TextAnimatorPanelTest : public TextAnimatorKit {
protected:
    // Looks at the popup on top of the stack. The result is null both when nothing is open and
    // when the top popup is another kind of widget, so callers assert on it before use. The popup
    // owns the menu; the pointer is good only while that popup lives.
    ui::Menu* topMenu() {
        if (root.popups().empty()) return nullptr;
        return dynamic_cast<ui::Menu*>(root.popups().back().widget.get());
    }
    ui::ColorPicker* topPicker() {
        if (root.popups().empty()) return nullptr;
        return dynamic_cast<ui::ColorPicker*>(root.popups().back().widget.get());
    }
    // Replaces the text of the open editor. Caret and anchor go back to 0 along with the clearing,
    // as they would otherwise point past the end of an empty string. A failed ASSERT here leaves
    // this helper only; the calling test runs on.
    void typeInto(const std::string& typed) {
        ASSERT_NE(panel->editRow, -1);
        panel->valueEditor->edit.text.clear();
        panel->valueEditor->edit.caret = panel->valueEditor->edit.anchor = 0;
        send(ui::test::text(typed));
    }
};

// ---- Layout ----

TEST_F(TextAnimatorPanelTest, GridColumnsFollowTheWidth) {
    struct Case {
        float width;
        int columns;
        float cellWidth;
    };
    // With margins of 12 and gaps of 6, width 300 leaves 276, and (276 - 18) / 4 = 64.5. Width 158
    // leaves 134, and (134 - 6) / 2 = 64. One pixel less would make two cells of 63.5, so the grid
    // drops to a single cell of 133. The last two cases pin that switch from both sides.
    for (const Case c : {Case{300, 4, 64.5f}, Case{158, 2, 64}, Case{157, 1, 133}}) {
        SCOPED_TRACE(c.width);
        resize(c.width, 900);
        const Panel::Row* delay = row(Id::Delay);
        const Panel::Row* per = row(Id::DelayPer);
        ASSERT_TRUE(delay && per);
        EXPECT_FLOAT_EQ(delay->rect.width(), c.cellWidth);
        EXPECT_FLOAT_EQ(delay->rect.left, 12);
        if (c.columns == 1) {
            // In a single column the next cell sits one row pitch of 46 lower instead of beside
            // the first.
            EXPECT_FLOAT_EQ(per->rect.top, delay->rect.top + 46);
        } else {
            EXPECT_FLOAT_EQ(per->rect.left, 12 + c.cellWidth + 6);
            EXPECT_FLOAT_EQ(per->rect.top, delay->rect.top);
        }
    }
}

TEST_F(TextAnimatorPanelTest, StandardChipsSkipDefaultAndKeepTheirLeastWidth) {
    // The narrow width is the hard case: less than two chips of 76 fit across 120, so the chips
    // have to wrap rather than shrink.
    for (const float width : {300.0f, 120.0f}) {
        resize(width, 900);
        ASSERT_EQ(panel->chips.size(), 7u);
        for (const Panel::Chip& chip : panel->chips) {
            EXPECT_GE(chip.index, 1);
            EXPECT_GE(chip.rect.width(), 76);
        }
    }
    // The short name drops the word "In" or "Out" from the middle, and a name without either stays
    // as it is.
    EXPECT_EQ(text_animator::chipName("Fade In Words Up"), "Fade Words Up");
    EXPECT_EQ(text_animator::chipName("Elastic Out Words Down"), "Elastic Words Down");
    EXPECT_EQ(text_animator::chipName("Reset"), "Reset");
}

TEST_F(TextAnimatorPanelTest, TheSidesDifferInSpokenTimingLabelsAndCurves) {
    // The Spoken row is expected once there are spoken words and the follower is Word. A single
    // word at time zero is enough to bring it up.
    layer(second).spokenWords = {core::Time{}};
    editBoth([](oxta::Side& s) { s.follower = oxta::FollowWord; });
    showParam(oxta::ParamOpacity);
    ASSERT_NE(row(Id::Spoken), nullptr);
    EXPECT_EQ(row(Id::Value)->label, "Start %");

    const ui::Rect out = panel->sideSwitch->segmentRect(1);
    click(out.centerX(), out.centerY());
    ASSERT_EQ(panel->side, 1);
    EXPECT_EQ(row(Id::Spoken), nullptr);
    EXPECT_EQ(row(Id::Value)->label, "End %");
    // This writes to the out side of the setup directly, so that Z rotation is on for the side now
    // shown.
    app->changeTextAnimator(
        fixture.comp, {fixture.text, second}, [](oxta::Setup& s) { s.out.params[oxta::ParamRotZ].on = true; }, "Out");
    showParam(oxta::ParamRotZ);
    EXPECT_EQ(row(Id::Value)->label, "End °");
    clickRow(Id::Curve);
    ui::Menu* menu = topMenu();
    ASSERT_NE(menu, nullptr);
    // The Out side names its curves "Ease In", and a parameter's start value becomes an end value,
    // shown by the "End" labels above.
    ASSERT_EQ(menu->items.size(), 3u);
    EXPECT_EQ(menu->items[0].label, "Linear");
    EXPECT_EQ(menu->items[1].label, "Ease In");
    EXPECT_EQ(menu->items[2].label, "Ease In Elastic");
}

TEST_F(TextAnimatorPanelTest, DampingAndFrequencyEnableByCurve) {
    struct Case {
        std::int32_t param;
        std::int32_t curve;
        // Tells whether the Frequency row exists at all, which depends on the parameter; the field
        // frequency tells whether an existing row is enabled, which depends on the curve.
        bool frequencyShown;
        bool damping;
        bool frequency;
    };
    // Damping needs any curve but Linear, and Frequency needs Elastic. Opacity, Color and Blur
    // have no Frequency row, yet they keep the Damping row, disabled on Linear. X runs through all
    // three curves to show the enabling apart from the row's presence.
    const Case cases[] = {
        {oxta::ParamX, oxta::CurveLinear, true, false, false},
        {oxta::ParamX, oxta::CurveEase, true, true, false},
        {oxta::ParamX, oxta::CurveElastic, true, true, true},
        {oxta::ParamOpacity, oxta::CurveEase, false, true, false},
        {oxta::ParamColor, oxta::CurveEase, false, true, false},
        {oxta::ParamBlur, oxta::CurveLinear, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "param " << c.param << " curve " << c.curve);
        editBoth([&c](oxta::Side& s) {
            s.params[static_cast<std::size_t>(c.param)].on = true;
            s.params[static_cast<std::size_t>(c.param)].curve = c.curve;
        });
        showParam(c.param);
        ASSERT_NE(row(Id::Damping), nullptr);
        EXPECT_EQ(row(Id::Damping)->enabled, c.damping);
        EXPECT_EQ(row(Id::Frequency) != nullptr, c.frequencyShown);
        if (c.frequencyShown) { EXPECT_EQ(row(Id::Frequency)->enabled, c.frequency); }
        EXPECT_EQ(row(Id::Value)->kind, c.param == oxta::ParamColor ? Kind::Swatch : Kind::Number);
    }
    // Curves that differ enable both.
    edit(second, [](oxta::Side& s) { s.params[oxta::ParamX].curve = oxta::CurveLinear; });
    // Neither Linear nor Ease enables Frequency by itself, as the table shows, so an enabled
    // Frequency here can come only from the two layers being mixed.
    edit(fixture.text, [](oxta::Side& s) { s.params[oxta::ParamX].curve = oxta::CurveEase; });
    showParam(oxta::ParamX);
    EXPECT_TRUE(row(Id::Damping)->enabled);
    EXPECT_TRUE(row(Id::Frequency)->enabled);
    EXPECT_EQ(panel->text(Id::Curve), "Mixed");
}

TEST_F(TextAnimatorPanelTest, ZOnA2DLayerShowsTheNoteAndDisablesItsRows) {
    // The parameter is switched on in the data first, so the disabled rows below come from the
    // layers being 2D and not from the parameter being off.
    editBoth([](oxta::Side& s) { s.params[oxta::ParamZ].on = true; });
    showParam(oxta::ParamZ);
    EXPECT_FALSE(panel->needs3DRect.isEmpty());
    EXPECT_FALSE(row(Id::On)->enabled);
    EXPECT_FALSE(row(Id::Value)->enabled);
    EXPECT_EQ(row(Id::On)->label, "Enable Z Position");

    // Both layers are made 3D before the check, and the repaint lays the rows out again with the
    // note gone.
    app->setLayerThreeD(fixture.comp, fixture.text, true, core::Time{});
    app->setLayerThreeD(fixture.comp, second, true, core::Time{});
    repaint();
    EXPECT_TRUE(panel->needs3DRect.isEmpty());
    EXPECT_TRUE(row(Id::On)->enabled);
    EXPECT_TRUE(row(Id::Value)->enabled);
}

TEST_F(TextAnimatorPanelTest, WithoutTargetsEverythingIsDisabledAndShowsDefaults) {
    // A solid layer is a selection without any text target, which is a different case from an
    // empty selection.
    select({fixture.solid});
    EXPECT_TRUE(panel->targets().empty());
    EXPECT_FALSE(panel->noTargetRect.isEmpty());
    for (const Panel::Row& r : panel->rows) {
        if (r.kind != Kind::Header) { EXPECT_FALSE(r.enabled) << r.label; }
    }
    EXPECT_EQ(panel->text(Id::Follower), "Letter");
    EXPECT_EQ(panel->text(Id::Delay), "2.0");
    EXPECT_EQ(panel->activeBuiltin(), -1);
    // The click below must not leave an empty undo step behind, so the count is taken just before
    // it.
    const std::size_t steps = app->undoSteps.size();
    const ui::Rect chip = panel->chips.front().rect;
    click(chip.centerX(), chip.centerY());
    EXPECT_EQ(app->undoSteps.size(), steps);
}

// ---- Values ----

TEST_F(TextAnimatorPanelTest, MixedFollowersShowMixedAndAChoiceSetsBoth) {
    // Only follower and delay differ between the layers. The "per" choice stays equal and must go
    // on showing its name, which proves that mixing is judged per value and not per layer.
    edit(second, [](oxta::Side& s) {
        s.follower = oxta::FollowLine;
        s.delay = 4;
    });
    EXPECT_EQ(panel->text(Id::Follower), "Mixed");
    EXPECT_EQ(panel->text(Id::Delay), "—");
    EXPECT_EQ(panel->text(Id::DelayPer), "Letter");

    clickRow(Id::Follower);
    ui::Menu* menu = topMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items.size(), 8u);
    // No item may carry a check mark while the layers disagree, since a mark would claim one value
    // for both.
    for (const ui::MenuItem& item : menu->items) EXPECT_FALSE(item.checked) << item.label;
    menu->activate(1);
    repaint();
    EXPECT_EQ(inSide(fixture.text).follower, oxta::FollowWord);
    EXPECT_EQ(inSide(second).follower, oxta::FollowWord);
    EXPECT_EQ(lastUndoName(), "Text Animator");
    EXPECT_EQ(panel->text(Id::Follower), "Word");
}

TEST_F(TextAnimatorPanelTest, StoredNumbersOutsideTheListsShowTheFirstName) {
    oxta::Setup setup = oxta::defaultSetup();
    setup.in.follower = 42;
    setup.in.params[oxta::ParamX].curve = -5;
    // The setups are written straight into the layers, past the app's editing calls, so that
    // out-of-range numbers arrive as they would from stored data. 42 lies above the list, -5 and
    // -1 below it, and each must fall back to entry 0 rather than index outside the names.
    layer(fixture.text).textAnimator = setup;
    layer(second).textAnimator = setup;
    showParam(oxta::ParamX);
    EXPECT_EQ(panel->text(Id::Follower), "Letter");
    EXPECT_EQ(panel->text(Id::Curve), "Linear");
    layer(fixture.text).textAnimator->in.follower = -1;
    layer(second).textAnimator->in.follower = -1;
    // There is no repaint after the change, so text() has to read the layer's present value and
    // not one kept from the last layout.
    EXPECT_EQ(panel->text(Id::Follower), "Letter");
}

TEST_F(TextAnimatorPanelTest, AMixedToggleTurnsAllOnThenAllOff) {
    edit(fixture.text, [](oxta::Side& s) { s.params[oxta::ParamOpacity].on = true; });
    ASSERT_TRUE(panel->mixed(Id::On));
    // The knob sits in the middle of the track.
    const Panel::Row* on = row(Id::On);
    const float y = on->control.centerY();
    EXPECT_EQ(canvas->pixel(static_cast<int>(on->control.centerX()), static_cast<int>(y)), ui::theme::colors().text2);

    // A mixed state counts as not all on, so the first click turns both layers on; the second
    // finds all on and turns both off.
    clickRow(Id::On);
    EXPECT_TRUE(inSide(fixture.text).params[oxta::ParamOpacity].on);
    EXPECT_TRUE(inSide(second).params[oxta::ParamOpacity].on);
    EXPECT_TRUE(panel->toggleOn(Id::On));
    clickRow(Id::On);
    EXPECT_FALSE(inSide(fixture.text).params[oxta::ParamOpacity].on);
    EXPECT_FALSE(inSide(second).params[oxta::ParamOpacity].on);
    EXPECT_EQ(lastUndoName(), "Text Animator");
}

TEST_F(TextAnimatorPanelTest, TheParameterMenuSelectsAndShowsOnStates) {
    editBoth([](oxta::Side& s) { s.params[oxta::ParamSize].on = true; });
    const std::size_t steps = app->undoSteps.size();
    clickRow(Id::Param);
    ui::Menu* menu = topMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items.size(), 10u);
    EXPECT_EQ(menu->items[3].label, "Z Position");
    // The check mark shows which parameter the panel displays, and the separate state mark shows
    // whether a parameter is on. Item 0 is displayed but off, item 4 is on but not displayed.
    EXPECT_TRUE(menu->items[0].checked);
    EXPECT_TRUE(menu->items[4].showsState);
    EXPECT_TRUE(menu->items[4].stateOn);  // Size
    EXPECT_FALSE(menu->items[0].stateOn);
    menu->activate(4);
    repaint();
    EXPECT_EQ(panel->param[0], oxta::ParamSize);
    EXPECT_EQ(row(Id::Value)->label, "Start x");
    // Choosing a parameter changes the panel's view and not the document, so it adds no undo step.
    EXPECT_EQ(app->undoSteps.size(), steps);
}

// ---- Drags and typing ----

TEST_F(TextAnimatorPanelTest, DelayDragsMoveByStepsWithShiftAndCommand) {
    struct Case {
        float dx;
        std::uint32_t mods;
        double expected;
    };
    // From 2, a plain drag of 10 pixels gives 3.0, or 0.1 a pixel, and Command gives 0.01 a pixel:
    // 3 pixels end at 2.03. Thirty pixels to the left would reach -1 and stop at 0. Shift takes
    // the same 10 pixels to 10.0.
    for (const Case c : {Case{10, 0, 3.0}, Case{10, kModShift, 10.0}, Case{3, kModCommand, 2.03}, Case{-30, 0, 0.0}}) {
        SCOPED_TRACE(::testing::Message() << c.dx << " mods " << c.mods);
        editBoth([](oxta::Side& s) { s.delay = 2; });
        // Counted after editBoth, which may add steps of its own, so the difference below belongs
        // to the drag alone. One step has to cover both layers.
        const std::size_t steps = app->undoSteps.size();
        const ui::Point p = controlCentre(Id::Delay);
        drag(p.x, p.y, p.x + c.dx, p.y, 1, c.mods);
        EXPECT_NEAR(inSide(fixture.text).delay, c.expected, 1e-9);
        EXPECT_NEAR(inSide(second).delay, c.expected, 1e-9);
        EXPECT_EQ(app->undoSteps.size(), steps + 1);
        EXPECT_EQ(lastUndoName(), "Text Animator");
        EXPECT_EQ(panel->editRow, -1);
        EXPECT_EQ(app->depth, 0);
        // Undoing in every pass also checks that the drag's step goes back to the value before the
        // press, not to some value on the way.
        app->undo();
        repaint();
        EXPECT_DOUBLE_EQ(inSide(fixture.text).delay, 2.0);
    }
}

TEST_F(TextAnimatorPanelTest, ASmallMoveIsAClickThatOpensTheEditor) {
    const ui::Point p = controlCentre(Id::Delay);
    const std::size_t steps = app->undoSteps.size();
    // Two pixels still count as a click. The Command case of the drag test moves by three and does
    // change the value, so the limit lies between them.
    drag(p.x, p.y, p.x + 2, p.y);
    EXPECT_EQ(app->undoSteps.size(), steps);
    EXPECT_EQ(panel->editRow, rowIndex(Id::Delay));
    EXPECT_TRUE(panel->valueEditor->visible);
    EXPECT_TRUE(panel->valueEditor->focused());
    EXPECT_EQ(panel->valueEditor->edit.text, "2.0");
}

TEST_F(TextAnimatorPanelTest, ADragInsideAnOpenTransactionLeavesItOpen) {
    app->beginTransaction("Outer");
    const ui::Point p = controlCentre(Id::Delay);
    drag(p.x, p.y, p.x + 10, p.y);
    // The drag may close only a transaction it opened itself. Its change joins the outer one, and
    // the undo step carries the outer name.
    EXPECT_EQ(app->depth, 1);
    EXPECT_DOUBLE_EQ(inSide(fixture.text).delay, 3.0);
    app->endTransaction();
    EXPECT_EQ(lastUndoName(), "Outer");
}

TEST_F(TextAnimatorPanelTest, TypedNumbersCommitWithReturn) {
    struct Case {
        Id id;
        const char* typed;
        double expected;
    };
    // A comma works as the decimal point, and leading blanks and trailing letters are ignored.
    // Text without a number, and "inf", leave the old value of 2. A Duration of -3 is raised to 1,
    // while a Delay of 50 is kept, though it is beyond what the drag test reaches.
    const Case cases[] = {
        {Id::Delay, "0,5", 0.5},    {Id::Delay, "abc", 2}, {Id::Duration, "-3", 1},  {Id::Delay, "50", 50},
        {Id::Delay, "  1.5x", 1.5}, {Id::Delay, "inf", 2}, {Id::Duration, "12", 12},
    };
    editBoth([](oxta::Side& s) { s.params[oxta::ParamOpacity].on = true; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Both values are reset in each pass; otherwise an input that should change nothing would
        // be compared with the result of the case before.
        editBoth([](oxta::Side& s) {
            s.delay = 2;
            s.params[oxta::ParamOpacity].duration = 60;
        });
        clickRow(c.id);
        typeInto(c.typed);
        key(platform::Key::Enter);
        EXPECT_EQ(panel->editRow, -1);
        EXPECT_FALSE(panel->valueEditor->visible);
        const oxta::Side s = inSide(second);
        EXPECT_DOUBLE_EQ(c.id == Id::Delay ? s.delay : s.params[oxta::ParamOpacity].duration, c.expected);
    }
}

TEST_F(TextAnimatorPanelTest, EscapeCancelsAndAPressElsewhereCommits) {
    clickRow(Id::Delay);
    typeInto("7");
    key(platform::Key::Escape);
    EXPECT_EQ(panel->editRow, -1);
    EXPECT_DOUBLE_EQ(inSide(fixture.text).delay, 2);

    clickRow(Id::Delay);
    typeInto("7");
    // The press itself ends the editing and commits, without Return and without hitting another
    // control.
    click(150, 5);  // above the rows
    EXPECT_EQ(panel->editRow, -1);
    EXPECT_DOUBLE_EQ(inSide(fixture.text).delay, 7);
}

// ---- The colour picker ----

TEST_F(TextAnimatorPanelTest, AColourPickerSessionIsOneUndoStep) {
    editBoth([](oxta::Side& s) { s.params[oxta::ParamColor].on = true; });
    showParam(oxta::ParamColor);
    const core::Color before = inSide(fixture.text).params[oxta::ParamColor].color;
    const std::size_t steps = app->undoSteps.size();
    clickRow(Id::Value);
    ui::ColorPicker* picker = topPicker();
    ASSERT_NE(picker, nullptr);
    // Opening the picker opens a transaction that stays open until the popup closes. This is what
    // gathers all colour changes of a session into one undo step.
    EXPECT_EQ(app->depth, 1);
    picker->onChange(ui::Color4f{1, 0, 0, 0.5f});
    picker->onChange(ui::Color4f{0, 1, 0, 0.5f});
    // Both calls came with an alpha of 0.5, but the stored colour is opaque: the picker's alpha is
    // not taken over. The second layer is read to show that the change reaches every target.
    EXPECT_EQ(inSide(second).params[oxta::ParamColor].color, (core::Color{0, 1, 0, 1}));
    root.closePopup(nullptr);
    repaint();
    EXPECT_EQ(app->depth, 0);
    EXPECT_EQ(app->undoSteps.size(), steps + 1);
    EXPECT_EQ(lastUndoName(), "Text Animator Color");
    app->undo();
    repaint();
    EXPECT_EQ(inSide(fixture.text).params[oxta::ParamColor].color, before);
    EXPECT_EQ(inSide(second).params[oxta::ParamColor].color, before);
}

TEST_F(TextAnimatorPanelTest, APickerOpenedInsideATransactionLeavesItOpen) {
    editBoth([](oxta::Side& s) { s.params[oxta::ParamColor].on = true; });
    showParam(oxta::ParamColor);
    app->beginTransaction("Outer");
    clickRow(Id::Value);
    ASSERT_NE(topPicker(), nullptr);
    // The picker found a transaction already open, so its closing must leave the depth at 1 for
    // the outer owner to end.
    root.closePopup(nullptr);
    repaint();
    EXPECT_EQ(app->depth, 1);
    app->endTransaction();
}

TEST_F(TextAnimatorPanelTest, APickerClosingAfterThePanelTouchesNothing) {
    editBoth([](oxta::Side& s) { s.params[oxta::ParamColor].on = true; });
    showParam(oxta::ParamColor);
    clickRow(Id::Value);
    ui::ColorPicker* picker = topPicker();
    ASSERT_NE(picker, nullptr);
    // Replacing the content takes the panel away while the popup stays open. The session's
    // transaction has to end at this moment, since nobody would be left to end it later. The
    // picker still holds its callback, so the call below checks that a late change no longer
    // reaches the layers.
    root.setContent(std::make_unique<ui::Widget>());
    EXPECT_EQ(app->depth, 0);
    picker->onChange(ui::Color4f{1, 0, 0, 1});
    root.closePopup(nullptr);
    repaint();
    EXPECT_EQ(app->depth, 0);
    EXPECT_NE(inSide(fixture.text).params[oxta::ParamColor].color, (core::Color{1, 0, 0, 1}));
}

// ---- Presets, Remove, scrolling ----

TEST_F(TextAnimatorPanelTest, AStandardChipAppliesItsPresetAndShowsActive) {
    ASSERT_GE(panel->chips.size(), 2u);
    // The chip is copied, so its rect and index stay usable whatever the click does to the panel's
    // list.
    const Panel::Chip chip = panel->chips[1];  // Fade Letter
    click(chip.rect.centerX(), chip.rect.centerY());
    EXPECT_EQ(lastUndoName(), "Text Animator Preset");
    EXPECT_EQ(panel->activeBuiltin(), chip.index);
    // The expected side is built from the defaults with the same preset applied, so the test
    // follows the preset's contents and needs no change when they do.
    oxta::Setup expected = oxta::defaultSetup();
    oxta::applyPreset(expected, false, oxta::presetNames(false)[static_cast<std::size_t>(chip.index)]);
    EXPECT_EQ(inSide(second), expected.in);
    // The Reset chip matches any side whose values are the defaults.
    const Panel::Chip reset = panel->chips[0];
    click(reset.rect.centerX(), reset.rect.centerY());
    EXPECT_EQ(panel->activeBuiltin(), 1);
}

TEST_F(TextAnimatorPanelTest, RemoveSaysWhatItRemoved) {
    const ui::Rect button = panel->removeButton->bounds;
    struct Case {
        std::vector<core::ObjectId> selection;
        int animated;  // layers given an animator first
        const char* said;
    };
    // The cases run in order and each ends with no animator on either layer, so the next starts
    // from that. The count in the message is of layers that had an animator, not of selected ones:
    // two selected with one animated says "1 layer".
    const Case cases[] = {
        {{}, 0, "Select the text layer(s) to clean up"},
        {{fixture.text, second}, 0, "Nothing to remove"},
        {{fixture.text, second}, 1, "Text Animator removed from 1 layer"},
        {{fixture.text, second}, 2, "Text Animator removed from 2 layers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        select(c.selection);
        if (c.animated >= 1) edit(fixture.text, [](oxta::Side& s) { s.delay = 5; });
        if (c.animated >= 2) edit(second, [](oxta::Side& s) { s.delay = 5; });
        panel->remove();
        EXPECT_EQ(status(), c.said);
        EXPECT_FALSE(layer(fixture.text).textAnimator.has_value());
        EXPECT_FALSE(layer(second).textAnimator.has_value());
    }
    EXPECT_EQ(lastUndoName(), "Remove Text Animator");
    // The loop calls remove() directly; this last part goes through the button to check that it is
    // wired to the same action.
    select({fixture.text});
    edit(fixture.text, [](oxta::Side& s) { s.delay = 5; });
    click(button.centerX(), button.centerY());
    EXPECT_EQ(status(), "Text Animator removed from 1 layer");
}

TEST_F(TextAnimatorPanelTest, ScrollingStaysWithinTheContent) {
    // At the starting size the content fits, so the wheel must not move it.
    wheel(150, 300, 0, -5);
    EXPECT_EQ(panel->scroll, 0);
    resize(300, 200);
    const float most = panel->contentHeight - 200;
    // The room to scroll must exceed one notch of 40, or the next check would measure the limit
    // instead of the step.
    ASSERT_GT(most, 40);
    wheel(150, 100, 0, -1);
    EXPECT_FLOAT_EQ(panel->scroll, 40);
    // A hundred notches would be 4000 pixels; the scroll stops where the end of the content meets
    // the bottom of the view, and the way back stops at 0.
    wheel(150, 100, 0, -100);
    EXPECT_FLOAT_EQ(panel->scroll, most);
    wheel(150, 100, 0, 100);
    EXPECT_FLOAT_EQ(panel->scroll, 0);
}

TEST_F(TextAnimatorPanelTest, TheCursorShowsOverEnabledNumbers) {
    const ui::Point delay = controlCentre(Id::Delay);
    EXPECT_EQ(panel->cursorAt(delay), platform::Cursor::ResizeHorizontal);
    const ui::Point follower = controlCentre(Id::Follower);
    EXPECT_EQ(panel->cursorAt(follower), platform::Cursor::Arrow);
    const ui::Point value = controlCentre(Id::Value);  // disabled while opacity is off
    EXPECT_EQ(panel->cursorAt(value), platform::Cursor::Arrow);
}

}  // namespace
}  // namespace oxle::app::test
