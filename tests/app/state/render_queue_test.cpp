/*
 * Drives the app's export the way its main loop would: the tests set the render fields on the app,
 * call startRender and turn renderStep until the job ends. Results are judged from outside, by the
 * status text, the log lines and the written files, which are read back with the media readers.
 * Target names, overwrite checks and presets are tested without starting a job. Tests that render
 * call buildFixture first, since it adds the layers and sets the work area, the output folder and
 * the name "Shot".
 */
#include "app/gpu_app_fixture.h"

#include "app/state/exporter.h"
#include "media/sound_reader.h"
#include "media/sound_writer.h"
#include "media/still_image.h"
#include "media/video_reader.h"
#include "platform/folders.h"
#include "render/export/export_settings.h"
#include "render/export/render_presets.h"
#include "render/export/sequence_exporter.h"

#include <algorithm>
#include <cmath>
#include <regex>

// libx265 keeps one small block of its own until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace oxle::app::test {
namespace {

class RenderQueueTest : public GpuAppTest {
protected:
    // The fixture: a blue full-frame solid, a text, a red 32 x 32 solid in
    // the middle on frame 3 only, and a 440 Hz tone; 10 frames of work area.
    void buildFixture() {
        app->addSolidLayer(comp, "Blue", core::Color{0, 0, 1, 1}, core::Vec2{64, 48}, 0);
        app->addTextLayer(comp, "Title", "Hi", 8, 0);
        const core::ObjectId red = app->addSolidLayer(comp, "Red", core::Color{1, 0, 0, 1}, core::Vec2{32, 32}, 0);
        // A new layer is expected at the front of the list. The id check below stops the fixture
        // before some other layer gets trimmed.
        core::Layer& redLayer = app->project.comp(comp)->layers.front();
        ASSERT_EQ(redLayer.id, red);
        // The out time is exclusive: in at frame 3 and out at frame 4 leaves just frame 3.
        redLayer.in = app->frameTime(3);
        redLayer.out = app->frameTime(4);

        const std::string tone = (TemporaryHome::home() / "tone.wav").string();
        // One second of interleaved stereo: 96000 floats make 48000 left and right pairs, and the
        // loop writes the same value to both sides.
        std::vector<float> samples(2 * 48000);
        for (std::size_t i = 0; i < samples.size() / 2; ++i) {
            samples[2 * i] = samples[2 * i + 1] =
                static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * double(i) / 48000));
        }
        std::string error;
        auto writer = media::AudioWriter::create(tone, media::AudioCodec::Wav, &error);
        ASSERT_TRUE(writer) << error;
        // The length is passed in pairs, not floats, so 96000 / 2 = 48000.
        ASSERT_TRUE(writer->addAudio(samples.data(), std::int64_t(samples.size() / 2), &error)) << error;
        ASSERT_TRUE(writer->finish(&error)) << error;
        core::FootageData sound;
        sound.path = tone;
        sound.audio = true;
        sound.audioOnly = true;
        sound.duration = core::fromSeconds(1);
        app->addLayer(comp, app->importFootage("tone.wav", sound), 0);
        ASSERT_TRUE(app->setWorkArea(comp, core::Time{}, app->frameTime(10)));
        app->renderFolder = freshFolder("out");
        app->renderName = "Shot";
    }

    // Turns the main loop's export step until the job ends.
    void finish() {
        // The turn limit makes a job that hangs fail the assertion below instead of blocking the
        // test run.
        for (int turn = 0; turn < 100'000 && app->rendering(); ++turn) app->renderStep();
        ASSERT_FALSE(app->rendering());
    }

    // "Rendered " + path + the frames part + the encoder part, seconds as %.1f.
    void expectRendered(const std::string& path, const std::string& frames, const std::string& encoder) {
        // Escapes the regex signs so that paths and encoder names match literally: "Shot.mp4"
        // becomes "Shot\.mp4". In the replacement, $& stands for the matched sign.
        const auto quoted = [](const std::string& text) {
            return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
        };
        // Just the seconds are left open, since they differ from run to run. regex_match needs the
        // whole status text to fit, so extra words fail too.
        const std::string pattern = quoted("Rendered " + path + frames) + R"(\d+\.\d s)" + quoted(encoder);
        EXPECT_TRUE(std::regex_match(app->statusText, std::regex(pattern))) << app->statusText;
    }
};

