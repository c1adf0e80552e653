#include "media/video_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "media/hw_decode.h"
#include "media/switches.h"
#include "support/test_movie.h"

namespace oxle::media {
namespace {

namespace fs = std::filesystem;
using testing::numberedLuma;
using testing::TestMovie;

fs::path tempFolder() {
    // The process id keeps test processes that run side by side out of each other's files. The
    // static makes the folder on the first call only.
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("oxle_media_test_" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Makes the movie once per process.
std::string videoReaderMovie(const std::string& name, const TestMovie& spec) {
    // The cache looks at the name alone. Two tests that use one name must pass the same spec, or
    // the second silently gets the first one's movie.
    static std::map<std::string, std::string> made;
    auto it = made.find(name);
    if (it != made.end()) return it->second;
    const std::string path = (tempFolder() / name).string();
    std::string error;
    // ASSERT_TRUE returns without a value, so it can't be used in a function that returns a
    // string. A failed write is reported here and the path is still handed back.
    EXPECT_TRUE(testing::writeTestMovie(path, spec, &error)) << error;
    return made[name] = path;
}

// 70 numbered H.264 frames at 25 fps, keyframes every 12, with B-frames.
std::string numberedMovie() {
    TestMovie m;
    m.frames = 70;
    return videoReaderMovie("numbered.mp4", m);
}

// GoogleTest calls TearDown once after all the tests, so cached movies stay available to every
// test in the process.
struct Cleanup : ::testing::Environment {
    void TearDown() override { fs::remove_all(tempFolder()); }
};
// Initialising this constant registers the environment before the tests run. GoogleTest takes
// ownership of the object, so nothing here deletes it.
const auto* const kCleanup = ::testing::AddGlobalTestEnvironment(new Cleanup);

// Returns null after reporting the error, so callers check with ASSERT_TRUE(reader) before they
// use the reader.
std::unique_ptr<VideoReader> openOrFail(const std::string& path) {
    std::string error;
    auto reader = VideoReader::open(path, &error);
    EXPECT_TRUE(reader) << error;
    return reader;
}

// Luma of the numbered half of the picture, from planes.
int planeLuma(const Image& img) {
    const YuvPlanes& p = *img.planes;
    // Takes the sample in the middle of the row three quarters of the way down. For 64x48 that is
    // row 36, column 32, index 36 * 64 + 32 = 2336. The multiplication by 3 comes before the
    // division, so 19 rows give 57 / 4 = row 14. The picture must have planes.
    const std::size_t at = static_cast<std::size_t>(p.height * 3 / 4 * p.width + p.width / 2);
    return p.bitDepth > 8 ? p.planes16[0][at] : p.planes8[0][at];
}

// Red of the numbered half, from RGBA8 pixels.
int pixelRed(const Image& img) {
    // The same spot as in planeLuma, times four channels: 2336 * 4 = 9344 for a 64x48 picture. It
    // reads the 8-bit pixels, so it doesn't suit pictures that come back in pixels16.
    return img.pixels[static_cast<std::size_t>((img.height * 3 / 4 * img.width + img.width / 2) * 4)];
}

// Stretches video-range luma, 16 to 235, to 0 to 255: 16 gives 0, 126 gives 110 * 255 / 219 = 128
// and 235 gives 255. The division truncates and nothing is clamped, which is one reason the
// callers compare with a tolerance.
int limitedToFull(int y) { return (y - 16) * 255 / 219; }

class VideoReaderTest : public ::testing::Test {
protected:
    // Some tests leave a switch off when they end, such as GpuSwitchOffAlwaysGivesPixels. Without
    // this reset the outcome of a test would depend on which ones ran before it in the same
    // process. The copyDecodedPlanes switch isn't covered here.
    void SetUp() override {
        setGpuVideoConversion(true);
        setHwDecode(true);
        simulateHwDecodeFailure(false);
    }
};

TEST_F(VideoReaderTest, OpensWithTheFactsOfTheMovie) {
    auto reader = openOrFail(numberedMovie());
    ASSERT_TRUE(reader);
    const VideoInfo& info = reader->info();
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 48);
    EXPECT_EQ(info.rateNum, 25);
    EXPECT_EQ(info.rateDen, 1);
    EXPECT_EQ(info.frameCount, 70);
    // 70 frames at 25 fps last 2.8 s. The tolerance is a little more than one frame, which lasts
    // 0.04 s.
    EXPECT_NEAR(info.duration, 2.8, 0.05);
    EXPECT_EQ(info.codec, "h264");
    EXPECT_EQ(info.bitDepth, 8);
    EXPECT_EQ(info.chromaShiftW, 1);
    EXPECT_EQ(info.chromaShiftH, 1);
    EXPECT_FALSE(info.alpha);
    EXPECT_FALSE(info.fullRange);
    EXPECT_EQ(info.colorProfile, "");
    // Opening the file must leave the counters at zero, so that they measure only the frames asked
    // for later.
    const DecodeTiming t = reader->timing();
    EXPECT_EQ(t.framesDecoded, 0u);
    EXPECT_EQ(t.framesConverted, 0u);
    EXPECT_EQ(t.decodeMs, 0);
    // No VideoToolbox here: the hardware switch is on and the reader decodes in software.
    EXPECT_EQ(t.decoder, "software");
}

TEST_F(VideoReaderTest, FrameNIsFrameNForwardAndAfterSeeks) {
    auto reader = openOrFail(numberedMovie());
    ASSERT_TRUE(reader);
    struct Step {
        std::int64_t asked;
        int frame;
    };
    // With a keyframe every 12 frames, 12 and 24 are keyframes and 11, 23 and 35 come right before
    // one, where an error of one frame after a seek would show. Indexes outside the movie are
    // clamped: 500 gives frame 69 and -3 gives frame 0.
    const Step steps[] = {{0, 0},   {1, 1},    {2, 2},  {7, 7},   {40, 40}, {39, 39}, {12, 12}, {13, 13},
                          {69, 69}, {500, 69}, {-3, 0}, {35, 35}, {66, 66}, {23, 23}, {24, 24}, {11, 11}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.asked);
        Image gpu;
        ASSERT_TRUE(reader->frameForGpu(s.asked, gpu));
        ASSERT_TRUE(gpu.planes);
        EXPECT_TRUE(gpu.pixels.empty());
        // Planes carry the decoded luma unconverted, so the match is exact. The RGBA check below
        // allows 2 for the rounding of the colour conversion.
        EXPECT_EQ(planeLuma(gpu), numberedLuma(s.frame));
        Image rgba;
        ASSERT_TRUE(reader->frame(s.asked, rgba));
        ASSERT_EQ(rgba.pixels.size(), 64u * 48u * 4u);
        EXPECT_TRUE(rgba.pixels16.empty());
        EXPECT_FALSE(rgba.planes);
        EXPECT_NEAR(pixelRed(rgba), limitedToFull(numberedLuma(s.frame)), 2);
        EXPECT_EQ(rgba.pixels[3], 255);
    }
    // Every frame in order, as playback and export read them.
    for (int i = 0; i < 70; ++i) {
        Image img;
        ASSERT_TRUE(reader->frameForGpu(i, img));
        ASSERT_EQ(planeLuma(img), numberedLuma(i)) << i;
    }
}

// The reader refills plane sets that nobody holds any more; sets a caller
// still holds keep their frame however many frames follow.
TEST_F(VideoReaderTest, PlanesTheCallerKeepsStayTheirFrame) {
    auto reader = openOrFail(numberedMovie());
    ASSERT_TRUE(reader);
    std::vector<std::pair<int, Image>> kept;
    Image img;
    for (int i = 0; i < 70; ++i) {
        ASSERT_TRUE(reader->frameForGpu(i, img));
        ASSERT_EQ(planeLuma(img), numberedLuma(i)) << i;
        // Keeps every seventh frame and the run from 20 to 25, so that the reader meets both
        // scattered held sets and several in a row that it can't refill.
        if (i % 7 == 0 || (i >= 20 && i < 26)) kept.emplace_back(i, img);
        // At frame 40 the first four entries are 0, 7, 14 and 20. Dropping them lets their sets be
        // refilled while 21 to 25, 28 and 35 must stay as they were.
        if (i == 40) kept.erase(kept.begin(), kept.begin() + 4);  // some sets come free again
    }
    for (const auto& [i, held] : kept) EXPECT_EQ(planeLuma(held), numberedLuma(i)) << i;
}

TEST_F(VideoReaderTest, SeeksOnlyBackwardOrFarAhead) {
    auto reader = openOrFail(numberedMovie());
    ASSERT_TRUE(reader);
    Image img;
    ASSERT_TRUE(reader->frame(5, img));
    // Counts the frames the decoder has put out so far. The differences between readings tell
    // decoding on from seeking, which the pictures alone can't show.
    const auto decoded = [&] { return reader->timing().framesDecoded; };
    const std::uint64_t at5 = decoded();
    ASSERT_TRUE(reader->frame(5, img));
    EXPECT_EQ(decoded(), at5) << "the same index again is the cached picture";
    EXPECT_EQ(reader->timing().framesConverted, 1u);
    ASSERT_TRUE(reader->frame(6, img));
    EXPECT_EQ(decoded(), at5 + 1) << "the next frame decodes on";
    // From 6 to 36 is 30 frames, the longest jump that still decodes straight through. One frame
    // more, as below, makes the reader seek.
    ASSERT_TRUE(reader->frame(36, img));
    EXPECT_EQ(decoded(), at5 + 1 + 30) << "30 ahead decodes on";
    ASSERT_TRUE(reader->frame(67, img));
    // From the keyframe at 60, frame 67 takes about 8 decoded frames instead of 31. The check is
    // only an upper bound, because the exact count after a seek depends on how the decoder hands
    // out frames.
    EXPECT_LT(decoded(), at5 + 1 + 30 + 31) << "31 ahead seeks to the keyframe before it";
    EXPECT_NEAR(pixelRed(img), limitedToFull(numberedLuma(67)), 2);
    ASSERT_TRUE(reader->frame(66, img));
    EXPECT_NEAR(pixelRed(img), limitedToFull(numberedLuma(66)), 2);
    const DecodeTiming t = reader->timing();
    EXPECT_GT(t.decodeMs, 0);
    // One conversion each for 5, 6, 36, 67 and 66. The second request for 5 adds none, and frames
    // merely decoded on the way aren't converted.
    EXPECT_EQ(t.framesConverted, 5u);
}

TEST_F(VideoReaderTest, GpuSwitchOffAlwaysGivesPixels) {
    auto reader = openOrFail(numberedMovie());
    ASSERT_TRUE(reader);
    // The switch is turned off after opening, so the reader has to look at it on each request and
    // not just once at the start.
    setGpuVideoConversion(false);
    Image img;
    ASSERT_TRUE(reader->frameForGpu(3, img));
    EXPECT_FALSE(img.planes);
    EXPECT_NEAR(pixelRed(img), limitedToFull(numberedLuma(3)), 2);
    // sampledPlanes has no pixel form to fall back on, so it returns false where frameForGpu still
    // succeeds.
    EXPECT_FALSE(reader->sampledPlanes(3, 8, 6, img));
}

TEST_F(VideoReaderTest, SampledPlanesArePointSampled) {
    auto reader = openOrFail(numberedMovie());
    ASSERT_TRUE(reader);
    Image img;
    // An empty target size is refused, even though the frame itself exists.
    EXPECT_FALSE(reader->sampledPlanes(4, 0, 6, img));
    ASSERT_TRUE(reader->sampledPlanes(4, 8, 6, img));
    EXPECT_EQ(img.width, 8);
    ASSERT_TRUE(img.planes);
    // Chroma is sampled at each output point, so the result has no subsampling: its chroma planes
    // hold 8 * 6 = 48 samples, where halved ones would hold 4 * 3 = 12.
    EXPECT_EQ(img.planes->shiftW, 0);
    EXPECT_EQ(img.planes->planes8[1].size(), 48u);
    // Row 5, column 3 of the 8x6 result lies in the lower, numbered part. Point sampling mixes no
    // neighbours, so the value is exact.
    EXPECT_EQ(img.planes->planes8[0][5 * 8 + 3], numberedLuma(4));
    ASSERT_TRUE(reader->sampledPlanes(4, 8, 6, img)) << "the held frame is sampled again";
    // Sampling must leave the held frame whole: the full-size picture of the same index still
    // comes out right afterwards.
    ASSERT_TRUE(reader->frameForGpu(4, img));
    EXPECT_EQ(planeLuma(img), numberedLuma(4));
}

TEST_F(VideoReaderTest, TenBitProResAtAnOddSize) {
    TestMovie m;
    m.encoder = "prores_ks";
    m.pixelFormat = AV_PIX_FMT_YUV422P10LE;
    m.width = 35;
    m.height = 19;
    m.frames = 6;
    auto reader = openOrFail(videoReaderMovie("tenbit.mov", m));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->info().bitDepth, 10);
    EXPECT_EQ(reader->info().chromaShiftW, 1);
    EXPECT_EQ(reader->info().chromaShiftH, 0);
    EXPECT_EQ(reader->info().codec, "prores");
    Image gpu;
    ASSERT_TRUE(reader->frameForGpu(4, gpu));
    ASSERT_TRUE(gpu.planes);
    EXPECT_EQ(gpu.planes->bitDepth, 10);
    EXPECT_EQ(gpu.planes->planes16[0].size(), 35u * 19u);
    // Halving an odd width rounds up: 35 luma samples need 18 chroma samples. Rounding down would
    // lose the last column. The height stays 19, because 4:2:2 halves the width only.
    EXPECT_EQ(gpu.planes->planes16[1].size(), 18u * 19u);
    // One 8-bit step is four 10-bit steps, so the tolerance of 8 equals 2 steps at 8 bits.
    EXPECT_NEAR(planeLuma(gpu), numberedLuma(4) * 4, 8);
    Image rgba;
    ASSERT_TRUE(reader->frame(4, rgba));
    // A source above 8 bits fills pixels16 and leaves pixels empty, so callers must check which of
    // the two is set.
    EXPECT_TRUE(rgba.pixels.empty());
    ASSERT_EQ(rgba.pixels16.size(), 35u * 19u * 4u);
    EXPECT_EQ(rgba.pixels16[3], 65535);
    // The spot pixelRed uses, worked out for pixels16: row 14, column 17 is pixel 507, and its red
    // is at 2028. Dividing by 257 brings 65535 down to 255.
    const std::size_t at = static_cast<std::size_t>((19 * 3 / 4 * 35 + 35 / 2) * 4);
    EXPECT_NEAR(rgba.pixels16[at] / 257.0, limitedToFull(numberedLuma(4)), 2);
}

TEST_F(VideoReaderTest, ProResAlphaKeepsItsPlane) {
    TestMovie m;
    m.encoder = "prores_ks";
    m.pixelFormat = AV_PIX_FMT_YUVA444P10LE;
    m.width = 32;
    m.height = 16;
    m.frames = 3;
    auto reader = openOrFail(videoReaderMovie("alpha.mov", m));
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->info().alpha);
    Image gpu;
    ASSERT_TRUE(reader->frameForGpu(1, gpu));
    ASSERT_TRUE(gpu.planes);
    EXPECT_TRUE(gpu.planes->alpha);
    EXPECT_EQ(gpu.planes->bitDepth, reader->info().bitDepth);  // ProRes 4444 decodes at 12 bits
    // Carries 8-bit values to the plane's depth. At 12 bits the scale is 16, so alpha 128 is
    // expected near 2048, give or take 32.
    const int scale = 1 << (gpu.planes->bitDepth - 8);
    ASSERT_EQ(gpu.planes->planes16[3].size(), 32u * 16u);
    EXPECT_NEAR(gpu.planes->planes16[3][0], 128 * scale, 2 * scale);
    EXPECT_NEAR(gpu.planes->planes16[3][31], 255 * scale, 2 * scale);
    Image rgba;
    ASSERT_TRUE(reader->frame(1, rgba));
    ASSERT_FALSE(rgba.pixels16.empty());
    // 2048 out of 4095 is about 32776 out of 65535. The tolerance of 600 covers the 32 steps
    // allowed in the plane, which are about 512 here.
    EXPECT_NEAR(rgba.pixels16[3], 32768, 600);  // half opaque at the left
    // Pixel 31 is the last of the first row, where the movie is opaque. Its alpha is at 31 * 4 + 3
    // = 127.
    EXPECT_GT(rgba.pixels16[31 * 4 + 3], 60000);
}

