/*
 * Tests the inner stages of triangle set-up one at a time: projecting vertices to clip space,
 * turning one triangle into raster form, and working through the frame in chunks. setupTriangle
 * snaps corners to 1/256 sample, drops triangles that cannot hit a sample and turns back faces
 * around. setupChunk adds the culling against the view and defers triangles that need clipping,
 * noting where they belong. The projected vertices must exist before a set-up is made from them.
 * Chunk results are compared between one thread and many, and between vertices projected once and
 * per triangle.
 */
#include "ox3d/raster_tris.h"

#include "base/parallel.h"
#include "ox3d/render_switches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace ox3d {
namespace {

constexpr int kRaster = 256;

// A frame whose vertices are given in screen samples of a kRaster square
// raster (or directly in clip space), with the clip list beside it.
struct Fixture {
    Frame frame;
    std::vector<vec4> clip;

    Fixture() {
        frame.materials.resize(2);
        frame.materials[1].doubleSided = true;
    }
    // Keeps the clip list and the frame's arrays the same length, so one index serves them all.
    // The frame's position is just a copy of x, y and z; set-up takes the screen position from the
    // clip entry.
    uint32_t addClip(vec4 c, vec3 normal = {0, 0, 1}, vec2 uv = {}) {
        clip.push_back(c);
        frame.positions.push_back({c.x, c.y, c.z});
        frame.normals.push_back(normal);
        frame.uvs.push_back(uv);
        return static_cast<uint32_t>(clip.size() - 1);
    }
    // x and y in samples; exact in floats for w = 1 and sample values with few bits.
    uint32_t addScreen(double sx, double sy, float w = 1, float z = 0.5f) {
        // Multiplies by w beforehand so that the later division gives the sample back. For sx = 8
        // and w = 2, x is (8 / 128 - 1) * 2 = -1.875, and -1.875 / 2 is sample 8 again.
        return addClip({static_cast<float>((sx / (kRaster / 2) - 1) * w),
                        static_cast<float>((sy / (kRaster / 2) - 1) * w), z * w, w});
    }
    void addTri(uint32_t a, uint32_t b, uint32_t c, uint32_t mat) {
        frame.indices.insert(frame.indices.end(), {a, b, c});
        frame.triMaterials.push_back(mat);
    }
    RasterSetup setup(bool shadowPass = false, bool cullBack = true) const {
        // Points at this fixture's frame, so the fixture must outlive the set-up. The two empty
        // fields mean no vertices already on screen and no tile grid.
        return {&frame, clip, kRaster, kRaster, cullBack, shadowPass, {}, {}};
    }
};

struct Pt {
    double x, y;
};

TEST(RasterTris, SetupTriangleKeepsDropsAndTurnsFaces) {
    struct Case {
        const char* label;
        Pt p[3];
        int ss;
        bool shadowPass;
        bool twoSided;
        bool kept;
        bool flipped;
    };
    // Samples lie at the centres at ss 1, so 10.6 to 10.9 misses 10.5 and 11.5. At ss 4 the
    // offsets catch that span but not 10.64 to 10.86. A shadow pass uses the centre alone,
    // whatever the frame's ss. A height of 0.001 is a quarter of a snapping step, so those
    // triangles become flat and are dropped in either direction. An edge one step short of a
    // centre is still kept, since the test allows that much slack, while two steps are too far.
    const Case cases[] = {
        {"front face", {{0, 0}, {8, 0}, {0, 8}}, 1, false, false, true, false},
        {"back face, one-sided", {{0, 0}, {0, 8}, {8, 0}}, 1, false, false, false, false},
        {"back face, two-sided", {{0, 0}, {0, 8}, {8, 0}}, 1, false, true, true, true},
        {"back face, shadow pass", {{0, 0}, {0, 8}, {8, 0}}, 1, true, false, true, true},
        {"collinear", {{0, 0}, {4, 4}, {8, 8}}, 1, false, true, false, false},
        {"flat once snapped", {{10, 10}, {20, 10.001}, {30, 10}}, 1, false, true, false, false},
        {"flat once snapped, reversed", {{10, 10}, {30, 10}, {20, 10.001}}, 1, false, true, false, false},
        {"speck over a sample centre", {{10.4, 10.4}, {10.6, 10.4}, {10.5, 10.6}}, 1, false, false, true, false},
        {"sliver between columns, ss 1", {{10.6, 0}, {10.9, 0}, {10.75, 20}}, 1, false, false, false, false},
        {"sliver between columns, ss 4", {{10.6, 0}, {10.9, 0}, {10.75, 20}}, 4, false, false, true, false},
        {"sliver, shadow pass of an ss 4 frame", {{10.6, 0}, {10.9, 0}, {10.75, 20}}, 4, true, false, false, false},
        {"sliver between all four offsets", {{10.64, 0}, {10.86, 0}, {10.75, 20}}, 4, false, false, false, false},
        {"sliver between rows, ss 1", {{0, 10.6}, {20, 10.75}, {0, 10.9}}, 1, false, false, false, false},
        {"sliver between rows, ss 2", {{0, 10.6}, {20, 10.75}, {0, 10.9}}, 2, false, false, true, false},
        {"one step short of a column", {{10.1, 0}, {10.5 - 1.0 / 256, 0}, {10.3, 20}}, 1, false, false, true, false},
        {"two steps short of a column", {{10.1, 0}, {10.5 - 2.0 / 256, 0}, {10.3, 20}}, 1, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Fixture f;
        f.frame.ss = c.ss;
        for (const Pt& p : c.p) f.addScreen(p.x, p.y);
        RTri t;
        ASSERT_EQ(setupTriangle(f.setup(c.shadowPass), 0, 1, 2, 1, c.twoSided, 0, t), c.kept);
        // A dropped triangle promises nothing about the output, so its fields are not looked at.
        if (!c.kept) continue;
        EXPECT_EQ(t.flipped, c.flipped);
        EXPECT_EQ(t.mat, 1u);
        // Turning a back face swaps its second and third corners and leaves the first in place.
        // Other tests use the first corner to recognise a triangle.
        const std::array<uint32_t, 3> order =
            c.flipped ? std::array<uint32_t, 3>{0, 2, 1} : std::array<uint32_t, 3>{0, 1, 2};
        EXPECT_EQ(t.vert, order);
        for (int k = 0; k < 3; ++k) {
            // Snapping moves a corner by at most half a step of 1/256. The rest covers float
            // rounding.
            EXPECT_NEAR(t.sx[k], c.p[order[k]].x, 0.5 / 256 + 1e-4);
            EXPECT_NEAR(t.sy[k], c.p[order[k]].y, 0.5 / 256 + 1e-4);
        }
        // Recomputed from the snapped corners: area is the edge cross product, twice the geometric
        // area, and belongs to the corners after snapping rather than to the input.
        const double area = (double(t.sx[1]) - t.sx[0]) * (double(t.sy[2]) - t.sy[0]) -
                            (double(t.sx[2]) - t.sx[0]) * (double(t.sy[1]) - t.sy[0]);
        EXPECT_GT(t.area, 0);
        EXPECT_FLOAT_EQ(t.area, area);
    }
}

TEST(RasterTris, SnapsHalfStepsAwayFromZero) {
    const struct {
        double value, snapped;
    } cases[] = {
        {10 + 0.5 / 256, 10 + 1.0 / 256},   {10 + 1.5 / 256, 10 + 2.0 / 256},   {10 + 1.25 / 256, 10 + 1.0 / 256},
        {-10 - 0.5 / 256, -10 - 1.0 / 256}, {-10 - 1.5 / 256, -10 - 2.0 / 256}, {-0.5 / 256, -1.0 / 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Fixture f;
        // The 40-sample legs keep the triangle large, so snapping the tested corner cannot make it
        // flat or let it miss the samples.
        f.addScreen(c.value, c.value);
        f.addScreen(c.value + 40, c.value);
        f.addScreen(c.value, c.value + 40);
        RTri t;
        ASSERT_TRUE(setupTriangle(f.setup(), 0, 1, 2, 0, false, 0, t));
        // Multiples of 1/256 are exact in floats at this size, so equality is the right test.
        EXPECT_EQ(t.sx[0], static_cast<float>(c.snapped));
        EXPECT_EQ(t.sy[0], static_cast<float>(c.snapped));
    }
    // The rasterizer's rounding to whole steps is std::llround's.
    for (double v : {2.5, -2.5, 0.49999999999999994, -0.49999999999999994, 3.0, -7.5, 1e15 + 0.5, -1e15 - 0.5,
                     4503599627370497.0, -9.1e15, 0.0, -0.0})
        EXPECT_EQ(roundSteps(v), std::llround(v)) << v;
}

TEST(RasterTris, InvWPlaneLodAndNormalTerms) {
    Fixture f;
    f.frame.ss = 2;
    // Different w values make 1 / w a sloped plane: 1, 0.5 and 0.25 at the corners give -0.0625
    // per sample in x, -0.09375 in y and 1 at the origin. At (0, 8) that is 1 - 0.75 = 0.25.
    const float w[3] = {1, 2, 4};
    const Pt p[3] = {{0, 0}, {8, 0}, {0, 8}};
    const vec3 n[3] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    const vec2 uv[3] = {{0, 0}, {1, 0}, {0, 1}};
    for (int k = 0; k < 3; ++k) {
        f.addScreen(p[k].x, p[k].y, w[k]);
        f.frame.normals[k] = n[k];
        f.frame.uvs[k] = uv[k];
    }
    // Area 64 samples, uv area 1, ss 2: lod = 0.5 log2(1 / 64) + 1. The
    // normal changes by (0.25, 0, 0) per output pixel in x and (0, 0.25, 0) in y.
    const struct {
        const char* label;
        std::array<uint32_t, 3> order;
        bool shadowPass;
    } cases[] = {{"front", {0, 1, 2}, false}, {"flipped", {0, 2, 1}, false}, {"shadow pass", {0, 1, 2}, true}};
    // The flipped case lists the corners clockwise, so set-up turns them back and the same
    // expectations hold for it, including the corner order.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RTri t;
        ASSERT_TRUE(setupTriangle(f.setup(c.shadowPass), c.order[0], c.order[1], c.order[2], 0, true, 0, t));
        EXPECT_EQ(t.vert, (std::array<uint32_t, 3>{0, 1, 2}));
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(t.invW[k], 1 / w[k]);
            EXPECT_FLOAT_EQ(t.sz[k], 0.5f);
            EXPECT_NEAR(t.invWdx * t.sx[k] + t.invWdy * t.sy[k] + t.invWc, 1.0 / w[k], 1e-12);
        }
        EXPECT_FLOAT_EQ(t.area, 64);
        // A shadow pass needs no texture level or normal terms, and they must read as zero rather
        // than be left unset.
        if (c.shadowPass) {
            EXPECT_EQ(t.lod, 0);
            EXPECT_EQ(t.normalVar, 0);
            EXPECT_EQ(t.normalSlope, 0);
        } else {
            // 0.5 * log2(1 / 64) is -3, and ss 2 adds 1.
            EXPECT_FLOAT_EQ(t.lod, -2);
            // Eight samples are 4 output pixels at ss 2, so a change of 1 is 0.25 per pixel. The
            // squares of both directions sum to 0.125. The slope is the root of that sum and the
            // variance a quarter of it.
            EXPECT_FLOAT_EQ(t.normalVar, 0.03125f);
            EXPECT_FLOAT_EQ(t.normalSlope, std::sqrt(0.125f));
        }
    }
}

// Sets the sample trace for one test and restores the switches after it.
class TraceSample {
public:
    // The switches are shared state, so the whole set is copied before the two coordinates are
    // overwritten. The destructor puts it back even when an assertion leaves the test early.
    TraceSample(int x, int y) : saved_(renderSwitches()) {
        renderSwitches().debugSampleX = x;
        renderSwitches().debugSampleY = y;
    }
    ~TraceSample() { renderSwitches() = saved_; }

private:
    RenderSwitches saved_;
};

TEST(RasterTris, SampleTracePrintsEveryCoveringTriangle) {
    Fixture f;
    f.addScreen(0, 0);
    f.addScreen(8, 0);
    f.addScreen(0, 8);
    f.addScreen(20, 20);
    f.addScreen(28, 20);
    f.addScreen(20, 28);
    // Its left edge runs through x = 3.5, the centre of sample column 3. A centre exactly on an
    // edge counts as covered, so the trace must print this triangle.
    f.addScreen(3.5, 0);
    f.addScreen(10, 0);
    f.addScreen(3.5, 10);
    // Differs from the clip entry, so the printed wpos0 shows that the trace reads the frame's
    // positions.
    f.frame.positions[0] = {1, 2, 3};
    RTri t;
    {
        TraceSample trace(3, 2);
        testing::internal::CaptureStderr();
        // The numbers 7 to 12 only label the triangles in the output. Number 8 is culled and yet
        // printed, because the trace reports a face before dropping it, with the negative area it
        // had before any turning.
        EXPECT_TRUE(setupTriangle(f.setup(), 0, 1, 2, 1, false, 7, t));
        EXPECT_FALSE(setupTriangle(f.setup(), 0, 2, 1, 1, false, 8, t));
        EXPECT_TRUE(setupTriangle(f.setup(), 0, 2, 1, 1, true, 9, t));
        EXPECT_TRUE(setupTriangle(f.setup(), 3, 4, 5, 1, false, 10, t));      // elsewhere
        EXPECT_TRUE(setupTriangle(f.setup(true), 0, 1, 2, 1, false, 11, t));  // shadow pass
        EXPECT_TRUE(setupTriangle(f.setup(), 6, 7, 8, 0, false, 12, t));      // the centre on an edge
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[sample 3,2] tri 7 mat 1 area 64.00000 front scr=(0.000,0.000)(8.000,0.000)(0.000,8.000) "
                  "w=(1.0000 1.0000 1.0000) wpos0=(1.0000 2.0000 3.0000) n0=(0.00 0.00 1.00)\n"
                  "[sample 3,2] tri 8 mat 1 area -64.00000 BACK-CULLED scr=(0.000,0.000)(0.000,8.000)(8.000,0.000) "
                  "w=(1.0000 1.0000 1.0000) wpos0=(1.0000 2.0000 3.0000) n0=(0.00 0.00 1.00)\n"
                  "[sample 3,2] tri 9 mat 1 area -64.00000 BACK(two-sided) scr=(0.000,0.000)(0.000,8.000)(8.000,0.000) "
                  "w=(1.0000 1.0000 1.0000) wpos0=(1.0000 2.0000 3.0000) n0=(0.00 0.00 1.00)\n"
                  "[sample 3,2] tri 12 mat 0 area 65.00000 front scr=(3.500,0.000)(10.000,0.000)(3.500,10.000) "
                  "w=(1.0000 1.0000 1.0000) wpos0=(-0.9727 -1.0000 0.5000) n0=(0.00 0.00 1.00)\n");
    }
    // Negative coordinates name no sample, which switches the trace off.
    TraceSample off(-1, -1);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(setupTriangle(f.setup(), 0, 1, 2, 1, false, 7, t));
    EXPECT_FALSE(setupTriangle(f.setup(), 0, 2, 1, 1, false, 8, t));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The value needs two whole numbers joined by a comma, and what follows them is ignored. Anything
// less leaves both at -1: "7," does not set x alone.
TEST(RasterTris, ReadsTheSampleSwitch) {
    const struct {
        const char* value;
        int x, y;
    } cases[] = {{nullptr, -1, -1}, {"12,34", 12, 34}, {"12,34 trailing", 12, 34}, {"5", -1, -1}, {"a,b", -1, -1},
                 {"7,", -1, -1},    {"", -1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        // The lookup is passed in, so the test needs no change to the process environment. Other
        // names answer as unset.
        const RenderSwitches s = readRenderSwitches(
            [&](const char* name) { return std::string(name) == "OX3D_DEBUG_SAMPLE" ? c.value : nullptr; });
        EXPECT_EQ(s.debugSampleX, c.x);
        EXPECT_EQ(s.debugSampleY, c.y);
    }
}

// A triangle is kept, dropped, or deferred for clipping. Dropping comes first: number 10 leaves
// the guard band but lies wholly behind the near plane, so it is not deferred. Number 9 reaches
// 3.9, inside the guard band of 4, and needs no clipping. In number 11 two corners have z + w = 0
// exactly, which counts as in front.
TEST(RasterTris, SetupChunkCullsDefersAndKeepsOrder) {
    Fixture f;
    const float nan = std::nanf("");
    const auto tri = [&](vec4 a, vec4 b, vec4 c, uint32_t mat) {
        const uint32_t first = f.addClip(a);
        f.addClip(b);
        f.addClip(c);
        f.addTri(first, first + 1, first + 2, mat);
    };
    tri({-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, {0, 0.5f, 0, 1}, 0);         // 0 kept
    tri({-0.5f, -0.5f, -2, 1}, {0.5f, -0.5f, -2, 1}, {0, 0.5f, -2, 1}, 0);      // 1 behind the near plane
    tri({1.5f, -0.5f, 0, 1}, {2, -0.5f, 0, 1}, {1.7f, 0.5f, 0, 1}, 0);          // 2 beyond the right plane
    tri({-0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, -2, 1}, {0, 0.5f, 0, 1}, 0);        // 3 crosses the near plane
    tri({-0.2f, -0.2f, 0, 1}, {0.2f, -0.2f, 0, 1}, {0, 0.2f, 0, 1}, 0);         // 4 kept
    tri({-0.5f, -0.5f, 0, 1}, {5, -0.5f, 0, 1}, {0, 0.5f, 0, 1}, 0);            // 5 leaves the guard band
    tri({-0.5f, -0.5f, nan, 1}, {0.5f, -0.5f, nan, 1}, {0, 0.5f, nan, 1}, 0);   // 6 NaN: behind
    tri({-0.5f, -0.5f, 0, 1}, {0, 0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, 0);         // 7 back face, one-sided
    tri({-0.5f, -0.5f, 0, 1}, {0, 0.5f, 0, 1}, {0.5f, -0.5f, 0, 1}, 1);         // 8 back face, two-sided
    tri({0.5f, -0.5f, 0, 1}, {3.9f, -0.5f, 0, 1}, {1.5f, 0.5f, 0, 1}, 0);       // 9 partly off screen
    tri({-0.5f, -0.5f, -2, 1}, {-0.5f, 4.5f, -2, 1}, {4.5f, -0.5f, -2, 1}, 0);  // 10 behind and outside
    tri({-0.5f, -0.5f, -0.5f, 1}, {0.5f, -0.5f, -1, 1}, {0, 0.5f, -1, 1}, 0);   // 11 on the near plane: kept
    const struct {
        bool cullBack;
        std::vector<uint32_t> kept;
        std::vector<bool> flipped;
    } cases[] = {{true, {0, 4, 8, 9, 11}, {false, false, true, false, false}},
                 {false, {0, 4, 7, 8, 9, 11}, {false, false, true, true, false, false}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cullBack ? "cull back faces" : "keep back faces");
        Part part;
        part.tris.resize(3);  // replaced, not appended to
        setupChunk(f.setup(false, c.cullBack), 0, part);
        ASSERT_EQ(part.tris.size(), c.kept.size());
        for (size_t k = 0; k < c.kept.size(); ++k) {
            // Triangle k owns vertices 3k to 3k + 2, and flipping does not move the first, so it
            // tells which triangle was kept.
            EXPECT_EQ(part.tris[k].vert[0], 3 * c.kept[k]);
            EXPECT_EQ(part.tris[k].flipped, c.flipped[k]);
        }
        // Each pair holds how many triangles were kept before the deferred one, then its number.
        // Number 3 follows one kept triangle (0) and number 5 follows two (0 and 4). The clipper
        // needs that place to put its pieces back in order. Culling does not change the pairs, as
        // the one-sided back face comes later.
        EXPECT_EQ(part.deferred, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 3}, {2, 5}}));
    }
}

// Small random triangles all over and around the view, some behind the
// camera, some crossing the near plane or the guard band, over four chunks.
void fillRandomScene(Fixture& f, mat4& viewProj) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> spread(-1, 1);
    f.frame.ss = 2;
    constexpr size_t kTris = 3 * kRasterChunk + 1000;
    for (size_t i = 0; i < kTris; ++i) {
        // Depths run from about -12 to 2 with the camera at 0 looking down -z, so some triangles
        // lie behind it and some cross the near plane.
        const vec3 centre{8 * spread(rng), 8 * spread(rng), -5 + 6 * spread(rng)};
        uint32_t v[3];
        for (uint32_t& k : v) {
            k = static_cast<uint32_t>(f.frame.positions.size());
            f.frame.positions.push_back({centre.x + spread(rng), centre.y + spread(rng), centre.z + spread(rng)});
            f.frame.normals.push_back({spread(rng), spread(rng), 1});
            f.frame.uvs.push_back({spread(rng), spread(rng)});
        }
        f.addTri(v[0], v[1], v[2], static_cast<uint32_t>(i % 2));
    }
    // Perspective, 90 degrees, near 0.1, far 100, looking down -z.
    const float n = 0.1f, fa = 100;
    viewProj = mat4{};
    viewProj.m[10] = (fa + n) / (n - fa);
    // Makes w = -z, the distance in front of the camera. Together with the zero in the last
    // element this turns the identity matrix into a perspective one.
    viewProj.m[11] = -1;
    viewProj.m[14] = 2 * fa * n / (n - fa);
    viewProj.m[15] = 0;
}

