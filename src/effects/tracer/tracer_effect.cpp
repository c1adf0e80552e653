/*
 * Converts the source to display-encoded colour on the GPU, reads back either the full picture or
 * a small sampled grid, has renderCore draw onto a canvas, and composes that canvas into the
 * destination. Tracer::encode runs these steps in order, submitting its own encoders for work that
 * a readback depends on, while the final conversion goes into the caller's encoder. Textures and
 * tile lists are reused between frames under one lock, and an InstanceState is kept per effect id.
 * The free functions supply the canvas box, frame index and timing log, and a process-wide text
 * raster is held behind a mutex.
 */
#include "effects/tracer/tracer_effect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "effects/display_convert.h"
#include "effects/effect_params.h"
#include "effects/texel_view.h"
#include "effects/texture_pool.h"
#include "effects/toolkit.h"
#include "effects/tracer/detection.h"
#include "effects/tracer/draw_kernel.h"
#include "effects/tracer/row_pool.h"

namespace oxle::effects {
namespace {

using Clock = std::chrono::steady_clock;

// The slot numbers have to differ, because work, grid and output are used within the same frame.
constexpr int kSlotWork = 0;
constexpr int kSlotOutput = 1;
constexpr int kSlotGrid = 2;
constexpr std::int32_t kPerfEvery = 30;
constexpr const char* kPerfFile = "oxle_tracer_perf.txt";

using core::ValueType;
constexpr ValueType F = ValueType::Float, E = ValueType::Enum, B = ValueType::Bool, C = ValueType::Color,
                    S = ValueType::String, V = ValueType::Vec2;
// tracerParams returns a span onto this table, which therefore has to live as long as the program.
constexpr ParamSpec kTracerEffectParams[] = {
    {kTracerId, "tracer.footage", E},       {kTracerId, "tracer.viewMask", B},
    {kTracerId, "tracer.blobCount", F},     {kTracerId, "tracer.minBlobSize", F},
    {kTracerId, "tracer.resolution", F},    {kTracerId, "tracer.tracking", E},
    {kTracerId, "tracer.threshMin", F},     {kTracerId, "tracer.threshMax", F},
    {kTracerId, "tracer.blur", F},          {kTracerId, "tracer.aiConfidence", F},
    {kTracerId, "tracer.occlusionBias", F}, {kTracerId, "tracer.text", B},
    {kTracerId, "tracer.font", S},          {kTracerId, "tracer.fontStyle", S},
    {kTracerId, "tracer.textSize", F},      {kTracerId, "tracer.placement", E},
    {kTracerId, "tracer.anchor", E},        {kTracerId, "tracer.justify", E},
    {kTracerId, "tracer.metadata", E},      {kTracerId, "tracer.customLabel", S},
    {kTracerId, "tracer.decimals", F},      {kTracerId, "tracer.lineSpacing", F},
    {kTracerId, "tracer.textColor", C},     {kTracerId, "tracer.box", B},
    {kTracerId, "tracer.boxColor", C},      {kTracerId, "tracer.boxOpacity", F},
    {kTracerId, "tracer.boxSize", F},       {kTracerId, "tracer.lines", B},
    {kTracerId, "tracer.connection", E},    {kTracerId, "tracer.connectThreshold", F},
    {kTracerId, "tracer.kCount", F},        {kTracerId, "tracer.lineShape", E},
    {kTracerId, "tracer.lineStyle", E},     {kTracerId, "tracer.arrow", B},
    {kTracerId, "tracer.splineGuides", B},  {kTracerId, "tracer.lineThickness", F},
    {kTracerId, "tracer.curvature", F},     {kTracerId, "tracer.gapLength", F},
    {kTracerId, "tracer.lineLength", F},    {kTracerId, "tracer.lineColor", C},
    {kTracerId, "tracer.rectangles", B},    {kTracerId, "tracer.rectShape", E},
    {kTracerId, "tracer.cornerWidth", F},   {kTracerId, "tracer.rectThickness", F},
    {kTracerId, "tracer.rectColor", C},     {kTracerId, "tracer.cross", B},
    {kTracerId, "tracer.crossShape", E},    {kTracerId, "tracer.crossThickness", F},
    {kTracerId, "tracer.crossSize", F},     {kTracerId, "tracer.crossColor", C},
    {kTracerId, "tracer.fixPoints", B},     {kTracerId, "tracer.fixCount", F},
    {kTracerId, "tracer.fixConnect", E},    {kTracerId, "tracer.fixBlobLines", B},
    {kTracerId, "tracer.fixShape", E},      {kTracerId, "tracer.fixSize", F},
    {kTracerId, "tracer.fixPoint1", V},     {kTracerId, "tracer.fixPoint2", V},
    {kTracerId, "tracer.fixPoint3", V},     {kTracerId, "tracer.fixPoint4", V},
    {kTracerId, "tracer.fixPoint5", V},     {kTracerId, "tracer.fixPoint6", V},
    {kTracerId, "tracer.fixPoint7", V},     {kTracerId, "tracer.fixPoint8", V},
};

// The binding numbers are those runSample reads and also the order of the resources encode passes
// to dispatch. The Params fields follow the order in which encode fills TracerSampleParams.
constexpr KernelSignature kSampleKernel{
    "tracer-sample",
    {16, 16, 1},
    "struct Params { ox: i32, oy: i32, cw: i32, ch: i32, lowW: i32, lowH: i32, sx: f32, sy: f32 }; "
    "0 work: texture_2d<f32>, 1 grid: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};

// Each grid cell takes the work texel under its corner, unchanged.
void runSample(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), out(wg.texture(1));
    const TracerSampleParams& P = *wg.buffer<const TracerSampleParams>(2);
    storeEachTexel(wg, out, [&](std::int64_t x, std::int64_t y) {
        // Texels outside the grid get an empty value instead of a sample.
        if (x >= P.lowW || y >= P.lowH) return gpu::Float4{};
        // The cell index times the step, cut to a whole column: with a step of 2.5, cells 0 to 3
        // read columns 0, 2, 5 and 7. The minimum keeps the last cell on the canvas if float
        // rounding pushes it too far.
        const std::int64_t col =
            std::min<std::int64_t>(P.cw - 1, static_cast<std::int64_t>(static_cast<float>(x) * P.sx));
        const std::int64_t row =
            std::min<std::int64_t>(P.ch - 1, static_cast<std::int64_t>(static_cast<float>(y) * P.sy));
        // Columns and rows count from the canvas corner, so the box offset is added to reach the
        // right place in the full picture.
        return src.clamped(P.ox + col, P.oy + row);
    });
}

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

bool perfLogging() {
    // The variable is looked up once per process; changing it later has no effect.
    static const bool on = std::getenv("OXLE_TRACER_PERF") != nullptr;
    return on;
}

// A function-local static is built on first use, so it does not depend on initialisation order
// elsewhere. The reference may be used only while rasterLock is held.
TextRaster& rasterStore() {
    static TextRaster raster;
    return raster;
}
std::mutex& rasterLock() {
    static std::mutex lock;
    return lock;
}

// Keeps what outlives a frame: kernels, pooled textures, tile lists and the state per effect id.
// encode holds frameLock_ to its end and takes instanceLock_ and perfLock_ briefly inside it; keep
// that order, as the reverse could deadlock.
class Tracer final : public Effect {
public:
    explicit Tracer(gpu::Context& context)
        : ctx_(context),
          pool_(context),
          convert_(context),
          sample_(kernel(context, kSampleKernel, runSample)),
          draw_(tracer::drawKernel(context)) {}

