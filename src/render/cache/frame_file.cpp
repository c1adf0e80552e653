/*
 * Turns a frame into the bytes of a frame file and back, without touching the disk itself.
 * Encoding checks the sides against the pixel count, writes the header and compresses the pixels
 * behind it. Decoding goes from cheap checks to costly ones: length, magic, sizes, the zstd
 * frame's own header and extent, and last the decompression. The two sides depend on each other,
 * because decoding refuses a zstd frame without the checksum and content size that encoding puts
 * there.
 */
#include "render/cache/frame_file.h"

#include "base/c_handle.h"

#include <zstd.h>

#include <algorithm>
#include <array>

namespace oxle::render {

namespace {

constexpr std::array<std::uint8_t, 4> kMagic{'O', 'C', 'F', '1'};
constexpr int kCompressionLevel = 1;
// The zstd frame header's descriptor byte follows its 4-byte magic number;
// bit 2 says whether a content checksum ends the frame.
constexpr std::size_t kZstdDescriptorOffset = 4;
constexpr std::uint8_t kZstdChecksumBit = 0x04;

using CompressContext = base::CHandle<ZSTD_CCtx, ZSTD_freeCCtx>;

// Writes the lowest byte first whatever the machine's byte order: 1920 (0x780) becomes 80 07 00
// 00.
void putU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t getU32(const std::uint8_t* at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    return value;
}

DecodedFrame refused(FrameFileFault fault) { return {nullptr, fault}; }

// Whether `data` is exactly one regular zstd frame that carries a checksum
// and declares `rawBytes` of content.
bool oneFrameOf(std::span<const std::uint8_t> data, std::uint64_t rawBytes) {
    // The length test comes first, as the magic number and the descriptor byte are read directly
    // from the data.
    if (data.size() <= kZstdDescriptorOffset || getU32(data.data()) != ZSTD_MAGICNUMBER) return false;
    // Without a checksum, altered pixel data could decompress to the right length and go
    // unnoticed.
    if ((data[kZstdDescriptorOffset] & kZstdChecksumBit) == 0) return false;
    const unsigned long long declared = ZSTD_getFrameContentSize(data.data(), data.size());
    if (declared == ZSTD_CONTENTSIZE_UNKNOWN || declared == ZSTD_CONTENTSIZE_ERROR || declared != rawBytes) {
        return false;
    }
    // This measures the first frame alone. Bytes appended after it make the result smaller than
    // the data, and a cut-off frame gives an error; both are refused.
    const std::size_t frameBytes = ZSTD_findFrameCompressedSize(data.data(), data.size());
    return !ZSTD_isError(frameBytes) && frameBytes == data.size();
}

}  // namespace

std::string_view faultName(FrameFileFault fault) {
    switch (fault) {
        case FrameFileFault::None: return "none";
        case FrameFileFault::Missing: return "missing";
        case FrameFileFault::Short: return "short";
        case FrameFileFault::BadMagic: return "bad magic";
        case FrameFileFault::BadSize: return "bad size";
        case FrameFileFault::Damaged: return "damaged data";
    }
    return "none";
}

std::vector<std::uint8_t> encodeFrameFile(const CachedFrame& frame) {
    const std::uint64_t raw = frame.pixels.size();
    if (frame.width <= 0 || frame.height <= 0 || !frameFileHolds(raw)) return {};
    // The product is taken in 64 bits, where two positive 32-bit sides times 4 cannot wrap. A 2 x
    // 2 frame must have 16 bytes.
    if (raw != static_cast<std::uint64_t>(frame.width) * static_cast<std::uint64_t>(frame.height) * 4) return {};
    const std::size_t bound = ZSTD_compressBound(raw);
    if (ZSTD_isError(bound)) return {};
    // With room for zstd's worst case, even pixels that do not compress fit; the unused tail is
    // cut off once the real length is known.
    std::vector<std::uint8_t> file(kFrameFileHeaderBytes + bound, 0);
    std::copy(kMagic.begin(), kMagic.end(), file.begin());
    putU32(file.data() + 4, static_cast<std::uint32_t>(frame.width));
    putU32(file.data() + 8, static_cast<std::uint32_t>(frame.height));
    putU32(file.data() + 12, static_cast<std::uint32_t>(raw));

    const CompressContext context(ZSTD_createCCtx());
    if (!context) return {};
    // The checksum is off by default in zstd and must be asked for, or decodeFrameFile would
    // refuse the file.
    if (ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, kCompressionLevel)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1))) {
        return {};
    }
    const std::size_t written =
        ZSTD_compress2(context.get(), file.data() + kFrameFileHeaderBytes, bound, frame.pixels.data(), raw);
    if (ZSTD_isError(written)) return {};
    file.resize(kFrameFileHeaderBytes + written);
    return file;
}

std::uint64_t maxFrameFileBytes(std::uint64_t maxRawBytes) {
    // Capping at the format's limit keeps the bound meaningful for a caller that passes a huge
    // allowance.
    const std::size_t bound = ZSTD_compressBound(std::min(maxRawBytes, kFrameFileMaxRawBytes));
    return kFrameFileHeaderBytes + (ZSTD_isError(bound) ? 0 : bound);
}

DecodedFrame decodeFrameFile(std::span<const std::uint8_t> bytes, std::uint64_t maxRawBytes) {
    // Exactly 16 bytes is also too short, as no compressed data would follow the header. The
    // fixed-offset reads below rely on this test.
    if (bytes.size() <= kFrameFileHeaderBytes) return refused(FrameFileFault::Short);
    if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) return refused(FrameFileFault::BadMagic);
    const std::uint32_t width = getU32(bytes.data() + 4);
    const std::uint32_t height = getU32(bytes.data() + 8);
    const std::uint64_t raw = getU32(bytes.data() + 12);
    // A matching raw size keeps both sides below 2^30, so they fit the frame's signed sides.
    if (width == 0 || height == 0 || raw != static_cast<std::uint64_t>(width) * height * 4 || raw > maxRawBytes) {
        return refused(FrameFileFault::BadSize);
    }
    const std::span<const std::uint8_t> data = bytes.subspan(kFrameFileHeaderBytes);
    if (!oneFrameOf(data, raw)) return refused(FrameFileFault::Damaged);

    auto frame = std::make_shared<CachedFrame>();
    frame->width = static_cast<std::int32_t>(width);
    frame->height = static_cast<std::int32_t>(height);
    frame->pixels.resize(raw);
    // Decompression also verifies the checksum, so a mismatch arrives here as an error. The
    // half-filled frame is then dropped and the caller gets null.
    const std::size_t got = ZSTD_decompress(frame->pixels.data(), raw, data.data(), data.size());
    if (ZSTD_isError(got) || got != raw) return refused(FrameFileFault::Damaged);
    return {std::move(frame), FrameFileFault::None};
}

}  // namespace oxle::render
