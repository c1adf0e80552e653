#include "media/image_containers.h"

#include <cstring>

namespace oxle::media {

namespace {

constexpr const char* kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr unsigned char kMarker = 0xFF;
constexpr unsigned char kStartOfImage = 0xD8;
constexpr unsigned char kEndOfImage = 0xD9;
constexpr unsigned char kStartOfScan = 0xDA;
constexpr unsigned char kHuffmanTables = 0xC4;
constexpr unsigned char kTemporary = 0x01;

bool isRestart(unsigned char m) { return m >= 0xD0 && m <= 0xD7; }

std::size_t be16(const unsigned char* p) { return (std::size_t{p[0]} << 8) | std::size_t{p[1]}; }

// The tables of one DHT segment, read the way the decoder reads them: table
// after table while the segment's length lasts, each a class byte, sixteen
// code counts and as many symbols as the counts add up to.
bool huffmanSegmentFits(const unsigned char* data, std::size_t size, std::size_t pos, std::size_t length) {
    constexpr std::size_t kTableHeader = 17;
    constexpr std::size_t kMaxCodes = 256;
    long left = static_cast<long>(length) - 2;
    pos += 2;
    while (left > 0) {
        // Bytes past the end read as zeros.
        std::size_t codes = 0;
        for (std::size_t i = 1; i < kTableHeader && pos + i < size; ++i) codes += data[pos + i];
        if (codes > kMaxCodes) return false;
        if (pos + kTableHeader > size) return true;
        pos += kTableHeader + codes;
        left -= static_cast<long>(kTableHeader + codes);
    }
    return true;
}

// The position of the marker that ends the entropy-coded data from `pos`.
std::size_t skipScanData(const unsigned char* data, std::size_t size, std::size_t pos) {
    while (pos + 1 < size) {
        if (data[pos] == kMarker) {
            const unsigned char next = data[pos + 1];
            if (next != 0 && next != kMarker && !isRestart(next)) return pos;
        }
        ++pos;
    }
    return size;
}

// Whether every chunk of a PNG fits in the file.
bool pngChunksFit(const unsigned char* data, std::size_t size) {
    constexpr std::size_t kSignature = 8;
    constexpr std::size_t kChunkFrame = 12;  // length, type and CRC
    std::size_t pos = kSignature;
    while (pos + kChunkFrame <= size) {
        const std::size_t length = (std::size_t{data[pos]} << 24) | (std::size_t{data[pos + 1]} << 16) |
                                   (std::size_t{data[pos + 2]} << 8) | std::size_t{data[pos + 3]};
        if (length > size - pos - kChunkFrame) return false;
        pos += kChunkFrame + length;
    }
    return true;
}

// Whether no Huffman table holds more than 256 codes, walking the markers
// (entropy-coded data included) the way the decoder does.
bool jpegTablesFit(const unsigned char* data, std::size_t size) {
    std::size_t pos = 2;
    while (pos + 1 < size) {
        // The decoder steps over padding between segments byte by byte.
        if (data[pos] != kMarker) {
            ++pos;
            continue;
        }
        const unsigned char m = data[pos + 1];
        if (m == kMarker) {  // fill byte
            ++pos;
            continue;
        }
        if (m == kEndOfImage) return true;
        if (m == kStartOfImage || m == kTemporary || isRestart(m)) {
            pos += 2;
            continue;
        }
        if (pos + 4 > size) return true;
        const std::size_t length = be16(data + pos + 2);
        if (length < 2) return true;  // refused by the decoder
        if (m == kHuffmanTables && !huffmanSegmentFits(data, size, pos + 2, length)) return false;
        pos += 2 + length;
        if (m == kStartOfScan) pos = skipScanData(data, size, pos);
    }
    return true;
}

}  // namespace

bool pngHeaderSize(const unsigned char* data, std::size_t size, std::uint32_t& width, std::uint32_t& height) {
    // Signature, the chunk's length and type, then width and height.
    constexpr std::size_t kHeaderEnd = 8 + 8 + 8;
    if (size < kHeaderEnd || std::memcmp(data, kPngSignature, 8) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0) {
        return false;
    }
    const auto be32 = [data](std::size_t at) {
        return (std::uint32_t{data[at]} << 24) | (std::uint32_t{data[at + 1]} << 16) |
               (std::uint32_t{data[at + 2]} << 8) | std::uint32_t{data[at + 3]};
    };
    width = be32(16);
    height = be32(20);
    return true;
}

bool containerFits(const unsigned char* data, std::size_t size) {
    if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) return pngChunksFit(data, size);
    // The decoder takes fill bytes before the start marker too, but a real
    // file has none, and through a stream the decoder's format test reads a
    // long run of them past its look-ahead, whose rewind then hands the
    // decoder other bytes than the ones checked here: such a file is refused.
    if (size >= 2 && data[0] == kMarker && data[1] == kMarker) {
        std::size_t start = 1;
        while (start < size && data[start] == kMarker) ++start;
        return start == size || data[start] != kStartOfImage;
    }
    if (size >= 2 && data[0] == kMarker && data[1] == kStartOfImage) return jpegTablesFit(data, size);
    return true;
}

}  // namespace oxle::media
