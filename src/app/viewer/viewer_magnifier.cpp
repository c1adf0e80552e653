/*
 * Draws an enlarged picture into a rectangle of device pixels, along two paths that share their
 * arithmetic. Both vet the target with drawable, pack it with paramsOf, turn pixel centres into
 * picture positions with pictureX and pictureY, and warp those with magnifiedAxis before a clamped
 * linear fetch and blend. magnifyReference goes pixel by pixel in its caller, while
 * Magnifier::draw hands the work to runMagnifier in tiles of 16 x 16. A Magnifier keeps its
 * borrowed picture and output texture between draws, so repeated draws can reuse both.
 */
#include "app/viewer/viewer_magnifier.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "gpu/kernel.h"
#include "gpu/textures.h"

namespace oxle::app {
namespace {

constexpr const char* kKernelLabel = "viewer magnifier";
constexpr std::uint32_t kWorkgroupSize = 16;
// What the kernel binds, as its shader declares it; the text stands for the
// shader's source.
constexpr const char* kKernelSource =
    "0 P: uniform MagnifierParams, 1 picture: texture_2d<f32>, 2 out: texture_storage_2d<bgra8unorm, write>";

// The kernel's parameter block: the target's numbers and the picture's size.
struct MagnifierParams {
    double left = 0, top = 0, scaleX = 1, scaleY = 1, magnify = 1;
    std::int32_t x = 0, y = 0, width = 0, height = 0, pictureWidth = 0, pictureHeight = 0;
};

// Where one axis of a screen position reads the picture: the two texels of
// the linear fetch (clamped to the picture) and the weight of the second;
// `inside` is false for a position off the picture.
struct AxisSample {
    std::int32_t i0 = 0, i1 = 0;
    double t = 0;
    bool inside = false;
};

// Subtracting the clamped offset leaves 0 across the flat middle, so the cell's centre comes back,
// and only the rest is stretched by magnify. At magnify 8 the reach is 0.4375: 3.3 gives 3.5,
// while 3.97 lies 0.0325 past the reach and gives 3.5 + 0.26 = 3.76. From magnify 1 up, the
// stretch ends at cell + 1 for d = 0.5 and so meets the next cell without a jump; at 1 itself v
// comes back unchanged.
double magnifiedAxis(double v, double magnify) {
    const double reach = 0.5 - 0.5 / std::max(magnify, 1.0);
    const double cell = std::floor(v);
    const double d = v - cell - 0.5;
    return cell + (d - std::clamp(d, -reach, reach)) * magnify + 0.5;
}

// The linear fetch along an axis of n texels at picture position p (texel
// centres at half integers), its edges clamped.
AxisSample fetchAxis(double p, double magnify, std::int32_t n) {
    AxisSample s;
    const double f = magnifiedAxis(p, magnify) - 0.5;
    const double first = std::floor(f);
    // In the flat middle f is a whole number and the weight is exactly 0, which the shortcuts in
    // blend and runMagnifier test for. At the picture's edge both indices can clamp to one texel:
    // p = 0.02 at magnify 8 gives f = -0.34 and first = -1, so i0 and i1 are both 0 and the weight
    // of 0.66 changes nothing.
    s.t = f - first;
    const auto clamped = [n](double i) { return static_cast<std::int32_t>(std::clamp(i, 0.0, double(n - 1))); };
    s.i0 = clamped(first);
    s.i1 = clamped(first + 1);
    // Tested on the position before the warp, and half open: p = n is already outside.
    s.inside = p >= 0 && p < n;
    return s;
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// The linear blend of four premultiplied 0xAARRGGBB texels, channel by
// channel, rounded: the first texel itself when neither weight moves off it
// (the inside of every enlarged pixel).
std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, double tx, double ty) {
    if (tx == 0 && ty == 0) return a;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const auto channel = [shift](std::uint32_t v) { return double((v >> shift) & 0xff); };
        const double top = lerp(channel(a), channel(b), tx);
        const double bottom = lerp(channel(c), channel(d), tx);
        // Channels of 0 and 255 at a weight of 0.26 give 66.3, stored as 66. The clamp keeps the
        // value within its own eight bits.
        const auto v = static_cast<std::uint32_t>(std::lround(std::clamp(lerp(top, bottom, ty), 0.0, 255.0)));
        out |= v << shift;
    }
    return out;
}

std::uint32_t texelAt(const std::uint8_t* rows, std::size_t stride, std::int32_t x, std::int32_t y) {
    std::uint32_t v;
    std::memcpy(&v, rows + std::size_t(y) * stride + std::size_t(x) * 4, 4);
    return v;
}

// The screen position of a target pixel's centre in picture space.
double pictureX(const MagnifierParams& P, std::int32_t x) { return (x + 0.5 - P.left) / P.scaleX; }
double pictureY(const MagnifierParams& P, std::int32_t y) { return (y + 0.5 - P.top) / P.scaleY; }

// One workgroup fills 16 x 16 target pixels: its columns' and rows' fetches
// first, into workgroup memory, then every pixel from them.
void runMagnifier(const gpu::Workgroup& wg) {
    const MagnifierParams& P = *wg.buffer<const MagnifierParams>(0);
    const gpu::Texture& picture = wg.texture(1);
    const gpu::Texture& out = wg.texture(2);
    const auto* rows = reinterpret_cast<const std::uint8_t*>(picture.data());
    const std::size_t stride = picture.rowPitch();
    const std::uint32_t x0 = wg.id.x * wg.size.x, y0 = wg.id.y * wg.size.y;
    // The two axes are independent, so sixteen column and sixteen row fetches serve all 256
    // pixels. The arrays are indexed up to wg.size, which therefore must not exceed
    // kWorkgroupSize.
    std::array<AxisSample, kWorkgroupSize> columns{}, lines{};
    for (std::uint32_t i = 0; i < kWorkgroupSize; ++i) {
        columns[i] = fetchAxis(pictureX(P, P.x + std::int32_t(x0 + i)), P.magnify, P.pictureWidth);
        lines[i] = fetchAxis(pictureY(P, P.y + std::int32_t(y0 + i)), P.magnify, P.pictureHeight);
    }
    // workgroupBarrier()
    const std::uint32_t columnEnd = std::min(wg.size.x, std::uint32_t(P.width) - std::min(x0, std::uint32_t(P.width)));
    // Groups at the right and bottom edges hang over the target: at a width of 40 the group with
    // x0 = 32 gets a columnEnd of 8, and the rows stop at P.height. Writing past either would
    // leave the output's pixels.
    for (std::uint32_t j = 0; j < wg.size.y && y0 + j < std::uint32_t(P.height); ++j) {
        const AxisSample& v = lines[j];
        std::uint32_t* row = out.row<std::uint32_t>(y0 + j) + x0;
        if (!v.inside) {
            std::fill_n(row, columnEnd, 0u);
            continue;
        }
        const auto* top = reinterpret_cast<const std::uint32_t*>(rows + std::size_t(v.i0) * stride);
        const auto* bottom = reinterpret_cast<const std::uint32_t*>(rows + std::size_t(v.i1) * stride);
        for (std::uint32_t i = 0; i < columnEnd; ++i) {
            const AxisSample& u = columns[i];
            if (!u.inside) row[i] = 0;
            // Inside a picture pixel (most of the view) one texel; in a band
            // across the rows two: blend gives these for weights of 0.
            else if (v.t == 0 && u.t == 0) row[i] = top[u.i0];
            else if (v.t == 0) row[i] = blend(top[u.i0], top[u.i1], 0, 0, u.t, 0);
            else row[i] = blend(top[u.i0], top[u.i1], bottom[u.i0], bottom[u.i1], u.t, v.t);
        }
    }
}

MagnifierParams paramsOf(const ui::Image& picture, const MagnifierTarget& t) {
    MagnifierParams P;
    P.left = t.left;
    P.top = t.top;
    P.scaleX = t.scaleX;
    P.scaleY = t.scaleY;
    P.magnify = t.magnify;
    P.x = t.x;
    P.y = t.y;
    P.width = t.width;
    P.height = t.height;
    P.pictureWidth = picture.width();
    P.pictureHeight = picture.height();
    return P;
}

// The scales must be above 0 because pictureX and pictureY divide by them; a NaN fails that
// comparison too. The finite checks keep infinities and NaN out of the floor and integer
// conversions that follow.
bool drawable(const ui::Image& picture, const MagnifierTarget& t) {
    return picture && t.width > 0 && t.height > 0 && t.scaleX > 0 && t.scaleY > 0 && std::isfinite(t.scaleX) &&
           std::isfinite(t.scaleY) && std::isfinite(t.left) && std::isfinite(t.top) && std::isfinite(t.magnify);
}

}  // namespace

