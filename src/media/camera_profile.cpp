#include "media/camera_profile.h"

#include "base/ascii.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <string_view>

namespace oxle::media {

namespace {

// Metadata boxes of this size or more are skipped, never read.
constexpr std::uint64_t kMaxMetadataBox = 4194304;
// How far after an attribute name its value may begin.
constexpr std::size_t kValueReach = 64;

std::uint64_t bigEndian(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

bool readAt(std::istream& in, std::uint64_t offset, char* out, std::uint64_t count) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(out, static_cast<std::streamsize>(count));
    return static_cast<std::uint64_t>(in.gcount()) == count;
}

// The lower-cased value of `name="..." value="..."` items: the first
// occurrence of the name, and its value marker no further than kValueReach.
std::string attributeValue(std::string_view text, std::string_view name) {
    constexpr std::string_view kMarker = "value=\"";
    const std::size_t at = text.find(name);
    if (at == std::string_view::npos) return {};
    const std::size_t marker = text.find(kMarker, at);
    if (marker == std::string_view::npos || marker - at > kValueReach) return {};
    const std::size_t begin = marker + kMarker.size();
    const std::size_t end = text.find('"', begin);
    return base::lowerAscii(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
}

}  // namespace

std::string cameraColorProfile(std::istream& in) {
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    if (!in || end < 0) return {};
    const auto size = static_cast<std::uint64_t>(end);

    std::string collected;
    std::uint64_t offset = 0;
    while (offset + 8 <= size) {
        const std::uint64_t left = size - offset;
        std::array<unsigned char, 16> header{};
        if (!readAt(in, offset, reinterpret_cast<char*>(header.data()), left < 16 ? left : 16)) break;
        std::uint64_t boxSize = bigEndian(header.data(), 4);
        const std::string_view type(reinterpret_cast<const char*>(header.data() + 4), 4);
        if (boxSize == 0) {
            boxSize = left;  // runs to the end of the file
        } else if (boxSize == 1) {
            if (left < 16) break;
            boxSize = bigEndian(header.data() + 8, 8);
            if (boxSize < 16) break;
        } else if (boxSize < 8) {
            break;
        }
        // A box that claims more than the file holds ends the walk, so a
        // crafted size can neither loop nor send us past the end.
        if (boxSize > left) break;
        if ((type == "meta" || type == "udta" || type == "uuid") && boxSize < kMaxMetadataBox) {
            std::string box(boxSize, '\0');
            if (!readAt(in, offset, box.data(), boxSize)) break;
            collected += box;
        }
        offset += boxSize;
    }

    const std::string gamma = attributeValue(collected, "CaptureGammaEquation");
    const std::string primaries = attributeValue(collected, "CaptureColorPrimaries");
    if (gamma == "s-log2") return "slog2-sgamut";
    if (gamma == "s-log3" || gamma == "s-log3-cine")
        return primaries.find("cine") != std::string::npos ? "slog3-sgamut3cine" : "slog3-sgamut3";
    return {};
}

std::string cameraColorProfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return cameraColorProfile(in);
}

}  // namespace oxle::media
