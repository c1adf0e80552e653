// The Tracer's overlay on a full-HD frame: blob frames with corners, centre
// dots, rings and the lines joining them, recorded, binned into tiles and
// replayed by the draw kernel; the same shapes drawn with Cairo (8-bit,
// one thread) are the peer. Reports ours_ms, cairo_ms and "ratio", Cairo's
// time divided by ours (above 1 we are faster), and the CPU canvas's time.
// The whole effect's encode on the default path and with OXLE_TRACER_CPU,
// with the readback, detect and draw times of its performance log; and the
// default path against FFmpeg reducing, greying and box-blurring the frame
// to the same detection grid.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "effects/peer.h"
#include "effects/tracer/draw_kernel.h"
#include "effects/tracer/tracer_canvas.h"

namespace {

using namespace oxle;
using namespace effects_bench;
namespace tracer = effects::tracer;

constexpr int kBlobs = 300;
constexpr float kThickness = 3;

struct Blob {
    float x, y, w, h;
};

std::vector<Blob> blobs() {
    std::vector<Blob> out;
    for (int i = 0; i < kBlobs; ++i) {
        const float x = 40 + std::fmod(static_cast<float>(i) * 397.0f, kWidth - 160.0f);
        const float y = 40 + std::fmod(static_cast<float>(i) * 211.0f, kHeight - 160.0f);
        out.push_back({x, y, 30 + static_cast<float>(i % 7) * 12, 24 + static_cast<float>(i % 5) * 15});
    }
    return out;
}

void drawOverlay(tracer::Canvas& c, const std::vector<Blob>& bs) {
    for (std::size_t i = 0; i < bs.size(); ++i) {
        const Blob& b = bs[i];
        tracer::drawRectFrame(c, b.x, b.y, b.x + b.w, b.y + b.h, kThickness, 0.1f, 0.9f, 0.3f, 0);
        tracer::drawDot(c, b.x + b.w / 2, b.y + b.h / 2, 4, 1, 1, 1, 1);
        if (i % 5 == 0) tracer::drawRing(c, b.x + b.w / 2, b.y + b.h / 2, b.w, kThickness, 1, 0.3f, 0.8f, 1);
        if (i > 0) {
            const Blob& p = bs[i - 1];
            tracer::drawLine(c, p.x + p.w / 2, p.y + p.h / 2, b.x + b.w / 2, b.y + b.h / 2, kThickness, 0.9f, 0.2f,
                             0.1f, 1);
        }
    }
}

void drawCairo(cairo_t* cr, const std::vector<Blob>& bs) {
    cairo_set_line_width(cr, kThickness);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    for (std::size_t i = 0; i < bs.size(); ++i) {
        const Blob& b = bs[i];
        cairo_set_source_rgba(cr, 0.1, 0.9, 0.3, 1);
        cairo_rectangle(cr, b.x, b.y, b.w, b.h);
        cairo_stroke(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        cairo_arc(cr, b.x + b.w / 2, b.y + b.h / 2, 4, 0, 2 * M_PI);
        cairo_fill(cr);
        if (i % 5 == 0) {
            cairo_set_source_rgba(cr, 1, 0.3, 0.8, 1);
            cairo_new_sub_path(cr);
            cairo_arc(cr, b.x + b.w / 2, b.y + b.h / 2, b.w, 0, 2 * M_PI);
            cairo_stroke(cr);
        }
        if (i > 0) {
            const Blob& p = bs[i - 1];
            cairo_set_source_rgba(cr, 0.9, 0.2, 0.1, 1);
            cairo_move_to(cr, p.x + p.w / 2, p.y + p.h / 2);
            cairo_line_to(cr, b.x + b.w / 2, b.y + b.h / 2);
            cairo_stroke(cr);
        }
    }
}

void BM_TracerOverlayVsCairo(benchmark::State& state) {
    gpu::Context& ctx = benchContext();
    const std::vector<Blob> bs = blobs();
    const gpu::ComputeKernel kernel = tracer::drawKernel(ctx);
    const gpu::Texture out = gpu::createWorkTexture(ctx, kWidth, kHeight, "tracer-bench-out");
    tracer::TileLists tiles;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    tracer::Canvas cpu = tracer::cpuCanvas(kWidth, kHeight);
    double ours = 0, peer = 0, cpuTime = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        tracer::Canvas rec = tracer::recordingCanvas(kWidth, kHeight);
        drawOverlay(rec, bs);
        gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
        tracer::encodeDraw(ctx, enc, kernel, sourceTexture(), out, 0, 0, rec, tiles);
        ctx.queue().submit(enc.finish());
        ours += seconds(t0);
        const auto t1 = Clock::now();
        drawCairo(cr, bs);
        cairo_surface_flush(surface);
        peer += seconds(t1);
        const auto t2 = Clock::now();
        drawOverlay(cpu, bs);
        cpuTime += seconds(t2);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    const auto n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = 1e3 * ours / n;
    state.counters["cairo_ms"] = 1e3 * peer / n;
    state.counters["cpu_canvas_ms"] = 1e3 * cpuTime / n;
    state.counters["ratio"] = peer / ours;
}
BENCHMARK(BM_TracerOverlayVsCairo)->Unit(benchmark::kMillisecond)->UseRealTime();

// The log goes to a folder of this run; it is switched on before the first
// encode of the process, as the effect reads the variable once.
std::filesystem::path perfFolder() {
    static const std::filesystem::path folder = [] {
        char name[] = "/tmp/oxle-tracer-bench-XXXXXX";
        const char* made = ::mkdtemp(name);
        const std::filesystem::path p = made ? made : "/tmp";
        ::setenv("TMPDIR", p.c_str(), 1);
        ::setenv("OXLE_TRACER_PERF", "1", 1);
        return p;
    }();
    return folder;
}

// arg 0: the default path; 1: OXLE_TRACER_CPU.
void BM_TracerEncode(benchmark::State& state) {
    const std::filesystem::path log = perfFolder() / "oxle_tracer_perf.txt";
    std::filesystem::remove(log);
    if (state.range(0) == 1) {
        ::setenv("OXLE_TRACER_CPU", "1", 1);
    } else {
        ::unsetenv("OXLE_TRACER_CPU");
    }
    gpu::Context& ctx = benchContext();
    effects::Registry registry(ctx);
    effects::Effect* fx = registry.find("oxle.tracer");
    if (!fx) {
        state.SkipWithError("no Tracer");
        return;
    }
    core::SceneEffect e;
    e.effect = "oxle.tracer";
    e.layerSize = {kWidth, kHeight};
    e.frameRate = 30;
    const gpu::Texture dst = gpu::createWorkTexture(ctx, kWidth, kHeight, "tracer-bench-dst");
    std::int64_t frame = 0;
    for (auto _ : state) {
        e.layerTime = static_cast<double>(frame++) / 30.0;
        gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
        fx->encode(enc, e, 1, sourceTexture(), dst, {});
        ctx.queue().submit(enc.finish());
    }
    ::unsetenv("OXLE_TRACER_CPU");
    // The last line: "WxH ms/frame: readback R  split S  detect D  draw X ...".
    std::ifstream in(log);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    double rb = 0, sp = 0, de = 0, dr = 0, ot = 0, up = 0, total = 0;
    int w = 0, h = 0;
    if (std::sscanf(last.c_str(),
                    "%dx%d ms/frame: readback %lf  split %lf  detect %lf  draw %lf  other %lf  upload %lf  = %lf", &w,
                    &h, &rb, &sp, &de, &dr, &ot, &up, &total) == 9) {
        state.counters["readback_ms"] = rb;
        state.counters["split_ms"] = sp;
        state.counters["detect_ms"] = de;
        state.counters["draw_ms"] = dr;
        state.counters["upload_ms"] = up;
        state.counters["logged_ms"] = total;
    }
}
BENCHMARK(BM_TracerEncode)->Arg(0)->Arg(1)->Iterations(60)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TracerVsFfmpeg(benchmark::State& state) {
    perfFolder();
    ::unsetenv("OXLE_TRACER_CPU");
    runEffect(state, "oxle.tracer", {}, "scale=384:216:flags=neighbor,format=gray,boxblur=4");
}
BENCHMARK(BM_TracerVsFfmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
