/*
 * Builds the bar's child widgets once in the constructor, places them in layout() and draws them
 * in paint(), together with the home area and the card behind the new-layer buttons. Clicks turn
 * into calls on the shared AppState, into popups opened at the root widget, or into the callbacks
 * handed to the constructor. layout() and minimumWidth() use the same spacing constants and must
 * stay in step. paint() also prepares state for input: it sets the home area that onMouseDown()
 * tests and the pressed look of the polyline buttons. The tip functions are separate from paint(),
 * because the tip hangs below the bar.
 */
#include "app/shell/top_bar.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/state/app_state.h"
#include "app/state/device_picture.h"
#include "media/still_image.h"
#include "platform/folders.h"
#include "ui/button.h"
#include "ui/canvas.h"
#include "ui/fonts.h"
#include "ui/painter.h"
#include "ui/root.h"
#include "ui/text_layout.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

namespace fs = std::filesystem;

constexpr float kTitlesStart = 152;  // the first menu title, from the bar's left edge
constexpr float kTitleGap = 2;       // between two menu titles
constexpr float kAfterTitles = 16;   // the group may start this far after the last title
constexpr float kRightMargin = 10;   // right of the Render button
constexpr float kTabsGap = 12;       // between the tabs and the Render button, and before the tabs
constexpr float kGroupGap = 9;       // added after a button that ends a group
// A slot is one button plus the 2 px gap after it, so the buttons themselves are 22 to 30 px wide.
constexpr float kMinSlot = 24;
constexpr float kMaxSlot = 32;
constexpr float kLogoHeight = 20;
constexpr float kNameWidth = 120;
constexpr float kTipHeight = 26;
constexpr float kTipMargin = 8;
// The value of app.tool that both polyline buttons set; app.pathPolyline3D tells the two apart.
constexpr int kPenTool = 7;

// A new-layer button that keeps the last pointer position it was hovered
// at: the tip is centred on it.
class NewLayerButton : public ui::Button {
public:
    void onMouseMove(const ui::MouseEvent& event) override { lastPointer = {event.x, event.y}; }
    void onHover(bool inside) override {
        // A negative x means that no position is known; tipCard() then centres the tip on the
        // button instead.
        if (!inside) lastPointer = {-1, -1};
    }
    ui::Point lastPointer{-1, -1};
};

// One row of the table below. The icon number is cast to ui::Icon, and endsGroup adds kGroupGap
// after the button and a separator line inside that gap.
struct NewLayer {
    int icon;
    const char* tip;
    bool endsGroup;
};

// The new-layer buttons, in order; their actions follow the same order in
// the constructor.
constexpr NewLayer kNewLayers[] = {
    {7, "Text: a new text layer, ready to type (Ctrl+T)", false},
    {4, "Rectangle", false},
    {5, "Circle", false},
    {55, "Star", false},
    {6, "Polyline: draw a line in the viewer (G)", true},
    {23, "Solid (Ctrl+Y)", false},
    {30, "Adjustment Layer (Ctrl+Alt+Y)", false},
    {29, "Null Object", true},
    {31, "Camera", false},
    {32, "Light", false},
    {34, "3D Shape: Cube, Sphere, Cylinder \u2026 (3D models: drop a .glb in)", false},
    {56, "Polyline 3D: draw a line in the viewer, a round tube in 3D; View 3D Space to pull its points into depth",
     false},
    {52, "Particles: a 3D space full of drifting particles", false},
};
// Positions in kNewLayers, counted from 0. Inserting or moving a row above one of these entries
// means changing its index too, or the constructor picks the wrong button.
constexpr int kPolylineIndex = 4;
constexpr int kShapeIndex = 10;
constexpr int kPolyline3DIndex = 11;

// Decodes the file and turns the pixels into a UI image. The result is null when either step
// fails, and paint() then draws the name without a logo.
std::shared_ptr<const ui::Image> loadLogo(const fs::path& file) {
    media::Image picture;
    if (!media::decodeImage(file.string(), picture)) return nullptr;
    ui::Image image = uiImageOfDecoded(picture);
    if (!image) return nullptr;
    return std::make_shared<const ui::Image>(std::move(image));
}

}  // namespace

// The list is built on first use and shared afterwards. Each title is both the button's label and
// the key that openMenu() hands to the menu provider, so renaming one also changes what the
// provider is asked for.
const std::vector<std::string>& TopBar::menuTitles() {
    static const std::vector<std::string> titles = {"File",   "Edit",  "Composition", "View",
                                                    "Window", "Tools", "Developer"};
    return titles;
}

