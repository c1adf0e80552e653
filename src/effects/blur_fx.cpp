/*
 * Blurs a layer in one of four ways: Gaussian, repeated box, along a straight line, or around a
 * centre. Blur::encode reads the parameters in layer units, scales them to texels and records
 * compute passes; Gaussian and box work one axis at a time, while the line and spin blurs average
 * taps along a path, long paths in two stages. With a blur map, Gaussian and box render four
 * strengths that are then mixed per texel, and the path blurs scale their reach per texel instead.
 * Each pass has a WGSL source and a C++ kernel registered under the same label, with the same
 * bindings and parameter records. Intermediate textures come from a pool with fixed slot numbers,
 * so passes that need a texture at the same time must use different slots.
 */
#include "effects/blur_fx.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

#include "effects/prelude.h"
#include "effects/texel_view.h"
#include "effects/toolkit.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

// Process-wide switches shared by all Blur objects. They are read while an effect is being
// encoded, so a change affects later encodes and not passes already recorded.
std::atomic<bool> gStepped{true};
std::atomic<bool> gSplit{true};

constexpr const char* kGaussianLabel = "blur-gaussian";
constexpr const char* kFillLabel = "blur-fill";
constexpr const char* kBoxLabel = "blur-box";
constexpr const char* kLineLabel = "blur-line";
constexpr const char* kSplitLabel = "blur-line-split";
constexpr const char* kMapMixLabel = "blur-map-mix";

// Rotates x and y by b radians. As rows grow downwards, a positive angle turns clockwise on
// screen: (1, 0) turned by 90 degrees becomes (0, 1), which points down.
inline Float4 rotate(Float4 v, float b) {
    const float c = std::cos(b), s = std::sin(b);
    return {v.x * c - v.y * s, v.x * s + v.y * c, 0, 0};
}

// Weighting the display colour by its alpha keeps the colour of transparent taps out of an
// average.
inline Float4 displayPremul(Float4 tap) {
    const Float4 d = toDisplay(tap);
    return {d.x * d.w, d.y * d.w, d.z * d.w, d.w};
}

// Straight display colour of a sum of premultiplied display taps, back to
// linear premultiplied, with the alpha a.
inline Float4 fromDisplaySum(Float4 sum, float a) {
    // The weights of the taps cancel in the quotient, so the sum need not be normalised first; the
    // alpha does need it, and callers pass it as a. A sum with next to no alpha has no usable
    // colour and gives black instead of a division by zero.
    const Float4 straight = sum.w > 1e-6f ? Float4{sum.x / sum.w, sum.y / sum.w, sum.z / sum.w, a} : Float4{0, 0, 0, a};
    return fromDisplay(straight);
}

// ------------------------------------------------------------ Gaussian

constexpr const char* kGaussianSource =
    R"(struct Params { radius: i32, repeatEdges: i32, readTurned: i32, writeTurned: i32,
  step: i32, origin: i32, cols: i32, pad: i32 };
@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var dst: texture_storage_2d<rgba32float, write>;
@group(0) @binding(2) var<uniform> P: Params;
@group(0) @binding(3) var<storage, read> W: array<f32>;
var<workgroup> tile: array<vec4f, 256>;
fn readPass(x: i32, row: i32, size: vec2i) -> vec4f {
  var q = x;
  if (q < 0 || q >= size.x) {
    if (P.repeatEdges == 0) { return vec4f(0.0); }
    q = clamp(q, 0, size.x - 1);
  }
  if (P.readTurned == 1) { return textureLoad(src, vec2i(row, q), 0); }
  return textureLoad(src, vec2i(q, row), 0);
}
@compute @workgroup_size(256, 1)
fn main(@builtin(workgroup_id) g: vec3u, @builtin(local_invocation_index) i: u32) {
  var size = vec2i(textureDimensions(src));
  if (P.readTurned == 1) { size = size.yx; }
  let row = i32(g.y);
  let o = 256 * i32(g.x) + i32(i);
  let R = P.radius;
  var sum = vec4f(0.0);
  if (R == 0) {
    sum = readPass(o * P.step + P.origin, row, size);
  } else {
    let start = 256 * i32(g.x) * P.step + P.origin - R;
    let stretches = (255 * P.step + 1 + 2 * R + 255) / 256;
    let first = i32(i) * P.step;
    for (var s = 0; s < stretches; s++) {
      tile[i] = readPass(start + 256 * s + i32(i), row, size);
      workgroupBarrier();
      for (var k = max(first, 256 * s); k <= min(first + 2 * R, 256 * s + 255); k++) {
        sum += tile[k - 256 * s] * W[k - first];
      }
      workgroupBarrier();
    }
  }
  if (o >= P.cols) { return; }
  if (P.writeTurned == 1) { textureStore(dst, vec2i(row, o), sum); } else { textureStore(dst, vec2i(o, row), sum); }
}
)";

// Must equal the workgroup size in the Gaussian shader and in its registration, because rowPass
// divides the output columns by it to get the number of workgroups.
constexpr int kRowGroup = 256;
// Texels of a row's window held at once (the shader reads 256 at a time; a
// longer stretch only means fewer seams, the taps are added in the same
// order).
constexpr std::int64_t kStretch = 1024;
// Rows of a pass worked out before they are stored. Written turned, the rows
// of a tile land side by side, so the stores fill whole cache lines instead
// of one texel of a line far from the last.
constexpr std::int64_t kRowTile = 8;
// Invocations summed side by side where their taps overlap.
constexpr std::size_t kSideBySide = 8;

// Four lanes in one register: the same products and sums, lane by lane, as
// Float4's operators give.
using Lanes = float __attribute__((vector_size(16)));
inline Lanes lanes(Float4 v) { return Lanes{v.x, v.y, v.z, v.w}; }

// Adds taps from .. to of neighbouring invocations (one for each K) to their
// sums: tap j of invocation k is window[k x step + j] times weight j, each
// sum taking its taps in the order of j.
template <std::size_t... K>
inline void addTapsSideBySide(const Lanes* window, std::int64_t step, const float* weights, std::int64_t from,
                              std::int64_t to, Lanes* sums, std::index_sequence<K...>) {
    // The sums are kept in locals during the loop and written back at the end. The caller must
    // pick from .. to so that K x step + j lies inside the loaded window for each K; a range with
    // from above to adds nothing.
    Lanes acc[] = {sums[K]...};
    const Lanes* t[] = {(window + static_cast<std::int64_t>(K) * step)...};
    for (std::int64_t j = from; j <= to; ++j) {
        const float w = weights[j];
        ((acc[K] = acc[K] + t[K][j] * w), ...);
    }
    ((sums[K] = acc[K]), ...);
}

// One row of a Gaussian pass: its texels lie `stride` bytes apart (along a
// row of the texture, or down a column when the pass reads turned), and a
// read outside it is the clamped edge texel or 0.
struct PassLine {
    const std::byte* first;
    std::size_t stride;
    std::int64_t length;
    bool repeat;

    Float4 texel(std::int64_t x) const {
        // Texels are addressed by byte offset, as the stride can be the row pitch of a texture.
        // The index must lie inside 0 .. length - 1; tap does that check.
        Float4 v;
        std::memcpy(&v, first + static_cast<std::size_t>(x) * stride, sizeof v);
        return v;
    }
    Float4 tap(std::int64_t x) const {
        if (x >= 0 && x < length) return texel(x);
        return repeat ? texel(std::clamp<std::int64_t>(x, 0, length - 1)) : Float4{};
    }
    // Taps from .. from + count - 1 into tile.
    void load(std::int64_t from, std::int64_t count, Lanes* tile) const {
        // Splits the taps into three runs: before the line, inside it and after it. For a line of
        // 100 texels, from = -6 and count = 20 give 6 edge taps and 14 real ones; from = 90 gives
        // 10 real ones and 10 edge taps. The second clamp starts at inside0, so the middle run is
        // never negative when the window misses the line.
        const std::int64_t inside0 = std::clamp<std::int64_t>(-from, 0, count);
        const std::int64_t inside1 = std::clamp<std::int64_t>(length - from, inside0, count);
        const Lanes before = lanes(tap(-1)), after = lanes(tap(length));
        for (std::int64_t i = 0; i < inside0; ++i) tile[i] = before;
        const std::byte* p = first + static_cast<std::size_t>(from + inside0) * stride;
        for (std::int64_t i = inside0; i < inside1; ++i, p += stride) std::memcpy(tile + i, p, sizeof(Lanes));
        for (std::int64_t i = inside1; i < count; ++i) tile[i] = after;
    }
};

