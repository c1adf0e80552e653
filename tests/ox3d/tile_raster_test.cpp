#include "ox3d/tile_raster.h"

#include "base/parallel.h"
#include "ox3d/display_transform.h"
#include "ox3d/raster_build.h"
#include "ox3d/render_switches.h"
#include "ox3d/texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace ox3d {
namespace {

// Restores the start-up switches a test changed.
struct SwitchScope {
    RenderSwitches saved = renderSwitches();
    ~SwitchScope() { renderSwitches() = saved; }
};

// A frame drawn with a view-projection that keeps x and y and makes w the
// depth, so a quad is placed by its screen rectangle (output pixels) and its
// depth. Materials shine with their emissive colour only (no lights, no
// environment), so a surface's colour is known exactly.
struct TileRasterFixture {
    Frame frame;
    std::vector<RTri> tris;
    std::vector<float> colour, bloom, depth;
    TileFrame in;

    TileRasterFixture(int width, int height, int ss) {
        frame.width = width;
        frame.height = height;
        frame.ss = ss;
        frame.sampleWidth = width * ss;
        frame.sampleHeight = height * ss;
        frame.transparency = true;
        in.frame = &frame;
        in.settings.toneMap = 0;
        in.settings.encoding = 2;
        in.settings.filter = 0;
        in.environment.enabled = false;
        colour.resize(static_cast<size_t>(4 * width * height));
    }
    mat4 viewProj() const {
        mat4 m;
        m.m[10] = 0.5f;
        m.m[11] = 1;
        m.m[15] = 0;
        return m;
    }
    uint32_t material(vec3 emissive, float opacity = 1, bool fading = false, int object = -1, int group = -1) {
        GMat g;
        g.material.baseColor = {0, 0, 0};
        g.material.specular = 0;
        g.material.emissive = emissive;
        g.material.emissiveStrength = 1;
        g.material.opacity = opacity;
        g.material.fade = fading;
        g.material.doubleSided = true;
        g.doubleSided = true;
        g.transparent = fading || opacity < 0.999f;
        g.objectId = object;
        g.objectIndex = group;
        frame.materials.push_back(g);
        return static_cast<uint32_t>(frame.materials.size() - 1);
    }
    // A vertex at screen point (sx, sy) in sample cells, at depth d.
    uint32_t vertex(double sx, double sy, float d) {
        const float x = static_cast<float>(2 * sx / frame.sampleWidth - 1) * d;
        const float y = static_cast<float>(2 * sy / frame.sampleHeight - 1) * d;
        frame.positions.push_back({x, y, d});
        frame.normals.push_back({0, 0, 1});
        frame.uvs.push_back({static_cast<float>(sx / frame.sampleWidth), static_cast<float>(sy / frame.sampleHeight)});
        return static_cast<uint32_t>(frame.positions.size() - 1);
    }
    void tri(uint32_t a, uint32_t b, uint32_t c, uint32_t mat) {
        frame.indices.insert(frame.indices.end(), {a, b, c});
        frame.triMaterials.push_back(mat);
    }
    // A rectangle in sample cells; backwards: wound clockwise (a back face).
    void rect(double x0, double y0, double x1, double y1, float d, uint32_t mat, bool backwards = false) {
        const uint32_t a = vertex(x0, y0, d), b = vertex(x1, y0, d), c = vertex(x1, y1, d), e = vertex(x0, y1, d);
        if (backwards) {
            tri(a, c, b, mat);
            tri(a, e, c, mat);
        } else {
            tri(a, b, c, mat);
            tri(a, c, e, mat);
        }
    }
    // The whole raster in output pixels.
    void cover(float d, uint32_t mat, bool backwards = false) {
        rect(0, 0, frame.sampleWidth, frame.sampleHeight, d, mat, backwards);
    }
    bool render() {
        buildRasterTris(frame, viewProj(), frame.sampleWidth, frame.sampleHeight, true, tris, false);
        in.tris = tris;
        in.colour = colour.data();
        if (!frame.glowRadii.empty()) {
            bloom.assign(colour.size(), 0.0f);
            in.bloom = bloom.data();
        }
        if (in.wantDepth || in.depthOfField) {
            depth.assign(colour.size() / 4, 0.0f);
            in.depth = depth.data();
        }
        return rasterTiles(in);
    }
    vec4 pixel(int x, int y) const {
        const float* p = colour.data() + 4 * (y * frame.width + x);
        return {p[0], p[1], p[2], p[3]};
    }
};

void expectPixel(const vec4& got, vec4 want, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
    EXPECT_NEAR(got.w, want.w, tolerance);
}

const vec3 kRed{1, 0, 0};
const vec3 kGreen{0, 1, 0};

TEST(TileRaster, FrontFaceAndEarlierTriangleWinTies) {
    for (bool backFirst : {false, true}) {
        TileRasterFixture f(4, 4, 2);
        const uint32_t front = f.material(kRed), back = f.material(kGreen);
        if (backFirst) f.cover(2, back, true);
        f.cover(2, front);
        if (!backFirst) f.cover(2, back, true);
        ASSERT_TRUE(f.render());
        for (const RTri& t : f.tris) EXPECT_EQ(t.flipped, t.mat == back);
        expectPixel(f.pixel(1, 2), {1, 0, 0, 1});
    }
    // Equal keys, both front faces: the earlier triangle keeps every sample.
    for (bool redFirst : {false, true}) {
        TileRasterFixture f(4, 4, 3);
        const uint32_t red = f.material(kRed), green = f.material(kGreen);
        f.cover(2, redFirst ? red : green);
        f.cover(2, redFirst ? green : red);
        ASSERT_TRUE(f.render());
        expectPixel(f.pixel(2, 1), redFirst ? vec4{1, 0, 0, 1} : vec4{0, 1, 0, 1});
    }
}

TEST(TileRaster, SharedEdgesAndVerticesCoverEachSampleOnce) {
    // A fan of four triangles whose edges and common vertex run through
    // sample centres; each surface fades at 0.5 as an object of its own, so
    // a sample covered twice would show 0.75 and one left out 0.
    SwitchScope scope;
    renderSwitches().debugBox = true;
    TileRasterFixture f(16, 16, 1);
    const uint32_t mat = f.material(kRed, 0.5f, true);
    const uint32_t c = f.vertex(8.5, 8.5, 2);
    const uint32_t corner[4] = {f.vertex(0.5, 0.5, 2), f.vertex(15.5, 0.5, 2), f.vertex(15.5, 15.5, 2),
                                f.vertex(0.5, 15.5, 2)};
    for (int i = 0; i < 4; ++i) f.tri(c, corner[i], corner[(i + 1) % 4], mat);
    ASSERT_TRUE(f.render());
    for (int y = 1; y < 15; ++y)
        for (int x = 1; x < 15; ++x) ASSERT_FLOAT_EQ(f.pixel(x, y).w, 0.5f) << x << "," << y;
}

TEST(TileRaster, FansOfSliversCoverEachSampleOnce) {
    // Fans of thin triangles (long slivers at every angle, off the sample
    // grid) at one to four samples a pixel: inside the fan every sample is
    // covered exactly once, as the shared edges' rule says, so a half-faded
    // surface shows 0.5 everywhere and neither 0 (a sample left out) nor
    // 0.75 (a sample drawn twice).
    for (int ss = 1; ss <= 4; ++ss)
        for (int spokes : {7, 61, 200}) {
            SCOPED_TRACE(testing::Message() << ss << " samples, " << spokes << " spokes");
            SwitchScope scope;
            renderSwitches().debugBox = true;
            TileRasterFixture f(48, 40, ss);
            const uint32_t mat = f.material(kRed, 0.5f, true);
            const double cx = 23.37 * ss, cy = 19.71 * ss, radius = 18.3 * ss;
            const uint32_t c = f.vertex(cx, cy, 2);
            std::vector<uint32_t> rim;
            for (int i = 0; i < spokes; ++i) {
                const double a = 2 * 3.14159265358979 * (i + 0.37 * std::sin(i * 1.7)) / spokes;
                rim.push_back(f.vertex(cx + radius * std::cos(a), cy + radius * std::sin(a), 2));
            }
            for (int i = 0; i < spokes; ++i)
                f.tri(c, rim[static_cast<size_t>(i)], rim[static_cast<size_t>((i + 1) % spokes)], mat);
            ASSERT_TRUE(f.render());
            // Pixels well inside the fan's polygon.
            const double inner = radius * std::cos(3.14159265358979 * 1.8 / spokes) - 2.0 * ss;
            int checked = 0;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 48; ++x) {
                    const double dx = (x + 0.5) * ss - cx, dy = (y + 0.5) * ss - cy;
                    if (std::sqrt(dx * dx + dy * dy) > inner) continue;
                    ++checked;
                    ASSERT_FLOAT_EQ(f.pixel(x, y).w, 0.5f) << x << "," << y;
                }
            EXPECT_GT(checked, 200);
        }
}

