/*
 * Tests the step from a frame's triangles to the list the rasterizer draws, and the sorting of
 * that list into screen tiles. buildRasterTris projects, culls and clips, appending vertices to
 * the frame for clipped pieces, so a fixture's frame is no longer its input after a build.
 * binTiles then lists triangle numbers per tile, or the set-up makes the same lists on the way.
 * Threaded runs are compared with serial ones or with a plain loop, because the order of triangles
 * and of tile entries must not depend on scheduling. The last tests cover the choice of tile size
 * and the backend hook kept per thread.
 */
#include "ox3d/raster_build.h"

#include "base/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <thread>

namespace ox3d {
namespace {

constexpr int kRasterBuildRaster = 256;

// A point given in samples of the kRaster square raster.
vec3 screen(double sx, double sy) {
    // Maps sample 0 to -1 and sample 256 to 1: sample 64 gives -0.5 and 192 gives 0.5. A depth of
    // 0 lies in front of the near plane.
    return {static_cast<float>(sx / (kRasterBuildRaster / 2) - 1),
            static_cast<float>(sy / (kRasterBuildRaster / 2) - 1), 0};
}

// A frame drawn with the identity view-projection, so that positions are
// clip coordinates with w = 1: z below -1 lies behind the near plane and
// |x| or |y| above 4 beyond the guard band.
struct RasterBuildFixture {
    Frame frame;

