// Speed of making a proxy of a 1080p movie (decode, halving as YUV, DNxHR
// encode) against the ffmpeg program scaling the same movie to the same size
// and encoding it with the same profile, in the same run: an 8-bit H.264
// source to DNxHR LB, and a 10-bit ProRes one to DNxHR HQX. The counter
// "ratio" is ffmpeg's time divided by ours: above 1 we are faster.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "media/proxy_files.h"
#include "support/run_program.h"
#include "support/test_movie.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 60;

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct BenchFolder {
    fs::path dir = fs::temp_directory_path() / ("oxle_proxy_bench_" + std::to_string(getpid()));
    BenchFolder() { fs::create_directories(dir); }
    ~BenchFolder() { fs::remove_all(dir); }
};

const fs::path& benchFolder() {
    static const BenchFolder folder;
    return folder.dir;
}

// A 1920 x 1080 movie of numbered frames.
std::string writeSource(const std::string& name, oxle::testing::TestMovie m) {
    m.width = 1920;
    m.height = 1080;
    m.frames = kFrames;
    m.lossless = false;
    const std::string p = (benchFolder() / name).string();
    std::string error;
    if (!oxle::testing::writeTestMovie(p, m, &error)) {
        std::fprintf(stderr, "test movie: %s\n", error.c_str());
        std::exit(1);
    }
    return p;
}

// H.264, 8-bit 4:2:0, made once.
const std::string& source() {
    static const std::string path = writeSource("source.mp4", {});
    return path;
}

// ProRes, 10-bit 4:2:2, made once.
const std::string& deepSource() {
    static const std::string path = [] {
        oxle::testing::TestMovie m;
        m.encoder = "prores_ks";
        m.pixelFormat = AV_PIX_FMT_YUV422P10LE;
        return writeSource("deep.mov", m);
    }();
    return path;
}

void runProxyVsFfmpeg(benchmark::State& state, const std::string& src, const char* profile, const char* pixelFormat) {
    const std::string ours = (benchFolder() / "ours Proxy.mov").string();
    const std::string theirs = (benchFolder() / "theirs.mov").string();
    double a = 0, b = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        std::string error;
        if (!oxle::media::makeProxy(src, ours, nullptr, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const double t = seconds(start);
        start = Clock::now();
        const auto ran = oxle::testing::runProgram({"ffmpeg", "-v", "error", "-y", "-i", src, "-vf",
                                                    "scale=960:540:flags=area", "-c:v", "dnxhd", "-profile:v", profile,
                                                    "-pix_fmt", pixelFormat, "-an", "-threads", "0", theirs});
        b += seconds(start);
        if (!ran) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        a += t;
        state.SetIterationTime(t);
    }
    state.counters["ratio"] = b / a;
    state.counters["fps"] = kFrames * static_cast<double>(state.iterations()) / a;
    state.counters["ffmpeg_fps"] = kFrames * static_cast<double>(state.iterations()) / b;
}

void BM_ProxyVsFfmpeg(benchmark::State& state) { runProxyVsFfmpeg(state, source(), "dnxhr_lb", "yuv422p"); }
BENCHMARK(BM_ProxyVsFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ProxyVsFfmpeg10(benchmark::State& state) { runProxyVsFfmpeg(state, deepSource(), "dnxhr_hqx", "yuv422p10le"); }
BENCHMARK(BM_ProxyVsFfmpeg10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
