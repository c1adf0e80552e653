/*
 * Feeds synthetic input events and paints to a Root and checks where they end up, from what the
 * probes log and what dispatch returns. The root routes an event by state it keeps between calls:
 * the popup stack, the focus, the hover and the capture. Probes append entries such as "menu.key"
 * to one shared log, and their take flags decide whether an event stops or bubbles to the parent.
 * Closed popups wait in a pending list until a paint deletes them.
 */
#include "ui/root.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/window.h"
#include "ui/canvas.h"
#include "ui/theme.h"
#include "widget_probe.h"

namespace oxle::ui {
namespace {

using platform::Key;
using test::Probe;

// A 400 x 300 root over a headless window; its content is a probe that
// takes every press.
class RootTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = platform::Window::create("test", 400, 300);
        ASSERT_TRUE(window);
        root.platformWindow = window.get();
        auto c = std::make_unique<Probe>(&log, "content", Rect{});
        content = c.get();
        root.setContent(std::move(c));
        // Sizing comes after setContent, which leaves the new content's bounds empty; until then
        // no point would hit the content.
        root.setSize(400, 300);
    }
    Probe* addTo(Widget* parent, const std::string& name, Rect r, bool mouse = true) {
        return parent->add<Probe>(&log, name, r, mouse);
    }
    Probe* openPopup(const std::string& name, Rect r, bool modal) {
        auto p = std::make_unique<Probe>(&log, name, r);
        Probe* raw = p.get();
        root.openPopup(std::move(p), modal);
        return raw;
    }
    bool logged(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }

    std::unique_ptr<platform::Window> window;
    // Declared before root so that it is destroyed after it: the probes in the root's trees hold a
    // pointer to this log.
    std::vector<std::string> log;
    Root root;
    Probe* content = nullptr;
};

// Rects are left, top, right, bottom. At (40, 40) both a and b match and b wins; (70, 40) lies on
// b's excluded right edge and falls through to the content. The point inside inert also gives the
// content, because inert was added with mouse off.
TEST_F(RootTest, HitTestSkipsInvisibleWidgetsAndExcludesRightAndBottomEdges) {
    Probe* a = addTo(content, "a", {10, 10, 50, 50});
    Probe* b = addTo(content, "b", {30, 30, 70, 70});  // later child wins where they overlap
    Probe* inert = addTo(content, "inert", {100, 100, 150, 150}, false);
    const struct {
        Point p;
        Widget* expect;
    } cases[] = {{{10, 10}, a},       {{40, 40}, b},         {{69.9f, 69.9f}, b}, {{70, 40}, content},
                 {{40, 70}, content}, {{120, 120}, content}, {{-1, 5}, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.p.x) + "," + std::to_string(c.p.y));
        EXPECT_EQ(root.content()->hitTest(c.p), c.expect);
    }
    (void)inert;
    b->visible = false;
    EXPECT_EQ(root.content()->hitTest({40, 40}), a);
}

TEST_F(RootTest, TheContentIsLaidOutAtNoLessThanTheMinimum) {
    // Each axis takes the larger of size and minimum on its own: 400 x 300 against 500 x 200 gives
    // 500 x 300, at once and without another setSize.
    root.setMinimumSize({500, 200});
    EXPECT_EQ(content->bounds, (Rect{0, 0, 500, 300}));
    root.setSize(300, 150);
    EXPECT_EQ(content->bounds, (Rect{0, 0, 500, 200}));
    EXPECT_EQ(root.width(), 300) << "the window's own size stays what it is";
    root.setSize(800, 600);
    EXPECT_EQ(content->bounds, (Rect{0, 0, 800, 600}));
}

// The press is used up by closing the popup, so dispatch returns true although no widget took it.
// The popup moves to closedPopups() as the same object, so pointers to it stay valid.
TEST_F(RootTest, ClickOutsideANonModalPopupClosesItAndReachesNothingBelow) {
    Probe* menu = openPopup("menu", {10, 10, 100, 100}, false);
    EXPECT_TRUE(root.dispatch(test::press(200, 200)));
    EXPECT_TRUE(root.popups().empty());
    ASSERT_EQ(root.closedPopups().size(), 1u);
    EXPECT_EQ(root.closedPopups()[0].get(), menu);
    EXPECT_FALSE(logged("content.down"));
    EXPECT_EQ(root.capture(), nullptr);
}

