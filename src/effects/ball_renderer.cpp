/*
 * Draws picture layers as clouds of discs. For each usable layer, render picks a grid, packs the
 * settings with placeParams and records a compute dispatch in which placeBall writes one record
 * per cell; radius 0 marks a cell without a ball. Two render passes then draw the records as
 * instanced quads: first the fully opaque pixels, which write depth, then the translucent ones,
 * which only test against it. Dispatches and passes share one command encoder, so placement comes
 * before drawing. Ball buffers are kept by layer index between renders until releaseUnusedSince
 * drops them.
 */
#include "effects/ball_renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "effects/effect_params.h"
#include "effects/prelude.h"
#include "effects/texture_pool.h"
#include "effects/toolkit.h"

namespace oxle::effects {
namespace {

// The 16 x 16 group size is also assumed by groups16 and by the grid limit in render, so they have
// to change together.
constexpr KernelSignature kPlaceKernel{"balls-place",
                                       {16, 16, 1},
                                       "0 card: texture_2d<f32>, 1 P: uniform Params, "
                                       "2 balls: storage array<Ball>, read_write"};
// Half the diagonal of a unit cell. A cell of 8 gives radius 5.66, the distance from its centre to
// a corner, so at ball size 1 the disc just covers the cell in layer pixels.
constexpr double kRadiusPerCell = 0.70710678;
// The layer's priority setting and ballProperty number hue and saturation the other way round;
// this table translates.
constexpr std::int32_t kPriorityToProperty[3] = {0, 2, 1};  // luminance, hue, saturation
constexpr float kNoBall = 0.001f;                           // radius and alpha floors
// Two triangles forming a quad, indexed by the vertex number, so a draw must not use more than six
// vertices.
constexpr float kCornerOffsets[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};

// The cell's hash: four numbers 0 .. 1.
std::array<float, 4> cellRandoms(std::uint32_t seed) {
    // Depends on the seed alone, so a cell keeps its numbers from one render to the next. Only the
    // low 24 bits become a float, because a float holds integers up to 16777215 exactly. The first
    // three numbers scatter x, y and z; the fourth decides when the ball vanishes.
    std::uint32_t h = (seed ^ 61u) ^ (seed >> 16);
    h = h + (h << 3);
    h = h ^ (h >> 4);
    h = h * 0x27d4eb2du;
    h = h ^ (h >> 15);
    std::array<float, 4> r{};
    r[0] = static_cast<float>(h & 0xFFFFFFu) / 16777215.0f;
    for (std::size_t i = 1; i < 4; ++i) {
        h = h * 1664525u + 1013904223u;
        r[i] = static_cast<float>(h & 0xFFFFFFu) / 16777215.0f;
    }
    return r;
}

BallRecord placeBall(const BallParams& P, const gpu::Texture& card, std::uint32_t x, std::uint32_t y) {
    BallRecord ball;
    const float cell = P.grid[2];
    if (P.grid[3] < kNoBall) return ball;
    // The cell's centre in layer pixels: with origin 0 and cell 8, column 2 lies at 20. With a
    // card pad of 4 and a card scale of 0.5 it is sampled at (20 + 4) x 0.5 = 12.
    const float nomX = P.card[0] + (static_cast<float>(x) + 0.5f) * cell;
    const float nomY = P.card[1] + (static_cast<float>(y) + 0.5f) * cell;
    const Float4 c = sampleEdge(card, (nomX - P.card[0] + P.card[2]) * P.card[3],
                                (nomY - P.card[1] + P.card[2]) * P.card[3], EDGE_TRANSPARENT);
    // Must come before the divisions by c.w below, which undo the premultiplication.
    if (c.w < kNoBall) return ball;
    const Float4 display = srgbEncode(Float4{c.x / c.w, c.y / c.w, c.z / c.w, 1});
    constexpr float kLargestSeed = 4294967040.0f;  // the largest float below 2^32
    // Converting a float of 2^32 or more to a 32-bit integer is undefined, and the largest seed
    // placeParams lets through rounds up to exactly 2^32 as a float.
    const auto seed = static_cast<std::uint32_t>(std::clamp(P.misc[2], 0.0f, kLargestSeed));
    const std::array<float, 4> r = cellRandoms(x * 1619u + y * 31337u + seed * 2654435761u);
    // A ball fades over a 0.1 wide band of its random number. At vanish 0.5, balls at 0.55 or more
    // stay whole and those at 0.45 or less are gone. The factor 1.1 lets vanish 1 remove even a
    // ball whose number is 1.
    float alpha = std::clamp((r[3] - 1.1f * P.misc[0]) / 0.1f + 1, 0.0f, 1.0f) * c.w * P.out1[3];
    if (alpha < kNoBall) return ball;
    float px = nomX, py = nomY, pz = 0;
    if (P.scat[0] > 0) {
        px += P.scat[0] * (r[0] * 2 - 1) * P.scat[1];
        py += P.scat[0] * (r[1] * 2 - 1) * P.scat[2];
        pz += P.scat[0] * (r[2] * 2 - 1) * P.scat[3];
    }
    if (P.disp[0] != 0) {
        // Signed offset around the pivot value. With displace 100 and pivot 0, a property of 1
        // gives 0.5, which moves the ball 250 layer pixels along x or y when the layer is 1000
        // high; a property of 0.5 leaves it in place.
        const float amount = P.disp[0] * (ballProperty(display, static_cast<std::int32_t>(P.disp[1])) - P.disp[3]);
        const auto axis = static_cast<std::int32_t>(P.disp[2]);
        if (axis == 0) px += amount * P.size[0] * 0.5f;
        if (axis == 1) py += amount * P.size[0] * 0.5f;
        if (axis == 2) pz += amount * P.misc[3];
    }
    const auto row = [&](const float* m) { return m[0] * px + m[1] * py + m[2] * pz + m[3]; };
    const float camX = row(P.toCamX), camY = row(P.toCamY), camZ = row(P.toCamZ);
    // The negated test also drops a NaN depth, and the limit keeps the divisions by camZ finite.
    if (!(camZ >= P.cam[3])) return ball;  // at or behind the camera
    const float compX = P.cam[0] * camX / camZ + P.cam[1], compY = P.cam[0] * camY / camZ + P.cam[2];
    const float outX = P.out0[0] * compX + P.out0[2] * compY + P.out1[0];
    const float outY = P.out0[1] * compX + P.out0[3] * compY + P.out1[1];
    // Square root of the matrix's area factor, one scale for both axes, so the disc stays round:
    // stretching by 4 in x alone gives 2.
    const float outScale = std::sqrt(std::abs(P.out0[0] * P.out0[3] - P.out0[1] * P.out0[2]));
    float radius = P.grid[3] * P.out1[2] * P.cam[0] / camZ * outScale;
    if (!(radius >= 0.05f)) return ball;
    float soft = 0;
    if (P.dof[0] > 0) {
        // Zero at the focus and growing with distance from it up to the cap. With amount 10 and
        // focus 1000, a ball at depth 2000 gets 5.
        float coc = std::min(P.dof[0] * std::abs(1 - P.dof[1] / camZ), P.dof[2]);
        if ((P.dof[3] == 1 && camZ < P.dof[1]) || (P.dof[3] == 2 && camZ > P.dof[1])) coc = 0;
        if (coc > 0.5f) {
            // The ball spreads over its circle of confusion and keeps its light.
            const float spread2 = radius * radius + coc * coc;
            // Opacity falls as the area grows: radius 3 with blur 4 gives radius 5 and 9/25 of the
            // opacity. It has to be scaled before radius is overwritten.
            alpha *= radius * radius / spread2;
            radius = std::sqrt(spread2);
            soft = coc;
        }
    }
    ball.x = outX;
    ball.y = outY;
    ball.radius = radius;
    ball.depth = camZ;
    // Replaces the picture's alpha in the premultiplied colour with the ball's, which already
    // contains it along with fading, layer opacity and blur.
    ball.r = c.x / c.w * alpha;
    ball.g = c.y / c.w * alpha;
    ball.b = c.z / c.w * alpha;
    ball.a = alpha;
    ball.priority = ballProperty(display, static_cast<std::int32_t>(P.misc[1]));
    ball.soft = soft;
    return ball;
}

void runPlace(const gpu::Workgroup& wg) {
    const gpu::Texture& card = wg.texture(0);
    const BallParams& P = *wg.buffer<const BallParams>(1);
    BallRecord* balls = wg.buffer<BallRecord>(2);
    const auto across = static_cast<std::uint32_t>(P.grid[0]), down = static_cast<std::uint32_t>(P.grid[1]);
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
        const std::uint32_t x = inv.global.x, y = inv.global.y;
        // Dispatches come in whole groups, so 20 cells across run 32 invocations. Without this
        // test the extra ones would write into the next row or past the end. Cells inside the grid
        // are written even when empty, which clears records left in a reused buffer.
        if (x >= across || y >= down) return;
        balls[std::size_t{y} * across + x] = placeBall(P, card, x, y);
    });
}

