/*
 * Runs the raster kernels' functions as plain C++ on the CPU and holds their results against the
 * CPU renderer's own functions or against numbers worked out by hand. The fixtures fill a Frame
 * with textures, lighting or shadow maps and then pack it into the flat arrays the kernels read,
 * so whatever a test needs must be in the frame before packing. Tests of display and blur skip the
 * frame and pack a RasterWork directly, and one test binds GPU buffers to check which slot a table
 * reads. The last part compares the 64-bit helpers with a model built from pairs of 32-bit words.
 */
#include "render/raster/raster_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "gpu/context.h"
#include "ox3d/environment.h"
#include "ox3d/shadow_map.h"
#include "ox3d/texture.h"
#include "render/raster/raster_frame_fixture.h"
#include "render/raster/raster_wgpu.h"

namespace oxle::render {
namespace {

using namespace ox3d;
using render::testing::PackedFrame;
using render::testing::packFrame;

// A tolerance of 0 asks for equal values, which some tests use where two calls must take the same
// path. A NaN on either side fails at any tolerance.
void expectNear(const vec4& got, const vec4& want, float tolerance) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
    EXPECT_NEAR(got.w, want.w, tolerance);
}
void expectNear(const vec3& got, const vec3& want, float tolerance) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// A w x h texture of varied colour and alpha with its mip chain.
std::shared_ptr<Texture> pattern(int w, int h, bool srgb, int seed) {
    return render::testing::texture(w, h, srgb, [seed](int x, int y) {
        std::array<int, 4> c{};
        // Neighbouring texels and channels differ by large steps, so a swapped axis, channel or
        // texel shows up in the sample. With seed 1, the red of texel (15, 7) is 555 + 637 + 0 +
        // 17 = 1209, which wraps to 185.
        for (int k = 0; k < 4; ++k) c[static_cast<std::size_t>(k)] = (x * 37 + y * 91 + k * 53 + seed * 17) % 256;
        return c;
    });
}

// A frame of one triangle whose material holds three textures: RGBA8
// linear (0), RGBA8 sRGB (1) and a card (2).
struct Textures {
    Frame frame;
    std::shared_ptr<Texture> linear = pattern(16, 8, false, 1), srgb = pattern(8, 8, true, 2),
                             card = pattern(4, 16, false, 3);
    std::unique_ptr<PackedFrame> packed;

