// Speed of a whole H.264 export (evaluation, drawing, readback and the
// encoder thread) of a 1920 x 1080 composition at a fixed bitrate, against
// the ffmpeg program encoding the same frames, raw from a file as a user
// would give them, with libx264 at the same size, rate, bitrate and pixel
// format in the same run. The counter "ratio" is the exporter's frames per
// second divided by FFmpeg's: 1 is even, above 1 the exporter is faster;
// "cpu_ratio" the same of their processor seconds, which is what "ratio"
// comes down to on a machine with no processor to spare. The same for the
// ten-layer composition of the render benchmark (ten_layers.h), and for that
// once more drawn in one lane, for the difference the exporter's helper lanes
// make in the same run. The *Cold runs time an export by an exporter (and
// its renderers) made for it, as the first export of a program runs; the
// others reuse the exporter that drew the frames for ffmpeg a moment before.
//
// "peak_mb" is the export's peak resident memory above what the process held
// before it; "total_peak_mb" its peak above what the process held before it
// made its GPU context and renderers (so the renderers' kept pools and the
// helper lanes count); "ffmpeg_peak_mb" the ffmpeg program's own peak (read
// from /proc while it runs: its rusage would also count the pages of this
// process it was started from); "peak_ratio" total_peak_mb over FFmpeg's. "cpu_s" and
// "ffmpeg_cpu_s" are the processor seconds a frame of each (all threads, user
// and system), steadier than the wall times on a shared machine. ffmpeg runs
// as it runs from a shell: reading a file, with the system's page settings.
//
// OXLE_BENCH_PROJECTS keeps the two compositions as project files, so that
// oxle-render --export can be timed as a whole program against the ffmpeg
// program on the same frames.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "compute_bench.h"
#include "core/file/project_file.h"
#include "core/model/project.h"
#include "ffmpeg_pipe.h"
#include "gpu/context.h"
#include "media/still_image.h"
#include "media/video_writer.h"
#include "render/export/export_settings.h"
#include "render/export/sequence_exporter.h"
#include "ten_layers.h"
#include "title_card.h"

