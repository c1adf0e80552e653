// The colour grade on a full-HD float frame against FFmpeg's `lut3d` on the
// same frame in the same run (the harness of peer.h). The peer's 33-point
// cube is sampled from the same grade just before timing: the lattice of
// linear colours goes through the registry's effect once and is written as
// a .cube file, so both sides apply the same colour mapping (FFmpeg by
// trilinear lookup).
//
// lut3d only looks colours up in a table, where the grade works each pixel
// out in full (an ACES 2.0 transform and back, per pixel). BM_GradeBaked*
// is the like-for-like case, as colour tools run a grade: the grade baked
// into a 65-point table over display values (from Grade::gradeTexel, the
// per-pixel path) and applied by trilinear lookup on the compute device,
// between the display conversions the grade effect makes, against lut3d with
// a 65-point cube of the same grade. Its output is checked against the
// effect's on the whole frame, in display values: mean_error (the stated
// tolerance is half an 8-bit code, 2e-3; the run fails past it), max_error
// and over_one_code, the share of channel values more than one 8-bit code
// off. A table follows the grade closely but where the grade clips a
// channel inside one lattice cell (saturated colours pushed out of gamut):
// there the lookup blurs the clip, by up to a fifth of the range.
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
#include "effects/lanes.h"
#include "effects/peer.h"
#include "gpu/kernel.h"

namespace {

using namespace oxle;
using namespace effects_bench;

constexpr int kCubePoints = 33;
constexpr int kBakedPoints = 65;
// The largest mean difference of the baked grade from the per-pixel one
// allowed, in display values: half an 8-bit code.
constexpr double kBakedTolerance = 0.5 / 255;

using Params = std::vector<std::pair<std::string, core::Value>>;

// The grade sampled on an n-point lattice of opaque linear colours and
// written as a .cube file (red fastest); empty on failure.
std::string writeCube(const Params& params, const std::string& name, int n = kCubePoints) {
    gpu::Context& ctx = benchContext();
    effects::Registry registry(ctx);
    effects::Effect* fx = registry.find(std::string(effects::kGradeId));
    if (!fx) return {};
    const gpu::Texture lattice = gpu::createWorkTexture(ctx, n * n, n, "bench-cube");
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r)
                lattice.store(r + n * g, b, gpu::Float4{float(r) / (n - 1), float(g) / (n - 1), float(b) / (n - 1), 1});
    const gpu::Texture out = gpu::createWorkTexture(ctx, n * n, n, "bench-cube-out");
    core::SceneEffect e;
    e.effect = std::string(effects::kGradeId);
    e.params = params;
    gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
    fx->encode(enc, e, 1, lattice, out, {});
    ctx.queue().submit(enc.finish());
    const std::vector<float> texels = effects::readTexture(ctx, out);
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

void runGrade(benchmark::State& state, const Params& params, const std::string& name) {
    const std::string cube = writeCube(params, name);
    if (cube.empty()) {
        state.SkipWithError("cannot write the grade's cube");
        return;
    }
    runEffect(state, "oxle.grade", params, "lut3d=file=" + cube + ":interp=trilinear");
    std::error_code ec;
    std::filesystem::remove(cube, ec);
}

// The grade baked into a kBakedPoints lattice over straight display values
// (red fastest, then green, then blue; four floats a point, the fourth 0),
// read by trilinear lookup, the three channels side by side.
struct BakedGrade {
    std::vector<gpu::Float4> points;

