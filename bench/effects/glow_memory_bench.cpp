// The memory one Glow encode takes on a full-HD layer with the padding its
// size asks for: the peak resident memory of the process during the encode,
// above what it held before (the source and destination included there), with
// a registry of its own each time so that every pool starts empty. Reported
// as peak_MB beside the padded size and the time of the encode.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/eval/scene.h"
#include "effects/effect.h"
#include "effects/glow.h"
#include "gpu/context.h"
#include "gpu/textures.h"

namespace {

using namespace oxle;

gpu::Context& context() {
    static std::unique_ptr<gpu::Context> ctx = gpu::Context::create(nullptr, nullptr);
    return *ctx;
}

// A field of /proc/self/status in kB (VmRSS, VmHWM).
long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::stol(line.substr(n + 1));
    return -1;
}

// Sets the peak resident size back to the current one.
void resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

void BM_GlowPeakMemory(benchmark::State& state) {
    const double size = static_cast<double>(state.range(0));
    core::SceneEffect e;
    e.effect = std::string(effects::kGlowId);
    e.params = {{"glow.size", size}};
    e.layerSize = {1920, 1080};
    int pad = 0;
    {
        effects::Registry probe(context());
        pad = probe.find(e.effect)->padding(e, 1);
    }
    const int w = 1920 + 2 * pad, h = 1080 + 2 * pad;
    gpu::Texture source = gpu::createWorkTexture(context(), w, h, "bench-source");
    for (int y = pad; y < pad + 1080; ++y)
        for (int x = pad; x < pad + 1920; ++x) {
            const float v = (x / 64 + y / 64) % 5 == 0 ? 1.0f : 0.1f;
            source.store(x, y, {v, v * 0.8f, v * 0.5f, 1});
        }
    gpu::Texture destination = gpu::createWorkTexture(context(), w, h, "bench-destination");
    double peakMb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeak();
        const long before = statusKb("VmRSS");
        state.ResumeTiming();
        {
            effects::Registry registry(context());
            gpu::CommandEncoder enc = context().device().createCommandEncoder();
            registry.find(e.effect)->encode(enc, e, 1, source, destination, {});
            context().queue().submit(enc.finish());
        }
        state.PauseTiming();
        peakMb = std::max(peakMb, static_cast<double>(statusKb("VmHWM") - before) / 1024);
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peakMb;
    state.counters["padded_MB"] = static_cast<double>(w) * h * 16 / (1024.0 * 1024.0);
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h));
}
BENCHMARK(BM_GlowPeakMemory)->Arg(8)->Arg(30)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
