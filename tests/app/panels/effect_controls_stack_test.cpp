// The effect stack rows, their notes and parameter rows, and the pointer on
// effect headers: opening, switching, removing and reordering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/panels/effect_controls_fixture.h"
#include "ofx/describe.h"
#include "ofx/loading.h"
#include "ofx/ofx_install.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

using test::kStackEffect;

// Adds no state of its own. The panel, solid(), fxRow() and the pointer helpers used below are
// inherited, and the separate name only gives these tests their own suite.
class EffectStackTest : public test::EffectControlsTest {};

TEST_F(EffectStackTest, HeaderRowsCarryTheirButtonsAndResetEveryParameter) {
    const core::ObjectId a = addEffect("oxle.gaussianBlur");
    const core::ObjectId b = addEffect(kStackEffect);
    ASSERT_EQ(panel->fxRows.size(), 2u);
    // This is a reference into panel->fxRows, so nothing here may rebuild that list before its
    // last use.
    const auto& row = panel->fxRows[1];
    EXPECT_EQ(panel->fxRows[0].id, a);
    EXPECT_EQ(row.id, b);
    EXPECT_EQ(row.index, 1);
    EXPECT_FLOAT_EQ(row.row.height(), 26);
    // Rects are left, top, right, bottom. In a 26 px header the 16 px high badge sits 5 px from
    // both edges (5 + 16 + 5), and the 22 px cross sits 2 px from both (2 + 22 + 2).
    EXPECT_EQ(row.twirl, (ui::Rect{8, row.row.top, 24, row.row.bottom}));
    EXPECT_EQ(row.badge, (ui::Rect{28, row.row.top + 5, 50, row.row.top + 21}));
    EXPECT_EQ(row.remove, (ui::Rect{kWidth - 30, row.row.top + 2, kWidth - 8, row.row.top + 24}));
    // The header's reset button resets all of the effect's parameters.
    const auto reset = std::find_if(panel->resetButtons.begin(), panel->resetButtons.end(),
                                    [&](const ResetButton& r) { return !r.refs.empty() && r.refs[0].effect == b; });
    // The search checks for empty refs before it reads refs[0], and this assert must come before
    // the iterator is dereferenced. Effect b is still closed, so no parameter row is shown for it.
    ASSERT_NE(reset, panel->resetButtons.end());
    EXPECT_EQ(reset->refs.size(), solid().effect(b)->params.size());
    // With both effects closed the list ends at the last header's bottom edge.
    EXPECT_FLOAT_EQ(panel->listEnd, row.row.bottom);
    EXPECT_FLOAT_EQ(panel->contentHeight, panel->listEnd - 40 + 8);
}

TEST_F(EffectStackTest, OpenEffectsShowRangePairsOnceAndSubGroupsUnderOneTop) {
    const core::ObjectId e = addEffect(kStackEffect);
    EXPECT_EQ(rowOf("zq.plain"), nullptr);  // effects start closed
    // Rows and groups are looked up again after each click, because opening something changes the
    // layout and earlier pointers may no longer hold.
    clickAt(fxRow(e)->row);
    ASSERT_TRUE(panel->openEffects.contains(e));
    const PropertyUi::Row* plain = rowOf("zq.plain");
    const PropertyUi::Row* low = rowOf("zq.low");
    ASSERT_TRUE(plain && low);
    // The pair shares one row, found under the name of its low end, so the high end must not get a
    // row of its own.
    EXPECT_EQ(rowOf("zq.high"), nullptr);
    // The range row takes 80 px: the next row starts there.
    const PropertyUi::Row* point = rowOf("zq.center");
    ASSERT_NE(point, nullptr);
    EXPECT_FLOAT_EQ(point->rect.top, low->rect.top + 80);

    // Group keys are the effect's id, a colon and the group path. For effect 7 the sub-group is
    // "7:Zq Top/Alpha", which keeps equally named groups of two effects apart.
    const std::string id = std::to_string(e.value);
    ASSERT_NE(group(id + ":Zq Top"), nullptr);
    EXPECT_EQ(group(id + ":Zq Top/Alpha"), nullptr);  // inside the closed top group
    clickAt(group(id + ":Zq Top")->row);
    ASSERT_NE(group(id + ":Zq Top/Alpha"), nullptr);
    ASSERT_NE(group(id + ":Zq Top/Beta"), nullptr);
    // Opening the top group reveals the sub-group headers but not their parameters. Each sub-group
    // has its own open state, so Beta stays closed when Alpha opens.
    EXPECT_EQ(rowOf("zq.alpha"), nullptr);
    clickAt(group(id + ":Zq Top/Alpha")->row);
    ASSERT_NE(rowOf("zq.alpha"), nullptr);
    EXPECT_EQ(rowOf("zq.beta"), nullptr);
    // Sub-group rows sit 12 px further in than grouped rows of a top group.
    const std::size_t tops = std::count_if(panel->groupRows.begin(), panel->groupRows.end(),
                                           [&](const auto& g) { return g.key == id + ":Zq Top"; });
    // Alpha and Beta both name Zq Top in their path, yet its header may appear only once.
    EXPECT_EQ(tops, 1u);
    // The group's reset button holds both sub-groups' parameters.
    const auto reset = std::find_if(panel->resetButtons.begin(), panel->resetButtons.end(), [&](const ResetButton& r) {
        // The size is compared first, so refs[0] and refs[1] exist when they are read. Beta's
        // parameter belongs to the button although its sub-group is closed.
        return r.refs.size() == 2 && r.refs[0].name == "zq.alpha" && r.refs[1].name == "zq.beta";
    });
    EXPECT_NE(reset, panel->resetButtons.end());
}

