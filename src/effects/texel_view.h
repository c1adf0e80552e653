// A view of a work texture's texels (RGBA32Float) taken once per workgroup,
// so that kernels read and write texels without a call per texel, with the
// edge rules and the hand-made bilinear read of the shared prelude.
//
// Thread rule: a view refers to the texture's memory and is used by one
// workgroup run at a time; it owns nothing.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/check.h"
#include "effects/prelude.h"
#include "gpu/device.h"
#include "gpu/kernel.h"

namespace oxle::effects {

struct TexelView {
    explicit TexelView(const gpu::Texture& t) : base(t.data()), pitch(t.rowPitch()), w(t.width()), h(t.height()) {}

    std::byte* base;
    std::size_t pitch;
    std::int64_t w, h;

    // Row y, which must lie inside the texture; a kernel indexes the row
    // with x below w.
    gpu::Float4* row(std::int64_t y) const {
        OXLE_CHECK(y >= 0 && y < h, "texel row out of range");
        return texels(y);
    }
    // x and y inside the texture.
    gpu::Float4& at(std::int64_t x, std::int64_t y) const {
        OXLE_CHECK(x >= 0 && x < w && y >= 0 && y < h, "texel out of range");
        return texels(y)[x];
    }
    // The reads below clamp, mirror or test their coordinates first, so they
    // skip the per-texel check.
    gpu::Float4 clamped(std::int64_t x, std::int64_t y) const {
        return texels(std::clamp<std::int64_t>(y, 0, h - 1))[std::clamp<std::int64_t>(x, 0, w - 1)];
    }
    // 0 outside, as a shader's textureLoad.
    gpu::Float4 load(std::int64_t x, std::int64_t y) const {
        return x < 0 || y < 0 || x >= w || y >= h ? gpu::Float4{} : texels(y)[x];
    }
    gpu::Float4 loadEdge(std::int64_t x, std::int64_t y, std::int32_t edge) const {
        if (edge == EDGE_REPEAT) return clamped(x, y);
        if (edge == EDGE_MIRROR) return texels(mirrorIndex(y, h))[mirrorIndex(x, w)];
        return load(x, y);
    }
    // Bilinear read at texel coordinates (texel centres at +0.5).
    gpu::Float4 sampleEdge(float u, float v, std::int32_t edge) const {
        const float fx = u - 0.5f, fy = v - 0.5f;
        const float bx = std::floor(fx), by = std::floor(fy);
        const float ax = fx - bx, ay = fy - by;
        const auto x = static_cast<std::int64_t>(bx), y = static_cast<std::int64_t>(by);
        const gpu::Float4 a = loadEdge(x, y, edge), b = loadEdge(x + 1, y, edge);
        const gpu::Float4 c = loadEdge(x, y + 1, edge), d = loadEdge(x + 1, y + 1, edge);
        const gpu::Float4 top = a + (b - a) * ax, bottom = c + (d - c) * ax;
        return top + (bottom - top) * ay;
    }

    // Row y without the check, for callers that bounded y themselves.
    gpu::Float4* texels(std::int64_t y) const {
        return reinterpret_cast<gpu::Float4*>(base + static_cast<std::size_t>(y) * pitch);
    }
};

// The alpha of texel (x, y) of t, 0 outside it.
inline float alphaAt(const TexelView& t, std::int64_t x, std::int64_t y) {
    return x < 0 || y < 0 || x >= t.w || y >= t.h ? 0.0f : t.texels(y)[x].w;
}

// Runs texelAt(x, y) for every invocation of a 16 x 16 style workgroup
// inside `out` and stores the result there.
template <class F>
void storeEachTexel(const gpu::Workgroup& wg, const TexelView& out, F&& texelAt) {
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
        const std::int64_t x = inv.global.x, y = inv.global.y;
        if (x < out.w && y < out.h) out.texels(y)[x] = texelAt(x, y);  // tested just before
    });
}

// Runs row(y, x0, x1) for every texel row that the workgroups [first, last)
// of a dispatch of 2D workgroups cover inside `out`, the workgroups of one
// workgroup row taken together as one run of whole rows: a kernel that
// streams along rows this way reads and writes memory in long runs rather
// than a workgroup's width at a time.
template <class F>
void forEachRowRun(const gpu::Workgroup& base, std::int64_t first, std::int64_t last, const TexelView& out, F&& row) {
    const std::int64_t perRow = base.count.x, perSlice = perRow * std::int64_t{base.count.y};
    const std::int64_t sx = base.size.x, sy = base.size.y;
    for (std::int64_t i = first; i < last;) {
        const std::int64_t inSlice = i % perSlice, gy = inSlice / perRow, gx = inSlice % perRow;
        const std::int64_t end = std::min(last, i - gx + perRow);
        const std::int64_t x0 = gx * sx, x1 = std::min(out.w, (gx + end - i) * sx);
        const std::int64_t y1 = std::min(out.h, (gy + 1) * sy);
        if (x0 < x1)
            for (std::int64_t y = gy * sy; y < y1; ++y) row(y, x0, x1);
        i = end;
    }
}

// The linear index of a workgroup in its dispatch (x fastest, then y, then
// z), as a range of workgroups counts them.
inline std::int64_t linearIndex(const gpu::Workgroup& wg) {
    return wg.id.x + std::int64_t{wg.count.x} * (wg.id.y + std::int64_t{wg.count.y} * wg.id.z);
}

// Runs the workgroups [first, last) of a dispatch one by one.
template <class F>
void forEachWorkgroup(const gpu::Workgroup& base, std::int64_t first, std::int64_t last, F&& run) {
    gpu::Workgroup wg = base;
    for (std::int64_t i = first; i < last; ++i) {
        wg.id = gpu::workgroupId(base.count, i);
        run(static_cast<const gpu::Workgroup&>(wg));
    }
}

}  // namespace oxle::effects
