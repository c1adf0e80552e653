/*
 * Encodes small synthetic clips with VideoWriter and checks what lands on disk by reading it back,
 * through VideoReader and decodeAudio or through ffprobe, while other tests check refusals, rate
 * control and the process's page setting. Where a file is read back the path is the same: create a
 * writer, add frames and sound, finish it or let it be destroyed, and only then open the file.
 * Helpers make the input from a frame number or a flat level, so the expected result can be worked
 * out again instead of being stored.
 */
#include "media/video_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include <sys/prctl.h>

#include "media/image.h"
#include "media/sound_reader.h"
#include "media/video_reader.h"
#include "media/virtual_machine.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

// libx265 keeps one small block of its own until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace oxle::media {
namespace {

namespace fs = std::filesystem;

std::string videoWriterTempPath(const std::string& name) {
    return (testing::processTempFolder("oxle_video_writer_test_") / name).string();
}

// Frame i is one flat colour that changes with i.
std::array<std::uint8_t, 3> frameColour(int i) {
    // For the 12 frames of the round trip red climbs from 40 to 205 and green falls from 200 to
    // 90, so nothing leaves 0 to 255; from i = 15 red would wrap (265 becomes 9). Neighbours
    // differ by 15 in red and 120 in blue, more than the tolerances used there, so a frame read
    // from the wrong place shows.
    return {static_cast<std::uint8_t>(40 + 15 * i), static_cast<std::uint8_t>(200 - 10 * i),
            static_cast<std::uint8_t>(i % 2 ? 180 : 60)};
}

std::vector<std::uint8_t> flatFrame(int w, int h, std::array<std::uint8_t, 3> c, std::uint8_t alpha = 255) {
    // Four bytes a pixel in the order red, green, blue, alpha, with no padding between rows.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 4));
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = c[0];
        px[i + 1] = c[1];
        px[i + 2] = c[2];
        px[i + 3] = alpha;
    }
    return px;
}

// A 440 Hz sine at half level on the left, a quarter on the right.
std::vector<float> sine(int frames) {
    // Left and right alternate, so frame i sits at 2 * i and 2 * i + 1, and the count given to
    // addAudio is half the length of this vector. The two sides get different levels so that
    // swapped or merged channels can be told apart.
    std::vector<float> s(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const float v = static_cast<float>(std::sin(2 * M_PI * 440 * i / 48000.0));
        s[2 * i] = 0.5f * v;
        s[2 * i + 1] = 0.25f * v;
    }
    return s;
}

