// Speed of the movie writer against the ffmpeg program encoding the same raw
// frames with the same settings in the same run, and of the float to 24-bit
// sound conversion against swresample. Counters named "ratio" are FFmpeg's
// time divided by ours: 1 is even, above 1 we are faster.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "ffmpeg_pipe.h"
#include "media/av_handles.h"
#include "media/encoding.h"
#include "media/video_writer.h"

namespace {

using namespace oxle::media;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 120;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Only eight pictures are kept because each takes 1920 * 1080 * 4 = 8,294,400 bytes. Eight need
// about 66 MB, where 120 separate ones would need about 1 GB.
constexpr int kDistinct = 8;
constexpr int kRate = 30;

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The folder of this run's movies, removed when the program ends.
struct BenchFolder {
    // The process id in the name keeps two runs at the same time out of each other's folder.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("oxle_writer_bench_" + std::to_string(getpid()));
    BenchFolder() { std::filesystem::create_directories(dir); }
    ~BenchFolder() { std::filesystem::remove_all(dir); }
};

// The folder is made on the first call and removed with the other statics, which std::exit also
// destroys, so the failure exits below clean up too.
const std::filesystem::path& benchFolder() {
    static const BenchFolder folder;
    return folder.dir;
}

// Eight moving gradients with a sharp box, cycled over the 120 frames.
const std::vector<std::vector<std::uint8_t>>& frames() {
    // Built once and never changed or moved afterwards, so pointers into it stay good for the rest
    // of the program.
    static const auto made = [] {
        std::vector<std::vector<std::uint8_t>> f(kDistinct);
        for (int n = 0; n < kDistinct; ++n) {
            auto& px = f[static_cast<std::size_t>(n)];
            px.resize(static_cast<std::size_t>(kWidth) * kHeight * 4);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    std::uint8_t* p = &px[(static_cast<std::size_t>(y) * kWidth + x) * 4];
                    // The box is 239 pixels on a side and moves 40 pixels right per picture: its
                    // centre is at x = 300 for n = 0 and x = 580 for n = 7.
                    const bool box = std::abs(x - 300 - 40 * n) < 120 && std::abs(y - 500) < 120;
                    // The cast wraps past 255: x = 1919 with n = 7 gives 1968 * 255 / 1920 = 261,
                    // stored as 5, so later pictures have a hard edge at the right.
                    p[0] = static_cast<std::uint8_t>((x + 7 * n) * 255 / kWidth);
                    p[1] = static_cast<std::uint8_t>(box ? 250 : y * 255 / kHeight);
                    p[2] = static_cast<std::uint8_t>(((x ^ y) + n * 16) & 0xFF);
                    p[3] = 255;
                }
        }
        return f;
    }();
    return made;
}

// The time covers opening the writer, all 120 frames and finish(). A null writer skips the loop
// and ends in the error exit.
double ours(const VideoSettings& s, const std::string& path) {
    const auto start = Clock::now();
    std::string error;
    auto writer = VideoWriter::create(path, s, &error);
    for (int i = 0; writer && i < kFrames; ++i) writer->addFrame(frames()[i % kDistinct].data(), &error);
    if (!writer || !writer->finish(&error)) {
        std::fprintf(stderr, "writer: %s\n", error.c_str());
        std::exit(1);
    }
    return seconds(start);
}

// The ffmpeg program reading the same raw frames from a pipe.
double theirs(const std::vector<std::string>& codecArgs, const std::string& path) {
    // Order matters to ffmpeg, which applies options to the next file named: the raw input comes
    // first, then the codec options, then the output path last.
    std::vector<std::string> args = oxle::bench::ffmpegRawInput(kWidth, kHeight, kRate);
    args.insert(args.end(), codecArgs.begin(), codecArgs.end());
    args.insert(args.end(), {"-movflags", "+faststart", path});
    // Holds 120 pointers to the eight shared pictures, not copies.
    std::vector<const std::vector<std::uint8_t>*> raw;
    for (int i = 0; i < kFrames; ++i) raw.push_back(&frames()[i % kDistinct]);
    const double t = oxle::bench::pipeToFfmpeg(std::move(args), raw);
    if (t < 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        std::exit(1);
    }
    return t;
}

