// Helpers of the texture, environment, model and preset tests: a temporary
// folder per test and small image files written with the project's writers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ox3d::test {

// A fresh empty folder under the system's temporary folder, removed again
// when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Encoded files of a width x height picture, rows top first: bytes has
// `channels` bytes a texel, rgb 3 floats.
std::string pngBytes(int width, int height, const std::vector<uint8_t>& bytes, int channels = 4);
std::string jpgBytes(int width, int height, const std::vector<uint8_t>& rgb);
std::string hdrBytes(int width, int height, const std::vector<float>& rgb);
std::string exrBytes(int width, int height, const std::vector<float>& rgb);

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

// Writes a float picture tone-mapped (Reinhard, sRGB) to a PNG.
bool writeTonemappedPng(const std::string& path, int width, int height, const std::vector<float>& rgb);

}  // namespace ox3d::test
