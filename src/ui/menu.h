// Menus: rows of items with check marks, switches, radio groups, colour
// swatches, On/Off states, details and submenus, opened as a non-modal
// popup. A chosen row closes the whole menu chain, then runs its action.
// Thread rule: UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/geometry.h"
#include "ui/widget.h"

namespace oxle::ui {

// One row; copied into the menu. A separator has `enabled` and `separator`
// set.
struct MenuItem {
    std::string label;
    std::string detail;  // right-aligned; not drawn on rows with a submenu
    std::function<void()> action;
    bool enabled = true;
    bool checked = false;
    bool switchStyle = false;  // toggles without closing
    bool separator = false;
    std::vector<MenuItem> submenu;
    Color4f swatch;
    bool hasSwatch = false;
    bool stateOn = false;
    bool showsState = false;
    bool radio = false;  // becomes the only checked radio row, without closing
};

// A separator row.
inline MenuItem menuSeparator() {
    MenuItem item;
    item.separator = true;
    return item;
}

// Thread rule: UI thread only.
class Menu : public Widget {
public:
    explicit Menu(std::vector<MenuItem> rows) : items(std::move(rows)) {}

    Size measure() const;
    void placeAt(Point p, const Rect& placeArea);
    void placeBelow(const Rect& anchor, const Rect& placeArea);
    void placeAbove(const Rect& anchor, const Rect& placeArea);
    Rect itemRect(int i) const;
    std::optional<Rect> itemBounds(const std::string& label) const;
    // The row under p, separators excluded; -1 when none.
    int itemAt(Point p) const;
    // Closes the open submenu and opens row i's, when it has one.
    void openSubmenu(int i);
    void activate(int i);
    Menu* openSubmenuMenu() const { return submenu; }

    void paint(Painter& painter) override;
    // The open submenu first, then this menu's own bounds.
    Widget* hitTest(Point p) override;
    bool acceptsMouse() const override { return true; }
    bool onMouseDown(const MouseEvent& event) override;
    void onMouseMove(const MouseEvent& event) override;
    void onMouseUp(const MouseEvent& event) override;
    void onHover(bool inside) override;
    void onPointerOutside(Point p) override;
    bool onKey(const KeyEvent& event) override;

    std::function<void(Point)> outside;
    std::vector<MenuItem> items;
    std::int32_t hover = -1;
    Rect area;                // where the menu was placed; handed on to submenus
    Menu* submenu = nullptr;  // a child widget
    std::int32_t submenuIndex = -1;

private:
    float rowTop(int i) const;
    bool navigable(int i) const;
    void place(float x, float y, Size size);
};

}  // namespace oxle::ui