// The sums of the first `active` invocations of workgroup g along one row of
// a Gaussian pass.
void gaussianRow(const GaussianParams& P, const float* weights, std::int64_t g, std::int64_t active,
                 const PassLine& line, Lanes* sum) {
    const std::int64_t step = P.step, R = P.radius;
    // Without a kernel the pass still has to honour step and origin, so it takes the one texel at
    // each output's centre.
    if (R == 0 || weights == nullptr) {
        for (std::int64_t i = 0; i < active; ++i) sum[i] = lanes(line.tap((kRowGroup * g + i) * step + P.origin));
        return;
    }
    for (std::int64_t i = 0; i < active; ++i) sum[i] = Lanes{};
    Lanes tile[kStretch];
    // Where tap 0 of the group's first invocation falls, R texels before its centre. For group 0
    // with step 2, origin -2 and R = 24 that is -26.
    const std::int64_t start = kRowGroup * g * step + P.origin - R;
    // Invocations whose output lies beyond the row write nothing, so they are
    // not run, nor is the part of the window only they would read.
    const std::int64_t needed = (active - 1) * step + 1 + 2 * R;
    // For 256 invocations, step 32 and R = 384 the window is 255 x 32 + 1 + 768 = 8929 texels, so
    // it is walked in nine stretches. A sum carries over from one stretch to the next, which is
    // why sum is cleared once before the loop.
    for (std::int64_t base = 0; base < needed; base += kStretch) {
        const std::int64_t loads = std::min(kStretch, needed - base);
        line.load(start + base, loads, tile);
        // Tap j of invocation i is tile[i x step + j - base] times weight j, for
        // j in the part of 0..2R that this stretch holds. Neighbouring
        // invocations share the middle of their ranges, where their sums run
        // side by side.
        const auto lowTap = [&](std::int64_t i) { return std::max<std::int64_t>(0, base - i * step); };
        // The lower of the kernel's last tap and the last texel loaded. With step 32, R = 384 and
        // base 0, invocation 8 reaches min(768, 1023 - 256) = 767 and gets its tap 768 from the
        // next stretch.
        const auto highTap = [&](std::int64_t i) { return std::min<std::int64_t>(2 * R, base + loads - 1 - i * step); };
        const auto addTaps = [&](std::int64_t i, std::int64_t from, std::int64_t to) {
            addTapsSideBySide(tile + (i * step - base), step, weights, from, to, sum + i, std::index_sequence<0>{});
        };
        constexpr auto n = static_cast<std::int64_t>(kSideBySide);
        std::int64_t i = 0;
        for (; i + n <= active; i += n) {
            // The first invocation starts last and the last ends first.
            const std::int64_t shared0 = lowTap(i), shared1 = highTap(i + n - 1);
            // Near a seam the eight invocations may have no tap index in common in this stretch;
            // they are then summed one at a time, and those whose range is empty add nothing.
            if (shared0 > shared1) {
                for (std::int64_t q = i; q < i + n; ++q) addTaps(q, lowTap(q), highTap(q));
                continue;
            }
            // Leading taps, shared taps and trailing taps are added in that order, so each sum
            // still takes its taps by rising j. Rounding depends on that order, and changing it
            // would make the result depend on how the invocations were grouped.
            for (std::int64_t q = i; q < i + n; ++q) addTaps(q, lowTap(q), shared0 - 1);
            addTapsSideBySide(tile + (i * step - base), step, weights, shared0, shared1, sum + i,
                              std::make_index_sequence<kSideBySide>{});
            for (std::int64_t q = i; q < i + n; ++q) addTaps(q, shared1 + 1, highTap(q));
        }
        // Fewer than eight invocations are left, as at the end of a row whose length is not a
        // multiple of eight.
        for (; i < active; ++i) addTaps(i, lowTap(i), highTap(i));
    }
}

// Workgroups first .. last - 1 of a Gaussian pass, a tile of rows at a time.
void runGaussianRange(const gpu::Workgroup& wg, std::int64_t first, std::int64_t last) {
    const gpu::Texture& src = wg.texture(0);
    const gpu::Texture& dst = wg.texture(1);
    const GaussianParams& P = *wg.buffer<const GaussianParams>(2);
    const float* weights = wg.buffer<const float>(3);
    const TexelView in(src), out(dst);
    // A turned pass treats the columns of the source as its lines, so the line length is the
    // texture's height.
    const bool turned = P.readTurned == 1;
    const std::int64_t passW = turned ? in.h : in.w;
    const std::int64_t groups = wg.count.x;
    // Rows whose workgroup g is one of first .. last - 1.
    const auto rowsFrom = [&](std::int64_t index, std::int64_t g) {
        // Workgroups are numbered row by row, so workgroup g of a row has index row x groups + g.
        // This counts the rows for which that index is below the given one: with 3 groups, index 7
        // and g = 1 the rows 0 and 1 (indices 1 and 4) qualify, and the formula gives (7 - 1 + 2)
        // / 3 = 2.
        return index <= g ? 0 : (index - g + groups - 1) / groups;
    };
    Lanes sums[kRowTile][kRowGroup];
    // Goes down one column of workgroups at a time, so that neighbouring rows with the same g
    // follow each other and can share a tile, although their indices are not consecutive.
    for (std::int64_t g = 0; g < groups; ++g) {
        // Invocations of this group that have an output column: 300 columns give 256 for group 0
        // and 44 for group 1.
        const std::int64_t active = std::clamp<std::int64_t>(std::int64_t{P.cols} - kRowGroup * g, 0, kRowGroup);
        const std::int64_t o0 = kRowGroup * g;
        const std::int64_t rowsEnd = rowsFrom(last, g);
        for (std::int64_t r0 = rowsFrom(first, g); r0 < rowsEnd && active > 0;) {
            // Ends at the next multiple of kRowTile. A range that starts in the middle of a tile,
            // say at row 5, does rows 5 to 7 first and is aligned from then on.
            const std::int64_t r1 = std::min(rowsEnd, (r0 / kRowTile + 1) * kRowTile);
            for (std::int64_t row = r0; row < r1; ++row) {
                // A turned line starts at column `row` of the top row and moves down by the row
                // pitch; an upright line starts at the left end of its row and moves texel by
                // texel.
                const PassLine line{turned ? in.base + static_cast<std::size_t>(row) * sizeof(Float4)
                                           : in.base + static_cast<std::size_t>(row) * in.pitch,
                                    turned ? in.pitch : sizeof(Float4), passW, P.repeatEdges != 0};
                gaussianRow(P, weights, g, active, line, sums[row - r0]);
            }
            const auto texel = [&](std::int64_t row, std::int64_t i) {
                const Lanes& s = sums[row - r0][i];
                return Float4{s[0], s[1], s[2], s[3]};
            };
            // Written turned, row and output column change places: the line index becomes x and
            // the output index becomes y. Both are limited to the size of the target, as the last
            // groups can reach past it.
            if (P.writeTurned == 1) {
                const std::int64_t rows = std::min(r1, out.w) - r0;
                for (std::int64_t i = 0; i < active && o0 + i < out.h; ++i) {
                    Float4* line = out.row(o0 + i) + r0;
                    for (std::int64_t k = 0; k < rows; ++k) line[k] = texel(r0 + k, i);
                }
            } else {
                for (std::int64_t row = r0; row < std::min(r1, out.h); ++row) {
                    Float4* line = out.row(row) + o0;
                    for (std::int64_t i = 0; i < active && o0 + i < out.w; ++i) line[i] = texel(row, i);
                }
            }
            r0 = r1;
        }
    }
}

void runGaussian(const gpu::Workgroup& wg) {
    // The position of this workgroup in dispatch order, with x fastest. A single group is a range
    // of length one, so both entry points share one implementation.
    const std::int64_t index = (std::int64_t{wg.id.z} * wg.count.y + wg.id.y) * wg.count.x + wg.id.x;
    runGaussianRange(wg, index, index + 1);
}

// Enlarges a coarse grid of Gaussian samples back to full size. On an axis with step 1, or at a
// texel that falls exactly on a sample, one sample is read instead of four. The kernel runFill
// forms the same weighted sum.
constexpr const char* kFillSource = R"(struct Params { stepX: i32, stepY: i32, marginX: i32, marginY: i32 };
@group(0) @binding(0) var samples: texture_2d<f32>;
@group(0) @binding(1) var dst: texture_storage_2d<rgba32float, write>;
@group(0) @binding(2) var<uniform> P: Params;
fn cubic(t: f32) -> vec4f {
  return vec4f(-t * (t - 1.0) * (t - 2.0) / 6.0, (t + 1.0) * (t - 1.0) * (t - 2.0) / 2.0,
               -(t + 1.0) * t * (t - 2.0) / 2.0, (t + 1.0) * t * (t - 1.0) / 6.0);
}
@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) id: vec3u) {
  let size = vec2i(textureDimensions(dst));
  let p = vec2i(id.xy);
  if (p.x >= size.x || p.y >= size.y) { return; }
  let step = vec2i(P.stepX, P.stepY);
  let cell = p / step;
  let base = cell + vec2i(P.marginX, P.marginY);
  let t = vec2f(p - cell * step) / vec2f(step);
  let last = vec2i(textureDimensions(samples)) - 1;
  let cubicX = step.x > 1 && t.x > 0.0;
  let cubicY = step.y > 1 && t.y > 0.0;
  let wx = cubic(t.x);
  let wy = cubic(t.y);
  var sum = vec4f(0.0);
  for (var j = select(0, -1, cubicY); j <= select(0, 2, cubicY); j++) {
    let ky = select(1.0, wy[j + 1], cubicY);
    for (var i = select(0, -1, cubicX); i <= select(0, 2, cubicX); i++) {
      let kx = select(1.0, wx[i + 1], cubicX);
      sum += textureLoad(samples, clamp(base + vec2i(i, j), vec2i(0), last), 0) * (kx * ky);
    }
  }
  textureStore(dst, p, sum);
}
)";

