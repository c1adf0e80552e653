/*
 * Cuts a layer by a stored mask frame: a square grid of logits is uploaded, stretched over the
 * layer as soft-edged coverage, optionally expanded and feathered, and composed with the layer's
 * texels. `encode` drives this along one of two routes. The texture route runs full-size passes
 * one after another; the plane route serves a wide feather without expand, blurring one-float
 * planes at a reduced sample density and filling them in while compositing. Dispatches go through
 * `encoder_`, which `encode` sets and clears again, and uploaded logits stay cached between calls
 * by key and frame.
 */
#include "effects/ai_mask.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "effects/blur_shared.h"
#include "effects/kernels/cubic_axis.h"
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
// None of these is in kAiMaskParams, so aiMaskParams does not list them. With their defaults the
// effect is neither ready nor picked, and the composite hands the layer through unchanged.
constexpr NumberParam kFrame{kAiMaskId, "aiMask.@frame", -1};
constexpr FlagParam kReady{kAiMaskId, "aiMask.@ready", false};
constexpr FlagParam kPicked{kAiMaskId, "aiMask.@picked", false};
constexpr FlagParam kOverlay{kAiMaskId, "aiMask.@overlay", false};

// The coverage passes' bindings: the texture route's and the plane route's alike.
constexpr const char* kAiMaskAlphaBindings =
    "struct Alpha { origin: vec2f, size: vec2f, ready: i32, pad0: i32, pad1: i32, pad2: i32 }; "
    "0 src: texture_2d<f32>, 1 logits: texture_2d<f32>, 2 dst: texture_storage_2d<rgba32float, write>, "
    "3 A: uniform Alpha";
constexpr KernelSignature kAlphaKernel{"ai-mask-alpha", {16, 16, 1}, kAiMaskAlphaBindings};
constexpr KernelSignature kAiMaskBlurKernel{"ai-mask-blur", {16, 16, 1}, kMaskBlurBindings};
constexpr KernelSignature kAiMaskShapeKernel{"ai-mask-shape", {16, 16, 1}, kMaskShapeBindings};
constexpr KernelSignature kAiMaskCompKernel{
    "ai-mask-comp",
    {16, 16, 1},
    "struct Comp { view: i32, invert: i32, overlay: i32, picked: i32 }; "
    "0 src: texture_2d<f32>, 1 coverage: texture_2d<f32>, 2 dst: texture_storage_2d<rgba32float, write>, "
    "3 C: uniform Comp"};
constexpr KernelSignature kAiMaskAlphaPlaneKernel{"ai-mask-alpha-plane", {16, 16, 1}, kAiMaskAlphaBindings};
constexpr KernelSignature kAiMaskPlaneBlurKernel{"ai-mask-plane-blur", {16, 16, 1}, kMaskPlaneBlurBindings};
constexpr KernelSignature kAiMaskFillCompKernel{
    "ai-mask-fill-comp",
    {16, 16, 1},
    "struct Comp { view: i32, invert: i32, overlay: i32, picked: i32, step: i32, samplesW: i32, samplesH: i32, "
    "pad0: i32 }; "
    "0 src: texture_2d<f32>, 1 samples: texture_2d<f32>, 2 dst: texture_storage_2d<rgba32float, write>, "
    "3 C: uniform Comp"};

// The kernels read these structs straight from uniform buffers, so the sizes must match the
// declarations in the signatures: Alpha is two vec2f and four i32, 8 + 8 + 16 = 32 bytes. Only the
// size is checked here; the field order has to be kept in step by hand.
static_assert(sizeof(AiMask::Alpha) == 32);
static_assert(sizeof(AiMask::Comp) == 16);
static_assert(sizeof(AiMask::FillComp) == 32);

// Pool slots.
constexpr int kSlotCoverage = 1;
constexpr int kAiMaskSlotBlurScratch = 2;
constexpr int kAiMaskSlotGrown = 4;
// The plane route: the coverage, the blur's rows and its samples.
constexpr int kAiMaskSlotPlane = 12;
constexpr int kAiMaskSlotPlaneRows = 13;
constexpr int kAiMaskSlotPlaneSamples = 14;
constexpr std::int64_t kAiMaskSide = 16;
constexpr int kSlotNoMask = 100;
constexpr int kSlotLogits = 101;  // + the cache entry

