// The passes of Edge Detect (the source, the blur, the three detectors'
// passes and the composite), the workgroup's tile and the planes they hand
// on (see EdgeDetect), and the Gaussian taps and sums the blur, suppression
// and the composite's rounding share.
//
// Thread rule: the passes run on the compute device's workers, each on its
// own workgroup; the rest are constants and pure functions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "effects/kernels/lanes.h"
#include "effects/texel_view.h"
#include "gpu/kernel.h"

namespace oxle::effects::edge_detect {

constexpr float kCopySigma = 0.05f;                // texels; at or below, a blur copies
constexpr std::int64_t kEdgeDetectMaxReach = 512;  // blur taps on each side at most

constexpr std::int64_t kEdgeDetectGroup = 16;

// The tile of a 16 x 16 workgroup, cut to the texture: columns x0 .. x0 + nx,
// rows y0 .. y0 + ny.
struct Tile {
    std::int64_t x0, y0, nx, ny;
};

inline Tile tileOf(const gpu::Workgroup& wg, const TexelView& out) {
    const std::int64_t x0 = std::int64_t{wg.id.x} * kEdgeDetectGroup, y0 = std::int64_t{wg.id.y} * kEdgeDetectGroup;
    return {x0, y0, std::clamp<std::int64_t>(out.w - x0, 0, kEdgeDetectGroup),
            std::clamp<std::int64_t>(out.h - y0, 0, kEdgeDetectGroup)};
}

// Row y of a plane (see EdgeDetect): its floats, or its bytes.
inline float* edgeDetectPlane(const TexelView& t, std::int64_t y) {
    return reinterpret_cast<float*>(t.base) + static_cast<std::size_t>(y * t.w);
}
inline std::uint8_t* edgeDetectBytes(const TexelView& t, std::int64_t y) {
    return reinterpret_cast<std::uint8_t*>(t.base) + static_cast<std::size_t>(y * t.w);
}

// Weights of taps -R .. R, their sum in w[2R + 1].
std::int64_t gaussianTaps(float sigma, float* w);

// 4 x Groups outputs of the vertical edge blur of a plane: output i sums
// w[k] x rows[k][i] from 0 in tap order, then scales by norm (the inverse
// weight sum), four outputs side by side in each register.
template <int Groups>
void edgeDetectColumnSums(const float* const* rows, const float* w, std::int64_t taps, float norm, float* out) {
    Lanes sums[Groups] = {};
    for (std::int64_t k = 0; k < taps; ++k) {
        const float wk = w[k];
        for (int g = 0; g < Groups; ++g) sums[g] += loadLanes(rows[k] + 4 * g) * wk;
    }
    for (int g = 0; g < Groups; ++g) {
        const Lanes v = sums[g] * norm;
        std::memcpy(out + 4 * g, &v, sizeof v);
    }
}

// The sixteen outputs of the horizontal edge blur of a plane from p on (its
// taps from p - R): rowTapSums16's sums, scaled by norm, into out.
void edgeDetectRowSums16(const float* p, const float* w, std::int64_t taps, float norm, float* out);

// "edge-source": EdgeDetect::SourceParams.
void runSource(const gpu::Workgroup& wg);
// "edge-blur": EdgeDetect::BlurParams; planes with `packed`.
void runEdgeDetectBlur(const gpu::Workgroup& wg);
// "edge-gradient": EdgeDetect::GradientParams.
void runGradient(const gpu::Workgroup& wg);
// "edge-nms": EdgeDetect::NmsParams, the blur's vertical half in binding 3.
void runNms(const gpu::Workgroup& wg);
// "edge-hysteresis": EdgeDetect::HysteresisParams.
void runHysteresis(const gpu::Workgroup& wg);
// "edge-xdog": EdgeDetect::XdogParams.
void runXdog(const gpu::Workgroup& wg);
// "edge-composite": EdgeDetect::CompositeParams and DilateParams.
void runComposite(const gpu::Workgroup& wg);

}  // namespace oxle::effects::edge_detect
