#include "render/export/sequence_exporter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/check.h"
#include "base/parallel.h"
#include "core/eval/scene_eval.h"
#include "effects/texture_pool.h"
#include "gpu/textures.h"
#include "media/still_image.h"
#include "platform/call_watch.h"

namespace oxle::render {
namespace {

__extension__ using Int128 = __int128;

constexpr double kSampleRate = 48000;
constexpr const char* kCancelled = "cancelled";
constexpr const char* kWavLabel = "WAV 24-bit PCM";
constexpr const char* kMp3Label = "MP3 320 kbit/s";
constexpr std::size_t kSummaryBytes = 400;

double now() { return effects::nowSeconds(); }

bool isMovie(std::int32_t format) {
    return format == kFormatH264 || format == kFormatHevc || format == kFormatProRes || format == kFormatDnxHr;
}
bool isSound(std::int32_t format) { return format == kFormatWav || format == kFormatMp3; }

media::VideoCodec codecOf(std::int32_t format) {
    switch (format) {
        case kFormatHevc: return media::VideoCodec::Hevc;
        case kFormatProRes: return media::VideoCodec::ProRes;
        case kFormatDnxHr: return media::VideoCodec::DnxHr;
        default: return media::VideoCodec::H264;
    }
}

// DNxHR profiles from this index on are the 10-bit ones.
constexpr std::int32_t kDnxHrFirstDeepProfile = 3;

bool deepFormat(const ExportSettings& s) {
    return s.format == kFormatProRes || (s.format == kFormatDnxHr && s.profile >= kDnxHrFirstDeepProfile);
}

// Decoded frames a lane's Renderer keeps of each video: the two a blended
// frame draws, which slowed footage draws again in the next frame, where a
// Renderer of its own would keep a second's worth for scrubbing back and
// forth. Lanes sharing a prefetch keep one: the prefetch holds the frames a
// lane may ask for again, so another use costs an upload, not a decode.
constexpr std::size_t kVideoFramesKept = 2;
constexpr std::size_t kSharedVideoFramesKept = 1;
// An export drawn in one lane has its Renderer's video prefetch decode this
// many frames ahead: enough to keep its decoder busy while the lane draws,
// where playback keeps up to a second's worth against stalls.
constexpr std::uint64_t kLaneReadAhead = 8;
// The lanes' shared prefetch: one decoder on a thread of its own feeds them
// all, on one decoding thread (two for large frames), which decodes full-HD
// footage several times faster than the lanes draw and, with no frame
// threads to fill, gives each frame at once, so a few frames ahead keep the
// lanes fed.
constexpr int kSharedDecodeThreads = 1;
constexpr std::uint64_t kSharedReadAhead = 4;

// How many PNG writes may run at once.
std::size_t pngWriteCap() {
    const unsigned threads = base::usableProcessors();
    return threads < 3 ? 2 : std::max<std::size_t>(2, threads - 2);
}

std::int32_t roundUpToEven(std::int32_t v) { return v % 2 == 0 ? v : v + 1; }

// Reads the picture back into the job's pixels, through the lane's readback
// (made on first use) or else the context's own; false when every way failed.
bool readInto(gpu::Context& context, std::unique_ptr<FrameReadback>& readback, const canvas::Image& picture, bool deep,
              SequenceExporter::VideoJob& job) {
    if (!picture || !picture.texture) return false;
    if (!readback) readback = std::make_unique<FrameReadback>(context);
    const gpu::Image image = gpu::wrapAsImage(context, picture.texture);
    if (deep) return readback->read16(image, job.rgba16) || context.readPixels16(image, job.rgba16);
    return readback->read(image, job.rgba8) || context.readPixels(image, job.rgba8, false);
}

// A movie frame read back and converted into the job's picture for the
// encoder. The conversion reads the rows where the lane's readback holds
// them, so a frame's bytes are not copied out first; only when that readback
// fails do they come into the job's pixels through the context's own. False
// when the frame could not be read back; a failed conversion leaves its
// reason in `error`. `convertSeconds` gets the conversion's time.
bool readAndConvert(gpu::Context& context, std::unique_ptr<FrameReadback>& readback, const canvas::Image& picture,
                    bool deep, media::FrameConverter& converter, SequenceExporter::VideoJob& job, std::string& error,
                    double& convertSeconds) {
    if (!picture || !picture.texture) return false;
    if (!readback) readback = std::make_unique<FrameReadback>(context);
    const gpu::Image image = gpu::wrapAsImage(context, picture.texture);
    bool converted = false;
    const auto convert = [&](const void* rows) {
        const double c0 = now();
        converted = deep ? converter.convert16(static_cast<const std::uint16_t*>(rows), job.picture, &error)
                         : converter.convert(static_cast<const std::uint8_t*>(rows), job.picture, &error);
        convertSeconds = now() - c0;
    };
    if (!readback->readInPlace(image, deep, convert)) {
        const bool read = deep ? context.readPixels16(image, job.rgba16) : context.readPixels(image, job.rgba8, false);
        if (!read) return false;
        convert(deep ? static_cast<const void*>(job.rgba16.data()) : job.rgba8.data());
    }
    if (!converted && error.empty()) error = "video encoding failed";
    return true;
}

}  // namespace

// A lane: a thread with a Renderer of its own, made and ended on that
// thread, which draws the frames it is handed, in order, while the owner's
// thread goes on; it holds up to kFramesPerLane of them, so it starts its
// next frame as soon as one is done. The lane outlives an export, so the
// next one finds its Renderer warm; idle for `idleSeconds`, it gives the
// Renderer (and its memory) up until it is handed a frame again. Its state
// is shared with its thread, so a thread stuck in plug-in code can be left
// behind.
class SequenceExporter::Lane {
public:
    static constexpr int kFramesPerLane = 2;

