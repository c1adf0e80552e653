/*
 * Checks the file form of a cached frame: a 16-byte header followed by one zstd frame with the
 * pixels. One test takes a sample through encodeFrameFile and decodeFrameFile; others join header,
 * zstdFrame and claimingFrame with concat into files that are wrong in a chosen way. The expected
 * faults tell the stages apart: Short when nothing follows the header, BadMagic, BadSize when the
 * header contradicts itself or exceeds the caller's limit, and Damaged when the zstd data does not
 * bear the header out.
 */
#include "render/cache/frame_file.h"

#include "support/counting_allocator.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace oxle::render {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Passed to decodeFrameFile as the limit on raw pixel bytes: far above the 60-byte sample, below
// the claim of about 4 GiB.
constexpr std::uint64_t kGiB = 1'073'741'824;

CachedFrame sampleFrame(std::int32_t width = 5, std::int32_t height = 3) {
    CachedFrame frame;
    frame.width = width;
    frame.height = height;
    // The cast comes first so that the product is formed in size_t. Four bytes per pixel make the
    // default 5 x 3 frame 60 bytes.
    frame.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    // The sum keeps its low 8 bits: i = 7 gives 259 + 1 = 260, stored as 4. Neighbouring bytes
    // differ, so shifted pixels would not compare equal.
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
    return frame;
}

// Writes the low byte first, so 60 becomes 3c 00 00 00. It overwrites in place: bytes must already
// reach at + 4.
void putU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The raw size is taken as given and not worked out from the dimensions, so that tests can build
// headers that contradict themselves.
Bytes header(std::uint32_t width, std::uint32_t height, std::uint32_t raw) {
    Bytes bytes{'O', 'C', 'F', '1'};
    bytes.resize(kFrameFileHeaderBytes);
    putU32(bytes, 4, width);
    putU32(bytes, 8, height);
    putU32(bytes, 12, raw);
    return bytes;
}

// The pixels compressed with the given settings.
Bytes zstdFrame(const Bytes& pixels, bool checksum, bool contentSize) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, checksum ? 1 : 0);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, contentSize ? 1 : 0);
    // The bound is the largest size the compressed data can need, so the call cannot run out of
    // room; the buffer is cut to the real size afterwards.
    Bytes out(ZSTD_compressBound(pixels.size()));
    const std::size_t n = ZSTD_compress2(context, out.data(), out.size(), pixels.data(), pixels.size());
    ZSTD_freeCCtx(context);
    EXPECT_FALSE(ZSTD_isError(n));
    out.resize(n);
    return out;
}

// A well-formed zstd frame that declares `declared` content bytes but holds
// one: what a crafted file would use to ask for a large allocation.
Bytes claimingFrame(std::uint32_t declared) {
    Bytes frame{0x28, 0xb5, 0x2f, 0xfd, 0xa4, 0, 0, 0, 0, 0x09, 0x00, 0x00, 0x55, 0, 0, 0, 0};
    // The declared size sits in the four bytes from offset 5; the content stays one byte whatever
    // is declared.
    putU32(frame, 5, declared);
    return frame;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(FrameFile, WritesTheHeaderAndOneZstdFrameThatReadsBackTheSame) {
    const CachedFrame frame = sampleFrame();
    const Bytes file = encodeFrameFile(frame);
    ASSERT_GT(file.size(), kFrameFileHeaderBytes);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 16), header(5, 3, 60));
    const Bytes data(file.begin() + 16, file.end());
    EXPECT_EQ(ZSTD_getFrameContentSize(data.data(), data.size()), 60u);
    // The first zstd frame spans all the data, so nothing trails it.
    EXPECT_EQ(ZSTD_findFrameCompressedSize(data.data(), data.size()), data.size());

    const DecodedFrame decoded = decodeFrameFile(file, kGiB);
    ASSERT_NE(decoded.frame, nullptr);
    EXPECT_EQ(decoded.fault, FrameFileFault::None);
    EXPECT_EQ(decoded.frame->width, 5);
    EXPECT_EQ(decoded.frame->height, 3);
    EXPECT_EQ(decoded.frame->pixels, frame.pixels);
}

