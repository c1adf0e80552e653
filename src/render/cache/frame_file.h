// The preview frame file (".ocf"): "OCF1", the width, the height and the raw
// pixel size as little-endian 32-bit numbers, then exactly one zstd frame of
// the pixels, compressed at level 1 with the content checksum on.
// Thread rule: pure functions, safe on any thread.
#pragma once

#include "render/cache/frame_cache.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace oxle::render {

constexpr std::size_t kFrameFileHeaderBytes = 16;
// The raw-size field is 32 bits wide.
constexpr std::uint64_t kFrameFileMaxRawBytes = 4'294'967'295;

// Whether a frame of that many pixel bytes fits the format: some, and fewer than 2^32.
constexpr bool frameFileHolds(std::uint64_t pixelBytes) {
    return pixelBytes > 0 && pixelBytes <= kFrameFileMaxRawBytes;
}

// Why a frame file was refused.
enum class FrameFileFault {
    None,
    Missing,   // the file could not be opened or read
    Short,     // 16 bytes or fewer
    BadMagic,  // it does not start with "OCF1"
    BadSize,   // zero width or height, a raw size other than width x height x 4, or more than allowed
    Damaged,   // the zstd frame is not exactly one frame of the raw size that decompresses with its checksum
};

// "missing", "short", "bad magic", "bad size", "damaged data"; "none".
std::string_view faultName(FrameFileFault fault);

// The file's bytes; empty when the frame cannot be written: no pixels, a
// pixel count other than width x height x 4, 2^32 pixel bytes or more, or a
// compression failure.
std::vector<std::uint8_t> encodeFrameFile(const CachedFrame& frame);

// The longest file that can hold a frame of at most `maxRawBytes` pixel
// bytes; a longer file is refused unread.
std::uint64_t maxFrameFileBytes(std::uint64_t maxRawBytes);

struct DecodedFrame {
    std::shared_ptr<const CachedFrame> frame;  // null when refused
    FrameFileFault fault = FrameFileFault::None;
};

// The frame of a whole file. A file whose raw size is above `maxRawBytes`,
// or whose zstd frame does not declare exactly the raw size, is refused
// before any pixel memory is allocated.
DecodedFrame decodeFrameFile(std::span<const std::uint8_t> bytes, std::uint64_t maxRawBytes);

}  // namespace oxle::render
