// What the tests of the running program share: a home of their own for the
// program they start, and the window's pictures compared, settled and kept.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/temp_folder.h"
#include "platform/xdrive.h"
#include "platform/xvfb.h"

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

// Whether the window shows anything yet: before its first picture a new
// window is black all over, which two captures alike would also call settled.
inline bool painted(const WindowPicture& picture) {
    return std::any_of(picture.rgb.begin(), picture.rgb.end(), [](std::uint8_t v) { return v != 0; });
}

// The picture of the window titled `title` once it has been painted and has
// settled (two captures alike), or the last one after about nine seconds.
inline WindowPicture settledPicture(XDrive& drive, const char* title) {
    WindowPicture last;
    for (int turn = 0; turn < 60; ++turn) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        WindowPicture now = drive.capture(drive.waitForWindow(title, 5));
        if (turn > 2 && painted(now) && now.width == last.width && now.height == last.height &&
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

// The preferences folder of the program started over `home`.
inline std::filesystem::path prefFolder(const std::filesystem::path& home) {
    return home / ".local/share/Oxle Studios/Oxle Zenthary";
}

inline std::string readWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The text of the newest session log over `home`; empty when there is none.
inline std::string sessionLog(const std::filesystem::path& home) {
    std::error_code error;
    std::vector<std::filesystem::path> logs;
    for (std::filesystem::directory_iterator it(prefFolder(home) / "logs", error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("session-") && name.ends_with(".log")) logs.push_back(it->path());
    }
    if (logs.empty()) return {};
    return readWhole(*std::max_element(logs.begin(), logs.end()));
}

// The last non-empty line of a text.
inline std::string lastLine(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

inline std::optional<platform::ExitStatus> waitForExit(platform::Process& process, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (auto status = process.poll()) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

// Writes the panel kit's fixture project (320 x 180 at 30 fps, 4 seconds,
// work area the first two seconds) to `file`.
inline bool writeFixtureProject(const std::filesystem::path& file) {
    const std::vector<std::string> args = {OXLE_FIXTURE_WRITER, file.string()};
    std::optional<platform::Process> writer = platform::Process::start(args, platform::Process::Streams::Inherit);
    return writer && writer->wait() == 0 && std::filesystem::is_regular_file(file);
}

// One run of the program as a person meets it: a private X server, a home
// of its own, the program started with command-line arguments, and the
// driver that looks at its window and answers it.
class ProgramRun {
public:
    explicit ProgramRun(const std::string& homeName) : home_(homeName) {
        server_.emplace("1920x1080x24");
        if (!server_->running()) return;
        usePrivateHome(home_.path());
        drive_.emplace(server_->display());
    }
    ~ProgramRun() {
        if (program_) {
            program_->kill();
            program_->wait();
        }
        drive_.reset();  // the driver lets go of the server before it stops
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool serverRunning() const { return server_->running(); }
    const std::filesystem::path& home() const { return home_.path(); }
    XDrive& drive() { return *drive_; }

    // Starts `program` (the program by default) with `arguments`; false when
    // it could not start.
    bool start(const std::vector<std::string>& arguments, const std::string& program = OXLE_PROGRAM) {
        std::vector<std::string> args = {program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::string error;
        program_ = platform::Process::start(args, platform::Process::Streams::Inherit, &error);
        if (!program_) std::printf("could not start %s: %s\n", program.c_str(), error.c_str());
        return program_.has_value() && drive_->connected();
    }

    // The window titled `title`, waiting up to a minute for it; 0 when it
    // never came.
    unsigned long window(const std::string& title, double seconds = 60) {
        return drive_->waitForWindow(title, seconds);
    }

    // Waits until the window's picture passes the check (about twenty
    // seconds at most), writes it to the test's temporary folder and returns
    // it; the last picture when the check never passed.
    WindowPicture waitForPicture(const std::string& title, const std::string& name,
                                 const std::function<bool(const WindowPicture&)>& ready) {
        WindowPicture picture;
        for (int turn = 0; turn < 400; ++turn) {
            const unsigned long w = drive_->waitForWindow(title, 5);
            picture = drive_->capture(w);
            if (picture.width > 0 && ready(picture)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        keepPicture(picture, name);
        return picture;
    }

    // The settled picture of the window titled `title`, kept under `name`
    // when one is given.
    WindowPicture settled(const std::string& title, const std::string& name = {}) {
        WindowPicture picture = settledPicture(*drive_, title.c_str());
        if (!name.empty()) keepPicture(picture, name);
        return picture;
    }

    // Sends the close request to the window titled `title` and waits for the
    // program to end; how it ended, or nothing after `seconds`.
    std::optional<platform::ExitStatus> close(const std::string& title, double seconds = 60) {
        const unsigned long w = drive_->waitForWindow(title, 10);
        if (!w || !drive_->requestClose(w)) return std::nullopt;
        return finish(seconds);
    }

    // Sends the system's request to end (SIGTERM), as a logout does; false
    // when no program runs.
    bool terminate() {
        if (!program_) return false;
        program_->terminate();
        return true;
    }

    // Waits for the program to end by itself.
    std::optional<platform::ExitStatus> finish(double seconds = 60) {
        if (!program_) return std::nullopt;
        std::optional<platform::ExitStatus> status = waitForExit(*program_, seconds);
        if (status) program_.reset();
        return status;
    }

private:
    platform::TempFolder home_;
    std::optional<platform::testing::Xvfb> server_;
    std::optional<XDrive> drive_;
    std::optional<platform::Process> program_;
};

}  // namespace oxle::testing
