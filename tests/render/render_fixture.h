// A renderer on the shared test context, scene builders for solids, and an
// effect whose behaviour a test sets and whose calls it records.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "canvas/blend.h"
#include "core/eval/scene.h"
#include "effects/effect.h"
#include "effects/effects_fixture.h"
#include "render/renderer.h"

namespace oxle::render::testing {

inline gpu::Context& context() { return effects::testing::testContext(); }

// What one encode was given.
struct EncodeCall {
    core::SceneEffect effect;
    double scale = 0;
    int width = 0;
    int height = 0;
    effects::InputMap inputs;
    std::vector<float> inputPixels;  // of "@backdrop" or the first input, when present
};

// Copies its source unless `run` is set; pads by `pad(scale)`.
class FakeEffect : public effects::Effect {
public:
    std::function<int(double)> pad = [](double) { return 0; };
    std::function<void(const gpu::Texture&, const gpu::Texture&)> run;
    bool backdrop = false;
    bool contentRect = false;
    bool incomplete = false;
    bool markThread = false;
    std::vector<EncodeCall>* calls = nullptr;
    // Set, the effect runs on windows of the padded picture.
    std::optional<effects::WindowReach> window;

    int padding(const core::SceneEffect&, double scale) const override { return pad(scale); }
    std::optional<effects::WindowReach> windowReach(const core::SceneEffect&, double, int, int) const override {
        return window;
    }
    void encode(gpu::CommandEncoder&, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const effects::InputMap& inputs) override {
        if (run) {
            run(source, destination);
        } else {
            std::memcpy(destination.data(), source.data(), source.rowPitch() * source.height());
        }
        if (markThread) effects::markFrameIncomplete();
        if (!calls) return;
        EncodeCall call{effect, scale, int(source.width()), int(source.height()), inputs, {}};
        const auto it = inputs.count("@backdrop") ? inputs.find("@backdrop") : inputs.begin();
        if (it != inputs.end()) {
            const gpu::Texture& t = it->second;
            const float* f = reinterpret_cast<const float*>(t.data());
            call.inputPixels.assign(f, f + std::size_t(t.width()) * t.height() * 4);
        }
        calls->push_back(std::move(call));
    }
    bool wantsBackdrop() const override { return backdrop; }
    bool wantsContentRect() const override { return contentRect; }
    bool lastIncomplete() const override { return incomplete; }
};

// Registers a fake under the id; the renderer's registry owns the effect,
// the returned pointer stays valid while the renderer lives.
inline FakeEffect* addFake(Renderer& renderer, const std::string& id) {
    auto holder = std::make_shared<FakeEffect*>(nullptr);
    renderer.registry().setFactory(id, [holder] {
        auto effect = std::make_unique<FakeEffect>();
        *holder = effect.get();
        return effect;
    });
    renderer.registry().find(id);
    return *holder;
}

inline core::SceneLayer solid(double x, double y, double w, double h, core::Color color) {
    core::SceneLayer layer;
    layer.kind = core::SceneKind::solid;
    layer.size = {w, h};
    layer.matrix.m = {1, 0, x, 0, 1, y, 0, 0, 1};
    layer.flatMatrix = layer.matrix;
    layer.solidColor = color;
    return layer;
}

inline core::SceneEffect effectOf(const std::string& id) {
    core::SceneEffect e;
    e.effect = id;
    return e;
}

inline core::SceneFrame frameOf(int w, int h, std::vector<core::SceneLayer> layers) {
    core::SceneFrame frame;
    frame.width = w;
    frame.height = h;
    frame.background = {0, 0, 0, 0};
    frame.layers = std::move(layers);
    return frame;
}

inline View viewOf(int w, int h) {
    View view;
    view.width = w;
    view.height = h;
    view.drawBackground = false;
    return view;
}

// The premultiplied linear pixel a full coverage of the model colour (its
// red, green and blue sRGB-encoded, alpha straight) paints.
inline gpu::Float4 linearOf(const core::Color& c) {
    const float a = float(c.a);
    return {canvas::srgbDecode(float(c.r)) * a, canvas::srgbDecode(float(c.g)) * a, canvas::srgbDecode(float(c.b)) * a,
            a};
}

inline void expectPixel(const canvas::Image& image, int x, int y, gpu::Float4 want, float tol = 2e-4f) {
    SCOPED_TRACE(::testing::Message() << "pixel " << x << ", " << y);
    effects::testing::expectNear(image.base.at(x, y), want, tol);
}

}  // namespace oxle::render::testing
