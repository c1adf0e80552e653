/*
 * Writes one second of known stereo sound as WAV and MP3, then reads it back through the project's
 * decoder and asks a separate stream probe for the format. WAV is compared sample by sample, while
 * MP3, being lossy, is compared by length and level. Further tests cover a writer destroyed
 * without finish and a target folder that isn't there. Sample counts given to the writer are
 * pairs, while the vectors count single floats.
 */
#include "media/sound_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "media/sound_reader.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace oxle::media {
namespace {

namespace fs = std::filesystem;

std::string tempPath(const std::string& name) {
    return (testing::processTempFolder("oxle_sound_writer_test_") / name).string();
}

// One second: a ramp across the whole range and past it on the left, a 1 kHz
// sine on the right.
std::vector<float> testSound() {
    std::vector<float> s(48000 * 2);
    for (int i = 0; i < 48000; ++i) {
        // Runs from -1.2 at i = 0 to 1.2 at i = 47999, so roughly the first and last 4,000 samples
        // lie outside the range and test the clamping.
        s[2 * i] = -1.2f + 2.4f * static_cast<float>(i) / 47999.0f;
        s[2 * i + 1] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000 * i / 48000.0));
    }
    return s;
}

// Builds the value from the highest byte down, so 10 00 00 00 in hex gives 16. The cast to an
// unsigned byte keeps values of 0x80 and above from being sign-extended. The caller makes sure
// that four bytes exist at the offset.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

TEST(AudioWriter, WavReadsBackExactly) {
    const std::string path = tempPath("exact.wav");
    const auto sound = testSound();
    std::string error;
    auto writer = AudioWriter::create(path, AudioCodec::Wav, &error);
    ASSERT_TRUE(writer) << error;
    for (std::size_t at = 0; at < sound.size(); at += 2 * 3001) {  // blocks that never match a frame
        // Here at counts floats and n counts pairs: fifteen blocks of 3001 pairs, then a last one
        // of 2985.
        const auto n = static_cast<std::int64_t>(std::min<std::size_t>(3001, (sound.size() - at) / 2));
        ASSERT_TRUE(writer->addAudio(sound.data() + at, n, &error)) << error;
    }
    // Adding nothing is a success, and so is a second finish below.
    EXPECT_TRUE(writer->addAudio(sound.data(), 0, &error));
    ASSERT_TRUE(writer->finish(&error)) << error;
    EXPECT_TRUE(writer->finish(&error));

    std::vector<float> decoded;
    ASSERT_TRUE(decodeAudio(path, decoded, &error)) << error;
    ASSERT_EQ(decoded.size(), sound.size());
    for (std::size_t i = 0; i < sound.size(); ++i) {
        const float s = std::clamp(sound[i], -1.0f, 1.0f);
        // Samples are scaled by 8388607 when written and divided by 8388608 when read, so full
        // scale comes back just under 1, as 8388607 / 8388608.
        ASSERT_EQ(decoded[i], static_cast<float>(std::round(s * 8388607.0) / 8388608.0)) << i;
    }
    const auto streams = testing::probeStreams(path);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].at("codec_name"), "pcm_s24le");
    EXPECT_EQ(streams[0].at("sample_rate"), "48000");
    EXPECT_EQ(streams[0].at("channels"), "2");
    EXPECT_EQ(streams[0].at("duration"), "1.000000");
}

TEST(AudioWriter, Mp3KeepsLengthAndLevel) {
    ASSERT_TRUE(audioExportSupported(AudioCodec::Mp3));
    const std::string path = tempPath("level.mp3");
    const auto sound = testSound();
    std::string error;
    {
        auto writer = AudioWriter::create(path, AudioCodec::Mp3, &error);
        ASSERT_TRUE(writer) << error;
        ASSERT_TRUE(writer->addAudio(sound.data(), 48000, &error)) << error;
        ASSERT_TRUE(writer->finish(&error)) << error;
    }
    std::vector<float> decoded;
    ASSERT_TRUE(decodeAudio(path, decoded, &error)) << error;
    // An MP3 frame at this rate holds 1152 pairs, so the length may be off by one frame's worth of
    // padding.
    EXPECT_NEAR(static_cast<double>(decoded.size()), 96000.0, 2 * 1152.0);
    // Odd indexes are the right side, the sine; the ramp on the left is clipped and has no such
    // simple level. A sine of peak 0.5 has a root mean square of about 0.354.
    double right = 0;
    for (std::size_t i = 1; i < decoded.size(); i += 2) right += decoded[i] * decoded[i];
    EXPECT_NEAR(std::sqrt(right / 48000.0), 0.5 / std::sqrt(2.0), 0.02);
    const auto streams = testing::probeStreams(path);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].at("codec_name"), "mp3");
    EXPECT_EQ(streams[0].at("sample_rate"), "48000");
    EXPECT_EQ(streams[0].at("channels"), "2");
}

TEST(AudioWriter, DestroyedWithoutFinishStillWritesTheTrailer) {
    const std::string path = tempPath("unfinished.wav");
    const auto sound = testSound();
    {
        auto writer = AudioWriter::create(path, AudioCodec::Wav);
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->addAudio(sound.data(), 48000));
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A plain WAV header is 44 bytes, so this shows that sound was written and also guards the
    // read at offset 4.
    ASSERT_GT(bytes.size(), 44u);
    // The RIFF size leaves out the first eight bytes, the tag and the size itself.
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 8);  // the RIFF size is filled in by the trailer
    std::vector<float> decoded;
    ASSERT_TRUE(decodeAudio(path, decoded));
    EXPECT_EQ(decoded.size(), sound.size());
}

TEST(AudioWriter, ReportsAFolderThatDoesNotExist) {
    for (auto codec : {AudioCodec::Wav, AudioCodec::Mp3}) {
        std::string error;
        EXPECT_FALSE(AudioWriter::create(tempPath("missing/out.wav"), codec, &error));
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the reason after it open.
        EXPECT_EQ(error.rfind("Cannot create the sound file: ", 0), 0u) << error;
    }
    EXPECT_TRUE(audioExportSupported(AudioCodec::Wav));
    EXPECT_TRUE(audioExportSupported(static_cast<AudioCodec>(9)));  // anything else asks for PCM
}

}  // namespace
}  // namespace oxle::media