// The traced lines of one render of the 5 x 5 samples of pixel 0,0, each
// sample a square of two triangles with normals that differ per vertex.
std::vector<std::string> traceManyTriangles(bool noShare) {
    SwitchScope scope;
    renderSwitches().debugNoShare = noShare;
    renderSwitches().debugNormals = true;
    renderSwitches().debugPixelX = 0;
    renderSwitches().debugPixelY = 0;
    TileRasterFixture f(1, 1, 5);
    const uint32_t mat = f.material(kRed);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) f.rect(x, y, x + 1, y + 1, 2, mat);
    for (size_t i = 0; i < f.frame.normals.size(); ++i)
        f.frame.normals[i] =
            normalizeOr({0.1f * static_cast<float>(i % 7), 0.05f * static_cast<float>(i % 5), 1}, {0, 0, 1});
    oxle::base::SerialScope serial;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(f.render());
    std::istringstream text(testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

TEST(TileRaster, SharedShadingStopsAtSixteenTrianglesPerPixel) {
    const std::vector<std::string> shared = traceManyTriangles(false), own = traceManyTriangles(true);
    ASSERT_EQ(shared.size(), 25u);
    ASSERT_EQ(own.size(), 25u);
    int sharedCells = 0;
    std::vector<unsigned> sharedTris;
    for (size_t i = 0; i < shared.size(); ++i) {
        unsigned tri = 0;
        ASSERT_EQ(std::sscanf(shared[i].c_str(), "[pixel 0,0] sample %*d,%*d: tri %u", &tri), 1) << shared[i];
        const bool isShared = shared[i].find("shared=1") != std::string::npos;
        EXPECT_NE(own[i].find("shared=0"), std::string::npos);
        if (isShared) {
            ++sharedCells;
            sharedTris.push_back(tri);
        } else {
            // Past the 16th triangle a sample is shaded on its own, as without sharing.
            EXPECT_EQ(shared[i].substr(shared[i].find("col=")), own[i].substr(own[i].find("col=")));
        }
    }
    EXPECT_EQ(sharedCells, 16);  // one sample per triangle, each triangle distinct
    EXPECT_NE(shared[0].substr(shared[0].find("col=")), own[0].substr(own[0].find("col=")));
}

TEST(TileRaster, FragmentListKeepsTheNearest) {
    const auto frag = [](double depth, int group = -1) {
        Frag f;
        f.depth = depth;
        f.group = group;
        f.color = {0.1f, 0, 0, 0.1f};
        f.maxAlpha = 0.1f;
        return f;
    };
    Frag list[kMaxFragments];
    uint8_t count = 0;
    for (int i = 0; i < kMaxFragments; ++i) insertFragment(list, count, frag(-1.0 - 0.1 * i));
    ASSERT_EQ(count, kMaxFragments);
    insertFragment(list, count, frag(-0.5));  // farther than all: dropped
    for (const Frag& f : list) EXPECT_LT(f.depth, -0.9);
    insertFragment(list, count, frag(-3));  // nearer than all: takes the farthest's place
    EXPECT_EQ(count, kMaxFragments);
    EXPECT_DOUBLE_EQ(list[0].depth, -3);

    // One group keeps only its nearer surface, whatever the order.
    for (bool nearFirst : {false, true}) {
        uint8_t n = 0;
        insertFragment(list, n, frag(nearFirst ? -2 : -1, 4));
        insertFragment(list, n, frag(nearFirst ? -1 : -2, 4));
        ASSERT_EQ(n, 1);
        EXPECT_DOUBLE_EQ(list[0].depth, -2);
    }
}

TEST(TileRaster, OneObjectNeverGetsMoreOpaqueThanItsLayers) {
    Frag list[3];
    list[0] = {-1, {0.5f, 0, 0, 0.5f}, 7, 1, 0.5f, -1};
    list[1] = {-2, {0, 0.25f, 0, 0.5f}, 7, 2, 0.5f, -1};
    list[2] = {-1.5, {0, 0, 0.2f, 0.2f}, 8, 3, 0.2f, -1};
    vec4 colour{0, 0, 0, 0};
    compositeFragments(list, 3, colour, nullptr);
    // Object 7's near layer (green, key -2) merges over its far one: alpha
    // 0.75 is brought back to 0.5 and the merged layer moves in front of
    // object 8, so it composites last.
    expectPixel(colour, {1.0f / 6, 1.0f / 6, 0.1f, 0.6f});

    // Through the rasterizer: two fading groups of one object at 0.5.
    TileRasterFixture f(2, 2, 1);
    f.cover(2, f.material(kRed, 0.5f, true, 3, 1));
    f.cover(3, f.material(kGreen, 0.5f, true, 3, 2));
    ASSERT_TRUE(f.render());
    EXPECT_NEAR(f.pixel(0, 0).w, 0.5f, 1e-6f);
}

TEST(TileRaster, FaintFragmentsAreDropped) {
    for (float opacity : {0.002f, 0.0021f}) {
        TileRasterFixture f(2, 2, 1);
        f.cover(2, f.material(kRed, opacity, true, 1, 1));
        ASSERT_TRUE(f.render());
        if (opacity <= 0.002f) EXPECT_EQ(f.pixel(1, 1).w, 0.0f);
        else EXPECT_NEAR(f.pixel(1, 1).w, opacity, 1e-6f);
    }
}

TEST(TileRaster, BackgroundWithoutGeometry) {
    {
        TileRasterFixture f(5, 3, 2);
        f.in.environment.enabled = true;
        f.in.environment.showBackground = false;
        ASSERT_TRUE(f.render());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) expectPixel(f.pixel(x, y), {0, 0, 0, 0});
    }
    {
        TileRasterFixture f(5, 3, 2);
        f.in.environment.enabled = true;
        f.in.environment.showBackground = true;
        f.in.environment.solidBackground = true;
        f.in.environment.backgroundColor = {0.2f, 0.3f, 0.4f};
        ASSERT_TRUE(f.render());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) expectPixel(f.pixel(x, y), {0.2f, 0.3f, 0.4f, 1});
    }
    {
        // The environment seen along the ray of the cell centre.
        TileRasterFixture f(3, 3, 1);
        f.in.environment.enabled = true;
        f.in.environment.showBackground = true;
        f.in.environment.intensity = 2;
        f.in.environment.backgroundIntensity = 0.5f;
        f.in.environment.backgroundBlur = 0.3f;
        f.in.settings.filter = 2;
        SwitchScope scope;
        renderSwitches().debugBox = true;
        f.frame.ibl = buildIBL(studioPicture());
        f.frame.iblRotation = 0.7f;
        f.frame.camera.position = {0, 0, 0};
        f.frame.camera.invViewProj = mat4{};  // the cell's normalised coordinates are the ray
        ASSERT_TRUE(f.render());
        const vec3 want = f.frame.ibl->radiance(normalizeOr({2.0f / 3, 0, 1}, {0, 0, 1}), 0.3f, 0.7f);
        expectPixel(f.pixel(2, 1), {want.x, want.y, want.z, 1}, 1e-4f);
    }
}

