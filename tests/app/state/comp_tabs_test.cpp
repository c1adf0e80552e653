// Walking into and out of compositions, the tabs, deleting project items
// with their status sentences, and undo and redo with theirs.
#include "app/editing_fixture.h"

namespace oxle::app::test {
namespace {

using CompTabs = EditingTest;
using Ids = std::vector<core::ObjectId>;

// With the deleted composition active in a tab, one call has to remove the item, the layers whose
// source it is, and the tab, then activate a neighbouring tab.
TEST_F(CompTabs, DeletingAnOpenCompositionClosesItsTabAndCountsTheLayersUsingIt) {
    const core::ObjectId sub = makeComp("Sub");
    // Three layers of the same source, so the sentence must count layers, not the compositions
    // that hold them: 3, though they sit in one composition.
    for (int i = 0; i < 3; ++i) app->addLayer(comp, sub, 0);
    app->openComp(comp, false, core::Time{});
    app->openComp(sub, false, core::Time{});
    // The setup recorded steps of its own; clearing them lets stepNames() below show the deletion
    // alone.
    app->undoSteps.clear();

    app->deleteItem(sub);
    EXPECT_EQ(app->statusText, "Deleted Sub and 3 layers using it · Ctrl+Z brings it back");
    EXPECT_EQ(app->openTabs, Ids{comp});
    EXPECT_EQ(app->activeComp, comp);
    EXPECT_EQ(app->focusedItem, comp);  // the tab that opened in its place
    EXPECT_TRUE(data().layers.empty());
    EXPECT_EQ(stepNames(), (std::vector<std::string>{"Delete Item"}));

    const core::ObjectId unused = makeComp("Unused");
    // Focus is put on the item by hand. Unlike Sub it has no tab, so no other tab opens in its
    // place and the focus ends empty.
    app->focusedItem = unused;
    app->deleteItem(unused);
    EXPECT_EQ(app->statusText, "Deleted Unused · Ctrl+Z brings it back");
    EXPECT_EQ(app->focusedItem, core::ObjectId{});

    const std::size_t steps = app->undoSteps.size();
    // An id that names no item must leave no step behind, or the next undo would appear to do
    // nothing.
    app->deleteItem(core::ObjectId{999});
    EXPECT_EQ(app->undoSteps.size(), steps);
}

TEST_F(CompTabs, DeletingSeveralItemsCountsOnlyThoseThatExistInOneStep) {
    const core::ObjectId sub = makeComp("Sub");
    app->addLayer(comp, sub, 0);
    app->focusedItem = sub;
    app->selectedItems = {sub, core::ObjectId{999}};
    app->undoSteps.clear();

    // The list has two ids but 999 names nothing, so the count is 1. The selection, which holds
    // the same stale id, is emptied as well.
    app->deleteItems({core::ObjectId{999}, sub});
    EXPECT_EQ(app->statusText, "Deleted 1 items and 1 layer using them · Ctrl+Z brings them back");
    EXPECT_EQ(stepNames(), (std::vector<std::string>{"Delete Items"}));
    EXPECT_EQ(app->focusedItem, core::ObjectId{});
    EXPECT_TRUE(app->selectedItems.empty());

    const core::ObjectId a = makeComp("A");
    const core::ObjectId b = makeComp("B");
    app->deleteItems({a, b});
    EXPECT_EQ(app->statusText, "Deleted 2 items · Ctrl+Z brings them back");
    // A single undo has to bring both compositions back, which shows that the two deletions share
    // one step.
    app->undo();
    EXPECT_NE(app->project.comp(a), nullptr);
    EXPECT_NE(app->project.comp(b), nullptr);
}

TEST_F(CompTabs, OpeningANestedCompositionStartsAtTheTimeWithinItsFrames) {
    // 2 s at 25 frames a second make 50 frames, numbered 0 to 49; the held values below follow
    // from that.
    const core::ObjectId nested =
        app->createComp("Nested", 1920, 1080, core::FrameRate{25, 1}, seconds(2), core::Color{0, 0, 0, 1}, 2, false);
    app->playing = true;
    app->openComp(nested, true, seconds(2.5));
    EXPECT_EQ(app->currentFrame, 49);  // frame 62 held to the last of 50
    EXPECT_EQ(app->parentComps, Ids{comp});
    EXPECT_EQ(app->activeComp, nested);
    EXPECT_EQ(app->focusedItem, nested);
    EXPECT_FALSE(app->playing);

    // 1.02 s × 25 = 25.5, which is cut to frame 25. At -1 s the frame would be negative and is
    // held at 0.
    app->openComp(nested, true, seconds(1.02));  // already active: nothing is pushed
    EXPECT_EQ(app->currentFrame, 25);
    EXPECT_EQ(app->parentComps, Ids{comp});
    app->openComp(nested, true, seconds(-1));
    EXPECT_EQ(app->currentFrame, 0);

    // With false as the second argument the 3 s passed in are not used: the frame goes to 0 and
    // the parent stack is emptied. The starting composition had no tab until now, so it comes
    // after Nested in the tabs.
    app->openComp(comp, false, seconds(3));
    EXPECT_EQ(app->currentFrame, 0);
    EXPECT_TRUE(app->parentComps.empty());
    EXPECT_EQ(app->openTabs, (Ids{nested, comp}));

    const std::size_t tabs = app->openTabs.size();
    app->openComp(core::ObjectId{999}, false, core::Time{});
    EXPECT_EQ(app->activeComp, comp);
    EXPECT_EQ(app->openTabs.size(), tabs);
}

TEST_F(CompTabs, TheParentCompositionFocusesTheLayerShowingTheChild) {
    const core::ObjectId child = makeComp("Child");
    const core::ObjectId gone = makeComp("Gone");
    solid("Above");
    // Index 1 puts this layer behind Above, so it is not the first in the list and the way back
    // has to find it by its source.
    const core::ObjectId shows = app->addLayer(comp, child, 1);
    solid("Top");
    // A frame the parent was left on; 0.5 s into the child is frame 15, and the check below shows
    // that 12 is not restored.
    app->currentFrame = 12;
    app->openComp(child, true, seconds(0.5));
    // The composition on top of the stack no longer exists when the way back is taken. One call
    // must still land on comp beneath it and leave the stack empty, without stopping at the
    // missing one.
    app->parentComps.push_back(gone);
    app->removeItem(gone);

    app->openParentComp();
    EXPECT_EQ(app->activeComp, comp);
    EXPECT_EQ(app->focusedItem, comp);
    EXPECT_EQ(app->focusedLayer, shows);
    EXPECT_EQ(app->currentFrame, 15);  // the frame stays as it was in the child
    EXPECT_TRUE(app->parentComps.empty());

    app->openParentComp();  // an empty stack: nothing
    EXPECT_EQ(app->activeComp, comp);
}

TEST_F(CompTabs, ClosingATabOpensTheOneToItsRightAndTheLastStopsPlayback) {
    const core::ObjectId second = makeComp("Second");
    const core::ObjectId third = makeComp("Third");
    app->openComp(comp, false, core::Time{});
    app->openComp(second, false, core::Time{});
    app->openComp(third, false, core::Time{});
    // Opening a tab that is already there activates it and adds no second one. The order stays
    // comp, Second, Third with the middle one active, so a neighbour exists on both sides and the
    // choice of the right one shows.
    app->openComp(second, false, core::Time{});
    app->closeComp(second);
    EXPECT_EQ(app->activeComp, third);
    EXPECT_EQ(app->openTabs, (Ids{comp, third}));

    // A composition that is not a tab: nothing at all, the parent stack included.
    app->parentComps = {second};
    app->closeComp(second);
    EXPECT_EQ(app->parentComps, Ids{second});

    // Closing a tab that is not the active one leaves the active composition alone.
    app->closeComp(comp);
    EXPECT_EQ(app->activeComp, third);
    app->playing = true;
    // Any id will do here; it is set so that the reset of the layer focus with the last tab can be
    // seen.
    app->focusedLayer = core::ObjectId{5};
    app->closeComp(third);
    EXPECT_TRUE(app->openTabs.empty());
    EXPECT_EQ(app->activeComp, core::ObjectId{});
    EXPECT_EQ(app->focusedLayer, core::ObjectId{});
    EXPECT_FALSE(app->playing);
}

TEST_F(CompTabs, UndoAndRedoNameTheirStep) {
    app->statusText.clear();
    // With no step to take, neither call may write a sentence.
    app->undo();
    app->redo();
    EXPECT_EQ(app->statusText, "");

    const core::ObjectId layer = solid("A");
    app->undoSteps.clear();
    select({layer});
    app->deleteSelectedLayer();
    app->undo();
    EXPECT_EQ(app->statusText, "Undo Delete Layer");
    EXPECT_NE(app->project.layer(comp, layer), nullptr);
    app->redo();
    EXPECT_EQ(app->statusText, "Redo Delete Layer");

    // Undoing a paste drops the focus on the layer it made.
    app->undo();
    // The redo deleted the layer and the undo above restored it, so there is again something to
    // select and copy.
    select({layer});
    ASSERT_TRUE(app->copyLayers());
    app->paste();
    // Paste must have moved the focus to the new layer first; otherwise the empty focus after the
    // undo would say nothing about dropping it.
    ASSERT_NE(app->focusedLayer, layer);
    app->undo();
    EXPECT_EQ(app->statusText, "Undo Paste Layer");
    EXPECT_EQ(app->focusedLayer, core::ObjectId{});
}

}  // namespace
}  // namespace oxle::app::test
