#include "effects/blur_fx.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <numbers>
#include <vector>

#include "effects/prelude.h"
#include "effects/texel_view.h"
#include "effects/toolkit.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

std::atomic<bool> gStepped{true};
std::atomic<bool> gSplit{true};

constexpr const char* kGaussianLabel = "blur-gaussian";
constexpr const char* kFillLabel = "blur-fill";
constexpr const char* kBoxLabel = "blur-box";
constexpr const char* kLineLabel = "blur-line";
constexpr const char* kSplitLabel = "blur-line-split";
constexpr const char* kMapMixLabel = "blur-map-mix";

inline Float4 rotate(Float4 v, float b) {
  const float c = std::cos(b), s = std::sin(b);
  return {v.x * c - v.y * s, v.x * s + v.y * c, 0, 0};
}

inline Float4 displayPremul(Float4 tap) {
  const Float4 d = toDisplay(tap);
  return {d.x * d.w, d.y * d.w, d.z * d.w, d.w};
}

// Straight display colour of a sum of premultiplied display taps, back to
// linear premultiplied, with the alpha a.
inline Float4 fromDisplaySum(Float4 sum, float a) {
  const Float4 straight = sum.w > 1e-6f ? Float4{sum.x / sum.w, sum.y / sum.w, sum.z / sum.w, a} : Float4{0, 0, 0, a};
  return fromDisplay(straight);
}

// ------------------------------------------------------------ Gaussian

constexpr const char* kGaussianSource = R"(struct Params { radius: i32, repeatEdges: i32, readTurned: i32, writeTurned: i32,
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

constexpr int kRowGroup = 256;