// "balls-draw": the vertex entry "vs" and the fragment entries "fsSolid" and
// "fsRim" over the ball buffer (0), the draw uniform (1) and the scene depth (2).
gpu::Float4 ballVertex(const gpu::DrawGroups& g, std::uint32_t vertex, std::uint32_t instance) {
    const BallRecord& ball = g.group().as<const BallRecord>(0)[instance];
    const BallDraw& D = *g.group().as<const BallDraw>(1);
    if (!(ball.radius > 0)) return {-2, -2, 0, 1};  // outside the view: nothing is drawn
    // Coverage reaches 0 at most half the soft rim or half a pixel beyond the radius, so the extra
    // pixel keeps the quad from clipping the edge.
    const float reach = ball.radius + ball.soft / 2 + 1;
    const float x = ball.x + kCornerOffsets[vertex][0] * reach, y = ball.y + kCornerOffsets[vertex][1] * reach;
    // Output pixels to clip space with y flipped. The fixed 0.5 is only a placeholder depth, since
    // ballFragment writes its own.
    return {x / D.size[0] * 2 - 1, 1 - y / D.size[1] * 2, 0.5f, 1};
}

bool ballFragment(const gpu::DrawGroups& g, const gpu::FragmentInput& in, gpu::FragmentOutput& out, bool solidPass) {
    const BallRecord& ball = g.group().as<const BallRecord>(0)[in.instance];
    const BallDraw& D = *g.group().as<const BallDraw>(1);
    const float dx = in.x - ball.x, dy = in.y - ball.y;
    const float dist = std::sqrt(dx * dx + dy * dy);
    // A soft ball ramps across its rim: radius 5 with soft 4 is full up to distance 3 and empty
    // from 7. A sharp one ramps over a single pixel.
    const float cover = ball.soft > 0 ? std::clamp((ball.radius - dist) / std::max(ball.soft, 1.0f) + 0.5f, 0.0f, 1.0f)
                                      : std::clamp(ball.radius + 0.5f - dist, 0.0f, 1.0f);
    if (cover <= 0) return false;
    const bool solid = cover >= 0.999f && ball.a >= 0.999f;
    // Both pipelines make the same test with opposite expectations, so a covered pixel is drawn in
    // exactly one of the two passes.
    if (solid != solidPass) return false;
    if (D.scene[0] > 0) {
        const gpu::Texture& scene = g.group().texture(2);
        const float sw = D.scene[1], sh = D.scene[2];
        const auto sx = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(in.x * sw / D.size[0])), 0,
                                                 static_cast<std::int64_t>(sw) - 1);
        // Flips the row: with 100 depth rows and an output 200 high, the top output pixel reads
        // row 99.
        const auto sy = std::clamp<std::int64_t>(
            static_cast<std::int64_t>(sh) - 1 - static_cast<std::int64_t>(std::floor(in.y * sh / D.size[1])), 0,
            static_cast<std::int64_t>(sh) - 1);
        if (ball.depth * D.scene[3] >= scene.load(sx, sy).x) return false;
    }
    out.color = gpu::Float4{ball.r, ball.g, ball.b, ball.a} * cover;
    // Priority only settles near ties: the largest bias, 5e-7 of the 200000 range, equals 0.1
    // composition pixels. The centre bonus below is twice that, so it outweighs priority between
    // balls at equal depth.
    float depth = std::clamp(ball.depth / D.size[2], 0.0f, 1.0f) - ball.priority * 5e-7f;
    if (dist <= 0.5f) depth -= 1e-6f;  // a ball always wins its own centre pixel
    out.depth = std::clamp(depth, 0.0f, 1.0f);
    return true;
}

