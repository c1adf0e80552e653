/*
 * Covers base64 and its inverse unbase64 with the usual test vectors, all 256 byte values and
 * malformed text. Decoding reports no error for bad text: it returns the whole bytes it can
 * gather.
 */
#include "script/pkg/base64.h"

#include <gtest/gtest.h>

namespace oxle::script::pkg {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::string encode(std::string_view s) { return base64(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

TEST(Base64, EncodesTheStandardVectors) {
    struct Case {
        const char* plain;
        const char* encoded;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(encode(c.plain), c.encoded);
        EXPECT_EQ(unbase64(c.encoded), bytes(c.plain));
    }
    // These 24 bits split into the six-bit values 62, 63, 62, 63, the two alphabet entries that
    // are neither letters nor digits.
    const std::uint8_t high[] = {0xFB, 0xFF, 0xBF};
    EXPECT_EQ(base64(high, 3), "+/+/");
}

TEST(Base64, EveryByteRoundTrips) {
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(unbase64(base64(all.data(), all.size())), all);
}

TEST(Base64, DecodingIsLenient) {
    // Characters outside the alphabet are skipped wherever they stand.
    EXPECT_EQ(unbase64(" Zm9v\nYm\r\nFy "), bytes("foobar"));
    // An "=" in the middle doesn't end the text, and "-" and "_" are skipped, not read as "+" and
    // "/".
    EXPECT_EQ(unbase64("Zm=9v-Ym_Fy\xC3\xA9"), bytes("foobar"));
    // Bits that don't make a whole byte are dropped.
    EXPECT_EQ(unbase64("Zg"), bytes("f"));
    // One character carries six bits, too few for a byte.
    EXPECT_EQ(unbase64("Z"), bytes(""));
    EXPECT_EQ(unbase64("Zm9vY"), bytes("foo"));
    EXPECT_EQ(unbase64("===="), bytes(""));
}

}  // namespace
}  // namespace oxle::script::pkg
