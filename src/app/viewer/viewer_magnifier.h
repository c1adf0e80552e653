// The viewer's magnifier: an enlarged picture drawn as crisp squares. Inside
// each picture pixel the colour is flat, and only a band one screen pixel
// wide at each pixel edge blends into the neighbour, so enlarged pixels show
// without stair steps. It runs as a kernel of the compute device over the
// device pixels to fill; the plain loops beside it are what the kernel must
// give, pixel for pixel.
// Thread rule: a Magnifier belongs to the UI thread; its kernel runs on the
// device's pool. The free functions are safe on any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "core/model/geometry.h"
#include "gpu/context.h"
#include "ui/canvas.h"

namespace oxle::app {

// Where in the picture (pixel centres at half integers) the point p of
// picture space reads, at `magnify` screen pixels per picture pixel: flat
// inside each picture pixel, moving towards the neighbour only within half a
// screen pixel of the edge.
core::Vec2 magnifiedSamplePoint(core::Vec2 p, double magnify);
// The magnified picture at p: premultiplied 0xAARRGGBB, the picture sampled
// linearly at magnifiedSamplePoint with its edges clamped; 0 for an empty
// picture.
std::uint32_t magnifiedTexel(const ui::Image& picture, core::Vec2 p, double magnify);

// What the magnifier fills: the device pixels from (x, y), width x height of
// them, over a picture whose top-left corner lies at device point (left, top)
// with `scaleX` and `scaleY` device pixels per picture pixel. Pixels whose
// centre falls outside the picture stay transparent.
struct MagnifierTarget {
    double left = 0, top = 0;
    double scaleX = 1, scaleY = 1;
    double magnify = 1;  // screen pixels per picture pixel
    int x = 0, y = 0, width = 0, height = 0;
};

// The target filled one pixel at a time with magnifiedTexel: the reference
// for the kernel. Empty for an empty picture or target.
ui::Image magnifyReference(const ui::Image& picture, const MagnifierTarget& target);

class Magnifier {
public:
    // Null when the device has no magnifier kernel to run.
    static std::unique_ptr<Magnifier> create(gpu::Context& context);
    explicit Magnifier(gpu::Context& context, gpu::ComputePipeline pipeline, gpu::Buffer params);
    Magnifier(const Magnifier&) = delete;
    Magnifier& operator=(const Magnifier&) = delete;

    // The target's pixels as premultiplied BGRA, drawn at once; the image
    // shows the magnifier's own memory and is read before the next draw.
    // Empty when the picture or the target is empty or the device refuses.
    ui::Image draw(const ui::Image& picture, const MagnifierTarget& target);

private:
    gpu::Context& context_;
    gpu::ComputePipeline pipeline_;
    gpu::Buffer params_;
    gpu::Texture output_;  // reused while its size stays and nothing else holds it
    // The picture as a texture over its own rows, while the same picture is drawn.
    const void* borrowedFrom_ = nullptr;
    gpu::Texture borrowed_;
};

}  // namespace oxle::app