TEST(RasterTris, ProjectsColumnMajor) {
    mat4 m;
    for (int i = 0; i < 16; ++i) m.m[i] = static_cast<float>(i + 1);
    const std::vector<vec3> positions{{1, 2, 3}, {0, 0, 0}};
    std::vector<vec4> clip;
    projectVertices(positions, m, clip);
    ASSERT_EQ(clip.size(), 2u);
    EXPECT_EQ(clip[0].x, 51);  // 1 + 5 * 2 + 9 * 3 + 13
    EXPECT_EQ(clip[0].y, 58);
    EXPECT_EQ(clip[0].z, 65);
    EXPECT_EQ(clip[0].w, 72);
    // The origin picks out the last column, elements 13 to 16, which is the translation.
    EXPECT_EQ(clip[1].x, 13);
    EXPECT_EQ(clip[1].w, 16);
}

TEST(RasterTris, EmptyFrameGivesNothing) {
    Fixture f;
    // Starts with an old entry to show that projecting replaces the list, even when there are no
    // vertices.
    std::vector<vec4> clip{{1, 2, 3, 4}};
    projectVertices(f.frame.positions, mat4{}, clip);
    EXPECT_TRUE(clip.empty());
    EXPECT_TRUE(setupChunks(f.setup()).empty());
}