void runPair(benchmark::State& state, const VideoSettings& s, const std::vector<std::string>& codecArgs) {
    const std::string ext = videoExtension(s.codec);
    // Builds the pictures before any clock starts; otherwise the first call of ours() would be
    // charged for drawing them.
    frames();
    double a = 0, b = 0;
    for (auto _ : state) {
        const double t = ours(s, (benchFolder() / ("ours" + ext)).string());
        b += theirs(codecArgs, (benchFolder() / ("theirs" + ext)).string());
        a += t;
        // Only our time is reported as the benchmark's time; ffmpeg's shows up in the counters
        // alone.
        state.SetIterationTime(t);
    }
    // A ratio of sums, not a mean of ratios: 2 s + 2 s for ours against 3 s + 3 s gives 6 / 4 =
    // 1.5.
    state.counters["ratio"] = b / a;
    state.counters["fps"] = kFrames * static_cast<double>(state.iterations()) / a;
    state.counters["ffmpeg_fps"] = kFrames * static_cast<double>(state.iterations()) / b;
}

void BM_WriteH264VsFfmpeg(benchmark::State& state) {
    VideoSettings s;
    s.width = kWidth;
    s.height = kHeight;
    s.rateNum = kRate;
    s.codec = VideoCodec::H264;
    // The ffmpeg arguments come from the same settings, so a change to the rate control reaches
    // both sides.
    runPair(state, s, oxle::bench::ffmpegX264Args(rateControl(s)));
}
BENCHMARK(BM_WriteH264VsFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_WriteProResVsFfmpeg(benchmark::State& state) {
    VideoSettings s;
    s.width = kWidth;
    s.height = kHeight;
    s.rateNum = kRate;
    s.codec = VideoCodec::ProRes;
    // Profile 2 is what prores_ks calls "standard" in the arguments below; change both together.
    s.profile = 2;
    runPair(state, s,
            {"-c:v", "prores_ks", "-pix_fmt", "yuv422p10le", "-profile:v", "standard", "-vendor", "apl0", "-alpha_bits",
             "0"});
}
BENCHMARK(BM_WriteProResVsFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// A minute of stereo sound into 24-bit samples in 32-bit words.
void BM_Pcm24VsSwresample(benchmark::State& state) {
    constexpr std::size_t kSampleFrames = 48000 * 60;
    std::vector<float> in(kSampleFrames * 2);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(std::sin(0.001 * static_cast<double>(i)));
    std::vector<std::int32_t> out(in.size());
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* made = nullptr;
    // Rate and layout are equal on both sides, so swresample only changes the sample format.
    swr_alloc_set_opts2(&made, &stereo, AV_SAMPLE_FMT_S32, 48000, &stereo, AV_SAMPLE_FMT_FLT, 48000, 0, nullptr);
    ResamplerPtr swr(made);
    swr_init(swr.get());
    double a = 0, b = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        pcm24FromFloat(in.data(), in.size(), out.data());
        const double t = seconds(start);
        benchmark::DoNotOptimize(out.data());
        start = Clock::now();
        auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
        const auto* src = reinterpret_cast<const std::uint8_t*>(in.data());
        // swresample counts samples per channel, 2,880,000 here, while pcm24FromFloat is given
        // both channels' total, 5,760,000. The samples are interleaved, so one pointer per side is
        // enough.
        swr_convert(swr.get(), &dst, static_cast<int>(kSampleFrames), &src, static_cast<int>(kSampleFrames));
        b += seconds(start);
        benchmark::DoNotOptimize(out.data());
        a += t;
        state.SetIterationTime(t);
    }
    state.counters["ratio"] = b / a;
}
BENCHMARK(BM_Pcm24VsSwresample)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
