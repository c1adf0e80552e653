/*
 * Checks the text form of a track, from writing a whole track to reading single samples straight
 * out of the text. A text holds the magic, the reference frame and the record count, each closed
 * by a semicolon, then 32 characters per record. Expected texts are built here by a separate
 * record writer, so a mistake shared by encoder and decoder still shows. Some tests send samples
 * through encode and read them back, while others start from handmade headers and records and
 * compare what the different readers say about the same text.
 */
#include "analysis/track_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

using namespace oxle::core;
using namespace oxle::core::track;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A record written independently of the encoder: six little-endian floats in
// standard base64 without padding.
std::string record(std::array<float, 6> fields) {
    // The order of these characters is the code itself: a six-bit value is written as the
    // character at that index.
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::array<std::uint8_t, 24> bytes{};
    for (std::size_t f = 0; f < 6; ++f) {
        // The bit pattern is copied unchanged, so infinities and NaN can be written too. 1.0f is
        // 0x3F800000 and becomes the bytes 00 00 80 3F.
        const auto bits = std::bit_cast<std::uint32_t>(fields[f]);
        for (std::size_t i = 0; i < 4; ++i) bytes[f * 4 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    std::string out;
    // Three bytes make four characters, so 24 bytes give exactly 32 characters and no padding is
    // ever due.
    for (std::size_t i = 0; i < 24; i += 3) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
    }
    return out;
}

Sample sample(double x, double y, double rotation = 0, double scale = 1, double confidence = 1, bool valid = true) {
    return Sample{{x, y}, rotation, scale, confidence, valid};
}

// Not usable for samples holding NaN, since NaN compares unequal to itself.
void expectSame(const Sample& a, const Sample& b) {
    EXPECT_DOUBLE_EQ(a.position.x, b.position.x);
    EXPECT_DOUBLE_EQ(a.position.y, b.position.y);
    EXPECT_DOUBLE_EQ(a.rotation, b.rotation);
    EXPECT_DOUBLE_EQ(a.scale, b.scale);
    EXPECT_DOUBLE_EQ(a.confidence, b.confidence);
    EXPECT_EQ(a.valid, b.valid);
}

TEST(TrackText, RoundTripsThroughTheTextInTheRecordLayout) {
    Data data;
    // These values are exact in a float, so the round trip can be compared without loss. The
    // invalid sample sits in the middle because encode would drop it at the end.
    data.refFrame = 3;
    data.samples = {sample(10.5, -4.25, 12.5, 1.5, 0.75), sample(1, 2, 3, 0.5, 0.25, false),
                    sample(640, 360, -90, 2, 1)};
    const std::string text = encode(data);
    // The first 3 is the reference frame, the second the record count. An invalid sample keeps its
    // other fields and differs only in the last float, 0 instead of 1.
    EXPECT_EQ(text, "OT1;3;3;" + record({10.5f, -4.25f, 12.5f, 1.5f, 0.75f, 1}) + record({1, 2, 3, 0.5f, 0.25f, 0}) +
                        record({640, 360, -90, 2, 1, 1}));
    const Data back = decode(text);
    EXPECT_EQ(back.refFrame, 3);
    ASSERT_EQ(back.samples.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) expectSame(back.samples[i], data.samples[i]);
    EXPECT_TRUE(hasTrack(text));
    EXPECT_EQ(refFrameOf(text), 3);
    // Doubles are stored as floats.
    data.samples[0].position.x = 0.1;
    EXPECT_EQ(decode(encode(data)).samples[0].position.x, static_cast<double>(0.1f));
}

TEST(TrackText, InvalidSamplesAtTheEndAreDroppedAndNoValidSampleGivesNoText) {
    Data data;
    data.refFrame = 0;
    // Frames 2 to 4 are invalid and run to the end, so two of the five samples remain.
    data.samples = {sample(1, 1), sample(2, 2), sample(3, 3, 0, 1, 1, false), sample(4, 4, 0, 1, 1, false),
                    sample(5, 5, 0, 1, 1, false)};
    const Data back = decode(encode(data));
    EXPECT_EQ(back.samples.size(), 2u);

    data.samples = {sample(1, 1, 0, 1, 1, false)};
    EXPECT_EQ(encode(data), "");
    EXPECT_EQ(encode(Data{}), "");
    const Data empty = decode("");
    // -1 stands for no reference frame, which keeps it apart from frame 0.
    EXPECT_EQ(empty.refFrame, -1);
    EXPECT_TRUE(empty.samples.empty());
}

TEST(TrackText, HeaderSoundness) {
    const std::string one = record({1, 2, 0, 1, 1, 1});
    struct Case {
        const char* label;
        std::string text;
        // Kept apart from ref because refFrameOf does not depend on the count: with "OT1;4;2;" and
        // one record it still gives 4, while decode rejects the text and gives -1.
        bool sound;        // decode keeps the reference frame
        std::int64_t ref;  // refFrameOf
        std::size_t samples;
    };
    // The wrapping count is 2^59 + 1. Times 32 characters it is 2^64 + 32, which in 64 bits
    // becomes 32, just the length of the one record present, so a check by plain multiplication
    // would accept it.
    const Case cases[] = {
        {"empty track", "OT1;-1;0;", true, -1, 0},
        {"empty track with a frame", "OT1;4;0;", true, 4, 0},
        {"one record", "OT1;4;1;" + one, true, 4, 1},
        {"bytes after the records", "OT1;4;1;" + one + "xyz", true, 4, 1},
        {"digits stop at other characters", "OT1;7x;1z;" + one, true, 7, 1},
        {"no digits read as 0", "OT1;;1;" + one, true, 0, 1},
        {"more records claimed than held", "OT1;4;2;" + one, false, 4, 0},
        {"count whose size check wraps", "OT1;4;576460752303423489;" + one, false, 4, 0},
        {"count beyond 64 bits", "OT1;4;99999999999999999999;" + one, false, 4, 0},
        {"negative count", "OT1;4;-1;" + one, false, 4, 0},
        {"reference frame beyond 64 bits", "OT1;99999999999999999999;1;" + one, false, -1, 0},
        {"no separators", "OT1;4", false, -1, 0},
        {"nothing after the first separator", "OT1;4;", false, -1, 0},
        {"no second separator", "OT1;4;1" + one, false, -1, 0},
        {"other magic", "OT2;4;1;" + one, false, -1, 0},
        {"magic only", "OT1;", false, -1, 0},
        {"empty", "", false, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Data d = decode(c.text);
        EXPECT_EQ(d.refFrame, c.sound ? c.ref : -1);
        EXPECT_EQ(d.samples.size(), c.samples);
        EXPECT_EQ(refFrameOf(c.text), c.ref);
        // The one record used in these cases is valid, so each reader must find a sample exactly
        // when decode returns one.
        EXPECT_EQ(hasTrack(c.text), c.samples > 0);
        EXPECT_EQ(sampleNear(c.text, 0, 0, 0).has_value(), c.samples > 0);
        EXPECT_EQ(sampleAt(c.text, 0).has_value(), c.samples > 0);
    }
}

TEST(TrackText, DamagedCharactersReadAsZeroBitsWithoutShiftingLaterRecords) {
    std::string text = "OT1;0;2;" + record({100, 200, 0, 1, 1, 1}) + record({7, 8, 0, 1, 1, 1});
    // The header takes 8 characters, so index 12 is the record's fifth character, which starts at
    // byte 3. 100.0f is 0x42C80000; with those six bits cleared it is 0x02C80000, a tiny but
    // finite number, so the record stays valid.
    text[12] = '!';  // the top six bits of position x's highest byte
    const auto first = sampleAt(text, 0);
    ASSERT_TRUE(first);
    EXPECT_NE(first->position.x, 100);
    EXPECT_EQ(first->position.y, 200);
    const auto second = sampleAt(text, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->position.x, 7);
    // Characters 8 to 39 are the whole first record; the second starts at 40 and must still read.
    std::fill(text.begin() + 8, text.begin() + 40, '*');  // all zero: scale 0
    EXPECT_FALSE(sampleAt(text, 0));
    EXPECT_TRUE(sampleAt(text, 1));
}

TEST(TrackText, RecordValidity) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* label;
        std::array<float, 6> fields;  // x, y, rotation, scale, confidence, valid
        bool valid;
    };
    // Scale must be finite and above 0, position and rotation finite, and the last float above
    // 0.5. Confidence is not checked, so NaN or -5 passes.
    const Case cases[] = {
        {"plain", {1, 2, 3, 1, 1, 1}, true},
        {"scale 0", {1, 2, 3, 0, 1, 1}, false},
        {"negative scale", {1, 2, 3, -1, 1, 1}, false},
        {"infinite scale", {1, 2, 3, inf, 1, 1}, false},
        {"NaN scale", {1, 2, 3, nan, 1, 1}, false},
        {"valid float 0.5", {1, 2, 3, 1, 1, 0.5f}, false},
        {"valid float 0", {1, 2, 3, 1, 1, 0}, false},
        {"valid float just above 0.5", {1, 2, 3, 1, 1, 0.5001f}, true},
        {"infinite x", {inf, 2, 3, 1, 1, 1}, false},
        {"NaN y", {1, nan, 3, 1, 1, 1}, false},
        {"infinite rotation", {1, 2, -inf, 1, 1, 1}, false},
        {"confidence taken as it is", {1, 2, 3, 1, nan, 1}, true},
        {"tiny scale", {1, 2, 3, 1e-30f, -5, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string text = "OT1;0;1;" + record(c.fields);
        EXPECT_EQ(sampleAt(text, 0).has_value(), c.valid);
        EXPECT_EQ(hasTrack(text), c.valid);
        const Data d = decode(text);
        // decode keeps an invalid record as a sample marked invalid, so frame numbers still match
        // indices.
        ASSERT_EQ(d.samples.size(), 1u);
        EXPECT_EQ(d.samples[0].valid, c.valid);
    }
}

TEST(TrackSampleNear, SmoothingZeroReadsTheRecordAndHundredUsesTenFramesEachSide) {
    Data data;
    data.refFrame = 0;
    // -2 lies outside 0..1 on purpose, to show where confidence is clamped and where it is not.
    const double confidences[] = {1, 0.5, -2, 0.25};
    for (int i = 0; i < 30; ++i) data.samples.push_back(sample(i * i, 2 * i, i, 1 + i * 0.125, confidences[i % 4]));
    // If frame 21 were counted, even its small weight would pull the mean x by more than a
    // thousand.
    data.samples[21].position.x = 1e6;  // 11 frames from frame 10: outside the window
    const std::string text = encode(data);

    const auto plain = sampleNear(text, 10, 0, 0);
    ASSERT_TRUE(plain);
    expectSame(*plain, decode(text).samples[10]);

    const auto smooth = sampleNear(text, 10, 0, 100);
    ASSERT_TRUE(smooth);
    double w = 0, x = 0, y = 0, rotation = 0, scale = 0;
    // The expected mean is worked out here: a Gaussian with a sigma of 4 frames (2 * 4 * 4 = 32)
    // over frames 0 to 20, times a confidence weight. Confidence 0.5 weighs 0.15 + 0.425 = 0.575,
    // and -2 clamps to 0 and weighs 0.15, so a doubtful frame still counts a little.
    for (int j = 0; j <= 20; ++j) {
        const Sample& s = data.samples[static_cast<std::size_t>(j)];
        const double c = std::clamp(s.confidence, 0.0, 1.0);
        const double wj = std::exp(-(j - 10.0) * (j - 10.0) / 32.0) * (0.15 + 0.85 * c);
        w += wj;
        x += wj * s.position.x;
        y += wj * s.position.y;
        rotation += wj * s.rotation;
        scale += wj * s.scale;
    }
    EXPECT_NEAR(smooth->position.x, x / w, 1e-9);
    EXPECT_NEAR(smooth->position.y, y / w, 1e-9);
    EXPECT_NEAR(smooth->rotation, rotation / w, 1e-9);
    EXPECT_NEAR(smooth->scale, scale / w, 1e-9);
    // Confidence is neither averaged nor clamped: frame 10 hands back its own -2.
    EXPECT_EQ(smooth->confidence, static_cast<double>(static_cast<float>(confidences[10 % 4])));
    // Out-of-range and NaN smoothing: clamped, NaN as none.
    EXPECT_NEAR(sampleNear(text, 10, 0, 500)->position.x, x / w, 1e-9);
    EXPECT_EQ(sampleNear(text, 10, 0, kNaN)->position.x, 100);
}

TEST(TrackSampleNear, FallsBackToTheNearestValidSample) {
    Data data;
    data.refFrame = 0;
    data.samples = {sample(0, 0, 0, 1, 1, false), sample(1, 1), sample(2, 2), sample(3, 3, 0, 1, 1, false),
                    sample(4, 4)};
    data.samples.push_back(sample(5, 5, 0, 1, 1, false));
    std::string text = encode(data);  // ends at frame 4
    EXPECT_EQ(sampleNear(text, 100, 0, 0)->position.x, 4);
    EXPECT_EQ(sampleNear(text, -5, 0, 0)->position.x, 1);
    EXPECT_EQ(sampleNear(text, 3, 0, 0)->position.x, 2);  // the earlier neighbour first
    // The answer is exactly frame 1, not 1.5 as a half blend from frame 1 to frame 2 would give.
    EXPECT_EQ(sampleNear(text, 0, 0.5, 0)->position.x, 1);
    // sampleAt has no fallback: an invalid, negative or past-the-end frame gives nothing.
    EXPECT_FALSE(sampleAt(text, 3));
    EXPECT_FALSE(sampleAt(text, -1));
    EXPECT_FALSE(sampleAt(text, 5));
}

TEST(TrackSampleNear, FractionBlendsTowardTheNextFrameKeepingTheFirstConfidence) {
    Data data;
    data.refFrame = 0;
    data.samples = {sample(0, 0, 0, 1, 0.25), sample(10, 20, 10, 2, 0.75), sample(50, 50, 0, 1, 1, false),
                    sample(60, 60)};
    const std::string text = encode(data);
    const auto half = sampleNear(text, 0, 0.5, 0);
    ASSERT_TRUE(half);
    EXPECT_DOUBLE_EQ(half->position.x, 5);
    EXPECT_DOUBLE_EQ(half->position.y, 10);
    EXPECT_DOUBLE_EQ(half->rotation, 5);
    EXPECT_DOUBLE_EQ(half->scale, 1.5);
    // The mean of the two confidences would be 0.5; the first frame's 0.25 is kept.
    EXPECT_DOUBLE_EQ(half->confidence, 0.25);
    // No blend toward a frame without a valid record, nor past the end.
    EXPECT_EQ(sampleNear(text, 1, 0.5, 0)->position.x, 10);
    EXPECT_EQ(sampleNear(text, 3, 0.5, 0)->position.x, 60);
    // A full blend would give 1e-6, so so small a fraction must count as none.
    EXPECT_EQ(sampleNear(text, 0, 1e-7, 0)->position.x, 0);
}

// Every file of the malformed folder reads as no track without a crash.
TEST(TrackText, MalformedFilesReadAsNoTrack) {
    // Counted because an empty folder would otherwise pass without testing anything.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(OXLE_MALFORMED_TRACKS)) {
        SCOPED_TRACE(entry.path().filename().string());
        // Binary mode keeps the bytes as stored, with no line-end translation.
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string text = bytes.str();
        EXPECT_FALSE(hasTrack(text));
        EXPECT_FALSE(sampleNear(text, 3, 0.5, 50));
        ++files;
    }
    EXPECT_GT(files, 0);
}

}  // namespace
