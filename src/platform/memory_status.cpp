/*
 * Reads the kernel's memory figures as text and picks out two of them, converted to bytes. Parsing
 * is kept apart from reading, so it can run on any given text, and a figure that can't be had ends
 * as 0 instead of an error.
 */
#include "platform/memory_status.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

namespace oxle::platform {

namespace {

// The kibibytes of the line "`key`: <number> kB", if the text has one.
std::optional<std::uint64_t> kibibytes(std::string_view text, std::string_view key) {
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // The colon must follow the key directly, so a longer name that merely begins with the key
        // is not taken.
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') continue;
        line.remove_prefix(key.size() + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        std::uint64_t value = 0;
        const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), value);
        // from_chars also reports a number too large for 64 bits, which ends here as "no figure".
        if (error != std::errc() || rest == line.data()) return std::nullopt;
        constexpr std::uint64_t kKibibyte = 1'024;
        // Checked before multiplying, since an unsigned product would wrap silently. A value of
        // 16384 becomes 16777216 bytes.
        if (value > std::numeric_limits<std::uint64_t>::max() / kKibibyte) return std::nullopt;
        return value * kKibibyte;
    }
    return std::nullopt;
}

}  // namespace

MemoryStatus parseMemInfo(std::string_view text) {
    MemoryStatus status;
    status.totalBytes = kibibytes(text, "MemTotal").value_or(0);
    // Available never exceeds total, so it is also 0 when the total could not be read.
    status.availableBytes = std::min(kibibytes(text, "MemAvailable").value_or(0), status.totalBytes);
    return status;
}

MemoryStatus memoryStatus() {
    std::ifstream file("/proc/meminfo");
    // Read to its end through the stream, because files in /proc report a size of 0. A failed open
    // leaves the text empty.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return parseMemInfo(text);
}

ProcessMemory processMemory() { return {}; }

}  // namespace oxle::platform
