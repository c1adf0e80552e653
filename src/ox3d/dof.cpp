#include "ox3d/dof.h"

#include "base/check.h"
#include "ox3d/display_transform.h"
#include "ox3d/render_switches.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

namespace ox3d {

namespace {

constexpr float kDofPi = 3.1415927f;
constexpr float kMinDepth = 0.001f;
// Tile centres sit at 8 of 16 pixels and pixel centres at +0.5.
constexpr float kTileOffset = 0.46875f;
// Depths closer than this count as the same surface.
constexpr float kDepthTie = 0.001f;
// Level 0 gathers blurs up to this radius, level 1 from kLevel1Min to
// kLevel1Max, level 2 from kLevel2Min on; the overlaps leave room for the
// compose's blend between levels.
constexpr float kLevel0Max = 24;
constexpr float kLevel1Min = 4;
constexpr float kLevel1Max = 40;
constexpr float kLevel2Min = 18;
// The compose blends level 0 into 1 over blurs kBlend1Start .. + kBlend1Width
// and 1 into 2 over kBlend2Start .. + kBlend2Width.
constexpr float kBlend1Start = 12;
constexpr float kBlend1Width = 4;
constexpr float kBlend2Start = 26;
constexpr float kBlend2Width = 6;
// A pixel with both its field radius and its own circle below this is sharp.
constexpr float kSharpRadius = 0.5f;
// Missed light is filled from what a cell received when it received more
// than this, else from its own colour.
constexpr float kMinReceived = 0.05f;
// The gap fill works on pixels below kGapOpen alpha between two pixels of
// at least kGapSolid alpha and a circle of at least kGapMinCircle pixels, at
// most kGapSpan pixels apart.
constexpr float kGapOpen = 0.98f;
constexpr float kGapSolid = 0.9f;
constexpr float kGapMinCircle = 1;
constexpr int kGapSpan = 5;
constexpr int kGapDirections[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
// The smoothing's 3 x 3 weights: centre, edge neighbours, corners.
constexpr float kSmoothWeights[3] = {0.25f, 0.125f, 0.0625f};

size_t at(int x, int y, int width) {
    return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
}

float smoothstep(float t) { return t * t * (3 - 2 * t); }

struct Rgba {
    float v[4] = {0, 0, 0, 0};
};

Rgba load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }

Rgba mix(const Rgba& a, const Rgba& b, float t) {
    Rgba r;
    for (int c = 0; c < 4; ++c) r.v[c] = a.v[c] + (b.v[c] - a.v[c]) * t;
    return r;
}

// Whether two circles of confusion belong to one surface for the compose:
// within a pixel, or a quarter of the larger.
bool alikeCircles(float a, float b) { return std::fabs(a - b) <= 1 + 0.25f * std::max(a, b); }

// A level's gather read bilinearly at (u, v) in level pixels, pixel centres
// at +0.5, held to the level, from the cells of the reading pixel's own
// surface only (circle circleP). A cell keeps the nearest depth of the
// pixels it covers, so a cell across an outline holds the nearer surface's
// gather, not the light the pixel beside it receives: such cells are left
// out and the others weighted up; with none of its surface the pixel takes
// the plain read.
Rgba readSurface(const float* level, const DofLevel& lv, const DofParams& p, float u, float v, float circleP) {
    const int width = lv.width, height = lv.height;
    const float fx = std::clamp(u - 0.5f, 0.0f, static_cast<float>(width - 1));
    const float fy = std::clamp(v - 0.5f, 0.0f, static_cast<float>(height - 1));
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    const int xs[2] = {x0, std::min(x0 + 1, width - 1)}, ys[2] = {y0, std::min(y0 + 1, height - 1)};
    const float tx = fx - static_cast<float>(x0), ty = fy - static_cast<float>(y0);
    const float wx[2] = {1 - tx, tx}, wy[2] = {1 - ty, ty};
    Rgba all, alike;
    float alikeWeight = 0;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const float w = wx[i] * wy[j];
            const size_t ci = at(xs[i], ys[j], width);
            const float* c = level + 4 * ci;
            for (int k = 0; k < 4; ++k) all.v[k] += c[k] * w;
            if (!(w > 0) || !alikeCircles(dofCircle(lv.depth[ci], p), circleP)) continue;
            for (int k = 0; k < 4; ++k) alike.v[k] += c[k] * w;
            alikeWeight += w;
        }
    if (!(alikeWeight > 1e-4f)) return all;
    for (float& k : alike.v) k /= alikeWeight;
    return alike;
}

// The pixel's blur: the field's reach, at least its own circle.
float blurRadius(const DofFrame& f, int x, int y, float circle) {
    return std::max(dofTileRadius(f.tiles, x, y), std::min(f.params.maxRadius, circle));
}

bool inLevelRange(int level, float radius) {
    if (level == 0) return radius <= kLevel0Max;
    if (level == 1) return radius >= kLevel1Min && radius <= kLevel1Max;
    return radius >= kLevel2Min;
}

}  // namespace