core::Vec2 magnifiedSamplePoint(core::Vec2 p, double magnify) {
    return {magnifiedAxis(p.x, magnify), magnifiedAxis(p.y, magnify)};
}

// A point off the picture gets the nearest edge's colour here, not transparency, so
// magnifyReference makes its inside test before calling.
std::uint32_t magnifiedTexel(const ui::Image& picture, core::Vec2 p, double magnify) {
    if (!picture) return 0;
    cairo_surface_t* s = picture.surface();
    cairo_surface_flush(s);
    const std::uint8_t* data = cairo_image_surface_get_data(s);
    const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(s));
    const core::Vec2 q = magnifiedSamplePoint(p, magnify);
    // Linear filtering with clamped edges: texel centres at half integers.
    const double fx = q.x - 0.5, fy = q.y - 0.5;
    const double x0 = std::floor(fx), y0 = std::floor(fy);
    const auto at = [&](double x, double y) {
        const auto cx = static_cast<std::int32_t>(std::clamp(x, 0.0, double(picture.width() - 1)));
        const auto cy = static_cast<std::int32_t>(std::clamp(y, 0.0, double(picture.height() - 1)));
        return texelAt(data, stride, cx, cy);
    };
    return blend(at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1), at(x0 + 1, y0 + 1), fx - x0, fy - y0);
}

