// The bloom of the GPU rasterizer: per bloom group, the emission of that
// group down a pyramid of half-size levels and back up with the plan of
// ox3d::bloomLevels (shared with the CPU bloom), screened group after group
// in two accumulation buffers, then screened over the picture.
#include <algorithm>
#include <cmath>
#include <string>

#include "gpu/kernel.h"
#include "ox3d/bloom.h"
#include "render/raster/raster_frame_kernels.h"
#include "render/raster/raster_kernels.h"
#include "render/raster/raster_wgpu.h"

namespace oxle::render {

namespace {

// One flag set serves the pyramid levels, the two accumulation buffers and the output, since a
// buffer written by one dispatch is read as storage by a later one.
constexpr std::uint64_t kWorkUsage =
    gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc | gpu::BufferUsage::CopyDst;

// The bloom kernel's record: mode 0 the emission of one group a level down,
// 1 a level down, 2 a level up added to extra, 3 a group's glow screened
// over extra, 4 the glow screened over the picture in extra.
struct BU {
    // sw x sh is the size of source and dw x dh that of out. Modes 2 to 4 index extra with dw, so
    // a buffer bound there must have the size of the destination.
    std::int32_t mode = 0, sw = 0, sh = 0, dw = 0, dh = 0;
    std::uint32_t linear = 0;
    std::int32_t toneMap = 0, encoding = 0;
    // group is the plain index, while the emission's w holds that index plus one. The zero fields
    // only pad the record.
    float exposure = 1, group = 0, more = 0, zero0 = 0, weight = 1, norm = 1, zero1 = 0, zero2 = 0;
};
// The struct is copied byte for byte into a uniform buffer: 16 fields of 4 bytes. A new field must
// take the place of padding or change the size on both sides.
static_assert(sizeof(BU) == 64);

// Widened before the product, so large pictures don't overflow 32 bits. Coordinates must already
// be clamped: (-1, 1) would land on the last pixel of row 0.
std::size_t at(std::int32_t x, std::int32_t y, std::int32_t w) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
}
// An index past the end reads as zero, which in the emission also means no group.
vec4 texel(std::span<const vec4> s, std::int32_t x, std::int32_t y, std::int32_t w) {
    const std::size_t i = at(x, y, w);
    return i < s.size() ? s[i] : vec4{};
}

// The source (w x h) read bilinearly at (u, v), clamped to its edge.
vec3 bilinear(std::span<const vec4> s, std::int32_t w, std::int32_t h, float u, float v) {
    // Clamping first makes the casts below equal to a floor. With w = 4, u = -0.25 reads column 0
    // alone, and u = 3.5 becomes 3, where x1 is held at 3 as well.
    u = std::clamp(u, 0.0f, static_cast<float>(w - 1));
    v = std::clamp(v, 0.0f, static_cast<float>(h - 1));
    const auto x0 = static_cast<std::int32_t>(u), y0 = static_cast<std::int32_t>(v);
    const std::int32_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const float ax = u - static_cast<float>(x0), ay = v - static_cast<float>(y0);
    const auto rgb = [&](std::int32_t x, std::int32_t y) {
        const vec4 c = texel(s, x, y, w);
        return vec3{c.x, c.y, c.z};
    };
    const vec3 top = rgb(x0, y0) * (1 - ax) + rgb(x1, y0) * ax;
    const vec3 bottom = rgb(x0, y1) * (1 - ax) + rgb(x1, y1) * ax;
    return top * (1 - ay) + bottom * ay;
}

// The 3 x 3 tent of bilinear reads of a level at the destination pixel (x, y)
// of a picture twice its size.
vec3 upRead(std::span<const vec4> s, std::int32_t w, std::int32_t h, std::int32_t x, std::int32_t y) {
    constexpr float kTent[3] = {0.25f, 0.5f, 0.25f};
    // Maps pixel centres to the half-size level: x = 0, 1, 2 give u = -0.25, 0.25, 0.75. The tent
    // around it has weights that sum to 1, so a flat level keeps its value.
    const float u = (static_cast<float>(x) + 0.5f) * 0.5f - 0.5f, v = (static_cast<float>(y) + 0.5f) * 0.5f - 0.5f;
    vec3 sum{};
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            sum = sum + bilinear(s, w, h, u + static_cast<float>(i - 1), v + static_cast<float>(j - 1)) *
                            (kTent[i] * kTent[j]);
        }
    }
    return sum;
}