float dofCircle(float depth, const DofParams& p) {
    if (!(depth < kDofEmpty)) return 0;
    if ((p.mode == 1 && depth < p.focus) || (p.mode == 2 && depth > p.focus)) return 0;
    const float coc = p.amount * std::fabs(depth - p.focus) / std::max(depth, kMinDepth);
    return coc < 0 ? 0 : std::min(coc, p.maxRadius);
}

float dofOwnShare(float area, float circle) { return std::min(1.0f, area / std::max(kDofPi * circle * circle, area)); }

float dofTileRadius(const DofTileField& field, int x, int y) {
    if (field.radius == nullptr || field.tilesX <= 0 || field.tilesY <= 0) return 0;
    const float u = static_cast<float>(x) / kDofTileSize - kTileOffset;
    const float v = static_cast<float>(y) / kDofTileSize - kTileOffset;
    const float fu = std::floor(u), fv = std::floor(v);
    const float tu = u - fu, tv = v - fv;
    const int i0 = std::clamp(static_cast<int>(fu), 0, field.tilesX - 1);
    const int i1 = std::clamp(static_cast<int>(fu) + 1, 0, field.tilesX - 1);
    const int j0 = std::clamp(static_cast<int>(fv), 0, field.tilesY - 1);
    const int j1 = std::clamp(static_cast<int>(fv) + 1, 0, field.tilesY - 1);
    const float* r = field.radius;
    const float top = r[at(i0, j0, field.tilesX)] + (r[at(i1, j0, field.tilesX)] - r[at(i0, j0, field.tilesX)]) * tu;
    const float bottom = r[at(i0, j1, field.tilesX)] + (r[at(i1, j1, field.tilesX)] - r[at(i0, j1, field.tilesX)]) * tu;
    return top + (bottom - top) * tv;
}

DofFrame dofFrameWithSwitches() {
    const RenderSwitches& s = renderSwitches();
    DofFrame f;
    f.noFill = s.dofNoFill;
    f.debugX = s.debugDofX;
    f.debugY = s.debugDofY;
    return f;
}

void dofGapFillRow(const float* colour, const float* depth, int width, int height, const DofParams& params,
                   float* outColour, float* outDepth, int y) {
    OXLE_CHECK(y >= 0 && y < height, "gap fill row out of range");
    // A partner of a pair: inside, nearly opaque, something there, blurred.
    const auto solid = [&](int x, int yy) {
        if (x < 0 || yy < 0 || x >= width || yy >= height) return false;
        const size_t i = at(x, yy, width);
        return colour[4 * i + 3] >= kGapSolid && depth[i] < kDofEmpty && dofCircle(depth[i], params) >= kGapMinCircle;
    };
    for (int x = 0; x < width; ++x) {
        const size_t i = at(x, y, width);
        const float* p = colour + 4 * i;
        float* o = outColour + 4 * i;
        std::copy(p, p + 4, o);
        outDepth[i] = depth[i];
        if (p[3] >= kGapOpen) continue;
        const float w = (1 - p[3]) / 2;
        bool filled = false;
        for (const auto& d : kGapDirections) {
            for (int k = 1; k < kGapSpan && !filled; ++k) {
                const int bx = x - k * d[0], by = y - k * d[1];
                if (!solid(bx, by)) continue;
                for (int m = 1; m <= kGapSpan - k && !filled; ++m) {
                    const int fx = x + m * d[0], fy = y + m * d[1];
                    if (!solid(fx, fy)) continue;
                    const size_t bi = at(bx, by, width), fi = at(fx, fy, width);
                    const float* b = colour + 4 * bi;
                    const float* f = colour + 4 * fi;
                    for (int c = 0; c < 3; ++c) o[c] = p[c] + w * (b[c] / b[3] + f[c] / f[3]);
                    o[3] = 1;
                    if (!(depth[i] < kDofEmpty)) outDepth[i] = std::max(depth[bi], depth[fi]);
                    filled = true;
                }
            }
            if (filled) break;
        }
    }
}

