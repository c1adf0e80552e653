// Counts heap allocations of the Zoom Blur, Stop Motion, Noise Field,
// Mosaic and Flicker kernels once warm, with their bind groups made once.
#include <gtest/gtest.h>

#include "effects/blur_map.h"
#include "effects/flicker.h"
#include "effects/mosaic.h"
#include "effects/noise_field.h"
#include "effects/prelude.h"
#include "effects/stop_motion.h"
#include "effects/zoom_blur.h"
#include "warm_allocations.h"

namespace oxle::effects {
namespace {

using gpu::bufferEntry;
using gpu::Float4;
using gpu::textureEntry;
using testing::buffer;
using testing::testContext;

TEST(TimeNoiseAllocations, WarmKernelsAllocateNothing) {
    constexpr int kW = 40, kH = 24;
    gpu::Context& ctx = testContext();
    Registry registry(ctx);  // the effects register their kernels
    // A missing effect ends the test here, before any step that needs its kernels is built.
    for (std::string_view id : {kZoomBlurId, kStopMotionId, kNoiseFieldId, kMosaicId, kFlickerId})
        ASSERT_NE(registry.find(std::string(id)), nullptr) << id;
    // Alpha runs through 0, 0.5 and 1 along each row while red stays at 0.5, so the kernels meet
    // clear, half-clear and opaque texels.
    const gpu::Texture src = testing::filledTexture(kW, kH, [](int x, int y) {
        return Float4{0.5f, float(x) / kW, float(y) / kH, float((x + y) % 3) / 2};
    });
    const gpu::Texture out = gpu::createWorkTexture(ctx, kW, kH, "out");
    // Smaller than the 40 x 24 output, so the fit kernel gets a source and a destination of
    // different sizes.
    const gpu::Texture small = gpu::createWorkTexture(ctx, 7, 5, "held");
    ZoomBlurParams zoom;
    zoom.sizeX = kW;
    zoom.sizeY = kH;
    zoom.centerX = zoom.centerY = 0.5f;
    zoom.strength = 1;
    zoom.samples = 30;
    // Goes with the fourth entry of the zoom-blur step, which binds src as the map at 3.
    zoom.hasMap = 1;
    NoiseFieldParams noise;
    noise.layerW = kW;
    noise.layerH = kH;
    noise.detail = 10;
    noise.flags = kNoiseCreases;
    GradientStops stops;
    // Just the second stop is filled in, white at position 1; the first keeps the values
    // GradientStops starts with.
    stops.count = 2;
    stops.color[1] = {1, 1, 1, 1};
    stops.pos[1] = {1, 0, 0, 0};
    const MosaicGrid grid = mosaicGrid(kW, kH, kW, kH, 5, 5, false);
    FlickerParams flicker;
    flicker.value = 1.5f;
    MapMixParams mix;
    mix.nearest = 1;
    // Each step names a kernel and its bindings, whose numbers and order of inputs, output and
    // parameters differ by kernel: the output is at 1, but at 6 for mosaic-map-mix. No step reads
    // out, so none depends on the result of another. The parameter buffers are made while this
    // table is built, before warmAllocations is entered.
    const std::vector<testing::KernelStep> steps = {
        {"zoom-blur", {textureEntry(0, src), textureEntry(1, out), bufferEntry(2, buffer(zoom)), textureEntry(3, src)}},
        {"stop-motion-fit", {textureEntry(0, small), textureEntry(1, out)}},
        {"noise-field",
         {textureEntry(0, src), textureEntry(1, out), bufferEntry(2, buffer(noise)), bufferEntry(3, buffer(stops))}},
        {"mosaic-average", {textureEntry(0, src), textureEntry(1, out), bufferEntry(2, buffer(grid.params))}},
        {"mosaic", {textureEntry(0, src), textureEntry(1, out), bufferEntry(2, buffer(grid.params))}},
        {"mosaic-map-mix",
         {textureEntry(0, src), textureEntry(1, src), textureEntry(2, src), textureEntry(3, src), textureEntry(4, src),
          textureEntry(5, src), textureEntry(6, out), bufferEntry(7, buffer(mix))}},
        {"flicker", {textureEntry(0, src), textureEntry(1, out), bufferEntry(2, buffer(flicker))}},
    };
    EXPECT_EQ(testing::warmAllocations(steps, kW, kH), 0);
}

}  // namespace
}  // namespace oxle::effects
