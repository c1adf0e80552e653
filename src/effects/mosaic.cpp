/*
 * Draws blocks with two compute passes: the first writes one colour per block into a small
 * texture, and the second has each output texel look its block up there. Both passes read one
 * record from mosaicGrid, so they agree on where the blocks lie and how they are numbered. Without
 * a map, encode runs the pair once into the destination. With a map it runs the pair at a quarter,
 * half, three quarters and the full block size, and a last pass mixes the source and those four
 * pictures by the map. The pool slots carry the intermediate pictures, so the passes have to be
 * recorded in that order.
 */
#include "effects/mosaic.h"

#include <algorithm>
#include <cmath>

#include "effects/blur_map.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"
#include "effects/texture_pool.h"

namespace oxle::effects {
namespace {

constexpr FlagParam kMosaicSeparate{kMosaicId, "mosaic.separate", false};
constexpr NumberParam kMosaicSize{kMosaicId, "mosaic.size", 20};  // layer units
constexpr NumberParam kMosaicWidth{kMosaicId, "mosaic.width", 20};
constexpr NumberParam kHeight{kMosaicId, "mosaic.height", 20};
constexpr FlagParam kSharp{kMosaicId, "mosaic.sharp", false};
constexpr LayerParam kMosaicMap{kMosaicId, "mosaic.map"};
constexpr auto kMosaicParams = paramTable(kMosaicSeparate, kMosaicSize, kMosaicWidth, kHeight, kSharp, kMosaicMap);

// Pool slots: the block colours without a map; the picture at the four
// block sizes of a map; their block colours.
constexpr int kSlotBlocks = 0;
// Level g of 1 to 4 uses slot kSlotSized + g - 1 and slot kSlotSizedBlocks + g - 1, so the
// pictures take slots 1 to 4 and the block colours 5 to 8. Raising kLevels alone would make the
// two ranges overlap.
constexpr int kSlotSized = 1;
constexpr int kSlotSizedBlocks = 5;
constexpr int kLevels = 4;

constexpr KernelSignature kAverageKernel{"mosaic-average",
                                         {16, 16, 1},
                                         "0 src: texture_2d<f32>, 1 blocks: texture_storage_2d<rgba32float, write>, "
                                         "2 P: uniform MosaicParams"};
constexpr KernelSignature kMosaicKernel{"mosaic",
                                        {16, 16, 1},
                                        "0 blocks: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
                                        "2 P: uniform MosaicParams"};
const KernelSignature kMosaicMapMixKernel{"mosaic-map-mix", {16, 16, 1}, kMapMixBindings};

// One invocation per block: its mean over the texels whose centres lie in
// it, or its centre texel.
void runAverage(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), out(wg.texture(1));
    const MosaicParams& P = *wg.buffer<const MosaicParams>(2);
    storeEachTexel(wg, out, [&](std::int64_t bx, std::int64_t by) {
        // Column 0 of the block texture is block firstX, which is negative when the content starts
        // inside the texture. With origin 10, block width 20 and firstX -1, column 0 starts at
        // texel -10.
        const double x0 = P.originX + static_cast<double>(bx + P.firstX) * P.blockW;
        const double y0 = P.originY + static_cast<double>(by + P.firstY) * P.blockH;
        // The centre of a border block can fall outside the picture, hence the clamped read.
        if (P.sharp) {
            return src.clamped(static_cast<std::int64_t>(std::floor(x0 + P.blockW / 2)),
                               static_cast<std::int64_t>(std::floor(y0 + P.blockH / 2)));
        }
        // Texel i has its centre at i + 0.5, so the texels of a block form the half-open range
        // from ceil(a - 0.5) to ceil(a + n - 0.5). For a = 2.5 and n = 3 that is 2 to 5, meaning
        // texels 2, 3 and 4; the upper bound is where the next block starts, so neighbours do not
        // count a texel twice.
        const auto range = [](double a, double n, std::int64_t size, std::int64_t& lo, std::int64_t& hi) {
            lo = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(a - 0.5)), 0, size);
            hi = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(a + n - 0.5)), 0, size);
        };
        std::int64_t xa = 0, xb = 0, ya = 0, yb = 0;
        range(x0, P.blockW, src.w, xa, xb);
        range(y0, P.blockH, src.h, ya, yb);
        Float4 sum{};
        for (std::int64_t y = ya; y < yb; ++y) {
            const Float4* row = src.texels(y);  // inside: ya..yb is clamped to the picture
            for (std::int64_t x = xa; x < xb; ++x) sum = sum + row[x];
        }
        // A block without a texel inside the picture has a zero sum, and the floor of 1 turns it
        // into a transparent colour instead of a division by zero.
        const auto count = static_cast<float>(std::max<std::int64_t>((xb - xa) * (yb - ya), 1));
        return sum * (1 / count);
    });
}

// Inverts the layout used by runAverage: the texel's centre gives the block index, and subtracting
// firstX turns it into a column of the block texture. With origin 10, block width 20 and firstX
// -1, texel 35 lies in block floor(25.5 / 20) = 1, which is column 2.
void runMosaic(const gpu::Workgroup& wg) {
    const TexelView blocks(wg.texture(0)), out(wg.texture(1));
    const MosaicParams& P = *wg.buffer<const MosaicParams>(2);
    storeEachTexel(wg, out, [&](std::int64_t x, std::int64_t y) {
        const double cx = static_cast<double>(x) + 0.5, cy = static_cast<double>(y) + 0.5;
        const auto bx = static_cast<std::int64_t>(std::floor((cx - P.originX) / P.blockW)) - P.firstX;
        const auto by = static_cast<std::int64_t>(std::floor((cy - P.originY) / P.blockH)) - P.firstY;
        return blocks.clamped(bx, by);
    });
}