    Lane(gpu::Context& context, double idleSeconds, std::function<void(Renderer&)> setup)
        : state_(std::make_shared<State>(idleSeconds, std::move(setup))) {
        thread_ = std::thread(run, state_, std::ref(context));
    }
    // Waits for the frame being drawn and ends the thread; a thread stuck in
    // plug-in code is left behind.
    ~Lane() {
        constexpr auto kLook = std::chrono::milliseconds(100);
        State& s = *state_;
        std::unique_lock lock(s.mutex);
        s.stop = true;
        s.orders.clear();
        s.cond.notify_all();
        while (!s.ended) {
            lock.unlock();
            const bool lost = stuck();
            lock.lock();
            if (lost) {
                thread_.detach();
                return;
            }
            s.cond.wait_for(lock, kLook, [&] { return s.ended; });
        }
        lock.unlock();
        thread_.join();
    }
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    // Whether the lane holds as many frames as it may.
    bool full() const { return held_ >= kFramesPerLane; }
    // The frame handed last, or -1 when it holds none.
    std::int64_t lastHanded() const { return held_ > 0 ? lastHanded_ : -1; }
    // Hands the lane one more frame; it is not full.
    void start(FrameOrder order) {
        OXLE_CHECK(!full(), "a lane was handed a frame while it was full");
        ++held_;
        lastHanded_ = order.frame;
        {
            std::lock_guard lock(state_->mutex);
            state_->orders.push_back({state_->round, std::move(order)});
        }
        state_->cond.notify_all();
    }
    // The first of its frames once it is drawn, waiting for it until the
    // deadline (seconds of `now`); empty when it is not drawn by then.
    std::optional<DrawnFrame> take(double deadline) {
        OXLE_CHECK(held_ > 0, "a lane was asked for a frame it was not handed");
        State& s = *state_;
        std::unique_lock lock(s.mutex);
        const auto drawn = [&] { return !s.done.empty(); };
        if (!drawn()) s.cond.wait_for(lock, std::chrono::duration<double>(std::max(deadline - now(), 0.0)), drawn);
        if (!drawn()) return std::nullopt;
        std::optional<DrawnFrame> frame = std::move(s.done.front());
        s.done.pop_front();
        --held_;
        return frame;
    }
    // Throws away the frames it holds without waiting: those not begun are
    // never drawn, the one being drawn is dropped when done.
    void drop() {
        held_ = 0;
        std::lock_guard lock(state_->mutex);
        ++state_->round;
        state_->orders.clear();
        state_->done.clear();
    }
    // Whether the lane's thread is stuck inside plug-in code.
    bool stuck() const { return platform::stuckInForeignCode(thread_.get_id()); }

private:
    struct State {
        State(double idle, std::function<void(Renderer&)> s) : idleSeconds(idle), setup(std::move(s)) {}
        const double idleSeconds;
        const std::function<void(Renderer&)> setup;
        std::mutex mutex;
        std::condition_variable cond;
        // Frames of an earlier round were thrown away; done ones are dropped.
        std::uint64_t round = 0;
        std::deque<std::pair<std::uint64_t, FrameOrder>> orders;  // handed, not begun, with their round
        std::deque<DrawnFrame> done;                              // drawn, not taken
        bool stop = false;
        bool ended = false;
    };

