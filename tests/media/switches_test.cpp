/*
 * Checks which paths count as video, how an environment value turns a switch on or off, and
 * whether a setter or the environment decides a switch. The switches are state of the whole
 * process.
 */
#include "media/switches.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace oxle::media {
namespace {

TEST(VideoFileKind, ExtensionsInAnyCase) {
    struct Case {
        const char* path;
        bool video;
    };
    // A bare "mp4" counts without a dot or a name before it. In "dir.mov/file" the dot belongs to
    // the folder, so the file has no extension.
    const Case cases[] = {
        {"clip.mp4", true},      {"CLIP.MTS", true}, {"a/b.c/take.M2TS", true}, {"x.MoV", true},
        {"film.webm", true},     {"old.3gp", true},  {"seq.mpeg", true},        {"still.png", false},
        {"sound.wav", false},    {"mp4", true},      {"movie", false},          {"clip.mp4.txt", false},
        {"dir.mov/file", false}, {"", false},        {"name.", false},          {"tape.mxf", true},
    };
    for (const Case& c : cases) EXPECT_EQ(isVideoFile(c.path), c.video) << c.path;
    EXPECT_TRUE(videoImportSupported());
}

TEST(MediaSwitches, EnvironmentValueRule) {
    EXPECT_TRUE(switchFromEnvironment(nullptr));
    EXPECT_TRUE(switchFromEnvironment(""));
    EXPECT_TRUE(switchFromEnvironment("1"));
    EXPECT_TRUE(switchFromEnvironment("no"));
    EXPECT_FALSE(switchFromEnvironment("0"));
    // A leading 0 is enough to switch off, even where the number as a whole isn't zero, while "no"
    // above leaves the switch on.
    EXPECT_FALSE(switchFromEnvironment("0x1"));
    EXPECT_FALSE(switchFromEnvironment("007"));
}

TEST(MediaSwitches, SetterBeforeFirstReadOverridesEnvironment) {
    // Both variables say off, so a true below can only come from the setters.
    setenv("OXLE_HW_DECODE", "0", 1);
    setenv("OXLE_GPU_YUV", "0", 1);
    setHwDecode(true);
    setGpuVideoConversion(true);
    EXPECT_TRUE(hwDecode());
    EXPECT_TRUE(gpuVideoConversion());
    setHwDecode(false);
    EXPECT_FALSE(hwDecode());
    simulateHwDecodeFailure(true);
    EXPECT_TRUE(hwDecodeFailureSimulated());
    simulateHwDecodeFailure(false);
    EXPECT_FALSE(hwDecodeFailureSimulated());
}

// CTest runs every case in a process of its own, so here the switch is read
// for the first time.
TEST(MediaSwitches, FirstReadTakesTheEnvironment) {
    setenv("OXLE_HW_DECODE", "0", 1);
    EXPECT_FALSE(hwDecode());
    setenv("OXLE_HW_DECODE", "1", 1);
    EXPECT_FALSE(hwDecode());  // read once, kept
}

}  // namespace
}  // namespace oxle::media
