// The motion tracker's box on the picture of the focused layer: the box at
// the sample of the source frame shown (held still while stabilising), its
// search area and tracked path, and moving and resizing it by the pointer.
// A move on a tracked frame also moves that frame's sample in the track.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "analysis/stabilizer.h"
#include "analysis/track_data.h"
#include "app/state/app_state.h"
#include "app/viewer/viewer_panel.h"
#include "app/viewer/viewer_points.h"
#include "core/eval/property_eval.h"
#include "ui/painter.h"

namespace oxle::app {
namespace {

// trackBox() gathers the tracker effect's properties and the sample of the shown source frame into
// one TrackBox, and both the press and the painting start from it. A press tests that box in its
// own rotated axes, keeps a copy in trackDrag and opens a transaction. dragTrackBox() then works
// from that copy and writes properties, so it needs a successful press before it. The box's
// numbers stay in layer coordinates, and layerToView() links them to the pointer and the screen.
constexpr const char* kTracker = "oxle.tracker";
constexpr double kCornerReach = 7;  // view pixels of a corner hit
// Applies to the stored size before the sample's scale, so at a scale of 0.5 the box can still
// appear 4 layer units wide.
constexpr double kLeastSide = 8;    // layer units
// Floor for the divisor in a resize, so a sample scale of zero can't give an infinite size.
constexpr double kLeastScale = 0.001;
constexpr float kTrackUnfocused = 0.35f;  // opacity of a tracker that is not the viewer focus
constexpr float kCornerBox = 8;
constexpr float kCentreDot = 2.5f;
constexpr ui::theme::Color kTrackWhite = 0xFFFFFFFF;
constexpr ui::theme::Color kTrackHalo = 0xB0000000;
constexpr ui::theme::Color kSearch = 0x60FFFFFF;

double radians(double degrees) { return degrees * std::numbers::pi / 180; }
using viewer_points::toPoint;

// The box's corners grown by a margin, top-left first and clockwise, in layer coordinates.
std::array<core::Vec2, 4> corners(const ViewerPanel::TrackBox& box, double margin) {
    // The margin is added after scaling, so it doesn't grow with the tracked scale: a side of 40
    // at scale 2 with a margin of 10 gives a half side of 50.
    const double hx = box.size.x * box.scale / 2 + margin, hy = box.size.y * box.scale / 2 + margin;
    const double c = std::cos(radians(box.rotation)), s = std::sin(radians(box.rotation));
    const std::array<core::Vec2, 4> offsets{core::Vec2{-hx, -hy}, core::Vec2{hx, -hy}, core::Vec2{hx, hy},
                                            core::Vec2{-hx, hy}};
    std::array<core::Vec2, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        out[i] = {box.center.x + offsets[i].x * c - offsets[i].y * s,
                  box.center.y + offsets[i].x * s + offsets[i].y * c};
    }
    return out;
}

// Each corner is mapped by itself, so a rotation or skew in toView shows in the outline. The
// margin is in layer units and scales with the view.
std::array<ui::Point, 4> viewCorners(const ViewerPanel::TrackBox& box, double margin, const core::Mat3& toView) {
    const std::array<core::Vec2, 4> local = corners(box, margin);
    std::array<ui::Point, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) out[i] = toPoint(toView.map(local[i]));
    return out;
}

}  // namespace

