// What the application-state tests share: a home and XDG folders of the
// binary's own, emptied before every test; an application state made fresh
// for each test, with no window, GPU, preview or sound device; fakes of
// the export and the preview that the tests install; the session log of one
// piece of work; and a headless window whose dialogs a fake records.
#pragma once

#include "app/state/app_state.h"
#include "app/state/exporter.h"
#include "app/state/preview.h"
#include "app/temporary_home.h"
#include "core/file/project_file.h"
#include "platform/session_log.h"
#include "platform/temp_folder.h"
#include "platform/window.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace oxle::app::test {

namespace fs = std::filesystem;

// An export that runs while its flag says so.
class FakeExporter : public Exporter {
public:
    explicit FakeExporter(bool on) : on_(on) {}
    bool running() const override { return on_; }

private:
    bool on_;
};

class AppStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        TemporaryHome::empty();
        app = std::make_unique<AppState>();
        app->newProject();
    }

    // A folder inside the home, created.
    static fs::path folder(const std::string& name) {
        const fs::path dir = TemporaryHome::home() / name;
        fs::create_directories(dir);
        return dir;
    }

    // One recorded change of the project.
    void change() { app->addSolidLayer(app->activeComp, "Solid", core::Color{1, 0, 0, 1}, core::Vec2{100, 100}, 0); }

    static void setModified(const fs::path& file, std::time_t seconds) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
    }

    static void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    // The session-log lines the work writes.
    static std::string logOf(const std::function<void()>& work) {
        const fs::path dir = folder("logs-" + std::to_string(++logRuns));
        platform::diag::start(dir.string());
        work();
        platform::diag::stop();
        std::string text;
        for (const auto& entry : fs::directory_iterator(dir)) {
            std::ifstream in(entry.path(), std::ios::binary);
            text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return text;
    }

    // A headless window whose dialogs the fake records; the fake is dropped
    // when the test ends.
    void withWindow() {
        window = platform::Window::create("app", 200, 100);
        ASSERT_TRUE(window);
        auto fake = std::make_unique<platform::FakeDialogs>();
        dialogs = fake.get();
        platform::setDialogBackend(std::move(fake));
        app->window = window.get();
    }
    void TearDown() override {
        if (dialogs) platform::setDialogBackend(nullptr);
    }

    std::unique_ptr<AppState> app;
    std::unique_ptr<platform::Window> window;
    platform::FakeDialogs* dialogs = nullptr;
    static inline int logRuns = 0;
};

}  // namespace oxle::app::test
