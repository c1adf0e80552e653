// The eyedropper and layer previews: one snapshot of the active composition
// (or of one layer) rendered when picking starts and sampled while the
// pointer moves, and small pictures of one layer for the colour scopes. Both
// draw with `auxRenderer`, made on first use.
#include "app/state/app_state.h"
#include "core/eval/scene_eval.h"
#include "gpu/context.h"
#include "gpu/textures.h"
#include "render/renderer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace oxle::app {

namespace {

// Keeps the layer alone, or an adjustment layer with the layers drawn
// before it; false when the layer is not in the frame.
bool keepLayer(core::SceneFrame& frame, core::ObjectId layer) {
    const auto it = std::find_if(frame.layers.begin(), frame.layers.end(),
                                 [layer](const core::SceneLayer& l) { return l.id == layer; });
    if (it == frame.layers.end()) return false;
    if (it->adjustment) {
        frame.layers.erase(it + 1, frame.layers.end());
    } else {
        frame.layers.erase(it + 1, frame.layers.end());
        frame.layers.erase(frame.layers.begin(), frame.layers.end() - 1);
    }
    return true;
}

// x times the side, rounded half away from zero, at least 1.
std::int32_t scaledSide(double x, std::int32_t side) {
    return std::max<std::int32_t>(static_cast<std::int32_t>(std::lround(x * side)), 1);
}

// Renders the frame at the uniform scale into width x height RGBA8 pixels,
// premultiplied or straight; false when the render or the readback fails.
bool renderScaled(gpu::Context& context, render::Renderer& renderer, const core::SceneFrame& frame, double x,
                  std::int32_t width, std::int32_t height, bool background, bool premultiplied,
                  std::vector<std::uint8_t>& pixels) {
    render::View view;
    view.width = width;
    view.height = height;
    view.transform = {x, 0, 0, x, 0, 0};
    view.resolution = std::max(x, 0.25);
    view.drawBackground = background;
    view.interactive = true;
    const canvas::Image picture = renderer.render(frame, view);
    if (!picture || !picture.texture) return false;
    return context.readPixels(gpu::wrapAsImage(context, picture.texture), pixels, premultiplied);
}

}  // namespace

void AppState::startEyedropper(std::function<void(core::Color)> pick, const std::string& label, core::ObjectId layer,
                               bool beforeGrade, std::function<void(core::Color)> hover, std::function<void()> cancel) {
    if (eyedropperPick) abortEyedropper();
    eyedropperLayer = layer;
    eyedropperBeforeGrade = beforeGrade;
    if (!takeEyedropperShot()) {
        say("Nothing to pick from");
        eyedropperLayer = {};
        eyedropperBeforeGrade = false;
        std::vector<std::uint8_t>().swap(eyedropperPixels);  // nothing half read stays to be sampled
        return;
    }
    // The snapshot's sRGB-encoded values are what colour properties hold.
    eyedropperPick = std::move(pick);
    eyedropperHover = std::move(hover);
    eyedropperCancel = std::move(cancel);
    say("Move over the viewer to pick " + label + ", click to take it (Esc: back)");
}

void AppState::cancelEyedropper() {
    eyedropperPick = nullptr;
    eyedropperHover = nullptr;
    eyedropperCancel = nullptr;
    eyedropperLayer = {};
    eyedropperBeforeGrade = false;
    std::vector<std::uint8_t>().swap(eyedropperPixels);
}

void AppState::abortEyedropper() {
    const std::function<void()> cancel = std::move(eyedropperCancel);
    cancelEyedropper();
    if (cancel) cancel();
}

bool AppState::takeEyedropperShot() {
    const core::CompData* comp = project.comp(activeComp);
    if (!gpu || !comp || comp->width < 1 || comp->height < 1) return false;

    core::SceneFrame frame;
    if (eyedropperBeforeGrade && eyedropperLayer.value != 0) {
        // The layer's grade with its saturation, hue and warp neutral.
        core::Project neutral = project;
        core::CompData* copy = neutral.comp(activeComp);
        for (core::Layer& layer : copy->layers) {
            if (layer.id != eyedropperLayer || !layer.grade) continue;
            layer.grade->saturation = 1;
            layer.grade->hue = 0;
            std::fill(layer.grade->warp.begin(), layer.grade->warp.end(), core::grade::WarpPoint{});
        }
        frame = core::evaluate(neutral, activeComp, time());
    } else {
        frame = core::evaluate(project, activeComp, time());
    }
    if (eyedropperLayer.value != 0 && !keepLayer(frame, eyedropperLayer)) return false;

    const double x = std::min(2048.0 / std::max(comp->width, comp->height), 1.0);
    const std::int32_t width = scaledSide(x, comp->width);
    const std::int32_t height = scaledSide(x, comp->height);
    eyedropperWidth = width;
    eyedropperHeight = height;
    eyedropperScale = x;

    if (!auxRenderer) auxRenderer = std::make_unique<render::Renderer>(*gpu);
    const bool ok =
        renderScaled(*gpu, *auxRenderer, frame, x, width, height, eyedropperLayer.value == 0, false, eyedropperPixels);
    return ok && eyedropperPixels.size() >= std::size_t(width) * std::size_t(height) * 4;
}

std::optional<core::Color> AppState::sampleComp(core::Vec2 point) const {
    if (eyedropperPixels.empty()) return std::nullopt;
    const auto px = static_cast<std::int64_t>(std::floor(point.x * eyedropperScale));
    const auto py = static_cast<std::int64_t>(std::floor(point.y * eyedropperScale));
    // Each channel weighted by its alpha, so translucent pixels keep their colour.
    double r = 0, g = 0, b = 0, a = 0;
    for (std::int64_t y = py - 1; y <= py + 1; ++y) {
        for (std::int64_t x = px - 1; x <= px + 1; ++x) {
            if (x < 0 || y < 0 || x >= eyedropperWidth || y >= eyedropperHeight) continue;
            const std::size_t at = (std::size_t(y) * std::size_t(eyedropperWidth) + std::size_t(x)) * 4;
            if (at + 3 >= eyedropperPixels.size() || eyedropperPixels[at + 3] == 0) continue;
            const double alpha = eyedropperPixels[at + 3] / 255.0;
            r += eyedropperPixels[at] / 255.0 * alpha;
            g += eyedropperPixels[at + 1] / 255.0 * alpha;
            b += eyedropperPixels[at + 2] / 255.0 * alpha;
            a += alpha;
        }
    }
    if (a <= 0) return std::nullopt;
    return core::Color{std::min(r / a, 1.0), std::min(g / a, 1.0), std::min(b / a, 1.0), 1.0};
}

bool AppState::renderLayerPreview(core::ObjectId layer, std::int32_t maxWidth, std::vector<std::uint8_t>& pixels,
                                  std::int32_t& width, std::int32_t& height) {
    if (layerPreviewHook) return layerPreviewHook(layer, maxWidth, pixels, width, height);
    const core::CompData* comp = project.comp(activeComp);
    if (!gpu || !comp || comp->width < 1 || comp->height < 1) return false;
    core::SceneFrame frame = core::evaluate(project, activeComp, time());
    if (!keepLayer(frame, layer)) return false;
    const double x = std::min(static_cast<double>(maxWidth) / comp->width, 1.0);
    width = scaledSide(x, comp->width);
    height = scaledSide(x, comp->height);
    if (!auxRenderer) auxRenderer = std::make_unique<render::Renderer>(*gpu);
    return renderScaled(*gpu, *auxRenderer, frame, x, width, height, false, true, pixels);
}

}  // namespace oxle::app