    static void run(std::shared_ptr<State> state, gpu::Context& context) {
        State& s = *state;
        std::unique_ptr<Renderer> renderer;
        LaneTools tools;
        tools.context = &context;
        const auto idle = std::chrono::duration<double>(s.idleSeconds);
        for (;;) {
            FrameOrder order;
            std::uint64_t round = 0;
            {
                std::unique_lock lock(s.mutex);
                const auto handed = [&] { return !s.orders.empty() || s.stop; };
                if (renderer && !s.cond.wait_for(lock, idle, handed)) {
                    lock.unlock();
                    tools.target = {};
                    tools.readback.reset();
                    tools.previousMark.reset();
                    tools.renderer = nullptr;
                    renderer.reset();
                    continue;
                }
                s.cond.wait(lock, handed);
                if (s.stop) break;
                round = s.orders.front().first;
                order = std::move(s.orders.front().second);
                s.orders.pop_front();
            }
            if (!renderer) {
                renderer = std::make_unique<Renderer>(context);
                if (s.setup) s.setup(*renderer);
                tools.renderer = renderer.get();
            }
            DrawnFrame drawn = drawFrame(tools, std::move(order));
            {
                std::lock_guard lock(s.mutex);
                if (round == s.round) s.done.push_back(std::move(drawn));
            }
            s.cond.notify_all();
        }
        tools = {};
        renderer.reset();
        {
            std::lock_guard lock(s.mutex);
            s.ended = true;
        }
        s.cond.notify_all();
    }

    std::shared_ptr<State> state_;
    // The owner's alone.
    int held_ = 0;
    std::int64_t lastHanded_ = -1;
    std::thread thread_;
};

std::int64_t compFrameTotal(core::Time duration, core::FrameRate rate) {
    if (rate.num <= 0 || rate.den <= 0) return 0;
    const Int128 top = static_cast<Int128>(duration.ticks) * rate.num;
    const Int128 bottom = static_cast<Int128>(rate.den) * core::kTicksPerSecond;
    Int128 q = top / bottom;
    if (top % bottom != 0 && top < 0) --q;  // floor, not truncation
    return static_cast<std::int64_t>(q);
}

std::pair<std::int64_t, std::int64_t> frameSampleRange(std::int64_t frame, core::FrameRate rate) {
    if (rate.num <= 0 || rate.den <= 0) return {0, 0};
    const double perFrame = kSampleRate * rate.den / rate.num;
    return {std::llround(double(frame) * perFrame), std::llround(double(frame + 1) * perFrame)};
}

SequenceExporter::SequenceExporter(gpu::Context& context)
    : context_(context), project_(std::make_shared<core::Project>()), mixState_(std::make_unique<audio::MixState>()) {}

SequenceExporter::~SequenceExporter() {
    lanes_.clear();
    collect(true);
    stopVideoThread();
}

bool SequenceExporter::begin(const core::Project& project, core::ObjectId comp, const ExportSettings& settings,
                             std::string* error) {
    collect(true);
    auto copy = std::make_shared<core::Project>();
    copy->items = project.items;
    copy->nextId = project.nextId;
    copy->revision = project.revision;
    project_ = std::move(copy);
    comp_ = comp;
    settings_ = settings;
    if (!settings_.audio && !isSound(settings_.format)) settings_.sound.reset();
    current_ = 0;
    finished_ = false;
    ending_ = false;
    message_.clear();

    const core::CompData* data = project_->comp(comp_);
    if (!data) message_ = "composition not found";
    if (message_.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(settings_.folder, ec);
        if (ec) message_ = "cannot create " + settings_.folder + ": " + ec.message();
    }
    if (data) {
        const std::int64_t total = compFrameTotal(data->duration, data->frameRate);
        std::int64_t first = 0, end = 0;
        if (settings_.format == kFormatPngStill) {
            first = std::clamp<std::int64_t>(settings_.stillFrame, 0, std::max<std::int64_t>(total - 1, 0));
            end = first + 1;
        } else {
            end = total;
            if (settings_.endFrame >= 0)
                end = settings_.endFrame == 0 ? 1 : std::min<std::int64_t>(total, settings_.endFrame);
            if (settings_.firstFrame < 0) {
                first = 0;
            } else {
                first = settings_.firstFrame < end ? settings_.firstFrame : end - 1;
            }
        }
        first_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(first, INT32_MIN, INT32_MAX));
        end_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(end, INT32_MIN, INT32_MAX));
        current_ = first_;
    }
    timing_ = {};
    {
        std::lock_guard lock(queueMutex_);
        encoderSeconds_ = 0;
    }
    startSeconds_ = now();
    if (data) {
        outWidth_ = settings_.width >= 1 ? settings_.width : data->width;
        outHeight_ = settings_.height >= 1 ? settings_.height : data->height;
        if (isMovie(settings_.format)) {
            outWidth_ = roundUpToEven(outWidth_);
            outHeight_ = roundUpToEven(outHeight_);
        }
    }
    encoderName_.clear();
    deep_ = deepFormat(settings_);
    laneCount_ = std::max(drawingLanes(), 1);

    if (message_.empty() && isSound(settings_.format)) {
        if (soundPlanned()) {
            const bool mp3 = settings_.format == kFormatMp3;
            std::string writerError;
            soundWriter_ = media::AudioWriter::create(
                settings_.outputPath(), mp3 ? media::AudioCodec::Mp3 : media::AudioCodec::Wav, &writerError);
            if (!soundWriter_) {
                message_ = writerError.empty() ? "cannot create the sound file" : writerError;
            } else {
                encoderName_ = mp3 ? kMp3Label : kWavLabel;
            }
        } else {
            message_ = "The comp has no sound to render";
        }
    }
    // The lanes make their Renderers while the encoder opens.
    if (message_.empty() && !isSound(settings_.format)) makeLanes();
    if (message_.empty() && isMovie(settings_.format)) startVideoThread();
    if (!message_.empty()) {
        finished_ = true;
        if (error) *error = message_;
        return false;
    }
    if (!isSound(settings_.format) && laneCount_ > 1) {
        if (!lanePrefetch_)
            lanePrefetch_ = std::make_shared<VideoPrefetch>([](const std::string& path) {
                return media::VideoReader::openWithThreads(path, kSharedDecodeThreads);
            });
        lanePrefetch_->setMostAhead(kSharedReadAhead);
        lanePrefetch_->setLanes(laneCount_);
        if (!lanePictures_) lanePictures_ = std::make_shared<SharedPictures>();
    }
    running_ = true;
    return true;
}

