#include "ox3d/raster_tris.h"

#include "base/check.h"
#include "base/parallel.h"
#include "ox3d/render_switches.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <utility>

namespace ox3d {

namespace {

// Screen positions are snapped to this many steps per sample so that the
// rasterizer's integer edge functions are exact and shared edges match.
constexpr float kSnap = 256;
constexpr float kMinW = 1e-9f;
constexpr double kMinArea = 1e-12;
constexpr int kMaxSampleOffsets = 8;
// Tolerance of the sample trace's inside test, in samples.
constexpr double kTraceTolerance = 0.001;

// std::round without the library call: halves away from zero, the sign of
// zero kept.
float roundHalfAway(float x) {
    if (!(std::fabs(x) < 8388608.0f)) return x;  // 2^23: already whole, or NaN
    const auto t = static_cast<float>(static_cast<int32_t>(x));
    const float rest = x - t;  // exact
    // Without branches: the rest falls either side of a half at random.
    const int step = static_cast<int>(rest >= 0.5f) - static_cast<int>(rest <= -0.5f);
    return std::copysign(t + static_cast<float>(step), x);
}

float snap(float v) { return roundHalfAway(v * kSnap) / kSnap; }

// A clip-space vertex on a width x height raster.
ScreenVertex onScreen(const vec4& c, float width, float height) {
    const float iw = 1.0f / std::max(c.w, kMinW);
    return {snap((0.5f * c.x * iw + 0.5f) * width), snap((0.5f * c.y * iw + 0.5f) * height), c.z * iw, iw};
}

// The 1/256-step offsets of the n sample positions of a cell from its centre.
struct SampleOffsets {
    int at[kMaxSampleOffsets + 1][kMaxSampleOffsets] = {};
    SampleOffsets() {
        for (int n = 1; n <= kMaxSampleOffsets; ++n)
            for (int k = 0; k < n; ++k) at[n][k] = static_cast<int>(std::lround((256.0 * k + 128.0) / n - 128.0));
    }
};
const SampleOffsets kSampleOffsets;

// log2(n) for the sample counts, worked out once.
struct SampleLogs {
    double at[kMaxSampleOffsets + 1] = {};
    SampleLogs() {
        for (int n = 1; n <= kMaxSampleOffsets; ++n) at[n] = std::log2(static_cast<double>(n));
    }
};
const SampleLogs kSampleLogs;

// Twice the signed area of the snapped screen triangle (a, b, c), exact in
// doubles: the snapped values have few enough bits.
double snappedArea(float ax, float ay, float bx, float by, float cx, float cy) {
    return (double(bx) - ax) * (double(cy) - ay) - (double(cx) - ax) * (double(by) - ay);
}

size_t chunkCount(size_t items) { return (items + kRasterChunk - 1) / kRasterChunk; }

// Whether some sample position 256 p + base (in 1/256 steps, p any integer)
// lies in [lo - 1, hi + 1].
bool reaches(int64_t lo, int64_t hi, int64_t base) {
    const int64_t p = -floorDiv(-(lo - 1 - base), 256);  // smallest p with 256 p + base >= lo - 1
    return 256 * p + base <= hi + 1;
}

// Whether a sample column (or row) of any of the n offsets lies within the
// snapped extent [lo, hi] (in samples).
bool coversSampleLine(float lo, float hi, const int* offsets, int n) {
    const int64_t a = roundSteps(static_cast<double>(lo) * kSnap);
    const int64_t b = roundSteps(static_cast<double>(hi) * kSnap);
    for (int k = 0; k < n; ++k)
        if (reaches(a, b, 128 + offsets[k])) return true;
    return false;
}

// Raster extents far past any raster are held to this many samples so that
// they stay integers.
constexpr double kExtentLimit = 1e12;

int64_t clampedFloor(double v) { return static_cast<int64_t>(std::clamp(std::floor(v), -kExtentLimit, kExtentLimit)); }
int64_t clampedCeil(double v) { return static_cast<int64_t>(std::clamp(std::ceil(v), -kExtentLimit, kExtentLimit)); }

// The part's triangles listed in the tiles of bins: counted per tile, the
// counts summed into each tile's first entry, then written in order.
void binPart(const SetupBins& bins, Part& part) {
    const size_t tiles = static_cast<size_t>(bins.tilesX) * static_cast<size_t>(bins.tilesY);
    part.binStart.assign(tiles + 1, 0);
    thread_local std::vector<TileSpan> t_spans;
    thread_local std::vector<uint32_t> t_next;
    std::vector<TileSpan>& spans = t_spans;
    spans.resize(part.tris.size());
    for (size_t i = 0; i < part.tris.size(); ++i) {
        const TileSpan sp = tileSpan(part.tris[i], bins.tileSize, bins.tilesX, bins.tilesY, bins.margin);
        spans[i] = sp;
        for (int64_t ty = sp.y0; ty <= sp.y1; ++ty)
            for (int64_t tx = sp.x0; tx <= sp.x1; ++tx) ++part.binStart[static_cast<size_t>(ty * bins.tilesX + tx) + 1];
    }
    for (size_t t = 0; t < tiles; ++t) part.binStart[t + 1] += part.binStart[t];
    std::vector<uint32_t>& next = t_next;
    next.assign(part.binStart.begin(), part.binStart.end() - 1);
    part.binList.resize(part.binStart[tiles]);
    for (size_t i = 0; i < part.tris.size(); ++i) {
        const TileSpan& sp = spans[i];
        for (int64_t ty = sp.y0; ty <= sp.y1; ++ty)
            for (int64_t tx = sp.x0; tx <= sp.x1; ++tx)
                part.binList[next[static_cast<size_t>(ty * bins.tilesX + tx)]++] = static_cast<uint32_t>(i);
    }
}

double edge(double ax, double ay, double bx, double by, double px, double py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

void traceSample(const RasterSetup& setup, const RTri& t, double area, bool twoSided, size_t tri) {
    const RenderSwitches& sw = renderSwitches();
    if (setup.shadowPass || sw.debugSampleX < 0) return;
    const double px = sw.debugSampleX + 0.5, py = sw.debugSampleY + 0.5;
    double e[3];
    for (int k = 0; k < 3; ++k) {
        const int n = (k + 1) % 3;
        e[k] = edge(t.sx[k], t.sy[k], t.sx[n], t.sy[n], px, py);
    }
    const bool inside = area > 0 ? (e[0] >= -kTraceTolerance && e[1] >= -kTraceTolerance && e[2] >= -kTraceTolerance)
                                 : (e[0] <= kTraceTolerance && e[1] <= kTraceTolerance && e[2] <= kTraceTolerance);
    if (!inside) return;
    const char* side = area >= 0 ? "front" : (twoSided ? "BACK(two-sided)" : "BACK-CULLED");
    const Frame& f = *setup.frame;
    const vec3& p0 = f.positions[t.vert[0]];
    const vec3& n0 = f.normals[t.vert[0]];
    std::fprintf(stderr,
                 "[sample %d,%d] tri %zu mat %u area %.5f %s scr=(%.3f,%.3f)(%.3f,%.3f)(%.3f,%.3f) w=(%.4f %.4f %.4f) "
                 "wpos0=(%.4f %.4f %.4f) n0=(%.2f %.2f %.2f)\n",
                 sw.debugSampleX, sw.debugSampleY, tri, t.mat, area, side, double(t.sx[0]), double(t.sy[0]),
                 double(t.sx[1]), double(t.sy[1]), double(t.sx[2]), double(t.sy[2]), double(setup.clip[t.vert[0]].w),
                 double(setup.clip[t.vert[1]].w), double(setup.clip[t.vert[2]].w), double(p0.x), double(p0.y),
                 double(p0.z), double(n0.x), double(n0.y), double(n0.z));
}

}  // namespace

TileSpan tileSpan(const RTri& t, int tileSize, int tilesX, int tilesY, int margin) {
    const auto [minX, maxX] = std::minmax({t.sx[0], t.sx[1], t.sx[2]});
    const auto [minY, maxY] = std::minmax({t.sy[0], t.sy[1], t.sy[2]});
    return {std::max<int64_t>(floorDiv(clampedFloor(double(minX) - margin), tileSize), 0),
            std::min<int64_t>(floorDiv(clampedCeil(double(maxX) + margin), tileSize), tilesX - 1),
            std::max<int64_t>(floorDiv(clampedFloor(double(minY) - margin), tileSize), 0),
            std::min<int64_t>(floorDiv(clampedCeil(double(maxY) + margin), tileSize), tilesY - 1)};
}

void projectVertices(std::span<const vec3> positions, const mat4& viewProj, std::vector<vec4>& clip) {
    std::vector<ScreenVertex> none;
    projectVertices(positions, viewProj, clip, 0, 0, none);
}

void projectVertices(std::span<const vec3> positions, const mat4& viewProj, std::vector<vec4>& clip, int width,
                     int height, std::vector<ScreenVertex>& screen) {
    clip.resize(positions.size());
    const bool onRaster = width > 0 && height > 0;
    screen.resize(onRaster ? positions.size() : 0);
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    const float* m = viewProj.m;
    const auto chunks = [&](oxle::base::IndexRange range) {
        for (int64_t c = range.begin; c < range.end; ++c) {
            const size_t begin = static_cast<size_t>(c) * kRasterChunk;
            const size_t end = std::min(positions.size(), begin + kRasterChunk);
            for (size_t v = begin; v < end; ++v) {
                const vec3& p = positions[v];
                clip[v] = {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                           m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14],
                           m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15]};
                if (onRaster) screen[v] = onScreen(clip[v], w, h);
            }
        }
    };
    oxle::base::parallelFor({0, static_cast<int64_t>(chunkCount(positions.size()))}, 1, chunks);
}

