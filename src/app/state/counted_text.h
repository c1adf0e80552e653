// Counts in the status line's sentences: "1 layer", "3 layers".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace oxle::app {

inline std::string countedText(std::int64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace oxle::app
