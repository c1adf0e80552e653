/*
 * Checks how a menu sizes and places itself, tracks the highlight and runs row actions, mostly
 * through a real Root. The fixture puts a menu in the root as a popup, and synthetic pointer and
 * key events travel through root.dispatch to it, so popup routing is checked along with the menu.
 * Closing a menu moves it from root.popups() to root.closedPopups(), where it lives until the next
 * paint. Some sizing and placement tests use a free-standing Menu instead and call its methods
 * directly.
 */
#include "ui/menu.h"

#include <gtest/gtest.h>

#include "ui/canvas.h"
#include "ui/fonts.h"
#include "ui/text_layout.h"
#include "widget_probe.h"

namespace oxle::ui {
namespace {

using platform::Key;

MenuItem row(const std::string& label, std::function<void()> action = {}) {
    MenuItem item;
    item.label = label;
    item.action = std::move(action);
    return item;
}
MenuItem separator() {
    MenuItem item;
    item.separator = true;
    return item;
}
MenuItem disabled(const std::string& label) {
    MenuItem item = row(label);
    item.enabled = false;
    return item;
}

// An 800 x 600 root; menus open as non-modal popups placed in its area.
class MenuTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(initFonts(OXLE_TEST_FONTS_DIR, &error)) << error << " (run scripts/setup.sh)";
    }
    void SetUp() override {
        root.setContent(std::make_unique<test::Probe>(&log, "content", Rect{}));
        root.setSize(800, 600);
    }
    // Places the menu before the root takes ownership. The returned pointer is borrowed and stays
    // valid after the menu closes, until the root next paints.
    Menu* open(std::vector<MenuItem> items, Point at = {100, 100}) {
        auto menu = std::make_unique<Menu>(std::move(items));
        Menu* raw = menu.get();
        raw->placeAt(at, area);
        root.openPopup(std::move(menu), false);
        return raw;
    }
    // itemRect is in the same coordinates as the menu's bounds, here the root's, so its centre can
    // be dispatched unchanged.
    void moveOver(const Menu* m, int i) {
        const Rect r = m->itemRect(i);
        root.dispatch(test::moveTo(r.centerX(), r.centerY()));
    }
    // The move comes first because the highlight follows the pointer; press and release then land
    // on the same point.
    void click(const Menu* m, int i) {
        const Rect r = m->itemRect(i);
        root.dispatch(test::moveTo(r.centerX(), r.centerY()));
        root.dispatch(test::press(r.centerX(), r.centerY()));
        root.dispatch(test::release(r.centerX(), r.centerY()));
    }
    bool keyDown(Key k) { return root.dispatch(test::key(k)); }

    // Declared before root, so it is destroyed after the probe that holds a pointer to it.
    std::vector<std::string> log;
    Root root;
    const Rect area{0, 0, 800, 600};
};

TEST_F(MenuTest, MeasureGivesAtLeast200AndRoomForTheRightColumn) {
    Menu shortMenu({row("Cut"), separator(), row("Paste")});
    EXPECT_FLOAT_EQ(shortMenu.measure().width, 200);
    EXPECT_FLOAT_EQ(shortMenu.measure().height, 10 + 26 + 9 + 26);

    MenuItem wide = row("Export Composition");
    wide.detail = "Ctrl+Shift+Option+M and a long note";
    Menu detailed({row("Cut"), wide});
    const float label = measureText("Export Composition", Font::Body);
    const float detail = measureText(wide.detail, Font::Body);
    EXPECT_FLOAT_EQ(detailed.measure().width, label + 28 + detail + 32 + 16);

    MenuItem state = row("Snapping");
    state.showsState = true;
    MenuItem toggle = row("Loop");
    toggle.switchStyle = true;
    MenuItem sub = row("More");
    sub.submenu = {row("Inner")};
    const float widest = measureText("Snapping", Font::Body);
    EXPECT_FLOAT_EQ(Menu({state, sub}).measure().width, std::max(widest + 28 + 34 + 32 + 16, 200.0f));
    EXPECT_FLOAT_EQ(Menu({toggle}).measure().width, std::max(measureText("Loop", Font::Body) + 28 + 66 + 16, 200.0f));
}