TEST_F(RenderQueueTest, OutputNamesAndWhatWouldBeOverwritten) {
    // The slash and the colon would not do in a file name and become underscores, while the space
    // stays. The composition's name is used here because no render name has been set.
    app->project.item(comp)->name = "A/B: C";
    EXPECT_EQ(app->renderOutputBase(), platform::oxleDocumentsDir() + "Export/A_B_ C");
    // The closing slash of the folder is not doubled in the result.
    app->renderFolder = "/some/where/";
    EXPECT_EQ(app->renderOutputBase(), "/some/where/A_B_ C");

    const std::string folder = freshFolder("names");
    app->renderFolder = folder;
    app->renderName = "Shot";
    app->renderFormat = 4;  // PNG sequence: a folder of its own
    render::ExportSettings settings = app->renderTarget_();
    EXPECT_EQ(settings.format, render::kFormatPngSequence);
    EXPECT_EQ(settings.folder, folder + "/Shot");
    EXPECT_EQ(settings.name, "Shot");
    EXPECT_EQ(app->renderOverwrites(), "") << "no folder yet";
    write(fs::path(folder) / "Shot" / "Shot_.png", "");
    EXPECT_EQ(app->renderOverwrites(), "") << "nothing between the prefix and .png";
    // One numbered frame is enough for a warning, which shows the number as a pattern and not the
    // file found.
    write(fs::path(folder) / "Shot" / "Shot_00012.png", "");
    EXPECT_EQ(app->renderOverwrites(), "Shot_#####.png");

    app->renderFormat = 0;
    settings = app->renderTarget_();
    EXPECT_EQ(settings.format, render::kFormatH264);
    EXPECT_EQ(settings.folder, folder);
    // The frames left in the Shot subfolder do not count here, because a movie goes straight into
    // the chosen folder.
    EXPECT_EQ(app->renderOverwrites(), "");
    write(fs::path(folder) / "Shot.mp4", "x");
    EXPECT_EQ(app->renderOverwrites(), "Shot.mp4");

    // The profiles go with their formats only; the still is the current frame.
    app->currentFrame = 7;
    // Pairs of format choice and expected profile. Choices 2 and 3 map crosswise to 3 and 2; the
    // other two get 0.
    const std::pair<std::int32_t, std::int32_t> wanted[] = {{2, 3}, {3, 2}, {1, 0}, {5, 0}};
    for (const auto& [choice, profile] : wanted) {
        app->renderFormat = choice;
        EXPECT_EQ(app->renderTarget_().profile, profile) << choice;
    }
    // The loop left the format at 5, the still image, so the frame comes from currentFrame.
    EXPECT_EQ(app->renderTarget_().stillFrame, 7);
}

