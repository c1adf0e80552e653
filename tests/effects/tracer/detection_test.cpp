#include "effects/tracer/detection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace oxle::effects::tracer {
namespace {

// A readback grid (RGBA floats) of w x h cells whose grey levels come from
// the picture: '#' is 1, '+' is 0.5, anything else 0.
std::vector<float> gridOf(const std::vector<std::string>& rows) {
    std::vector<float> g;
    for (const std::string& row : rows) {
        for (const char c : row) {
            const float v = c == '#' ? 1.0f : c == '+' ? 0.5f : 0.0f;
            g.insert(g.end(), {v, v, v, 1});
        }
    }
    return g;
}

// Parameters for detection straight on the grid: resolution 1, no blur.
TRParams plain() {
    TRParams p;
    p.resolution = 1;
    p.blur = 0;
    return p;
}

Detection detect(const std::vector<std::string>& rows, const TRParams& p) {
    const std::vector<float> g = gridOf(rows);
    return detectBlobs(&g, nullptr, static_cast<std::int32_t>(rows[0].size()), static_cast<std::int32_t>(rows.size()),
                       p);
}

TEST(TracerDetection, GridSizeClampsTheResolution) {
    struct Case {
        std::int32_t cw, ch;
        double res;
        std::int32_t gw, gh;
    } cases[] = {{100, 50, 0.2, 20, 10}, {30, 20, 0.001, 1, 1}, {30, 20, 5, 30, 20}, {7, 3, 0.5, 3, 1}};
    for (const Case& c : cases) {
        const GridSize g = gridSize(c.cw, c.ch, c.res);
        EXPECT_EQ(g.gw, c.gw) << c.res;
        EXPECT_EQ(g.gh, c.gh) << c.res;
    }
    EXPECT_FLOAT_EQ(gridSize(7, 3, 0.5).fx, 7.0f / 3.0f);
    EXPECT_FLOAT_EQ(gridSize(7, 3, 0.5).k, 2.0f);
}

TEST(TracerDetection, ThresholdBandIsInclusiveAndOrderFree) {
    TRParams p = plain();
    p.threshMin = 0.8;
    p.threshMax = 0.3;
    // Only the 0.5 cells lie in 0.3..0.8; the 1 and 0 cells do not.
    const Detection d = detect({"++.##", "++.##"}, p);
    ASSERT_EQ(d.blobs.size(), 1u);
    EXPECT_FLOAT_EQ(d.blobs[0].area, 4);
    EXPECT_FLOAT_EQ(d.blobs[0].value, 0.5f);
    // Both ends count: a band of exactly 0..0 takes the black cells.
    p.threshMin = p.threshMax = 0;
    const Detection black = detect({"++.##"}, p);
    ASSERT_EQ(black.blobs.size(), 1u);
    EXPECT_FLOAT_EQ(black.blobs[0].cx, 2);
}

TEST(TracerDetection, WholeGridInBandIsOneCentredBlob) {
    TRParams p;
    p.resolution = 0.25;  // k = 4
    p.threshMin = 0;
    p.threshMax = 1;
    const std::int32_t cw = 40, ch = 24;
    const std::vector<float> g(static_cast<std::size_t>(10 * 6 * 4), 0.7f);
    const Detection d = detectBlobs(&g, nullptr, cw, ch, p);
    ASSERT_EQ(d.blobs.size(), 1u);
    const Blob& b = d.blobs[0];
    EXPECT_FLOAT_EQ(b.width, 10 * 4.0f);
    EXPECT_FLOAT_EQ(b.height, 6 * 4.0f);
    EXPECT_FLOAT_EQ(b.cx, 4.5f * 4);
    EXPECT_FLOAT_EQ(b.cy, 2.5f * 4);
    EXPECT_FLOAT_EQ(b.area, 60 * 16.0f);
    EXPECT_FLOAT_EQ(b.minX, 0);
    EXPECT_FLOAT_EQ(b.maxY, 24);
}

TEST(TracerDetection, CountKeepsTheLargestAndMinSizeDrops) {
    const std::vector<std::string> rows{"###.#..##", "###......", "###.....#"};
    struct Case {
        std::int32_t count;
        double minSize;
        std::vector<float> areas;
    } cases[] = {
        {8, 0, {9, 2, 1, 1}}, {2, 0, {9, 2}}, {0, 0, {}}, {-3, 0, {}}, {8, 1.2 / 9, {9, 2}},
    };
    for (const Case& c : cases) {
        TRParams p = plain();
        p.blobCount = c.count;
        p.minBlobSize = c.minSize;
        const Detection d = detect(rows, p);
        std::vector<float> areas;
        for (const Blob& b : d.blobs) areas.push_back(b.area);
        EXPECT_EQ(areas, c.areas) << c.count << " " << c.minSize;
    }
    // Equal areas keep their numbering order: the top-right cell before the
    // bottom-right one.
    const Detection d = detect(rows, plain());
    EXPECT_FLOAT_EQ(d.blobs[2].cx, 4);
    EXPECT_FLOAT_EQ(d.blobs[3].cx, 8);
}

TEST(TracerDetection, LabellingJoinsUShapesAndSpirals) {
    const std::vector<std::vector<std::string>> shapes{
        {"#...#", "#...#", "#...#", "#####"},
        {"#######", "#.....#", "#.###.#", "#.#.#.#", "#.#...#", "#.#####"},
        {"#.#.#", "#.#.#", "#####"},  // a comb: three arms joined at the bottom
    };
    for (const auto& rows : shapes) {
        const Detection d = detect(rows, plain());
        EXPECT_EQ(d.blobs.size(), 1u) << rows[0];
    }
    // Diagonal cells are not 4-connected.
    EXPECT_EQ(detect({"#.", ".#"}, plain()).blobs.size(), 2u);
    std::vector<std::int32_t> labels;
    const std::vector<std::uint8_t> set{1, 0, 1, 0, 0, 1, 1, 1};
    EXPECT_EQ(labelCells(set, 4, 2, labels), 2);
    EXPECT_EQ(labels, (std::vector<std::int32_t>{1, 0, 2, 0, 0, 2, 2, 2}));
}

TEST(TracerDetection, BoxBlurMatchesAPlainWindowMean) {
    const std::int32_t w = 7, h = 5, r = 2;
    std::vector<float> lum(w * h), scratch;
    for (std::int32_t i = 0; i < w * h; ++i) lum[i] = static_cast<float>((i * 37) % 11) / 10.0f;
    const std::vector<float> in = lum;
    boxBlur(lum, w, h, r, scratch);
    const auto at = [&](std::int32_t x, std::int32_t y) {
        return in[std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1)];
    };
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            double sum = 0;
            for (std::int32_t dy = -r; dy <= r; ++dy) {
                for (std::int32_t dx = -r; dx <= r; ++dx) sum += at(x + dx, y + dy);
            }
            EXPECT_NEAR(lum[y * w + x], sum / 25, 1e-5) << x << "," << y;
        }
    }
}

