// A Tracer canvas scene with every primitive kind, overlapping in shared
// tiles, and the draw kernel run over a recording of it: shared by the
// kernel test and the PNG tool.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "effects/tracer/draw_kernel.h"
#include "effects/tracer/tracer_canvas.h"
#include "effects_fixture.h"

namespace oxle::effects::tracer::testing {

// Footage: a soft colour ramp, opaque on the left and fading to the right,
// premultiplied.
inline gpu::Float4 footageAt(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    const float a = 1.0f - 0.6f * static_cast<float>(x) / static_cast<float>(w);
    const float u = static_cast<float>(x) / static_cast<float>(w), v = static_cast<float>(y) / static_cast<float>(h);
    return {0.2f * a + 0.5f * u * a, 0.3f * v * a, 0.5f * a, a};
}

// Four planes of the footage under a canvas whose origin sits at (ox, oy).
struct Planes {
    std::vector<float> r, g, b, a;
    FootagePlanes view() const { return {r, g, b, a}; }
};
inline Planes footagePlanes(std::int32_t cw, std::int32_t ch, std::int32_t ox, std::int32_t oy, std::int32_t W,
                            std::int32_t H) {
    Planes p;
    for (std::int32_t y = 0; y < ch; ++y) {
        for (std::int32_t x = 0; x < cw; ++x) {
            const gpu::Float4 f = footageAt(x + ox, y + oy, W, H);
            p.r.push_back(f.x);
            p.g.push_back(f.y);
            p.b.push_back(f.z);
            p.a.push_back(f.w);
        }
    }
    return p;
}

// A glyph-like coverage mask: a ring of coverage, w x h.
inline std::vector<float> glyphMask(std::int32_t w, std::int32_t h) {
    std::vector<float> m;
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            const float dx = static_cast<float>(x) - w / 2.0f, dy = static_cast<float>(y) - h / 2.0f;
            m.push_back((x + y) % 5 == 0 ? 0.0f : std::max(0.0f, 1.0f - std::abs(dx * dx + dy * dy - 16) / 12));
        }
    }
    return m;
}

// Every primitive kind on a canvas of at least 96 x 64, several sharing
// tiles so that drawing order matters.
inline void drawScene(Canvas& c, const FootagePlanes* footage) {
    drawLine(c, 4, 5.5f, 60, 5.5f, 1, 1, 1, 1, 1);
    drawLine(c, 6, 60, 90, 12, 3.5f, 0.9f, 0.2f, 0.1f, 0.8f);
    drawLine(c, 10, 10, 10.0000001f, 10, 4, 1, 0, 0, 1);  // too short: nothing
    drawRectFrame(c, 12, 14, 40, 36, 2, 0.1f, 0.9f, 0.3f, 0);
    drawRectFrame(c, 50, 14, 86, 40, 3, 1, 1, 0, 8);
    drawRectFrame(c, 20, 44, 22, 46, 7, 0.3f, 0.4f, 1, 0);  // thicker than its box
    drawDot(c, 30.3f, 25.7f, 6, 0.2f, 0.5f, 1, 0.7f);
    drawDot(c, 70.5f, 27.5f, 1, 1, 1, 1, 1);
    drawRing(c, 68, 27, 9, 2, 1, 0.3f, 0.8f, 0.9f);
    drawArrowWings(c, 90, 12, 84, -48, 2, 0.9f, 0.2f, 0.1f);
    const std::array<float, 8> label{40.25f, 46.5f, 62.75f, 55.5f, 58, 50, 66.5f, 60.25f};
    fillPieces(c, label.data(), 2, 0.1f, 0.1f, 0.1f, 0.6f);
    const std::vector<float> mask = glyphMask(14, 11);
    drawGlyph(c, 44, 46, 14, 11, mask, 1, 1, 1);
    invertRegion(c, pixelBox(24, 18, 35.5, 30.2));
    windowRegion(c, {62, 30, 80, 40}, footage);
    drawDot(c, -40, 30, 5, 1, 1, 1, 1);  // outside the canvas
    drawLine(c, 1e30f, 5, 2e30f, 9, 3, 1, 1, 1, 1);
}

// The draw kernel over a W x H work texture holding the footage, with the
// recording canvas at (ox, oy): the output texture's texels.
inline effects::testing::Texels renderRecording(const Canvas& canvas, std::int32_t W, std::int32_t H, std::int32_t ox,
                                                std::int32_t oy) {
    gpu::Context& ctx = effects::testing::testContext();
    const gpu::Texture work =
        effects::testing::filledTexture(W, H, [&](int x, int y) { return footageAt(x, y, W, H); });
    const gpu::Texture out = gpu::createWorkTexture(ctx, W, H, "tracer out");
    const gpu::ComputeKernel k = drawKernel(ctx);
    TileLists tiles;
    gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
    encodeDraw(ctx, enc, k, work, out, ox, oy, canvas, tiles);
    ctx.queue().submit(enc.finish());
    return effects::testing::readTexels(out);
}

}  // namespace oxle::effects::tracer::testing
