// The card of a modal dialog: title, content rectangle, centring and
// closing. Subclasses add their controls as children; owners open it with
// Root::openPopup, normally modal.
// Thread rule: UI thread only.
#pragma once

#include <string>

#include "ui/widget.h"

namespace oxle::ui {

// Thread rule: UI thread only.
class Dialog : public Widget {
public:
    // Centres `size` in r on whole points (halves away from zero) and lays
    // the dialog out.
    void centerIn(const Rect& r);
    // Where subclasses lay their controls out.
    Rect content() const;
    // Closes this popup through the root; nothing outside a root.
    void close();

    void paint(Painter& painter) override;
    bool acceptsMouse() const override { return true; }
    // A press on the card that no child took stays on the card.
    bool onMouseDown(const MouseEvent&) override { return true; }

    std::string title;
    Size size;
};

}  // namespace oxle::ui
