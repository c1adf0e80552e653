/*
 * Turns a picture of premultiplied RGBA bytes into two scope pictures: a parade, showing how often
 * each red, green and blue level occurs across the width, and a vectorscope, placing pixels by
 * their colour difference from grey. Both count first and then shade by the counts, spreading work
 * over threads in chunks that write to separate places. Pixels with an alpha below 128 are left
 * out. The caller's Work holds the intermediate buffers and is overwritten by each call, so calls
 * running at the same time need one each. Input that is empty or too short leaves a fully
 * transparent picture.
 */
#include "app/panels/scopes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "base/parallel.h"

namespace oxle::app::scopes {

namespace {

constexpr int kLevels = 256;
// Also the first alpha in levelTable(), whose 128 rows end at 255; a lower limit would need a
// larger table.
constexpr std::uint8_t kMinAlpha = 128;
// Counted pixels divided by this give the count that is drawn at full strength.
constexpr double kParadeSpread = 3072;
constexpr std::uint8_t kChannelColor[3][3] = {{255, 46, 46}, {40, 255, 80}, {50, 120, 255}};
constexpr float kChromaScale = 240;
constexpr double kNeighbourWeight = 0.35;
constexpr double kSaturationBoost = 2.2;
// Equals 0.15 x 255, the result of the vectorscope's level formula at 0, so clipped channels join
// it without a step.
constexpr double kFloorLevel = 38.25;

// The un-premultiplied level min(v x 255 / a, 255) for the counted alphas
// 128..255, looked up rather than divided.
const std::array<std::uint8_t, 128 * 256>& levelTable() {
    // Built once, on the first call. For example v = 100 with a = 200 gives 127, while v = 250
    // with a = 200 would give 318 and is held at 255.
    static const std::array<std::uint8_t, 128 * 256> table = [] {
        std::array<std::uint8_t, 128 * 256> t{};
        for (unsigned a = kMinAlpha; a < 256; ++a) {
            for (unsigned v = 0; v < 256; ++v)
                t[(a - kMinAlpha) * 256 + v] = static_cast<std::uint8_t>(std::min(v * 255u / a, 255u));
        }
        return t;
    }();
    return table;
}

// Column-major, so that the counters one chunk of columns writes lie together.
std::size_t countIndex(int channel, int row, int column) {
    // Column 2, channel 1, row 10 gives (2 x 3 + 1) x 256 + 10 = 1802.
    return (static_cast<std::size_t>(column) * 3 + static_cast<std::size_t>(channel)) * kLevels +
           static_cast<std::size_t>(row);
}

}  // namespace

void buildParade(std::span<const std::uint8_t> pixels, int width, int height, Work& work,
                 std::vector<std::uint8_t>& picture) {
    // Both buffers are cleared before the input check, so a rejected input does not leave the
    // previous picture standing.
    work.counts.assign(static_cast<std::size_t>(3) * kLevels * kParadeColumns, 0);
    picture.assign(static_cast<std::size_t>(kParadeWidth) * kParadeHeight * 4, 0);
    if (width < 1 || height < 1 || pixels.size() < static_cast<std::size_t>(width) * height * 4) return;

    // Each chunk owns whole columns of the scope, so no two write one counter.
    const std::array<std::uint8_t, 128 * 256>& levels = levelTable();
    std::array<std::uint32_t, kParadeColumns> counted{};
    base::parallelFor({0, kParadeColumns}, 4, [&](base::IndexRange columns) {
        for (std::int64_t column = columns.begin; column < columns.end; ++column) {
            // Both ends round up, and each range ends where the next begins, so every pixel column
            // falls into exactly one. Ten pixels over four columns would split into 0-2, 3-4, 5-7
            // and 8-9. If the picture is narrower than the scope, some ranges are empty.
            const std::int64_t x0 = (column * width + kParadeColumns - 1) / kParadeColumns;
            const std::int64_t x1 =
                std::min<std::int64_t>(((column + 1) * width + kParadeColumns - 1) / kParadeColumns, width);
            std::uint32_t n = 0;
            for (int y = 0; y < height; ++y) {
                const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * width * 4;
                for (std::int64_t x = x0; x < x1; ++x) {
                    const std::uint8_t* p = row + x * 4;
                    const unsigned a = p[3];
                    if (a < kMinAlpha) continue;
                    ++n;
                    const std::uint8_t* level = levels.data() + (a - kMinAlpha) * 256;
                    for (int c = 0; c < 3; ++c) {
                        // Row 0 is level 255, so bright values lie at the top.
                        ++work.counts[countIndex(c, 255 - level[p[c]], static_cast<int>(column))];
                    }
                }
            }
            counted[static_cast<std::size_t>(column)] = n;
        }
    });
    double n = 0;
    for (const std::uint32_t c : counted) n += c;
    // The lower bound of 1 avoids a division by zero when no pixel was counted. A fully counted
    // 1920 x 1080 picture gives 2073600 / 3072 = 675.
    const double s = std::max(n / kParadeSpread, 1.0);

    // Column by column, along the counters as they lie.
    base::parallelFor({0, kParadeColumns}, 8, [&](base::IndexRange columns) {
        for (std::int64_t column = columns.begin; column < columns.end; ++column) {
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t* k = work.counts.data() + countIndex(c, 0, static_cast<int>(column));
                // Each channel has 256 counters in a row, so kParadeHeight must not exceed kLevels
                // or this would read into the next channel.
                for (int row = 0; row < kParadeHeight; ++row) {
                    // Without this skip the 0.3 below would light empty cells too.
                    if (k[row] == 0) continue;
                    // The square root lifts rare levels: with s = 675, a count of 1 gives about
                    // 0.33, 169 about 0.65, and 675 or more gives 1.
                    const double d = std::min(std::sqrt(k[row] / s) * 0.7 + 0.3, 1.0);
                    // The channels stand side by side, each kParadeColumns wide, so kParadeWidth
                    // must hold three of them.
                    std::uint8_t* px = picture.data() + (static_cast<std::size_t>(row) * kParadeWidth +
                                                         static_cast<std::size_t>(kParadeColumns * c + column)) *
                                                            4;
                    // Colour and alpha are scaled by the same d, so the output is premultiplied:
                    // red at d = 0.5 becomes 127, 23, 23 with alpha 127.
                    for (int i = 0; i < 3; ++i) px[i] = static_cast<std::uint8_t>(kChannelColor[c][i] * d);
                    px[3] = static_cast<std::uint8_t>(d * 255);
                }
            }
        }
    });
}

