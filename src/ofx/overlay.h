// OpenFX overlay interacts: the on-screen controls a plug-in draws over the
// viewer's picture and drives with the pen and the keyboard. The host keeps
// overlay adapters of its own (one per effect id, made on first use on the
// overlay GPU context), makes each plug-in's interact descriptor and one
// interact instance per effect instance, draws the overlay offscreen with
// legacy OpenGL into a picture with alpha (two passes over black and white,
// and their difference matte), sends pen and key events, and collects the
// values the plug-in sets in reply. The draw suite ("OfxDrawSuite" 1) is how
// interacts draw without OpenGL of their own.
//
// Thread rule: UI thread. The overlay mutex guards the GPU context and the
// adapters and is held for the whole of every overlay call; the loaded
// plug-in's mutex is taken inside it, never the other way round. The OpenGL
// context is current only inside drawGlOverlay.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/eval/scene.h"
#include "core/model/geometry.h"
#include "ofx/ofx_api.h"
#include "ofx/param_values.h"

namespace oxle::gpu {
class Context;
}

namespace oxle::ofx {

// One overlay call's view: the viewer area in pixels and the transform from
// the layer's pixels (y downwards, origin at its top left) to the view's.
struct OverlayView {
    std::int32_t width = 0;
    std::int32_t height = 0;
    core::Affine2 transform;
};

// Hover is a pen motion while no button is held: the plug-in hears a motion
// with pressure 0.
enum class Pen : std::int32_t { Down = 0, Motion = 1, Up = 2, Hover = 3 };
enum class KeyAction : std::int32_t { Down = 0, Up = 1, Repeat = 2 };

// The context overlay adapters are made on; until it is set no effect has an
// overlay.
void setOverlayGpu(gpu::Context& context);
// Whether the effect's plug-in is installed, loads and has an overlay
// interact. May load the plug-in binary.
bool hasOverlay(std::string_view effectId);
// The overlay drawn over transparent: premultiplied RGBA, 8 bits a channel,
// view width by height, top row first; empty when there is no overlay or
// nothing was drawn.
std::vector<std::uint8_t> drawOverlay(const core::SceneEffect& effect, const OverlayView& view);
// A pen event at (x, y) in view pixels; the values the plug-in set in reply
// go to the end of edits. Whether the plug-in handled the event.
bool overlayPen(const core::SceneEffect& effect, const OverlayView& view, Pen pen, double x, double y,
                std::vector<PluginEdit>& edits);
// A key event with an OpenFX key symbol and the key's text (UTF-8).
bool overlayKey(const core::SceneEffect& effect, const OverlayView& view, KeyAction action, int keySymbol,
                const std::string& keyText, std::vector<PluginEdit>& edits);

namespace detail {

// The transform from an interact's canonical coordinates (y upwards from
// the layer's bottom left) to view pixels, as (a, b, c, d, e, f), and the
// canonical units a view pixel spans.
struct CanonicalView {
    std::array<double, 6> transform{};
    double pixelScale = 1;
};
CanonicalView canonicalView(const core::SceneEffect& effect, const OverlayView& view);

// The one draw context handle interacts draw with.
OfxDrawContextHandle overlayDrawContext();
// Lets the draw suite draw (true only while an interact's draw action runs
// inside an offscreen pass).
void setDrawActive(bool active);

// Draws width by height view pixels offscreen: the model-view is the
// transform, the callback draws; out becomes the difference matte of a pass
// over black and one over white (empty when nothing was drawn). False when
// nothing could be drawn.
bool drawGlOverlay(int width, int height, const std::array<double, 6>& transform, const std::function<void()>& draw,
                   std::vector<std::uint8_t>& out);
// The premultiplied RGBA picture, top row first, of two RGBA read-backs
// (bottom row first) of the same drawing over black and over white; empty
// when every pixel shows the background.
std::vector<std::uint8_t> differenceMatte(const std::uint8_t* black, const std::uint8_t* white, int width, int height);

}  // namespace detail
}  // namespace oxle::ofx