    // The output is made at the size of the source, so no border is asked for.
    int padding(const core::SceneEffect& /*effect*/, double /*scale*/) const override { return 0; }

    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& /*inputs*/) override {
        // Returns before any lock or state is touched, leaving the destination as it was.
        if (!source || !destination) return;
        const auto W = static_cast<std::int32_t>(source.width()), H = static_cast<std::int32_t>(source.height());
        const TracerCanvasBox box = tracerCanvasBox(W, H, boundsSize(effect).x, boundsSize(effect).y, scale);
        const std::int32_t cw = box.cw, ch = box.ch;
        // One frame at a time per Tracer: the pool and the tile lists are shared.
        const std::lock_guard frameHold(frameLock_);
        const gpu::Texture work = pool_.get(kSlotWork, W, H);
        const Clock::time_point start = Clock::now();
        {
            // Uses an encoder of its own, submitted at once: the readback below needs the
            // converted pixels, and work in the caller's encoder has not been submitted yet.
            gpu::CommandEncoder first = ctx_.device().createCommandEncoder();
            convert_.encode(first, source, work, Display::LinearToDisplayPremultiplied, false, PixelRect{});
            ctx_.queue().submit(first.finish());
        }
        const tracer::TRParams params = tracer::readParams(effect, scale);
        // The reference outlives the short lock inside instance() because slots are never erased
        // while the Tracer exists. frameLock_ keeps two frames from using one state together.
        tracer::InstanceState& state = instance(effect.id.value);

        // Read on every frame, unlike the switch for timing logs.
        const bool cpu = std::getenv("OXLE_TRACER_CPU") != nullptr;
        const bool full = tracerFullReadback(params, cpu);
        // Declared outside the branches because planes merely points into these vectors, which
        // must still exist when renderCore runs.
        std::vector<float> r, g, b, a, grid;
        std::optional<tracer::FootagePlanes> planes;
        Clock::time_point readEnd;
        if (full) {
            const std::vector<float> all = readTexture(ctx_, work);
            readEnd = Clock::now();
            const std::size_t n = static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch);
            r.resize(n);
            g.resize(n);
            b.resize(n);
            a.resize(n);
            // Splits interleaved RGBA into planes. Rows write to separate ranges, so they can run
            // in parallel without a lock.
            tracer::parallelRows(ch, [&](std::int32_t row) {
                // With W = 100 and a box offset of (10, 20), the first row starts at texel 2010,
                // which is float 8040.
                const float* src = all.data() + (static_cast<std::size_t>(box.oy + row) * W + box.ox) * 4;
                const std::size_t at = static_cast<std::size_t>(row) * cw;
                for (std::int32_t x = 0; x < cw; ++x) {
                    r[at + x] = src[x * 4];
                    g[at + x] = src[x * 4 + 1];
                    b[at + x] = src[x * 4 + 2];
                    a[at + x] = src[x * 4 + 3];
                }
            });
            planes = tracer::FootagePlanes{r, g, b, a};
        } else {
            // Without a full readback, just gw x gh texels come back to the CPU.
            const tracer::GridSize gs = tracer::gridSize(cw, ch, params.resolution);
            TracerSampleParams sp{box.ox, box.oy, cw, ch, gs.gw, gs.gh, gs.fx, gs.fy};
            const gpu::Texture gridTexture = pool_.get(kSlotGrid, gs.gw, gs.gh);
            gpu::CommandEncoder sampling = ctx_.device().createCommandEncoder();
            dispatch(ctx_, sampling, sample_, {work, gridTexture, uniform(ctx_, sp)}, groups16(gs.gw), groups16(gs.gh));
            // Submitted before readTexture, which would otherwise read a grid that has not been
            // filled.
            ctx_.queue().submit(sampling.finish());
            grid = readTexture(ctx_, gridTexture);
            readEnd = Clock::now();
        }

