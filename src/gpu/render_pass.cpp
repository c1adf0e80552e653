// The rasteriser behind the device's quad draws. A draw runs in batches of
// instances: first the vertex function of every instance of a batch on the
// pool, then the batch's triangles band by band of rows on the pool, each band
// taking the instances in index order, so blending keeps the draw order.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/parallel.h"
#include "gpu/device.h"

namespace oxle::gpu {
namespace {

constexpr std::uint32_t kBatch = 16384;  // instances whose corners are held at once
constexpr std::int64_t kBandRows = 16;
// Per triangle: three corners (x, y, z in target pixels and depth), then its
// bounds (min x, min y, max x, max y); a min y of infinity marks a dropped one.
constexpr std::size_t kTriangleFloats = 13;
constexpr std::size_t kInstanceFloats = 2 * kTriangleFloats;

struct Corner {
    double x, y, z;
};

// An edge a -> b of a triangle wound so that its inside is where every edge
// value is positive. A pixel centre on the edge belongs to the triangle when
// the edge is owned: its top and left edges (the top-left rule). Exactly one
// of two triangles that share an edge, running it in opposite directions,
// owns it.
bool ownsEdge(const Corner& a, const Corner& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    return dy < 0 || (dy == 0 && dx > 0);
}

double edgeValue(const Corner& a, const Corner& b, double px, double py) {
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

void blendInto(const RenderPipelineDescriptor& p, std::byte* texel, Float4 src) {
    if (p.blend == BlendMode::PremultipliedOver) {
        const Float4 dst = decodeTexel(p.colorFormat, texel);
        src = src + dst * (1 - src.w);
    }
    encodeTexel(p.colorFormat, src, texel);
}

void rasterTriangle(const RenderPipelineDescriptor& p, const DrawGroups& groups, const float* t, std::uint32_t instance,
                    const Texture& color, const Texture& depth, std::int64_t y0, std::int64_t y1) {
    Corner v0{t[0], t[1], t[2]}, v1{t[3], t[4], t[5]}, v2{t[6], t[7], t[8]};
    double area = edgeValue(v0, v1, v2.x, v2.y);
    if (area == 0 || !std::isfinite(area)) return;
    if (area < 0) {
        std::swap(v1, v2);
        area = -area;
    }
    const auto w = static_cast<std::int64_t>(color.width());
    const std::int64_t xa = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(t[9] - 0.5)));
    const std::int64_t xb = std::min<std::int64_t>(w, static_cast<std::int64_t>(std::ceil(t[11] + 0.5)));
    const std::int64_t ya = std::max<std::int64_t>(y0, static_cast<std::int64_t>(std::floor(t[10] - 0.5)));
    const std::int64_t yb = std::min<std::int64_t>(y1, static_cast<std::int64_t>(std::ceil(t[12] + 0.5)));
    const bool own0 = ownsEdge(v1, v2), own1 = ownsEdge(v2, v0), own2 = ownsEdge(v0, v1);
    const auto bpp = static_cast<std::size_t>(bytesPerTexel(p.colorFormat));
    const bool depthTest = depth && p.depthCompare == CompareFunction::Less;
    const bool depthWrite = depth && p.depthWrite;
    const Corner* edges[3][2] = {{&v1, &v2}, {&v2, &v0}, {&v0, &v1}};
    for (std::int64_t y = ya; y < yb; ++y) {
        const double py = static_cast<double>(y) + 0.5;
        // The row's span from each edge's crossing, a pixel wider on each
        // side; the exact test below decides the pixels at its ends.
        double lo = static_cast<double>(xa), hi = static_cast<double>(xb);
        for (const auto& [a, b] : edges) {
            const double d = a->y - b->y, c = (b->x - a->x) * (py - a->y) + (b->y - a->y) * a->x;
            if (d > 0) lo = std::max(lo, std::floor(-c / d - 0.5));
            if (d < 0) hi = std::min(hi, std::ceil(-c / d - 0.5) + 1);
            if (d == 0 && c < 0) hi = lo;
        }
        if (!(lo < hi)) continue;
        std::byte* colorRow = color.data() + static_cast<std::size_t>(y) * color.rowPitch();
        float* depthRow = depth ? depth.row<float>(static_cast<std::uint32_t>(y)) : nullptr;
        for (auto x = static_cast<std::int64_t>(lo); x < static_cast<std::int64_t>(hi); ++x) {
            const double px = static_cast<double>(x) + 0.5;
            const double e0 = edgeValue(v1, v2, px, py), e1 = edgeValue(v2, v0, px, py), e2 = edgeValue(v0, v1, px, py);
            if (e0 < 0 || e1 < 0 || e2 < 0) continue;
            if ((e0 == 0 && !own0) || (e1 == 0 && !own1) || (e2 == 0 && !own2)) continue;
            const FragmentInput in{static_cast<float>(px), static_cast<float>(py),
                                   static_cast<float>((e0 * v0.z + e1 * v1.z + e2 * v2.z) / area), instance};
            FragmentOutput out;
            out.depth = in.z;
            if (!p.fragment(groups, in, out)) continue;
            if (depthTest && !(out.depth < depthRow[x])) continue;
            if (depthWrite) depthRow[x] = out.depth;
            blendInto(p, colorRow + static_cast<std::size_t>(x) * bpp, out.color);
        }
    }
}

// The corners of instance `instance` as two triangles in target pixels.
void transform(const RenderPipelineDescriptor& p, const DrawGroups& groups, std::uint32_t instance, double width,
               double height, float* out) {
    for (std::uint32_t tri = 0; tri < 2; ++tri) {
        float* t = out + tri * kTriangleFloats;
        float minX = std::numeric_limits<float>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
        bool dropped = false;
        for (std::uint32_t k = 0; k < 3; ++k) {
            const Float4 c = p.vertex(groups, tri * 3 + k, instance);
            if (!(c.w > 0)) {
                dropped = true;
                break;
            }
            const auto x = static_cast<float>((c.x / c.w + 1) * 0.5 * width);
            const auto y = static_cast<float>((1 - c.y / c.w) * 0.5 * height);
            t[3 * k] = x;
            t[3 * k + 1] = y;
            t[3 * k + 2] = c.z / c.w;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
        const bool outside = maxX < 0 || maxY < 0 || minX > width || minY > height;
        const bool usable = !dropped && !outside && std::isfinite(minX + minY + maxX + maxY);
        t[9] = minX;
        t[10] = usable ? minY : std::numeric_limits<float>::infinity();
        t[11] = maxX;
        t[12] = maxY;
    }
}

}  // namespace

void drawQuads(const RenderPipeline& pipeline, const DrawGroups& groups, std::uint32_t instances, const Texture& color,
               const Texture& depth, std::vector<float>& scratch) {
    if (!pipeline || !color || instances == 0) return;
    const RenderPipelineDescriptor& p = pipeline.descriptor();
    const double width = color.width(), height = color.height();
    const std::int64_t bands = (static_cast<std::int64_t>(color.height()) + kBandRows - 1) / kBandRows;
    if (scratch.size() < kBatch * kInstanceFloats) scratch.resize(kBatch * kInstanceFloats);
    float* corners = scratch.data();
    for (std::uint32_t first = 0, count = 0; first < instances; first += count) {
        count = std::min(kBatch, instances - first);
        base::parallelFor({0, count}, 256, [&](base::IndexRange r) {
            for (std::int64_t i = r.begin; i < r.end; ++i) {
                transform(p, groups, first + static_cast<std::uint32_t>(i), width, height,
                          corners + static_cast<std::size_t>(i) * kInstanceFloats);
            }
        });
        base::parallelFor({0, bands}, 1, [&](base::IndexRange r) {
            for (std::int64_t band = r.begin; band < r.end; ++band) {
                const std::int64_t y0 = band * kBandRows;
                const std::int64_t y1 = std::min<std::int64_t>(y0 + kBandRows, static_cast<std::int64_t>(height));
                const auto top = static_cast<float>(y0) - 1, bottom = static_cast<float>(y1) + 1;
                for (std::uint32_t i = 0; i < count; ++i) {
                    for (std::size_t tri = 0; tri < 2; ++tri) {
                        const float* t = corners + i * kInstanceFloats + tri * kTriangleFloats;
                        if (t[10] > bottom || t[12] < top) continue;  // also skips dropped triangles
                        rasterTriangle(p, groups, t, first + i, color, depth, y0, y1);
                    }
                }
            }
        });
    }
}

}  // namespace oxle::gpu
