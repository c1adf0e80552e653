#include "effects/toolkit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <variant>

#include "core/model/gradient.h"
#include "effects/prelude.h"

namespace oxle::effects {
namespace {

template <class T>
const T* paramAs(const core::SceneEffect& effect, const char* id) {
    const core::Value* v = effect.param(id);
    return v ? std::get_if<T>(v) : nullptr;
}

std::uint64_t roundUp16(std::size_t n) { return (std::uint64_t{n} + 15) / 16 * 16; }

}  // namespace

double number(const core::SceneEffect& effect, const char* id, double fallback) {
    if (const double* d = paramAs<double>(effect, id)) return *d;
    if (const std::int64_t* e = paramAs<std::int64_t>(effect, id)) return static_cast<double>(*e);
    return fallback;
}
std::int64_t choice(const core::SceneEffect& effect, const char* id, std::int64_t fallback) {
    const std::int64_t* e = paramAs<std::int64_t>(effect, id);
    return e ? *e : fallback;
}
bool flag(const core::SceneEffect& effect, const char* id, bool fallback) {
    const bool* b = paramAs<bool>(effect, id);
    return b ? *b : fallback;
}
core::Color color(const core::SceneEffect& effect, const char* id, core::Color fallback) {
    const core::Color* c = paramAs<core::Color>(effect, id);
    return c ? *c : fallback;
}
core::Vec2 point(const core::SceneEffect& effect, const char* id, core::Vec2 fallback) {
    const core::Vec2* p = paramAs<core::Vec2>(effect, id);
    return p ? *p : fallback;
}

const char* const kSharedPrelude = R"(// Work textures are RGBA32Float, premultiplied alpha, linear light. The
// format cannot be filtered, so bilinear reads are done by hand below.
fn srgbEncode(c: vec3f) -> vec3f {
  let x = clamp(c, vec3f(0.0), vec3f(1.0));
  return select(1.055 * pow(x, vec3f(1.0 / 2.4)) - 0.055, 12.92 * x, x <= vec3f(0.0031308));
}
fn srgbDecode(c: vec3f) -> vec3f {
  return select(pow(max((c + 0.055) / 1.055, vec3f(0.0)), vec3f(2.4)), c / 12.92, c <= vec3f(0.04045));
}
fn srgbEncodeHdr(c: vec3f) -> vec3f {
  let x = max(c, vec3f(0.0));
  return select(1.055 * pow(x, vec3f(1.0 / 2.4)) - 0.055, 12.92 * x, x <= vec3f(0.0031308));
}
fn toDisplay(c: vec4f) -> vec4f {
  if (c.a <= 1e-6) { return vec4f(0.0); }
  return vec4f(srgbEncodeHdr(c.rgb / c.a), c.a);
}
fn fromDisplay(c: vec4f) -> vec4f {
  let a = clamp(c.a, 0.0, 1.0);
  return vec4f(srgbDecode(max(c.rgb, vec3f(0.0))) * a, a);
}
fn luma709(c: vec3f) -> f32 { return dot(c, vec3f(0.2126, 0.7152, 0.0722)); }
fn luma601(c: vec3f) -> f32 { return dot(c, vec3f(0.299, 0.587, 0.114)); }
const EDGE_TRANSPARENT: i32 = 0;
const EDGE_REPEAT: i32 = 1;
const EDGE_MIRROR: i32 = 2;
fn mirrorIndex(i: i32, n: i32) -> i32 {
  if (n <= 1) { return 0; }
  var k = i % (2 * n);
  if (k < 0) { k = k + 2 * n; }
  return select(2 * n - 1 - k, k, k < n);
}
fn loadEdge(t: texture_2d<f32>, p: vec2i, edge: i32) -> vec4f {
  let size = vec2i(textureDimensions(t));
  if (edge == EDGE_REPEAT) { return textureLoad(t, clamp(p, vec2i(0), size - 1), 0); }
  if (edge == EDGE_MIRROR) { return textureLoad(t, vec2i(mirrorIndex(p.x, size.x), mirrorIndex(p.y, size.y)), 0); }
  if (any(p < vec2i(0)) || any(p >= size)) { return vec4f(0.0); }
  return textureLoad(t, p, 0);
}
fn sampleEdge(t: texture_2d<f32>, uv: vec2f, edge: i32) -> vec4f {
  let f = uv - 0.5;
  let b = floor(f);
  let a = f - b;
  let i = vec2i(b);
  let top = mix(loadEdge(t, i, edge), loadEdge(t, i + vec2i(1, 0), edge), a.x);
  let bottom = mix(loadEdge(t, i + vec2i(0, 1), edge), loadEdge(t, i + vec2i(1, 1), edge), a.x);
  return mix(top, bottom, a.y);
}
)";