void setupChunk(const RasterSetup& setup, size_t chunk, Part& part) {
    part.tris.clear();
    part.deferred.clear();
    const Frame& f = *setup.frame;
    const size_t count = f.indices.size() / 3;
    const size_t begin = chunk * kRasterChunk;
    const size_t end = std::min(count, begin + kRasterChunk);
    part.tris.reserve(end > begin ? end - begin : 0);
    // Without the sample trace, a triangle that set-up would drop for its
    // area alone (none, or a culled back face) is dropped from its screen
    // vertices before it is set up.
    const bool earlyCull = renderSwitches().debugSampleX < 0 || setup.shadowPass;
    const auto behind = [](const vec4& c) { return !(c.z + c.w >= 0); };  // NaN counts as behind
    const auto inBand = [](const vec4& c) {
        const float g = kGuardBand * c.w;
        return c.z + c.w >= 0 && g - c.x >= 0 && g + c.x >= 0 && g - c.y >= 0 && g + c.y >= 0;
    };
    for (size_t i = begin; i < end; ++i) {
        const uint32_t i0 = f.indices[3 * i], i1 = f.indices[3 * i + 1], i2 = f.indices[3 * i + 2];
        OXLE_CHECK(i0 < setup.clip.size() && i1 < setup.clip.size() && i2 < setup.clip.size(),
                   "raster triangle vertex out of range");
        const vec4 &c0 = setup.clip[i0], &c1 = setup.clip[i1], &c2 = setup.clip[i2];
        if (behind(c0) && behind(c1) && behind(c2)) continue;
        if ((c0.x > c0.w && c1.x > c1.w && c2.x > c2.w) || (c0.x < -c0.w && c1.x < -c1.w && c2.x < -c2.w) ||
            (c0.y > c0.w && c1.y > c1.w && c2.y > c2.w) || (c0.y < -c0.w && c1.y < -c1.w && c2.y < -c2.w))
            continue;
        if (!(inBand(c0) && inBand(c1) && inBand(c2))) {
            part.deferred.emplace_back(static_cast<uint32_t>(part.tris.size()), static_cast<uint32_t>(i));
            continue;
        }
        const uint32_t mat = f.triMaterials[i];
        OXLE_CHECK(mat < f.materials.size(), "raster triangle material out of range");
        const bool twoSided = !setup.cullBack || f.materials[mat].doubleSided;
        if (earlyCull && i0 < setup.screen.size() && i1 < setup.screen.size() && i2 < setup.screen.size()) {
            const ScreenVertex &s0 = setup.screen[i0], &s1 = setup.screen[i1], &s2 = setup.screen[i2];
            const double area = snappedArea(s0.sx, s0.sy, s1.sx, s1.sy, s2.sx, s2.sy);
            if (std::fabs(area) < kMinArea || (area < 0 && !twoSided && !setup.shadowPass)) continue;
        }
        RTri& t = part.tris.emplace_back();
        if (!setupTriangle(setup, i0, i1, i2, mat, twoSided, i, t)) part.tris.pop_back();
    }
    part.binStart.clear();
    part.binList.clear();
    if (setup.bins.tileSize > 0 && setup.bins.tilesX > 0 && setup.bins.tilesY > 0) binPart(setup.bins, part);
}