// create must return null and give exactly this message. The cases also fix the order of the
// checks: 0x7 is both empty and odd, and the message about a positive size wins. 254x120 is even,
// so only the DNxHR minimum can refuse it.
TEST(VideoWriter, RefusesSettingsWithTheirMessages) {
    struct Case {
        const char* label;
        int width, height, rateNum, rateDen;
        VideoCodec codec;
        std::string message;
    };
    const Case cases[] = {
        {"odd height", 1920, 1081, 30, 1, VideoCodec::H264, "Video needs an even width and height (got 1920x1081)"},
        {"zero width", 0, 1080, 30, 1, VideoCodec::H264, "Video size must be positive"},
        {"odd and zero", 0, 7, 30, 1, VideoCodec::ProRes, "Video size must be positive"},
        {"no rate", 64, 48, 0, 1, VideoCodec::H264, "Frame rate must be positive"},
        {"no rate denominator", 64, 48, 30, 0, VideoCodec::ProRes, "Frame rate must be positive"},
        {"small DNxHR", 254, 120, 25, 1, VideoCodec::DnxHr,
         "DNxHR needs at least 256 \u00d7 120 pixels (this is 254 \u00d7 120)"},
        {"unknown codec", 64, 48, 25, 1, static_cast<VideoCodec>(7), "No encoder for this format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VideoSettings s;
        s.width = c.width;
        s.height = c.height;
        s.rateNum = c.rateNum;
        s.rateDen = c.rateDen;
        s.codec = c.codec;
        // A new string in each pass, because create leaves a string that already holds a message
        // as it is.
        std::string error;
        EXPECT_FALSE(VideoWriter::create(videoWriterTempPath("refused.mp4"), s, &error));
        EXPECT_EQ(error, c.message);
    }
}

TEST(VideoWriter, ReportsAFolderThatDoesNotExistAndKeepsTheFirstMessage) {
    VideoSettings s;
    s.width = 64;
    s.height = 48;
    std::string error;
    EXPECT_FALSE(VideoWriter::create(videoWriterTempPath("missing/out.mp4"), s, &error));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the text after the colon may vary.
    EXPECT_EQ(error.rfind("Cannot create the video file: ", 0), 0u) << error;
    // A caller can pass one string through several calls and still read the first failure, so the
    // second refusal must not replace the text already there.
    std::string earlier = "earlier";
    EXPECT_FALSE(VideoWriter::create(videoWriterTempPath("missing/out.mp4"), s, &earlier));
    EXPECT_EQ(earlier, "earlier");
}

// With no rate given, the H.264 rows expect 0.2 bits a pixel: 1920 * 1080 * 30 * 0.2 = 12441600.
// The peak is 1.5 times the rate and the buffer twice the rate. The key frame distance is half a
// second of frames, so 30 gives 15 and 23.976 gives 12.
TEST(VideoWriter, ChoosesRateControlFromSizeAndRate) {
    struct Case {
        const char* label;
        VideoCodec codec;
        int width, height, rateNum, rateDen, kbps;
        std::int64_t bitRate, maxRate, buffer;
        int gop;
    };
    // Some rows sit at the limits. The small picture is raised to 500000, and 7680x4320 at 120,
    // which would need about 796 million, is held to 120 million. A rate given in kbps is not held
    // there: 2000000 becomes 2000000000. Its doubled buffer stops at 2147483647, the largest
    // 32-bit int, while the peak of 3000000000 needs the 64-bit field. One frame a second still
    // gives a gop of 1, not 0.
    const Case cases[] = {
        {"1080p30 H.264", VideoCodec::H264, 1920, 1080, 30, 1, 0, 12441600, 18662400, 24883200, 15},
        {"small HEVC raised", VideoCodec::Hevc, 320, 240, 24, 1, 0, 500000, 750000, 1000000, 12},
        {"23.976", VideoCodec::H264, 1920, 1080, 24000, 1001, 0, 9943336, 14915004, 19886672, 12},
        {"given rate", VideoCodec::H264, 1280, 720, 60, 1, 8000, 8000000, 12000000, 16000000, 30},
        {"capped", VideoCodec::H264, 7680, 4320, 120, 1, 0, 120000000, 180000000, 240000000, 60},
        {"buffer capped", VideoCodec::H264, 64, 48, 1, 1, 2000000, 2000000000, 3000000000, 2147483647, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VideoSettings s;
        s.codec = c.codec;
        s.width = c.width;
        s.height = c.height;
        s.rateNum = c.rateNum;
        s.rateDen = c.rateDen;
        s.bitrateKbps = c.kbps;
        const RateControl rc = rateControl(s);
        EXPECT_EQ(rc.bitRate, c.bitRate);
        EXPECT_EQ(rc.maxRate, c.maxRate);
        EXPECT_EQ(rc.bufferSize, c.buffer);
        EXPECT_EQ(rc.gop, c.gop);
    }
}

TEST(VideoWriter, NamesExtensionsAndSupportedCodecs) {
    EXPECT_EQ(videoExtension(VideoCodec::H264), ".mp4");
    EXPECT_EQ(videoExtension(VideoCodec::Hevc), ".mp4");
    EXPECT_EQ(videoExtension(VideoCodec::ProRes), ".mov");
    EXPECT_EQ(videoExtension(VideoCodec::DnxHr), ".mov");
    for (auto c : {VideoCodec::H264, VideoCodec::Hevc, VideoCodec::ProRes, VideoCodec::DnxHr})
        EXPECT_TRUE(videoExportSupported(c));
    // Numbers that name no codec must get a plain false, and -1 shows that testing the upper end
    // alone would not be enough.
    EXPECT_FALSE(videoExportSupported(static_cast<VideoCodec>(4)));
    EXPECT_FALSE(videoExportSupported(static_cast<VideoCodec>(-1)));
}

// Each codec written with sound and read back by our reader, our sound
// decoder and ffprobe.
struct RoundTrip {
    // Goes into both the file name and the test name, so it must be unique and hold only letters,
    // digits and underscores, as GoogleTest demands of parameter names.
    const char* label;
    VideoCodec codec;
    int profile;
    bool alpha;
    int width, height;
    const char* label_;  // encoder()
    const char* codecName;
    const char* pixFmt;  // as ffprobe reports the decoder's format
    const char* profileName;
    const char* soundCodec;
    // Largest difference allowed in a colour channel on the 8-bit scale, covering the codec's loss
    // and the colour conversions in both directions.
    int tolerance;
};

class VideoWriterRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(VideoWriterRoundTrip, WritesFramesAndSoundThatReadBack) {
    const RoundTrip& t = GetParam();
    constexpr int kFrames = 12;
    constexpr int kSoundFrames = 24000;  // half a second
    VideoSettings s;
    s.width = t.width;
    s.height = t.height;
    s.rateNum = 25;
    s.codec = t.codec;
    s.profile = t.profile;
    s.alpha = t.alpha;
    s.audio = true;
    const std::string path = videoWriterTempPath(std::string(t.label) + videoExtension(t.codec));
    std::string error;
    {
        // The writer lives only in this block, so it is gone before the file is opened for reading
        // below.
        auto writer = VideoWriter::create(path, s, &error);
        ASSERT_TRUE(writer) << error;
        EXPECT_EQ(writer->encoder(), t.label_);
        const std::vector<float> sound = sine(kSoundFrames);
        for (int i = 0; i < kFrames; ++i) {
            // Alpha 128 in the translucent case also shows that colours are not multiplied by
            // alpha: they must come back at full value, not near half.
            ASSERT_TRUE(
                writer->addFrame(flatFrame(t.width, t.height, frameColour(i), t.alpha ? 128 : 255).data(), &error))
                << error;
            // Sound in uneven blocks between the frames.
            const int from = kSoundFrames * i / kFrames, to = kSoundFrames * (i + 1) / kFrames;
            // Both bounds come from one formula, so a block starts where the last one ended and
            // the final one ends at 24000; here that makes 2000 frames a block. The pointer moves
            // by 2 * from because samples are interleaved, while the count is in frames. As 2000
            // is no multiple of the 1024 frames AAC codes at a time, blocks and codec frames do
            // not line up.
            ASSERT_TRUE(writer->addAudio(sound.data() + 2 * from, to - from, &error)) << error;
        }
        ASSERT_TRUE(writer->finish(&error)) << error;
        // Calling finish on a finished writer is allowed and still reports success.
        EXPECT_TRUE(writer->finish(&error));
    }

    auto reader = VideoReader::open(path, &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->info().width, t.width);
    EXPECT_EQ(reader->info().height, t.height);
    EXPECT_EQ(reader->info().frameCount, kFrames);
    // Cross-multiplied, so an equal fraction such as 50/2 passes as well as 25/1.
    EXPECT_EQ(reader->info().rateNum * 1, 25 * reader->info().rateDen);
    // 12 frames at 25 a second last 0.48 seconds, and the margin is a little over one frame
    // (0.04).
    EXPECT_NEAR(reader->info().duration, kFrames / 25.0, 0.05);
    EXPECT_EQ(reader->info().alpha, t.alpha);
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        Image frame;
        ASSERT_TRUE(reader->frame(i, frame));
        const auto want = frameColour(i);
        // Index of the middle pixel's red sample: for 128x96 it is (48 * 128 + 64) * 4 = 24832.
        const std::size_t centre = static_cast<std::size_t>((t.height / 2 * t.width + t.width / 2) * 4);
        for (int c = 0; c < 3; ++c) {
            // Deep formats arrive in pixels16 and the others in pixels. Dividing by 257 brings 16
            // bits to the 8-bit scale, since 65535 / 257 = 255.
            const int got = frame.pixels16.empty() ? frame.pixels[centre + static_cast<std::size_t>(c)]
                                                   : frame.pixels16[centre + static_cast<std::size_t>(c)] / 257;
            EXPECT_NEAR(got, want[static_cast<std::size_t>(c)], t.tolerance) << "channel " << c;
        }
    }

    // The picture must be stream 0 and the sound stream 1, and the count is asserted first because
    // both are indexed below. ffprobe's values are text, so numbers are compared as strings.
    const auto streams = testing::probeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].at("codec_name"), t.codecName);
    EXPECT_EQ(streams[0].at("width"), std::to_string(t.width));
    EXPECT_EQ(streams[0].at("height"), std::to_string(t.height));
    EXPECT_EQ(streams[0].at("nb_read_frames"), std::to_string(kFrames));
    EXPECT_EQ(streams[0].at("pix_fmt"), t.pixFmt);
    EXPECT_EQ(streams[0].at("profile"), t.profileName);
    // HEVC in MP4 can be tagged hvc1 or hev1, and some players open only the first, so the tag is
    // part of the expected result.
    if (t.codec == VideoCodec::Hevc) { EXPECT_EQ(streams[0].at("codec_tag_string"), "hvc1"); }
    EXPECT_EQ(streams[1].at("codec_name"), t.soundCodec);
    EXPECT_EQ(streams[1].at("sample_rate"), "48000");
    EXPECT_EQ(streams[1].at("channels"), "2");

    std::vector<float> decoded;
    ASSERT_TRUE(decodeAudio(path, decoded, &error)) << error;
    const std::vector<float> sound = sine(kSoundFrames);
    // PCM loses nothing but the rounding to 24 bits, so the count and each value must match
    // exactly. Samples are scaled by 8388607 on the way in and divided by 8388608 on the way out,
    // so 1.0 would return as 8388607 / 8388608.
    if (std::string(t.soundCodec) == "pcm_s24le") {
        ASSERT_EQ(decoded.size(), sound.size());
        for (std::size_t i = 0; i < sound.size(); ++i)
            ASSERT_EQ(decoded[i], static_cast<float>(std::round(sound[i] * 8388607.0) / 8388608.0)) << i;
    } else {
        // AAC: about the same length and level on each side.
        EXPECT_NEAR(static_cast<double>(decoded.size()), sound.size(), 2 * 2048.0);
        // AAC changes single samples, so the level is compared instead. A sine of height 0.5 has a
        // root mean square of 0.5 / sqrt(2), about 0.354, and the right side half of that. The
        // sums are divided by the frames put in, not those decoded, as near-silent padding adds
        // almost nothing to them. The length margin above is 4096 floats, or 2048 stereo frames,
        // which is two AAC frames.
        double left = 0, right = 0;
        for (std::size_t i = 0; i + 1 < decoded.size(); i += 2) {
            left += decoded[i] * decoded[i];
            right += decoded[i + 1] * decoded[i + 1];
        }
        const double frames = static_cast<double>(kSoundFrames);
        EXPECT_NEAR(std::sqrt(left / frames), 0.5 / std::sqrt(2.0), 0.02);
        EXPECT_NEAR(std::sqrt(right / frames), 0.25 / std::sqrt(2.0), 0.02);
    }
}