TEST(TileRaster, SrgbEncodingFollowsTheCurve) {
    // The display transform's sRGB encoding against linearToSrgb, over the
    // whole range, the linear toe and its end, and past 1.
    float worst = 0;
    for (int i = -10; i <= 120000; ++i) {
        const float c = static_cast<float>(i) / 100000;
        worst = std::max(worst, std::fabs(displayChannel(c, 1, 0, 0) - linearToSrgb(c)));
    }
    for (float c : {0.0031308f, 0.0031309f, 0.5f, 1.0f, 4.0f, 1e-8f})
        worst = std::max(worst, std::fabs(displayChannel(c, 1, 0, 0) - linearToSrgb(c)));
    EXPECT_LT(worst, 4e-7f);
}

TEST(TileRaster, PremultipliedDisplayMatchesEachChannel) {
    // Every tone map and encoding, over colours below 0, in range, above 1,
    // infinite and NaN of either sign, with alpha 0, negative, partial and
    // whole, and runs of equal samples: the samples come out as
    // displayChannel gives each channel of the colour divided by alpha,
    // times alpha again.
    std::vector<vec4> in;
    const float values[] = {-0.5f, 0.0f, 1e-4f, 0.002f, 0.0031308f, 0.18f, 0.5f, 1.0f, 3.0f, 1e6f, INFINITY, NAN, -NAN};
    constexpr size_t kValues = std::size(values);
    const float alphas[] = {1.0f, 0.5f, 0.0f, -1.0f, 0.25f};
    for (size_t i = 0; i < 300; ++i) {
        const vec4 c{values[i % kValues], values[(i * 5 + 1) % kValues], values[(i * 7 + 3) % kValues],
                     alphas[(i / 3) % 5]};
        in.push_back(c);
        if (i % 4 == 0) in.push_back(c);
    }
    const auto same = [](float a, float b) {
        return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
    };
    for (int toneMap : {0, 1, 2})
        for (int encoding : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << "tone map " << toneMap << ", encoding " << encoding);
            RenderSettings settings;
            settings.toneMap = toneMap;
            settings.encoding = encoding;
            settings.exposure = 1.5f;
            std::vector<vec4> out = in;
            displayPremultiplied(out, settings);
            for (size_t i = 0; i < in.size(); ++i) {
                const vec4& c = in[i];
                vec4 want{0, 0, 0, c.w};
                if (c.w > 0) {
                    const float inv = 1 / c.w;
                    const auto channel = [&](float v) {
                        return displayChannel(v * inv, 1.5f, toneMap, encoding) * c.w;
                    };
                    want = {channel(c.x), channel(c.y), channel(c.z), c.w};
                }
                ASSERT_TRUE(same(out[i].x, want.x) && same(out[i].y, want.y) && same(out[i].z, want.z) &&
                            same(out[i].w, want.w))
                    << "sample " << i;
            }
            // Opaque neighbours are taken two at a time: from an odd start
            // the pairs fall the other way round, with the same results.
            std::vector<vec4> shifted(in.begin() + 1, in.end());
            displayPremultiplied(shifted, settings);
            for (size_t i = 0; i < shifted.size(); ++i)
                ASSERT_TRUE(same(shifted[i].x, out[i + 1].x) && same(shifted[i].y, out[i + 1].y) &&
                            same(shifted[i].z, out[i + 1].z) && same(shifted[i].w, out[i + 1].w))
                    << "shifted sample " << i;
            // The channels alone, as opaque colours' are, eight at a time
            // and the last few one by one.
            std::vector<float> channels;
            for (const vec4& c : in) channels.insert(channels.end(), {c.x, c.y, c.z});
            channels.pop_back();
            std::vector<float> displayed = channels;
            displayChannels(displayed, settings);
            for (size_t i = 0; i < channels.size(); ++i)
                ASSERT_TRUE(same(displayed[i], displayChannel(channels[i], 1.5f, toneMap, encoding)))
                    << "channel " << i;
        }
}