    RasterBuildFixture() {
        frame.materials.resize(2);
        // Material 0 stays one-sided, so its clockwise triangles vanish in the camera pass, while
        // those of material 1 are kept.
        frame.materials[1].doubleSided = true;
    }
    // The three vertex arrays run in parallel and must grow together, since one index addresses
    // all of them.
    uint32_t add(vec3 p) {
        frame.positions.push_back(p);
        frame.normals.push_back({0, 0, 1});
        frame.uvs.push_back({p.x, p.y});
        return static_cast<uint32_t>(frame.positions.size() - 1);
    }
    void addTri(uint32_t a, uint32_t b, uint32_t c, uint32_t mat = 0) {
        frame.indices.insert(frame.indices.end(), {a, b, c});
        frame.triMaterials.push_back(mat);
    }
    // A triangle of three new vertices, numbered in order.
    void addTri(vec3 a, vec3 b, vec3 c, uint32_t mat = 0) {
        // Separate declarations fix the order in which the vertices are added. As arguments of one
        // call the additions could run in any order, and the tests count on a, b, c being
        // consecutive.
        const uint32_t i = add(a), j = add(b), k = add(c);
        addTri(i, j, k, mat);
    }
    void addScreenTri(double x0, double y0, double x1, double y1, double x2, double y2) {
        addTri(screen(x0, y0), screen(x1, y1), screen(x2, y2));
    }
    // Culls back faces in the camera pass only. Clipping appends to the frame, so a second call on
    // the same fixture would start from a larger vertex list.
    std::vector<RTri> build(bool shadowPass = false) {
        std::vector<RTri> out;
        buildRasterTris(frame, mat4{}, kRasterBuildRaster, kRasterBuildRaster, !shadowPass, out, shadowPass);
        return out;
    }
};

// The stored area is the cross product of two edges, twice the geometric area. Expected sums have
// to use the same measure.
double rasterBuildTotalArea(const std::vector<RTri>& tris) {
    double sum = 0;
    for (const RTri& t : tris) sum += t.area;
    return sum;
}

// Clipping leaves a polygon of n corners that becomes a fan of n - 2 triangles, and all n corners
// are appended as new vertices, even those that did not move. One vertex cut off gives 4 corners
// and 2 triangles. The vertex beyond two guard band sides gives 5 corners, one of them at (-4,
// -4), and 3 triangles.
TEST(RasterBuild, SetUpCullsClipsAndKeepsFaces) {
    struct Case {
        const char* label;
        vec3 p[3];
        int ss;
        bool shadowPass;
        size_t tris;
        size_t newVertices;
        bool flipped;
    };
    // Being off the view alone does not cause clipping: up to 4 times the view's extent a triangle
    // passes through whole. The slivers span 10.6 to 11.4, between the sample centres 10.5 and
    // 11.5, so they hit nothing at ss 1, while at ss 2 a sample position falls inside.
    const Case cases[] = {
        {"wholly behind the camera", {{-0.5f, -0.5f, -3}, {0.5f, -0.5f, -3}, {0, 0.5f, -3}}, 1, false, 0, 0, false},
        {"one vertex behind the near plane",
         {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, -3}},
         1,
         false,
         2,
         4,
         false},
        {"past the view, inside the guard band",
         {{-3.5f, -3.5f, 0}, {3.5f, -3.5f, 0}, {0, 3.5f, 0}},
         1,
         false,
         1,
         0,
         false},
        {"past the guard band", {{-6, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0}}, 1, false, 2, 4, false},
        {"past two guard band sides", {{-6, -6, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0}}, 1, false, 3, 5, false},
        {"wholly beyond one side", {{1.5f, -0.5f, 0}, {2.5f, -0.5f, 0}, {2, 0.5f, 0}}, 1, false, 0, 0, false},
        {"clockwise, camera pass", {{-0.5f, -0.5f, 0}, {0, 0.5f, 0}, {0.5f, -0.5f, 0}}, 1, false, 0, 0, false},
        {"clockwise, shadow pass", {{-0.5f, -0.5f, 0}, {0, 0.5f, 0}, {0.5f, -0.5f, 0}}, 1, true, 1, 0, true},
        {"sliver between sample columns, ss 1",
         {screen(10.6, 0), screen(11.4, 0), screen(11, 20)},
         1,
         false,
         0,
         0,
         false},
        {"sliver over two sample columns, ss 2",
         {screen(10.6, 0), screen(11.4, 0), screen(11, 20)},
         2,
         false,
         1,
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RasterBuildFixture f;
        f.frame.ss = c.ss;
        f.addTri(c.p[0], c.p[1], c.p[2]);
        const std::vector<RTri> out = f.build(c.shadowPass);
        ASSERT_EQ(out.size(), c.tris);
        // The input vertices stay in place, so the growth is exactly the clipper's output, and the
        // other vertex arrays must have kept pace.
        EXPECT_EQ(f.frame.positions.size(), 3 + c.newVertices);
        EXPECT_EQ(f.frame.normals.size(), f.frame.positions.size());
        EXPECT_EQ(f.frame.uvs.size(), f.frame.positions.size());
        for (const RTri& t : out) {
            EXPECT_EQ(t.flipped, c.flipped);
            // Holds for flipped triangles too, because turning a face around also makes its area
            // positive.
            EXPECT_GT(t.area, 0);
            // A kept triangle may use only points that were clipped properly. With w = 1 the near
            // plane is z + w = 0 and the guard band ends at 4.
            for (uint32_t v : t.vert) {
                ASSERT_LT(v, f.frame.positions.size());
                const vec3& p = f.frame.positions[v];
                EXPECT_GE(p.z + 1, -1e-6f);  // nothing behind the near plane
                EXPECT_LE(std::fabs(p.x), 4 + 1e-5f);
                EXPECT_LE(std::fabs(p.y), 4 + 1e-5f);
            }
        }
    }
}

TEST(RasterBuild, ClippedFanReplacesItsTriangleAndCoversWhatIsInFront) {
    RasterBuildFixture f;
    f.addScreenTri(10, 10, 20, 10, 10, 20);
    // Screen (64, 64), (192, 64), (128, 192); the apex lies behind, and
    // z + w falls from 1 to -2 towards it, so the part in front is all but
    // the top 2/3 scale copy: 5/9 of the triangle.
    f.addTri(vec3{-0.5f, -0.5f, 0}, vec3{0.5f, -0.5f, 0}, vec3{0, 0.5f, -3});
    f.addScreenTri(30, 30, 40, 30, 30, 40);
    const std::vector<RTri> out = f.build();
    // One triangle, two from the fan, one triangle. The fan has to sit where the clipped triangle
    // was, since the list follows the frame's order.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].vert, (std::array<uint32_t, 3>{0, 1, 2}));
    EXPECT_EQ(out[3].vert, (std::array<uint32_t, 3>{6, 7, 8}));
    const std::vector<RTri> fan(out.begin() + 1, out.begin() + 3);
    for (const RTri& t : fan)
        for (uint32_t v : t.vert) EXPECT_GE(v, 9u);  // the appended vertices
    // In the stored measure the whole triangle has 128 x 128 = 16384. The part removed is (2/3)
    // squared, or 4/9 of it, which leaves about 9102.
    EXPECT_NEAR(rasterBuildTotalArea(fan), 128.0 * 128.0 * 5 / 9, 0.5);
    // The cut edge lies at a third of the way up: y = 64 + 128 / 3.
    float top = 0;
    for (const RTri& t : fan)
        for (float y : t.sy) top = std::max(top, y);
    // Corners are snapped to steps of 1/256 sample, hence the tolerance.
    EXPECT_NEAR(top, 64 + 128.0 / 3, 1.0 / 256);
}

TEST(RasterBuild, SameOutputWithOneThreadAndMany) {
    // Enough triangles for several chunks, some crossing the near plane or
    // the guard band, some clockwise.
    const auto makeFrame = [](RasterBuildFixture& f) {
        // A fixed seed makes both fixtures identical. Two are needed because building appends to
        // the frame.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> xy(-6, 6), z(-2.5f, 1);
        for (int i = 0; i < 3 * static_cast<int>(kRasterChunk) + 100; ++i) {
            const vec3 a{xy(rng), xy(rng), z(rng)};
            // Every fifth triangle has its third corner below instead of above and so runs
            // clockwise. As materials alternate, some of these are culled and some are flipped.
            const vec3 b{a.x + 0.3f, a.y, z(rng)}, c{a.x, a.y + 0.3f * (i % 5 == 0 ? -1 : 1), z(rng)};
            f.addTri(a, b, c, static_cast<uint32_t>(i % 2));
        }
    };
    RasterBuildFixture serial, threaded;
    makeFrame(serial);
    makeFrame(threaded);
    std::vector<RTri> one;
    {
        // Keeps the work on one thread while it lives, so the block must end before the threaded
        // build starts.
        oxle::base::SerialScope scope;
        one = serial.build();
    }
    const std::vector<RTri> many = threaded.build();
    EXPECT_GT(serial.frame.positions.size(), 3 * (3 * kRasterChunk + 100));  // some were clipped
    ASSERT_EQ(one.size(), many.size());
    EXPECT_TRUE(one == many);
    ASSERT_EQ(serial.frame.positions.size(), threaded.frame.positions.size());
    // Appended vertices count as well: their order in the frame must be the same, or equal indices
    // would mean different points.
    for (size_t v = 0; v < serial.frame.positions.size(); ++v) {
        ASSERT_EQ(serial.frame.positions[v].x, threaded.frame.positions[v].x);
        ASSERT_EQ(serial.frame.positions[v].z, threaded.frame.positions[v].z);
    }
    // The frame's triangle order: unclipped triangles keep increasing vertex
    // indices, and every clipped piece uses appended ones.
    uint32_t last = 0;
    for (const RTri& t : one) {
        // The smallest index identifies the source triangle whatever order its corners are in.
        const uint32_t first = std::min({t.vert[0], t.vert[1], t.vert[2]});
        // Original vertices end here. A clipped piece uses appended ones throughout, so it says
        // nothing about the order of the unclipped triangles and is skipped.
        if (first >= 3 * (3 * kRasterChunk + 100)) continue;
        EXPECT_GE(first, last);
        last = first;
    }
}

// A right triangle with exactly the given bounding box. Only the screen corners are filled in,
// which is enough for sorting by box.
RTri boxTri(float x0, float x1, float y0, float y1) {
    RTri t;
    t.sx = {x0, x1, x0};
    t.sy = {y0, y0, y1};
    return t;
}

TEST(RasterBuild, BinsTrianglesByBoxWithFloorDivision) {
    struct Case {
        const char* label;
        RTri tri;
        int margin;
        std::vector<size_t> bins;  // of a 3 x 2 grid of 48-sample tiles
    };
    // Bin number is row * 3 + column. A box ending at -2 reaches -1 with margin 1, and floor(-1 /
    // 48) is column -1, so it is not listed. Division that rounds towards zero would wrongly put
    // it in column 0. With margin 2 it reaches 0 and is listed. The box up to y = 46 reaches 48
    // with margin 2, the first sample of row 1, hence bin 3.
    const Case cases[] = {
        {"straddling a tile edge", boxTri(47.5f, 48.5f, 10, 20), 0, {0, 1}},
        {"left of the raster", boxTri(-20, -2, 10, 20), 0, {}},
        {"left of the raster, one short of column 0", boxTri(-20, -2, 10, 20), 1, {}},
        {"left of the raster, margin reaching 0", boxTri(-20, -2, 10, 20), 2, {0}},
        {"below the raster", boxTri(10, 20, -60, -3), 0, {}},
        {"right of the raster", boxTri(150, 160, 10, 20), 0, {}},
        {"margin reaching the next row", boxTri(10, 20, 40, 46), 2, {0, 3}},
        {"covering everything", boxTri(-100, 500, -100, 500), 0, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::vector<uint32_t>> bins;
        const RTri tris[] = {c.tri};
        binTiles(tris, 48, 3, 2, bins, c.margin);
        // The list of bins is sized by the call itself, with an empty entry for a tile that
        // nothing touches.
        ASSERT_EQ(bins.size(), 6u);
        std::vector<size_t> listed;
        for (size_t b = 0; b < bins.size(); ++b)
            if (!bins[b].empty()) listed.push_back(b);
        EXPECT_EQ(listed, c.bins);
    }

    // Several triangles: each list in increasing order.
    const RTri tris[] = {boxTri(0, 60, 0, 10), boxTri(100, 110, 0, 10), boxTri(40, 50, 0, 10)};
    std::vector<std::vector<uint32_t>> bins;
    binTiles(tris, 48, 3, 2, bins, 0);
    // Triangles 0 (x 0 to 60) and 2 (x 40 to 50) both cross the tile edge at 48 and so appear in
    // two bins, while triangle 1 lies inside the third column.
    EXPECT_EQ(bins[0], (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(bins[1], (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(bins[2], (std::vector<uint32_t>{1}));
}

TEST(RasterBuild, BinningManyTrianglesListsWhatThePlainLoopLists) {
    // Enough triangles that the binning splits them into jobs; boxes of every
    // size, some partly or wholly off the raster.
    std::mt19937 rng(11);
    // The grid covers 480 x 432 samples, so corners between -80 and 560 put boxes off all four
    // sides.
    std::uniform_real_distribution<float> corner(-80, 560), extent(0, 70);
    std::vector<RTri> tris;
    for (int i = 0; i < 50000; ++i) {
        const float x = corner(rng), y = corner(rng);
        tris.push_back(boxTri(x, x + extent(rng), y, y + extent(rng)));
    }
    constexpr int kTile = 48, kTilesX = 10, kTilesY = 9, kMargin = 3;
    std::vector<std::vector<uint32_t>> want(kTilesX * kTilesY);
    for (size_t i = 0; i < tris.size(); ++i) {
        const RTri& t = tris[i];
        const auto [minX, maxX] = std::minmax({t.sx[0], t.sx[1], t.sx[2]});
        const auto [minY, maxY] = std::minmax({t.sy[0], t.sy[1], t.sy[2]});
        // Rounds down before the cast, because the cast alone cuts towards zero and would move
        // columns left of the raster into column 0.
        const auto column = [](double v) { return static_cast<int>(std::floor(v / kTile)); };
        // Widen by the margin, round outwards to whole samples, divide, then clamp to the grid. A
        // left side at 50.2 with margin 3 becomes 47 and so column 0. A box wholly outside ends
        // with its first column or row past its last, and the loops below do nothing.
        const int x0 = std::max(column(std::floor(double(minX) - kMargin)), 0);
        const int x1 = std::min(column(std::ceil(double(maxX) + kMargin)), kTilesX - 1);
        const int y0 = std::max(column(std::floor(double(minY) - kMargin)), 0);
        const int y1 = std::min(column(std::ceil(double(maxY) + kMargin)), kTilesY - 1);
        for (int ty = y0; ty <= y1; ++ty)
            for (int tx = x0; tx <= x1; ++tx)
                want[static_cast<size_t>(ty * kTilesX + tx)].push_back(static_cast<uint32_t>(i));
    }
    std::vector<std::vector<uint32_t>> got;
    binTiles(tris, kTile, kTilesX, kTilesY, got, kMargin);
    // Compares contents and order: the triangle numbers in a bin must rise even though several
    // jobs produced them.
    EXPECT_TRUE(got == want);
}

TEST(RasterBuild, SetUpListsTheTrianglesBinTilesLists) {
    // Enough triangles for several chunks, of every size, some partly or
    // wholly off the raster, some clockwise: the lists the set-up makes,
    // part by part, are binTiles' lists of the frame's triangles, for the
    // same triangles as a build without lists; with a triangle to clip there
    // are none.
    const auto makeFrame = [](RasterBuildFixture& f, bool clipped) {
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> corner(-40, 290), extent(0.2, 60);
        for (int i = 0; i < 3 * static_cast<int>(kRasterChunk) + 300; ++i) {
            const double x = corner(rng), y = corner(rng), w = extent(rng);
            // Two corners swapped make every seventh triangle clockwise. Its material is
            // one-sided, so it is dropped and the numbers in the lists differ from the frame's
            // triangle numbers.
            if (i % 7 == 0) f.addScreenTri(x, y, x, y + w, x + w, y);
            else f.addScreenTri(x, y, x + w, y, x, y + w);
        }
        if (clipped) f.addTri({-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, -3});
    };
    for (const int margin : {0, 1, 2}) {
        SCOPED_TRACE(margin);
        RasterBuildFixture plain, listed;
        makeFrame(plain, false);
        makeFrame(listed, false);
        const std::vector<RTri> want = plain.build();
        SetupTileLists lists;
        // Six tiles of 48 samples are needed to cover 256, the last one only in part.
        lists.grid = {48, 6, 6, margin};
        std::vector<RTri> tris;
        buildRasterTris(listed.frame, mat4{}, kRasterBuildRaster, kRasterBuildRaster, true, tris, false, &lists);
        ASSERT_TRUE(tris == want);
        ASSERT_FALSE(lists.parts.empty());
        // first[p] is the place of part p's first triangle in the joined list, and one extra entry
        // holds the total.
        ASSERT_EQ(lists.first.size(), lists.parts.size() + 1);
        EXPECT_EQ(lists.first.back(), tris.size());
        std::vector<std::vector<uint32_t>> bins;
        binTiles(tris, 48, 6, 6, bins, margin);
        for (size_t t = 0; t < bins.size(); ++t) {
            std::vector<uint32_t> got;
            for (size_t p = 0; p < lists.parts.size(); ++p) {
                const Part& part = lists.parts[p];
                // A part stores its tiles back to back: tile t owns the entries from binStart[t]
                // up to binStart[t + 1]. The entries count from the part's own start, so first[p]
                // turns them into places in the joined list: entry 5 of a part starting at 1000 is
                // triangle 1005.
                for (uint32_t k = part.binStart[t]; k < part.binStart[t + 1]; ++k)
                    got.push_back(lists.first[p] + part.binList[k]);
            }
            ASSERT_EQ(got, bins[t]) << "tile " << t;
        }
    }
    RasterBuildFixture clipped;
    makeFrame(clipped, true);
    SetupTileLists lists;
    lists.grid = {48, 6, 6, 0};
    std::vector<RTri> tris;
    buildRasterTris(clipped.frame, mat4{}, kRasterBuildRaster, kRasterBuildRaster, true, tris, false, &lists);
    // Empty parts tell the caller that no lists were made. The triangles themselves are still
    // complete, so sorting them with binTiles remains possible.
    EXPECT_TRUE(lists.parts.empty());
    EXPECT_GT(tris.size(), 1000u);
}

TEST(RasterBuild, TileGrids) {
    // The size is given in samples: 100 / 48 and 50 / 48 round up to 3 columns and 2 rows.
    const TileGrid cpu = cpuTileGrid(100, 50, 2, 1);
    EXPECT_EQ(cpu.tileSize, 48);
    EXPECT_EQ(cpu.tilesX, 3);
    EXPECT_EQ(cpu.tilesY, 2);
    EXPECT_EQ(cpu.margin, 4);
    EXPECT_EQ(cpuTileGrid(100, 50, 2, 0).margin, 2);

    // 480 x 480 samples: the density is the triangle count / 100.
    struct Case {
        size_t triangles;
        int tileSize;
        int tiles;
    };
    // 480 x 480 samples hold 100 tiles of 48, so 6400 triangles are 64 per tile and still keep the
    // large tiles. One more triangle halves the size. The next step comes just above 512 per tile,
    // or 51200 triangles.
    for (const Case& c :
         {Case{0, 48, 10}, Case{6400, 48, 10}, Case{6401, 24, 20}, Case{51200, 24, 20}, Case{51201, 12, 40}}) {
        const TileGrid g = gpuTileGrid(c.triangles, 480, 480);
        EXPECT_EQ(g.tileSize, c.tileSize) << c.triangles;
        EXPECT_EQ(g.tilesX, c.tiles);
        EXPECT_EQ(g.tilesY, c.tiles);
        EXPECT_EQ(g.margin, 0);
    }
}

TEST(RasterBuild, RasterBackendBelongsToItsThread) {
    EXPECT_FALSE(rasterBackend());
    int calls = 0;
    // The function refers to a local counter, so it must be replaced before the test ends.
    setRasterBackend([&calls](const RasterWork&, float*, float*) { return ++calls > 0; });
    ASSERT_TRUE(rasterBackend());
    // Starts as true, so only the other thread's own answer can make it false. The join makes that
    // answer readable here.
    bool otherHasOne = true;
    std::thread([&otherHasOne] { otherHasOne = static_cast<bool>(rasterBackend()); }).join();
    EXPECT_FALSE(otherHasOne);

    // Replacing destroys the old one.
    auto token = std::make_shared<int>(1);
    setRasterBackend([token](const RasterWork&, float*, float*) { return false; });
    // One owner is the test and the other is the stored function's copy. Clearing the backend must
    // bring the count back to 1 at once, so that whatever a backend holds is released on removal.
    EXPECT_EQ(token.use_count(), 2);
    setRasterBackend({});
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_FALSE(rasterBackend());
}

}  // namespace
}  // namespace ox3d
