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
    void setSize(float w, float h);
    void setFocus(Widget* widget);
    // The caller sets the widget's bounds first; the root lays it out.
    void openPopup(std::unique_ptr<Widget> widget, bool modal);
    // Null closes the top popup. The widget stays alive until the end of the
    // next paint, so a popup may close itself from its own handler.
    void closePopup(Widget* widget);
    // For a widget about to delete a descendant itself.
    void forget(Widget* widget);
    void updateHover(Point p);
    // True when a widget, the shortcut handler or a popup rule consumed it.
    bool dispatch(const platform::Event& event);
    // One frame, scaled by the display density; then closed popups are deleted.
    void paint(cairo_t* canvas, float scale);

    std::function<bool(const KeyEvent&)> shortcutHandler;
    platform::Window* platformWindow = nullptr;  // not owned; may be null
    std::unique_ptr<Widget> content;
    Widget* hover = nullptr;
    Widget* capture = nullptr;
    Widget* focus = nullptr;
    Point lastMouse{-1, -1};
    std::function<void(Painter&)> overlay;
    std::vector<Popup> popups;  // bottom first
    std::vector<std::unique_ptr<Widget>> closedPopups;
    std::uint64_t generation = 0;
    float width = 0;
    float height = 0;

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
};

}  // namespace oxle::ui
