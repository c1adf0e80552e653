/*
 * Lays out, paints and operates a popup menu whose submenus are child Menu widgets. One of the
 * place functions measures the rows, stores the area and sets the bounds; row positions are then
 * worked out from those bounds by adding up row heights, in the same way for painting and hit
 * testing. Moving over a row opens its submenu, and releasing the button or pressing Enter leads
 * to activate(). submenu and submenuIndex change together: either both name the open child or they
 * are null and -1.
 */
#include "ui/menu.h"

#include <algorithm>
#include <cmath>

#include "ui/painter.h"
#include "ui/root.h"
#include "ui/text_layout.h"
#include "ui/theme.h"

namespace oxle::ui {
namespace {

constexpr float kRowHeight = 26;
constexpr float kSeparatorHeight = 9;
constexpr float kInset = 5;
constexpr float kMargin = 6;
constexpr float kMenuGap = 4;
constexpr float kMinWidth = 200;
constexpr float kSwitchWidth = 34;
constexpr float kChevronColumn = 12;
constexpr float kMenuCardRadius = 12;
constexpr float kHighlightRadius = 7;
constexpr float kSubmenuOverlap = 2;
constexpr float kUnboundedArea = 100000;

// rowTop(), measure(), itemAt() and paint() add up these heights one by one, so a new kind of row
// with its own height has to be known here and in the hit test of itemAt(), which uses kRowHeight
// directly.
float rowHeight(const MenuItem& item) { return item.separator ? kSeparatorHeight : kRowHeight; }

}  // namespace

float Menu::rowTop(int i) const {
    float y = bounds.top + kInset;
    // An index past the end gives the bottom of the last row, and a negative one the top of the
    // first.
    for (int j = 0; j < i && static_cast<std::size_t>(j) < items.size(); ++j) {
        y += rowHeight(items[static_cast<std::size_t>(j)]);
    }
    return y;
}

bool Menu::navigable(int i) const {
    // Does no range check; onKey() passes indices from 0 to n - 1.
    const MenuItem& item = items[static_cast<std::size_t>(i)];
    return item.enabled && !item.separator;
}

Size Menu::measure() const {
    float labelMax = 0, rightMax = 0, height = 2 * kInset;
    for (const MenuItem& item : items) {
        labelMax = std::max(labelMax, measureText(item.label, Font::Body));
        // A row with a submenu needs room for the chevron alone, because its detail is not drawn.
        // On a switch row the track is added to the detail's width.
        const float right = !item.submenu.empty()
                                ? kChevronColumn
                                : measureText(item.detail, Font::Body) + (item.switchStyle ? kSwitchWidth : 0);
        rightMax = std::max(rightMax, right);
        if (item.showsState && rightMax < kSwitchWidth) rightMax = kSwitchWidth;
        height += rowHeight(item);
    }
    // The right column is as wide as its widest entry and takes 32 more beside it. A label of 100
    // and a detail of 40 give 100 + 28 + 72 + 16 = 216; without the detail 144 is raised to the
    // minimum of 200.
    const float width = labelMax + 28 + (rightMax > 0 ? rightMax + 32 : 0) + 16;
    return {std::max(width, kMinWidth), height};
}

void Menu::place(float x, float y, Size size) { setBounds({x, y, x + size.width, y + size.height}); }

void Menu::placeAt(Point p, const Rect& placeArea) {
    area = placeArea;
    const Size s = measure();
    float x = p.x, y = p.y;
    // Flips to the left of the point when the right side is too narrow, whereas a lack of height
    // merely shifts the menu up. With area.right 1000 and a width of 200, a point at 950 gives x =
    // 750.
    if (p.x + s.width > area.right - kMargin) x = std::max(p.x - s.width, kMargin);
    if (p.y + s.height > area.bottom - kMargin) y = std::max(area.bottom - kMargin - s.height, kMargin);
    place(x, y, s);
}

void Menu::placeBelow(const Rect& anchor, const Rect& placeArea) {
    area = placeArea;
    const Size s = measure();
    const float x = std::min(anchor.left, area.right - s.width - kMargin);
    float y = anchor.bottom + kMenuGap;
    // Moves to the other side of the anchor, so the anchor stays uncovered where there is room: an
    // anchor from 560 to 590 in an area ending at 600 puts a menu 200 tall at 356.
    if (y + s.height > area.bottom - kMargin) y = std::max(anchor.top - s.height - kMenuGap, kMargin);
    place(x, y, s);
}

void Menu::placeAbove(const Rect& anchor, const Rect& placeArea) {
    area = placeArea;
    const Size s = measure();
    float y = anchor.top - s.height - kMenuGap;
    if (y < area.top + kMargin) y = std::min(area.bottom - s.height - kMargin, anchor.bottom + kMenuGap);
    // The left margin is applied last, so it wins when the menu is wider than the area.
    const float x = std::max(area.left + kMargin, std::min(area.right - s.width - kMargin, anchor.left));
    place(x, y, s);
}

Rect Menu::itemRect(int i) const {
    const float top = rowTop(i);
    // An index outside the rows gets the normal height instead of reading past the vector.
    const float h = i >= 0 && static_cast<std::size_t>(i) < items.size() ? rowHeight(items[static_cast<std::size_t>(i)])
                                                                         : kRowHeight;
    return {bounds.left + kInset, top, bounds.right - kInset, top + h};
}

std::optional<Rect> Menu::itemBounds(const std::string& label) const {
    for (std::size_t i = 0; i < items.size(); ++i) {
        // With repeated labels the first row is found.
        if (items[i].label == label) return itemRect(static_cast<int>(i));
    }
    return std::nullopt;
}

int Menu::itemAt(Point p) const {
    if (p.x < bounds.left + kInset || p.x > bounds.right - kInset) return -1;
    float top = bounds.top + kInset;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Disabled rows are returned too; activate() and paint() test enabled themselves. The
        // lower edge is excluded, so a point on the border between two rows belongs to the lower
        // one.
        if (!items[i].separator && p.y >= top && p.y < top + kRowHeight) return static_cast<int>(i);
        top += rowHeight(items[i]);
    }
    return -1;
}

