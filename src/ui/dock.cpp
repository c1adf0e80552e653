#include "ui/dock.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "ui/painter.h"
#include "ui/root.h"
#include "ui/text_layout.h"

namespace oxle::ui {
namespace {

constexpr float kGroupHeader = 40;  // the header band of a group
constexpr float kHeaderLine = 1;    // the line under it
constexpr float kHandleOverhang = 1;
constexpr float kGroupCardRadius = 14;
constexpr float kRootShare = 0.28f;  // a group docked beside the whole tree

using Node = DockArea::Node;

std::size_t indexInParent(const Node& node) {
    const auto& siblings = node.parent->children;
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == &node) return i;
    }
    return siblings.size();
}

// Natural tab widths of a group and their sum.
std::vector<float> tabWidths(const Node& group, float* sum) {
    constexpr float kTabPadding = 20;
    std::vector<float> widths;
    *sum = 0;
    for (const Panel* p : group.panels) {
        widths.push_back(measureText(p->title, Font::BodyMedium) + kTabPadding);
        *sum += widths.back();
    }
    return widths;
}

// The tabs do not fit beside the grip.
constexpr float kTabsAndGrip = 56;

// The first group, depth first, that passes the test.
template <typename Test>
Node* firstGroup(Node* node, const Test& test) {
    if (!node) return nullptr;
    if (!node->split) return test(*node) ? node : nullptr;
    for (auto& child : node->children) {
        if (Node* found = firstGroup(child.get(), test)) return found;
    }
    return nullptr;
}

}  // namespace

Panel* DockArea::activePanel(const Node& group) {
    if (group.panels.empty()) return nullptr;
    const auto i = std::clamp<std::int32_t>(group.active, 0, static_cast<std::int32_t>(group.panels.size()) - 1);
    return group.panels[static_cast<std::size_t>(i)];
}

Rect DockArea::headerBand(const Rect& r) { return {r.left, r.top, r.right, r.top + kGroupHeader}; }

theme::Color Panel::background() const { return theme::colors().panel; }

Panel* DockArea::addPanel(std::unique_ptr<Panel> panel) {
    if (!panel) return nullptr;
    Panel* raw = panel.get();
    raw->visible = false;
    adopt(std::move(panel));
    panels.push_back(raw);
    return raw;
}

Panel* DockArea::panel(std::string_view id) const {
    for (Panel* p : panels) {
        if (p->id == id) return p;
    }
    return nullptr;
}

std::unique_ptr<DockArea::Node> DockArea::tabs(const std::vector<std::string>& ids, std::int32_t active) const {
    auto group = std::make_unique<Node>();
    for (const std::string& id : ids) {
        if (Panel* p = panel(id)) group->panels.push_back(p);
    }
    const auto last = static_cast<std::int32_t>(group->panels.size()) - 1;
    group->active = last < 0 ? 0 : std::clamp(active, 0, last);
    return group;
}

std::unique_ptr<DockArea::Node> DockArea::split(bool horizontal,
                                                std::vector<std::pair<std::unique_ptr<Node>, float>> children) {
    auto node = std::make_unique<Node>();
    node->split = true;
    node->horizontal = horizontal;
    float sum = 0;
    for (const auto& child : children) sum += child.second;
    for (auto& child : children) {
        child.first->parent = node.get();
        node->ratios.push_back(sum > 0 ? child.second / sum : 1.0f / static_cast<float>(children.size()));
        node->children.push_back(std::move(child.first));
    }
    return node;
}

void DockArea::hideAll() {
    for (Panel* p : panels) p->visible = false;
}

void DockArea::setLayout(std::unique_ptr<Node> tree) {
    hideAll();
    handleDrag.reset();
    target = {};
    root = std::move(tree);
    if (root) root->parent = nullptr;
    layout();
}

DockArea::Node* DockArea::groupOf(const Panel* p) const {
    return firstGroup(root.get(),
                      [p](const Node& g) { return std::find(g.panels.begin(), g.panels.end(), p) != g.panels.end(); });
}

void DockArea::activate(Panel* p) {
    Node* group = groupOf(p);
    if (!group) return;
    group->active =
        static_cast<std::int32_t>(std::find(group->panels.begin(), group->panels.end(), p) - group->panels.begin());
    layout();
}

