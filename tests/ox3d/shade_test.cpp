/*
 * Checks surface shading by building a tiny scene in memory, calling shadeHit on one point of a
 * triangle and comparing the colour with a value worked out by hand. The tests start from a Shade
 * fixture, change its material, lights or maps, and then shade. Two tests compare ways of
 * computing the same result instead: prepared light terms against per-sample terms, and the
 * batched shadeHits against shadeHit, both without tolerance. Shading also reads process-wide
 * render switches, so a test that changes them holds a Switches object to put them back.
 */
#include "ox3d/shade.h"

#include "ox3d/display_transform.h"
#include "ox3d/environment.h"
#include "ox3d/render_switches.h"
#include "ox3d/shadow_map.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

namespace ox3d {
namespace {

// Used for the 1/pi of a Lambert surface. Several tests give a light the intensity kPi, so that a
// white surface facing it comes out as exactly 1 and the result reads directly as texture colour
// or shadow factor.
constexpr float kPi = std::numbers::pi_v<float>;
// The weights of the triangle's point at the origin.
constexpr float kB1 = 0.25f, kB2 = 0.5f;

// One triangle in the z = 0 plane facing +z, the camera on +z looking at
// the origin, no environment and no specular clamp.
struct Shade {
    Frame frame;
    RTri tri;

