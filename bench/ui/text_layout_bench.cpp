// Eliding a long layer name to a timeline row's width, as every paint does
// for every name it shows: elideText (one kept layout of the text, the cut
// found walking back from the end) beside the plain way of taking the last
// character off and measuring the rest again until it fits, at 100, 5,000
// and 20,000 characters.
// Counters: us_per_elide (elideText), plain_over_elide (how many times
// longer the plain way takes on the same text), share_of_60Hz_frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "ui/fonts.h"
#include "ui/text_layout.h"

namespace {

using namespace oxle;

constexpr float kRowWidth = 180;  // a layer name's room in the timeline
constexpr double kFrame60Hz = 1.0 / 60;
const std::string kEllipsis = "\xE2\x80\xA6";

float plainWidth(const std::string& text, ui::Font role) {
    float w = 0;
    for (const ui::TextRun& run : ui::layoutText(text, ui::font(role))) w += run.width;
    return w;
}

// The plain way: a character off, the rest measured again, until it fits.
std::string elideOneAtATime(std::string_view text, ui::Font role, float maxWidth) {
    std::string s(text);
    if (plainWidth(s, role) <= maxWidth) return s;
    while (!s.empty() && plainWidth(s + kEllipsis, role) > maxWidth) s.resize(base::lastCharStart(s));
    return s + kEllipsis;
}

// A name of `length` bytes: words with an accented letter among them, so the
// text takes the general layout path as names typed by people do.
std::string longName(std::int64_t length) {
    std::string name = "Title card ";
    while (static_cast<std::int64_t>(name.size()) < length) name += "caf\xC3\xA9 layer ";
    name.resize(base::lastCharStart(name.substr(0, static_cast<std::size_t>(length))));
    return name;
}

template <typename F>
double secondsOf(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ElideLongName(benchmark::State& state) {
    static const bool fonts = ui::initFonts(OXLE_BENCH_FONTS_DIR, nullptr);
    if (!fonts) {
        state.SkipWithError("no fonts (run scripts/setup.sh)");
        return;
    }
    const std::string name = longName(state.range(0));
    // The plain way takes seconds at 20,000 characters, and the benchmark
    // library runs this function several times per length: it is measured
    // once per length and kept. Its first run checks that both ways cut the
    // name alike (and warms the fonts' caches); then it is timed for about a
    // third of a second, at least once.
    static std::map<std::int64_t, double> plainSeconds;
    if (!plainSeconds.contains(state.range(0))) {
        if (ui::elideText(name, ui::Font::BodyMedium, kRowWidth) !=
            elideOneAtATime(name, ui::Font::BodyMedium, kRowWidth)) {
            state.SkipWithError("the two ways cut the name in different places");
            return;
        }
        double total = 0;
        int runs = 0;
        while (runs == 0 || total < 0.3) {
            total +=
                secondsOf([&] { benchmark::DoNotOptimize(elideOneAtATime(name, ui::Font::BodyMedium, kRowWidth)); });
            ++runs;
        }
        plainSeconds[state.range(0)] = total / runs;
    }
    double elided = 0;
    for (auto _ : state) {
        elided += secondsOf([&] { benchmark::DoNotOptimize(ui::elideText(name, ui::Font::BodyMedium, kRowWidth)); });
    }
    const double perElide = elided / static_cast<double>(state.iterations());
    state.counters["us_per_elide"] = perElide * 1e6;
    state.counters["plain_over_elide"] = plainSeconds[state.range(0)] / perElide;
    state.counters["share_of_60Hz_frame"] = perElide / kFrame60Hz;
}
BENCHMARK(BM_ElideLongName)->ArgName("chars")->Arg(100)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
