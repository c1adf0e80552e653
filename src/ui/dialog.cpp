#include "ui/dialog.h"

#include <cmath>

#include "ui/painter.h"
#include "ui/root.h"
#include "ui/theme.h"

namespace oxle::ui {
namespace {

constexpr float kCardRadius = 16;

}  // namespace

void Dialog::centerIn(const Rect& r) {
    // std::round takes halves away from zero.
    const float x = std::round(r.centerX() - size.width / 2);
    const float y = std::round(r.centerY() - size.height / 2);
    setBounds({x, y, x + size.width, y + size.height});
}

Rect Dialog::content() const { return {bounds.left + 22, bounds.top + 56, bounds.right - 22, bounds.bottom - 20}; }

void Dialog::close() {
    if (Root* r = root()) r->closePopup(this);
}

void Dialog::paint(Painter& painter) {
    painter.popup(bounds, kCardRadius);
    painter.text(title, {bounds.left + 22, bounds.top + 14, bounds.right - 22, bounds.top + 44}, Font::Title,
                 theme::colors().text, Align::Left);
    paintChildren(painter);
}

}  // namespace oxle::ui
