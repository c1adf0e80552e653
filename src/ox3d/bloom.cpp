#include "ox3d/bloom.h"

#include "base/check.h"
#include "base/parallel.h"
#include "ox3d/display_transform.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

namespace ox3d {

namespace {

constexpr float kPerPictureLine = 0.0009259259f;  // 1 / 1080: radii are given for a picture 1080 high
constexpr float kMinScaledRadius = 2;
constexpr float kMaxScaledRadius = 1e30f;
constexpr int kMaxLevels = 12;
constexpr float kMinLastWeight = 0.05f;
// Tap weights of the 4 x 4 down-sampling tent along one axis.
constexpr float kDownTaps[4] = {0.125f, 0.375f, 0.375f, 0.125f};
// Tap weights of the 3 x 3 up-sampling tent along one axis.
constexpr float kUpTaps[3] = {0.25f, 0.5f, 0.25f};
// A source pixel belongs to a group when its tag is within this of the
// group number plus 1.
constexpr float kTagReach = 0.5f;

constexpr float kDitherStep = 0.003921569f;  // 1 / 255
constexpr uint32_t kDitherRowSeed = 9277;
constexpr uint32_t kDitherColumnSeed = 1973;
constexpr uint32_t kDitherSecondSeed = 26699;
constexpr uint32_t kDitherMix = 1274126177;
// -2^-24, one unit in the last place larger in magnitude: the sum of the two
// 24-bit hashes times this is minus a value in [0, 2).
const float kDitherScale = std::bit_cast<float>(0xB3800001u);

// Runs row(y) for y = 0 .. rows - 1 on the pool, one job a row.
template <class F>
void forRows(int rows, const F& row) {
    const auto job = [&row](oxle::base::IndexRange range) {
        for (int64_t y = range.begin; y < range.end; ++y) row(static_cast<int>(y));
    };
    oxle::base::parallelFor({0, rows}, 1, job);
}

size_t pixelIndex(int x, int y, int width) {
    return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
}

// One axis of a bilinear read: the two neighbours and the fraction between
// them, the position held to the level.
struct Tap {
    int near = 0;
    int far = 0;
    float f = 0;
};

Tap tapAt(float u, int size) {
    u = std::clamp(u, 0.0f, static_cast<float>(size - 1));
    Tap t;
    t.near = static_cast<int>(u);
    t.far = std::min(t.near + 1, size - 1);
    t.f = u - static_cast<float>(t.near);
    return t;
}

// The three taps of the up-sampling tent along one axis for pixel i of the
// finer level: its own position in the coarser level and one pixel to each
// side.
void upTaps(int i, int size, Tap taps[3]) {
    const float u = static_cast<float>(i) * 0.5f - 0.25f;
    for (int k = 0; k < 3; ++k) taps[k] = tapAt(u + static_cast<float>(k - 1), size);
}

// The 3 x 3 tent of bilinear reads of level (width pixels a row, three
// floats a pixel) at the given row and column taps.
vec3 upSample(const float* level, int width, const Tap rows[3], const Tap cols[3]) {
    vec3 sum;
    for (int j = 0; j < 3; ++j) {
        const float* r0 = level + 3 * pixelIndex(0, rows[j].near, width);
        const float* r1 = level + 3 * pixelIndex(0, rows[j].far, width);
        const float fy = rows[j].f;
        for (int i = 0; i < 3; ++i) {
            const int x0 = 3 * cols[i].near, x1 = 3 * cols[i].far;
            const float fx = cols[i].f;
            const float w = kUpTaps[j] * kUpTaps[i];
            float v[3];
            for (int c = 0; c < 3; ++c) {
                const float top = r0[x0 + c] + (r0[x1 + c] - r0[x0 + c]) * fx;
                const float bottom = r1[x0 + c] + (r1[x1 + c] - r1[x0 + c]) * fx;
                v[c] = top + (bottom - top) * fy;
            }
            sum = sum + vec3{v[0], v[1], v[2]} * w;
        }
    }
    return sum;
}

// Row y of a level made from a picture of width x height: each level pixel
// a 4 x 4 tent over the picture pixels 2x - 1 .. 2x + 2 (held to the
// picture), read(x, y, rgb) giving a pixel and whether it counts.
template <class Read>
void tentRow(int width, int height, const Read& read, std::vector<float>& level, int levelWidth, int y) {
    for (int x = 0; x < levelWidth; ++x) {
        vec3 sum;
        for (int j = 0; j < 4; ++j) {
            const int sy = std::clamp(2 * y + j - 1, 0, height - 1);
            for (int i = 0; i < 4; ++i) {
                const int sx = std::clamp(2 * x + i - 1, 0, width - 1);
                vec3 rgb;
                if (read(sx, sy, rgb)) sum = sum + rgb * (kDownTaps[j] * kDownTaps[i]);
            }
        }
        float* out = level.data() + 3 * pixelIndex(x, y, levelWidth);
        out[0] = sum.x;
        out[1] = sum.y;
        out[2] = sum.z;
    }
}

// Row y of an upward level, in place over its downward level: own value
// plus weight times the coarser upward level brought up.
void upRow(std::vector<float>& level, int width, std::span<const float> coarser, int coarserWidth, int coarserHeight,
           float weight, int y) {
    Tap rows[3], cols[3];
    upTaps(y, coarserHeight, rows);
    for (int x = 0; x < width; ++x) {
        upTaps(x, coarserWidth, cols);
        const vec3 up = upSample(coarser.data(), coarserWidth, rows, cols);
        float* p = level.data() + 3 * pixelIndex(x, y, width);
        p[0] += weight * up.x;
        p[1] += weight * up.y;
        p[2] += weight * up.z;
    }
}

// Row y of the group's glow at full size, screened into the glow of the
// groups before it (taken as it is for the first group).
void glowRow(std::span<const float> level0, int levelWidth, int levelHeight, float gain, bool first,
             std::vector<float>& glow, int width, int y) {
    Tap rows[3], cols[3];
    upTaps(y, levelHeight, rows);
    for (int x = 0; x < width; ++x) {
        upTaps(x, levelWidth, cols);
        const vec3 up = upSample(level0.data(), levelWidth, rows, cols);
        const float b[3] = {std::min(1.0f, up.x * gain), std::min(1.0f, up.y * gain), std::min(1.0f, up.z * gain)};
        float* a = glow.data() + 3 * pixelIndex(x, y, width);
        for (int c = 0; c < 3; ++c) a[c] = first ? b[c] : 1 - (1 - a[c]) * (1 - b[c]);
    }
}

// Row y of the picture with the glow screened over it.
void screenRow(float* picture, std::span<const float> glow, int width, int y) {
    for (int x = 0; x < width; ++x) {
        float* o = picture + 4 * pixelIndex(x, y, width);
        const float* b = glow.data() + 3 * pixelIndex(x, y, width);
        for (int c = 0; c < 3; ++c) o[c] = 1 - (1 - o[c]) * (1 - b[c]);
        o[3] = std::clamp(o[3] + (1 - o[3]) * std::max({b[0], b[1], b[2]}), 0.0f, 1.0f);
    }
}

uint32_t ditherHash(uint32_t v) {
    const uint32_t w = (v ^ (v >> 13)) * kDitherMix;
    return (w >> 16) ^ (w & 0xFFFFFFu);
}

void ditherRow(float* pixels, int width, float a, int y) {
    for (int x = 0; x < width; ++x) {
        float* p = pixels + 4 * pixelIndex(x, y, width);
        const float alpha = p[3];
        if (!(alpha > 0)) continue;
        const uint32_t i = kDitherRowSeed * static_cast<uint32_t>(y) + kDitherColumnSeed * static_cast<uint32_t>(x);
        const uint32_t j = i + kDitherSecondSeed;
        const uint32_t s = ditherHash(i) + ditherHash(j);
        const float n = static_cast<float>(s) * kDitherScale;
        const float d = -((n * alpha + alpha) * a);
        for (int c = 0; c < 3; ++c) p[c] = std::clamp(p[c] + d, 0.0f, alpha);
    }
}

void backgroundRow(float* pixels, int width, int height, const RenderOptions& o, int y) {
    const int64_t bw = o.backgroundWidth, bh = o.backgroundHeight;
    const int64_t by = std::min<int64_t>(bh - 1, int64_t{y} * bh / height);
    for (int x = 0; x < width; ++x) {
        const int64_t bx = std::min<int64_t>(bw - 1, int64_t{x} * bw / width);
        const float* q = o.background + 4 * static_cast<size_t>(by * bw + bx);
        float* p = pixels + 4 * pixelIndex(x, y, width);
        const float keep = 1 - p[3];
        p[0] += q[0] * keep;
        p[1] += q[1] * keep;
        p[2] += q[2] * keep;
        p[3] = std::min(1.0f, q[3] * keep + p[3]);
    }
}

}  // namespace

BloomPlan bloomPlan(int width, int height, float radius) {
    float scaled = radius * static_cast<float>(height) * kPerPictureLine;
    scaled = std::isnan(scaled) ? kMinScaledRadius : std::clamp(scaled, kMinScaledRadius, kMaxScaledRadius);
    const float e = std::log2(scaled);
    const int wanted = std::max(static_cast<int>(std::ceil(e)), 1);  // levels the radius asks for
    const int n = std::min(wanted, kMaxLevels);

    BloomPlan plan;
    if (width >= 3 && height >= 3) {
        int lw = (width + 1) / 2, lh = (height + 1) / 2;
        for (;;) {
            plan.widths.push_back(lw);
            plan.heights.push_back(lh);
            if (static_cast<int>(plan.widths.size()) == n || lw < 3 || lh < 3) break;
            lw = (lw + 1) / 2;
            lh = (lh + 1) / 2;
        }
    }
    if (plan.widths.empty()) {
        plan.widths.push_back(width < 3 ? 1 : (width + 1) / 2);
        plan.heights.push_back(height < 3 ? 1 : (height + 1) / 2);
    }
    const int levels = static_cast<int>(plan.widths.size());
    plan.levels = levels;
    plan.lastWeight =
        levels == 1 || levels < wanted ? 1 : std::clamp(e - static_cast<float>(levels - 1), kMinLastWeight, 1.0f);
    plan.totalWeight = levels == 1 ? 1 : static_cast<float>(levels - 1) + plan.lastWeight;
    return plan;
}

BloomLevels bloomLevels(int width, int height, float radius) {
    BloomPlan plan = bloomPlan(width, height, radius);
    return {std::move(plan.widths), std::move(plan.heights), plan.lastWeight, plan.totalWeight};
}

vec3 bloomUp(std::span<const float> level, int width, int height, int x, int y) {
    OXLE_CHECK(width > 0 && height > 0 && level.size() >= 3 * pixelIndex(0, height, width), "bloom level too small");
    Tap rows[3], cols[3];
    upTaps(y, height, rows);
    upTaps(x, width, cols);
    return upSample(level.data(), width, rows, cols);
}

void bloomCPU(float* picture, const float* source, int width, int height, std::span<const float> radii,
              std::span<const float> strengths, const RenderSettings* display) {
    if (picture == nullptr || source == nullptr || width <= 1 || height <= 1 || radii.empty()) return;
    const size_t pixels = pixelIndex(0, height, width);

    // A linear source is display-transformed once here rather than at every
    // tap of the level-0 tent; the group tags are kept.
    std::vector<float> encoded;
    if (display != nullptr) {
        encoded.assign(source, source + 4 * pixels);
        forRows(height, [&](int y) {
            for (int x = 0; x < width; ++x) {
                float* p = encoded.data() + 4 * pixelIndex(x, y, width);
                const vec3 c = displayTransform({p[0], p[1], p[2]}, *display);
                p[0] = c.x;
                p[1] = c.y;
                p[2] = c.z;
            }
        });
        source = encoded.data();
    }

    std::vector<float> glow(3 * pixels, 0.0f);
    std::vector<std::vector<float>> levels;
    for (size_t g = 0; g < radii.size(); ++g) {
        const BloomPlan plan = bloomPlan(width, height, radii[g]);
        const int count = plan.levels;
        levels.resize(static_cast<size_t>(count));
        for (int k = 0; k < count; ++k) levels[k].resize(3 * pixelIndex(0, plan.heights[k], plan.widths[k]));

        const float tag = static_cast<float>(g + 1);
        // Level 0 counts only the source pixels of this group.
        const auto fromSource = [&](int x, int y, vec3& rgb) {
            const float* p = source + 4 * pixelIndex(x, y, width);
            rgb = {p[0], p[1], p[2]};
            return std::fabs(p[3] - tag) < kTagReach;
        };
        forRows(plan.heights[0], [&](int y) { tentRow(width, height, fromSource, levels[0], plan.widths[0], y); });
        for (int k = 1; k < count; ++k) {
            const std::vector<float>& finer = levels[k - 1];
            const int finerWidth = plan.widths[k - 1];
            const auto fromLevel = [&](int x, int y, vec3& rgb) {
                const float* p = finer.data() + 3 * pixelIndex(x, y, finerWidth);
                rgb = {p[0], p[1], p[2]};
                return true;
            };
            forRows(plan.heights[k],
                    [&](int y) { tentRow(finerWidth, plan.heights[k - 1], fromLevel, levels[k], plan.widths[k], y); });
        }
        // Each upward level replaces its downward one: a pixel reads only its
        // own downward value and the finished coarser level.
        for (int k = count - 2; k >= 0; --k) {
            const float weight = k + 1 == count - 1 ? plan.lastWeight : 1.0f;
            forRows(plan.heights[k], [&](int y) {
                upRow(levels[k], plan.widths[k], levels[k + 1], plan.widths[k + 1], plan.heights[k + 1], weight, y);
            });
        }
        const float strength = g < strengths.size() ? strengths[g] : 1.0f;
        const float gain = strength / plan.totalWeight;
        forRows(height,
                [&](int y) { glowRow(levels[0], plan.widths[0], plan.heights[0], gain, g == 0, glow, width, y); });
    }
    forRows(height, [&](int y) { screenRow(picture, glow, width, y); });
}

void bloomPicture(float* picture, const float* source, int width, int height, std::span<const float> radii,
                  std::span<const float> strengths) {
    bloomCPU(picture, source, width, height, radii, strengths);
}

void applyDither(float* pixels, int width, int height, float amount) {
    if (pixels == nullptr || !(amount > 0) || width <= 0 || height <= 0) return;
    const float a = amount * kDitherStep;
    forRows(height, [&](int y) { ditherRow(pixels, width, a, y); });
}

void compositeBackground(float* pixels, int width, int height, const RenderOptions& options) {
    if (pixels == nullptr || options.background == nullptr || options.backgroundWidth <= 0 ||
        options.backgroundHeight <= 0 || width <= 0 || height <= 0)
        return;
    forRows(height, [&](int y) { backgroundRow(pixels, width, height, options, y); });
}

}  // namespace ox3d
