// The Mosaic effect: the picture replaced by blocks of their average colour
// (or of the texel at their centre), laid from the content's corner, the
// block size optionally varied by a Blur Map between the picture itself and
// the full size in four steps.
//
// Thread rule: an instance belongs to its registry's renderer thread; the
// records are plain values.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "effects/effect.h"
#include "effects/effect_params.h"

namespace oxle::effects {

constexpr std::string_view kMosaicId = "oxle.mosaic";

// Record of the "mosaic-average" and "mosaic" kernels (32 bytes).
struct MosaicParams {
    float originX = 0, originY = 0;       // the content's corner, texels
    float blockW = 1, blockH = 1;         // texels
    std::int32_t firstX = 0, firstY = 0;  // the block index of texture column and row 0
    std::int32_t sharp = 0;
    std::int32_t pad = 0;
};
static_assert(sizeof(MosaicParams) == 32);

// The blocks of a W x H picture: the record and the block texture's size.
struct MosaicGrid {
    MosaicParams params;
    int columns = 1, rows = 1;
};
MosaicGrid mosaicGrid(int width, int height, double contentW, double contentH, double blockW, double blockH,
                      bool sharp);

std::unique_ptr<Effect> makeMosaic(gpu::Context& context);
std::span<const ParamSpec> mosaicParams();

}  // namespace oxle::effects
