// The dock area of the main window: a tree of splits whose leaves are tab
// groups of panels, with the operations that build and edit it, its layout,
// painting and hit testing, the saved JSON form of the tree, and its
// pointer side: divider dragging, moving groups and tabs to drop targets,
// click-to-place for panels not in the layout and the grip menu.
// Thread rule: UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/window.h"
#include "ui/geometry.h"
#include "ui/theme.h"
#include "ui/widget.h"

namespace oxle::ui {

// The gap between the children of a split, kept by the layout and by drags.
inline constexpr float kSplitGap = 6;

// The base of every panel the dock area places. The dock area sets its
// bounds and visibility and paints it through its group.
// Thread rule: UI thread only.
class Panel : public Widget {
public:
    // The card colour of the panel's group.
    virtual theme::Color background() const;
    virtual bool cardEdge() const { return true; }
    // True: the panel's bounds include the header band and it is painted
    // before the header.
    virtual bool contentUnderHeader() const { return false; }
    // A panel alone in its group may paint the whole header band and answer
    // true; the dock then draws no title and routes header input to it.
    virtual bool paintHeader(Painter&, const Rect&) { return false; }
    virtual bool headerMouseDown(const MouseEvent&) { return false; }
    virtual void headerHover(Point) {}
    // Room kept free at the right of the header; the grip moves left by it.
    virtual float headerRightInset() const { return 0; }

    bool ownHeader = false;  // written by the dock area on every paint
    std::string id;
    std::string title;
};

// Thread rule: UI thread only.
class DockArea : public Widget {
public:
    struct Node {
        bool split = false;
        bool horizontal = true;  // splits: children left to right; else top to bottom
        std::vector<std::unique_ptr<Node>> children;
        std::vector<float> ratios;
        std::vector<Panel*> panels;  // not owned
        std::int32_t active = 0;
        Node* parent = nullptr;
        Rect rect;
    };

    // The divider between child `index` and `index + 1` of a split.
    struct Handle {
        Node* node = nullptr;
        std::int32_t index = 0;
        Rect rect;
    };

    enum class Side : std::int32_t { Left = 0, Right = 1, Top = 2, Bottom = 3, Center = 4 };

    // Where a dragged or placed panel would go: a group, or the root for the
    // area's edges; no node for none.
    struct DropTarget {
        Node* node = nullptr;
        Side side = Side::Center;
        Rect rect;  // the highlight
    };

    // Adopts the panel as a child; it is not placed in the tree yet.
    Panel* addPanel(std::unique_ptr<Panel> panel);
    // The first panel with the id, or null.
    Panel* panel(std::string_view id) const;
    // A group of the panels with these ids in order; unknown ids are skipped
    // and `active` is clamped to the group.
    std::unique_ptr<Node> tabs(const std::vector<std::string>& ids, std::int32_t active) const;
    // A split over the nodes; shares are the weights over their sum, or equal
    // when the sum is not above 0.
    static std::unique_ptr<Node> split(bool horizontal, std::vector<std::pair<std::unique_ptr<Node>, float>> children);
    // Hides every panel, installs the tree and lays it out.
    void setLayout(std::unique_ptr<Node> tree);
    // The first group, depth first, holding the panel; null when unplaced.
    Node* groupOf(const Panel* panel) const;
    void activate(Panel* panel);
    bool addTab(Panel* panel, Panel* beside);
    bool removeTab(Panel* panel);
    void removeGroup(Panel* panel);
    void insertGroup(const std::vector<std::string>& ids, std::int32_t active, Panel* beside, Side side);

    // Starts click-to-place for a panel not in the layout; the dock area takes
    // the keyboard focus so that Escape cancels.
    void beginPlacing(Panel* panel, Point point);
    // The target for a point; `dragged` is null while placing.
    DropTarget dropTargetAt(Point p, const Panel* dragged) const;
    // The panels a drag of this panel moves.
    std::vector<Panel*> movers(const Panel* panel) const;
    // Moves the movers of a placed panel to the target; false when nothing
    // could move there.
    bool dock(Panel* panel, Node* target, Side side);
    // The grip's context menu, as a popup of the root.
    void openGripMenu(Node* group, Point point);
    // The drop highlight and the label card, drawn above all panels.
    void paintDragOverlay(Painter& painter);

    // The tree as compact JSON text with sorted keys; "{}" without a tree.
    std::string saveLayout() const;
    // Replaces the tree with the one the text describes; false, with nothing
    // changed, when the text is refused.
    bool loadLayout(std::string_view text);

    // Tab rectangles of a group, one per panel.
    std::vector<Rect> tabRect(const Node& group) const;
    // The grip of a group; empty when it has none.
    Rect gripRect(const Node& group) const;

    void layout() override;
    void paint(Painter& painter) override;
    Widget* hitTest(Point p) override;
    bool acceptsMouse() const override { return true; }
    platform::Cursor cursorAt(Point p) const override;
    bool onMouseDown(const MouseEvent& event) override;
    void onMouseMove(const MouseEvent& event) override;
    void onMouseUp(const MouseEvent& event) override;
    void onHover(bool inside) override;
    bool onKey(const KeyEvent& event) override;

    bool editable = true;
    std::function<void()> onLocked;
    std::function<void()> onChanged;
    std::function<void(const Panel*)> onPanelClicked;
    std::function<bool(const Panel*)> canClose;
    std::function<bool(const Panel*)> canStack;
    std::vector<Panel*> panels;
    std::unique_ptr<Node> root;
    std::vector<Handle> handles;

    // Pointer state.
    std::optional<Handle> handleDrag;  // the divider being dragged, copied at the press
    Panel* pressed = nullptr;          // whose grip, tab or header was pressed
    Point pressPoint;
    Point pointer;  // latest position during a drag or placement
    bool dragging = false;
    bool warned = false;  // onLocked already ran for this press
    DropTarget target;
    Panel* placing = nullptr;
    bool tabPress = false;
    bool headerPress = false;
    Point hoverPoint{-1, -1};  // last position over the area, for the grips

private:
    std::unique_ptr<Node> detach(Node* node);
    void insertBeside(std::unique_ptr<Node> node, Node* target, Side side);
    void removePage(Node* group, std::int32_t index);
    void hideAll();
    void layoutNode(Node& node, const Rect& r);
    void paintNode(Painter& painter, const Node& node);
    void paintGroup(Painter& painter, const Node& group);
    // The shown panel of a group; null for an empty one.
    static Panel* activePanel(const Node& group);
    // The 40 px band at the top of a group's rectangle.
    static Rect headerBand(const Rect& r);
    // The first group, depth first, whose rectangle or header band holds p.
    Node* groupAt(Point p) const;
    Node* headerGroupAt(Point p) const;
    // The group whose grip holds p, or null.
    Node* gripGroupAt(Point p) const;
    // The panel of a one-panel group that painted its own header under p.
    Panel* ownHeaderAt(Point p) const;
    const Handle* handleAt(Point p) const;
    bool isStackGroup(const Node& group) const;
    // The group being dragged, or null.
    const Node* draggedGroup() const;
    // A tab press in a stack group of two or more moves that tab alone.
    bool tabMovesAlone(const Node& group) const;
    void dragDivider(Point p);
    bool pressWhilePlacing(const MouseEvent& event);
};

}  // namespace oxle::ui