void dofGatherRow(const DofFrame& f, int level, int y) {
    OXLE_CHECK(level >= 0 && level < kDofLevels, "depth of field level out of range");
    const DofLevel& lv = f.levels[level];
    OXLE_CHECK(y >= 0 && y < lv.height && f.gathered[level] != nullptr, "gather row out of range");
    const int s = 1 << level;
    const float sf = static_cast<float>(s);
    const float area = sf * sf;
    const DofParams& p = f.params;
    for (int x = 0; x < lv.width; ++x) {
        const int cx = std::min(f.width - 1, x * s + s / 2), cy = std::min(f.height - 1, y * s + s / 2);
        const size_t ci = at(x, y, lv.width);
        const float dc = lv.depth[ci];
        const bool cellThere = dc < kDofEmpty;
        const float cocC = dofCircle(dc, p);
        const float rg = blurRadius(f, cx, cy, cocC);
        if (!inLevelRange(level, rg)) continue;

        const float rL = std::min(lv.radiusCap, rg / sf) + 0.5f;
        const int ir = static_cast<int>(std::ceil(rL));
        const float ownC = cellThere ? dofOwnShare(area, cocC) : 0;
        const float covC = std::clamp(lv.colour[4 * ci + 3], 0.0f, 1.0f);
        Rgba acc;
        float rec = 0, miss = 0;
        // Beyond the level's edges the picture goes on as its edge cells, so
        // a surface that fills the frame keeps its coverage to the last pixel.
        for (int dy = -ir; dy <= ir; ++dy) {
            const int ny = std::clamp(y + dy, 0, lv.height - 1);
            for (int dx = -ir; dx <= ir; ++dx) {
                const int nx = std::clamp(x + dx, 0, lv.width - 1);
                if (dx == 0 && dy == 0) continue;
                const float r = std::sqrt(static_cast<float>(dx * dx + dy * dy)) * sf;
                if (r > rL * sf) continue;
                const size_t ni = at(nx, ny, lv.width);
                const float dj = lv.depth[ni];
                if (!(dj < kDofEmpty)) continue;
                const float cocJ = dofCircle(dj, p);
                const float edge = std::clamp((cocJ + 0.5f * sf - r) / sf, 0.0f, 1.0f);
                float w = edge > 0 ? dofOwnShare(area, cocJ) * edge : 0;
                if (dj > dc + kDepthTie && cellThere) {
                    // A neighbour behind the cell shows only past the cell's own cover.
                    const float wo = w * (covC * std::clamp(cocC / std::max(cocJ, kMinDepth), 0.0f, 1.0f) + 1 - covC);
                    miss += w - wo;
                    w = wo;
                }
                if (w > 0) {
                    const float* c = lv.colour + 4 * ni;
                    for (int k = 0; k < 4; ++k) acc.v[k] += c[k] * w;
                    rec += w;
                }
                if (cellThere && (dj < dc - kDepthTie || cocJ < cocC)) {
                    const float edgeC = std::clamp((cocC + 0.5f * sf - r) / sf, 0.0f, 1.0f);
                    miss += std::max(0.0f, ownC * edgeC - w);
                }
            }
        }
        if (miss > 0 && !f.noFill) {
            Rgba fill = load(lv.colour + 4 * ci);
            if (rec > kMinReceived)
                for (int k = 0; k < 4; ++k) fill.v[k] = acc.v[k] / rec;
            for (int k = 0; k < 4; ++k) acc.v[k] += fill.v[k] * miss;
        }
        float* out = f.gathered[level] + 4 * ci;
        std::copy(acc.v, acc.v + 4, out);
        if (cx == f.debugX && cy == f.debugY)
            std::fprintf(stderr,
                         "[dof] L%d cell(%d,%d) dc=%.4f cocC=%.3f Rg=%.3f rL=%.2f rec=%.3f ownC=%.3f miss=%.3f "
                         "acc=(%.3f %.3f %.3f %.3f)\n",
                         level, x, y, static_cast<double>(dc), static_cast<double>(cocC), static_cast<double>(rg),
                         static_cast<double>(rL), static_cast<double>(rec), static_cast<double>(ownC),
                         static_cast<double>(miss), static_cast<double>(acc.v[0]), static_cast<double>(acc.v[1]),
                         static_cast<double>(acc.v[2]), static_cast<double>(acc.v[3]));
    }
}

