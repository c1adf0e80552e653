#include "render/export/sequence_exporter.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "audio/clip_library.h"
#include "audio/mix_plan.h"
#include "audio/signals.h"
#include "audio/sound_files.h"
#include "canvas/blend.h"
#include "core/file/project_file.h"
#include "media/sound_reader.h"
#include "media/still_image.h"
#include "media/video_reader.h"
#include "platform/crash_guard.h"
#include "render/render_fixture.h"
#include "support/project_builders.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

// libx265 keeps one small block of its own until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace oxle::render {
namespace {

namespace fs = std::filesystem;
using testing::context;

fs::path tempRoot() { return oxle::testing::processTempFolder("oxle_sequence_exporter_"); }

// A fresh folder under the process's temporary folder.
std::string freshFolder(const std::string& name) {
    const fs::path p = tempRoot() / name;
    fs::remove_all(p);
    return p.string();
}

// One solid over the background, frames at the rate.
core::Project solidProject(int width, int height, int frames, core::FrameRate rate = {30, 1}) {
    core::Layer layer;
    layer.id = core::ObjectId{10};
    layer.name = "Solid";
    layer.kind = core::LayerKind::Solid;
    layer.out = core::frameTime(frames, rate);
    layer.contents.push_back(core::makeProperty("solid.color", "Color", core::Color{0.8, 0.3, 0.1, 1}));
    layer.contents.push_back(core::makeProperty("solid.size", "Size", core::Vec2{width / 2.0, height / 2.0}));
    layer.transform.push_back(
        core::makeProperty("transform.position", "Position", core::Vec2{width / 2.0, height / 2.0}));
    core::Project project = oxle::testing::projectWith({layer});
    core::CompData& comp = *project.comp(oxle::testing::kComp);
    comp.width = width;
    comp.height = height;
    comp.frameRate = rate;
    comp.duration = core::frameTime(frames, rate);
    project.nextId = 20;
    return project;
}

ExportSettings settingsFor(std::int32_t format, const std::string& folder) {
    ExportSettings s;
    s.format = format;
    s.folder = folder;
    s.name = "shot";
    return s;
}

// Runs the export to its end; its message.
std::string runToEnd(SequenceExporter& exporter) {
    while (exporter.step(1.0)) {}
    EXPECT_TRUE(exporter.finished());
    EXPECT_FALSE(exporter.running());
    return exporter.message();
}

std::map<std::string, std::string> videoStream(const std::string& path) {
    for (const auto& s : oxle::testing::probeStreams(path))
        if (s.count("width")) return s;
    return {};
}

// The sRGB-encoded 8-bit value of a linear channel, as the readback packs it.
int srgb8(double c) {
    c = std::clamp(c, 0.0, 1.0);
    const double e = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    return int(std::floor(e * 255 + 0.5));
}

const std::uint8_t* pixelAt(const media::Image& image, int x, int y) {
    return &image.pixels[(std::size_t(y) * image.width + x) * 4];
}

void expectRgba(const media::Image& image, int x, int y, std::array<int, 4> want, int tolerance, const char* what) {
    SCOPED_TRACE(::testing::Message() << what << " at " << x << ", " << y);
    const std::uint8_t* p = pixelAt(image, x, y);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(p[k], want[size_t(k)], tolerance) << "channel " << k;
}

// The 8-bit code of a model colour's channel: model colours are the sRGB
// codes the user chose.
int code(double c) { return int(std::floor(std::clamp(c, 0.0, 1.0) * 255 + 0.5)); }

std::array<int, 4> opaque(core::Color c) { return {code(c.r), code(c.g), code(c.b), 255}; }

// The fixture: a text layer, a triangle with a gradient stroke, a solid in
// Multiply cut by a rectangle mask, a blurred solid and a nested composition
// holding a green solid, exported by oxle-render as PNG frames and as an
// H.264 movie.
TEST(SequenceExporterFixture, OxleRenderExportsPngFramesAndAnH264Movie) {
    const std::string project = std::string(OXLE_SOURCE_DIR) + "/tests/render/data/export_fixture.oxle";
    const std::string pngFolder = freshFolder("fixture_png"), movieFolder = freshFolder("fixture_movie");
    constexpr int kFrames = 3;
    ASSERT_TRUE(oxle::testing::runProgram(
        {OXLE_RENDER_TOOL, "--export", project, pngFolder, "shot", "--end=" + std::to_string(kFrames)}));
    const auto movieOut = oxle::testing::runProgram(
        {OXLE_RENDER_TOOL, "--export", project, movieFolder, "shot", "--format=h264", "--bitrate=4000", "--end=3"});
    ASSERT_TRUE(movieOut);
    EXPECT_NE(movieOut->find("(x264)"), std::string::npos) << *movieOut;

    const std::string moviePath = movieFolder + "/shot.mp4";
    const auto stream = videoStream(moviePath);
    EXPECT_EQ(stream.at("codec_name"), "h264");
    EXPECT_EQ(stream.at("width"), "320");
    EXPECT_EQ(stream.at("height"), "180");
    EXPECT_EQ(stream.at("r_frame_rate"), "30/1");
    EXPECT_EQ(stream.at("nb_read_frames"), std::to_string(kFrames));
    EXPECT_EQ(oxle::testing::probeStreams(moviePath).size(), 1u);  // the fixture has no sound

    std::string error;
    auto reader = media::VideoReader::open(moviePath, &error);
    ASSERT_TRUE(reader) << error;
    const core::Color green{0.1, 0.7, 0.3, 1}, orange{0.9, 0.5, 0.3, 1}, background{0.2, 0.2, 0.2, 1};
    for (int f = 0; f < kFrames; ++f) {
        SCOPED_TRACE(::testing::Message() << "frame " << f);
        media::Image png;
        ASSERT_TRUE(media::decodeImage(pngFolder + "/shot" + pngFrameSuffix(f), png, &error)) << error;
        ASSERT_EQ(png.width, 320);
        ASSERT_EQ(png.height, 180);
        // Inside the mask: the solid multiplied onto the nested green, on
        // sRGB-encoded values.
        const canvas::Float4 multiplied = canvas::blendPixel(canvas::gammaBlend(float(core::BlendMode::Multiply)),
                                                             testing::linearOf(orange), testing::linearOf(green));
        expectRgba(png, 160, 60, {srgb8(multiplied.x), srgb8(multiplied.y), srgb8(multiplied.z), 255}, 1,
                   "masked multiply");
        // As a check on that formula in bytes: the codes multiplied.
        const std::uint8_t* m = pixelAt(png, 160, 60);
        EXPECT_NEAR(m[1], code(orange.g) * code(green.g) / 255.0, 1.5);
        // Outside the mask but inside the solid, and elsewhere in the nested
        // composition: the nested green alone.
        expectRgba(png, 120, 60, opaque(green), 1, "solid outside its mask");
        expectRgba(png, 200, 95, opaque(green), 1, "nested content");
        // Nothing there: transparent, the PNG keeps alpha.
        EXPECT_EQ(pixelAt(png, 300, 120)[3], 0);
        // The blur softens the yellow square's left edge into a monotone ramp.
        int previous = -1;
        for (int x = 8; x <= 32; ++x) {
            const int a = pixelAt(png, x, 50)[3];
            EXPECT_GE(a, previous) << "x " << x;
            previous = a;
        }
        EXPECT_LT(pixelAt(png, 8, 50)[3], 16);
        EXPECT_GT(pixelAt(png, 32, 50)[3], 240);
        EXPECT_GT(pixelAt(png, 20, 50)[3], 40);
        EXPECT_LT(pixelAt(png, 20, 50)[3], 215);
        // The gradient stroke changes colour along the triangle's top edge.
        EXPECT_GT(std::abs(int(pixelAt(png, 250, 21)[0]) - int(pixelAt(png, 300, 21)[0])), 30);
        // The text is drawn in its blue.
        int blue = 0;
        for (int y = 130; y < 178; ++y)
            for (int x = 20; x < 100; ++x) blue += pixelAt(png, x, y)[2] > pixelAt(png, x, y)[0] + 60;
        EXPECT_GT(blue, 100);

        // The movie's frame matches the PNG where that is opaque, and shows
        // the background where it is transparent.
        media::Image decoded;
        ASSERT_TRUE(reader->frame(f, decoded));
        ASSERT_EQ(decoded.width, 320);
        ASSERT_FALSE(decoded.pixels.empty());
        double sum = 0;
        int count = 0;
        for (int y = 0; y < 180; ++y)
            for (int x = 0; x < 320; ++x) {
                const std::uint8_t* p = pixelAt(png, x, y);
                const std::uint8_t* q = pixelAt(decoded, x, y);
                if (p[3] != 255) continue;
                for (int k = 0; k < 3; ++k) sum += std::abs(int(p[k]) - int(q[k]));
                count += 3;
            }
        ASSERT_GT(count, 0);
        EXPECT_LT(sum / count, 4.0);
        for (auto [x, y] : {std::pair{160, 60}, {120, 60}, {200, 95}})
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(pixelAt(decoded, x, y)[k], pixelAt(png, x, y)[k], 10);
        expectRgba(decoded, 300, 120, opaque(background), 6, "movie background");
    }
}

// oxle-render takes the render dialog's profile: ProRes 4444 keeps the
// fixture's transparency, the default Proxy does not; a profile the format
// does not have is refused.
TEST(SequenceExporterFixture, OxleRenderTakesTheProfile) {
    if (!media::videoExportSupported(media::VideoCodec::ProRes)) GTEST_SKIP() << "no ProRes encoder";
    const std::string project = std::string(OXLE_SOURCE_DIR) + "/tests/render/data/export_fixture.oxle";
    const struct {
        const char* profile;
        bool alpha;
    } cases[] = {{nullptr, false}, {"--profile=4", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile ? c.profile : "no profile");
        const std::string folder = freshFolder("fixture_prores");
        std::vector<std::string> args{OXLE_RENDER_TOOL, "--export",        project,  folder,
                                      "shot",           "--format=prores", "--end=1"};
        if (c.profile) args.push_back(c.profile);
        ASSERT_TRUE(oxle::testing::runProgram(args));
        const std::string pixels = videoStream(folder + "/shot.mov").at("pix_fmt");
        EXPECT_EQ(pixels.starts_with("yuva"), c.alpha) << pixels;
    }
    EXPECT_FALSE(oxle::testing::runProgram(
        {OXLE_RENDER_TOOL, "--export", project, freshFolder("fixture_bad"), "shot", "--format=prores", "--profile=6"}));
    EXPECT_FALSE(oxle::testing::runProgram(
        {OXLE_RENDER_TOOL, "--export", project, freshFolder("fixture_bad"), "shot", "--format=h264", "--profile=1"}));
}

TEST(SequenceExporter, BeginFailuresLeaveOneMessage) {
    const core::Project project = solidProject(16, 16, 4);
    const std::string root = freshFolder("begin_failures");
    fs::create_directories(root);
    { std::ofstream(root + "/file") << "x"; }
    fs::create_directories(root + "/taken/shot.mp4");  // the movie's path is a folder
    fs::create_directories(root + "/taken/shot.wav");

    auto plan = std::make_shared<audio::MixPlan>();
    plan->entries.emplace_back();
    plan->entries.back().clip = std::make_shared<audio::Clip>();
    plan->entries.back().to = 10;

    struct Case {
        const char* label;
        core::ObjectId comp;
        std::int32_t format;
        std::string folder;
        bool sound;
        std::string want;  // empty: any writer's sentence
    };
    const Case cases[] = {
        {"unknown composition", core::ObjectId{99}, kFormatPngSequence, root + "/a", false, "composition not found"},
        {"folder under a file", oxle::testing::kComp, kFormatPngSequence, root + "/file/sub", false,
         "cannot create " + root + "/file/sub: Not a directory"},
        {"WAV without sound", oxle::testing::kComp, kFormatWav, root + "/b", false, "The comp has no sound to render"},
        {"MP3 with an empty plan", oxle::testing::kComp, kFormatMp3, root + "/b", false,
         "The comp has no sound to render"},
        {"movie file cannot be made", oxle::testing::kComp, kFormatH264, root + "/taken", false, ""},
        {"sound file cannot be made", oxle::testing::kComp, kFormatWav, root + "/taken", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SequenceExporter exporter(context());
        ExportSettings s = settingsFor(c.format, c.folder);
        if (c.sound) s.sound = plan;
        std::string error;
        EXPECT_FALSE(exporter.begin(project, c.comp, s, &error));
        EXPECT_TRUE(exporter.finished());
        EXPECT_FALSE(exporter.running());
        EXPECT_FALSE(exporter.message().empty());
        EXPECT_EQ(error, exporter.message());
        if (!c.want.empty()) { EXPECT_EQ(exporter.message(), c.want); }
        EXPECT_FALSE(exporter.step(1.0));
    }
}

TEST(SequenceExporter, FrameRangesFollowTheSettings) {
    const core::Project project = solidProject(16, 16, 10);
    struct Case {
        const char* label;
        std::int32_t format, firstFrame, endFrame, stillFrame;
        std::int32_t first, end;
    };
    const Case cases[] = {
        {"whole composition", kFormatPngSequence, 0, -1, 0, 0, 10},
        {"endFrame 0 is one frame", kFormatPngSequence, 0, 0, 0, 0, 1},
        {"endFrame beyond the end", kFormatPngSequence, 2, 40, 0, 2, 10},
        {"firstFrame past the end takes the last", kFormatPngSequence, 50, -1, 0, 9, 10},
        {"negative firstFrame", kFormatPngSequence, -4, 5, 0, 0, 5},
        {"still clamped above", kFormatPngStill, 0, -1, 99, 9, 10},
        {"still clamped below", kFormatPngStill, 3, -1, -3, 0, 1},
        {"still inside", kFormatPngStill, 0, 0, 4, 4, 5},
    };
    const std::string folder = freshFolder("ranges");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SequenceExporter exporter(context());
        ExportSettings s = settingsFor(c.format, folder);
        s.firstFrame = c.firstFrame;
        s.endFrame = c.endFrame;
        s.stillFrame = c.stillFrame;
        ASSERT_TRUE(exporter.begin(project, oxle::testing::kComp, s));
        EXPECT_EQ(exporter.first(), c.first);
        EXPECT_EQ(exporter.current(), c.first);
        EXPECT_EQ(exporter.end(), c.end);
        exporter.cancel();
        EXPECT_EQ(exporter.message(), "cancelled");
    }
}

TEST(SequenceExporter, OneFrameExportsWriteOnlyThatFile) {
    const core::Project project = solidProject(16, 16, 10);
    for (auto [firstFrame, endFrame, want] : {std::tuple{0, 0, 0}, {30, -1, 9}}) {
        SCOPED_TRACE(want);
        const std::string folder = freshFolder("one_frame");
        SequenceExporter exporter(context());
        ExportSettings s = settingsFor(kFormatPngSequence, folder);
        s.firstFrame = firstFrame;
        s.endFrame = endFrame;
        ASSERT_TRUE(exporter.begin(project, oxle::testing::kComp, s));
        EXPECT_EQ(runToEnd(exporter), "");
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename().string());
        EXPECT_EQ(files, std::vector<std::string>{"shot" + pngFrameSuffix(want)});
        EXPECT_EQ(exporter.timing().frames, 1);
        const std::string summary = exporter.timingSummary();
        EXPECT_TRUE(summary.starts_with("export: 1 frames 16x16 in ")) << summary;
        EXPECT_TRUE(summary.ends_with(" (PNG)")) << summary;
        EXPECT_EQ(exporter.conversionSummary(), "");
    }
}