bool SequenceExporter::soundPlanned() const { return settings_.sound && !settings_.sound->entries.empty(); }

bool SequenceExporter::soundReady() const {
    if (!settings_.sound) return true;
    return std::all_of(settings_.sound->entries.begin(), settings_.sound->entries.end(),
                       [](const audio::MixPlan::Entry& e) { return !e.clip || e.clip->ready.load(); });
}

std::vector<float> SequenceExporter::mixFrame(std::int32_t frame) {
    const core::FrameRate rate = project_->comp(comp_)->frameRate;
    const auto [a, b] = frameSampleRange(frame, rate);
    const std::int64_t n = std::max<std::int64_t>(b - a, 0);
    std::vector<float> samples(static_cast<std::size_t>(n) * 2, 0.0f);
    if (n > 0)
        audio::mix(*settings_.sound, double(a) / kSampleRate, static_cast<int>(n), samples.data(), mixState_.get());
    return samples;
}

bool SequenceExporter::step(double seconds) {
    if (!running_) return false;
    if (!soundReady()) return true;
    const double t0 = now();
    if (isSound(settings_.format)) return stepSound(seconds, t0);
    const double deadline = t0 + seconds;
    if (ending_) return stepEnd(deadline);

    const core::CompData& comp = *project_->comp(comp_);
    const View view = exportView(comp);
    const std::size_t cap = pngWriteCap();
    while (current_ < end_ && message_.empty() && now() < deadline) {
        collect(false);
        if (pendingWrites_.size() >= cap) {
            const auto left = std::chrono::duration<double>(std::max(deadline - now(), 0.0));
            if (pendingWrites_.front().wait_for(left) != std::future_status::ready) break;
            collect(false);
        }
        keepLanesBusy(view, current_);
        if (isMovie(settings_.format) && !roomAtEncoder(deadline)) break;
        const std::int32_t frame = current_;
        std::unique_ptr<Lane>& lane = lanes_[std::size_t(laneOf(frame))];
        std::optional<DrawnFrame> drawn = lane->take(deadline);
        if (!drawn) {
            if (lane->stuck()) {
                message_ = "a plug-in did not return while frame " + std::to_string(frame) + " was drawn";
                lane.reset();  // left behind; a new lane takes its place in the next export
            }
            break;
        }
        // The lane just emptied starts its next frame before this one waits
        // for room at the encoder.
        keepLanesBusy(view, frame + 1);
        if (!drawn->readBack) {
            message_ = "GPU readback failed at frame " + std::to_string(frame);
            break;
        }
        if (!drawn->convertError.empty()) {
            message_ = drawn->convertError;
            break;
        }
        timing_.evaluate += drawn->evaluate;
        timing_.render += drawn->render;
        timing_.readback += drawn->readback;
        timing_.convert += drawn->convert;
        ++timing_.frames;
        if (isMovie(settings_.format)) {
            if (!queueFrame(std::move(drawn->job), frame)) break;
        } else {
            startPngWrite(std::move(drawn->job), frame);
        }
        ++current_;
    }
    if (current_ >= end_ || !message_.empty()) {
        beginEnd();
        return stepEnd(deadline);
    }
    return true;
}

