// The top of the widget tree: the content widget, the popup stack, the
// hover, capture and focus widgets, event routing and painting of a frame.
// Thread rule: UI thread only.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/event.h"
#include "platform/window.h"
#include "ui/geometry.h"
#include "ui/widget.h"

namespace oxle::ui {

// Thread rule: UI thread only.
class Root {
public:
    struct Popup {
        std::unique_ptr<Widget> widget;
        bool modal = false;
    };

    Root() = default;
    Root(const Root&) = delete;
    Root& operator=(const Root&) = delete;
    // Closed popups, then popups, then the overlay, the content and the
    // shortcut handler.
    ~Root();

    // Deletes the old content; hover, capture and focus are cleared. The new
    // content is not laid out.
    void setContent(std::unique_ptr<Widget> widget);
    Widget* content() const { return content_.get(); }
    // The window's size; the content is laid out at no less than the
    // minimum, so a window held below it (by a window manager that ignores
    // the minimum) shows the top left of the whole layout.
    void setSize(float w, float h);
    void setMinimumSize(Size size);
    Size minimumSize() const { return minimumSize_; }
    float width() const { return width_; }
    float height() const { return height_; }
    // The widget given the keys and text; null for none.
    Widget* focus() const { return focus_; }
    void setFocus(Widget* widget);
    // The widget under the pointer that accepts the mouse, and the one that
    // took the press being held; null for none.
    Widget* hover() const { return hover_; }
    Widget* capture() const { return capture_; }
    // The last pointer position the root was given; (-1, -1) before any.
    Point lastMouse() const { return lastMouse_; }
    // The caller sets the widget's bounds first; the root lays it out.
    void openPopup(std::unique_ptr<Widget> widget, bool modal);
    // Null closes the top popup. The widget stays alive until the end of the
    // next paint, so a popup may close itself from its own handler.
    void closePopup(Widget* widget);
    // Open popups, bottom first, and the closed ones waiting for the end of
    // the next paint.
    const std::vector<Popup>& popups() const { return popups_; }
    const std::vector<std::unique_ptr<Widget>>& closedPopups() const { return closedPopups_; }
    // For a widget about to delete a descendant itself.
    void forget(Widget* widget);
    // Counts the changes that may have removed widgets from the tree (closed
    // popups, forgotten subtrees); a handler's caller compares it before and
    // after to know whether the widgets it holds still stand.
    std::uint64_t generation() const { return generation_; }
    void updateHover(Point p);
    // True when a widget, the shortcut handler or a popup rule consumed it.
    bool dispatch(const platform::Event& event);
    // One frame, scaled by the display density; then closed popups are deleted.
    void paint(cairo_t* canvas, float scale);
    // The same through a painter (already scaled as its caller wants).
    void paint(Painter& painter, float scale);

    std::function<bool(const KeyEvent&)> shortcutHandler;
    platform::Window* platformWindow = nullptr;  // not owned; may be null
    std::function<void(Painter&)> overlay;

private:
    void clearInside(const Widget* widget);
    Widget* hoverTarget() const;
    bool keyDown(const platform::Event& event);
    bool keyUp(const platform::Event& event);
    bool mouseDown(const platform::Event& event);
    bool mouseMove(const platform::Event& event);
    bool mouseUp(const platform::Event& event);
    bool wheel(const platform::Event& event);
    bool pinch(const platform::Event& event);

    std::unique_ptr<Widget> content_;
    Widget* hover_ = nullptr;
    Widget* capture_ = nullptr;
    Widget* focus_ = nullptr;
    Point lastMouse_{-1, -1};
    std::vector<Popup> popups_;
    std::vector<std::unique_ptr<Widget>> closedPopups_;
    std::uint64_t generation_ = 0;
    float width_ = 0;
    float height_ = 0;
    Size minimumSize_;
};

}  // namespace oxle::ui