TEST(TileRaster, ToneMapsAndEncodings) {
    struct Case {
        int toneMap, encoding;
        float exposure, linear, want;
    };
    const float aces = 2 * (2.51f * 2 + 0.03f) / (2 * (2.43f * 2 + 0.59f) + 0.14f);
    const Case cases[] = {
        {2, 2, 1, 1, 0.5f},
        {2, 1, 1, 1, std::pow(0.5f, 1 / 2.4f)},
        {2, 0, 1, 1, linearToSrgb(0.5f)},
        {1, 2, 2, 1, std::min(aces, 1.0f)},
        {0, 2, 4, 0.25f, 1},
    };
    for (const Case& c : cases) {
        TileRasterFixture f(2, 2, 2);
        f.in.settings.toneMap = c.toneMap;
        f.in.settings.encoding = c.encoding;
        f.in.settings.exposure = c.exposure;
        f.cover(2, f.material({c.linear, c.linear, c.linear}));
        ASSERT_TRUE(f.render());
        expectPixel(f.pixel(1, 0), {c.want, c.want, c.want, 1}, 1e-4f);
    }
    // Half-covered samples are mapped on their own colour, then weighted by alpha.
    TileRasterFixture f(2, 2, 1);
    f.in.settings.toneMap = 2;
    f.cover(2, f.material({1, 1, 1}, 0.5f, true, 1, 1));
    ASSERT_TRUE(f.render());
    expectPixel(f.pixel(0, 0), {0.25f, 0.25f, 0.25f, 0.5f});
}

