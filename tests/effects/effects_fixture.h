// A compute-device context shared by the effect tests, and texture helpers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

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

inline void expectNear(gpu::Float4 a, gpu::Float4 b, float tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
    EXPECT_NEAR(a.w, b.w, tol);
}

}  // namespace oxle::effects::testing