bool DockArea::addTab(Panel* p, Panel* beside) {
    Node* group = groupOf(beside);
    if (!p || !group || groupOf(p)) return false;
    group->panels.push_back(p);
    group->active = static_cast<std::int32_t>(group->panels.size()) - 1;
    layout();
    return true;
}

bool DockArea::removeTab(Panel* p) {
    Node* group = groupOf(p);
    if (!group) return false;
    if (group->panels.size() == 1) {
        if (group == root.get()) return false;
        removeGroup(p);
        return true;
    }
    const auto index =
        static_cast<std::int32_t>(std::find(group->panels.begin(), group->panels.end(), p) - group->panels.begin());
    group->panels.erase(group->panels.begin() + index);
    if (group->active >= index && group->active > 0) --group->active;
    p->visible = false;
    layout();
    return true;
}

void DockArea::removeGroup(Panel* p) {
    Node* group = groupOf(p);
    if (!group || group == root.get()) return;
    const std::unique_ptr<Node> gone = detach(group);
    for (Panel* q : gone->panels) q->visible = false;
    layout();
}

void DockArea::insertGroup(const std::vector<std::string>& ids, std::int32_t active, Panel* beside, Side side) {
    std::unique_ptr<Node> group = tabs(ids, active);
    if (group->panels.empty()) return;
    for (const Panel* p : group->panels) {
        if (groupOf(p)) return;
    }
    if (!root) {
        root = std::move(group);
        root->parent = nullptr;
    } else {
        Node* target = beside ? groupOf(beside) : nullptr;
        insertBeside(std::move(group), target ? target : root.get(), side);
    }
    layout();
}

std::unique_ptr<DockArea::Node> DockArea::detach(Node* node) {
    // Nodes may go away: nothing may keep pointing into the tree.
    handleDrag.reset();
    target = {};
    if (node == root.get()) return std::move(root);
    Node* parent = node->parent;
    const std::size_t k = indexInParent(*node);
    std::unique_ptr<Node> taken = std::move(parent->children[k]);
    const float share = parent->ratios[k];
    parent->children.erase(parent->children.begin() + static_cast<std::ptrdiff_t>(k));
    parent->ratios.erase(parent->ratios.begin() + static_cast<std::ptrdiff_t>(k));
    taken->parent = nullptr;
    if (!parent->ratios.empty()) parent->ratios[std::min(k, parent->ratios.size() - 1)] += share;
    if (parent->children.size() == 1) {
        std::unique_ptr<Node> only = std::move(parent->children[0]);
        Node* grand = parent->parent;
        only->parent = grand;
        // Replacing the slot deletes the parent.
        if (!grand) {
            root = std::move(only);
        } else {
            grand->children[indexInParent(*parent)] = std::move(only);
        }
    }
    return taken;
}

void DockArea::insertBeside(std::unique_ptr<Node> node, Node* target, Side side) {
    if (side == Side::Center && !target->split) {
        // Into the group as tabs.
        for (Panel* p : node->panels) target->panels.push_back(p);
        target->active = static_cast<std::int32_t>(target->panels.size() - node->panels.size()) + node->active;
        return;
    }
    const bool sideBySide = side == Side::Left || side == Side::Right;
    const bool after = side == Side::Right || side == Side::Bottom;
    Node* parent = target->parent;
    if (parent && parent->horizontal == sideBySide) {
        const std::size_t k = indexInParent(*target);
        const float half = parent->ratios[k] / 2;
        parent->ratios[k] = half;
        const std::size_t at = after ? k + 1 : k;
        node->parent = parent;
        parent->children.insert(parent->children.begin() + static_cast<std::ptrdiff_t>(at), std::move(node));
        parent->ratios.insert(parent->ratios.begin() + static_cast<std::ptrdiff_t>(at), half);
        return;
    }
    const float share = parent ? 0.5f : kRootShare;
    std::unique_ptr<Node>& slot = parent ? parent->children[indexInParent(*target)] : root;
    std::unique_ptr<Node> old = std::move(slot);
    auto made = std::make_unique<Node>();
    made->split = true;
    made->horizontal = sideBySide;
    made->parent = parent;
    old->parent = made.get();
    node->parent = made.get();
    if (after) {
        made->children.push_back(std::move(old));
        made->children.push_back(std::move(node));
        made->ratios = {1 - share, share};
    } else {
        made->children.push_back(std::move(node));
        made->children.push_back(std::move(old));
        made->ratios = {share, 1 - share};
    }
    slot = std::move(made);
}