TEST(SequenceExporter, OddSizesGiveAnEvenMovieAndAnUnchangedPng) {
    const core::Project project = solidProject(33, 17, 2);
    const std::string folder = freshFolder("odd");
    {
        SequenceExporter exporter(context());
        ExportSettings s = settingsFor(kFormatH264, folder);
        ASSERT_TRUE(exporter.begin(project, oxle::testing::kComp, s));
        EXPECT_EQ(exporter.outWidth(), 34);
        EXPECT_EQ(exporter.outHeight(), 18);
        EXPECT_EQ(runToEnd(exporter), "");
        const auto stream = videoStream(folder + "/shot.mp4");
        EXPECT_EQ(stream.at("width"), "34");
        EXPECT_EQ(stream.at("height"), "18");
        EXPECT_EQ(stream.at("nb_read_frames"), "2");
    }
    SequenceExporter exporter(context());
    ASSERT_TRUE(exporter.begin(project, oxle::testing::kComp, settingsFor(kFormatPngSequence, folder)));
    EXPECT_EQ(runToEnd(exporter), "");
    media::Image png;
    ASSERT_TRUE(media::decodeImage(folder + "/shot" + pngFrameSuffix(0), png));
    EXPECT_EQ(png.width, 33);
    EXPECT_EQ(png.height, 17);
}

