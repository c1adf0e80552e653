/*
 * Exercises the dock area's tree of tab groups and splits, and what the dock derives from it:
 * shares, rectangles, panel visibility, cursors and hit tests. Nodes are built loose with tabs and
 * split, then handed to the dock through setLayout, which places them. Later calls such as
 * insertGroup, removeGroup and addTab change the placed tree, and the tests read the result
 * straight from its nodes. The expected pixel values rest on the 1000 by 700 bounds set by the
 * fixture, except where a test sets its own.
 */
#include "ui/dock.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "dock_fixture.h"
#include "ui/text_layout.h"

namespace oxle::ui {
namespace {

using test::DockFixture;
using Node = DockArea::Node;
using Side = DockArea::Side;

class DockTree : public DockFixture {
protected:
    // A loose group of one panel, owned by the caller until it is moved into a split or a layout.
    std::unique_ptr<Node> group(const char* id) { return dock->tabs({id}, 0); }

    // A horizontal split of viewer | timeline | project with the given shares.
    void threeWay(float a, float b, float c) {
        // Filled by emplace_back because the nodes are move-only, and an initializer list would
        // have to copy them.
        std::vector<std::pair<std::unique_ptr<Node>, float>> kids;
        kids.emplace_back(group("viewer"), a);
        kids.emplace_back(group("timeline"), b);
        kids.emplace_back(group("project"), c);
        dock->setLayout(DockArea::split(true, std::move(kids)));
    }
};

// Unknown ids are dropped before the active index is clamped: 5 becomes 1 because two panels are
// left, not three. A group left with no panels has 0 as its active index, not -1.
TEST_F(DockTree, TabsSkipUnknownIdsAndClampActive) {
    const auto g = dock->tabs({"viewer", "nobody", "timeline"}, 5);
    ASSERT_EQ(g->panels.size(), 2u);
    EXPECT_EQ(g->panels[0], p("viewer"));
    EXPECT_EQ(g->panels[1], p("timeline"));
    EXPECT_EQ(g->active, 1);
    EXPECT_EQ(dock->tabs({"nobody"}, 3)->active, 0);
}

TEST_F(DockTree, SplitOfZeroWeightsSharesEqually) {
    std::vector<std::pair<std::unique_ptr<Node>, float>> kids;
    kids.emplace_back(group("viewer"), 0.0f);
    kids.emplace_back(group("timeline"), 0.0f);
    // The weights add up to 0, so dividing by their sum would give no usable shares; equal ones
    // take their place. The parent links are set here already, before any dock has the tree.
    const auto s = DockArea::split(true, std::move(kids));
    EXPECT_EQ(s->ratios, (std::vector<float>{0.5f, 0.5f}));
    EXPECT_EQ(s->children[0]->parent, s.get());
}

// The neighbour after the removed group inherits its share, or the one before it if the group was
// last. Both removals give 0.3 + 0.5 = 0.8, and the viewer's 0.2 stays as it was.
TEST_F(DockTree, RemovingAGroupGivesItsShareToTheNeighbour) {
    threeWay(0.2f, 0.3f, 0.5f);
    dock->removeGroup(p("timeline"));  // the middle one: its share goes to the third
    ASSERT_EQ(dock->root->children.size(), 2u);
    EXPECT_FLOAT_EQ(dock->root->ratios[0], 0.2f);
    EXPECT_FLOAT_EQ(dock->root->ratios[1], 0.8f);
    EXPECT_FALSE(p("timeline")->visible);

    threeWay(0.2f, 0.3f, 0.5f);
    dock->removeGroup(p("project"));  // the last one: to the second
    EXPECT_FLOAT_EQ(dock->root->ratios[1], 0.8f);

    dock->removeGroup(p("timeline"));  // one of two: the split goes
    ASSERT_FALSE(dock->root->split);
    EXPECT_EQ(dock->root->panels[0], p("viewer"));
    // The viewer's group moves up to become the root, so its link to the old split has to be
    // cleared and its rectangle widened to the full 1000.
    EXPECT_EQ(dock->root->parent, nullptr);
    EXPECT_EQ(dock->root->rect.right, 1000);
}

TEST_F(DockTree, DockingBesideTheRootAndBesideGroups) {
    dock->setLayout(group("viewer"));
    dock->insertGroup({"timeline"}, 0, nullptr, Side::Right);
    ASSERT_TRUE(dock->root->split);
    EXPECT_TRUE(dock->root->horizontal);
    // Docking beside the root gives the newcomer 0.28 whatever the root holds.
    EXPECT_FLOAT_EQ(dock->root->ratios[1], 0.28f);
    EXPECT_EQ(dock->root->children[1]->panels[0], p("timeline"));

    // Right of a group inside a horizontal split: that group's share is halved.
    dock->insertGroup({"project"}, 0, p("timeline"), Side::Right);
    ASSERT_EQ(dock->root->children.size(), 3u);
    // The timeline's 0.28 is cut into 0.14 and 0.14, while the viewer keeps 0.72, so the shares
    // still add up to 1.
    EXPECT_FLOAT_EQ(dock->root->ratios[1], 0.14f);
    EXPECT_FLOAT_EQ(dock->root->ratios[2], 0.14f);
    EXPECT_EQ(dock->root->children[2]->panels[0], p("project"));

    // Below it: a vertical split takes its slot; right of a group inside that
    // vertical split: a horizontal split of 0.5 each.
    dock->insertGroup({"effects"}, 0, p("project"), Side::Bottom);
    // A borrowed pointer. The next insert changes what lies below this node and leaves the node in
    // place, so it can still be used afterwards.
    Node* column = dock->root->children[2].get();
    ASSERT_TRUE(column->split);
    EXPECT_FALSE(column->horizontal);
    EXPECT_EQ(column->parent, dock->root.get());
    dock->insertGroup({"library"}, 0, p("effects"), Side::Right);
    // Effects was the lower child of the column; the new split now fills that slot and holds
    // effects on the left and library on the right.
    Node* row = column->children[1].get();
    ASSERT_TRUE(row->split);
    EXPECT_TRUE(row->horizontal);
    EXPECT_EQ(row->ratios, (std::vector<float>{0.5f, 0.5f}));
    EXPECT_EQ(row->children[1]->panels[0], p("library"));
    EXPECT_EQ(dock->groupOf(p("library"))->parent, row);

    // An already placed panel is not inserted twice.
    dock->insertGroup({"viewer"}, 0, p("effects"), Side::Left);
    // Row is horizontal, so a viewer let in left of effects would have given it a third child.
    EXPECT_EQ(row->children.size(), 2u);
}

TEST_F(DockTree, TabsComeAndGo) {
    dock->setLayout(dock->tabs({"viewer", "timeline"}, 0));
    EXPECT_FALSE(dock->addTab(p("viewer"), p("timeline")));  // already placed
    EXPECT_FALSE(dock->addTab(p("project"), p("effects")));  // beside an unplaced one
    EXPECT_TRUE(dock->addTab(p("project"), p("viewer")));
    // The new tab goes to the end, index 2, and becomes the active one, which hides the viewer.
    EXPECT_EQ(dock->root->active, 2);
    EXPECT_TRUE(p("project")->visible);
    EXPECT_FALSE(p("viewer")->visible);

    // Project moves from index 2 to 1 as the viewer leaves in front of it. The active index has to
    // drop with it, or it would point past the end.
    EXPECT_TRUE(dock->removeTab(p("viewer")));  // before the active one: active follows
    EXPECT_EQ(dock->root->active, 1);
    EXPECT_FALSE(dock->removeTab(p("effects")));
    dock->activate(p("timeline"));
    EXPECT_TRUE(p("timeline")->visible);
    EXPECT_FALSE(p("project")->visible);

    EXPECT_TRUE(dock->removeTab(p("project")));
    // The root group's only panel stays.
    EXPECT_FALSE(dock->removeTab(p("timeline")));
    ASSERT_TRUE(dock->root);
    EXPECT_EQ(dock->root->panels.size(), 1u);
    EXPECT_TRUE(p("timeline")->visible);
}

TEST_F(DockTree, OnlyActiveTabsOfThePlacedTreeAreShown) {
    // Runs before any layout is set, while the five panels are registered but unplaced.
    for (Panel* panel : dock->panels) EXPECT_FALSE(panel->visible);  // addPanel shows nothing
    std::vector<std::pair<std::unique_ptr<Node>, float>> kids;
    kids.emplace_back(dock->tabs({"viewer", "timeline"}, 1), 1.0f);
    kids.emplace_back(group("project"), 1.0f);
    dock->setLayout(DockArea::split(false, std::move(kids)));
    EXPECT_FALSE(p("viewer")->visible);
    EXPECT_TRUE(p("timeline")->visible);
    EXPECT_TRUE(p("project")->visible);
    EXPECT_FALSE(p("effects")->visible);
    dock->setLayout(group("effects"));
    // A new layout also has to hide the panels of the tree it replaces, not just show its own.
    EXPECT_FALSE(p("timeline")->visible);
    EXPECT_TRUE(p("effects")->visible);
}

// Two gaps of 6 leave 988 of the 1000 pixels. The first share is 197.6, rounded to 198, and the
// next child starts at 204. Its 296.4 rounds to 296 and ends at 500, and the last child runs from
// 506 to the edge, so rounding can't leave a strip uncovered.
TEST_F(DockTree, SplitSharesRoundAndTheLastChildEndsAtTheEdge) {
    threeWay(0.2f, 0.3f, 0.5f);
    const Node& r = *dock->root;
    EXPECT_EQ(r.children[0]->rect.left, 0);
    EXPECT_EQ(r.children[0]->rect.right, 198);
    EXPECT_EQ(r.children[1]->rect.left, 204);
    EXPECT_EQ(r.children[1]->rect.right, 500);
    EXPECT_EQ(r.children[2]->rect.left, 506);
    EXPECT_EQ(r.children[2]->rect.right, 1000);
    ASSERT_EQ(dock->handles.size(), 2u);
    // The gap runs from 198 to 204; its handle reaches one pixel further on both sides.
    EXPECT_EQ(dock->handles[0].rect.left, 197);
    EXPECT_EQ(dock->handles[0].rect.right, 205);
    EXPECT_EQ(dock->handles[1].index, 1);
    // Content sits under the header and its line.
    EXPECT_EQ(p("viewer")->bounds.top, 41);
    EXPECT_EQ(p("viewer")->bounds.right, 198);
    // x = 200 lies in the first gap, where the dock itself takes the mouse to resize.
    EXPECT_EQ(dock->cursorAt({200, 300}), platform::Cursor::ResizeHorizontal);
    EXPECT_EQ(dock->hitTest({200, 300}), dock);
}

TEST_F(DockTree, GripsAndSqueezedTabs) {
    dock->setLayout(group("viewer"));
    const Rect grip = dock->gripRect(*dock->root);
    EXPECT_EQ(grip.left, 1000 - 32);
    EXPECT_EQ(grip.top, 10);
    EXPECT_EQ(dock->cursorAt({grip.centerX(), grip.centerY()}), platform::Cursor::Move);
    dock->editable = false;
    // An empty rectangle is how gripRect reports that there is no grip.
    EXPECT_TRUE(dock->gripRect(*dock->root).isEmpty());
    dock->editable = true;

    // A narrow group of one panel still has its grip.
    dock->setBounds({0, 0, 40, 300});
    EXPECT_FALSE(dock->gripRect(*dock->root).isEmpty());

    dock->setLayout(dock->tabs({"viewer", "timeline", "project"}, 0));
    float sum = 0;
    // A tab is as wide as its title plus 20. The font has to match the one the dock measures with,
    // or the widths below no longer fit.
    for (const Panel* panel : dock->root->panels) sum += measureText(panel->title, Font::BodyMedium) + 20;
    dock->setBounds({0, 0, sum + 56, 300});  // just fits beside the grip
    EXPECT_FALSE(dock->gripRect(*dock->root).isEmpty());
    const std::vector<Rect> fit = dock->tabRect(*dock->root);
    EXPECT_FLOAT_EQ(fit.back().right - fit.front().left, sum);
    dock->setBounds({0, 0, sum + 40, 300});  // no room for the grip, the tabs still whole
    EXPECT_TRUE(dock->gripRect(*dock->root).isEmpty());
    EXPECT_FLOAT_EQ(dock->tabRect(*dock->root).back().right - 13, sum);
    // Tabs keep 13 pixels free on either side, 26 in all. A width of sum + 40 therefore still
    // holds them whole, while sum + 10 leaves sum - 16 and they must shrink.
    dock->setBounds({0, 0, sum + 10, 300});  // squeezed into what is left
    EXPECT_TRUE(dock->gripRect(*dock->root).isEmpty());
    const std::vector<Rect> squeezed = dock->tabRect(*dock->root);
    EXPECT_FLOAT_EQ(squeezed.back().right - squeezed.front().left, sum + 10 - 26);
    EXPECT_EQ(squeezed.front().left, 13);
}

TEST_F(DockTree, HeadersBelongToTheDockAndContentToThePanel) {
    // Takes the mouse, so that a hit on the content can answer the panel and not just the dock.
    class Clickable : public Panel {
    public:
        bool acceptsMouse() const override { return true; }
    };
    auto owned = std::make_unique<Clickable>();
    owned->id = "ext:clicks";
    // The dock takes ownership; the returned pointer serves for the comparisons below.
    Panel* clicks = dock->addPanel(std::move(owned));
    dock->setLayout(dock->tabs({"ext:clicks"}, 0));
    // y = 20 is inside the 41 pixels of header and line, y = 300 is below them.
    EXPECT_EQ(dock->hitTest({500, 20}), dock);
    EXPECT_EQ(dock->hitTest({500, 300}), clicks);
    EXPECT_EQ(dock->cursorAt({500, 300}), platform::Cursor::Arrow);
    dock->visible = false;
    EXPECT_EQ(dock->hitTest({500, 20}), nullptr);
}

}  // namespace
}  // namespace oxle::ui
