// The retime curve editor: the ease curve of a layer's retiming in a unit
// square, its two handles, the current position on it and a short legend.
#include "app/rows/row_painter.h"
#include "app/state/app_state.h"
#include "core/model/keyframes.h"
#include "core/model/retime.h"
#include "ui/painter.h"
#include "ui/svg_path.h"
#include "ui/theme.h"

#include <cstdio>

namespace oxle::app {

// Handles are given in shares of the square. dragged is 1 or 2 for the handle to enlarge, with 0
// for neither, and a negative dot paints no position.
void paintEaseSquare(ui::Painter& painter, const ui::Rect& square, core::EaseHandle h1, core::EaseHandle h2,
                     std::uint32_t dragged, double dot) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const float x0 = square.left, y0 = square.top, side = square.width();
    // Flips y, as the screen grows downwards while the curve grows upwards. With side 92 and y0 =
    // 10, a share of 0.25 lands at 10 + 92 - 23 = 79.
    const auto at = [&](double hx, double hy) {
        return ui::Point{x0 + side * static_cast<float>(hx), y0 + side - side * static_cast<float>(hy)};
    };
    painter.fillRRect({x0 - 8, y0 - 8, x0 + side + 8, y0 + side + 8}, 8, colors.raised);
    for (const float share : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        painter.fillRect({x0 + side * share - 0.5f, y0, x0 + side * share + 0.5f, y0 + side}, colors.hairline);
        painter.fillRect({x0, y0 + side * share - 0.5f, x0 + side, y0 + side * share + 0.5f}, colors.hairline);
    }
    // The diagonal is the even ease, output equal to input. The mask keeps the low 24 bits of the
    // colour and puts 0x60 in the top byte.
    painter.strokeLine(at(0, 0), at(1, 1), (colors.text3 & 0x00ffffffu) | 0x60000000u, ui::Stroke{});
    ui::Path curve;
    curve.moveTo(at(0, 0)).cubicTo(at(h1.x, h1.y), at(h2.x, h2.y), at(1, 1));
    ui::Stroke round;
    round.width = 2;
    round.cap = ui::LineCap::Round;
    painter.strokePath(curve, colors.text, round);
    ui::Stroke arm;
    arm.width = 1.5f;
    painter.strokeLine(at(0, 0), at(h1.x, h1.y), colors.accent, arm);
    painter.strokeLine(at(1, 1), at(h2.x, h2.y), colors.accent, arm);
    painter.circle(at(h1.x, h1.y), dragged == 1 ? 6 : 4.5f, colors.accent);
    painter.circle(at(h2.x, h2.y), dragged == 2 ? 6 : 4.5f, colors.accent);
    // The height comes from easeAt with the same handles, which puts the dot on the painted curve.
    if (dot >= 0) painter.circle(at(dot, core::easeAt(h1, h2, dot)), 3.5f, colors.text);
}

using ui::Align;
using ui::Font;
using ui::Rect;

float PropertyUi::paintRetimeCurve(ui::Painter& painter, AppState& state, const core::PropertyRef& layerRef, float x,
                                   float y) {
    const core::Layer* layer = state.project.layer(layerRef.comp, layerRef.layer);
    // The return value is the height used, so a missing layer takes no space.
    if (!layer) return 0;
    const ui::theme::Colors& colors = ui::theme::colors();
    constexpr float kSide = 92;
    const float x0 = x, y0 = y + 10;
    const core::EaseHandle h1 = layer->retimeCurve[0], h2 = layer->retimeCurve[1];
    // The drag state is shared by all curves; comparing composition and layer keeps other layers'
    // handles at normal size.
    const bool draggingThis = retimeDragOn && retimeLayer.comp == layerRef.comp && retimeLayer.layer == layerRef.layer;
    const core::Time time = state.time();
    double dot = -1;
    // A layer from 2 s to 6 s gives 0.25 at 3 s. The out time itself is excluded, so there the dot
    // stays at -1 and is not painted.
    if (layer->out > layer->in && time >= layer->in && time < layer->out)
        dot = (core::toSeconds(time) - core::toSeconds(layer->in)) /
              (core::toSeconds(layer->out) - core::toSeconds(layer->in));
    paintEaseSquare(painter, {x0, y0, x0 + kSide, y0 + kSide}, h1, h2, draggingThis ? retimeHandle : 0, dot);

    char speed[48];
    std::snprintf(speed, sizeof speed, "%.0f %% now", core::speedAt(state.project, *layer, time));
    // Clears the square (92) and its backdrop's overhang (8) by 10 more.
    const float lx = x0 + 110;
    painter.text(speed, {lx, y0, lx + 120, y0 + 16}, Font::Small, colors.text3, Align::Left);
    painter.text("x: time \u00b7 y: clip", {lx, y0 + 18, lx + 140, y0 + 34}, Font::Small, colors.text3, Align::Left);
    painter.text("Shift: snap to quarters", {lx, y0 + 36, lx + 160, y0 + 52}, Font::Small, colors.text3, Align::Left);

    // Stores the bare square without the overhang, the same area that the handle shares refer to.
    retimeGraphs.push_back({layerRef, {x0, y0, x0 + kSide, y0 + kSide}});
    // The gap of 10 above, the side of 92 and 10 below; keep it in step with kSide.
    return 112;
}

}  // namespace oxle::app