class Mosaic final : public Effect {
public:
    explicit Mosaic(gpu::Context& context)
        : ctx_(context),
          pool_(context),
          average_(kernel(context, kAverageKernel, runAverage)),
          mosaic_(kernel(context, kMosaicKernel, runMosaic)),
          mix_(kernel(context, kMosaicMapMixKernel, runMapMix)) {}

    int padding(const core::SceneEffect& /*effect*/, double /*scale*/) const override { return 0; }

    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override {
        if (!source || !destination) return;
        const bool separate = kMosaicSeparate(effect);
        // At least one texel, since the kernels divide by the block size and a narrower block
        // could miss every texel centre. A size of 20 at scale 0.5 gives blocks of 10 texels.
        const double bw = atLeast((separate ? kMosaicWidth(effect) : kMosaicSize(effect)) * scale, 1);
        const double bh = atLeast((separate ? kHeight(effect) : kMosaicSize(effect)) * scale, 1);
        const gpu::Texture* map = kMosaicMap.texture(inputs);
        if (!map) {
            blocks(encoder, effect, scale, source, destination, kSlotBlocks, bw, bh);
            return;
        }
        const int w = static_cast<int>(source.width()), h = static_cast<int>(source.height());
        // A full size of 20 gives blocks of 5, 10, 15 and 20 texels; the floor of 1 applies again
        // because a quarter of a small block can be under a texel.
        for (int g = 1; g <= kLevels; ++g) {
            const gpu::Texture level = pool_.get(kSlotSized + g - 1, w, h);  // a handle: later gets may move slots
            blocks(encoder, effect, scale, source, level, kSlotSizedBlocks + g - 1, atLeast(bw * g * 0.25, 1),
                   atLeast(bh * g * 0.25, 1));
        }
        MapMixParams record;
        record.nearest = 1;
        // Relies on the pool handing back, for the same slots and size, the pictures the loop has
        // just recorded.
        dispatch(ctx_, encoder, mix_,
                 {source, pool_.get(kSlotSized, w, h), pool_.get(kSlotSized + 1, w, h), pool_.get(kSlotSized + 2, w, h),
                  pool_.get(kSlotSized + 3, w, h), *map, destination, uniform(ctx_, record)},
                 groups16(destination.width()), groups16(destination.height()));
    }

private:
    // The block texture has one texel per block, so the average pass is dispatched over the grid
    // and the lookup pass over dst. blockSlot must differ from the slot behind dst, as the second
    // pass reads one while writing the other.
    void blocks(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& src,
                const gpu::Texture& dst, int blockSlot, double bw, double bh) {
        const MosaicGrid grid =
            mosaicGrid(static_cast<int>(src.width()), static_cast<int>(src.height()), effect.layerSize.x * scale,
                       effect.layerSize.y * scale, bw, bh, kSharp(effect));
        const gpu::Texture blockTexture = pool_.get(blockSlot, grid.columns, grid.rows);
        const Bind params = uniform(ctx_, grid.params);
        dispatch(ctx_, encoder, average_, {src, blockTexture, params}, groups16(grid.columns), groups16(grid.rows));
        dispatch(ctx_, encoder, mosaic_, {blockTexture, dst, params}, groups16(dst.width()), groups16(dst.height()));
    }

    gpu::Context& ctx_;
    TexturePool pool_;
    gpu::ComputeKernel average_;
    gpu::ComputeKernel mosaic_;
    gpu::ComputeKernel mix_;
};

}  // namespace

// The content is taken as centred in the texture, with its corner on a whole texel: a content
// width of 79.5 in a texture of 100 gives floor((100 - 80) / 2) = 10. The block sizes must be
// above zero.
MosaicGrid mosaicGrid(int width, int height, double contentW, double contentH, double blockW, double blockH,
                      bool sharp) {
    MosaicGrid g;
    // Blocks are laid from the content's corner in the texture.
    const double ox = std::floor((width - std::ceil(contentW)) * 0.5);
    const double oy = std::floor((height - std::ceil(contentH)) * 0.5);
    // Finds the blocks that hold the first and the last texel centre and counts both ends. For n =
    // 100, o = 10 and b = 20 they are blocks -1 and 4, so first is -1 and the count is 6. The
    // result is at least 1, which keeps the block texture from being empty.
    const auto axis = [](double n, double o, double b, std::int32_t& first) {
        const double f = std::floor((0.5 - o) / b), l = std::floor((n - 0.5 - o) / b);
        first = static_cast<std::int32_t>(f);
        return static_cast<int>(std::max(l - f, 0.0)) + 1;
    };
    g.params.originX = static_cast<float>(ox);
    g.params.originY = static_cast<float>(oy);
    g.params.blockW = static_cast<float>(blockW);
    g.params.blockH = static_cast<float>(blockH);
    g.columns = axis(width, ox, blockW, g.params.firstX);
    g.rows = axis(height, oy, blockH, g.params.firstY);
    g.params.sharp = sharp ? 1 : 0;
    return g;
}

std::unique_ptr<Effect> makeMosaic(gpu::Context& context) { return std::make_unique<Mosaic>(context); }

std::span<const ParamSpec> mosaicParams() { return kMosaicParams; }

}  // namespace oxle::effects