gpu::RenderPipeline ballPipeline(gpu::Context& context, const char* label, bool solid) {
    gpu::RenderPipelineDescriptor d;
    d.label = label;
    d.vertex = ballVertex;
    d.fragment = [solid](const gpu::DrawGroups& g, const gpu::FragmentInput& in, gpu::FragmentOutput& out) {
        return ballFragment(g, in, out, solid);
    };
    d.colorFormat = gpu::TextureFormat::RGBA16Float;
    d.blend = gpu::BlendMode::PremultipliedOver;
    d.depthFormat = gpu::TextureFormat::Depth32Float;
    d.depthCompare = gpu::CompareFunction::Less;
    // A translucent pixel that wrote depth would hide balls drawn after it that should show
    // through.
    d.depthWrite = solid;
    return context.device().createRenderPipeline(d);
}

void copyRow(float* to, const std::array<double, 16>& m, int row) {
    for (int i = 0; i < 4; ++i) to[i] = static_cast<float>(m[static_cast<std::size_t>(row * 4 + i)]);
}

BallParams placeParams(const BallLayer& layer, const BallView& view, std::uint64_t across, std::uint64_t down,
                       double cell) {
    // The struct has no default values, so the braces zero the components not set below.
    BallParams P{};
    const std::array<double, 16>& m = layer.toCamera;
    copyRow(P.toCamX, m, 0);
    copyRow(P.toCamY, m, 1);
    copyRow(P.toCamZ, m, 2);
    const auto f = [](double v) { return static_cast<float>(v); };
    const double sx = m[0] + m[1] + m[2], sy = m[4] + m[5] + m[6], sz = m[8] + m[9] + m[10];
    P.cam[0] = f(view.zoom);
    P.cam[1] = f(view.cx);
    P.cam[2] = f(view.cy);
    P.cam[3] = 1;
    P.out0[0] = f(view.a);
    P.out0[1] = f(view.b);
    P.out0[2] = f(view.c);
    P.out0[3] = f(view.d);
    P.out1[0] = f(view.tx);
    P.out1[1] = f(view.ty);
    P.out1[2] = f(std::sqrt(sx * sx + sy * sy + sz * sz));
    P.out1[3] = f(clamp01(layer.opacity));
    P.grid[0] = f(static_cast<double>(across));
    P.grid[1] = f(static_cast<double>(down));
    P.grid[2] = f(cell);
    P.grid[3] = f(cell * finiteOr(layer.ballSize, 0) * kRadiusPerCell);
    P.card[0] = f(layer.originX);
    P.card[1] = f(layer.originY);
    P.card[2] = f(layer.cardPad);
    P.card[3] = f(layer.cardScale);
    const bool scatterMode = layer.mode == 0;
    // Scatter and displace exclude each other: the unused one is set to 0, which skips its branch
    // in placeBall.
    P.scat[0] = scatterMode ? f(finiteOr(layer.scatter, 0)) : 0;
    P.scat[1] = layer.scatterX ? 1 : 0;
    P.scat[2] = layer.scatterY ? 1 : 0;
    P.scat[3] = layer.scatterZ ? 1 : 0;
    P.disp[0] = scatterMode ? 0 : f(finiteOr(layer.displace, 0) / 100);
    P.disp[1] = f(layer.displaceProperty);
    P.disp[2] = f(layer.displaceAxis);
    // The property value that stays in place: 0.5 at pivot 0, 0 at pivot 1 and 1 at pivot -1.
    P.disp[3] = f((1 - finiteOr(layer.pivot, 0)) * 0.5);
    P.misc[0] = f(clamp01(layer.vanish));
    P.misc[1] = f(kPriorityToProperty[std::clamp(layer.priority, 0, 2)]);
    P.misc[2] = f(std::min(atLeast(layer.seed, 0), 4294967295.0));
    P.misc[3] = f(2 * view.zoom);
    P.size[0] = f(layer.height);
    P.dof[0] = f(finiteOr(view.blurAmount, 0));
    P.dof[1] = f(view.focus);
    P.dof[2] = f(view.largestRadius);
    P.dof[3] = f(view.blurRange);
    return P;
}

}  // namespace

