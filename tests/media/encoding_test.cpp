/*
 * Covers the sound side of writing media: turning float samples into 24-bit PCM, splitting stereo,
 * cutting sound into encoder frames and keeping the first error message. A table pins down the
 * one-value conversion, which then serves as the reference for the bulk conversion on long, short
 * and unaligned runs. The queue is driven with real FFmpeg encoders whose packets go to a muxer
 * that discards them, so no file is made.
 */
#include "media/encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "base/parallel.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace oxle::media {
namespace {

TEST(Pcm24, RoundsClampsAndSilencesNaN) {
    // The largest 24-bit value, 2^23 - 1. The expected results are multiplied by 256 because the
    // sample sits in the upper three bytes of a 32-bit integer.
    constexpr std::int32_t kMax = 8388607;
    struct Case {
        float in;
        std::int32_t out;
    };
    // The scale is symmetric, so -1.0 gives -8388607 and not -8388608. Halves round away from
    // zero: 0.5 * 8388607 is 4194303.5, which becomes 4194304, and -0.5 becomes -4194304.
    const Case cases[] = {
        {1.5f, kMax * 256},
        {-1.5f, -kMax * 256},
        {0.5f, 4194304 * 256},
        {-0.5f, -4194304 * 256},
        {1.0f, kMax * 256},
        {-1.0f, -kMax * 256},
        {0.0f, 0},
        {-0.0f, 0},
        {std::numeric_limits<float>::infinity(), kMax * 256},
        {-std::numeric_limits<float>::infinity(), -kMax * 256},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {0.25f, 2097152 * 256},  // 2,097,151.75 rounds up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(pcm24Sample(c.in), c.out);
    }
}

TEST(Pcm24, ParallelConversionsMatchPlainLoops) {
    // The fixed seed makes a failing index repeatable.
    std::mt19937 random(7);
    // Levels reach past 1.0 in both directions so that clamping happens throughout the run.
    std::uniform_real_distribution<float> level(-1.3f, 1.3f);
    // An odd number of stereo frames gives 600,002 values, which is no multiple of four, so work
    // done in groups of four or more leaves a remainder.
    std::vector<float> in(300001 * 2);
    for (float& v : in) v = level(random);
    in[5] = std::numeric_limits<float>::quiet_NaN();
    in[77] = std::numeric_limits<float>::infinity();
    in[78] = -std::numeric_limits<float>::infinity();
    in[79] = 0.5f;
    in[80] = -0.5f;
    in[81] = 1.0f;
    in[82] = -1.0f;
    // Scaled up, this is about half a step, the border between 0 and 1.
    in[83] = 0.5f / 8388607;
    std::vector<std::int32_t> pcm(in.size());
    pcm24FromFloat(in.data(), in.size(), pcm.data());
    const std::size_t frames = in.size() / 2;
    std::vector<float> left(frames), right(frames);
    splitStereo(in.data(), frames, left.data(), right.data());
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(pcm[i], pcm24Sample(in[i])) << i;
    for (std::size_t i = 0; i < frames; ++i) {
        // The bytes are compared because the input holds a NaN, which would fail an equality test
        // even when copied correctly.
        ASSERT_EQ(std::memcmp(&left[i], &in[2 * i], 4), 0) << i;
        ASSERT_EQ(std::memcmp(&right[i], &in[2 * i + 1], 4), 0) << i;
    }
}

// Short and unaligned runs (the vector loop's remainder) and the values
// around every rounding and clamping edge agree with the one-value reference.
TEST(Pcm24, EdgesAndShortRunsMatchTheReference) {
    constexpr double kMax = 8388607.0;
    std::vector<float> edges = {0.0f,
                                -0.0f,
                                std::numeric_limits<float>::denorm_min(),
                                -std::numeric_limits<float>::denorm_min(),
                                std::numeric_limits<float>::max(),
                                std::numeric_limits<float>::lowest(),
                                std::nextafter(1.0f, 2.0f),
                                std::nextafter(-1.0f, -2.0f),
                                std::nextafter(1.0f, 0.0f),
                                std::numeric_limits<float>::signaling_NaN(),
                                -std::numeric_limits<float>::quiet_NaN()};
    // Each k gives an input that scales to halfway between k and k + 1, and its float neighbours
    // fall on either side. For k = 4194303 that is 4194303.5 / 8388607, exactly 0.5.
    for (const double k : {0.0, 1.0, 1000.0, 4194303.0, 8388605.0, 8388606.0}) {
        const auto at = static_cast<float>((k + 0.5) / kMax);
        for (const float v : {at, std::nextafter(at, 0.0f), std::nextafter(at, 2.0f)}) {
            edges.push_back(v);
            edges.push_back(-v);
        }
    }
    // The extra slot lets the output start at index 1, with a guard in front of it.
    std::vector<std::int32_t> pcm(edges.size() + 1);
    // Three starting offsets shift the input against any vector alignment, and each is run with
    // every length that fits, including zero.
    for (std::size_t first = 0; first < 3; ++first)
        for (std::size_t count = 0; first + count <= edges.size(); ++count) {
            SCOPED_TRACE(testing::Message() << "from " << first << ", " << count << " values");
            // Refilled for each run, so a write outside the requested range shows up as a changed
            // 77.
            std::fill(pcm.begin(), pcm.end(), 77);
            pcm24FromFloat(edges.data() + first, count, pcm.data() + 1);
            EXPECT_EQ(pcm[0], 77);
            for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(pcm[i + 1], pcm24Sample(edges[first + i])) << i;
            // The longest run from offset 0 fills the buffer to its end and leaves no slot behind
            // it to check.
            if (count + 1 < pcm.size()) { EXPECT_EQ(pcm[count + 1], 77); }
        }
}

// A sound encoder writing into FFmpeg's null muxer.
struct NullSoundOutput {
    OutputPtr output;
    CodecContextPtr codec;
    AVStream* stream = nullptr;
    PacketPtr packet{av_packet_alloc()};