TEST_F(EffectStackTest, NotesExplainMissingAndTroubledEffects) {
    ofx::PluginInfo off;
    off.binary = "/plugins/off.ofx";
    off.id = "com.test.stackoff";
    off.label = "Off";
    ofx::setPluginEnabled(off.id, false);
    // The copy keeps the label but gets its own id below. Only off.id was disabled, so this
    // plug-in's note must come from its error text.
    ofx::PluginInfo broken = off;
    broken.binary = "/plugins/broken.ofx";
    broken.id = "com.test.stackbroken";
    broken.error = "it crashed while describing";
    ofx::install({off, broken});

    const ui::theme::Colors& c = ui::theme::colors();
    // An installed plug-in is addressed by "ofx." followed by its id. The third instance below
    // matches no installed plug-in at all.
    const core::ObjectId turnedOff = addInstance("ofx.com.test.stackoff");
    const core::ObjectId failed = addInstance("ofx.com.test.stackbroken");
    const core::ObjectId unknown = addInstance("elsewhere.thing");
    const core::ObjectId healthy = addEffect("oxle.gaussianBlur");
    ASSERT_EQ(panel->fxRows.size(), 4u);

    struct Case {
        const char* label;
        core::ObjectId effect;
        std::string text;
    } cases[] = {
        {"turned off", turnedOff, "Turned off in Developer > OFX Plug-ins. Its settings are kept."},
        {"failed", failed, "Can't be used: it crashed while describing"},
        {"unknown", unknown, "Not installed. Its settings are kept."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        // The null second argument means no extra reason, so the single note comes from the state
        // of the effect itself.
        const std::vector<EffectControlsPanel::Note> notes = panel->notesFor(*solid().effect(k.effect), nullptr);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].text, k.text);
        EXPECT_EQ(notes[0].color, c.text3);
    }
    // Each note takes 22 px below its header; the settings stay.
    EXPECT_FLOAT_EQ(fxRow(failed)->row.top, fxRow(turnedOff)->row.bottom + 22);
    EXPECT_EQ(solid().effect(turnedOff)->params.size(), solid().effect(healthy)->params.size());

    // Plug-in messages by level; a reason comes last.
    struct Message {
        // A level that isn't empty is put before the text with a colon. Error and Fatal use the
        // danger colour, while Warning and the empty level share text2.
        const char* level;
        std::string text;
        ui::theme::Color color;
    } messages[] = {
        {"Error", "Error: no licence", c.danger},
        {"Fatal", "Fatal: no licence", c.danger},
        {"Warning", "Warning: no licence", c.text2},
        {"", "no licence", c.text2},
    };
    for (const Message& m : messages) {
        SCOPED_TRACE(m.level);
        // Each round sets a message for the same effect id. The count stays at two, message plus
        // reason, only if the new message replaces the previous one.
        ofx::detail::setPersistentMessage({healthy.value, "Zq", m.level, "no licence"});
        const std::vector<EffectControlsPanel::Note> notes = panel->notesFor(*solid().effect(healthy), "Needs 3D");
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes[0].text, m.text);
        EXPECT_EQ(notes[0].color, m.color);
        EXPECT_EQ(notes[1].text, "Needs 3D");
    }
    // With the message gone and no reason passed, a working effect has no notes at all.
    ofx::detail::clearPersistentMessage(healthy.value);
    EXPECT_TRUE(panel->notesFor(*solid().effect(healthy), nullptr).empty());
}

TEST_F(EffectStackTest, AShortPressOpensPicksAndFocusesTheEffect) {
    const core::ObjectId e = addEffect(kStackEffect);
    const ui::Point p = centre(fxRow(e)->row);
    press(p.x, p.y);
    // Four pixels of travel still count as a click. The reorder test below moves 5 px and gets a
    // drag instead.
    move(p.x, p.y + 4);
    release(p.x, p.y + 4);
    EXPECT_TRUE(panel->openEffects.contains(e));
    EXPECT_EQ(panel->pickedEffects, (std::vector<core::ObjectId>{e}));
    EXPECT_TRUE(app->focusOn(e));
    EXPECT_FALSE(panel->effectPressed);

    // Again: closes.
    click(p.x, fxRow(e)->row.centerY());
    EXPECT_FALSE(panel->openEffects.contains(e));
}