TEST_F(RenderQueueTest, AnH264MovieOfTheWorkAreaWithItsSound) {
    buildFixture();
    EXPECT_EQ(app->renderLabel(), "");
    EXPECT_EQ(app->renderProgress(), (std::pair<float, float>{0, 0}));
    // Set so that the check after startRender shows that rendering stops playback.
    app->playing = true;
    app->startRender();
    ASSERT_TRUE(app->rendering()) << app->statusText;
    EXPECT_FALSE(app->playing);
    EXPECT_EQ(app->renderLabel(), "Rendering frame 0 of 10");
    // The frames are drawn off this thread: a step or a few pass before the
    // first one is done.
    for (int turn = 0; turn < 10'000 && app->renderProgress().first == 0 && app->rendering(); ++turn) app->renderStep();
    const auto [share, count] = app->renderProgress();
    EXPECT_EQ(count, 10);
    EXPECT_GT(share, 0);
    finish();
    const std::string path = app->renderFolder + "/Shot.mp4";
    // The exporter still holds its job after the end, so the encoder's name can be read now.
    const std::string encoder = app->exporter->job()->encoderName();
    EXPECT_NE(encoder.find("x264"), std::string::npos) << encoder;
    expectRendered(path, " · 10 frames in ", " · " + encoder);

    std::string error;
    const auto reader = media::VideoReader::open(path, &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->info().frameCount, 10);
    EXPECT_EQ(reader->info().width, 64);
    EXPECT_EQ(reader->info().height, 48);
    EXPECT_TRUE(media::probeAudio(path).found);

    const std::vector<std::string> lines = logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "render started"), 1);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("export: 10 frames 64x48") && line.find("; in the app ") != std::string::npos &&
               line.ends_with(" s");
    }));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("export: frames converted for the encoder in ");
    }));
}

