// Text shaping: any UTF-8 (or broken) text with any style runs shapes into a
// result whose offsets stay inside the text, with one caret line per line
// and caret stops in ascending order. The first eight bytes pick two style
// runs and their sizes, tracking and shifts; the rest is the text.
#include "fuzz_main.h"

#include "render/text/font_library.h"

#include <algorithm>
#include <cstring>

namespace {

oxle::render::FontLibrary& library() {
    static oxle::render::FontLibrary lib([] {
        oxle::render::FontLibrary::Options options;
        options.fontsFolder = "/usr/share/fonts/truetype/open-sans";
        return options;
    }());
    return lib;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace oxle;
    constexpr std::size_t kHeader = 8;
    if (size < kHeader) return 0;
    core::TextStyle style;
    style.font = (data[0] & 1) ? "Open Sans" : "DejaVu Sans";
    style.style = (data[0] & 2) ? "Bold" : "Regular";
    style.size = 1 + data[1] % 64;
    style.tracking = static_cast<double>(static_cast<std::int8_t>(data[2])) * 4;
    style.align = data[3] % 3;
    style.tabularDigits = (data[0] & 4) != 0;
    if (data[0] & 8) style.widestText = "00:00";
    style.text = std::string(fuzz::text(data + kHeader, size - kHeader));
    core::CharStyle a;
    a.size = data[4] % 80;
    a.baselineShift = static_cast<std::int8_t>(data[5]);
    core::CharStyle b;
    b.font = "DejaVu Serif";
    b.tracking = static_cast<std::int8_t>(data[6]);
    style.charStyles = {{data[4], data[4] + data[5] % 32u, a}, {data[7], data[7] + 400u, b}};

    const auto shaped = library().shape(style);
    fuzz::check(shaped->lineCount ==
                static_cast<std::int32_t>(std::count(style.text.begin(), style.text.end(), '\n')) + 1);
    fuzz::check(shaped->carets.size() == static_cast<std::size_t>(shaped->lineCount));
    for (const auto& glyph : shaped->glyphs) fuzz::check(glyph.index < style.text.size());
    for (const auto& line : shaped->carets) {
        fuzz::check(line.begin <= line.end && line.end <= style.text.size());
        fuzz::check(!line.stops.empty() && line.stops.back().first == line.end);
        for (std::size_t i = 1; i < line.stops.size(); ++i) fuzz::check(line.stops[i - 1].first < line.stops[i].first);
    }
    return 0;
}
