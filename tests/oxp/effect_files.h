// The effect test plug-in loaded under an id of the case's own, its
// counters, and one frame rendered through the renderer's registry.
#pragma once

#include <dlfcn.h>

#include <string>

#include "effects/effects_fixture.h"
#include "oxp/detail.h"
#include "plugin_files.h"

namespace oxle::oxp {

struct EffectPlugin {
    std::string library;
    std::string id;  // the bundle id

    std::string effect(const char* entry) const { return "oxp." + id + "." + entry; }
    std::string param(const char* entry, const char* name) const { return effect(entry) + "/" + name; }
    // One of the plug-in's exported counters (or its last render info).
    template <class T = int>
    T& counter(const char* name) const {
        void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(handle, nullptr) << library;
        void* symbol = handle ? ::dlsym(handle, name) : nullptr;
        EXPECT_NE(symbol, nullptr) << name;
        static T none{};
        return symbol ? *static_cast<T*>(symbol) : none;
    }
};

inline EffectPlugin loadEffectPlugin(const std::string& id, const char* fault = "") {
    EffectPlugin plugin{freshCopy(OXP_EFFECT_PLUGIN), id};
    const BundleInfo info =
        loadOne(developmentCandidate(plugin.library, id), {{"OXP_EFFECT_ID", id.c_str()}, {"OXP_EFFECT_FAULT", fault}});
    EXPECT_EQ(info.error, "");
    return plugin;
}

inline core::SceneEffect sceneEffect(const std::string& effect, std::uint64_t id = 7) {
    core::SceneEffect e;
    e.id.value = id;
    e.effect = effect;
    e.frameRate = 25;
    return e;
}

// Encodes the effect once over the source into a texture that held `before`.
inline effects::testing::Texels renderThrough(effects::Registry& registry, const core::SceneEffect& e,
                                              const gpu::Texture& source, const effects::InputMap& inputs = {},
                                              gpu::Float4 before = {}) {
    gpu::Context& ctx = effects::testing::testContext();
    effects::Effect* fx = registry.find(e.effect);
    EXPECT_NE(fx, nullptr) << e.effect;
    const gpu::Texture out = effects::testing::filledTexture(
        static_cast<int>(source.width()), static_cast<int>(source.height()), [&](int, int) { return before; });
    if (fx) {
        gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
        fx->encode(enc, e, 1, source, out, inputs);
        ctx.queue().submit(enc.finish());
    }
    return effects::testing::readTexels(out);
}

// A small picture with every channel distinct; the right half is half covered.
inline gpu::Texture fixturePicture(int w = 8, int h = 6) {
    return effects::testing::filledTexture(w, h, [&](int x, int y) {
        const float a = x < w / 2 ? 1.0f : 0.5f;
        return gpu::Float4{a * float(x) / float(w), a * float(y) / float(h), a * 0.25f, a};
    });
}

}  // namespace oxle::oxp