// Property numbers not tested here end up as hue. Greys have no hue and return 0, which also
// avoids dividing by a zero delta.
float ballProperty(gpu::Float4 c, std::int32_t property) {
    if (property == 3) return c.x;
    if (property == 4) return c.y;
    if (property == 5) return c.z;
    if (property == 0) return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z;
    const float hi = std::max({c.x, c.y, c.z}), lo = std::min({c.x, c.y, c.z});
    const float delta = hi - lo;
    if (property == 1) return delta;
    if (delta < 1e-6f) return 0;
    float hue = 0;
    if (hi == c.x) {
        hue = (c.y - c.z) / delta / 6;
    } else if (hi == c.y) {
        hue = ((c.z - c.x) / delta + 2) / 6;
    } else {
        hue = ((c.x - c.y) / delta + 4) / 6;
    }
    // Wraps negative hues: red with some blue, (1, 0, 0.5), gives -0.083 and becomes 0.917.
    return hue - std::floor(hue);
}

// The 1 x 1 texture fills the depth binding when a render has no scene depth; the draw uniform's
// flag then keeps the shader from reading it.
BallRenderer::BallRenderer(gpu::Context& context)
    : ctx_(context),
      place_(kernel(context, kPlaceKernel, runPlace)),
      solid_(ballPipeline(context, "balls-solid", true)),
      rim_(ballPipeline(context, "balls-rim", false)),
      noDepth_(gpu::createTexture(context, 1, 1, gpu::TextureFormat::R32Float,
                                  gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding, "balls-no-depth")) {}

