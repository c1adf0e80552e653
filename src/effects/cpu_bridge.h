// Moves a rectangle of a work texture to CPU float pixels in a chosen
// display encoding and back, through a reusable staging buffer; used by the
// adapters that run CPU plug-ins.
//
// Thread rule: belongs to one effect instance and is used on the thread of
// its renderer; no lock. read blocks until the GPU has finished.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "effects/display_convert.h"
#include "effects/texture_pool.h"

namespace oxle::effects {

// The first float of a rectangle read back and the floats from one row to
// the next; null and 0 when nothing was read.
struct MappedPixels {
    const float* data = nullptr;
    int stride = 0;
};

class CpuBridge {
public:
    explicit CpuBridge(gpu::Context& context);
    ~CpuBridge();
    CpuBridge(const CpuBridge&) = delete;
    CpuBridge& operator=(const CpuBridge&) = delete;

    // The rectangle (clipped to the texture, counted in the converted picture,
    // so from the bottom with flip) converted and mapped. The pointer stays
    // valid until the next call on the bridge.
    MappedPixels read(const gpu::Texture& texture, PixelRect rect, Display mode, bool flip);
    // The same, copied tightly packed into `out`; false when read gave nothing.
    bool readCopy(const gpu::Texture& texture, PixelRect rect, Display mode, bool flip, std::vector<float>& out);
    // Uploads the pixels (RGBA floats, `stride` floats a row, covering `rect`)
    // and records their conversion into the destination; everything outside
    // the part of rect inside the destination becomes transparent.
    void write(gpu::CommandEncoder& encoder, const float* pixels, int stride, PixelRect rect, Display mode, bool flip,
               const gpu::Texture& destination);
    // Unmaps the staging buffer.
    void release();
    // Unmaps and drops the staging buffer.
    void freeStaging();

    std::uint64_t stagingSize() const { return stagingSize_; }

private:
    gpu::Context& ctx_;
    DisplayConvert convert_;
    std::unique_ptr<TexturePool> pool_;
    gpu::Buffer staging_;
    std::uint64_t stagingSize_ = 0;
    bool mapped_ = false;
};

}  // namespace oxle::effects
