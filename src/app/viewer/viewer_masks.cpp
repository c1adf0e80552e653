// Masks on the picture of the focused layer: the boxes of its circle and
// rectangle masks with their eight handles and resize rules, the outlines
// of its polygon masks, and the drawing of a new polygon mask path with the
// viewer's pen.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/viewer/viewer_panel.h"
#include "app/viewer/viewer_points.h"
#include "core/eval/property_eval.h"
#include "ui/painter.h"

namespace oxle::app {
namespace {

constexpr double kMaskHit = 7;       // view pixels of a handle hit
constexpr float kHandleBox = 7;      // handle squares
constexpr float kUnfocused = 0.35f;  // opacity of a box that is not the viewer focus
constexpr int kOutlineSteps = 72;    // the outline's segments

// The offset factors of half the size, x and y, of each handle: the four
// corners from the top left clockwise, then the middles of the sides from the top.
constexpr std::array<std::array<int, 2>, 8> kHandles{
    {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {0, -1}, {1, 0}, {0, 1}, {-1, 0}}};

// The size is taken without its sign, so handle 0 stays at the top left even for a negative size.
// A box centred at (100, 50) with size (40, 20) has handle 2 at (120, 60).
core::Vec2 handleAt(const ViewerPanel::MaskBox& box, std::size_t i) {
    return {box.centre.x + std::fabs(box.size.x) * kHandles[i][0] / 2,
            box.centre.y + std::fabs(box.size.y) * kHandles[i][1] / 2};
}

using viewer_points::toPoint;

}  // namespace

// Roundness is a percentage of half the shorter side: 50 on a 200 x 100 box gives a radius of 25.
// The points are in the layer's coordinates, and callers map them to the view. A circle mask with
// unequal sides comes out as an ellipse.
std::vector<core::Vec2> ViewerPanel::maskOutline(const MaskBox& box) {
    const double w = std::fabs(box.size.x), h = std::fabs(box.size.y);
    const double r = std::clamp(box.roundness, 0.0, 100.0) / 100 * std::min(w, h) / 2;
    std::vector<core::Vec2> points;
    points.reserve(kOutlineSteps + 1);
    for (int i = 0; i <= kOutlineSteps; ++i) {
        const double a = i * 2 * std::numbers::pi / kOutlineSteps;
        if (box.circle) {
            points.push_back({box.centre.x + w / 2 * std::cos(a), box.centre.y + h / 2 * std::sin(a)});
            continue;
        }
        // Each step is 5 degrees, so 18 steps make a quarter turn, and s and t pick the corner
        // whose arc the point belongs to: 0 to 17 bottom right, 18 to 35 bottom left, 36 to 53 top
        // left, 54 to 72 top right. The jumps between corners form the straight sides. These
        // limits hold for 72 steps only and must change with kOutlineSteps. With a radius of 0
        // each arc shrinks to its corner.
        const double s = i >= 18 && i <= 53 ? -1 : 1;
        const double t = i < 36 ? 1 : -1;
        points.push_back(
            {box.centre.x + s * (w / 2 - r) + r * std::cos(a), box.centre.y + t * (h / 2 - r) + r * std::sin(a)});
    }
    return points;
}

// Reads the masks as they stand at the current time, so an animated mask gives its box for this
// frame. An effect whose centre or size is missing or not a Vec2 is left out, while a missing
// roundness or link keeps the box's default.
std::vector<ViewerPanel::MaskBox> ViewerPanel::maskBoxes() const {
    std::vector<MaskBox> boxes;
    const core::Layer* layer = app.project.layer(app.activeComp, app.focusedLayer);
    if (!layer) return boxes;
    const core::Time t = app.time();
    for (const core::EffectInstance& effect : layer->effects) {
        const bool circle = effect.effect == "oxle.circleMask";
        if (!effect.enabled || (!circle && effect.effect != "oxle.rectMask")) continue;
        const std::string prefix = circle ? "circleMask." : "rectMask.";
        MaskBox box;
        box.effect = effect.id;
        box.circle = circle;
        box.centreRef = {app.activeComp, app.focusedLayer, effect.id, prefix + "center"};
        box.sizeRef = {app.activeComp, app.focusedLayer, effect.id, prefix + "size"};
        if (!core::resolve(app.project, box.centreRef) || !core::resolve(app.project, box.sizeRef)) continue;
        const core::Value centre = core::propertyValue(app.project, box.centreRef, t);
        const core::Value size = core::propertyValue(app.project, box.sizeRef, t);
        if (!std::holds_alternative<core::Vec2>(centre) || !std::holds_alternative<core::Vec2>(size)) continue;
        box.centre = std::get<core::Vec2>(centre);
        box.size = std::get<core::Vec2>(size);
        const core::PropertyRef roundness{app.activeComp, app.focusedLayer, effect.id, "rectMask.roundness"};
        if (!circle && core::resolve(app.project, roundness)) {
            const core::Value value = core::propertyValue(app.project, roundness, t);
            if (std::holds_alternative<double>(value)) box.roundness = std::get<double>(value);
        }
        // The link flag's name is built from the size's, for example rectMask.sizeLinked.
        const core::PropertyRef linked{app.activeComp, app.focusedLayer, effect.id, box.sizeRef.name + "Linked"};
        if (core::resolve(app.project, linked)) {
            const core::Value value = core::propertyValue(app.project, linked, t);
            box.linked = std::holds_alternative<bool>(value) && std::get<bool>(value);
        }
        box.focused = app.focusOn(effect.id);
        boxes.push_back(std::move(box));
    }
    return boxes;
}

// Distances are measured in the view, so the reach is the same at every zoom. The first handle
// within reach wins, which favours corners on small boxes: with a top side 10 view pixels long, a
// press on its middle is 5 from the top left corner and takes handle 0, not 4.
std::int32_t ViewerPanel::maskBoxHandle(const MaskBox& box, const core::Mat3& toView, ui::Point p) {
    for (std::size_t i = 0; i < kHandles.size(); ++i) {
        const core::Vec2 v = toView.map(handleAt(box, i));
        if (std::hypot(v.x - p.x, v.y - p.y) <= kMaskHit) return static_cast<std::int32_t>(i);
    }
    return -1;
}

bool ViewerPanel::maskBoxMouseDown(ui::Point p) {
    core::Mat3 toView;
    if (app.focusedLayer.value == 0 || !layerToView(app.focusedLayer, toView)) return false;
    for (const MaskBox& box : maskBoxes()) {
        if (!box.focused) continue;
        const std::int32_t handle = maskBoxHandle(box, toView, p);
        if (handle < 0) continue;
        // The box is copied as it was at the press. dragMaskBox works from this copy on every
        // move, so rounding and earlier moves don't add up.
        maskDrag = box;
        maskHandle = handle;
        app.beginTransaction("Change Mask");
        drag = DragMaskBox;
        return true;
    }
    return false;
}

void ViewerPanel::dragMaskBox(ui::Point p, bool alt, bool shift) {
    core::Mat3 toView;
    if (maskHandle < 0 || maskHandle >= static_cast<std::int32_t>(kHandles.size()) ||
        !layerToView(maskDrag.centreRef.layer, toView)) {
        return;
    }
    const core::Vec2 m = toView.inverted().map({p.x, p.y});
    const double cx = maskDrag.centre.x, cy = maskDrag.centre.y;
    const double w0 = std::fabs(maskDrag.size.x), h0 = std::fabs(maskDrag.size.y);
    const double fx = kHandles[static_cast<std::size_t>(maskHandle)][0];
    const double fy = kHandles[static_cast<std::size_t>(maskHandle)][1];
    // One axis: the opposite side stays, or with Alt the box grows about its centre.
    const auto axis = [alt](double pointer, double centre, double size, double factor, double& newSize,
                            double& newCentre) {
        newSize = size;
        newCentre = centre;
        if (factor == 0) return;
        if (alt) {
            newSize = 2 * std::fabs(pointer - centre);
            return;
        }
        // With centre 100, size 40 and factor 1 the fixed side is at 80: a pointer at 150 gives
        // size 70 and centre 115, where Alt would give size 100 about 100. A pointer at 60 has
        // crossed the fixed side and gives size 20 and centre 70.
        const double fixed = centre - size * factor / 2;
        newSize = std::fabs(pointer - fixed);
        newCentre = (pointer + fixed) / 2;
    };
    double w = w0, h = h0, x = cx, y = cy;
    axis(m.x, cx, w0, fx, w, x);
    axis(m.y, cy, h0, fy, h, y);
    const bool corner = maskHandle < 4;
    const bool sized = w0 != 0 && h0 != 0;
    if (corner && (shift || maskDrag.linked) && sized) {
        // The axis that grew more sets the scale of both: a 40 x 20 box pulled to 60 x 50 has
        // ratios 1.5 and 2.5 and becomes 100 x 50. The sized test keeps a zero side out of these
        // divisions.
        const double factor = std::max(w / w0, h / h0);
        w = w0 * factor;
        h = h0 * factor;
        if (!alt) {
            // The centres from axis belong to the unscaled sizes, so they are worked out again
            // from the fixed corner, half the new size away.
            x = cx - w0 * fx / 2 + w * fx / 2;
            y = cy - h0 * fy / 2 + h * fy / 2;
        }
    } else if (!corner && maskDrag.linked && sized) {
        // A top or bottom handle sets the height and the width follows: 40 x 20 pulled to a height
        // of 30 becomes 60 wide. The following axis keeps its centre, so it grows evenly to both
        // sides.
        if (fx == 0) {
            w = w0 * h / h0;
        } else {
            h = h0 * w / w0;
        }
    }
    const core::Time t = app.time();
    app.setValue(maskDrag.sizeRef, core::Vec2{w, h}, t);
    app.setValue(maskDrag.centreRef, core::Vec2{x, y}, t);
}

void ViewerPanel::paintMasks(ui::Painter& painter) {
    core::Mat3 toView;
    if (app.focusedLayer.value == 0 || !layerToView(app.focusedLayer, toView)) return;
    const ui::theme::Color accent = ui::theme::colors().accent;
    for (const MaskBox& box : maskBoxes()) {
        // The outline is drawn into a layer of its own and faded as a whole by the matching
        // endLayer.
        if (!box.focused) painter.beginLayer();
        std::vector<ui::Point> points;
        for (const core::Vec2& p : maskOutline(box)) points.push_back(toPoint(toView.map(p)));
        painter.polyline(points, accent, ui::Stroke{.width = 1.25f}, true);
        if (box.focused && app.tool == 0) {
            for (std::size_t i = 0; i < kHandles.size(); ++i) {
                const bool grabbed =
                    drag == DragMaskBox && maskDrag.effect == box.effect && maskHandle == static_cast<std::int32_t>(i);
                handleBox(painter, toPoint(toView.map(handleAt(box, i))), kHandleBox, grabbed);
            }
        }
        if (!box.focused) painter.endLayer(kUnfocused);
    }

    const core::Layer* layer = app.project.layer(app.activeComp, app.focusedLayer);
    if (!layer || layer->kind == core::LayerKind::Shape || layer->kind == core::LayerKind::Polyline3d) return;
    const core::ObjectId edited = pathRef().effect;
    for (const core::EffectInstance& effect : layer->effects) {
        // The mask whose path is being edited is left out here, so its outline isn't drawn by this
        // loop as well.
        if (!effect.enabled || effect.effect != "oxle.polyMask" || (edited.value != 0 && effect.id == edited)) continue;
        const core::PropertyRef ref{app.activeComp, app.focusedLayer, effect.id, "polyMask.path"};
        if (!core::resolve(app.project, ref)) continue;
        const core::Value value = core::propertyValue(app.project, ref, app.time());
        const core::Path* path = std::get_if<core::Path>(&value);
        if (!path || path->v.empty()) continue;
        painter.strokePath(viewPath(*path, toView), ui::theme::withAlpha(accent, 0x90), ui::Stroke{.width = 1});
    }
}

// Turns the pen's points, held in composition coordinates, into a closed path on the mask effect.
// Drawing ends whether or not a mask came of it.
void ViewerPanel::finishMaskPen(bool) {
    const core::ObjectId layer = app.maskDrawLayer, effect = app.maskDrawEffect;
    core::Mat3 toView;
    if (app.pathPoints.size() >= 3 && layerToView(layer, toView)) {
        // Composition to view, then back through the layer into its own coordinates.
        const core::Mat3 toLayer = toView.inverted() * core::toMat3(compToView());
        core::Path path;
        path.closed = true;
        for (const core::PathVertex& point : app.pathPoints) {
            const core::Vec2 at = toLayer.map({point.x, point.y});
            core::PathVertex vertex{.x = at.x, .y = at.y};
            // Tangents are offsets from their vertex, so the end point is mapped and the mapped
            // vertex subtracted, which cancels the layer's translation. On a layer scaled to 50%
            // an offset of (10, 0) becomes (20, 0). A zero tangent is skipped and stays exactly
            // zero.
            if (point.inX != 0 || point.inY != 0) {
                const core::Vec2 end = toLayer.map({point.x + point.inX, point.y + point.inY});
                vertex.inX = end.x - at.x;
                vertex.inY = end.y - at.y;
            }
            if (point.outX != 0 || point.outY != 0) {
                const core::Vec2 end = toLayer.map({point.x + point.outX, point.y + point.outY});
                vertex.outX = end.x - at.x;
                vertex.outY = end.y - at.y;
            }
            path.v.push_back(vertex);
        }
        app.beginTransaction("Draw Mask");
        app.setValue({app.activeComp, layer, effect, "polyMask.path"}, path, app.time());
        app.endTransaction();
        app.pathEditLayer = layer;
        app.pathEditEffect = effect;
        app.say("Mask drawn - drag its points to change it (Esc: done)");
    } else if (!app.pathPoints.empty()) {
        app.say("A mask needs three points or more");
    }
    // Reached on success and failure alike: the pen's points go, a drag of one of them ends with
    // them, and tool 7 gives way to tool 0, under which paintMasks shows the handles.
    app.stopMaskDraw();
    app.pathPoints.clear();
    if (drag == DragPenPoint) drag = DragNone;
    if (app.tool == 7) app.tool = 0;
}

}  // namespace oxle::app
