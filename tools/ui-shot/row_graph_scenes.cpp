// The editors of property rows that take more than one row: on the left a
// Colorama gradient with its presets button and a selected stop, a range row
// with its high knob dragged and a retime curve with its current dot; on the
// right modifier headers enabled, disabled and collapsed, a One Frame list
// and an Anim Curves editor.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/rows/row_painter.h"
#include "app/state/app_state.h"
#include "core/model/project.h"
#include "scenes.h"
#include "ui/root.h"
#include "ui/theme.h"

namespace oxle::uishot {

namespace {

using core::PropertyRef;
using ui::Painter;

class Host : public ui::Widget {
public:
    // The rows point back to this widget, so it must not move once it is built.
    explicit Host(app::AppState& s) : state(s) { rows.host = this; }
    void paint(Painter& painter) override {
        ++state.paintPass;
        painter.save();
        painter.clipRect(bounds);
        rows.beginFrame();
        float y = bounds.top;
        // Steps are stacked by the heights they return, so a wrong height shifts or overlaps
        // everything below it.
        for (const auto& step : steps) y += step(painter, y);
        rows.endFrame(state);
        // Ends the clip first, so child widgets are painted over the rows without it.
        painter.restore();
        paintChildren(painter);
    }
    app::AppState& state;
    app::PropertyUi rows;
    std::vector<std::function<float(Painter&, float)>> steps;
};

// The root owns the host, so the reference must not be used after the root is gone. At a height of
// 720 the rows get the space from 36 to 712.
Host& hostIn(ui::Root& root, app::AppState& state, float width, float height) {
    auto owned = std::make_unique<Host>(state);
    Host& host = *owned;
    root.setContent(std::move(owned));
    root.setSize(width, height);
    host.bounds = {0, 36, width, height - 8};
    return host;
}

// Sets up one state for both columns first; it is declared outside the blocks, so it outlives each
// root and host.
void paintCurves(Painter& p, float width, float height) {
    app::AppState state;
    state.newProject();
    const core::ObjectId comp = state.activeComp;
    const core::ObjectId layer = state.addSolidLayer(comp, "Hero", core::Color{0.2, 0.5, 0.9, 1}, {800, 600}, 0);
    // Moves a third of the way in, so the retime curve's dot stands away from the start. It comes
    // before the setValue calls, which use state.time().
    state.setFrame(state.frameCount() / 3);
    const core::ObjectId colorama = state.addEffect(comp, layer, "oxle.colorama");
    const PropertyRef palette{comp, layer, colorama, "colorama.palette"};
    // Four stops separated by semicolons. The one selected below has index 1, the stop that begins
    // with 0.3.
    state.setValue(palette, core::Value{std::string("0 0 0 0 1;0.3 0.75 0.05 0 1;0.55 1 0.4 0 1;1 1 1 1 1")},
                   state.time());
    const core::ObjectId tracer = state.addEffect(comp, layer, "oxle.tracer");
    const PropertyRef low{comp, layer, tracer, "tracer.threshMin"};
    const PropertyRef high{comp, layer, tracer, "tracer.threshMax"};
    // The low value 0.25 stays under the high value 0.7, so the two knobs of the range stand
    // apart.
    state.setValue(low, core::Value{0.25}, state.time());
    state.setValue(high, core::Value{0.7}, state.time());
    state.project.layer(comp, layer)->retimeCurve = {{{0.6, 0.1}, {0.4, 0.9}}};

    const PropertyRef opacity{comp, layer, {}, "transform.opacity"};
    state.setKeyframe(opacity, core::Time{}, core::Value{100.0});
    // The order of this list fixes the indices used below: shake 0, bounce 1, linear 2, oneFrame
    // 3, animCurves 4.
    for (const char* type : {"shake", "bounce", "linear", "oneFrame", "animCurves"}) state.addModifier(opacity, type);
    // Index 0 turns off shake. The next two lines collapse linear at 2 and add an entry to
    // oneFrame at 3, so a change in the list means changing these numbers too.
    state.setModifierEnabled(opacity, 0, false);
    state.collapsedModifiers.insert(app::PropertyUi::modifierKey(opacity, 2));
    state.addOneFrame(opacity, 3);

    const float half = width / 2 - 8;
    const float rowH = 24;
    {
        ui::Root root;
        Host& host = hostIn(root, state, half, height);
        app::PropertyUi& rows = host.rows;
        // The selection is stored under the property's key, which must come from the same
        // reference that paintGradient receives.
        rows.selectedStops[app::PropertyUi::exprKey(palette)] = 1;
        // The drag is put straight into the row state instead of being played with pointer events.
        // The low and high references have to match those given to paintRange, or another range
        // would count as the dragged one.
        rows.rangeDragOn = true;
        rows.rangeLow = low;
        rows.rangeHigh = high;
        rows.rangeDragHigh = true;
        host.steps = {
            [&](Painter& pa, float y) { return rows.paintGradient(pa, state, palette, {0, y, half, y + rowH}, 14) + 8; },
            [&](Painter& pa, float y) {
                return rows.paintRange(pa, state, low, high, "Threshold", {0, y, half, y + rowH}, 14, 200, false)
                           .rect.height() +
                       8;
            },
            [&](Painter& pa, float y) {
                // The property name is left empty because the curve belongs to the layer itself,
                // where retimeCurve was set above.
                return rows.paintRetimeCurve(pa, state, PropertyRef{comp, layer, {}, ""}, 30, y);
            },
        };
        paintHost(p, root, 0, half, height, "Gradient with presets, a range being dragged, a retime curve");
    }
    {
        ui::Root root;
        Host& host = hostIn(root, state, half, height);
        app::PropertyUi& rows = host.rows;
        // Receives the rows that paintModifiers reports; it is captured by reference and so
        // declared outside the step.
        std::vector<app::PropertyUi::Row> painted;
        host.steps = {
            [&](Painter& pa, float y) {
                // One step paints the whole stack of modifiers and returns its total height.
                return rows.paintModifiers(pa, state, opacity, {0, y, half, y + rowH}, 14, 200, false, painted, nullptr);
            },
        };
        paintHost(p, root, half + 16, half, height, "Modifiers: disabled, bounce, collapsed, One Frame, Anim Curves");
    }
}

}  // namespace

std::vector<Scene> rowGraphScenes() {
    return {
        {"row-curves", "property rows: gradient, range and retime editors, modifier rows and curves", 1120, 720,
         paintCurves},
    };
}

}  // namespace oxle::uishot
