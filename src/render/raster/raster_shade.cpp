/*
 * Computes the colour and alpha of one point on a triangle, given by its barycentric weights, on
 * the CPU. shadeFrag interpolates the geometry, places and samples the textures, settles the
 * normal and roughness, adds up the lights and the environment, and returns a colour already
 * multiplied by its alpha where the material is see-through. The order matters: the normal map and
 * the specular anti-aliasing must be done before the reflection and the lighting terms are
 * derived. When the band's samples are passed in, sampleNormal supplies nearby normals for the
 * anti-aliasing; otherwise values stored with the triangle are used. The frame and the band are
 * only read, and nothing is kept between calls.
 */
#include "render/raster/raster_shade.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace oxle::render {

using namespace ox3d;

namespace {

// Vertex normals this close to the triangle's plane are pulled toward the
// face normal.
constexpr float kNormalBlendStart = 0.1f;
// The view is kept at least this far above the surface.
constexpr float kMinNdotV = 0.02f;
constexpr float kMinRoughness = 0.03f;
// A higher floor used for the lights alone: the squared roughness stays at 0.0064 or more, so
// highlights of very smooth surfaces keep a finite peak. The environment uses the roughness
// without it.
constexpr float kMinAlphaRoughness = 0.08f;
// Limits what is added to the squared roughness. Roughness 0.3 becomes at most sqrt(0.09 + 0.18),
// about 0.52.
constexpr float kMaxSpecAAWidening = 0.18f;
constexpr float kMinLightDistance = 1e-5f;

// The texture slots in the order of their material ints.
enum Slot { kBase, kMetalRough, kNormal, kOcclusion, kEmissive, kRoughness, kMetalness, kSlots };
// Indexed by Slot, so the two lists must keep the same order and length.
constexpr std::array<int, kSlots> kSlotInts{MI_BASE, MI_MR, MI_NRM, MI_OCC, MI_EMI, MI_ROUGHT, MI_METALT};

vec3 mul(const vec3& a, const vec3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
vec3 rgb(const vec4& c) { return {c.x, c.y, c.z}; }
vec3 matVec(const RasterFrame& f, std::int32_t mat, int field) {
    return {MF(f, mat, field), MF(f, mat, field + 1), MF(f, mat, field + 2)};
}
bool inUnit(const vec2& uv) { return uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1; }
float luminance(const vec3& c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }
float mean(const vec3& c) { return (c.x + c.y + c.z) / 3; }

// The interpolated vertex normal of a triangle, negated for a back face.
vec3 vertexNormal(const RasterFrame& f, std::int32_t tri, float b1, float b2) {
    const float b0 = 1 - b1 - b2;
    const vec3 n =
        normalizeOr(b0 * VNRM(f, TI(f, tri, 0)) + b1 * VNRM(f, TI(f, tri, 1)) + b2 * VNRM(f, TI(f, tri, 2)), {0, 0, 1});
    return TI(f, tri, 4) != 0 ? -n : n;
}

// The coordinates of the base picture: the texture coordinates, or the
// picture fitted to the surface; then the base placement.
vec2 baseCoordinates(const RasterFrame& f, std::int32_t mat, std::int32_t tex, const vec3& p, const vec2& raw,
                     const vec2& uvT) {
    vec2 c = uvT;
    const float fit = MF(f, mat, M_UVASPECT);
    const float t = baseAspect(f, tex);
    if (MI(f, mat, MI_FITCOVER) != 0 && fit > 0) {
        // Centred surface coordinates in units of the surface height: py runs from -0.5 to 0.5 and
        // px from -fit/2 to fit/2 across the texture coordinate bounds.
        float px, py;
        if (MI(f, mat, MI_PLANAR) != 0) {
            const vec3 d = p - matVec(f, mat, M_PC);
            const float e2 = 2 * MF(f, mat, M_EV);
            px = dot(d, matVec(f, mat, M_PU)) / e2;
            py = -dot(d, matVec(f, mat, M_PV)) / e2;
        } else {
            const float lo0 = MF(f, mat, M_UVMIN), lo1 = MF(f, mat, M_UVMIN + 1);
            const float hi0 = MF(f, mat, M_UVMAX), hi1 = MF(f, mat, M_UVMAX + 1);
            px = ((raw.x - lo0) / std::max(1e-6f, hi0 - lo0) - 0.5f) * fit;
            py = (raw.y - lo1) / std::max(1e-6f, hi1 - lo1) - 0.5f;
        }
        const std::int32_t flip = MI(f, mat, MI_UVFLIP);
        if (flip & 1) px = -px;
        if (flip & 2) py = -py;
        if (const float rot = MF(f, mat, M_UVROT); rot != 0) {
            const float cr = std::cos(rot), sr = std::sin(rot);
            const float rx = px * cr - py * sr, ry = px * sr + py * cr;
            px = rx;
            py = ry;
        }
        const float scale = MF(f, mat, M_UVSCALE);
        px = px * scale - MF(f, mat, M_UVOFFX);
        py = py * scale + MF(f, mat, M_UVOFFY);
        // h is the picture's height in surface heights, just large enough to cover. With fit 2 and
        // a square picture h is 2, so the full width and rows 0.25 to 0.75 show; with fit 1 and t
        // 2 h is 1, and columns 0.25 to 0.75 show, before scale and offsets.
        const float h = std::max(1.0f, fit / t);
        c = {px / (t * h) + 0.5f, py / h + 0.5f};
    }
    return basePlace(f, mat, c, t);
}

}  // namespace

// y counts rows within the band. The result is empty outside the band, beyond the end of its
// arrays, or where the sample has no triangle (a negative index).
std::optional<vec3> sampleNormal(const RasterFrame& f, const BandSamples& band, std::int32_t x, std::int32_t y) {
    if (x < 0 || y < 0 || x >= band.width || y >= band.rows) return std::nullopt;
    const std::size_t i =
        static_cast<std::size_t>(y) * static_cast<std::size_t>(band.width) + static_cast<std::size_t>(x);
    if (i >= band.tri.size() || 2 * i + 1 >= band.bary.size() || band.tri[i] < 0) return std::nullopt;
    return vertexNormal(f, band.tri[i], band.bary[2 * i], band.bary[2 * i + 1]);
}

// neighbours may be null; x and y matter only when it is given, and then they locate this sample
// within the band. tri must be a valid triangle index, as it is not tested here.
vec4 shadeFrag(const RasterFrame& f, std::int32_t tri, float b1, float b2, const BandSamples* neighbours,
               std::int32_t x, std::int32_t y) {
    const std::int32_t mat = TI(f, tri, 3);
    const bool back = TI(f, tri, 4) != 0;
    const float b0 = 1 - b1 - b2;
    const std::int32_t i0 = TI(f, tri, 0), i1 = TI(f, tri, 1), i2 = TI(f, tri, 2);
    const vec3 p0 = VPOS(f, i0), p1 = VPOS(f, i1), p2 = VPOS(f, i2);
    const vec2 t0 = VUV(f, i0), t1 = VUV(f, i1), t2 = VUV(f, i2);

    // Geometry: the normal never points against the triangle's front.
    const vec3 p = b0 * p0 + b1 * p1 + b2 * p2;
    vec3 n = normalizeOr(b0 * VNRM(f, i0) + b1 * VNRM(f, i1) + b2 * VNRM(f, i2), {0, 0, 1});
    vec3 face = normalizeOr(cross(p1 - p0, p2 - p0), {0, 0, 1});
    if (back) face = -face;
    // At d = 0.05 this is halfway between the face normal and n, and at zero or below it is the
    // face normal. The factor reaches 1 at the threshold, so there is no visible step.
    if (const float d = dot(n, face); d < kNormalBlendStart)
        n = normalizeOr(face + (n - face) * saturatef(d / kNormalBlendStart), face);

    const vec2 raw{b0 * t0.x + b1 * t1.x + b2 * t2.x, b0 * t0.y + b1 * t1.y + b2 * t2.y};
    const float uvScale = MF(f, mat, M_UVSCALE);
    const vec2 uvT = texUV(raw, uvScale, MF(f, mat, M_UVROT));
    const vec3 v = normalizeOr(vec3{P(f, P_CAMX), P(f, P_CAMY), P(f, P_CAMZ)} - p, {0, 0, 1});
    if (back) n = -n;
    const float lod = TF(f, tri, 9);

    // Base colour and the base picture's coordinates.
    vec3 base = matVec(f, mat, M_BASE);
    float opacity = MF(f, mat, M_OPACITY);
    const std::int32_t baseTex = MI(f, mat, MI_BASE);
    const vec2 uvB = baseTex >= 0 ? baseCoordinates(f, mat, baseTex, p, raw, uvT) : uvT;

    // The seven texture slots in one loop; a slot without a texture is white.
    const bool clampBase = MI(f, mat, MI_CLAMPTEX) != 0;
    // Scaling the coordinates by 2 packs twice the texels into a pixel, which calls for one level
    // coarser; 0.5 gives -1. The floor keeps the logarithm finite for a zero scale.
    const float scaleLod = std::log2(std::max(1e-6f, uvScale));
    std::array<vec4, kSlots> texel{};
    for (int s = 0; s < kSlots; ++s) {
        const std::int32_t tex = MI(f, mat, kSlotInts[static_cast<std::size_t>(s)]);
        vec4& out = texel[static_cast<std::size_t>(s)];
        if (tex < 0) {
            out = {1, 1, 1, 1};
            continue;
        }
        // An emissive slot that uses the base picture follows its placement, so the glow stays on
        // the matching parts of the picture.
        const bool onBase = s == kBase || (s == kEmissive && tex == baseTex);
        const bool scaled = s != kOcclusion && s != kEmissive;
        const vec2 uv = onBase ? uvB : uvT;
        if (onBase && clampBase && !inUnit(uv)) {
            // Black but with alpha 1: outside a clamped picture the base colour vanishes while the
            // opacity stays as the material sets it.
            out = {0, 0, 0, 1};
            continue;
        }
        out = texSample(f, tex, uv.x, uv.y, lod + texLodTerm(f, tex) + (scaled ? scaleLod : 0.0f));
    }

    base = mul(base, rgb(texel[kBase]));
    opacity *= texel[kBase].w;
    opacity *= matteAt(f, mat, p);

    // Roughness comes from the green channel and metalness from the blue one of the combined
    // texture, and from red in the separate ones. Empty slots are white and drop out of the
    // products.
    float metal = MF(f, mat, M_METAL) * texel[kMetalRough].z * texel[kMetalness].x;
    float rough = MF(f, mat, M_ROUGH) * texel[kMetalRough].y * texel[kRoughness].x;
    // The strength blends between no occlusion and the texel: 0.4 at strength 0.5 gives 0.7. It
    // dims only the environment light further down.
    const float occlusion = MI(f, mat, MI_OCC) >= 0 ? 1 + (texel[kOcclusion].x - 1) * MF(f, mat, M_OCCSTR) : 1.0f;
    const vec3 emission = mul(matVec(f, mat, M_EMIS) * MF(f, mat, M_EMISSTR), rgb(texel[kEmissive]));

    // The normal map, in the tangent frame of the texture coordinates.
    if (MI(f, mat, MI_NRM) >= 0) {
        const vec3 e1 = p1 - p0, e2 = p2 - p0;
        const float du1 = t1.x - t0.x, dv1 = t1.y - t0.y, du2 = t2.x - t0.x, dv2 = t2.y - t0.y;
        const float det = du1 * dv2 - du2 * dv1;
        // Degenerate texture coordinates define no tangent; the normal is then left as it is.
        if (std::fabs(det) > 1e-12f) {
            const vec3 t = (e1 * dv2 - e2 * dv1) * (1 / det);
            const vec3 tangent = normalizeOr(t - n * dot(n, t), {0, 0, 1});
            // The sign follows det, so mirrored texture coordinates do not turn the map's green
            // axis around.
            const vec3 bitangent = cross(n, tangent) * (det < 0 ? 1.0f : -1.0f);
            const vec4 c = texel[kNormal];
            const float scale = MF(f, mat, M_NRMSCALE);
            // Maps 0..1 to -1..1. A texel of (0.5, 0.5, 1) gives (0, 0, 1) and leaves n alone; the
            // scale tilts the normal but does not touch z.
            const vec3 tn{(2 * c.x - 1) * scale, (2 * c.y - 1) * scale, 2 * c.z - 1};
            n = normalizeOr(tangent * tn.x + bitangent * tn.y + n * tn.z, {0, 0, 1});
        }
    }

    rough = std::clamp(rough, kMinRoughness, 1.0f);
    metal = saturatef(metal);

    // Specular anti-aliasing: rougher where the normal turns fast.
    float variance = TF(f, tri, 10), rate = TF(f, tri, 11);
    const float ss = std::max(1.0f, P(f, P_SS));
    if (neighbours) {
        // Taken from the vertex normals again, because n has been blended and mapped by now and
        // would not compare with the neighbours' plain normals.
        const vec3 own = vertexNormal(f, tri, b1, b2);
        const auto change = [&](std::int32_t dx, std::int32_t dy) -> std::optional<vec3> {
            if (const auto next = sampleNormal(f, *neighbours, x + dx, y + dy)) return *next - own;
            // The backward difference is turned so that it points the same way as the forward one.
            // If neither neighbour exists on either axis, the triangle's stored values stay in
            // use.
            if (const auto prev = sampleNormal(f, *neighbours, x - dx, y - dy)) return own - *prev;
            return std::nullopt;
        };
        const auto ddx = change(1, 0), ddy = change(0, 1);
        if (ddx && ddy) {
            const float d2 = dot(*ddx, *ddx) + dot(*ddy, *ddy);
            // Differences are per sample, and ss makes them per output pixel. With d2 = 0.04 and
            // ss = 2, rate is 0.4 and variance 0.04.
            rate = std::sqrt(d2) * ss;
            variance = std::min(1.0f, 0.25f * d2 * ss * ss);
        }
    }
    if (variance > 0) {
        const float alpha = std::min(1.0f, rough * rough + std::min(2 * variance, kMaxSpecAAWidening));
        rough = std::clamp(std::sqrt(alpha), rough, 1.0f);
    }

    // A normal nearly perpendicular to the view, or facing away, is bent
    // toward the viewer.
    if (const float nv = dot(n, v); nv < kMinNdotV) {
        const vec3 w = n - v * nv;
        const float len = length(w);
        // Keeps the part of n perpendicular to v and scales it so the result has unit length and
        // n.v is exactly 0.02. If n points straight away from the viewer there is no such part,
        // and v itself is used.
        n = len > 1e-6f ? w * (std::sqrt(1 - kMinNdotV * kMinNdotV) / len) + v * kMinNdotV : v;
    }

    const float nDotV = std::max(dot(n, v), 1e-4f);
    // A specular setting of 0.5 gives a reflectance of 0.04; metals take theirs from the base
    // colour instead.
    const vec3 dielectric = vec3{1, 1, 1} * (0.08f * MF(f, mat, M_SPEC));
    const vec3 f0 = dielectric + (base - dielectric) * metal;
    const vec3 diffuseColour = base * (1 - metal);
    const float alphaL = std::max(rough, kMinAlphaRoughness) * std::max(rough, kMinAlphaRoughness);
    const float a2 = alphaL * alphaL;
    const vec3 refl = 2 * dot(n, v) * n - v;

    vec3 diffuse, specular;
    const auto lights = static_cast<std::int32_t>(P(f, P_NLIGHTS));
    for (std::int32_t i = 0; i < lights; ++i) {
        const float intensity = LT(f, i, L_INTENSITY);
        // Written as negated comparisons so that a NaN also skips the light.
        if (!(LT(f, i, L_ENABLED) > 0.5f) || !(intensity > 0)) continue;
        vec3 radiance = vec3{LT(f, i, L_COLOR), LT(f, i, L_COLOR + 1), LT(f, i, L_COLOR + 2)} * intensity;
        const vec3 direction{LT(f, i, L_DIR), LT(f, i, L_DIR + 1), LT(f, i, L_DIR + 2)};
        const float type = LT(f, i, L_TYPE);
        vec3 l;
        // Types below 0.5 are directional, above 1.5 spots, and those between shine from a point
        // in all directions.
        if (type < 0.5f) {
            l = -direction;
        } else {
            const vec3 d = vec3{LT(f, i, L_POS), LT(f, i, L_POS + 1), LT(f, i, L_POS + 2)} - p;
            const float dist = length(d);
            if (dist < kMinLightDistance) continue;
            l = d * (1 / dist);
            const float q = dist / std::max(LT(f, i, L_RANGE), 1e-3f);
            // Brings the light smoothly to zero at its range. At distance 5 with range 10 the
            // window is 0.9375, and its square over 25.01 leaves about 0.035 of the radiance. The
            // added 0.01 keeps it finite close to the light.
            const float window = saturatef(1 - q * q * q * q);
            radiance = radiance * (window * window / (dist * dist + 0.01f));
            if (type > 1.5f) {
                const float cosOuter = LT(f, i, L_COSOUTER), cosInner = LT(f, i, L_COSINNER);
                const float t = saturatef((dot(-l, direction) - cosOuter) / std::max(cosInner - cosOuter, 1e-4f));
                radiance = radiance * (t * t * (3 - 2 * t));
            }
        }
        const float nDotL = dot(n, l);
        if (!(nDotL > 0)) continue;
        float shadow = 1;
        if (LT(f, i, L_SHADOWS) > 0.5f) {
            shadow = shadowFactor(f, i, p, n, LT(f, i, L_SOFTNESS), LT(f, i, L_STRENGTH), nDotL);
            if (!(shadow > 0)) continue;
        }

        // An area light: the nearest direction of its disc to the reflection.
        vec3 ls = l;
        float area = 1;
        if (const float s = LT(f, i, L_SINRADIUS); s > 1e-4f) {
            // c leads from the light direction to the reflection ray. If the ray passes within s,
            // ls becomes the reflection direction; otherwise l moves by s toward it.
            const vec3 c = refl * dot(refl, l) - l;
            ls = normalizeOr(l + c * saturatef(s / std::max(length(c), 1e-5f)), {1, 0, 0});
            // Offsets the widened highlight so a larger light does not add energy: alphaL 0.25 and
            // s 0.5 give k = 0.5 and a factor of 0.25.
            const float k = alphaL / saturatef(alphaL + 0.5f * s);
            area = k * k;
        }
        const float nDotLs = saturatef(dot(n, ls));
        const vec3 h = normalizeOr(ls + v, n);
        const float nDotH = saturatef(dot(n, h)), vDotH = saturatef(dot(v, h));
        const vec3 fr = f0 + (vec3{1, 1, 1} - f0) * fresnelTerm(vDotH, metal);
        const vec3 kd = (vec3{1, 1, 1} - fr) * (1 - metal);
        diffuse = diffuse + mul(mul(diffuseColour, kd) * (1 / kRasterPi), radiance) * (nDotL * shadow);
        // The floor protects the visibility term; the factor nDotLs below still takes the
        // highlight to zero at the horizon.
        const float spec = D_GGX(nDotH, a2) * area * V_Smith(nDotV, std::max(nDotLs, 1e-4f), a2);
        specular = specular + mul(fr, radiance) * (spec * nDotLs * shadow);
    }

    // The environment; its Fresnel also sets the opacity of glass.
    const float fe = fresnelTerm(nDotV, metal);
    // Limits how far rough surfaces brighten at grazing angles: roughness 0.6 with f0 0.04 gives
    // 0.4 instead of 1. It is computed even when the environment is black, because the alpha of
    // glass needs it.
    const vec3 edge{std::max(1 - rough, f0.x), std::max(1 - rough, f0.y), std::max(1 - rough, f0.z)};
    const vec3 kS = f0 + (edge - f0) * fe;
    if (!(P(f, P_ENVBLACK) > 0.5f)) {
        const float rotation = P(f, P_ENVROT), k = P(f, P_ENVINT) * occlusion;
        const vec3 kD = (vec3{1, 1, 1} - kS) * (1 - metal);
        const vec3 irradiance = envIrradiance(f, n, rotation);
        // Blurs the reflection where the normal turns fast, using the rate per sample: 0.4 at ss 2
        // gives at least sqrt(0.2), about 0.45.
        const float envRough = saturatef(std::max(rough, std::sqrt(rate / ss)));
        const vec3 pre = envSpecular(f, refl, envRough, rotation, static_cast<std::int32_t>(P(f, P_NENVLV)));
        const vec2 brdf = envBRDF(f, nDotV, envRough);
        diffuse = diffuse + mul(mul(kD, diffuseColour), irradiance) * (k / kRasterPi);
        specular = specular + mul(pre, f0 * brdf.x + vec3{1, 1, 1} * brdf.y) * k;
    }

    // Scales all channels alike, so the hue is kept: luminance 20 with limit 5 multiplies by 0.25.
    // A limit of zero or less turns this off.
    if (const float limit = P(f, P_SPECCLAMP), lum = luminance(specular); limit > 0 && lum > limit)
        specular = specular * (limit / lum);

    // Fading surfaces and glass.
    const vec3 colour = diffuse + emission + specular;
    const float o = saturatef(opacity);
    // A fading surface loses its reflections along with its body, while glass below keeps them at
    // full strength however clear it is.
    if (MI(f, mat, MI_FADE) != 0) return {colour.x * o, colour.y * o, colour.z * o, o};
    if (MI(f, mat, MI_BLEND) == 0) return {colour.x, colour.y, colour.z, 1};
    const vec3 body = (diffuse + emission) * o;
    // Back faces of glass give their body only, without the specular part.
    if (back) return {body.x, body.y, body.z, o};
    vec3 c = body + specular;
    // Reflected light also hides what lies behind: opacity 0.2 with a mean reflectance of 0.1
    // gives 0.28. A cover of 0.5 then halves colour and alpha together, to 0.14.
    float alpha = saturatef(o + (1 - o) * mean(kS));
    if (const float cover = MF(f, mat, M_COVER); cover < 1) {
        c = c * cover;
        alpha *= cover;
    }
    return {c.x, c.y, c.z, alpha};
}

}  // namespace oxle::render
