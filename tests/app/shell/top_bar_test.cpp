/*
 * Works the top bar inside a main window of 1440 x 900, with clicks, pointer moves and repaints
 * sent through the panel kit. Input reaches the bar's widgets by position, and the tests read the
 * result from the bar's fields, the open popups and the app state that window and bar share. Some
 * tests change the app state directly and repaint, since the bar brings its buttons and logos up
 * to date when it is painted.
 */
#include "app/shell/top_bar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/panel_kit.h"
#include "app/shell/main_window.h"
#include "gpu/context.h"
#include "platform/temp_folder.h"
#include "ui/button.h"
#include "ui/menu.h"

namespace oxle::app {
namespace {

namespace fs = std::filesystem;

// Made at the first call and kept until the process ends, so it outlives the window and whatever
// the bar makes with it. The app holds a plain pointer to it, which the borrowing test sets back
// to null at its end.
gpu::Context& computeDevice() {
    static const std::unique_ptr<gpu::Context> context = [] {
        std::string error;
        auto made = gpu::Context::create(nullptr, &error);
        EXPECT_TRUE(made) << error;
        return made;
    }();
    return *context;
}

class TopBarTest : public kit::PanelKit {
protected:
    void SetUp() override {
        // The kit's set-up comes first, because the window is built on the app and mounted in the
        // kit's root.
        PanelKit::SetUp();
        window = mount(std::make_unique<MainWindow>(*app), 1440, 900);
        bar = window->topBar;
    }

    // The midpoint of the bounds, used as it is for pointer positions, so a widget must be laid
    // out before it can be clicked or hovered.
    static ui::Point centre(const ui::Widget& w) {
        return {(w.bounds.left + w.bounds.right) / 2, (w.bounds.top + w.bounds.bottom) / 2};
    }
    void clickOn(const ui::Widget& w) {
        const ui::Point c = centre(w);
        click(c.x, c.y);
    }
    void hover(const ui::Widget& w) {
        const ui::Point c = centre(w);
        move(c.x, c.y);
    }
    // Counts in the fixture's own composition and not the active one, so it still works after a
    // test has cleared activeComp.
    std::size_t layerCount() const { return app->project.comp(fixture.comp)->layers.size(); }
    // The popup opened last, or null when none is open.
    ui::Widget* topPopup() const { return root.popups().empty() ? nullptr : root.popups().back().widget.get(); }