TEST_F(EffectStackTest, MiddleButtonActsOnBadgeAndCrossOnly) {
    const core::ObjectId e = addEffect("oxle.gaussianBlur");
    // Button 2 on the header itself must neither open nor pick the effect.
    clickAt(fxRow(e)->row, 2);
    EXPECT_FALSE(panel->openEffects.contains(e));
    EXPECT_TRUE(panel->pickedEffects.empty());

    clickAt(fxRow(e)->badge, 2);
    EXPECT_FALSE(solid().effect(e)->enabled);
    // The undo name tells what the click did, so the same badge gives "Disable Effect" first and
    // "Enable Effect" on the next click.
    EXPECT_EQ(lastUndoName(), "Disable Effect");
    clickAt(fxRow(e)->badge);
    EXPECT_TRUE(solid().effect(e)->enabled);
    EXPECT_EQ(lastUndoName(), "Enable Effect");
    clickAt(fxRow(e)->remove, 2);
    EXPECT_TRUE(solid().effects.empty());
    EXPECT_EQ(lastUndoName(), "Delete Effect");
}

// Slots are the gaps between effects: 0 is above the first and 3 below the last of three. Moving A
// of A, B, C to slot 2 puts it before C, giving B, A, C, or {1, 0, 2} in original indices. An
// effect's own slot and the one after it both leave the order alone.
TEST_F(EffectStackTest, ReorderDragsMoveEffectsToTheNearestSlot) {
    struct Case {
        const char* label;
        int from;
        int slot;
        std::vector<int> order;
    } cases[] = {
        {"first to slot 2", 0, 2, {1, 0, 2}}, {"first to slot 3", 0, 3, {1, 2, 0}},
        {"third to slot 0", 2, 0, {2, 0, 1}}, {"own slot", 1, 1, {0, 1, 2}},
        {"next slot", 1, 2, {0, 1, 2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        // Every case starts from an empty stack, so the order left by one drag can't affect the
        // next.
        app->mutateLayer(fixture.comp, fixture.solid, [](core::Layer& l) {
            l.effects.clear();
            return true;
        });
        const std::vector<core::ObjectId> ids = {addEffect("oxle.gaussianBlur"), addEffect("oxle.gaussianBlur"),
                                                 addEffect("oxle.gaussianBlur")};
        // Counted after the three effects are added, so that only the drag can raise it.
        const std::size_t steps = app->undoSteps.size();
        // A copy, since the rows may be laid out again while the pointer moves.
        const ui::Rect from = fxRow(ids[k.from])->row;
        const float slotY = k.slot < 3 ? panel->fxRows[k.slot].row.top : panel->listEnd;
        press(from.centerX(), from.centerY());
        move(from.centerX(), from.centerY() + 5);
        EXPECT_TRUE(panel->dragStarted);
        // Three pixels past the slot's edge is still nearer to it than to the next one, 26 px
        // away.
        move(from.centerX(), slotY + 3);
        EXPECT_EQ(panel->dropSlot(), k.slot);
        release(from.centerX(), slotY + 3);
        std::vector<core::ObjectId> expected;
        for (int i : k.order) expected.push_back(ids[i]);
        EXPECT_EQ(stack(), expected);
        const bool moved = k.order != std::vector<int>{0, 1, 2};
        // A drop that changes nothing must not leave an undo step behind.
        EXPECT_EQ(app->undoSteps.size(), moved ? steps + 1 : steps);
        if (moved) { EXPECT_EQ(lastUndoName(), "Move Effect"); }
        EXPECT_FALSE(panel->openEffects.contains(ids[k.from]));  // a drag does not open
    }
}

TEST_F(EffectStackTest, HalfWayBetweenSlotsTheUpperWins) {
    addEffect("oxle.gaussianBlur");
    addEffect("oxle.gaussianBlur");
    const float top0 = panel->fxRows[0].row.top, top1 = panel->fxRows[1].row.top;
    // Setting dragY directly tests the slot choice without a drag. The last header is 26 px high,
    // so the second midpoint is 13 px from slot 1 and 13 px from slot 2, and the tie goes to 1.
    panel->dragY = (top0 + top1) / 2;
    EXPECT_EQ(panel->dropSlot(), 0);
    panel->dragY = (top1 + panel->listEnd) / 2;
    EXPECT_EQ(panel->dropSlot(), 1);
    // Far below the list the result is capped at the number of effects, which is the slot after
    // the last one.
    panel->dragY = panel->listEnd + 500;
    EXPECT_EQ(panel->dropSlot(), 2);
}

}  // namespace
}  // namespace oxle::app
