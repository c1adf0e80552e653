// The AI mask's prompt picking on the picture: the points and the box of
// the source frame the mask works on, a click adding a point on (or with
// Alt off) the object, a drag replacing the box, and a press on a point
// removing it. The prompts go to the application state, which keeps them
// in the effect's prompt text and hands them to the mask engine.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/state/app_state.h"
#include "app/viewer/viewer_panel.h"
#include "app/viewer/viewer_points.h"
#include "ui/painter.h"

namespace oxle::app {
namespace {

constexpr const char* kPrompts = "aiMask.prompts";
constexpr double kPointReach = 8;  // view pixels of a press that removes a point
constexpr double kBoxDrag = 5;     // view pixels a drag must pass to make a box
constexpr std::int32_t kOff = 0, kOn = 1, kBoxStart = 2, kBoxEnd = 3;
constexpr ui::theme::Color kHalo = 0xB0000000;
constexpr ui::theme::Color kWhite = 0xFFFFFFFF;
constexpr ui::theme::Color kOffFill = 0xFF1C1C1E;

using viewer_points::toPoint;

bool isPoint(const core::aimask::Point& p) { return p.label == kOff || p.label == kOn; }

// A prompt's position in the view, and a view point back in prompt fractions.
core::Vec2 promptToView(const ViewerPanel::MaskPick& pick, const core::Mat3& toView, const core::aimask::Point& p) {
    return toView.map({p.x * pick.width, p.y * pick.height});
}
core::Vec2 viewToPrompt(const ViewerPanel::MaskPick& pick, const core::Mat3& toView, ui::Point p) {
    const core::Vec2 local = toView.inverted().map({p.x, p.y});
    return {local.x / pick.width, local.y / pick.height};
}

// The rectangle between two view points, stroked as a dark halo and then the line.
void pickRect(ui::Painter& painter, core::Vec2 a, core::Vec2 b, ui::theme::Color line) {
    const float x0 = static_cast<float>(std::min(a.x, b.x)), x1 = static_cast<float>(std::max(a.x, b.x));
    const float y0 = static_cast<float>(std::min(a.y, b.y)), y1 = static_cast<float>(std::max(a.y, b.y));
    const std::array<ui::Point, 4> c{ui::Point{x0, y0}, ui::Point{x1, y0}, ui::Point{x1, y1}, ui::Point{x0, y1}};
    painter.polyline(c, kHalo, ui::Stroke{.width = 3}, true);
    painter.polyline(c, line, ui::Stroke{.width = 1.5f}, true);
}

}  // namespace

std::optional<ViewerPanel::MaskPick> ViewerPanel::maskPick() const {
    if (app.maskPickEffect.value == 0 || spaceView() || !app.focusOn(app.maskPickEffect)) return std::nullopt;
    const core::Layer* layer = app.project.layer(app.activeComp, app.maskPickLayer);
    const core::Item* source = layer ? app.project.item(layer->source) : nullptr;
    const core::FootageData* footage = source ? std::get_if<core::FootageData>(&source->data) : nullptr;
    if (!footage || footage->width <= 0 || footage->height <= 0) return std::nullopt;
    const core::EffectInstance* effect = layer->effect(app.maskPickEffect);
    if (!effect) return std::nullopt;
    MaskPick pick;
    pick.layer = layer->id;
    pick.effect = effect->id;
    pick.frame = app.maskFrameAt(*layer);
    pick.width = footage->width;
    pick.height = footage->height;
    const core::Property* prompts = effect->param(kPrompts);
    if (const std::string* text = prompts ? std::get_if<std::string>(&prompts->value) : nullptr) {
        core::aimask::Prompts decoded = core::aimask::decodePrompts(*text);
        if (const auto found = decoded.find(pick.frame); found != decoded.end()) pick.points = std::move(found->second);
    }
    return pick;
}

bool ViewerPanel::maskPickMouseDown(const ui::MouseEvent& event) {
    const ui::Point p{event.x, event.y};
    // The top card's controls stay usable while picking, the Pick tab among them.
    for (const ui::Rect* r : {&focusRect, &drawTabRect, &editTabRect, &pickTabRect, &styleTabRect, &setupTabRect,
                              &bonesTabRect, &animateTabRect}) {
        if (ui::rectContains(*r, p)) return false;
    }
    const std::optional<MaskPick> pick = maskPick();
    if (!pick) return false;
    core::Mat3 toView;
    if (layerToView(pick->layer, toView)) {
        for (std::size_t i = 0; i < pick->points.size(); ++i) {
            if (!isPoint(pick->points[i])) continue;
            const core::Vec2 at = promptToView(*pick, toView, pick->points[i]);
            if (std::hypot(at.x - p.x, at.y - p.y) > kPointReach) continue;
            std::vector<core::aimask::Point> rest = pick->points;
            rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
            app.setMaskClicks(pick->layer, pick->effect, pick->frame, rest);
            return true;
        }
    }
    pickNegative = (event.mods & platform::kModOption) != 0;
    drag = DragMaskPick;
    return true;
}

void ViewerPanel::releaseMaskPick(ui::Point e) {
    drag = DragNone;
    const std::optional<MaskPick> pick = maskPick();
    core::Mat3 toView;
    if (!pick || !layerToView(pick->layer, toView)) return;
    const core::Vec2 from = viewToPrompt(*pick, toView, pressPoint), to = viewToPrompt(*pick, toView, e);
    std::vector<core::aimask::Point> points = pick->points;
    if (std::hypot(e.x - pressPoint.x, e.y - pressPoint.y) > kBoxDrag) {
        std::erase_if(points, [](const core::aimask::Point& p) { return p.label == kBoxStart || p.label == kBoxEnd; });
        points.push_back(
            {std::clamp(std::min(from.x, to.x), 0.0, 1.0), std::clamp(std::min(from.y, to.y), 0.0, 1.0), kBoxStart});
        points.push_back(
            {std::clamp(std::max(from.x, to.x), 0.0, 1.0), std::clamp(std::max(from.y, to.y), 0.0, 1.0), kBoxEnd});
    } else if (to.x >= 0 && to.x <= 1 && to.y >= 0 && to.y <= 1) {
        points.push_back({to.x, to.y, pickNegative ? kOff : kOn});
    } else {
        app.say("Click on the picture of the layer");
        return;
    }
    app.setMaskClicks(pick->layer, pick->effect, pick->frame, points);
}

void ViewerPanel::paintMaskPick(ui::Painter& painter) {
    const std::optional<MaskPick> pick = maskPick();
    core::Mat3 toView;
    if (!pick || !layerToView(pick->layer, toView)) return;
    const ui::theme::Color accent = ui::theme::colors().accent;

    // Each box's end corner pairs with the last start corner before it.
    const core::aimask::Point* start = nullptr;
    for (const core::aimask::Point& p : pick->points) {
        if (p.label == kBoxStart) start = &p;
        if (p.label == kBoxEnd && start) {
            pickRect(painter, promptToView(*pick, toView, *start), promptToView(*pick, toView, p), accent);
        }
    }
    for (const core::aimask::Point& p : pick->points) {
        if (!isPoint(p)) continue;
        const ui::Point at = toPoint(promptToView(*pick, toView, p));
        painter.circle(at, 6.5f, kHalo);
        painter.circle(at, 4.5f, p.label == kOn ? accent : kOffFill);
        painter.strokeCircle(at, 4.75f, kWhite, 1.5f);
        if (p.label == kOff) {
            painter.strokeLine({at.x - 2.5f, at.y}, {at.x + 2.5f, at.y}, kWhite, ui::Stroke{.width = 1.5f});
        }
    }
    if (drag == DragMaskPick && std::hypot(pointer.x - pressPoint.x, pointer.y - pressPoint.y) > kBoxDrag) {
        pickRect(painter, {pressPoint.x, pressPoint.y}, {pointer.x, pointer.y}, kWhite);
    }
}

}  // namespace oxle::app