// The four cubic weights through the samples at -1, 0, 1, 2 for t in 0..1.
inline void cubicWeights(float t, float w[4]) {
    // Lagrange weights, which add up to 1 and pass through the samples: t = 0 gives 0, 1, 0, 0 and
    // t = 0.5 gives -0.0625, 0.5625, 0.5625, -0.0625. The outer weights are negative between
    // samples, so a result can slightly overshoot its neighbours.
    w[0] = -t * (t - 1) * (t - 2) / 6;
    w[1] = (t + 1) * (t - 1) * (t - 2) / 2;
    w[2] = -(t + 1) * t * (t - 2) / 2;
    w[3] = (t + 1) * t * (t - 1) / 6;
}

// Where one axis of a fill reads its samples: the clamped indices of the
// samples at -1 .. 2 around the texel and their weights, cubic or not.
struct FillAxis {
    // With cubic false the weights select the sample at[1] alone, and runFill then skips the other
    // three.
    bool cubic = false;
    float w[4] = {0, 1, 0, 0};
    std::int64_t at[4] = {};
};

// For p = 13, step 4 and margin 1 the cell is 3 and t is 0.25, and the indices are 3 to 6. Sample
// 4 stands for texel 12 and sample 5 for texel 16, because the margin places one sample before
// texel 0.
FillAxis fillAxis(std::int64_t p, std::int64_t step, std::int64_t margin, std::int64_t samples) {
    FillAxis a;
    const std::int64_t cell = p / step;
    const float t = static_cast<float>(p - cell * step) / static_cast<float>(step);
    a.cubic = step > 1 && t > 0;
    if (a.cubic) cubicWeights(t, a.w);
    for (int i = 0; i < 4; ++i) a.at[i] = std::clamp<std::int64_t>(cell + margin + i - 1, 0, samples - 1);
    return a;
}

// The fill's workgroups are kFillSide x kFillSide.
constexpr std::uint32_t kFillSide = 16;

void runFill(const gpu::Workgroup& wg) {
    const gpu::Texture& samples = wg.texture(0);
    const gpu::Texture& dst = wg.texture(1);
    const BlurFillParams& P = *wg.buffer<const BlurFillParams>(2);
    const TexelView in(samples), out(dst);
    // A step below 1 counts as 1, as fillAxis divides by it.
    const std::int64_t sx = std::max(1, P.stepX), sy = std::max(1, P.stepY);
    const std::int64_t x0 = std::int64_t{wg.id.x} * kFillSide, y0 = std::int64_t{wg.id.y} * kFillSide;
    const std::int64_t nx = std::clamp<std::int64_t>(out.w - x0, 0, kFillSide);
    const std::int64_t ny = std::clamp<std::int64_t>(out.h - y0, 0, kFillSide);
    // The weights and sample indices depend on the column and on the row
    // alone, so they are worked out once for each.
    FillAxis columns[kFillSide];
    for (std::int64_t x = 0; x < nx; ++x) columns[x] = fillAxis(x0 + x, sx, P.marginX, in.w);
    for (std::int64_t y = 0; y < ny; ++y) {
        const FillAxis ay = fillAxis(y0 + y, sy, P.marginY, in.h);
        const int j0 = ay.cubic ? 0 : 1, j1 = ay.cubic ? 3 : 1;
        const Float4* lines[4];
        // Only the rows that carry weight are looked up. Without a cubic row, j0 and j1 are both
        // 1, and the remaining pointers stay unset and must not be read.
        for (int j = j0; j <= j1; ++j) lines[j] = in.row(ay.at[j]);
        Float4* target = out.row(y0 + y) + x0;
        const auto store = [&](std::int64_t x, Lanes sum) { target[x] = {sum[0], sum[1], sum[2], sum[3]}; };
        for (std::int64_t x = 0; x < nx;) {
            // Four cubic columns side by side: four independent sums, each in the
            // order of a single texel's.
            if (x + 4 <= nx && columns[x].cubic && columns[x + 1].cubic && columns[x + 2].cubic &&
                columns[x + 3].cubic) {
                // With a step of 2 or 4, one of any four neighbouring columns falls on a sample,
                // so this branch is taken from a step of 8 upwards. The tests above also keep x +
                // 3 inside the group's columns.
                const FillAxis* c = columns + x;
                Lanes s0{}, s1{}, s2{}, s3{};
                for (int j = j0; j <= j1; ++j) {
                    const Float4* line = lines[j];
                    const float wy = ay.w[j];
                    for (int i = 0; i < 4; ++i) {
                        s0 = s0 + lanes(line[c[0].at[i]]) * (c[0].w[i] * wy);
                        s1 = s1 + lanes(line[c[1].at[i]]) * (c[1].w[i] * wy);
                        s2 = s2 + lanes(line[c[2].at[i]]) * (c[2].w[i] * wy);
                        s3 = s3 + lanes(line[c[3].at[i]]) * (c[3].w[i] * wy);
                    }
                }
                store(x, s0);
                store(x + 1, s1);
                store(x + 2, s2);
                store(x + 3, s3);
                x += 4;
                continue;
            }
            const FillAxis& ax = columns[x];
            const int i0 = ax.cubic ? 0 : 1, i1 = ax.cubic ? 3 : 1;
            Lanes sum{};
            for (int j = j0; j <= j1; ++j) {
                for (int i = i0; i <= i1; ++i) sum = sum + lanes(lines[j][ax.at[i]]) * (ax.w[i] * ay.w[j]);
            }
            store(x, sum);
            ++x;
        }
    }
}

// ------------------------------------------------------------ Fast Box

constexpr const char* kBoxSource = R"(struct Params { radius: f32, horizontal: i32, edge: i32, pad: i32 };
@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var dst: texture_storage_2d<rgba32float, write>;
@group(0) @binding(2) var<uniform> P: Params;
fn tap(line: i32, i: i32) -> vec4f {
  if (P.horizontal == 1) { return loadEdge(src, vec2i(i, line), P.edge); }
  return loadEdge(src, vec2i(line, i), P.edge);
}
@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) id: vec3u) {
  let size = vec2i(textureDimensions(src));
  let line = i32(id.x);
  let lines = select(size.x, size.y, P.horizontal == 1);
  let len = select(size.y, size.x, P.horizontal == 1);
  if (line >= lines) { return; }
  let ri = i32(floor(P.radius));
  let fr = P.radius - f32(ri);
  let norm = 1.0 / (2.0 * P.radius + 1.0);
  var inner = vec4f(0.0);
  for (var k = -ri; k <= ri; k++) { inner += tap(line, k); }
  for (var i = 0; i < len; i++) {
    let o = (inner + fr * (tap(line, i - ri - 1) + tap(line, i + ri + 1))) * norm;
    if (P.horizontal == 1) { textureStore(dst, vec2i(i, line), o); } else { textureStore(dst, vec2i(line, i), o); }
    inner += tap(line, i + ri + 1) - tap(line, i - ri);
  }
}
)";

// Lines handled by one workgroup. It has to match the 64 in the shader and in the registration,
// and fastBox divides by it to size the dispatch.
constexpr int kBoxGroup = 64;

// Runs a box average along whole lines by sliding a window: the sum for one texel is turned into
// the sum for the next by adding the tap that enters and removing the one that leaves. The cost
// per texel therefore does not grow with the radius.
void runBox(const gpu::Workgroup& wg) {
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
    // The window is 2 x ri + 1 whole taps plus one tap at either end weighted by fr. A radius of
    // 2.5 has 5 whole taps and two halves, a total weight of 6, which is what norm divides by.
    const auto ri = static_cast<std::int64_t>(std::floor(radius));
    const float fr = radius - static_cast<float>(ri);
    const float norm = 1.0f / (2.0f * radius + 1.0f);
    const bool repeat = P.edge == 1;
    // Tap i of a line; `at` maps an index inside the line to its texel.
    const auto tap = [&](std::int64_t line, std::int64_t i) -> Float4 {
        if (i < 0 || i >= len) {
            if (!repeat) return {};
            i = std::clamp<std::int64_t>(i, 0, len - 1);
        }
        return horizontal ? in.at(i, line) : in.at(line, i);
    };
    // The invocations are independent; columns run side by side so that a
    // vertical pass walks along rows.
    Float4 inner[kBoxGroup];
    // Builds the window around texel 0, which includes taps before the start of the line. The
    // loops below rely on inner holding the taps i - ri .. i + ri at the start of step i.
    for (std::int64_t l = 0; l < count; ++l) {
        Float4 s{};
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
                // The entering tap serves twice: weighted by fr it is the fractional end of this
                // window, and then it becomes a whole tap of the next. With ri = 2 the window -2
                // .. 2 becomes -1 .. 3. The output must be stored before the window moves.
                target[i] = (s + (tap(line, i - ri - 1) + ahead) * fr) * norm;
                s = s + (ahead - tap(line, i - ri));
            }
        }
        return;
    }
    // The same sliding sum with the loops exchanged: all columns of the group advance one row
    // together, and inner holds one running sum per column.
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

