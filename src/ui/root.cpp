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
        const std::uint64_t generation = root.generation;
        if (handler(*w)) return true;
        if (root.generation != generation) return true;
        w = w->parent;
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
    hover = capture = focus = nullptr;
    // A widget's destructor may close or open popups; keep going until both
    // lists stay empty.
    while (!closedPopups.empty() || !popups.empty()) {
        while (!closedPopups.empty()) {
            std::unique_ptr<Widget> last = std::move(closedPopups.back());
            closedPopups.pop_back();
            last.reset();
        }
        if (!popups.empty()) {
            std::unique_ptr<Widget> last = std::move(popups.back().widget);
            popups.pop_back();
            last.reset();
        }
    }
    overlay = nullptr;
    std::unique_ptr<Widget> old = std::move(content);
    if (old) old->attachedRoot = nullptr;
    old.reset();
    shortcutHandler = nullptr;
}

void Root::setContent(std::unique_ptr<Widget> widget) {
    std::unique_ptr<Widget> old = std::move(content);
    content = std::move(widget);
    hover = capture = focus = nullptr;
    if (content) content->attachedRoot = this;
    if (old) old->attachedRoot = nullptr;
    old.reset();
}

void Root::setSize(float w, float h) {
    width = w;
    height = h;
    if (content) content->setBounds({0, 0, w, h});
}

void Root::setFocus(Widget* widget) {
    if (widget == focus) return;
    // The old widget hears of the loss with the focus already gone, so a new
    // focus it asks for is kept.
    if (Widget* old = focus) {
        focus = nullptr;
        old->onFocus(false);
    }
    focus = widget;
    if (widget) widget->onFocus(true);
}

void Root::openPopup(std::unique_ptr<Widget> widget, bool modal) {
    if (!widget) return;
    Widget* raw = widget.get();
    raw->attachedRoot = this;
    popups.push_back({std::move(widget), modal});
    raw->layout();
}

void Root::closePopup(Widget* widget) {
    if (popups.empty()) return;
    auto it = popups.end() - 1;
    if (widget) {
        it = std::find_if(popups.begin(), popups.end(), [widget](const Popup& p) { return p.widget.get() == widget; });
        if (it == popups.end()) return;
    }
    std::unique_ptr<Widget> owned = std::move(it->widget);
    popups.erase(it);
    ++generation;
    clearInside(owned.get());
    closedPopups.push_back(std::move(owned));
}

void Root::forget(Widget* widget) {
    ++generation;
    clearInside(widget);
}

void Root::clearInside(const Widget* widget) {
    if (!widget) return;
    if (hover && hover->isWithin(widget)) hover = nullptr;
    if (capture && capture->isWithin(widget)) capture = nullptr;
    if (focus && focus->isWithin(widget)) focus = nullptr;
}

Widget* Root::hoverTarget() const { return popups.empty() ? content.get() : popups.back().widget.get(); }

void Root::updateHover(Point p) {
    Widget* target = hoverTarget();
    Widget* hit = target ? target->hitTest(p) : nullptr;
    if (hit != hover) {
        if (Widget* old = hover) {
            const std::uint64_t before = generation;
            old->onHover(false);
            if (generation != before) {
                target = hoverTarget();
                hit = target ? target->hitTest(p) : nullptr;
            }
        }
        hover = hit;
        if (hit) hit->onHover(true);
    }
    if (platformWindow) platform::setCursor(hover ? hover->cursorAt(p) : platform::Cursor::Arrow);
}