double BallRenderer::cellSize(const BallLayer& layer) {
    const double area = finiteOr(layer.width * layer.height, 1);
    // Cells grow once the area would need too many: 10000 x 10000 pixels over four million balls
    // gives 25 pixels each, so a cell of 5.
    return std::max(atLeast(layer.cellSize, 1), std::sqrt(std::max(area, 1.0) / kMaxBallsPerLayer));
}

gpu::Texture BallRenderer::render(const std::vector<BallLayer>& layers, const BallView& view,
                                  const gpu::Texture& sceneDepth, double depthScale) {
    const int w = std::max(view.width, 1), h = std::max(view.height, 1);
    const gpu::Texture out = gpu::createTexture(
        ctx_, w, h, gpu::TextureFormat::RGBA16Float,
        gpu::TextureUsage::CopySrc | gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment, "balls");
    const gpu::Texture depth = gpu::createTexture(ctx_, w, h, gpu::TextureFormat::Depth32Float,
                                                  gpu::TextureUsage::RenderAttachment, "balls-depth");
    if (!out || !depth) return out;
    // The list only grows here, so buffers of later indexes survive a render with fewer layers.
    if (buffers_.size() < layers.size()) buffers_.resize(layers.size());
    lastRender_ = nowSeconds();
    gpu::CommandEncoder encoder = ctx_.device().createCommandEncoder();

    const gpu::Limits& limits = ctx_.device().limits();
    // Stays 0 for a layer skipped below, and the draw loop passes over it.
    std::vector<std::uint32_t> counts(layers.size(), 0);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const BallLayer& layer = layers[i];
        if (!layer.card || !(layer.width > 0) || !(layer.height > 0)) continue;
        const double cell = cellSize(layer);
        const double acrossCells = std::ceil(layer.width / cell), downCells = std::ceil(layer.height / cell);
        // Cells across times cells down in 64 bits; a grid whose buffer or
        // dispatch is beyond the device is skipped.
        constexpr double kMaxSide = 16.0 * 65535;
        // 65535 groups of 16 cells per side. Testing the doubles first drops NaN and keeps the
        // casts and the 64-bit product in range.
        if (!(acrossCells <= kMaxSide) || !(downCells <= kMaxSide)) continue;
        const auto across = static_cast<std::uint64_t>(acrossCells), down = static_cast<std::uint64_t>(downCells);
        const std::uint64_t count = across * down;
        const std::uint64_t bytes = count * sizeof(BallRecord);
        if (count == 0 || bytes > limits.maxStorageBufferBindingSize) continue;
        if (!buffers_[i] || buffers_[i].size() < bytes) {
            buffers_[i] = {};  // the old one goes before the new one is made
            buffers_[i] = ctx_.device().createBuffer(
                {"balls", bytes, gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst | gpu::BufferUsage::CopySrc});
            if (!buffers_[i]) continue;
        }
        const BallParams params = placeParams(layer, view, across, down, cell);
        // Binds only the bytes this grid needs, as a kept buffer may be larger.
        dispatch(ctx_, encoder, place_, {layer.card, uniform(ctx_, params), Bind(buffers_[i], bytes)},
                 groups16(static_cast<std::uint32_t>(across)), groups16(static_cast<std::uint32_t>(down)));
        counts[i] = static_cast<std::uint32_t>(count);
    }

    const bool hasScene = static_cast<bool>(sceneDepth);
    const BallDraw draw{
        {static_cast<float>(w), static_cast<float>(h), static_cast<float>(kBallDepthRange), 0},
        {hasScene ? 1.0f : 0.0f, hasScene ? static_cast<float>(sceneDepth.width()) : 1.0f,
         hasScene ? static_cast<float>(sceneDepth.height()) : 1.0f, static_cast<float>(finiteOr(depthScale, 1))}};
    const gpu::Buffer drawBuffer = uniformBuffer(ctx_, &draw, sizeof draw);
    const gpu::Texture& depthInput = hasScene ? sceneDepth : noDepth_;
    // Opaque pixels of all layers come first, so translucent ones are tested against the complete
    // depth. The second pass must load, not clear, or it would lose the first one's colour and
    // depth.
    for (int pass = 0; pass < 2; ++pass) {
        gpu::RenderPassDescriptor d;
        d.color = out;
        d.colorLoad = pass == 0 ? gpu::LoadOp::Clear : gpu::LoadOp::Load;
        d.depth = depth;
        d.depthLoad = d.colorLoad;
        d.clearDepth = 1;
        gpu::RenderPass rp = encoder.beginRenderPass(d);
        rp.setPipeline(pass == 0 ? solid_ : rim_);
        for (std::size_t i = 0; i < layers.size(); ++i) {
            if (counts[i] == 0) continue;
            const gpu::BindGroupEntry entries[] = {gpu::bufferEntry(0, buffers_[i], 0, std::uint64_t{counts[i]} * 48),
                                                   gpu::bufferEntry(1, drawBuffer), gpu::textureEntry(2, depthInput)};
            rp.setBindGroup(0, ctx_.device().createBindGroup({"balls-draw", entries}));
            // One instance per cell; cells without a ball collapse to a point outside the view in
            // ballVertex.
            rp.draw(gpu::kQuadVertices, counts[i]);
        }
        rp.end();
    }
    ctx_.queue().submit(encoder.finish());
    return out;
}

void BallRenderer::releaseUnusedSince(double t) {
    // t must come from the same clock as nowSeconds. Buffers are kept when t equals the last
    // render time, and after a release the next render creates them again.
    if (t > lastRender_) buffers_.clear();
}

gpu::Buffer BallRenderer::ballBuffer(std::size_t layer) const {
    return layer < buffers_.size() ? buffers_[layer] : gpu::Buffer{};
}

}  // namespace oxle::effects