        // The canvas has the size of the box, not of the source; the box offset is applied when
        // the canvas is placed in the output.
        tracer::Canvas canvas = cpu ? tracer::cpuCanvas(cw, ch) : tracer::recordingCanvas(cw, ch);
        if (canvas.recording()) canvas.recorder->occlusionBias = tracer::kDefaultOcclusionBias;
        const std::int32_t frame = tracerFrameIndex(effect.layerTime, effect.frameRate);
        const Clock::time_point coreStart = Clock::now();
        tracer::CoreTimes times;
        // Exactly one of the two inputs is non-null: the planes after a full readback, otherwise
        // the grid.
        tracer::renderCore(planes ? &*planes : nullptr, cw, ch, canvas, params, frame, state, planes ? nullptr : &grid,
                           &times);
        const Clock::time_point coreEnd = Clock::now();

        const gpu::Texture output = pool_.get(kSlotOutput, W, H);
        if (cpu) {
            // Starts as zeros, so that pixels outside the centred box stay transparent black when
            // the canvas rows are copied in.
            std::vector<float> image(static_cast<std::size_t>(W) * H * 4, 0.0f);
            for (std::int32_t row = 0; row < ch; ++row) {
                std::copy_n(canvas.pixels.data() + static_cast<std::size_t>(row) * cw * 4,
                            static_cast<std::size_t>(cw) * 4,
                            image.data() + (static_cast<std::size_t>(box.oy + row) * W + box.ox) * 4);
            }
            writeTexture(ctx_, output, image);
        } else {
            // Goes into the caller's encoder, so this drawing happens when the caller submits it.
            tracer::encodeDraw(ctx_, encoder, draw_, work, output, box.ox, box.oy, canvas, tiles_);
        }
        convert_.encode(encoder, output, destination, Display::DisplayPremultipliedToLinear, false, PixelRect{});
        if (perfLogging()) {
            const Clock::time_point end = Clock::now();
            // The last interval ends once the output is written or encoded; GPU work still waiting
            // in the caller's encoder is not part of it.
            addPerf(W, H, ms(start, readEnd), ms(readEnd, coreStart), times, ms(coreStart, coreEnd), ms(coreEnd, end));
        }
    }

private:
    tracer::InstanceState& instance(std::uint64_t id) {
        const std::lock_guard hold(instanceLock_);
        // Indexing the map creates a null slot for a new id, which the next line fills. The state
        // sits behind a pointer, so its address does not change as entries are added.
        std::unique_ptr<tracer::InstanceState>& slot = instances_[id];
        if (!slot) slot = std::make_unique<tracer::InstanceState>();
        return *slot;
    }

