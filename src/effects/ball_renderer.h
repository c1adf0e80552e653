// Ball-scatter layers: a layer's picture cut into a grid of cells, each cell
// a disc facing the camera in the colour of the picture at the cell's centre,
// scattered or displaced, vanishing at random, placed through the scene
// camera with depth-of-field blur. Each renderer owns one; every call draws
// the given layers into a fresh texture that the caller composites. Not an
// effect of the registry.
//
// Thread rule: used only on the thread of the renderer that owns it. render
// submits its own work before it returns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gpu/context.h"
#include "gpu/textures.h"

namespace oxle::effects {

// One ball-scatter layer, filled by the caller from the layer's settings.
struct BallLayer {
    gpu::Texture card;                // the layer's picture, premultiplied linear; a layer without one is skipped
    double cardPad = 0;               // layer pixels of border around the layer in the card
    double cardScale = 1;             // card pixels per layer pixel
    double originX = 0, originY = 0;  // layer pixels
    double width = 0, height = 0;     // layer pixels
    // Layer pixels to camera space (composition pixels; x right, y down, z
    // forward), row-major; the first three rows are used.
    std::array<double, 16> toCamera{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double opacity = 1;         // clamped to 0 .. 1
    double cellSize = 8;        // layer pixels
    double ballSize = 1;        // radius = cell x ball size x 0.70710678
    double vanish = 0;          // 0 .. 1
    std::int32_t priority = 0;  // 0 luminance, 1 hue, 2 saturation
    std::int32_t mode = 0;      // 0 scatter, any other value displace
    double scatter = 0;         // layer pixels
    bool scatterX = true, scatterY = true, scatterZ = true;
    double seed = 0;                    // at least 0 on use
    double displace = 0;                // percent
    std::int32_t displaceProperty = 0;  // 0 luminance, 1 saturation, 2 hue, 3 red, 4 green, 5 blue
    std::int32_t displaceAxis = 2;      // 0 x, 1 y, 2 z
    double pivot = 0;
};

// The output and camera of one call.
struct BallView {
    std::int32_t width = 1, height = 1;
    // Composition pixels to output pixels: x' = a x + c y + tx, y' = b x + d y + ty.
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    // Projection: x = zoom x / z + cx, y = zoom y / z + cy, in composition pixels.
    double zoom = 1000, cx = 0, cy = 0;
    double blurAmount = 0;       // output pixels, 0 off
    double focus = 1000;         // composition pixels
    double largestRadius = 0;    // output pixels
    std::int32_t blurRange = 0;  // 0 both sides, 1 only beyond the focus, 2 only in front of it
};

// A ball as the placement writes it, three vec4 f32.
struct BallRecord {
    float x = 0, y = 0, radius = 0, depth = 0;         // output pixels (radius 0: no ball), camera depth
    float r = 0, g = 0, b = 0, a = 0;                  // premultiplied linear colour with the ball's opacity
    float priority = 0, soft = 0, pad0 = 0, pad1 = 0;  // priority value 0 .. 1, soft rim in output pixels
};
static_assert(sizeof(BallRecord) == 48);

// The placement uniform, thirteen vec4 f32.
struct BallParams {
    float toCamX[4], toCamY[4], toCamZ[4];
    float cam[4];   // zoom, cx, cy, near = 1
    float out0[4];  // a, b, c, d
    float out1[4];  // tx, ty, layer scale, opacity
    float grid[4];  // cells across, cells down, cell size, ball radius
    float card[4];  // origin x, origin y, card pad, card scale
    float scat[4];  // scatter amount or 0, x, y, z as 0 / 1
    float disp[4];  // displace / 100 or 0, property, axis, (1 - pivot) x 0.5
    float misc[4];  // vanish, priority property for the shader, seed, 2 x zoom
    float size[4];  // layer height, 0, 0, 0
    float dof[4];   // amount, focus, largest radius, range
};
static_assert(sizeof(BallParams) == 208);

// The draw uniform.
struct BallDraw {
    float size[4];   // output width, output height, depth range, 0
    float scene[4];  // 1 with a scene depth, its width and height, depth scale
};
static_assert(sizeof(BallDraw) == 32);

// Composition pixels the depth buffer spans.
constexpr double kBallDepthRange = 200000;
// A layer never has more than about this many balls.
constexpr double kMaxBallsPerLayer = 4000000;

// The colour property of a display-encoded colour: 0 luma, 1 saturation
// (max - min), 2 hue 0 .. 1, 3 red, 4 green, 5 blue.
float ballProperty(gpu::Float4 display, std::int32_t property);

class BallRenderer {
public:
    explicit BallRenderer(gpu::Context& context);
    BallRenderer(const BallRenderer&) = delete;
    BallRenderer& operator=(const BallRenderer&) = delete;

    // The balls of all layers over transparent black in a new RGBA16Float
    // texture "balls" of the view's size (each side at least 1). With a scene
    // depth texture (rows bottom-up, camera depth in its red channel, any
    // size), balls behind it are hidden; sceneDepth may be null.
    gpu::Texture render(const std::vector<BallLayer>& layers, const BallView& view, const gpu::Texture& sceneDepth,
                        double depthScale);
    // The cell size used: at least 1 layer pixel, and large enough for at
    // most about four million cells.
    static double cellSize(const BallLayer& layer);
    // Frees the per-layer ball buffers when t is later than the last render.
    void releaseUnusedSince(double t);
    // Layer i's ball buffer of the last render; null when none is held.
    gpu::Buffer ballBuffer(std::size_t layer) const;

private:
    gpu::Context& ctx_;
    gpu::ComputeKernel place_;
    gpu::RenderPipeline solid_;
    gpu::RenderPipeline rim_;
    gpu::Texture noDepth_;
    std::vector<gpu::Buffer> buffers_;
    double lastRender_ = 0;
};

}  // namespace oxle::effects
