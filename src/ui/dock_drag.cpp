// The pointer side of the dock area: divider dragging, moving a group or a
// stacked tab to a drop target, click-to-place, the grip menu and the
// overlay that shows where a panel will go.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include "ui/dock.h"
#include "ui/menu.h"
#include "ui/painter.h"
#include "ui/root.h"
#include "ui/text_layout.h"

namespace oxle::ui {
namespace {

using Node = DockArea::Node;
using Side = DockArea::Side;

constexpr float kDragThreshold = 6;  // a press becomes a drag beyond this distance
// A pointer less than 18 px from the left, right or bottom edge of the area aims at the whole
// tree. The top edge has no such zone, so a point there goes to the group under it.
constexpr float kEdgeZone = 18;      // the area's edges that dock beside the whole tree
// Part of the area that the highlight covers for an edge drop: 280 px of a 1000 px wide area. Here
// it sizes the highlight only; insertBeside is given just the side.
constexpr float kEdgeShare = 0.28f;
constexpr float kStackZone = 0.22f;  // deeper inside a group than this stacks into it
// Counts the panels after the drop, movers and residents together: two onto one is allowed, two
// onto two is refused.
constexpr std::size_t kMaxStack = 3;
constexpr float kMinChild = 120;  // the smallest child a divider leaves

// Runs a callback from a copy, so that it may replace itself.
template <typename Callback, typename... Args>
void notify(const Callback& callback, Args... args) {
    // An unset callback is skipped, so callers need no test of their own.
    if (!callback) return;
    const Callback copy = callback;
    copy(args...);
}

// The limit itself counts as within: with a distance of 6, a move by (0, 6) is still a click,
// while (5, 4), about 6.4, is a drag.
bool within(Point a, Point b, float distance) { return std::hypot(a.x - b.x, a.y - b.y) <= distance; }

std::string joinedTitles(const Node& group) {
    std::string label;
    for (const Panel* p : group.panels) {
        if (!label.empty()) label += " / ";
        label += p->title;
    }
    return label;
}

// Compares addresses and never reads through `wanted`, so it can ask whether a remembered node is
// still in the tree. A null `wanted` is not found in a tree that exists.
bool holds(const Node* node, const Node* wanted) {
    if (node == wanted) return true;
    if (!node || !node->split) return false;
    return std::any_of(node->children.begin(), node->children.end(),
                       [wanted](const auto& child) { return holds(child.get(), wanted); });
}

// The panel leaves its group, whose active index stays in range.
void takeOut(Node& group, const Panel* panel) {
    const auto it = std::find(group.panels.begin(), group.panels.end(), panel);
    if (it != group.panels.end()) group.panels.erase(it);
    // Taking the last of three tabs while it is active moves the index from 2 to 1. The inner max
    // keeps the upper bound at 0 for an emptied group, because clamp needs its bounds in order.
    group.active = std::clamp(group.active, 0, std::max(static_cast<std::int32_t>(group.panels.size()) - 1, 0));
}

void paintTarget(Painter& painter, const DockArea::DropTarget& target) {
    constexpr float kRadius = 14;
    if (!target.node) return;
    const theme::Colors& c = theme::colors();
    painter.fillRRect(target.rect, kRadius, theme::withAlpha(c.accent, 0x33));
    painter.strokeRRect(target.rect, kRadius, theme::withAlpha(c.accentHover, 0xCC), 2);
}

}  // namespace

bool DockArea::tabMovesAlone(const Node& group) const {
    // The minimum of two means the group still has a panel after the tab leaves, which is why
    // dock() can take the tab out without detaching the node.
    return tabPress && group.panels.size() >= 2 && isStackGroup(group);
}

void DockArea::beginPlacing(Panel* panel, Point point) {
    // A panel may be in one group only, so one that is already placed cannot be placed again.
    if (!panel || groupOf(panel)) return;
    // Placing and dragging never run together.
    handleDrag.reset();
    pressed = nullptr;
    dragging = false;
    placing = panel;
    pointer = point;
    // `placing` must be set before this call, since movers() reads it to decide whether the panel
    // may stack. Finding the target now lets a click without any mouse move place the panel.
    target = dropTargetAt(point, nullptr);
    requestFocus();
}

DockArea::DropTarget DockArea::dropTargetAt(Point p, const Panel* dragged) const {
    const Node* own = dragged ? groupOf(dragged) : nullptr;
    const Rect& a = bounds;
    // When the dragged group is the whole tree there is nothing to dock it beside, so the edge
    // zones are off.
    if (root && own != root.get()) {
        // Edges are tried left, right, then bottom, so the bottom left corner docks left.
        if (p.x < a.left + kEdgeZone) {
            return {root.get(), Side::Left, {a.left, a.top, a.left + a.width() * kEdgeShare, a.bottom}};
        }
        if (p.x > a.right - kEdgeZone) {
            return {root.get(), Side::Right, {a.right - a.width() * kEdgeShare, a.top, a.right, a.bottom}};
        }
        if (p.y > a.bottom - kEdgeZone) {
            return {root.get(), Side::Bottom, {a.left, a.bottom - a.height() * kEdgeShare, a.right, a.bottom}};
        }
    }
    Node* group = groupAt(p);
    // A group is no target for its own panels. A single tab dragged out of a stack cannot split
    // that same stack either.
    if (!group || group == own) return {};
    const Rect& r = group->rect;
    const float fx = (p.x - r.left) / r.width();
    const float fy = (p.y - r.top) / r.height();
    // Distance to the nearest side as a fraction of the group's size. In a 400 by 300 group, the
    // point (100, 150) gives fx 0.25 and fy 0.5, so d is 0.25: deep enough to stack, or else the
    // left half.
    const float d = std::min({fx, 1 - fx, fy, 1 - fy});
    if (d > kStackZone && isStackGroup(*group)) {
        const std::vector<Panel*> moving = movers(dragged);
        const bool stackable =
            std::all_of(moving.begin(), moving.end(), [this](const Panel* m) { return canStack(m); });
        // A refused stack is not the end: the point falls through to the nearest side, however
        // deep inside the group it lies.
        if (!moving.empty() && stackable && moving.size() + group->panels.size() <= kMaxStack) {
            constexpr float kStackInset = 6;
            return {group, Side::Center, r.inset(kStackInset, kStackInset)};
        }
    }
    // The exact comparison works because min returns one of its four inputs unchanged. On a tie
    // the order is left, right, top, bottom, so the exact centre docks left.
    if (d == fx) return {group, Side::Left, {r.left, r.top, r.centerX(), r.bottom}};
    if (d == 1 - fx) return {group, Side::Right, {r.centerX(), r.top, r.right, r.bottom}};
    if (d == fy) return {group, Side::Top, {r.left, r.top, r.right, r.centerY()}};
    return {group, Side::Bottom, {r.left, r.centerY(), r.right, r.bottom}};
}

std::vector<Panel*> DockArea::movers(const Panel* panel) const {
    // Tested first because a panel being placed has no group yet, and callers pass null for the
    // dragged panel then.
    if (placing) return {placing};
    const Node* group = groupOf(panel);
    if (!group) return {};
    // The find cannot miss: groupOf returned this group because it holds the panel.
    if (tabMovesAlone(*group)) return {*std::find(group->panels.begin(), group->panels.end(), panel)};
    return group->panels;
}

// Moves the pressed tab alone or the whole group, as movers() and tabMovesAlone() decide from the
// last press. All refusals come before the tree is changed. The caller reports the change;
// onChanged is not run here.
bool DockArea::dock(Panel* panel, Node* to, Side side) {
    Node* from = groupOf(panel);
    if (!to || !from || to == from) return false;
    // Drops go into groups or beside the whole tree, and only in this tree.
    if ((to->split && to != root.get()) || !holds(root.get(), to)) return false;
    if (side == Side::Center) {
        // A copy of the list, taken before `from` changes: detaching drops the node and its own
        // panel list with it.
        const std::vector<Panel*> moving = movers(panel);
        if (!isStackGroup(*to)) return false;  // also without a canStack rule
        const bool stackable =
            std::all_of(moving.begin(), moving.end(), [this](const Panel* m) { return canStack(m); });
        if (!stackable || moving.size() + to->panels.size() > kMaxStack) return false;
        // When everyone leaves, the node goes too, so no empty group stays in the tree. Otherwise
        // only the movers are taken out.
        if (moving.size() == from->panels.size()) {
            detach(from);
        } else {
            for (const Panel* m : moving) takeOut(*from, m);
        }
        to->panels.insert(to->panels.end(), moving.begin(), moving.end());
        // The last arrival is shown: one panel joined by two others gives index 2.
        to->active = static_cast<std::int32_t>(to->panels.size()) - 1;
        layout();
        return true;
    }
    // The rest of the stack stays where it is, and the tab gets a new group of its own.
    if (tabMovesAlone(*from)) {
        takeOut(*from, panel);
        auto alone = std::make_unique<Node>();
        alone->panels.push_back(panel);
        insertBeside(std::move(alone), to, side);
        layout();
        return true;
    }
    // Noted before detach, which can change `root`. A drop beside the whole tree must then use the
    // root as it is afterwards, not the old pointer.
    const bool besideTree = to == root.get();
    std::unique_ptr<Node> moved = detach(from);
    if (!root) {
        root = std::move(moved);
        layout();
        return false;
    }
    insertBeside(std::move(moved), besideTree ? root.get() : to, side);
    layout();
    return true;
}

void DockArea::openGripMenu(Node* group, Point point) {
    Root* top = Widget::root();
    if (!top || !group || group->split || group->panels.empty()) return;
    MenuItem close;
    if (group->panels.size() >= 2 && isStackGroup(*group)) {
        Panel* shown = activePanel(*group);
        close.label = "Close " + shown->title;
        // The action runs later, when the group node may be gone, so it keeps the panel and looks
        // its group up again.
        close.action = [this, shown] {
            Node* now = groupOf(shown);
            if (!now) return;
            removePage(now, static_cast<std::int32_t>(std::find(now->panels.begin(), now->panels.end(), shown) -
                                                      now->panels.begin()));
            // Reports a change only if the panel really left the tree.
            if (!groupOf(shown)) notify(onChanged);
        };
    } else if (canClose && std::all_of(group->panels.begin(), group->panels.end(),
                                       [this](const Panel* p) { return canClose(p); })) {
        // Any member can stand for the group, as removeGroup() takes a panel; the first one also
        // serves to check the result.
        Panel* first = group->panels.front();
        close.label = "Close " + joinedTitles(*group);
        close.action = [this, first] {
            removeGroup(first);
            if (!groupOf(first)) notify(onChanged);
        };
    } else {
        // No menu at all when there is nothing it could close: every panel of the group must pass
        // canClose.
        return;
    }
    auto menu = std::make_unique<Menu>(std::vector<MenuItem>{std::move(close)});
    menu->placeAt(point, top->content() ? top->content()->bounds : Rect{0, 0, top->width(), top->height()});
    top->openPopup(std::move(menu), false);
}

void DockArea::paintDragOverlay(Painter& painter) {
    constexpr float kCardRadius = 8;
    constexpr float kLabelPadding = 20;
    constexpr float kEdgeMargin = 4;
    const theme::Colors& c = theme::colors();
    const auto cardLeft = [this](float x, float width) {
        const float lowest = bounds.left + kEdgeMargin;
        // In an area from 0 to 300, a 120 px card stays between 4 and 176. A card wider than the
        // area would put the upper bound below the lower one, which clamp does not allow, so the
        // max pins it to the left margin.
        return std::clamp(x, lowest, std::max(lowest, bounds.right - kEdgeMargin - width));
    };
    if (placing) {
        static const std::string kHint = "Click where it goes · Esc cancels";
        paintTarget(painter, target);
        // The wider of the two lines decides, with 10 px free on each side.
        const float width =
            std::max(measureText(placing->title, Font::BodyMedium), measureText(kHint, Font::Small)) + kLabelPadding;
        const float x = cardLeft(pointer.x + 14, width);
        const float y = pointer.y + 12;
        painter.popup({x, y, x + width, y + 44}, kCardRadius);
        painter.text(placing->title, {x, y + 4, x + width, y + 24}, Font::BodyMedium, c.text, Align::Center);
        painter.text(kHint, {x, y + 22, x + width, y + 40}, Font::Small, c.text3, Align::Center);
        return;
    }
    const Node* group = draggedGroup();
    if (!group) return;
    paintTarget(painter, target);
    const std::string label = joinedTitles(*group);
    const float width = measureText(label, Font::BodyMedium) + kLabelPadding;
    const float x = cardLeft(pointer.x - width / 2, width);
    const Rect card{x, pointer.y - 14, x + width, pointer.y + 14};
    painter.popup(card, kCardRadius);
    painter.text(label, card, Font::BodyMedium, c.text, Align::Center);
}

// Returns true on every path, so while placing no press reaches a divider, tab or panel.
bool DockArea::pressWhilePlacing(const MouseEvent& event) {
    // Any button other than the left one cancels the placement.
    if (event.button != 1) {
        placing = nullptr;
        target = {};
        return true;
    }
    // A click where there is no target is swallowed and the placement goes on.
    if (!target.node) return true;
    Panel* panel = placing;
    const DropTarget to = target;
    // Cleared before the tree changes and onChanged runs, so a callback that starts another
    // placement does not have it wiped here.
    placing = nullptr;
    target = {};
    // Placed meanwhile by some other way: it must not be in two groups.
    if (groupOf(panel) || !holds(root.get(), to.node)) return true;
    auto alone = std::make_unique<Node>();
    alone->panels.push_back(panel);
    insertBeside(std::move(alone), to.node, to.side);
    activate(panel);
    notify(onChanged);
    return true;
}

// The first match wins: placement, grip menu or own header for the right button, then for the left
// one divider, grip, own header, tab, empty header and panel body. Only a grip, own header or tab
// sets `pressed`, which a later move needs to become a drag.
bool DockArea::onMouseDown(const MouseEvent& event) {
    const Point p{event.x, event.y};
    if (placing) return pressWhilePlacing(event);
    if (event.button == 3) {
        if (Node* group = gripGroupAt(p)) {
            openGripMenu(group, p);
            return true;
        }
        if (Panel* own = ownHeaderAt(p)) return own->headerMouseDown(event);
        return false;
    }
    if (event.button != 1) return false;
    if (const Handle* h = handleAt(p)) {
        handleDrag = *h;
        return true;
    }
    Node* header = headerGroupAt(p);
    Node* grip = gripGroupAt(p);
    if (grip && !grip->panels.empty()) {
        // The shown panel stands for its group. With tabPress off, movers() returns the whole
        // group.
        pressed = activePanel(*grip);
        tabPress = headerPress = false;
    } else if (Panel* own = ownHeaderAt(p)) {
        // The panel has first claim on its header. Only a press it declines can become a drag or a
        // header click.
        if (own->headerMouseDown(event)) return true;
        activate(own);
        pressed = own;
        headerPress = true;
        tabPress = false;
    } else {
        Panel* tab = nullptr;
        // The title of a lone panel is not a tab. tabRect gives one rectangle per panel, so the
        // indexes match.
        if (header && header->panels.size() >= 2) {
            const std::vector<Rect> rects = tabRect(*header);
            for (std::size_t i = 0; i < rects.size() && !tab; ++i) {
                if (rectContains(rects[i], p)) tab = header->panels[i];
            }
        }
        if (!tab) {
            if (!onPanelClicked) return header != nullptr;
            if (header) {
                // Null reports a press on a header that belongs to no tab.
                notify(onPanelClicked, nullptr);
                return true;
            }
            // Searched from the back, so of two overlapping visible panels the later in the list
            // is reported.
            const auto body = std::find_if(panels.rbegin(), panels.rend(),
                                           [p](const Panel* q) { return q->visible && rectContains(q->bounds, p); });
            if (body != panels.rend()) notify(onPanelClicked, *body);
            // The press on a body is reported but not taken.
            return false;
        }
        activate(tab);
        pressed = tab;
        tabPress = true;
        headerPress = false;
    }
    pressPoint = pointer = p;
    dragging = warned = false;
    return true;
}

void DockArea::dragDivider(Point p) {
    constexpr float kHalfGap = kSplitGap / 2;  // the pointer holds the middle of the gap
    constexpr float kMinSecond = kMinChild + kSplitGap;
    Node& s = *handleDrag->node;
    const auto i = static_cast<std::size_t>(handleDrag->index);
    const std::size_t n = s.children.size();
    // The stored index must still name a pair of children with a ratio each.
    if (i + 1 >= n || s.ratios.size() != n) return;
    const Rect& first = s.children[i]->rect;
    const Rect& second = s.children[i + 1]->rect;
    const float start = s.horizontal ? first.left : first.top;
    const float end = s.horizontal ? second.right : second.bottom;
    // Ratios share only what the gaps leave: three children in 612 px share 600.
    const float length = (s.horizontal ? s.rect.width() : s.rect.height()) - kSplitGap * static_cast<float>(n - 1);
    // A split smaller than its gaps has no share to give.
    if (!(length > 0)) return;
    // Not a clamp, because the two limits cross when the pair is too small for both minimums; the
    // outer min then favours the second child. With two children in 1006 px, pointer 403 gives pos
    // 400 and share 0.4, and pos stays between 120 and 880.
    const float pos = std::min(std::max((s.horizontal ? p.x : p.y) - kHalfGap, start + kMinChild), end - kMinSecond);
    const float share = (pos - start) / length;
    const float total = s.ratios[i] + s.ratios[i + 1];
    s.ratios[i] = std::clamp(share, 0.0f, total);
    // The pair keeps its sum, so the shares of the other children do not change.
    s.ratios[i + 1] = total - s.ratios[i];
    layout();
}

void DockArea::onMouseMove(const MouseEvent& event) {
    const Point p{event.x, event.y};
    hoverPoint = p;
    if (placing) {
        pointer = p;
        target = dropTargetAt(p, nullptr);
        return;
    }
    if (handleDrag) {
        dragDivider(p);
        return;
    }
    if (!pressed) {
        if (Panel* own = ownHeaderAt(p)) own->headerHover(p);
        return;
    }
    pointer = p;
    if (!dragging) {
        // Tested only until the drag starts; moving back to the press point afterwards does not
        // turn it into a click again.
        if (within(p, pressPoint, kDragThreshold)) return;
        // In a locked layout `dragging` stays false, so the release cannot drop anything. `warned`
        // limits the notice to one per press.
        if (!editable) {
            if (!warned) {
                warned = true;
                notify(onLocked);
            }
            return;
        }
        dragging = true;
    }
    target = dropTargetAt(p, pressed);
}

void DockArea::onMouseUp(const MouseEvent& event) {
    if (handleDrag) {
        handleDrag.reset();
        // The moves only lay the tree out again; the change is reported once, at the release.
        notify(onChanged);
    } else if (dragging && target.node) {
        // Must run before the state below is cleared, as it needs `pressed` and `target`.
        if (dock(pressed, target.node, target.side)) notify(onChanged);
    }
    // The distance counts even without a drag: in a locked layout a far release has `dragging`
    // false but is no click.
    const bool headerClick = headerPress && !dragging && within({event.x, event.y}, pressPoint, kDragThreshold);
    pressed = nullptr;
    dragging = warned = headerPress = false;
    target = {};
    // Called last, so the callback finds no press or drag in progress.
    if (headerClick) notify(onPanelClicked, nullptr);
}

void DockArea::onHover(bool inside) {
    if (!inside) hoverPoint = {-1, -1};
}

bool DockArea::onKey(const KeyEvent& event) {
    // Escape is consumed only during a placement; otherwise it is left unhandled.
    if (!placing || event.key != platform::Key::Escape) return false;
    placing = nullptr;
    target = {};
    return true;
}

}  // namespace oxle::ui
