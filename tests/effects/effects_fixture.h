// A compute-device context shared by the effect tests, and texture helpers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "effects/effect.h"
#include "effects/toolkit.h"
#include "gpu/context.h"
#include "gpu/textures.h"

namespace oxle::effects::testing {

inline gpu::Context& testContext() {
    static std::unique_ptr<gpu::Context> ctx = [] {
        std::string error;
        auto c = gpu::Context::create(nullptr, &error);
        EXPECT_TRUE(c) << error;
        return c;
    }();
    return *ctx;
}

// A work texture whose texels are f(x, y).
template <class F>
gpu::Texture filledTexture(int w, int h, F f) {
    gpu::Texture t = gpu::createWorkTexture(testContext(), w, h, "test");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t.store(x, y, f(x, y));
    return t;
}

// A uniform buffer holding a copy of `record`.
template <class Record>
gpu::Buffer buffer(const Record& record) {
    return uniformBuffer(testContext(), &record, sizeof record);
}

inline void expectNear(gpu::Float4 a, gpu::Float4 b, float tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
    EXPECT_NEAR(a.w, b.w, tol);
}

// A texture's texels read back to the CPU, row by row.
struct Texels {
    int w = 0, h = 0;
    std::vector<gpu::Float4> px;
    gpu::Float4 at(int x, int y) const { return px[std::size_t(y) * w + x]; }
};

inline Texels readTexels(const gpu::Texture& t) {
    const std::vector<float> f = readTexture(testContext(), t);
    Texels p{int(t.width()), int(t.height()), std::vector<gpu::Float4>(std::size_t(t.width()) * t.height())};
    for (std::size_t i = 0; i < p.px.size(); ++i) p.px[i] = {f[4 * i], f[4 * i + 1], f[4 * i + 2], f[4 * i + 3]};
    return p;
}

// The built-in effect `id` encoded once over the source at `scale` with the
// inputs, as the renderer would, into a texture of the source's size.
inline Texels renderEffect(std::string_view id, const gpu::Texture& source, const core::SceneEffect& e,
                           double scale = 1, const InputMap& inputs = {}) {
    gpu::Context& ctx = testContext();
    Registry registry(ctx);
    Effect* fx = registry.find(std::string(id));
    EXPECT_NE(fx, nullptr) << id;
    const gpu::Texture out = gpu::createWorkTexture(ctx, source.width(), source.height(), "out");
    if (fx) {
        gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
        fx->encode(enc, e, scale, source, out, inputs);
        ctx.queue().submit(enc.finish());
    }
    return readTexels(out);
}

// Runs a registered 16 x 16 kernel once by its label over a w x h texture.
inline void runKernelOnce(const char* label, const std::vector<gpu::BindGroupEntry>& entries, int w, int h) {
    gpu::Context& ctx = testContext();
    const gpu::ComputePipeline pipe = ctx.device().createComputePipeline({label, label});
    ASSERT_TRUE(pipe.valid()) << label;
    const gpu::BindGroup group = ctx.device().createBindGroup({label, entries});
    gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
    gpu::ComputePass pass = enc.beginComputePass();
    pass.setPipeline(pipe);
    pass.setBindGroup(0, group);
    pass.dispatchWorkgroups(groups16(std::uint32_t(w)), groups16(std::uint32_t(h)));
    pass.end();
    ctx.queue().submit(enc.finish());
}

}  // namespace oxle::effects::testing
