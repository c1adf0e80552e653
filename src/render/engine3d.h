// The 3D engine of a Renderer: draws a run of 3D layers of a frame into one
// picture, asking the renderer for layer cards, mattes, outlines, glyphs,
// parts and the picture beneath the run through callbacks that are valid only
// during the call. This build has no 3D renderer behind it: render gives no
// picture, and the renderer then drops the run. Tests put a recording
// engine in its place.
// Thread rule: belongs to the thread of its Renderer.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "canvas/image.h"
#include "canvas/path.h"
#include "core/eval/scene.h"
#include "gpu/context.h"

namespace oxle::render {

class RasterWgpu;

class Engine3D {
public:
    struct Card {
        canvas::Image picture;
        double margin = 0;  // layer units added on every side of the layer's rectangle
    };
    struct Glyph {
        canvas::Path outline;  // glyph-local
        core::Mat4 placement;  // into layer space
        double opacity = 1;
        core::Color color;
    };
    struct Part {
        canvas::Path path;  // layer coordinates
        core::Color color;
    };
    // Any member may be empty; the engine tests each before calling it.
    struct Callbacks {
        std::function<Card(const core::SceneLayer&, double scale)> card;
        std::function<canvas::Image(const core::SceneLayer&, int width, int height)> matte;
        std::function<canvas::Path(const core::SceneLayer&)> outline;
        std::function<std::vector<Glyph>(const core::SceneLayer&)> glyphs;
        std::function<std::vector<Part>(const core::SceneLayer&)> parts;
        std::function<std::uint64_t()> backdropKey;
        std::function<gpu::Texture()> backdrop;
    };

    explicit Engine3D(gpu::Context& context);
    virtual ~Engine3D();
    Engine3D(const Engine3D&) = delete;
    Engine3D& operator=(const Engine3D&) = delete;

    // The run's picture rendered at the render size and delivered at the
    // display size, or a null picture.
    virtual canvas::Image render(const std::vector<const core::SceneLayer*>& run, const core::SceneFrame& frame,
                                 int renderWidth, int renderHeight, bool interactive, const Callbacks& callbacks,
                                 int displayWidth, int displayHeight);
    // Whether the last picture is still being refined.
    virtual bool progressive() const { return progressive_; }
    // The GPU rasterizer; null when it is off.
    RasterWgpu* native() { return nullptr; }
    // Drops caches idle for multiples of `idle` seconds before `now`.
    void releaseIdle(double now, double idle);

private:
    [[maybe_unused]] gpu::Context& context_;
    bool progressive_ = false;
};

}  // namespace oxle::render
