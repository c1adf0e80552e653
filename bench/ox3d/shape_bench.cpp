// Speed of glyph-set meshes, which extrude their glyphs on all cores,
// against the same glyphs extruded one after another on the calling thread.
#include "ox3d/bevel.h"
#include "ox3d/outline_mesh.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Rings with holes of very different detail, like the letters of a line.
std::vector<ox3d::Polylines> glyphSet() {
    constexpr int kGlyphs = 64;
    std::vector<ox3d::Polylines> glyphs;
    for (int i = 0; i < kGlyphs; ++i) {
        const int points = 64 + (i % 7) * 160;
        ox3d::Polyline outer, inner;
        for (int k = 0; k < points; ++k) {
            const double a = 2 * 3.14159265358979 * k / points;
            const double wobble = 1 + 0.1 * std::sin(a * (3 + i % 5));
            outer.push_back(
                {static_cast<float>(i * 2.5 + wobble * std::cos(a)), static_cast<float>(wobble * std::sin(a))});
            inner.push_back({static_cast<float>(i * 2.5 + 0.4 * std::cos(-a)), static_cast<float>(0.4 * std::sin(-a))});
        }
        glyphs.push_back({outer, inner});
    }
    return glyphs;
}

void BM_GlyphSetAgainstOneThread(benchmark::State& state) {
    const std::vector<ox3d::Polylines> glyphs = glyphSet();
    ox3d::TextParams text;
    text.bevelWidth = 0;
    // The peer does the same work on one thread: each glyph converted,
    // united, snapped to the grid and extruded.
    auto oneThread = [&](ox3d::Builder& serial) {
        for (const ox3d::Polylines& g : glyphs) {
            ox3d::PathsD p;
            for (const ox3d::Polyline& line : g) {
                ox3d::PathD path;
                for (const ox3d::vec2& v : line) path.push_back({v.x, v.y});
                p.push_back(std::move(path));
            }
            p = ox3d::unionPaths(p);
            ox3d::snapPaths(p);
            const ox3d::ExtrudeProfile profile = ox3d::standardRings(text);
            ox3d::buildGlyph(serial, p, profile.rings, profile.bevel, profile.halfDepth, 160);
        }
    };
    double setSeconds = 0, serialSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const ox3d::MeshPtr mesh = ox3d::buildGlyphsMesh(glyphs, text, 0);
        const auto t1 = Clock::now();
        ox3d::Builder serial;
        oneThread(serial);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(mesh.get());
        benchmark::DoNotOptimize(serial.mesh.positions.data());
        const double s = std::chrono::duration<double>(t1 - t0).count();
        setSeconds += s;
        serialSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(s);
    }
    state.counters["speedup_vs_one_thread"] = serialSeconds / setSeconds;
}
BENCHMARK(BM_GlyphSetAgainstOneThread)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