void bloomKernel(const gpu::Workgroup& wg) {
    const BU& r = *wg.buffer<const BU>(slotOf(kBloomB, 60));
    const auto source = slotSpan<const vec4>(wg, slotOf(kBloomB, 61));
    const auto extra = slotSpan<const vec4>(wg, slotOf(kBloomB, 62));
    const auto out = slotSpan<vec4>(wg, slotOf(kBloomB, 63));
    // The taps cover columns 2x - 1 to 2x + 2. For x = 3 these are 5 to 8, with three quarters of
    // the weight on 6 and 7, the two columns the pixel replaces.
    constexpr float kDown[4] = {0.125f, 0.375f, 0.375f, 0.125f};
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
        const auto x = static_cast<std::int32_t>(inv.global.x), y = static_cast<std::int32_t>(inv.global.y);
        // Dispatches are rounded up to whole workgroups, so invocations past the destination must
        // stop here. An empty source must stop too, since the clamps below would get an upper
        // bound of -1.
        if (x >= r.dw || y >= r.dh || r.sw <= 0 || r.sh <= 0) return;
        const std::size_t p = at(x, y, r.dw);
        if (p >= out.size()) return;
        vec4 result{};
        if (r.mode <= 1) {
            vec3 sum{};
            for (std::int32_t j = 0; j < 4; ++j) {
                for (std::int32_t i = 0; i < 4; ++i) {
                    const vec4 s = texel(source, std::clamp(2 * x - 1 + i, 0, r.sw - 1),
                                         std::clamp(2 * y - 1 + j, 0, r.sh - 1), r.sw);
                    vec3 c{s.x, s.y, s.z};
                    if (r.mode == 0) {
                        // For group 2 only texels with w strictly between 2.5 and 3.5 pass.
                        // Skipped texels still count as black because the sum isn't divided by the
                        // accepted weight, so a small emitter fades with its coverage.
                        if (std::fabs(s.w - (r.group + 1)) >= 0.5f) continue;
                        // Tone mapping comes before the average, texel by texel, so the glow
                        // spreads display values. It belongs to mode 0 alone; repeating it on
                        // lower levels would map the same light twice.
                        if (r.linear) c = encodeC(toneMap(c * r.exposure, r.toneMap), r.encoding);
                    }
                    sum = sum + c * (kDown[i] * kDown[j]);
                }
            }
            result = {sum.x, sum.y, sum.z, 0};
        } else if (r.mode == 2) {
            const vec4 e = texel(extra, x, y, r.dw);
            const vec3 u = upRead(source, r.sw, r.sh, x, y);
            result = {e.x + r.weight * u.x, e.y + r.weight * u.y, e.z + r.weight * u.z, 0};
        } else if (r.mode == 3) {
            // Dividing by norm turns the sum of the levels back into an average, which the group's
            // gain then scales.
            const vec3 u = upRead(source, r.sw, r.sh, x, y) * (r.weight / r.norm);
            // Held at 1 because screening needs values up to 1: with e = 0.5, a glow of 1.5 would
            // give 1.25 instead of 1.
            vec3 g{std::min(1.0f, u.x), std::min(1.0f, u.y), std::min(1.0f, u.z)};
            // With more at 0, extra isn't read, so what an earlier use left in that buffer doesn't
            // enter the result.
            if (r.more > 0.5f) {
                const vec4 e = texel(extra, x, y, r.dw);
                // Screening brightens without passing 1: 0.5 over 0.5 gives 0.75.
                g = {1 - (1 - e.x) * (1 - g.x), 1 - (1 - e.y) * (1 - g.y), 1 - (1 - e.z) * (1 - g.z)};
            }
            result = {g.x, g.y, g.z, 0};
        } else {
            // Here source is as large as the picture, so it is read pixel for pixel, without
            // upRead.
            const vec4 o = texel(extra, x, y, r.dw), b = texel(source, x, y, r.sw);
            result = {1 - (1 - o.x) * (1 - b.x), 1 - (1 - o.y) * (1 - b.y), 1 - (1 - o.z) * (1 - b.z),
                      std::clamp(o.w + (1 - o.w) * std::max({b.x, b.y, b.z}), 0.0f, 1.0f)};
        }
        out[p] = result;
    });
}

}  // namespace