// ------------------------------------------------------------ Blur Map

constexpr const char* kMapMixSource = R"(struct Params { nearest: i32, pad0: i32, pad1: i32, pad2: i32 };
@group(0) @binding(0) var level0: texture_2d<f32>;
@group(0) @binding(1) var level1: texture_2d<f32>;
@group(0) @binding(2) var level2: texture_2d<f32>;
@group(0) @binding(3) var level3: texture_2d<f32>;
@group(0) @binding(4) var level4: texture_2d<f32>;
@group(0) @binding(5) var map: texture_2d<f32>;
@group(0) @binding(6) var dst: texture_storage_2d<rgba32float, write>;
@group(0) @binding(7) var<uniform> P: Params;
fn level(i: i32, p: vec2i) -> vec4f {
  switch (i) {
    case 0: { return textureLoad(level0, p, 0); }
    case 1: { return textureLoad(level1, p, 0); }
    case 2: { return textureLoad(level2, p, 0); }
    case 3: { return textureLoad(level3, p, 0); }
    default: { return textureLoad(level4, p, 0); }
  }
}
@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) id: vec3u) {
  let size = vec2i(textureDimensions(dst));
  let p = vec2i(id.xy);
  if (p.x >= size.x || p.y >= size.y) { return; }
  let m = textureLoad(map, clamp(p, vec2i(0), vec2i(textureDimensions(map)) - 1), 0);
  let t = clamp(luma709(srgbEncode(m.rgb)), 0.0, 1.0) * 4.0;
  if (P.nearest == 1) { textureStore(dst, p, level(i32(round(t)), p)); return; }
  let i = min(i32(floor(t)), 3);
  textureStore(dst, p, mix(level(i, p), level(i + 1, p), t - f32(i)));
}
)";

// Loads the texel from all five strengths and lets mapMixTexel choose. The map is read with
// clamped coordinates because its size can differ from the target's.
void runMapMix(const gpu::Workgroup& wg) {
    const TexelView level[5] = {TexelView(wg.texture(0)), TexelView(wg.texture(1)), TexelView(wg.texture(2)),
                                TexelView(wg.texture(3)), TexelView(wg.texture(4))};
    const TexelView map(wg.texture(5)), out(wg.texture(6));
    const MapMixParams& P = *wg.buffer<const MapMixParams>(7);
    storeEachTexel(wg, out, [&](std::int64_t x, std::int64_t y) {
        Float4 levels[5];
        for (int i = 0; i < 5; ++i) levels[i] = level[i].load(x, y);
        return mapMixTexel(levels, map.clamped(x, y), P.nearest == 1);
    });
}

// ------------------------------------------------------------ line blurs

constexpr const char* kLineSource = R"(struct Params { mode: i32, edge: i32, hasMap: i32, stylized: i32,
  length: f32, dirX: f32, dirY: f32, angle: f32, zoom: f32, cx: f32, cy: f32, pad: f32 };
@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var dst: texture_storage_2d<rgba32float, write>;
@group(0) @binding(2) var<uniform> P: Params;
@group(0) @binding(3) var map: texture_2d<f32>;
fn turn(v: vec2f, b: f32) -> vec2f { return vec2f(v.x * cos(b) - v.y * sin(b), v.x * sin(b) + v.y * cos(b)); }
@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) id: vec3u) {
  let size = vec2i(textureDimensions(src));
  let p = vec2i(id.xy);
  if (p.x >= size.x || p.y >= size.y) { return; }
  let c = vec2f(p) + 0.5;
  let centre = vec2f(P.cx, P.cy);
  let rel = c - centre;
  let dist = length(rel);
  var k = 1.0;
  if (P.hasMap == 1) {
    let m = textureLoad(map, clamp(p, vec2i(0), vec2i(textureDimensions(map)) - 1), 0);
    k = clamp(luma709(srgbEncode(m.rgb)), 0.0, 1.0);
  }
  let len = P.length * k;
  let a = P.angle * k;
  let z = P.zoom * k;
  var reach = len;
  if (P.mode == 1) { reach = dist * abs(a); } else if (P.mode == 2) { reach = dist * z; }
  let n = clamp(i32(ceil(reach)) + 1, 1, 512);
  if (n == 1) { textureStore(dst, p, textureLoad(src, p, 0)); return; }
  var sum = vec4f(0.0);
  var wsum = 0.0;
  for (var i = 0; i < n; i++) {
    let t = f32(i) / f32(n - 1) - 0.5;
    var q = c + vec2f(P.dirX, P.dirY) * t * len;
    if (P.mode == 1) { q = centre + turn(rel, t * a); } else if (P.mode == 2) { q = centre + rel * (1.0 + t * z); }
    let tap = sampleEdge(src, q, P.edge);
    if (P.stylized == 1) {
      let w = exp(-t * t / (2.0 * 0.22 * 0.22));
      let d = toDisplay(tap);
      sum += vec4f(d.rgb * d.a, d.a) * w;
      wsum += w;
    } else {
      sum += tap;
    }
  }
  if (P.stylized == 0) { textureStore(dst, p, sum / f32(n)); return; }
  let alpha = sum.a / wsum;
  let straight = select(vec3f(0.0), sum.rgb / sum.a, sum.a > 1e-6);
  textureStore(dst, p, fromDisplay(vec4f(straight, alpha)));
}
)";

constexpr int kMaxLineTaps = 512;

// Taps along a path reaching that far: one a texel and one more, at most
// 512; a reach that is not a number takes one tap.
inline int tapCount(float reach) {
    // The negated comparison catches values that are not numbers as well as reaches of 512 and
    // more, before the conversion to int, which is undefined for them. A reach of 10.2 gives 11 +
    // 1 = 12 taps, and a reach of 0 gives one.
    if (!(reach < float(kMaxLineTaps))) return std::isnan(reach) ? 1 : kMaxLineTaps;
    return std::clamp(static_cast<int>(std::ceil(reach)) + 1, 1, kMaxLineTaps);
}

void runLine(const gpu::Workgroup& wg) {
    const gpu::Texture& src = wg.texture(0);
    const gpu::Texture& dst = wg.texture(1);
    const LineBlurParams& P = *wg.buffer<const LineBlurParams>(2);
    const TexelView in(src), out(dst), map(wg.texture(3));
    storeEachTexel(wg, out, [&](std::int64_t x, std::int64_t y) { return lineBlurTexel(P, in, map, x, y); });
}

constexpr const char* kSplitSource = R"(struct Params { stage: i32, edge: i32, stylized: i32, mode: i32,
  length: f32, dirX: f32, dirY: f32, angle: f32, cx: f32, cy: f32, parts: f32, sigma: f32 };
@group(0) @binding(0) var src: texture_2d<f32>;
@group(0) @binding(1) var dst: texture_storage_2d<rgba32float, write>;
@group(0) @binding(2) var<uniform> P: Params;
@group(0) @binding(3) var layer: texture_2d<f32>;
fn turn(v: vec2f, b: f32) -> vec2f { return vec2f(v.x * cos(b) - v.y * sin(b), v.x * sin(b) + v.y * cos(b)); }
fn prep(tap: vec4f) -> vec4f {
  if (P.stylized == 0) { return tap; }
  let d = toDisplay(tap);
  return vec4f(d.rgb * d.a, d.a);
}
fn piece(q: vec2f) -> vec4f {
  let centre = vec2f(P.cx, P.cy);
  let rel = q - centre;
  var reach = P.length / P.parts;
  if (P.mode == 1) { reach = length(rel) * abs(P.angle) / P.parts; }
  let n = clamp(i32(ceil(reach)) + 1, 1, 512);
  if (n == 1) { return prep(sampleEdge(layer, q, P.edge)); }
  let span = 1.0 / P.parts;
  let step = span / f32(n - 1);
  var v = turn(rel, -span / 2.0 * P.angle);
  let c = cos(step * P.angle);
  let s = sin(step * P.angle);
  var sum = vec4f(0.0);
  for (var i = 0; i < n; i++) {
    if (P.mode == 1) {
      sum += prep(sampleEdge(layer, centre + v, P.edge));
      v = vec2f(v.x * c - v.y * s, v.x * s + v.y * c);
    } else {
      sum += prep(sampleEdge(layer, q + vec2f(P.dirX, P.dirY) * (f32(i) * step - span / 2.0) * P.length, P.edge));
    }
  }
  return sum / f32(n);
}
fn pieceAt(q: vec2f) -> vec4f {
  let size = vec2i(textureDimensions(src));
  let f = q - 0.5;
  let b = vec2i(floor(f));
  if (any(b < vec2i(0)) || any(b + 1 >= size)) {
    if (P.edge == 0) {
      var half = 0.5 * P.length / P.parts;
      if (P.mode == 1) { half = 0.5 * length(q - vec2f(P.cx, P.cy)) * abs(P.angle) / P.parts; }
      let out = max(max(-q.x, q.x - f32(size.x)), max(-q.y, q.y - f32(size.y)));
      if (out > half + 1.0) { return vec4f(0.0); }
    }
    return piece(q);
  }
  let a = f - floor(f);
  let top = mix(textureLoad(src, b, 0), textureLoad(src, b + vec2i(1, 0), 0), a.x);
  let bottom = mix(textureLoad(src, b + vec2i(0, 1), 0), textureLoad(src, b + vec2i(1, 1), 0), a.x);
  return mix(top, bottom, a.y);
}
@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) id: vec3u) {
  let size = vec2i(textureDimensions(dst));
  let p = vec2i(id.xy);
  if (p.x >= size.x || p.y >= size.y) { return; }
  let c = vec2f(p) + 0.5;
  if (P.stage == 0) { textureStore(dst, p, piece(c)); return; }
  let centre = vec2f(P.cx, P.cy);
  let parts = i32(P.parts);
  var v = turn(c - centre, (-0.5 + 0.5 / P.parts) * P.angle);
  let pc = cos(P.angle / P.parts);
  let ps = sin(P.angle / P.parts);
  var sum = vec4f(0.0);
  var wsum = 0.0;
  for (var j = 0; j < parts; j++) {
    let t = -0.5 + (f32(j) + 0.5) / P.parts;
    var q = c + vec2f(P.dirX, P.dirY) * t * P.length;
    if (P.mode == 1) { q = centre + v; v = vec2f(v.x * pc - v.y * ps, v.x * ps + v.y * pc); }
    var w = 1.0;
    if (P.stylized == 1) { w = exp(-t * t / (2.0 * P.sigma * P.sigma)); }
    sum += pieceAt(q) * w;
    wsum += w;
  }
  if (P.stylized == 0) { textureStore(dst, p, sum / wsum); return; }
  let straight = select(vec3f(0.0), sum.rgb / sum.a, sum.a > 1e-6);
  textureStore(dst, p, fromDisplay(vec4f(straight, sum.a / wsum)));
}
)";

