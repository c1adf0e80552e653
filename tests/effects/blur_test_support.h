// Helpers of the blur tests: pictures on the CPU, scene effects with params,
// and running one effect through the device.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/eval/scene.h"
#include "effects/effect.h"
#include "effects/toolkit.h"
#include "effects_fixture.h"

namespace oxle::effects::testing {

struct Picture {
    int w = 0, h = 0;
    std::vector<gpu::Float4> px;
    Picture() = default;
    Picture(int width, int height) : w(width), h(height), px(std::size_t(width) * height) {}
    gpu::Float4& at(int x, int y) { return px[std::size_t(y) * w + x]; }
    const gpu::Float4& at(int x, int y) const { return px[std::size_t(y) * w + x]; }
};

inline Picture readPicture(const gpu::Texture& t) {
    const std::vector<float> f = readTexture(testContext(), t);
    Picture p(int(t.width()), int(t.height()));
    for (std::size_t i = 0; i < p.px.size(); ++i) p.px[i] = {f[4 * i], f[4 * i + 1], f[4 * i + 2], f[4 * i + 3]};
    return p;
}

inline gpu::Texture uploadPicture(const Picture& p) {
    return filledTexture(p.w, p.h, [&](int x, int y) { return p.at(x, y); });
}

// Noisy premultiplied texels, the same for the same seed.
inline Picture noisePicture(int w, int h, unsigned seed = 1) {
    Picture p(w, h);
    unsigned s = seed * 2654435761u + 12345u;
    const auto next = [&] {
        s = s * 1664525u + 1013904223u;
        return float(s >> 8) / float(1u << 24);
    };
    for (auto& t : p.px) {
        const float a = 0.25f + 0.75f * next();
        t = {next() * a, next() * a, next() * a, a};
    }
    return p;
}

// A smooth pattern (slow waves), premultiplied.
inline Picture smoothPicture(int w, int h) {
    Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float a = 0.6f + 0.4f * std::sin(x * 0.05f + y * 0.03f);
            p.at(x, y) = {a * (0.5f + 0.5f * std::sin(x * 0.11f)), a * (0.5f + 0.5f * std::cos(y * 0.07f)),
                          a * (0.5f + 0.5f * std::sin((x + y) * 0.05f)), a};
        }
    return p;
}

// Tap i of a line of n texels with the edge rule of the blurs.
inline gpu::Float4 lineTap(const Picture& p, bool horizontal, int line, int i, bool repeat) {
    const int n = horizontal ? p.w : p.h;
    if (i < 0 || i >= n) {
        if (!repeat) return {};
        i = std::clamp(i, 0, n - 1);
    }
    return horizontal ? p.at(i, line) : p.at(line, i);
}

inline float maxDifference(const Picture& a, const Picture& b) {
    float d = 0;
    for (std::size_t i = 0; i < a.px.size() && i < b.px.size(); ++i) {
        d = std::max({d, std::abs(a.px[i].x - b.px[i].x), std::abs(a.px[i].y - b.px[i].y),
                      std::abs(a.px[i].z - b.px[i].z), std::abs(a.px[i].w - b.px[i].w)});
    }
    return d;
}

inline core::SceneEffect sceneEffect(std::vector<std::pair<std::string, core::Value>> params, double w = 0,
                                     double h = 0) {
    core::SceneEffect e;
    e.params = std::move(params);
    e.layerSize = {w, h};
    return e;
}

// The effect's output for the source.
inline Picture runEffect(Effect& fx, const core::SceneEffect& e, const gpu::Texture& source,
                         const InputMap& inputs = {}, double scale = 1) {
    gpu::Context& ctx = testContext();
    const gpu::Texture dst = gpu::createWorkTexture(ctx, int(source.width()), int(source.height()), "dst");
    gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
    fx.encode(enc, e, scale, source, dst, inputs);
    ctx.queue().submit(enc.finish());
    return readPicture(dst);
}

}  // namespace oxle::effects::testing