TEST_F(VideoReaderTest, OddSizedFullChromaH264) {
    TestMovie m;
    m.pixelFormat = AV_PIX_FMT_YUV444P;
    m.width = 33;
    m.height = 17;
    m.frames = 4;
    auto reader = openOrFail(videoReaderMovie("odd444.mp4", m));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->info().chromaShiftW, 0);
    Image gpu;
    ASSERT_TRUE(reader->frameForGpu(2, gpu));
    ASSERT_TRUE(gpu.planes);
    // Without subsampling the chroma planes are as large as the luma plane, 33 * 17 = 561 samples,
    // so the odd size needs no rounding.
    EXPECT_EQ(gpu.planes->planes8[2].size(), 33u * 17u);
    EXPECT_EQ(planeLuma(gpu), numberedLuma(2));
}

TEST_F(VideoReaderTest, RgbStreamGivesPixels) {
    TestMovie m;
    m.encoder = "png";
    m.pixelFormat = AV_PIX_FMT_RGB24;
    m.frames = 3;
    auto reader = openOrFail(videoReaderMovie("rgb.mov", m));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->info().chromaShiftW, 0);
    EXPECT_EQ(reader->info().chromaShiftH, 0);
    Image img;
    ASSERT_TRUE(reader->frameForGpu(2, img));
    // An RGB stream has no YUV planes to hand over, so frameForGpu returns pixels even with the
    // GPU switch on.
    EXPECT_FALSE(img.planes);
    ASSERT_EQ(img.pixels.size(), 64u * 48u * 4u);
    // Red is compared with the number directly, without limitedToFull, because RGB samples aren't
    // in video range.
    EXPECT_EQ(pixelRed(img), numberedLuma(2));
}

