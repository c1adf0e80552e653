/*
 * Finds or makes effects by id, and mixes an effect's result over its source. Registry::find tries
 * the instances it keeps, then the factories of full ids, then the process-wide prefix table,
 * which a mutex guards. needsMix tells whether a mix is wanted; encodeMix fills MixParams and
 * dispatches the kernel, whose body runMix passes texel by texel through mixTexel.
 */
#include "effects/effect.h"

#include <algorithm>
#include <mutex>

#include "effects/effect_params.h"
#include "effects/prelude.h"
#include "effects/toolkit.h"

namespace oxle::effects {
namespace {

std::mutex gExternalMutex;
// Takes no lock itself, so callers hold gExternalMutex while they use the table. The static is
// built on first use, which lets static initialisers elsewhere register factories.
std::map<std::string, ExternalEffectFactory>& externalFactories() {
    static std::map<std::string, ExternalEffectFactory> table;
    return table;
}

thread_local bool tIncomplete = false;

// The mix of an effect's result over its source: one invocation per texel.
constexpr KernelSignature kMixKernel{"effect-mix",
                                     {16, 16, 1},
                                     "0 src: texture_2d<f32>, 1 res: texture_2d<f32>, 2 mask: texture_2d<f32>, "
                                     "3 dst: texture_storage_2d<rgba32float, write>, 4 P: uniform MixParams"};

// The parameters of the mix, which every filter effect with an effect mask carries.
constexpr LayerParam kEffectMask{kEveryMaskedFilter, "effect.mask"};
constexpr ChoiceParam kMaskChannel{kEveryMaskedFilter, "effect.maskChannel", 0};
constexpr FlagParam kMaskInvert{kEveryMaskedFilter, "effect.maskInvert", false};
constexpr NumberParam kOpacity{kEveryMaskedFilter, "effect.opacity", 100};
constexpr auto kMixParams = paramTable(kEffectMask, kMaskChannel, kMaskInvert, kOpacity);

// The curve applies to plain colour, so alpha is divided out first and multiplied back after.
// Alpha up to 1e-6 gives all zeros, which avoids a division by zero.
gpu::Float4 gammaPremul(gpu::Float4 c) {
    if (c.w <= 1e-6f) return {};
    const gpu::Float4 e = srgbEncodeHdr(gpu::Float4{c.x / c.w, c.y / c.w, c.z / c.w, 0});
    return {e.x * c.w, e.y * c.w, e.z * c.w, c.w};
}

// The way back from gammaPremul; channels below 0 are raised to 0 before the decode, those above 1
// are not clamped here.
gpu::Float4 linearPremul(gpu::Float4 g) {
    if (g.w <= 1e-6f) return {};
    const gpu::Float4 l =
        srgbDecode(gpu::Float4{std::max(g.x / g.w, 0.0f), std::max(g.y / g.w, 0.0f), std::max(g.z / g.w, 0.0f), 0});
    return {l.x * g.w, l.y * g.w, l.z * g.w, g.w};
}

void runMix(const gpu::Workgroup& wg) {
    const gpu::Texture& src = wg.texture(0);
    const gpu::Texture& res = wg.texture(1);
    const gpu::Texture& mask = wg.texture(2);
    const gpu::Texture& dst = wg.texture(3);
    const MixParams& P = *wg.buffer<const MixParams>(4);
    const std::int64_t w = src.width(), h = src.height();
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& i) {
        const std::int64_t x = i.global.x, y = i.global.y;
        // A workgroup spans 16 texels and may overhang the picture: at width 20 the second covers
        // columns 16 to 31, and 20 onwards are dropped here.
        if (x >= w || y >= h) return;
        const gpu::Float4 k = P.hasMask == 1 ? mask.load(x, y) : gpu::Float4{};
        dst.store(x, y, mixTexel(P, src.load(x, y), res.load(x, y), k));
    });
}

// Restores the thread's current pool list when find leaves, also by a throw.
struct CurrentPoolsScope {
    explicit CurrentPoolsScope(PoolList* list) : saved(PoolList::current()) { PoolList::current() = list; }
    ~CurrentPoolsScope() { PoolList::current() = saved; }
    CurrentPoolsScope(const CurrentPoolsScope&) = delete;
    CurrentPoolsScope& operator=(const CurrentPoolsScope&) = delete;
    PoolList* saved;
};

}  // namespace