// Every movie codec through the exporter: the encoder it names, the depth it
// reads frames back with and the stream ffprobe finds.
TEST(SequenceExporter, MovieCodecsNameTheirEncoderAndDepth) {
    const core::Project project = solidProject(256, 120, 2);  // DNxHR's least size
    struct Case {
        std::int32_t format, profile;
        media::VideoCodec codec;
        const char* encoder;
        bool deep;
        const char* codecName;
    };
    const Case cases[] = {
        {kFormatH264, 0, media::VideoCodec::H264, "x264", false, "h264"},
        {kFormatHevc, 0, media::VideoCodec::Hevc, "x265", false, "hevc"},
        {kFormatProRes, 4, media::VideoCodec::ProRes, "Apple ProRes", true, "prores"},
        {kFormatDnxHr, 1, media::VideoCodec::DnxHr, "Avid DNxHR", false, "dnxhd"},
        {kFormatDnxHr, 3, media::VideoCodec::DnxHr, "Avid DNxHR", true, "dnxhd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.codecName << " profile " << c.profile);
        if (!media::videoExportSupported(c.codec)) continue;
        const std::string folder = freshFolder("codecs");
        SequenceExporter exporter(context());
        ExportSettings s = settingsFor(c.format, folder);
        s.profile = c.profile;
        ASSERT_TRUE(exporter.begin(project, oxle::testing::kComp, s)) << exporter.message();
        EXPECT_EQ(exporter.deep(), c.deep);
        EXPECT_EQ(exporter.encoderName(), c.encoder);
        EXPECT_EQ(runToEnd(exporter), "");
        // The stages in one line of a fixed form, the conversion in one of its own.
        static const std::regex kSummary(
            R"(export: 2 frames \d+x\d+ in [0-9.]+ s \([0-9.]+ frames/s\); per frame: evaluate [0-9.]+ ms, )"
            R"(render [0-9.]+ ms, readback [0-9.]+ ms, waiting for the encoder [0-9.]+ ms, sound [0-9.]+ ms; )"
            R"(encoder thread [0-9.]+ ms \(.+\))");
        EXPECT_TRUE(std::regex_match(exporter.timingSummary(), kSummary)) << exporter.timingSummary();
        EXPECT_TRUE(exporter.timingSummary().ends_with(std::string("(") + c.encoder + ")"));
        static const std::regex kConversion(R"(export: frames converted for the encoder in [0-9.]+ ms each)");
        EXPECT_TRUE(std::regex_match(exporter.conversionSummary(), kConversion)) << exporter.conversionSummary();
        const auto stream = videoStream(s.outputPath());
        EXPECT_EQ(stream.at("codec_name"), c.codecName);
        EXPECT_EQ(stream.at("nb_read_frames"), "2");
    }
}

// A WAV file of a steady tone and the plan of a composition playing it.
struct SoundFixture {
    std::string wavPath;
    audio::Library library;
    core::Project project;
    std::shared_ptr<const audio::MixPlan> plan;

    SoundFixture(int frames, core::FrameRate rate) {
        wavPath = (tempRoot() / "tone.wav").string();
        if (!fs::exists(wavPath)) audio::test::writeWav(wavPath, audio::test::sine(440, 4 * 48000, 0.5));
        project = solidProject(16, 16, frames, rate);
        core::FootageData sound;
        sound.path = wavPath;
        sound.audio = true;
        sound.audioOnly = true;
        sound.duration = core::fromSeconds(4);
        project.items.push_back({core::ObjectId{30}, "tone.wav", {}, sound});
        core::Layer layer;
        layer.id = core::ObjectId{31};
        layer.kind = core::LayerKind::Footage;
        layer.source = core::ObjectId{30};
        layer.out = core::frameTime(frames, rate);
        layer.sourceOut = layer.out;
        project.comp(oxle::testing::kComp)->layers.push_back(layer);
        project.nextId = 40;
        plan = std::make_shared<const audio::MixPlan>(audio::buildMixPlan(project, oxle::testing::kComp, library));
    }
};

TEST(SequenceExporter, SoundFilesCarryEachFramesSamplesAt30000Over1001) {
    const core::FrameRate ntsc{30000, 1001};
    // 1601.6 samples a frame: the rounded ends give 1602, 1601, 1602, 1601, 1602.
    const std::int64_t want[] = {1602, 1601, 1602, 1601, 1602};
    for (int f = 0; f < 5; ++f) {
        const auto [a, b] = frameSampleRange(f, ntsc);
        EXPECT_EQ(b - a, want[f]) << "frame " << f;
        EXPECT_EQ(a, frameSampleRange(f - 1, ntsc).second);
    }
    constexpr int kFrames = 30;
    SoundFixture fixture(kFrames, ntsc);
    ASSERT_EQ(fixture.plan->entries.size(), 1u);
    const std::int64_t total = frameSampleRange(kFrames - 1, ntsc).second;
    EXPECT_EQ(total, 48048);
    for (auto [format, label] : {std::pair{kFormatWav, "WAV 24-bit PCM"}, {kFormatMp3, "MP3 320 kbit/s"}}) {
        SCOPED_TRACE(label);
        if (format == kFormatMp3 && !media::audioExportSupported(media::AudioCodec::Mp3)) continue;
        const std::string folder = freshFolder("sound");
        SequenceExporter exporter(context());
        ExportSettings s = settingsFor(format, folder);
        s.sound = fixture.plan;
        s.audio = false;  // ignored by sound-only formats
        ASSERT_TRUE(exporter.begin(fixture.project, oxle::testing::kComp, s));
        EXPECT_EQ(exporter.encoderName(), label);
        EXPECT_EQ(runToEnd(exporter), "");
        EXPECT_TRUE(exporter.timingSummary().ends_with(std::string("(") + label + ")"));
        // The timing line counts the frames of sound mixed and names no picture.
        EXPECT_TRUE(exporter.timingSummary().starts_with("export: 30 frames of sound in ")) << exporter.timingSummary();
        EXPECT_EQ(exporter.timingSummary().find("16x16"), std::string::npos) << exporter.timingSummary();
        std::vector<float> decoded;
        std::string error;
        ASSERT_TRUE(media::decodeAudio(s.outputPath(), decoded, &error)) << error;
        const auto frames = std::int64_t(decoded.size() / 2);
        if (format == kFormatWav) {
            EXPECT_EQ(frames, total);
            // The tone itself, not silence.
            EXPECT_GT(*std::max_element(decoded.begin(), decoded.end()), 0.3f);
        } else {
            // The MP3 encoder adds its delay and pads the last frame.
            EXPECT_GE(frames, total);
            EXPECT_LT(frames, total + 3 * 1152);
        }
    }
}

TEST(SequenceExporter, MoviesCarrySoundOnlyWhenAudioIsOn) {
    SoundFixture fixture(6, {30, 1});
    for (bool audioOn : {true, false}) {
        SCOPED_TRACE(audioOn);
        const std::string folder = freshFolder("movie_sound");
        SequenceExporter exporter(context());
        ExportSettings s = settingsFor(kFormatH264, folder);
        s.sound = fixture.plan;
        s.audio = audioOn;
        ASSERT_TRUE(exporter.begin(fixture.project, oxle::testing::kComp, s));
        EXPECT_EQ(runToEnd(exporter), "");
        const auto streams = oxle::testing::probeStreams(folder + "/shot.mp4");
        ASSERT_EQ(streams.size(), audioOn ? 2u : 1u);
        EXPECT_EQ(streams[0].at("codec_name"), "h264");
        if (audioOn) { EXPECT_EQ(streams[1].at("codec_name"), "aac"); }
    }
}

// A composition whose one solid runs an effect that the test controls.
core::Project projectWithEffect(const std::string& effectId) {
    core::Project project = solidProject(8, 8, 3);
    core::EffectInstance effect;
    effect.id = core::ObjectId{15};
    effect.effect = effectId;
    project.comp(oxle::testing::kComp)->layers[0].effects.push_back(effect);
    return project;
}

TEST(SequenceExporter, IncompleteFramesAreRenderedAgain) {
    struct Case {
        const char* label;
        int completesAt;  // 0: never
        int renders;
    };
    for (const Case& c : {Case{"completes on the third attempt", 3, 3}, Case{"never completes", 0, 4000}}) {
        SCOPED_TRACE(c.label);
        int encodes = 0;
        SequenceExporter exporter(context());
        // The lane's Renderer runs the fake, on the lane's thread.
        exporter.setLaneSetupForTests([&](Renderer& renderer) {
            testing::FakeEffect* fake = testing::addFake(renderer, "test.slow");
            fake->incomplete = true;
            fake->run = [&, fake](const gpu::Texture& source, const gpu::Texture& destination) {
                std::memcpy(destination.data(), source.data(), source.rowPitch() * source.height());
                ++encodes;
                fake->incomplete = c.completesAt == 0 || encodes < c.completesAt;
            };
        });
        ExportSettings s = settingsFor(kFormatPngSequence, freshFolder("retry"));
        s.endFrame = 0;
        ASSERT_TRUE(exporter.begin(projectWithEffect("test.slow"), oxle::testing::kComp, s));
        EXPECT_EQ(runToEnd(exporter), "");
        EXPECT_EQ(encodes, c.renders);
        EXPECT_EQ(exporter.timing().frames, 1);
    }
}

// Starts a 60-frame movie export, cancels it after short steps as soon as
// some frames are queued and checks the movie.
void cancelMidway(int lanes) {
    const core::Project project = solidProject(64, 48, 60);
    const std::string folder = freshFolder("cancel");
    SequenceExporter exporter(context());
    exporter.setDrawingLanesForTests(lanes);
    ASSERT_TRUE(exporter.begin(project, oxle::testing::kComp, settingsFor(kFormatH264, folder)));
    for (int i = 0; i < 10'000 && exporter.current() == exporter.first(); ++i) ASSERT_TRUE(exporter.step(0.001));
    const int queued = exporter.current() - exporter.first();
    ASSERT_GT(queued, 0);
    ASSERT_LT(queued, 60);
    exporter.cancel();
    EXPECT_TRUE(exporter.finished());
    EXPECT_FALSE(exporter.running());
    EXPECT_EQ(exporter.message(), "cancelled");
    EXPECT_FALSE(exporter.step(1.0));
    const auto stream = videoStream(folder + "/shot.mp4");
    EXPECT_EQ(stream.at("codec_name"), "h264");
    EXPECT_EQ(stream.at("nb_read_frames"), std::to_string(queued));
    exporter.cancel();  // nothing runs: nothing changes
    EXPECT_EQ(exporter.message(), "cancelled");
}

// The frames the lanes hold at the cancel are dropped: the movie holds
// exactly the frames counted.
TEST(SequenceExporter, CancelLeavesAPlayableMovieOfTheQueuedFrames) {
    for (const int lanes : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << lanes << " lanes");
        cancelMidway(lanes);
    }
}

TEST(SequenceExporter, AFailingPngWriteEndsTheExportWithItsText) {
    const core::Project project = solidProject(16, 16, 8);
    const std::string folder = freshFolder("png_failure");
    const std::string blocked = folder + "/shot" + pngFrameSuffix(1);
    fs::create_directories(blocked);  // a folder where frame 1 goes
    SequenceExporter exporter(context());
    ASSERT_TRUE(exporter.begin(project, oxle::testing::kComp, settingsFor(kFormatPngSequence, folder)));
    EXPECT_EQ(runToEnd(exporter), "cannot write " + blocked);
    EXPECT_TRUE(fs::is_regular_file(folder + "/shot" + pngFrameSuffix(0)));
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The lanes draw: a step hands them their frames and waits for a drawn one
// only as long as its budget, so its owner's loop goes on turning while a
// frame takes far longer (here a second).
constexpr double kFrameSeconds = 1;

TEST(SequenceExporter, AStepNeverWaitsForAFrameBeyondItsBudget) {
    SequenceExporter exporter(context());
    exporter.setDrawingLanesForTests(1);
    exporter.setLaneSetupForTests([](Renderer& renderer) {
        testing::addFake(renderer, "test.slow")->run = [](const gpu::Texture& source, const gpu::Texture& destination) {
            std::this_thread::sleep_for(std::chrono::duration<double>(kFrameSeconds));
            std::memcpy(destination.data(), source.data(), source.rowPitch() * source.height());
        };
    });
    ExportSettings s = settingsFor(kFormatH264, freshFolder("slow_frames"));
    s.endFrame = 2;
    ASSERT_TRUE(exporter.begin(projectWithEffect("test.slow"), oxle::testing::kComp, s));
    double longest = 0;
    int steps = 0;
    const auto start = std::chrono::steady_clock::now();
    for (bool going = true; going; ++steps) {
        const auto t0 = std::chrono::steady_clock::now();
        going = exporter.step(0.01);
        longest = std::max(longest, secondsSince(t0));
    }
    EXPECT_EQ(exporter.message(), "");
    EXPECT_EQ(exporter.timing().frames, 2);
    EXPECT_GE(secondsSince(start), 2 * kFrameSeconds);
    EXPECT_GT(steps, 20);
    EXPECT_LT(longest, kFrameSeconds / 2) << "a step waited for a whole frame";
}

// A lane whose plug-in never returns and cannot be stopped ends the export
// with a message, without waiting for it, and the next export draws with a
// new lane.
struct StuckLane {
    std::atomic<bool> entered{false};
    std::atomic<bool> letGo{false};
};

void waitInTheSystem(void* stuck) {
    while (!static_cast<StuckLane*>(stuck)->letGo.load()) ::pause();
}

TEST(SequenceExporter, ALaneStuckInPluginCodeEndsTheExportAndIsLeftBehind) {
    platform::setForeignCallLimit(0.2);
    const auto stuck = std::make_shared<StuckLane>();
    {
        SequenceExporter exporter(context());
        exporter.setDrawingLanesForTests(1);
        exporter.setLaneSetupForTests([stuck](Renderer& renderer) {
            testing::addFake(renderer, "test.plugin")->run = [stuck](const gpu::Texture& source,
                                                                     const gpu::Texture& destination) {
                if (!stuck->entered.exchange(true)) {
                    const platform::CallLimit limit{nullptr, nullptr,
                                                    platform::codeRangeOf(::dlopen(nullptr, RTLD_NOW))};
                    platform::guardedRun(waitInTheSystem, stuck.get(), limit);
                }
                std::memcpy(destination.data(), source.data(), source.rowPitch() * source.height());
            };
        });
        ExportSettings s = settingsFor(kFormatPngSequence, freshFolder("stuck_lane"));
        ASSERT_TRUE(exporter.begin(projectWithEffect("test.plugin"), oxle::testing::kComp, s));
        const auto start = std::chrono::steady_clock::now();
        while (exporter.step(0.02) && secondsSince(start) < 30) {}
        EXPECT_FALSE(exporter.running());
        EXPECT_EQ(exporter.message(), "a plug-in did not return while frame 0 was drawn");
        EXPECT_EQ(exporter.current(), 0);

        ASSERT_TRUE(exporter.begin(projectWithEffect("test.plugin"), oxle::testing::kComp, s));
        EXPECT_EQ(runToEnd(exporter), "");
        EXPECT_EQ(exporter.timing().frames, 3);
    }
    // The lane left behind ends once its plug-in returns.
    stuck->letGo = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stuck.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(stuck.use_count(), 1);
    platform::setForeignCallLimit(0);
}

TEST(SequenceExporter, ABudgetOfZeroRendersNothing) {
    const core::Project project = solidProject(16, 16, 4);
    const std::string folder = freshFolder("zero_budget");
    SequenceExporter exporter(context());
    ASSERT_TRUE(exporter.begin(project, oxle::testing::kComp, settingsFor(kFormatPngSequence, folder)));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(exporter.step(0));
    EXPECT_EQ(exporter.current(), 0);
    EXPECT_EQ(exporter.timing().frames, 0);
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(exporter.running());
    EXPECT_EQ(runToEnd(exporter), "");
    EXPECT_EQ(exporter.current(), 4);
}

// Each frame is read back while the next one is drawn: every file still
// holds its own frame, with or without motion blur, whatever the budget.
TEST(SequenceExporter, EveryFrameKeepsItsOwnPictureWhileTheNextIsDrawn) {
    constexpr int kFrames = 5;
    core::Project project = solidProject(40, 8, kFrames);
    // The 20-pixel solid moves 4 pixels a frame to the right.
    core::Property& position = project.comp(oxle::testing::kComp)->layers[0].transform[0];
    position.keys.push_back({core::Time{}, core::Vec2{10, 4}});
    position.keys.push_back({core::frameTime(kFrames - 1, {30, 1}), core::Vec2{26, 4}});
    const std::string folder = freshFolder("pipelined");
    for (const bool blur : {false, true}) {
        for (const double budget : {1.0, 0.0001}) {
            SCOPED_TRACE(::testing::Message() << (blur ? "motion blur" : "sharp") << ", budget " << budget);
            SequenceExporter exporter(context());
            ExportSettings s = settingsFor(kFormatPngSequence, folder);
            s.motionBlur = blur;
            ASSERT_TRUE(exporter.begin(project, oxle::testing::kComp, s));
            while (exporter.step(budget)) {}
            EXPECT_EQ(exporter.message(), "");
            EXPECT_EQ(exporter.timing().frames, kFrames);
            for (int f = 0; f < kFrames; ++f) {
                SCOPED_TRACE(::testing::Message() << "frame " << f);
                media::Image png;
                ASSERT_TRUE(media::decodeImage(folder + "/shot" + pngFrameSuffix(f), png));
                // The solid spans 4f .. 4f + 20; with blur its edges soften
                // by a pixel or two, its middle stays.
                EXPECT_EQ(pixelAt(png, 4 * f + 10, 4)[3], 255);
                EXPECT_EQ(pixelAt(png, (4 * f + 24) % 40, 4)[3], 0);
                if (f > 0) { EXPECT_EQ(pixelAt(png, 4 * f - 3, 4)[3], 0); }
            }
        }
    }
}

// The RGBA pixels of an export's first `count` frames: its PNG files, or the
// frames of its movie as decoded; fewer when some are missing.
std::vector<std::vector<std::uint8_t>> exportedFrames(const std::string& folder, bool movie, int count) {
    std::vector<std::vector<std::uint8_t>> frames;
    std::unique_ptr<media::VideoReader> reader = movie ? media::VideoReader::open(folder + "/shot.mp4") : nullptr;
    for (int f = 0; f < count; ++f) {
        media::Image image;
        if (movie ? !reader || !reader->frame(f, image)
                  : !media::decodeImage(folder + "/shot" + pngFrameSuffix(f), image))
            break;
        frames.push_back(std::move(image.pixels));
    }
    return frames;
}

double meanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 255;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

// Frames drawn in several lanes, each with a Renderer of its own, reach the
// files in order and with the pixels one lane gives: the PNG frames byte for
// byte, the H.264 movie's frames as the encoder gives them back from the
// same input (its rate control may round a little differently from run to
// run; a frame out of place differs by far more), whatever the budget, with
// motion blur, and again once the lanes gave their Renderers up while idle.
TEST(SequenceExporter, LanesGiveWhatOneLaneGivesInOrder) {
    core::Project fixture;
    ASSERT_TRUE(core::loadProject(std::string(OXLE_SOURCE_DIR) + "/tests/render/data/export_fixture.oxle", fixture));
    const auto comp = std::find_if(fixture.items.begin(), fixture.items.end(),
                                   [&fixture](const core::Item& item) { return fixture.comp(item.id) != nullptr; });
    ASSERT_NE(comp, fixture.items.end());
    // Five frames of each (odd, so that the lanes end unevenly).
    constexpr int kFrames = 5;
    // A solid moving 4 pixels a frame, so that a frame out of place shows
    // (blurred, so that the averaged picture, which lives in the lane's
    // Renderer, is read back in time too).
    core::Project moving = solidProject(40, 8, kFrames);
    core::Property& position = moving.comp(oxle::testing::kComp)->layers[0].transform[0];
    position.keys.push_back({core::Time{}, core::Vec2{10, 4}});
    position.keys.push_back({core::frameTime(kFrames - 1, {30, 1}), core::Vec2{10 + 4 * (kFrames - 1), 4}});
    // A movie of the moving solid shown by a footage layer, which the lanes
    // decode once between them.
    const std::string movieFolder = freshFolder("lanes_movie");
    {
        SequenceExporter exporter(context());
        exporter.setDrawingLanesForTests(1);
        ASSERT_TRUE(exporter.begin(moving, oxle::testing::kComp, settingsFor(kFormatH264, movieFolder)));
        while (exporter.step(1.0)) {}
        ASSERT_EQ(exporter.message(), "");
    }
    core::Project footage = solidProject(40, 8, kFrames);
    core::FootageData shot;
    shot.path = movieFolder + "/shot.mp4";
    shot.video = true;
    shot.width = 40;
    shot.height = 8;
    shot.rate = {30, 1};
    shot.duration = core::frameTime(kFrames, {30, 1});
    footage.items.push_back({core::ObjectId{30}, "shot.mp4", {}, shot});
    core::Layer& shown = footage.comp(oxle::testing::kComp)->layers[0];
    shown.kind = core::LayerKind::Footage;
    shown.source = core::ObjectId{30};
    shown.contents.clear();
    shown.sourceOut = shown.out;
    footage.nextId = 40;
    struct Source {
        const char* label;
        const core::Project* project;
        core::ObjectId comp;
        bool motionBlur;
    };
    const Source sources[] = {{"fixture", &fixture, comp->id, false},
                              {"moving solid with motion blur", &moving, oxle::testing::kComp, true},
                              {"a movie of it", &footage, oxle::testing::kComp, false}};
    struct Run {
        int lanes;
        double budget;
        double idleSeconds;  // of the helper lanes; a pause between the exports lets them give up
    };
    const Run runs[] = {{2, 1.0, 10}, {3, 0.0001, 0.001}};
    for (const Source& source : sources) {
        for (const std::int32_t format : {kFormatPngSequence, kFormatH264}) {
            SCOPED_TRACE(::testing::Message() << source.label << (format == kFormatH264 ? ", H.264" : ", PNG"));
            auto exportWith = [&](SequenceExporter& exporter, const std::string& folder, double budget) {
                ExportSettings s = settingsFor(format, folder);
                s.endFrame = kFrames;
                s.motionBlur = source.motionBlur;
                ASSERT_TRUE(exporter.begin(*source.project, source.comp, s));
                while (exporter.step(budget)) {}
                EXPECT_EQ(exporter.message(), "");
                EXPECT_EQ(exporter.timing().frames, kFrames);
            };
            const bool movie = format == kFormatH264;
            const std::string oneFolder = freshFolder("one_lane");
            SequenceExporter one(context());
            one.setDrawingLanesForTests(1);
            exportWith(one, oneFolder, 1.0);
            const auto want = exportedFrames(oneFolder, movie, kFrames);
            ASSERT_EQ(want.size(), std::size_t(kFrames));
            if (source.project == &footage) {
                ASSERT_GT(meanDifference(want.front(), want.back()), 1.0) << "the movie's frames show";
            }
            for (const Run& run : runs) {
                SCOPED_TRACE(::testing::Message()
                             << run.lanes << " lanes, budget " << run.budget << ", idle " << run.idleSeconds << " s");
                SequenceExporter exporter(context());
                exporter.setDrawingLanesForTests(run.lanes);
                exporter.setLaneIdleSecondsForTests(run.idleSeconds);
                EXPECT_EQ(exporter.drawingLanes(), run.lanes);
                for (int pass = 0; pass < 2; ++pass) {
                    const std::string folder = freshFolder("lanes");
                    exportWith(exporter, folder, run.budget);
                    const auto got = exportedFrames(folder, movie, kFrames);
                    ASSERT_EQ(got.size(), std::size_t(kFrames)) << "pass " << pass;
                    if (movie) {
                        EXPECT_EQ(videoStream(folder + "/shot.mp4").at("nb_read_frames"), std::to_string(kFrames));
                    } else {
                        EXPECT_FALSE(fs::exists(folder + "/shot" + pngFrameSuffix(kFrames)));
                    }
                    for (std::size_t f = 0; f < got.size(); ++f) {
                        if (movie) {
                            EXPECT_LT(meanDifference(got[f], want[f]), 0.5) << "pass " << pass << ", frame " << f;
                        } else {
                            EXPECT_TRUE(got[f] == want[f]) << "pass " << pass << ", frame " << f;
                        }
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
        }
    }
}

TEST(SequenceExporter, MotionBlurAveragesSamplesOfAMovingSolid) {
    core::Project project = solidProject(32, 16, 2);
    // The solid moves 16 pixels a frame to the right.
    core::Property& position = project.comp(oxle::testing::kComp)->layers[0].transform[0];
    position.keys.push_back({core::Time{}, core::Vec2{8, 8}});
    position.keys.push_back({core::frameTime(1, {30, 1}), core::Vec2{24, 8}});
    const std::string folder = freshFolder("motion_blur");
    for (bool blur : {false, true}) {
        SequenceExporter exporter(context());
        ExportSettings s = settingsFor(kFormatPngSequence, folder);
        s.name = blur ? "blur" : "sharp";
        s.endFrame = 0;
        s.motionBlur = blur;
        s.motionBlurSamples = 8;
        ASSERT_TRUE(exporter.begin(project, oxle::testing::kComp, s));
        EXPECT_EQ(runToEnd(exporter), "");
    }
    media::Image sharp, blurred;
    ASSERT_TRUE(media::decodeImage(folder + "/sharp" + pngFrameSuffix(0), sharp));
    ASSERT_TRUE(media::decodeImage(folder + "/blur" + pngFrameSuffix(0), blurred));
    // The sharp frame has a hard edge at x = 16; the blurred one spreads it
    // over the quarter frame either side (4 pixels) with partial alpha.
    EXPECT_EQ(pixelAt(sharp, 14, 8)[3], 255);
    EXPECT_EQ(pixelAt(sharp, 17, 8)[3], 0);
    int partial = 0;
    for (int x = 10; x < 22; ++x) partial += pixelAt(blurred, x, 8)[3] > 10 && pixelAt(blurred, x, 8)[3] < 245;
    EXPECT_GE(partial, 4);
    EXPECT_EQ(pixelAt(blurred, 8, 8)[3], 255);
}

}  // namespace
}  // namespace oxle::render
