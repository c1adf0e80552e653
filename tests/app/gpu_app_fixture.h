// What the render queue, eyedropper and auto-marker tests share: the editing
// fixture on a small composition, with the application state drawing on the
// CPU compute device, and the session log written to a folder of the test's
// own so that its lines can be read back.
#pragma once

#include "app/editing_fixture.h"
#include "gpu/context.h"
#include "platform/session_log.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace oxle::app::test {

inline gpu::Context& computeDevice() {
    static const std::unique_ptr<gpu::Context> context = [] {
        std::string error;
        auto made = gpu::Context::create(nullptr, &error);
        EXPECT_TRUE(made) << error;
        return made;
    }();
    return *context;
}

class GpuAppTest : public EditingTest {
protected:
    void SetUp() override {
        EditingTest::SetUp();
        app->gpu = &computeDevice();
        resize(64, 48, 30);
        logFolder_ = oxle::testing::processTempFolder("oxle_app_gpu_") /
                     ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(logFolder_);
        platform::diag::start(logFolder_.string(), {.hangMs = 600'000});
    }
    void TearDown() override { stopLog(); }

    void resize(std::int32_t width, std::int32_t height, std::int64_t frames) {
        app->setCompSettings(comp, core::Document::CompSettings{width, height, {30, 1}, app->frameTime(frames)});
        app->undoSteps.clear();
    }

    // A fresh folder inside the home.
    static std::string freshFolder(const std::string& name) {
        const fs::path dir = TemporaryHome::home() / name;
        fs::remove_all(dir);
        return dir.string();
    }

    // The session's lines without their times; the log stops here.
    std::vector<std::string> logLines() {
        stopLog();
        std::vector<std::string> lines;
        for (const auto& entry : fs::directory_iterator(logFolder_)) {
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) lines.push_back(line.size() > 11 ? line.substr(11) : line);
        }
        return lines;
    }

private:
    void stopLog() {
        if (logStopped_) return;
        logStopped_ = true;
        platform::diag::stop();
    }

    fs::path logFolder_;
    bool logStopped_ = false;
};

}  // namespace oxle::app::test
