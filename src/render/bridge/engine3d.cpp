// Scene assembly of the 3D layer bridge: a run of 3D layers with the frame's
// camera, lights and settings becomes one 3D scene and a text key; an
// unchanged key gives the last picture again.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "canvas/canvas.h"
#include "ox3d/scene_json.h"
#include "render/bridge/layer3d_geometry.h"
#include "render/bridge/layer3d_objects.h"
#include "render/bridge/scene_assembly.h"

namespace oxle::render {

namespace engine3d_detail {
// One set per thread, so engines on different threads do not mix their times; render clears it at
// its start and prints it in its closing line.
thread_local SceneCounters gScene;
}  // namespace engine3d_detail

namespace {

using core::SceneKind;
using engine3d_detail::Assembly;
using engine3d_detail::Clock;
using engine3d_detail::gScene;
using engine3d_detail::gTiming;
using engine3d_detail::msSince;
using engine3d_detail::putNumber;

constexpr int kMaxMatteWidth = 4096;

// Layers scattered into balls: flat ones only.
bool ballLayer(const core::SceneLayer& layer) {
    const auto kind = layer.kind;
    const bool meshKind = kind == SceneKind::model || kind == SceneKind::primitive || kind == SceneKind::particles ||
                          kind == SceneKind::polyline3d;
    // Written as a negated comparison, so a depth that is not a number counts as flat too.
    return !meshKind && layer.ballScatter.has_value() && !(layer.extrudeDepth > 0);
}

// Unused arguments go along as zeros: snprintf ignores surplus ones, so one helper serves formats
// with one to five numbers. The text is cut at 255 characters.
void appendLine(const char* format, double a, double b = 0, double c = 0, double d = 0, double e = 0) {
    char line[256];
    std::snprintf(line, sizeof line, format, a, b, c, d, e);
    engine3d_detail::appendTimingLine(line);
}

}  // namespace

canvas::Image Engine3D::render(const std::vector<const core::SceneLayer*>& run, const core::SceneFrame& frame,
                               int renderWidth, int renderHeight, bool interactive, const Callbacks& callbacks,
                               int displayWidth, int displayHeight) {
    // Cleared before the early returns, so progressive() does not report the state of an older
    // picture after an empty run.
    progressive_ = false;
    // Both widths are divisors further down, so zero sizes have to leave here.
    if (renderWidth < 1 || renderHeight < 1 || run.empty() || frame.width < 1 || frame.height < 1) return {};
    const auto start = Clock::now();
    gScene = {};

    Assembly a(frame, callbacks);
    a.width = renderWidth;
    a.height = renderHeight;
    a.toWorld = engine3d_detail::pixelToWorld(frame.width, frame.height);
    a.lightSources = engine3d_detail::hasLightSources(frame, run);
    engine3d_detail::fillFrameSettings(a.scene, frame, a.toWorld, a.lightSources, interactive);

    // The sizes and the quality flag open the key: a final 1920x1080 render shown at 960x540
    // starts with "1920x1080>960x540f|".
    a.key = std::to_string(renderWidth) + "x" + std::to_string(renderHeight) + ">" + std::to_string(displayWidth) +
            "x" + std::to_string(displayHeight) + (interactive ? "p|" : "f|");
    a.matteWidth = std::min(renderWidth, kMaxMatteWidth);
    // Keeps the aspect of the render size: 8192x4320 gives a matte of 4096x2160. A very wide strip
    // still gets one row.
    a.matteHeight = std::max(1, int(std::lround(double(renderHeight) * a.matteWidth / renderWidth)));
    a.renderScale = double(renderWidth) / frame.width;

    for (const core::SceneLayer* layer : run) {
        if (layer == nullptr || layer->kind == SceneKind::none || layer->kind == SceneKind::null) continue;
        if (ballLayer(*layer)) {
            a.balls.push_back(layer);
            // Ball layers stay out of a.scene, so the scene text below does not cover them. What
            // changes their look has to enter the key here by hand; a setting left out would bring
            // back the old picture.
            putNumber(a.key, double(layer->id.value));
            a.key += cardKey(*layer);
            a.key += "|balls|";
            const core::BallScatter& s = *layer->ballScatter;
            for (double v :
                 {s.grid, s.size, s.vanish, double(s.priority), double(s.mode), s.scatter, double(s.x), double(s.y),
                  double(s.z), s.seed, s.displace, double(s.property), double(s.axis), s.offset, layer->opacity})
                putNumber(a.key, v);
            for (double v : layer->world.m) putNumber(a.key, v);
            continue;
        }
        // The continue statements go to the next layer of the run; the other kinds leave through
        // default and are handled below.
        switch (layer->kind) {
            case SceneKind::model: addModel(a, *layer); continue;
            case SceneKind::primitive: addPrimitive(a, *layer); continue;
            case SceneKind::particles: addParticles(a, *layer); continue;
            case SceneKind::polyline3d: addTube(a, *layer); continue;
            default: break;
        }
        if (layer->extrudeDepth > 0 || engine3d_detail::forcedSurface(*layer)) {
            const SceneKind kind = layer->kind;
            if (kind == SceneKind::footage && callbacks.parts) {
                const std::vector<Part> parts = callbacks.parts(*layer);
                // Footage that yields no parts drops through to the flat card, as does a layer
                // whose callback is empty.
                if (!parts.empty()) {
                    addSvgParts(a, *layer, parts);
                    continue;
                }
            } else if (kind == SceneKind::text && callbacks.glyphs) {
                addText(a, *layer);
                continue;
            } else if ((kind == SceneKind::rectangle || kind == SceneKind::ellipse || kind == SceneKind::path) &&
                       callbacks.outline) {
                addOutline(a, *layer);
                continue;
            }
        }
        addFlatCard(a, *layer);
    }
    // Leaves the last picture and its key in place, so a later run with that key can still use
    // them.
    if (a.scene.objects.empty() && a.splats.empty() && a.balls.empty()) return {};

    a.key += ox3d::sceneToJson(a.scene, false);
    for (float v : a.scene.camera.matrix.m) putNumber(a.key, double(v));
    putNumber(a.key, double(a.scene.camera.fov));
    a.key += nativeRaster() ? "|native" : "|cpu";
    const double keyMs = msSince(start);
    // Kept for the timing line that renderScene writes and then clears.
    gTiming.key = keyMs;

    // Key and picture are stored together, and just after a successful render, so a failed one is
    // tried again on the next call.
    if (a.key == lastKey_ && lastImage_) {
        appendLine("3d same picture as before: scene + key %.1f ms\n", msSince(start));
        return canvas::imageOf(lastImage_);
    }

    const double assemblyMs = msSince(start);
    if (const char* dumpPath = std::getenv("OXLE_OX3D_DUMP"); dumpPath != nullptr && *dumpPath != '\0') {
        if (std::FILE* f = std::fopen(dumpPath, "wb")) {
            const std::string text = engine3d_detail::sceneDump(a.scene);
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
    Overlay overlay;
    if (!a.balls.empty()) {
        // Captures the assembly by reference, which holds because renderScene calls the overlay
        // before it returns and does not store it.
        overlay = [this, &a](canvas::Canvas& canvas, int w, int h, const float* depth, int dw, int dh) {
            ballOverlay(a, canvas, w, h, depth, dw, dh);
        };
    }
    // The overlay pointer stays null without ball layers: passing one makes renderScene allocate a
    // depth buffer, which rules out keeping the frame on the GPU.
    const gpu::Image picture = renderScene(a.scene, renderWidth, renderHeight, interactive, displayWidth, displayHeight,
                                           &a.splats, overlay ? &overlay : nullptr);
    appendLine("3d total %.1f ms (scene + key %.1f: glyphs %.1f, flatten %.1f, mesh %.1f)\n", msSince(start),
               assemblyMs, gScene.glyphs, gScene.flatten, gScene.mesh);
    if (!picture) return {};
    lastImage_ = picture;
    lastKey_ = a.key;
    return canvas::imageOf(lastImage_);
}

}  // namespace oxle::render