TEST_F(MenuTest, UpAndDownSkipSeparatorsAndDisabledRowsAndWrap) {
    // Only rows 1 and 3 can be highlighted. From no highlight, Down goes to 1, skips the disabled
    // 2 to reach 3, then passes 4 and 0 and wraps to 1.
    Menu* m = open({separator(), row("A"), disabled("B"), row("C"), separator()});
    const struct {
        Key key;
        int hover;
    } steps[] = {{Key::Down, 1}, {Key::Down, 3}, {Key::Down, 1}, {Key::Up, 3}, {Key::Up, 1}, {Key::Up, 3}};
    for (const auto& s : steps) {
        EXPECT_TRUE(keyDown(s.key));
        EXPECT_EQ(m->hover, s.hover);
    }
    // With nothing highlighted, Up starts from the end: it passes the separator at 4 and lands on
    // 3.
    m->hover = -1;
    EXPECT_TRUE(keyDown(Key::Up));
    EXPECT_EQ(m->hover, 3);

    // With no row to land on, the search for one must still end. The arrows count as handled even
    // so, while Enter and Left do not.
    Menu lines({separator(), separator()});
    EXPECT_TRUE(lines.onKey({Key::Down, 0, false}));
    EXPECT_TRUE(lines.onKey({Key::Up, 0, false}));
    EXPECT_EQ(lines.hover, -1);
    EXPECT_FALSE(lines.onKey({Key::Enter, 0, false}));
    EXPECT_FALSE(lines.onKey({Key::Left, 0, false}));
}

TEST_F(MenuTest, EnterActivatesTheHighlightedRowAndClosesTheMenuFirst) {
    bool ran = false;
    Menu* m = nullptr;
    // Captures m by reference, since the pointer is assigned only after this row has been built
    // and handed to open.
    m = open({row("A", [this, &ran, &m] {
        ran = true;
        EXPECT_TRUE(root.popups().empty());
        EXPECT_EQ(root.closedPopups().back().get(), m);
    })});
    EXPECT_FALSE(m->onKey({Key::Enter, 0, false}));
    EXPECT_FALSE(ran);
    keyDown(Key::Down);
    EXPECT_TRUE(keyDown(Key::Enter));
    EXPECT_TRUE(ran);
}

TEST_F(MenuTest, ASwitchRowRunsItsActionThenTogglesAndStaysOpen) {
    MenuItem loop = row("Loop");
    loop.switchStyle = true;
    Menu* m = nullptr;
    std::vector<bool> seen;
    // Records the state before the toggle: the first click sees false, the second true, and two
    // toggles end at false.
    loop.action = [&m, &seen] { seen.push_back(m->items[0].checked); };
    m = open({loop});
    click(m, 0);
    click(m, 0);
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    EXPECT_FALSE(m->items[0].checked);
    EXPECT_EQ(root.popups().size(), 1u);
}

TEST_F(MenuTest, ARadioRowLeavesOnlyItselfChecked) {
    std::vector<MenuItem> items;
    for (const char* name : {"Low", "Medium", "High"}) {
        MenuItem item = row(name);
        item.radio = true;
        items.push_back(item);
    }
    items[1].checked = true;
    items.push_back(row("Other"));
    items[3].checked = true;  // not a radio row: left alone
    Menu* m = open(items);
    click(m, 2);
    EXPECT_FALSE(m->items[0].checked);
    EXPECT_FALSE(m->items[1].checked);
    EXPECT_TRUE(m->items[2].checked);
    EXPECT_TRUE(m->items[3].checked);
    EXPECT_EQ(root.popups().size(), 1u);
}