const char* const kGradientPrelude = R"(struct GradientStops {
  count: i32, space: i32, pad0: i32, pad1: i32,
  color: array<vec4f, 32>,
  pos: array<vec4f, 32>,
};
@group(0) @binding(3) var<uniform> G: GradientStops;
fn rgbToHsv(c: vec3f) -> vec3f {
  let mx = max(c.r, max(c.g, c.b));
  let mn = min(c.r, min(c.g, c.b));
  let d = mx - mn;
  var h = 0.0;
  if (d > 1e-9) {
    if (mx == c.r) { h = ((c.g - c.b) / d + 6.0) % 6.0; }
    else if (mx == c.g) { h = (c.b - c.r) / d + 2.0; }
    else { h = (c.r - c.g) / d + 4.0; }
    h = h / 6.0;
  }
  return vec3f(h, select(0.0, d / mx, mx > 1e-9), mx);
}
fn hueToRgb(h: f32) -> vec3f {
  return clamp(vec3f(abs(6.0 * h - 3.0) - 1.0, 2.0 - abs(6.0 * h - 2.0), 2.0 - abs(6.0 * h - 4.0)), vec3f(0.0), vec3f(1.0));
}
fn hsvToRgb(c: vec3f) -> vec3f { return c.z * (1.0 + c.y * (hueToRgb(fract(c.x)) - 1.0)); }
fn rgbToHls(c: vec3f) -> vec3f {
  let mx = max(c.r, max(c.g, c.b));
  let mn = min(c.r, min(c.g, c.b));
  let d = mx - mn;
  let l = (mx + mn) / 2.0;
  return vec3f(rgbToHsv(c).x, l, select(0.0, d / (1.0 - abs(2.0 * l - 1.0) + 1e-9), d > 1e-9));
}
fn hlsToRgb(c: vec3f) -> vec3f { return (hueToRgb(fract(c.x)) - 0.5) * (1.0 - abs(2.0 * c.y - 1.0)) * c.z + c.y; }
fn labF(t: f32) -> f32 { return select(7.787 * t + 16.0 / 116.0, pow(max(t, 0.0), 1.0 / 3.0), t > 0.008856); }
fn labFi(t: f32) -> f32 { return select((t - 16.0 / 116.0) / 7.787, t * t * t, t > 0.206893); }
fn rgbToLab(c: vec3f) -> vec3f {
  let l = srgbDecode(c);
  let X = (0.4124 * l.r + 0.3576 * l.g + 0.1805 * l.b) / 0.95047;
  let Y = 0.2126 * l.r + 0.7152 * l.g + 0.0722 * l.b;
  let Z = (0.0193 * l.r + 0.1192 * l.g + 0.9505 * l.b) / 1.08883;
  return vec3f(116.0 * labF(Y) - 16.0, 500.0 * (labF(X) - labF(Y)), 200.0 * (labF(Y) - labF(Z)));
}
fn labToRgb(c: vec3f) -> vec3f {
  let fy = (c.x + 16.0) / 116.0;
  let fx = fy + c.y / 500.0;
  let fz = fy - c.z / 200.0;
  let X = labFi(fx) * 0.95047;
  let Y = labFi(fy);
  let Z = labFi(fz) * 1.08883;
  return srgbEncodeHdr(vec3f(3.2406 * X - 1.5372 * Y - 0.4986 * Z, -0.9689 * X + 1.8758 * Y + 0.0415 * Z,
                             0.0557 * X - 0.2040 * Y + 1.0570 * Z));
}
fn lerpHue(a: f32, b: f32, t: f32) -> f32 {
  var d = b - a;
  if (d > 0.5) { d = d - 1.0; } else if (d < -0.5) { d = d + 1.0; }
  let h = a + d * t;
  return h - floor(h);
}
fn mixStops(ca: vec4f, cb: vec4f, f: f32) -> vec4f {
  var rgb = mix(ca.rgb, cb.rgb, f);
  if (G.space == 2) {
    let a = rgbToHsv(ca.rgb); let b = rgbToHsv(cb.rgb);
    rgb = hsvToRgb(vec3f(lerpHue(a.x, b.x, f), mix(a.yz, b.yz, f)));
  } else if (G.space == 1) {
    let a = rgbToHls(ca.rgb); let b = rgbToHls(cb.rgb);
    rgb = hlsToRgb(vec3f(lerpHue(a.x, b.x, f), mix(a.yz, b.yz, f)));
  } else if (G.space == 3) {
    rgb = labToRgb(mix(rgbToLab(ca.rgb), rgbToLab(cb.rgb), f));
  }
  return vec4f(rgb, mix(ca.a, cb.a, f));
}
fn sampleStops(t: f32) -> vec4f {
  let n = clamp(G.count, 1, 32);
  if (t <= G.pos[0].x) { return G.color[0]; }
  if (t >= G.pos[n - 1].x) { return G.color[n - 1]; }
  var i = 1;
  while (i < n - 1 && G.pos[i].x < t) { i = i + 1; }
  let a = G.pos[i - 1].x;
  let b = G.pos[i].x;
  let f = select(1.0, (t - a) / (b - a), b - a > 1e-9);
  return mixStops(G.color[i - 1], G.color[i], f);
}
)";

gpu::ComputeKernel kernel(gpu::Context& context, const char* source, std::string_view label) {
    const std::string text = std::string(kSharedPrelude) + "\n" + source;
    return gpu::ComputeKernel(context, text, label);
}

