/*
 * Blurs a texture by averaging each texel with its neighbours along a row or column, in passes
 * that repeat and alternate direction. encode turns the amount into a radius in texels and runs
 * fastBox straight into the destination, or hands it to the blur map as a callback when a map
 * texture is present. fastBox lists the passes, dispatches the kernel once for each and chains
 * them through two pooled textures. padding and fastBox both ask boxIterations for the count, so
 * the margin follows the number of passes.
 */
#include "effects/fast_box_blur.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "effects/blur_map.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"
#include "effects/toolkit.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr NumberParam kFastBoxBlurAmount{kFastBoxBlurId, "fastBox.amount", 0};
constexpr NumberParam kFastBoxBlurIterations{kFastBoxBlurId, "blur.iterations", 3};
constexpr ChoiceParam kDimensions{kFastBoxBlurId, "fastBox.dimensions", 0};  // 0 both, 1 horizontal, 2 vertical
constexpr FlagParam kFastBoxBlurRepeatEdges{kFastBoxBlurId, "fastBox.repeatEdgePixels", false};
constexpr LayerParam kFastBoxBlurMap{kFastBoxBlurId, "fastBox.map"};
constexpr auto kFastBoxBlurParams =
    paramTable(kFastBoxBlurAmount, kFastBoxBlurIterations, kDimensions, kFastBoxBlurRepeatEdges, kFastBoxBlurMap);

constexpr int kMaxBoxIterations = 5;

// One box pass: invocation i walks line i (a row of a horizontal pass, a
// column of a vertical one) with a running sum.
constexpr KernelSignature kFastBoxBlurBoxKernel{
    "blur-box",
    {64, 1, 1},
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
    "2 P: uniform BoxParams"};

// Lines handled by one workgroup. It sizes the kernel's array of running sums and the dispatch
// count in fastBox, so it has to equal the signature's width.
constexpr int kBoxGroup = 64;
static_assert(kFastBoxBlurBoxKernel.workgroupSize.x == kBoxGroup);

void runFastBoxBlurBox(const gpu::Workgroup& wg) {
    const gpu::Texture& src = wg.texture(0);
    const gpu::Texture& dst = wg.texture(1);
    const BoxParams& P = *wg.buffer<const BoxParams>(2);
    const TexelView in(src), out(dst);
    const bool horizontal = P.horizontal == 1;
    const std::int64_t lines = horizontal ? in.h : in.w;
    const std::int64_t len = horizontal ? in.w : in.h;
    const std::int64_t first = std::int64_t{wg.id.x} * kBoxGroup;
    const std::int64_t count = std::clamp<std::int64_t>(lines - first, 0, kBoxGroup);
    if (count == 0 || out.w != in.w || out.h != in.h) return;
    const float radius = std::max(P.radius, 0.0f);
    const auto ri = static_cast<std::int64_t>(std::floor(radius));
    const float fr = radius - static_cast<float>(ri);
    // The box is 2 * radius + 1 texels wide. For radius 1.5, ri is 1 and fr 0.5: three whole taps
    // and two half taps weigh 4, and norm is 1/4.
    const float norm = 1.0f / (2.0f * radius + 1.0f);
    const bool repeat = P.edge == 1;
    // Tap i of a line. The line lies below `lines` (count is clamped to
    // them) and i is brought inside the line first, so the taps read the
    // rows unchecked.
    const auto tap = [&](std::int64_t line, std::int64_t i) -> Float4 {
        if (i < 0 || i >= len) {
            // An outside tap adds nothing but norm stays the same, so the result fades towards
            // transparent at the borders.
            if (!repeat) return {};
            i = std::clamp<std::int64_t>(i, 0, len - 1);
        }
        return horizontal ? in.texels(line)[i] : in.texels(i)[line];
    };
    // The invocations are independent; columns run side by side so that a
    // vertical pass walks along rows.
    Float4 inner[kBoxGroup];
    for (std::int64_t l = 0; l < count; ++l) {
        Float4 s{};
        // The window of texel 0, whole taps only. Later texels slide it, so the cost per texel
        // does not grow with the radius.
        for (std::int64_t k = -ri; k <= ri; ++k) s = s + tap(first + l, k);
        inner[l] = s;
    }
    if (horizontal) {
        for (std::int64_t l = 0; l < count; ++l) {
            const std::int64_t line = first + l;
            Float4 s = inner[l];
            Float4* target = out.row(line);
            for (std::int64_t i = 0; i < len; ++i) {
                const Float4 ahead = tap(line, i + ri + 1);
                target[i] = (s + (tap(line, i - ri - 1) + ahead) * fr) * norm;
                // Slides the window to i + 1 and must follow the write, which needs the sum
                // centred on i. For ri = 1 at i = 4, tap 6 enters and tap 3 leaves.
                s = s + (ahead - tap(line, i - ri));
            }
        }
        return;
    }
    for (std::int64_t i = 0; i < len; ++i) {
        Float4* target = out.row(i);
        for (std::int64_t l = 0; l < count; ++l) {
            const std::int64_t line = first + l;
            const Float4 ahead = tap(line, i + ri + 1);
            target[line] = (inner[l] + (tap(line, i - ri - 1) + ahead) * fr) * norm;
            inner[l] = inner[l] + (ahead - tap(line, i - ri));
        }
    }
}