TEST(RasterTris, ManyThreadsMatchOneThread) {
    mat4 viewProj;
    Fixture f;
    fillRandomScene(f, viewProj);
    std::vector<vec4> serialClip, threadedClip;
    std::vector<Part> serial, threaded;
    {
        oxle::base::SerialScope one;
        projectVertices(f.frame.positions, viewProj, serialClip);
        // The set-up reads the fixture's clip list, so it must be filled before setup() is called.
        f.clip = serialClip;
        serial = setupChunks(f.setup());
    }
    projectVertices(f.frame.positions, viewProj, threadedClip);
    f.clip = threadedClip;
    threaded = setupChunks(f.setup());

    ASSERT_EQ(serialClip.size(), threadedClip.size());
    for (size_t i = 0; i < serialClip.size(); ++i) {
        ASSERT_EQ(serialClip[i].x, threadedClip[i].x);
        ASSERT_EQ(serialClip[i].y, threadedClip[i].y);
        ASSERT_EQ(serialClip[i].z, threadedClip[i].z);
        ASSERT_EQ(serialClip[i].w, threadedClip[i].w);
    }
    // Three full chunks and 1000 more triangles make a fourth, shorter one.
    ASSERT_EQ(serial.size(), 4u);
    ASSERT_EQ(threaded.size(), 4u);
    size_t kept = 0, deferred = 0;
    for (size_t c = 0; c < serial.size(); ++c) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(serial[c].tris == threaded[c].tris);
        EXPECT_EQ(serial[c].deferred, threaded[c].deferred);
        kept += serial[c].tris.size();
        deferred += serial[c].deferred.size();
        // Each chunk holds its own triangles, in order.
        for (size_t k = 1; k < serial[c].tris.size(); ++k)
            EXPECT_LT(serial[c].tris[k - 1].vert[0], serial[c].tris[k].vert[0]);
        for (const auto& [before, tri] : serial[c].deferred) {
            EXPECT_LE(before, serial[c].tris.size());
            // Deferred triangles carry their number in the whole frame, not in the chunk, so
            // dividing by the chunk size must lead back to the chunk.
            EXPECT_EQ(tri / kRasterChunk, c);
        }
    }
    EXPECT_GT(kept, 1000u);
    EXPECT_GT(deferred, 5u);  // the scene grows with the chunk size
}