gpu::ComputeKernel gradientKernel(gpu::Context& context, const char* source, std::string_view label) {
    const std::string text = std::string(kGradientPrelude) + "\n" + source;
    return kernel(context, text.c_str(), label);
}

gpu::Buffer uniformBuffer(gpu::Context& context, const void* data, std::size_t length) {
    gpu::Buffer b = context.device().createBuffer(
        {"effect-uniform", roundUp16(length), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    if (b && data && length > 0) context.queue().writeBuffer(b, 0, data, length);
    return b;
}

gpu::Buffer storageBuffer(gpu::Context& context, const void* data, std::size_t length) {
    gpu::Buffer b = context.device().createBuffer({"effect-storage", std::max<std::uint64_t>(roundUp16(length), 16),
                                                   gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
    if (b && data && length > 0) context.queue().writeBuffer(b, 0, data, length);
    return b;
}

Bind gradientStops(gpu::Context& context, const core::SceneEffect& effect, const char* gradientId,
                   const char* spaceId) {
    const std::string* text = paramAs<std::string>(effect, gradientId);
    const std::vector<core::GradientStop> stops = core::parseGradient(text ? std::string_view(*text) : "");
    GradientStops g;
    const std::size_t n = std::min(stops.size(), core::kMaxGradientStops);
    g.count = static_cast<std::int32_t>(n);
    const std::int64_t space = spaceId ? choice(effect, spaceId, 0) : 0;
    g.space = static_cast<std::int32_t>(std::clamp<std::int64_t>(space, 0, 3));
    for (std::size_t i = 0; i < n; ++i) {
        const core::Color& c = stops[i].color;
        g.color[i] = {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                      static_cast<float>(c.a)};
        g.pos[i] = {static_cast<float>(stops[i].pos), 0, 0, 0};
    }
    gpu::Buffer b = context.device().createBuffer(
        {"gradient-stops", sizeof(GradientStops), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    if (b) context.queue().writeBuffer(b, 0, &g, sizeof g);
    return Bind(std::move(b), sizeof(GradientStops));
}

void dispatch(gpu::Context& context, gpu::CommandEncoder& encoder, const gpu::ComputeKernel& kernel,
              std::initializer_list<Bind> binds, std::uint32_t countX, std::uint32_t countY) {
    if (countX == 0 || countY == 0 || !kernel.pipeline) return;
    std::array<gpu::BindGroupEntry, gpu::kMaxBindingsPerBindGroup> entries{};
    std::uint32_t n = 0;
    for (const Bind& b : binds) {
        if (n == entries.size()) break;
        entries[n] = b.buffer ? gpu::bufferEntry(n, b.buffer) : gpu::textureEntry(n, b.texture);
        ++n;
    }
    const gpu::BindGroup group = context.device().createBindGroup({"effect", {entries.data(), n}});
    gpu::ComputePass pass = encoder.beginComputePass();
    pass.setPipeline(kernel.pipeline);
    pass.setBindGroup(0, group);
    pass.dispatchWorkgroups(countX, countY, 1);
    pass.end();
}

std::vector<float> readTexture(gpu::Context& context, const gpu::Texture& texture) {
    const std::uint32_t w = texture ? texture.width() : 0, h = texture ? texture.height() : 0;
    std::vector<float> out(std::size_t{w} * h * 4, 0.0f);
    if (out.empty()) return out;
    const std::uint32_t rowBytes = w * 16;
    const std::uint32_t pitch = copyRowPitch(w);
    const std::uint64_t size = std::uint64_t{pitch} * h;
    gpu::Buffer staging =
        context.device().createBuffer({"effect-readback", size, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    if (!staging) return out;
    gpu::CommandEncoder e = context.device().createCommandEncoder();
    gpu::TexelCopyBufferInfo dst;
    dst.buffer = staging;
    dst.layout = {0, pitch, h};
    e.copyTextureToBuffer({texture}, dst, {w, h});
    context.queue().submit(e.finish());
    bool mapped = false;
    staging.mapAsync(gpu::MapMode::Read, 0, size,
                     [&](gpu::MapAsyncStatus s, std::string_view) { mapped = s == gpu::MapAsyncStatus::Success; });
    const std::byte* data = mapped ? staging.getConstMappedRange(0, size) : nullptr;
    if (data) {
        for (std::uint32_t y = 0; y < h; ++y)
            std::memcpy(out.data() + std::size_t{y} * w * 4, data + std::size_t{y} * pitch, rowBytes);
    }
    if (mapped) staging.unmap();
    return out;
}

void writeTexture(gpu::Context& context, const gpu::Texture& texture, const std::vector<float>& pixels) {
    if (!texture) return;
    const std::uint32_t w = texture.width(), h = texture.height();
    if (pixels.size() < std::size_t{w} * h * 4) return;  // too few values: the texture is left as it was
    context.queue().writeTexture({texture}, pixels.data(), std::size_t{w} * h * 16, {0, w * 16, h}, {w, h});
}

}  // namespace oxle::effects
