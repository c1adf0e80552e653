#include "effects/ai_mask.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include "effects/blur_shared.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr ChoiceParam kAiMaskView{kAiMaskId, "aiMask.view", 0};
constexpr FlagParam kAiMaskInvert{kAiMaskId, "aiMask.invert", false};
constexpr NumberParam kExpand{kAiMaskId, "aiMask.expand", 0};
constexpr NumberParam kAiMaskFeather{kAiMaskId, "aiMask.feather", 0};
constexpr auto kAiMaskParams = paramTable(kAiMaskView, kAiMaskInvert, kExpand, kAiMaskFeather);
// Hidden: filled by scene evaluation from the effect's runs and the store.
constexpr const char* kKeyId = "aiMask.@key";
constexpr NumberParam kFrame{kAiMaskId, "aiMask.@frame", -1};
constexpr FlagParam kReady{kAiMaskId, "aiMask.@ready", false};
constexpr FlagParam kPicked{kAiMaskId, "aiMask.@picked", false};
constexpr FlagParam kOverlay{kAiMaskId, "aiMask.@overlay", false};

constexpr KernelSignature kAlphaKernel{
    "ai-mask-alpha",
    {16, 16, 1},
    "struct Alpha { origin: vec2f, size: vec2f, ready: i32, pad0: i32, pad1: i32, pad2: i32 }; "
    "0 src: texture_2d<f32>, 1 logits: texture_2d<f32>, 2 dst: texture_storage_2d<rgba32float, write>, "
    "3 A: uniform Alpha"};
constexpr KernelSignature kAiMaskBlurKernel{"ai-mask-blur", {16, 16, 1}, kMaskBlurBindings};
constexpr KernelSignature kAiMaskShapeKernel{"ai-mask-shape", {16, 16, 1}, kMaskShapeBindings};
constexpr KernelSignature kAiMaskCompKernel{
    "ai-mask-comp",
    {16, 16, 1},
    "struct Comp { view: i32, invert: i32, overlay: i32, picked: i32 }; "
    "0 src: texture_2d<f32>, 1 coverage: texture_2d<f32>, 2 dst: texture_storage_2d<rgba32float, write>, "
    "3 C: uniform Comp"};

static_assert(sizeof(AiMask::Alpha) == 32);
static_assert(sizeof(AiMask::Comp) == 16);

// Pool slots.
constexpr int kSlotCoverage = 1;
constexpr int kAiMaskSlotBlurScratch = 2;
constexpr int kAiMaskSlotGrown = 4;
constexpr int kSlotNoMask = 100;
constexpr int kSlotLogits = 101;  // + the cache entry

constexpr std::size_t kLogitCount = std::size_t{AiMask::kLogitSide} * AiMask::kLogitSide;
constexpr float kLogitUnit = 8;                   // a stored byte is the logit times this
constexpr float kEdgeLogit = 1.5f;                // logits from -1.5 to 1.5 make the soft edge
constexpr double kAiMaskMaxFrame = 9007199254740992.0;  // 2^53: frames beyond are not whole doubles
constexpr Float4 kTint{1, 0.18f, 0.12f, 0};
constexpr float kTintMix = 0.45f;
constexpr float kOutsideDim = 0.35f;

void runAlpha(const gpu::Workgroup& wg) {
    const TexelView logits(wg.texture(1)), dst(wg.texture(2));
    const auto& A = *wg.buffer<const AiMask::Alpha>(3);
    const float sx = std::max(A.size[0], 1.0f), sy = std::max(A.size[1], 1.0f);
    constexpr auto kSide = static_cast<float>(AiMask::kLogitSide);
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        float a = 0;
        if (A.ready != 0) {
            const float u = (static_cast<float>(x) + 0.5f - A.origin[0]) / sx * kSide;
            const float v = (static_cast<float>(y) + 0.5f - A.origin[1]) / sy * kSide;
            a = smoothstep(-kEdgeLogit, kEdgeLogit, logits.sampleEdge(u, v, EDGE_REPEAT).x);
        }
        return {a, 0, 0, 1};
    });
}

void runAiMaskComp(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), coverage(wg.texture(1)), dst(wg.texture(2));
    const auto& C = *wg.buffer<const AiMask::Comp>(3);
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        const Float4 c = src.load(x, y);
        if (C.picked == 0) return c;
        float a = std::clamp(coverage.load(x, y).x, 0.0f, 1.0f);
        if (C.invert != 0) a = 1 - a;
        if (C.overlay != 0) {
            const Float4 rgb{c.x, c.y, c.z, 0};
            const Float4 inside = rgb + (kTint * c.w - rgb) * kTintMix;
            const Float4 outside = rgb * kOutsideDim;
            const Float4 m = outside + (inside - outside) * a;
            return {m.x, m.y, m.z, c.w};
        }
        if (C.view == 1) return {a * c.w, a * c.w, a * c.w, c.w};
        return c * a;
    });
}

}  // namespace

std::unique_ptr<Effect> makeAiMask(gpu::Context& context) { return std::make_unique<AiMask>(context); }

std::span<const ParamSpec> aiMaskParams() { return kAiMaskParams; }

AiMask::AiMask(gpu::Context& context)
    : ctx_(context),
      pool_(context),
      alpha_(kernel(context, kAlphaKernel, runAlpha)),
      blur_(kernel(context, kAiMaskBlurKernel, runMaskBlur)),
      shape_(kernel(context, kAiMaskShapeKernel, runMaskShape)),
      comp_(kernel(context, kAiMaskCompKernel, runAiMaskComp)),
      blurPasses_(context, pool_, blur_, kAiMaskSlotBlurScratch) {}