// Returns nothing without a focused layer or a tracker on it. The first tracker in the layer's
// effect list is taken, even a disabled one. A property that is absent or of another type leaves
// the TrackBox default in place.
std::optional<ViewerPanel::TrackBox> ViewerPanel::trackBox() const {
    const core::Layer* layer = app.project.layer(app.activeComp, app.focusedLayer);
    if (!layer) return std::nullopt;
    const auto effect = std::find_if(layer->effects.begin(), layer->effects.end(),
                                     [](const core::EffectInstance& e) { return e.effect == kTracker; });
    if (effect == layer->effects.end()) return std::nullopt;

    const core::Time t = app.time();
    // The reference is resolved first, so a name the effect doesn't have gives an empty result
    // instead of being evaluated.
    const auto setting = [&](const char* name) -> std::optional<core::Value> {
        const core::PropertyRef ref{app.activeComp, layer->id, effect->id, name};
        if (!core::resolve(app.project, ref)) return std::nullopt;
        return core::propertyValue(app.project, ref, t);
    };
    const auto vec2 = [&](const char* name) -> std::optional<core::Vec2> {
        const std::optional<core::Value> v = setting(name);
        if (const core::Vec2* p = v ? std::get_if<core::Vec2>(&*v) : nullptr) return *p;
        return std::nullopt;
    };
    // Takes both number types, so callers needn't know which one a property stores.
    const auto number = [&](const char* name) -> std::optional<double> {
        const std::optional<core::Value> v = setting(name);
        if (!v) return std::nullopt;
        if (const double* d = std::get_if<double>(&*v)) return *d;
        if (const std::int64_t* i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
        return std::nullopt;
    };
    // A missing property or one that isn't a bool counts as off.
    const auto flag = [&](const char* name) {
        const std::optional<core::Value> v = setting(name);
        const bool* b = v ? std::get_if<bool>(&*v) : nullptr;
        return b && *b;
    };

    TrackBox box;
    box.layer = layer->id;
    box.effect = effect->id;
    if (const std::optional<core::Vec2> c = vec2("tracker.center")) box.center = *c;
    if (const std::optional<core::Vec2> s = vec2("tracker.size")) box.size = *s;
    if (const std::optional<double> s = number("tracker.search")) box.search = *s;
    if (const std::optional<core::Value> d = setting("tracker.data")) {
        if (const std::string* text = std::get_if<std::string>(&*d)) box.data = *text;
    }
    box.focused = app.focusOn(effect->id);
    box.sourceFrame = app.sourceFrameAt(layer->id);
    // The sample overrides the centre property read above, while the size still comes from its
    // property and is multiplied by the sample's scale where it is used. This must run before the
    // lock point falls back to box.center.
    if (const std::optional<core::track::Sample> sample = core::track::sampleAt(box.data, box.sourceFrame)) {
        box.center = sample->position;
        box.rotation = sample->rotation;
        box.scale = sample->scale;
        box.tracked = true;
    }

    // From here on only the stabiliser is worked out. Each early return hands back a usable box
    // with stabilized unset.
    if (!effect->enabled || !flag("tracker.stabilize") || box.sourceFrame < 0) return box;
    const double smoothing = number("tracker.smoothing").value_or(0);
    const std::optional<core::track::Sample> current = core::track::sampleNear(box.data, box.sourceFrame, 0, smoothing);
    if (!current || !current->valid) return box;
    const std::int64_t refFrame = core::track::refFrameOf(box.data);
    // With smoothing, the reference is read by the same call and amount as the current sample, so
    // a smoothed position isn't compared with a raw one.
    std::optional<core::track::Sample> reference = smoothing > 0
                                                       ? core::track::sampleNear(box.data, refFrame, 0, smoothing)
                                                       : core::track::sampleAt(box.data, refFrame);
    // Without a valid reference the current sample serves as both, so no motion is found between
    // them.
    if (!reference || !reference->valid) reference = current;
    const core::Vec2 lockPoint = vec2("tracker.lockPoint").value_or(box.center);
    // The two lock flags count only in mode 1; in other modes both arguments are false whatever
    // the flags say.
    const bool locks = number("tracker.mode").value_or(0) == 1;
    box.stabilizer = core::track::stabilizeMatrix(
        *current, *reference, lockPoint, locks && flag("tracker.lockRotation"), locks && flag("tracker.lockScale"));
    // Set only once a matrix exists. It makes trackBoxMouseDown() refuse the press and
    // paintTrackBox() leave out the path and the corner squares.
    box.stabilized = true;
    return box;
}

// Returning false leaves drag and trackDrag as they were and opens no transaction.
bool ViewerPanel::trackBoxMouseDown(ui::Point p) {
    const std::optional<TrackBox> box = trackBox();
    core::Mat3 toView;
    if (!box || !box->focused || box->stabilized || !layerToView(box->layer, toView)) return false;
    const core::Vec2 local = toView.inverted().map({p.x, p.y});
    const double dx = local.x - box->center.x, dy = local.y - box->center.y;
    const double c = std::cos(radians(box->rotation)), s = std::sin(radians(box->rotation));
    // Turns the offset back by the box's rotation, so the tests below can treat the box as
    // upright. At 90 degrees a point 10 below the centre gives u = 10 and v = 0.
    const double u = dx * c + dy * s, v = dy * c - dx * s;
    const double hx = box->size.x * box->scale / 2, hy = box->size.y * box->scale / 2;
    // The reach of a corner in layer units: 7 view pixels at the layer's scale.
    const core::Vec2 o = toView.map({0, 0}), x = toView.map({1, 0});
    // The hypot is the view length of one layer unit along x. At 2 view pixels per unit the reach
    // is 3.5 units; the floor avoids a division by zero on a collapsed layer.
    const double reach = kCornerReach / std::max(std::hypot(x.x - o.x, x.y - o.y), 1e-6);
    DragMode mode = DragNone;
    // Corners are tested before the inside because their reach extends into the box; the other
    // order would turn a press just inside a corner into a move.
    if (std::fabs(std::fabs(u) - hx) < reach && std::fabs(std::fabs(v) - hy) < reach) {
        mode = DragTrackResize;
    } else if (std::fabs(u) < hx && std::fabs(v) < hy) {
        mode = DragTrackMove;
    } else {
        return false;
    }
    trackDrag = *box;
    // Remembers the centre relative to the pointer so the box doesn't jump on the first move. With
    // the centre at x = 100 and a press at 110 this is -10, and a pointer at 130 then puts the
    // centre at 120.
    trackGrab = {box->center.x - local.x, box->center.y - local.y};
    app.beginTransaction(mode == DragTrackResize ? "Resize Track Box" : "Move Track Box");
    drag = mode;
    return true;
}

// Every move is computed from the state at the press, not from the previous move, so rounding
// doesn't build up over a long drag.
void ViewerPanel::dragTrackBox(ui::Point p) {
    core::Mat3 toView;
    if (!layerToView(trackDrag.layer, toView)) return;
    const core::Vec2 local = toView.inverted().map({p.x, p.y});
    const core::Time t = app.time();
    const auto ref = [&](const char* name) {
        return core::PropertyRef{app.activeComp, trackDrag.layer, trackDrag.effect, name};
    };
    // Resizing is symmetric about a fixed centre, so the pointer's distance is half a side.
    // Dividing by the tracked scale gives the stored size: 30 units away at scale 1.5 stores 2 *
    // 30 / 1.5 = 40.
    if (drag == DragTrackResize) {
        const double dx = local.x - trackDrag.center.x, dy = local.y - trackDrag.center.y;
        const double c = std::cos(radians(trackDrag.rotation)), s = std::sin(radians(trackDrag.rotation));
        const double u = std::fabs(dx * c + dy * s), v = std::fabs(dy * c - dx * s);
        const double scale = std::max(trackDrag.scale, kLeastScale);
        app.setValue(ref("tracker.size"),
                     core::Vec2{std::max(2 * u / scale, kLeastSide), std::max(2 * v / scale, kLeastSide)}, t);
        return;
    }
    const core::Vec2 centre{local.x + trackGrab.x, local.y + trackGrab.y};
    app.setValue(ref("tracker.center"), centre, t);
    // On a tracked frame trackBox() prefers the sample to the centre property, so without the
    // rewrite below the box would go back to its old place.
    if (!trackDrag.tracked || trackDrag.sourceFrame < 0) return;
    // The tracked point of this frame follows the box.
    core::track::Data data = core::track::decode(trackDrag.data);
    // Samples are indexed by source frame; this check keeps the index within the decoded list.
    if (trackDrag.sourceFrame >= static_cast<std::int64_t>(data.samples.size())) return;
    // Only the position changes; the sample's rotation, scale and validity stay. The data is
    // decoded from the copy made at the press, so each move replaces the last one.
    data.samples[static_cast<std::size_t>(trackDrag.sourceFrame)].position = centre;
    app.setValue(ref("tracker.data"), core::track::encode(data), t);
}

void ViewerPanel::paintTrackBox(ui::Painter& painter) {
    const std::optional<TrackBox> box = trackBox();
    core::Mat3 layerMap;
    if (!box || !layerToView(box->layer, layerMap)) return;
    // The stabiliser acts first, in layer coordinates, and the layer's own map follows.
    const core::Mat3 toView = layerMap * core::toMat3(box->stabilizer);
    const ui::theme::Color accent = ui::theme::colors().accent;
    const ui::Stroke round{.width = 1.5f, .cap = ui::LineCap::Round, .join = ui::LineJoin::Round};
    // The whole box is drawn into one layer and faded at once, so overlapping strokes don't show
    // through each other. It pairs with endLayer() at the end, so no return may come between them.
    if (!box->focused) painter.beginLayer();

    if (!box->stabilized) {
        // The path in runs of consecutive tracked frames; an untracked frame breaks it.
        const core::track::Data data = core::track::decode(box->data);
        std::vector<ui::Point> run;
        // A run of one point has no segment to draw and is dropped; the run is cleared in either
        // case.
        const auto flush = [&] {
            if (run.size() >= 2) painter.polyline(run, ui::theme::withAlpha(accent, 0xA0), round);
            run.clear();
        };
        for (const core::track::Sample& sample : data.samples) {
            if (!sample.valid) {
                flush();
                continue;
            }
            run.push_back(toPoint(toView.map(sample.position)));
        }
        // The last run has no untracked frame after it to end it, so a path tracked up to its
        // final sample needs this call.
        flush();
    }

    painter.polyline(viewCorners(*box, box->search, toView), kSearch, ui::Stroke{.width = 1}, true);
    const std::array<ui::Point, 4> c = viewCorners(*box, 0, toView);
    const ui::theme::Color line = box->tracked ? accent : kTrackWhite;
    // The halo goes first and is twice as wide, leaving 0.75 pixels of dark on each side of the
    // line.
    painter.polyline(c, kTrackHalo, ui::Stroke{.width = 3}, true);
    painter.polyline(c, line, ui::Stroke{.width = 1.5f}, true);
    // The squares are built from mapped corners, so they keep their size in view pixels at any
    // zoom.
    if (!box->stabilized) {
        for (const ui::Point& corner : c) {
            const ui::Rect square =
                ui::Rect::fromXYWH(corner.x - kCornerBox / 2, corner.y - kCornerBox / 2, kCornerBox, kCornerBox);
            painter.fillRect(square, kTrackWhite);
            const std::array<ui::Point, 4> edge{ui::Point{square.left, square.top}, ui::Point{square.right, square.top},
                                                ui::Point{square.right, square.bottom},
                                                ui::Point{square.left, square.bottom}};
            painter.polyline(edge, accent, ui::Stroke{.width = 1.5f}, true);
        }
    }
    painter.circle(toPoint(toView.map(box->center)), kCentreDot, line);
    if (!box->focused) painter.endLayer(kTrackUnfocused);
}

}  // namespace oxle::app