    Textures() {
        frame.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        frame.normals.assign(3, {0, 0, 1});
        frame.uvs.assign(3, {0, 0});
        frame.materials.resize(1);
        frame.materials[0].baseColorMap = linear;
        frame.materials[0].metalRoughMap = srgb;
        frame.materials[0].normalMap = card;
        // The texture has to become a card before the frame is packed, because the packing below
        // reads it in the form it has then.
        testing::makeCard(*card);
        packed = packFrame(frame, {});
    }
};

TEST(RasterKernels, TextureSamplesAgreeWithTheCpuSampler) {
    Textures t;
    const RasterFrame f = t.packed->view();
    struct Coordinates {
        float u, v, lod;
    };
    // Beyond plain coordinates these cover wrapping on both sides of 0 to 1, a level below the
    // first, a level far past the end of the chain, and a level that is NaN. For the last, both
    // samplers must still give finite colours, as a NaN result would fail the comparison.
    const Coordinates cases[] = {{0.3f, 0.7f, 0},
                                 {0.01f, 0.99f, 0.5f},
                                 {-0.4f, 1.3f, 1.25f},
                                 {1234.3f, -77.1f, 2},
                                 {0.5f, 0.5f, -3},
                                 {0.9f, 0.1f, 100},
                                 {0.25f, 0.6f, std::numeric_limits<float>::quiet_NaN()}};
    for (const Coordinates& c : cases) {
        SCOPED_TRACE(::testing::Message() << "u " << c.u << " v " << c.v << " lod " << c.lod);
        expectNear(texSample(f, 0, c.u, c.v, c.lod), t.linear->sample(c.u, c.v, c.lod), 1e-5f);
        expectNear(texSample(f, 1, c.u, c.v, c.lod), t.srgb->sample(c.u, c.v, c.lod), 1e-5f);
        // Cards hold half floats: within their rounding.
        expectNear(texSample(f, 2, c.u, c.v, c.lod), t.card->sample(c.u, c.v, c.lod), 2e-3f);
    }
    // Half the base-2 logarithm of the texel count: 16 x 8 is 128 texels, so the term is 3.5.
    EXPECT_FLOAT_EQ(texLodTerm(f, 0), 0.5f * std::log2(16.0f * 8));
    // Width over height: 16 / 8 is 2 here, and the 4 x 16 card below gives 0.25.
    EXPECT_FLOAT_EQ(baseAspect(f, 0), 2);
    EXPECT_FLOAT_EQ(baseAspect(f, 2), 0.25f);
    // A fetch wraps its indices into the level.
    expectNear(texFetch(f, 0, -1, 9, kTexRgba8Linear), texFetch(f, 0, 15, 1, kTexRgba8Linear), 0);
}

TEST(RasterKernels, ColourTransferRoundTrips) {
    // The values lie on both sides of the sRGB curve's switch from its straight part to its power
    // part, with 0.04045 at the switch itself on the encoded side.
    for (float c : {0.0f, 0.002f, 0.04045f, 0.2f, 0.5f, 1.0f}) {
        SCOPED_TRACE(c);
        EXPECT_NEAR(l2s(s2l(c)), c, 1e-5f);
        EXPECT_NEAR(l2s(c), linearToSrgb(c), 1e-6f);
    }
    // Linear values above 1 are clamped, not carried on along the curve.
    EXPECT_FLOAT_EQ(l2s(2), 1);
    // The wrapped index is never negative here, unlike the C++ remainder, which gives -1 for -1 %
    // 5.
    EXPECT_EQ(wrapi(-1, 5), 4);
    EXPECT_EQ(wrapi(12, 5), 2);
}

// A 64 x 32 environment of smoothly varying colour, its lighting built.
std::shared_ptr<EnvIBL> environment() {
    EnvLevel picture;
    picture.width = 64;
    picture.height = 32;
    // Pixels are appended row by row, x fastest. Red and green vary smoothly, while blue jumps
    // between 0.2 and 6 in four blocks of 4 x 10 pixels, so that filters of different width give
    // clearly different results.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            picture.pixels.push_back({1.5f + std::sin(x * 0.3f) + 0.1f * y, 0.5f + 0.4f * std::cos(y * 0.5f),
                                      x % 16 < 4 && y < 10 ? 6.0f : 0.2f});
    return buildIBL(picture);
}

// A frame without geometry that carries just an environment at intensity 1, packed at
// construction.
struct Lighting {
    Frame frame;
    std::unique_ptr<PackedFrame> packed;
    explicit Lighting(std::shared_ptr<const EnvIBL> ibl) {
        frame.ibl = std::move(ibl);
        frame.iblIntensity = 1;
        packed = packFrame(frame, {});
    }
};