// The average of the layer along 1 / parts of the path around q.
Float4 splitPiece(const SplitParams& P, const TexelView& layer, float qx, float qy) {
    const bool spin = P.mode == 1, stylized = P.stylized == 1;
    const float relX = qx - P.cx, relY = qy - P.cy;
    // Length in texels of one piece: an arc, radius times angle, when spinning, otherwise a share
    // of the straight length. A length of 100 in 10 parts gives a reach of 10 and 11 taps, one
    // texel apart.
    const float reach = spin ? std::hypot(relX, relY) * std::abs(P.angle) / P.parts : P.length / P.parts;
    const int n = tapCount(reach);
    const auto prep = [&](Float4 tap) { return stylized ? displayPremul(tap) : tap; };
    // A piece this short is a single tap. Leaving here also keeps n - 1 from being zero in the
    // division below.
    if (n == 1) return prep(layer.sampleEdge(qx, qy, P.edge));
    const float span = 1.0f / P.parts;
    const float step = span / static_cast<float>(n - 1);
    Float4 sum{};
    if (spin) {
        // Starts at the beginning of the arc, half a span before q, and then turns v by a constant
        // small rotation per tap, so that the sine and cosine are computed once instead of for
        // each tap.
        Float4 v = rotate({relX, relY, 0, 0}, -span / 2 * P.angle);
        const float c = std::cos(step * P.angle), s = std::sin(step * P.angle);
        for (int i = 0; i < n; ++i) {
            sum = sum + prep(layer.sampleEdge(P.cx + v.x, P.cy + v.y, P.edge));
            v = {v.x * c - v.y * s, v.x * s + v.y * c, 0, 0};
        }
    } else {
        for (int i = 0; i < n; ++i) {
            const float d = (static_cast<float>(i) * step - span / 2) * P.length;
            sum = sum + prep(layer.sampleEdge(qx + P.dirX * d, qy + P.dirY * d, P.edge));
        }
    }
    // Taps within a piece have equal weight even in the stylized look; the falloff is applied
    // between pieces, in splitTexel.
    return sum * (1.0f / static_cast<float>(n));
}

Float4 splitPieceAt(const SplitParams& P, const TexelView& pieces, const TexelView& layer, float qx, float qy) {
    const std::int64_t w = pieces.w, h = pieces.h;
    // Texel centres lie at half coordinates, so q = 10.5 gives fx = 10 and reads texel 10 unmixed.
    const float fx = qx - 0.5f, fy = qy - 0.5f;
    const float flx = std::floor(fx), fly = std::floor(fy);
    const auto bx = static_cast<std::int64_t>(flx), by = static_cast<std::int64_t>(fly);
    // At the border one of the four neighbours in the pieces texture does not exist, so the piece
    // is worked out from the layer itself, where sampleEdge applies the edge rule.
    if (bx < 0 || by < 0 || bx + 1 >= w || by + 1 >= h) {
        if (P.edge == EDGE_TRANSPARENT) {
            const float half = P.mode == 1 ? 0.5f * std::hypot(qx - P.cx, qy - P.cy) * std::abs(P.angle) / P.parts
                                           : 0.5f * P.length / P.parts;
            // How far q lies outside the texture, on the axis where it is farthest. If that is
            // more than half a piece plus one texel, no tap of the piece can touch the layer, and
            // the transparent result is returned without summing.
            const float out =
                std::max(std::max(-qx, qx - static_cast<float>(w)), std::max(-qy, qy - static_cast<float>(h)));
            if (out > half + 1) return {};
        }
        return splitPiece(P, layer, qx, qy);
    }
    const float ax = fx - flx, ay = fy - fly;
    const Float4 a = pieces.at(bx, by), b = pieces.at(bx + 1, by);
    const Float4 c = pieces.at(bx, by + 1), d = pieces.at(bx + 1, by + 1);
    const Float4 top = a + (b - a) * ax, bottom = c + (d - c) * ax;
    return top + (bottom - top) * ay;
}

// Stage 0 stores at each texel the average over one short piece of path centred there. Stage 1
// then covers the full path by reading those averages at the centres of its pieces. In the
// stylized look the pieces are already display colour weighted by alpha, so stage 1 adds them as
// they are and converts back once, at the end.
Float4 splitTexel(const SplitParams& P, const TexelView& pieces, const TexelView& layer, std::int64_t x,
                  std::int64_t y) {
    const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
    if (P.stage == 0) return splitPiece(P, layer, cx, cy);
    const int parts = static_cast<int>(P.parts);
    const bool spin = P.mode == 1, stylized = P.stylized == 1;
    Float4 v = rotate({cx - P.cx, cy - P.cy, 0, 0}, (-0.5f + 0.5f / P.parts) * P.angle);
    const float pc = std::cos(P.angle / P.parts), ps = std::sin(P.angle / P.parts);
    Float4 sum{};
    float wsum = 0;
    for (int j = 0; j < parts; ++j) {
        // Centres of equal pieces that join without gaps: 4 parts give t = -0.375, -0.125, 0.125
        // and 0.375, each covering a quarter of the path. The rotation of v above starts at the
        // same first centre.
        const float t = -0.5f + (static_cast<float>(j) + 0.5f) / P.parts;
        float qx = cx + P.dirX * t * P.length, qy = cy + P.dirY * t * P.length;
        if (spin) {
            qx = P.cx + v.x;
            qy = P.cy + v.y;
            v = {v.x * pc - v.y * ps, v.x * ps + v.y * pc, 0, 0};
        }
        const float w = stylized ? std::exp(-t * t / (2 * P.sigma * P.sigma)) : 1.0f;
        sum = sum + splitPieceAt(P, pieces, layer, qx, qy) * w;
        wsum += w;
    }
    // Without the stylized look the weights are all 1, so wsum equals the number of parts.
    if (!stylized) return sum * (1.0f / wsum);
    return fromDisplaySum(sum, sum.w / wsum);
}

// Texture 0 changes its role with the stage: stage 0 has the layer there, stage 1 the pieces. The
// layer is bound as texture 3 in both, for the reads that splitPieceAt cannot take from the
// pieces.
void runSplit(const gpu::Workgroup& wg) {
    const gpu::Texture& src = wg.texture(0);
    const gpu::Texture& dst = wg.texture(1);
    const SplitParams& P = *wg.buffer<const SplitParams>(2);
    const TexelView in(src), out(dst), layer(wg.texture(3));
    storeEachTexel(wg, out, [&](std::int64_t x, std::int64_t y) { return splitTexel(P, in, layer, x, y); });
}

void registerKernelsOnce() {
    // The initialiser of a local static runs once, even when several threads construct blurs at
    // the same time.
    static const bool registered = [] {
        // The Gaussian alone also registers a range function, which handles many workgroups in one
        // call. The sizes given here repeat the workgroup sizes written in the shaders.
        gpu::registerKernel({kGaussianLabel, {256, 1, 1}, runGaussian, runGaussianRange});
        gpu::registerKernel({kFillLabel, {kFillSide, kFillSide, 1}, runFill});
        gpu::registerKernel({kBoxLabel, {64, 1, 1}, runBox});
        gpu::registerKernel({kLineLabel, {16, 16, 1}, runLine});
        gpu::registerKernel({kSplitLabel, {16, 16, 1}, runSplit});
        gpu::registerKernel({kMapMixLabel, {16, 16, 1}, runMapMix});
        return true;
    }();
    (void)registered;
}