constexpr std::size_t kLogitCount = std::size_t{AiMask::kLogitSide} * AiMask::kLogitSide;
constexpr float kLogitUnit = 8;                         // a stored byte is the logit times this
constexpr float kEdgeLogit = 1.5f;                      // logits from -1.5 to 1.5 make the soft edge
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
            // Texel centres are mapped from the texture to the logit grid: with origin 10 and size
            // 100, texel 59 lands at (59.5 - 10) / 100 = 0.495 of kLogitSide. Positions outside
            // the layer fall off the grid and read its repeated edge.
            const float u = (static_cast<float>(x) + 0.5f - A.origin[0]) / sx * kSide;
            const float v = (static_cast<float>(y) + 0.5f - A.origin[1]) / sy * kSide;
            a = smoothstep(-kEdgeLogit, kEdgeLogit, logits.sampleEdge(u, v, EDGE_REPEAT).x);
        }
        return {a, 0, 0, 1};
    });
}

// smoothstep(-kEdgeLogit, kEdgeLogit, x), the same operations, inlined.
inline float aiMaskEdge(float x) {
    // The logit range becomes 0 to 1 and is then eased: logit 0 gives t = 0.5 and coverage 0.5,
    // logit 0.75 gives t = 0.75 and 0.5625 * 1.5 = 0.84375, and 1.5 or more gives 1.
    const float t = std::clamp((x - -kEdgeLogit) / (kEdgeLogit - -kEdgeLogit), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// runAlpha's coverage into a plane of one float a texel (maskPlaneStride
// floats a row), over the source's texels. The same arithmetic as
// runAlpha (the red lane of the bilinear read, then the edge), with
// the read's columns and rows worked out once a workgroup: u depends on x
// alone and v on y alone.
void runAiMaskAlphaPlane(const gpu::Workgroup& wg) {
    const gpu::Texture& src = wg.texture(0);
    const gpu::Texture& plane = wg.texture(2);
    const TexelView logits(wg.texture(1));
    const auto& A = *wg.buffer<const AiMask::Alpha>(3);
    const auto W = static_cast<std::int64_t>(src.width()), H = static_cast<std::int64_t>(src.height());
    const std::int64_t stride = maskPlaneStride(plane);
    // The plane must have room for W by H floats, and a workgroup of another width would not fit
    // the 16-entry column arrays. An unfit dispatch leaves the plane as it was.
    if (stride < W || static_cast<std::int64_t>(plane.height()) < H || wg.size.x != kAiMaskSide || logits.w < 1 ||
        logits.h < 1)
        return;
    const std::int64_t x0 = std::int64_t{wg.id.x} * kAiMaskSide, y0 = std::int64_t{wg.id.y} * kAiMaskSide;
    const std::int64_t x1 = std::min(x0 + kAiMaskSide, W), y1 = std::min(y0 + kAiMaskSide, H);
    if (x0 >= x1 || y0 >= y1) return;
    auto* base = reinterpret_cast<float*>(plane.data());
    // Without a mask the tile is still zeroed, because the pooled plane may hold an earlier
    // frame's coverage, which the blur would read.
    if (A.ready == 0) {
        for (std::int64_t y = y0; y < y1; ++y) std::fill(base + y * stride + x0, base + y * stride + x1, 0.0f);
        return;
    }
    const float sx = std::max(A.size[0], 1.0f), sy = std::max(A.size[1], 1.0f);
    constexpr auto kSide = static_cast<float>(AiMask::kLogitSide);
    std::int64_t left[kAiMaskSide], right[kAiMaskSide];
    float across[kAiMaskSide];
    for (std::int64_t x = x0; x < x1; ++x) {
        const float u = (static_cast<float>(x) + 0.5f - A.origin[0]) / sx * kSide;
        const float fx = u - 0.5f;
        // floor, unlike a plain cast, keeps the fraction from going negative left of the first
        // centre: u = 0.25 gives fx = -0.25, bx = -1 and a fraction of 0.75, and both neighbours
        // clamp to column 0.
        const float bx = std::floor(fx);
        const auto ix = static_cast<std::int64_t>(bx);
        across[x - x0] = fx - bx;
        left[x - x0] = std::clamp<std::int64_t>(ix, 0, logits.w - 1);
        right[x - x0] = std::clamp<std::int64_t>(ix + 1, 0, logits.w - 1);
    }
    for (std::int64_t y = y0; y < y1; ++y) {
        const float v = (static_cast<float>(y) + 0.5f - A.origin[1]) / sy * kSide;
        const float fy = v - 0.5f;
        const float by = std::floor(fy);
        const float ay = fy - by;
        const auto iy = static_cast<std::int64_t>(by);
        const Float4* r0 = logits.texels(std::clamp<std::int64_t>(iy, 0, logits.h - 1));
        const Float4* r1 = logits.texels(std::clamp<std::int64_t>(iy + 1, 0, logits.h - 1));
        float* row = base + y * stride;
        for (std::int64_t i = 0; i < x1 - x0; ++i) {
            const float ax = across[i];
            const float a = r0[left[i]].x, b = r0[right[i]].x, c = r1[left[i]].x, d = r1[right[i]].x;
            const float top = a + (b - a) * ax, bottom = c + (d - c) * ax;
            row[x0 + i] = aiMaskEdge(top + (bottom - top) * ay);
        }
    }
}

// The layer's texel c under a coverage a (clamped here) as the view asks.
inline __attribute__((always_inline)) Float4 aiMaskCompose(const Float4& c, float coverage, const AiMask::Comp& C) {
    // The clamp comes before the inversion so that 1 - a stays within 0 to 1 too; the cubic fill
    // passes in its raw weighted sum.
    float a = std::clamp(coverage, 0.0f, 1.0f);
    if (C.invert != 0) a = 1 - a;
    if (C.overlay != 0) {
        const Float4 rgb{c.x, c.y, c.z, 0};
        // The tint is scaled by the texel's alpha so that the mix stays premultiplied. An opaque
        // white texel becomes (1, 0.631, 0.604) at coverage 1 and 0.35 grey at coverage 0, and its
        // alpha is kept. Overlay takes precedence over the view, but invert has already been
        // applied.
        const Float4 inside = rgb + (kTint * c.w - rgb) * kTintMix;
        const Float4 outside = rgb * kOutsideDim;
        const Float4 m = outside + (inside - outside) * a;
        return {m.x, m.y, m.z, c.w};
    }
    if (C.view == 1) return {a * c.w, a * c.w, a * c.w, c.w};
    return c * a;
}

void runAiMaskComp(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), coverage(wg.texture(1)), dst(wg.texture(2));
    const auto& C = *wg.buffer<const AiMask::Comp>(3);
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        const Float4 c = src.load(x, y);
        if (C.picked == 0) return c;
        return aiMaskCompose(c, coverage.load(x, y).x, C);
    });
}

