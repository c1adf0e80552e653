// Speed of 3D text with the default bevel, one glyph at a time, over fixed
// glyph sets of DejaVu Sans and Noto Sans Thaana. Each pass builds every
// glyph of the set once with the bevel and once without (the flat
// extrusion of the same outline is the baseline) and reports the median,
// the 99th percentile and the slowest glyph, in milliseconds, and the
// median bevel time over the flat time. A font that is not installed skips
// its benchmark with a message.
#include "base/utf8.h"
#include "ox3d/font_registry.h"
#include "ox3d/text_mesh.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kNotoThaana = "/usr/share/fonts/truetype/noto/NotoSansThaana-Regular.ttf";

// Letters, digits, symbols with many curves, a dotted circle, Cyrillic and
// Greek of DejaVu Sans.
const std::vector<int> kDejaVuGlyphs = {'A',    'B',    'O',    'Q',    'R',    'S',    'a',    'e',
                                        'g',    '&',    '@',    '%',    '8',    0xDF,   0x20AC, 0x221E,
                                        0x25CC, 0x0416, 0x0436, 0x03A9, 0x03C9, 0x273F, 0x2603, 0x2764};
// Thaana letters and vowel signs, the dotted circle and the Arabic
// ligatures the font carries (U+FDFD the longest).
const std::vector<int> kThaanaGlyphs = {0x0780, 0x0781, 0x0782, 0x0783, 0x0784, 0x0785, 0x0786, 0x0787, 0x0788,
                                        0x0789, 0x078A, 0x078B, 0x078C, 0x078D, 0x078E, 0x078F, 0x0790, 0x0791,
                                        0x0792, 0x0793, 0x07A6, 0x07B0, 0x25CC, 0xFDF2, 0xFDFD};

std::string utf8(int cp) {
    std::string s;
    oxle::base::appendUtf8(s, static_cast<char32_t>(cp));
    return s;
}

// The registry's name of the face read from file, empty when it is not listed.
std::string faceNamed(const char* file) {
    for (const ox3d::FontListEntry& e : ox3d::fontList())
        if (e.path == file && e.index == 0) return e.name;
    return {};
}

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const auto i = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

// Each build gets its own line spacing, which a one-line text ignores, so
// the text cache never answers.
float g_uniqueSpacing = 1.0f;

double buildMs(ox3d::TextParams params) {
    g_uniqueSpacing = std::nextafter(g_uniqueSpacing, 2.0f);
    params.lineSpacing = g_uniqueSpacing;
    const auto t0 = Clock::now();
    const auto mesh = ox3d::buildTextMesh(params);
    benchmark::DoNotOptimize(mesh->positions.data());
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void runGlyphSet(benchmark::State& state, const char* file, const std::vector<int>& glyphs) {
    const std::string font = faceNamed(file);
    if (font.empty()) {
        state.SkipWithError((std::string("skipped, font not installed: ") + file).c_str());
        return;
    }
    ox3d::TextParams bevelled;  // the default text settings: bevel 0.04 wide, 8 segments
    bevelled.font = font;
    bevelled.align = 0;
    ox3d::TextParams flat = bevelled;
    flat.bevelWidth = 0;
    flat.bevelDepth = 0;
    std::vector<double> bevelTimes, flatTimes;
    for (auto _ : state) {
        double pass = 0;
        for (const int cp : glyphs) {
            bevelled.text = flat.text = utf8(cp);
            const double b = buildMs(bevelled);
            bevelTimes.push_back(b);
            flatTimes.push_back(buildMs(flat));
            pass += b;
        }
        state.SetIterationTime(pass / 1000);
    }
    const double median = percentile(bevelTimes, 0.5);
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = percentile(bevelTimes, 0.99);
    state.counters["max_ms"] = percentile(bevelTimes, 1.0);
    state.counters["flat_median_ms"] = percentile(flatTimes, 0.5);
    state.counters["bevel_vs_flat"] = median / std::max(percentile(flatTimes, 0.5), 1e-9);
}

void BM_TextBevelDejaVuSans(benchmark::State& state) { runGlyphSet(state, kDejaVuSans, kDejaVuGlyphs); }
void BM_TextBevelNotoSansThaana(benchmark::State& state) { runGlyphSet(state, kNotoThaana, kThaanaGlyphs); }

BENCHMARK(BM_TextBevelDejaVuSans)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TextBevelNotoSansThaana)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
