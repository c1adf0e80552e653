/*
 * Builds image files as byte strings for tests, and reads and writes whole files. PNG, JPEG and
 * HDR data come from stb through the append callback, while EXR takes a detour through a file in a
 * TempDir. The two macros must stand before the stb include: they compile its code here and keep
 * its functions local to this file.
 */
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "asset_files.h"

#include <tinyexr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace ox3d::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    // Process id, counter and random number together keep parallel tests and processes apart.
    path_ = fs::temp_directory_path() /
            ("ox3d-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rd()));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error code overload does not throw on a failed removal, which would end the program in a
    // destructor.
    fs::remove_all(path_, ec);
}

namespace {

// Appends because stb may deliver one image in several pieces.
void append(void* context, void* data, int size) {
    auto* out = static_cast<std::string*>(context);
    out->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

}  // namespace

std::string pngBytes(int width, int height, const std::vector<uint8_t>& bytes, int channels) {
    std::string out;
    stbi_write_png_to_func(append, &out, width, height, channels, bytes.data(), width * channels);
    return out;
}

std::string jpgBytes(int width, int height, const std::vector<uint8_t>& rgb) {
    std::string out;
    stbi_write_jpg_to_func(append, &out, width, height, 3, rgb.data(), 90);
    return out;
}

std::string hdrBytes(int width, int height, const std::vector<float>& rgb) {
    std::string out;
    stbi_write_hdr_to_func(append, &out, width, height, 3, rgb.data());
    return out;
}

std::string exrBytes(int width, int height, const std::vector<float>& rgb) {
    TempDir dir;
    const std::string path = dir.file("x.exr");
    const char* err = nullptr;
    if (SaveEXR(rgb.data(), width, height, 3, 0, path.c_str(), &err) != TINYEXR_SUCCESS) {
        if (err) FreeEXRErrorMessage(err);
        throw std::runtime_error("cannot write EXR");
    }
    // The bytes are read before dir is destroyed and takes the file with it.
    return readFile(path);
}

void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool writeTonemappedPng(const std::string& path, int width, int height, const std::vector<float>& rgb) {
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const float c = std::max(0.0f, rgb[i]);
        // Squeezes [0, infinity) into [0, 1) before the sRGB curve: 1 becomes 0.5, then about
        // 0.735, stored as 188.
        const float t = c / (1 + c);
        const float s = t <= 0.0031308f ? 12.92f * t : 1.055f * std::pow(t, 1 / 2.4f) - 0.055f;
        bytes[i] = static_cast<uint8_t>(std::clamp(s, 0.0f, 1.0f) * 255 + 0.5f);
    }
    return stbi_write_png(path.c_str(), width, height, 3, bytes.data(), width * 3) != 0;
}

}  // namespace ox3d::test