// ------------------------------------------------------------ the effect

struct BlurIds {
    // Parameter names of one blur kind. A null name means that the kind has no such parameter, and
    // it has to be tested before a lookup.
    const char* amount;
    const char* second;
    const char* repeat;
    // Key of the map texture in the InputMap that encode receives.
    const char* map;
};

BlurIds idsOf(BlurKind kind) {
    switch (kind) {
        case BlurKind::Gaussian: return {"amount", nullptr, "repeatEdgePixels", "blur.map"};
        case BlurKind::FastBox:
            return {"fastBox.amount", "fastBox.dimensions", "fastBox.repeatEdgePixels", "fastBox.map"};
        case BlurKind::Directional:
            return {"directional.length", nullptr, "directional.repeatEdgePixels", "directional.map"};
        case BlurKind::Spin: return {nullptr, nullptr, "spin.repeatEdgePixels", "spin.map"};
    }
    return {};
}

// Pool slots.
constexpr int kSlotBox = 0;
// Takes the four slots 2 to 5, one for each blurred strength.
constexpr int kSlotLevel = 2;
constexpr int kSlotTurned = 6;
constexpr int kSlotPieces = 7;
// This and the next slot advance by 2 x a, with a from 0 to 7, so together they fill 8 to 23: even
// numbers for turned textures, odd ones for samples. New slots have to stay clear of that range
// and of 30 to 33.
constexpr int kSlotSteppedTurned = 8;
constexpr int kSlotSteppedSamples = 9;
constexpr int kSlotSeparateX = 30;

// Below this sigma, in texels, an axis is treated as not blurred. It corresponds to a radius of
// 0.15.
constexpr double kNegligibleSigma = 0.05;
// Blurs reach at most this many texels (the largest texture side); larger
// amounts, infinities included, count as this.
constexpr double kMaxBlurTexels = 16384;

// An amount param: at least 0, and 0 when it is not a number.
double blurAmount(double v) { return v > 0 ? std::min(v, kMaxBlurTexels) : 0.0; }
// Also sizes the list of passes in fastBox, at two passes per iteration.
constexpr int kMaxBoxIterations = 5;

// What the two line-blur records share.
struct LinePath {
    // Length and centre are in texels of the texture, and both angles are in radians.
    bool spin, repeat, stylized;
    double length, theta, angle, cx, cy;
};

// Fills the fields that LineBlurParams and SplitParams have in common; the caller sets those that
// belong to one record alone. A theta of 0 gives the direction (0, -1), up, and 90 degrees gives
// (1, 0), right.
template <class Record>
void setPath(Record& r, const LinePath& p) {
    r.mode = p.spin ? 1 : 0;
    r.edge = p.repeat ? 1 : 0;
    r.stylized = p.stylized ? 1 : 0;
    r.length = static_cast<float>(p.length);
    r.dirX = static_cast<float>(std::sin(p.theta));  // 0 degrees points up, rows grow downwards
    r.dirY = static_cast<float>(-std::cos(p.theta));
    r.angle = static_cast<float>(p.angle);
    r.cx = static_cast<float>(p.cx);
    r.cy = static_cast<float>(p.cy);
}

class Blur final : public Effect {
public:
    // Members are initialised in the order of their declaration, and gaussian_ is the first kernel
    // among them. The comma expression in its initialiser therefore registers the C++ kernels
    // before any kernel object is created.
    Blur(gpu::Context& context, BlurKind kind)
        : ctx(context),
          kind_(kind),
          ids_(idsOf(kind)),
          pool_(context),
          gaussian_((registerKernelsOnce(), gpu::ComputeKernel(context, kGaussianSource, kGaussianLabel))),
          fill_(kernel(context, kFillSource, kFillLabel)),
          box_(kernel(context, kBoxSource, kBoxLabel)),
          line_(kernel(context, kLineSource, kLineLabel)),
          split_(kernel(context, kSplitSource, kSplitLabel)),
          mapMix_(kernel(context, kMapMixSource, kMapMixLabel)) {}

    // Texels the blur can spread beyond the layer. With repeated edges the answer is 0. The amount
    // is scaled and capped just as in encode, so that the margin fits the blur that is drawn.
    int padding(const core::SceneEffect& effect, double scale) const override {
        if (flag(effect, ids_.repeat, false)) return 0;
        double r = ids_.amount ? blurAmount(number(effect, ids_.amount, 0)) : 0.0;
        if (kind_ == BlurKind::Gaussian) {
            const auto [x, y] = sides(effect);
            r = std::max(x, y);
        }
        r = std::min(r * scale, kMaxBlurTexels);
        // Catches a scale that is negative or not a number before the conversions to int below.
        if (!(r >= 0)) r = 0;
        switch (kind_) {
            case BlurKind::Gaussian: return static_cast<int>(std::ceil(r));
            // Each box pass along an axis spreads the image by its radius once more, so a radius
            // of 10 and 3 iterations need 30 texels.
            case BlurKind::FastBox: return static_cast<int>(std::ceil(r * boxIterations(effect)));
            // The path is centred on the texel, so half of its length lies on either side; the
            // extra texel leaves room for filtered reads.
            case BlurKind::Directional: return static_cast<int>(std::ceil(r * 0.5)) + 1;
            case BlurKind::Spin: {
                // A spin either way reaches as far.
                const double angle = std::abs(number(effect, "spin.angle", 10));
                const double diagonal = std::hypot(effect.layerSize.x, effect.layerSize.y);
                // The divisor 360 turns degrees into half the angle in radians. Its sine peaks at
                // 180 degrees, so larger angles count as 180. A diagonal of 1000 at scale 1 and 10
                // degrees gives 500 x sin 5 degrees, about 43.6, and a padding of 45.
                const double reach = diagonal * 0.5 * scale * std::sin(std::min(angle, 180.0) * std::numbers::pi / 360);
                return reach >= 0 ? static_cast<int>(std::ceil(std::min(reach, kMaxBlurTexels))) + 1 : 1;
            }
        }
        return 0;
    }

    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override {
        if (!source || !destination) return;
        const bool repeat = flag(effect, ids_.repeat, false);
        const double amount =
            ids_.amount ? std::min(blurAmount(number(effect, ids_.amount, 0)) * scale, kMaxBlurTexels) : 0.0;
        const auto mapIt = inputs.find(ids_.map);
        // An entry that holds an empty texture counts as no map.
        const gpu::Texture* map = mapIt != inputs.end() && mapIt->second ? &mapIt->second : nullptr;
        if (!noMap_) noMap_ = gpu::createWorkTexture(ctx, 1, 1, "blur-no-map");
        if (kind_ == BlurKind::Directional || kind_ == BlurKind::Spin) {
            encodeLine(encoder, effect, scale, amount, repeat, source, destination, map);
            return;
        }
        if (!map) {
            separable(encoder, effect, amount, 1.0, scale, repeat, source, destination, 0);
            return;
        }
        const int w = static_cast<int>(source.width()), h = static_cast<int>(source.height());
        // Strengths of 25, 50, 75 and 100 percent; the untouched source serves as strength 0. A
        // map luminance of 0.6 becomes t = 2.4 and mixes the 50 and 75 percent textures with
        // weights 0.6 and 0.4.
        for (int i = 0; i < 4; ++i) {
            const double f = (i + 1) * 0.25;
            const gpu::Texture level = pool_.get(kSlotLevel + i, w, h);  // a handle: later gets may move the slots
            separable(encoder, effect, amount * f, f, scale, repeat, source, level, i);
        }
        const MapMixParams record;
        dispatch(ctx, encoder, mapMix_,
                 {source, pool_.get(kSlotLevel, w, h), pool_.get(kSlotLevel + 1, w, h), pool_.get(kSlotLevel + 2, w, h),
                  pool_.get(kSlotLevel + 3, w, h), *map, destination, uniform(ctx, record)},
                 groups16(destination.width()), groups16(destination.height()));
    }

private:
    // Horizontal and vertical radius in layer units, before scaling. Both come from "amount"
    // unless the separate flag is set, in which case "amount" is ignored.
    std::pair<double, double> sides(const core::SceneEffect& effect) const {
        if (flag(effect, "blur.separate", false)) {
            return {blurAmount(number(effect, "blur.amountX", 0)), blurAmount(number(effect, "blur.amountY", 0))};
        }
        const double a = blurAmount(number(effect, "amount", 0));
        return {a, a};
    }

    void copy(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& destination) const {
        encoder.copyTextureToTexture({source}, {destination}, {source.width(), source.height()});
    }

