/*
 * Routes platform events into a tree of widgets and paints that tree. Pointer events first refresh
 * the hover widget, by a hit test on the top popup or else the content, and then climb from it
 * through its parents; a held press goes to the capture widget instead. Hover, capture and focus
 * are bare pointers, so whatever takes widgets out must clear them and raise the generation count,
 * which the walks compare after each handler. Closed popups stay alive until a paint ends, because
 * their own handlers may still be running.
 */
#include "ui/root.h"

#include <algorithm>
#include <cmath>

#include "ui/painter.h"
#include "ui/theme.h"

namespace oxle::ui {
namespace {

// Offers input to `start` and its ancestors until one takes it. A handler
// that removed widgets from the tree ends the walk as consumed: the parent
// pointer read after it could belong to a deleted widget.
template <typename Handler>
bool bubble(const Root& root, Widget* start, Handler handler) {
    for (Widget* w = start; w;) {
        const std::uint64_t generation = root.generation();
        if (handler(*w)) return true;
        if (root.generation() != generation) return true;
        w = w->parent();
    }
    return false;
}

MouseEvent pointerEvent(const platform::Event& event) {
    MouseEvent m;
    m.x = event.x;
    m.y = event.y;
    m.mods = event.mods;
    return m;
}

}  // namespace

Root::~Root() {
    // Cleared before anything is deleted: a destructor that calls back into closePopup or forget
    // would otherwise have clearInside follow a pointer to a dead widget.
    hover_ = capture_ = focus_ = nullptr;
    // A widget's destructor may close or open popups; keep going until both
    // lists stay empty.
    while (!closedPopups_.empty() || !popups_.empty()) {
        while (!closedPopups_.empty()) {
            // Taken out of the list before it is destroyed, so a destructor that adds to the same
            // list finds it in a settled state.
            std::unique_ptr<Widget> last = std::move(closedPopups_.back());
            closedPopups_.pop_back();
            last.reset();
        }
        if (!popups_.empty()) {
            std::unique_ptr<Widget> last = std::move(popups_.back().widget);
            popups_.pop_back();
            last.reset();
        }
    }
    overlay = nullptr;
    std::unique_ptr<Widget> old = std::move(content_);
    if (old) old->attachedRoot_ = nullptr;
    old.reset();
    shortcutHandler = nullptr;
}

void Root::setContent(std::unique_ptr<Widget> widget) {
    // The new content is in place and the three pointers are null before the old tree is deleted,
    // so its destructors see a consistent root. No onHover or onFocus call tells the old widgets
    // that they lost their roles.
    std::unique_ptr<Widget> old = std::move(content_);
    content_ = std::move(widget);
    hover_ = capture_ = focus_ = nullptr;
    if (content_) content_->attachedRoot_ = this;
    if (old) old->attachedRoot_ = nullptr;
    old.reset();
}

void Root::setSize(float w, float h) {
    width_ = w;
    height_ = h;
    // With a minimum width of 400, a window 300 wide still lays the content out at 400. Popups
    // keep the bounds they have.
    if (content_) content_->setBounds({0, 0, std::max(w, minimumSize_.width), std::max(h, minimumSize_.height)});
}

void Root::setMinimumSize(Size size) {
    minimumSize_ = {std::max(size.width, 0.0f), std::max(size.height, 0.0f)};
    setSize(width_, height_);
}

void Root::setFocus(Widget* widget) {
    if (widget == focus_) return;
    // The old widget hears of the loss with the focus already gone, so a new
    // focus it asks for is kept.
    if (Widget* old = focus_) {
        focus_ = nullptr;
        old->onFocus(false);
    }
    focus_ = widget;
    if (widget) widget->onFocus(true);
}

void Root::openPopup(std::unique_ptr<Widget> widget, bool modal) {
    if (!widget) return;
    Widget* raw = widget.get();
    // Attached before layout, so the widget can already reach the root while it lays itself out.
    raw->attachedRoot_ = this;
    popups_.push_back({std::move(widget), modal});
    raw->layout();
}

void Root::closePopup(Widget* widget) {
    if (popups_.empty()) return;
    auto it = popups_.end() - 1;
    if (widget) {
        it =
            std::find_if(popups_.begin(), popups_.end(), [widget](const Popup& p) { return p.widget.get() == widget; });
        // A widget that is not on the stack, such as one closed a moment ago, is ignored, so
        // closing twice does no harm.
        if (it == popups_.end()) return;
    }
    std::unique_ptr<Widget> owned = std::move(it->widget);
    popups_.erase(it);
    ++generation_;
    // The popup still lives, but later input must not reach it. A focus inside it is dropped
    // without an onFocus call.
    clearInside(owned.get());
    closedPopups_.push_back(std::move(owned));
}

// Call this while the subtree still exists: clearInside asks the stored widgets whether they lie
// within it.
void Root::forget(Widget* widget) {
    ++generation_;
    clearInside(widget);
}

void Root::clearInside(const Widget* widget) {
    if (!widget) return;
    if (hover_ && hover_->isWithin(widget)) hover_ = nullptr;
    if (capture_ && capture_->isWithin(widget)) capture_ = nullptr;
    if (focus_ && focus_->isWithin(widget)) focus_ = nullptr;
}

// With a popup open only the topmost one is hit-tested, modal or not, so neither the content nor a
// lower popup can be hovered.
Widget* Root::hoverTarget() const { return popups_.empty() ? content_.get() : popups_.back().widget.get(); }

void Root::updateHover(Point p) {
    Widget* target = hoverTarget();
    Widget* hit = target ? target->hitTest(p) : nullptr;
    if (hit != hover_) {
        if (Widget* old = hover_) {
            const std::uint64_t before = generation_;
            old->onHover(false);
            // The leaving widget's handler may have removed the widget found above, so the hit
            // test is repeated before that pointer is used.
            if (generation_ != before) {
                target = hoverTarget();
                hit = target ? target->hitTest(p) : nullptr;
            }
        }
        hover_ = hit;
        if (hit) hit->onHover(true);
    }
    // Reads hover_ rather than the local hit, since onHover(true) may have closed its own popup
    // and so cleared it.
    if (platformWindow) platform::setCursor(hover_ ? hover_->cursorAt(p) : platform::Cursor::Arrow);
}

bool Root::dispatch(const platform::Event& event) {
    if (!content_) return false;
    using platform::EventKind;
    switch (event.kind) {
        case EventKind::KeyDown: return keyDown(event);
        case EventKind::KeyUp: return keyUp(event);
        case EventKind::Text: return focus_ ? focus_->onText(event.text) : false;
        case EventKind::MouseDown: return mouseDown(event);
        case EventKind::MouseMove: return mouseMove(event);
        case EventKind::MouseUp: return mouseUp(event);
        case EventKind::Wheel: return wheel(event);
        case EventKind::Pinch: return pinch(event);
        case EventKind::Quit:
        case EventKind::Resize:
        case EventKind::FileDrop:
        case EventKind::DialogResult:
        case EventKind::FocusGained: return false;
    }
    return false;
}

// Without popups a key goes up from the focus widget, then up from the hover widget, then to the
// shortcut handler. With a popup open, the focus widget still comes first, even when it lies in
// the content below, then the top popup; every key counts as consumed, so shortcuts stay silent.
bool Root::keyDown(const platform::Event& event) {
    const KeyEvent key{event.key, event.mods, event.repeat};
    const auto onKey = [&key](Widget& w) { return w.onKey(key); };
    if (popups_.empty()) {
        if (focus_ && bubble(*this, focus_, onKey)) return true;
        if (hover_ && bubble(*this, hover_, onKey)) return true;
        if (shortcutHandler) {
            // Runs a copy, so the handler may replace or clear shortcutHandler while it is being
            // called.
            const auto handler = shortcutHandler;
            return handler(key);
        }
        return false;
    }
    bool consumed = focus_ && bubble(*this, focus_, onKey);
    if (!consumed && !popups_.empty()) consumed = popups_.back().widget->onKey(key);
    if (!consumed && key.key == platform::Key::Escape) closePopup(nullptr);
    return true;
}

bool Root::keyUp(const platform::Event& event) {
    if (!popups_.empty()) return false;
    const KeyEvent key{event.key, event.mods, false};
    const auto onKeyUp = [&key](Widget& w) { return w.onKeyUp(key); };
    if (focus_ && bubble(*this, focus_, onKeyUp)) return true;
    return hover_ && bubble(*this, hover_, onKeyUp);
}

bool Root::mouseDown(const platform::Event& event) {
    lastMouse_ = {event.x, event.y};
    updateHover(lastMouse_);
    MouseEvent m = pointerEvent(event);
    m.button = event.button;
    m.clicks = event.clicks;
    // A press outside the top popup closes it unless it is modal. Either way the press is
    // swallowed, so dismissing a menu does not also press what lies under it.
    if (!popups_.empty() && !hover_) {
        if (!popups_.back().modal) closePopup(nullptr);
        return true;
    }
    // A press anywhere but on the focus widget itself, even on its child,
    // takes the focus away.
    if (focus_ && focus_ != hover_) {
        Widget* old = focus_;
        focus_ = nullptr;
        old->onFocus(false);
    }
    Widget* hit = hover_;  // read again: the focus handler may have changed the tree
    if (!hit) return false;
    const std::uint64_t before = generation_;
    for (Widget* w = hit; w;) {
        // Set before the call, not after: if the handler closes the popup it sits in, clearInside
        // can then drop the capture. Setting it afterwards would leave it on a closed widget.
        capture_ = w;
        if (w->onMouseDown(m)) return true;
        capture_ = nullptr;
        if (generation_ != before) return true;
        w = w->parent();
    }
    return false;
}

bool Root::mouseMove(const platform::Event& event) {
    lastMouse_ = {event.x, event.y};
    const MouseEvent m = pointerEvent(event);
    // While a press is held, moves go to the widget that took it, even outside its bounds, and the
    // hover stays frozen until mouseUp refreshes it.
    if (capture_) {
        capture_->onMouseMove(m);
        if (platformWindow) platform::setCursor(capture_ ? capture_->cursorAt(lastMouse_) : platform::Cursor::Arrow);
        return true;
    }
    updateHover(lastMouse_);
    if (hover_) {
        hover_->onMouseMove(m);
        return true;
    }
    if (!popups_.empty()) popups_.back().widget->onPointerOutside(lastMouse_);
    return false;
}

bool Root::mouseUp(const platform::Event& event) {
    lastMouse_ = {event.x, event.y};
    MouseEvent m = pointerEvent(event);
    m.button = event.button;
    m.clicks = event.clicks;
    if (!capture_) return false;
    Widget* target = capture_;
    // Released first, and target is not used after its handler, which may delete it.
    capture_ = nullptr;
    target->onMouseUp(m);
    updateHover(lastMouse_);
    return true;
}

bool Root::wheel(const platform::Event& event) {
    lastMouse_ = {event.x, event.y};
    updateHover(lastMouse_);
    if (!hover_) return false;
    MouseEvent m = pointerEvent(event);
    m.dx = event.wheelX;
    m.dy = event.wheelY;
    // One event goes to one axis, the larger, with ties going to vertical: wheelX 3 and wheelY 1
    // calls onWheelX with wheel -3. Both raw values still travel in dx and dy.
    if (std::fabs(event.wheelX) > std::fabs(event.wheelY)) {
        m.wheel = -event.wheelX;
        return bubble(*this, hover_, [&m](Widget& w) { return w.onWheelX(m); });
    }
    m.wheel = event.wheelY;
    return bubble(*this, hover_, [&m](Widget& w) { return w.onWheel(m); });
}

bool Root::pinch(const platform::Event& event) {
    lastMouse_ = {event.x, event.y};
    updateHover(lastMouse_);
    if (!hover_) return false;
    MouseEvent m = pointerEvent(event);
    m.pinch = event.pinchScale;
    return bubble(*this, hover_, [&m](Widget& w) { return w.onPinch(m); });
}

void Root::paint(cairo_t* canvas, float scale) {
    if (!canvas) return;
    Painter painter{canvas};
    paint(painter, scale);
}

void Root::paint(Painter& painter, float scale) {
    if (!content_) return;
    painter.save();
    painter.scale(scale, scale);
    content_->paint(painter);
    if (overlay) overlay(painter);
    for (std::size_t i = 0; i < popups_.size(); ++i) {
        // The scrim is drawn just before its own popup, so it dims the content, the overlay and
        // the popups below it, but not the popup itself.
        if (popups_[i].modal) painter.fillRect({0, 0, width_, height_}, theme::colors().scrim);
        popups_[i].widget->paint(painter);
    }
    painter.restore();
    // Taken out first: a destructor that opens or closes a popup must not
    // disturb this loop; what it closes waits for the next frame.
    std::vector<std::unique_ptr<Widget>> closed = std::move(closedPopups_);
    closedPopups_.clear();
    while (!closed.empty()) {
        std::unique_ptr<Widget> last = std::move(closed.back());
        closed.pop_back();
        last.reset();
    }
}

}  // namespace oxle::ui
