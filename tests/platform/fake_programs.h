// Stand-ins for desktop helper programs: small scripts in a private folder
// that is put first on PATH while a test runs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace oxle::platform::testing {

class FakePrograms {
public:
    FakePrograms()
        : folder_(std::filesystem::path(::testing::TempDir()) / ("oxle_fake_programs_" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        if (const char* path = std::getenv("PATH")) oldPath_ = path;
        ::setenv("PATH", (folder_.string() + ":" + oldPath_).c_str(), 1);
    }
    ~FakePrograms() {
        ::setenv("PATH", oldPath_.c_str(), 1);
        std::filesystem::remove_all(folder_);
    }
    FakePrograms(const FakePrograms&) = delete;
    FakePrograms& operator=(const FakePrograms&) = delete;

    // A program `name` running the sh script `body`.
    void add(const std::string& name, const std::string& body) {
        const std::filesystem::path file = folder_ / name;
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }

    const std::filesystem::path& folder() const { return folder_; }

    // The text of a file a fake writes, once it is complete (the fakes write a
    // last line "end"); empty when it does not appear within a few seconds.
    static std::string waitForFile(const std::filesystem::path& file) {
        for (int turn = 0; turn < 300; ++turn) {
            std::ifstream in(file);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (text.ends_with("end\n")) return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

private:
    std::filesystem::path folder_;
    std::string oldPath_;
};

}  // namespace oxle::platform::testing