    // The box blur uses amount, which already includes the strength f. The Gaussian reads its two
    // radii from the effect again and applies f and scale itself, so both values have to be
    // passed.
    void separable(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double amount, double f, double scale,
                   bool repeat, const gpu::Texture& source, const gpu::Texture& destination, int level) {
        if (kind_ == BlurKind::FastBox) {
            fastBox(encoder, effect, amount, repeat, source, destination);
            return;
        }
        const auto [x, y] = sides(effect);
        const double wx = std::min(x * f * scale, kMaxBlurTexels), wy = std::min(y * f * scale, kMaxBlurTexels);
        if (wx == wy) {
            gaussian(encoder, wx, true, true, repeat, source, destination, level);
        } else if (wx / 3 < kNegligibleSigma || wy / 3 < kNegligibleSigma) {
            // One axis is too weak to show, so the stronger one runs alone. For wx = 12 and wy =
            // 0.1 the second sigma is about 0.03, and the blur is horizontal.
            gaussian(encoder, std::max(wx, wy), wx > wy, wx <= wy, repeat, source, destination, level);
        } else {
            const gpu::Texture between =
                pool_.get(kSlotSeparateX + level, static_cast<int>(source.width()), static_cast<int>(source.height()));
            // Different radii need different weights, so each axis is a blur of its own with a
            // full-size texture between them. The second one uses level + 4, which gives its
            // stepped textures slots apart from the first one's.
            gaussian(encoder, wx, true, false, repeat, source, between, level);
            gaussian(encoder, wy, false, true, repeat, between, destination, level + 4);
        }
    }

    void fastBox(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double amount, bool repeat,
                 const gpu::Texture& source, const gpu::Texture& destination) {
        const std::int64_t dimensions = choice(effect, ids_.second, 0);
        const int n = boxIterations(effect);
        if (amount <= 0) {
            copy(encoder, source, destination);
            return;
        }
        // Room for both directions in each iteration. Dimension 1 leaves out the vertical passes
        // and 2 the horizontal ones; for other values they alternate, starting with horizontal.
        std::array<bool, 2 * kMaxBoxIterations> passes{};  // true horizontal
        std::size_t count = 0;
        for (int i = 0; i < n; ++i) {
            if (dimensions != 2) passes[count++] = true;
            if (dimensions != 1) passes[count++] = false;
        }
        const int w = static_cast<int>(source.width()), h = static_cast<int>(source.height());
        gpu::Texture input = source;
        // Passes alternate between two pool textures, so a pass does not read the texture it
        // writes, and the last one writes the destination. Six passes write slots 0, 1, 0, 1, 0
        // and then the destination.
        for (std::size_t i = 0; i < count; ++i) {
            const bool last = i + 1 == count;
            const gpu::Texture output = last ? destination : pool_.get(kSlotBox + static_cast<int>(i % 2), w, h);
            BoxParams record;
            record.radius = static_cast<float>(amount);
            record.horizontal = passes[i] ? 1 : 0;
            record.edge = repeat ? 1 : 0;
            const std::uint32_t lines = passes[i] ? source.height() : source.width();
            dispatch(ctx, encoder, box_, {input, output, uniform(ctx, record)}, (lines + kBoxGroup - 1) / kBoxGroup, 1);
            input = output;
        }
    }

    const Bind& weights(double sigma, int R) {
        // One set of weights is cached, keyed by sigma and radius. The returned reference is to a
        // member that the next call with other values overwrites, so it has to be used before that
        // call.
        if (weightsBuffer_ && weightsSigma_ == sigma && weightsRadius_ == R) return weightsBind_;
        std::vector<double> w(static_cast<std::size_t>(2 * R + 1));
        double total = 0;
        for (int i = -R; i <= R; ++i) {
            // Entry i + R belongs to offset i, so the centre sits at index R. Dividing by the
            // total makes the weights add up to 1, which keeps flat areas at their brightness
            // although the tails are cut off.
            w[static_cast<std::size_t>(i + R)] = std::exp(-double(i) * i / (2 * sigma * sigma));
            total += w[static_cast<std::size_t>(i + R)];
        }
        std::vector<float> f(w.size());
        for (std::size_t i = 0; i < w.size(); ++i) f[i] = static_cast<float>(w[i] / total);
        weightsBytes_ = f.size() * sizeof(float);
        weightsBuffer_ = storageBuffer(ctx, f.data(), weightsBytes_);
        weightsSigma_ = sigma;
        weightsRadius_ = R;
        weightsBind_ = Bind(weightsBuffer_, weightsBytes_);
        return weightsBind_;
    }

    // Records one pass that filters along lines. readTurned takes the columns of the input as
    // lines, and writeTurned stores each line as a column; cols is the number of outputs per line,
    // which is smaller than the line itself when step is above 1.
    void rowPass(gpu::CommandEncoder& encoder, const gpu::Texture& input, const gpu::Texture& output, bool readTurned,
                 bool writeTurned, int cols, int R, bool repeat, int step, const Bind& w) {
        GaussianParams record;
        record.radius = R;
        record.repeatEdges = repeat ? 1 : 0;
        record.readTurned = readTurned ? 1 : 0;
        record.writeTurned = writeTurned ? 1 : 0;
        record.step = step;
        // A stepped pass begins one step before the line, so sample 0 stands for texel -step and
        // sample 1 for texel 0. The cubic fill needs that extra sample on the left, and its margin
        // of 1 accounts for it.
        record.origin = step == 1 ? 0 : -step;
        record.cols = cols;
        const std::uint32_t rows = readTurned ? input.width() : input.height();
        dispatch(ctx, encoder, gaussian_, {input, output, uniform(ctx, record), w},
                 (static_cast<std::uint32_t>(cols) + kRowGroup - 1) / kRowGroup, rows);
    }

    // Runs a plan either at full resolution or as coarse samples followed by the cubic fill. The
    // parameter a selects the pool slots for the stepped textures, whose size varies with the step
    // and therefore with the strength being rendered.
    void gaussian(gpu::CommandEncoder& encoder, double radius, bool horizontal, bool vertical, bool repeat,
                  const gpu::Texture& source, const gpu::Texture& destination, int a) {
        const GaussianPlan plan = planGaussian(radius, gStepped.load());
        // A sigma under the negligible limit has a halfWidth of 0 and ends here, so the
        // destination is still written.
        if ((!horizontal && !vertical) || radius <= 0 || plan.halfWidth < 1) {
            copy(encoder, source, destination);
            return;
        }
        const int R = plan.halfWidth, step = plan.step;
        const Bind& w = weights(plan.sigma, R);
        const int W = static_cast<int>(source.width()), H = static_cast<int>(source.height());
        if (step == 1) {
            if (horizontal && vertical) {
                // The turned texture is H wide and W high. The first pass filters the rows and
                // stores them as columns, the second filters the rows of that texture, which are
                // the columns of the source, and storing turned again restores the orientation.
                const gpu::Texture turned = pool_.get(kSlotTurned, H, W);
                rowPass(encoder, source, turned, false, true, W, R, repeat, 1, w);
                rowPass(encoder, turned, destination, false, true, H, R, repeat, 1, w);
            } else if (horizontal) {
                rowPass(encoder, source, destination, false, false, W, R, repeat, 1, w);
            } else {
                // Turning on both the read and the write filters the columns and leaves the image
                // upright.
                rowPass(encoder, source, destination, true, true, H, R, repeat, 1, w);
            }
            return;
        }
        // Enough samples for the cubic at the last texel. With W = 100 and step 4 this is 24 + 4 =
        // 28: texel 99 lies in cell 24 and reads samples 24 to 27.
        const int sx = (W - 1) / step + 4, sy = (H - 1) / step + 4;
        gpu::Texture samples;
        if (horizontal && vertical) {
            const gpu::Texture turned = pool_.get(kSlotSteppedTurned + 2 * a, H, sx);
            samples = pool_.get(kSlotSteppedSamples + 2 * a, sx, sy);
            rowPass(encoder, source, turned, false, true, sx, R, repeat, step, w);
            rowPass(encoder, turned, samples, false, true, sy, R, repeat, step, w);
        } else if (horizontal) {
            samples = pool_.get(kSlotSteppedSamples + 2 * a, sx, H);
            rowPass(encoder, source, samples, false, false, sx, R, repeat, step, w);
        } else {
            samples = pool_.get(kSlotSteppedSamples + 2 * a, W, sy);
            rowPass(encoder, source, samples, true, true, sy, R, repeat, step, w);
        }
        BlurFillParams fill;
        // An axis that was not sampled coarsely keeps step 1 and margin 0, and the fill then
        // copies its index unchanged.
        fill.stepX = horizontal ? step : 1;
        fill.stepY = vertical ? step : 1;
        fill.marginX = horizontal ? 1 : 0;
        fill.marginY = vertical ? 1 : 0;
        dispatch(ctx, encoder, fill_, {samples, destination, uniform(ctx, fill)}, groups16(destination.width()),
                 groups16(destination.height()));
    }