void Menu::openSubmenu(int i) {
    // Keeps the open child and its state while the pointer moves along the same row.
    if (i == submenuIndex) return;
    if (submenu) {
        // The members are cleared before release(), so while the old child is being let go they no
        // longer point to it.
        Menu* old = submenu;
        submenu = nullptr;
        submenuIndex = -1;
        release(old);  // the root forgets what pointed into it; dropped here
    }
    if (i < 0 || static_cast<std::size_t>(i) >= items.size()) return;
    const MenuItem& item = items[static_cast<std::size_t>(i)];
    // Comes after the old submenu was closed, so moving to a plain or disabled row closes it
    // without opening another.
    if (!item.enabled || item.submenu.empty()) return;
    // A menu whose area is empty has no limits to pass on, so the submenu gets a very large area
    // in place of an empty one.
    const Rect childArea = area.isEmpty() ? Rect{0, 0, kUnboundedArea, kUnboundedArea} : area;
    Menu* child = add<Menu>(item.submenu);
    // place() sets the bounds alone, so the area is handed over here for the child's own submenus.
    child->area = childArea;
    const Size s = child->measure();
    float x = bounds.right - kSubmenuOverlap;
    if (x + s.width > childArea.right - kMargin) x = bounds.left - s.width + kSubmenuOverlap;
    // Taking off the inset lines up the child's first row with row i, unless the bottom of the
    // area pushes the child up.
    const float y = std::max(std::min(childArea.bottom - kMargin - s.height, rowTop(i) - kInset), kMargin);
    child->place(x, y, s);
    submenu = child;
    submenuIndex = i;
}

void Menu::activate(int i) {
    if (i < 0 || static_cast<std::size_t>(i) >= items.size()) return;
    const auto index = static_cast<std::size_t>(i);
    const MenuItem& item = items[index];
    if (!item.enabled || item.separator) return;
    if (!item.submenu.empty()) {
        openSubmenu(i);
        return;
    }
    // Copied because the action may change items, which would leave item referring to a destroyed
    // row.
    const std::function<void()> action = item.action;
    if (item.switchStyle) {
        if (action) action();
        // The range is checked again, since the action may have shortened items. The mark flips
        // after the action, which therefore still finds the old state in this row.
        if (index < items.size()) items[index].checked = !items[index].checked;
        return;
    }
    if (item.radio) {
        if (action) action();
        // The radio rows of one menu form a single group, whatever separators lie between them.
        for (std::size_t j = 0; j < items.size(); ++j) {
            if (items[j].radio) items[j].checked = j == index;
        }
        return;
    }
    // Close the whole chain, then run the copy: the menus are only moved to
    // the root's closed list, and nothing of theirs is touched afterwards.
    Menu* outermost = this;
    while (auto* up = dynamic_cast<Menu*>(outermost->parent())) outermost = up;
    if (Root* r = root()) r->closePopup(outermost);
    if (action) action();
}

Widget* Menu::hitTest(Point p) {
    if (submenu) {
        // The child lies outside these bounds apart from a small overlap, so it must be asked
        // first. The call recurses down the chain to the deepest open menu.
        if (Widget* hit = submenu->hitTest(p)) return hit;
    }
    return visible && rectContains(bounds, p) ? this : nullptr;
}

bool Menu::onMouseDown(const MouseEvent& event) {
    // A press merely highlights the row; onMouseUp() activates it, so the user can press, drag to
    // another row and release there.
    hover = itemAt({event.x, event.y});
    return true;
}

