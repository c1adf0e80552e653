// Shaping and laying out a 2,000-character paragraph in Open Sans that needs
// two fallback faces (Hebrew from DejaVu Sans, script capitals from DejaVu
// Math TeX Gyre): cold (a text the shaping cache has not seen; the typeface
// and fallback caches are warm, as in a running program) and warm (the same
// style again, answered by the shaping cache). There is no peer to compare.
#include "render/text/font_library.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using oxle::render::FontLibrary;

constexpr std::size_t kParagraphCharacters = 2000;

FontLibrary& library() {
    static FontLibrary lib([] {
        FontLibrary::Options options;
        options.fontsFolder = "/usr/share/fonts/truetype/open-sans";
        return options;
    }());
    return lib;
}

oxle::core::TextStyle paragraph() {
    const std::string words[] = {"motion ",
                                 "graphics ",
                                 "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d ",
                                 "and ",
                                 "\xf0\x9d\x92\x9c\xf0\x9d\x92\x9e ",
                                 "compositing, ",
                                 "layers ",
                                 "keyframes. "};
    oxle::core::TextStyle style;
    style.font = "Open Sans";
    style.size = 24;
    std::size_t characters = 0;
    for (std::size_t i = 0; characters < kParagraphCharacters; ++i) {
        const std::string& w = words[i % std::size(words)];
        style.text += w;
        for (unsigned char c : w) characters += (c & 0xC0) != 0x80;
        if (i % 12 == 11) style.text += '\n';
    }
    return style;
}

void BM_ShapeParagraphCold(benchmark::State& state) {
    FontLibrary& lib = library();
    const oxle::core::TextStyle base = paragraph();
    lib.shape(base);           // faces and fallbacks found once
    static std::size_t n = 0;  // never repeats, also across repetitions
    for (auto _ : state) {
        oxle::core::TextStyle style = base;
        style.text += std::to_string(n++);  // a text the cache has not seen
        benchmark::DoNotOptimize(lib.shape(style));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kParagraphCharacters));
}
BENCHMARK(BM_ShapeParagraphCold)->Unit(benchmark::kMicrosecond);

void BM_ShapeParagraphWarm(benchmark::State& state) {
    FontLibrary& lib = library();
    const oxle::core::TextStyle style = paragraph();
    lib.shape(style);
    for (auto _ : state) benchmark::DoNotOptimize(lib.shape(style));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kParagraphCharacters));
}
BENCHMARK(BM_ShapeParagraphWarm)->Unit(benchmark::kMicrosecond);

}  // namespace
