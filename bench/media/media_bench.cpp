// Speed of the video reader and the picture conversions against FFmpeg doing
// the same work in the same run. Counters named "ratio" are FFmpeg's time
// divided by ours: 1 is even, above 1 we are faster.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "media/av_handles.h"
#include "media/switches.h"
#include "media/video_reader.h"
#include "media/yuv.h"
#include "support/test_movie.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {

using namespace oxle::media;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 48;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kConvertFlags = SWS_BICUBIC | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND;

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A folder that is removed with everything in it when the object goes.
struct TempFolder {
    std::filesystem::path dir;
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

// The 1080p H.264 movie every benchmark reads, made once per run.
const std::string& moviePath() {
    static const std::string path = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("oxle_media_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        const std::string p = (dir / "movie1080.mp4").string();
        oxle::testing::TestMovie m;
        m.width = kWidth;
        m.height = kHeight;
        m.frames = kFrames;
        m.lossless = false;
        std::string error;
        av_log_set_level(AV_LOG_ERROR);
        if (!oxle::testing::writeTestMovie(p, m, &error)) {
            std::fprintf(stderr, "cannot make the benchmark movie: %s\n", error.c_str());
            std::exit(1);
        }
        // Removed at exit by an object of its own: an exit handler reading
        // `path` would run after `path` is gone.
        static const TempFolder folder{dir};
        return p;
    }();
    return path;
}

// FFmpeg's own decode loop over the file, with the reader's thread settings;
// `each` sees every decoded frame.
template <typename Each>
int ffmpegDecodeAll(const std::string& path, Each&& each) {
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return 0;
    InputPtr input(opened);
    avformat_find_stream_info(input.get(), nullptr);
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(ctx.get(), input->streams[stream]->codecpar);
    ctx->thread_count = 0;
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    avcodec_open2(ctx.get(), codec, nullptr);
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    int frames = 0;
    auto drain = [&] {
        while (avcodec_receive_frame(ctx.get(), frame.get()) >= 0) {
            each(*frame);
            ++frames;
        }
    };
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream) avcodec_send_packet(ctx.get(), packet.get());
        av_packet_unref(packet.get());
        drain();
    }
    avcodec_send_packet(ctx.get(), nullptr);
    drain();
    return frames;
}

// FFmpeg's decode loop that also copies each frame into packed planes, two
// buffers used in turn as the reader's plane pool does: the same work as the
// reader's planes, whose one copy per frame the plain loop does not make.
int ffmpegDecodeAllPacked(const std::string& path) {
    std::array<std::vector<std::uint8_t>, 2> packed;
    int next = 0;
    return ffmpegDecodeAll(path, [&](const AVFrame& f) {
        const auto format = static_cast<AVPixelFormat>(f.format);
        std::vector<std::uint8_t>& into = packed[static_cast<std::size_t>(next)];
        next = 1 - next;
        into.resize(static_cast<std::size_t>(av_image_get_buffer_size(format, f.width, f.height, 1)));
        std::uint8_t* dst[4] = {};
        int lines[4] = {};
        av_image_fill_arrays(dst, lines, into.data(), format, f.width, f.height, 1);
        av_image_copy(dst, lines, const_cast<const std::uint8_t**>(f.data), f.linesize, format, f.width, f.height);
        benchmark::DoNotOptimize(into.data());
    });
}

