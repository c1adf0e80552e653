// The colour grade on a full-HD float frame against FFmpeg's `lut3d` on the
// same frame in the same run (the harness of peer.h). The peer's 33-point
// cube is sampled from the same grade just before timing: the lattice of
// linear colours goes through the registry's effect once and is written as
// a .cube file, so both sides apply the same colour mapping (FFmpeg by
// trilinear lookup).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "effects/grade.h"
#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

constexpr int kCubePoints = 33;

using Params = std::vector<std::pair<std::string, core::Value>>;

// The grade sampled on a kCubePoints lattice of opaque linear colours and
// written as a .cube file (red fastest); empty on failure.
std::string writeCube(const Params& params, const std::string& name) {
    constexpr int n = kCubePoints;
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

// The ACES 2.0 output transform with exposure, a lift and saturation: the
// Rec.709 input goes through the inverse and the forward transform.
void BM_GradeAces(benchmark::State& state) {
    runGrade(state,
             {{"grade.exposure", 0.3}, {"grade.liftM", 0.05}, {"grade.saturation", 1.15}, {"grade.contrast", 1.1}},
             "grade-aces");
}
BENCHMARK(BM_GradeAces)->UseManualTime()->Unit(benchmark::kMillisecond);

// A warm Classic look from S-Log3 input: the log decode and the Classic curve.
void BM_GradeLogClassic(benchmark::State& state) {
    runGrade(state,
             {{"grade.input", std::string("slog3-sgamut3")},
              {"grade.toneMapping", std::int64_t{1}},
              {"grade.temperature", 40.0},
              {"grade.saturation", 1.2}},
             "grade-log-classic");
}
BENCHMARK(BM_GradeLogClassic)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
