// The layer and item selections: the effective selection, clicks with the
// add and range modifiers, linked layers, select all and deselect.
#include "app/editing_fixture.h"

namespace oxle::app::test {
namespace {

using Selection = EditingTest;
using Ids = std::vector<core::ObjectId>;

TEST_F(Selection, TheFocusedLayerCountsAloneUnlessTheMultiSelectionHoldsIt) {
    const Ids l = solids(4);
    app->selectedLayers = {l[3], l[1]};
    app->focusedLayer = l[2];
    EXPECT_EQ(app->selection(), Ids{l[2]});
    EXPECT_TRUE(app->isSelected(l[2]));
    EXPECT_FALSE(app->isSelected(l[1]));

    // In layer order, stale ids dropped.
    app->selectedLayers = {l[3], core::ObjectId{999}, l[2], l[0]};
    EXPECT_EQ(app->selection(), (Ids{l[0], l[2], l[3]}));
    EXPECT_TRUE(app->isSelected(l[3]));
    EXPECT_FALSE(app->isSelected(l[1]));
    EXPECT_FALSE(app->isSelected(core::ObjectId{}));

    app->focusedLayer = {};
    EXPECT_TRUE(app->selection().empty());
    EXPECT_FALSE(app->isSelected(l[3]));
    app->focusedLayer = l[0];
    app->activeComp = {};
    EXPECT_TRUE(app->selection().empty());
}

TEST_F(Selection, ClicksReplaceToggleAndExtendTheSelection) {
    const Ids l = solids(6);
    app->selectLayer(l[5], false, false);
    app->selectLayer(l[1], true, false);
    EXPECT_EQ(app->selection(), (Ids{l[1], l[5]}));
    EXPECT_EQ(app->focusedLayer, l[1]);

    // From index 1 to 4, keeping the earlier pick at 5.
    app->selectLayer(l[4], false, true);
    EXPECT_EQ(app->selection(), (Ids{l[1], l[2], l[3], l[4], l[5]}));
    EXPECT_EQ(app->focusedLayer, l[4]);

    // Toggling off moves the focus to the last remaining pick.
    app->selectLayer(l[4], true, false);
    EXPECT_EQ(app->selection(), (Ids{l[1], l[2], l[3], l[5]}));
    EXPECT_EQ(app->focusedLayer, app->selectedLayers.back());

    app->selectLayer(l[0], false, false);
    EXPECT_EQ(app->selection(), Ids{l[0]});
    EXPECT_TRUE(app->selectedLayers.empty());

    // A range without a focused layer is a plain click.
    app->deselectLayers();
    app->selectLayer(l[3], false, true);
    EXPECT_EQ(app->selection(), Ids{l[3]});

    app->selectLayer(l[3], true, false);
    EXPECT_TRUE(app->selection().empty());
    EXPECT_EQ(app->focusedLayer, core::ObjectId{});
}

TEST_F(Selection, LinkedLayersAreSelectedTogetherAndToggledOffOneAtATime) {
    const Ids l = solids(3);
    ASSERT_TRUE(app->linkLayers(comp, l[0], l[2]));
    app->linked = true;
    app->selectLayer(l[2], false, false);
    EXPECT_EQ(app->selection(), (Ids{l[0], l[2]}));
    EXPECT_EQ(app->focusedLayer, l[2]);

    app->selectLayer(l[2], true, false);
    EXPECT_EQ(app->selection(), Ids{l[0]});

    // Adding another layer brings the partner of every selected layer back.
    app->selectLayer(l[1], true, false);
    EXPECT_EQ(app->selection(), (Ids{l[0], l[1], l[2]}));

    app->linked = false;
    app->selectLayer(l[2], false, false);
    EXPECT_EQ(app->selection(), Ids{l[2]});
}

TEST_F(Selection, SelectAllKeepsTheFocusOrFocusesTheTopLayer) {
    const Ids l = solids(3);
    app->focusedLayer = l[1];
    app->selectAllLayers();
    EXPECT_EQ(app->selection(), l);
    EXPECT_EQ(app->focusedLayer, l[1]);

    app->deselectLayers();
    EXPECT_TRUE(app->selection().empty());
    app->selectAllLayers();
    EXPECT_EQ(app->focusedLayer, l[0]);

    // A focused id left from a deleted layer counts as none.
    app->focusedLayer = core::ObjectId{999};
    app->selectAllLayers();
    EXPECT_EQ(app->selection(), l);

    const core::ObjectId empty = makeComp("Empty");
    app->openComp(empty, false, core::Time{});
    app->selectAllLayers();
    EXPECT_EQ(app->focusedLayer, core::ObjectId{});
    EXPECT_TRUE(app->selection().empty());
}

TEST_F(Selection, ItemsFollowTheSameRuleInProjectOrder) {
    const core::ObjectId a = makeComp("A");
    const core::ObjectId b = makeComp("B");
    app->focusedItem = {};
    app->selectedItems = {a, b};
    EXPECT_TRUE(app->itemSelection().empty());
    EXPECT_FALSE(app->isItemSelected(a));

    app->focusedItem = b;
    app->selectedItems = {b, core::ObjectId{999}, comp};
    EXPECT_EQ(app->itemSelection(), (Ids{comp, b}));
    EXPECT_TRUE(app->isItemSelected(core::ObjectId{999}));  // the item need not exist
    EXPECT_FALSE(app->isItemSelected(a));
    EXPECT_FALSE(app->isItemSelected(core::ObjectId{}));

    app->focusedItem = a;
    EXPECT_EQ(app->itemSelection(), Ids{a});
    EXPECT_FALSE(app->isItemSelected(b));
}

}  // namespace
}  // namespace oxle::app::test