TEST_F(MenuTest, ARowOfASubmenuClosesTheWholeChainBeforeItsActionRuns) {
    MenuItem more = row("More");
    bool ran = false;
    // By the time this runs both menus have left the popup list, so the popup it opens is the
    // single one counted after the click.
    more.submenu = {row("Inner", [this, &ran] {
        ran = true;
        EXPECT_TRUE(root.popups().empty());
        root.openPopup(std::make_unique<Widget>(), false);  // an action may open a new popup
    })};
    Menu* m = open({row("First"), more});
    moveOver(m, 1);
    Menu* sub = m->openSubmenuMenu();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(m->submenuIndex, 1);
    EXPECT_EQ(sub->parent(), m);
    // The submenu lies outside its parent yet the pointer reaches it.
    moveOver(sub, 0);
    EXPECT_EQ(root.hover(), sub);
    EXPECT_EQ(m->hover, 1);  // left for the submenu: its row stays highlighted
    click(sub, 0);
    EXPECT_TRUE(ran);
    ASSERT_EQ(root.popups().size(), 1u);
    EXPECT_NE(root.popups()[0].widget.get(), m);
    Canvas canvas(10, 10);
    root.paint(canvas.context(), 1);  // deletes the closed chain
    EXPECT_TRUE(root.closedPopups().empty());
}

TEST_F(MenuTest, ASubmenuFlipsLeftAtTheRightEdgeAndMovesUpNearTheBottom) {
    MenuItem more = row("More");
    more.submenu = {row("One"), row("Two"), row("Three"), row("Four"), row("Five")};
    Menu* m = open({row("First"), more}, {700, 520});
    EXPECT_FLOAT_EQ(m->bounds.left, 500);  // 700 + 200 passes 794: opened to the left of the point
    EXPECT_FLOAT_EQ(m->bounds.top, 520);   // 520 + 62 fits above 594
    m->openSubmenu(1);
    Menu* sub = m->openSubmenuMenu();
    ASSERT_NE(sub, nullptr);
    // To the right it would run from 698 to 898, past 794, so it goes left of the parent and
    // overlaps it by 2.
    EXPECT_FLOAT_EQ(sub->bounds.left, 500 - 200 + 2);
    // Five rows give 10 + 5 x 26 = 140. Lined up with its row the top would be 546 and the bottom
    // 686, so it moves up to 454.
    EXPECT_FLOAT_EQ(sub->bounds.top, 594 - 140);  // above min(row top - 5)
    EXPECT_EQ(sub->area.right, 800);

    MenuItem tall = row("Tall");
    // Thirty rows are 790 high, more than the area, so fitting the bottom would put the top at
    // -196; the top margin of 6 wins.
    for (int i = 0; i < 30; ++i) tall.submenu.push_back(row("Row " + std::to_string(i)));
    Menu* t = open({tall}, {100, 300});
    t->openSubmenu(0);
    ASSERT_NE(t->openSubmenuMenu(), nullptr);
    EXPECT_FLOAT_EQ(t->openSubmenuMenu()->bounds.top, 6);
    EXPECT_FLOAT_EQ(t->openSubmenuMenu()->bounds.left, t->bounds.right - 2);
    // A disabled row or one without items opens nothing and closes the old one.
    t->openSubmenu(-1);
    EXPECT_EQ(t->openSubmenuMenu(), nullptr);
    EXPECT_EQ(t->children().size(), 0u);
}

TEST_F(MenuTest, MovingOntoASeparatorClearsTheHighlightButKeepsTheSubmenu) {
    MenuItem more = row("More");
    more.submenu = {row("Inner")};
    Menu* m = open({more, separator(), row("Last")});
    moveOver(m, 0);
    ASSERT_NE(m->openSubmenuMenu(), nullptr);
    const Rect sep = m->itemRect(1);
    // A separator gives no row index, so the highlight goes, but the open submenu survives until
    // another row is entered.
    root.dispatch(test::moveTo(sep.centerX(), sep.centerY()));
    EXPECT_EQ(m->hover, -1);
    EXPECT_NE(m->openSubmenuMenu(), nullptr);
    EXPECT_EQ(m->itemAt({sep.centerX(), sep.centerY()}), -1);
    moveOver(m, 2);  // a row without a submenu closes it
    EXPECT_EQ(m->openSubmenuMenu(), nullptr);
    EXPECT_EQ(m->hover, 2);
}

