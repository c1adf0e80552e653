// What the tests of the running program share: a home of their own for the
// program they start, and the window's pictures compared, settled and kept.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "platform/xdrive.h"

namespace oxle::testing {

// The program started next reads and writes only below `home`, and plays
// no sound.
inline void usePrivateHome(const std::filesystem::path& home) {
    const std::string h = home.string();
    ::setenv("HOME", h.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (h + "/.local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (h + "/.config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (h + "/.cache").c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", (h + "/Documents").c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// Pixels that differ between two pictures of one size inside a rectangle.
inline int changedPixels(const WindowPicture& a, const WindowPicture& b, int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) count += a.at(x, y) != b.at(x, y) ? 1 : 0;
    }
    return count;
}

// The picture of the window titled `title` once it has settled (two
// captures alike), or the last one after about nine seconds.
inline WindowPicture settledPicture(XDrive& drive, const char* title) {
    WindowPicture last;
    for (int turn = 0; turn < 60; ++turn) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        WindowPicture now = drive.capture(drive.waitForWindow(title, 5));
        if (turn > 2 && now.width == last.width && now.height == last.height &&
            changedPixels(now, last, 0, 0, now.width, now.height) == 0) {
            return now;
        }
        last = std::move(now);
    }
    return last;
}

// Writes the picture to the test's temporary folder and says where.
inline void keepPicture(const WindowPicture& picture, const std::string& name) {
    const std::string path = ::testing::TempDir() + name;
    ASSERT_TRUE(XDrive::writePng(picture, path));
    std::printf("the window's picture: %s\n", path.c_str());
}

}  // namespace oxle::testing
