#include "effects/effect.h"

#include <algorithm>
#include <mutex>

#include "effects/prelude.h"
#include "effects/toolkit.h"

namespace oxle::effects {
namespace {

std::mutex gExternalMutex;
std::map<std::string, ExternalEffectFactory>& externalFactories() {
    static std::map<std::string, ExternalEffectFactory> table;
    return table;
}

thread_local bool tIncomplete = false;

constexpr const char* kMixLabel = "effect-mix";

constexpr const char* kMixSource = R"(struct Params { opacity: f32, channel: i32, invert: i32, hasMask: i32 };
@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var res: texture_2d<f32>;
@group(0) @binding(2) var mask: texture_2d<f32>;
@group(0) @binding(3) var dst: texture_storage_2d<rgba32float, write>;
@group(0) @binding(4) var<uniform> P: Params;
fn gammaPremul(c: vec4f) -> vec4f {
  if (c.a <= 1e-6) { return vec4f(0.0); }
  return vec4f(srgbEncodeHdr(c.rgb / c.a) * c.a, c.a);
}
fn linearPremul(g: vec4f) -> vec4f {
  if (g.a <= 1e-6) { return vec4f(0.0); }
  return vec4f(srgbDecode(max(g.rgb / g.a, vec3f(0.0))) * g.a, g.a);
}
@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) id: vec3u) {
  let size = vec2i(textureDimensions(src));
  let p = vec2i(id.xy);
  if (p.x >= size.x || p.y >= size.y) { return; }
  var m = 1.0;
  if (P.hasMask == 1) {
    let k = textureLoad(mask, p, 0);
    if (P.channel == 1) { m = select(0.0, luma709(srgbEncodeHdr(k.rgb / k.a)) * k.a, k.a > 1e-6); }
    else { m = k.a; }
    m = clamp(m, 0.0, 1.0);
    if (P.invert == 1) { m = 1.0 - m; }
  }
  m = m * clamp(P.opacity, 0.0, 1.0);
  let s = gammaPremul(textureLoad(src, p, 0));
  let r = gammaPremul(textureLoad(res, p, 0));
  textureStore(dst, p, linearPremul(mix(s, r, m)));
}
)";

gpu::Float4 gammaPremul(gpu::Float4 c) {
    if (c.w <= 1e-6f) return {};
    const gpu::Float4 e = srgbEncodeHdr(gpu::Float4{c.x / c.w, c.y / c.w, c.z / c.w, 0});
    return {e.x * c.w, e.y * c.w, e.z * c.w, c.w};
}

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
        if (x >= w || y >= h) return;
        const gpu::Float4 k = P.hasMask == 1 ? mask.load(x, y) : gpu::Float4{};
        dst.store(x, y, mixTexel(P, src.load(x, y), res.load(x, y), k));
    });
}

void registerMixOnce() {
    static const bool registered = gpu::registerKernel({kMixLabel, {16, 16, 1}, runMix});
    (void)registered;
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
            m = k.w > 1e-6f ? luma709(srgbEncodeHdr(gpu::Float4{k.x / k.w, k.y / k.w, k.z / k.w, 0})) * k.w : 0.0f;
        } else {
            m = k.w;
        }
        m = std::clamp(m, 0.0f, 1.0f);
        if (p.invert == 1) m = 1 - m;
    }
    m *= std::clamp(p.opacity, 0.0f, 1.0f);
    const gpu::Float4 gs = gammaPremul(s), gr = gammaPremul(r);
    return linearPremul(gs + (gr - gs) * m);
}

void setExternalEffectFactory(const std::string& prefix, ExternalEffectFactory factory) {
    const std::lock_guard<std::mutex> lock(gExternalMutex);
    externalFactories()[prefix] = std::move(factory);
}

void markFrameIncomplete() { tIncomplete = true; }

bool takeFrameIncomplete() { return std::exchange(tIncomplete, false); }

struct Registry::Mixer {
    explicit Mixer(gpu::Context& context)
        : kernel((registerMixOnce(), effects::kernel(context, kMixSource, kMixLabel))) {}
    gpu::ComputeKernel kernel;
    gpu::Texture noMask;
};

Registry::Registry(gpu::Context& context) : ctx(context) { addBuiltInEffects(context, factories); }

Registry::~Registry() {
    mixer.reset();
    instances.clear();
}

Effect* Registry::find(const std::string& id) const {
    if (const auto it = instances.find(id); it != instances.end()) return it->second.get();
    const CurrentPoolsScope scope(const_cast<PoolList*>(&pools));
    if (const auto it = factories.find(id); it != factories.end()) {
        std::unique_ptr<Effect> made = it->second();
        Effect* e = made.get();
        instances[id] = std::move(made);
        return e;
    }
    ExternalEffectFactory factory;
    {
        const std::lock_guard<std::mutex> lock(gExternalMutex);
        for (const auto& [prefix, f] : externalFactories()) {
            if (f && id.starts_with(prefix)) {
                factory = f;
                break;
            }
        }
    }
    if (!factory) return nullptr;
    std::unique_ptr<Effect> made = factory(ctx, id);
    if (!made) return nullptr;
    Effect* e = made.get();
    instances[id] = std::move(made);
    return e;
}

std::size_t Registry::releaseIdle(double idleSeconds) {
    const double cutoff = nowSeconds() - idleSeconds;
    std::size_t freed = 0;
    for (TexturePool* pool : pools.pools) freed += pool->releaseUnusedSince(cutoff);
    for (auto& entry : instances) entry.second->releaseUnusedSince(cutoff);
    return freed;
}

bool Registry::needsMix(const core::SceneEffect& effect, const InputMap& inputs) const {
    if (inputs.contains("effect.mask")) return true;
    return number(effect, "effect.opacity", 100) < kFullOpacity;
}

void Registry::encodeMix(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, const gpu::Texture& source,
                         const gpu::Texture& result, const gpu::Texture& destination, const InputMap& inputs) {
    MixParams p;
    p.opacity = static_cast<float>(number(effect, "effect.opacity", 100) / 100);
    p.channel = static_cast<std::int32_t>(choice(effect, "effect.maskChannel", 0));
    p.invert = flag(effect, "effect.maskInvert", false) ? 1 : 0;
    const auto mask = inputs.find("effect.mask");
    p.hasMask = mask != inputs.end() ? 1 : 0;
    if (!mixer) mixer = std::make_unique<Mixer>(ctx);
    if (!mixer->noMask) mixer->noMask = gpu::createWorkTexture(ctx, 1, 1, "effect-no-mask");
    if (!destination) return;
    dispatch(ctx, encoder, mixer->kernel,
             {source, result, mask != inputs.end() ? mask->second : mixer->noMask, destination, uniform(ctx, p)},
             groups16(destination.width()), groups16(destination.height()));
}

}  // namespace oxle::effects