TEST_F(MenuTest, PlaceBelowMayLeaveTheAreaOnTheLeftAndPlaceAboveClampsIt) {
    const Rect inner{100, 0, 800, 600};
    Menu m({row("A"), row("B")});  // 200 x 62
    m.placeBelow({20, 10, 60, 30}, inner);
    EXPECT_FLOAT_EQ(m.bounds.left, 20);
    EXPECT_FLOAT_EQ(m.bounds.top, 34);
    // Below would end at 580 + 4 + 62 = 646, past 594. The left edge moves from 700 to 594 so that
    // the right one stops at 794.
    m.placeBelow({700, 560, 760, 580}, inner);  // no room below: above the anchor
    EXPECT_FLOAT_EQ(m.bounds.left, 594);
    EXPECT_FLOAT_EQ(m.bounds.top, 560 - 62 - 4);
    m.placeAbove({20, 500, 60, 520}, inner);
    EXPECT_FLOAT_EQ(m.bounds.left, 106);
    EXPECT_FLOAT_EQ(m.bounds.top, 500 - 62 - 4);
    m.placeAbove({200, 20, 260, 40}, inner);  // no room above: below the anchor
    EXPECT_FLOAT_EQ(m.bounds.top, 44);
    EXPECT_EQ(m.area.left, 100);
    // Past the right edge the menu opens left of the point, 790 - 200 = 590, rather than sliding
    // back to 594.
    m.placeAt({790, 590}, inner);
    EXPECT_FLOAT_EQ(m.bounds.left, 590);
    EXPECT_FLOAT_EQ(m.bounds.top, 600 - 6 - 62);
}

TEST_F(MenuTest, RowsStackWithSeparatorsAndAreFoundByLabel) {
    Menu m({row("A"), separator(), row("B")});
    m.setBounds({10, 20, 210, 91});
    const Rect b = m.itemRect(2);
    EXPECT_FLOAT_EQ(b.left, 15);
    EXPECT_FLOAT_EQ(b.top, 20 + 5 + 26 + 9);
    EXPECT_FLOAT_EQ(b.right, 205);
    ASSERT_TRUE(m.itemBounds("B").has_value());
    EXPECT_FLOAT_EQ(m.itemBounds("B")->top, b.top);
    EXPECT_FALSE(m.itemBounds("C").has_value());
    // Both side edges belong to the row, 15 and 205 alike, but the bottom does not: top + 26 is
    // already outside.
    EXPECT_EQ(m.itemAt({15, b.top}), 2);
    EXPECT_EQ(m.itemAt({205, b.top + 25.9f}), 2);
    EXPECT_EQ(m.itemAt({205.5f, b.top + 5}), -1);
    EXPECT_EQ(m.itemAt({50, b.top + 26}), -1);
}

TEST_F(MenuTest, DisabledRowsAndPressesOffRowsDoNothingButArePointerConsumed) {
    bool ran = false;
    MenuItem off = disabled("Off");
    off.action = [&ran] { ran = true; };
    Menu* m = open({off, row("On")});
    click(m, 0);
    EXPECT_FALSE(ran);
    EXPECT_EQ(root.popups().size(), 1u);
    // Two points in from the corner lies in the 5-point padding: no row is hit, yet the menu takes
    // the press.
    EXPECT_TRUE(root.dispatch(test::press(m->bounds.left + 2, m->bounds.top + 2)));
    EXPECT_EQ(m->hover, -1);
    root.dispatch(test::release(m->bounds.left + 2, m->bounds.top + 2));
    EXPECT_EQ(root.popups().size(), 1u);
    Point seen{-1, -1};
    // Gets pointer positions outside the menu, in root coordinates; the content below still sees
    // none of them.
    m->outside = [&seen](Point p) { seen = p; };
    root.dispatch(test::moveTo(700, 500));
    EXPECT_EQ(seen.x, 700);
    EXPECT_TRUE(log.empty());  // nothing reached the content below
}

}  // namespace
}  // namespace oxle::ui