void Menu::onMouseMove(const MouseEvent& event) {
    const int row = itemAt({event.x, event.y});
    hover = row;
    // Off the rows, on a separator for instance, the open submenu is left alone.
    if (row >= 0) openSubmenu(row);
}

void Menu::onMouseUp(const MouseEvent& event) {
    const int row = itemAt({event.x, event.y});
    if (row >= 0) activate(row);
}

void Menu::onHover(bool inside) {
    // Falls back to the row whose submenu is open, so that row stays highlighted while the pointer
    // is in the child; without one this gives -1.
    if (!inside) hover = submenuIndex;
}

void Menu::onPointerOutside(Point p) {
    if (outside) {
        // Runs a copy, so the handler may replace or clear outside while it is running.
        const auto report = outside;
        report(p);
    }
}

bool Menu::onKey(const KeyEvent& event) {
    const int n = static_cast<int>(items.size());
    const bool down = event.key == platform::Key::Down;
    if (down || event.key == platform::Key::Up) {
        // n steps try every row once, ending with the starting row itself. If none can be chosen,
        // hover stays as it was.
        for (int k = 0; k < n; ++k) {
            int j = 0;
            if (hover < 0 || hover >= n) {
                // Without a highlighted row, Down starts at the first row and Up at the last.
                j = down ? k : n - 1 - k;
            } else {
                // In C++ the remainder of a negative number is negative or 0, hence the added n:
                // with 5 rows, Up from row 0 gives -1, then 4.
                j = down ? (hover + 1 + k) % n : ((hover - 1 - k) % n + n) % n;
            }
            if (navigable(j)) {
                hover = j;
                break;
            }
        }
        return true;
    }
    if (event.key == platform::Key::Enter) {
        if (hover < 0 || hover >= n) return false;
        activate(hover);
        return true;
    }
    return false;
}

void Menu::paint(Painter& p) {
    const theme::Colors& c = theme::colors();
    p.popup(bounds, kMenuCardRadius);
    float top = bounds.top + kInset;
    const float left = bounds.left + kInset, right = bounds.right - kInset;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuItem& item = items[i];
        const float h = rowHeight(item);
        const float bottom = top + h, midY = top + h / 2;
        if (item.separator) {
            p.fillRect({left + 6, std::floor(midY), right - 6, std::floor(midY) + 1}, c.hairline);
            top = bottom;
            continue;
        }
        const bool highlighted = static_cast<int>(i) == hover && item.enabled;
        if (highlighted) p.fillRRect({left, top, right, bottom}, kHighlightRadius, c.control);
        const Color textColor = item.enabled ? c.text : c.textDisabled;
        float detailRight = right;
        if (item.switchStyle) {
            const Rect track{right - 34, midY - 6.5f, right - 10, midY + 6.5f};
            // Moves the detail's right edge to the track, so the two do not overlap.
            detailRight = track.left;
            if (item.checked) {
                p.fillRRect(track, 6.5f, item.enabled ? c.accent : c.textDisabled);
                p.circle({track.right - 6.5f, midY}, 4.5f, c.onAccent);
            } else {
                p.fillRRect(track, 6.5f, c.control);
                p.strokeRRect(track, 6.5f, c.hairline, 1);
                p.circle({track.left + 6.5f, midY}, 4.5f, item.enabled ? c.text2 : c.textDisabled);
            }
        } else if (item.checked) {
            p.line({left + 8, midY}, {left + 11, midY + 3}, textColor, 1.6f);
            p.line({left + 11, midY + 3}, {left + 17, midY - 4}, textColor, 1.6f);
        }
        p.text(item.label, {left + 24, top, right - 8, bottom}, Font::Body, textColor, Align::Left);
        if (item.hasSwatch) {
            p.circle({right - 16, midY}, 5.5f, toColor(item.swatch));
            p.strokeCircle({right - 16, midY}, 5.5f, c.hairline, 1);
        }
        if (item.showsState) {
            const Rect stateRect{right - 44, top, right - 10, bottom};
            if (item.stateOn) {
                const float w = p.text("On", stateRect, Font::Small, textColor, Align::Right);
                // text() returns the width it drew, which puts the dot just left of the word: with
                // a right edge of 200 and a width of 18 its centre lies at 175.
                p.circle({stateRect.right - w - 7, midY}, 3, item.enabled ? c.accent : c.textDisabled);
            } else {
                p.text("Off", stateRect, Font::Small, c.textDisabled, Align::Right);
            }
        }
        if (item.submenu.empty() && !item.detail.empty()) {
            p.text(item.detail, {left, top, detailRight - 10, bottom}, Font::Body, c.text3, Align::Right);
        }
        if (!item.submenu.empty()) {
            p.icon(Icon::DisclosureClosed, {right - 22, top, right - 6, bottom}, highlighted ? c.text : c.text3, 10);
        }
        top = bottom;
    }
    // Painted last, so an open submenu covers the edge it shares with this menu.
    paintChildren(p);
}

}  // namespace oxle::ui
