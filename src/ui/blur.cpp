/*
 * Blurs in two one-dimensional passes, rows and then columns, which gives the two-dimensional
 * Gaussian at a cost that grows with the radius and not its square. Both passes share one kernel
 * and one routine and differ only in their strides.
 */
#include "ui/blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/parallel.h"

namespace oxle::ui {
namespace {

std::vector<float> kernelFor(float sigma) {
    // Sigma 1 gives radius 3 and 7 weights; the smallest accepted sigma, 0.1, gives radius 1.
    const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<float> weights(static_cast<std::size_t>(2 * radius + 1));
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const float w = std::exp(-static_cast<float>(i * i) / (2 * sigma * sigma));
        weights[static_cast<std::size_t>(i + radius)] = w;
        sum += w;
    }
    // The weights add up to 1, so an even area away from the edges keeps its value.
    for (float& w : weights) w /= sum;
    return weights;
}

// One pass along lines of `length` samples `step` bytes apart; line k starts
// at base + k * lineStride. Each chunk keeps its own line buffers.
void blurLines(std::uint8_t* base, int lines, int length, std::ptrdiff_t lineStride, std::ptrdiff_t step, int channels,
               const std::vector<float>& weights) {
    const int radius = static_cast<int>(weights.size() / 2);
    base::parallelFor({0, lines}, 16, [&](base::IndexRange range) {
        std::vector<float> in(static_cast<std::size_t>(length));
        for (std::int64_t line = range.begin; line < range.end; ++line) {
            std::uint8_t* start = base + line * lineStride;
            for (int c = 0; c < channels; ++c) {
                // The results overwrite the line, so its samples are copied first.
                for (int i = 0; i < length; ++i) in[static_cast<std::size_t>(i)] = start[i * step + c];
                for (int i = 0; i < length; ++i) {
                    // The window is cut at the ends without rescaling the weights, so edges fade:
                    // with sigma 1, the first sample of a long line of 255 becomes 178.
                    const int from = std::max(0, i - radius);
                    const int to = std::min(length - 1, i + radius);
                    float sum = 0;
                    for (int j = from; j <= to; ++j) {
                        sum += in[static_cast<std::size_t>(j)] * weights[static_cast<std::size_t>(j - i + radius)];
                    }
                    start[i * step + c] = static_cast<std::uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
                }
            }
        }
    });
}

}  // namespace

void gaussianBlur(std::uint8_t* pixels, int width, int height, int rowBytes, int channels, float sigma) {
    // The negated comparison also turns away a NaN sigma.
    if (!pixels || width <= 0 || height <= 0 || !(sigma >= 0.1f)) return;
    const std::vector<float> weights = kernelFor(std::min(sigma, 1000.0f));
    blurLines(pixels, height, width, rowBytes, channels, channels, weights);
    // Strides swap roles: a line is now a column and a step is a row.
    blurLines(pixels, width, height, channels, rowBytes, channels, weights);
}

}  // namespace oxle::ui