// The DNxHR rows use 256x120, the smallest size create accepts for that codec. The MP4 codecs
// expect AAC and the MOV ones 24-bit PCM. The two clamped rows pass profiles outside the range,
// and 9 must end up as XQ and -2 as Proxy instead of being refused.
INSTANTIATE_TEST_SUITE_P(Codecs, VideoWriterRoundTrip,
                         ::testing::Values(RoundTrip{"h264", VideoCodec::H264, 0, false, 128, 96, "x264", "h264",
                                                     "yuv420p", "High", "aac", 6},
                                           RoundTrip{"hevc", VideoCodec::Hevc, 0, false, 128, 96, "x265", "hevc",
                                                     "yuv420p", "Main", "aac", 6},
                                           RoundTrip{"prores", VideoCodec::ProRes, 2, false, 128, 96, "Apple ProRes",
                                                     "prores", "yuv422p10le", "Standard", "pcm_s24le", 4},
                                           RoundTrip{"prores_xq_clamped", VideoCodec::ProRes, 9, false, 128, 96,
                                                     "Apple ProRes", "prores", "yuv444p12le", "XQ", "pcm_s24le", 4},
                                           RoundTrip{"prores_4444_alpha", VideoCodec::ProRes, 4, true, 128, 96,
                                                     "Apple ProRes", "prores", "yuva444p12le", "4444", "pcm_s24le", 4},
                                           RoundTrip{"prores_proxy_clamped", VideoCodec::ProRes, -2, false, 128, 96,
                                                     "Apple ProRes", "prores", "yuv422p10le", "Proxy", "pcm_s24le", 6},
                                           RoundTrip{"dnxhr_hq", VideoCodec::DnxHr, 2, false, 256, 120, "Avid DNxHR",
                                                     "dnxhd", "yuv422p", "DNXHR HQ", "pcm_s24le", 4},
                                           RoundTrip{"dnxhr_444", VideoCodec::DnxHr, 4, false, 256, 120, "Avid DNxHR",
                                                     "dnxhd", "yuv444p10le", "DNXHR 444", "pcm_s24le", 4}),
                         [](const ::testing::TestParamInfo<RoundTrip>& p) { return std::string(p.param.label); });