TEST(TileRaster, DepthPictureAndDepthOfField) {
    for (bool dof : {false, true}) {
        TileRasterFixture f(4, 4, 2);
        f.in.settings.toneMap = 2;
        f.in.wantDepth = true;
        f.in.depthOfField = dof;
        f.cover(8, f.material({1, 1, 1}));
        f.rect(0, 0, 4, 8, 2, f.material(kRed, 0.6f, true, 1, 1));  // pixels x 0, 1
        ASSERT_TRUE(f.render());
        // Linear light stays linear for the depth-of-field passes.
        EXPECT_NEAR(f.pixel(3, 3).x, dof ? 1.0f : 0.5f, 1e-5f);
        EXPECT_NEAR(f.depth[3], 8, 1e-4f);
        EXPECT_NEAR(f.depth[0], dof ? 8 : 2, 1e-4f);  // the pane counts only without depth of field
    }
    TileRasterFixture f(2, 2, 1);
    f.in.wantDepth = true;
    ASSERT_TRUE(f.render());
    EXPECT_EQ(f.depth[0], 1e30f);
}

TEST(TileRaster, CancelledTilesWriteNothing) {
    TileRasterFixture f(100, 60, 1);
    f.cover(2, f.material(kRed));
    buildRasterTris(f.frame, f.viewProj(), 100, 60, true, f.tris, false);
    std::atomic<bool> cancel{true}, cancelled{false};
    f.in.tris = f.tris;
    f.in.colour = f.colour.data();
    f.in.cancel = &cancel;
    TileJob job = prepareTiles(f.in);
    job.cancelled = &cancelled;
    std::fill(f.colour.begin(), f.colour.end(), -1.0f);
    rasterTile(job, 1);
    EXPECT_TRUE(cancelled.load());
    for (float v : f.colour) ASSERT_EQ(v, -1.0f);
    cancel = false;
    rasterTile(job, 1);  // tile 1: pixels tileEdge(1) .. 2 tileEdge(1) - 1 of rows 0 .. tileEdge(1) - 1
    expectPixel(f.pixel(tileEdge(1) + 2, 10), {1, 0, 0, 1});
    expectPixel(f.pixel(10, 10), {-1, -1, -1, -1});
    cancel = true;
    EXPECT_FALSE(f.render());
}

