// Font libraries for the text tests, over the fonts Debian installs: Open
// Sans (fonts-open-sans) as the built-in family and the system's own fonts
// (DejaVu from fonts-dejavu-core among them) for fallback. Geist Mono is
// built in only where the set-up fetched it into assets/fonts.
#pragma once

#include "render/text/font_library.h"

#include <filesystem>

namespace oxle::render::test {

inline const std::filesystem::path kOpenSansFolder = "/usr/share/fonts/truetype/open-sans";

inline FontLibrary::Options builtInFrom(const std::filesystem::path& folder) {
    FontLibrary::Options options;
    options.fontsFolder = folder;
    return options;
}

// One shared library with the built-in Open Sans and the system's fonts.
inline FontLibrary& sharedLibrary() {
    static FontLibrary library(builtInFrom(kOpenSansFolder));
    return library;
}

inline core::TextStyle openSans(std::string text, double size = 50) {
    core::TextStyle style;
    style.text = std::move(text);
    style.font = "Open Sans";
    style.style = "Regular";
    style.size = size;
    style.align = 0;
    return style;
}

}  // namespace oxle::render::test