std::vector<Part> setupChunks(const RasterSetup& setup) {
    std::vector<Part> parts;
    setupChunks(setup, parts);
    return parts;
}

void setupChunks(const RasterSetup& setup, std::vector<Part>& parts) {
    OXLE_CHECK(setup.frame != nullptr, "raster set-up without a frame");
    const Frame& f = *setup.frame;
    OXLE_CHECK(f.indices.size() % 3 == 0 && f.triMaterials.size() == f.indices.size() / 3,
               "frame triangles and materials disagree");
    OXLE_CHECK(setup.clip.size() == f.positions.size(), "clip vertices and frame vertices disagree");
    const size_t chunks = chunkCount(f.indices.size() / 3);
    parts.resize(chunks);
    // The pool passes no exception on: a chunk keeps its own (an allocation
    // failure) and the first is raised here once all chunks have finished.
    std::vector<std::exception_ptr> failures(chunks);
    const auto job = [&](oxle::base::IndexRange range) {
        for (int64_t c = range.begin; c < range.end; ++c) {
            const auto chunk = static_cast<size_t>(c);
            try {
                setupChunk(setup, chunk, parts[chunk]);
            } catch (...) { failures[chunk] = std::current_exception(); }
        }
    };
    oxle::base::parallelFor({0, static_cast<int64_t>(chunks)}, 1, job);
    for (const std::exception_ptr& e : failures)
        if (e) std::rethrow_exception(e);
}