TEST(RasterTris, ScreenVerticesSetUpWhatClipVerticesSetUp) {
    // Every vertex put on the raster once, beforehand, against each triangle
    // working out its own: the same triangles bit for bit, with and without
    // tile lists, and vertices past the screen list (the clipper's) worked
    // out from clip.
    mat4 viewProj;
    Fixture f;
    fillRandomScene(f, viewProj);
    std::vector<vec4> clip;
    std::vector<ScreenVertex> screen;
    // This form also fills the screen list, one entry per vertex and in the same order.
    projectVertices(f.frame.positions, viewProj, clip, kRaster, kRaster, screen);
    ASSERT_EQ(screen.size(), clip.size());
    f.clip = clip;
    const std::vector<Part> own = setupChunks(f.setup());
    RasterSetup withScreen = f.setup();
    withScreen.screen = screen;
    const std::vector<Part> shared = setupChunks(withScreen);
    // Covers just the first half of the vertices. A triangle with a corner past the end must fall
    // back to its clip entry and still come out identical.
    withScreen.screen = std::span<const ScreenVertex>(screen).first(screen.size() / 2);
    withScreen.bins = {48, 6, 6, 2};
    const std::vector<Part> half = setupChunks(withScreen);
    ASSERT_EQ(own.size(), shared.size());
    ASSERT_EQ(own.size(), half.size());
    size_t kept = 0;
    for (size_t c = 0; c < own.size(); ++c) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(own[c].tris == shared[c].tris);
        EXPECT_TRUE(own[c].tris == half[c].tris);
        EXPECT_EQ(own[c].deferred, half[c].deferred);
        EXPECT_TRUE(own[c].binStart.empty());
        // 6 x 6 tiles need 36 starts and one end. Without a grid the list stays empty, as the line
        // above checks.
        EXPECT_EQ(half[c].binStart.size(), 37u);
        kept += own[c].tris.size();
    }
    EXPECT_GT(kept, 1000u);
}

TEST(RasterTrisDeathTest, VertexOutOfRangeStops) {
    // Set-up may use worker threads, and this style runs the death test in a freshly started
    // process instead of one merely forked from a process with threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Fixture f;
    f.addScreen(0, 0);
    f.addScreen(8, 0);
    // Names vertex 2 while only 0 and 1 exist. Set-up must stop with a message instead of reading
    // past the list.
    f.addTri(0, 1, 2, 0);
    EXPECT_DEATH(setupChunks(f.setup()), "check failed: raster triangle vertex out of range");
}

}  // namespace
}  // namespace ox3d