// Sends 16-bit samples through addFrame16 and expects them back in 16 bits. The margin of 0x200 is
// 512 of 65535, about two 8-bit steps of 257, so the codec's loss passes while swapped channels or
// a wrong scale fail.
TEST(VideoWriter, SixteenBitFramesKeepTheirLevels) {
    VideoSettings s;
    s.width = 64;
    s.height = 48;
    s.codec = VideoCodec::ProRes;
    s.profile = 3;
    const std::string path = videoWriterTempPath("sixteen.mov");
    std::string error;
    {
        auto writer = VideoWriter::create(path, s, &error);
        ASSERT_TRUE(writer) << error;
        std::vector<std::uint16_t> px(64 * 48 * 4);
        for (std::size_t i = 0; i < px.size(); i += 4) {
            px[i] = 0x3000;
            px[i + 1] = 0x8000;
            px[i + 2] = 0xC000;
            px[i + 3] = 0xFFFF;
        }
        ASSERT_TRUE(writer->addFrame16(px.data(), &error)) << error;
        ASSERT_TRUE(writer->finish(&error)) << error;
    }
    auto reader = VideoReader::open(path, &error);
    ASSERT_TRUE(reader) << error;
    Image frame;
    ASSERT_TRUE(reader->frame(0, frame));
    // Asserted before indexing, since a reader that returned 8 bits would leave this vector empty.
    ASSERT_FALSE(frame.pixels16.empty());
    const std::size_t centre = (24 * 64 + 32) * 4;
    EXPECT_NEAR(frame.pixels16[centre], 0x3000, 0x200);
    EXPECT_NEAR(frame.pixels16[centre + 1], 0x8000, 0x200);
    EXPECT_NEAR(frame.pixels16[centre + 2], 0xC000, 0x200);
}

