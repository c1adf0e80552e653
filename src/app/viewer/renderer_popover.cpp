// The renderer popover: placement against its button, the card with its
// title, the view switch and the renderer rows, the pointer handed to the
// row painter, and the viewer's renderer button that opens it.
#include "app/viewer/renderer_popover.h"

#include <algorithm>
#include <memory>

#include "app/state/app_state.h"
#include "app/viewer/viewer_panel.h"
#include "core/eval/renderer_settings.h"
#include "ui/button.h"
#include "ui/painter.h"
#include "ui/root.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

// Shows the active composition's renderer settings in a card that changes height with its rows.
// place reserves the full height and picks the side of the anchor; each paint then lists the
// settings again, fits the card to them and stores the painted rows, which the next mouse press
// passes to the row painter. The view switch writes viewerFlagA and is set back from it on each
// paint, so the flag is the one source of truth.
constexpr float kMargin = 6;  // kept free to the bounds and the anchor
constexpr float kRadius = 14;
constexpr float kTitleHeight = 34;
constexpr float kSwitchBand = 38;  // below the title: the switch and its gaps
constexpr float kRowsGap = 2;
constexpr float kRowHeight = 22;
constexpr float kBottomPad = 8;
constexpr float kValueColumn = 130;  // from the card's left edge

}  // namespace

std::string rendererLabel(const AppState& state) {
    return rendererLabel(state.project.comp(state.activeComp) != nullptr);
}

RendererPopover::RendererPopover(AppState& state) : app(state) {
    rows.host = this;
    viewSwitch = add<ui::Segmented>();
    viewSwitch->labels = {"Camera", "3D Space"};
    viewSwitch->selected = app.viewerFlagA ? 1 : 0;
    // The index follows the order of the labels, so reordering them means changing this test and
    // both places that set selected.
    viewSwitch->onChange = [this](int index) { app.viewerFlagA = index == 1; };
}

void RendererPopover::place(const ui::Rect& anchor, const ui::Rect& area) {
    const float x =
        anchor.left < area.left + kMargin ? area.left + kMargin : std::min(anchor.left, area.right - kWidth - kMargin);
    float top = anchor.bottom + kMargin;
    // The test uses the full kHeight, not the current content, so the chosen side holds while rows
    // come and go. With the anchor at 476 to 500 and the area ending at 800, 506 + 322 = 828
    // exceeds 794, so the card goes above, at 476 - 322 - 6 = 148.
    opensBelow = top + kHeight <= area.bottom - kMargin;
    if (!opensBelow) top = std::max(area.top + kMargin, anchor.top - kHeight - kMargin);
    setBounds({x, top, x + kWidth, top + kHeight});
}

std::vector<core::PropertyRef> RendererPopover::shownRows() const {
    std::vector<core::PropertyRef> refs;
    const core::CompData* comp = app.project.comp(app.activeComp);
    if (!comp) return refs;
    // Whether a setting applies is asked for the current time, so the list can change as time
    // moves.
    const core::Time t = app.time();
    for (const core::Property& setting : comp->renderer) {
        if (core::rendererPropertyApplies(*comp, setting, t)) refs.push_back({app.activeComp, {}, {}, setting.match});
    }
    return refs;
}

float RendererPopover::contentHeight() const {
    return kRowHeight * static_cast<float>(shownRows().size()) + kTitleHeight + kSwitchBand + kBottomPad;
}

void RendererPopover::paint(ui::Painter& painter) {
    const std::vector<core::PropertyRef> refs = shownRows();
    // Must stay the same sum as contentHeight. Five rows give 110 + 34 + 38 + 8 = 190.
    const float h = kRowHeight * static_cast<float>(refs.size()) + kTitleHeight + kSwitchBand + kBottomPad;
    ui::Rect card = bounds;
    // The edge beside the anchor stays put and the far edge moves, so the card does not drift from
    // its button.
    if (opensBelow) {
        card.bottom = card.top + h;
    } else {
        card.top = card.bottom - h;
    }
    if (!(card == bounds)) setBounds(card);

    const ui::theme::Colors& c = ui::theme::colors();
    const ui::Rect& b = bounds;
    painter.popup(b, kRadius);
    painter.text("3D Renderer", {b.left + 14, b.top, b.right - 14, b.top + kTitleHeight}, ui::Font::BodyMedium, c.text,
                 ui::Align::Left);
    painter.fillRect({b.left, b.top + kTitleHeight - 1, b.right, b.top + kTitleHeight}, c.hairline);
    viewSwitch->selected = app.viewerFlagA ? 1 : 0;
    viewSwitch->setBounds({b.left + 10, b.top + 40, b.right - 10, b.top + 66});

    rows.mouse = hover;
    rows.beginFrame();
    // Rebuilt along with the drawing, so a press is matched against the rows last painted.
    painted.clear();
    float y = b.top + kTitleHeight + kSwitchBand + kRowsGap;
    for (const core::PropertyRef& ref : refs) {
        painted.push_back(rows.paint(painter, app, ref, {b.left + 2, y, b.right - 8, y + kRowHeight}, 4,
                                     b.left + kValueColumn, false, nullptr));
        y += kRowHeight;
    }
    rows.endFrame(app);
    paintChildren(painter);
}

bool RendererPopover::onMouseDown(const ui::MouseEvent& event) {
    rows.mouseDown(app, painted, event);
    return true;
}

void RendererPopover::onMouseMove(const ui::MouseEvent& event) {
    hover = {event.x, event.y};
    rows.mouse = hover;
    rows.mouseMove(app, event);
}

void RendererPopover::onMouseUp(const ui::MouseEvent&) { rows.mouseUp(app); }

void RendererPopover::onHover(bool inside) {
    // A point far outside the card, so no row looks hovered once the pointer has left.
    if (!inside) hover = rows.mouse = {-1e9f, -1e9f};
}

void ViewerPanel::openRendererPopover() {
    ui::Root* r = root();
    if (!r || !app.project.comp(app.activeComp)) return;
    auto popover = std::make_unique<RendererPopover>(app);
    const ui::Widget* content = r->content();
    popover->place(rendererRect, content ? content->bounds : ui::Rect{0, 0, r->width(), r->height()});
    r->openPopup(std::move(popover), false);
}

}  // namespace oxle::app