// The stepped blur's cubic fill (the arithmetic of runMaskBlur's fill pass,
// so the same bits) read from a plane of samples, and the composite of each
// texel at once: the full-size coverage is never written.
void runAiMaskFillComp(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(2));
    const gpu::Texture& plane = wg.texture(1);
    const auto& F = *wg.buffer<const AiMask::FillComp>(3);
    const std::int64_t step = F.step, sw = F.samplesW, sh = F.samplesH;
    const std::int64_t stride = maskPlaneStride(plane);
    // Layer and destination must be the same size, since both are indexed below by the same x and
    // y through row pointers. A failed check writes nothing to the destination.
    if (wg.size.x != kAiMaskSide || wg.size.y != kAiMaskSide || step < 2 || sw < 1 || sh < 1 || stride < sw ||
        static_cast<std::int64_t>(plane.height()) < sh || src.w != dst.w || src.h != dst.h)
        return;
    const std::int64_t x0 = std::int64_t{wg.id.x} * kAiMaskSide, y0 = std::int64_t{wg.id.y} * kAiMaskSide;
    const std::int64_t x1 = std::min(x0 + kAiMaskSide, dst.w), y1 = std::min(y0 + kAiMaskSide, dst.h);
    if (x0 >= x1 || y0 >= y1) return;
    const AiMask::Comp& C = F.comp;
    if (C.picked == 0) {
        for (std::int64_t y = y0; y < y1; ++y) std::copy(src.texels(y) + x0, src.texels(y) + x1, dst.texels(y) + x0);
        return;
    }
    CubicAxis cols[kAiMaskSide];
    for (std::int64_t x = x0; x < x1; ++x) cols[x - x0] = cubicAxisAt(x, step, sw);
    // The sample rows this tile needs run from the first neighbour of its top row to the last
    // neighbour of its bottom row. `across` has room for 16 of them, hence the check on count, and
    // its row 0 holds sample row `first`.
    const std::int64_t first = cubicAxisAt(y0, step, sh).at[0];
    const std::int64_t count = cubicAxisAt(y1 - 1, step, sh).at[3] - first + 1;
    if (count > kAiMaskSide) return;
    const auto* samples = reinterpret_cast<const float*>(plane.data());
    float across[kAiMaskSide][kAiMaskSide];
    cubicRowsAcross(samples, stride, first, count, cols, 0, x1 - x0, across);
    for (std::int64_t y = y0; y < y1; ++y) {
        const CubicAxis r = cubicAxisAt(y, step, sh);
        const float* rows[4] = {across[r.at[0] - first], across[r.at[1] - first], across[r.at[2] - first],
                                across[r.at[3] - first]};
        const Float4* in = src.texels(y) + x0;
        Float4* out = dst.texels(y) + x0;
        float cover[kAiMaskSide];
        for (std::int64_t i = 0; i < x1 - x0; ++i) {
            float v = 0;
            for (int j = 0; j < 4; ++j) v += rows[j][i] * r.w[j];
            cover[i] = v;
        }
#if defined(__x86_64__)
        // The layer is written once and read by the next pass, not this one:
        // aligned rows are stored past the cache, fenced below.
        if (reinterpret_cast<std::uintptr_t>(out) % 16 == 0) {
            // _mm_stream_ps needs a 16-byte aligned address. A texel is four floats, 16 bytes, so
            // an aligned start makes the whole row aligned.
            for (std::int64_t i = 0; i < x1 - x0; ++i) {
                const Float4 t = aiMaskCompose(in[i], cover[i], C);
                _mm_stream_ps(&out[i].x, _mm_setr_ps(t.x, t.y, t.z, t.w));
            }
            continue;
        }
#endif
        for (std::int64_t i = 0; i < x1 - x0; ++i) out[i] = aiMaskCompose(in[i], cover[i], C);
    }
