// The shared library of the 3D rasterizer's frame kernels: reading the
// parameter block and the packed scene (ox3d/raster_work.h), texture and
// card sampling, track mattes, environment lookups, shadow-map lookups, the
// BRDF terms, picture placement, the display transform, exact 64-bit
// integers for the edge functions and the circle of confusion of the depth
// of field. Every frame kernel reads the scene through these functions only.
//
// A read outside a binding gives 0, as the device's robust buffer access
// would, so a damaged record shades wrongly but never reads past a buffer.
//
// Thread rule: pure functions of a RasterFrame, whose bindings do not
// change while a kernel runs; safe on every kernel thread at once.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>

#include "gpu/kernel.h"
#include "ox3d/raster_work.h"
#include "ox3d/vecmath.h"

namespace oxle::render {

using ox3d::vec2;
using ox3d::vec3;
using ox3d::vec4;

inline constexpr float kRasterPi = 3.14159265358979f;

// The frame bindings a kernel reads: 0 the parameter block, 1 the packed
// scene, 2 the RGBA8 texels (one word a texel, red in the low byte), 3 the
// environment (four floats a texel), 4 every shadow map, 13 the card store
// (two words a texel). A binding the kernel lacks stays empty.
struct RasterFrame {
    const ox3d::RasterParams* params = nullptr;
    std::span<const std::uint32_t> scene;
    std::span<const std::uint32_t> texels;
    std::span<const float> env;
    std::span<const float> shadows;
    std::span<const std::uint32_t> cards;
};

struct Binding;  // render/raster_wgpu.h

// The frame bindings of a workgroup whose bind group holds the bindings of
// `numbers` (or of a kernel's binding table) in that order: slot i holds
// numbers[i].
RasterFrame rasterFrame(const gpu::Workgroup& wg, std::span<const int> numbers);
RasterFrame rasterFrame(const gpu::Workgroup& wg, std::span<const Binding> table);

// Accessors. A record's field is read at its array's offset + index x the
// record's length + field.
float P(const RasterFrame& f, int slot);
std::uint32_t off(const RasterFrame& f, int slot);
float fs(const RasterFrame& f, std::int64_t word);
std::int32_t isc(const RasterFrame& f, std::int64_t word);
float TF(const RasterFrame& f, std::int32_t tri, int field);
std::int32_t TI(const RasterFrame& f, std::int32_t tri, int field);
float MF(const RasterFrame& f, std::int32_t mat, int field);
std::int32_t MI(const RasterFrame& f, std::int32_t mat, int field);
std::int32_t LV(const RasterFrame& f, std::int32_t level, int field);
std::int32_t TINFO(const RasterFrame& f, std::int32_t tex, int field);
vec3 VPOS(const RasterFrame& f, std::int32_t vertex);
vec3 VNRM(const RasterFrame& f, std::int32_t vertex);
vec2 VUV(const RasterFrame& f, std::int32_t vertex);
float LT(const RasterFrame& f, std::int32_t light, int field);
float SHI(const RasterFrame& f, std::int32_t record, int field);
std::int32_t ELV(const RasterFrame& f, std::int32_t level, int field);
float ESH(const RasterFrame& f, int coefficient);  // coefficient k of channel c at 3k + c
float BRDF(const RasterFrame& f, int entry);

// Colour transfer and small helpers.
float s2l(float c);
float l2s(float c);
float saturatef(float x);
// The repeat rule: ((i mod n) + n) mod n.
std::int32_t wrapi(std::int32_t i, std::int32_t n);

// Texture sampling. Mode 0 RGBA8 linear, 1 RGBA8 sRGB, 2 card (half floats,
// straight colour); level is a row of the level table, tex one of the
// texture table.
vec4 texFetch(const RasterFrame& f, std::int32_t level, std::int32_t x, std::int32_t y, std::int32_t mode);
vec4 texBilinear(const RasterFrame& f, std::int32_t level, float u, float v, std::int32_t mode);
vec4 texSample(const RasterFrame& f, std::int32_t tex, float u, float v, float lod);
// 0.5 log2(width x height) of the texture's first level.
float texLodTerm(const RasterFrame& f, std::int32_t tex);

// The track matte of a material at world point p: 1 without a matte, 0 behind
// the matte's camera, M_MATTEOUT outside its picture, else its alpha.
float matteAt(const RasterFrame& f, std::int32_t mat, const vec3& p);

// Environment lookups: levels wrap in x and clamp in y.
vec3 envFetch(const RasterFrame& f, std::int32_t level, std::int32_t x, std::int32_t y);
vec3 envBilinear(const RasterFrame& f, std::int32_t level, float u, float v);
std::array<float, 4> cubicW(float t);  // Catmull-Rom weights of a fraction
vec3 envCubic(const RasterFrame& f, std::int32_t level, float u, float v);
vec2 dirToEquirect(const vec3& d, float rotation);
vec3 envSpecular(const RasterFrame& f, const vec3& d, float roughness, float rotation, std::int32_t levels);
vec3 envIrradiance(const RasterFrame& f, const vec3& n, float rotation);
// Entry (roughness row, angle column) of the split-sum table: scale and bias.
vec2 lut(const RasterFrame& f, std::int32_t roughness, std::int32_t angle);
vec2 envBRDF(const RasterFrame& f, float cosView, float roughness);

// Shadow lookup of light i at world point p with surface normal n, softness
// s (texels), strength k and NdotL: 1 lit, 0 fully shadowed.
vec3 shadowPush(const RasterFrame& f, std::int32_t light, const vec3& p, const vec3& n, float softness, float nDotL);
float shadowFactor(const RasterFrame& f, std::int32_t light, const vec3& p, const vec3& n, float softness,
                   float strength, float nDotL);
// The weighted sum of the comparisons of one map (record) at the pushed point.
float shadowMapFactor(const RasterFrame& f, std::int32_t record, const vec3& p, float softness);
// The weight of texel i for a footprint centred on position x of radius rho.
float shadowWeight(float x, float rho, std::int32_t i);
float hatIntegral(float u);  // the integral of the unit hat up to u
// One texel's comparison against test depth z (the bias already taken off).
float shadowCmp(const RasterFrame& f, std::int32_t record, std::int32_t x, std::int32_t y, float z);

// BRDF terms.
float fresnelTerm(float c, float metalness);
float D_GGX(float nDotH, float a2);
float V_Smith(float nDotV, float nDotL, float a2);

// Picture placement.
vec2 texUV(const vec2& uv, float scale, float rotation);
vec2 basePlace(const RasterFrame& f, std::int32_t mat, const vec2& c, float aspect);
// width / max(1, height) of the texture's first level.
float baseAspect(const RasterFrame& f, std::int32_t tex);

// The display transform: tone map 1 filmic, 2 c / (1 + c); encoding 1 sRGB,
// 2 power 1/2.4; others leave the colour.
vec3 toneMap(const vec3& c, std::int32_t mode);
vec3 encodeC(const vec3& c, std::int32_t mode);
// A premultiplied colour through exposure, tone map and encoding (P_EXPOSURE,
// P_TONEMAP, P_ENCODING).
vec4 displayTransform(const RasterFrame& f, const vec4& c);

// Exact 64-bit integers with the wrap-around of two 32-bit words.
using I64 = std::int64_t;
inline I64 i64neg(I64 a) { return static_cast<I64>(0 - static_cast<std::uint64_t>(a)); }
inline I64 i64add(I64 a, I64 b) {
    return static_cast<I64>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
inline I64 i64sub(I64 a, I64 b) {
    return static_cast<I64>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
inline I64 i64mul(std::int32_t a, std::int32_t b) { return I64{a} * I64{b}; }
inline bool i64neg_(I64 a) { return a < 0; }
inline bool i64zero(I64 a) { return a == 0; }
inline bool i64pos(I64 a) { return a > 0; }
inline float i64f(I64 a) { return static_cast<float>(a); }
inline I64 i64of(std::int32_t a) { return I64{a}; }

// The depth of field's circle of confusion of a depth (pixels), a cell's own
// share of its disk, and the smooth step between a and b.
float cocOf(const RasterFrame& f, float depth);
float ownShare(float coc, float area);
float smooth01(float a, float b, float x);

}  // namespace oxle::render