    // The graded straight display colour of a straight display colour.
    void lookUp(const float* in, float* out) const {
        constexpr int n = kBakedPoints;
        int at[3];
        float f[3];
        for (int c = 0; c < 3; ++c) {
            // Values outside 0..1 (and NaN) take the nearest edge, as lut3d.
            const float v = std::clamp(std::isnan(in[c]) ? 0.0f : in[c], 0.0f, 1.0f) * (n - 1);
            at[c] = std::min(static_cast<int>(v), n - 2);
            f[c] = v - static_cast<float>(at[c]);
        }
        const gpu::Float4* p = points.data() + at[0] + n * (at[1] + n * at[2]);
        constexpr std::ptrdiff_t dg = n, db = n * n;
        const auto mix = [&](std::ptrdiff_t i) {
            const effects::Lanes a = effects::lanes(p[i]), b = effects::lanes(p[i + 1]);
            return a + (b - a) * f[0];
        };
        const auto mixBy = [](effects::Lanes a, effects::Lanes b, float t) { return a + (b - a) * t; };
        const effects::Lanes c00 = mix(0), c10 = mix(dg), c01 = mix(db), c11 = mix(db + dg);
        const effects::Lanes c = mixBy(mixBy(c00, c10, f[1]), mixBy(c01, c11, f[1]), f[2]);
        out[0] = c[0];
        out[1] = c[1];
        out[2] = c[2];
    }
};

BakedGrade bakeGrade(const Params& params) {
    constexpr int n = kBakedPoints;
    core::SceneEffect e;
    e.effect = std::string(effects::kGradeId);
    e.params = params;
    const effects::Grade::Params p = effects::Grade::params(e);
    const std::vector<float> table = color::aces2::gpuTable();
    BakedGrade baked;
    baked.points.resize(std::size_t{n} * n * n);
    base::parallelFor({0, n * n}, 1, [&](base::IndexRange r) {
        for (std::int64_t gb = r.begin; gb < r.end; ++gb) {
            const auto g = static_cast<int>(gb % n), b = static_cast<int>(gb / n);
            for (int red = 0; red < n; ++red) {
                const gpu::Float4 out = effects::Grade::gradeTexel(
                    p, table.data(), {float(red) / (n - 1), float(g) / (n - 1), float(b) / (n - 1), 1});
                baked.points[static_cast<std::size_t>(red + n * (g + n * b))] = {out.x, out.y, out.z, 0};
            }
        }
    });
    return baked;
}

// The baked grade on work texels: to straight display values, the lookup
// and back to premultiplied linear light, each row of a run of workgroups in
// pieces through the display conversion's row code (as the grade effect's
// passes convert). Binding 2 is the BakedGrade.
constexpr std::int64_t kBakedGroup = 16;
constexpr int kBakedPiece = 256;

void runBakedRows(const gpu::Workgroup& base, std::int64_t first, std::int64_t last) {
    const gpu::Texture& src = base.texture(0);
    const gpu::Texture& dst = base.texture(1);
    const BakedGrade& baked = **base.buffer<const BakedGrade* const>(2);
    const std::int64_t perRow = base.count.x;
    const std::int64_t w = std::min(src.width(), dst.width()), h = std::min(src.height(), dst.height());
    float line[kBakedPiece * 4];
    for (std::int64_t i = first; i < last;) {
        const std::int64_t gy = i / perRow, gx = i % perRow;
        const std::int64_t end = std::min(last, (gy + 1) * perRow);
        const std::int64_t xs = gx * kBakedGroup, xe = std::min(w, (end - gy * perRow) * kBakedGroup);
        for (std::int64_t y = gy * kBakedGroup; y < std::min(h, (gy + 1) * kBakedGroup); ++y) {
            const auto row = static_cast<std::uint32_t>(y);
            for (std::int64_t x0 = xs; x0 < xe; x0 += kBakedPiece) {
                const int count = static_cast<int>(std::min<std::int64_t>(kBakedPiece, xe - x0));
                effects::convertRun(effects::Display::LinearToDisplayStraight, src.row<const float>(row) + x0 * 4, line,
                                    count);
                for (int k = 0; k < count; ++k) baked.lookUp(line + 4 * k, line + 4 * k);
                effects::convertRun(effects::Display::DisplayStraightToLinear, line, dst.row<float>(row) + x0 * 4,
                                    count);
            }
        }
        i = end;
    }
}

void runBakedGroup(const gpu::Workgroup& wg) {
    const std::int64_t index = wg.id.x + std::int64_t{wg.count.x} * (wg.id.y + std::int64_t{wg.count.y} * wg.id.z);
    runBakedRows(wg, index, index + 1);
}

void runBaked(benchmark::State& state, const Params& params, const std::string& name) {
    static const bool registered =
        gpu::registerKernel({"bench.grade-baked", {kBakedGroup, kBakedGroup, 1}, runBakedGroup, runBakedRows});
    if (!registered) {
        state.SkipWithError("cannot register the baked grade's kernel");
        return;
    }
    const std::string cube = writeCube(params, name + "-65", kBakedPoints);
    if (cube.empty()) {
        state.SkipWithError("cannot write the grade's cube");
        return;
    }
    gpu::Context& ctx = benchContext();
    const BakedGrade baked = bakeGrade(params);
    const BakedGrade* bakedAddress = &baked;
    const gpu::Buffer bakedRef = effects::storageBuffer(ctx, &bakedAddress, sizeof bakedAddress);
    const gpu::Texture& src = sourceTexture();
    const gpu::Texture dst = gpu::createWorkTexture(ctx, kWidth, kHeight, "bench-baked");
    const gpu::ComputePipeline pipe = ctx.device().createComputePipeline({"baked", "bench.grade-baked"});
    const gpu::BindGroupEntry entries[] = {gpu::textureEntry(0, src), gpu::textureEntry(1, dst),
                                           gpu::bufferEntry(2, bakedRef)};
    const gpu::BindGroup group = ctx.device().createBindGroup({"baked", entries});
    const auto frame = [&] {
        const auto start = Clock::now();
        gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
        gpu::ComputePass pass = enc.beginComputePass();
        pass.setPipeline(pipe);
        pass.setBindGroup(0, group);
        pass.dispatchWorkgroups((kWidth + kBakedGroup - 1) / kBakedGroup, (kHeight + kBakedGroup - 1) / kBakedGroup);
        pass.end();
        ctx.queue().submit(enc.finish());
        return seconds(start);
    };
    frame();
    // The per-pixel grade of the same frame, through the registry's effect.
    effects::Registry registry(ctx);
    effects::Effect* fx = registry.find(std::string(effects::kGradeId));
    const gpu::Texture exact = gpu::createWorkTexture(ctx, kWidth, kHeight, "bench-exact");
    core::SceneEffect e;
    e.effect = std::string(effects::kGradeId);
    e.params = params;
    gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
    fx->encode(enc, e, 1, src, exact, {});
    ctx.queue().submit(enc.finish());
    double worst = 0, total = 0;
    std::int64_t overOneCode = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const gpu::Float4 a = effects::convertTexel(1, dst.load(x, y)),
                              b = effects::convertTexel(1, exact.load(x, y));
            for (const float d : {std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)}) {
                worst = std::max(worst, double{d});
                total += d;
                if (d > 1.0 / 255) ++overOneCode;
            }
        }
    }
    std::error_code ec;
    Peer peer("lut3d=file=" + cube + ":interp=trilinear");
    std::filesystem::remove(cube, ec);
    if (!peer.ok()) {
        state.SkipWithError("FFmpeg cannot run lut3d");
        return;
    }
    peer.run();
    double mine = 0, theirs = 0;
    for (auto _ : state) {
        const double t = frame();
        mine += t;
        theirs += peer.run();
        state.SetIterationTime(t);
        benchmark::DoNotOptimize(dst.data());
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = mine / n * 1e3;
    state.counters["ffmpeg_ms"] = theirs / n * 1e3;
    state.counters["ratio"] = theirs / mine;
    const double channels = 3.0 * kWidth * kHeight, mean = total / channels;
    state.counters["mean_error"] = mean;
    state.counters["max_error"] = worst;
    state.counters["over_one_code"] = double(overOneCode) / channels;
    if (!(mean <= kBakedTolerance)) {
        char message[96];
        std::snprintf(message, sizeof message, "the baked grade strays from the per-pixel grade by %.3g", mean);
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

void BM_GradeBakedAces(benchmark::State& state) { runBaked(state, kAces, "grade-aces"); }
BENCHMARK(BM_GradeBakedAces)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GradeBakedLogClassic(benchmark::State& state) { runBaked(state, kLogClassic, "grade-log-classic"); }
BENCHMARK(BM_GradeBakedLogClassic)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
