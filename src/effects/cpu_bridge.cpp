/*
 * Reading converts the whole texture into a pooled one, copies the clipped rectangle into the
 * staging buffer, submits and maps it; writing uploads the pixels into a second pooled texture and
 * records the conversion back. The two directions share the converter and the pool, but only
 * reading uses the staging buffer and its mapped state. Each read first unmaps what the one before
 * left mapped, so earlier pointers end there. A read submits its own commands, while a write
 * leaves its conversion in the caller's encoder.
 */
#include "effects/cpu_bridge.h"

#include <algorithm>
#include <cstring>

#include "effects/toolkit.h"

namespace oxle::effects {
namespace {

// The part of rect inside a W x H texture; empty (0 wide or high) when
// nothing of it is inside. A rectangle overhanging the top or left edge
// keeps only the texels it covers, so the first texel read is the first
// inside one.
PixelRect clipRect(PixelRect rect, std::int32_t W, std::int32_t H) {
    const std::int64_t x0 = std::clamp<std::int64_t>(rect.x, 0, W), y0 = std::clamp<std::int64_t>(rect.y, 0, H);
    // The end is clamped from x0 up, so the width is never negative, and the sum is 64-bit so it
    // cannot wrap. With W = 5, x = -3 and width 10 give 0 to 5; x = 8 gives 5 to 5, which is
    // empty.
    const std::int64_t x1 = std::clamp<std::int64_t>(std::int64_t{rect.x} + std::max(rect.width, 0), x0, W);
    const std::int64_t y1 = std::clamp<std::int64_t>(std::int64_t{rect.y} + std::max(rect.height, 0), y0, H);
    return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1 - x0),
            static_cast<std::int32_t>(y1 - y0)};
}

}  // namespace

CpuBridge::CpuBridge(gpu::Context& context)
    : ctx_(context), convert_(context), pool_(std::make_unique<TexturePool>(context)) {}

CpuBridge::~CpuBridge() { freeStaging(); }

void CpuBridge::release() {
    // The flag makes a repeated call harmless: only a buffer that read left mapped is unmapped.
    if (mapped_) staging_.unmap();
    mapped_ = false;
}

void CpuBridge::freeStaging() {
    release();
    staging_ = gpu::Buffer{};
    // Size 0 makes the next read create a new buffer.
    stagingSize_ = 0;
}

MappedPixels CpuBridge::read(const gpu::Texture& texture, PixelRect rect, Display mode, bool flip) {
    // Comes before every early return, and the buffer must be unmapped before the GPU can copy
    // into it again.
    release();
    if (!texture) return {};
    const auto W = static_cast<std::int32_t>(texture.width()), H = static_cast<std::int32_t>(texture.height());
    const PixelRect r = clipRect(rect, W, H);
    const std::int32_t x = r.x, y = r.y, w = r.width, h = r.height;
    if (w == 0 || h == 0) return {};
    const std::uint32_t pitch = copyRowPitch(static_cast<std::uint32_t>(w));
    const std::uint64_t size = std::uint64_t{pitch} * static_cast<std::uint32_t>(h);
    // The buffer only grows; smaller rectangles reuse it. If creation fails the size stays 0, so
    // the next read tries again.
    if (!staging_ || stagingSize_ < size) {
        staging_ =
            ctx_.device().createBuffer({"cpu-bridge", size, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
        stagingSize_ = staging_ ? size : 0;
        if (!staging_) return {};
    }
    // Converted at full size because the rectangle is counted in the converted, possibly flipped,
    // picture.
    gpu::Texture& converted = pool_->get(0, W, H);
    gpu::CommandEncoder e = ctx_.device().createCommandEncoder();
    convert_.encode(e, texture, converted, mode, flip, {});
    gpu::TexelCopyBufferInfo dst;
    dst.buffer = staging_;
    dst.layout = {0, pitch, static_cast<std::uint32_t>(h)};
    e.copyTextureToBuffer({converted, 0, {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)}}, dst,
                          {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)});
    ctx_.queue().submit(e.finish());
    bool ok = false;
    // The result is used on the next line, so the callback has to have run by the time mapAsync
    // returns.
    staging_.mapAsync(gpu::MapMode::Read, 0, size,
                      [&ok](gpu::MapAsyncStatus s, std::string_view) { ok = s == gpu::MapAsyncStatus::Success; });
    const std::byte* data = ok ? staging_.getConstMappedRange(0, size) : nullptr;
    if (!data) {
        // mapped_ is still false here, so release would not unmap this buffer.
        if (ok) staging_.unmap();
        return {};
    }
    mapped_ = true;
    // The pitch is in bytes and the stride in floats: 512 bytes give 128. Rows may be padded, so
    // step by the stride, not by 4 x width.
    return {reinterpret_cast<const float*>(data), static_cast<int>(pitch / 4)};
}

bool CpuBridge::readCopy(const gpu::Texture& texture, PixelRect rect, Display mode, bool flip,
                         std::vector<float>& out) {
    const MappedPixels m = read(texture, rect, mode, flip);
    if (!m.data) return false;
    const auto W = static_cast<std::int32_t>(texture.width()), H = static_cast<std::int32_t>(texture.height());
    // Repeats the clip of read, whose result carries no width or height.
    const PixelRect r = clipRect(rect, W, H);
    const std::int32_t w = r.width, h = r.height;
    out.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    for (std::int32_t row = 0; row < h; ++row) {
        std::memcpy(out.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(w) * 4,
                    m.data + static_cast<std::size_t>(row) * static_cast<std::size_t>(m.stride),
                    static_cast<std::size_t>(w) * 16);
    }
    release();
    return true;
}

void CpuBridge::write(gpu::CommandEncoder& encoder, const float* pixels, int stride, PixelRect rect, Display mode,
                      bool flip, const gpu::Texture& destination) {
    if (!destination) return;
    const auto W = static_cast<std::int32_t>(destination.width()), H = static_cast<std::int32_t>(destination.height());
    gpu::Texture& upload = pool_->get(1, W, H);
    // Stays in force for null pixels, a rectangle wholly outside or too short a stride; the
    // conversion is still recorded then, and clears the destination.
    PixelRect keep{0, 0, 1, 0};  // keeps nothing
    if (pixels) {
        // 64-bit sums: a rectangle near the ends of the integer range must not wrap.
        const std::int64_t x0 = std::max(rect.x, 0), y0 = std::max(rect.y, 0);
        const std::int64_t w = std::min<std::int64_t>(W, std::int64_t{rect.x} + rect.width) - x0;
        const std::int64_t h = std::min<std::int64_t>(H, std::int64_t{rect.y} + rect.height) - y0;
        if (w > 0 && h > 0 && stride >= w * 4) {
            // Skips the rows and columns that overhang the top and left. For a rect at (-2, -1)
            // with stride 40 the start is 1 x 40 + 2 x 4 = 48 floats in.
            const float* start = pixels + (y0 - rect.y) * stride + (x0 - rect.x) * 4;
            // The last row counts only its own texels, so the caller's array need not be padded
            // after it.
            const std::size_t bytes = static_cast<std::size_t>(stride) * 4 * static_cast<std::size_t>(h - 1) +
                                      static_cast<std::size_t>(w) * 16;
            ctx_.queue().writeTexture({upload, 0, {static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0)}},
                                      start, bytes,
                                      {0, static_cast<std::uint32_t>(stride) * 4, static_cast<std::uint32_t>(h)},
                                      {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)});
            keep = {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(w),
                    static_cast<std::int32_t>(h)};
        }
    }
    convert_.encode(encoder, upload, destination, mode, flip, keep);
}

}  // namespace oxle::effects