TEST_F(VideoReaderTest, RangeTransferAndCameraProfileFacts) {
    TestMovie m;
    m.frames = 2;
    m.colorRange = AVCOL_RANGE_JPEG;
    m.transfer = AVCOL_TRC_ARIB_STD_B67;
    const std::string hlg = videoReaderMovie("hlg.mp4", m);
    auto reader = openOrFail(hlg);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(reader->info().fullRange);
    EXPECT_EQ(reader->info().colorProfile, "hlg");
    Image gpu;
    ASSERT_TRUE(reader->frameForGpu(0, gpu));
    ASSERT_TRUE(gpu.planes);
    EXPECT_TRUE(gpu.planes->fullRange);
    EXPECT_EQ(gpu.planes->matrix, 601);  // unspecified under 720 lines

    // A camera's capture metadata in a top-level box names the log profile.
    const std::string camera = (tempFolder() / "camera.mp4").string();
    // Works on a copy, since the cached movie must stay as it was written for anyone who asks for
    // it by name.
    fs::copy_file(hlg, camera, fs::copy_options::overwrite_existing);
    {
        const std::string xml =
            "<Item name=\"CaptureGammaEquation\" value=\"s-log3-cine\"/>"
            "<Item name=\"CaptureColorPrimaries\" value=\"S-Gamut3.Cine\"/>";
        // The size field of a box counts its own 8-byte header and is stored with the high byte
        // first. The text is 113 bytes, so the size is 121 and the four bytes are 0, 0, 0 and 121.
        // A wrong size would break the parsing of the box.
        const std::uint32_t size = static_cast<std::uint32_t>(xml.size() + 8);
        const char header[8] = {static_cast<char>(size >> 24),
                                static_cast<char>(size >> 16),
                                static_cast<char>(size >> 8),
                                static_cast<char>(size),
                                'u',
                                'u',
                                'i',
                                'd'};
        // Appending puts the box after the last one, at the top level. The enclosing scope closes
        // the stream, so the bytes are on file before the reader opens it.
        std::ofstream out(camera, std::ios::binary | std::ios::app);
        out.write(header, 8);
        out << xml;
    }
    reader = openOrFail(camera);
    ASSERT_TRUE(reader);
    // The stream is still tagged as HLG, so this also shows that the camera's metadata wins over
    // the transfer tag.
    EXPECT_EQ(reader->info().colorProfile, "slog3-sgamut3cine");
    ASSERT_TRUE(reader->frame(1, gpu));
}