TopBar::TopBar(AppState& state, std::function<void(int)> workspaceChosen, MenuProvider menus)
    : app(state), menuProvider(std::move(menus)) {
    const std::vector<std::string>& titles = menuTitles();
    for (std::size_t i = 0; i < titles.size(); ++i) {
        auto* button = add<ui::Button>();
        button->label = titles[i];
        button->style = ui::ButtonStyle::Flat;
        // The index is captured by value, so each button keeps its own position in menuTitles().
        button->onClick = [this, i] { openMenu(static_cast<int>(i)); };
        menuButtons.push_back(button);
    }

    // One action per row of kNewLayers, matched by position only: the loop below reads actions[i]
    // for row i, so both lists need the same length and order.
    const std::function<void()> actions[] = {
        [this] { app.newText(true); },
        [this] { app.newShape(core::LayerKind::Rectangle); },
        [this] { app.newShape(core::LayerKind::Ellipse); },
        [this] { app.newShape(core::LayerKind::Star); },
        [this] {
            app.tool = kPenTool;
            app.pathPolyline3D = false;
        },
        [this] { app.newSolid(); },
        [this] { app.newAdjustmentLayer(); },
        [this] { app.newNull(); },
        [this] { app.newCamera(); },
        [this] { app.newLight(); },
        [this] { openShapeMenu(); },
        [this] {
            app.tool = kPenTool;
            app.pathPolyline3D = true;
        },
        [this] { app.newParticles(); },
    };
    for (std::size_t i = 0; i < std::size(kNewLayers); ++i) {
        auto* button = add<NewLayerButton>();
        button->icon = static_cast<ui::Icon>(kNewLayers[i].icon);
        button->hasIcon = true;
        button->tip = kNewLayers[i].tip;
        button->style = ui::ButtonStyle::Toggle;
        // The action is copied into the handler because the array is local to the constructor. The
        // composition is looked up at click time, so one check covers all the buttons, including
        // those that only pick the pen tool or open the shape menu.
        button->onClick = [this, action = actions[i]] {
            if (!app.project.comp(app.activeComp)) {
                app.say("Create or open a composition first");
                return;
            }
            action();
        };
        newLayerButtons.emplace_back(button, kNewLayers[i].endsGroup);
    }
    polylineButton = newLayerButtons[kPolylineIndex].first;
    shapeButton = newLayerButtons[kShapeIndex].first;
    polyline3DButton = newLayerButtons[kPolyline3DIndex].first;

    workspaceTabs = add<ui::Segmented>();
    // The position of a label is the workspace index: MainWindow::applyWorkspace() writes that
    // same index back to `selected`.
    workspaceTabs->labels = {"Standard", "3D Space", "Cut", "Custom"};
    workspaceTabs->selected = 0;
    workspaceTabs->onChange = std::move(workspaceChosen);

    renderButton = add<ui::Button>();
    renderButton->label = "Render";
    renderButton->icon = static_cast<ui::Icon>(8);
    renderButton->hasIcon = true;
    renderButton->style = ui::ButtonStyle::Contrast;
    // The same button starts and stops: during a render a click cancels it, otherwise it asks for
    // the "@render" panel through the hook and starts nothing itself.
    renderButton->onClick = [this] {
        if (app.rendering()) {
            app.cancelRender();
        } else {
            AppState::callHook(app.showPanelHook, std::string("@render"));
        }
    };
}

TopBar::~TopBar() = default;

// Adds up the widths that layout() hands out, with the same 12 px taken off each title. With
// thirteen buttons and two group ends the group needs 4 + 13 * 24 + 2 * 9 = 334 px.
float TopBar::minimumWidth() const {
    float titles = kTitlesStart;
    for (const ui::Button* button : menuButtons) titles += button->preferredWidth() - 12 + kTitleGap;
    // The group's card at its smallest slots: 3 px around the buttons, the
    // last slot's 2 px gap outside it.
    float group = 6 - 2;
    for (const auto& [button, ends] : newLayerButtons) group += kMinSlot + (ends ? kGroupGap : 0);
    return titles + kAfterTitles + group + kTabsGap + workspaceTabs->preferredWidth() + kTabsGap +
           renderButton->preferredWidth() + kRightMargin;
}