void registerRasterBloomKernel() {
    // The static initialiser runs once per process, also with several threads calling, and a
    // kernel already registered under the label is left in place.
    static const bool registered = [] {
        const std::string label(kRasterKernels[static_cast<std::size_t>(RasterKernel::Bloom)].label);
        if (!gpu::findKernel(label)) gpu::registerKernel({label, kRasterWorkgroup, bloomKernel});
        return true;
    }();
    (void)registered;
}

// radii holds one entry per group, and a group without an entry in gains uses 1. An empty buffer
// means failure, with no dispatch submitted. The result is the member bloomOut_, which the next
// call writes again.
gpu::Buffer RasterWgpu::bloom(const gpu::Buffer& picture, const gpu::Buffer& emission, std::span<const float> radii,
                              std::span<const float> gains, int width, int height, const BloomParams& params) {
    const Kernel& k = kernel(RasterKernel::Bloom);
    if (!k.pipeline || width <= 1 || height <= 1 || radii.empty() || !emission || !picture) return {};
    const std::uint64_t bytes = 16 * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (bytes > maxStorageBinding || !ensure(bloomOut_, bloomOutCapacity_, bytes, kWorkUsage) ||
        !ensure(bloomAccum_[0], bloomAccumCapacity_[0], bytes, kWorkUsage) ||
        !ensure(bloomAccum_[1], bloomAccumCapacity_[1], bytes, kWorkUsage)) {
        return {};
    }

    struct Dispatch {
        gpu::BindGroup group;
        std::int32_t w, h;
    };
    // Dispatches are gathered before anything is encoded, so a failure at a late group leaves no
    // half-finished pass.
    std::vector<Dispatch> dispatches;
    BU base;
    base.linear = params.linear ? 1u : 0u;
    base.toneMap = params.toneMap;
    base.encoding = params.encoding;
    base.exposure = params.exposure;
    const auto add = [&](BU r, const gpu::Buffer& source, std::int32_t sw, std::int32_t sh, const gpu::Buffer& extra,
                         const gpu::Buffer& destination, std::int32_t dw, std::int32_t dh) {
        r.sw = sw;
        r.sh = sh;
        r.dw = dw;
        r.dh = dh;
        // A record of its own per dispatch is needed: queue writes take effect before the later
        // submit, so with one shared record the dispatches would all see the last values.
        const gpu::Buffer record =
            newBuffer("ox3d bloom record", sizeof r, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst);
        if (!record) return false;
        context_.queue().writeBuffer(record, 0, &r, sizeof r);
        // The layout wants a buffer at 62 in every mode, so modes that don't read extra are given
        // their source again. The destination must differ from both inputs, as a dispatch may not
        // read and write one buffer.
        const std::pair<int, gpu::Buffer> buffers[] = {{60, record}, {61, source}, {62, extra}, {63, destination}};
        std::optional<gpu::BindGroup> g = bind(k, buffers);
        if (!g) return false;
        dispatches.push_back({*g, dw, dh});
        return true;
    };

    const std::int32_t w = width, h = height;
    std::size_t before = 0;  // the accumulation buffer of the groups so far
    for (std::size_t i = 0; i < radii.size(); ++i) {
        const ox3d::BloomLevels plan = ox3d::bloomLevels(width, height, radii[i]);
        const std::size_t n = std::min(plan.widths.size(), plan.heights.size());
        if (n == 0) continue;
        // The four vectors share the index j and grow together. They keep their size afterwards,
        // so groups and later calls reuse the levels.
        if (bloomDown_.size() < n) {
            bloomDown_.resize(n);
            bloomUp_.resize(n);
            bloomDownCapacity_.resize(n);
            bloomUpCapacity_.resize(n);
        }
        for (std::size_t j = 0; j < n; ++j) {
            const std::uint64_t level = 16 * static_cast<std::uint64_t>(plan.widths[j]) *
                                        static_cast<std::uint64_t>(plan.heights[j]);
            if (!ensure(bloomDown_[j], bloomDownCapacity_[j], level, kWorkUsage) ||
                !ensure(bloomUp_[j], bloomUpCapacity_[j], level, kWorkUsage)) {
                return {};
            }
        }
        const auto lw = [&](std::size_t j) { return plan.widths[j]; };
        const auto lh = [&](std::size_t j) { return plan.heights[j]; };
        BU r = base;
        r.group = static_cast<float>(i);
        r.mode = 0;
        bool ok = add(r, emission, w, h, emission, bloomDown_[0], lw(0), lh(0));
        r.mode = 1;
        for (std::size_t j = 0; ok && j + 1 < n; ++j)
            ok = add(r, bloomDown_[j], lw(j), lh(j), bloomDown_[j], bloomDown_[j + 1], lw(j + 1), lh(j + 1));
        if (ok && n >= 2) {
            r.mode = 2;
            // Only the smallest level enters with lastWeight. It has no up buffer, so this first
            // step up reads its down buffer, and the steps below go back to weight 1.
            r.weight = plan.lastWeight;
            ok = add(r, bloomDown_[n - 1], lw(n - 1), lh(n - 1), bloomDown_[n - 2], bloomUp_[n - 2], lw(n - 2),
                     lh(n - 2));
            r.weight = 1;
            // The decrement sits in the condition, so the unsigned j doesn't wrap inside the loop.
            // With n = 4 the step above wrote up[2]; this loop writes up[1] from up[2], then up[0]
            // from up[1].
            for (std::size_t j = n - 2; ok && j-- > 0;)
                ok = add(r, bloomUp_[j + 1], lw(j + 1), lh(j + 1), bloomDown_[j], bloomUp_[j], lw(j), lh(j));
        }
        r.mode = 3;
        r.weight = i < gains.size() ? gains[i] : 1.0f;
        r.norm = plan.totalWeight;
        r.more = i > 0 ? 1.0f : 0.0f;
        // A plan of a single level has no way up, so the reduced emission itself is the glow.
        const gpu::Buffer& glow = n >= 2 ? bloomUp_[0] : bloomDown_[0];
        // Reads the groups so far and writes into the other buffer; the flip below then makes that
        // one current. Folding the glow in now lets the next group overwrite the pyramid.
        ok = ok && add(r, glow, lw(0), lh(0), bloomAccum_[before], bloomAccum_[1 - before], w, h);
        if (!ok) return {};
        before = 1 - before;
    }
    BU last = base;
    last.mode = 4;
    if (!add(last, bloomAccum_[before], w, h, picture, bloomOut_, w, h)) return {};

    gpu::CommandEncoder encoder = context_.device().createCommandEncoder();
    // One pass is enough: WebGPU makes the writes of a dispatch visible to the later ones, so the
    // order of the list is what keeps the steps correct.
    gpu::ComputePass pass = encoder.beginComputePass();
    pass.setPipeline(k.pipeline);
    for (const Dispatch& d : dispatches) {
        pass.setBindGroup(0, d.group);
        // Rounded up to groups of 16: a width of 33 takes 3 groups, and the kernel drops the 15
        // columns beyond.
        pass.dispatchWorkgroups(static_cast<std::uint32_t>((d.w + 15) / 16), static_cast<std::uint32_t>((d.h + 15) / 16),
                                1);
    }
    pass.end();
    context_.queue().submit(encoder.finish());
    return bloomOut_;
}

}  // namespace oxle::render