TEST(RasterKernels, EnvironmentLookupsAgreeWithTheCpuLighting) {
    static const std::shared_ptr<EnvIBL> ibl = environment();
    Lighting l(ibl);
    const RasterFrame f = l.packed->view();
    // The kernel's specular lookup takes the number of levels from its caller, while the CPU
    // lookup knows its own, so the two must be given the same chain.
    const auto levels = static_cast<std::int32_t>(ibl->specularLevels.size());
    const vec3 directions[] = {{0, 1, 0}, {0, -1, 0}, {0.3f, 0.2f, -0.93f}, {-0.7f, -0.1f, 0.7f}, {1, 0, 0}};
    // Holds both ends, values that fall between levels, and 1.5, which lies past the roughest
    // level and must be treated alike by both sides.
    const float roughness[] = {0, 0.05f, 0.1f, 0.33f, 0.5f, 0.97f, 1, 1.5f};
    for (vec3 d : directions) {
        d = normalizeOr(d, {0, 1, 0});
        for (float rotation : {0.0f, 1.3f, -4.0f}) {
            SCOPED_TRACE(::testing::Message()
                         << "direction " << d.x << " " << d.y << " " << d.z << " rotation " << rotation);
            expectNear(envIrradiance(f, d, rotation), ibl->irradiance(d, rotation), 1e-5f);
            for (float r : roughness) {
                SCOPED_TRACE(r);
                expectNear(envSpecular(f, d, r, rotation, levels), ibl->specular(d, r, rotation), 1e-5f);
            }
            const vec2 uv = dirToEquirect(d, rotation), cpu = envUV(d, rotation);
            EXPECT_NEAR(uv.x, cpu.x, 1e-6f);
            EXPECT_NEAR(uv.y, cpu.y, 1e-6f);
        }
    }
    // A cosine of 2 cannot come from unit vectors; it checks that both lookups handle a value past
    // the end of the table alike.
    for (float c : {0.0f, 0.013f, 0.5f, 0.99f, 1.0f, 2.0f})
        for (float r : {0.0f, 0.2f, 0.71f, 1.0f}) {
            SCOPED_TRACE(::testing::Message() << "cos " << c << " roughness " << r);
            // The frame argument selects the kernel's function, while the qualified name is the
            // CPU's function of the same name.
            const vec2 got = envBRDF(f, c, r), want = ox3d::envBRDF(c, r);
            EXPECT_NEAR(got.x, want.x, 1e-5f);
            EXPECT_NEAR(got.y, want.y, 1e-5f);
        }
    // Roughness exactly 0 reads level 0 with the bicubic filter.
    const vec3 d = normalizeOr({0.3f, 0.2f, -0.93f}, {0, 1, 0});
    const vec2 uv = dirToEquirect(d, 0);
    expectNear(envSpecular(f, d, 0, 0, levels), envCubic(f, 0, uv.x, uv.y), 0);
    expectNear(envCubic(f, 0, uv.x, uv.y), ibl->specularLevels[0].sampleCubic(uv.x, uv.y), 1e-5f);
    // Shows that the two filters really differ at this point. Without it, the exact comparison
    // above could also pass if roughness 0 were read with the bilinear filter.
    EXPECT_GT(length(envCubic(f, 0, uv.x, uv.y) - envBilinear(f, 0, uv.x, uv.y)), 1e-4f);
}

// A ground under a small square, a light straight above, and its shadow map.
struct Shadows {
    Frame frame;
    // Set for a directional light alone. With light type 1 it stays null and the maps are in
    // frame.cubeShadows, indexed by face.
    std::shared_ptr<ShadowMap> map;
    std::unique_ptr<PackedFrame> packed;

    explicit Shadows(float softness, int lightType = 0) {
        frame.materials.resize(2);
        frame.materials[0].objectIndex = 0;
        frame.materials[1].objectIndex = 1;
        render::testing::addSquare(frame, 0, 2, 0);
        render::testing::addSquare(frame, 1, 0.5f, 1);
        Light l;
        l.type = lightType;
        l.pitch = 90;
        l.yaw = 0;
        l.position = {0, 3, 0};
        l.shadowSoftness = softness;
        l.shadowStrength = 1;
        frame.lights.push_back(l);
        frame.geometryKey = 99;
        if (lightType == 1) {
            // The faces are pushed in order 0 to 5, so a face's number is also its index in
            // cubeShadows, which the tests rely on when they pick face 3.
            for (int face = 0; face < 6; ++face) {
                auto m = planShadowMap(frame, 0, 64, face);
                rasterShadowMap(frame, *m, nullptr);
                frame.cubeShadows.push_back(m);
            }
        } else {
            // Face -1 asks for the single map of a light that has no cube faces.
            map = planShadowMap(frame, 0, 64, -1);
            rasterShadowMap(frame, *map, nullptr);
            frame.shadows.push_back(map);
        }
        // Packing comes last, as the drawn maps have to be in the frame by then.
        packed = packFrame(frame, {});
    }
};