TEST(TracerDetection, PlanesAndGridGiveTheSameBlobs) {
    const std::int32_t cw = 20, ch = 10;
    std::vector<float> r(cw * ch, 0), g(cw * ch, 0), b(cw * ch, 0), a(cw * ch, 1);
    for (std::int32_t y = 2; y < 6; ++y) {
        for (std::int32_t x = 4; x < 12; ++x) r[y * cw + x] = g[y * cw + x] = b[y * cw + x] = 1;
    }
    TRParams p = plain();
    p.resolution = 0.5;
    const FootagePlanes planes{r, g, b, a};
    const Detection fromPlanes = detectBlobs(nullptr, &planes, cw, ch, p);
    // The grid the sample kernel would read: the pixel at int(x * fx), int(y * fy).
    std::vector<float> grid;
    for (std::int32_t y = 0; y < 5; ++y) {
        for (std::int32_t x = 0; x < 10; ++x) {
            const float v = r[(y * 2) * cw + x * 2];
            grid.insert(grid.end(), {v, v, v, 1});
        }
    }
    const Detection fromGrid = detectBlobs(&grid, nullptr, cw, ch, p);
    ASSERT_EQ(fromPlanes.blobs.size(), 1u);
    ASSERT_EQ(fromGrid.blobs.size(), 1u);
    EXPECT_FLOAT_EQ(fromPlanes.blobs[0].cx, fromGrid.blobs[0].cx);
    EXPECT_FLOAT_EQ(fromPlanes.blobs[0].minX, 4);
    EXPECT_FLOAT_EQ(fromPlanes.blobs[0].maxX, 12);
}

Blob blobAt(float cx, float cy, float size) {
    Blob b;
    b.cx = cx;
    b.cy = cy;
    b.width = b.height = size;
    return b;
}

std::vector<std::int32_t> idsOf(const std::vector<Blob>& blobs) {
    std::vector<std::int32_t> ids;
    for (const Blob& b : blobs) ids.push_back(b.id);
    return ids;
}

TEST(TracerTracking, SmallMovesKeepIdsAndFirstFrameStartsAtOne) {
    InstanceState s;
    const std::int32_t cw = 100;  // reach = 6 + half the blob's size
    std::vector<Blob> blobs{blobAt(10, 10, 4), blobAt(60, 60, 4)};
    assignTrackIds(s, blobs, 0, cw);  // the first frame: a jump from the smallest value
    EXPECT_EQ(idsOf(blobs), (std::vector<std::int32_t>{1, 2}));
    // 7.9 < 6 + 2 keeps the id; the second moves 8.1 and gets a new one.
    blobs = {blobAt(17.9f, 10, 4), blobAt(68.1f, 60, 4)};
    assignTrackIds(s, blobs, 1, cw);
    EXPECT_EQ(idsOf(blobs), (std::vector<std::int32_t>{1, 3}));
    // A frame at the largest index after the smallest last frame: no overflow.
    InstanceState far;
    blobs = {blobAt(10, 10, 4)};
    assignTrackIds(far, blobs, 2147483647, cw);
    EXPECT_EQ(idsOf(blobs), (std::vector<std::int32_t>{1}));
}

