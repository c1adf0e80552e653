// Glow: its parameters and the settings an encode reads from them, its
// padding, the kernels of its passes, the blurs' and the sums' dispatches,
// the emission and the shadow with their pyramids, and the encode that runs
// them into the composite.
#include "effects/glow.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "base/check.h"
#include "effects/blur_shared.h"
#include "effects/glow/passes.h"
#include "effects/prelude.h"

namespace oxle::effects {
namespace {

constexpr LayerParam kMask{kGlowId, "glow.mask"};
constexpr FlagParam kEnable{kGlowId, "glow.enable", true};
constexpr FlagParam kSpeedMode{kGlowId, "glow.speedMode", true};
constexpr FlagParam kShadow{kGlowId, "glow.shadow", false};
constexpr FlagParam kDeband{kGlowId, "glow.deband", false};
constexpr ChoiceParam kAlgorithm{kGlowId, "glow.algorithm", 0};
constexpr NumberParam kSamples{kGlowId, "glow.samples", 8};
constexpr NumberParam kGain{kGlowId, "glow.gain", 1};
constexpr NumberParam kGamma{kGlowId, "glow.gamma", 1};
constexpr NumberParam kSize{kGlowId, "glow.size", 8};
constexpr NumberParam kShadowSoftness{kGlowId, "glow.shadowSoftness", 0.4};
constexpr FlagParam kColorEnable{kGlowId, "glow.colorEnable", false};
constexpr ColorParam kColor{kGlowId, "glow.color", {1, 0, 0, 1}};
constexpr FlagParam kBehind{kGlowId, "glow.behind", false};
constexpr FlagParam kLumaThreshold{kGlowId, "glow.lumaThreshold", true};
constexpr NumberParam kThreshold{kGlowId, "glow.threshold", 0};
constexpr NumberParam kShadowStrength{kGlowId, "glow.shadowStrength", 2};
constexpr ChoiceParam kDebandMode{kGlowId, "glow.debandMode", 0};
constexpr NumberParam kDebandStrength{kGlowId, "glow.debandStrength", 0.5};
constexpr auto kParams = paramTable(kMask, kEnable, kSpeedMode, kShadow, kDeband, kAlgorithm, kSamples, kGain, kGamma,
                                    kSize, kShadowSoftness, kColorEnable, kColor, kBehind, kLumaThreshold, kThreshold,
                                    kShadowStrength, kDebandMode, kDebandStrength);

constexpr int kMaxSamples = 16;
constexpr double kMinSize = 0.25;       // texels
constexpr double kSoftnessUnit = 1000;  // layer pixels per unit of softness
constexpr double kMaxPadding = 1400;    // texels
constexpr float kDebandScale = 0.03f;

// The glow library in front of every glow kernel: the two uniform records
// and the helpers below.
constexpr const char* kGlowLibrary =
    "struct Params { W: i32, H: i32, glowType: i32, samples: i32, colorEnable: i32, glowBehind: i32, "
    "threshSrc: i32, maskOn: i32, shadowOn: i32, deband: i32, debandMode: i32, linearOut: i32, gain: f32, "
    "gamInv: f32, "
    "threshold: f32, soft: f32, colR: f32, colG: f32, colB: f32, rMax: f32, shadowStr: f32, debandAmp: f32, "
    "originX: i32, originY: i32 }; struct Pass { R: f32, sr: i32, horizontal: i32, mode: i32, w: vec4f }; "
    "fn metricLuma; fn max3; fn bilin4v; fn loadClamped; fn tpdfCh;";

constexpr KernelSignature kExtractKernel{"glow-extract",
                                         {16, 16, 1},
                                         "0 src: texture_2d<f32>, 1 mask: texture_2d<f32>, "
                                         "2 dst: texture_storage_2d<rgba32float, write>, 3 P: uniform Params, "
                                         "4 pass: uniform Pass"};
constexpr KernelSignature kBlurKernel{"glow-blur",
                                      {16, 16, 1},
                                      "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
                                      "2 pass: uniform Pass, 3 W: storage array<f32>, "
                                      "4 groups: storage array<atomic<u32>>"};
// The blur's second pass with the screen onto a sum folded in.
constexpr KernelSignature kBlurScreenKernel{"glow-blur-screen",
                                            {16, 16, 1},
                                            "0 src: texture_2d<f32>, 1 sum: texture_2d<f32>, "
                                            "2 dst: texture_storage_2d<rgba32float, write>, 3 pass: uniform Pass, "
                                            "4 W: storage array<f32>, 5 groups: storage array<atomic<u32>>"};
// The blur's second pass screened onto a sum beside the next blur's first.
constexpr KernelSignature kBlurPairKernel{
    "glow-blur-pair",
    {16, 16, 1},
    "0 src: texture_2d<f32>, 1 sum: texture_2d<f32>, "
    "2 dst: texture_storage_2d<rgba32float, write>, 3 pass: uniform Pass, "
    "4 W: storage array<f32>, 5 next: texture_2d<f32>, "
    "6 nextDst: texture_storage_2d<rgba32float, write>, 7 nextPass: uniform Pass, "
    "8 nextW: storage array<f32>, 9 groups: storage array<atomic<u32>>"};
constexpr KernelSignature kCombineKernel{"glow-combine",
                                         {16, 16, 1},
                                         "0 acc: texture_2d<f32>, 1 incoming: texture_2d<f32>, "
                                         "2 dst: texture_storage_2d<rgba32float, write>, 3 pass: uniform Pass"};
constexpr KernelSignature kDownKernel{
    "glow-down", {16, 16, 1}, "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>"};
constexpr KernelSignature kCompKernel{"glow-comp",
                                      {16, 16, 1},
                                      "0 src: texture_2d<f32>, 1 glow: texture_2d<f32>, 2 shadow: texture_2d<f32>, "
                                      "3 dst: texture_storage_2d<rgba32float, write>, "
                                      "4 gate: texture_storage_2d<rgba32float, write>, 5 P: uniform Params"};
// The composite with the last screen of the pyramid folded in: the glow's
// sum screened with the first level's, read bilinearly, as glow-combine
// would have written it.
constexpr KernelSignature kCompUpKernel{"glow-comp-up",
                                        {16, 16, 1},
                                        "0 src: texture_2d<f32>, 1 glow: texture_2d<f32>, 2 smaller: texture_2d<f32>, "
                                        "3 shadow: texture_2d<f32>, 4 dst: texture_storage_2d<rgba32float, write>, "
                                        "5 gate: texture_storage_2d<rgba32float, write>, 6 P: uniform Params"};
constexpr KernelSignature kDebandKernel{"glow-deband",
                                        {16, 16, 1},
                                        "0 src: texture_2d<f32>, 1 gate: texture_2d<f32>, "
                                        "2 dst: texture_storage_2d<rgba32float, write>, 3 P: uniform Params"};

static_assert(kBlurKernel.workgroupSize.x == glow::kGroup && kBlurKernel.workgroupSize.y == glow::kGroup);

// A glow kernel: the library, a line break and the pass's own declarations.
gpu::ComputeKernel withLib(gpu::Context& context, const KernelSignature& signature, gpu::KernelFunction run,
                           gpu::KernelRangeFunction runRange = {}) {
    const std::string text = std::string(kGlowLibrary) + "\n" + signature.bindings;
    return kernel(context, {signature.label, signature.workgroupSize, text.c_str()}, std::move(run),
                  std::move(runRange));
}

// Clears a flag when the encode ends, however it ends.
struct EncodeScope {
    std::atomic<bool>& busy;
    gpu::CommandEncoder*& encoder;
    ~EncodeScope() {
        encoder = nullptr;
        busy.store(false);
    }
};

}  // namespace

Glow::Glow(gpu::Context& context)
    : ctx_(context),
      pool_(context),
      convert_(context),
      extract_(withLib(context, kExtractKernel, glow::runExtract)),
      blur_(withLib(context, kBlurKernel, glow::runBlur)),
      blurScreen_(withLib(context, kBlurScreenKernel, glow::runBlurScreen)),
      blurPair_(withLib(context, kBlurPairKernel, glow::runBlurPair)),
      combine_(withLib(context, kCombineKernel, glow::runCombine)),
      down_(withLib(context, kDownKernel, halfSizeLevel, halfSizeLevelRange)),
      comp_(withLib(context, kCompKernel, glow::runComp)),
      compUp_(withLib(context, kCompUpKernel, glow::runCompUp)),
      deband_(withLib(context, kDebandKernel, glow::runDeband)) {
    const std::uint32_t zero[2] = {0, 0};
    groups_ = Bind(storageBuffer(context, zero, sizeof zero), sizeof zero);
}

Glow::Settings Glow::read(const core::SceneEffect& effect, double scale) {
    Settings s;
    s.glow = kEnable(effect);
    s.speedMode = kSpeedMode(effect);
    s.shadow = kShadow(effect);
    s.deband = kDeband(effect);
    s.algorithm = kAlgorithm(effect) == 1 ? 1 : 0;
    const double samples = std::round(kSamples(effect));
    s.samples = samples >= 2 ? static_cast<std::int32_t>(std::min(samples, double{kMaxSamples})) : 1;  // NaN too
    s.gain = static_cast<float>(kGain(effect));
    s.gamma = static_cast<float>(kGamma(effect));
    s.gamInv = s.gamma > 0.01f ? 1 / s.gamma : 100.0f;
    const double size = kSize(effect) * scale;
    s.size = static_cast<float>(size > kMinSize ? size : kMinSize);
    const double softness = kShadowSoftness(effect) * kSoftnessUnit * scale;
    s.shadowSoftness = static_cast<float>(softness > 0 ? softness : 0);
    return s;
}

int Glow::padding(const core::SceneEffect& effect, double scale) const {
    const Settings s = read(effect, scale);
    if (!s.glow && !s.shadow) return 0;
    double e = 0;
    if (s.glow) {
        const double g = std::max(0.9 * std::sqrt(std::max(double{s.gamma}, 1.0)), 1.0);
        const double f = s.algorithm == 1 ? std::ldexp(1.0, s.samples - 1) : static_cast<double>(s.samples) * s.samples;
        e = s.size * g * f;
    }
    if (s.shadow) e = std::max(e, 2.0 * s.shadowSoftness);
    if (!(e >= 1)) return 0;
    return static_cast<int>(std::round(std::min(e, kMaxPadding)));
}

Glow::Pass Glow::passUniform(std::int32_t sr, std::int32_t horizontal, std::int32_t mode, float R,
                             std::array<float, 4> w) {
    Pass p;
    p.R = R;
    p.sr = sr;
    p.horizontal = horizontal;
    p.mode = mode;
    std::copy(w.begin(), w.end(), p.w);
    return p;
}

float Glow::blurRadius(const Settings& s, int k) {
    return s.algorithm == 1 ? s.size * std::ldexp(1.0f, k - 1) : s.size * static_cast<float>(k * k);
}

void Glow::run(const gpu::ComputeKernel& k, std::initializer_list<Bind> binds, const gpu::Texture& over) {
    dispatch(ctx_, *encoder_, k, binds, groups16(over.width()), groups16(over.height()));
}

const Bind& Glow::weightsOf(float R, std::int32_t sr) {
    if (weightsUsed_ == weights_.size()) weights_.emplace_back();
    Weights& slot = weights_[weightsUsed_++];
    // A buffer in use by recorded work is never rewritten: other weights get
    // a buffer of their own.
    if (slot.R != R || slot.sr != sr || !slot.bind.buffer) {
        tapWeights(R, sr, weightScratch_);
        const std::size_t bytes = weightScratch_.size() * sizeof(float);
        slot.bind = Bind(storageBuffer(ctx_, weightScratch_.data(), bytes), bytes);
        slot.R = R;
        slot.sr = sr;
    }
    return slot.bind;
}

gpu::Texture Glow::blur(const gpu::Texture& source, int temporarySlot, int outputSlot, int width, int height,
                        std::int32_t sr, float R, Acc* screenInto) {
    if (R < 0.01f || sr < 1) {
        if (!screenInto) return source;
        combine(*screenInto, source, glow::kScreen, 1);
        return sumOf(*screenInto);
    }
    const Bind w = weightsOf(R, sr);
    const gpu::Texture temporary = pool_.get(temporarySlot, width, height);
    gpu::Texture sum, output;
    if (screenInto) {
        sum = sumOf(*screenInto);
        output = nextSum(*screenInto);
    } else {
        output = pool_.get(outputSlot, width, height);
    }
    const glow::GlowBlurGrid g = glow::glowBlurGrid(width, height, sr);
    // The rows, into the temporary transposed; then its rows, the columns,
    // back into place.
    dispatch(ctx_, *encoder_, blur_,
             {source, temporary, uniform(ctx_, passUniform(sr, glow::kRowsTransposedOut, g.spanRows, R, {0, 0, 0, 0})),
              w, groups_},
             g.rowGroups, g.down);
    const Bind columns = uniform(ctx_, passUniform(sr, glow::kRowsTransposedIn, g.spanColumns, R, {0, 0, 0, 0}));
    if (screenInto) {
        dispatch(ctx_, *encoder_, blurScreen_, {temporary, sum, output, columns, w, groups_}, g.columnGroups, g.across);
    } else {
        dispatch(ctx_, *encoder_, blur_, {temporary, output, columns, w, groups_}, g.columnGroups, g.across);
    }
    return output;
}

gpu::Texture Glow::nextSum(Acc& acc) {
    const int next = acc.started ? 1 - acc.current : 0;
    if (!acc.tex[next]) acc.tex[next] = pool_.get(acc.slot[next], acc.width, acc.height);
    acc.current = next;
    acc.started = true;
    return acc.tex[next];
}

void Glow::screenBlurs(const gpu::Texture& source, std::span<const float> R, std::span<const std::int32_t> sr, Acc& acc,
                       int width, int height) {
    const std::size_t n = R.size();
    const bool blurs = std::all_of(R.begin(), R.end(), [](float r) { return r >= 0.01f; }) &&
                       std::all_of(sr.begin(), sr.end(), [](std::int32_t s) { return s >= 1; });
    if (n < 2 || !blurs) {
        for (std::size_t k = 0; k < n; ++k)
            blur(source, acc.started ? glow::kSlotMoreTemp : glow::kSlotBlurOut, 0, width, height, sr[k], R[k], &acc);
        return;
    }
    // Blur k's first pass writes its temporary in slot kSlotMoreTemp or
    // kSlotMoreOut by turns, beside the second pass of blur k - 1, which
    // reads the other one. Each blur's passes have their own runs of tiles
    // (its grid); a pair dispatch covers the workgroups of both, and those
    // past one pass's end do nothing.
    struct Stage {
        glow::GlowBlurGrid g;
        Bind weights, rows, columns;
        gpu::Texture temporary;
    };
    const auto stage = [&](std::size_t k) {
        Stage st;
        st.g = glow::glowBlurGrid(width, height, sr[k]);
        st.weights = weightsOf(R[k], sr[k]);
        st.rows = uniform(ctx_, passUniform(sr[k], glow::kRowsTransposedOut, st.g.spanRows, R[k], {0, 0, 0, 0}));
        st.columns = uniform(ctx_, passUniform(sr[k], glow::kRowsTransposedIn, st.g.spanColumns, R[k], {0, 0, 0, 0}));
        st.temporary = pool_.get(k % 2 == 0 ? glow::kSlotMoreTemp : glow::kSlotMoreOut, width, height);
        return st;
    };
    Stage current = stage(0);
    dispatch(ctx_, *encoder_, blur_, {source, current.temporary, current.rows, current.weights, groups_},
             current.g.rowGroups, current.g.down);
    for (std::size_t k = 0; k < n; ++k) {
        const gpu::Texture sum = sumOf(acc);
        const gpu::Texture output = nextSum(acc);
        if (k + 1 == n) {
            dispatch(ctx_, *encoder_, blurScreen_,
                     {current.temporary, sum, output, current.columns, current.weights, groups_},
                     current.g.columnGroups, current.g.across);
            break;
        }
        Stage next = stage(k + 1);
        dispatch(ctx_, *encoder_, blurPair_,
                 {current.temporary, sum, output, current.columns, current.weights, source, next.temporary, next.rows,
                  next.weights, groups_},
                 std::max(current.g.columnGroups, next.g.rowGroups), current.g.across + current.g.down);
        current = std::move(next);
    }
}

// The first combine reads the zero texture (read clamped, it is zero at every
// texel, as a cleared texture would be) and writes the first slot; later ones
// ping-pong. So a sum takes its textures only when written, and a blur's
// slots can become the sum the blur starts.
void Glow::combine(Acc& acc, const gpu::Texture& incoming, std::int32_t mode, std::int32_t D) {
    const Bind pass = uniform(ctx_, passUniform(D, 0, mode, 0, {1, 1, 1, 1}));
    if (!acc.started) {
        acc.tex[0] = pool_.get(acc.slot[0], acc.width, acc.height);
        run(combine_, {zero_, incoming, acc.tex[0], pass}, acc.tex[0]);
        acc.current = 0;
        acc.started = true;
        return;
    }
    const int next = 1 - acc.current;
    if (!acc.tex[next]) acc.tex[next] = pool_.get(acc.slot[next], acc.width, acc.height);
    run(combine_, {acc.tex[acc.current], incoming, acc.tex[next], pass}, acc.tex[next]);
    acc.current = next;
}

Glow::Acc Glow::makeAcc(int firstSlot, int secondSlot, int width, int height) {
    Acc acc;
    acc.slot[0] = firstSlot;
    acc.slot[1] = secondSlot;
    acc.width = width;
    acc.height = height;
    return acc;
}

const gpu::Texture& Glow::sumOf(const Acc& acc) const { return acc.started ? acc.tex[acc.current] : zero_; }

int Glow::spareSlot(const Acc& acc) { return acc.slot[acc.started ? 1 - acc.current : 0]; }

// The emission blurred with growing radii and screened into the glow
// accumulator; in Speed Mode the large blurs run on the pyramid.
void Glow::emission(const Settings& s, const gpu::Texture& display, const gpu::Texture& mask,
                    const gpu::Texture& extracted, Acc& glowAcc, int W, int H, gpu::Texture* lastLevel) {
    run(extract_, {display, mask, extracted, params_, uniform(ctx_, passUniform(0, 0, glow::kEmission, 0, {}))},
        extracted);
    const float M = reachFactor(s.gamma);
    const int n = s.speedMode ? buildMips(extracted, W, H) : 0;
    // Level j's sum starts in the slots of its first blur; its later blurs
    // run through slots of their own.
    std::array<Acc, kMaxLevels> levelAcc;
    for (int k = 1; k <= n; ++k)
        levelAcc[k] = makeAcc(glow::kSlotLevelTemp + k, glow::kSlotLevelOut + k, levelW_[k], levelH_[k]);
    // The full-size blurs, run together after the levels' blurs (their sums
    // are apart, so the order between them does not matter).
    std::array<float, kMaxSamples> fullR{};
    std::array<std::int32_t, kMaxSamples> fullReach{};
    std::size_t full = 0;
    for (int k = 1; k <= s.samples; ++k) {
        const float X = std::clamp(blurRadius(s, k), glow::kMinRadius, std::max(rMax_, glow::kMinRadius));
        const int j = s.speedMode ? levelFor(X, n) : 0;
        // Each blur is screened onto its sum as its last pass stores it. The
        // first blur of a sum runs through the sum's second slot, as the sum
        // starts in its first.
        if (j == 0) {
            fullR[full] = X;
            fullReach[full++] = reach(X, M, rMax_);
            continue;
        }
        const int more = glow::kSlotLevelMore + 2 * (j - 1);
        blurOnLevel(j, X, M, levelAcc[j].started ? more : glow::kSlotLevelOut + j, 0, &levelAcc[j]);
    }
    screenBlurs(extracted, std::span(fullR).first(full), std::span(fullReach).first(full), glowAcc, W, H);
    for (int k = n; k >= 1; --k) {
        if (k == 1 && lastLevel) {
            *lastLevel = sumOf(levelAcc[1]);
            break;
        }
        Acc& into = k == 1 ? glowAcc : levelAcc[k - 1];
        combine(into, sumOf(levelAcc[k]), glow::kScreenSmaller, 2);
    }
}

// The alpha silhouette blurred three times and added into the shadow
// accumulator.
void Glow::shadow(const Settings& s, const gpu::Texture& display, const gpu::Texture& extracted, Acc& shadowAcc, int W,
                  int H) {
    run(extract_, {display, display, extracted, params_, uniform(ctx_, passUniform(0, 0, glow::kSilhouette, 0, {}))},
        extracted);
    const int n = s.speedMode ? buildMips(extracted, W, H) : 0;
    for (int k = 0; k <= 2; ++k) {
        const float r = std::min(rMax_, s.shadowSoftness * std::ldexp(1.0f, k));
        const int j = s.speedMode ? levelFor(r, n) : 0;
        // The glow's sum holds the full-size blur slots; the levels' sums
        // have been screened into it, so their slots are free.
        if (j == 0) {
            const gpu::Texture b = r >= glow::kMinRadius ? blur(extracted, glow::kSlotMoreTemp, glow::kSlotMoreOut, W,
                                                                H, reach(r, glow::kShadowReach, rMax_), r)
                                                         : extracted;
            combine(shadowAcc, b, glow::kAdd, 1);
            continue;
        }
        combine(shadowAcc, blurOnLevel(j, r, glow::kShadowReach, glow::kSlotLevelTemp + j, glow::kSlotLevelOut + j),
                glow::kAddSmaller, 1 << j);
    }
}

void Glow::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                  const gpu::Texture& source, const gpu::Texture& destination, const InputMap& inputs) {
    if (!source || !destination) return;
    const int W = static_cast<int>(source.width()), H = static_cast<int>(source.height());
    encodeWindow(encoder, effect, scale, {0, 0, W, H}, source, destination, inputs);
}

