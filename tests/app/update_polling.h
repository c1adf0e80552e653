// What the update polling and dialog tests share: a session log in a folder
// of the test's own, an application state, a root the size of a window, and
// a check that stands in for the request until the test releases it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/dialogs/update_check.h"
#include "app/state/app_state.h"
#include "app/temporary_home.h"
#include "platform/session_log.h"
#include "support/temp_folder.h"
#include "ui/root.h"

namespace oxle::app::test {

// Installed as the polling's check: each run counts, waits for `release`
// and then answers with `answer`.
class FakeCheck {
public:
    explicit FakeCheck(UpdateCheck reply) : answer(std::move(reply)) {
        std::shared_future<void> gate = gate_.get_future().share();
        setUpdateChecker([this, gate] {
            ++runs;
            gate.wait();
            return answer;
        });
    }
    ~FakeCheck() {
        release();
        endUpdateChecks();
        setUpdateChecker({});
    }
    FakeCheck(const FakeCheck&) = delete;
    FakeCheck& operator=(const FakeCheck&) = delete;

    void release() {
        if (released_) return;
        released_ = true;
        gate_.set_value();
    }

    UpdateCheck answer;  // set before release
    std::atomic<int> runs{0};

private:
    std::promise<void> gate_;
    bool released_ = false;
};

class UpdatePolling : public ::testing::Test {
protected:
    static constexpr std::size_t kTimeWidth = 11;  // "[HH:MM:SS] "

    void SetUp() override {
        TemporaryHome::empty();
        logFolder_ = oxle::testing::processTempFolder("oxle_update_") /
                     ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(logFolder_);
        platform::diag::start(logFolder_.string(), {.hangMs = 600'000});
        app = std::make_unique<AppState>();
        root.setContent(std::make_unique<ui::Widget>());
        root.setSize(1200, 800);
    }
    void TearDown() override {
        endUpdateChecks();
        setUpdateChecker({});
        stopLog();
    }

    // Turns the main loop until the check in the slot has been taken.
    void finish() {
        for (int turn = 0; turn < 10'000 && updateCheckRunning(); ++turn) {
            tickUpdates(*app, root);
            if (updateCheckRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(updateCheckRunning()) << "the check never finished";
    }

    // The session's lines without their times, less the start and close
    // lines; the log stops here.
    std::vector<std::string> logLines() {
        stopLog();
        std::vector<std::string> lines;
        for (const auto& entry : std::filesystem::directory_iterator(logFolder_)) {
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                const std::string text = line.size() > kTimeWidth ? line.substr(kTimeWidth) : line;
                if (!text.starts_with("Oxle Zenthary started") && text != "Oxle Zenthary closed normally") {
                    lines.push_back(text);
                }
            }
        }
        return lines;
    }

    std::unique_ptr<AppState> app;
    ui::Root root;

private:
    void stopLog() {
        if (logStopped_) return;
        logStopped_ = true;
        platform::diag::stop();
    }

    std::filesystem::path logFolder_;
    bool logStopped_ = false;
};

}  // namespace oxle::app::test