TEST_F(RootTest, ClickOutsideAModalPopupDoesNothing) {
    openPopup("dialog", {10, 10, 100, 100}, true);
    EXPECT_TRUE(root.dispatch(test::press(200, 200)));
    EXPECT_EQ(root.popups().size(), 1u);
    EXPECT_TRUE(root.closedPopups().empty());
    EXPECT_FALSE(logged("content.down"));
}

// Dispatch returns true in all three cases, so the popup count tells them apart. Each case starts
// by closing the popups the previous one left open.
TEST_F(RootTest, EscapeClosesTheTopPopupUnlessTheFocusChainOrThePopupTakesIt) {
    const struct {
        const char* name;
        bool focusTakes;
        bool popupTakes;
        bool closes;
    } cases[] = {{"nobody takes it", false, false, true},
                 {"focus chain takes it", true, false, false},
                 {"popup takes it", false, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        while (!root.popups().empty()) root.closePopup(nullptr);
        Probe* field = addTo(content, "field", {0, 0, 10, 10});
        field->takeKey = c.focusTakes;
        root.setFocus(field);
        openPopup("under", {0, 0, 50, 50}, false);
        Probe* top = openPopup("top", {0, 0, 50, 50}, false);
        top->takeKey = c.popupTakes;
        EXPECT_TRUE(root.dispatch(test::key(Key::Escape)));
        EXPECT_EQ(root.popups().size(), c.closes ? 1u : 2u);
        // Nothing paints in this test, so closedPopups() grows from case to case and the popup
        // just closed is at the back.
        if (c.closes) { EXPECT_EQ(root.closedPopups().back().get(), top); }
        content->release(field);
    }
}

TEST_F(RootTest, OtherKeysAreSwallowedWhileAPopupIsOpenAndReleasesGoNowhere) {
    bool shortcut = false;
    root.shortcutHandler = [&shortcut](const KeyEvent&) { return shortcut = true; };
    Probe* menu = openPopup("menu", {0, 0, 50, 50}, false);
    // Puts the hover on the menu, since nothing has the focus and the key needs a chain to travel
    // along.
    root.dispatch(test::moveTo(10, 10));
    // The menu logs the key without using it, yet dispatch returns true: the open popup keeps
    // unused keys from the shortcut handler.
    EXPECT_TRUE(root.dispatch(test::key(Key::A)));
    EXPECT_TRUE(logged("menu.key"));
    EXPECT_FALSE(shortcut);
    EXPECT_EQ(root.popups().size(), 1u);
    EXPECT_FALSE(root.dispatch(test::key(Key::A, platform::EventKind::KeyUp)));
    EXPECT_FALSE(logged("menu.keyUp"));
    (void)menu;
    // Without the popup the shortcut handler answers for an unused key.
    root.closePopup(nullptr);
    EXPECT_TRUE(root.dispatch(test::key(Key::A)));
    EXPECT_TRUE(shortcut);
}

// The focus chain and the hover chain are walked one after the other, duplicates included. A
// handler that acts on a key but reports it unused would therefore act twice.
TEST_F(RootTest, AWidgetOnBothChainsIsOfferedAnUnusedKeyTwice) {
    Probe* both = addTo(content, "both", {0, 0, 100, 100});
    root.setFocus(both);
    root.dispatch(test::moveTo(50, 50));
    ASSERT_EQ(root.hover(), both);
    int shortcuts = 0;
    root.shortcutHandler = [&shortcuts](const KeyEvent&) { return ++shortcuts, false; };
    log.clear();
    EXPECT_FALSE(root.dispatch(test::key(Key::Space)));
    EXPECT_EQ(log, (std::vector<std::string>{"both.key", "content.key", "both.key", "content.key"}));
    EXPECT_EQ(shortcuts, 1);
}

// The row refuses the press, which would normally bubble to the menu. Its handler has closed the
// popup by then, so dispatch must stop there and leave no capture or hover on widgets that wait to
// be deleted.
TEST_F(RootTest, APressWhoseHandlerClosesItsPopupEndsTheBubbling) {
    Probe* menu = openPopup("menu", {0, 0, 100, 100}, false);
    Probe* row = addTo(menu, "row", {0, 0, 100, 20});
    row->takeMouse = false;
    row->hook = [this](const std::string& what) {
        if (what == "down") root.closePopup(nullptr);
    };
    EXPECT_TRUE(root.dispatch(test::press(10, 10)));
    EXPECT_TRUE(logged("row.down"));
    EXPECT_FALSE(logged("menu.down"));
    EXPECT_EQ(root.capture(), nullptr);
    EXPECT_EQ(root.hover(), nullptr);
}

TEST_F(RootTest, AnUnusedPressBubblesToTheParentWhichCaptures) {
    Probe* panel = addTo(content, "panel", {0, 0, 100, 100});
    Probe* label = addTo(panel, "label", {0, 0, 50, 50});
    label->takeMouse = false;
    EXPECT_TRUE(root.dispatch(test::press(10, 10)));
    EXPECT_EQ(root.capture(), panel);
    // Moves go to the capture alone and leave hover where it was.
    log.clear();
    EXPECT_TRUE(root.dispatch(test::moveTo(300, 200)));
    EXPECT_EQ(log, std::vector<std::string>{"panel.move"});
    EXPECT_EQ(root.hover(), label);
    // The release still goes to the capturing panel, though (300, 200) lies outside its 100 x 100
    // bounds.
    EXPECT_TRUE(root.dispatch(test::release(300, 200)));
    EXPECT_EQ(root.capture(), nullptr);
    EXPECT_TRUE(logged("panel.up"));
    EXPECT_EQ(root.hover(), content);  // hover follows the pointer after the release
    EXPECT_FALSE(root.dispatch(test::release(300, 200)));
}

TEST_F(RootTest, PressingTheFocusedFieldKeepsTheFocusAndPressingItsChildTakesItAwayFirst) {
    Probe* field = addTo(content, "field", {0, 0, 100, 30});
    Probe* clear = addTo(field, "clear", {80, 0, 100, 30});
    field->requestFocus();
    ASSERT_EQ(root.focus(), field);
    log.clear();
    root.dispatch(test::press(10, 10));
    root.dispatch(test::release(10, 10));
    EXPECT_EQ(root.focus(), field);
    EXPECT_FALSE(logged("field.blur"));
    log.clear();
    // This point hits clear, which covers the right 20 units of the field. The pressed widget is
    // not the focused one, so the focus goes.
    root.dispatch(test::press(90, 10));
    EXPECT_EQ(root.focus(), nullptr);
    const auto blur = std::find(log.begin(), log.end(), "field.blur");
    const auto down = std::find(log.begin(), log.end(), "clear.down");
    // Both entries must exist before their positions are compared: a missing down would be
    // log.end(), and the blur would then pass as earlier.
    ASSERT_NE(blur, log.end());
    ASSERT_NE(down, log.end());
    EXPECT_LT(blur, down);
    (void)clear;
}

TEST_F(RootTest, AfterReleaseOfASubtreeItsHandlersAreNeverCalledAgain) {
    Probe* panel = addTo(content, "panel", {0, 0, 100, 100});
    Probe* field = addTo(panel, "field", {0, 0, 50, 50});
    field->requestFocus();
    root.dispatch(test::moveTo(10, 10));
    ASSERT_EQ(root.hover(), field);
    const std::uint64_t before = root.generation();
    // Holding the subtree in gone keeps it alive, so a stray call would show up in the log as a
    // panel or field entry.
    std::unique_ptr<Widget> gone = content->release(panel);
    ASSERT_EQ(gone.get(), panel);
    EXPECT_EQ(panel->parent(), nullptr);
    EXPECT_EQ(root.hover(), nullptr);
    EXPECT_EQ(root.focus(), nullptr);
    EXPECT_GT(root.generation(), before);
    log.clear();
    root.dispatch(test::moveTo(12, 12));
    root.dispatch(test::press(12, 12));
    root.dispatch(test::release(12, 12));
    root.dispatch(test::key(Key::Tab));
    root.dispatch(test::text("x"));
    for (const std::string& entry : log) { EXPECT_EQ(entry.rfind("content.", 0), 0u) << entry; }
    // Releasing what is not a child gives nothing.
    EXPECT_EQ(content->release(field), nullptr);
}

TEST_F(RootTest, WheelPicksTheAxisAndBubblesAlongTheHoverChain) {
    // The larger of |dx| and |dy| picks the handler, and a tie such as (-2, 2) goes to the
    // vertical one. The horizontal step is dx negated, so 3 gives -3, while the vertical step is
    // dy unchanged.
    const struct {
        float dx, dy;
        const char* handler;
        float step;
    } cases[] = {{3, -1, "content.wheelX", -3}, {1, 2, "content.wheel", 2}, {-2, 2, "content.wheel", 2}};
    Probe* inner = addTo(content, "inner", {0, 0, 100, 100});
    inner->takeWheel = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handler);
        log.clear();
        EXPECT_TRUE(root.dispatch(test::wheel(50, 50, c.dx, c.dy)));
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), c.handler);
        EXPECT_EQ(content->last.wheel, c.step);
        EXPECT_EQ(content->last.dx, c.dx);
        EXPECT_EQ(content->last.dy, c.dy);
    }
    platform::Event pinch = test::mouse(platform::EventKind::Pinch, 50, 50, 0);
    pinch.pinchScale = 1.5f;
    inner->takeWheel = true;
    EXPECT_TRUE(root.dispatch(pinch));
    EXPECT_EQ(inner->last.pinch, 1.5f);
}