// Every frame through the reader against FFmpeg's decode loop: planes for
// the GPU against plain decoding ("ratio") and against decoding plus a copy
// into packed planes ("ratioPacked"), RGBA pictures against decoding plus
// swscale to RGBA. Each run opens, reads and closes the file; the runs take
// turns at going first, so neither gains from the other's warm caches.
void decodeAll(benchmark::State& state, bool rgba) {
    const std::string& path = moviePath();
    setGpuVideoConversion(true);
    setHwDecode(false);
    const auto reader = [&] {
        const auto start = Clock::now();
        auto opened = VideoReader::open(path);
        if (!opened) {
            state.SkipWithError("cannot open");
            return 0.0;
        }
        Image img;
        for (int i = 0; i < kFrames; ++i) {
            if (rgba ? !opened->frame(i, img) : !opened->frameForGpu(i, img)) state.SkipWithError("frame");
            benchmark::DoNotOptimize(img.planes);
        }
        opened.reset();
        return seconds(start);
    };
    const auto decoded = [&] {
        const auto start = Clock::now();
        SwsContext* scaler = nullptr;
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
        const int frames = ffmpegDecodeAll(path, [&](const AVFrame& f) {
            if (!rgba) return;
            scaler = sws_getCachedContext(scaler, f.width, f.height, static_cast<AVPixelFormat>(f.format), f.width,
                                          f.height, AV_PIX_FMT_RGBA, kConvertFlags, nullptr, nullptr, nullptr);
            std::uint8_t* dst[4] = {pixels.data()};
            const int lines[4] = {f.width * 4};
            sws_scale(scaler, f.data, f.linesize, 0, f.height, dst, lines);
        });
        sws_freeContext(scaler);
        if (frames != kFrames) state.SkipWithError("FFmpeg decoded a different number of frames");
        return seconds(start);
    };
    const auto packedCopies = [&] {
        const auto start = Clock::now();
        if (ffmpegDecodeAllPacked(path) != kFrames) state.SkipWithError("FFmpeg decoded a different number of frames");
        return seconds(start);
    };
    std::array<double, 3> totals{};  // the reader, FFmpeg, FFmpeg with packed copies
    const int runs = rgba ? 2 : 3;
    int first = 0;
    for (auto _ : state) {
        double ours = 0;
        for (int k = 0; k < runs; ++k) {
            const int run = (first + k) % runs;
            const double t = run == 0 ? reader() : run == 1 ? decoded() : packedCopies();
            totals[static_cast<std::size_t>(run)] += t;
            if (run == 0) ours = t;
        }
        first = (first + 1) % runs;
        state.SetIterationTime(ours);
    }
    state.counters["ratio"] = totals[1] / totals[0];
    if (!rgba) state.counters["ratioPacked"] = totals[2] / totals[0];
    state.counters["fps"] = benchmark::Counter(kFrames * static_cast<double>(state.iterations()) / totals[0]);
}

void BM_ReaderDecodeAllPlanes(benchmark::State& state) { decodeAll(state, false); }
void BM_ReaderDecodeAllRgba(benchmark::State& state) { decodeAll(state, true); }
BENCHMARK(BM_ReaderDecodeAllPlanes)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReaderDecodeAllRgba)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One decoded 1080p frame, kept for the conversion benchmarks.
const AVFrame& sampleFrame() {
    static FramePtr kept = [] {
        FramePtr f(av_frame_alloc());
        ffmpegDecodeAll(moviePath(), [&](const AVFrame& got) {
            if (!f->data[0]) av_frame_ref(f.get(), &got);
        });
        return f;
    }();
    return *kept;
}

// convertPlanes (swscale plus the opaque alpha pass) against swscale alone.
void BM_ConvertPlanesVsSwscale(benchmark::State& state) {
    const AVFrame& f = sampleFrame();
    Image img;
    SwsContext* ours = nullptr;
    SwsContext* theirs = sws_getContext(f.width, f.height, static_cast<AVPixelFormat>(f.format), f.width, f.height,
                                        AV_PIX_FMT_RGBA, kConvertFlags, nullptr, nullptr, nullptr);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(f.width) * f.height * 4);
    double a = 0, b = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        convertPlanes(f.data, f.linesize, f.format, f.width, f.height, kSws709, false, false, false, img, &ours);
        const double t = seconds(start);
        start = Clock::now();
        std::uint8_t* dst[4] = {pixels.data()};
        const int lines[4] = {f.width * 4};
        sws_scale(theirs, f.data, f.linesize, 0, f.height, dst, lines);
        b += seconds(start);
        a += t;
        state.SetIterationTime(t);
    }
    sws_freeContext(ours);
    sws_freeContext(theirs);
    state.counters["ratio"] = b / a;
}
BENCHMARK(BM_ConvertPlanesVsSwscale)->UseManualTime()->Unit(benchmark::kMillisecond);

// Frame planes (packed copies) filled into planes kept from the frame before,
// as the reader does, against FFmpeg's image copy of the same planes into one
// packed buffer kept the same way.
void BM_FramePlanesVsImageCopy(benchmark::State& state) {
    const AVFrame& f = sampleFrame();
    const auto format = static_cast<AVPixelFormat>(f.format);
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(av_image_get_buffer_size(format, f.width, f.height, 1)));
    YuvPlanes planes;
    fillFramePlanes(frameDataOf(f), planes);
    double a = 0, b = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        fillFramePlanes(frameDataOf(f), planes);
        benchmark::DoNotOptimize(planes.planes8[0].data());
        const double t = seconds(start);
        start = Clock::now();
        std::uint8_t* dst[4] = {};
        int lines[4] = {};
        av_image_fill_arrays(dst, lines, packed.data(), format, f.width, f.height, 1);
        av_image_copy(dst, lines, const_cast<const std::uint8_t**>(f.data), f.linesize, format, f.width, f.height);
        benchmark::DoNotOptimize(packed.data());
        b += seconds(start);
        a += t;
        state.SetIterationTime(t);
    }
    state.counters["ratio"] = b / a;
}
BENCHMARK(BM_FramePlanesVsImageCopy)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
