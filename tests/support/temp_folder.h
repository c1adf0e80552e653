// A temporary folder of one test process, removed when the process ends.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

namespace oxle::testing {

inline std::filesystem::path processTempFolder(const std::string& prefix) {
    struct Cleanup : ::testing::Environment {
        explicit Cleanup(std::filesystem::path d) : dir(std::move(d)) {}
        void TearDown() override { std::filesystem::remove_all(dir); }
        std::filesystem::path dir;
    };
    static const std::filesystem::path dir = [&] {
        auto d = std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        ::testing::AddGlobalTestEnvironment(new Cleanup(d));
        return d;
    }();
    return dir;
}

}  // namespace oxle::testing