TEST_F(RootTest, TextGoesToTheFocusWidgetAloneAndOtherKindsToNobody) {
    Probe* field = addTo(content, "field", {0, 0, 50, 50});
    EXPECT_FALSE(root.dispatch(test::text("a")));
    field->takeText = false;
    field->requestFocus();
    // Unlike a key, text that the focused widget refuses does not bubble to its parent.
    EXPECT_FALSE(root.dispatch(test::text("b")));
    EXPECT_TRUE(logged("field.text:b"));
    EXPECT_FALSE(logged("content.text:b"));
    for (const auto kind : {platform::EventKind::Quit, platform::EventKind::Resize, platform::EventKind::FileDrop,
                            platform::EventKind::DialogResult, platform::EventKind::FocusGained}) {
        platform::Event e;
        e.kind = kind;
        EXPECT_FALSE(root.dispatch(e));
    }
    Root empty;
    EXPECT_FALSE(empty.dispatch(test::press(1, 1)));
}

TEST_F(RootTest, HoverSetsTheCursorAndAMoveOffEveryPopupWidgetReportsOutside) {
    EXPECT_EQ(root.lastMouse().x, -1) << "no pointer yet";
    EXPECT_EQ(root.lastMouse().y, -1);
    Probe* grip = addTo(content, "grip", {0, 0, 20, 20});
    grip->cursor = platform::Cursor::ResizeHorizontal;
    root.dispatch(test::moveTo(5, 5));
    EXPECT_EQ(platform::currentCursor(), platform::Cursor::ResizeHorizontal);
    root.dispatch(test::moveTo(50, 50));
    EXPECT_EQ(platform::currentCursor(), platform::Cursor::Arrow);
    EXPECT_TRUE(logged("grip.unhover"));
    openPopup("menu", {100, 100, 200, 200}, false);
    log.clear();
    // This point lies on grip, but widgets below an open popup are not hovered. The hover becomes
    // null and the popup is told that the pointer is outside it.
    EXPECT_FALSE(root.dispatch(test::moveTo(10, 10)));
    EXPECT_EQ(root.hover(), nullptr);
    EXPECT_TRUE(logged("menu.outside"));
    EXPECT_EQ(root.lastMouse().x, 10) << "the last position the root was given";
    EXPECT_EQ(root.lastMouse().y, 10);
}

