/*
 * Checks that shadeFrag, reading a packed frame, gives the same colour as shadeHit, which reads
 * the frame and its triangles directly. The broad test crosses a table of materials with a table
 * of lights: each pair edits a fresh Stage, draws its shadow maps, and compares the two shaders at
 * fixed points on the ground. The edge case test uses shadeFrag alone, through probe, and pins
 * down single rules by comparing shaded colours with each other or with values worked out by hand.
 * The last test shades inside a small band of samples and checks that normals of neighbouring
 * samples replace the triangle's own normal change.
 */
#include "render/raster/raster_shade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ox3d/environment.h"
#include "ox3d/shade.h"
#include "ox3d/shadow_map.h"
#include "ox3d/texture.h"
#include "render/raster/raster_frame_fixture.h"

namespace oxle::render {
namespace {

using namespace ox3d;
using render::testing::packFrame;
using render::testing::rasterTri;

// The static local builds the lighting once and hands the same const object to every Stage. The
// broad test makes a new Stage for each pair of cases, so a build per Stage would repeat the same
// work each time.
std::shared_ptr<const EnvIBL> shadeEnvironment() {
    static const std::shared_ptr<const EnvIBL> ibl = [] {
        EnvLevel p;
        p.width = 64;
        p.height = 32;
        // Rows are appended from y = 0 with x running fastest, so pixel (x, y) lands at index y *
        // 64 + x. Red swings between 0 and 2 with x, green rises with y from 0.6 to 1.22, and blue
        // is 8 in a 12 x 12 corner against 0.3 elsewhere. The picture therefore differs by
        // direction, and a wrong lookup or rotation shows up in the colour.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                p.pixels.push_back({1 + std::sin(x * 0.2f), 0.6f + 0.02f * y, x < 12 && y < 12 ? 8.0f : 0.3f});
        return std::shared_ptr<const EnvIBL>(buildIBL(p));
    }();
    return ibl;
}

// A 4 x 4 ground facing +y (material 0) under a 1 x 1 square at y = 1
// (material 1), seen from above and in front, in the environment.
struct Stage {
    Frame frame;

    Stage() {
        frame.materials.resize(2);
        frame.materials[0].objectIndex = 0;
        frame.materials[1].objectIndex = 1;
        // The ground goes in first, so it owns triangles 0 and 1 and the first four vertex
        // normals. The tests address it by those indices; adding anything before it would make
        // them shade or edit the wrong surface.
        render::testing::addSquare(frame, 0, 2, 0);
        render::testing::addSquare(frame, 1, 0.5f, 1);
        frame.camera.position = {0.5f, 3, 4};
        frame.ibl = shadeEnvironment();
        frame.iblIntensity = 0.8f;
        frame.iblRotation = 0.7f;
        // Zero means no limit on specular light, not a limit of zero; EdgeCases checks this.
        frame.specClamp = 0;
        frame.geometryKey = 7;
    }
    GMat& ground() { return frame.materials[0]; }
    Material& mat() { return frame.materials[0].material; }

