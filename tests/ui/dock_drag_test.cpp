/*
 * Tests the mouse and keyboard input of the dock area: dragging groups, tabs and dividers, the
 * grip's menu, placing a new panel, and clicks passed on to the main window. Tests load a layout
 * from JSON, send events through the root to a 1000 x 700 area and then look at the node tree, the
 * panels and the callback counters. Panels are looked up by id and need not be in the layout. A
 * change to the tree can replace nodes, so tests look groups up again unless they check that a
 * node survives.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dock_fixture.h"
#include "ui/canvas.h"
#include "ui/dock.h"
#include "ui/menu.h"
#include "widget_probe.h"

namespace oxle::ui {
namespace {

using test::moveTo;
using test::press;
using test::release;
using Node = DockArea::Node;
using Side = DockArea::Side;

// Takes presses on its body without consuming them, so that they reach the
// dock area.
class BodyPanel : public Panel {
public:
    // A panel that took no mouse at all would not show whether an unconsumed press on a body still
    // reaches the dock area.
    bool acceptsMouse() const override { return true; }
};

// Paints its own header; counts header presses and hovers.
class HeaderPanel : public Panel {
public:
    // Returning true says that the panel has drawn the header, which the dock then records in
    // ownHeader while painting.
    bool paintHeader(Painter&, const Rect&) override { return true; }
    // The result decides who gets the press: true keeps it from the dock, false lets the dock go
    // on with a click or drag. The count goes up either way.
    bool headerMouseDown(const MouseEvent&) override {
        ++downs;
        return takeDown;
    }
    void headerHover(Point) override { ++hovers; }

    bool takeDown = false;
    int downs = 0;
    int hovers = 0;
};

// The main window's rules: everything but the viewer and the timeline
// closes, extension panels stack. Callbacks are counted.
class DockInput : public test::DockFixture {
protected:
    void SetUp() override {
        DockFixture::SetUp();
        for (const char* id : {"ext:a", "ext:b", "ext:c", "ext:d"}) {
            auto panel = std::make_unique<BodyPanel>();
            panel->id = id;
            // The letter after the colon becomes the upper case end of the title: "ext:a" gives
            // "Ext A", which the menu test reads back in "Close Ext B".
            panel->title = std::string("Ext ") + static_cast<char>(id[4] - 'a' + 'A');
            dock->addPanel(std::move(panel));
        }
        auto own = std::make_unique<HeaderPanel>();
        own->id = "own";
        own->title = "Own";
        // The dock owns the panel. The pointer is kept because the test needs the counters of this
        // type.
        header = static_cast<HeaderPanel*>(dock->addPanel(std::move(own)));
        dock->canClose = [](const Panel* p) { return p->id != "timeline" && p->id != "viewer"; };
        // True for ids that start with "ext:", so "own" and the built-in panels do not stack.
        dock->canStack = [](const Panel* p) { return p->id.rfind("ext:", 0) == 0; };
        dock->onChanged = [this] { ++changed; };
        dock->onLocked = [this] { ++locked; };
        dock->onPanelClicked = [this](const Panel* p) { clicked.push_back(p); };
    }

    // Takes the JSON of the root node and wraps it in the layout document. A failed assertion here
    // leaves just this helper, so the test would run on with the layout it had.
    void load(const std::string& rootNode) {
        ASSERT_TRUE(dock->loadLayout(R"({"version":1,"root":)" + rootNode + "}")) << rootNode;
    }
    // Null for a panel that is not in the layout. gripOf() dereferences the result, so its panel
    // has to be placed.
    Node* groupOf(const char* id) const { return dock->groupOf(p(id)); }
    Point gripOf(const char* id) const {
        const Rect g = dock->gripRect(*groupOf(id));
        // An empty grip, as in a locked dock, would send the press to a meaningless point.
        EXPECT_FALSE(g.isEmpty()) << id;
        return {g.centerX(), g.centerY()};
    }
    static Point centerOf(const Rect& r) { return {r.centerX(), r.centerY()}; }
    // Presses at a point, moves there and on in small steps and releases.
    void drag(Point from, Point to, int button = 1) {
        root.dispatch(moveTo(from.x, from.y));
        root.dispatch(press(from.x, from.y, button));
        constexpr int kSteps = 8;
        for (int i = 1; i <= kSteps; ++i) {
            // Several moves let the drag pass its threshold on the way and then update its target.
            // At the last step t is 1, so the final move lands on the end point itself.
            const float t = static_cast<float>(i) / kSteps;
            root.dispatch(moveTo(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
        }
        root.dispatch(release(to.x, to.y, button));
    }
    void click(Point at, int button = 1) {
        // The move comes first because hover and the placing target follow the pointer, not the
        // press.
        root.dispatch(moveTo(at.x, at.y));
        root.dispatch(press(at.x, at.y, button));
        root.dispatch(release(at.x, at.y, button));
    }
    // The picture is thrown away. The paint is wanted for the state it updates, such as ownHeader.
    void paintFrame() {
        Canvas canvas(1000, 700);
        root.paint(canvas.context(), 1);
    }
    Menu* menu() const {
        // Looks at the topmost popup, and gives null if there is none or if it is not a menu.
        return root.popups().empty() ? nullptr : dynamic_cast<Menu*>(root.popups().back().widget.get());
    }

    HeaderPanel* header = nullptr;
    int changed = 0;
    int locked = 0;
    // A click on a header is recorded as a null entry, one on a body as its panel.
    std::vector<const Panel*> clicked;
};

// With a gap of 6 both groups are (1000 - 6) / 2 = 497 wide: the viewer covers 0 to 497 and the
// timeline 503 to 1000.
constexpr const char* kSideBySide =
    R"({"split":"h","ratios":[1,1],"children":[{"tabs":["viewer"]},{"tabs":["timeline"]}]})";

TEST_F(DockInput, AGripDragStartsBeyondSixPointsOnlyWhenEditable) {
    load(kSideBySide);
    const std::string before = dock->saveLayout();
    const Point grip = gripOf("timeline");

    drag(grip, {grip.x - 5, grip.y});  // within the threshold: nothing at all
    EXPECT_EQ(dock->saveLayout(), before);
    EXPECT_EQ(changed + locked, 0);
    EXPECT_TRUE(clicked.empty());

    root.dispatch(press(grip.x, grip.y));
    // Seven points exceed the threshold of six, so the drag has begun and the cursor shows it
    // before any target is found.
    root.dispatch(moveTo(grip.x - 7, grip.y));
    EXPECT_TRUE(dock->dragging);
    EXPECT_EQ(dock->pressed, p("timeline"));
    EXPECT_EQ(dock->cursorAt({grip.x - 7, grip.y}), platform::Cursor::Move);
    root.dispatch(release(grip.x - 7, grip.y));
    EXPECT_FALSE(dock->dragging);
    EXPECT_EQ(dock->pressed, nullptr);
    EXPECT_EQ(dock->saveLayout(), before);  // released over its own group: no target

    // Locked: there are no grips, a tab still takes the press; the hint runs
    // once per press however far the pointer goes.
    load(R"({"split":"h","ratios":[1,1],"children":[{"tabs":["viewer","ext:a"]},{"tabs":["timeline"]}]})");
    // Set after the load, so that the layout is in place and just the input is locked.
    dock->editable = false;
    EXPECT_TRUE(dock->gripRect(*groupOf("timeline")).isEmpty());
    const Point tab = centerOf(dock->tabRect(*groupOf("viewer"))[1]);
    for (int round = 1; round <= 2; ++round) {
        root.dispatch(moveTo(tab.x, tab.y));
        root.dispatch(press(tab.x, tab.y));
        EXPECT_TRUE(p("ext:a")->visible);  // the tab was activated
        // Each of the four moves is beyond the threshold, yet the hint must run once. The second
        // round shows that a new press arms it again.
        for (float dx : {7.0f, 50.0f, 300.0f, 600.0f}) root.dispatch(moveTo(tab.x + dx, tab.y + 100));
        EXPECT_FALSE(dock->dragging);
        root.dispatch(release(tab.x + 600, tab.y + 100));
        EXPECT_EQ(locked, round);
    }
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(groupOf("ext:a"), groupOf("viewer"));
}

TEST_F(DockInput, EdgeTargetsLeftRightAndBottomButNotTop) {
    load(kSideBySide);
    const Panel* timeline = p("timeline");
    // Two points from the top would be within an edge zone on the other sides. Here it means the
    // top side of the viewer group, not of the root.
    const DockArea::DropTarget top = dock->dropTargetAt({250, 2}, timeline);
    EXPECT_NE(top.node, dock->root.get());
    EXPECT_EQ(top.node, groupOf("viewer"));
    EXPECT_EQ(top.side, Side::Top);

    struct Case {
        Point at;
        Side side;
        Rect highlight;
    };
    // The edge zone is just under 18 points deep: 17, 1000 - 17 and 700 - 17 are inside it. The
    // highlight takes 28 percent of the area, so 280 of the 1000 points of width, and from 504
    // down of the 700 points of height.
    const Case cases[] = {
        {{17, 300}, Side::Left, {0, 0, 280, 700}},
        {{983, 300}, Side::Right, {720, 0, 1000, 700}},
        {{400, 683}, Side::Bottom, {0, 504, 1000, 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.side));
        const DockArea::DropTarget t = dock->dropTargetAt(c.at, timeline);
        EXPECT_EQ(t.node, dock->root.get());
        EXPECT_EQ(t.side, c.side);
        EXPECT_FLOAT_EQ(t.rect.left, c.highlight.left);
        EXPECT_FLOAT_EQ(t.rect.top, c.highlight.top);
        EXPECT_FLOAT_EQ(t.rect.right, c.highlight.right);
        EXPECT_FLOAT_EQ(t.rect.bottom, c.highlight.bottom);
    }
    // Just inside the zone's limit, a group side instead.
    EXPECT_EQ(dock->dropTargetAt({18, 300}, timeline).node, groupOf("viewer"));
    // The dragged panel's own group is never a target; a group that is the
    // whole tree has no edges either.
    EXPECT_EQ(dock->dropTargetAt({750, 300}, timeline).node, nullptr);
    load(R"({"tabs":["viewer","timeline"]})");
    // With this group lifted out nothing would be left to dock against, so even a point in the
    // edge zone finds no target.
    EXPECT_EQ(dock->dropTargetAt({5, 300}, timeline).node, nullptr);
}

TEST_F(DockInput, ExtensionPanelsStackUpToThreeThenDockBeside) {
    load(R"({"split":"h","ratios":[2,1,1,1],"children":[{"tabs":["viewer","timeline"]},{"tabs":["ext:a","ext:b"]},)"
         R"({"tabs":["ext:c"]},{"tabs":["ext:d"]}]})");
    Node* stack = groupOf("ext:a");
    const Point middle = centerOf(stack->rect);
    const DockArea::DropTarget centre = dock->dropTargetAt(middle, p("ext:c"));
    EXPECT_EQ(centre.side, Side::Center);
    // The highlight for stacking is inset by 6 from the group, unlike a side target.
    EXPECT_FLOAT_EQ(centre.rect.left, stack->rect.left + 6);
    // The viewer does not stack.
    EXPECT_NE(dock->dropTargetAt(middle, p("viewer")).side, Side::Center);

    drag(gripOf("ext:c"), middle);
    ASSERT_EQ(groupOf("ext:c"), stack);
    ASSERT_EQ(stack->panels.size(), 3u);
    // The new tab is added last and shown, which hides the one that was active before.
    EXPECT_EQ(stack->active, 2);
    EXPECT_TRUE(p("ext:c")->visible);
    EXPECT_FALSE(p("ext:a")->visible);
    EXPECT_EQ(dock->root->children.size(), 3u);  // its group is gone
    EXPECT_EQ(changed, 1);

    // A fourth goes beside, on the side nearest to the pointer.
    const Point leftOfMiddle{stack->rect.left + stack->rect.width() * 0.3f, stack->rect.centerY()};
    EXPECT_EQ(dock->dropTargetAt(leftOfMiddle, p("ext:d")).side, Side::Left);
    drag(gripOf("ext:d"), leftOfMiddle);
    EXPECT_EQ(stack->panels.size(), 3u);
    Node* d = groupOf("ext:d");
    ASSERT_NE(d, stack);
    EXPECT_EQ(d->panels.size(), 1u);
    // The parent already splits horizontally, so the new group becomes a sibling in it and no
    // split is nested.
    EXPECT_EQ(d->parent, stack->parent);
    // The groups are neighbours with the gap of 6 between them.
    EXPECT_EQ(d->rect.right + 6, stack->rect.left);
    EXPECT_EQ(changed, 2);
    // The limit holds in dock() itself too, not just in the search for a target.
    EXPECT_FALSE(dock->dock(p("ext:d"), stack, Side::Center));
    // Without the main window's rule nothing stacks.
    dock->canStack = nullptr;
    EXPECT_NE(dock->dropTargetAt(centerOf(stack->rect), p("ext:d")).side, Side::Center);
    // Without this the refusal below could come from the full stack instead of from the missing
    // rule.
    dock->removeTab(p("ext:c"));  // room for a third again
    EXPECT_FALSE(dock->dock(p("ext:d"), stack, Side::Center));
}

TEST_F(DockInput, ATabOfAStackLeavesAloneAndAGroupMovesWhole) {
    load(R"({"split":"v","ratios":[1,1],"children":[{"tabs":["viewer","timeline"]},{"tabs":["ext:a","ext:b"]}]})");
    Node* viewers = groupOf("viewer");
    const Point tabB = centerOf(dock->tabRect(*groupOf("ext:a"))[1]);
    // 20 points above the group's lower end is in its bottom part. The group ends near the middle
    // of the area, far from the edge zone.
    const Point below{viewers->rect.centerX(), viewers->rect.bottom - 20};
    drag(tabB, below);
    EXPECT_EQ(groupOf("ext:a")->panels.size(), 1u);
    Node* b = groupOf("ext:b");
    ASSERT_EQ(b->panels.size(), 1u);
    // The root splits vertically already, so the tab's new group goes in between as the second of
    // three children.
    EXPECT_EQ(b->parent, dock->root.get());
    EXPECT_EQ(dock->root->children[1].get(), b);  // below the viewer group
    EXPECT_EQ(changed, 1);

    // A tab of a group that does not stack carries its whole group.
    const Point tabTimeline = centerOf(dock->tabRect(*viewers)[1]);
    // Copied before the drag, because docking lays the tree out anew and changes the node's rect.
    const Rect bRect = b->rect;
    drag(tabTimeline, {bRect.right - 40, bRect.centerY()});
    EXPECT_EQ(groupOf("viewer"), groupOf("timeline"));
    EXPECT_EQ(groupOf("timeline")->panels.size(), 2u);
    EXPECT_EQ(groupOf("timeline")->parent, b->parent);
    // The drop was on the right side of b, while the root is vertical. So a new horizontal split
    // takes b's place and holds both groups.
    EXPECT_TRUE(b->parent->horizontal);
    EXPECT_EQ(changed, 2);
}

TEST_F(DockInput, ADividerKeepsBothChildrenAtLeast120Wide) {
    load(R"({"split":"h","ratios":[1,1,1],"children":[{"tabs":["viewer"]},{"tabs":["timeline"]},{"tabs":["ext:a"]}]})");
    // Copied, since the loop loads the layout again. The same layout in the same area puts the
    // divider in the same place, so the grab point stays right.
    const DockArea::Handle handle = dock->handles[1];  // between timeline and ext:a
    const float untouched = dock->root->children[0]->rect.right;
    const float firstStart = dock->root->children[1]->rect.left;
    const float secondEnd = dock->root->children[2]->rect.right;
    const Point grab = centerOf(handle.rect);
    struct Case {
        float x;
        float dividerAt;
    };
    // The limits are 120 points for each neighbour. On the far side the gap counts as well, so the
    // divider stops at 120 + 6 = 126 before the end. In the free case the pointer is in the middle
    // of the gap, so the left child ends 3 points before it, at 697.
    const Case cases[] = {
        {firstStart + 10, firstStart + 120},  // pushed into the first child
        {secondEnd + 50, secondEnd - 126},    // past the far end
        {700, 697},                           // free: the pointer holds the middle of the gap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        // Each case starts from equal thirds again, so the result of one drag does not move the
        // start of the next.
        load(
            R"({"split":"h","ratios":[1,1,1],"children":[{"tabs":["viewer"]},{"tabs":["timeline"]},{"tabs":["ext:a"]}]})");
        const int before = changed;
        root.dispatch(moveTo(grab.x, grab.y));
        root.dispatch(press(grab.x, grab.y));
        root.dispatch(moveTo(c.x, grab.y + 40));
        // The pointer may be far from the divider here. The cursor belongs to the drag, not to
        // what lies below the pointer.
        EXPECT_EQ(dock->cursorAt({c.x, grab.y + 40}), platform::Cursor::ResizeHorizontal);
        const Node& now = *dock->root;
        EXPECT_NEAR(now.children[1]->rect.right, c.dividerAt, 1);
        // One point of slack allows for rounding in the layout.
        EXPECT_GE(now.children[1]->rect.width(), 119);
        EXPECT_GE(now.children[2]->rect.width(), 119);
        // A divider shifts space between its two neighbours. Their sum stays 2/3 and the first
        // child keeps its ratio and its edge.
        EXPECT_FLOAT_EQ(now.ratios[1] + now.ratios[2], 2.0f / 3);
        EXPECT_FLOAT_EQ(now.ratios[0], 1.0f / 3);
        EXPECT_EQ(now.children[0]->rect.right, untouched);
        root.dispatch(release(c.x, grab.y + 40));
        // The whole drag counts as one change, however many moves it had.
        EXPECT_EQ(changed, before + 1);
        EXPECT_FALSE(dock->handleDrag);
    }
}

TEST_F(DockInput, ADividerOfASplitSmallerThanItsGapsStaysPut) {
    load(kSideBySide);
    // The area is 4 wide and the gap alone 6, so -2 points are left to share. Ratios worked out
    // from that would be useless or not finite.
    dock->setBounds({0, 0, 4, 700});
    const std::vector<float> before = dock->root->ratios;
    ASSERT_EQ(dock->handles.size(), 1u);
    const Point grab = centerOf(dock->handles[0].rect);
    drag(grab, {grab.x + 2, grab.y});
    EXPECT_EQ(dock->root->ratios, before);
    for (const float r : dock->root->ratios) EXPECT_TRUE(std::isfinite(r));
    // JSON cannot write NaN or infinity, so the saved text is also searched for a null in place of
    // a number.
    EXPECT_EQ(dock->saveLayout().find("null"), std::string::npos);
}

TEST_F(DockInput, TheGripMenuClosesWhatMayClose) {
    load(R"({"split":"h","ratios":[1,1,1],"children":[{"tabs":["viewer","timeline"]},{"tabs":["ext:a","ext:b"],)"
         R"("active":1},{"tabs":["project","effects"]}]})");
    // The viewer and timeline do not close: no menu.
    click(gripOf("timeline"), 3);
    EXPECT_EQ(menu(), nullptr);
    load(R"({"tabs":["viewer","timeline"]})");
    click(gripOf("timeline"), 3);
    EXPECT_EQ(menu(), nullptr);

    load(R"({"split":"h","ratios":[1,1,1],"children":[{"tabs":["viewer","timeline"]},{"tabs":["ext:a","ext:b"],)"
         R"("active":1},{"tabs":["project","effects"]}]})");
    // A stack closes its shown tab only.
    const Point grip = gripOf("ext:a");
    click(grip, 3);
    ASSERT_NE(menu(), nullptr);
    ASSERT_EQ(menu()->items.size(), 1u);
    EXPECT_EQ(menu()->items[0].label, "Close Ext B");
    EXPECT_EQ(menu()->bounds.left, grip.x);
    EXPECT_EQ(menu()->bounds.top, grip.y);
    click(centerOf(*menu()->itemBounds("Close Ext B")));
    EXPECT_EQ(menu(), nullptr);
    // Closing takes the panel out of the layout, but the dock keeps it: p() still finds it, now
    // hidden.
    EXPECT_EQ(dock->groupOf(p("ext:b")), nullptr);
    EXPECT_FALSE(p("ext:b")->visible);
    ASSERT_NE(groupOf("ext:a"), nullptr);
    EXPECT_EQ(groupOf("ext:a")->panels.size(), 1u);
    EXPECT_EQ(changed, 1);

    // Any other group closes whole.
    click(gripOf("project"), 3);
    ASSERT_NE(menu(), nullptr);
    // The label joins the titles of all tabs, since the group does not stack and closes as one.
    EXPECT_EQ(menu()->items[0].label, "Close Project / Effects");
    menu()->activate(0);
    EXPECT_EQ(groupOf("project"), nullptr);
    EXPECT_EQ(groupOf("effects"), nullptr);
    EXPECT_EQ(dock->root->children.size(), 2u);
    EXPECT_EQ(changed, 2);
}

TEST_F(DockInput, PlacingFollowsThePointerUntilAClickOnATarget) {
    load(kSideBySide);
    const std::string before = dock->saveLayout();
    const Point gap{500, 300};  // between the two groups: no target
    // The point passed in gives a target at once, before the pointer moves.
    dock->beginPlacing(p("ext:a"), {250, 300});
    EXPECT_EQ(dock->placing, p("ext:a"));
    // The dock takes the focus so that Escape reaches it below.
    EXPECT_EQ(root.focus(), dock);
    EXPECT_EQ(dock->target.node, groupOf("viewer"));
    dock->beginPlacing(p("viewer"), {0, 0});  // placed already: ignored
    EXPECT_EQ(dock->placing, p("ext:a"));

    root.dispatch(test::key(platform::Key::Escape));
    EXPECT_EQ(dock->placing, nullptr);
    EXPECT_EQ(dock->target.node, nullptr);
    EXPECT_EQ(dock->saveLayout(), before);

    dock->beginPlacing(p("ext:a"), {250, 300});
    click(gap);
    EXPECT_EQ(dock->placing, p("ext:a"));  // no target: placing goes on
    click({250, 300}, 3);                  // another button cancels
    EXPECT_EQ(dock->placing, nullptr);
    EXPECT_EQ(dock->saveLayout(), before);
    EXPECT_EQ(changed, 0);

    dock->beginPlacing(p("ext:a"), gap);
    // 690 is within 18 points of the lower edge at 700, so the root is the target, not the
    // timeline group under the pointer.
    root.dispatch(moveTo(750, 690));  // the bottom edge of the area
    EXPECT_EQ(dock->target.node, dock->root.get());
    EXPECT_EQ(dock->cursorAt({750, 690}), platform::Cursor::Move);
    root.dispatch(moveTo(740, 600));  // the lower part of the timeline group
    EXPECT_EQ(dock->target.node, groupOf("timeline"));
    EXPECT_EQ(dock->target.side, Side::Bottom);
    root.dispatch(press(740, 600));
    root.dispatch(release(740, 600));
    EXPECT_EQ(dock->placing, nullptr);
    Node* placed = groupOf("ext:a");
    ASSERT_NE(placed, nullptr);
    EXPECT_TRUE(p("ext:a")->visible);
    // Docking below a group in a horizontal split puts a vertical split in its place, with the new
    // group second.
    EXPECT_FALSE(placed->parent->horizontal);
    EXPECT_EQ(placed->parent->children[1].get(), placed);
    EXPECT_EQ(changed, 1);
    // The click that places a panel is used up and must not be told to the main window as a click
    // on a panel.
    EXPECT_TRUE(clicked.empty());

    // Into a stack: it becomes the shown tab.
    dock->beginPlacing(p("ext:b"), {0, 0});
    // The start point (0, 0) does not matter, because click() moves first and so sets the target
    // to the middle of the group.
    click(centerOf(placed->rect));
    EXPECT_EQ(groupOf("ext:b"), placed);
    EXPECT_EQ(placed->active, 1);
    EXPECT_TRUE(p("ext:b")->visible);
    EXPECT_EQ(changed, 2);
}

TEST_F(DockInput, AGroupDockedOnTheLeftEdgeSplitsTheRoot) {
    load(R"({"split":"h","ratios":[1,1],"children":[{"tabs":["viewer"]},)"
         R"({"split":"v","ratios":[1,1],"children":[{"tabs":["timeline"]},{"tabs":["ext:a"]}]}]})");
    // Kept across the drag on purpose: the same node has to be found again afterwards as a child
    // of the new root.
    Node* column = dock->root->children[1].get();
    drag(gripOf("viewer"), {5, 300});
    // Taking the viewer out leaves a split with one child, which the column replaces. Docking on
    // the left edge then wraps the column in a new horizontal split, so the root has two children
    // and no split with a single child is left over.
    ASSERT_TRUE(dock->root->split);
    EXPECT_TRUE(dock->root->horizontal);
    ASSERT_EQ(dock->root->children.size(), 2u);
    EXPECT_EQ(dock->root->children[0].get(), groupOf("viewer"));
    EXPECT_EQ(dock->root->children[1].get(), column);
    // The new group gets the 28 percent that the edge highlight shows, and the rest stays with the
    // old tree.
    EXPECT_FLOAT_EQ(dock->root->ratios[0], 0.28f);
    EXPECT_FLOAT_EQ(dock->root->ratios[1], 0.72f);
    EXPECT_EQ(column->parent, dock->root.get());
    EXPECT_EQ(changed, 1);
}

TEST_F(DockInput, ClicksOnHeadersAndBodiesReachTheMainWindow) {
    load(R"({"split":"h","ratios":[1,1,1],"children":[{"tabs":["viewer"]},{"tabs":["ext:a"]},{"tabs":["timeline"]}]})");
    Panel* a = p("ext:a");
    // Each group is about 329 wide here, so x = 500 is in the middle one, on the body of ext:a.
    EXPECT_FALSE(root.dispatch(press(500, 300)));  // the body: told, not consumed
    root.dispatch(release(500, 300));
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0], a);
    EXPECT_TRUE(root.dispatch(press(100, 20)));  // a title: told with no panel
    root.dispatch(release(100, 20));
    ASSERT_EQ(clicked.size(), 2u);
    EXPECT_EQ(clicked[1], nullptr);
    dock->onPanelClicked = nullptr;
    // Without a callback the results must be the same as before: the header consumes the press and
    // the body does not.
    EXPECT_TRUE(root.dispatch(press(100, 20)));
    root.dispatch(release(100, 20));
    EXPECT_FALSE(root.dispatch(press(500, 300)));
    root.dispatch(release(500, 300));
    EXPECT_EQ(clicked.size(), 2u);
}

TEST_F(DockInput, ASelfPaintedHeaderGetsItsOwnInput) {
    load(R"({"split":"h","ratios":[1,1],"children":[{"tabs":["viewer"]},{"tabs":["own","timeline"]}]})");
    Node* group = groupOf("own");
    root.dispatch(moveTo(600, 20));
    paintFrame();
    // The flag is set during painting, so each change of the layout needs a paint before it is
    // read.
    EXPECT_FALSE(header->ownHeader);  // shares a group: tabs instead
    // With timeline moved to a group of its own along the bottom, "own" is alone and may draw its
    // header.
    dock->removeTab(p("timeline"));
    dock->insertGroup({"timeline"}, 0, nullptr, Side::Bottom);
    paintFrame();
    ASSERT_TRUE(header->ownHeader);
    group = groupOf("own");

    root.dispatch(moveTo(group->rect.left + 50, group->rect.top + 20));
    // Exactly one: the earlier move over the header came while the group still showed tabs, so it
    // was not passed on.
    EXPECT_EQ(header->hovers, 1);
    // Taken by the panel: nothing else happens.
    header->takeDown = true;
    root.dispatch(press(group->rect.left + 50, group->rect.top + 20));
    root.dispatch(release(group->rect.left + 50, group->rect.top + 20));
    EXPECT_EQ(header->downs, 1);
    // The dock has not begun a press, so the release cannot end up as a click either.
    EXPECT_EQ(dock->pressed, nullptr);
    EXPECT_TRUE(clicked.empty());
    // Left to the dock: a click tells the main window, a drag moves the group.
    header->takeDown = false;
    click({group->rect.left + 50, group->rect.top + 20});
    EXPECT_EQ(header->downs, 2);
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0], nullptr);
    // A panel's own header works as a handle along its whole length, with no grip needed. The drop
    // at x = 10 is in the left edge zone.
    drag({group->rect.left + 50, group->rect.top + 20}, {10, 300});
    // A press that turns into a drag is not also told as a click.
    EXPECT_EQ(clicked.size(), 1u);
    EXPECT_EQ(dock->root->children[0].get(), groupOf("own"));
    EXPECT_EQ(changed, 1);
}

TEST_F(DockInput, GripsFollowThePointerOverHeaders) {
    load(kSideBySide);
    root.dispatch(moveTo(700, 20));
    // Over a header the dock itself is hovered and remembers where the pointer is.
    EXPECT_EQ(dock->hoverPoint.x, 700);
    EXPECT_EQ(root.hover(), dock);
    root.dispatch(moveTo(700, 300));  // over a panel body: the dock area is left
    // The point -1, -1 lies outside the area and stands for no hover, so no grip keeps its hovered
    // look after the pointer has left.
    EXPECT_EQ(dock->hoverPoint.x, -1);
    EXPECT_EQ(dock->hoverPoint.y, -1);
}

}  // namespace
}  // namespace oxle::ui