class FastBoxBlur final : public Effect {
public:
    bool followsItsParameters(const core::SceneEffect& /*effect*/) const override { return true; }
    explicit FastBoxBlur(gpu::Context& context)
        : ctx_(context),
          pool_(context),
          box_(kernel(context, kFastBoxBlurBoxKernel, runFastBoxBlurBox)),
          map_(context) {}

    int padding(const core::SceneEffect& effect, double scale) const override {
        if (kFastBoxBlurRepeatEdges(effect)) return 0;
        double r = std::min(blurAmount(kFastBoxBlurAmount(effect)) * scale, kMaxBlurTexels);
        // Negated so that NaN, which std::min returns when it is the first argument, also becomes
        // 0.
        if (!(r >= 0)) r = 0;
        return static_cast<int>(std::ceil(r * boxIterations(effect)));
    }

    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override {
        if (!source || !destination) return;
        const bool repeat = kFastBoxBlurRepeatEdges(effect);
        const double amount = std::min(blurAmount(kFastBoxBlurAmount(effect)) * scale, kMaxBlurTexels);
        const gpu::Texture* map = kFastBoxBlurMap.texture(inputs);
        if (!map) {
            fastBox(encoder, effect, amount, repeat, source, destination);
            return;
        }
        // The callback blurs the source afresh with a share f of the amount; a share of 0 ends as
        // a plain copy.
        map_.encode(encoder, pool_, source, *map, destination, [&](double f, int, const gpu::Texture& target) {
            fastBox(encoder, effect, amount * f, repeat, source, target);
        });
    }

private:
    void fastBox(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double amount, bool repeat,
                 const gpu::Texture& source, const gpu::Texture& destination) {
        const std::int64_t dimensions = kDimensions(effect);
        const int n = boxIterations(effect);
        if (amount <= 0) {
            copyWhole(encoder, source, destination);
            return;
        }
        // boxIterations never exceeds kMaxBoxIterations, so two passes per iteration fit. Three
        // iterations in both dimensions give six passes, horizontal first.
        std::array<bool, 2 * kMaxBoxIterations> passes{};  // true horizontal
        std::size_t count = 0;
        for (int i = 0; i < n; ++i) {
            if (dimensions != 2) passes[count++] = true;
            if (dimensions != 1) passes[count++] = false;
        }
        const int w = static_cast<int>(source.width()), h = static_cast<int>(source.height());
        gpu::Texture input = source;
        for (std::size_t i = 0; i < count; ++i) {
            const bool last = i + 1 == count;
            // Alternating slots keep a pass from writing the texture it reads. The kernel writes
            // nothing if the sizes differ, so the destination must match the source.
            const gpu::Texture output = last ? destination : pool_.get(kSlotBox + static_cast<int>(i % 2), w, h);
            BoxParams record;
            record.radius = static_cast<float>(amount);
            record.horizontal = passes[i] ? 1 : 0;
            record.edge = repeat ? 1 : 0;
            const std::uint32_t lines = passes[i] ? source.height() : source.width();
            // Rounds up to whole groups: 1080 lines take 17.
            dispatch(ctx_, encoder, box_, {input, output, uniform(ctx_, record)}, (lines + kBoxGroup - 1) / kBoxGroup,
                     1);
            input = output;
        }
    }

    gpu::Context& ctx_;
    TexturePool pool_;
    gpu::ComputeKernel box_;
    BlurMap map_;
};

}  // namespace

std::unique_ptr<Effect> makeFastBoxBlur(gpu::Context& context) { return std::make_unique<FastBoxBlur>(context); }

std::span<const ParamSpec> fastBoxBlurParams() { return kFastBoxBlurParams; }

int boxIterations(const core::SceneEffect& effect) {
    const double n = std::floor(kFastBoxBlurIterations(effect) + 0.5);
    if (!(n >= 1)) return 1;  // also NaN
    // Capped before the cast, since a huge or infinite value would not fit an int.
    return static_cast<int>(std::min(n, double{kMaxBoxIterations}));
}

}  // namespace oxle::effects