ui::Image magnifyReference(const ui::Image& picture, const MagnifierTarget& target) {
    if (!drawable(picture, target)) return {};
    const MagnifierParams P = paramsOf(picture, target);
    std::vector<std::uint8_t> rows(std::size_t(target.width) * std::size_t(target.height) * 4);
    for (int y = 0; y < target.height; ++y) {
        for (int x = 0; x < target.width; ++x) {
            const core::Vec2 p{pictureX(P, target.x + x), pictureY(P, target.y + y)};
            const bool inside = p.x >= 0 && p.x < P.pictureWidth && p.y >= 0 && p.y < P.pictureHeight;
            const std::uint32_t v = inside ? magnifiedTexel(picture, p, target.magnify) : 0;
            std::memcpy(rows.data() + (std::size_t(y) * std::size_t(target.width) + std::size_t(x)) * 4, &v, 4);
        }
    }
    return ui::Image::fromPixels(rows, target.width, target.height, std::size_t(target.width) * 4);
}

std::unique_ptr<Magnifier> Magnifier::create(gpu::Context& context) {
    // The static runs the registration once, on the first call, however many magnifiers are
    // created. It comes before the ComputeKernel, which asks for the kernel by the same label.
    static const bool registered [[maybe_unused]] =
        gpu::registerKernel({kKernelLabel, {kWorkgroupSize, kWorkgroupSize, 1}, runMagnifier});
    gpu::ComputeKernel kernel(context, kKernelSource, kKernelLabel);
    if (!kernel.pipeline || !kernel.pipeline.valid()) return nullptr;
    gpu::Buffer params = context.device().createBuffer(
        {"viewer magnifier params", sizeof(MagnifierParams), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    if (!params) return nullptr;
    return std::make_unique<Magnifier>(context, kernel.pipeline, std::move(params));
}

Magnifier::Magnifier(gpu::Context& context, gpu::ComputePipeline pipeline, gpu::Buffer params)
    : context_(context), pipeline_(std::move(pipeline)), params_(std::move(params)) {}

ui::Image Magnifier::draw(const ui::Image& picture, const MagnifierTarget& target) {
    if (!drawable(picture, target)) return {};
    cairo_surface_t* surface = picture.surface();
    cairo_surface_flush(surface);
    const gpu::Device& device = context_.device();
    // The surface's address tells whether the borrowed texture still fits. Both members are
    // cleared before anything can fail, so a refused picture leaves no stale texture behind and
    // the next draw tries again.
    if (borrowedFrom_ != surface || !borrowed_) {
        borrowed_ = {};
        borrowedFrom_ = nullptr;
        // The device reads rows of exactly width x 4 bytes.
        if (static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) != std::size_t(picture.width()) * 4)
            return {};
        gpu::TextureDescriptor d;
        d.label = "viewer picture";
        d.width = std::uint32_t(picture.width());
        d.height = std::uint32_t(picture.height());
        d.format = gpu::TextureFormat::BGRA8Unorm;
        d.usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopySrc;
        // The keeper owns one cairo reference, given back by its deleter. While it lives the rows
        // stay allocated, and no new surface can take the address that borrowedFrom_ is compared
        // with.
        const std::shared_ptr<const void> keeper(cairo_surface_reference(surface), [](const void* s) {
            cairo_surface_destroy(static_cast<cairo_surface_t*>(const_cast<void*>(s)));
        });
        borrowed_ =
            device.borrowTexture(d, reinterpret_cast<const std::byte*>(cairo_image_surface_get_data(surface)), keeper);
        if (!borrowed_) return {};
        borrowedFrom_ = surface;
    }
    // An image from an earlier draw holds a handle to this texture, so soleHandle fails while that
    // image lives. A new texture is then made instead of drawing over pixels still on show.
    if (!output_ || !output_.soleHandle() || int(output_.width()) != target.width ||
        int(output_.height()) != target.height) {
        output_ =
            gpu::createTexture(context_, target.width, target.height, gpu::TextureFormat::BGRA8Unorm,
                               gpu::TextureUsage::StorageBinding | gpu::TextureUsage::CopySrc, "viewer magnified");
        if (!output_) return {};
    }
    const MagnifierParams params = paramsOf(picture, target);
    context_.queue().writeBuffer(params_, 0, &params, sizeof params);
    const gpu::BindGroupEntry entries[] = {gpu::bufferEntry(0, params_, 0, sizeof params),
                                           gpu::textureEntry(1, borrowed_), gpu::textureEntry(2, output_)};
    const gpu::BindGroup group = device.createBindGroup({kKernelLabel, entries});
    if (group.usedMask == 0) return {};
    gpu::CommandEncoder encoder = device.createCommandEncoder();
    gpu::ComputePass pass = encoder.beginComputePass();
    pass.setPipeline(pipeline_);
    pass.setBindGroup(0, group);
    // Rounds up so that a partial tile gets its own group: a width of 40 gives (40 + 15) / 16 = 3
    // groups, the last one clipped by the kernel.
    pass.dispatchWorkgroups((std::uint32_t(target.width) + kWorkgroupSize - 1) / kWorkgroupSize,
                            (std::uint32_t(target.height) + kWorkgroupSize - 1) / kWorkgroupSize, 1);
    pass.end();
    context_.queue().submit(encoder.finish());
    // The device's memory is the host's: the finished texels are shown where they are.
    const gpu::Texture shown = output_;
    // The image gets the texture's own row pitch and a shared handle to it, which keeps the pixels
    // alive after output_ is replaced or the Magnifier is gone.
    return ui::Image::overPixels(reinterpret_cast<std::uint8_t*>(shown.data()), target.width, target.height,
                                 shown.rowPitch(), std::make_shared<gpu::Texture>(shown));
}

}  // namespace oxle::app