bool setupTriangle(const RasterSetup& setup, uint32_t i0, uint32_t i1, uint32_t i2, uint32_t mat, bool twoSided,
                   size_t tri, RTri& t) {
    OXLE_CHECK(setup.frame != nullptr, "raster set-up without a frame");
    OXLE_CHECK(i0 < setup.clip.size() && i1 < setup.clip.size() && i2 < setup.clip.size(),
               "raster triangle vertex out of range");
    const Frame& f = *setup.frame;
    if (!setup.shadowPass)
        OXLE_CHECK(f.positions.size() >= setup.clip.size() && f.normals.size() >= setup.clip.size() &&
                       f.uvs.size() >= setup.clip.size(),
                   "frame vertex attributes missing");
    t.vert = {i0, i1, i2};
    t.mat = mat;
    t.flipped = false;
    const auto width = static_cast<float>(setup.width), height = static_cast<float>(setup.height);
    for (size_t k = 0; k < 3; ++k) {
        const uint32_t v = t.vert[k];
        const ScreenVertex p = v < setup.screen.size() ? setup.screen[v] : onScreen(setup.clip[v], width, height);
        t.invW[k] = p.invW;
        t.sx[k] = p.sx;
        t.sy[k] = p.sy;
        t.sz[k] = p.sz;
    }
    double area = snappedArea(t.sx[0], t.sy[0], t.sx[1], t.sy[1], t.sx[2], t.sy[2]);
    traceSample(setup, t, area, twoSided, tri);
    if (std::fabs(area) < kMinArea) return false;
    if (area < 0) {
        if (!twoSided && !setup.shadowPass) return false;
        std::swap(t.vert[1], t.vert[2]);
        std::swap(t.sx[1], t.sx[2]);
        std::swap(t.sy[1], t.sy[2]);
        std::swap(t.sz[1], t.sz[2]);
        std::swap(t.invW[1], t.invW[2]);
        t.flipped = true;
        area = -area;
    }

    // Drop slivers and specks that no sample position can reach. Each of the
    // ss sample offsets of a cell is (k + 0.5) / ss, in 1/256 steps from the
    // cell's centre.
    const int ss = std::clamp(f.ss, 1, kMaxSampleOffsets);
    const int offsetCount = setup.shadowPass ? 1 : ss;
    const int* offsets = kSampleOffsets.at[offsetCount];
    const auto [minX, maxX] = std::minmax({t.sx[0], t.sx[1], t.sx[2]});
    const auto [minY, maxY] = std::minmax({t.sy[0], t.sy[1], t.sy[2]});
    if (!coversSampleLine(minX, maxX, offsets, offsetCount) || !coversSampleLine(minY, maxY, offsets, offsetCount))
        return false;

    const double x0 = t.sx[0], x1 = t.sx[1], x2 = t.sx[2];
    const double y0 = t.sy[0], y1 = t.sy[1], y2 = t.sy[2];
    const double w0 = t.invW[0], w1 = t.invW[1], w2 = t.invW[2];
    double d = (y2 - y0) * (x1 - x0) - (x2 - x0) * (y1 - y0);
    if (std::fabs(d) < 1e-30) d = 1e-30;
    t.invWdx = ((w1 - w0) * (y2 - y0) - (w2 - w0) * (y1 - y0)) / d;
    t.invWdy = ((w2 - w0) * (x1 - x0) - (w1 - w0) * (x2 - x0)) / d;
    t.invWc = w0 - t.invWdx * x0 - t.invWdy * y0;

    t.lod = 0;
    t.normalVar = 0;
    t.normalSlope = 0;
    if (!setup.shadowPass) {
        const vec2 &a = f.uvs[t.vert[0]], &b = f.uvs[t.vert[1]], &c = f.uvs[t.vert[2]];
        const double uvArea =
            std::fabs((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x));
        t.lod =
            static_cast<float>(0.5 * std::log2(std::max(uvArea, 1e-12) / std::max(area, 1e-6)) + kSampleLogs.at[ss]);
        // Screen-space slopes of the normal per output pixel (ss samples).
        const vec3 &n0 = f.normals[t.vert[0]], &n1 = f.normals[t.vert[1]], &n2 = f.normals[t.vert[2]];
        const double k = ss / area;
        const auto component = [](const vec3& v, int i) -> double { return i == 0 ? v.x : (i == 1 ? v.y : v.z); };
        double g = 0;
        for (int i = 0; i < 3; ++i) {
            const double dx =
                k * (component(n0, i) * (y1 - y2) + component(n1, i) * (y2 - y0) + component(n2, i) * (y0 - y1));
            const double dy =
                k * (component(n0, i) * (x2 - x1) + component(n1, i) * (x0 - x2) + component(n2, i) * (x1 - x0));
            g += dx * dx + dy * dy;
        }
        t.normalVar = static_cast<float>(std::min(0.25 * g, 1.0));
        t.normalSlope = static_cast<float>(std::sqrt(g));
    }
    t.area = static_cast<float>(area);
    return true;
}

}  // namespace ox3d