void runGaussian(const gpu::Workgroup& wg) {
  const gpu::Texture& src = wg.texture(0);
  const gpu::Texture& dst = wg.texture(1);
  const GaussianParams& P = *wg.buffer<const GaussianParams>(2);
  const float* weights = wg.buffer<const float>(3);
  const TexelView in(src), out(dst);
  const bool turned = P.readTurned == 1;
  const std::int64_t passW = turned ? in.h : in.w;
  const std::int64_t row = wg.id.y;
  const std::int64_t g = wg.id.x;
  const auto read = [&](std::int64_t x) -> Float4 {
    if (x < 0 || x >= passW) {
      if (P.repeatEdges == 0) return {};
      x = std::clamp<std::int64_t>(x, 0, passW - 1);
    }
    return turned ? in.at(row, x) : in.at(x, row);
  };
  const auto write = [&](std::int64_t o, Float4 v) {
    if (o >= P.cols) return;
    if (P.writeTurned == 1) {
      if (row < out.w && o < out.h) out.at(row, o) = v;
    } else if (o < out.w && row < out.h) {
      out.at(o, row) = v;
    }
  };
  const std::int64_t step = P.step, R = P.radius;
  // Invocations whose output lies beyond the row write nothing, so they are
  // not run, nor is the part of the window only they would read.
  const std::int64_t active = std::clamp<std::int64_t>(std::int64_t{P.cols} - kRowGroup * g, 0, kRowGroup);
  if (R == 0 || weights == nullptr) {
    for (std::int64_t i = 0; i < active; ++i) {
      const std::int64_t o = kRowGroup * g + i;
      write(o, read(o * step + P.origin));
    }
    return;
  }
  // Four lanes in one register: the same products and sums, lane by lane,
  // as Float4's operators give.
  using Lanes = float __attribute__((vector_size(16)));
  const auto lanes = [](Float4 v) { return Lanes{v.x, v.y, v.z, v.w}; };
  Lanes tile[kRowGroup];
  Lanes sum[kRowGroup] = {};
  const std::int64_t start = kRowGroup * g * step + P.origin - R;
  const std::int64_t stretches = (255 * step + 1 + 2 * R + 255) / 256;
  const std::int64_t needed = (active - 1) * step + 1 + 2 * R;
  for (std::int64_t s = 0; s < stretches; ++s) {
    const std::int64_t base = kRowGroup * s;
    const std::int64_t loads = std::min<std::int64_t>(kRowGroup, needed - base);
    if (loads <= 0) break;
    for (std::int64_t i = 0; i < loads; ++i) tile[i] = lanes(read(start + base + i));
    // workgroup barrier
    // Tap j of invocation i is tile[i x step + j - base] times weight j, for
    // j in the part of 0..2R that this stretch holds; the taps are added in
    // the order of j. Four invocations share the middle of their ranges, so
    // four independent sums run at once there, each still in the order of j.
    const auto lowTap = [&](std::int64_t i) { return std::max<std::int64_t>(0, base - i * step); };
    const auto highTap = [&](std::int64_t i) { return std::min<std::int64_t>(2 * R, base + 255 - i * step); };
    const auto addTaps = [&](std::int64_t i, std::int64_t from, std::int64_t to) {
      const Lanes* t = tile + (i * step - base);
      Lanes acc = sum[i];
      for (std::int64_t j = from; j <= to; ++j) acc = acc + t[j] * weights[j];
      sum[i] = acc;
    };
    std::int64_t i = 0;
    for (; i + 4 <= active; i += 4) {
      // The first invocation starts last and the fourth ends first.
      const std::int64_t shared0 = lowTap(i), shared1 = highTap(i + 3);
      if (shared0 > shared1) {
        for (std::int64_t q = i; q < i + 4; ++q) addTaps(q, lowTap(q), highTap(q));
        continue;
      }
      for (std::int64_t q = i; q < i + 4; ++q) addTaps(q, lowTap(q), shared0 - 1);
      const Lanes* t0 = tile + (i * step - base);
      const Lanes* t1 = t0 + step;
      const Lanes* t2 = t1 + step;
      const Lanes* t3 = t2 + step;
      Lanes a0 = sum[i], a1 = sum[i + 1], a2 = sum[i + 2], a3 = sum[i + 3];
      for (std::int64_t j = shared0; j <= shared1; ++j) {
        const float w = weights[j];
        a0 = a0 + t0[j] * w;
        a1 = a1 + t1[j] * w;
        a2 = a2 + t2[j] * w;
        a3 = a3 + t3[j] * w;
      }
      sum[i] = a0;
      sum[i + 1] = a1;
      sum[i + 2] = a2;
      sum[i + 3] = a3;
      for (std::int64_t q = i; q < i + 4; ++q) addTaps(q, shared1 + 1, highTap(q));
    }
    for (; i < active; ++i) addTaps(i, lowTap(i), highTap(i));
  }
  for (std::int64_t i = 0; i < active; ++i) write(kRowGroup * g + i, {sum[i][0], sum[i][1], sum[i][2], sum[i][3]});
}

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
  w[0] = -t * (t - 1) * (t - 2) / 6;
  w[1] = (t + 1) * (t - 1) * (t - 2) / 2;
  w[2] = -(t + 1) * t * (t - 2) / 2;
  w[3] = (t + 1) * t * (t - 1) / 6;
}

void runFill(const gpu::Workgroup& wg) {
  const gpu::Texture& samples = wg.texture(0);
  const gpu::Texture& dst = wg.texture(1);
  const BlurFillParams& P = *wg.buffer<const BlurFillParams>(2);
  const TexelView in(samples), out(dst);
  const std::int64_t w = out.w, h = out.h;
  const std::int64_t sx = std::max(1, P.stepX), sy = std::max(1, P.stepY);
  gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
    const std::int64_t px = inv.global.x, py = inv.global.y;
    if (px >= w || py >= h) return;
    const std::int64_t cx = px / sx, cy = py / sy;
    const std::int64_t bx = cx + P.marginX, by = cy + P.marginY;
    const float tx = static_cast<float>(px - cx * sx) / static_cast<float>(sx);
    const float ty = static_cast<float>(py - cy * sy) / static_cast<float>(sy);
    const bool cubicX = sx > 1 && tx > 0, cubicY = sy > 1 && ty > 0;
    float wx[4] = {0, 1, 0, 0}, wy[4] = {0, 1, 0, 0};
    if (cubicX) cubicWeights(tx, wx);
    if (cubicY) cubicWeights(ty, wy);
    std::int64_t xs[4];
    for (int i = 0; i < 4; ++i) xs[i] = std::clamp<std::int64_t>(bx + i - 1, 0, in.w - 1);
    Float4 sum{};
    for (int j = cubicY ? -1 : 0; j <= (cubicY ? 2 : 0); ++j) {
      const Float4* line = in.row(std::clamp<std::int64_t>(by + j, 0, in.h - 1));
      for (int i = cubicX ? -1 : 0; i <= (cubicX ? 2 : 0); ++i) sum = sum + line[xs[i + 1]] * (wx[i + 1] * wy[j + 1]);
    }
    out.at(px, py) = sum;
  });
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

