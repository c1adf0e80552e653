/*
 * Packs test data into the pieces of a glTF file: 4-byte-aligned buffer views over one growing
 * byte string, base64 text, and the .glb container. Callers add all their data first, then copy
 * the writer's views and byte count into the document before glb wraps both.
 */
#include "gltf_files.h"

#include <cstdint>

namespace ox3d::test {

int BinWriter::add(const void* data, size_t size) {
    while (bytes.size() % 4) bytes.push_back('\0');
    // The offset is read after the padding and before the append: with 10 bytes held it becomes
    // 12.
    views.push_back({{"buffer", 0}, {"byteOffset", bytes.size()}, {"byteLength", size}});
    bytes.append(static_cast<const char*>(data), size);
    return static_cast<int>(views.size() - 1);
}

std::string encodeBase64(const std::string& in) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        uint32_t n = static_cast<uint8_t>(in[i]) << 16;
        if (i + 1 < in.size()) n |= static_cast<uint8_t>(in[i + 1]) << 8;
        if (i + 2 < in.size()) n |= static_cast<uint8_t>(in[i + 2]);
        out += k[(n >> 18) & 63];
        out += k[(n >> 12) & 63];
        out += i + 1 < in.size() ? k[(n >> 6) & 63] : '=';
        out += i + 2 < in.size() ? k[n & 63] : '=';
    }
    return out;
}

std::string glb(const nlohmann::json& doc, const std::string& bin) {
    std::string text = doc.dump();
    while (text.size() % 4) text += ' ';
    std::string b = bin;
    while (b.size() % 4) b += '\0';
    std::string out;
    const auto u32 = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    out += "glTF";
    u32(2);
    // Counts the 12-byte file header and two 8-byte chunk headers; both sizes include their
    // padding.
    u32(static_cast<uint32_t>(12 + 8 + text.size() + 8 + b.size()));
    u32(static_cast<uint32_t>(text.size()));
    u32(0x4E4F534A);
    out += text;
    u32(static_cast<uint32_t>(b.size()));
    u32(0x004E4942);
    out += b;
    return out;
}

}  // namespace ox3d::test