int SequenceExporter::drawingLanes() const {
    if (lanesForTests_ > 0) return lanesForTests_;
    constexpr unsigned kFewestProcessors = 4;
    if (base::parallelMode() == base::ParallelMode::Serial || base::usableProcessors() < kFewestProcessors) return 1;
    return kDrawingLanes;
}

int SequenceExporter::laneOf(std::int32_t frame) const { return int((std::int64_t(frame) - first_) % laneCount_); }

SequenceExporter::FrameOrder SequenceExporter::orderFor(std::int32_t frame, const View& view) {
    FrameOrder order;
    order.project = project_;
    order.comp = comp_;
    order.frame = frame;
    order.view = view;
    order.motionBlur = settings_.motionBlur;
    order.motionBlurSamples = settings_.motionBlurSamples;
    order.deep = deep_;
    if (!converters_.empty()) order.converter = converters_[std::size_t(laneOf(frame))];
    if (laneCount_ > 1) {
        order.videoPrefetch = lanePrefetch_;
        order.pictures = lanePictures_;
    } else {
        order.readAhead = kLaneReadAhead;
    }
    std::lock_guard lock(queueMutex_);
    if (order.converter && !sparePictures_.empty()) {
        order.job.picture = std::move(sparePictures_.back());
        sparePictures_.pop_back();
    }
    return order;
}

void SequenceExporter::keepLanesBusy(const View& view, std::int32_t from) {
    if (!message_.empty()) return;
    lanes_.resize(std::size_t(laneCount_));
    for (int index = 0; index < laneCount_; ++index) {
        std::unique_ptr<Lane>& lane = lanes_[std::size_t(index)];
        if (!lane) lane = std::make_unique<Lane>(context_, laneIdleSeconds_, laneSetup_);
        // The lane's next frame: after the one it was handed last, or its
        // first from `from` on (the ones before it are delivered already).
        std::int64_t frame = lane->lastHanded() >= from
                                 ? lane->lastHanded() + laneCount_
                                 : std::int64_t(from) + (index - laneOf(from) + laneCount_) % laneCount_;
        for (; !lane->full() && frame < end_; frame += laneCount_) lane->start(orderFor(std::int32_t(frame), view));
    }
}

void SequenceExporter::makeLanes() {
    lanes_.resize(std::size_t(laneCount_));
    for (std::unique_ptr<Lane>& lane : lanes_)
        if (!lane) lane = std::make_unique<Lane>(context_, laneIdleSeconds_, laneSetup_);
}

void SequenceExporter::dropLaneFrames() {
    for (const std::unique_ptr<Lane>& lane : lanes_)
        if (lane) lane->drop();
}

bool SequenceExporter::roomAtEncoder(double deadline) {
    std::unique_lock lock(queueMutex_);
    const auto room = [&] { return queue_.empty() || queuedBytes_ + lastPictureBytes_ <= queueBudget_; };
    const double w0 = now();
    const bool ready =
        room() || queueCond_.wait_for(lock, std::chrono::duration<double>(std::max(deadline - w0, 0.0)), room);
    timing_.waitEncoder += now() - w0;
    return ready;
}

bool SequenceExporter::stepSound(double seconds, double t0) {
    while (current_ < end_ && message_.empty() && now() - t0 < seconds) {
        const double s0 = now();
        const std::vector<float> samples = mixFrame(current_);
        std::string error;
        if (!soundWriter_->addAudio(samples.data(), static_cast<std::int64_t>(samples.size() / 2), &error))
            message_ = error.empty() ? "sound encoding failed" : error;
        timing_.sound += now() - s0;
        ++timing_.frames;
        ++current_;
    }
    if (current_ < end_ && message_.empty()) return true;
    std::string error;
    if (!soundWriter_->finish(&error) && message_.empty())
        message_ = error.empty() ? "cannot finalize the sound file" : error;
    soundWriter_.reset();
    running_ = false;
    finished_ = true;
    timing_.seconds = now() - startSeconds_;
    return false;
}