#if defined(__x86_64__)
    // Streaming stores are weakly ordered, so without the fence another thread could see this tile
    // reported done before its texels are visible.
    _mm_sfence();
#endif
}

}  // namespace

std::unique_ptr<Effect> makeAiMask(gpu::Context& context) { return std::make_unique<AiMask>(context); }

std::span<const ParamSpec> aiMaskParams() { return kAiMaskParams; }

// Binding numbers in a signature must agree with the wg.texture and wg.buffer calls of the
// function paired with it here. blurPasses_ is built from pool_ and blur_, so the class has to
// declare those two before it.
AiMask::AiMask(gpu::Context& context)
    : ctx_(context),
      pool_(context),
      alpha_(kernel(context, kAlphaKernel, runAlpha)),
      blur_(kernel(context, kAiMaskBlurKernel, runMaskBlur)),
      shape_(kernel(context, kAiMaskShapeKernel, runMaskShape)),
      comp_(kernel(context, kAiMaskCompKernel, runAiMaskComp)),
      alphaPlane_(kernel(context, kAiMaskAlphaPlaneKernel, runAiMaskAlphaPlane)),
      planeBlur_(kernel(context, kAiMaskPlaneBlurKernel, runMaskPlaneBlur)),
      fillComp_(kernel(context, kAiMaskFillCompKernel, runAiMaskFillComp)),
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
    // Written as !(score > 0) so that a NaN score is refused along with zero and negative ones.
    // The size check is what lets logitsOf read kLogitCount entries without checking again.
    if (!mask || !(mask->score > 0) || mask->logits.size() != kLogitCount) return nullptr;
    return mask;
}

