/*
 * Checks how sound files are recognised, probed and decoded, with inputs made by the ffmpeg
 * program, by the project's own writer, or by damaging the bytes of either. Probing reports the
 * file's own format, while decoding gives interleaved stereo floats at 48,000 Hz, so expected
 * sizes are seconds times 96,000. Several tests patch a length or rate in a header and expect a
 * refusal, or a decode that does not trust the claim. A failed decode is expected to leave its
 * output empty.
 */
#include "media/sound_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/resource.h>
#include <sys/stat.h>

#include "media/sound_writer.h"
#include "media/video_writer.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace oxle::media {
namespace {

namespace fs = std::filesystem;

std::string tempPath(const std::string& name) {
    return (testing::processTempFolder("oxle_sound_reader_test_") / name).string();
}

// A file made by the ffmpeg program from one of its sound sources.
std::string madeByFfmpeg(const std::string& name, const std::vector<std::string>& options) {
    // The path goes last because ffmpeg applies the options before it to that output, and -y
    // overwrites a file left there. EXPECT is used since ASSERT can't return from a function with
    // a result; the path comes back even when ffmpeg fails.
    const std::string path = tempPath(name);
    std::vector<std::string> args{"ffmpeg", "-v", "error", "-y"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(path);
    EXPECT_TRUE(testing::runProgram(args)) << "ffmpeg could not make " << name;
    return path;
}

// A frame here is a left and right pair, so 4800 frames are 9600 floats and a tenth of a second.
std::string ourWav(const std::string& name, int frames) {
    const std::string path = tempPath(name);
    auto writer = AudioWriter::create(path, AudioCodec::Wav);
    std::vector<float> sound(static_cast<std::size_t>(frames) * 2, 0.25f);
    EXPECT_TRUE(writer && writer->addAudio(sound.data(), frames) && writer->finish());
    return path;
}

TEST(SoundFiles, AreKnownByExtension) {
    // A bare word such as "wav" counts as an extension, case doesn't matter, only the last suffix
    // counts, and a dot in a folder name doesn't.
    const std::pair<const char*, bool> cases[] = {
        {"a/b.wav", true},    {"song.FLAC", true}, {"aiff", true},       {"x.m4a", true},
        {"x.wma", true},      {"x.aif", true},     {"clip.mov", false},  {"wav", true},
        {"x.wav.txt", false}, {"", false},         {"noise.Opus", true}, {"dir.mp3/file", false},
    };
    for (const auto& [path, sound] : cases) EXPECT_EQ(isAudioFile(path), sound) << path;
}

TEST(SoundFiles, ProbeReportsTheBestStream) {
    const std::string wav = ourWav("probe.wav", 48000);
    std::string error;
    const AudioInfo info = probeAudio(wav, &error);
    EXPECT_TRUE(info.found) << error;
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.sampleRate, 48000);
    EXPECT_EQ(info.codec, "pcm_s24le");
    EXPECT_NEAR(info.duration, 1.0, 1e-6);

    const AudioInfo missing = probeAudio(tempPath("nothing.wav"), &error);
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(error, "cannot open");

    // A pipe named like a sound file is refused at once, never waited on.
    const std::string pipe = tempPath("pipe.wav");
    // Opening a pipe for reading normally blocks until a writer appears, so the refusal has to
    // come before the open or this test would hang.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(probeAudio(pipe, &error).found);
    EXPECT_EQ(error, "cannot open: it isn't a regular file");
}

TEST(SoundFiles, MonoAt44100BecomesStereoAt48000) {
    const std::string path = madeByFfmpeg(
        "mono.wav",
        {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1", "-ac", "1", "-c:a", "pcm_s16le"});
    const AudioInfo info = probeAudio(path);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.sampleRate, 44100);
    std::vector<float> out;
    std::string error;
    ASSERT_TRUE(decodeAudio(path, out, &error)) << error;
    // One second is 48,000 pairs, or 96,000 floats; the margin leaves room for what the resampler
    // gains or loses at the ends.
    EXPECT_NEAR(static_cast<double>(out.size()), 96000.0, 64.0);
    double sum = 0;
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
        ASSERT_EQ(out[i], out[i + 1]) << i;
        // Only the left side is summed, as the right was just found equal, so the mean below
        // divides by the number of pairs.
        sum += out[i] * out[i];
    }
    // lavfi's sine is at 1/8 of full scale; the copy to each side keeps that level.
    EXPECT_NEAR(std::sqrt(sum / (out.size() / 2.0)), 0.125 / std::sqrt(2.0), 0.005);
}

TEST(SoundFiles, FiveOneIsMixedDownToStereo) {
    const std::string path =
        madeByFfmpeg("surround.wav", {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=0.5", "-af",
                                      "pan=5.1|FL=c0|FR=c0|FC=c0|LFE=c0|BL=c0|BR=c0"});
    EXPECT_EQ(probeAudio(path).channels, 6);
    std::vector<float> out;
    std::string error;
    ASSERT_TRUE(decodeAudio(path, out, &error)) << error;
    EXPECT_NEAR(static_cast<double>(out.size()), 48000.0, 64.0);
    // The exact level depends on the weights of the mix, so this asks only that the result isn't
    // silent.
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.1f);
}