View SequenceExporter::exportView(const core::CompData& comp) const {
    View view;
    view.width = outWidth_;
    view.height = outHeight_;
    if (outWidth_ != comp.width || outHeight_ != comp.height) {
        const double s = std::min(double(outWidth_) / comp.width, double(outHeight_) / comp.height);
        view.transform = {s, 0, 0, s, (outWidth_ - s * comp.width) / 2, (outHeight_ - s * comp.height) / 2};
        view.resolution = s;
    }
    view.drawBackground = !settings_.keepsAlpha();
    view.interactive = false;
    view.useProxies = false;
    return view;
}

SequenceExporter::DrawnFrame SequenceExporter::drawFrame(LaneTools& lane, FrameOrder order) {
    DrawnFrame drawn;
    drawn.job = std::move(order.job);
    const core::Project& project = *order.project;
    const core::FrameRate rate = project.comp(order.comp)->frameRate;
    const core::Time t = core::frameTime(order.frame, rate);
    const View& view = order.view;
    Renderer& renderer = *lane.renderer;
    const bool sharing = order.videoPrefetch != nullptr;
    renderer.shareVideoPrefetch(std::move(order.videoPrefetch));
    renderer.sharePictures(std::move(order.pictures));
    if (!sharing) renderer.setVideoReadAhead(order.readAhead);
    const Renderer::FrameMark mark = renderer.frameMark();
    canvas::Image picture;
    for (int attempt = 1;; ++attempt) {
        if (!order.motionBlur) {
            const double e0 = now();
            const core::SceneFrame scene = core::evaluate(project, order.comp, t);
            const double r0 = now();
            drawn.evaluate += r0 - e0;
            gpu::PaintSurface& target = lane.target;
            if (!target || int(target.texture.width()) != view.width || int(target.texture.height()) != view.height)
                target = gpu::wrapAsSurface(
                    *lane.context, gpu::createWorkTexture(*lane.context, view.width, view.height, "export target"));
            if (target) {
                renderer.renderInto(target, scene, view);
                picture = canvas::imageOf(gpu::wrapAsImage(*lane.context, target.texture));
            }
            drawn.render += now() - r0;
        } else {
            const double r0 = now();
            const int n = std::max(order.motionBlurSamples, 2);
            const double d = double(core::frameDuration(rate).ticks);
            std::vector<core::SceneFrame> scenes;
            scenes.reserve(std::size_t(n));
            for (int i = 0; i < n; ++i) {
                // A 180 degree shutter: n samples over half a frame centred on t.
                const std::int64_t o = std::llround(((i + 0.5) * 0.5 / n - 0.25) * d);
                scenes.push_back(core::evaluateSample(project, order.comp, t, core::saturatingAdd(t, core::Time{o})));
            }
            picture = renderer.renderAveraged(scenes, view);
            drawn.render += now() - r0;
        }
        // A renderer that made no picture has nothing better to give on a retry.
        if (!picture || attempt >= kMaxRenderAttempts) break;
        if (attempt <= 2 && renderer.frameIncomplete()) continue;
        if (renderer.frameComplete()) break;
    }
    const double b0 = now();
    if (order.converter) {
        drawn.readBack = readAndConvert(*lane.context, lane.readback, picture, order.deep, *order.converter, drawn.job,
                                        drawn.convertError, drawn.convert);
        drawn.readback = now() - b0 - drawn.convert;
    } else {
        drawn.readBack = readInto(*lane.context, lane.readback, picture, order.deep, drawn.job);
        drawn.readback = now() - b0;
    }
    // The export goes forward: older video frames will hardly be drawn again,
    // and what neither this frame nor the lane's one before it used will
    // hardly be used again.
    renderer.trimVideoFrames(sharing ? kSharedVideoFramesKept : kVideoFramesKept);
    if (lane.previousMark) renderer.releaseUnusedSince(*lane.previousMark);
    lane.previousMark = mark;
    return drawn;
}