// Closing only moves the popup to the pending list, so a handler can close its own popup and still
// touch it before returning.
TEST_F(RootTest, AClosedPopupStaysValidUntilTheEndOfTheNextPaint) {
    bool deleted = false;
    Probe* menu = openPopup("menu", {0, 0, 50, 50}, false);
    menu->onDestroy = [&deleted] { deleted = true; };
    root.closePopup(menu);
    root.closePopup(menu);  // no longer on the stack: nothing happens
    EXPECT_EQ(root.closedPopups().size(), 1u);
    menu->bounds = {1, 1, 2, 2};  // still a live object (the sanitizer watches)
    EXPECT_FALSE(deleted);
    Canvas canvas(40, 30);
    root.paint(canvas.context(), 1);
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(root.closedPopups().empty());
}

// Without content, paint does not get to deleting closed popups; this one goes when bare itself is
// destroyed.
TEST_F(RootTest, PaintWithoutContentKeepsClosedPopupsPending) {
    Root bare;
    bare.openPopup(std::make_unique<Widget>(), false);
    bare.closePopup(nullptr);
    Canvas canvas(10, 10);
    bare.paint(canvas.context(), 1);
    EXPECT_EQ(bare.closedPopups().size(), 1u);
}

TEST_F(RootTest, PopupsClosedByADestructorDuringPaintWaitForTheNextFrame) {
    Probe* second = openPopup("second", {0, 0, 10, 10}, false);
    Probe* first = openPopup("first", {0, 0, 10, 10}, false);
    bool secondDeleted = false;
    second->onDestroy = [&secondDeleted] { secondDeleted = true; };
    // Runs inside the paint that deletes first and changes both popup lists during the cleanup.
    // Only popups pending when the cleanup began may go in that paint: second joins later and
    // lives until the next one.
    first->onDestroy = [this, second] {
        root.closePopup(second);
        root.openPopup(std::make_unique<Widget>(), false);
    };
    root.closePopup(first);
    Canvas canvas(40, 30);
    root.paint(canvas.context(), 1);
    EXPECT_FALSE(secondDeleted);
    ASSERT_EQ(root.closedPopups().size(), 1u);
    EXPECT_EQ(root.closedPopups()[0].get(), second);
    EXPECT_EQ(root.popups().size(), 1u);
    root.paint(canvas.context(), 1);
    EXPECT_TRUE(secondDeleted);
}

