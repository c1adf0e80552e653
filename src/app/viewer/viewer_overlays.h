// One OpenFX overlay as the viewer drives it: the evaluated effect and the
// view the plug-in draws into and reads the pen in; and the plug-in's
// picture turned into the toolkit's. Thread rule: UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "app/viewer/viewer_panel.h"
#include "core/eval/scene.h"
#include "ofx/overlay.h"
#include "ui/canvas.h"

namespace oxle::app {

struct ViewerPanel::Overlay {
    core::SceneEffect effect;
    ofx::OverlayView view;  // device pixels of the picture area
};

// The premultiplied RGBA rows a plug-in drew, top row first, as a picture
// of premultiplied BGRA; empty unless they are exactly width x height x 4
// bytes.
ui::Image overlayImage(std::vector<std::uint8_t> rgba, int width, int height);

}  // namespace oxle::app