bool SequenceExporter::queueFrame(VideoJob job, std::int32_t frame) {
    {
        std::unique_lock lock(queueMutex_);
        // All pictures of an export are alike, so roomAtEncoder made room
        // for this one already.
        const std::size_t bytes = job.picture.bytes();
        lastPictureBytes_ = bytes;
        if (!encoderError_.empty()) {
            message_ = encoderError_;
            return false;
        }
        if (soundPlanned()) {
            const double s0 = now();
            job.samples = mixFrame(frame);
            timing_.sound += now() - s0;
        }
        queuedBytes_ += bytes;
        queue_.push_back(std::move(job));
    }
    queueCond_.notify_all();
    return true;
}

void SequenceExporter::startPngWrite(VideoJob job, std::int32_t frame) {
    media::Image image;
    image.width = outWidth_;
    image.height = outHeight_;
    image.pixels = std::move(job.rgba8);
    std::string path = settings_.folder + "/" + settings_.name + pngFrameSuffix(frame);
    pendingWrites_.push_back(std::async(std::launch::async, [path = std::move(path), image = std::move(image)] {
        std::string error;
        if (media::writePng(path, image, &error)) return std::string();
        return error.empty() ? "cannot write " + path : error;
    }));
}

void SequenceExporter::collect(bool wait) {
    for (auto it = pendingWrites_.begin(); it != pendingWrites_.end();) {
        if (!wait && it->wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ++it;
            continue;
        }
        const std::string error = it->get();
        if (!error.empty() && message_.empty()) message_ = error;
        it = pendingWrites_.erase(it);
    }
}

void SequenceExporter::startVideoThread() {
    OXLE_CHECK(!encoderThread_.joinable(), "the encoder thread of an earlier export still runs");
    const core::CompData* comp = project_->comp(comp_);
    if (!comp) return;
    media::VideoSettings video;
    video.width = outWidth_;
    video.height = outHeight_;
    video.rateNum = comp->frameRate.num;
    video.rateDen = comp->frameRate.den;
    video.codec = codecOf(settings_.format);
    video.profile = settings_.profile;
    video.alpha = settings_.keepsAlpha();
    video.bitrateKbps = settings_.bitrate;
    video.audio = soundPlanned();
    std::string error;
    std::unique_ptr<media::VideoWriter> writer = media::VideoWriter::create(settings_.outputPath(), video, &error);
    if (!writer) {
        message_ = error.empty() ? "cannot create video file" : error;
        return;
    }
    encoderName_ = writer->encoder();
    converters_.clear();
    for (int lane = 0; lane < laneCount_; ++lane) {
        converters_.push_back(media::FrameConverter::create(video, &error));
        if (!converters_.back()) {
            message_ = error.empty() ? "cannot convert frames for the encoder" : error;
            converters_.clear();
            return;
        }
    }
    {
        std::lock_guard lock(queueMutex_);
        stopEncoder_ = false;
        encoderDone_ = false;
        encoderError_.clear();
        queue_.clear();
        queuedBytes_ = 0;
        lastPictureBytes_ = 0;
        queueBudget_ = kMaxQueuedFrames * std::size_t(outWidth_) * std::size_t(outHeight_) * (deep_ ? 8 : 4);
    }
    encoderThread_ =
        std::thread(&SequenceExporter::encoderLoop, this, std::shared_ptr<media::VideoWriter>(std::move(writer)));
}

void SequenceExporter::stopVideoThread() {
    if (!encoderThread_.joinable()) return;
    {
        std::lock_guard lock(queueMutex_);
        stopEncoder_ = true;
    }
    queueCond_.notify_all();
    encoderThread_.join();
    std::string error;
    {
        std::lock_guard lock(queueMutex_);
        error = encoderError_;
    }
    if (!error.empty() && message_.empty()) message_ = error;
}

void SequenceExporter::encoderLoop(std::shared_ptr<media::VideoWriter> writer) {
    for (;;) {
        VideoJob job;
        {
            std::unique_lock lock(queueMutex_);
            queueCond_.wait(lock, [&] { return !queue_.empty() || stopEncoder_; });
            if (queue_.empty()) break;  // stopping, and nothing left to encode
            job = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= job.picture.bytes();
        }
        queueCond_.notify_all();
        std::string error;
        const double t0 = now();
        const bool accepted = writer->addConverted(job.picture, &error);
        const double took = now() - t0;
        bool failed = false;
        {
            std::lock_guard lock(queueMutex_);
            encoderSeconds_ += took;
            failed = !encoderError_.empty();
            if (sparePictures_.size() < kMaxQueuedFrames) sparePictures_.push_back(std::move(job.picture));
        }
        if (failed) continue;  // later frames still go in, their sound does not
        const bool ok =
            accepted && writer->addAudio(job.samples.data(), static_cast<std::int64_t>(job.samples.size() / 2), &error);
        if (!ok) {
            std::lock_guard lock(queueMutex_);
            encoderError_ = error.empty() ? "video encoding failed" : error;
        }
    }
    std::string error;
    const bool finished = writer->finish(&error);
    // Closed here, not when the owner joins this thread.
    writer.reset();
    {
        std::lock_guard lock(queueMutex_);
        if (!finished && encoderError_.empty())
            encoderError_ = error.empty() ? "cannot finalize the video file" : error;
        encoderDone_ = true;
    }
    queueCond_.notify_all();
}