    // Neither pointer owns anything: mount took the window over, and the bar belongs to the
    // window.
    MainWindow* window = nullptr;
    TopBar* bar = nullptr;
};

TEST_F(TopBarTest, ButtonsInOrderWithTheirTipsAndStyles) {
    std::vector<std::string> labels;
    for (const ui::Button* b : bar->menuButtons) {
        labels.push_back(b->label);
        EXPECT_EQ(b->style, ui::ButtonStyle::Flat);
    }
    EXPECT_EQ(labels,
              (std::vector<std::string>{"File", "Edit", "Composition", "View", "Window", "Tools", "Developer"}));
    ASSERT_EQ(bar->newLayerButtons.size(), 13u);
    for (const auto& [button, ends] : bar->newLayerButtons) {
        EXPECT_TRUE(button->label.empty());
        EXPECT_FALSE(button->tip.empty());
        EXPECT_EQ(button->style, ui::ButtonStyle::Toggle);
    }
    // The tests reach these buttons by their place in the row, here 4 and 7, 5 for Solid and 10
    // for the shapes. A button added before them shifts the numbers in the other tests too.
    EXPECT_TRUE(bar->newLayerButtons[4].second);
    EXPECT_TRUE(bar->newLayerButtons[7].second);
    EXPECT_EQ(bar->polylineButton->tip, "Polyline: draw a line in the viewer (G)");
    EXPECT_EQ(bar->shapeButton, bar->newLayerButtons[10].first);
    EXPECT_EQ(bar->workspaceTabs->labels, (std::vector<std::string>{"Standard", "3D Space", "Cut", "Custom"}));
    EXPECT_EQ(bar->renderButton->label, "Render");
    EXPECT_EQ(bar->renderButton->style, ui::ButtonStyle::Contrast);
    EXPECT_EQ(bar->children().back().get(), bar->renderButton);
}

TEST_F(TopBarTest, SlotsShrinkToTwentyFourAndGrowToThirtyTwo) {
    struct Case {
        float width;
        float slot;
        bool centred;
    };
    // 900 is too narrow to centre the row, so it follows the menus with the smallest slots; 2560
    // has room for the largest slots and for centring.
    for (const Case c : {Case{900, 24, false}, Case{2560, 32, true}}) {
        SCOPED_TRACE(c.width);
        resize(c.width, 900);
        const ui::Rect first = bar->newLayerButtons.front().first->bounds;
        const ui::Rect last = bar->newLayerButtons.back().first->bounds;
        // A button is 2 px narrower than its slot, so 22 or 30 wide, but stays 26 high around y =
        // 26 at both sizes.
        EXPECT_FLOAT_EQ(first.width(), c.slot - 2);
        EXPECT_FLOAT_EQ(first.top, 26 - 13);
        EXPECT_FLOAT_EQ(first.bottom, 26 + 13);
        // The length of the row: 18 + 24 * 13 + 6 = 336 at the smallest slot and 18 + 32 * 13 + 6
        // = 440 at the largest. The buttons with 3 px on either side take 2 less, 334 and 438.
        const float D = 18 + c.slot * 13 + 6;
        EXPECT_FLOAT_EQ(last.right + 3 - (first.left - 3), D - 2);
        if (c.centred) {
            EXPECT_FLOAT_EQ(first.left - 3, (bar->bounds.left + bar->bounds.right) / 2 - D / 2);
        } else {
            EXPECT_FLOAT_EQ(first.left - 3, bar->menuButtons.back()->bounds.right + 2 + 16);
        }
        // Both ends of the bar keep their distances at either width: Render hangs on the right
        // edge, the tabs on Render, and the menus start 152 px from the left.
        EXPECT_FLOAT_EQ(bar->renderButton->bounds.right, bar->bounds.right - 10);
        EXPECT_FLOAT_EQ(bar->workspaceTabs->bounds.right, bar->renderButton->bounds.left - 12);
        EXPECT_FLOAT_EQ(bar->menuButtons.front()->bounds.left, bar->bounds.left + 152);
    }
}

TEST_F(TopBarTest, NewLayerButtonsNeedAComposition) {
    app->activeComp = {};
    const std::size_t before = layerCount();
    for (const auto& [button, ends] : bar->newLayerButtons) {
        // Cleared before each click, so a button that says nothing can't pass on the message of
        // the one before.
        app->statusText.clear();
        clickOn(*button);
        EXPECT_EQ(status(), "Create or open a composition first");
    }
    EXPECT_EQ(layerCount(), before);
    EXPECT_EQ(app->tool, 0);
    EXPECT_TRUE(root.popups().empty());

    app->activeComp = fixture.comp;
    // Solid adds its layer at once, while the shape button below opens a menu to choose from.
    clickOn(*bar->newLayerButtons[5].first);  // Solid
    EXPECT_EQ(layerCount(), before + 1);
    clickOn(*bar->shapeButton);
    ASSERT_NE(topPopup(), nullptr);
    EXPECT_FALSE(static_cast<ui::Menu*>(topPopup())->items.empty());
}

TEST_F(TopBarTest, ThePolylineButtonsSetThePenAndShowWhichIsActive) {
    clickOn(*bar->polylineButton);
    // Both buttons pick tool 7; pathPolyline3D tells the flat line from the 3D one.
    EXPECT_EQ(app->tool, 7);
    EXPECT_FALSE(app->pathPolyline3D);
    EXPECT_TRUE(bar->polylineButton->on);
    EXPECT_FALSE(bar->polyline3DButton->on);

    clickOn(*bar->polyline3DButton);
    EXPECT_TRUE(app->pathPolyline3D);
    EXPECT_FALSE(bar->polylineButton->on);
    EXPECT_TRUE(bar->polyline3DButton->on);

    app->tool = 0;
    // The tool was set without a click, so the buttons learn of it at the repaint. pathPolyline3D
    // is still true here: the flag alone doesn't light the 3D button, the tool must be active too.
    repaint();
    EXPECT_FALSE(bar->polylineButton->on || bar->polyline3DButton->on);
}

TEST_F(TopBarTest, MenusSwitchAlongTheTitles) {
    std::vector<std::string> asked;
    // Notes each title it is asked for, which shows how often a menu is filled and not just what
    // it holds.
    bar->menuProvider = [&asked](const std::string& title) {
        asked.push_back(title);
        ui::MenuItem row;
        row.label = title + " row";
        return std::vector<ui::MenuItem>{row};
    };
    clickOn(*bar->menuButtons[0]);
    ASSERT_NE(topPopup(), nullptr);
    EXPECT_EQ(static_cast<ui::Menu*>(topPopup())->items.at(0).label, "File row");

    hover(*bar->menuButtons[1]);
    // Moving to the next title without a click replaces the open menu; a count of 2 would mean
    // that File stayed open beneath Edit.
    ASSERT_EQ(root.popups().size(), 1u);
    ui::Widget* edit = topPopup();
    EXPECT_EQ(static_cast<ui::Menu*>(edit)->items.at(0).label, "Edit row");
    EXPECT_FLOAT_EQ(edit->bounds.left, bar->menuButtons[1]->bounds.left);

    // Moving over the open menu's own title again changes nothing.
    const ui::Point c = centre(*bar->menuButtons[1]);
    move(c.x + 3, c.y);
    // The same widget and no third request show that the menu was left alone, not closed and
    // filled again.
    EXPECT_EQ(topPopup(), edit);
    EXPECT_EQ(asked, (std::vector<std::string>{"File", "Edit"}));

    // The main window's own provider fills the menu of the title.
    bar->menuProvider = [this](const std::string& title) { return window->menuItems(title); };
    bar->openMenu(3);
    EXPECT_EQ(static_cast<ui::Menu*>(topPopup())->items.at(0).label, "Fit Composition in Viewer");
    const std::size_t open = root.popups().size();
    // The seven titles have the indexes 0 to 6, so 7 and -1 lie just outside and are ignored.
    bar->openMenu(7);
    bar->openMenu(-1);
    EXPECT_EQ(root.popups().size(), open);
}

TEST_F(TopBarTest, TipsStayInsideTheWindowAndHideUnderPopups) {
    ui::Button* particles = bar->newLayerButtons.back().first;
    hover(*particles);
    ASSERT_EQ(bar->tipButton(), particles);
    const ui::Rect area = window->bounds;
    const ui::Rect card = bar->tipCard(area);
    EXPECT_FLOAT_EQ(card.height(), 26);
    EXPECT_FLOAT_EQ(card.top, particles->bounds.bottom + 8);
    // The pointer was put on the button's centre, so that is where the card's middle has to be.
    EXPECT_FLOAT_EQ((card.left + card.right) / 2, centre(*particles).x);  // centred on the pointer

    // Near the right edge it ends 8 px inside; where the area is too narrow
    // the left limit wins.
    const ui::Rect near{0, 0, particles->bounds.right + 20, 900};
    EXPECT_FLOAT_EQ(bar->tipCard(near).right, near.right - 8);
    EXPECT_FLOAT_EQ(bar->tipCard(near).width(), card.width());
    const ui::Rect narrow{100, 0, 140, 900};
    // The area is 40 px wide, so the limits are 108 on the left and 132 on the right. A card wider
    // than 24 px can't keep both, and the left one holds.
    EXPECT_FLOAT_EQ(bar->tipCard(narrow).left, 108);

    bar->openMenu(0);
    // The pointer hasn't left the button; the open menu alone takes the tip away, and the card is
    // then an empty rectangle.
    EXPECT_EQ(bar->tipButton(), nullptr);
    EXPECT_EQ(bar->tipCard(area), ui::Rect{});
}

TEST_F(TopBarTest, PressesOnTheBarDeselectOrGoHome) {
    app->focusedLayer = fixture.solid;
    app->selectedLayers = {fixture.solid};
    // The buttons begin at y = 13, so a press at y = 4 meets the bar and none of them.
    press(700, 4);  // above the buttons: the bar itself
    release(700, 4);
    EXPECT_TRUE(app->selectedLayers.empty());
    EXPECT_EQ(app->focusedLayer, core::ObjectId{});
    EXPECT_FALSE(app->home);

    app->focusedLayer = fixture.solid;
    press(700, 4, 3);  // another button: handled, nothing done
    // The press before cleared the focus and this one keeps it, so deselecting belongs to the main
    // button.
    EXPECT_EQ(app->focusedLayer, fixture.solid);
    release(700, 4, 3);

    // The menus start 152 px from the bar's left edge, so 40 falls in the space before them.
    click(bar->bounds.left + 40, 26);  // the home area
    EXPECT_TRUE(app->home);
}

TEST_F(TopBarTest, LogosLoadOnceFromTheBrandFolder) {
    repaint();
    // A paint without a GPU must not use up the single try, or the logos would stay away once a
    // GPU is there.
    EXPECT_FALSE(bar->logosTried);  // no GPU context: not tried yet

    app->gpu = &computeDevice();
    platform::TempFolder empty("no_brand");
    app->executableFolder = empty.path().string();
    repaint();
    // A try that finds no files counts as well, so later paints don't go back to the disk.
    EXPECT_TRUE(bar->logosTried);
    EXPECT_FALSE(bar->logo || bar->logoLight);

    // Tried once: logos that arrive later are not read.
    platform::TempFolder folder("brand");
    fs::create_directories(folder.path() / "assets" / "brand");
    for (const char* name : {"logo.png", "logo_light.png"}) {
        fs::copy_file(fs::path(OXLE_BRAND_DIR) / name, folder.path() / "assets" / "brand" / name);
    }
    app->executableFolder = folder.path().string();
    repaint();
    EXPECT_FALSE(bar->logo);
    // Clearing the flag by hand allows one more try, which proves that the files were good and the
    // flag alone held them back.
    bar->logosTried = false;
    repaint();
    ASSERT_TRUE(bar->logo && bar->logoLight);
    EXPECT_GT(bar->logo->width(), 0);
    app->gpu = nullptr;
}

}  // namespace
}  // namespace oxle::app
