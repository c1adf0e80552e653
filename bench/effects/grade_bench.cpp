// The colour grade on a full-HD float frame against FFmpeg's `lut3d` on the
// same frame in the same run (the harness of peer.h), as colour tools run a
// grade: the effect bakes its table on the first frame (grade_table.h) and
// then looks colours up in it, against lut3d with a 65-point cube sampled
// from the per-pixel grade just before timing (a lattice of opaque linear
// colours through Grade::gradeTexel, written as a .cube file, so both sides
// apply the same colour mapping by trilinear lookup).
//
// BM_Grade* also check the effect's picture against the per-pixel grade's
// on the whole frame, in display values: mean_error (the run fails past
// kGradeTableTolerance), p99_error, max_error and over_one_code, the share of
// channel values more than one 8-bit code off. BM_GradePerPixel* time the
// per-pixel grade alone on every processor (ours_cpu_s, cpu_us_per_px): what
// every frame cost before the table, and what the colours the table sends
// back to the per-pixel grade cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "base/parallel.h"
#include "color/aces2.h"
#include "effects/display_convert.h"
#include "effects/grade.h"
#include "effects/grade_table.h"
#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

constexpr int kCubePoints = 65;
// The largest mean difference of the table's picture from the per-pixel
// grade's allowed, in display values.
constexpr double kTableTolerance = effects::kGradeTableTolerance;

using Params = std::vector<std::pair<std::string, core::Value>>;

effects::Grade::Params gradeParams(const Params& params) {
    core::SceneEffect e;
    e.effect = std::string(effects::kGradeId);
    e.params = params;
    return effects::Grade::params(e);
}

// The per-pixel grade of a premultiplied linear texel, as the effect grades
// a picture it keeps no table for.
gpu::Float4 gradedPerPixel(const effects::Grade::Params& p, const std::vector<float>& aces, gpu::Float4 c) {
    return effects::convertTexel(3, effects::Grade::gradeTexel(p, aces.data(), effects::convertTexel(1, c)));
}

// The per-pixel grade sampled on an n-point lattice of opaque linear colours
// and written as a .cube file (red fastest); empty on failure.
std::string writeCube(const Params& params, const std::string& name, int n = kCubePoints) {
    const effects::Grade::Params p = gradeParams(params);
    const std::vector<float> aces = color::aces2::gpuTable();
    std::vector<float> texels;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const gpu::Float4 c =
                    gradedPerPixel(p, aces, {float(r) / (n - 1), float(g) / (n - 1), float(b) / (n - 1), 1});
                texels.insert(texels.end(), {c.x, c.y, c.z, c.w});
            }
    std::error_code ec;
    const std::filesystem::path path =
        std::filesystem::temp_directory_path(ec) / ("oxle-" + name + "-" + std::to_string(getpid()) + ".cube");
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return {};
    std::fprintf(f, "LUT_3D_SIZE %d\n", n);
    for (std::size_t i = 0; i + 3 < texels.size(); i += 4)
        std::fprintf(f, "%.6f %.6f %.6f\n", texels[i], texels[i + 1], texels[i + 2]);
    const bool written = std::fclose(f) == 0;
    return written ? path.string() : std::string();
}

// The grade per pixel, as the effect grades a picture it keeps no table for
// and as it was before it kept tables: to straight display values, the
// per-pixel grade and back, on every processor. The "before" of the table.
void gradePerPixel(const effects::Grade::Params& p, const std::vector<float>& aces, const gpu::Texture& src,
                   const gpu::Texture& dst) {
    base::parallelFor({0, kHeight}, 4, [&](base::IndexRange r) {
        for (std::int64_t y = r.begin; y < r.end; ++y)
            for (int x = 0; x < kWidth; ++x) { dst.store(x, int(y), gradedPerPixel(p, aces, src.load(x, int(y)))); }
    });
}

