// The interface of every picture effect, the registry that turns a
// catalogue id into a cached effect instance and mixes an effect's result
// over its source by mask and opacity, the process-wide factories for id
// prefixes of plug-in hosts, and the per-thread frame-incomplete flag.
//
// Thread rule: a Registry belongs to the one thread that owns its renderer
// and has no lock. setExternalEffectFactory is safe on any thread (the
// external table has its own mutex; factories run outside it). The
// frame-incomplete flag is per thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/eval/scene.h"
#include "effects/texture_pool.h"
#include "gpu/context.h"
#include "gpu/textures.h"

namespace oxle::effects {

// Input textures of an effect by name: layer-picking params under their
// param ids, "@backdrop" and "@rest" from the renderer.
using InputMap = std::map<std::string, gpu::Texture>;

// Where an encode's textures lie in the padded picture of the layer: they
// hold its texels from (x, y) on, of a picture fullWidth x fullHeight.
struct WorkWindow {
    int x = 0, y = 0;
    int fullWidth = 0, fullHeight = 0;
};

// What an effect that can run on a window of the padded picture needs of the
// window for the texels it keeps to be the ones the whole picture gives: the
// window reaches `reach` texels beyond them on every side, or `edge` texels
// on a side where the source is transparent for `border` texels inside the
// window's edge. The window's origin, and its size unless it ends where the
// picture ends, are multiples of `align`.
struct WindowReach {
    int reach = 0;
    int edge = 0;
    int border = 0;
    int align = 1;
};

class Effect {
public:
    virtual ~Effect() = default;
    // Texels the effect needs around the layer's picture on every side.
    virtual int padding(const core::SceneEffect& effect, double scale) const = 0;
    // Records the effect; it writes every texel of the destination, which has
    // the source's size.
    virtual void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                        const gpu::Texture& source, const gpu::Texture& destination, const InputMap& inputs) = 0;
    // How the effect can run on a window of the padded picture w x h; empty
    // when each result texel may depend on the whole picture.
    virtual std::optional<WindowReach> windowReach(const core::SceneEffect& /*effect*/, double /*scale*/,
                                                   int /*fullWidth*/, int /*fullHeight*/) const {
        return std::nullopt;
    }
    // Records the effect on the window of the padded picture that the
    // textures hold; only for effects whose windowReach is not empty.
    virtual void encodeWindow(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                              const WorkWindow& /*window*/, const gpu::Texture& source, const gpu::Texture& destination,
                              const InputMap& inputs) {
        encode(encoder, effect, scale, source, destination, inputs);
    }
    virtual bool wantsBackdrop() const { return false; }
    virtual bool wantsContentRect() const { return false; }
    virtual bool wantsRestMap() const { return false; }
    // Frees GPU objects kept outside texture pools and unused since `time`.
    virtual void releaseUnusedSince(double /*time*/) {}
    // Layer pixels a layer style reaches beyond the layer's content.
    virtual double styleReach(const core::SceneEffect& /*effect*/) const { return 0.0; }
    // True after an encode that did not give the final picture.
    virtual bool lastIncomplete() const { return false; }
    // True when the picture follows only the effect's parameters, the picture
    // it is given, the raster scale and the render context the renderer
    // fills: not the layer's time or place, not what lies beneath, not a
    // random seed that moves with the time. The renderer then keeps the
    // layer's picture while those stay.
    virtual bool followsItsParameters(const core::SceneEffect& /*effect*/) const { return false; }
};

using EffectFactory = std::function<std::unique_ptr<Effect>()>;
// Makes the effect of a full id for a prefix; null when it cannot.
using ExternalEffectFactory = std::function<std::unique_ptr<Effect>(gpu::Context&, const std::string& id)>;

// Registers or replaces the factory for every id beginning with `prefix`;
// an empty factory leaves an entry that lookups skip. Affects all
// registries for ids they have not cached yet.
void setExternalEffectFactory(const std::string& prefix, ExternalEffectFactory factory);

// Marks the calling thread's frame as not final.
void markFrameIncomplete();
// The calling thread's mark, cleared.
bool takeFrameIncomplete();

// The opacity below which the mix pass follows an effect without a mask.
constexpr double kFullOpacity = 99.999;

class Registry {
public:
    explicit Registry(gpu::Context& context);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // The registry-owned effect of the id, made on first use; null for an id
    // no table knows (not cached, so a later call asks again).
    Effect* find(const std::string& id) const;
    // Frees pooled textures unused for `idleSeconds`; the bytes freed.
    std::size_t releaseIdle(double idleSeconds);
    // Frees pooled textures last used before `cutoff` (nowSeconds' clock).
    std::size_t releaseUnusedSince(double cutoff);
    // Whether the mix pass must follow the effect.
    bool needsMix(const core::SceneEffect& effect, const InputMap& inputs) const;
    // Records the mix of the result over the source into the destination.
    void encodeMix(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, const gpu::Texture& source,
                   const gpu::Texture& result, const gpu::Texture& destination, const InputMap& inputs);

    // Adds or replaces the factory of an id, ahead of the prefix factories.
    void setFactory(const std::string& id, EffectFactory factory);
    // The pools of the effects this registry made.
    const PoolList& pools() const { return pools_; }
    // How many effects the registry has made and keeps.
    std::size_t instanceCount() const { return instances_.size(); }
    // Whether the mix pass has been set up (by its first encode).
    bool hasMixer() const { return mixer_ != nullptr; }

private:
    gpu::Context& ctx_;
    std::map<std::string, EffectFactory> factories_;
    PoolList pools_;
    mutable std::map<std::string, std::unique_ptr<Effect>> instances_;
    struct Mixer;
    std::unique_ptr<Mixer> mixer_;
};

// Adds the built-in effects to a registry's factory table.
void addBuiltInEffects(gpu::Context& context, std::map<std::string, EffectFactory>& factories);

// One texel of the mix pass: source s and result r mixed by the mask texel k
// (when hasMask) and the opacity, in display-encoded values.
struct MixParams {
    float opacity = 1;
    std::int32_t channel = 0;  // 0 alpha, 1 luma
    std::int32_t invert = 0;
    std::int32_t hasMask = 0;
};
static_assert(sizeof(MixParams) == 16);
gpu::Float4 mixTexel(const MixParams& p, gpu::Float4 s, gpu::Float4 r, gpu::Float4 k);

}  // namespace oxle::effects