bool Root::dispatch(const platform::Event& event) {
    if (!content) return false;
    using platform::EventKind;
    switch (event.kind) {
        case EventKind::KeyDown: return keyDown(event);
        case EventKind::KeyUp: return keyUp(event);
        case EventKind::Text: return focus ? focus->onText(event.text) : false;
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

bool Root::keyDown(const platform::Event& event) {
    const KeyEvent key{event.key, event.mods, event.repeat};
    const auto onKey = [&key](Widget& w) { return w.onKey(key); };
    if (popups.empty()) {
        if (focus && bubble(*this, focus, onKey)) return true;
        if (hover && bubble(*this, hover, onKey)) return true;
        if (shortcutHandler) {
            const auto handler = shortcutHandler;
            return handler(key);
        }
        return false;
    }
    bool consumed = focus && bubble(*this, focus, onKey);
    if (!consumed && !popups.empty()) consumed = popups.back().widget->onKey(key);
    if (!consumed && key.key == platform::Key::Escape) closePopup(nullptr);
    return true;
}

bool Root::keyUp(const platform::Event& event) {
    if (!popups.empty()) return false;
    const KeyEvent key{event.key, event.mods, false};
    const auto onKeyUp = [&key](Widget& w) { return w.onKeyUp(key); };
    if (focus && bubble(*this, focus, onKeyUp)) return true;
    return hover && bubble(*this, hover, onKeyUp);
}

bool Root::mouseDown(const platform::Event& event) {
    lastMouse = {event.x, event.y};
    updateHover(lastMouse);
    MouseEvent m = pointerEvent(event);
    m.button = event.button;
    m.clicks = event.clicks;
    if (!popups.empty() && !hover) {
        if (!popups.back().modal) closePopup(nullptr);
        return true;
    }
    // A press anywhere but on the focus widget itself, even on its child,
    // takes the focus away.
    if (focus && focus != hover) {
        Widget* old = focus;
        focus = nullptr;
        old->onFocus(false);
    }
    Widget* hit = hover;  // read again: the focus handler may have changed the tree
    if (!hit) return false;
    const std::uint64_t before = generation;
    for (Widget* w = hit; w;) {
        capture = w;
        if (w->onMouseDown(m)) return true;
        capture = nullptr;
        if (generation != before) return true;
        w = w->parent;
    }
    return false;
}

bool Root::mouseMove(const platform::Event& event) {
    lastMouse = {event.x, event.y};
    const MouseEvent m = pointerEvent(event);
    if (capture) {
        capture->onMouseMove(m);
        if (platformWindow) platform::setCursor(capture ? capture->cursorAt(lastMouse) : platform::Cursor::Arrow);
        return true;
    }
    updateHover(lastMouse);
    if (hover) {
        hover->onMouseMove(m);
        return true;
    }
    if (!popups.empty()) popups.back().widget->onPointerOutside(lastMouse);
    return false;
}

bool Root::mouseUp(const platform::Event& event) {
    lastMouse = {event.x, event.y};
    MouseEvent m = pointerEvent(event);
    m.button = event.button;
    m.clicks = event.clicks;
    if (!capture) return false;
    Widget* target = capture;
    capture = nullptr;
    target->onMouseUp(m);
    updateHover(lastMouse);
    return true;
}

bool Root::wheel(const platform::Event& event) {
    lastMouse = {event.x, event.y};
    updateHover(lastMouse);
    if (!hover) return false;
    MouseEvent m = pointerEvent(event);
    m.dx = event.wheelX;
    m.dy = event.wheelY;
    if (std::fabs(event.wheelX) > std::fabs(event.wheelY)) {
        m.wheel = -event.wheelX;
        return bubble(*this, hover, [&m](Widget& w) { return w.onWheelX(m); });
    }
    m.wheel = event.wheelY;
    return bubble(*this, hover, [&m](Widget& w) { return w.onWheel(m); });
}

bool Root::pinch(const platform::Event& event) {
    lastMouse = {event.x, event.y};
    updateHover(lastMouse);
    if (!hover) return false;
    MouseEvent m = pointerEvent(event);
    m.pinch = event.pinchScale;
    return bubble(*this, hover, [&m](Widget& w) { return w.onPinch(m); });
}

void Root::paint(cairo_t* canvas, float scale) {
    if (!content || !canvas) return;
    cairo_save(canvas);
    cairo_scale(canvas, scale, scale);
    Painter painter{canvas};
    content->paint(painter);
    if (overlay) overlay(painter);
    for (std::size_t i = 0; i < popups.size(); ++i) {
        if (popups[i].modal) painter.fillRect({0, 0, width, height}, theme::colors().scrim);
        popups[i].widget->paint(painter);
    }
    cairo_restore(canvas);
    // Taken out first: a destructor that opens or closes a popup must not
    // disturb this loop; what it closes waits for the next frame.
    std::vector<std::unique_ptr<Widget>> closed = std::move(closedPopups);
    closedPopups.clear();
    while (!closed.empty()) {
        std::unique_ptr<Widget> last = std::move(closed.back());
        closed.pop_back();
        last.reset();
    }
}

}  // namespace oxle::ui
