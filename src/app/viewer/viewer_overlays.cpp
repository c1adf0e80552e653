// The overlays of OpenFX effects on the picture: which effects of the
// focused layer show one and the view each draws into, their pictures over
// the picture area one device pixel per device pixel, the pen (press, drag,
// release and hover) and keys handed to them, and the values they set in
// reply made undoable edits of their own parameters.
#include "app/viewer/viewer_overlays.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "app/state/app_state.h"
#include "core/catalogue/effect_catalogue.h"
#include "ofx/param_values.h"
#include "platform/session_log.h"
#include "ui/painter.h"

namespace oxle::app {
namespace {

// The "ofx." prefix alone separates OpenFX effects from the others; overlays() applies it to the
// layer's own effects and again to the evaluated ones.
bool isOfx(std::string_view effect) { return effect.starts_with("ofx."); }

// The undo name of an overlay's gesture.
std::string changeName(const std::string& effect) {
    // An effect the catalogue does not know still gets a usable undo name, "Change Effect".
    const core::EffectDesc* desc = core::findEffect(effect);
    return "Change " + (desc ? desc->name : std::string("Effect"));
}

// The OpenFX key symbol and text of a key; no symbol for keys overlays never get.
struct KeySymbol {
    int symbol = 0;
    std::string text;
};
// Digits and letters are computed from their distance to the first enumerator, the rest come from
// a table. Keys that type no character have an empty text beside their symbol.
std::optional<KeySymbol> keySymbol(platform::Key key, bool shift) {
    using platform::Key;
    const auto index = static_cast<std::uint32_t>(key);
    // Relies on the ten digit enumerators standing in a row from Num0, as the letters do from A to
    // Z: Num0 + 7 gives symbol 55 and text "7". Shift leaves digits as they are.
    if (index >= static_cast<std::uint32_t>(Key::Num0) && index < static_cast<std::uint32_t>(Key::Num0) + 10) {
        const char digit = static_cast<char>('0' + (index - static_cast<std::uint32_t>(Key::Num0)));
        return KeySymbol{digit, std::string(1, digit)};
    }
    // Shift picks the case of both the symbol and the text: A + 2 gives 'C' (67) with shift and
    // 'c' (99) without.
    if (index >= static_cast<std::uint32_t>(Key::A) && index <= static_cast<std::uint32_t>(Key::Z)) {
        const char letter = static_cast<char>((shift ? 'A' : 'a') + (index - static_cast<std::uint32_t>(Key::A)));
        return KeySymbol{letter, std::string(1, letter)};
    }
    switch (key) {
        case Key::Escape: return KeySymbol{0xFF1B, {}};
        case Key::Space: return KeySymbol{0x20, " "};
        case Key::Enter: return KeySymbol{0xFF0D, {}};
        case Key::Delete: return KeySymbol{0xFFFF, {}};
        case Key::Backspace: return KeySymbol{0xFF08, {}};
        case Key::Left: return KeySymbol{0xFF51, {}};
        case Key::Right: return KeySymbol{0xFF53, {}};
        case Key::Up: return KeySymbol{0xFF52, {}};
        case Key::Down: return KeySymbol{0xFF54, {}};
        case Key::Home: return KeySymbol{0xFF50, {}};
        case Key::End: return KeySymbol{0xFF57, {}};
        case Key::PageUp: return KeySymbol{0xFF55, {}};
        case Key::PageDown: return KeySymbol{0xFF56, {}};
        case Key::F9: return KeySymbol{0xFFC6, {}};
        case Key::Slash: return KeySymbol{'/', "/"};
        default: return std::nullopt;
    }
}

}  // namespace

ui::Image overlayImage(std::vector<std::uint8_t> rgba, int width, int height) {
    // The sign test comes first because a negative size would turn into a huge std::size_t. Both
    // factors are widened before the product, so it is not computed in int. A 2 x 3 picture must
    // hold 24 bytes.
    if (width <= 0 || height <= 0 || rgba.size() != std::size_t(width) * std::size_t(height) * 4) return {};
    // Premultiplied RGBA bytes to the canvas's premultiplied BGRA.
    for (std::size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
    return ui::Image::fromPixels(rgba, width, height, std::size_t(width) * 4);
}

// Built afresh on each call, so paint, pen and keys work with the current layer, zoom and pan. The
// list keeps the order of the evaluated effects: paintOverlays draws later ones on top, while
// presses and keys are offered to the earliest first.
std::vector<ViewerPanel::Overlay> ViewerPanel::overlays() const {
    std::vector<Overlay> out;
    if (spaceView()) return out;
    const core::Layer* layer = app.project.layer(app.activeComp, app.focusedLayer);
    if (!layer || layer->threeD) return out;
    // A look at the layer's own effects, done before layerToView is called, so layers without an
    // enabled overlay effect leave early.
    const bool any = std::any_of(layer->effects.begin(), layer->effects.end(), [](const core::EffectInstance& e) {
        return e.enabled && isOfx(e.effect) && ofx::hasOverlay(e.effect);
    });
    core::Mat3 toView;
    core::SceneLayer scene;
    if (!any || !layerToView(layer->id, toView, &scene)) return out;

    const double d = pixelDensity();
    const std::array<double, 9>& m = toView.m;
    // The affine part of the layer's map, then into device pixels of the picture area.
    const core::Affine2 affine{m[0], m[3], m[1], m[4], m[2], m[5]};
    // Takes the view's corner to pixel (0, 0): with density 2 and the view's left at 100, x = 150
    // becomes 2 * 150 - 200 = 100.
    const core::Affine2 device{d, 0, 0, d, -viewRect.left * d, -viewRect.top * d};
    ofx::OverlayView view;
    view.transform = device * affine;
    // Rounded up so a partly covered last pixel is included, and at least 1 so an empty view still
    // gives a valid size.
    view.width = std::max(static_cast<std::int32_t>(std::ceil(viewRect.width() * d)), 1);
    view.height = std::max(static_cast<std::int32_t>(std::ceil(viewRect.height() * d)), 1);
    for (const core::SceneEffect& effect : scene.effects) {
        if (!isOfx(effect.effect) || !ofx::hasOverlay(effect.effect) || !app.focusOn(effect.id)) continue;
        out.push_back({effect, view});
    }
    return out;
}

// Must stay the same mapping as the device matrix in overlays(), or the pen would miss what the
// plug-in drew.
core::Vec2 ViewerPanel::overlayPixel(ui::Point p) const {
    const double d = pixelDensity();
    return {(p.x - viewRect.left) * d, (p.y - viewRect.top) * d};
}

// Expects the caller to have opened a transaction. Each edit is checked by itself, so a rejected
// one is logged and the others still apply.
void ViewerPanel::applyOverlayEdits(const std::vector<ofx::PluginEdit>& edits) {
    if (edits.empty()) return;
    const std::vector<Overlay> shown = overlays();
    for (const ofx::PluginEdit& edit : edits) {
        // The property is resolved on the focused layer, so an edit naming an effect without a
        // shown overlay there is refused before the lookup.
        const bool ours =
            std::any_of(shown.begin(), shown.end(), [&](const Overlay& o) { return o.effect.id == edit.instance; });
        const core::PropertyRef ref{app.activeComp, app.focusedLayer, edit.instance, edit.param};
        const core::Property* property = ours ? core::resolve(app.project, ref) : nullptr;
        // Comparing the variant indexes keeps a plug-in from changing a property's type, such as
        // putting a number where a point is stored.
        if (!property || property->value.index() != edit.value.index()) {
            platform::diag::log("overlay: dropped a value for " + edit.param + " of effect " +
                                std::to_string(edit.instance.value) + " that is not one of its overlay's parameters");
            continue;
        }
        app.setValue(ref, edit.value, app.time());
    }
}

void ViewerPanel::paintOverlays(ui::Painter& painter) {
    for (const Overlay& overlay : overlays()) {
        std::vector<std::uint8_t> rgba = ofx::drawOverlay(overlay.effect, overlay.view);
        if (rgba.empty()) continue;
        // Taken before the move below, since the log line needs the size after the vector has been
        // given away.
        const std::size_t size = rgba.size();
        const ui::Image image = overlayImage(std::move(rgba), overlay.view.width, overlay.view.height);
        if (!image) {
            // The flag limits this to one line; otherwise each repaint would log it again.
            if (!overlaySizeLogged_) {
                platform::diag::log("overlay: " + overlay.effect.effect + " drew " + std::to_string(size) +
                                    " bytes for a view of " + std::to_string(overlay.view.width) + " x " +
                                    std::to_string(overlay.view.height) + "; not shown");
                overlaySizeLogged_ = true;
            }
            continue;
        }
        painter.imageAtDevicePixels(image, {viewRect.left, viewRect.top});
    }
}

// The first overlay that accepts the press owns the whole drag. Edits from one that declines are
// dropped with its local vector.
bool ViewerPanel::overlayMouseDown(ui::Point p) {
    const core::Vec2 at = overlayPixel(p);
    for (const Overlay& overlay : overlays()) {
        std::vector<ofx::PluginEdit> edits;
        if (!ofx::overlayPen(overlay.effect, overlay.view, ofx::Pen::Down, at.x, at.y, edits)) continue;
        // Opened before the press's edits are applied and left open, so press, drag and release
        // form one undo step; releaseOverlay closes it.
        app.beginTransaction(changeName(overlay.effect.effect));
        overlayDrag = overlay.effect.id;
        drag = DragOverlay;
        applyOverlayEdits(edits);
        return true;
    }
    return false;
}

void ViewerPanel::overlayMotion(ui::Point p) {
    const core::Vec2 at = overlayPixel(p);
    for (const Overlay& overlay : overlays()) {
        // What a plug-in sets while the pointer only hovers is not kept.
        std::vector<ofx::PluginEdit> discarded;
        // Hover reaches each shown overlay whatever the others answer, unlike a press, which stops
        // at the first taker.
        ofx::overlayPen(overlay.effect, overlay.view, ofx::Pen::Hover, at.x, at.y, discarded);
    }
}

void ViewerPanel::dragOverlay(ui::Point p) {
    const core::Vec2 at = overlayPixel(p);
    for (const Overlay& overlay : overlays()) {
        // The overlay is found again by id because the list is rebuilt on each call. If the effect
        // no longer shows one, the motion goes nowhere.
        if (overlay.effect.id != overlayDrag) continue;
        std::vector<ofx::PluginEdit> edits;
        ofx::overlayPen(overlay.effect, overlay.view, ofx::Pen::Motion, at.x, at.y, edits);
        applyOverlayEdits(edits);
    }
}

void ViewerPanel::releaseOverlay(ui::Point p) {
    const core::Vec2 at = overlayPixel(p);
    for (const Overlay& overlay : overlays()) {
        if (overlay.effect.id != overlayDrag) continue;
        std::vector<ofx::PluginEdit> edits;
        ofx::overlayPen(overlay.effect, overlay.view, ofx::Pen::Up, at.x, at.y, edits);
        applyOverlayEdits(edits);
    }
    // Runs even when the dragged overlay has disappeared meanwhile, so the transaction from the
    // press does not stay open. The depth test avoids ending one that is already closed.
    if (app.depth > 0) app.endTransaction();
    drag = DragNone;
    overlayDrag = {};
}

bool ViewerPanel::overlayKey(const ui::KeyEvent& event, bool down) {
    // Overlays get keys under tool 0 alone, and command combinations are left to the caller.
    if (app.tool != 0 || (event.mods & platform::kModCommand) != 0) return false;
    const std::optional<KeySymbol> key = keySymbol(event.key, (event.mods & platform::kModShift) != 0);
    if (!key) return false;
    // The release is tested first, so a repeat flag matters just for keys going down.
    const ofx::KeyAction action = !down          ? ofx::KeyAction::Up
                                  : event.repeat ? ofx::KeyAction::Repeat
                                                 : ofx::KeyAction::Down;
    for (const Overlay& overlay : overlays()) {
        std::vector<ofx::PluginEdit> edits;
        if (!ofx::overlayKey(overlay.effect, overlay.view, action, key->symbol, key->text, edits)) continue;
        // A key that was taken but set nothing leaves no empty step in the undo history.
        if (!edits.empty()) {
            app.beginTransaction(changeName(overlay.effect.effect));
            applyOverlayEdits(edits);
            app.endTransaction();
        }
        return true;
    }
    return false;
}

}  // namespace oxle::app
