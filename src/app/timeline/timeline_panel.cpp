// The timeline panel: construction, the map between frames and pixels, the
// visible time range and the order of a paint pass.
#include "app/timeline/timeline_panel.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/state/app_state.h"
#include "ui/painter.h"
#include "ui/root.h"

namespace oxle::app {

// Keeps a reference to the state, which must outlive the panel; both helpers get a pointer back to
// it, so the panel has to stay at one address.
TimelinePanel::TimelinePanel(AppState& state) : app(state) {
    id = "timeline";
    title = "Timeline";
    props.host = this;
    charStyles.host = this;
}

TimelinePanel::~TimelinePanel() = default;

// ---- Time mapping ----

double TimelinePanel::pxPerFrame() const {
    // The lower bound keeps an empty view range from dividing by zero. A ruler 1000 px wide
    // showing frames 0 to 250 gives 4 px per frame.
    return static_cast<double>(rulerRect.right - rulerRect.left) / std::max(viewEnd - viewStart, 1e-6);
}

// With the ruler's left at 400, the view starting at frame 50 and 4 px per frame, frame 60 lands
// at 440.
float TimelinePanel::xOfFrame(double frame) const {
    return static_cast<float>(static_cast<double>(rulerRect.left) + (frame - viewStart) * pxPerFrame());
}

// The inverse of `xOfFrame`. The result is fractional and not clamped, so an x left of the ruler
// gives a frame before `viewStart`.
double TimelinePanel::frameAtX(float x) const {
    return viewStart + static_cast<double>(x - rulerRect.left) / pxPerFrame();
}

double TimelinePanel::viewTotal() const {
    std::int64_t n = app.frameCount();
    // An empty comp counts as one frame, which keeps the total above zero for the division in
    // `navX`.
    if (n < 2) n = 1;
    const double frames = static_cast<double>(n);
    const core::CompData* comp = app.project.comp(app.activeComp);
    if (!comp || !comp->autoDuration) return frames;
    const core::FrameRate rate = app.frameRate();
    const double fps = static_cast<double>(rate.num) / static_cast<double>(rate.den);
    // An auto-duration comp gets spare room past its end: a quarter of its length, but at least
    // ten seconds. At 25 fps, 100 frames give 100 + 250 = 350, and 2000 frames give 2000 + 500 =
    // 2500.
    return frames + std::max(0.25 * frames, 10 * fps);
}

// Spans the full `viewTotal`, independent of the zoom, unlike `xOfFrame`, which maps just the
// visible range.
float TimelinePanel::navX(double frame) const {
    return static_cast<float>(static_cast<double>(navRect.left) +
                              static_cast<double>(navRect.width()) * (frame / viewTotal()));
}

void TimelinePanel::fitView() {
    viewStart = 0;
    viewEnd = viewTotal();
    const core::CompData* comp = app.project.comp(app.activeComp);
    // This and the next two fields record what the view was fitted to; `keepViewRange` compares
    // against them to decide on a new fit.
    fitComp = comp ? app.activeComp : core::ObjectId{};
    fitFrames = app.frameCount();
    fitAuto = comp && comp->autoDuration;
}

void TimelinePanel::keepViewRange() {
    const core::CompData* comp = app.project.comp(app.activeComp);
    if (!comp) return;
    // A changed frame count forces a new fit only for a fixed duration. With auto duration,
    // refitting at each change of length would throw away the user's zoom.
    const bool current = fitComp == app.activeComp && fitAuto == comp->autoDuration &&
                         (fitFrames == app.frameCount() || comp->autoDuration);
    if (!current) {
        fitView();
        return;
    }
    const double total = viewTotal();
    if (comp->autoDuration && viewEnd > total) {
        // Shifts the view back by its overshoot: 200 to 400 with a total of 350 becomes 150 to
        // 350. If the start would fall below zero it stops there and the range shrinks, so 20 to
        // 400 becomes 0 to 350.
        viewStart = std::max(viewStart + (total - viewEnd), 0.0);
        viewEnd = total;
    }
}

core::PropertyRef TimelinePanel::refOf(const KeyId& key) const {
    return core::PropertyRef{app.activeComp, key.layer, key.effect, key.path};
}

// Gives a key's counterpart on the paired transform property, only for a 3D layer, outside
// effects, and when the partner has a key at exactly the same time.
std::optional<TimelinePanel::KeyId> TimelinePanel::partnerKey(const KeyId& key) const {
    if (key.effect.value != 0) return std::nullopt;
    const char* partner = core::transform::pointPartner(key.path);
    if (!partner) return std::nullopt;
    const core::Layer* layer = app.project.layer(app.activeComp, key.layer);
    if (!layer || !(layer->threeD || core::alwaysThreeD(layer->kind))) return std::nullopt;
    const core::Property* other = layer->transformProperty(partner);
    if (!other || !other->keyframeAt(key.t)) return std::nullopt;
    return KeyId{key.layer, {}, partner, key.t};
}

// ---- Geometry ----

TimelinePanel::Columns TimelinePanel::columns() const {
    Columns c;
    const float width = bounds.width();
    // The clamp outweighs the share on narrow and wide panels: at 1000 px the full layout takes
    // 560 rather than 500, at 1600 px 720 rather than 800.
    c.labelWidth =
        app.compactTimeline ? std::clamp(0.24f * width, 340.0f, 400.0f) : std::clamp(0.5f * width, 560.0f, 720.0f);
    c.trackLeft = bounds.left + c.labelWidth;
    // Columns are measured leftwards from the track edge, so they keep their widths and any spare
    // space goes to the names.
    c.xParent = c.trackLeft - 116;
    c.xMatte = c.xParent - 116;
    c.xMode = c.xMatte - 92;
    c.x3D = c.xMode - 30;
    return c;
}

bool TimelinePanel::showsExpanded(core::ObjectId layer) const {
    if (expandedLayers.count(layer.value)) return true;
    const auto solo = soloProps.find(layer.value);
    // An entry with an empty set doesn't count as expanded.
    return solo != soloProps.end() && !solo->second.empty();
}

// The effect id keeps equal titles apart: layer 7 gives "7:Transform", its effect 12
// "7:12:Transform".
std::string TimelinePanel::groupKey(core::ObjectId layer, core::ObjectId effect, const std::string& title) {
    std::string key = std::to_string(layer.value) + ":";
    if (effect.value != 0) key += std::to_string(effect.value) + ":";
    return key + title;
}

// ---- The paint pass ----

void TimelinePanel::paint(ui::Painter& painter) {
    const ui::theme::Colors& colors = ui::theme::colors();
    // The hit lists are rebuilt by each paint, so mouse handling between paints works with the
    // geometry last drawn.
    tips.clear();
    layerRows.clear();
    fadeHandles.clear();
    effectRows.clear();
    propertyRows.clear();
    animatorRows.clear();
    groupRows.clear();
    resetButtons.clear();
    keyHits.clear();
    toolButtons.clear();
    markerHits.clear();
    props.beginFrame();
    charStyles.beginFrame();
    noteActiveComp();

    if (nameDone && nameField) {
        std::unique_ptr<ui::Widget> gone = release(nameField);
        nameField = nullptr;
        nameDone = false;
        // The keys come back to the panel when the field held them.
        if (ui::Root* r = root(); r && !r->focus()) requestFocus();
    }

    if (!app.project.comp(app.activeComp)) {
        painter.text("No composition open: double-click one in the Project panel", bounds, ui::Font::Body, colors.text3,
                     ui::Align::Center);
        // Closes the frame begun above on this early exit too.
        props.endFrame(app);
        return;
    }

    // Must come before the ruler and rows, which are drawn from the view range it may change.
    keepViewRange();
    const Columns c = columns();
    paintHeaderLine(painter, c);
    paintColumnHeads(painter, c);
    paintRuler(painter);

    painter.save();
    painter.clipRect(rowsRect);
    autoScroll();
    const float end = paintLayerRows(painter, c);
    const float rowHeight = app.tallTimeline ? 44.0f : 22.0f;
    // Adding `scrollY` undoes the scroll in `end`, so the height doesn't vary with position. With
    // `end` 500, scroll 50, top 100 and 22 px rows it is 472, one spare row included.
    contentHeight = end + scrollY - rowsRect.top + rowHeight;
    if (dragMode == DragLayerBand) updateLayerBand();
    paintRowFeedback(painter);
    props.paintTips(painter, rowsRect);
    props.endFrame(app);
    painter.restore();

    paintPanelFeedback(painter);

    painter.save();
    // The rename field is a child, so it is drawn over the rows yet clipped to them when scrolled
    // partly out.
    painter.clipRect(rowsRect);
    paintChildren(painter);
    painter.restore();

    paintOverlays(painter);
}

}  // namespace oxle::app