    // Shadow maps for the lights that cast them: a single map, or the six
    // faces of a point light's cube.
    void drawShadows() {
        // Run this after the lights are in place, since both arrays are sized from them here.
        // Lights that cast no shadow keep null entries, so the index of a light stays valid in
        // both arrays.
        frame.shadows.assign(frame.lights.size(), nullptr);
        frame.cubeShadows.assign(frame.lights.size() * 6, nullptr);
        for (std::size_t i = 0; i < frame.lights.size(); ++i) {
            if (!frame.lights[i].castShadow) continue;
            const int light = static_cast<int>(i);
            if (frame.lights[i].type == 1) {
                for (int face = 0; face < 6; ++face) {
                    auto m = planShadowMap(frame, light, 64, face);
                    rasterShadowMap(frame, *m, nullptr);
                    // Each light owns six consecutive slots, whether or not it is a point light.
                    // Face 3 of light 2, for example, is at 2 * 6 + 3 = 15.
                    frame.cubeShadows[i * 6 + static_cast<std::size_t>(face)] = m;
                }
            } else {
                // The face index -1 stands for a single map rather than one face of a cube.
                frame.shadows[i] = planShadowMap(frame, light, 64, -1);
                rasterShadowMap(frame, *frame.shadows[i], nullptr);
            }
        }
    }
};

Light directional(float yaw, float pitch, bool shadows, float softness = 1, float size = 0) {
    Light l;
    l.type = 0;
    l.yaw = yaw;
    l.pitch = pitch;
    l.intensity = 2.5f;
    l.color = {1, 0.9f, 0.8f};
    l.castShadow = shadows;
    l.shadowSoftness = softness;
    l.size = size;
    return l;
}

Light point(vec3 at, bool shadows) {
    Light l;
    l.type = 1;
    l.position = at;
    l.range = 12;
    l.intensity = 9;
    l.castShadow = shadows;
    l.shadowSoftness = 0.5f;
    l.size = 3;
    return l;
}

Light spot(bool shadows) {
    Light l;
    l.type = 2;
    l.position = {1.5f, 3, 1};
    // These angles lead from the origin towards the light, so the cone is centred on the middle of
    // the ground. With the position (1.5, 3, 1), the yaw is atan(1.5 / 1) = 56.3 degrees and the
    // pitch is atan(3 / 1.803) = 59 degrees, where 1.803 is the horizontal distance. Change the
    // position and the angles together.
    l.yaw = 56.3f;
    l.pitch = 59;
    l.coneAngle = 40;
    l.coneSoftness = 0.3f;
    l.intensity = 12;
    l.castShadow = shadows;
    l.shadowSoftness = 2;
    l.shadowStrength = 0.8f;
    return l;
}

// One row of the material table. The set function edits the ground's material on a Stage that
// already has its defaults, so a row states just what differs from them.
struct MaterialCase {
    std::string label;
    std::function<void(Stage&)> set;
    // Also shades each ground triangle as seen from behind.
    bool backFaces = false;
};

std::vector<MaterialCase> materialCases() {
    // Alpha is 40 on every fifth diagonal and 255 elsewhere, so the cases that read it from this
    // texture have both low and full values to meet.
    const auto base = render::testing::texture(16, 16, true, [](int x, int y) {
        return std::array<int, 4>{(x * 16) % 256, (y * 16) % 256, 200, (x + y) % 5 == 0 ? 40 : 255};
    });
    const auto metalRough = render::testing::texture(8, 8, false, [](int x, int y) {
        return std::array<int, 4>{255, 60 + x * 24, 40 + y * 26, 255};
    });
    // Only red carries a value, from 80 to 220 across x. Green and blue are 0, so a shader that
    // took roughness, metalness or occlusion from another channel would read 0 and disagree.
    const auto single = render::testing::texture(8, 4, false, [](int x, int) {
        return std::array<int, 4>{80 + 20 * x, 0, 0, 255};
    });
    // Red steps through 68, 128 and 188 and green through 78, 128 and 178, which tilts the normal
    // to either side of the middle value on both axes.
    const auto bumps = render::testing::texture(8, 8, false, [](int x, int y) {
        return std::array<int, 4>{128 + 60 * ((x % 3) - 1), 128 + 50 * ((y % 3) - 1), 230, 255};
    });
    std::vector<MaterialCase> cases;
    for (float metal : {0.0f, 0.5f, 1.0f})
        for (float rough : {0.05f, 0.4f, 1.0f})
            cases.push_back({"metal " + std::to_string(metal) + " rough " + std::to_string(rough), [=](Stage& s) {
                                 s.mat().metallic = metal;
                                 s.mat().roughness = rough;
                                 s.mat().baseColor = {0.9f, 0.5f, 0.2f};
                             }});
    cases.push_back({"base texture, scaled and turned", [=](Stage& s) {
                         s.ground().baseColorMap = base;
                         s.mat().uvScale = 1.7f;
                         s.mat().uvRotation = 30;
                     }});
    cases.push_back({"metal-rough, roughness and metalness textures", [=](Stage& s) {
                         s.ground().metalRoughMap = metalRough;
                         s.ground().roughnessMap = single;
                         s.ground().metallicMap = single;
                         s.mat().metallic = 1;
                         s.mat().roughness = 1;
                     }});
    cases.push_back({"normal map",
                     [=](Stage& s) {
                         s.ground().normalMap = bumps;
                         s.mat().normalScale = 1.5f;
                         s.mat().roughness = 0.3f;
                     },
                     true});
    cases.push_back({"occlusion", [=](Stage& s) {
                         s.ground().occlusionMap = single;
                         s.mat().occlusionStrength = 0.7f;
                     }});
    cases.push_back({"alpha cut-out", [=](Stage& s) {
                         s.ground().baseColorMap = base;
                         s.mat().alphaMode = 1;
                     }});
    cases.push_back({"glass",
                     [=](Stage& s) {
                         s.ground().transparent = true;
                         s.mat().opacity = 0.3f;
                         s.mat().coverage = 0.6f;
                         s.mat().roughness = 0.1f;
                     },
                     true});
    cases.push_back({"fading",
                     [=](Stage& s) {
                         s.ground().transparent = true;
                         s.mat().fade = true;
                         s.mat().opacity = 0.5f;
                         s.ground().baseColorMap = base;
                     },
                     true});
    cases.push_back({"emission from a non-repeating base picture", [=](Stage& s) {
                         s.ground().baseColorMap = base;
                         s.ground().emissiveMap = base;
                         s.mat().layerTexture = true;
                         s.mat().emissive = {1, 0.5f, 0.2f};
                         s.mat().emissiveStrength = 2;
                         s.mat().uvScale = 1.5f;
                         s.mat().basePosX = 0.2f;
                     }});
    cases.push_back({"emissive texture of its own", [=](Stage& s) {
                         s.ground().emissiveMap = metalRough;
                         s.mat().emissive = {0.3f, 0.3f, 1};
                         s.mat().emissiveStrength = 1.5f;
                     }});
    cases.push_back({"fitted picture, flipped and placed", [=](Stage& s) {
                         s.ground().baseColorMap = base;
                         s.mat().fitUv = true;
                         s.ground().uvAspect = 1.5f;
                         s.ground().uvMin = {0, 0};
                         s.ground().uvMax = {1, 1};
                         s.mat().uvFlip = 1;
                         s.mat().uvRotation = 15;
                         s.mat().uvOffsetX = 0.1f;
                         s.mat().baseSize = 0.8f;
                         s.mat().baseRot = 20;
                         s.mat().basePosY = -0.1f;
                     }});
    cases.push_back({"planar fitted picture", [=](Stage& s) {
                         s.ground().baseColorMap = base;
                         s.mat().fitUv = true;
                         s.ground().uvAspect = 2;
                         s.ground().projected = true;
                         // The origin, axes and half sizes span a rectangle from -1.8 to 2.2 in x
                         // and from -1.4 to 1.6 in z. The ground runs from -2 to 2 on both, so
                         // parts of it lie beyond the picture.
                         s.ground().origin = {0.2f, 0, 0.1f};
                         s.ground().axisU = {1, 0, 0};
                         s.ground().axisV = {0, 0, -1};
                         s.ground().halfSize = {2, 1.5f};
                     }});
    cases.push_back({"track matte", [=](Stage& s) {
                         s.ground().matteMap = base;
                         s.ground().transparent = true;
                         s.mat().fade = true;
                         // Read as three rows of four, this maps x and z from -2..2 to 0..1 and
                         // keeps the last coordinate at 1. For x = -2 it gives 0.25 * -2 + 0.5 =
                         // 0, and for x = 2 it gives 1, so the matte spans the ground exactly.
                         s.mat().matteXf = {0.25f, 0, 0, 0.5f, 0, 0, 0.25f, 0.5f, 0, 0, 0, 1};
                         s.mat().matteOutside = 0.2f;
                     }});
    return cases;
}

// One row of the light table. The set function appends to a Stage that starts with no lights.
struct LightCase {
    const char* label;
    std::function<void(Stage&)> set;
};

std::vector<LightCase> lightCases() {
    return {
        {"environment only", [](Stage&) {}},
        {"directional", [](Stage& s) { s.frame.lights.push_back(directional(20, 50, false)); }},
        {"directional with hard shadows", [](Stage& s) { s.frame.lights.push_back(directional(-30, 70, true, 0)); }},
        {"directional with soft shadows and a size",
         [](Stage& s) { s.frame.lights.push_back(directional(40, 60, true, 2.5f, 8)); }},
        {"point with cube shadows",
         [](Stage& s) {
             s.frame.lights.push_back(point({0.3f, 2.5f, 0.2f}, true));
         }},
        {"point without shadows",
         [](Stage& s) {
             s.frame.lights.push_back(point({-1, 1.5f, 1}, false));
         }},
        {"spot with shadows", [](Stage& s) { s.frame.lights.push_back(spot(true)); }},
        {"every kind at once, specular clamped, 3 x 3 samples",
         [](Stage& s) {
             // The point light comes second here, so its cube faces occupy slots 6 to 11 and the
             // first six stay null. This covers the cube lookup for a light whose index is not 0.
             s.frame.lights.push_back(directional(20, 50, true));
             s.frame.lights.push_back(point({0.3f, 2.5f, 0.2f}, true));
             s.frame.lights.push_back(spot(false));
             s.frame.specClamp = 0.5f;
             s.frame.ss = 3;
         }},
    };
}

// Weights of the second and third vertex; the first gets the rest. Each pair sums to less than 1,
// so all points are inside the triangle: {0.1, 0.8} leaves 0.1 for the first vertex.
constexpr float kBary[][2] = {{0.2f, 0.3f}, {0.6f, 0.1f}, {0.1f, 0.8f}, {0.33f, 0.33f}, {0.05f, 0.05f}};

// Shades the two ground triangles with both shaders. The square above them is not shaded here; it
// matters through the shadow maps it is drawn into.
void expectAgreement(const Stage& stage, bool backFaces) {
    std::vector<RTri> tris;
    for (std::uint32_t t = 0; t < 2; ++t) {
        tris.push_back(rasterTri(stage.frame, t));
        // The back follows its front directly, so with backFaces the list holds triangle 0 front
        // and back, then triangle 1 front and back. The index passed to shadeFrag is the place in
        // this list, not the triangle number in the frame.
        if (backFaces) tris.push_back(rasterTri(stage.frame, t, true));
    }
    // Nonzero values bring the texture level and the normal change into the comparison. They must
    // be set before packing, so that shadeHit and the packed frame work from the same numbers.
    for (RTri& t : tris) {
        t.lod = 0.7f;
        t.normalVar = 0.01f;
        t.normalSlope = 0.2f;
    }
    const auto packed = packFrame(stage.frame, tris);
    const RasterFrame f = packed->view();
    for (std::size_t t = 0; t < tris.size(); ++t) {
        for (const auto& b : kBary) {
            SCOPED_TRACE(::testing::Message() << "triangle " << t << " at " << b[0] << ", " << b[1]);
            const vec4 want = shadeHit(stage.frame, tris[t], b[0], b[1]);
            const vec4 got = shadeFrag(f, static_cast<std::int32_t>(t), b[0], b[1]);
            EXPECT_NEAR(got.x, want.x, 1e-3f);
            EXPECT_NEAR(got.y, want.y, 1e-3f);
            EXPECT_NEAR(got.z, want.z, 1e-3f);
            EXPECT_NEAR(got.w, want.w, 1e-3f);
        }
    }
}

TEST(RasterShade, AgreesWithTheCpuShadingOverMaterialsAndLights) {
    const std::vector<MaterialCase> materials = materialCases();
    for (const LightCase& lights : lightCases()) {
        for (const MaterialCase& m : materials) {
            SCOPED_TRACE(lights.label);
            SCOPED_TRACE(m.label);
            // A new Stage for each pair keeps one case's edits out of the next. Shadows are drawn
            // last because they depend on the lights, and they must exist before the frame is
            // packed.
            Stage s;
            lights.set(s);
            m.set(s);
            s.drawShadows();
            expectAgreement(s, m.backFaces);
        }
    }
}

// The colour at (0.25, 0.5) of the first ground triangle of a stage with
// one directional light and no environment, after change.
vec4 probe(const std::function<void(Stage&)>& change = {}) {
    Stage s;
    s.frame.ibl = nullptr;
    // The light is added before change runs, so a case can replace lights[0]. It casts no shadow,
    // so no maps need drawing.
    s.frame.lights.push_back(directional(60, 40, false));
    s.mat().roughness = 0.5f;
    if (change) change(s);
    const auto packed = packFrame(s.frame, std::vector<RTri>{rasterTri(s.frame, 0)});
    return shadeFrag(packed->view(), 0, 0.25f, 0.5f);
}

void expectSame(const vec4& a, const vec4& b, float tolerance = 1e-6f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

TEST(RasterShade, EdgeCases) {
    // Gives all four ground vertices the same normal, so the interpolated normal is the same at
    // every point. The inner lambda copies n because it is called after the outer one has
    // returned.
    const auto normals = [](vec3 n) {
        return [n](Stage& s) {
            for (std::size_t i = 0; i < 4; ++i) s.frame.normals[i] = n;
        };
    };
    // Makes (sn, 0.05, 0) a unit vector whose dot with the ground's normal (0, 1, 0) is exactly
    // the 0.05 under test.
    const float sn = std::sqrt(1 - 0.05f * 0.05f);
    struct Case {
        const char* label;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"opacity 0.3, neither fading nor blended: alpha 1",
         [] { EXPECT_FLOAT_EQ(probe([](Stage& s) { s.mat().opacity = 0.3f; }).w, 1); }},
        {"glass of opacity 0 at a grazing angle: the Fresnel mean",
         [] {
             const vec4 c = probe([](Stage& s) {
                 s.ground().transparent = true;
                 s.mat().opacity = 0;
                 s.frame.camera.position = {0, 0.3f, 4};
             });
             // The point: 0.25 of vertex 1 and 0.5 of vertex 2 of (-2, -2), (2, 2), (2, -2).
             const vec3 at{-2 * 0.25f + 2 * 0.25f + 2 * 0.5f, 0, -2 * 0.25f + 2 * 0.25f - 2 * 0.5f};
             const float nv = normalizeOr(vec3{0, 0.3f, 4} - at, {0, 1, 0}).y;
             // Opacity 0 leaves only the reflection in alpha, from 0.04 head-on towards 0.5, the
             // roughness, at the edge. The view vector is (-1, 0.3, 5), so nv is about 0.059. The
             // check against 0.3 below needs a Fresnel term above 0.565, which proves that the
             // angle is really grazing.
             EXPECT_NEAR(c.w, 0.04f + (0.5f - 0.04f) * fresnelTerm(nv, 0), 1e-5f);
             EXPECT_GT(c.w, 0.3f);
         }},
        {"a vertex normal at dot 0.05 is pulled halfway to the face normal",
         [&] {
             // The expected normal is the mean of (sn, 0.05, 0) and (0, 1, 0), which is (0.5 * sn,
             // 0.525, 0), then normalized.
             expectSame(probe(normals({sn, 0.05f, 0})), probe(normals(normalizeOr({0.5f * sn, 0.525f, 0}, {0, 1, 0}))),
                        1e-5f);
         }},
        {"a vertex normal at dot 0 or below becomes the face normal",
         [&] {
             const vec4 face = probe(normals({0, 1, 0}));
             expectSame(probe(normals({1, 0, 0})), face);
             expectSame(probe(normals({0.6f, -0.8f, 0})), face);
             // A normal at dot 0.8 must still change the colour. Without this check, the two above
             // would also pass if vertex normals were ignored altogether.
             const vec4 tilted = probe(normals({0.6f, 0.8f, 0}));
             EXPECT_GT(std::fabs(tilted.x - face.x) + std::fabs(tilted.y - face.y), 1e-3f);
         }},
        {"specular clamp 0 limits nothing",
         [] {
             const auto shiny = [](float limit) {
                 return [limit](Stage& s) {
                     s.mat().metallic = 1;
                     s.mat().roughness = 0.1f;
                     // From the shaded point (1, 0, -1) the camera is along (-0.5, 3, 5). Its
                     // mirror about +y is (0.5, 3, -5), which is yaw 174.3 and a pitch of about
                     // 30.9 degrees. Moving the camera or the probe point loses the highlight this
                     // case depends on.
                     s.frame.lights[0] = directional(174.3f, 30.9f, false);  // mirrored into the camera
                     s.frame.lights[0].intensity = 50;
                     s.frame.specClamp = limit;
                 };
             };
             const vec4 free = probe(shiny(0));
             expectSame(free, probe(shiny(1e30f)));
             // The low limit must remove more than half of the green, which shows that the
             // highlight is strong enough for a clamp to matter and that the match above is not
             // trivial.
             const vec4 clamped = probe(shiny(0.01f));
             EXPECT_LT(clamped.y, free.y * 0.5f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.check();
    }
}

TEST(RasterShade, NeighbouringSamplesGiveTheNormalChange) {
    Stage s;
    // Normals that turn across the ground.
    s.frame.normals[0] = normalizeOr({-0.5f, 1, -0.5f}, {0, 1, 0});
    s.frame.normals[1] = normalizeOr({0.5f, 1, -0.5f}, {0, 1, 0});
    s.frame.normals[2] = normalizeOr({0.5f, 1, 0.5f}, {0, 1, 0});
    s.frame.lights.push_back(directional(10, 45, false));
    s.mat().roughness = 0.05f;
    s.mat().metallic = 1;
    s.frame.ss = 2;
    // Entry 1 repeats triangle 0 so that it can stay unedited as a reference while entry 0 has its
    // values overwritten further down.
    std::vector<RTri> tris{rasterTri(s.frame, 0), rasterTri(s.frame, 0), rasterTri(s.frame, 1)};
    auto packed = packFrame(s.frame, tris);

    // A band of 3 x 2 samples on triangle 0; the last column has none.
    const std::vector<std::int32_t> tri{0, 0, -1, 0, 0, -1};
    const std::vector<float> bary{0.2f, 0.2f, 0.3f, 0.2f, 0, 0, 0.2f, 0.3f, 0.3f, 0.3f, 0, 0};
    const BandSamples band{tri, bary, 3, 2};
    const RasterFrame f = packed->view();
    // There is no normal for an uncovered sample, nor for one outside the band: row 2 is past the
    // last of its two rows.
    EXPECT_FALSE(sampleNormal(f, band, 2, 0));
    EXPECT_FALSE(sampleNormal(f, band, 0, 2));
    ASSERT_TRUE(sampleNormal(f, band, 1, 1));

    // Sample (1, 0): no right neighbour, so dx comes from the left; dy from the next row.
    const vec3 own = *sampleNormal(f, band, 1, 0);
    const vec3 dx = own - *sampleNormal(f, band, 0, 0), dy = *sampleNormal(f, band, 1, 1) - own;
    const float d2 = dot(dx, dx) + dot(dy, dy);
    // The normals must really differ between samples, or the comparisons below would say nothing.
    ASSERT_GT(d2, 1e-4f);
    const vec4 withNeighbours = shadeFrag(f, 0, 0.3f, 0.2f, &band, 1, 0);
    // The same as the triangle's own values set to what the neighbours give.
    packed->work.triFloats[10] = std::min(1.0f, 0.25f * d2 * 4);
    packed->work.triFloats[11] = std::sqrt(d2) * 2;
    // The edit above touches the unpacked values, so they have to be packed again, and a new view
    // taken, before shading can see them.
    packRasterWork(packed->work, packed->work.texLevels, packed->packed);
    expectSame(withNeighbours, shadeFrag(packed->view(), 0, 0.3f, 0.2f), 1e-6f);
    const vec4 without = shadeFrag(packed->view(), 1, 0.3f, 0.2f);  // the same triangle without a normal change
    EXPECT_GT(std::fabs(withNeighbours.x - without.x) + std::fabs(withNeighbours.y - without.y), 1e-4f);
}

}  // namespace
}  // namespace oxle::render
