// glTF files written by tests: a little-endian buffer writer that hands out
// buffer views, and the binary (.glb) container around a document.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace ox3d::test {

struct BinWriter {
    std::string bytes;
    nlohmann::json views = nlohmann::json::array();

    // Appends data at the next 4-byte boundary; returns its buffer view.
    int add(const void* data, size_t size);
    template <class T>
    int add(const std::vector<T>& v) {
        return add(v.data(), v.size() * sizeof(T));
    }
};

// Standard base64 with "=" padding, for data URIs.
std::string encodeBase64(const std::string& in);

// A binary glTF file of doc with bin as its buffer.
std::string glb(const nlohmann::json& doc, const std::string& bin);

}  // namespace ox3d::test