    explicit NullSoundOutput(AVCodecID id, AVSampleFormat format) {
        // FFmpeg hands the context out through a raw pointer, and output takes ownership right
        // after.
        AVFormatContext* made = nullptr;
        avformat_alloc_output_context2(&made, nullptr, "null", nullptr);
        output.reset(made);
        const AVCodec* encoder = avcodec_find_encoder(id);
        codec.reset(avcodec_alloc_context3(encoder));
        codec->sample_rate = 48000;
        codec->sample_fmt = format;
        // One tick is one sample frame, so timestamps count frames directly.
        codec->time_base = AVRational{1, 48000};
        av_channel_layout_default(&codec->ch_layout, 2);
        EXPECT_GE(avcodec_open2(codec.get(), encoder, nullptr), 0);
        stream = avformat_new_stream(output.get(), nullptr);
        // Copied only after the encoder is open, since opening can settle parameters the stream
        // must carry.
        avcodec_parameters_from_context(stream->codecpar, codec.get());
        stream->time_base = codec->time_base;
        // The header has to be written before any packet can go to the muxer.
        EXPECT_GE(avformat_write_header(output.get(), nullptr), 0);
    }
    // The trailer pairs with the header and is written in the destructor body, while the members
    // it needs still exist.
    ~NullSoundOutput() { av_write_trailer(output.get()); }
};

TEST(SoundQueue, SendsWholeFramesAndKeepsTheRestPending) {
    struct Case {
        const char* label;
        AVCodecID id;
        AVSampleFormat format;
        std::vector<int> blocks;
        std::int64_t sentBeforeFlush, pendingBeforeFlush, total;
    };
    // The counts follow from frames of 1024. 1500 leaves 476 after one frame, and 48000 leaves 896
    // after 46. The small blocks add up to 3107, which is three frames and 35 over. PCM has no
    // frame size of its own, yet the queue cuts it the same way.
    const Case cases[] = {
        {"AAC 1500", AV_CODEC_ID_AAC, AV_SAMPLE_FMT_FLTP, {1500}, 1024, 476, 1500},
        {"PCM one second", AV_CODEC_ID_PCM_S24LE, AV_SAMPLE_FMT_S32, {48000}, 46 * 1024, 896, 48000},
        {"PCM small blocks", AV_CODEC_ID_PCM_S24LE, AV_SAMPLE_FMT_S32, {100, 1000, 0, 2000, 7}, 3072, 35, 3107},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NullSoundOutput out(c.id, c.format);
        SoundQueue queue;
        queue.start(out.codec.get(), out.stream, "Cannot write");
        EXPECT_EQ(queue.frameSize(), 1024);
        std::string error;
        for (int n : c.blocks) {
            // The samples are interleaved stereo, so n frames take 2n floats. The case with n = 0
            // appends an empty block.
            std::vector<float> block(static_cast<std::size_t>(n) * 2, 0.25f);
            queue.append(block.data(), n);
            ASSERT_TRUE(queue.drain(*out.output, *out.packet, false, &error)) << error;
        }
        EXPECT_EQ(queue.sentFrames(), c.sentBeforeFlush);
        EXPECT_EQ(queue.pendingFrames(), c.pendingBeforeFlush);
        // Flushing also sends the short last frame. The sent count then equals the real input,
        // 1500 and not 2048 for the first case.
        ASSERT_TRUE(queue.drain(*out.output, *out.packet, true, &error)) << error;
        EXPECT_EQ(queue.sentFrames(), c.total);
        EXPECT_EQ(queue.pendingFrames(), 0);
    }
}

TEST(WriterMessages, KeepTheFirstAndAppendFfmpegsText) {
    std::string error;
    // The result is false on every call, so a failing function can record its message and return
    // in one statement.
    EXPECT_FALSE(keepFirstError(&error, "Encoding failed", AVERROR(EINVAL)));
    EXPECT_EQ(error, "Encoding failed: Invalid argument");
    EXPECT_FALSE(keepFirstError(&error, "Sound buffer"));
    EXPECT_EQ(error, "Encoding failed: Invalid argument");
    EXPECT_FALSE(keepFirstError(nullptr, "nobody reads this"));
}

}  // namespace
}  // namespace oxle::media