// Flat planes of a layout and levels, Rec.709.
YuvPlanes flatPlanes(int w, int h, int shiftW, int shiftH, int bits, bool fullRange, std::array<int, 3> levels) {
    YuvPlanes p;
    p.width = w;
    p.height = h;
    p.shiftW = shiftW;
    p.shiftH = shiftH;
    p.bitDepth = bits;
    p.fullRange = fullRange;
    for (std::size_t k = 0; k < 3; ++k) {
        // Subsampled sizes round up, so an odd width keeps its last column: 99 with a shift of 1
        // gives (99 + 1) >> 1 = 50. Plane 0 is luma and keeps the full size.
        const int pw = k == 0 ? w : (w + (1 << shiftW) - 1) >> shiftW;
        const int ph = k == 0 ? h : (h + (1 << shiftH) - 1) >> shiftH;
        const auto samples = static_cast<std::size_t>(pw * ph);
        // Only one of the two plane sets is filled, planes16 above 8 bits and planes8 otherwise;
        // the alpha flag and the matrix keep their defaults.
        if (bits > 8) p.planes16[k].assign(samples, static_cast<std::uint16_t>(levels[k]));
        else p.planes8[k].assign(samples, static_cast<std::uint8_t>(levels[k]));
    }
    return p;
}

TEST(VideoWriter, PlanesAreScaledAndConvertedToTheEncodersLayoutAndRange) {
    VideoSettings s;
    s.width = 64;
    s.height = 48;
    s.codec = VideoCodec::ProRes;  // yuv422p10, limited range
    const std::string path = videoWriterTempPath("planes.mov");
    struct Frame {
        const char* label;
        YuvPlanes planes;
        std::array<int, 3> expected;  // 10-bit limited levels
    };
    // Going from 8 to 10 bits within limited range multiplies by 4, so 100, 90, 200 become 400,
    // 360, 800. Full range is squeezed instead: luma 512 gives 512 * 876 / 1023 + 64, about 502,
    // and chroma 256 gives (256 - 512) * 896 / 1023 + 512, about 288.
    const Frame frames[] = {
        {"8-bit 4:2:0 limited, twice the size", flatPlanes(128, 96, 1, 1, 8, false, {100, 90, 200}), {400, 360, 800}},
        {"10-bit 4:2:2 full range, odd size", flatPlanes(99, 47, 1, 0, 10, true, {512, 256, 768}), {502, 288, 736}},
    };
    std::string error;
    {
        auto writer = VideoWriter::create(path, s, &error);
        ASSERT_TRUE(writer) << error;
        // Each of the three sets to be refused departs from an acceptable one in a single way: an
        // alpha plane, another matrix, or one sample missing from the last plane. The alpha plane
        // has its full size, so it is refused for being there and not for being short.
        YuvPlanes alpha = flatPlanes(64, 48, 1, 1, 8, false, {100, 90, 200});
        alpha.alpha = true;
        alpha.planes8[3].assign(64 * 48, 255);
        YuvPlanes sd = flatPlanes(64, 48, 1, 1, 8, false, {100, 90, 200});
        sd.matrix = 601;
        YuvPlanes cut = flatPlanes(64, 48, 1, 1, 8, false, {100, 90, 200});
        cut.planes8[2].pop_back();
        // The refusals come first and on the same writer, so the later count of 2 frames shows
        // that a refused call puts nothing in the file and that the writer can go on.
        for (const YuvPlanes* refused : {&alpha, &sd, &cut}) {
            std::string message;
            EXPECT_FALSE(writer->addPlanes(*refused, &message));
            EXPECT_EQ(message, "Cannot encode these planes");
        }
        for (const Frame& f : frames) ASSERT_TRUE(writer->addPlanes(f.planes, &error)) << f.label << ": " << error;
        ASSERT_TRUE(writer->finish(&error)) << error;
    }
    auto reader = VideoReader::open(path, &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->info().frameCount, 2);
    for (std::size_t i = 0; i < std::size(frames); ++i) {
        SCOPED_TRACE(frames[i].label);
        Image got;
        ASSERT_TRUE(reader->frameAsPlanes(static_cast<std::int64_t>(i), got));
        ASSERT_TRUE(got.planes);
        // Asserted because the levels are then read from planes16, which an 8-bit result would
        // leave empty.
        ASSERT_EQ(got.planes->bitDepth, 10);
        EXPECT_EQ(got.planes->fullRange, false);
        for (std::size_t k = 0; k < 3; ++k) {
            const auto& plane = got.planes->planes16[k];
            ASSERT_FALSE(plane.empty());
            // For luma, 64 * 48 / 2 + 2 = 1538 is row 24, column 2; for chroma, 32 wide, 770 is
            // also row 24, column 2. The margin of 4 is one 8-bit step on the 10-bit scale.
            EXPECT_NEAR(plane[plane.size() / 2 + 2], frames[i].expected[k], 4) << "plane " << k;
        }
    }
}

