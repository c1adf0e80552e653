/*
 * Checks the parts of the export settings that need no rendering: the starting values, the output
 * path, the rule for alpha and what a copy shares. Each test builds its own settings and writes no
 * file, so the tests do not depend on order. The path and alpha tests also feed in format codes
 * outside the known range, because the format is a plain integer.
 */
#include "render/export/export_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace oxle::render {
namespace {

TEST(ExportSettings, DefaultsDescribeAPngSequenceOfTheWholeComposition) {
    const ExportSettings s;
    EXPECT_EQ(s.format, kFormatPngSequence);
    // -1 means up to the composition's end. 0 could not mean that, since the exporter takes an end
    // of 0 as a single frame.
    EXPECT_EQ(s.endFrame, -1);
    EXPECT_EQ(s.sound, nullptr);
    EXPECT_TRUE(s.audio);
    EXPECT_TRUE(s.alpha);
    EXPECT_EQ(s.bitrate, 0);
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.height, 0);
    EXPECT_FALSE(s.motionBlur);
    EXPECT_EQ(s.motionBlurSamples, 16);
}

TEST(ExportSettings, OutputPathJoinsFolderNameAndTheFormatsEnding) {
    struct Case {
        std::int32_t format;
        const char* folder;
        std::int32_t stillFrame;
        std::int32_t firstFrame;
        std::int32_t profile;
        const char* path;
    };
    // Many rows set stillFrame to 42 where the format has to ignore it; only the still puts it in
    // the name. Numbers are padded to five digits but never cut, so 123456 stays whole.
    const Case cases[] = {
        {kFormatPngSequence, "out", 0, 0, 0, "out/shot_00000.png"},
        {kFormatPngSequence, "out", 42, 250, 0, "out/shot_00250.png"},  // a sequence names its first file
        {kFormatPngSequence, "out", 0, -5, 0, "out/shot_00000.png"},    // a start before 0 writes frame 0 first
        {kFormatH264, "out", 42, 0, 0, "out/shot.mp4"},
        {kFormatPngStill, "out", 42, 7, 0, "out/shot_00042.png"},
        {kFormatPngStill, "out", 123456, 0, 0, "out/shot_123456.png"},
        {kFormatHevc, "out", 0, 0, 0, "out/shot.mp4"},
        {kFormatProRes, "out", 0, 0, 3, "out/shot.mov"},
        {kFormatProRes, "out", 0, 0, 4, "out/shot.mov"},
        {kFormatDnxHr, "out", 0, 0, 0, "out/shot.mov"},
        {kFormatWav, "out", 0, 0, 0, "out/shot.wav"},
        {kFormatMp3, "out", 0, 0, 0, "out/shot.mp3"},
        {8, "out", 42, 0, 0, "out/shot_00000.png"},  // unknown codes go the PNG way
        {-1, "out", 42, 0, 0, "out/shot_00000.png"},
        {kFormatH264, "", 0, 0, 0, "/shot.mp4"},  // the slash is always written
        {kFormatWav, "out/", 0, 0, 0, "out//shot.wav"},
    };
    for (const Case& c : cases) {
        ExportSettings s;
        s.format = c.format;
        s.folder = c.folder;
        s.name = "shot";
        s.stillFrame = c.stillFrame;
        s.firstFrame = c.firstFrame;
        s.profile = c.profile;
        EXPECT_EQ(s.outputPath(), c.path) << "format " << c.format << " folder '" << c.folder << "'";
    }
}

TEST(ExportSettings, OnlyPngAndProRes4444KeepAlpha) {
    // The loop goes one code past the known formats at either end. Codes -1 and 8 get a PNG path,
    // yet must not keep alpha.
    for (std::int32_t format = -1; format <= 8; ++format) {
        for (std::int32_t profile = 0; profile <= 5; ++profile) {
            for (const bool alpha : {false, true}) {
                ExportSettings s;
                s.format = format;
                s.profile = profile;
                s.alpha = alpha;
                const bool png = format == kFormatPngSequence || format == kFormatPngStill;
                // Profile 3 drops alpha, 4 and 5 keep it; for other formats the profile must
                // change nothing.
                const bool prores4444 = format == kFormatProRes && profile >= 4;
                EXPECT_EQ(s.keepsAlpha(), alpha && (png || prores4444))
                    << "format " << format << " profile " << profile << " alpha " << alpha;
            }
        }
    }
}

TEST(ExportSettings, CopiesShareTheSoundPlan) {
    ExportSettings a;
    a.sound = std::make_shared<const audio::MixPlan>();
    a.name = "shot";
    ExportSettings b;
    b = a;
    EXPECT_EQ(b.sound, a.sound);
    // Two owners, a and b: a deep copy would leave the count at 1.
    EXPECT_EQ(a.sound.use_count(), 2);
    EXPECT_EQ(b.name, "shot");
}

}  // namespace
}  // namespace oxle::render
