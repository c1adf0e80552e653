// The viewer's view state: the maps between composition, scene and view
// coordinates, the space area, the bottom bar's layout, fitting, zooming and
// the wheel and pinch navigation.
#include <algorithm>
#include <cmath>

#include "app/state/app_state.h"
#include "app/viewer/viewer_panel.h"
#include "core/eval/layer_transform.h"
#include "ui/button.h"
#include "ui/text_layout.h"

namespace oxle::app {
namespace {

// Zoom and pan define the flat view: a composition point lands at the corner of viewRect plus pan
// plus the point times zoom. Fitting, zooming and scrolling change only these values, and the
// coordinate maps are rebuilt from them on each call. layout() sets viewRect and barRect, which
// fit() needs. In the space view, wheel and pinch change the orbit distance instead.
constexpr float kMinZoom = 0.02f;
constexpr float kMaxZoom = 32;
constexpr double kMinDistance = 20;
constexpr double kMaxDistance = 1'000'000;
constexpr float kBarInset = 34;       // the panel's width minus this is what the bar may use
constexpr float kWideBar = 505;       // the least room for the wide bar
constexpr float kTimecodeRoom = 518;  // beside the timecode's text and its margins
constexpr float kHeaderBand = 40;     // kept free at the top for the panel header
constexpr float kAboveBar = 8;
constexpr float kWheelPan = 10;

float clampZoom(float z) { return std::clamp(z, kMinZoom, kMaxZoom); }

// The x of a bar centred on cx, rounded to the nearest pixel with halves
// away from zero.
float barLeft(float cx, float width) { return std::round(cx - width / 2); }

}  // namespace

core::Affine2 ViewerPanel::compToView() const {
    core::Affine2 m;
    m.a = zoom;
    m.d = zoom;
    m.tx = viewRect.left + pan.x;
    m.ty = viewRect.top + pan.y;
    return m;
}

// The shift applies before the zoom, so the scene's zero point lands on spaceOrigin() in
// composition pixels.
core::Affine2 ViewerPanel::sceneToView() const {
    core::Affine2 m = compToView();
    if (!spaceView()) return m;
    const core::Vec2 origin = spaceOrigin();
    core::Affine2 shift;
    shift.tx = origin.x;
    shift.ty = origin.y;
    return m * shift;
}

core::Vec2 ViewerPanel::spaceSize() const {
    const core::CompData* comp = app.project.comp(app.activeComp);
    if (!comp) return {};
    const core::Affine2 inverse = compToView().inverted();
    const core::Vec2 topLeft = inverse.map({viewRect.left, viewRect.top});
    const core::Vec2 bottomRight = inverse.map({viewRect.right, viewRect.bottom});
    // Grows the side evenly about the composition's centre until it covers the visible range,
    // between 1 and 8 times the side. With size 1000 and -200 to 1500 visible, the farther edge is
    // 1000 from the centre, so the result is 2000.
    const auto axis = [](double size, double low, double high) {
        const double centre = size / 2;
        const double h = std::max(high - centre, centre - low);
        return 2 * std::min(std::max(size / 2, h), 4 * size);
    };
    return {axis(comp->width, topLeft.x, bottomRight.x), axis(comp->height, topLeft.y, bottomRight.y)};
}

core::Vec2 ViewerPanel::spaceOrigin() const {
    const core::CompData* comp = app.project.comp(app.activeComp);
    if (!comp) return {};
    const core::Vec2 size = spaceSize();
    return {comp->width / 2.0 - size.x / 2, comp->height / 2.0 - size.y / 2};
}

float ViewerPanel::fullBarWidth() { return kWideBar + kBarInset; }

void ViewerPanel::layout() {
    // Keeps the same composition point in the middle when the panel is resized: 100 pixels more
    // width moves the pan by 50. It needs the old viewRect, so it must run before the assignment
    // below.
    if (!fitPending && !viewRect.isEmpty()) {
        pan.x += (bounds.width() - viewRect.width()) / 2;
        pan.y += (bounds.height() - viewRect.height()) / 2;
    }
    viewRect = bounds;

    // A fixed text is measured, so the bar's width doesn't change as the time runs.
    const float m = ui::measureText("00:00:00:00", ui::Font::Mono);
    const float room = bounds.width() - kBarInset;
    const bool wide = room >= kWideBar;
    const bool timecode = wide && m + 16 + kTimecodeRoom <= room;
    // These sums must match the widths and gaps placed below. The 56 pixels between 510 and 454
    // are the zoom button's 52 and its gap of 4.
    const float width = (wide ? 510.0f : 454.0f) + (timecode ? m + 29 : 0.0f) + 5;
    const float left = barLeft(bounds.centerX(), width);
    const float bottom = bounds.bottom - 14;
    barRect = {left, bottom - 38, left + width, bottom};

    const float top = barRect.top + 5;
    float x = barRect.left + 5;
    const auto place = [&](float w, float gap) {
        const ui::Rect r{x, top, x + w, top + 28};
        x += w + gap;
        return r;
    };
    // A narrow bar leaves this empty and doesn't advance x, so the next button takes its place.
    zoomRect = wide ? place(52, 4) : ui::Rect{};
    resolutionRect = place(70, 4);
    gridRect = place(30, 4);
    guidesRect = place(30, 4);
    rendererRect = place(124, 13);
    for (std::size_t i = 0; i < transport.size(); ++i) {
        const float w = transport[i] == playButton ? 34.0f : 30.0f;
        const ui::Rect r = place(w, i + 1 < transport.size() ? 4.0f : 13.0f);
        if (transport[i]) transport[i]->setBounds(r);
    }
    timecodeRect = timecode ? ui::Rect{x, top, barRect.right - 5, top + 28} : ui::Rect{};
}

// An early return leaves fitPending as it was, so a fit still due stays due.
void ViewerPanel::fit() {
    const core::CompData* comp = app.project.comp(app.activeComp);
    if (!comp || viewRect.isEmpty() || comp->width <= 0 || comp->height <= 0) return;
    const float w = viewRect.width();
    // The height left between the header band and the bar.
    const float a = barRect.top - viewRect.top - kHeaderBand - kAboveBar;
    // A picture area too small for the margins would give a zoom of zero or
    // below, a mirrored view; it stays within the zoom's bounds instead.
    zoom = clampZoom(std::min((w - 40) / static_cast<float>(comp->width), (a - 16) / static_cast<float>(comp->height)));
    pan.x = (w - zoom * comp->width) / 2;
    pan.y = kHeaderBand + (a - zoom * comp->height) / 2;
    fitPending = false;
}

void ViewerPanel::zoomAt(ui::Point p, float factor) {
    const float old = zoom;
    zoom = clampZoom(old * factor);
    const double dx = p.x - viewRect.left;
    const double dy = p.y - viewRect.top;
    // Keeps the point under p in place, using the clamped zoom rather than the factor, so nothing
    // drifts at a limit. With dx = 300, pan 100 and zoom going from 1 to 2, the pan becomes 300 -
    // 200 * 2 = -100.
    pan.x = dx - (dx - pan.x) / old * zoom;
    pan.y = dy - (dy - pan.y) / old * zoom;
}

bool ViewerPanel::inView(const ui::MouseEvent& event) const { return ui::rectContains(viewRect, {event.x, event.y}); }

void ViewerPanel::dolly(double factor) {
    spaceMaterialize();
    // A distance still negative here is not a real distance, and clamping it would jump to the
    // minimum.
    if (spaceDistance < 0) return;
    spaceDistance = std::clamp(spaceDistance * factor, kMinDistance, kMaxDistance);
}

bool ViewerPanel::onWheel(const ui::MouseEvent& event) {
    if (!inView(event)) return false;
    if (spaceView()) {
        // One step forward takes a distance of 100 to 87, and one step back undoes it unless a
        // limit was reached.
        dolly(std::pow(0.87, event.wheel));
        return true;
    }
    if (event.mods & platform::kModCommand) {
        zoomAt({event.x, event.y}, static_cast<float>(std::pow(1.15, event.wheel)));
        return true;
    }
    pan.x -= kWheelPan * event.dx;
    pan.y += kWheelPan * event.dy;
    return true;
}

bool ViewerPanel::onWheelX(const ui::MouseEvent& event) {
    if (!inView(event) || spaceView() || (event.mods & platform::kModCommand)) return false;
    pan.x -= kWheelPan * event.dx;
    pan.y += kWheelPan * event.dy;
    return true;
}

bool ViewerPanel::panByScroll(const ui::MouseEvent& event) { return onWheelX(event); }

bool ViewerPanel::onPinch(const ui::MouseEvent& event) {
    // Written as a negation so NaN is refused along with zero and negative values, which also
    // protects the division below.
    if (!inView(event) || !(event.pinch > 0)) return false;
    if (spaceView()) {
        // Spreading the fingers brings the camera closer: a pinch of 1.25 multiplies the distance
        // by 0.8.
        dolly(1.0 / event.pinch);
        return true;
    }
    zoomAt({event.x, event.y}, event.pinch);
    return true;
}

}  // namespace oxle::app
