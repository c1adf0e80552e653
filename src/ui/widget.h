// The widget tree: the pointer and key records handed to widgets, and the
// Widget base with its virtual handlers, child ownership and hit testing.
// Thread rule: UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/event.h"
#include "platform/window.h"
#include "ui/geometry.h"

namespace oxle::ui {

class Painter;
class Root;

// Pointer input for the mouse handlers, in logical window points.
struct MouseEvent {
    float x = 0;
    float y = 0;
    std::int32_t button = 0;  // 1 left, 2 middle, 3 right; 0 for moves, wheel and pinch
    std::int32_t clicks = 1;
    std::uint32_t mods = 0;  // platform::kMod* bits
    float wheel = 0;         // the step for onWheel, or for onWheelX (horizontal amount negated)
    float pinch = 0;         // the scale for onPinch
    float dx = 0;            // raw scroll amounts of a wheel event
    float dy = 0;
};

struct KeyEvent {
    platform::Key key = platform::Key::NoKey;
    std::uint32_t mods = 0;
    bool repeat = false;  // always false for releases
};

// Left and top edges inside, right and bottom outside.
inline bool rectContains(const Rect& r, Point p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// A node of the tree. It owns its children; handlers return true when they
// consumed the input, otherwise the root offers it to the parent.
// Thread rule: UI thread only.
class Widget {
public:
    Widget() = default;
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;
    // Deletes the children, last first.
    virtual ~Widget();

    virtual void layout() {}
    virtual void paint(Painter& painter);
    // The deepest visible widget at p that accepts the mouse, children last
    // to first; null when none.
    virtual Widget* hitTest(Point p);
    virtual bool acceptsMouse() const { return false; }
    virtual platform::Cursor cursorAt(Point) const { return platform::Cursor::Arrow; }
    virtual bool onMouseDown(const MouseEvent&) { return false; }
    virtual void onMouseMove(const MouseEvent&) {}
    virtual void onMouseUp(const MouseEvent&) {}
    virtual bool onWheel(const MouseEvent&) { return false; }
    virtual bool onWheelX(const MouseEvent&) { return false; }
    virtual bool onPinch(const MouseEvent&) { return false; }
    virtual void onHover(bool) {}
    virtual void onPointerOutside(Point) {}
    virtual bool onKey(const KeyEvent&) { return false; }
    virtual bool onKeyUp(const KeyEvent&) { return false; }
    virtual bool onText(const std::string&) { return false; }
    virtual void onFocus(bool) {}

    // Takes ownership of the child and appends it; returns it.
    Widget* adopt(std::unique_ptr<Widget> child);
    template <typename T, typename... Args>
    T* add(Args&&... args) {
        auto child = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = child.get();
        adopt(std::move(child));
        return raw;
    }
    // Hands the child back to the caller; null when it is not a child of this
    // widget. An attached tree's root forgets the child's subtree.
    std::unique_ptr<Widget> release(Widget* child);
    // The widget owning this one; null at the top of a tree.
    Widget* parent() const { return parent_; }
    // First painted first; hit testing goes from the last.
    const std::vector<std::unique_ptr<Widget>>& children() const { return children_; }
    // The root holding this tree, or null.
    Root* root() const;
    void setBounds(const Rect& r);
    void paintChildren(Painter& painter);
    bool hovered() const;
    bool focused() const;
    void requestFocus();
    // This widget is `ancestor` or lies inside it.
    bool isWithin(const Widget* ancestor) const;

    Rect bounds;
    bool visible = true;

private:
    friend class Root;

    Root* attachedRoot_ = nullptr;  // set only on a root's content and popups
    Widget* parent_ = nullptr;
    std::vector<std::unique_ptr<Widget>> children_;
};

}  // namespace oxle::ui