void SequenceExporter::dropEncoderState() {
    sparePictures_.clear();
    converters_.clear();
}

void SequenceExporter::endSharing() {
    if (lanePictures_) lanePictures_->clear();
    // Its readers and decoded frames; the lanes' Renderers keep it.
    if (lanePrefetch_) lanePrefetch_->clear();
}

void SequenceExporter::beginEnd() {
    ending_ = true;
    dropLaneFrames();  // a failed export drops them
    {
        std::lock_guard lock(queueMutex_);
        stopEncoder_ = true;
    }
    queueCond_.notify_all();
}

bool SequenceExporter::stepEnd(double deadline) {
    collect(false);
    while (!pendingWrites_.empty()) {
        const auto left = std::chrono::duration<double>(std::max(deadline - now(), 0.0));
        if (pendingWrites_.front().wait_for(left) != std::future_status::ready) return true;
        collect(false);
    }
    if (encoderThread_.joinable()) {
        std::unique_lock lock(queueMutex_);
        const auto left = std::chrono::duration<double>(std::max(deadline - now(), 0.0));
        if (!queueCond_.wait_for(lock, left, [&] { return encoderDone_; })) return true;
        lock.unlock();
        stopVideoThread();  // it has finished: this only joins it and takes its error
    }
    dropEncoderState();
    endSharing();
    running_ = false;
    ending_ = false;
    finished_ = true;
    timing_.seconds = now() - startSeconds_;
    return false;
}

void SequenceExporter::cancel() {
    if (!running_) return;
    // Frames the lanes hold were not counted yet: they are dropped.
    dropLaneFrames();
    collect(true);
    stopVideoThread();
    dropEncoderState();
    endSharing();
    if (soundWriter_) {
        soundWriter_->finish(nullptr);  // the file is abandoned; its result does not matter
        soundWriter_.reset();
    }
    running_ = false;
    ending_ = false;
    finished_ = true;
    message_ = kCancelled;
}

ExportTiming SequenceExporter::timing() const {
    ExportTiming t = timing_;
    std::lock_guard lock(queueMutex_);
    t.encoderThread = encoderSeconds_;
    return t;
}

std::string SequenceExporter::timingSummary() const {
    const ExportTiming t = timing();
    const double perFrame = 1000.0 / (t.frames < 2 ? 1 : t.frames);
    const double rate = t.seconds == 0 ? 0 : t.frames / t.seconds;
    char text[kSummaryBytes];
    // A sound file has frames of sound but no picture to tell of.
    if (isSound(settings_.format)) {
        std::snprintf(text, sizeof text,
                      "export: %d frames of sound in %.1f s (%.1f frames/s); per frame: sound %.1f ms (%s)", t.frames,
                      t.seconds, rate, t.sound * perFrame, encoderName_.c_str());
        return text;
    }
    // snprintf stops at the buffer's end, so a long encoder name is cut.
    std::snprintf(text, sizeof text,
                  "export: %d frames %dx%d in %.1f s (%.1f frames/s); per frame: evaluate %.1f ms, render %.1f ms, "
                  "readback %.1f ms, waiting for the encoder %.1f ms, sound %.1f ms; encoder thread %.1f ms (%s)",
                  t.frames, outWidth_, outHeight_, t.seconds, rate, t.evaluate * perFrame, t.render * perFrame,
                  t.readback * perFrame, t.waitEncoder * perFrame, t.sound * perFrame, t.encoderThread * perFrame,
                  encoderName_.empty() ? "PNG" : encoderName_.c_str());
    return text;
}

std::string SequenceExporter::conversionSummary() const {
    if (!isMovie(settings_.format)) return {};
    const ExportTiming t = timing();
    char text[kSummaryBytes];
    std::snprintf(text, sizeof text, "export: frames converted for the encoder in %.1f ms each",
                  t.convert * 1000.0 / (t.frames < 2 ? 1 : t.frames));
    return text;
}

}  // namespace oxle::render