// Works from both ends inwards: titles from the left, Render and the tabs from the right, then the
// new-layer group in what is left. The tabs need the Render button's bounds, and the group needs
// the tabs' bounds, so the order matters.
void TopBar::layout() {
    const float L = bounds.left, R = bounds.right;
    const float M = (bounds.top + bounds.bottom) / 2;

    float x = L + kTitlesStart;
    for (ui::Button* button : menuButtons) {
        const float w = button->preferredWidth() - 12;
        button->setBounds({x, M - 13, x + w, M + 13});
        x += w + kTitleGap;
    }
    // The leftmost x at which the group may start.
    const float E = x + kAfterTitles;

    const float renderWidth = renderButton->preferredWidth();
    renderButton->setBounds({R - kRightMargin - renderWidth, M - 16, R - kRightMargin, M + 16});
    const float tabsWidth = workspaceTabs->preferredWidth();
    const float tabsRight = renderButton->bounds.left - kTabsGap;
    workspaceTabs->setBounds({tabsRight - tabsWidth, M - 16, tabsRight, M + 16});

    const auto n = static_cast<float>(newLayerButtons.size());
    float G = 0;
    for (const auto& [button, ends] : newLayerButtons) G += ends ? kGroupGap : 0;
    // What remains for the slots after the fixed parts, the group gaps and 6 px of card padding.
    // It can be negative on a narrow bar; the clamp below then still gives 24 px slots.
    const float room = R - kRightMargin - renderWidth - kTabsGap - tabsWidth - kTabsGap - E - G - 6;
    // Taking at least 1 for the count avoids a division by zero when there are no buttons. With
    // 390 px of room and 13 buttons a slot is 30 px.
    const float slot = std::clamp(room / std::max(n, 1.0f), kMinSlot, kMaxSlot);

    const float D = G + slot * n + 6;
    // Centred on the whole bar, not on the free room, but never left of E. On a bar from 0 to 1600
    // with 32 px slots, D is 18 + 416 + 6 = 440 and the group starts at 580 if the titles leave
    // space.
    float F = std::max((L + R) / 2 - D / 2, E);
    // A centred group that would come too close to the tabs goes back to the leftmost place, where
    // the slot width was worked out to fit.
    if (F + D > workspaceTabs->bounds.left - kTabsGap) F = E;
    for (const auto& [button, ends] : newLayerButtons) {
        button->setBounds({F + 3, M - 13, F + 3 + slot - 2, M + 13});
        F += slot + (ends ? kGroupGap : 0);
    }
}

void TopBar::loadLogos() {
    // Without a GPU nothing is marked as tried, so a later paint tries again. Once there is one,
    // the files are read a single time, even if a logo is missing, so that paint() doesn't go to
    // the disk on each call.
    if (logosTried || !app.gpu) return;
    logosTried = true;
    const fs::path folder =
        fs::path(app.executableFolder.empty() ? platform::executableDir() : app.executableFolder) / "assets" / "brand";
    logo = loadLogo(folder / "logo.png");
    logoLight = loadLogo(folder / "logo_light.png");
}

void TopBar::paint(ui::Painter& p) {
    const ui::theme::Colors& c = ui::theme::colors();
    const float L = bounds.left, T = bounds.top, B = bounds.bottom;
    const float M = (T + B) / 2;
    loadLogos();

    // Kept as a member because onMouseDown() tests clicks against the area last painted.
    homeArea = {L + 6, M - 14, L + 144, M + 14};
    if (ui::rectContains(homeArea, pointer)) p.fillRRect(homeArea, 8, c.controlHover);

    float nameX = L + 14;
    // The light theme falls back to the normal logo when its own did not load.
    const auto& mark = ui::theme::isLight() && logoLight ? logoLight : logo;
    if (mark && mark->height() > 0) {
        // Keeps the picture's proportions at a height of 20 px: a 60 x 40 logo becomes 30 px wide,
        // and the name then starts at L + 14 + 30 + 7. The height test above keeps the division
        // valid.
        const float width = static_cast<float>(mark->width()) * kLogoHeight / static_cast<float>(mark->height());
        p.image(*mark, {L + 14, M - 10, L + 14 + width, M - 10 + kLogoHeight}, ui::Sampling::Smooth);
        nameX += width + 7;
    }
    p.text("Oxle Zenthary", {nameX, T, nameX + kNameWidth, B}, ui::Font::Heading, c.text, ui::Align::Left);

    if (!newLayerButtons.empty()) {
        const ui::Rect first = newLayerButtons.front().first->bounds;
        const ui::Rect last = newLayerButtons.back().first->bounds;
        p.fillRRect({first.left - 3, first.top - 3, last.right + 3, last.bottom + 3}, 10, c.raised);
        // The last button is left out, as no group follows it. Between two groups there are 2 + 9
        // = 11 px, so a line from 5 to 6 px past the button sits in the middle.
        for (std::size_t i = 0; i + 1 < newLayerButtons.size(); ++i) {
            if (!newLayerButtons[i].second) continue;
            const ui::Rect b = newLayerButtons[i].first->bounds;
            p.fillRect({b.right + 5, b.top + 6, b.right + 6, b.bottom - 6}, c.hairline);
        }
    }

    const bool pen = app.tool == kPenTool;
    for (const auto& [button, ends] : newLayerButtons) {
        // Worked out anew at each paint, since app.tool may change elsewhere. It has to come
        // before paintChildren(), which draws the buttons in this state.
        button->on = pen && ((button == polylineButton && !app.pathPolyline3D) ||
                             (button == polyline3DButton && app.pathPolyline3D));
    }
    paintChildren(p);
}

