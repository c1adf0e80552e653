#include "effects/display_convert.h"

#include <algorithm>

#include "effects/prelude.h"
#include "effects/toolkit.h"

namespace oxle::effects {
namespace {

// One invocation per texel.
constexpr KernelSignature kConvertKernel{"display-convert",
                                         {16, 16, 1},
                                         "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
                                         "2 P: uniform DisplayConvertParams"};

void run(const gpu::Workgroup& wg) {
    const gpu::Texture& src = wg.texture(0);
    const gpu::Texture& dst = wg.texture(1);
    const DisplayConvertParams& P = *wg.buffer<const DisplayConvertParams>(2);
    const std::int64_t w = src.width(), h = src.height();
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& i) {
        const std::int64_t px = i.global.x, py = i.global.y;
        if (px >= w || py >= h) return;
        const std::int64_t qx = px, qy = P.flip == 1 ? h - 1 - py : py;
        if (P.keep[2] > 0 && (qx < P.keep[0] || qx >= std::int64_t{P.keep[0]} + P.keep[2] || qy < P.keep[1] ||
                              qy >= std::int64_t{P.keep[1]} + P.keep[3])) {
            dst.store(px, py, {});
            return;
        }
        dst.store(px, py, convertTexel(P.mode, src.load(qx, qy)));
    });
}

}  // namespace

gpu::Float4 convertTexel(std::int32_t mode, gpu::Float4 c) {
    switch (mode) {
        case 0: {
            const gpu::Float4 s = toDisplay(c);
            return {s.x * s.w, s.y * s.w, s.z * s.w, s.w};
        }
        case 1: return toDisplay(c);
        case 2: {
            if (!(c.w > 1e-6f)) return {};
            const float a = std::min(c.w, 1.0f);
            const gpu::Float4 l = srgbDecode(
                gpu::Float4{std::max(c.x / c.w, 0.0f), std::max(c.y / c.w, 0.0f), std::max(c.z / c.w, 0.0f), 0});
            return {l.x * a, l.y * a, l.z * a, a};
        }
        case 3: return fromDisplay(c);
        default: return c;
    }
}

DisplayConvert::DisplayConvert(gpu::Context& context) : ctx_(context), kernel_(kernel(context, kConvertKernel, run)) {}

void DisplayConvert::encode(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& destination,
                            Display mode, bool flip, PixelRect keep) const {
    if (!source || !destination) return;
    DisplayConvertParams p;
    p.mode = static_cast<std::int32_t>(mode);
    p.flip = flip ? 1 : 0;
    p.keep[0] = keep.x;
    p.keep[1] = keep.y;
    p.keep[2] = keep.width;
    p.keep[3] = keep.height;
    dispatch(ctx_, encoder, kernel_, {source, destination, uniform(ctx_, p)}, groups16(destination.width()),
             groups16(destination.height()));
}

}  // namespace oxle::effects
