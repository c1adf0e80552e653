// What the application-state tests share: a home and XDG folders of the
// binary's own, emptied before every test; an application state made fresh
// for each test, with no window, GPU, preview or sound device; and fakes of
// the export and the preview that the tests install.
#pragma once

#include "app/app_state.h"
#include "app/exporter.h"
#include "app/preview.h"
#include "core/file/project_file.h"
#include "platform/temp_folder.h"
#include "temporary_home.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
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

    std::unique_ptr<AppState> app;
};

}  // namespace oxle::app::test
