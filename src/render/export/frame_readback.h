// Brings a rendered frame from the device to the CPU in the form the export
// writers take: straight alpha, sRGB-encoded colour, RGBA with 8 or 16 bits a
// channel, rows packed without padding. The conversion runs as a compute
// kernel, so only the finished bytes are copied out. The exporter makes one
// and keeps it for every frame of every export; when a read fails it falls
// back to the context's own readback.
//
// Thread rule: one thread at a time (each of the exporter's drawing lanes
// has its own); each read blocks its caller until the frame is converted and
// copied. Not copyable.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "gpu/context.h"
#include "gpu/textures.h"

namespace oxle::render {

class FrameReadback {
public:
    // Makes the conversion kernel and its parameter buffer. Without a kernel
    // the object stays usable, but every read fails.
    explicit FrameReadback(gpu::Context& context);
    FrameReadback(const FrameReadback&) = delete;
    FrameReadback& operator=(const FrameReadback&) = delete;

    // Resizes `out` to width x height x 4 bytes and fills it with RGBA8 rows.
    // False for a null image (out untouched) or a failed conversion (out
    // keeps its new size, its contents unspecified).
    bool read(const gpu::Image& image, std::vector<std::uint8_t>& out);
    // The same with 16-bit values, width x height x 4 of them.
    bool read16(const gpu::Image& image, std::vector<std::uint16_t>& out);
    // The rows read (deep off) or read16 (deep on) would give, handed to
    // `use` where the readback holds them, without a copy: they stay valid
    // during the call only. False, without calling `use`, for a null image
    // or a failed conversion.
    bool readInPlace(const gpu::Image& image, bool deep, const std::function<void(const std::byte*)>& use);

private:
    friend struct FrameReadbackProbe;  // the tests look at the kept resources

    // Encodes the frame into the staging buffer, maps it and hands its
    // first `length` bytes to `use`.
    bool convert(const gpu::Image& image, bool deep, std::uint64_t length,
                 const std::function<void(const std::byte*)>& use);
    // Converts the frame into the storage buffer (a work picture read as it
    // is, any other drawn into the work texture first) and copies `length`
    // bytes of that into `destination`.
    bool encode(const gpu::Image& image, bool deep, std::uint64_t length, const gpu::Buffer& destination);

    gpu::Context& context_;
    gpu::ComputeKernel kernel_;
    gpu::Texture work_;  // for pictures that are not work pictures
    gpu::PaintSurface surface_;
    gpu::Buffer params_;
    gpu::Buffer storage_;
    gpu::Buffer staging_;
    std::uint64_t storageCapacity_ = 0;
    std::uint64_t stagingCapacity_ = 0;
};

}  // namespace oxle::render