TEST(TileRaster, EveryPixelResolvedOnceWithItsWholeFootprint) {
    for (int ss = 1; ss <= 8; ++ss)
        for (int filter : {0, 1}) {
            const auto picture = [&](int tileSize) {
                TileRasterFixture f(41, 23, ss);
                f.in.settings.filter = filter;
                f.in.tileSize = tileSize;
                f.in.environment.enabled = true;
                f.in.environment.showBackground = true;
                f.in.environment.solidBackground = true;
                f.in.environment.backgroundColor = {0.1f, 0.2f, 0.3f};
                const uint32_t a = f.material(kRed), b = f.material(kGreen);
                const uint32_t v0 = f.vertex(3.3 * ss, 2.1 * ss, 2), v1 = f.vertex(38.7 * ss, 9.2 * ss, 3),
                               v2 = f.vertex(11.1 * ss, 21.6 * ss, 4);
                f.tri(v0, v1, v2, a);
                f.rect(17.5 * ss, 0.5 * ss, 30.25 * ss, 19 * ss, 2.5f, b);
                EXPECT_TRUE(f.render());
                return f.colour;
            };
            const std::vector<float> tiled = picture(0), whole = picture(64 * ss);
            for (size_t i = 3; i < tiled.size(); i += 4)
                ASSERT_NEAR(tiled[i], 1.0f, 1e-5f) << "S " << ss << " pixel " << i / 4;
            for (size_t i = 0; i < tiled.size(); ++i)
                ASSERT_NEAR(tiled[i], whole[i], 1e-6f) << "S " << ss << " filter " << filter << " at " << i;
        }
}

TEST(TileRaster, TwoPassResolveAgreesWithTheFullFilter) {
    // Without a depth picture the resolve filters rows, then columns; with
    // one it sums every tap of the footprint.
    for (int ss : {1, 2, 3, 4})
        for (int filter : {0, 1}) {
            const auto picture = [&](bool depth) {
                TileRasterFixture f(37, 29, ss);
                f.in.settings.filter = filter;
                f.in.wantDepth = depth;
                const uint32_t a = f.material(kRed), b = f.material({0.2f, 0.7f, 0.4f});
                f.tri(f.vertex(1.3 * ss, 2.1 * ss, 2), f.vertex(35.7 * ss, 9.2 * ss, 3),
                      f.vertex(11.1 * ss, 27.6 * ss, 4), a);
                f.rect(17.5 * ss, 0.5 * ss, 30.25 * ss, 19 * ss, 2.5f, b);
                EXPECT_TRUE(f.render());
                return f.colour;
            };
            const std::vector<float> twoPass = picture(false), full = picture(true);
            for (size_t i = 0; i < full.size(); ++i)
                ASSERT_NEAR(twoPass[i], full[i], 1e-6f) << "S " << ss << " filter " << filter << " at " << i;
        }
}

