// What the layer style tests share: a scene effect with the render context a
// style gets from the renderer, a square layer, and a bit-exact comparison.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/eval/scene.h"
#include "effects/toolkit.h"
#include "effects_fixture.h"

namespace oxle::effects::testing {

using StyleParams = std::vector<std::pair<std::string, core::Value>>;

// A scene effect of a layer style whose layer of size w x h lies at
// (pad, pad) in the texture, one texel per layer pixel, turned by `rotation`
// radians in the composition.
inline core::SceneEffect styleEffect(std::string_view id, StyleParams params, double w, double h, double pad,
                                     double rotation = 0) {
    core::SceneEffect e;
    e.effect = std::string(id);
    e.params = std::move(params);
    e.layerSize = {w, h};
    RenderContext rc;
    rc.layerToTexture = {1, 0, 0, 1, pad, pad};
    rc.layerRect = {0, 0, w, h};
    rc.layerRotation = rotation;
    rc.centerTexel = rc.layerToTexture.map({w / 2, h / 2});
    setRenderContext(e, rc);
    return e;
}

// A square of side s with its top-left texel at (x0, y0), of the colour
// given (premultiplied; opaque by default), transparent around it.
inline gpu::Texture square(int w, int h, int x0, int y0, int s, gpu::Float4 colour = {0.2f, 0.5f, 0.8f, 1}) {
    return filledTexture(w, h, [=](int x, int y) {
        const bool in = x >= x0 && y >= y0 && x < x0 + s && y < y0 + s;
        return in ? colour : gpu::Float4{};
    });
}

// Whether the texture holds exactly the texels.
inline bool sameTexels(const Texels& a, const gpu::Texture& b) {
    const Texels t = readTexels(b);
    return a.px.size() == t.px.size() &&
           std::equal(a.px.begin(), a.px.end(), t.px.begin(), [](const gpu::Float4& p, const gpu::Float4& q) {
               return p.x == q.x && p.y == q.y && p.z == q.z && p.w == q.w;
           });
}

}  // namespace oxle::effects::testing