TEST(FrameFile, RefusesFramesTheFormatCannotHold) {
    CachedFrame mismatched = sampleFrame();
    // Leaves 59 bytes where 5 x 3 needs 60.
    mismatched.pixels.pop_back();
    CachedFrame noWidth = sampleFrame();
    noWidth.width = 0;
    EXPECT_TRUE(encodeFrameFile(CachedFrame{}).empty());
    EXPECT_TRUE(encodeFrameFile(mismatched).empty());
    EXPECT_TRUE(encodeFrameFile(noWidth).empty());
    // The raw-size field is 32 bits: 2^32 pixel bytes or more cannot be written.
    EXPECT_TRUE(frameFileHolds(4'294'967'295));
    // Asking frameFileHolds tests the 32-bit edge without a 4 GiB buffer.
    EXPECT_FALSE(frameFileHolds(4'294'967'296));
    EXPECT_FALSE(frameFileHolds(0));
}

TEST(FrameFile, RefusesDamagedFilesWithTheirReason) {
    const CachedFrame frame = sampleFrame();
    const Bytes valid = encodeFrameFile(frame);
    const Bytes data(valid.begin() + 16, valid.end());
    Bytes flipped = valid;
    flipped[16 + data.size() / 2] ^= 0x10;
    Bytes wrongMagic = valid;
    wrongMagic[3] = '2';
    struct Case {
        const char* label;
        Bytes file;
        FrameFileFault fault;
    };
    // 65536 x 16384 x 4 is 2^32, which in 32 bits would wrap to 0 and seem to match the raw size.
    // 3 x 5 also needs 60 bytes, so swapped dimensions go unnoticed and decode. 4 x 4 agrees with
    // its own 64, but the zstd frame declares 60. The rows without a checksum or content size hold
    // the right pixels: the decoder requires both fields.
    const Case cases[] = {
        {"empty", {}, FrameFileFault::Short},
        {"header only", header(5, 3, 60), FrameFileFault::Short},
        {"wrong magic", wrongMagic, FrameFileFault::BadMagic},
        {"0 x 0", concat(header(0, 0, 0), data), FrameFileFault::BadSize},
        {"no height", concat(header(5, 0, 0), data), FrameFileFault::BadSize},
        {"mismatched raw size", concat(header(5, 3, 64), data), FrameFileFault::BadSize},
        {"raw size wraps in 32 bits", concat(header(65536, 16384, 0), data), FrameFileFault::BadSize},
        {"other dimensions", concat(header(3, 5, 60), data), FrameFileFault::None},
        {"declared size differs", concat(header(4, 4, 64), data), FrameFileFault::Damaged},
        {"truncated", Bytes(valid.begin(), valid.end() - 1), FrameFileFault::Damaged},
        {"half the data", Bytes(valid.begin(), valid.begin() + 16 + data.size() / 2), FrameFileFault::Damaged},
        {"bit flipped", flipped, FrameFileFault::Damaged},
        {"trailing bytes", concat(valid, {0}), FrameFileFault::Damaged},
        {"two frames", concat(valid, data), FrameFileFault::Damaged},
        {"no checksum", concat(header(5, 3, 60), zstdFrame(frame.pixels, false, true)), FrameFileFault::Damaged},
        {"unknown content size", concat(header(5, 3, 60), zstdFrame(frame.pixels, true, false)),
         FrameFileFault::Damaged},
        {"not zstd", concat(header(5, 3, 60), Bytes(40, 0xab)), FrameFileFault::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const DecodedFrame decoded = decodeFrameFile(c.file, kGiB);
        EXPECT_EQ(decoded.fault, c.fault) << faultName(decoded.fault);
        // A frame is returned exactly when there is no fault.
        EXPECT_EQ(decoded.frame == nullptr, c.fault != FrameFileFault::None);
    }
}

TEST(FrameFile, RefusesAnOversizedClaimWithoutAllocating) {
    // About 4 GiB claimed by a header whose zstd frame agrees with it.
    constexpr std::uint32_t kSide = 32'767;
    // 32767 * 32767 * 4 = 4,294,705,156 still fits in 32 bits; a side of 32768 would wrap to 0.
    constexpr std::uint32_t kClaim = kSide * kSide * 4;
    const Bytes claim = concat(header(kSide, kSide, kClaim), claimingFrame(kClaim));
    // A claim the zstd frame does not back: refused before the pixels are made.
    const Bytes unbacked = concat(header(16, 16, 1024), zstdFrame(Bytes(60, 1), true, true));
    // Holds the right 1024 bytes, but its zstd frame does not state so, leaving nothing to compare
    // with the header before allocating.
    const Bytes unknown = concat(header(16, 16, 1024), zstdFrame(Bytes(1024, 1), true, false));
    for (const Bytes* file : {&claim, &unbacked, &unknown}) {
        DecodedFrame decoded;
        {
            // Counts only while in scope, so the files are built before it and the other checks
            // follow after it.
            const oxle::testing::ThreadAllocations allocations;
            decoded = decodeFrameFile(*file, kGiB);
            EXPECT_EQ(allocations.count(), 0);
        }
        EXPECT_EQ(decoded.frame, nullptr);
        EXPECT_NE(decoded.fault, FrameFileFault::None);
    }
    EXPECT_EQ(decodeFrameFile(claim, kGiB).fault, FrameFileFault::BadSize);
    // Within the limit the same crafted frame is only damaged: it holds one byte.
    const Bytes small = concat(header(16, 16, 1024), claimingFrame(1024));
    EXPECT_EQ(decodeFrameFile(small, kGiB).fault, FrameFileFault::Damaged);
    // One byte below the claimed 1024, so the limit refuses the file before its data matters.
    EXPECT_EQ(decodeFrameFile(small, 1023).fault, FrameFileFault::BadSize);
}

TEST(FrameFile, LongestFileFollowsTheLimit) {
    EXPECT_EQ(maxFrameFileBytes(60), kFrameFileHeaderBytes + ZSTD_compressBound(60));
    // The limit is capped at kFrameFileMaxRawBytes, so even the largest value gives a usable
    // length.
    EXPECT_EQ(maxFrameFileBytes(~0ull), kFrameFileHeaderBytes + ZSTD_compressBound(kFrameFileMaxRawBytes));
}

}  // namespace
}  // namespace oxle::render