// Both tipCard() and paintTip() ask here, so they agree on whether a tip shows and for which
// button.
ui::Button* TopBar::tipButton() const {
    const ui::Root* root = this->root();
    if (!root || !root->popups().empty()) return nullptr;
    for (const auto& [button, ends] : newLayerButtons) {
        if (button->hovered() && !button->tip.empty()) return button;
    }
    return nullptr;
}

ui::Rect TopBar::tipCard(const ui::Rect& area) const {
    const ui::Button* button = tipButton();
    if (!button) return {};
    // The cast holds because the constructor fills newLayerButtons with NewLayerButton objects
    // only.
    const auto* hovered = static_cast<const NewLayerButton*>(button);
    const float width = ui::measureText(button->tip, ui::Font::Body) + 20;
    // Follows the pointer while its position is known. With a 220 px card in an area from 0 to
    // 1000, a pointer at 300 puts the left edge at 190, and one at 950 is held back to 772.
    const float centre =
        hovered->lastPointer.x >= 0 ? hovered->lastPointer.x : (button->bounds.left + button->bounds.right) / 2;
    // Kept inside the area; the left limit wins where the area is too narrow.
    float left = std::min(centre - width / 2, area.right - kTipMargin - width);
    left = std::max(left, area.left + kTipMargin);
    const float top = button->bounds.bottom + kTipMargin;
    return {left, top, left + width, top + kTipHeight};
}

void TopBar::paintTip(ui::Painter& p, const ui::Rect& area) {
    const ui::Button* button = tipButton();
    if (!button) return;
    const ui::Rect card = tipCard(area);
    p.popup(card, 8);
    p.text(button->tip, card, ui::Font::Body, ui::theme::colors().text, ui::Align::Center);
}

void TopBar::openMenu(int index) {
    ui::Root* root = this->root();
    if (!root || index < 0 || static_cast<std::size_t>(index) >= menuButtons.size()) return;
    const std::string& title = menuTitles()[static_cast<std::size_t>(index)];
    // The rows are requested at each opening, so they can follow the current state; without a
    // provider the menu is empty.
    auto menu = std::make_unique<ui::Menu>(menuProvider ? menuProvider(title) : std::vector<ui::MenuItem>{});
    menu->hover = -1;
    // The menu is placed within the root's content, which reaches below the bar; the bar's own
    // bounds serve only when there is no content.
    const ui::Rect area = root->content() ? root->content()->bounds : bounds;
    menu->placeBelow(menuButtons[static_cast<std::size_t>(index)]->bounds, area);
    menu->outside = [this, index](ui::Point p) {
        for (std::size_t i = 0; i < menuButtons.size(); ++i) {
            // The title whose menu is already open is skipped, so resting on it doesn't reopen the
            // menu.
            if (static_cast<int>(i) == index || !ui::rectContains(menuButtons[i]->bounds, p)) continue;
            if (ui::Root* r = this->root()) r->closePopup(nullptr);
            openMenu(static_cast<int>(i));
            return;
        }
    };
    root->openPopup(std::move(menu), false);
}

void TopBar::openShapeMenu() {
    ui::Root* root = this->root();
    if (!root || !shapeButton) return;
    auto menu = std::make_unique<ui::Menu>(app.primitiveItems());
    const ui::Rect area = root->content() ? root->content()->bounds : bounds;
    menu->placeBelow(shapeButton->bounds, area);
    root->openPopup(std::move(menu), false);
}

// Handles presses on the bar itself: button 1 goes home inside the home area and clears the layer
// selection elsewhere. It returns true for the other buttons as well.
bool TopBar::onMouseDown(const ui::MouseEvent& event) {
    if (event.button == 1) {
        if (ui::rectContains(homeArea, {event.x, event.y})) {
            app.goHome();
        } else {
            app.deselectLayers();
        }
    }
    return true;
}

void TopBar::onMouseMove(const ui::MouseEvent& event) { pointer = {event.x, event.y}; }

void TopBar::onHover(bool inside) {
    // A point at -1 lies outside the home area of a bar that starts at x = 0 or further right, so
    // the hover fill goes away.
    if (!inside) pointer = {-1, -1};
}

}  // namespace oxle::app
