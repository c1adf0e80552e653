/*
 * Tests how a dialog centres itself, insets its content, closes, takes clicks and paints. The
 * first tests use a dialog on its own, as centring and content need no root. The later ones hand
 * it to a root, which then owns it, and follow it through the list of open popups into the list of
 * closed ones.
 */
#include "ui/dialog.h"

#include <gtest/gtest.h>

#include "ui/canvas.h"
#include "ui/theme.h"
#include "ui/fonts.h"
#include "widget_probe.h"

namespace oxle::ui {
namespace {

class CountingDialog : public Dialog {
public:
    // Counts the calls and lays out nothing, so a test can see that centring causes exactly one
    // layout.
    void layout() override { ++layouts; }
    int layouts = 0;
};

TEST(Dialog, CenterInRoundsHalfPointsAwayFromZeroAndLaysOut) {
    const struct {
        // Areas are left, top, right, bottom. For the first, (1000 - 301) / 2 = 349.5 becomes 350.
        // For the second, -1000 + 349.5 = -650.5 becomes -651, where rounding half up would give
        // -650.
        Rect area;
        Point topLeft;
    } cases[] = {{{0, 0, 1000, 600}, {350, 200}},      // 349.5 and 199.5
                 {{-1000, -600, 0, 0}, {-651, -401}},  // -650.5 and -400.5
                 {{10, 20, 1010, 621}, {360, 220}}};   // 359.5 and 220
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.area.left));
        CountingDialog d;
        d.size = {301, 201};
        d.centerIn(c.area);
        EXPECT_EQ(d.bounds.left, c.topLeft.x);
        EXPECT_EQ(d.bounds.top, c.topLeft.y);
        EXPECT_EQ(d.bounds.right, c.topLeft.x + 301);
        EXPECT_EQ(d.bounds.bottom, c.topLeft.y + 201);
        EXPECT_EQ(d.layouts, 1);
    }
}

TEST(Dialog, ContentLeavesRoomForTheTitle) {
    Dialog d;
    d.setBounds({100, 100, 400, 300});
    // The insets are 22 at the sides, 56 at the top for the title and 20 at the bottom.
    const Rect c = d.content();
    EXPECT_EQ(c.left, 122);
    EXPECT_EQ(c.top, 156);
    EXPECT_EQ(c.right, 378);
    EXPECT_EQ(c.bottom, 280);
}

TEST(Dialog, CloseOnlyActsOnAPopupOfARoot) {
    Dialog alone;
    alone.close();  // no root: nothing happens

    Root root;
    root.setContent(std::make_unique<Widget>());
    Dialog* inside = root.content()->add<Dialog>();
    inside->close();  // in the tree but not a popup
    EXPECT_EQ(root.content()->children().size(), 1u);
    EXPECT_TRUE(root.closedPopups().empty());

    auto popup = std::make_unique<Dialog>();
    Dialog* raw = popup.get();
    root.openPopup(std::move(popup), true);
    // Closing moves the dialog to the closed list instead of destroying it, so a dialog can close
    // itself from its own handler, and raw can still be compared below.
    raw->close();
    EXPECT_TRUE(root.popups().empty());
    ASSERT_EQ(root.closedPopups().size(), 1u);
    EXPECT_EQ(root.closedPopups()[0].get(), raw);
}

TEST(Dialog, AClickOnTheEmptyCardIsConsumed) {
    std::vector<std::string> log;
    Root root;
    root.setContent(std::make_unique<test::Probe>(&log, "content", Rect{}));
    root.setSize(800, 600);
    auto popup = std::make_unique<Dialog>();
    Dialog* dialog = popup.get();
    dialog->size = {300, 200};
    dialog->centerIn({0, 0, 800, 600});
    root.openPopup(std::move(popup), false);  // even the click-outside rule of a plain popup stays quiet
    // The card covers (250, 200) to (550, 400), so this point is its middle. The press must
    // neither reach the content's log nor close the popup.
    EXPECT_TRUE(root.dispatch(test::press(400, 300)));
    EXPECT_EQ(root.capture(), dialog);
    EXPECT_EQ(root.popups().size(), 1u);
    EXPECT_TRUE(log.empty());
}

TEST(Dialog, AModalDialogPaintsItsCardOverTheScrim) {
    std::string error;
    // The dialog has a title to draw, so the fonts have to be loaded before the paint.
    ASSERT_TRUE(initFonts(OXLE_TEST_FONTS_DIR, &error)) << error;
    Root root;
    root.setContent(std::make_unique<Widget>());
    root.setSize(200, 150);
    auto popup = std::make_unique<Dialog>();
    popup->title = "Settings";
    popup->size = {120, 100};
    popup->centerIn({0, 0, 200, 150});
    root.openPopup(std::move(popup), true);
    Canvas canvas(200, 150);
    root.paint(canvas.context(), 1);
    // The card covers (40, 25) to (160, 125). This point is low on it, clear of the title.
    EXPECT_EQ(canvas.pixel(100, 110), theme::colors().popup);  // popup colours are opaque
    // Outside the card just the scrim is painted. The top eight bits are enough to tell that it is
    // there.
    EXPECT_EQ(canvas.pixel(2, 2) >> 24, theme::colors().scrim >> 24);
}

}  // namespace
}  // namespace oxle::ui