// Frame i: a diagonal ramp in every channel, shifted by i, so the
// conversion's filters and chroma siting show.
template <typename T>
std::vector<T> rampFrame(int w, int h, int i, int maxLevel) {
    std::vector<T> px(static_cast<std::size_t>(w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            T* p = &px[static_cast<std::size_t>((y * w + x) * 4)];
            // The products are formed in int before the division. At 256x120 and level 65535 the
            // largest is 9457 * 65535, about 620 million, but a width much beyond 885 would
            // overflow.
            p[0] = static_cast<T>((x * 37 + i * 11) * maxLevel / (w * 37 + 60) % (maxLevel + 1));
            p[1] = static_cast<T>((y * 53 + x * 7) * maxLevel / (h * 53 + w * 7));
            // This channel wraps at the top level, which gives sharp edges in 8 bits: x * y = 300
            // becomes 44. It and the first channel move with i, while the second is the same in
            // every frame.
            p[2] = static_cast<T>((x * y + i * 29) % (maxLevel + 1));
            p[3] = static_cast<T>(maxLevel);
        }
    return px;
}

// Writes the same pictures twice, once through addFrame or addFrame16 and once through
// FrameConverter and addConverted, and expects the decoded frames to be identical, not merely
// close.
TEST(VideoWriter, FramesConvertedElsewhereEncodeAsAddedFramesDo) {
    struct Case {
        const char* label;
        VideoCodec codec;
        std::int32_t profile;
        bool deep;
    };
    // Intra codecs, which encode the same input to the same frames.
    const Case cases[] = {{"DNxHR 8-bit", VideoCodec::DnxHr, 2, false}, {"ProRes 16-bit", VideoCodec::ProRes, 3, true}};
    constexpr int kW = 256, kH = 120, kFrames = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VideoSettings s;
        s.width = kW;
        s.height = kH;
        s.codec = c.codec;
        s.profile = c.profile;
        std::vector<std::vector<std::uint8_t>> frames8;
        std::vector<std::vector<std::uint16_t>> frames16;
        for (int i = 0; i < kFrames; ++i) {
            frames8.push_back(rampFrame<std::uint8_t>(kW, kH, i, 255));
            frames16.push_back(rampFrame<std::uint16_t>(kW, kH, i, 65535));
        }
        const std::string added = videoWriterTempPath(std::string("added_") + c.label + ".mov");
        const std::string converted = videoWriterTempPath(std::string("converted_") + c.label + ".mov");
        std::string error;
        {
            auto writer = VideoWriter::create(added, s, &error);
            ASSERT_TRUE(writer) << error;
            for (int i = 0; i < kFrames; ++i)
                ASSERT_TRUE(c.deep ? writer->addFrame16(frames16[std::size_t(i)].data(), &error)
                                   : writer->addFrame(frames8[std::size_t(i)].data(), &error))
                    << error;
            ASSERT_TRUE(writer->finish(&error)) << error;
        }
        {
            auto writer = VideoWriter::create(converted, s, &error);
            ASSERT_TRUE(writer) << error;
            // The pictures are made on another thread, each into a picture
            // of its own, while the writer waits.
            std::vector<EncoderPicture> pictures(kFrames);
            // The thread writes to pictures and error, and the main thread touches neither until
            // the join. The vector has its full size before the thread starts, so references to
            // its elements stay valid.
            std::thread converting([&] {
                auto converter = FrameConverter::create(s, &error);
                ASSERT_TRUE(converter) << error;
                for (int i = 0; i < kFrames; ++i) {
                    EncoderPicture& p = pictures[std::size_t(i)];
                    ASSERT_TRUE(c.deep ? converter->convert16(frames16[std::size_t(i)].data(), p, &error)
                                       : converter->convert(frames8[std::size_t(i)].data(), p, &error))
                        << error;
                }
            });
            converting.join();
            for (EncoderPicture& p : pictures) {
                // A failed ASSERT in the thread leaves only the lambda, so a picture that was
                // never made is caught here as empty.
                ASSERT_FALSE(p.empty());
                ASSERT_TRUE(writer->addConverted(p, &error)) << error;
            }
            ASSERT_TRUE(writer->finish(&error)) << error;
        }
        auto a = VideoReader::open(added, &error);
        auto b = VideoReader::open(converted, &error);
        ASSERT_TRUE(a && b) << error;
        ASSERT_EQ(b->info().frameCount, kFrames);
        for (int i = 0; i < kFrames; ++i) {
            Image fa, fb;
            ASSERT_TRUE(a->frame(i, fa));
            ASSERT_TRUE(b->frame(i, fb));
            // Comparing both vectors lets one loop serve the 8-bit and the 16-bit case.
            EXPECT_EQ(fa.pixels, fb.pixels) << "frame " << i;
            EXPECT_EQ(fa.pixels16, fb.pixels16) << "frame " << i;
        }
    }
}