TEST_F(RenderQueueTest, APngSequenceAStillAndASoundFile) {
    buildFixture();
    app->renderFormat = 4;
    app->startRender();
    finish();
    const std::string folder = app->renderFolder + "/Shot";
    expectRendered(folder + "/Shot_00000.png", " · 10 frames in ", "");
    // Numbers start at 0, so ten frames end at Shot_00009.png.
    EXPECT_FALSE(fs::exists(folder + "/Shot_00010.png"));
    media::Image frame;
    std::string error;
    ASSERT_TRUE(media::decodeImage(folder + "/Shot_00003.png", frame, &error)) << error;
    ASSERT_EQ(frame.width, 64);
    ASSERT_EQ(frame.height, 48);
    const auto pixel = [&frame](int x, int y) {
        // Four bytes a pixel, row by row: pixel(17, 9) starts at byte (9 * 64 + 17) * 4 = 2372.
        const std::uint8_t* p = &frame.pixels[(std::size_t(y) * 64 + std::size_t(x)) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    // The red square covers 16..47 x 8..39 on frame 3; blue shows around it.
    EXPECT_EQ(pixel(32, 24), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(17, 9), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(2, 2), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(61, 45), (std::vector<int>{0, 0, 255, 255}));
    // Decodes into the same image. The lambda holds it by reference, so pixel() now reads frame 2.
    ASSERT_TRUE(media::decodeImage(folder + "/Shot_00002.png", frame, &error)) << error;
    EXPECT_EQ(pixel(17, 9), (std::vector<int>{0, 0, 255, 255})) << "no red before frame 3";

    app->renderFormat = 5;
    app->currentFrame = 3;
    app->startRender();
    finish();
    // A still lies in the folder itself, carries the current frame's number, and its message has
    // no frame count.
    expectRendered(app->renderFolder + "/Shot_00003.png", " in ", "");
    EXPECT_TRUE(fs::exists(app->renderFolder + "/Shot_00003.png"));

    app->renderFormat = 7;
    app->startRender();
    finish();
    const std::string wav = app->renderFolder + "/Shot.wav";
    ASSERT_TRUE(fs::exists(wav)) << app->statusText;
    std::vector<float> samples;
    ASSERT_TRUE(media::decodeAudio(wav, samples, &error)) << error;
    // 10 / 30 of a second at 48000 Hz gives 16000 samples a channel, times two channels. The tone
    // lasts a full second, so this also shows that the sound is cut to the work area.
    EXPECT_EQ(samples.size(), 2u * 16000) << "10 frames at 30 a second";
}

TEST_F(RenderQueueTest, StartingWhileRunningCancelsOnceAndFailuresSayWhy) {
    buildFixture();
    app->renderFormat = 4;
    app->startRender();
    ASSERT_TRUE(app->rendering());
    // A second start during a job acts as a cancel and does not begin another job.
    app->startRender();
    EXPECT_FALSE(app->rendering());
    EXPECT_EQ(app->statusText, "Render cancelled");
    // A new message would move statusTime, so an equal time proves that stepping and cancelling
    // without a running job stay silent.
    const double said = app->statusTime;
    app->renderStep();
    app->cancelRender();
    EXPECT_EQ(app->statusTime, said) << "nothing more is said";
    EXPECT_EQ(app->renderLabel().rfind("Rendering frame ", 0), 0u);

    write(TemporaryHome::home() / "plain", "a file");
    // The parent of this folder is a plain file, so the folder cannot be created and the start
    // itself fails.
    app->renderFolder = (TemporaryHome::home() / "plain" / "sub").string();
    app->startRender();
    EXPECT_FALSE(app->rendering());
    EXPECT_EQ(app->statusText, "Render failed: " + app->exporter->job()->message());
    EXPECT_TRUE(app->statusText.starts_with("Render failed: cannot create ")) << app->statusText;

    // Without an active composition nothing starts and nothing is said.
    app->activeComp = {};
    const double before = app->statusTime;
    app->startRender();
    EXPECT_FALSE(app->rendering());
    EXPECT_EQ(app->statusTime, before);
}

TEST_F(RenderQueueTest, BlurSamplesAreHeldBetween2And128) {
    buildFixture();
    app->renderFormat = 5;
    app->renderMotionBlur = true;
    // Pairs of samples asked for and samples used: 1 is raised to 2, 500 is cut to 128, and 16
    // passes unchanged.
    for (const auto& [choice, used] : {std::pair{1, 2}, {500, 128}, {16, 16}}) {
        app->renderBlurSamples = choice;
        app->startRender();
        // The job's settings are read right after the start, before finish() runs it to its end.
        ASSERT_TRUE(app->renderJob);
        EXPECT_EQ(app->renderJob->motionBlurSamples, used) << choice;
        EXPECT_TRUE(app->renderJob->motionBlur);
        finish();
    }
    // renderMotionBlur is still on from above, so it is the sound format that turns blur off in
    // the job.
    app->renderFormat = 7;
    app->startRender();
    EXPECT_FALSE(app->renderJob->motionBlur) << "no motion blur for sound";
    EXPECT_TRUE(app->renderJob->sound);
    finish();
}

TEST_F(RenderQueueTest, PresetsAreClampedAndCustomChangesNothingElse) {
    const std::vector<render::RenderPreset>& presets = render::renderPresets();
    app->renderFormat = 4;
    // Past the end the index falls back to the last preset, which also moves the format from 4 to
    // 0.
    app->applyRenderPreset(99);
    EXPECT_EQ(app->renderPreset, std::int32_t(presets.size()) - 1);
    EXPECT_EQ(app->renderFormat, 0);
    // The preset's rate is worked out for this composition, 64 x 48 at 30 frames a second. The app
    // keeps it in thousands, hence the division.
    EXPECT_DOUBLE_EQ(app->renderBitrate, render::presetBitrate(presets.back(), 64, 48, 30) / 1000.0);

    app->renderFormat = 4;
    app->renderBitrate = 7;
    // A negative index becomes 0, the custom entry, which leaves the format 4 and the bitrate 7
    // set above as they are.
    app->applyRenderPreset(-5);
    EXPECT_EQ(app->renderPreset, 0);
    EXPECT_EQ(app->renderFormat, 4);
    EXPECT_EQ(app->renderBitrate, 7);

    // With no active composition there is no size to work from, so the preset's own bitrate is
    // taken.
    app->activeComp = {};
    app->applyRenderPreset(1);
    EXPECT_DOUBLE_EQ(app->renderBitrate, presets[1].bitrate / 1000.0);
}

}  // namespace
}  // namespace oxle::app::test
