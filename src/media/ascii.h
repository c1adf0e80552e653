// Locale-free ASCII lower-casing for the media layer's name tests.
#pragma once

#include <string>
#include <string_view>

namespace oxle::media {

inline std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace oxle::media
