/*
 * Checks how packRasterWork turns a RasterWork into one block of 32-bit words plus a parameter
 * block that holds the word offsets of the arrays in it. The tests fill a record, pack it, then
 * read words back through params.o and compare them with values known from the input. Expected
 * offsets are sums of the sizes of the arrays packed earlier, so a changed order or stride shows
 * at the first array that moves. Bins, information and regions of passes follow the fixed arrays,
 * so their offsets depend on the number and content of the passes.
 */
#include "ox3d/raster_work.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <numeric>

namespace ox3d {
namespace {

std::vector<float> ramp(std::size_t n, float from) {
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}
std::vector<int32_t> iramp(std::size_t n, int32_t from) {
    std::vector<int32_t> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

// Two triangles on three vertices, one material, two lights with their
// shadow records, one texture of two levels, one environment level and a
// frame of 2 x 1 tiles.
RasterWork handBuilt() {
    // The ramps start 100 apart and stay shorter than 100, so a packed value tells its array and
    // index: 1155 is shadowInfo[55]. Small whole numbers are exact in float, which allows exact
    // comparison.
    RasterWork w;
    w.outWidth = 10;
    w.outHeight = 6;
    w.params[P_SW] = 20;
    w.params[P_BLOOM] = 1;
    w.triFloats = ramp(2 * kTriFloats, 100);
    w.triInts = iramp(2 * kTriInts, 200);
    w.triPlanes = ramp(2 * kPlaneFloats, 300);
    // Tile t owns the list entries from binOffsets[t] up to, but not including, binOffsets[t + 1]:
    // tile 0 has triangles 0 and 1, tile 1 has triangle 1. Two tiles therefore need three offsets.
    w.binOffsets = {0, 2, 3};
    w.binList = {0, 1, 1};
    w.matFloats = ramp(kMatFloats, 400);
    w.matInts = iramp(kMatInts, 500);
    w.texLevels = iramp(2 * kLevelInts, 600);
    w.texInfo = {0, 2, kTexRgba8Srgb, 0};
    w.vertexPositions = ramp(3 * kVertexFloats, 700);
    w.vertexNormals = ramp(3 * kVertexFloats, 800);
    w.vertexUVs = ramp(3 * kUVFloats, 900);
    w.lightFloats = ramp(2 * kLightFloats, 1000);
    w.shadowInfo = ramp(2 * kShadowFloats, 1100);
    w.envLevels = {0, 8, 4, 0};
    w.envSH = ramp(kEnvCoefficients, 1200);
    return w;
}

// bit_cast keeps the bits; a plain conversion would return the bit pattern as a number. at()
// throws if an offset lies past the end of the block.
float floatAt(const PackedRaster& p, uint32_t word) { return std::bit_cast<float>(p.scene.at(word)); }
int32_t intAt(const PackedRaster& p, uint32_t word) { return static_cast<int32_t>(p.scene.at(word)); }

TEST(RasterWork, ParameterBlockIsSixtyFourFloatsThenTwentyOffsets) {
    // 64 floats fill 256 bytes and 20 offsets fill 80 more, which makes 336 with no padding
    // between them.
    EXPECT_EQ(sizeof(RasterParams), 336u);
    EXPECT_EQ(offsetof(RasterParams, o), 256u);
    PackedRaster p;
    const RasterWork w = handBuilt();
    packRasterWork(w, w.texLevels, p);
    EXPECT_EQ(p.params.p[P_SW], 20.0f);
    EXPECT_EQ(p.params.p[P_BLOOM], 1.0f);
    EXPECT_EQ(p.params.p, w.params);
}

TEST(RasterWork, ArraysFollowInOrderWithTheirStrides) {
    const RasterWork w = handBuilt();
    PackedRaster p;
    packRasterWork(w, w.texLevels, p);
    const auto& o = p.params.o;
    // Each array starts where the one before it ends: the stride times the
    // element count.
    struct Step {
        int slot;
        uint32_t words;
    };
    const Step steps[] = {
        {O_TRIF, 2 * 24},   {O_TRII, 2 * 8},    {O_PLANE, 2 * 3}, {O_BINOFF, 3},   {O_BINLIST, 3},  {O_MATF, 64},
        {O_MATI, 20},       {O_TEXLV, 2 * 4},   {O_TEXINFO, 4},   {O_VPOS, 3 * 4}, {O_VNRM, 3 * 4}, {O_VUV, 3 * 2},
        {O_LIGHTS, 2 * 24}, {O_SHINFO, 2 * 28}, {O_ENVLV, 4},     {O_ENVSH, 27},   {O_BRDF, 2048},
    };
    EXPECT_EQ(o[O_TRIF], 0u);
    // Neighbours are compared, so the loop stops one short; the end of O_BRDF is checked against
    // O_INFO below.
    for (std::size_t i = 0; i + 1 < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].slot);
        EXPECT_EQ(o[steps[i + 1].slot], o[steps[i].slot] + steps[i].words);
    }
    // No passes: the pass arrays are one zero word each, right after the table.
    EXPECT_EQ(o[O_INFO], o[O_BRDF] + 2048);
    EXPECT_EQ(o[O_REGIONS], o[O_INFO] + 1);
    EXPECT_EQ(o[O_REGIONG], o[O_REGIONS] + 1);
    EXPECT_EQ(p.scene.size(), o[O_REGIONG] + 1u);
    EXPECT_EQ(p.scene[o[O_INFO]], 0u);
    EXPECT_TRUE(p.passBins.empty());