    void addPerf(std::int32_t W, std::int32_t H, double readback, double split, const tracer::CoreTimes& times,
                 double core, double upload) {
        const std::lock_guard hold(perfLock_);
        perf_.readback += readback;
        perf_.split += split;
        perf_.detect += times.detect;
        perf_.draw += times.draw;
        // The part of the core time that is neither detection nor drawing. It is held at zero
        // because the three values are measured separately and the difference could come out
        // slightly negative.
        perf_.other += std::max(0.0, core - times.detect - times.draw);
        perf_.upload += upload;
        // The counter rises before the test, so a line is written after 30 full frames.
        if (++perf_.frames % kPerfEvery != 0) return;
        std::error_code ec;
        const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
        // Without a temporary folder, or when the append fails, the line is lost and rendering
        // carries on.
        if (!ec) appendPerfLine((dir / kPerfFile).c_str(), tracerPerfLine(W, H, perf_));
        // Cleared even if nothing was written, so the next line averages its own frames alone.
        perf_ = {};
    }

    std::mutex perfLock_;  // guards perf_
    TracerPerfSums perf_;
    gpu::Context& ctx_;
    std::mutex frameLock_;  // guards pool_ and tiles_
    TexturePool pool_;
    DisplayConvert convert_;
    gpu::ComputeKernel sample_;
    gpu::ComputeKernel draw_;
    tracer::TileLists tiles_;
    std::mutex instanceLock_;
    std::map<std::uint64_t, std::unique_ptr<tracer::InstanceState>> instances_;
};

}  // namespace