TEST(VideoWriter, RefusesPicturesOfAnotherLayoutOrSize) {
    VideoSettings s;
    s.width = 64;
    s.height = 48;
    // The first foreign picture has another width with the same codec, the second the same size in
    // another codec's layout, so size and layout are tested apart.
    VideoSettings other = s;
    other.width = 32;
    VideoSettings prores = s;
    prores.codec = VideoCodec::ProRes;
    std::string error;
    auto writer = VideoWriter::create(videoWriterTempPath("refused.mp4"), s, &error);
    ASSERT_TRUE(writer) << error;
    const std::vector<std::uint8_t> px = flatFrame(64, 48, frameColour(1));
    for (const VideoSettings* made : {&other, &prores}) {
        auto converter = FrameConverter::create(*made, &error);
        ASSERT_TRUE(converter) << error;
        EncoderPicture picture;
        const std::vector<std::uint8_t> theirs = flatFrame(made->width, made->height, frameColour(1));
        ASSERT_TRUE(converter->convert(theirs.data(), picture, &error)) << error;
        std::string message;
        EXPECT_FALSE(writer->addConverted(picture, &message));
        EXPECT_EQ(message, "Cannot encode this picture");
    }
    EncoderPicture empty;
    std::string message;
    EXPECT_FALSE(writer->addConverted(empty, &message));
    EXPECT_EQ(message, "Cannot encode this picture");
    // A picture moved on keeps its planes and still encodes.
    auto converter = FrameConverter::create(s, &error);
    ASSERT_TRUE(converter) << error;
    EncoderPicture first;
    ASSERT_TRUE(converter->convert(px.data(), first, &error)) << error;
    EncoderPicture moved = std::move(first);
    // The source of a move must report itself empty, so that it counts as having no picture, like
    // the default one refused above.
    EXPECT_TRUE(first.empty());
    ASSERT_TRUE(writer->addConverted(moved, &error)) << error;
    // The writer has refused three pictures by now and must still finish normally.
    ASSERT_TRUE(writer->finish(&error)) << error;
    VideoSettings none = s;
    none.width = 0;
    EXPECT_FALSE(FrameConverter::create(none, &message));
}