void Glow::encodeWindow(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                        const WorkWindow& window, const gpu::Texture& source, const gpu::Texture& destination,
                        const InputMap& inputs) {
    if (!source || !destination) return;
    OXLE_CHECK(!encoding_.exchange(true), "two glow encodes overlap on one instance");
    encoder_ = &encoder;
    const EncodeScope scope{encoding_, encoder_};
    weightsUsed_ = 0;

    const Settings s = read(effect, scale);
    if (!s.glow && !s.shadow) {
        copyWhole(encoder, source, destination);
        return;
    }
    const int W = static_cast<int>(source.width()), H = static_cast<int>(source.height());
    // Radii and the pyramid follow the whole padded picture, whatever part
    // of it the textures hold.
    window_ = window;
    window_.fullWidth = std::max(window.fullWidth, W);
    window_.fullHeight = std::max(window.fullHeight, H);
    rMax_ = diagonalOf(window_.fullWidth, window_.fullHeight);
    const gpu::Texture* mask = kMask.texture(inputs);

    Params p;
    p.W = W;
    p.H = H;
    p.glowType = s.algorithm;
    p.samples = s.samples;
    p.colorEnable = kColorEnable(effect) ? 1 : 0;
    p.glowBehind = kBehind(effect) ? 1 : 0;
    p.threshSrc = kLumaThreshold(effect) ? 1 : 0;
    p.maskOn = mask ? 1 : 0;
    p.shadowOn = s.shadow ? 1 : 0;
    p.deband = s.deband ? 1 : 0;
    p.debandMode = kDebandMode(effect) == 1 ? 1 : 0;
    p.linearOut = 1;
    p.gain = s.gain;
    p.gamInv = s.gamInv;
    p.threshold = static_cast<float>(kThreshold(effect));
    p.soft = 1;
    const core::Color tint = kColor(effect);
    p.colR = static_cast<float>(tint.r);
    p.colG = static_cast<float>(tint.g);
    p.colB = static_cast<float>(tint.b);
    p.rMax = rMax_;
    p.originX = window.x;
    p.originY = window.y;
    p.shadowStr = static_cast<float>(kShadowStrength(effect));
    p.debandAmp = static_cast<float>(kDebandStrength(effect)) * kDebandScale;
    params_ = uniform(ctx_, p);

    const gpu::Texture display = pool_.get(glow::kSlotDisplay, W, H);
    convert_.encode(encoder, source, display, Display::LinearToDisplayPremultiplied, false, {});
    gpu::Texture maskDisplay = display;
    if (mask) {
        maskDisplay = pool_.get(glow::kSlotMask, static_cast<int>(mask->width()), static_cast<int>(mask->height()));
        convert_.encode(encoder, *mask, maskDisplay, Display::LinearToDisplayPremultiplied, false, {});
    }
    const gpu::Texture extracted = pool_.get(glow::kSlotExtract, W, H);
    zero_ = pool_.get(glow::kSlotZero, 1, 1);
    run(combine_, {display, display, zero_, uniform(ctx_, passUniform(1, 0, glow::kClear, 0, {1, 1, 1, 1}))}, zero_);
    Acc glowAcc = makeAcc(glow::kSlotBlurTemp, glow::kSlotBlurOut, W, H);

    // Without the shadow, whose blurs take the levels' slots, the first
    // level's sum is screened up by the composite itself.
    gpu::Texture firstLevel;
    if (s.glow) emission(s, display, maskDisplay, extracted, glowAcc, W, H, s.shadow ? nullptr : &firstLevel);

    Acc shadowAcc = glowAcc;
    if (s.shadow) {
        shadowAcc = makeAcc(glow::kSlotShadowAcc, glow::kSlotShadowAcc + 1, W, H);
        shadow(s, display, extracted, shadowAcc, W, H);
    }

    // The last pass decodes into the destination itself. Without the
    // deband that is the composite; with it, the composite and its gate take
    // the extraction's and a spare slot of the sum, whose work is done.
    const auto compose = [&](const gpu::Texture& target, const gpu::Texture& gate) {
        if (firstLevel) {
            run(compUp_, {display, sumOf(glowAcc), firstLevel, sumOf(shadowAcc), target, gate, params_}, display);
        } else {
            run(comp_, {display, sumOf(glowAcc), sumOf(shadowAcc), target, gate, params_}, display);
        }
    };
    if (!s.deband) {
        compose(destination, display);
    } else {
        const gpu::Texture composite = pool_.get(glow::kSlotExtract, W, H);
        const gpu::Texture gate = pool_.get(spareSlot(glowAcc), W, H);
        compose(composite, gate);
        run(deband_, {composite, gate, destination, params_}, composite);
    }
    params_ = Bind();
    zero_ = gpu::Texture{};
}

std::unique_ptr<Effect> makeGlow(gpu::Context& context) { return std::make_unique<Glow>(context); }

std::span<const ParamSpec> glowParams() { return kParams; }

}  // namespace oxle::effects