void setTextRaster(TextRaster raster) {
    const std::lock_guard hold(rasterLock());
    rasterStore() = std::move(raster);
}

TextRaster textRaster() {
    const std::lock_guard hold(rasterLock());
    // Returned by value: the caller works on its own copy after the lock is released, while
    // setTextRaster may replace the stored one.
    return rasterStore();
}

TracerCanvasBox tracerCanvasBox(std::int32_t W, std::int32_t H, double bw, double bh, double scale) {
    const auto side = [](double length, std::int32_t limit) {
        const double c = std::ceil(length);
        if (!(c >= 1)) return 1;  // zero, negative or NaN
        // The limit is applied while still a double, so a huge or infinite length cannot overflow
        // the conversion. The lower bound of 1 keeps the side at 1 even for an empty picture.
        return static_cast<std::int32_t>(std::min(c, static_cast<double>(std::max(limit, 1))));
    };
    TracerCanvasBox box;
    // Fractions round up: a length of 100.2 at scale 2 is 200.4 and gives 201 pixels.
    box.cw = side(bw * scale, W);
    box.ch = side(bh * scale, H);
    // Centres the box. With W = 250 and a width of 201 the offset is 24, and the odd spare pixel
    // falls on the right.
    box.ox = std::max(0, (W - box.cw) / 2);
    box.oy = std::max(0, (H - box.ch) / 2);
    return box;
}

bool tracerFullReadback(const tracer::TRParams& params, bool cpuPath) {
    // The CPU canvas needs the planes to show footage in window regions, and the depth-map
    // rectangle shape needs them as well; the rest work from the sampled grid.
    return cpuPath || (params.rectangles && params.rectShape == tracer::kRectShapeDepthMap);
}

std::int32_t tracerFrameIndex(double layerTime, double frameRate) {
    // Rounds to the nearest frame: 1.99 s at 30 per second is 59.7 and gives 60. Rates below 1,
    // zero included, count as 1.
    const double f = std::floor(layerTime * std::max(frameRate, 1.0) + 0.5);
    // NaN is the one value that differs from itself; it has to go before the clamp, which would
    // let it through to the conversion.
    if (!(f == f)) return 0;
    return static_cast<std::int32_t>(std::clamp(f, -2147483648.0, 2147483647.0));
}

std::string tracerPerfLine(std::int32_t W, std::int32_t H, const TracerPerfSums& s) {
    // Keeps the division defined when no frame has been counted.
    const double n = std::max(s.frames, 1);
    const double rb = s.readback / n, sp = s.split / n, de = s.detect / n, dr = s.draw / n, ot = s.other / n,
                 up = s.upload / n;
    char line[256];
    // snprintf stops at the buffer size and still ends the string. The last figure is the sum of
    // the six averages.
    std::snprintf(
        line, sizeof line,
        "%dx%d ms/frame: readback %.2f  split %.2f  detect %.2f  draw %.2f  other %.2f  upload %.2f  = %.2f\n", W, H,
        rb, sp, de, dr, ot, up, rb + sp + de + dr + ot + up);
    return line;
}

bool appendPerfLine(const char* path, std::string_view line) {
    // The file lives in the shared temporary folder under a fixed name: never
    // follow a planted link, and write only to a regular file of this user.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Append mode puts each write at the current end of the file, and the mode 0600 applies only
    // when this call creates it.
    if (fd < 0) return false;
    struct stat st {};
    // Asks about the open descriptor rather than the path, so the answer concerns the very file
    // that is written next.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    // A partial write is not retried and counts as a failure.
    if (ok) ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok;
}

std::unique_ptr<Effect> makeTracer(gpu::Context& context) { return std::make_unique<Tracer>(context); }

std::span<const ParamSpec> tracerParams() { return kTracerEffectParams; }

}  // namespace oxle::effects