void dofComposeRow(const DofFrame& f, float* out, int y) {
    OXLE_CHECK(y >= 0 && y < f.height, "compose row out of range");
    OXLE_CHECK(f.gathered[0] && f.gathered[1] && f.gathered[2], "compose without the levels' gathers");
    const DofLevel& full = f.levels[0];
    for (int x = 0; x < f.width; ++x) {
        const size_t i = at(x, y, f.width);
        const float dc = full.depth[i];
        const bool there = dc < kDofEmpty;
        const float cocC = dofCircle(dc, f.params);
        const float rg = blurRadius(f, x, y, cocC);
        const Rgba centre = load(full.colour + 4 * i);
        Rgba c = centre;
        if (!(rg < kSharpRadius && cocC < kSharpRadius)) {
            const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
            const Rgba spill0 = load(f.gathered[0] + 4 * i);
            const DofLevel& l1 = f.levels[1];
            const DofLevel& l2 = f.levels[2];
            const Rgba spill1 = readSurface(f.gathered[1], l1, f.params, fx / 2, fy / 2, cocC);
            const Rgba spill2 = readSurface(f.gathered[2], l2, f.params, fx / 4, fy / 4, cocC);
            const float f1 = smoothstep(std::clamp((rg - kBlend1Start) / kBlend1Width, 0.0f, 1.0f));
            const float f2 = smoothstep(std::clamp((rg - kBlend2Start) / kBlend2Width, 0.0f, 1.0f));
            const Rgba spill = mix(mix(spill0, spill1, f1), spill2, f2);
            const float own0 = dofOwnShare(1, cocC), own1 = dofOwnShare(4, cocC), own2 = dofOwnShare(16, cocC);
            const float own01 = own0 + (own1 - own0) * f1;
            const float own = there ? own01 + (own2 - own01) * f2 : 0;
            for (int k = 0; k < 4; ++k) c.v[k] = spill.v[k] + centre.v[k] * own;
            if (c.v[3] > 1) {
                const float a = c.v[3];
                for (float& v : c.v) v /= a;
            }
        }
        const float a = c.v[3];
        const vec3 linear = a > 0 ? vec3{c.v[0] / a, c.v[1] / a, c.v[2] / a} : vec3{};
        if (x == f.debugX && y == f.debugY)
            std::fprintf(stderr,
                         "[dof] compose dc=%.4f cocC=%.3f Rg=%.3f centre=(%.3f %.3f %.3f %.3f) "
                         "c=(%.3f %.3f %.3f %.3f) col=(%.3f %.3f %.3f)\n",
                         static_cast<double>(dc), static_cast<double>(cocC), static_cast<double>(rg),
                         static_cast<double>(centre.v[0]), static_cast<double>(centre.v[1]),
                         static_cast<double>(centre.v[2]), static_cast<double>(centre.v[3]),
                         static_cast<double>(c.v[0]), static_cast<double>(c.v[1]), static_cast<double>(c.v[2]),
                         static_cast<double>(c.v[3]), static_cast<double>(linear.x), static_cast<double>(linear.y),
                         static_cast<double>(linear.z));
        float* o = out + 4 * i;
        if (f.display != nullptr) {
            const vec3 shown = displayTransform(linear, *f.display);
            o[0] = shown.x * a;
            o[1] = shown.y * a;
            o[2] = shown.z * a;
            o[3] = a;
        } else {
            std::copy(c.v, c.v + 4, o);
        }
    }
}

void dofSmoothRow(const float* in, const float* depth, int width, int height, const DofParams& params, float* out,
                  int y) {
    OXLE_CHECK(y >= 0 && y < height, "smoothing row out of range");
    for (int x = 0; x < width; ++x) {
        const size_t i = at(x, y, width);
        float c = 0;
        if (depth[i] < kDofEmpty) {
            c = dofCircle(depth[i], params);
        } else {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = std::clamp(x + dx, 0, width - 1), ny = std::clamp(y + dy, 0, height - 1);
                    c = std::max(c, dofCircle(depth[at(nx, ny, width)], params));
                }
        }
        const float t = std::min(std::max(0.5f * c - 0.5f, 0.0f), 1.0f);
        const float* p = in + 4 * i;
        float* o = out + 4 * i;
        if (!(t > 0)) {
            std::copy(p, p + 4, o);
            continue;
        }
        float blur[4] = {0, 0, 0, 0};
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = std::clamp(x + dx, 0, width - 1), ny = std::clamp(y + dy, 0, height - 1);
                const float w = kSmoothWeights[std::abs(dx) + std::abs(dy)];
                const float* q = in + 4 * at(nx, ny, width);
                for (int k = 0; k < 4; ++k) blur[k] += q[k] * w;
            }
        for (int k = 0; k < 4; ++k) o[k] = p[k] + t * (blur[k] - p[k]);
    }
}

}  // namespace ox3d
