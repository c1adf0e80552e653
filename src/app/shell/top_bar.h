// The strip along the top of the main window: the home area with the logo
// and the product name, the menu titles, the group of new-layer buttons,
// the workspace tabs and the Render button. The main window supplies each
// menu's rows and reacts to a chosen workspace; it draws the hovered
// new-layer button's tip from its overlay (paintTip).
// Thread rule: UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/menu.h"
#include "ui/widget.h"

namespace oxle::ui {
class Button;
class Image;
class Segmented;
}  // namespace oxle::ui

namespace oxle::app {

class AppState;

// Thread rule: UI thread only.
class TopBar : public ui::Widget {
public:
    using MenuProvider = std::function<std::vector<ui::MenuItem>(const std::string& title)>;

    // The menu titles, in the order of their buttons.
    static const std::vector<std::string>& menuTitles();

    // Creates the seven menu buttons, the thirteen new-layer buttons, the
    // workspace tabs and the Render button, in that order.
    TopBar(AppState& state, std::function<void(int)> workspaceChosen, MenuProvider menus);
    ~TopBar() override;

    // Opens the menu of the title at `index` below its button; moving the
    // pointer onto another title switches to that title's menu.
    void openMenu(int index);
    // The menu of 3D shapes, below the 3D shape button.
    void openShapeMenu();
    // The tip of the hovered new-layer button, kept inside `area` (the main
    // window's bounds); nothing while a popup is open.
    void paintTip(ui::Painter& painter, const ui::Rect& area);
    // The hovered new-layer button whose tip shows, and the tip's card;
    // null and an empty rectangle while none shows.
    ui::Button* tipButton() const;
    ui::Rect tipCard(const ui::Rect& area) const;

    // The narrowest bar whose group of new-layer buttons, at their smallest,
    // keeps its gap to the workspace tabs: below it the group runs into the
    // tabs, then under them.
    float minimumWidth() const;

    void layout() override;
    void paint(ui::Painter& painter) override;
    bool acceptsMouse() const override { return true; }
    bool onMouseDown(const ui::MouseEvent& event) override;
    void onMouseMove(const ui::MouseEvent& event) override;
    void onHover(bool inside) override;

    AppState& app;
    std::vector<ui::Button*> menuButtons;
    std::vector<std::pair<ui::Button*, bool>> newLayerButtons;  // (button, ends a group)
    ui::Button* polylineButton = nullptr;
    ui::Button* polyline3DButton = nullptr;
    ui::Button* shapeButton = nullptr;
    ui::Segmented* workspaceTabs = nullptr;
    ui::Button* renderButton = nullptr;
    MenuProvider menuProvider;
    std::shared_ptr<const ui::Image> logo;
    std::shared_ptr<const ui::Image> logoLight;
    bool logosTried = false;
    ui::Rect homeArea;
    ui::Point pointer{-1, -1};

private:
    void loadLogos();
};

}  // namespace oxle::app