TEST(TileRaster, ShortcutsDrawWhatTheFullPathDraws) {
    // Tiles without triangles only clear their pixels, the display transform
    // runs once per shading, and with several samples a pixel the cells' own
    // weights are worked out only where the shared shading falls back to them
    // (the far rectangle: its weights over 1/w sum to almost nothing). A
    // traced pixel, here one outside the picture, turns all three off.
    // Objects drawn at part opacity display their clear cells as well.
    for (int ss : {1, 2, 3, 4})
        for (const int toneMap : {0, 2}) {
            const float opacity = toneMap == 0 ? 1.0f : 0.6f;
            const auto picture = [&](bool full) {
                SwitchScope switches;
                if (full) renderSwitches().debugPixelX = renderSwitches().debugPixelY = 100000;
                TileRasterFixture f(200, 120, ss);
                f.frame.objectOpacity = opacity;
                f.in.settings.toneMap = toneMap;
                f.in.settings.encoding = 0;
                f.frame.lights.push_back(Light{});
                const uint32_t lit = f.material({0.05f, 0.02f, 0});
                f.frame.materials[lit].material.baseColor = {0.8f, 0.6f, 0.4f};
                f.frame.materials[lit].material.specular = 0.5f;
                const double s = ss;
                const uint32_t centre = f.vertex(45 * s, 35 * s, 3);
                for (int i = 0; i < 40; ++i) {
                    const double a = 0.157 * i, b = 0.157 * (i + 1);
                    f.tri(centre, f.vertex((45 + 30 * std::cos(a)) * s, (35 + 30 * std::sin(a)) * s, 2 + 0.05f * i),
                          f.vertex((45 + 30 * std::cos(b)) * s, (35 + 30 * std::sin(b)) * s, 2 + 0.05f * (i + 1)), lit);
                }
                f.rect(30.3 * s, 20.6 * s, 61.2 * s, 48.1 * s, 2.4f, lit);
                f.rect(100.2 * s, 10.7 * s, 140.4 * s, 50.3 * s, 1e13f, lit);
                for (size_t i = 0; i < f.frame.normals.size(); ++i) {
                    const auto k = static_cast<float>(i);
                    f.frame.normals[i] = {std::sin(0.7f * k), std::cos(1.3f * k), 1};
                }
                EXPECT_TRUE(f.render());
                return f.colour;
            };
            const std::vector<float> shortcut = picture(false), full = picture(true);
            ASSERT_EQ(shortcut.size(), full.size());
            for (size_t i = 0; i < full.size(); ++i)
                ASSERT_EQ(std::bit_cast<uint32_t>(shortcut[i]), std::bit_cast<uint32_t>(full[i]))
                    << "S " << ss << " tone map " << toneMap << " at " << i;
            // Lit surfaces, the far one included, and clear pixels in the empty tiles.
            for (const size_t at : {size_t{45 + 200 * 35}, size_t{120 + 200 * 30}})
                EXPECT_GT(full[4 * at + 1], 0) << at;
            for (const size_t at : {size_t{190 + 200 * 110}, size_t{5 + 200 * 100}})
                EXPECT_EQ(full[4 * at + 3], 0) << at;
        }
}

TEST(TileRaster, TrianglesBehindAFullTileArePassedOverAndNearerOnesKept) {
    // One tile, covered first; then many more triangles than the tile checks
    // its farthest depth after, all behind, and last two nearer ones.
    const vec3 kBlue{0, 0, 1};
    const auto picture = [&](bool hidden) {
        TileRasterFixture f(60, 40, 1);
        const uint32_t red = f.material(kRed), green = f.material(kGreen), blue = f.material(kBlue);
        f.cover(2, red);
        if (hidden)
            for (int i = 0; i < 1500; ++i) {
                const double x = (i * 7) % 55, y = (i * 13) % 36;
                f.rect(x, y, x + 4.5, y + 3.5, 3 + 0.001f * static_cast<float>(i), i % 2 ? green : blue);
            }
        f.rect(10, 10, 20, 18, 1.5f, blue);
        f.rect(30.5, 5.25, 44, 30, 1.999f, green);
        EXPECT_TRUE(f.render());
        return f.colour;
    };
    const std::vector<float> with = picture(true), without = picture(false);
    for (size_t i = 0; i < with.size(); ++i) ASSERT_EQ(with[i], without[i]) << i;
    const auto pixel = [&](int x, int y) {
        const float* p = with.data() + 4 * (y * 60 + x);
        return vec4{p[0], p[1], p[2], p[3]};
    };
    expectPixel(pixel(15, 14), {0, 0, 1, 1});
    expectPixel(pixel(37, 20), {0, 1, 0, 1});
    expectPixel(pixel(5, 35), {1, 0, 0, 1});
}

TEST(TileRaster, GlowSourcePicture) {
    TileRasterFixture f(4, 2, 2);
    f.frame.glowRadii = {8, 30};
    f.frame.glowStrengths = {1, 1};
    const uint32_t glowing = f.material({0.5f, 0.25f, 0});
    f.frame.materials[glowing].glowGroup = 0;
    f.frame.materials[glowing].material.glowIntensity = 2;
    const uint32_t pane = f.material({0, 0, 0.8f}, 0.5f, true, 1, 1);
    f.frame.materials[pane].glowGroup = 1;
    f.cover(4, glowing);
    f.rect(0, 0, 4, 4, 2, pane);              // pixels 0, 1 of row 0
    f.rect(4, 2, 8, 4, 2, f.material(kRed));  // pixels 2, 3 of row 1
    ASSERT_TRUE(f.render());
    const auto glow = [&](int x, int y) {
        const float* p = f.bloom.data() + 4 * (y * 4 + x);
        return vec4{p[0], p[1], p[2], p[3]};
    };
    // An opaque glowing surface: its display colour times its gain, group 0 + 1.
    expectPixel(glow(3, 0), {1, 0.5f, 0, 1});
    // Under the pane: the surface's cells as seen through the pane (the
    // brighter, so group 0 names the pixel) plus the pane's own linear glow.
    expectPixel(glow(0, 0), {0.5f, 0.25f, 0.8f + 0.4f, 1});
    expectPixel(glow(3, 1), {0, 0, 0, 0});  // nothing glows there
}

