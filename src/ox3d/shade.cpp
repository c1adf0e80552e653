/*
 * Turns ray or raster hits, given as a triangle and two barycentric weights, into linear colour
 * with alpha. shadeHits is the batch entry: it cuts the requests into runs that four or eight SIMD
 * lanes can shade together, and hands the rest one at a time to shadeHit, the full scalar path
 * with textures, environment and blending. The two lane namespaces supply the same small set of
 * vector helpers to one kernel include. Shading reads the Frame without changing it;
 * prepareLightTerms does write to it, so it belongs before shading starts. Render switches are
 * read globally and affect both the path taken and the result.
 */
#include "ox3d/shade.h"

#include "ox3d/camera.h"
#include "ox3d/display_transform.h"
#include "ox3d/environment.h"
#include "ox3d/render_switches.h"
#include "ox3d/shadow_map.h"
#include "ox3d/texture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include <immintrin.h>

namespace ox3d {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDegToRad = kPi / 180;
// Interpolated normals this close to the surface's plane are blended
// towards the face normal.
constexpr float kNormalBlendStart = 0.1f;
// The view is kept at least this far above the surface's plane.
constexpr float kMinNdotV = 0.02f;
// Floor for the roughness after its maps are applied. The direct lights use the higher floor
// below, so their squared alpha is at least 0.08^4, about 4.1e-5, and the highlight's peak stays
// finite.
constexpr float kMinRoughness = 0.03f;
constexpr float kMinAlphaRoughness = 0.08f;
// Limit on what normal variance may add to the squared roughness. A mirror-like 0.03 can rise to
// sqrt(0.0009 + 0.18), about 0.43, and no further.
constexpr float kMaxSpecAAWidening = 0.18f;
// A positional light closer than this is skipped, because the direction to it is found by dividing
// by the distance.
constexpr float kMinLightDistance = 1e-5f;
// The shadow lookup's push along the normal, in shadow map texels: 4.5 at grazing light, falling
// to 4.5 - 3 = 1.5 where the light is head on. The light's softness is added to it.
constexpr float kShadowOffsetBase = 4.5f;
constexpr float kShadowOffsetSlope = 3;

vec3 mul(const vec3& a, const vec3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
// t is not clamped, so values outside 0 to 1 extrapolate.
vec3 lerp(const vec3& a, const vec3& b, float t) { return a + t * (b - a); }
// Rec. 709 weights. They sum to 1, so a grey has its own value as luminance.
float luminance(const vec3& c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }
// The borders count as inside, and a NaN coordinate counts as outside.
bool inUnit(const vec2& uv) { return uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1; }

vec3 lightAxis(const Light& l) { return normalizeOr(lightDirection(l.yaw, l.pitch), {0, 0, 1}); }

// Turns (1, 0) by 90 degrees into (0, 1).
vec2 rotate(const vec2& v, float degrees) {
    const float c = std::cos(degrees * kDegToRad), s = std::sin(degrees * kDegToRad);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// The level of detail of texture t for a triangle of base level lod.
float textureLod(const Texture& t, float lod, float uvScale) {
    // Half the log2 of the texel area is the log2 of the mean side: at uvScale 1 a 1024 by 1024
    // texture adds 10 levels to the triangle's base level, and a uvScale of 2 adds one more.
    // Squaring uvScale makes its sign irrelevant.
    const float area =
        t.levels.empty() ? 0.0f : static_cast<float>(t.levels[0].width) * static_cast<float>(t.levels[0].height);
    return renderSwitches().lodBias + lod + 0.5f * std::log2(uvScale * uvScale * area);
}

// Width over height of a texture's first level.
float textureAspect(const Texture& t) {
    // A texture without levels counts as square, which keeps the divisions by the aspect in
    // baseCoordinate defined.
    if (t.levels.empty()) return 1;
    return static_cast<float>(t.levels[0].width) / static_cast<float>(std::max(t.levels[0].height, 1));
}

// Schlick's term with the edge dip of metals.
float fresnelTerm(float x, float m) {
    // With m = 0 this is the plain fifth power: x = 0.1 gives 0.59. With m = 1 the dip lowers that
    // to about 0.15. Around x = 0.5 a metal's dip exceeds the power itself, so the result is held
    // at 0 to keep the reflectance from dropping below f0 there.
    const float a = 1 - x, a2 = a * a, a5 = a2 * a2 * a;
    return std::max(a5 - 8.34f * m * x * (a5 * a), 0.0f);
}

// The picture coordinate of the base texture: fitted over the part's box or
// its planar projection, then placed by the material's base position, size
// and turn.
vec2 baseCoordinate(const GMat& g, const Texture& tex, const vec3& p, const vec2& uv, const vec2& uvT) {
    const Material& mat = g.material;
    vec2 uvB = uvT;
    const float s = g.uvAspect;
    if (mat.fitUv && s > 0) {
        // a is measured from the centre in units of the part's height: y runs from -0.5 to 0.5 and
        // x from -s/2 to s/2. With one unit on both axes, the turn below does not skew the
        // picture. The projected branch negates V because picture rows run downwards.
        vec2 a;
        if (g.projected) {
            const vec3 d = p - g.origin;
            const float ev2 = 2 * g.halfSize.y;
            a = {dot(d, g.axisU) / ev2, -dot(d, g.axisV) / ev2};
        } else {
            a = {((uv.x - g.uvMin.x) / std::max(g.uvMax.x - g.uvMin.x, 1e-6f) - 0.5f) * s,
                 (uv.y - g.uvMin.y) / std::max(g.uvMax.y - g.uvMin.y, 1e-6f) - 0.5f};
        }
        // Bit 0 mirrors x and bit 1 mirrors y. The flips come before the turn; swapping the two
        // would reverse the apparent direction of rotation for a single flip.
        if (mat.uvFlip & 1) a.x = -a.x;
        if (mat.uvFlip & 2) a.y = -a.y;
        if (mat.uvRotation != 0) a = rotate(a, mat.uvRotation);
        const float k = textureAspect(tex);
        // Makes the picture cover the part, cropping what sticks out. For a part twice as wide as
        // high (s = 2) and a square picture (k = 1), fit is 2: the right edge, a.x = 1, maps to 1,
        // while the bottom edge, a.y = 0.5, maps to 0.75, so only the middle half of the rows
        // shows.
        const float fit = std::max(s / k, 1.0f);
        uvB = {(a.x * mat.uvScale - mat.uvOffsetX) / (k * fit) + 0.5f,
               (a.y * mat.uvScale + mat.uvOffsetY) / fit + 0.5f};
    }
    // This second placement applies to fitted and unfitted coordinates alike. It maps surface to
    // picture, so it uses the inverse turn and divides by the size: at baseSize 2 the coordinate 1
    // becomes 0.75 and the picture looks twice as large. x is scaled by the aspect first so that
    // the turn keeps right angles.
    if (mat.baseSize != 1 || mat.baseRot != 0 || mat.basePosX != 0 || mat.basePosY != 0) {
        const float k = std::max(textureAspect(tex), 1e-4f);
        const float x = (uvB.x - 0.5f - mat.basePosX) * k, y = uvB.y - 0.5f - mat.basePosY;
        const float c = std::cos(mat.baseRot * kDegToRad), sn = std::sin(mat.baseRot * kDegToRad);
        // Zero and negative sizes end up at this small positive value, so the division holds.
        const float z = std::max(mat.baseSize, 1e-4f);
        uvB = {(c * x + sn * y) / (k * z) + 0.5f, (c * y - sn * x) / z + 0.5f};
    }
    return uvB;
}

// The light's shadow at p (normal n, n.l = nl), or 1 without a map.
float lightShadow(const Frame& frame, size_t index, const Light& light, const vec3& p, const vec3& n, float nl) {
    if (renderSwitches().debugNoShadow) return 1;
    const float offset =
        kShadowOffsetBase - kShadowOffsetSlope * std::clamp(nl, 0.0f, 1.0f) + std::max(light.shadowSoftness, 0.0f);
    // A map of the light's own comes first; the cube faces are consulted only when there is none.
    if (index < frame.shadows.size() && frame.shadows[index]) {
        const ShadowMap& map = *frame.shadows[index];
        return shadowFactor(map, p + n * (offset * map.texelWorld), light);
    }
    if (light.type != 1) return 1;
    const auto face = [&](int f) -> const ShadowMap* {
        // Six consecutive slots belong to one light, so face 3 of light 2 is slot 15. Slots past
        // the end read as having no map.
        const size_t at = index * 6 + static_cast<size_t>(f);
        return at < frame.cubeShadows.size() ? frame.cubeShadows[at].get() : nullptr;
    };
    // The offset needs a texel size before the face is known, since the moved point chooses the
    // face. Any face with a map can supply it; the last one found does.
    float texel = 0;
    for (int f = 0; f < 6; ++f)
        if (const ShadowMap* m = face(f); m && m->size > 0) texel = m->texelWorld;
    const vec3 q = p + n * (offset * texel);
    const vec3 d = q - light.position;
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    int f;
    // The axis with the largest distance picks the face, in the order +x, -x, +y, -y, +z, -z; ties
    // go to x, then y. For d = (1, -3, 2) that is face 3. This order must match the one in which
    // cubeShadows is filled.
    if (ax >= ay && ax >= az) f = d.x >= 0 ? 0 : 1;
    else if (ay >= az) f = d.y >= 0 ? 2 : 3;
    else f = d.z >= 0 ? 4 : 5;
    const ShadowMap* m = face(f);
    // A face without a map leaves the point fully lit.
    return m ? shadowFactor(*m, q, light) : 1.0f;
}

}  // namespace

// Computes the trigonometry that depends on the light alone, so that it need not be repeated for
// the hits.
LightTerms lightTerms(const Light& light) {
    LightTerms t;
    t.axis = lightAxis(light);
    t.cosOuter = std::cos(light.coneAngle * kDegToRad);
    // The cone angle is measured from the axis to the edge. An angle of 40 with softness 0.25 is
    // fully bright up to 30 degrees and fades out from there to 40.
    t.cosInner = std::cos(light.coneAngle * (1 - std::clamp(light.coneSoftness, 0.0f, 1.0f)) * kDegToRad);
    // The size is an angular diameter in degrees, hence 360 and not 180: size 2 gives sin(1
    // degree), about 0.0175.
    t.sinRadius = std::sin(std::max(light.size, 0.0f) * kPi / 360);
    return t;
}

// Keeps one entry per light, disabled ones included, so that both lists share an index. shadeHit
// notices only a differing count, so call this again after changing a light in place.
void prepareLightTerms(Frame& frame) {
    frame.lightTerms.clear();
    for (const Light& l : frame.lights) frame.lightTerms.push_back(lightTerms(l));
}

// Opaque materials return alpha 1. Blended ones return colour already multiplied by opacity, with
// highlights added on top unless the material fades or the triangle is flipped. Colours are not
// limited to 1. The weights b1 and b2 belong to the second and third vertex, and tri must index
// valid vertices and a valid material.
vec4 shadeHit(const Frame& frame, const RTri& tri, float b1, float b2) {
    const RenderSwitches& sw = renderSwitches();
    const GMat& g = frame.materials[tri.mat];
    const Material& mat = g.material;
    const float b0 = 1 - b1 - b2;
    const vec3 &p0 = frame.positions[tri.vert[0]], &p1 = frame.positions[tri.vert[1]],
               &p2 = frame.positions[tri.vert[2]];
    const vec2 &t0 = frame.uvs[tri.vert[0]], &t1 = frame.uvs[tri.vert[1]], &t2 = frame.uvs[tri.vert[2]];

    // 1. The shading normal, kept on the face's side of the surface.
    vec3 n = normalizeOr(
        b0 * frame.normals[tri.vert[0]] + b1 * frame.normals[tri.vert[1]] + b2 * frame.normals[tri.vert[2]], {0, 0, 1});
    vec3 face = normalizeOr(cross(p1 - p0, p2 - p0), {0, 0, 1});
    // The blend below compares the two normals on the vertex normals' side, so a flipped
    // triangle's face normal is negated here, and the finished normal is turned round after the
    // view is known.
    if (tri.flipped) face = -face;
    if (const float ng = dot(n, face); ng < kNormalBlendStart) {
        // At a cosine of 0.1 the factor is 1, so the blend starts without a visible step; 0.05
        // mixes half and half, and at 0 or below only the face normal is left.
        const float t = std::clamp(10 * ng, 0.0f, 1.0f);
        n = normalizeOr(face + t * (n - face), face);
    }
    if (sw.debugFlat) n = face;

    // 2-4. Position, texture coordinates, view.
    const vec3 p = b0 * p0 + b1 * p1 + b2 * p2;
    const vec2 uv{b0 * t0.x + b1 * t1.x + b2 * t2.x, b0 * t0.y + b1 * t1.y + b2 * t2.y};
    vec2 uvT = uv;
    if (mat.uvScale != 1 || mat.uvRotation != 0) {
        // Scale and turn work about the texture's centre, (0.5, 0.5), not its corner.
        uvT = rotate({(uv.x - 0.5f) * mat.uvScale, (uv.y - 0.5f) * mat.uvScale}, mat.uvRotation);
        uvT = {uvT.x + 0.5f, uvT.y + 0.5f};
    }
    const vec3 v = normalizeOr(frame.camera.position - p, {0, 0, 1});
    if (tri.flipped) n = -n;

    // 5. Base colour and opacity.
    vec3 base = mat.baseColor;
    float alpha = mat.opacity;
    vec2 uvB = uvT;
    bool baseOutside = false;
    if (g.baseColorMap) {
        const Texture& tex = *g.baseColorMap;
        uvB = baseCoordinate(g, tex, p, uv, uvT);
        // Outside a layer texture's square the texel is black with alpha 1: the base colour goes
        // to black but the opacity stays, and no repeated picture shows.
        baseOutside = mat.layerTexture && !inUnit(uvB);
        const vec4 texel =
            baseOutside ? vec4{0, 0, 0, 1} : tex.sample(uvB.x, uvB.y, textureLod(tex, tri.lod, mat.uvScale));
        base = mul(base, {texel.x, texel.y, texel.z});
        alpha *= texel.w;
    }

    // 6. The track matte: it scales only the opacity of blended surfaces.
    const float matte = g.transparent ? matteCoverage(g, p) : 1.0f;

    // 7-9. Metallic, roughness, occlusion, emission.
    float m = mat.metallic, r = mat.roughness;
    if (g.metalRoughMap) {
        const vec4 t = g.metalRoughMap->sample(uvT.x, uvT.y, textureLod(*g.metalRoughMap, tri.lod, mat.uvScale));
        // The packed map follows glTF: blue scales metallic and green scales roughness. The
        // separate maps below multiply on top of it.
        m *= t.z;
        r *= t.y;
    }
    if (g.roughnessMap) r *= g.roughnessMap->sample(uvT.x, uvT.y, textureLod(*g.roughnessMap, tri.lod, mat.uvScale)).x;
    if (g.metallicMap) m *= g.metallicMap->sample(uvT.x, uvT.y, textureLod(*g.metallicMap, tri.lod, mat.uvScale)).x;
    float ao = 1;
    // The strength fades the map in from 1: a sample of 0.4 at strength 0.5 gives 0.7. The result
    // dims only the environment's light, not the direct lights.
    if (g.occlusionMap)
        ao = 1 + mat.occlusionStrength *
                     (g.occlusionMap->sample(uvT.x, uvT.y, textureLod(*g.occlusionMap, tri.lod, 1)).x - 1);
    vec3 emission = mat.emissive * mat.emissiveStrength;
    if (g.emissiveMap) {
        // A picture used for both base colour and emission takes the base's placement, so the glow
        // stays aligned with the colour, and goes dark outside a layer's square.
        const bool sameAsBase = g.emissiveMap == g.baseColorMap;
        const vec2 at = sameAsBase ? uvB : uvT;
        if (sameAsBase && baseOutside) {
            emission = {0, 0, 0};
        } else {
            const vec4 t = g.emissiveMap->sample(at.x, at.y, textureLod(*g.emissiveMap, tri.lod, 1));
            emission = mul(emission, {t.x, t.y, t.z});
        }
    }

    // 10. The normal map, in the tangent frame of the texture coordinates.
    if (g.normalMap) {
        const vec2 d1{t1.x - t0.x, t1.y - t0.y}, d2{t2.x - t0.x, t2.y - t0.y};
        const float det = d1.x * d2.y - d1.y * d2.x;
        // Triangles whose texture coordinates span no area have no tangent direction and keep the
        // interpolated normal.
        if (std::fabs(det) > 1e-12f) {
            const vec3 tangent0 = ((p1 - p0) * d2.y - (p2 - p0) * d1.y) * (1 / det);
            // Removing the part along n leaves the tangent perpendicular to the shading normal.
            // The sign of det then chooses the bitangent's side, so mirrored coordinates do not
            // invert the relief.
            const vec3 tangent = normalizeOr(tangent0 - n * dot(n, tangent0), {0, 0, 1});
            const vec3 bitangent = cross(n, tangent) * (det >= 0 ? -1.0f : 1.0f);
            const vec4 t = g.normalMap->sample(uvT.x, uvT.y, textureLod(*g.normalMap, tri.lod, mat.uvScale));
            // A flat texel (0.5, 0.5, 1) decodes to (0, 0, 1) and leaves n as it is. normalScale
            // acts on x and y only, so a larger value tilts the normal further.
            const vec3 tn{(2 * t.x - 1) * mat.normalScale, (2 * t.y - 1) * mat.normalScale, 2 * t.z - 1};
            n = normalizeOr(tangent * tn.x + bitangent * tn.y + n * tn.z, {0, 0, 1});
        }
    }

    // 11.
    if (sw.debugNormals) return {n.x * 0.5f + 0.5f, n.y * 0.5f + 0.5f, n.z * 0.5f + 0.5f, 1};

    // 12. Rougher where the normal turns fast, against specular aliasing.
    m = std::min(m, 1.0f);
    r = std::min(std::max(r, kMinRoughness), 1.0f);
    // The variance is added to the squared roughness: 0.2 with a variance of 0.03 becomes
    // sqrt(0.04 + 0.06), about 0.32.
    if (tri.normalVar > 0 && !sw.debugNoSpecAA)
        r = std::min(std::sqrt(std::min(r * r + std::min(2 * tri.normalVar, kMaxSpecAAWidening), 1.0f)), 1.0f);
    m = std::max(m, 0.0f);

    // 13. Bend the normal towards a grazing view.
    float nDotV = dot(n, v);
    if (nDotV < kMinNdotV) {
        // w is the part of n across the view. Rebuilding n from 0.9998 of its direction plus 0.02
        // of v gives nearly unit length and a cosine of about 0.02 to the view. When n points
        // straight away from the viewer, w vanishes and v itself is used.
        const vec3 w = n - v * nDotV;
        const float len = length(w);
        n = len > 1e-6f ? normalizeOr(w * (0.9998f / len) + v * kMinNdotV, v) : v;
        nDotV = dot(n, v);
    }
    const float nv = std::max(nDotV, 1e-4f);

    // 14. Material terms.
    const vec3 cd = base * (1 - m);
    // Specular 0.5 gives a non-metal a head-on reflectance of 0.04; a metal reflects its base
    // colour instead.
    const vec3 f0 = lerp(vec3{1, 1, 1} * (0.08f * mat.specular), base, m);
    const float alphaR = std::max(r, kMinAlphaRoughness) * std::max(r, kMinAlphaRoughness);
    const float a2 = alphaR * alphaR;
    const vec3 refl = 2 * nDotV * n - v;
    const float viewTerm =
        std::sqrt(nv * nv * (1 - a2) + a2);  // the visibility term's view half, the same for every light

    // 15. Direct lights.
    vec3 diffuse, specular;
    // Without prepared terms the result is the same, but they are worked out again for every light
    // reached at this hit.
    const bool prepared = frame.lightTerms.size() == frame.lights.size();
    for (size_t i = 0; i < frame.lights.size(); ++i) {
        const Light& light = frame.lights[i];
        // Written as a negated comparison so that a NaN intensity is skipped too; the tests on
        // nDotL and shadow below do likewise.
        if (!light.enabled || !(light.intensity > 0)) continue;
        const LightTerms terms = prepared ? frame.lightTerms[i] : lightTerms(light);
        vec3 lc = light.color * light.intensity;
        vec3 l;
        if (light.type == 0) {
            l = terms.axis;
        } else {
            const vec3 d = light.position - p;
            const float dist = length(d);
            if (dist < kMinLightDistance) continue;
            l = d * (1 / dist);
            // The window brings the inverse-square falloff to exactly 0 at the range. At half the
            // range q^4 is 0.0625, so the squared window is still about 0.88. The added 0.01
            // limits the gain close to the light to 100.
            const float q = dist / std::max(light.range, 0.001f);
            const float window = std::clamp(1 - q * q * q * q, 0.0f, 1.0f);
            lc = lc * (window * window / (dist * dist + 0.01f));
            if (light.type == 2) {
                const float cosOuter = terms.cosOuter, cosInner = terms.cosInner;
                // terms.axis points towards the light, like l, so a larger cosine means nearer the
                // cone's centre. The smoothstep below eases both ends, and the lower bound on the
                // divisor covers a cone with no softness.
                const float t =
                    std::clamp((dot(terms.axis, l) - cosOuter) / std::max(cosInner - cosOuter, 1e-4f), 0.0f, 1.0f);
                lc = lc * (t * t * (3 - 2 * t));
            }
        }
        const float nDotL = dot(n, l);
        if (!(nDotL > 0)) continue;
        const float shadow = lightShadow(frame, i, light, p, n, nDotL);
        if (!(shadow > 0)) continue;

        // A sphere light: the nearest direction of its disc to the reflection.
        const float sr = terms.sinRadius;
        vec3 ls = l;
        float norm = 1, nl = nDotL;
        if (sr > 1e-4f) {
            // c leads from the light's direction to the nearest point on the reflection ray. If
            // that lies within the disc the whole step is taken and the highlight is at its
            // centre; otherwise the step stops at the rim.
            const vec3 c = refl * dot(l, refl) - l;
            ls = normalizeOr(l + c * std::clamp(sr / std::max(length(c), 1e-5f), 0.0f, 1.0f), {1, 0, 0});
            // Spreads the highlight's energy over the disc: alphaR 0.1 with sr 0.2 gives k = 0.5
            // and a norm of 0.25. The moved direction serves the specular term only; diffuse keeps
            // nDotL.
            const float k = alphaR / std::clamp(0.5f * sr + alphaR, 0.0f, 1.0f);
            norm = k * k;
            nl = dot(ls, n);
        }
        const vec3 h = normalizeOr(ls + v, n);
        const float nh = std::clamp(dot(n, h), 0.0f, 1.0f);
        const float nlc = std::clamp(nl, 0.0f, 1.0f);
        const float nl4 = std::max(nlc, 1e-4f);
        const float dTerm = nh * nh * (a2 - 1) + 1;
        // The GGX distribution times the height-correlated Smith visibility, with the light's
        // cosine and shadow folded in. The small constants keep both divisors above zero for
        // smooth surfaces at grazing angles.
        const float spec =
            0.5f * a2 * norm * nlc * shadow /
            ((kPi * dTerm * dTerm + 1e-7f) * (nv * std::sqrt(nl4 * nl4 * (1 - a2) + a2) + nl4 * viewTerm + 1e-6f));
        float x = std::clamp(dot(h, v), 0.0f, 1.0f);
        // For metals the cosine is raised to at least 0.1, in proportion to m, which limits their
        // edge brightening; non-metals keep x unchanged.
        x = x + m * (std::max(x, 0.1f) - x);
        const float f = fresnelTerm(x, m);
        const vec3 fr = f0 + f * (vec3{1, 1, 1} - f0);
        specular = specular + mul(fr, lc) * spec;
        diffuse = diffuse + mul(mul(vec3{1, 1, 1} - fr, cd) * ((1 - m) / kPi), lc) * (shadow * nDotL);
    }

    // 16. The environment; its Fresnel also sets the opacity of glass.
    const float y = nv + m * (std::max(nv, 0.1f) - nv);
    const float fe = fresnelTerm(y, m);
    // Roughness lowers the reflectance reached at the edge: at r = 0.7 it is 0.3 rather than 1,
    // but not less than f0. envFresnel is computed outside the environment test because the
    // opacity of glass needs it even without one.
    const vec3 edge{std::max(1 - r, f0.x), std::max(1 - r, f0.y), std::max(1 - r, f0.z)};
    const vec3 envFresnel = f0 + fe * (edge - f0);
    if (frame.ibl && !frame.ibl->none && !sw.debugNoEnv) {
        const vec3 ei = frame.ibl->irradiance(n, frame.iblRotation);
        const vec3 rv = 2 * dot(n, v) * n - v;
        // Where normals vary across the triangle's samples, a blurrier reflection is read; more
        // supersampling needs less of this, hence the division by ss.
        const float rs =
            std::min(std::max(r, std::sqrt(tri.normalSlope / static_cast<float>(std::max(frame.ss, 1)))), 1.0f);
        const vec3 es = frame.ibl->specular(rv, rs, frame.iblRotation);
        const vec2 brdf = envBRDF(nv, rs);
        const float k = frame.iblIntensity * ao;
        diffuse = diffuse + mul(mul(vec3{1, 1, 1} - envFresnel, cd) * ((1 - m) / kPi), ei) * k;
        specular = specular + mul(es * k, f0 * brdf.x + vec3{1, 1, 1} * brdf.y);
    }

    // 17. Clamp bright highlights.
    const float clampAt = frame.specClamp;
    // Scaling all three channels by one factor keeps the highlight's hue: luminance 20 with a
    // limit of 5 multiplies by 0.25. A limit of 0 or less turns this off, and diffuse and emission
    // are not limited.
    if (const float lum = luminance(specular); clampAt > 0 && lum > clampAt) specular = specular * (clampAt / lum);

    // 18. Output.
    const vec3 colour = diffuse + emission + specular;
    if (!g.transparent) return {colour.x, colour.y, colour.z, 1};
    const float a = std::clamp(matte * alpha, 0.0f, 1.0f);
    // A fading material loses its highlights along with its body, so at opacity 0 nothing of it is
    // left. The path below leaves the highlights at full strength, as on clear glass.
    if (mat.fade) return {colour.x * a, colour.y * a, colour.z * a, a};
    const vec3 body = (diffuse + emission) * a;
    if (tri.flipped) return {body.x, body.y, body.z, a};
    vec3 rgb = body + specular;
    // Reflection hides what is behind: the opacity moves towards 1 by the mean Fresnel, so a = 0.2
    // with a mean of 0.5 gives 0.6.
    float outA = std::clamp(a + (1 - a) / 3 * (envFresnel.x + envFresnel.y + envFresnel.z), 0.0f, 1.0f);
    if (mat.coverage < 1) {
        // Colour and alpha shrink together, because the colour is already multiplied by opacity.
        rgb = rgb * mat.coverage;
        outA *= mat.coverage;
    }
    return {rgb.x, rgb.y, rgb.z, outA};
}

}  // namespace ox3d

namespace ox3d {

namespace {

// Whether the lanes can shade material g: opaque, without pictures, with no
// switch that changes the shading's steps.
bool laneMaterial(const GMat& g) {
    return !g.transparent && !g.baseColorMap && !g.metalRoughMap && !g.roughnessMap && !g.metallicMap &&
           !g.occlusionMap && !g.emissiveMap && !g.normalMap;
}

// The per-frame half of the choice: flat or normal debug output, or an environment in use, sends
// all hits to shadeHit. With debugNoEnv set, the environment no longer counts.
bool laneFrame(const Frame& frame) {
    const RenderSwitches& sw = renderSwitches();
    if (sw.debugFlat || sw.debugNormals) return false;
    return !(frame.ibl && !frame.ibl->none && !sw.debugNoEnv);
}

// Four lanes in SSE registers, which every x86-64 processor has.
namespace lanes4 {
// The kernel include is compiled in both lane namespaces against these names, so a helper added or
// changed here needs its counterpart in lanes8.
constexpr int kLanes = 4;
using vf = float __attribute__((vector_size(16)));
using vm = int __attribute__((vector_size(16)));
vf splat(float v) { return vf{v, v, v, v}; }
vf vsqrt(vf a) { return _mm_sqrt_ps(a); }
// Done lane by lane because baseline SSE2 has no rounding instruction; that came with SSE4.1.
vf vfloor(vf a) { return vf{std::floor(a[0]), std::floor(a[1]), std::floor(a[2]), std::floor(a[3])}; }
vf vceil(vf a) { return vf{std::ceil(a[0]), std::ceil(a[1]), std::ceil(a[2]), std::ceil(a[3])}; }
// Only the sign bit of a lane is looked at, which suits the all-ones masks that vector comparisons
// produce.
bool anyLane(vm m) { return _mm_movemask_ps(reinterpret_cast<__m128>(m)) != 0; }
// v as (x, y, z, 0), read as eight bytes and four: nothing past the vec3.
__m128 row3(const vec3& v) {
    double xy = 0;
    std::memcpy(&xy, &v.x, sizeof xy);
    return _mm_movelh_ps(_mm_castpd_ps(_mm_set_sd(xy)), _mm_set_ss(v.z));
}
void transpose3(const vec3* const* at, vf& x, vf& y, vf& z) {
    __m128 r0 = row3(*at[0]), r1 = row3(*at[1]), r2 = row3(*at[2]), r3 = row3(*at[3]);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    x = reinterpret_cast<vf>(r0);
    y = reinterpret_cast<vf>(r1);
    z = reinterpret_cast<vf>(r2);
}
// Declared ahead of the include and defined after it, since the definition calls
// depthTexelsOneByOne from there.
vf depthTexels(const float* depth, int size, vf x, vf y, vm mask);
// Reads four neighbouring depths at each lane's offset and turns them, so that result k holds
// texel k of all lanes. at[i] + 3 must still lie within the map.
std::array<vf, 4> depthRows(const float* depth, const int* at) {
    __m128 r0 = _mm_loadu_ps(depth + at[0]), r1 = _mm_loadu_ps(depth + at[1]), r2 = _mm_loadu_ps(depth + at[2]),
           r3 = _mm_loadu_ps(depth + at[3]);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    return {reinterpret_cast<vf>(r0), reinterpret_cast<vf>(r1), reinterpret_cast<vf>(r2), reinterpret_cast<vf>(r3)};
}
#include "shade_lanes.inc"
vf depthTexels(const float* depth, int size, vf x, vf y, vm mask) {
    return depthTexelsOneByOne(depth, size, x, y, mask);
}
}  // namespace lanes4

// Eight lanes in AVX registers, for processors that have AVX2 (asked once).
// Only the kernel is compiled for them; it multiplies and adds separately,
// as the scalar shading does.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace lanes8 {
constexpr int kLanes = 8;
using vf = float __attribute__((vector_size(32)));
using vm = int __attribute__((vector_size(32)));
vf splat(float v) { return vf{v, v, v, v, v, v, v, v}; }
vf vsqrt(vf a) { return _mm256_sqrt_ps(a); }
vf vfloor(vf a) { return _mm256_floor_ps(a); }
vf vceil(vf a) { return _mm256_ceil_ps(a); }
bool anyLane(vm m) { return _mm256_movemask_ps(reinterpret_cast<__m256>(m)) != 0; }
__m128 row3(const vec3& v) {
    double xy = 0;
    std::memcpy(&xy, &v.x, sizeof xy);
    return _mm_movelh_ps(_mm_castpd_ps(_mm_set_sd(xy)), _mm_set_ss(v.z));
}
// Rows i and i + 4 share a register, then each half is transposed.
void transpose3(const vec3* const* at, vf& x, vf& y, vf& z) {
    // The AVX unpack and shuffle instructions work within 128-bit halves. With row i low and row i
    // + 4 high, the lanes come out in order 0 to 7.
    const auto pair = [&](int i) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(row3(*at[i])), row3(*at[i + 4]), 1);
    };
    const __m256 a0 = pair(0), a1 = pair(1), a2 = pair(2), a3 = pair(3);
    // The low half of xy01 is x0 x1 y0 y1 and that of xy23 is x2 x3 y2 y3; taking the first two of
    // each gives x0 x1 x2 x3.
    const __m256 xy01 = _mm256_unpacklo_ps(a0, a1), z01 = _mm256_unpackhi_ps(a0, a1);
    const __m256 xy23 = _mm256_unpacklo_ps(a2, a3), z23 = _mm256_unpackhi_ps(a2, a3);
    x = reinterpret_cast<vf>(_mm256_shuffle_ps(xy01, xy23, _MM_SHUFFLE(1, 0, 1, 0)));
    y = reinterpret_cast<vf>(_mm256_shuffle_ps(xy01, xy23, _MM_SHUFFLE(3, 2, 3, 2)));
    z = reinterpret_cast<vf>(_mm256_shuffle_ps(z01, z23, _MM_SHUFFLE(1, 0, 1, 0)));
}
vf depthTexels(const float* depth, int size, vf x, vf y, vm mask);
// Lanes i and i + 4 share a register, then each half is transposed.
std::array<vf, 4> depthRows(const float* depth, const int* at) {
    const auto pair = [&](int i) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(depth + at[i])),
                                    _mm_loadu_ps(depth + at[i + 4]), 1);
    };
    const __m256 a0 = pair(0), a1 = pair(1), a2 = pair(2), a3 = pair(3);
    const __m256 t0 = _mm256_unpacklo_ps(a0, a1), t1 = _mm256_unpackhi_ps(a0, a1);
    const __m256 t2 = _mm256_unpacklo_ps(a2, a3), t3 = _mm256_unpackhi_ps(a2, a3);
    return {reinterpret_cast<vf>(_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0))),
            reinterpret_cast<vf>(_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2))),
            reinterpret_cast<vf>(_mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0))),
            reinterpret_cast<vf>(_mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2)))};
}
#include "shade_lanes.inc"
// One gather of the set lanes, their indices y size + x in 32 bits (up to a
// side of 46,340 texels; past it one by one). x and y are whole, so the
// truncations are the scalar casts'.
vf depthTexels(const float* depth, int size, vf x, vf y, vm mask) {
    // 46,340 squared is 2,147,395,600, which fits a signed 32-bit index; 46,341 squared does not.
    if (size > 46340) return depthTexelsOneByOne(depth, size, x, y, mask);
    const __m256i at =
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_cvttps_epi32(y), _mm256_set1_epi32(size)), _mm256_cvttps_epi32(x));
    // Lanes whose mask is clear are not read from memory and return 0, so their indices may lie
    // outside the map.
    return reinterpret_cast<vf>(
        _mm256_mask_i32gather_ps(_mm256_setzero_ps(), depth, at, reinterpret_cast<__m256>(mask), sizeof(float)));
}
}  // namespace lanes8
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool wideLanes() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

}  // namespace