TEST(RasterKernels, ShadowLookupsAgreeWithTheCpuMaps) {
    const vec3 up{0, 1, 0};
    // With the directional light the small square's edge falls at x 0.5, so the points lie in the
    // middle of the shadow, just inside the edge, on its corner, just outside it and far away.
    const vec3 points[] = {{0, 0, 0}, {0.45f, 0, 0.1f}, {0.5f, 0, -0.5f}, {0.55f, 0, 0.3f}, {1.7f, 0, 1.7f}};
    for (float softness : {0.0f, 0.005f, 1.0f, 3.5f}) {
        for (int type : {0, 1}) {
            Shadows s(softness, type);
            const RasterFrame f = s.packed->view();
            for (const vec3& p : points) {
                SCOPED_TRACE(::testing::Message()
                             << "softness " << softness << " type " << type << " at " << p.x << " " << p.z);
                // The CPU pushes the point off the surface in its shading.
                const vec3 q = shadowPush(f, 0, p, up, softness, 1);
                // Face 3 looks down. From the light at height 3 the farthest point, (1.7, 0, 1.7),
                // lies in direction (1.7, -3, 1.7), where y is still the largest part, so each of
                // the points falls on this face.
                const ShadowMap* map = type == 0 ? s.map.get() : s.frame.cubeShadows[3].get();
                // The kernel gets the unpushed point and does the push itself, while the CPU
                // function expects the pushed one. Handing q to both would move the point twice in
                // the kernel.
                EXPECT_NEAR(shadowFactor(f, 0, p, up, softness, 1, 1), ox3d::shadowFactor(*map, q, s.frame.lights[0]),
                            1e-5f);
            }
        }
    }
    Shadows hard(0);
    const RasterFrame f = hard.packed->view();
    EXPECT_FLOAT_EQ(shadowFactor(f, 0, {0, 0, 0}, up, 0, 1, 1), 0);
    // The shadow's strength scales what is taken away: a fully hidden point at strength 0.25 keeps
    // 1 - 0.25 = 0.75 of the light.
    EXPECT_FLOAT_EQ(shadowFactor(f, 0, {0, 0, 0}, up, 0, 0.25f, 1), 0.75f);
}

TEST(RasterKernels, ShadowEdgeCases) {
    Shadows hard(0);
    const RasterFrame f = hard.packed->view();
    const ShadowMap& map = *hard.map;
    // Softness 0: the bilinear test of the four texels around the point.
    const vec3 edge{0.5f, 0, 0.2f};
    const float* m = map.viewProj.m;
    // The matrix is stored by columns, so a row's factors are four entries apart.
    const float cx = m[0] * edge.x + m[4] * edge.y + m[8] * edge.z + m[12];
    const float cy = m[1] * edge.x + m[5] * edge.y + m[9] * edge.z + m[13];
    const float cz = m[2] * edge.x + m[6] * edge.y + m[10] * edge.z + m[14];
    const float cw = m[3] * edge.x + m[7] * edge.y + m[11] * edge.z + m[15];
    // Maps -1 to 1 onto the 64 texels and then shifts by half a texel, so that whole numbers fall
    // on texel centres. The middle of the map, 0, becomes 31.5, halfway between texels 31 and 32.
    const float fx = (cx / cw * 0.5f + 0.5f) * 64 - 0.5f, fy = (cy / cw * 0.5f + 0.5f) * 64 - 0.5f;
    const auto x0 = static_cast<std::int32_t>(std::floor(fx)), y0 = static_cast<std::int32_t>(std::floor(fy));
    // The depth is lowered by a small offset before the comparison, and the expected value has to
    // use the same offset as the kernel to agree near a surface.
    const float tx = fx - static_cast<float>(x0), ty = fy - static_cast<float>(y0), z = cz / cw - 1.5e-3f;
    // The four weights add up to 1. With tx 0.25 and ty 0.5 they are 0.375, 0.125, 0.375 and
    // 0.125.
    const float want = (1 - tx) * (1 - ty) * shadowCmp(f, 0, x0, y0, z) +
                       tx * (1 - ty) * shadowCmp(f, 0, x0 + 1, y0, z) + (1 - tx) * ty * shadowCmp(f, 0, x0, y0 + 1, z) +
                       tx * ty * shadowCmp(f, 0, x0 + 1, y0 + 1, z);
    EXPECT_NEAR(shadowMapFactor(f, 0, edge, 0), want, 1e-6f);
    // The result must be a real mixture. If the four texels agreed, the comparison above would
    // hold for any weights.
    EXPECT_GT(want, 0.01f);
    EXPECT_LT(want, 0.99f);

    // Outside the map, beyond its far plane, and outside the map's texels: lit.
    EXPECT_FLOAT_EQ(shadowMapFactor(f, 0, {40, 0, 0}, 0), 1);
    EXPECT_FLOAT_EQ(shadowMapFactor(f, 0, {0, -1000, 0}, 0), 1);
    EXPECT_FLOAT_EQ(shadowCmp(f, 0, -1, 3, -10), 1);
    // The map has texels 0 to 63, so 64 is the first one past its end.
    EXPECT_FLOAT_EQ(shadowCmp(f, 0, 64, 3, -10), 1);

    // A cube face that sees nothing lights every point on it.
    Shadows cube(0, 1);
    // The control for the next check: with its faces intact, the cube shadows this same point.
    EXPECT_LT(shadowFactor(cube.packed->view(), 0, {0.1f, 0, 0}, {0, 1, 0}, 0, 1, 1), 1);
    Shadows blind(0, 1);
    const auto face0 = static_cast<std::size_t>(blind.packed->work.shadowInfo[SH_FACE0]);  // -y looks down
    // The light's record names the first of its six face records, and the one for -y is three
    // further on. A size of 0 marks it as a face without a map.
    blind.packed->work.shadowInfo[(face0 + 3) * kShadowFloats + SH_SIZE] = 0;
    // The kernels read the packed copy, so the changed record has no effect until the work is
    // packed again.
    packRasterWork(blind.packed->work, blind.packed->work.texLevels, blind.packed->packed);
    EXPECT_FLOAT_EQ(shadowFactor(blind.packed->view(), 0, {0.1f, 0, 0}, {0, 1, 0}, 0, 1, 1), 1);

    // The hat integral and the box weights.
    EXPECT_FLOAT_EQ(hatIntegral(-2), 0);
    // The hat rises from 0 at -1 to 1 at 0 and falls back to 0 at 1. Up to -0.5 its area is 0.5 *
    // 0.5 / 2 = 0.125, and by symmetry the value at 0.5 is 1 - 0.125.
    EXPECT_FLOAT_EQ(hatIntegral(-0.5f), 0.125f);
    EXPECT_FLOAT_EQ(hatIntegral(0), 0.5f);
    EXPECT_FLOAT_EQ(hatIntegral(0.5f), 0.875f);
    EXPECT_FLOAT_EQ(hatIntegral(3), 1);
    float sum = 0;
    // The range reaches well past 2.5 on both sides of 1.3, so no texel with a weight is left out
    // and the sum must be 1.
    for (std::int32_t i = -5; i <= 8; ++i) sum += shadowWeight(1.3f, 2.5f, i);
    EXPECT_NEAR(sum, 1, 1e-5f);
    // A box of no width leaves the plain bilinear weight: texel 1 is 0.25 away from 1.25 and gets
    // 0.75.
    EXPECT_FLOAT_EQ(shadowWeight(1.25f, 0, 1), 0.75f);
}