TEST(TileRaster, SameOnOneThreadAndMany) {
    const auto picture = [](bool serial) {
        TileRasterFixture f(150, 90, 3);
        f.in.settings.filter = 1;
        f.cover(4, f.material(kRed));
        const uint32_t v0 = f.vertex(20, 10, 2), v1 = f.vertex(400, 100, 3), v2 = f.vertex(100, 260, 2.5f);
        f.tri(v0, v1, v2, f.material(kGreen, 0.5f, true, 1, 1));
        if (serial) {
            oxle::base::SerialScope one;
            EXPECT_TRUE(f.render());
        } else EXPECT_TRUE(f.render());
        return f.colour;
    };
    EXPECT_EQ(picture(true), picture(false));
}

TEST(TileRaster, AlphaMaskCutsBelowTheCutoff) {
    TileRasterFixture f(4, 2, 1);
    f.in.environment.enabled = true;
    f.in.environment.showBackground = true;
    f.in.environment.solidBackground = true;
    f.in.environment.backgroundColor = {0, 0, 1};
    const uint32_t mat = f.material(kRed);
    auto tex = std::make_shared<Texture>();
    tex->levels.push_back({2, 1, {255, 255, 255, 0, 255, 255, 255, 255}});
    tex->hasAlpha = true;
    f.frame.materials[mat].baseColorMap = tex;
    f.frame.materials[mat].material.alphaMode = 1;
    f.cover(2, mat);
    ASSERT_TRUE(f.render());
    EXPECT_NEAR(f.pixel(0, 0).z, 1, 1e-5f);  // texel alpha 0: cut, the background shows
    EXPECT_NEAR(f.pixel(3, 1).x, 1, 1e-5f);
}

TEST(TileRaster, FilterWeights) {
    const std::vector<float> box = filterWeights(2, 1, true);
    EXPECT_EQ(box, (std::vector<float>{0, 0, 0, 0, 1, 1, 0, 0, 0, 0}));
    const std::vector<float> gauss = filterWeights(1, 0, false);
    ASSERT_EQ(gauss.size(), 3u);
    EXPECT_FLOAT_EQ(gauss[0], std::exp(-2.0f));
    EXPECT_FLOAT_EQ(gauss[1], 1);
    const std::vector<float> wide = filterWeights(1, 1, false);
    ASSERT_EQ(wide.size(), 5u);
    EXPECT_NEAR(wide[2], 1, 1e-6f);
    EXPECT_EQ(wide[0], 0);  // |a| = 2: outside the window
    EXPECT_GT(wide[1], 0);
}

TEST(TileRaster, ReadsItsSwitches) {
    const auto read = [](std::vector<std::pair<const char*, const char*>> vars) {
        return readRenderSwitches([vars](const char* name) -> const char* {
            for (const auto& [k, v] : vars)
                if (std::string(k) == name) return v;
            return nullptr;
        });
    };
    const RenderSwitches on = read(
        {{"OX3D_DEBUG_NOSHARE", ""}, {"OX3D_DEBUG_BOX", "1"}, {"OX3D_DEBUG_PIXEL", "12,7"}, {"OX3D_LOD_BIAS", "-0.5"}});
    EXPECT_TRUE(on.debugNoShare);
    EXPECT_TRUE(on.debugBox);
    EXPECT_EQ(on.debugPixelX, 12);
    EXPECT_EQ(on.debugPixelY, 7);
    EXPECT_FLOAT_EQ(on.lodBias, -0.5f);
    const RenderSwitches off = read({{"OX3D_DEBUG_PIXEL", "12"}, {"OX3D_DEBUG_DOF", "30;4"}});
    EXPECT_FALSE(off.debugNoShare || off.debugBox);
    EXPECT_EQ(off.debugPixelX, -1);
    EXPECT_EQ(off.debugPixelY, -1);
    // The depth-of-field switches.
    EXPECT_FALSE(off.dofGapFill || off.dofNoFill || off.dofNoSmooth);
    EXPECT_EQ(off.debugDofX, -1);
    const RenderSwitches dof = read(
        {{"OX3D_DOF_GAPFILL", ""}, {"OX3D_DOF_NOFILL", "1"}, {"OX3D_DOF_NOSMOOTH", "1"}, {"OX3D_DEBUG_DOF", "30,4"}});
    EXPECT_TRUE(dof.dofGapFill && dof.dofNoFill && dof.dofNoSmooth);
    EXPECT_EQ(dof.debugDofX, 30);
    EXPECT_EQ(dof.debugDofY, 4);
}

}  // namespace
}  // namespace ox3d