namespace {

using namespace oxle;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 60;
constexpr int kRate = 30;
constexpr int kBitrateKbps = 12000;
constexpr core::ObjectId kComp{1};

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct BenchFolder {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("oxle_exporter_bench_" + std::to_string(getpid()));
    BenchFolder() { std::filesystem::create_directories(dir); }
    ~BenchFolder() { std::filesystem::remove_all(dir); }
};

const std::filesystem::path& benchFolder() {
    static const BenchFolder folder;
    return folder.dir;
}

core::Layer solid(std::uint64_t id, core::Color color, core::Vec2 size, core::Vec2 from, core::Vec2 to) {
    core::Layer l;
    l.id = core::ObjectId{id};
    l.kind = core::LayerKind::Solid;
    l.out = core::frameTime(kFrames, {kRate, 1});
    l.contents.push_back(core::makeProperty("solid.color", "Color", color));
    l.contents.push_back(core::makeProperty("solid.size", "Size", size));
    core::Property position = core::makeProperty("transform.position", "Position", from);
    position.keys.push_back({core::Time{}, from});
    position.keys.push_back({core::frameTime(kFrames - 1, {kRate, 1}), to});
    l.transform.push_back(position);
    return l;
}

// A full-frame backdrop and three moving boxes, one in Multiply.
core::Project benchProject() {
    core::CompData comp;
    comp.width = kWidth;
    comp.height = kHeight;
    comp.frameRate = {kRate, 1};
    comp.duration = core::frameTime(kFrames, comp.frameRate);
    comp.layers.push_back(solid(10, {0.9, 0.4, 0.2, 1}, {500, 300}, {300, 300}, {1500, 700}));
    comp.layers.back().mode = core::BlendMode::Multiply;
    comp.layers.push_back(solid(11, {0.1, 0.6, 0.9, 1}, {400, 400}, {1600, 200}, {400, 800}));
    comp.layers.push_back(solid(12, {0.95, 0.9, 0.2, 1}, {260, 700}, {960, 540}, {1200, 500}));
    comp.layers.push_back(solid(13, {0.15, 0.2, 0.25, 1}, {kWidth, kHeight}, {960, 540}, {960, 540}));
    core::Project project;
    project.items.push_back(core::Item{kComp, "Bench", core::ObjectId{}, comp});
    project.nextId = 20;
    return project;
}

render::ExportSettings settingsFor(std::int32_t format, const std::string& name) {
    render::ExportSettings s;
    s.format = format;
    s.folder = benchFolder().string();
    s.name = name;
    s.bitrate = kBitrateKbps;
    return s;
}

// One export to its end, driven as the application drives it.
void exportAll(render::SequenceExporter& exporter, const core::Project& project, core::ObjectId comp,
               const render::ExportSettings& s) {
    std::string error;
    if (!exporter.begin(project, comp, s, &error)) {
        std::fprintf(stderr, "exporter: %s\n", error.c_str());
        std::exit(1);
    }
    while (exporter.step(0.03)) {}
    if (!exporter.message().empty()) {
        std::fprintf(stderr, "exporter: %s\n", exporter.message().c_str());
        std::exit(1);
    }
}

// The frames of the composition.
int frameTotal(const core::Project& project, core::ObjectId comp) {
    const core::CompData* data = project.comp(comp);
    return data ? int(render::compFrameTotal(data->duration, data->frameRate)) : 0;
}

// The export's frames as one file of raw RGBA, taken from a PNG export of
// the same composition; its path.
std::string rawFrames(render::SequenceExporter& exporter, const core::Project& project, core::ObjectId comp) {
    exportAll(exporter, project, comp, settingsFor(render::kFormatPngSequence, "frame"));
    const std::string path = (benchFolder() / "frames.rgba").string();
    std::ofstream raw(path, std::ios::binary | std::ios::trunc);
    const int total = frameTotal(project, comp);
    for (int i = 0; i < total; ++i) {
        media::Image image;
        std::string error;
        if (!media::decodeImage((benchFolder() / ("frame" + render::pngFrameSuffix(i))).string(), image, &error)) {
            std::fprintf(stderr, "frame %d: %s\n", i, error.c_str());
            std::exit(1);
        }
        raw.write(reinterpret_cast<const char*>(image.pixels.data()), std::streamsize(image.pixels.size()));
    }
    if (!raw.flush()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    // OXLE_BENCH_FRAMES names a folder that keeps the PNG frames (and the
    // last movie, "ours.mp4") for a look.
    if (const char* keep = std::getenv("OXLE_BENCH_FRAMES")) {
        std::filesystem::create_directories(keep);
        for (int i = 0; i < total; ++i) {
            const std::string file = "frame" + render::pngFrameSuffix(i);
            std::filesystem::copy_file(benchFolder() / file, std::filesystem::path(keep) / file,
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
    return path;
}

// A line of a /proc status file in megabytes ("VmHWM" the peak, "VmRSS"
// now); 0 when it is not there.
double statusMegabytes(const std::string& file, const std::string& key) {
    std::ifstream status(file);
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::strtod(line.c_str() + key.size() + 1, nullptr) / 1024;
    return 0;
}

double statusMegabytes(const std::string& key) { return statusMegabytes("/proc/self/status", key); }

// The peak resident memory of the ffmpeg programs the calling thread starts
// during the sampler's life, read from their /proc status every few
// milliseconds (a peak only grows, so the last reading before the program
// ends is its peak but for the last moments).
class FfmpegPeak {
public:
    FfmpegPeak() : children_("/proc/self/task/" + std::to_string(gettid()) + "/children") {
        sampler_ = std::thread([this] {
            while (!stop_.load()) {
                sample();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~FfmpegPeak() {
        stop_ = true;
        sampler_.join();
    }
    FfmpegPeak(const FfmpegPeak&) = delete;
    FfmpegPeak& operator=(const FfmpegPeak&) = delete;
    double megabytes() const { return peak_.load(); }

private:
    void sample() {
        std::ifstream list(children_);
        for (std::string pid; list >> pid;) {
            // Until it starts the program, the child still runs in this
            // process's memory.
            std::ifstream comm("/proc/" + pid + "/comm");
            std::string name;
            if (!std::getline(comm, name) || name != "ffmpeg") continue;
            const double mb = statusMegabytes("/proc/" + pid + "/status", "VmHWM");
            if (mb > peak_.load()) peak_ = mb;
        }
    }

    std::string children_;
    std::atomic<bool> stop_ = false;
    std::atomic<double> peak_ = 0;
    std::thread sampler_;
};

// The ffmpeg program encoding the file of raw frames as the movie writer
// does: libx264 High in NV12 with the writer's rate control; its seconds and
// its peak resident memory.
double ffmpegSeconds(const std::string& frames, const std::string& path, double& peakMb) {
    media::VideoSettings video;
    video.width = kWidth;
    video.height = kHeight;
    video.rateNum = kRate;
    video.bitrateKbps = kBitrateKbps;
    std::vector<std::string> args = bench::ffmpegRawInput(kWidth, kHeight, kRate, frames);
    const std::vector<std::string> codec = bench::ffmpegX264Args(media::rateControl(video));
    args.insert(args.end(), codec.begin(), codec.end());
    args.insert(args.end(), {"-movflags", "+faststart", path});
    const FfmpegPeak peak;
    const double t = bench::pipeToFfmpeg(std::move(args), {});
    peakMb = std::max(peakMb, peak.megabytes());
    if (t < 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        std::exit(1);
    }
    return t;
}

using bench::cpuSeconds;

// Starts the peak resident memory over from what the process holds now.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// How the timed export starts.
enum class Start {
    // With the exporter and renderer that drew the frames for ffmpeg just
    // before: helper lanes made, work textures and caches filled.
    Warm,
    // With an exporter and renderer of its own, as the first export of a
    // program does: every lane, work texture and cache is made during it.
    Cold,
};

// OXLE_BENCH_PROJECTS names a folder that keeps the project as NAME.oxle,
// with its footage beside it, for timing oxle-render --export against the
// ffmpeg program from outside on the same composition.
void keepProject(const core::Project& project, const std::string& name) {
    const char* keep = std::getenv("OXLE_BENCH_PROJECTS");
    if (!keep) return;
    const std::filesystem::path dir(keep);
    std::filesystem::create_directories(dir);
    core::Project copy = project;
    for (core::Item& item : copy.items)
        if (auto* footage = std::get_if<core::FootageData>(&item.data)) {
            const std::filesystem::path kept = dir / std::filesystem::path(footage->path).filename();
            std::filesystem::copy_file(footage->path, kept, std::filesystem::copy_options::overwrite_existing);
            footage->path = kept.string();
        }
    std::string error;
    if (!core::saveProject(copy, dir / (name + ".oxle"), &error))
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
}

// `lanes` pins the exporter's drawing lanes; 0 leaves them to the exporter.
void compareExports(benchmark::State& state, const core::Project& project, core::ObjectId comp, int lanes = 0,
                    Start start = Start::Warm) {
    const double base = statusMegabytes("VmRSS");
    std::string error;
    auto context = gpu::Context::create(nullptr, &error);
    if (!context) {
        state.SkipWithError(error.c_str());
        return;
    }
    render::SequenceExporter exporter(*context);
    exporter.setDrawingLanesForTests(lanes);
    const std::string frames = rawFrames(exporter, project, comp);
    double ours = 0, theirs = 0, peak = 0, totalPeak = 0, ffmpegPeak = 0, oursCpu = 0, theirsCpu = 0;
    for (auto _ : state) {
        const double before = statusMegabytes("VmRSS");
        resetPeak();
        std::optional<render::SequenceExporter> coldExporter;
        if (start == Start::Cold) {
            coldExporter.emplace(*context);
            coldExporter->setDrawingLanesForTests(lanes);
        }
        render::SequenceExporter& timed = coldExporter ? *coldExporter : exporter;
        const double cpu0 = cpuSeconds(RUSAGE_SELF);
        const auto began = Clock::now();
        exportAll(timed, project, comp, settingsFor(render::kFormatH264, "ours"));
        const double t = seconds(began);
        oursCpu += cpuSeconds(RUSAGE_SELF) - cpu0;
        if (coldExporter) state.SetLabel(coldExporter->timingSummary());
        const double hwm = statusMegabytes("VmHWM");
        peak = std::max(peak, hwm - before);
        totalPeak = std::max(totalPeak, hwm - base);
        const double children0 = cpuSeconds(RUSAGE_CHILDREN);
        theirs += ffmpegSeconds(frames, (benchFolder() / "theirs.mp4").string(), ffmpegPeak);
        theirsCpu += cpuSeconds(RUSAGE_CHILDREN) - children0;
        ours += t;
        state.SetIterationTime(t);
    }
    const double n = frames.size() * static_cast<double>(state.iterations());
    state.counters["fps"] = n / ours;
    state.counters["ffmpeg_fps"] = n / theirs;
    state.counters["ratio"] = theirs / ours;
    state.counters["cpu_ratio"] = oursCpu > 0 ? theirsCpu / oursCpu : 0;
    state.counters["cpu_s"] = oursCpu / n;
    state.counters["ffmpeg_cpu_s"] = theirsCpu / n;
    state.counters["peak_mb"] = peak;
    state.counters["total_peak_mb"] = totalPeak;
    state.counters["ffmpeg_peak_mb"] = ffmpegPeak;
    state.counters["peak_ratio"] = ffmpegPeak > 0 ? totalPeak / ffmpegPeak : 0;
    // The export's wall and CPU seconds over the composition's own length.
    const double length = double(frames.size()) / kRate;
    state.counters["wall_over_length"] = ours / static_cast<double>(state.iterations()) / length;
    state.counters["cpu_over_length"] = oursCpu / static_cast<double>(state.iterations()) / length;
    if (start == Start::Warm) state.SetLabel(exporter.timingSummary());
    if (const char* keep = std::getenv("OXLE_BENCH_FRAMES"))
        std::filesystem::copy_file(benchFolder() / "ours.mp4", std::filesystem::path(keep) / "ours.mp4",
                                   std::filesystem::copy_options::overwrite_existing);
}

void BM_ExportH264VsFfmpeg(benchmark::State& state) {
    keepProject(benchProject(), "one_layer");
    compareExports(state, benchProject(), kComp);
}
BENCHMARK(BM_ExportH264VsFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ExportTenLayersH264VsFfmpeg(benchmark::State& state) {
    const std::unique_ptr<bench::Comp> c = bench::tenLayers();
    keepProject(c->doc.project, "ten_layers");
    compareExports(state, c->doc.project, c->comp);
}
BENCHMARK(BM_ExportTenLayersH264VsFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The same, drawn in one lane, for the difference the further lanes make in
// the same run.
void BM_ExportTenLayersOneLaneH264VsFfmpeg(benchmark::State& state) {
    const std::unique_ptr<bench::Comp> c = bench::tenLayers();
    compareExports(state, c->doc.project, c->comp, 1);
}
BENCHMARK(BM_ExportTenLayersOneLaneH264VsFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The two compositions exported cold, as the ffmpeg program's peer from
// outside exports them (a program's first export), for the difference a warm
// exporter makes in the same run.
void BM_ExportH264VsFfmpegCold(benchmark::State& state) {
    compareExports(state, benchProject(), kComp, 0, Start::Cold);
}
BENCHMARK(BM_ExportH264VsFfmpegCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ExportTenLayersH264VsFfmpegCold(benchmark::State& state) {
    const std::unique_ptr<bench::Comp> c = bench::tenLayers();
    compareExports(state, c->doc.project, c->comp, 0, Start::Cold);
}
BENCHMARK(BM_ExportTenLayersH264VsFfmpegCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The title card of title_card.h: 150 frames (5 s), exported warm and cold.
void BM_ExportTitleCardH264VsFfmpeg(benchmark::State& state) {
    static const bench::BenchFolder folder("oxle_title_card_export_");
    bench::CardMedia media;
    if (!bench::cardMedia(folder.dir, media)) {
        state.SkipWithError("the title card's media could not be written");
        return;
    }
    const std::unique_ptr<bench::Comp> c = bench::titleCard(media);
    compareExports(state, c->doc.project, c->comp, 0, state.range(0) == 1 ? Start::Cold : Start::Warm);
}
BENCHMARK(BM_ExportTitleCardH264VsFfmpeg)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("cold")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
