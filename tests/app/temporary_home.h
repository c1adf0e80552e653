// A home, XDG and documents folder of the test binary's own in the test's
// temporary folder, set once before any test runs and before any thread
// starts, so that no test touches the user's own files.
#pragma once

#include "platform/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace oxle::app::test {

class TemporaryHome : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = std::make_unique<platform::TempFolder>("app_home");
        const std::string home = folder_->path().string();
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (home + "/Documents").c_str(), 1);
    }
    void TearDown() override { folder_.reset(); }

    static std::filesystem::path home() { return std::getenv("HOME"); }

    // Removes everything in the home folder.
    static void empty() {
        for (const auto& child : std::filesystem::directory_iterator(home())) std::filesystem::remove_all(child.path());
    }

private:
    std::unique_ptr<platform::TempFolder> folder_;
};

inline ::testing::Environment* const kTemporaryHome = ::testing::AddGlobalTestEnvironment(new TemporaryHome);

}  // namespace oxle::app::test