// Results land at out[i], or at out[outAt[i]] when outAt is given, so callers can shade in a
// sorted order and still fill pixels in place. A laneWidth of 4 forces the narrow lanes; other
// values use eight where the processor allows. With display set, the colours come out
// display-transformed and alpha is left alone.
void shadeHits(const Frame& frame, std::span<const RTri> tris, std::span<const ShadeRequest> requests, vec4* out,
               int laneWidth, const uint32_t* outAt, const RenderSettings* display) {
    const bool lanes = laneFrame(frame);
    const bool wide = laneWidth != 4 && wideLanes();
    const size_t width = wide ? lanes8::kLanes : lanes4::kLanes;
    const auto shadeLanes = [&](const ShadeRequest* r, vec4* o) {
        if (wide) lanes8::shadeLanes(frame, tris, r, o, display);
        else lanes4::shadeLanes(frame, tris, r, o, display);
    };
    const size_t count = requests.size();
    // Neighbouring requests mostly share a material: its answer is kept.
    uint32_t lastMat = UINT32_MAX;
    // UINT32_MAX stands for no material yet, so the first request always asks laneMaterial.
    bool lastLane = false;
    const auto takesLanes = [&](const ShadeRequest& q) {
        const uint32_t mat = tris[q.tri].mat;
        if (mat != lastMat) {
            lastMat = mat;
            lastLane = laneMaterial(frame.materials[mat]);
        }
        return lastLane;
    };
    size_t i = 0;
    while (i < count) {
        // The run of requests from i the lanes can take, a lane width at a
        // time; the last few with copies of the run's last request in the
        // spare lanes.
        size_t end = i;
        while (lanes && end < count && takesLanes(requests[end])) ++end;
        // Sized for the wider lanes and used for both widths.
        std::array<vec4, lanes8::kLanes> shaded;
        for (; i + width <= end; i += width) {
            if (!outAt) {
                shadeLanes(&requests[i], &out[i]);
                continue;
            }
            shadeLanes(&requests[i], shaded.data());
            for (size_t k = 0; k < width; ++k) out[outAt[i + k]] = shaded[k];
        }
        // With width 8 and a run of 11, the loop above shades 0 to 7; rest then holds 8, 9 and six
        // copies of 10, and only the first three results are stored. Going through shaded keeps
        // the copies from overwriting other results.
        if (i < end) {
            std::array<ShadeRequest, lanes8::kLanes> rest;
            for (size_t k = 0; k < width; ++k) rest[k] = requests[std::min(i + k, end - 1)];
            shadeLanes(rest.data(), shaded.data());
            for (size_t k = 0; i < end; ++i, ++k) out[outAt ? outAt[i] : i] = shaded[k];
        }
        // The run ended here, so this request is one the lanes cannot take, or the frame rules
        // them out. Handling one and looping lets the next run start right after it.
        if (i < count) {
            const ShadeRequest& q = requests[i];
            vec4 c = shadeHit(frame, tris[q.tri], q.b1, q.b2);
            // The lanes receive display themselves; a scalar result has to be transformed here, or
            // neighbouring pixels would differ in encoding.
            if (display) {
                std::array<float, 3> rgb{c.x, c.y, c.z};
                displayChannels(rgb, *display);
                c = {rgb[0], rgb[1], rgb[2], c.w};
            }
            out[outAt ? outAt[i] : i] = c;
            ++i;
        }
    }
}

}  // namespace ox3d
