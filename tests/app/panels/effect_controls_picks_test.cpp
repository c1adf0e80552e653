// Picks in the effect controls panel, the pieces they copy, and the copy
// and paste menus of the panel and of its rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/panels/effect_controls_fixture.h"
#include "platform/event.h"
#include "ui/menu.h"

namespace oxle::app {
namespace {

using platform::kModCommand;

// Exercises the picks of the effect controls panel and what copying them yields. Presses on
// effects, group headers and property labels fill separate pick lists, picked() gathers these into
// one LayerPieces, and the menus from copyPasteItems and extraMenu put such pieces on the
// clipboard. The picks belong to a single layer, pickLayer, and end when the focus moves to
// another one. The tests press rows found in the panel's lists from the last paint, so an effect
// or expression added to the layer needs a repaint before its row is used.
class EffectPicksTest : public test::EffectControlsTest {
protected:
    std::vector<std::string> labels(const std::vector<ui::MenuItem>& items) const {
        std::vector<std::string> out;
        for (const ui::MenuItem& i : items) out.push_back(i.label);
        return out;
    }
    // Looks at the topmost popup only. The result is null both when nothing is open and when that
    // popup isn't a menu.
    const ui::Menu* openMenu() const {
        return root.popups().empty() ? nullptr : dynamic_cast<const ui::Menu*>(root.popups().back().widget.get());
    }
    // The pointer leads into the list passed in and is good only as long as that list; null means
    // that no item has this label.
    const ui::MenuItem* item(const std::vector<ui::MenuItem>& items, const std::string& name) const {
        for (const ui::MenuItem& i : items) {
            if (i.label == name) return &i;
        }
        return nullptr;
    }
    // The third part stays empty because these are properties of the layer itself, not of one of
    // its effects.
    core::PropertyRef ref(const std::string& name) const { return {fixture.comp, fixture.solid, {}, name}; }
};

TEST_F(EffectPicksTest, CmdTogglesEffectPicksAndKeepsTheOthers) {
    const core::ObjectId a = addEffect("oxle.gaussianBlur");
    const core::ObjectId b = addEffect("oxle.gaussianBlur");
    int changed = 0;
    // Counts how often the panel asks for the key selection to be cleared.
    app->clearKeySelectionHook = [&] { ++changed; };
    clickAt(fxRow(a)->row, 1, kModCommand);
    clickAt(fxRow(b)->row, 1, kModCommand);
    EXPECT_EQ(panel->pickedEffects, (std::vector<core::ObjectId>{a, b}));
    EXPECT_EQ(panel->pickLayer, fixture.solid);
    clickAt(fxRow(a)->row, 1, kModCommand);
    EXPECT_EQ(panel->pickedEffects, (std::vector<core::ObjectId>{b}));
    clickAt(fxRow(b)->row, 1, kModCommand);
    EXPECT_TRUE(panel->pickedEffects.empty());
    // Each change of the picks clears the keys, removals included: two picks added and two taken
    // away make 4.
    EXPECT_EQ(changed, 4);
    // A Cmd press never opens the effect.
    EXPECT_TRUE(panel->openEffects.empty());
}

TEST_F(EffectPicksTest, GroupHeadersPickAloneOrWithCmdAndRowsPickFromTheirLabel) {
    const auto* transform = nest("transform");
    ASSERT_NE(transform, nullptr);
    // Cmd picks without closing.
    clickAt(transform->row, 1, kModCommand);
    EXPECT_EQ(panel->pickedGroups, (std::vector<std::string>{transform->key}));
    ASSERT_NE(rowOf("transform.position"), nullptr);

    // A label press adds with Cmd; a press on the value goes to the row editor.
    const ui::Point position = label(*rowOf("transform.position"));
    click(position.x, position.y, 1, kModCommand);
    EXPECT_EQ(panel->pickedProps, (std::vector<core::PropertyRef>{ref("transform.position")}));
    EXPECT_EQ(panel->pickedGroups.size(), 1u);

    // The group and its property copy that property once.
    const std::optional<core::LayerPieces> pieces = panel->picked();
    ASSERT_TRUE(pieces);
    // The position is picked twice, by its group and by itself. Without merging there would be one
    // property more than the group has.
    EXPECT_EQ(pieces->properties.size(), nest("transform")->props.size());
    const auto positions =
        std::count_if(pieces->properties.begin(), pieces->properties.end(),
                      [](const core::CopiedProperty& p) { return p.property.match == "transform.position"; });
    EXPECT_EQ(positions, 1);
    EXPECT_EQ(pieces->layerIn, solid().in);

    // A plain press on the header closes it and picks it alone.
    clickAt(nest("transform")->row);
    EXPECT_EQ(panel->pickedGroups, (std::vector<std::string>{transform->key}));
    EXPECT_TRUE(panel->pickedProps.empty());
    // The row is gone from the list because the press also closed its group.
    EXPECT_EQ(rowOf("transform.position"), nullptr);
}

TEST_F(EffectPicksTest, ALabelPressPicksWhileAValuePressGoesToTheRowEditor) {
    const PropertyUi::Row* opacity = rowOf("transform.opacity");
    // The fields must not be empty, since the first one is pressed further down.
    ASSERT_TRUE(opacity && !opacity->fields.empty());
    const ui::Point l = label(*opacity);
    // The button is held down while the checks run, because a drag started by the row editor would
    // show only before the release.
    press(l.x, l.y);
    EXPECT_FALSE(panel->props.drag.pending || panel->props.drag.active);
    EXPECT_EQ(panel->pickedProps, (std::vector<core::PropertyRef>{ref("transform.opacity")}));
    release(l.x, l.y);

    // The row is looked up again, since the press on the label may have refilled the list.
    const ui::Point value = centre(rowOf("transform.opacity")->fields.front());
    EXPECT_TRUE(press(value.x, value.y));
    // A drag is pending until the pointer moves far enough, so either state shows that the row
    // editor took the press.
    EXPECT_TRUE(panel->props.drag.pending || panel->props.drag.active);
    release(value.x, value.y);
}

TEST_F(EffectPicksTest, PickedPiecesHoldEffectsInStackOrderAndOnlyModifiersInRange) {
    const core::ObjectId a = addEffect("oxle.gaussianBlur");
    const core::ObjectId b = addEffect(test::kStackEffect);
    ASSERT_TRUE(app->addModifier(ref("transform.opacity"), "shake"));
    repaint();
    // The effects are picked in the reverse of their stack order, so a result of a, b can't come
    // from the order of the presses.
    clickAt(fxRow(b)->row, 1, kModCommand);
    clickAt(fxRow(a)->row, 1, kModCommand);
    // Opacity has a single modifier, so index 0 is valid and index 5 points past the end; picked()
    // drops the second without failing.
    panel->pickedModifiers = {{ref("transform.opacity"), 0}, {ref("transform.opacity"), 5}};
    const std::optional<core::LayerPieces> pieces = panel->picked();
    ASSERT_TRUE(pieces);
    ASSERT_EQ(pieces->effects.size(), 2u);
    EXPECT_EQ(pieces->effects[0].id, a);
    EXPECT_EQ(pieces->effects[1].id, b);
    ASSERT_EQ(pieces->modifiers.size(), 1u);
    EXPECT_EQ(pieces->modifiers[0].match, "transform.opacity");
    EXPECT_EQ(pieces->modifiers[0].modifier.type, "shake");
    // Through the application state's hook, as the copy command asks.
    EXPECT_EQ(app->pickedPiecesHook(), pieces);

    // The picks end when another layer gets the focus, and with their layer.
    focus(fixture.text);
    EXPECT_EQ(panel->pickLayer, core::ObjectId{});
    // With no picks left, picked() returns an empty optional, not empty pieces.
    EXPECT_FALSE(panel->picked());
}

TEST_F(EffectPicksTest, AnEffectParameterCopiesWithItsEffectsCatalogueId) {
    const core::ObjectId e = addEffect(test::kStackEffect);
    // A plain press opens the effect, and its parameters have rows only while it is open.
    clickAt(fxRow(e)->row);
    const PropertyUi::Row* plain = rowOf("zq.plain");
    ASSERT_NE(plain, nullptr);
    const ui::Point p = label(*plain);
    click(p.x, p.y);
    const std::optional<core::LayerPieces> pieces = panel->picked();
    ASSERT_TRUE(pieces);
    ASSERT_EQ(pieces->properties.size(), 1u);
    // The property carries the id of the effect's kind, not that of the instance, so the copy
    // isn't tied to this one effect.
    EXPECT_EQ(pieces->properties[0].effect, test::kStackEffect);
    // Only the parameter is copied; the effect it belongs to doesn't come along.
    EXPECT_TRUE(pieces->effects.empty());
}

TEST_F(EffectPicksTest, APressOnNothingClearsThePicksAndTheTimelineHookClearsThemToo) {
    const core::ObjectId e = addEffect("oxle.gaussianBlur");
    clickAt(fxRow(e)->row, 1, kModCommand);
    // The point is at 880 of 900, below the rows. The press clears the picks and still returns
    // false, so a caller can't tell from the result that something changed.
    EXPECT_FALSE(press(100, kHeight - 20));
    release(100, kHeight - 20);
    EXPECT_TRUE(panel->pickedEffects.empty());

    clickAt(fxRow(e)->row, 1, kModCommand);
    app->clearPicksHook();
    EXPECT_TRUE(panel->pickedEffects.empty());
    EXPECT_EQ(panel->pickLayer, core::ObjectId{});
}

TEST_F(EffectPicksTest, CopyPasteItemsFollowTheLayerAndTheClipboard) {
    // The solid has no effects yet, so \"Copy All Effects\" is missing even though the argument
    // asks for it.
    EXPECT_EQ(labels(panel->copyPasteItems(true)), (std::vector<std::string>{"Copy", "Paste"}));
    addEffect("oxle.gaussianBlur");
    std::vector<ui::MenuItem> items = panel->copyPasteItems(true);
    EXPECT_EQ(labels(items), (std::vector<std::string>{"Copy", "Copy All Effects", "Paste"}));
    EXPECT_EQ(items[0].detail, "Ctrl+C");
    EXPECT_EQ(items[2].detail, "Ctrl+V");
    // The layer now has an effect, but false leaves the item out.
    EXPECT_EQ(labels(panel->copyPasteItems(false)), (std::vector<std::string>{"Copy", "Paste"}));

    struct Case {
        const char* label;
        std::function<void()> fill;
        bool enabled;
    } cases[] = {
        {"empty", [this] { app->clipboard = {}; }, false},
        {"layers", [this] { app->clipboard.layers = {solid()}; }, false},
        {"keys",
         [this] {
             app->clipboard.keys = {{ref("transform.opacity"), {}, {}}};
         },
         false},
        {"pieces", [this] { app->clipboard.pieces = core::LayerPieces{}; }, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        // Clears what the case before left, so that each fill is tested by itself.
        app->clipboard = {};
        k.fill();
        // The temporary list lives to the end of this statement, so the pointer that item returns
        // is still good here.
        EXPECT_EQ(item(panel->copyPasteItems(true), "Paste")->enabled, k.enabled);
    }
}

TEST_F(EffectPicksTest, CopyAllEffectsCopiesWhenChosenAndNothingOnceTheLayerIsGone) {
    addEffect("oxle.gaussianBlur");
    std::vector<ui::MenuItem> items = panel->copyPasteItems(true);
    addEffect(test::kStackEffect);  // after the menu was built
    item(items, "Copy All Effects")->action();
    ASSERT_TRUE(app->clipboard.pieces);
    // The action reads the layer when it is chosen: the menu was built with one effect, and two
    // are copied.
    EXPECT_EQ(app->clipboard.pieces->effects.size(), 2u);
    EXPECT_TRUE(app->clipboard.pieces->properties.empty());

    items = panel->copyPasteItems(true);
    app->clipboard = {};
    app->deleteSelectedLayer();
    ASSERT_EQ(app->project.layer(fixture.comp, fixture.solid), nullptr);
    // The menu outlives its layer here, so the action has to look the layer up again and do
    // nothing when it isn't found.
    item(items, "Copy All Effects")->action();
    EXPECT_FALSE(app->clipboard.pieces);
}

TEST_F(EffectPicksTest, RowMenusPickTheRowAndOfferTheExpressionWhenThereIsOne) {
    ASSERT_TRUE(app->setExpression(ref("transform.rotation"), "time * 10"));
    repaint();
    // The index -1 stands for the property's own row; 0 and above name one of its modifiers. The
    // call also changes the picks, as the check below shows.
    std::vector<ui::MenuItem> plain = panel->props.extraMenu(ref("transform.opacity"), -1);
    EXPECT_EQ(labels(plain), (std::vector<std::string>{"Copy", "Paste"}));
    EXPECT_EQ(panel->pickedProps, (std::vector<core::PropertyRef>{ref("transform.opacity")}));

    // A picked set stays when one of its rows opens the menu.
    panel->pickedProps.push_back(ref("transform.scale"));
    panel->props.extraMenu(ref("transform.scale"), -1);
    EXPECT_EQ(panel->pickedProps.size(), 2u);

    std::vector<ui::MenuItem> withExpression = panel->props.extraMenu(ref("transform.rotation"), -1);
    EXPECT_EQ(labels(withExpression), (std::vector<std::string>{"Copy", "Copy Expression Only", "Paste"}));
    // Rotation was not among the two picks, so opening its menu replaces them with rotation alone.
    EXPECT_EQ(panel->pickedProps, (std::vector<core::PropertyRef>{ref("transform.rotation")}));
    ASSERT_TRUE(app->setExpression(ref("transform.rotation"), "changed"));
    withExpression[1].action();
    ASSERT_TRUE(app->clipboard.pieces);
    ASSERT_EQ(app->clipboard.pieces->expressions.size(), 1u);
    // The expression is taken when the menu is built, so the later \"changed\" isn't copied.
    // \"Copy All Effects\", in contrast, reads the layer only when chosen.
    EXPECT_EQ(app->clipboard.pieces->expressions[0].expression, "time * 10");
    EXPECT_EQ(app->clipboard.pieces->expressions[0].match, "transform.rotation");
    EXPECT_TRUE(app->clipboard.pieces->properties.empty());

    // A modifier header's menu picks the modifier; a row of another layer offers nothing.
    panel->props.extraMenu(ref("transform.opacity"), 0);
    // Opacity has no modifier in this test, so the index isn't checked when picking; picked()
    // sorts out indices past the end.
    EXPECT_EQ(panel->pickedModifiers, (std::vector<EffectControlsPanel::ModifierPick>{{ref("transform.opacity"), 0}}));
    EXPECT_TRUE(panel->pickedProps.empty());
    // The text layer isn't the focused one, so its property gets no items from this panel.
    EXPECT_TRUE(panel->props.extraMenu({fixture.comp, fixture.text, {}, "transform.opacity"}, -1).empty());
}

TEST_F(EffectPicksTest, ARightPressOnARowOpensItsMenuWithTheCopyItemsFirst) {
    const ui::Point p = label(*rowOf("transform.opacity"));
    EXPECT_TRUE(press(p.x, p.y, 3));
    release(p.x, p.y, 3);
    ASSERT_NE(openMenu(), nullptr);
    const std::vector<std::string> shown = labels(openMenu()->items);
    // Stops the test here if the menu is too short, because the next line reads the first two
    // labels through iterators.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 2), (std::vector<std::string>{"Copy", "Paste"}));
    EXPECT_GT(shown.size(), 3u);  // the row's own items follow
    EXPECT_EQ(panel->pickedProps, (std::vector<core::PropertyRef>{ref("transform.opacity")}));
}

TEST_F(EffectPicksTest, RightPressesOpenThePanelMenu) {
    const core::ObjectId e = addEffect("oxle.gaussianBlur");
    clickAt(fxRow(e)->row, 3);
    const ui::Menu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(labels(menu->items), (std::vector<std::string>{"Copy", "Copy All Effects", "Paste"}));
    EXPECT_EQ(panel->pickedEffects, (std::vector<core::ObjectId>{e}));
    // The menu is closed and the panel repainted before the next press, so that the press reaches
    // the rows and not the open popup.
    root.closePopup(nullptr);
    repaint();

    // A picked group keeps the picks; an empty place opens the same menu.
    panel->clearPicks();
    clickAt(nest("transform")->row, 1, kModCommand);
    clickAt(fxRow(e)->row, 1, kModCommand);
    clickAt(nest("transform")->row, 3);
    // The group was already picked, so the right press keeps the effect's pick next to it.
    EXPECT_EQ(panel->pickedEffects.size(), 1u);
    EXPECT_EQ(panel->pickedGroups.size(), 1u);
    ASSERT_NE(rowOf("transform.position"), nullptr);  // not closed
    root.closePopup(nullptr);
    repaint();
    // The last argument is the button: 3 is the right one.
    click(100, kHeight - 20, 1, 0, 3);
    ASSERT_NE(openMenu(), nullptr);
    EXPECT_EQ(labels(openMenu()->items).front(), "Copy");

    // "Copy" copies exactly the picks.
    root.closePopup(nullptr);
    repaint();
    panel->clearPicks();
    clickAt(fxRow(e)->row, 1, kModCommand);
    // The list made in the loop's header lives until the loop ends, so its actions can be called
    // from here.
    for (const ui::MenuItem& i : panel->copyPasteItems(true)) {
        if (i.label == "Copy") i.action();
    }
    ASSERT_TRUE(app->clipboard.pieces);
    EXPECT_EQ(app->clipboard.pieces->effects.size(), 1u);
}

}  // namespace
}  // namespace oxle::app