AiMask::Alpha AiMask::alpha(const core::SceneEffect& effect, double scale, int w, int h, bool ready) {
    Alpha a;
    const double sx = effect.layerSize.x * scale, sy = effect.layerSize.y * scale;
    a.size[0] = static_cast<float>(sx);
    a.size[1] = static_cast<float>(sy);
    // The layer is centred and its origin rounded down to a whole texel: a width of 200 at scale
    // 0.5 in 121 texels gives (121 - 100) * 0.5 = 10.5, so 10. A texture smaller than the layer
    // gives a negative origin.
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

// Callable only while `encode` has encoder_ set, since the pointer is dereferenced. w and h are
// the output's size in texels, not in groups.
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
    // A hit needs the same frame object, not just the same text. The entry's shared pointer keeps
    // that object alive, so its address cannot be reused by a newer frame and mistaken for it.
    // Nothing is uploaded on a hit, so the pool slot must still hold the entry's logits.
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
    // Only the red lane is filled, the one the coverage kernels read. Dividing by 8 restores the
    // logit: a stored 12 becomes 1.5, the upper end of the soft edge.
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
    // Without a mask a texture is still bound, but ready = 0 keeps the kernels from sampling it,
    // so its contents do not matter. Coverage is then 0: in the plain view a picked layer
    // vanishes, or stays whole when inverted.
    const gpu::Texture logits =
        mask ? logitsOf(effect, mask) : gpu::Texture(pool_.get(kSlotNoMask, kLogitSide, kLogitSide));
    const Alpha A = alpha(effect, scale, W, H, mask != nullptr);
    const double E = std::clamp(finiteOr(kExpand(effect) * scale, 0), -kMaxBlurTexels, kMaxBlurTexels);
    const double F = blurAmount(kAiMaskFeather(effect) * scale);
    const auto sigma = static_cast<float>(F * 0.5);
    // The plane route has no expand pass, and its composite writes nothing for a step below 2, so
    // both must be ruled out here. Other settings take the texture route.
    if (planeRoute_ && std::abs(E) < kMinMaskTexels && F >= kMinMaskTexels && MaskBlur::step(sigma) > 1) {
        encodePlanes(source, logits, destination, A, comp(effect), sigma, W, H);
        encoder_ = nullptr;
        return;
    }
    gpu::Texture coverage = pool_.get(kSlotCoverage, W, H);
    dispatchOver(alpha_, {source, logits, coverage, uniform(ctx_, A)}, W, H);

    if (std::abs(E) >= kMinMaskTexels) {
        // The shape pass moves the edge using the coverage and a blurred copy of it. It reads both
        // while writing, so the result needs its own slot. Feather follows, so that it softens the
        // moved edge.
        const EdgeShift shift = edgeShift(E);
        const gpu::Texture blurred = blur(coverage, shift.sigma, W, H);
        const gpu::Texture grown = pool_.get(kAiMaskSlotGrown, W, H);
        dispatchOver(shape_, {coverage, blurred, grown, uniform(ctx_, shift.shape)}, W, H);
        coverage = grown;
    }
    if (F >= kMinMaskTexels) coverage = blur(coverage, sigma, W, H);

    dispatchOver(comp_, {source, coverage, destination, uniform(ctx_, comp(effect))}, W, H);
    encoder_ = nullptr;
}

void AiMask::encodePlanes(const gpu::Texture& source, const gpu::Texture& logits, const gpu::Texture& destination,
                          const Alpha& A, const Comp& C, float sigma, int W, int H) {
    // The stepped blur of MaskBlur::run over the whole frame, on planes.
    MaskPlanePass rows;
    rows.sigma = sigma;
    rows.radius = static_cast<std::int32_t>(std::ceil(3 * sigma));
    rows.step = MaskBlur::step(sigma);
    // One sample every `step` texels, plus those the cubic's four-sample reach needs at the end: W
    // = 1920 with a step of 4 gives 1919 / 4 + 4 = 479 + 4 = 483 columns.
    const int columns = (W - 1) / rows.step + 4, samplesH = (H - 1) / rows.step + 4;
    rows.horizontal = 1;
    rows.box[2] = W, rows.box[3] = H;
    rows.out[2] = columns, rows.out[3] = H;
    rows.width = W, rows.height = H;
    // Copied once rows is filled, so sigma, radius, step and the input height H carry over. This
    // pass reads columns by H and writes columns by samplesH.
    MaskPlanePass cols = rows;
    cols.horizontal = 0;
    cols.box[2] = columns;
    cols.out[3] = samplesH;
    cols.width = columns;

    const gpu::Texture plane = pool_.get(kAiMaskSlotPlane, maskPlaneTexels(W), H);
    const gpu::Texture across = pool_.get(kAiMaskSlotPlaneRows, maskPlaneTexels(columns), H);
    const gpu::Texture samples = pool_.get(kAiMaskSlotPlaneSamples, maskPlaneTexels(columns), samplesH);
    // The four dispatches must keep this order, as each reads what the one before wrote: coverage,
    // blurred rows, samples, then the filled composite.
    dispatchOver(alphaPlane_, {source, logits, plane, uniform(ctx_, A)}, W, H);
    const auto storage = [&](const MaskPlanePass& p) { return Bind(storageBuffer(ctx_, &p, sizeof p), sizeof p); };
    dispatchOver(planeBlur_, {plane, across, storage(rows)}, columns, H);
    dispatchOver(planeBlur_, {across, samples, storage(cols)}, columns, samplesH);
    FillComp f;
    f.comp = C;
    f.step = rows.step;
    f.samplesW = columns;
    f.samplesH = samplesH;
    dispatchOver(fillComp_, {source, samples, destination, uniform(ctx_, f)}, W, H);
}

}  // namespace oxle::effects