void buildVectorscope(std::span<const std::uint8_t> pixels, int width, int height, Work& work,
                      std::vector<std::uint8_t>& picture) {
    constexpr int side = kVectorscopeSide;
    work.cells.assign(static_cast<std::size_t>(side) * side * 4, 0.0f);
    picture.assign(static_cast<std::size_t>(side) * side * 4, 0);
    if (width < 1 || height < 1 || pixels.size() < static_cast<std::size_t>(width) * height * 4) return;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // resize() may keep values from the last call, so the pass below writes cellOf for every
    // pixel; colorOf stays stale for skipped pixels and is not read for them.
    work.cellOf.resize(count);
    work.colorOf.resize(count * 3);

    // The cell of every counted pixel, in parallel ...
    base::parallelFor({0, height}, 16, [&](base::IndexRange rows) {
        for (std::int64_t y = rows.begin; y < rows.end; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * width + x;
                const std::uint8_t* p = pixels.data() + i * 4;
                if (p[3] < kMinAlpha) {
                    work.cellOf[i] = -1;
                    continue;
                }
                const float a = p[3];
                // Dividing by alpha undoes the premultiplication and gives 0..1; a channel larger
                // than its alpha exceeds 1, and the clamps below keep its cell inside the grid.
                const float r = p[0] / a, g = p[1] / a, b = p[2] / a;
                float* colour = work.colorOf.data() + i * 3;
                colour[0] = r;
                colour[1] = g;
                colour[2] = b;
                // Rec. 709 luma. The divisors below scale the blue and red differences to
                // -0.5..0.5, with grey near cell 128, 128, blue to the right and red upwards. Pure
                // red lands near column 100, row 8.
                const float luma = 0.2126f * r + 0.7152f * g + 0.0722f * b;
                const int column = std::clamp(static_cast<int>((b - luma) / 1.8556f * kChromaScale + 128), 0, side - 1);
                const int row = std::clamp(static_cast<int>((r - luma) / -1.5748f * kChromaScale + 128), 0, side - 1);
                work.cellOf[i] = row * side + column;
            }
        }
    });
    // ... then the sums in pixel order, so they do not depend on the chunks,
    // with the span of columns each row of cells holds.
    float peak = 1;
    std::array<int, side> first, last;
    // An empty row keeps first = side and last = -1, values that any real column replaces.
    first.fill(side);
    last.fill(-1);
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t cell = work.cellOf[i];
        if (cell < 0) continue;
        const float* colour = work.colorOf.data() + i * 3;
        float* sums = work.cells.data() + static_cast<std::size_t>(cell) * 4;
        sums[0] += colour[0];
        sums[1] += colour[1];
        sums[2] += colour[2];
        sums[3] += 1;
        // The largest count of a single cell; starting at 1, it can be divided by even when
        // nothing was counted.
        peak = std::max(peak, sums[3]);
        const int row = cell / side, column = cell % side;
        first[static_cast<std::size_t>(row)] = std::min(first[static_cast<std::size_t>(row)], column);
        last[static_cast<std::size_t>(row)] = std::max(last[static_cast<std::size_t>(row)], column);
    }

    base::parallelFor({0, side}, 16, [&](base::IndexRange rows) {
        for (std::int64_t row = rows.begin; row < rows.end; ++row) {
            // Only cells next to a counted one can light.
            int from = side, to = -1;
            for (std::int64_t r = std::max<std::int64_t>(row - 1, 0); r <= std::min<std::int64_t>(row + 1, side - 1);
                 ++r) {
                // If all three rows are empty, from becomes side - 1 and to becomes 0, so the
                // column loop does not run.
                from = std::min(from, first[static_cast<std::size_t>(r)] - 1);
                to = std::max(to, last[static_cast<std::size_t>(r)] + 1);
            }
            for (int column = std::max(from, 0); column <= std::min(to, side - 1); ++column) {
                // The span may contain gaps, so each cell still checks its own neighbours before
                // the costlier weighted sum.
                bool near = false;
                for (std::int64_t ny = std::max<std::int64_t>(row - 1, 0);
                     ny <= std::min<std::int64_t>(row + 1, side - 1); ++ny) {
                    for (int nx = std::max(column - 1, 0); nx <= std::min(column + 1, side - 1); ++nx) {
                        near = near || work.cells[(static_cast<std::size_t>(ny) * side + nx) * 4 + 3] > 0;
                    }
                }
                if (!near) continue;
                double sum[4] = {0, 0, 0, 0};
                for (std::int64_t dy = -1; dy <= 1; ++dy) {
                    const std::int64_t ny = row + dy;
                    if (ny < 0 || ny >= side) continue;
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = column + dx;
                        if (nx < 0 || nx >= side) continue;
                        // Spreads each cell softly into its neighbours: a lone cell with 4 pixels
                        // counts 4 itself and 1.4 in each cell around it.
                        const double weight = (dx == 0 && dy == 0) ? 1.0 : kNeighbourWeight;
                        const float* cell = work.cells.data() + (static_cast<std::size_t>(ny) * side + nx) * 4;
                        for (int c = 0; c < 4; ++c) sum[c] += cell[c] * weight;
                    }
                }
                if (!(sum[3] > 0)) continue;
                const double rgb[3] = {sum[0] / sum[3], sum[1] / sum[3], sum[2] / sum[3]};
                // Dividing by the largest channel removes brightness and leaves the hue; the 1e-4
                // prevents a division by zero for black.
                const double l = std::max({rgb[0], rgb[1], rgb[2], 1e-4});
                const double m = (rgb[0] + rgb[1] + rgb[2]) / 3 / l;
                // Full strength is reached at about 7.6 percent of the peak, where 2 x
                // sqrt(0.0756) + 0.45 = 1, so thinly filled cells remain visible.
                const double strength = std::min(2 * std::sqrt(sum[3] / peak) + 0.45, 1.0);
                std::uint8_t* px = picture.data() + (static_cast<std::size_t>(row) * side + column) * 4;
                for (int c = 0; c < 3; ++c) {
                    // Pushes each channel away from the mean m. An average of (0.6, 0.3, 0.3) has
                    // m = 0.667: red rises to 1.4 and is held at 1, giving 255, while green falls
                    // from 0.5 to 0.3, giving about 103 before strength is applied.
                    const double boosted = m + (rgb[c] / l - m) * kSaturationBoost;
                    const double level = boosted < 0 ? kFloorLevel : (std::min(boosted, 1.0) * 0.85 + 0.15) * 255;
                    px[c] = static_cast<std::uint8_t>(level * strength);
                }
                px[3] = static_cast<std::uint8_t>(255 * strength);
            }
        }
    });
}

}  // namespace oxle::app::scopes