TEST(RasterKernels, TrackMatte) {
    Frame frame;
    frame.materials.resize(2);
    auto matte = std::make_shared<Texture>();
    matte->id = render::testing::textureId();
    // Every texel has alpha 51, which is 51 / 255 = 0.2, so the expected value does not depend on
    // the filter.
    matte->levels.push_back({2, 2, {0, 0, 0, 51, 0, 0, 0, 51, 0, 0, 0, 51, 0, 0, 0, 51}});
    GMat& g = frame.materials[1];
    g.matteMap = matte;
    // u = x, v = y, w = z: the matte's camera looks along +z.
    g.material.matteXf = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    g.material.matteOutside = 0.7f;
    const auto packed = packFrame(frame, {});
    const RasterFrame f = packed->view();
    struct Case {
        const char* label;
        std::int32_t mat;
        vec3 p;
        float want;
    };
    // The point behind the camera expects 0 and not matteOutside: the outside value applies to
    // points before the camera that miss the picture, such as u = 1.5 / 1.
    const Case cases[] = {
        {"no matte", 0, {0.5f, 0.5f, 1}, 1},
        {"inside: the picture's alpha", 1, {0.5f, 0.5f, 1}, 0.2f},
        {"behind the matte's camera", 1, {0.5f, 0.5f, -1}, 0},
        {"outside the picture", 1, {1.5f, 0.5f, 1}, 0.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_NEAR(matteAt(f, c.mat, c.p), c.want, 1e-6f);
        // The CPU function must agree too. Together with the fixed number this catches both a
        // difference between the two and an error they share.
        EXPECT_NEAR(matteAt(f, c.mat, c.p), matteCoverage(frame.materials[static_cast<std::size_t>(c.mat)], c.p),
                    1e-6f);
    }
}

TEST(RasterKernels, PlacementAndDisplay) {
    const vec2 same = texUV({0.3f, 0.8f}, 1, 0);
    EXPECT_FLOAT_EQ(same.x, 0.3f);
    EXPECT_FLOAT_EQ(same.y, 0.8f);
    const vec2 turned = texUV({1, 0.5f}, 2, kRasterPi / 2);  // (0.5, 0) scaled to (1, 0), turned to (0, 1)
    // The turn is made about the centre (0.5, 0.5), so the turned offset (0, 1) lands at (0.5,
    // 1.5).
    EXPECT_NEAR(turned.x, 0.5f, 1e-6f);
    EXPECT_NEAR(turned.y, 1.5f, 1e-6f);

    ox3d::RasterWork work;
    work.matFloats.assign(kMatFloats, 0);
    work.matFloats[M_BASEXF + 2] = 0.5f;  // half size, no turn: twice as far from the centre
    work.params[P_EXPOSURE] = 2;
    work.params[P_TONEMAP] = 2;
    work.params[P_ENCODING] = 0;
    ox3d::PackedRaster packed;
    packRasterWork(work, {}, packed);
    // The frame points at packed.params and reads the packed scene; the remaining stores stay
    // empty, as these functions use no texture, environment or shadow.
    const RasterFrame f{&packed.params, packed.scene, {}, {}, {}, {}};
    // Offsets from the centre are divided by the size: 0.5 + 0.25 / 0.5 = 1 and 0.5 + 0.1 / 0.5 =
    // 0.7. Without a turn the aspect of 2 cancels out.
    const vec2 placed = basePlace(f, 0, {0.75f, 0.6f}, 2);
    EXPECT_NEAR(placed.x, 1, 1e-6f);
    EXPECT_NEAR(placed.y, 0.7f, 1e-6f);

    // Premultiplied 0.25 at alpha 0.5: straight 0.5, exposed 1, mapped 0.5, times alpha.
    const vec4 shown = displayTransform(f, {0.25f, 0.25f, 0, 0.5f});
    EXPECT_NEAR(shown.x, 0.25f, 1e-6f);
    EXPECT_NEAR(shown.z, 0, 1e-6f);
    EXPECT_FLOAT_EQ(shown.w, 0.5f);
    // At alpha 0 there is no straight colour to recover, so the result is 0 and no division by
    // zero gets through.
    EXPECT_FLOAT_EQ(displayTransform(f, {1, 1, 1, 0}).x, 0);
    EXPECT_NEAR(toneMap({1, 0, 100}, 1).x, 0.80377f, 1e-4f);
    EXPECT_FLOAT_EQ(toneMap({1, 0, 100}, 1).z, 1);
    EXPECT_NEAR(encodeC({0.5f, -1, 1}, 2).x, std::pow(0.5f, 1 / 2.4f), 1e-6f);
    // A negative value is cut to 0 first, as a fractional power of it would be NaN.
    EXPECT_FLOAT_EQ(encodeC({0.5f, -1, 1}, 2).y, 0);
}

TEST(RasterKernels, BrdfTerms) {
    // Dielectric at normal incidence: no Fresnel term; metals never go below 0.1.
    EXPECT_FLOAT_EQ(fresnelTerm(1, 0), 0);
    EXPECT_FLOAT_EQ(fresnelTerm(0, 0), 1);
    // For a metal the cosine is held at 0.1 or more, so 0 and 0.1 give the same term.
    EXPECT_FLOAT_EQ(fresnelTerm(0, 1), fresnelTerm(0.1f, 1));
    EXPECT_NEAR(D_GGX(1, 1), 1 / kRasterPi, 1e-6f);
    EXPECT_NEAR(V_Smith(1, 1, 1), 0.25f, 1e-6f);
}

TEST(RasterKernels, CircleOfConfusion) {
    ox3d::RasterWork work;
    work.params[P_H] = 540;
    work.params[P_FOCUS] = 10;
    work.params[P_AMOUNT] = 40;
    work.params[P_MAXR] = 30;
    ox3d::PackedRaster packed;
    packRasterWork(work, {}, packed);
    RasterFrame f{&packed.params, packed.scene, {}, {}, {}, {}};
    // Amount 40, times the scale 0.5, times the distance from the focus over the depth: 20 * 10 /
    // 20 = 10.
    EXPECT_FLOAT_EQ(cocOf(f, 20), 40 * 0.5f * 10 / 20);
    // A depth this large stands for an empty sample. The formula would tend to 20 there and be
    // limited to 15, but nothing was hit, so there is no blur.
    EXPECT_FLOAT_EQ(cocOf(f, 1e29f), 0);
    EXPECT_FLOAT_EQ(cocOf(f, 1e-6f), 15);  // limited to the largest radius
    // The frame holds a pointer to these parameters, so the change is seen without packing again.
    // Mode 1 leaves what is nearer than the focus sharp, and mode 2 what is beyond it.
    packed.params.p[P_DOFMODE] = 1;
    EXPECT_FLOAT_EQ(cocOf(f, 5), 0);
    EXPECT_GT(cocOf(f, 20), 0);
    packed.params.p[P_DOFMODE] = 2;
    EXPECT_FLOAT_EQ(cocOf(f, 20), 0);
    EXPECT_FLOAT_EQ(ownShare(0, 4), 1);
    // The share of a disc of radius 2 that 4 samples fill is 4 / (pi * 4), about 0.318. At radius
    // 0 the disc has no area and the share is 1.
    EXPECT_NEAR(ownShare(2, 4), 4 / (kRasterPi * 4), 1e-6f);
    EXPECT_FLOAT_EQ(smooth01(12, 16, 14), 0.5f);
    EXPECT_FLOAT_EQ(smooth01(12, 16, 20), 1);
}

TEST(RasterKernels, BindingsAreReadByTheKernelsSlots) {
    std::string error;
    const auto context = gpu::Context::create(nullptr, &error);
    ASSERT_TRUE(context) << error;
    ox3d::RasterWork work;
    work.params[P_SW] = 640;
    work.triInts = {7, 8, 9};
    ox3d::PackedRaster packed;
    packRasterWork(work, {}, packed);
    const std::vector<std::uint32_t> texels{0x11223344u};
    const std::vector<std::uint32_t> cards{1, 2};
    const auto buffer = [&](const void* data, std::uint64_t bytes) {
        gpu::Buffer b =
            context->device().createBuffer({"test", bytes, gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
        context->queue().writeBuffer(b, 0, data, bytes);
        return b;
    };
    // The shade kernel's list: 0, 1, 2, 3, 4, 5, 6, 7, 13 in slots 0 to 8.
    gpu::BindGroup group;
    // A binding's number and its slot differ: the table turns the number into a place in the
    // group, and the entry carries the slot. Binding 13, for instance, goes into slot 8.
    group.entries[slotOf(kShadeBindings, 0)] = gpu::bufferEntry(0, buffer(&packed.params, sizeof(packed.params)));
    group.entries[slotOf(kShadeBindings, 1)] =
        gpu::bufferEntry(1, buffer(packed.scene.data(), packed.scene.size() * 4));
    group.entries[slotOf(kShadeBindings, 2)] = gpu::bufferEntry(2, buffer(texels.data(), 4));
    group.entries[slotOf(kShadeBindings, 13)] = gpu::bufferEntry(8, buffer(cards.data(), 8));
    gpu::Workgroup wg;
    // The same group stands in all four places, so the outcome does not depend on which group
    // index the reader uses.
    wg.groups = {&group, &group, &group, &group};
    const RasterFrame f = rasterFrame(wg, kShadeBindings);
    EXPECT_FLOAT_EQ(P(f, P_SW), 640);
    EXPECT_EQ(TI(f, 0, 2), 9);
    ASSERT_EQ(f.texels.size(), 1u);
    EXPECT_EQ(f.texels[0], 0x11223344u);
    ASSERT_EQ(f.cards.size(), 2u);
    EXPECT_TRUE(f.env.empty());
    // The transparency kernel's table puts the card store in slot 9.
    const RasterFrame trans = rasterFrame(wg, kTransB);
    EXPECT_EQ(TI(trans, 0, 2), 9);
    EXPECT_TRUE(trans.cards.empty());
    // Reads past a binding give 0.
    EXPECT_EQ(TI(f, 5, 0), 0);
    EXPECT_FLOAT_EQ(P(f, 99), 0);
}

// The word arithmetic the 64-bit helpers stand for: two 32-bit words, the
// product from 16-bit halves.
struct Words {
    std::uint32_t lo, hi;
};
Words words(std::int64_t v) {
    // The shift is done on the unsigned value, so the sign bits pass over unchanged: -1 becomes
    // two words of 0xffffffff.
    return {static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32)};
}
std::int64_t value(Words w) { return static_cast<std::int64_t>(std::uint64_t{w.hi} << 32 | w.lo); }
Words wordNeg(Words a) {
    const std::uint32_t lo = ~a.lo + 1;
    // Adding 1 to the inverted low word carries just when that word was 0. Negating {0, 1} gives
    // {0, 0xffffffff}, which is -2^32.
    return {lo, ~a.hi + (lo == 0 ? 1u : 0u)};
}
Words wordAdd(Words a, Words b) {
    const std::uint32_t lo = a.lo + b.lo;
    // Unsigned addition wraps, and a sum smaller than one of its terms shows that it did, which is
    // the carry into the high word.
    return {lo, a.hi + b.hi + (lo < a.lo ? 1u : 0u)};
}
Words wordMul(std::int32_t a, std::int32_t b) {
    // Subtracting from 0 in unsigned arithmetic gives the magnitude of the smallest int as well,
    // 0x80000000, where negating the signed value would overflow.
    const std::uint32_t ua = a < 0 ? 0u - static_cast<std::uint32_t>(a) : static_cast<std::uint32_t>(a);
    const std::uint32_t ub = b < 0 ? 0u - static_cast<std::uint32_t>(b) : static_cast<std::uint32_t>(b);
    const std::uint32_t a0 = ua & 0xffff, a1 = ua >> 16, b0 = ub & 0xffff, b1 = ub >> 16;
    // No partial product overflows: the largest, 0xffff * 0xffff, is 0xfffe0001.
    const std::uint32_t low = a0 * b0, mid1 = a0 * b1, mid2 = a1 * b0, high = a1 * b1;
    const std::uint32_t midSum = mid1 + mid2;
    // The middle sum counts in units of 2^16, so its lost carry is worth 2^48, which is 0x10000 in
    // the high word.
    const std::uint32_t midCarry = midSum < mid1 ? 0x10000u : 0u;
    const std::uint32_t lo = low + (midSum << 16);
    const std::uint32_t carry = lo < low ? 1u : 0u;
    Words r{lo, high + (midSum >> 16) + midCarry + carry};
    // The sign is applied at the end. A zero product with one negative factor stays zero, since
    // negating {0, 0} carries back to {0, 0}.
    return (a < 0) != (b < 0) ? wordNeg(r) : r;
}

TEST(RasterKernels, SixtyFourBitHelpersMatchWordArithmetic) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // The values sit around the 16-bit split of the word product and at both ends of the int
    // range, where carries and signs are most easily lost.
    const std::int32_t values[] = {0, 1, -1, 65535, 65536, -65536, 123456789, -987654321, kMax, kMin, kMin + 1};
    for (std::int32_t a : values) {
        for (std::int32_t b : values) {
            SCOPED_TRACE(::testing::Message() << a << " x " << b);
            const I64 product = i64mul(a, b);
            EXPECT_EQ(product, std::int64_t{a} * std::int64_t{b});
            EXPECT_EQ(product, value(wordMul(a, b)));
            const I64 sum = i64add(product, i64of(a));
            EXPECT_EQ(sum, value(wordAdd(words(product), words(a))));
            EXPECT_EQ(i64sub(product, i64of(b)), value(wordAdd(words(product), wordNeg(words(b)))));
            EXPECT_EQ(i64neg(product), value(wordNeg(words(product))));
            // Despite the similar names, this one tests for a negative value, while i64neg
            // negates.
            EXPECT_EQ(i64neg_(product), product < 0);
            EXPECT_EQ(i64zero(product), product == 0);
            EXPECT_EQ(i64pos(product), product > 0);
            EXPECT_EQ(i64f(product), static_cast<float>(product));
        }
    }
    // Sums of the largest products wrap as the two words do.
    const I64 top = i64mul(kMin, kMin);
    // The product is 2^62, so four of them make 2^64, which wraps to 0 after passing through the
    // sign bit at 2^63.
    const I64 wrapped = i64add(i64add(top, top), i64add(top, top));
    EXPECT_EQ(wrapped, value(wordAdd(wordAdd(words(top), words(top)), wordAdd(words(top), words(top)))));
    EXPECT_EQ(i64neg(wrapped), value(wordNeg(words(wrapped))));
}

}  // namespace
}  // namespace oxle::render