constexpr int kBoxGroup = 64;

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
        target[i] = (s + (tap(line, i - ri - 1) + ahead) * fr) * norm;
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
  const float reach = spin ? std::hypot(relX, relY) * std::abs(P.angle) / P.parts : P.length / P.parts;
  const int n = tapCount(reach);
  const auto prep = [&](Float4 tap) { return stylized ? displayPremul(tap) : tap; };
  if (n == 1) return prep(layer.sampleEdge(qx, qy, P.edge));
  const float span = 1.0f / P.parts;
  const float step = span / static_cast<float>(n - 1);
  Float4 sum{};
  if (spin) {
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
  return sum * (1.0f / static_cast<float>(n));
}

Float4 splitPieceAt(const SplitParams& P, const TexelView& pieces, const TexelView& layer, float qx, float qy) {
  const std::int64_t w = pieces.w, h = pieces.h;
  const float fx = qx - 0.5f, fy = qy - 0.5f;
  const float flx = std::floor(fx), fly = std::floor(fy);
  const auto bx = static_cast<std::int64_t>(flx), by = static_cast<std::int64_t>(fly);
  if (bx < 0 || by < 0 || bx + 1 >= w || by + 1 >= h) {
    if (P.edge == EDGE_TRANSPARENT) {
      const float half = P.mode == 1 ? 0.5f * std::hypot(qx - P.cx, qy - P.cy) * std::abs(P.angle) / P.parts
                                     : 0.5f * P.length / P.parts;
      const float out = std::max(std::max(-qx, qx - static_cast<float>(w)), std::max(-qy, qy - static_cast<float>(h)));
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
  if (!stylized) return sum * (1.0f / wsum);
  return fromDisplaySum(sum, sum.w / wsum);
}

void runSplit(const gpu::Workgroup& wg) {
  const gpu::Texture& src = wg.texture(0);
  const gpu::Texture& dst = wg.texture(1);
  const SplitParams& P = *wg.buffer<const SplitParams>(2);
  const TexelView in(src), out(dst), layer(wg.texture(3));
  storeEachTexel(wg, out, [&](std::int64_t x, std::int64_t y) { return splitTexel(P, in, layer, x, y); });
}

void registerKernelsOnce() {
  static const bool registered = [] {
    gpu::registerKernel({kGaussianLabel, {256, 1, 1}, runGaussian});
    gpu::registerKernel({kFillLabel, {16, 16, 1}, runFill});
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
  const char* amount;
  const char* second;
  const char* repeat;
  const char* map;
};

BlurIds idsOf(BlurKind kind) {
  switch (kind) {
    case BlurKind::Gaussian: return {"amount", nullptr, "repeatEdgePixels", "blur.map"};
    case BlurKind::FastBox: return {"fastBox.amount", "fastBox.dimensions", "fastBox.repeatEdgePixels", "fastBox.map"};
    case BlurKind::Directional: return {"directional.length", nullptr, "directional.repeatEdgePixels", "directional.map"};
    case BlurKind::Spin: return {nullptr, nullptr, "spin.repeatEdgePixels", "spin.map"};
  }
  return {};
}

// Pool slots.
constexpr int kSlotBox = 0;
constexpr int kSlotLevel = 2;
constexpr int kSlotTurned = 6;
constexpr int kSlotPieces = 7;
constexpr int kSlotSteppedTurned = 8;
constexpr int kSlotSteppedSamples = 9;
constexpr int kSlotSeparateX = 30;

constexpr double kNegligibleSigma = 0.05;
// Blurs reach at most this many texels (the largest texture side); larger
// amounts, infinities included, count as this.
constexpr double kMaxBlurTexels = 16384;

// An amount param: at least 0, and 0 when it is not a number.
double blurAmount(double v) { return v > 0 ? std::min(v, kMaxBlurTexels) : 0.0; }
constexpr int kMaxBoxIterations = 5;

// What the two line-blur records share.
struct LinePath {
  bool spin, repeat, stylized;
  double length, theta, angle, cx, cy;
};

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

  int padding(const core::SceneEffect& effect, double scale) const override {
    if (flag(effect, ids_.repeat, false)) return 0;
    double r = ids_.amount ? blurAmount(number(effect, ids_.amount, 0)) : 0.0;
    if (kind_ == BlurKind::Gaussian) {
      const auto [x, y] = sides(effect);
      r = std::max(x, y);
    }
    r = std::min(r * scale, kMaxBlurTexels);
    if (!(r >= 0)) r = 0;
    switch (kind_) {
      case BlurKind::Gaussian: return static_cast<int>(std::ceil(r));
      case BlurKind::FastBox: return static_cast<int>(std::ceil(r * boxIterations(effect)));
      case BlurKind::Directional: return static_cast<int>(std::ceil(r * 0.5)) + 1;
      case BlurKind::Spin: {
        // A spin either way reaches as far.
        const double angle = std::abs(number(effect, "spin.angle", 10));
        const double diagonal = std::hypot(effect.layerSize.x, effect.layerSize.y);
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
    const double amount = ids_.amount ? std::min(blurAmount(number(effect, ids_.amount, 0)) * scale, kMaxBlurTexels) : 0.0;
    const auto mapIt = inputs.find(ids_.map);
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
      gaussian(encoder, std::max(wx, wy), wx > wy, wx <= wy, repeat, source, destination, level);
    } else {
      const gpu::Texture between =
          pool_.get(kSlotSeparateX + level, static_cast<int>(source.width()), static_cast<int>(source.height()));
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
    if (weightsBuffer_ && weightsSigma_ == sigma && weightsRadius_ == R) return weightsBind_;
    std::vector<double> w(static_cast<std::size_t>(2 * R + 1));
    double total = 0;
    for (int i = -R; i <= R; ++i) {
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

  void rowPass(gpu::CommandEncoder& encoder, const gpu::Texture& input, const gpu::Texture& output, bool readTurned,
               bool writeTurned, int cols, int R, bool repeat, int step, const Bind& w) {
    GaussianParams record;
    record.radius = R;
    record.repeatEdges = repeat ? 1 : 0;
    record.readTurned = readTurned ? 1 : 0;
    record.writeTurned = writeTurned ? 1 : 0;
    record.step = step;
    record.origin = step == 1 ? 0 : -step;
    record.cols = cols;
    const std::uint32_t rows = readTurned ? input.width() : input.height();
    dispatch(ctx, encoder, gaussian_, {input, output, uniform(ctx, record), w},
             (static_cast<std::uint32_t>(cols) + kRowGroup - 1) / kRowGroup, rows);
  }

  void gaussian(gpu::CommandEncoder& encoder, double radius, bool horizontal, bool vertical, bool repeat,
                const gpu::Texture& source, const gpu::Texture& destination, int a) {
    const GaussianPlan plan = planGaussian(radius, gStepped.load());
    if ((!horizontal && !vertical) || radius <= 0 || plan.halfWidth < 1) {
      copy(encoder, source, destination);
      return;
    }
    const int R = plan.halfWidth, step = plan.step;
    const Bind& w = weights(plan.sigma, R);
    const int W = static_cast<int>(source.width()), H = static_cast<int>(source.height());
    if (step == 1) {
      if (horizontal && vertical) {
        const gpu::Texture turned = pool_.get(kSlotTurned, H, W);
        rowPass(encoder, source, turned, false, true, W, R, repeat, 1, w);
        rowPass(encoder, turned, destination, false, true, H, R, repeat, 1, w);
      } else if (horizontal) {
        rowPass(encoder, source, destination, false, false, W, R, repeat, 1, w);
      } else {
        rowPass(encoder, source, destination, true, true, H, R, repeat, 1, w);
      }
      return;
    }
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
    const double ox = std::floor((W - std::ceil(s * size.x)) / 2), oy = std::floor((H - std::ceil(s * size.y)) / 2);
    const core::Vec2 c = point(effect, "spin.center", {origin.x + size.x / 2, origin.y + size.y / 2});
    const double cx = ox + (c.x - origin.x) * s, cy = oy + (c.y - origin.y) * s;
    const double e =
        spin ? std::abs(angle) * std::hypot(std::max(std::abs(cx - ox), std::abs(ox + s * size.x - cx)),
                                            std::max(std::abs(cy - oy), std::abs(oy + s * size.y - cy)))
             : length;
    const LinePath path{spin, repeat, stylized, length, theta, angle, cx, cy};
    constexpr double kSplitFrom = 24;
    if (!map && gSplit.load() && e >= kSplitFrom) {
      const int parts = linePieces(e, stylized);
      const double sigma = std::sqrt(std::max(0.0484 - (1.0 / parts) * (1.0 / parts) / 12, 0.0001));
      SplitParams record;
      setPath(record, path);
      record.parts = static_cast<float>(parts);
      record.sigma = static_cast<float>(sigma);
      const gpu::Texture pieces = pool_.get(kSlotPieces, static_cast<int>(W), static_cast<int>(H));
      record.stage = 0;
      dispatch(ctx, encoder, split_, {source, pieces, uniform(ctx, record), source}, groups16(source.width()),
               groups16(source.height()));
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
  if (!(radius > 0)) return plan;
  plan.sigma = std::min(radius, kMaxBlurTexels) / 3;
  plan.halfWidth = plan.sigma < kNegligibleSigma ? 0 : static_cast<int>(std::ceil(3 * plan.sigma));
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
  const double n = std::floor(number(effect, "blur.iterations", 3) + 0.5);
  if (!(n >= 1)) return 1;  // also NaN
  return static_cast<int>(std::min(n, double{kMaxBoxIterations}));
}

int linePieces(double e, bool stylized) {
  constexpr int kMaxPieces = 64;
  const double p = std::round(stylized ? 2 * std::sqrt(e) : std::sqrt(e));
  return static_cast<int>(std::clamp(p, stylized ? 12.0 : 2.0, double{kMaxPieces}));
}

Float4 mapMixTexel(const Float4 levels[5], Float4 map, bool nearest) {
  const float t = std::clamp(luma709(srgbEncode(map)), 0.0f, 1.0f) * 4;
  if (nearest) return levels[static_cast<int>(std::round(t))];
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
  if (P.hasMap == 1) k = std::clamp(luma709(srgbEncode(map.clamped(x, y))), 0.0f, 1.0f);
  const float len = P.length * k, a = P.angle * k, z = P.zoom * k;
  const float reach = P.mode == 1 ? dist * std::abs(a) : P.mode == 2 ? dist * z : len;
  const int n = tapCount(reach);
  if (n == 1) return source.load(x, y);
  const bool stylized = P.stylized == 1;
  Float4 sum{};
  float wsum = 0;
  for (int i = 0; i < n; ++i) {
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
      const float w = std::exp(-t * t / (2 * kSpread * kSpread));
      sum = sum + displayPremul(tap) * w;
      wsum += w;
    } else {
      sum = sum + tap;
    }
  }
  if (!stylized) return sum * (1.0f / static_cast<float>(n));
  return fromDisplaySum(sum, sum.w / wsum);
}

}  // namespace oxle::effects