    // Contents: floats by their bits, ints as they are.
    EXPECT_EQ(floatAt(p, o[O_TRIF] + 1), 101.0f);
    EXPECT_EQ(intAt(p, o[O_TRII] + 15), 215);
    EXPECT_EQ(floatAt(p, o[O_SHINFO] + 55), 1155.0f);
    EXPECT_EQ(intAt(p, o[O_BINOFF] + 2), 3);
    EXPECT_EQ(intAt(p, o[O_ENVLV] + 1), 8);
    EXPECT_EQ(floatAt(p, o[O_ENVSH] + 26), 1226.0f);
    EXPECT_EQ(p.scene[o[O_BRDF]], 0u);  // no table given: zeros
}

TEST(RasterWork, EmptyArraysTakeOneZeroWord) {
    RasterWork w;
    PackedRaster p;
    p.scene.assign(5, 77);  // a reused record starts over
    packRasterWork(w, w.texLevels, p);
    const auto& o = p.params.o;
    // Sixteen slots come before O_BRDF and each takes one word, so slot n starts at word n. The
    // table keeps its 2048 words even when absent, and the three pass arrays add one word each.
    for (int slot = 0; slot < O_BRDF; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(o[slot], static_cast<uint32_t>(slot));
        EXPECT_EQ(p.scene[o[slot]], 0u);
    }
    EXPECT_EQ(o[O_INFO], o[O_BRDF] + 2048);
    EXPECT_EQ(p.scene.size(), 16u + 2048u + 3u);
    for (uint32_t word : p.scene) EXPECT_EQ(word, 0u);
}

TEST(RasterWork, LevelTableComesFromTheCompletedCopy) {
    const RasterWork w = handBuilt();
    std::vector<int32_t> completed = w.texLevels;
    // Just this entry differs from the record's own table, so reading 4242 back shows that the
    // second argument was packed.
    completed[LV_OFFSET] = 4242;
    PackedRaster p;
    packRasterWork(w, completed, p);
    EXPECT_EQ(intAt(p, p.params.o[O_TEXLV]), 4242);
    EXPECT_EQ(intAt(p, p.params.o[O_TEXLV] + 1), w.texLevels[1]);
}

TEST(RasterWork, BrdfTableIsPackedEntryByEntry) {
    std::vector<vec2> table(kBrdfFloats / 2);
    // Entry i holds (i, -i), which reveals both index and component: r = 3, v = 5 is entry 101, in
    // words 202 and 203.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = {float(i), -float(i)};
    RasterWork w;
    w.brdfTable = table.data();
    PackedRaster p;
    packRasterWork(w, w.texLevels, p);
    const uint32_t at = p.params.o[O_BRDF];
    // Entry (r, v, k) at (32r + v) 2 + k.
    EXPECT_EQ(floatAt(p, at + (32 * 3 + 5) * 2 + 0), float(32 * 3 + 5));
    EXPECT_EQ(floatAt(p, at + (32 * 3 + 5) * 2 + 1), -float(32 * 3 + 5));
    EXPECT_EQ(floatAt(p, at + 2047), -1023.0f);
}

TEST(RasterWork, PassBinsFollowTheTableThenInformationAndRegions) {
    RasterWork w = handBuilt();
    RasterWork::Pass a;  // rows 1 to 3 of a 10-wide frame: 30 pixels
    a.binOffsets = {0, 1, 1};
    a.binList = {1};
    a.firstRow = 1;
    a.lastRow = 3;
    a.regions = {0, 0, 4, 4, 5, 5, 9, 9};
    a.regionGroups = {7, 8};
    RasterWork::Pass none;  // renders nothing, takes no pixels, keeps its place
    none.binOffsets = {0, 0, 0};
    none.firstRow = 4;
    none.lastRow = 2;
    RasterWork::Pass b;
    b.binOffsets = {0, 0, 2};
    b.binList = {0, 1};
    b.firstRow = 5;
    b.lastRow = 5;
    b.regions = {1, 2, 3, 4};
    b.regionGroups = {-1};
    w.passes = {a, none, b};

    PackedRaster p;
    packRasterWork(w, w.texLevels, p);
    const auto& o = p.params.o;
    ASSERT_EQ(p.passBins.size(), 3u);
    // Offsets and list are packed pass by pass: 3 + 1 words for a, 3 + 1 for none and 3 + 2 for b,
    // 13 in all.
    const uint32_t afterTable = o[O_BRDF] + 2048;
    EXPECT_EQ(p.passBins[0][0], afterTable);
    EXPECT_EQ(p.passBins[0][1], afterTable + 3);
    EXPECT_EQ(p.passBins[1][0], afterTable + 4);
    EXPECT_EQ(p.passBins[1][1], afterTable + 7);  // its empty list still takes a word
    EXPECT_EQ(p.scene[p.passBins[1][1]], 0u);
    EXPECT_EQ(p.passBins[2][0], afterTable + 8);
    EXPECT_EQ(p.passBins[2][1], afterTable + 11);
    EXPECT_EQ(intAt(p, p.passBins[2][1] + 1), 1);
    // The frame's own bins stay where the record's are.
    EXPECT_EQ(intAt(p, o[O_BINOFF] + 1), 2);

    EXPECT_EQ(o[O_INFO], afterTable + 13);
    // Five ints per pass: first pixel, first row, last row, first region, region count. Pass a
    // covers 3 rows of 10 pixels and has 2 regions, so the next pass starts at pixel 30 and region
    // 2. The middle pass adds to neither, so b starts there too.
    const int32_t info[] = {0, 1, 3, 0, 2, 30, 4, 2, 2, 0, 30, 5, 5, 2, 1};
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(intAt(p, o[O_INFO] + static_cast<uint32_t>(i)), info[i]);
    }
    EXPECT_EQ(o[O_REGIONS], o[O_INFO] + 15);
    // The two regions of pass a take 8 floats, so word 8 is the first float of b's region.
    EXPECT_EQ(floatAt(p, o[O_REGIONS] + 8), 1.0f);
    EXPECT_EQ(floatAt(p, o[O_REGIONS] + 11), 4.0f);
    EXPECT_EQ(o[O_REGIONG], o[O_REGIONS] + 12);
    EXPECT_EQ(intAt(p, o[O_REGIONG] + 1), 8);
    EXPECT_EQ(intAt(p, o[O_REGIONG] + 2), -1);
    EXPECT_EQ(p.scene.size(), o[O_REGIONG] + 3u);
}

TEST(RasterWork, EncodingSlotUsesItsOwnCodes) {
    // RenderSettings::encoding 0 sRGB, 1 power, 2 none; P_ENCODING 0 none,
    // 1 sRGB, 2 power.
    EXPECT_EQ(rasterEncoding(0), 1);
    EXPECT_EQ(rasterEncoding(1), 2);
    EXPECT_EQ(rasterEncoding(2), 0);
    // Values outside 0 to 2 fall back to 0, no encoding.
    EXPECT_EQ(rasterEncoding(-1), 0);
    EXPECT_EQ(rasterEncoding(7), 0);
}

}  // namespace
}  // namespace ox3d