void DockArea::removePage(Node* group, std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= group->panels.size()) return;
    if (group->panels.size() == 1) {
        removeGroup(group->panels[0]);
        return;
    }
    Panel* gone = group->panels[static_cast<std::size_t>(index)];
    gone->visible = false;
    group->panels.erase(group->panels.begin() + index);
    if (index < group->active) --group->active;
    group->active = std::clamp(group->active, 0, static_cast<std::int32_t>(group->panels.size()) - 1);
    layout();
}

void DockArea::layout() {
    handles.clear();
    if (root) layoutNode(*root, bounds);
}

void DockArea::layoutNode(Node& node, const Rect& r) {
    node.rect = r;
    if (!node.split) {
        const Panel* shown = activePanel(node);
        for (Panel* p : node.panels) {
            p->visible = p == shown;
            if (p != shown) continue;
            p->setBounds(p->contentUnderHeader() ? r
                                                 : Rect{r.left, r.top + kGroupHeader + kHeaderLine, r.right, r.bottom});
        }
        return;
    }
    const std::size_t n = node.children.size();
    if (n == 0) return;
    const float length = node.horizontal ? r.width() : r.height();
    const float available = length - kSplitGap * static_cast<float>(n - 1);
    float start = node.horizontal ? r.left : r.top;
    const float farEdge = node.horizontal ? r.right : r.bottom;
    for (std::size_t i = 0; i < n; ++i) {
        const bool last = i + 1 == n;
        const float ratio = i < node.ratios.size() ? node.ratios[i] : 0;
        const float end = last ? farEdge : start + std::round(available * ratio);
        layoutNode(*node.children[i],
                   node.horizontal ? Rect{start, r.top, end, r.bottom} : Rect{r.left, start, r.right, end});
        if (last) break;
        const Rect handle = node.horizontal
                                ? Rect{end - kHandleOverhang, r.top, end + kSplitGap + kHandleOverhang, r.bottom}
                                : Rect{r.left, end - kHandleOverhang, r.right, end + kSplitGap + kHandleOverhang};
        handles.push_back({&node, static_cast<std::int32_t>(i), handle});
        start = end + kSplitGap;
    }
}

std::vector<Rect> DockArea::tabRect(const Node& group) const {
    constexpr float kGripReserve = 30;
    constexpr float kStripInset = 13;
    float sum = 0;
    const std::vector<float> widths = tabWidths(group, &sum);
    const Rect& r = group.rect;
    const bool roomForGrip = group.panels.size() <= 1 || sum + kTabsAndGrip <= r.width();
    const float reserve = editable && roomForGrip ? kGripReserve : 0;
    const float available = std::max(r.width() - 26 - reserve, 1.0f);
    const float scale = sum > available ? available / sum : 1;
    std::vector<Rect> rects;
    float before = 0;
    for (const float w : widths) {
        const float x = r.left + kStripInset + scale * before;
        rects.push_back({x, r.top + 10, x + scale * w, r.top + 34});
        before += w;
    }
    return rects;
}

Rect DockArea::gripRect(const Node& group) const {
    if (!editable || group.split) return {};
    if (group.panels.size() >= 2) {
        float sum = 0;
        tabWidths(group, &sum);
        if (sum + kTabsAndGrip > group.rect.width()) return {};
    }
    const Panel* shown = activePanel(group);
    const float inset = shown ? shown->headerRightInset() : 0;
    const Rect& r = group.rect;
    return {r.right - 32 - inset, r.top + 10, r.right - 10 - inset, r.top + 34};
}

void DockArea::paint(Painter& painter) {
    if (root) paintNode(painter, *root);
}

void DockArea::paintNode(Painter& painter, const Node& node) {
    if (!node.split) {
        paintGroup(painter, node);
        return;
    }
    for (const auto& child : node.children) paintNode(painter, *child);
}