    Shade() {
        // The corners run counter-clockwise seen from +z: the edges (2, 0, 0) and (1, 2, 0) have
        // the cross product (0, 0, 4), so the face normal agrees with the vertex normals. With
        // weights 0.25, 0.25 and 0.5 the shaded point is the origin and its texture coordinate is
        // (0.5, 0.5).
        frame.positions = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
        frame.normals.assign(3, {0, 0, 1});
        frame.uvs = {{0, 0}, {1, 0}, {0.5f, 1}};
        frame.indices = {0, 1, 2};
        frame.triMaterials = {0};
        frame.materials.resize(1);
        frame.camera.position = {0, 0, 5};
        frame.specClamp = 0;
        tri.vert = {0, 1, 2};
    }
    // Reaches the inner material only. The transparent flag, the texture maps and the uv box sit
    // one level up, on frame.materials[0], and tests set them there.
    Material& mat() { return frame.materials[0].material; }
    // A directional light along +z (towards the camera) of no size.
    Light& addFrontLight(float intensity = 3) {
        // Each call appends a light and returns a reference into frame.lights. Adding another
        // light can move the list's storage, so finish setting up one light before adding the
        // next.
        Light l;
        l.type = 0;
        l.yaw = 0;
        l.pitch = 0;
        l.intensity = intensity;
        l.size = 0;
        frame.lights.push_back(l);
        return frame.lights.back();
    }
    // b1 and b2 weight the second and third entries of tri.vert; the first gets the remainder. A
    // test that reorders tri.vert must swap the weights too if it wants to stay at the origin.
    vec4 at(float b1 = kB1, float b2 = kB2) const { return shadeHit(frame, tri, b1, b2); }
};

// Sets switches for a scope and restores them.
struct Switches {
    // Copies the switches when the object is created, so declare it before changing any. The
    // destructor also runs when a failed ASSERT leaves the test early, which keeps a changed
    // switch from leaking into later tests.
    RenderSwitches saved = renderSwitches();
    ~Switches() { renderSwitches() = saved; }
};

// The tolerance is absolute and applies to every channel. A NaN in any channel fails too, since
// EXPECT_NEAR does not accept it.
void expectColour(const vec4& got, vec3 rgb, float a, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, rgb.x, tolerance);
    EXPECT_NEAR(got.y, rgb.y, tolerance);
    EXPECT_NEAR(got.z, rgb.z, tolerance);
    EXPECT_NEAR(got.w, a, tolerance);
}

// GGX at normal incidence with roughness 1 (a2 = 1): 0.5 / (pi x 2).
const float kSpecAtNormal = 0.5f / ((kPi + 1e-7f) * (2 + 1e-6f));

TEST(ShadeHit, NormalsStayOnTheFaceSide) {
    Switches s;
    renderSwitches().debugNormals = true;
    struct Case {
        const char* label;
        vec3 vertexNormal;
        vec3 expected;
    };
    // Makes (sn, 0, 0.05) a unit vector, so its dot product with the face normal (0, 0, 1) is
    // 0.05. The mean of the two is (0.5 sn, 0, 0.525), which the expected value then normalizes.
    const float sn = std::sqrt(1 - 0.05f * 0.05f);
    const Case cases[] = {
        {"facing away: the face normal", {0, 0, -1}, {0, 0, 1}},
        {"N.G = 0.05: halfway to the face normal", {sn, 0, 0.05f}, normalizeOr({0.5f * sn, 0, 0.525f}, {0, 0, 1})},
        {"well inside: kept", {0.6f, 0, 0.8f}, {0.6f, 0, 0.8f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Shade sh;
        sh.frame.normals.assign(3, c.vertexNormal);
        sh.frame.materials[0].transparent = true;  // the normals output is opaque even so
        sh.mat().opacity = 0.3f;
        // The normals output maps -1 .. 1 to 0 .. 1 per axis: the kept normal (0.6, 0, 0.8)
        // becomes (0.8, 0.5, 0.9).
        expectColour(sh.at(), c.expected * 0.5f + vec3{0.5f, 0.5f, 0.5f}, 1);
    }
    Shade flat;
    flat.frame.normals.assign(3, {0.6f, 0, 0.8f});
    // debugNormals is still on here, so the output shows which normal flat shading picks. The
    // tilted vertex normal must be ignored in favour of the face normal, which encodes as (0.5,
    // 0.5, 1).
    renderSwitches().debugFlat = true;
    expectColour(flat.at(), {0.5f, 0.5f, 1}, 1);
}

TEST(ShadeHit, HandComputedDirectLight) {
    struct Case {
        const char* label;
        vec3 base;
        float metallic;
        vec3 expected;
    };
    const vec3 base{0.8f, 0.4f, 0.2f};
    const float lc = 3;
    // Dielectric: F0 = 0.04 at normal incidence, diffuse (1 - F0) base / pi.
    const vec3 dielectric = base * (0.96f * lc / kPi) + vec3{1, 1, 1} * (0.04f * lc * kSpecAtNormal);
    const Case cases[] = {
        {"dielectric", base, 0, dielectric},
        {"metallic 1 has no diffuse", base, 1, base * (lc * kSpecAtNormal)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Shade sh;
        sh.mat().baseColor = c.base;
        sh.mat().metallic = c.metallic;
        sh.mat().roughness = 1;
        sh.mat().specular = 0.5f;
        sh.addFrontLight(lc);
        expectColour(sh.at(), c.expected, 1, 1e-4f);
    }
}

TEST(ShadeHit, LightsThatAddNothing) {
    Shade dark;
    // The unlit result is checked to be opaque black first and then serves as the reference for
    // the cases below.
    const vec4 none = dark.at();
    expectColour(none, {0, 0, 0}, 1);
    struct Case {
        const char* label;
        int type;
        bool enabled;
        float intensity;
        vec3 position;
    };
    const Case cases[] = {
        {"disabled", 0, false, 3, {0, 0, 0}},
        {"intensity 0", 0, true, 0, {0, 0, 0}},
        {"point light at the shaded point", 1, true, 3, {0, 0, 0}},
        {"behind the surface", 1, true, 3, {0, 0, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Shade sh;
        Light& l = sh.addFrontLight(c.intensity);
        // The point light at the shaded point has distance zero and thus no direction to
        // normalize. It must contribute nothing; a NaN from the division would fail the
        // comparison.
        l.type = c.type;
        l.enabled = c.enabled;
        l.position = c.position;
        expectColour(sh.at(), {none.x, none.y, none.z}, 1);
    }
}

TEST(ShadeHit, SpotConeSmoothstepAtSoftnessZero) {
    // A spot two units in front of the origin; its axis turned by yaw from
    // the direction to the point. Specular 0 leaves Lambert alone.
    const float cone = 35;
    // The cone angle is measured from the axis to the edge, so the edge lies at cos 35 degrees.
    // Doubles are used because the offsets tried below are fractions of 1e-4 in the cosine.
    const double cosOuter = std::cos(cone * std::numbers::pi / 180);
    const auto spot = [&](double cosAxis) {
        Shade sh;
        sh.mat().specular = 0;
        sh.mat().baseColor = {1, 1, 1};
        Light& l = sh.addFrontLight(3);
        l.type = 2;
        l.position = {0, 0, 2};
        l.coneAngle = cone;
        l.coneSoftness = 0;
        // Only the axis turns; the light stays straight above the point, so distance and N.L do
        // not change. The result therefore varies with the cone factor alone.
        l.yaw = static_cast<float>(std::acos(cosAxis) * 180 / std::numbers::pi);
        return sh.at().x;
    };
    // The value on the axis: intensity 3 over the squared distance plus 0.01, which is 4.01, times
    // the squared window 0.9999, over pi for a white surface. That is about 0.238.
    const float window = 1 - std::pow(2.0f / 20, 4.0f);
    const float full = 3 * window * window / (4 + 0.01f) / kPi;
    EXPECT_NEAR(spot(1), full, 1e-5);
    EXPECT_NEAR(spot(cosOuter + 0.5e-4), 0.5f * full, 0.03f * full);     // t = 0.5 over the 1e-4 span
    EXPECT_NEAR(spot(cosOuter + 0.25e-4), 0.156f * full, 0.03f * full);  // t = 0.25: 3t^2 - 2t^3
    // Zero can be compared exactly because nothing else lights the point. The step of 1e-3 is ten
    // times the width of the soft edge, so rounding cannot bring the point back into it.
    EXPECT_EQ(spot(cosOuter - 1e-3), 0);
}

TEST(ShadeHit, PreparedLightTermsShadeTheSame) {
    // A directional, a spot and a point light of some size; the frame's
    // prepared terms give exactly what working them out per sample gives,
    // and terms left over from other lights are not read.
    Shade sh;
    sh.mat().baseColor = {0.8f, 0.6f, 0.3f};
    sh.mat().roughness = 0.4f;
    Light& sun = sh.addFrontLight(2);
    sun.yaw = 20;
    sun.pitch = 35;
    sun.size = 4;
    Light& spot = sh.addFrontLight(30);
    spot.type = 2;
    spot.position = {0.5f, 1, 2};
    spot.yaw = 10;
    spot.pitch = -20;
    spot.coneAngle = 50;
    spot.coneSoftness = 0.4f;
    spot.size = 8;
    Light& point = sh.addFrontLight(10);
    point.type = 1;
    point.position = {-1, 0.5f, 1.5f};
    // Must be taken before prepareLightTerms, while lightTerms is still empty, or both results
    // would come from the prepared terms.
    const vec4 perSample = sh.at();
    prepareLightTerms(sh.frame);
    ASSERT_EQ(sh.frame.lightTerms.size(), 3u);
    const vec4 prepared = sh.at();
    // Compared without tolerance, so both ways have to do the same float operations in the same
    // order. Rearranging the arithmetic in one of them can break this test.
    EXPECT_EQ(prepared.x, perSample.x);
    EXPECT_EQ(prepared.y, perSample.y);
    EXPECT_EQ(prepared.z, perSample.z);
    sh.frame.lights.pop_back();  // stale terms: one too many
    // There are now two lights but three terms. The result must equal the one after clear(), where
    // there are no terms to read at all.
    const vec4 twoLights = sh.at();
    sh.frame.lightTerms.clear();
    EXPECT_EQ(twoLights.x, sh.at().x);
}

TEST(ShadeHit, ManyAtOnceShadeAsOneAtATime) {
    // Scattered triangles (some flipped, some degenerate, some seen edge on)
    // with several materials, one of them blended, under a directional light
    // with a shadow map, a sized spot, a point light and a switched-off
    // light, with the highlight clamp on: shadeHits gives exactly what
    // shadeHit gives for each point, at every lane width the processor has,
    // whatever run of lanes it falls in.
    Shade sh;
    sh.frame.specClamp = 0.6f;
    // A fixed seed makes every run build the same scene, so a failing request number can be looked
    // up again.
    uint32_t seed = 12345;
    const auto rnd = [&] {
        // The product wraps modulo 2^32, which is defined for unsigned integers. The top 24 bits
        // divided by 2^24 fit a float exactly and give a value from 0 up to but not including 1.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    sh.frame.positions.clear();
    sh.frame.normals.clear();
    sh.frame.uvs.clear();
    for (int i = 0; i < 90; ++i) {
        // The braced list is evaluated left to right, so the random numbers land in the same
        // coordinates with every compiler. Function arguments in parentheses would not promise
        // that.
        sh.frame.positions.push_back({4 * rnd() - 2, 4 * rnd() - 2, 2 * rnd() - 1});
        vec3 n{2 * rnd() - 1, 2 * rnd() - 1, 2 * rnd() - 1};
        // Six vertices (3, 20, 37, 54, 71 and 88) get a normal of no length, to exercise the path
        // where it cannot be normalized.
        if (i % 17 == 3) n = {0, 0, 0};
        sh.frame.normals.push_back(n);
        sh.frame.uvs.push_back({rnd(), rnd()});
    }
    sh.frame.positions[5] = sh.frame.positions[4];  // a degenerate triangle: 3, 4, 5
    sh.frame.materials.resize(4);
    for (size_t m = 0; m < 4; ++m) {
        Material& mat = sh.frame.materials[m].material;
        mat.baseColor = {rnd(), rnd(), rnd()};
        // Material 1 is a full metal, material 2 is nearly mirror-smooth and material 3 glows and
        // blends, so neighbouring lanes need different branches.
        mat.metallic = m == 1 ? 1.0f : rnd() * 0.5f;
        mat.roughness = m == 2 ? 0.01f : rnd();
        mat.specular = rnd();
        mat.emissive = {rnd(), 0, rnd()};
        mat.emissiveStrength = m == 3 ? 2.0f : 0.0f;
    }
    sh.frame.materials[3].transparent = true;
    sh.frame.materials[3].material.alphaMode = 2;
    sh.frame.materials[3].material.opacity = 0.5f;
    std::vector<RTri> tris;
    for (uint32_t i = 0; i < 30; ++i) {
        RTri t;
        t.vert = {3 * i, 3 * i + 1, 3 * i + 2};
        // Triangles 6, 13, 20 and 27 take the blended material and the rest cycle through the
        // three opaque ones. Triangle 13 is also flipped (13 % 4 == 1), which covers a blended
        // back face.
        t.mat = i % 7 == 6 ? 3 : i % 3;
        t.flipped = i % 4 == 1;
        t.normalVar = i % 5 == 0 ? 0.0f : 0.3f * rnd();
        tris.push_back(t);
    }
    Light& sun = sh.addFrontLight(2);
    sun.yaw = 30;
    sun.pitch = 40;
    sun.size = 3;
    auto map = std::make_shared<ShadowMap>();
    map->size = 8;
    // Texels in front of every point, behind them all, and empty.
    for (int i = 0; i < 64; ++i) map->depth.push_back(i % 3 == 0 ? -5.0f : (i % 3 == 1 ? -1.0f : kShadowFar));
    map->texelWorld = 0.05f;
    // A view without projection: points with z from -1 to 1 get depths from -4 to -2, and smaller
    // is nearer the light. So -5 occludes them all and -1 none. The map spans -1 to 1 in x and y,
    // so part of the scene falls outside it.
    map->viewProj = mat4::lookAt({0, 0, 3}, {0, 0, 0}, {0, 1, 0});
    // Only the first light has a map; the list is shorter than the list of lights.
    sh.frame.shadows = {map};
    Light& spot = sh.addFrontLight(30);
    spot.type = 2;
    spot.position = {0.5f, 1, 2};
    spot.coneAngle = 50;
    spot.coneSoftness = 0.3f;
    spot.size = 6;
    Light& point = sh.addFrontLight(10);
    point.type = 1;
    point.position = {-1, 0.5f, 1.5f};
    point.range = 3;
    Light& off = sh.addFrontLight(5);
    off.enabled = false;
    // Comes after the last light is added, so that the terms match the list. The loop below
    // changes shadow softness and strength without preparing again; both functions read the same
    // frame, so they stay comparable.
    prepareLightTerms(sh.frame);

    std::vector<ShadeRequest> requests;
    // 203 leaves three requests over at a width of 4 as well as 8. Stepping by 7, which shares no
    // factor with 30, visits all triangles in 30 requests and puts different ones side by side.
    for (int i = 0; i < 203; ++i) {
        // Scaling by 1 - b1 keeps the sum of the weights below 1, so the point stays inside the
        // triangle.
        const float b1 = rnd(), b2 = rnd() * (1 - b1);
        requests.push_back({static_cast<uint32_t>(i * 7 % 30), b1, b2});
    }
    // One bad request in the middle of a run: its NaN must stay in its own lane and leave the
    // neighbours' results alone.
    requests[10].b1 = std::nanf("");
    // Compares bits, so even 0 and -0 count as different. NaNs match whatever their bits, since
    // sign and payload may depend on operand order.
    const auto same = [](float a, float b) {
        return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
    };
    std::vector<int> widths = {4};
    // Eight lanes are tried only where the processor reports AVX2; running such instructions
    // elsewhere would stop the test program.
    if (__builtin_cpu_supports("avx2")) widths.push_back(8);
    // Shadow footprints the lanes filter (softness 1 and 0.4, a map seen
    // in perspective) and those they leave to shadeHit (0: the nearest texels;
    // 2.5: wider than four texels).
    struct Soft {
        float softness;
        bool perspective;
    };
    for (int width : widths)
        for (const Soft soft : {Soft{1, false}, Soft{0.4f, true}, Soft{0, false}, Soft{2.5f, false}})
            for (bool noShadow : {false, true})
                for (size_t count : {size_t{203}, size_t{3}, size_t{1}}) {
                    // With shadows off the softness has no effect to test, so one softness is
                    // enough.
                    if (noShadow && soft.softness != 1) continue;
                    SCOPED_TRACE(testing::Message() << width << " lanes, requests " << count << ", softness "
                                                    << soft.softness << (noShadow ? ", shadows off" : ""));
                    sh.frame.lights[0].shadowSoftness = soft.softness;
                    sh.frame.lights[0].shadowStrength = soft.perspective ? 0.7f : 1.0f;
                    // The frame shares this map through its pointer, so the change reaches the
                    // shading without setting frame.shadows again.
                    map->perspective = soft.perspective;
                    Switches s;
                    renderSwitches().debugNoShadow = noShadow;
                    std::vector<vec4> many(count);
                    shadeHits(sh.frame, tris, std::span(requests).first(count), many.data(), width);
                    // The same, each request sent to a place of its own (last first).
                    std::vector<uint32_t> places(count);
                    // Request 0 goes to the last place and the last request to place 0. No two
                    // requests share a place, otherwise one result would overwrite the other.
                    for (size_t i = 0; i < count; ++i) places[i] = static_cast<uint32_t>(count - 1 - i);
                    std::vector<vec4> placed(count);
                    shadeHits(sh.frame, tris, std::span(requests).first(count), placed.data(), width, places.data());
                    // And display-transformed as they are shaded.
                    RenderSettings display;
                    display.exposure = 1.5f;
                    std::vector<vec4> shown(count);
                    shadeHits(sh.frame, tris, std::span(requests).first(count), shown.data(), width, nullptr, &display);
                    for (size_t i = 0; i < count; ++i) {
                        const vec4 one = shadeHit(sh.frame, tris[requests[i].tri], requests[i].b1, requests[i].b2);
                        ASSERT_TRUE(same(one.x, many[i].x) && same(one.y, many[i].y) && same(one.z, many[i].z) &&
                                    same(one.w, many[i].w))
                            << "request " << i << " (triangle " << requests[i].tri << ")";
                        const vec4& at = placed[places[i]];
                        ASSERT_TRUE(same(one.x, at.x) && same(one.y, at.y) && same(one.z, at.z) && same(one.w, at.w))
                            << "placed request " << i;
                        // Samples of the blended material are compared before the display
                        // transform only; what they look like after it is not pinned here.
                        if (sh.frame.materials[tris[requests[i].tri].mat].transparent) continue;
                        std::vector<vec4> sample{one};
                        // Transforms the single sample in place, giving the reference that the
                        // batch must match bit for bit.
                        displayPremultiplied(sample, display);
                        const vec4& want = sample[0];
                        ASSERT_TRUE(same(want.x, shown[i].x) && same(want.y, shown[i].y) && same(want.z, shown[i].z) &&
                                    same(want.w, shown[i].w))
                            << "displayed request " << i;
                    }
                }
}

TEST(ShadeHit, EdgeOnViewStaysFinite) {
    Shade sh;
    // N.V is exactly 0 here, where the specular terms risk a division by zero. The light at yaw 60
    // still reaches the face (N.L = 0.5), so the highlight is really evaluated.
    sh.frame.camera.position = {10, 0, 0};  // in the triangle's plane
    sh.mat().roughness = 0.03f;
    sh.mat().metallic = 1;
    Light& l = sh.addFrontLight(3);
    l.yaw = 60;
    l.size = 2;
    const vec4 c = sh.at();
    for (float v : {c.x, c.y, c.z}) {
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_GE(v, 0);
    }
}

TEST(ShadeHit, SpecularClamp) {
    const auto shade = [](float clamp) {
        Shade sh;
        sh.mat().baseColor = {1, 1, 1};
        sh.mat().metallic = 1;
        sh.mat().roughness = 0.2f;
        sh.frame.specClamp = clamp;
        sh.addFrontLight(3);
        return sh.at();
    };
    const vec4 free = shade(0);
    EXPECT_GT(free.x, 4);  // a bright grey highlight, no diffuse
    // A metal has no diffuse part, so the clamped highlight is the whole result and equals the
    // clamp value. A clamp of 0, as in the first call, means no limit.
    expectColour(shade(1), {1, 1, 1}, 1);
    expectColour(shade(0.25f * free.x), vec3{1, 1, 1} * (0.25f * free.x), 1, 1e-4f);
}

TEST(ShadeHit, BlendingOutputs) {
    const vec3 base{0.8f, 0.4f, 0.2f};
    const float lc = 3, a = 0.5f;
    // Only the diffuse part is scaled by opacity: red is 0.733 x 0.5 = 0.367. The glass highlight
    // is added in full on top, while the fading case scales both.
    const vec3 body = base * (0.96f * lc / kPi * a);
    const vec3 spec = vec3{1, 1, 1} * (0.04f * lc * kSpecAtNormal);
    struct Case {
        const char* label;
        bool fade, flipped;
        float coverage;
        vec3 rgb;
        float alpha;
    };
    // The three channels of F0 = 0.04 add up to 0.12, so their mean share of the remaining 0.5 is
    // 0.02 and the opacity becomes 0.52. With coverage 0.5 it is 0.26.
    const float fresnelAlpha = a + (1 - a) / 3 * 0.12f;
    const Case cases[] = {
        {"fading: premultiplied", true, false, 1, (base * (0.96f * lc / kPi) + spec) * a, a},
        {"glass front: specular and Fresnel opacity", false, false, 1, body + spec, fresnelAlpha},
        {"glass front with coverage", false, false, 0.5f, (body + spec) * 0.5f, fresnelAlpha * 0.5f},
        {"glass back face: neither", false, true, 1, body, a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Shade sh;
        sh.frame.materials[0].transparent = true;
        sh.mat().fade = c.fade;
        sh.mat().opacity = a;
        sh.mat().coverage = c.coverage;
        sh.mat().baseColor = base;
        sh.mat().roughness = 1;
        Light& l = sh.addFrontLight(lc);
        if (c.flipped) {
            // Seen from inside: the raster order runs the other way, the
            // camera and the light sit behind the surface.
            sh.tri.vert = {0, 2, 1};
            sh.tri.flipped = true;
            sh.frame.camera.position = {0, 0, -5};
            l.yaw = 180;
        }
        // The flipped order swaps the last two vertices, so swapping the weights keeps the point
        // at the origin.
        expectColour(c.flipped ? sh.at(kB2, kB1) : sh.at(), c.rgb, c.alpha, 1e-4f);
    }
}

TEST(ShadeHit, LayerCardOutsideItsPictureIsBlack) {
    auto red = std::make_shared<Texture>();
    // A single red texel, so a black result comes from the cut-off at the picture's edge and not
    // from a differently coloured texel.
    red->levels.push_back({1, 1, {255, 0, 0, 255}});
    enum Placement { kPlain, kHalfSize, kFitOverHalfBox };
    // The point's texture coordinate is (0.5, 0.5) plus the shift.
    const auto shade = [&](vec2 uvShift, Placement placement) {
        Shade sh;
        for (vec2& uv : sh.frame.uvs) uv = {uv.x + uvShift.x, uv.y + uvShift.y};
        GMat& g = sh.frame.materials[0];
        g.baseColorMap = red;
        sh.mat().layerTexture = true;
        sh.mat().baseColor = {1, 1, 1};
        sh.mat().specular = 0;
        // A shift of 0.3 puts u at 0.8, inside the full picture but outside one of half the size.
        if (placement == kHalfSize) sh.mat().baseSize = 0.5f;
        if (placement == kFitOverHalfBox) {
            sh.mat().fitUv = true;
            g.uvAspect = 2;
            // The box covers u from 0 to 0.5. Shifts of 0.1 and -0.1 give u = 0.6, outside it, and
            // 0.4, inside, though both lie within the picture.
            g.uvMin = {0, 0};
            g.uvMax = {0.5f, 1};
        }
        sh.addFrontLight(kPi);
        return sh.at();
    };
    struct Case {
        const char* label;
        vec2 shift;
        Placement placement;
        bool inside;
    };
    const Case cases[] = {
        {"inside", {0, 0}, kPlain, true},
        {"right of the picture", {1, 0}, kPlain, false},
        {"below the picture", {0, -0.6f}, kPlain, false},
        {"inside before halving the picture", {0.3f, 0}, kPlain, true},
        {"outside the halved picture", {0.3f, 0}, kHalfSize, false},
        {"inside the picture, outside the fitted box", {0.1f, 0}, kFitOverHalfBox, false},
        {"inside the fitted box", {-0.1f, 0}, kFitOverHalfBox, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        expectColour(shade(c.shift, c.placement), {c.inside ? 1.0f : 0.0f, 0, 0}, 1);
    }
}

TEST(ShadeHit, EnvironmentLighting) {
    auto env = std::make_shared<EnvIBL>();
    env->sh[0] = {0.6f, 0.6f, 0.6f};
    // Every level holds the same 0.5, so the specular lookup gives 0.5 whatever direction or level
    // it picks.
    for (int k = 0; k < 6; ++k) env->specularLevels.push_back({4, 2, std::vector<vec3>(8, vec3{0.5f, 0.5f, 0.5f})});
    const auto shade = [&](float intensity, bool none) {
        Shade sh;
        sh.mat().baseColor = {0.8f, 0.4f, 0.2f};
        sh.mat().roughness = 1;
        // A copy per call, so that setting none does not alter the environment the expected values
        // are taken from.
        auto e = std::make_shared<EnvIBL>(*env);
        e->none = none;
        sh.frame.ibl = e;
        sh.frame.iblIntensity = intensity;
        return sh.at();
    };
    const vec4 one = shade(1, false);
    // Diffuse from the irradiance, the split-sum specular of the uniform
    // prefiltered picture; F0 = 0.04 at normal incidence.
    const vec3 ei = env->irradiance({0, 0, 1}, 0);
    // Guards the check below: with zero irradiance it would no longer test the diffuse part.
    ASSERT_GT(ei.x, 0);
    const vec2 brdf = envBRDF(1, 1);
    const float spec = 0.5f * (0.04f * brdf.x + brdf.y);
    expectColour(one, vec3{ei.x * 0.8f, ei.y * 0.4f, ei.z * 0.2f} * (0.96f / kPi) + vec3{spec, spec, spec}, 1, 1e-4f);
    const vec4 two = shade(2, false);
    EXPECT_NEAR(two.x, 2 * one.x, 1e-5);
    expectColour(shade(1, true), {0, 0, 0}, 1);
    Switches s;
    renderSwitches().debugNoEnv = true;
    expectColour(shade(1, false), {0, 0, 0}, 1);
}

TEST(ShadeHit, ShadowsDarkenAndSwitchOff) {
    // A light from +z whose map is fully occluded everywhere.
    Shade sh;
    sh.mat().specular = 0;
    sh.mat().baseColor = {1, 1, 1};
    Light& l = sh.addFrontLight(kPi);
    l.shadowStrength = 1;
    auto map = std::make_shared<ShadowMap>();
    map->size = 4;
    // The view is left at its default, which puts the origin at the map's centre with depth 0. The
    // stored -1 is nearer the light, so all 16 texels occlude it.
    map->depth.assign(16, -1);
    map->texelWorld = 0.01f;
    sh.frame.shadows = {map};
    expectColour(sh.at(), {0, 0, 0}, 1);
    Switches s;
    renderSwitches().debugNoShadow = true;
    expectColour(sh.at(), {1, 1, 1}, 1);
}

TEST(ShadeHit, PointLightsReadTheirCubeFace) {
    // The point light sits on +z of the point: the looked-up point lies on
    // the light's -z side, cube face 5.
    const auto shade = [](int occludedFace) {
        Shade sh;
        sh.mat().specular = 0;
        sh.mat().baseColor = {1, 1, 1};
        Light& l = sh.addFrontLight(3);
        l.type = 1;
        l.position = {0, 0, 2};
        l.shadowStrength = 1;
        // Six maps for the first light, indexed by face. Passing -1 as the occluded face matches
        // none of them and gives the unshadowed reference.
        sh.frame.cubeShadows.resize(6);
        for (int f = 0; f < 6; ++f) {
            auto map = std::make_shared<ShadowMap>();
            map->size = 4;
            map->depth.assign(16, f == occludedFace ? -1.0f : kShadowFar);
            map->texelWorld = 0.01f;
            sh.frame.cubeShadows[static_cast<size_t>(f)] = map;
        }
        return sh.at().x;
    };
    EXPECT_EQ(shade(5), 0);
    EXPECT_GT(shade(4), 0.1f);
    // Exact equality shows that occluding a face the point does not lie on changes nothing.
    EXPECT_EQ(shade(4), shade(-1));
}

TEST(ShadeHit, SpecularAntiAliasingWidensRoughness) {
    const auto shade = [](float normalVar) {
        Shade sh;
        sh.mat().roughness = 0.1f;
        sh.tri.normalVar = normalVar;
        sh.addFrontLight(3);
        // Camera and light both lie along the normal, so this reads the peak of the highlight,
        // which drops as the lobe widens.
        return sh.at().x;
    };
    const float sharp = shade(0);
    const float widened = shade(0.05f);
    EXPECT_LT(widened, 0.5f * sharp);  // a lower, wider highlight
    Switches s;
    renderSwitches().debugNoSpecAA = true;
    EXPECT_EQ(shade(0.05f), sharp);
}

TEST(ShadeHit, MatteScalesFadingAlpha) {
    auto half = std::make_shared<Texture>();
    // The matte's alpha is 51 / 255 = 0.2, so inside it the opacity 0.5 becomes 0.1.
    half->levels.push_back({1, 1, {255, 255, 255, 51}});
    struct Case {
        const char* label;
        float shiftU;  // of the matte projection
        float w;
        float alpha;
    };
    const Case cases[] = {
        {"inside the matte", 0.5f, 1, 0.5f * 0.2f},
        {"outside: matteOutside", 5, 1, 0.5f * 0.75f},
        {"behind the projection", 0.5f, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Shade sh;
        sh.frame.materials[0].transparent = true;
        sh.frame.materials[0].matteMap = half;
        sh.mat().fade = true;
        sh.mat().opacity = 0.5f;
        sh.mat().matteOutside = 0.75f;
        // u = x + shift, v = y + 0.5, w constant.
        sh.mat().matteXf = {c.w, 0, 0, c.shiftU * c.w, 0, c.w, 0, 0.5f * c.w, 0, 0, 0, c.w};
        EXPECT_NEAR(sh.at().w, c.alpha, 1e-6);
    }
}

TEST(ShadeHit, ReadsTheShadingSwitches) {
    // The lookup is passed in as a function, so the test does not touch the process environment. A
    // null answer leaves a switch off.
    const RenderSwitches off = readRenderSwitches([](const char*) { return nullptr; });
    EXPECT_FALSE(off.debugFlat || off.debugNoSpecAA || off.debugNoShadow || off.debugNoEnv || off.debugNormals);
    EXPECT_EQ(off.lodBias, 0);
    const RenderSwitches on = readRenderSwitches(
        [](const char* name) -> const char* { return std::string(name) == "OX3D_LOD_BIAS" ? "-0.5" : ""; });
    EXPECT_TRUE(on.debugFlat && on.debugNoSpecAA && on.debugNoShadow && on.debugNoEnv && on.debugNormals);
    EXPECT_EQ(on.lodBias, -0.5f);
    // Text that is not a number falls back to a bias of 0.
    EXPECT_EQ(readRenderSwitches([](const char* name) -> const char* {
                  return std::string(name) == "OX3D_LOD_BIAS" ? "x" : nullptr;
              }).lodBias,
              0);
}

}  // namespace
}  // namespace ox3d