    void encodeLine(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double s, double amount, bool repeat,
                    const gpu::Texture& source, const gpu::Texture& destination, const gpu::Texture* map) {
        const bool spin = kind_ == BlurKind::Spin;
        const bool stylized = spin && choice(effect, "spin.look", 0) == 1;
        const double W = source.width(), H = source.height();
        const double length = spin ? 0.0 : amount;
        const auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
        const double theta = finite(number(effect, "directional.direction", 0)) * std::numbers::pi / 180;
        const double angle = finite(number(effect, "spin.angle", 10)) * std::numbers::pi / 180;
        const core::Vec2 size = effect.layerSize, origin = effect.layerOrigin;
        // The layer sits in the middle of a padded texture, and this is its top left corner there.
        // A layer 100 wide at scale 1 in a texture 140 wide starts at 20.
        const double ox = std::floor((W - std::ceil(s * size.x)) / 2), oy = std::floor((H - std::ceil(s * size.y)) / 2);
        const core::Vec2 c = point(effect, "spin.center", {origin.x + size.x / 2, origin.y + size.y / 2});
        const double cx = ox + (c.x - origin.x) * s, cy = oy + (c.y - origin.y) * s;
        // The longest path in the image, in texels. When spinning, it is the arc at the layer
        // corner farthest from the centre, since arcs grow with the radius.
        const double e = spin
                             ? std::abs(angle) * std::hypot(std::max(std::abs(cx - ox), std::abs(ox + s * size.x - cx)),
                                                            std::max(std::abs(cy - oy), std::abs(oy + s * size.y - cy)))
                             : length;
        const LinePath path{spin, repeat, stylized, length, theta, angle, cx, cy};
        constexpr double kSplitFrom = 24;
        // A map gives each texel its own path length, so pieces of one fixed length would not fit;
        // those blurs take the direct route, as do short paths. For a path of 100 texels the split
        // needs 10 pieces of 11 taps in place of 101 taps.
        if (!map && gSplit.load() && e >= kSplitFrom) {
            const int parts = linePieces(e, stylized);
            // A piece already spreads by its own width, with variance 1 / (12 x parts x parts), so
            // that much is taken off the wanted variance 0.0484, the square of kSpread in
            // lineBlurTexel. For 12 parts sigma becomes about 0.2187 instead of 0.22. The two
            // constants have to change together.
            const double sigma = std::sqrt(std::max(0.0484 - (1.0 / parts) * (1.0 / parts) / 12, 0.0001));
            SplitParams record;
            setPath(record, path);
            record.parts = static_cast<float>(parts);
            record.sigma = static_cast<float>(sigma);
            const gpu::Texture pieces = pool_.get(kSlotPieces, static_cast<int>(W), static_cast<int>(H));
            record.stage = 0;
            dispatch(ctx, encoder, split_, {source, pieces, uniform(ctx, record), source}, groups16(source.width()),
                     groups16(source.height()));
            // Stage 1 reads the pieces texture that the dispatch above writes, so the two must be
            // recorded in this order.
            record.stage = 1;
            dispatch(ctx, encoder, split_, {pieces, destination, uniform(ctx, record), source},
                     groups16(source.width()), groups16(source.height()));
            return;
        }
        LineBlurParams record;
        setPath(record, path);
        record.hasMap = map ? 1 : 0;
        dispatch(ctx, encoder, line_, {source, destination, uniform(ctx, record), map ? *map : noMap_},
                 groups16(source.width()), groups16(source.height()));
    }

    gpu::Context& ctx;
    BlurKind kind_;
    BlurIds ids_;
    TexturePool pool_;
    gpu::ComputeKernel gaussian_;
    gpu::ComputeKernel fill_;
    gpu::ComputeKernel box_;
    gpu::ComputeKernel line_;
    gpu::ComputeKernel split_;
    gpu::ComputeKernel mapMix_;
    // Buffer, size, key and binding of the cached weights; weights() replaces them together. The
    // starting values of -1 match no real sigma or radius.
    gpu::Buffer weightsBuffer_;
    std::size_t weightsBytes_ = 0;
    double weightsSigma_ = -1.0;
    int weightsRadius_ = -1;
    Bind weightsBind_;
    gpu::Texture noMap_;
};

}  // namespace

std::unique_ptr<Effect> makeBlur(gpu::Context& context, BlurKind kind) { return std::make_unique<Blur>(context, kind); }

void setGaussianStepped(bool on) { gStepped.store(on); }
void setLineBlurSplit(bool on) { gSplit.store(on); }

GaussianPlan planGaussian(double radius, bool stepped) {
    GaussianPlan plan;
    // Zero, negative and not-a-number radii return the default plan.
    if (!(radius > 0)) return plan;
    plan.sigma = std::min(radius, kMaxBlurTexels) / 3;
    // The kernel ends at three sigma, so a radius of 30 gives sigma 10 and a halfWidth of 30,
    // counted in source texels at any step: a stepped pass still reads each texel of its window
    // and just computes fewer outputs.
    plan.halfWidth = plan.sigma < kNegligibleSigma ? 0 : static_cast<int>(std::ceil(3 * plan.sigma));
    // The step doubles whenever sigma does, so from sigma 8 upwards neighbouring samples are at
    // most a quarter of sigma apart. That is close enough for the cubic fill to follow the smooth
    // result.
    if (!stepped || plan.sigma < 8) {
        plan.step = 1;
    } else if (plan.sigma < 16) {
        plan.step = 2;
    } else if (plan.sigma < 32) {
        plan.step = 4;
    } else if (plan.sigma < 64) {
        plan.step = 8;
    } else if (plan.sigma < 128) {
        plan.step = 16;
    } else {
        plan.step = 32;
    }
    return plan;
}

int boxIterations(const core::SceneEffect& effect) {
    // Rounds to the nearest whole number, halves upwards: 2.5 gives 3, and 100 is then limited to
    // 5.
    const double n = std::floor(number(effect, "blur.iterations", 3) + 0.5);
    if (!(n >= 1)) return 1;  // also NaN
    return static_cast<int>(std::min(n, double{kMaxBoxIterations}));
}

int linePieces(double e, bool stylized) {
    constexpr int kMaxPieces = 64;
    // With about as many pieces as taps per piece, the work grows with the square root of the path
    // instead of its length: e = 100 gives 10 pieces. The stylized look takes twice as many, 20
    // here and at least 12, as its falloff is sampled once per piece.
    const double p = std::round(stylized ? 2 * std::sqrt(e) : std::sqrt(e));
    return static_cast<int>(std::clamp(p, stylized ? 12.0 : 2.0, double{kMaxPieces}));
}

Float4 mapMixTexel(const Float4 levels[5], Float4 map, bool nearest) {
    const float t = std::clamp(luma709(srgbEncode(map)), 0.0f, 1.0f) * 4;
    if (nearest) return levels[static_cast<int>(std::round(t))];
    // Full luminance gives t = 4; holding i at 3 keeps i + 1 inside the five levels, and f = 1
    // then selects the last one exactly.
    const int i = std::min(static_cast<int>(std::floor(t)), 3);
    const float f = t - static_cast<float>(i);
    return levels[i] + (levels[i + 1] - levels[i]) * f;
}

Float4 lineBlurTexel(const LineBlurParams& P, const TexelView& source, const TexelView& map, std::int64_t x,
                     std::int64_t y) {
    const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
    const float relX = cx - P.cx, relY = cy - P.cy;
    const float dist = std::hypot(relX, relY);
    float k = 1;
    // The map's luminance scales the whole path, so black leaves the texel sharp and white gives
    // the full blur.
    if (P.hasMap == 1) k = std::clamp(luma709(srgbEncode(map.clamped(x, y))), 0.0f, 1.0f);
    const float len = P.length * k, a = P.angle * k, z = P.zoom * k;
    // Path length in texels at this texel: the arc for mode 1, a stretch of the ray through the
    // centre for mode 2, otherwise the straight length. It decides the number of taps, so spin and
    // zoom take fewer taps near the centre.
    const float reach = P.mode == 1 ? dist * std::abs(a) : P.mode == 2 ? dist * z : len;
    const int n = tapCount(reach);
    if (n == 1) return source.load(x, y);
    const bool stylized = P.stylized == 1;
    Float4 sum{};
    float wsum = 0;
    for (int i = 0; i < n; ++i) {
        // Runs evenly from -0.5 to 0.5 with both ends included; five taps sit at -0.5, -0.25, 0,
        // 0.25 and 0.5. n is at least 2 here, so the division is defined.
        const float t = static_cast<float>(i) / static_cast<float>(n - 1) - 0.5f;
        float qx = cx + P.dirX * t * len, qy = cy + P.dirY * t * len;
        if (P.mode == 1) {
            const Float4 r = rotate({relX, relY, 0, 0}, t * a);
            qx = P.cx + r.x;
            qy = P.cy + r.y;
        } else if (P.mode == 2) {
            qx = P.cx + relX * (1 + t * z);
            qy = P.cy + relY * (1 + t * z);
        }
        const Float4 tap = source.sampleEdge(qx, qy, P.edge);
        if (stylized) {
            constexpr float kSpread = 0.22f;
            // A bell-shaped falloff along the path: the middle tap has weight 1 and the taps at
            // the ends about 0.076.
            const float w = std::exp(-t * t / (2 * kSpread * kSpread));
            sum = sum + displayPremul(tap) * w;
            wsum += w;
        } else {
            sum = sum + tap;
        }
    }
    if (!stylized) return sum * (1.0f / static_cast<float>(n));
    // The colour is divided by the summed alpha and the alpha by the summed weights, so taps off
    // the layer lower the opacity without darkening the colour.
    return fromDisplaySum(sum, sum.w / wsum);
}

}  // namespace oxle::effects