TEST(SoundFiles, AMovieWithoutSoundHasNone) {
    const std::string path = tempPath("silent.mov");
    {
        // The inner block destroys the writer before the file is probed.
        VideoSettings s;
        s.width = 64;
        s.height = 48;
        s.codec = VideoCodec::ProRes;
        auto writer = VideoWriter::create(path, s);
        ASSERT_TRUE(writer);
        std::vector<std::uint8_t> px(64 * 48 * 4, 128);
        ASSERT_TRUE(writer->addFrame(px.data()));
    }
    EXPECT_FALSE(probeAudio(path).found);
    // Starts with a sample in it, so the last check shows that a failed decode clears old content.
    std::vector<float> out{1.0f};
    std::string error;
    EXPECT_FALSE(decodeAudio(path, out, &error));
    EXPECT_EQ(error, "no audio stream");
    EXPECT_TRUE(out.empty());
}

TEST(SoundFiles, AnAbsurdClaimedLengthReservesLittle) {
    // An AU file whose header claims about three hours in front of one second.
    const std::string path =
        madeByFfmpeg("claims.au", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-ac", "2"});
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // 2,147,483,632 bytes at 192,000 a second, for 16-bit stereo at 48,000 Hz, make about 11,185
    // seconds, or 3.1 hours.
    constexpr std::uint32_t kClaim = 0x7FFFFFF0;
    const char size[4] = {static_cast<char>(kClaim >> 24), static_cast<char>(kClaim >> 16 & 0xFF),
                          static_cast<char>(kClaim >> 8 & 0xFF), static_cast<char>(kClaim & 0xFF)};
    f.seekp(8);  // the data size, big-endian
    f.write(size, 4);
    f.close();
    // Makes sure the false length really reaches the reader; otherwise the capacity check below
    // would prove nothing.
    EXPECT_GT(probeAudio(path).duration, 3 * 3600.0);
    std::vector<float> out;
    std::string error;
    ASSERT_TRUE(decodeAudio(path, out, &error)) << error;
    EXPECT_EQ(out.size(), 96000u);
    // The bound is ten minutes of sound plus a little, 57.6 million floats, where the claimed
    // length would need over a billion.
    EXPECT_LE(out.capacity(), std::size_t{10 * 60 * 96000 + 4096});
}

TEST(SoundFiles, AnAbsurdSampleRateIsRefusedBeforeResampling) {
    const std::string path = ourWav("fast.wav", 4800);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    constexpr std::uint32_t kRate = 2000000000;  // little-endian, in the format chunk
    const char rate[4] = {static_cast<char>(kRate & 0xFF), static_cast<char>(kRate >> 8 & 0xFF),
                          static_cast<char>(kRate >> 16 & 0xFF), static_cast<char>(kRate >> 24)};
    // In a WAV whose format chunk comes first, the sample rate is the four bytes at offset 24.
    f.seekp(24);
    f.write(rate, 4);
    f.close();
    std::vector<float> out;
    std::string error;
    EXPECT_FALSE(decodeAudio(path, out, &error));
    EXPECT_EQ(error, "cannot resample audio");
}

// The largest amount of memory the process has held, in bytes.
std::int64_t peakMemory() {
    // Linux gives ru_maxrss in kilobytes. It is a high-water mark that never falls, so a
    // difference shows only growth beyond what earlier tests already reached. Child processes such
    // as ffmpeg are not in it.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string saved(const std::string& name, const std::string& bytes) {
    const std::string path = tempPath(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(SoundFiles, AChunkClaimingMoreThanTheFileIsRefusedBeforeTheDemuxerSizesMemory) {
    const std::int64_t before = peakMemory();
    constexpr std::int64_t kMostGrowth = 256 << 20;
    const std::string sound = fileBytes(ourWav("claims.wav", 4800));
    // An AIFF with a name chunk of about 2 GB appended after its sound.
    std::string aiff = fileBytes(madeByFfmpeg(
        "named.aiff", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.1", "-c:a", "pcm_s16be"}));
    // AIFF sizes are big-endian and WAV sizes little-endian, so this chunk and the LIST one below
    // spell the same 0x7FFFFFF0 in opposite byte orders.
    aiff += std::string("NAME\x7f\xff\xff\xf0", 8) + "name";
    const struct {
        const char* label;
        std::string path;
    } refused[] = {
        // Found by fuzzing: a LIST chunk of about 2 GB whose INFO entry claims as much.
        {"fuzzed LIST", std::string(OXLE_FUZZ_CORPUS) + "/sound_reader/list_info_claims_2gb"},
        {"LIST after the data", saved("list.wav", sound + std::string("LIST\xf0\xff\xff\x7fINFO", 12))},
        {"AIFF name", saved("named-claims.aiff", aiff)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.label);
        std::string error;
        EXPECT_FALSE(probeAudio(c.path, &error).found);
        EXPECT_EQ(error, "cannot open: a chunk runs past the end of the file");
        std::vector<float> out;
        EXPECT_FALSE(decodeAudio(c.path, out, &error));
        EXPECT_EQ(error, "cannot open: a chunk runs past the end of the file");
    }
    // A single allocation of the claimed 2 GB, once touched, would go far past this 256 MiB limit.
    EXPECT_LT(peakMemory() - before, kMostGrowth);

    // A recording cut short in its sound data is read as far as it goes.
    const std::string cut = saved("cut.wav", sound.substr(0, sound.size() - 600));
    std::string error;
    EXPECT_TRUE(probeAudio(cut, &error).found) << error;
    std::vector<float> out;
    ASSERT_TRUE(decodeAudio(cut, out, &error)) << error;
    // The 600 bytes cut off are 100 pairs of 24-bit samples, 6 bytes each, so 200 of the 9600
    // floats are gone. The data chunk now claims more than the file holds, yet unlike the chunks
    // above it is accepted.
    EXPECT_NEAR(static_cast<double>(out.size()), 2 * 4800 - 200, 2.0);
}

TEST(SoundFiles, AStreamThatTurnsFromStereoToMonoKeepsBoth) {
    // Two MPEG sound files joined end to end: the decoder's frames change
    // their channel count part way through the one stream.
    const auto mp3 = [](const std::string& name, const char* channels) {
        // Turning off the Xing header and the ID3 tag leaves bare MPEG frames, so nothing but
        // sound lies at the seam of the joined file.
        return madeByFfmpeg(
            name, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.5", "-ac", channels, "-c:a",
                   "libmp3lame", "-write_xing", "0", "-id3v2_version", "0", "-f", "mp3"});
    };
    const std::string stereo = mp3("stereo.mp3", "2");
    const std::string mono = mp3("mono.mp3", "1");
    const std::string joined = tempPath("joined.mp3");
    {
        std::ofstream out(joined, std::ios::binary);
        for (const std::string& part : {stereo, mono}) out << std::ifstream(part, std::ios::binary).rdbuf();
    }
    std::vector<float> out;
    std::string error;
    ASSERT_TRUE(decodeAudio(joined, out, &error)) << error;
    // Each half second is 24,000 pairs, give or take the encoder's padding.
    EXPECT_NEAR(static_cast<double>(out.size()), 96000.0, 8192.0);
    float peak = 0;
    // The mono half is about 48,000 floats, so starting 20,000 from the end is well inside it; the
    // last 4,000 are skipped because encoder padding may fade there.
    for (std::size_t i = out.size() - 20000; i < out.size() - 4000; i += 2) {
        ASSERT_EQ(out[i], out[i + 1]) << i;  // the mono half is the same on both sides
        peak = std::max(peak, std::abs(out[i]));
    }
    EXPECT_GT(peak, 0.05f);
}

TEST(SoundFiles, AFuzzedStreamThatChangesChannelsDecodesOrFailsCleanly) {
    // A damaged MPEG file found by fuzzing: its frames switch channel count.
    const std::string path =
        std::string(OXLE_FUZZ_CORPUS) + "/sound_reader/crash-68e3fa7e624fd4e1af74cc599323b6c911fe9e62";
    std::vector<float> out{1.0f};
    std::string error;
    // Either outcome is allowed for damaged input. What must hold is whole pairs on success and,
    // despite the sample put in beforehand, an empty output on failure.
    if (decodeAudio(path, out, &error)) {
        EXPECT_EQ(out.size() % 2, 0u);
    } else {
        EXPECT_TRUE(out.empty());
    }
}

}  // namespace
}  // namespace oxle::media
