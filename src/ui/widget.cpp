/*
 * Implements the tree side of widgets: ownership runs down through children_, and parent_ points
 * back up. Hover and focus are not stored here; the queries climb to the top widget and ask the
 * root attached there, so they are false in a detached tree.
 */
#include "ui/widget.h"

#include <algorithm>

#include "ui/painter.h"
#include "ui/root.h"

namespace oxle::ui {

Widget::~Widget() {
    while (!children_.empty()) {
        // The child leaves the list before it is destroyed, so code run by its destructor never
        // finds it among children_.
        std::unique_ptr<Widget> last = std::move(children_.back());
        children_.pop_back();
        last.reset();
    }
}

void Widget::paint(Painter& painter) { paintChildren(painter); }

Widget* Widget::hitTest(Point p) {
    if (!visible || !rectContains(bounds, p)) return nullptr;
    // Later children paint over earlier ones, so the reverse order finds the topmost hit.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        if (Widget* hit = (*it)->hitTest(p)) return hit;
    }
    return acceptsMouse() ? this : nullptr;
}

Widget* Widget::adopt(std::unique_ptr<Widget> child) {
    Widget* raw = child.get();
    if (!raw) return nullptr;
    raw->parent_ = this;
    children_.push_back(std::move(child));
    return raw;
}

std::unique_ptr<Widget> Widget::release(Widget* child) {
    const auto it = std::find_if(children_.begin(), children_.end(),
                                 [child](const std::unique_ptr<Widget>& c) { return c.get() == child; });
    if (!child || it == children_.end()) return nullptr;
    std::unique_ptr<Widget> owned = std::move(*it);
    children_.erase(it);
    owned->parent_ = nullptr;
    // The root is looked up from this widget, since the released child no longer has a parent to
    // climb.
    if (Root* r = root()) r->forget(owned.get());
    return owned;
}

Root* Widget::root() const {
    const Widget* top = this;
    while (top->parent_) top = top->parent_;
    return top->attachedRoot_;
}

void Widget::setBounds(const Rect& r) {
    bounds = r;
    layout();
}

void Widget::paintChildren(Painter& painter) {
    // Indexing with a fresh size check tolerates a child's paint appending siblings, which would
    // invalidate iterators.
    for (std::size_t i = 0; i < children_.size(); ++i) {
        if (children_[i]->visible) children_[i]->paint(painter);
    }
}

bool Widget::hovered() const {
    const Root* r = root();
    return r && r->hover() == this;
}

bool Widget::focused() const {
    const Root* r = root();
    return r && r->focus() == this;
}

void Widget::requestFocus() {
    Root* r = root();
    if (r && r->focus() != this) r->setFocus(this);
}

bool Widget::isWithin(const Widget* ancestor) const {
    for (const Widget* w = this; w; w = w->parent_) {
        if (w == ancestor) return true;
    }
    return false;
}

}  // namespace oxle::ui
