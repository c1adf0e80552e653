/*
 * Builds small JPEG and PNG byte strings by hand and asks containerFits whether their tables and
 * chunks stay within bounds. The helpers write just enough structure for the walk over segments,
 * so the strings are not pictures that could be decoded. Broken input differs from good input in a
 * single count or length where possible.
 */
#include "media/image_containers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxle::media {
namespace {

std::string segment(unsigned char marker, const std::string& body) {
    // The length field counts its own two bytes but not the marker. A table of 256 codes has a
    // body of 1 + 16 + 256 = 273 bytes, so 275 is stored, high byte first.
    const std::size_t length = body.size() + 2;
    std::string s{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)};
    return s + body;
}

// One Huffman table: class and id byte, sixteen code counts, the symbols.
std::string table(const std::vector<int>& counts) {
    std::string t(1, '\x00');
    int codes = 0;
    for (int i = 0; i < 16; ++i) {
        // Lengths left out of the list count as zero. A count is a single byte, so reaching 256
        // codes takes two entries, 255 and 1.
        const int c = i < static_cast<int>(counts.size()) ? counts[static_cast<std::size_t>(i)] : 0;
        t += static_cast<char>(c);
        codes += c;
    }
    return t + std::string(static_cast<std::size_t>(codes), '\x01');
}

const std::string kStart = "\xFF\xD8";
const std::string kEnd = "\xFF\xD9";
const std::string kScanHeader = segment(0xDA, std::string(10, '\x01'));
// Entropy-coded bytes with a stuffed 0xFF, a restart marker and fill bytes,
// none of which ends the scan.
const std::string kScanData = std::string("\x12\xFF\x00\x34\xFF\xD3\x56\xFF\xFF\x00", 10);

TEST(ImageContainers, JpegHuffmanTablesAreBoundedWhereverTheyStand) {
    const std::string full = table({0, 0, 0, 0, 0, 0, 0, 0, 255, 1});  // 256 codes
    const std::string over = table({0, 0, 0, 0, 0, 0, 0, 0, 255, 2});  // 257 codes
    // The shortened cases cut the segment after its 2 marker bytes, 2 length bytes and 1 id byte.
    // Cutting at 12 keeps seven counts, all zero. Cutting at 16 keeps eleven, including 255 and 2,
    // so the sum of 257 is already known although the symbols are missing.
    const struct {
        const char* label;
        std::string bytes;
        bool fits;
    } cases[] = {
        {"256 codes", kStart + segment(0xC4, full) + kEnd, true},
        {"257 codes", kStart + segment(0xC4, over) + kEnd, false},
        {"second table of a segment", kStart + segment(0xC4, full + over) + kEnd, false},
        {"after a scan", kStart + kScanHeader + kScanData + segment(0xC4, over) + kEnd, false},
        {"inside scan data only", kStart + kScanHeader + kScanData + kEnd, true},
        {"cut short in the counts", kStart + segment(0xC4, over).substr(0, 12), true},
        {"too many codes in the counts before the end", kStart + segment(0xC4, over).substr(0, 16), false},
        {"after padding", kStart + "\x00\x12" + segment(0xC4, over) + kEnd, false},
        {"fill bytes before the start", "\xFF\xFF" + kStart + kEnd, false},
        {"after fill bytes", kStart + "\xFF\xFF" + segment(0xC4, over) + kEnd, false},
        {"bytes after the end", kStart + kEnd + segment(0xC4, over), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto* data = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(containerFits(data, c.bytes.size()), c.fits);
    }
}

TEST(ImageContainers, PngChunksMustFitAndOtherFilesPass) {
    const std::string signature("\x89PNG\r\n\x1a\n", 8);
    // A chunk is a 4-byte length, a type, the data and 4 checksum bytes. The checksum is filler,
    // so passing depends on the sizes alone.
    const std::string chunk = std::string("\x00\x00\x00\x04IHDR", 8) + "abcd" + "crc!";
    // Claims 0x40000000 bytes, 1 GiB, with only four bytes behind the type.
    const std::string claims = std::string("\x40\x00\x00\x00IDAT", 8) + "crc!";
    const auto fits = [](const std::string& s) {
        return containerFits(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    };
    EXPECT_TRUE(fits(signature + chunk));
    EXPECT_FALSE(fits(signature + chunk + claims));
    // Data with neither signature passes, as does an empty file, so a true result doesn't mean
    // that the bytes are an image.
    EXPECT_TRUE(fits("BM not a checked container"));
    EXPECT_TRUE(fits(""));
}

}  // namespace
}  // namespace oxle::media