namespace {

std::string keyOf(const core::SceneEffect& effect) {
    const core::Value* v = effect.param(kKeyId);
    const std::string* s = v ? std::get_if<std::string>(v) : nullptr;
    return s ? *s : std::string();
}

std::int64_t frameOf(const core::SceneEffect& effect) {
    return static_cast<std::int64_t>(wholeIn(kFrame(effect), -1, -kAiMaskMaxFrame, kAiMaskMaxFrame));
}

}  // namespace

std::shared_ptr<const core::aimask::MaskFrame> AiMask::maskOf(const core::SceneEffect& effect) {
    if (!kReady(effect)) return nullptr;
    std::shared_ptr<const core::aimask::MaskFrame> mask = core::aimask::get(keyOf(effect), frameOf(effect));
    if (!mask || !(mask->score > 0) || mask->logits.size() != kLogitCount) return nullptr;
    return mask;
}

AiMask::Alpha AiMask::alpha(const core::SceneEffect& effect, double scale, int w, int h, bool ready) {
    Alpha a;
    const double sx = effect.layerSize.x * scale, sy = effect.layerSize.y * scale;
    a.size[0] = static_cast<float>(sx);
    a.size[1] = static_cast<float>(sy);
    a.origin[0] = static_cast<float>(std::floor((w - std::ceil(sx)) * 0.5));
    a.origin[1] = static_cast<float>(std::floor((h - std::ceil(sy)) * 0.5));
    a.ready = ready ? 1 : 0;
    return a;
}

AiMask::Comp AiMask::comp(const core::SceneEffect& effect) {
    Comp c;
    c.view = kAiMaskView(effect) == 1 ? 1 : 0;
    c.invert = kAiMaskInvert(effect) ? 1 : 0;
    c.overlay = kOverlay(effect) ? 1 : 0;
    c.picked = kPicked(effect) ? 1 : 0;
    return c;
}

void AiMask::dispatchOver(const gpu::ComputeKernel& k, std::initializer_list<Bind> binds, int w, int h) {
    dispatch(ctx_, *encoder_, k, binds, groups16(static_cast<std::uint32_t>(w)),
             groups16(static_cast<std::uint32_t>(h)));
}

gpu::Texture AiMask::blur(const gpu::Texture& texture, float sigma, int width, int height) {
    return blurPasses_.run(*encoder_, texture, sigma, width, height);
}

gpu::Texture AiMask::logitsOf(const core::SceneEffect& effect,
                              const std::shared_ptr<const core::aimask::MaskFrame>& mask) {
    const std::string text = keyOf(effect) + "#" + std::to_string(frameOf(effect));
    int entry = -1;
    for (int i = 0; i < kCacheEntries && entry < 0; ++i)
        if (cache_[static_cast<std::size_t>(i)].text == text) entry = i;
    if (entry >= 0 && cache_[static_cast<std::size_t>(entry)].frame == mask) {
        return pool_.get(kSlotLogits + entry, kLogitSide, kLogitSide);
    }
    // A frame put again under the same key and frame is another object: it
    // is uploaded again into its entry, so the new logits show.
    if (entry < 0) {
        last_ = (last_ + 1) % kCacheEntries;
        entry = last_;
    }
    CacheEntry& e = cache_[static_cast<std::size_t>(entry)];
    e.text = text;
    e.frame = mask;
    const gpu::Texture t = pool_.get(kSlotLogits + entry, kLogitSide, kLogitSide);
    upload_.assign(kLogitCount * 4, 0.0f);
    for (std::size_t i = 0; i < kLogitCount; ++i) upload_[4 * i] = static_cast<float>(mask->logits[i]) / kLogitUnit;
    writeTexture(ctx_, t, upload_);
    ++uploads_;
    return t;
}

void AiMask::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                    const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (source.width() == 0 || source.height() == 0) return;
    const int W = static_cast<int>(source.width()), H = static_cast<int>(source.height());
    encoder_ = &encoder;
    const std::shared_ptr<const core::aimask::MaskFrame> mask = maskOf(effect);
    const gpu::Texture logits =
        mask ? logitsOf(effect, mask) : gpu::Texture(pool_.get(kSlotNoMask, kLogitSide, kLogitSide));
    gpu::Texture coverage = pool_.get(kSlotCoverage, W, H);
    dispatchOver(alpha_, {source, logits, coverage, uniform(ctx_, alpha(effect, scale, W, H, mask != nullptr))}, W, H);

    const double E = std::clamp(finiteOr(kExpand(effect) * scale, 0), -kMaxBlurTexels, kMaxBlurTexels);
    if (std::abs(E) >= kMinMaskTexels) {
        const EdgeShift shift = edgeShift(E);
        const gpu::Texture blurred = blur(coverage, shift.sigma, W, H);
        const gpu::Texture grown = pool_.get(kAiMaskSlotGrown, W, H);
        dispatchOver(shape_, {coverage, blurred, grown, uniform(ctx_, shift.shape)}, W, H);
        coverage = grown;
    }
    const double F = blurAmount(kAiMaskFeather(effect) * scale);
    if (F >= kMinMaskTexels) coverage = blur(coverage, static_cast<float>(F * 0.5), W, H);

    dispatchOver(comp_, {source, coverage, destination, uniform(ctx_, comp(effect))}, W, H);
    encoder_ = nullptr;
}

}  // namespace oxle::effects