TEST_F(VideoReaderTest, StreamWithoutTimestampsReadsInOrder) {
    TestMovie m;
    m.frames = 12;
    // A raw stream: no timestamps, no length, and no seeking by time.
    auto reader = openOrFail(videoReaderMovie("raw.h264", m));
    ASSERT_TRUE(reader);
    // The frame count of a raw stream may be an estimate, so the loop stops at the 12 frames known
    // to be written. The check below keeps it from passing without reading a frame.
    const std::int64_t count = std::min<std::int64_t>(reader->info().frameCount, 12);
    ASSERT_GE(count, 1);
    for (std::int64_t i = 0; i < count; ++i) {
        Image img;
        ASSERT_TRUE(reader->frameForGpu(i, img)) << i;
        EXPECT_EQ(planeLuma(img), numberedLuma(static_cast<int>(i))) << i;
    }
}

TEST_F(VideoReaderTest, BadFilesGiveClearErrors) {
    const fs::path dir = tempFolder();
    const std::string good = numberedMovie();
    std::string bytes;
    {
        std::ifstream in(good, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    struct Case {
        const char* name;
        std::string content;
        const char* prefix;
    };
    const Case cases[] = {
        {"empty.mp4", "", "cannot open: "},
        {"text.mp4", "This is not a movie, just a line of text.\n", "cannot open: "},
        {"half.mp4", bytes.substr(0, bytes.size() / 2), "cannot open: "},
        {"header.mp4", bytes.substr(0, 40), "cannot open: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when open reads it.
        std::ofstream(path, std::ios::binary) << c.content;
        std::string error;
        auto reader = VideoReader::open(path, &error);
        EXPECT_FALSE(reader);
        // Searching backwards from position 0 can only match at the start, so this tests for the
        // prefix.
        EXPECT_EQ(error.rfind(c.prefix, 0), 0u) << error;
        EXPECT_GT(error.size(), std::string(c.prefix).size()) << "FFmpeg's reason follows";
    }
    std::string error;
    EXPECT_FALSE(VideoReader::open((dir / "missing.mp4").string(), &error));
    EXPECT_EQ(error, "cannot open: No such file or directory");
    EXPECT_FALSE(VideoReader::openSequential((dir / "missing.mp4").string(), true));

    // A folder and a pipe named like movies are refused at once: the demuxer
    // would wait on the pipe for a writer.
    fs::create_directories(dir / "folder.mp4");
    // Opening a pipe for reading blocks until something opens it for writing. If the file type
    // weren't checked first, this test would hang instead of failing.
    ASSERT_EQ(::mkfifo((dir / "pipe.mp4").c_str(), 0600), 0);
    EXPECT_FALSE(VideoReader::open((dir / "folder.mp4").string(), &error));
    EXPECT_EQ(error, "cannot open: it's a folder, not a file");
    EXPECT_FALSE(VideoReader::open((dir / "pipe.mp4").string(), &error));
    EXPECT_EQ(error, "cannot open: it isn't a regular file");
}

TEST_F(VideoReaderTest, IndexesPastTheEndAnswerWithTheLastFrame) {
    const std::string path = numberedMovie();
    auto reader = openOrFail(path);
    ASSERT_TRUE(reader);
    Image img;
    // Reads the last frame first, so the request for 1000 meets a reader that is already at the
    // end of the movie.
    ASSERT_TRUE(reader->frame(69, img));
    ASSERT_TRUE(reader->frame(1000, img));
    EXPECT_NEAR(pixelRed(img), limitedToFull(numberedLuma(69)), 2);
}

// Hardware decoding through a stand-in device: the decoder itself stays in
// software, and the reader is told which frames count as device frames.
class FakeHw final : public HwDecoding {
public:
    FakeHw(int format, bool transferFails) : format_(format), transferFails_(transferFails) {}
    bool attach(AVCodecContext*, const AVCodec*) const override { return true; }
    int deviceFormat() const override { return format_; }
    int transfer(AVFrame* dst, const AVFrame* src) const override {
        // av_frame_ref makes dst share the buffers of src and returns 0 or a negative error, the
        // same convention as AVERROR(EIO).
        return transferFails_ ? AVERROR(EIO) : av_frame_ref(dst, src);
    }

private:
    int format_;
    bool transferFails_;
};

TEST_F(VideoReaderTest, HardwareFramesAreTransferredWhileTheDeviceWorks) {
    const FakeHw hw(AV_PIX_FMT_YUV420P, false);
    std::string error;
    auto reader = openVideoReader(numberedMovie(), true, hw, &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->timing().decoder, "videotoolbox");
    // Covers reading on, a far jump ahead, a seek back and the frame after it, each through the
    // planes, the pixels and the sampled planes.
    for (std::int64_t i : {0, 1, 2, 50, 20, 21}) {
        Image img;
        ASSERT_TRUE(reader->frameForGpu(i, img));
        EXPECT_EQ(planeLuma(img), numberedLuma(static_cast<int>(i))) << i;
        ASSERT_TRUE(reader->frame(i, img));
        EXPECT_NEAR(pixelRed(img), limitedToFull(numberedLuma(static_cast<int>(i))), 2) << i;
        ASSERT_TRUE(reader->sampledPlanes(i, 4, 4, img));
    }
    EXPECT_EQ(reader->timing().decoder, "videotoolbox");
    Image last;
    ASSERT_TRUE(reader->frame(5000, last));
    EXPECT_NEAR(pixelRed(last), limitedToFull(numberedLuma(69)), 2);
}

TEST_F(VideoReaderTest, HardwareFailuresFallBackToSoftwareForGood) {
    struct Case {
        const char* label;
        int format;
        bool transferFails;
        bool simulate;
    };
    const Case cases[] = {
        {"decoder hands out memory frames", AV_PIX_FMT_VIDEOTOOLBOX, false, false},
        {"transfer fails", AV_PIX_FMT_YUV420P, true, false},
        {"simulated failure", AV_PIX_FMT_YUV420P, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        simulateHwDecodeFailure(c.simulate);
        const FakeHw hw(c.format, c.transferFails);
        auto reader = openVideoReader(numberedMovie(), true, hw, nullptr);
        ASSERT_TRUE(reader);
        // Still reports the device, because none of these failures shows before the first frame is
        // decoded.
        EXPECT_EQ(reader->timing().decoder, "videotoolbox");
        for (std::int64_t i : {3, 4, 40, 2}) {
            Image img;
            ASSERT_TRUE(reader->frameForGpu(i, img)) << i;
            // Frame 3 meets the failure and must still come out right, so the reader has to fetch
            // it again in software. The later frames check that it neither loses its place nor
            // returns to the device.
            EXPECT_EQ(planeLuma(img), numberedLuma(static_cast<int>(i))) << i;
            EXPECT_EQ(reader->timing().decoder, "software");
        }
    }
    simulateHwDecodeFailure(false);
}

TEST_F(VideoReaderTest, SoftwareOnlyNeverTriesTheDevice) {
    const FakeHw hw(AV_PIX_FMT_YUV420P, false);
    auto reader = openVideoReader(numberedMovie(), false, hw, nullptr);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->timing().decoder, "software");
    setHwDecode(false);
    reader = VideoReader::open(numberedMovie());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->timing().decoder, "software");
    reader = VideoReader::openSequential(numberedMovie(), true);
    ASSERT_TRUE(reader);
    Image img;
    ASSERT_TRUE(reader->frame(0, img));
}

// Frames whose planes are packed in the decoder's memory are handed out
// borrowing it; each plane has the bytes the copying path gives, and pictures
// kept after their reader is gone stay whole.
TEST_F(VideoReaderTest, BorrowedPlanesHoldTheCopiedBytes) {
    struct Case {
        const char* name;
        const char* encoder;
        AVPixelFormat format;
        int width;
        int height;
    };
    // These sizes are meant to leave no padding between rows, in the 128-sample luma rows and the
    // 64-sample chroma rows alike. Padded rows would be copied and fail the borrowed() checks.
    const Case cases[] = {
        {"packed.mp4", "libx264", AV_PIX_FMT_YUV420P, 128, 64},
        {"packed10.mov", "prores_ks", AV_PIX_FMT_YUV422P10LE, 128, 32},
    };
    constexpr int kFrames = 14;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestMovie m;
        m.encoder = c.encoder;
        m.pixelFormat = c.format;
        m.width = c.width;
        m.height = c.height;
        m.frames = kFrames;
        const std::string path = videoReaderMovie(c.name, m);
        std::vector<Image> kept;
        std::vector<std::thread> lettingGo;  // copies let go on other threads while the reader decodes on
        {
            auto reader = openOrFail(path);
            ASSERT_TRUE(reader);
            for (int i = 0; i < kFrames; ++i) {
                Image img;
                ASSERT_TRUE(reader->frameAsPlanes(i, img));
                ASSERT_TRUE(img.planes);
                const bool wide = img.planes->bitDepth > 8;
                for (int p = 0; p < 3; ++p)
                    EXPECT_TRUE(wide ? img.planes->planes16[p].borrowed() : img.planes->planes8[p].borrowed()) << p;
                // The capture holds a copy of the picture, which is released with the thread.
                // Decoder memory is thus let go on another thread while this one decodes.
                lettingGo.emplace_back([held = img] { EXPECT_TRUE(held.planes); });
                kept.push_back(std::move(img));
            }
            // Overwrites the kept picture with the same frame, so the comparison below still
            // expects frame 3 there.
            ASSERT_TRUE(reader->frameAsPlanes(3, kept[3])) << "a seek back refills the sets nobody holds";
        }
        for (std::thread& t : lettingGo) t.join();
        // From here on planes are copied, which gives the reference to compare with. The reader
        // that lent the kept pictures is already destroyed. The switch is turned back below for
        // later tests in this process.
        copyDecodedPlanes(true);
        auto reader = openOrFail(path);
        ASSERT_TRUE(reader);
        for (int i = 0; i < kFrames; ++i) {
            Image copied;
            ASSERT_TRUE(reader->frameAsPlanes(i, copied));
            ASSERT_TRUE(copied.planes);
            EXPECT_FALSE(copied.planes->planes8[0].borrowed() || copied.planes->planes16[0].borrowed());
            const YuvPlanes& a = *kept[static_cast<std::size_t>(i)].planes;
            const YuvPlanes& b = *copied.planes;
            EXPECT_EQ(a.width, b.width);
            EXPECT_EQ(a.bitDepth, b.bitDepth);
            EXPECT_EQ(a.shiftW, b.shiftW);
            EXPECT_EQ(a.matrix, b.matrix);
            // Comparing stores compares their samples, so a borrowed store equals an owned one
            // with the same content.
            EXPECT_TRUE(a.planes8 == b.planes8 && a.planes16 == b.planes16) << "frame " << i;
            EXPECT_NEAR(planeLuma(kept[static_cast<std::size_t>(i)]), numberedLuma(i) << (a.bitDepth - 8),
                        2 << (a.bitDepth - 8));
        }
        copyDecodedPlanes(false);
    }
}

// A borrowed plane is never written: the first change copies it.
TEST_F(VideoReaderTest, ChangingABorrowedPlaneCopiesIt) {
    auto source = std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3, 4});
    PlaneStore<std::uint8_t> lent;
    // Lends only three of the four samples and passes the shared pointer along, so that the store
    // keeps the memory alive.
    lent.borrow(source->data(), 3, source);
    ASSERT_TRUE(lent.borrowed());
    EXPECT_EQ(lent.size(), 3u);
    // Reads through a const reference, so that looking at the pointer can't count as a change and
    // set off the copy.
    EXPECT_EQ(std::as_const(lent).data(), source->data());
    PlaneStore<std::uint8_t> copy = lent;
    EXPECT_TRUE(copy.borrowed()) << "copies share the borrowed samples";
    EXPECT_EQ(copy, (PlaneStore<std::uint8_t>{1, 2, 3}));

    copy[1] = 9;
    EXPECT_FALSE(copy.borrowed());
    EXPECT_EQ(copy, (PlaneStore<std::uint8_t>{1, 9, 3}));
    // The owner's fourth sample lies right behind the three lent ones. Appending in place would
    // overwrite that 4 with 7, so the store must copy first.
    lent.push_back(7);
    EXPECT_EQ(lent, (PlaneStore<std::uint8_t>{1, 2, 3, 7}));
    EXPECT_EQ(*source, (std::vector<std::uint8_t>{1, 2, 3, 4})) << "the owner's samples are unchanged";

    // Borrows again before each kind of change, since clearing, resizing and assigning must each
    // drop the loan on their own.
    lent.borrow(source->data(), 4, source);
    lent.clear();
    EXPECT_TRUE(lent.empty());
    EXPECT_FALSE(lent.borrowed());
    lent.borrow(source->data(), 4, source);
    lent.resize(2);
    EXPECT_EQ(lent, (PlaneStore<std::uint8_t>{1, 2}));
    lent.borrow(source->data(), 4, source);
    lent = std::vector<std::uint8_t>(2, 5);
    EXPECT_EQ(lent, (PlaneStore<std::uint8_t>{5, 5}));
    // Only source itself is counted. A higher number would mean that a store kept the owner, and
    // with it the decoder's memory, after it had stopped borrowing.
    EXPECT_EQ(source.use_count(), 1) << "no store holds the owner any more";
}

}  // namespace
}  // namespace oxle::media