void runPerPixel(benchmark::State& state, const Params& params) {
    const effects::Grade::Params p = gradeParams(params);
    const std::vector<float> aces = color::aces2::gpuTable();
    const gpu::Texture& src = sourceTexture();
    const gpu::Texture dst = gpu::createWorkTexture(benchContext(), kWidth, kHeight, "bench-per-pixel");
    double mine = 0, mineCpu = 0;
    for (auto _ : state) {
        const double c0 = processCpuSeconds();
        const auto start = Clock::now();
        gradePerPixel(p, aces, src, dst);
        const double t = seconds(start);
        mine += t;
        mineCpu += processCpuSeconds() - c0;
        state.SetIterationTime(t);
        benchmark::DoNotOptimize(dst.data());
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = mine / n * 1e3;
    state.counters["ours_cpu_s"] = mineCpu / n;
    state.counters["cpu_us_per_px"] = mineCpu / n / (double(kWidth) * kHeight) * 1e6;
}

// The effect as the renderer runs it (through the table it bakes for the
// settings on the first frame) against lut3d with a 65-point cube of the
// same grade, and the effect's picture against the per-pixel grade's.
void runGrade(benchmark::State& state, const Params& params, const std::string& name) {
    const std::string cube = writeCube(params, name);
    if (cube.empty()) {
        state.SkipWithError("cannot write the grade's cube");
        return;
    }
    runEffect(state, "oxle.grade", params, "lut3d=file=" + cube + ":interp=trilinear");
    std::error_code ec;
    std::filesystem::remove(cube, ec);
    if (state.error_occurred()) return;

    gpu::Context& ctx = benchContext();
    effects::Registry registry(ctx);
    effects::Effect* fx = registry.find(std::string(effects::kGradeId));
    const gpu::Texture& src = sourceTexture();
    const gpu::Texture table = gpu::createWorkTexture(ctx, kWidth, kHeight, "bench-table");
    const gpu::Texture exact = gpu::createWorkTexture(ctx, kWidth, kHeight, "bench-exact");
    core::SceneEffect e;
    e.effect = std::string(effects::kGradeId);
    e.params = params;
    gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
    fx->encode(enc, e, 1, src, table, {});
    ctx.queue().submit(enc.finish());
    gradePerPixel(gradeParams(params), color::aces2::gpuTable(), src, exact);
    std::vector<float> errors;
    errors.reserve(std::size_t{3} * kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const gpu::Float4 a = effects::convertTexel(1, table.load(x, y)),
                              b = effects::convertTexel(1, exact.load(x, y));
            for (const float d : {std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)})
                errors.push_back(d);
        }
    double total = 0;
    std::int64_t overOneCode = 0;
    for (const float d : errors) {
        total += d;
        if (d > 1.0 / 255) ++overOneCode;
    }
    const auto at = [&](double share) {
        auto k = errors.begin() + std::ptrdiff_t(share * double(errors.size() - 1));
        std::nth_element(errors.begin(), k, errors.end());
        return double(*k);
    };
    const double mean = total / double(errors.size());
    state.counters["mean_error"] = mean;
    state.counters["p99_error"] = at(0.99);
    state.counters["max_error"] = at(1.0);
    state.counters["over_one_code"] = double(overOneCode) / double(errors.size());
    if (!(mean <= kTableTolerance)) {
        char message[96];
        std::snprintf(message, sizeof message, "the grade's table strays from the per-pixel grade by %.3g", mean);
        state.SkipWithError(message);
    }
}

const Params kAces = {
    {"grade.exposure", 0.3}, {"grade.liftM", 0.05}, {"grade.saturation", 1.15}, {"grade.contrast", 1.1}};
const Params kLogClassic = {{"grade.input", std::string("slog3-sgamut3")},
                            {"grade.toneMapping", std::int64_t{1}},
                            {"grade.temperature", 40.0},
                            {"grade.saturation", 1.2}};

// The ACES 2.0 output transform with exposure, a lift and saturation: the
// Rec.709 input goes through the inverse and the forward transform.
void BM_GradeAces(benchmark::State& state) { runGrade(state, kAces, "grade-aces"); }
BENCHMARK(BM_GradeAces)->UseManualTime()->Unit(benchmark::kMillisecond);

// A warm Classic look from S-Log3 input: the log decode and the Classic curve.
void BM_GradeLogClassic(benchmark::State& state) { runGrade(state, kLogClassic, "grade-log-classic"); }
BENCHMARK(BM_GradeLogClassic)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GradePerPixelAces(benchmark::State& state) { runPerPixel(state, kAces); }
BENCHMARK(BM_GradePerPixelAces)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GradePerPixelLogClassic(benchmark::State& state) { runPerPixel(state, kLogClassic); }
BENCHMARK(BM_GradePerPixelLogClassic)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