// The destructor has to flush the encoders and close the file, because an MP4 without its trailer
// cannot be opened and ffprobe would list no streams. The 1500 sound frames leave 476 over after
// one AAC frame of 1024, so there is a partial block to flush too.
TEST(VideoWriter, DestroyingWithoutFinishStillWritesTheTrailer) {
    VideoSettings s;
    s.width = 64;
    s.height = 48;
    s.audio = true;
    const std::string path = videoWriterTempPath("unfinished.mp4");
    std::string error;
    {
        auto writer = VideoWriter::create(path, s, &error);
        ASSERT_TRUE(writer) << error;
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(writer->addFrame(flatFrame(64, 48, frameColour(i)).data(), &error));
        const auto sound = sine(1500);
        ASSERT_TRUE(writer->addAudio(sound.data(), 1500, &error));
        // Adding no sound is a success, not an error.
        EXPECT_TRUE(writer->addAudio(sound.data(), 0, &error));
    }
    const auto streams = testing::probeStreams(path);
    ASSERT_EQ(streams.size(), 2u) << "no readable file";
    // Counts frames the encoder may still have held when the writer was destroyed.
    EXPECT_EQ(streams[0].at("nb_read_frames"), "5");
    EXPECT_EQ(streams[1].at("codec_name"), "aac");
}

TEST(VideoWriter, FinishTwiceWritesNothingMore) {
    VideoSettings s;
    s.width = 64;
    s.height = 48;
    s.codec = VideoCodec::ProRes;
    const std::string path = videoWriterTempPath("twice.mov");
    std::string error;
    auto writer = VideoWriter::create(path, s, &error);
    ASSERT_TRUE(writer) << error;
    ASSERT_TRUE(writer->addFrame(flatFrame(64, 48, frameColour(0)).data(), &error));
    ASSERT_TRUE(writer->finish(&error)) << error;
    // The size after the first finish is the mark. The second finish and then the destructor, run
    // by reset before the last measurement, must both leave it alone.
    const auto size = fs::file_size(path);
    EXPECT_TRUE(writer->finish(&error));
    writer.reset();
    EXPECT_EQ(fs::file_size(path), size);
}

// Inside a virtual machine the process takes small pages while any H.264
// encoder is open, and gives huge pages back only when the last one closes;
// a process that had refused huge pages keeps refusing them, and other
// encoders leave the setting alone.
TEST(VideoWriter, SmallPagesLastWhileAnH264EncoderIsOpen) {
    // Gives 1 when huge pages are refused, 0 when they are allowed and a negative number on
    // failure, hence the check on before.
    const auto refused = [] { return prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0); };
    const int before = refused();
    ASSERT_GE(before, 0);
    // Starts from a known state, so a change seen later comes from the writers. The flag belongs
    // to the whole process, so no other H.264 writer may be open while this test runs.
    ASSERT_EQ(prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0), 0);
    const int whileOpen = insideVirtualMachine() ? 1 : 0;
    VideoSettings s;
    s.width = 64;
    s.height = 48;
    std::string error;
    {
        auto first = VideoWriter::create(videoWriterTempPath("pages_a.mp4"), s, &error);
        ASSERT_TRUE(first) << error;
        EXPECT_EQ(refused(), whileOpen);
        auto second = VideoWriter::create(videoWriterTempPath("pages_b.mp4"), s, &error);
        ASSERT_TRUE(second) << error;
        ASSERT_TRUE(first->addFrame(flatFrame(64, 48, frameColour(0)).data(), &error)) << error;
        // Closing the older encoder first is the telling order: if each writer put back what it
        // had found, the flag would already be 0 here while the second still encodes.
        first.reset();
        EXPECT_EQ(refused(), whileOpen) << "the second encoder is still open";
        ASSERT_TRUE(second->addFrame(flatFrame(64, 48, frameColour(1)).data(), &error)) << error;
    }
    EXPECT_EQ(refused(), 0);

    VideoSettings prores = s;
    prores.codec = VideoCodec::ProRes;
    {
        auto writer = VideoWriter::create(videoWriterTempPath("pages.mov"), prores, &error);
        ASSERT_TRUE(writer) << error;
        EXPECT_EQ(refused(), 0);
    }

    // Now the process refuses huge pages before the writer opens, and closing the last encoder
    // must not turn that back to 0.
    ASSERT_EQ(prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0), 0);
    {
        auto writer = VideoWriter::create(videoWriterTempPath("pages_c.mp4"), s, &error);
        ASSERT_TRUE(writer) << error;
    }
    EXPECT_EQ(refused(), 1) << "a refusal the process made itself stays";
    // Puts the flag back for tests that run later in the same process.
    prctl(PR_SET_THP_DISABLE, before, 0, 0, 0);
}

}  // namespace
}  // namespace oxle::media