TEST_F(RootTest, EachModalPopupDarkensTheWindowOnceMore) {
    Canvas one(40, 30), two(40, 30);
    root.setSize(40, 30);
    root.openPopup(std::make_unique<Widget>(), true);
    root.paint(one.context(), 1);
    const std::uint32_t scrim = theme::colors().scrim;
    EXPECT_NEAR(static_cast<int>(one.pixel(5, 5) >> 24), static_cast<int>(scrim >> 24), 1);
    root.openPopup(std::make_unique<Widget>(), true);
    root.openPopup(std::make_unique<Widget>(), false);  // a plain popup adds nothing
    root.paint(two.context(), 1);
    const int a = static_cast<int>(scrim >> 24);
    // The second scrim covers only what the first leaves visible. An alpha of 100, for example,
    // would give 100 + 100 * 155 / 255 = 160, not 200.
    EXPECT_NEAR(static_cast<int>(two.pixel(5, 5) >> 24), a + a * (255 - a) / 255, 2);
    // The density scales everything: a 2x paint fills the 80 x 60 picture.
    Canvas big(80, 60);
    root.paint(big.context(), 2);
    EXPECT_NE(big.pixel(79, 59), 0u);
}

TEST_F(RootTest, SetContentForgetsTheOldTreeAndSetSizeLaysTheNewOneOut) {
    Probe* field = addTo(content, "field", {0, 0, 50, 50});
    field->requestFocus();
    root.dispatch(test::moveTo(10, 10));
    // From here on the checks go through root.content(), because content and field belong to the
    // replaced tree.
    root.setContent(std::make_unique<Widget>());
    EXPECT_EQ(root.hover(), nullptr);
    EXPECT_EQ(root.focus(), nullptr);
    EXPECT_EQ(root.content()->root(), &root);
    // The root already has a size, but new content is laid out only by the next setSize.
    EXPECT_TRUE(root.content()->bounds.isEmpty());
    root.setSize(640, 480);
    EXPECT_EQ(root.content()->bounds.right, 640);
    EXPECT_EQ(root.content()->bounds.bottom, 480);
    EXPECT_EQ(root.content()->root(), &root);
}

}  // namespace
}  // namespace oxle::ui