TEST(TracerTracking, JumpsRestartAndRerendersDoNotMoveTracks) {
    InstanceState s;
    std::vector<Blob> blobs{blobAt(10, 10, 4), blobAt(50, 50, 4)};
    assignTrackIds(s, blobs, 20, 100);
    blobs = {blobAt(90, 90, 4), blobAt(10, 10, 4)};
    assignTrackIds(s, blobs, 21, 100);
    EXPECT_EQ(idsOf(blobs), (std::vector<std::int32_t>{3, 1}));
    // The same frame again: same ids for matches, unmatched blobs use new
    // ids, and the tracks neither move nor age.
    const std::vector<Track> before = s.tracks;
    blobs = {blobAt(12, 10, 4), blobAt(30, 30, 4)};
    assignTrackIds(s, blobs, 21, 100);
    EXPECT_EQ(idsOf(blobs), (std::vector<std::int32_t>{1, 4}));
    ASSERT_EQ(s.tracks.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(s.tracks[i].cx, before[i].cx);
        EXPECT_EQ(s.tracks[i].lastSeen, before[i].lastSeen);
    }
    EXPECT_EQ(s.lastFrame, 21);
    // Back in time: numbering starts again.
    blobs = {blobAt(10, 10, 4)};
    assignTrackIds(s, blobs, 5, 100);
    EXPECT_EQ(idsOf(blobs), (std::vector<std::int32_t>{1}));
    // More than ten frames ahead is a jump too.
    blobs = {blobAt(10, 10, 4)};
    assignTrackIds(s, blobs, 16, 100);
    EXPECT_EQ(idsOf(blobs), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(s.nextId, 2);
}

TEST(TracerTracking, TracksDropNineFramesAfterTheirLastMatch) {
    InstanceState s;
    std::vector<Blob> blobs{blobAt(10, 10, 4)};
    assignTrackIds(s, blobs, 0, 100);
    std::vector<Blob> none;
    assignTrackIds(s, none, 8, 100);
    EXPECT_EQ(s.tracks.size(), 1u);  // 8 frames on: kept
    blobs = {blobAt(10, 10, 4)};
    assignTrackIds(s, blobs, 8, 100);  // a re-render does not refresh it
    EXPECT_EQ(blobs[0].id, 1);
    assignTrackIds(s, none, 9, 100);
    EXPECT_TRUE(s.tracks.empty());
    blobs = {blobAt(10, 10, 4)};
    assignTrackIds(s, blobs, 10, 100);
    EXPECT_EQ(blobs[0].id, 2);  // ids keep counting while frames are close
}

TEST(TracerTracking, TiedCandidatesKeepBlobOrder) {
    InstanceState s;
    std::vector<Blob> blobs{blobAt(50, 50, 4)};
    assignTrackIds(s, blobs, 0, 100);
    // Two blobs at the same distance from the one track: the first wins.
    blobs = {blobAt(48, 50, 4), blobAt(52, 50, 4)};
    assignTrackIds(s, blobs, 1, 100);
    EXPECT_EQ(idsOf(blobs), (std::vector<std::int32_t>{1, 2}));
}

TEST(TracerParams, FallbacksQuantiseAndScale) {
    core::SceneEffect e;
    e.layerOrigin = {10, 20};
    e.layerSize = {200, 100};
    const TRParams p = readParams(e, 2);
    EXPECT_EQ(p.blobCount, 8);
    EXPECT_DOUBLE_EQ(p.resolution, 0.2);
    EXPECT_EQ(p.font, "Consolas");
    EXPECT_EQ(p.customLabel, "TRK ##ID##");
    EXPECT_DOUBLE_EQ(p.crossSize, 20);
    EXPECT_DOUBLE_EQ(p.fixSize, 12);
    EXPECT_FLOAT_EQ(p.boxColor.r, 0);
    EXPECT_FLOAT_EQ(p.textColor.g, 1);
    // Fix points: the fractions of the layer's box, in canvas pixels.
    EXPECT_FLOAT_EQ(p.fixPoint[0][0], 0);
    EXPECT_FLOAT_EQ(p.fixPoint[0][1], 200);
    EXPECT_FLOAT_EQ(p.fixPoint[3][0], 380);
    EXPECT_FLOAT_EQ(p.fixPoint[3][1], 10);
    EXPECT_FLOAT_EQ(quantise8(0.5), 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(quantise8(-2), 0);
    EXPECT_FLOAT_EQ(quantise8(7), 1);
}

TEST(TracerDepth, ReportsNoDepth) {
    std::vector<float> depth;
    EXPECT_FALSE(DepthEngine::compute({}, {}, {}, 4, 4, depth));
    EXPECT_TRUE(depth.empty());
}

}  // namespace
}  // namespace oxle::effects::tracer