gpu::Float4 mixTexel(const MixParams& p, gpu::Float4 s, gpu::Float4 r, gpu::Float4 k) {
    float m = 1;
    if (p.hasMask == 1) {
        if (p.channel == 1) {
            // Luma is measured on the encoded colour without its alpha, then weighted by alpha, so
            // a transparent mask texel counts as black.
            m = k.w > 1e-6f ? luma709(srgbEncodeHdr(gpu::Float4{k.x / k.w, k.y / k.w, k.z / k.w, 0})) * k.w : 0.0f;
        } else {
            m = k.w;
        }
        // The clamp must precede the inversion: a luma of 1.5 becomes 1 and inverts to 0, not to
        // -0.5.
        m = std::clamp(m, 0.0f, 1.0f);
        if (p.invert == 1) m = 1 - m;
    }
    m *= std::clamp(p.opacity, 0.0f, 1.0f);
    const gpu::Float4 gs = gammaPremul(s), gr = gammaPremul(r);
    // Mixing premultiplied values keeps the colour: opaque white mixed with a transparent result
    // at m = 0.5 gives 0.5 in all four channels, still white at half alpha.
    return linearPremul(gs + (gr - gs) * m);
}

void setExternalEffectFactory(const std::string& prefix, ExternalEffectFactory factory) {
    const std::lock_guard<std::mutex> lock(gExternalMutex);
    externalFactories()[prefix] = std::move(factory);
}

void markFrameIncomplete() { tIncomplete = true; }

// Reads and clears in one step, so a mark is reported once and does not carry into the next frame.
bool takeFrameIncomplete() { return std::exchange(tIncomplete, false); }

struct Registry::Mixer {
    explicit Mixer(gpu::Context& context) : kernel(effects::kernel(context, kMixKernel, runMix)) {}
    gpu::ComputeKernel kernel;
    gpu::Texture noMask;
};

std::span<const ParamSpec> mixParams() { return kMixParams; }

Registry::Registry(gpu::Context& context) : ctx_(context) { addBuiltInEffects(context, factories_); }

// Defined where Mixer is complete, as its unique_ptr needs that to delete it. The effects are
// destroyed while pools_ still exists.
Registry::~Registry() {
    mixer_.reset();
    instances_.clear();
}

// An instance already cached under the id stays in use, since find asks a factory only when it has
// none.
void Registry::setFactory(const std::string& id, EffectFactory factory) { factories_[id] = std::move(factory); }

Effect* Registry::find(const std::string& id) const {
    if (const auto it = instances_.find(id); it != instances_.end()) return it->second.get();
    // Spans both factory calls below, so this registry's list is the current one while an effect
    // is constructed.
    const CurrentPoolsScope scope(const_cast<PoolList*>(&pools_));
    if (const auto it = factories_.find(id); it != factories_.end()) {
        std::unique_ptr<Effect> made = it->second();
        Effect* e = made.get();
        instances_[id] = std::move(made);
        return e;
    }
    ExternalEffectFactory factory;
    {
        const std::lock_guard<std::mutex> lock(gExternalMutex);
        // The map runs in string order, so the shorter of two matching prefixes wins: "fx." takes
        // "fx.blur.soft" ahead of "fx.blur." unless its factory is empty.
        for (const auto& [prefix, f] : externalFactories()) {
            if (f && id.starts_with(prefix)) {
                // Copied so that it can run after the lock is released; a factory that registers
                // another would otherwise lock the same mutex twice.
                factory = f;
                break;
            }
        }
    }
    if (!factory) return nullptr;
    std::unique_ptr<Effect> made = factory(ctx_, id);
    if (!made) return nullptr;
    Effect* e = made.get();
    instances_[id] = std::move(made);
    return e;
}

std::size_t Registry::releaseIdle(double idleSeconds) { return releaseUnusedSince(nowSeconds() - idleSeconds); }

std::size_t Registry::releaseUnusedSince(double cutoff) {
    std::size_t freed = 0;
    for (TexturePool* pool : pools_.pools) freed += pool->releaseUnusedSince(cutoff);
    // Effects report no sizes here, so what they free themselves is not in the returned count.
    for (auto& entry : instances_) entry.second->releaseUnusedSince(cutoff);
    return freed;
}

bool Registry::needsMix(const core::SceneEffect& effect, const InputMap& inputs) const {
    if (kEffectMask.entry(inputs)) return true;
    return kOpacity(effect) < kFullOpacity;
}

void Registry::encodeMix(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, const gpu::Texture& source,
                         const gpu::Texture& result, const gpu::Texture& destination, const InputMap& inputs) {
    MixParams p;
    p.opacity = static_cast<float>(kOpacity(effect) / 100);
    p.channel = static_cast<std::int32_t>(kMaskChannel(effect));
    p.invert = kMaskInvert(effect) ? 1 : 0;
    const gpu::Texture* mask = kEffectMask.entry(inputs);
    p.hasMask = mask ? 1 : 0;
    if (!mixer_) mixer_ = std::make_unique<Mixer>(ctx_);
    // Slot 2 needs a texture even without a mask; hasMask 0 keeps runMix from loading this one.
    if (!mixer_->noMask) mixer_->noMask = gpu::createWorkTexture(ctx_, 1, 1, "effect-no-mask");
    if (!destination) return;
    dispatch(ctx_, encoder, mixer_->kernel,
             {source, result, mask ? *mask : mixer_->noMask, destination, uniform(ctx_, p)},
             groups16(destination.width()), groups16(destination.height()));
}

}  // namespace oxle::effects