void DockArea::paintGroup(Painter& painter, const Node& group) {
    const theme::Colors& c = theme::colors();
    const Rect& r = group.rect;
    Panel* shown = activePanel(group);
    const bool dragged = draggedGroup() == &group;
    const auto paintShown = [&] {
        painter.save();
        painter.clipRRect(r, kGroupCardRadius);
        painter.clipRect(shown->bounds);
        shown->paint(painter);
        painter.restore();
    };
    if (!shown) {
        painter.card(r, kGroupCardRadius, c.panel, true);
        return;
    }
    painter.card(r, kGroupCardRadius, shown->background(), shown->cardEdge());
    const bool shownFirst = shown->contentUnderHeader();
    if (shownFirst) {
        paintShown();
        if (shown->cardEdge() && (c.outline >> 24) != 0) painter.strokeRRect(r, kGroupCardRadius, c.outline, 1);
    }
    if (group.panels.size() >= 2) {
        constexpr float kTabTextInset = 8;
        for (Panel* p : group.panels) p->ownHeader = false;
        const std::vector<Rect> tabs = tabRect(group);
        painter.fillRRect({tabs.front().left - 3, tabs.front().top - 3, tabs.back().right + 3, tabs.back().bottom + 3},
                          10, c.raised);
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            const bool isActive = group.panels[i] == shown;
            if (isActive) painter.fillRRect(tabs[i], 8, c.control);
            const Font role = isActive ? Font::BodyMedium : Font::Body;
            const theme::Color color = dragged ? c.textDisabled : isActive ? c.text : c.text2;
            painter.text(painter.elide(group.panels[i]->title, role, tabs[i].width() - kTabTextInset), tabs[i], role,
                         color, Align::Center);
        }
    } else {
        shown->ownHeader = shown->paintHeader(painter, headerBand(r));
        if (!shown->ownHeader) {
            painter.text(shown->title, {r.left + 16, r.top, r.right - 12, r.top + kGroupHeader}, Font::BodyMedium,
                         dragged ? c.textDisabled : c.text, Align::Left);
        }
    }
    if (!shownFirst) paintShown();

    const Rect grip = gripRect(group);
    if (grip.isEmpty() || !(dragged || rectContains(headerBand(r), hoverPoint))) return;
    const bool strong = dragged || rectContains(grip, hoverPoint);
    if (strong) painter.fillRRect(grip, 8, c.control);
    const float cx = grip.centerX() - 2.5f, cy = grip.centerY() - 5;
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 3; ++b) {
            painter.circle({cx + 5.0f * static_cast<float>(a), cy + 5.0f * static_cast<float>(b)}, 1.3f,
                           strong ? c.text : c.text3);
        }
    }
}

DockArea::Node* DockArea::groupAt(Point p) const {
    return firstGroup(root.get(), [p](const Node& g) { return rectContains(g.rect, p); });
}

DockArea::Node* DockArea::headerGroupAt(Point p) const {
    return firstGroup(root.get(), [p](const Node& g) { return rectContains(headerBand(g.rect), p); });
}

DockArea::Node* DockArea::gripGroupAt(Point p) const {
    Node* group = headerGroupAt(p);
    return group && rectContains(gripRect(*group), p) ? group : nullptr;
}

Panel* DockArea::ownHeaderAt(Point p) const {
    const Node* group = headerGroupAt(p);
    if (!group || group->panels.size() != 1 || !group->panels[0]->ownHeader) return nullptr;
    return group->panels[0];
}

bool DockArea::isStackGroup(const Node& group) const {
    if (group.split || group.panels.empty() || !canStack) return false;
    return std::all_of(group.panels.begin(), group.panels.end(), [this](const Panel* p) { return canStack(p); });
}

const DockArea::Node* DockArea::draggedGroup() const { return dragging ? groupOf(pressed) : nullptr; }

const DockArea::Handle* DockArea::handleAt(Point p) const {
    for (const Handle& h : handles) {
        if (rectContains(h.rect, p)) return &h;
    }
    return nullptr;
}

Widget* DockArea::hitTest(Point p) {
    if (!visible || !rectContains(bounds, p)) return nullptr;
    if (placing || handleAt(p) || headerGroupAt(p)) return this;
    for (Panel* panel : panels) {
        if (!panel->visible) continue;
        if (Widget* hit = panel->hitTest(p)) return hit;
    }
    return nullptr;
}

platform::Cursor DockArea::cursorAt(Point p) const {
    const auto resize = [](const Handle& h) {
        return h.node->horizontal ? platform::Cursor::ResizeHorizontal : platform::Cursor::ResizeVertical;
    };
    if (handleDrag) return resize(*handleDrag);
    if (const Handle* h = handleAt(p)) return resize(*h);
    if (dragging || placing || gripGroupAt(p)) return platform::Cursor::Move;
    return platform::Cursor::Arrow;
}

}  // namespace oxle::ui
