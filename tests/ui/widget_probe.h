// Helpers for the widget tests: a widget that logs every handler call and
// can be told what to answer, and makers of window events.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/event.h"
#include "ui/root.h"
#include "ui/widget.h"

namespace oxle::ui::test {

// Logs "<name>.<handler>" into a shared log; each handler can run a hook
// and answers with the matching field.
class Probe : public Widget {
public:
    // The log is borrowed and must outlive the probe, since the handlers append to it; several
    // probes sharing one log show the order of calls between widgets. Passing mouse as false makes
    // acceptsMouse() refuse the pointer.
    Probe(std::vector<std::string>* log, std::string name, Rect r, bool mouse = true)
        : log_(log), name_(std::move(name)), mouse_(mouse) {
        bounds = r;
    }
    // The hook runs in the destructor's body, while the probe's own members still exist, so a test
    // can record when a widget dies.
    ~Probe() override {
        if (onDestroy) onDestroy();
    }

    bool acceptsMouse() const override { return mouse_; }
    platform::Cursor cursorAt(Point) const override { return cursor; }
    bool onMouseDown(const MouseEvent& e) override { return note("down", takeMouse, e); }
    void onMouseMove(const MouseEvent& e) override { note("move", false, e); }
    void onMouseUp(const MouseEvent& e) override { note("up", false, e); }
    bool onWheel(const MouseEvent& e) override { return note("wheel", takeWheel, e); }
    bool onWheelX(const MouseEvent& e) override { return note("wheelX", takeWheel, e); }
    bool onPinch(const MouseEvent& e) override { return note("pinch", takeWheel, e); }
    void onHover(bool in) override { note(in ? "hover" : "unhover", false, {}); }
    void onPointerOutside(Point) override { note("outside", false, {}); }
    bool onKey(const KeyEvent&) override { return note("key", takeKey, {}); }
    bool onKeyUp(const KeyEvent&) override { return note("keyUp", takeKey, {}); }
    // The typed text becomes part of the entry: a probe named "a" given "hi" logs "a.text:hi".
    bool onText(const std::string& text) override { return note("text:" + text, takeText, {}); }
    void onFocus(bool in) override { note(in ? "focus" : "blur", false, {}); }

    bool takeMouse = true;
    bool takeWheel = true;
    bool takeKey = false;
    bool takeText = true;
    platform::Cursor cursor = platform::Cursor::Arrow;
    std::function<void(const std::string& what)> hook;  // runs after logging
    std::function<void()> onDestroy;
    // The event of the latest logged call; handlers that pass no mouse event on, such as onKey and
    // onHover, reset it to a default one.
    MouseEvent last;

private:
    // The answer is passed by value before the hook runs, so a hook that flips takeMouse changes
    // the next call's answer and not this one's. last is set before the hook, which can therefore
    // read the event.
    bool note(const std::string& what, bool answer, const MouseEvent& e) {
        log_->push_back(name_ + "." + what);
        last = e;
        if (hook) hook(what);
        return answer;
    }

    std::vector<std::string>* log_;
    std::string name_;
    bool mouse_;
};

// A move carries button 0 whatever the caller passes, because no button changes state in it.
inline platform::Event mouse(platform::EventKind kind, float x, float y, int button = 1) {
    platform::Event e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.button = kind == platform::EventKind::MouseMove ? 0 : button;
    return e;
}
inline platform::Event press(float x, float y, int button = 1) {
    return mouse(platform::EventKind::MouseDown, x, y, button);
}
inline platform::Event release(float x, float y, int button = 1) {
    return mouse(platform::EventKind::MouseUp, x, y, button);
}
inline platform::Event moveTo(float x, float y) { return mouse(platform::EventKind::MouseMove, x, y); }
inline platform::Event key(platform::Key k, platform::EventKind kind = platform::EventKind::KeyDown) {
    platform::Event e;
    e.kind = kind;
    e.key = k;
    return e;
}
// x and y are the pointer's place, dx and dy the wheel's travel.
inline platform::Event wheel(float x, float y, float dx, float dy) {
    platform::Event e = mouse(platform::EventKind::Wheel, x, y, 0);
    e.wheelX = dx;
    e.wheelY = dy;
    return e;
}
inline platform::Event text(const std::string& t) {
    platform::Event e;
    e.kind = platform::EventKind::Text;
    e.text = t;
    return e;
}

}  // namespace oxle::ui::test
