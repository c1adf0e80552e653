#include "render/export/sequence_exporter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/check.h"
#include "base/parallel.h"
#include "core/eval/scene_eval.h"
#include "effects/texture_pool.h"
#include "gpu/textures.h"
#include "media/still_image.h"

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

// How many PNG writes may run at once.
std::size_t pngWriteCap() {
    const unsigned threads = base::usableProcessors();
    return threads < 3 ? 2 : std::max<std::size_t>(2, threads - 2);
}

std::int32_t roundUpToEven(std::int32_t v) { return v % 2 == 0 ? v : v + 1; }

}  // namespace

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

SequenceExporter::SequenceExporter(gpu::Context& context, Renderer& renderer)
    : context_(context), renderer_(renderer), mixState_(std::make_unique<audio::MixState>()) {}

SequenceExporter::~SequenceExporter() {
    if (readbackDone_.valid()) readbackDone_.wait();
    collect(true);
    stopVideoThread();
}

bool SequenceExporter::begin(const core::Project& project, core::ObjectId comp, const ExportSettings& settings,
                             std::string* error) {
    collect(true);
    project_.items = project.items;
    project_.nextId = project.nextId;
    project_.revision = project.revision;
    comp_ = comp;
    settings_ = settings;
    if (!settings_.audio && !isSound(settings_.format)) settings_.sound.reset();
    current_ = 0;
    finished_ = false;
    message_.clear();

    const core::CompData* data = project_.comp(comp_);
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
    if (message_.empty() && isMovie(settings_.format)) startVideoThread();
    if (!message_.empty()) {
        finished_ = true;
        if (error) *error = message_;
        return false;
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
    const core::FrameRate rate = project_.comp(comp_)->frameRate;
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

    const core::CompData& comp = *project_.comp(comp_);
    const View view = exportView(comp);
    const std::size_t cap = pngWriteCap();
    while (current_ < end_ && message_.empty() && now() - t0 < seconds) {
        collect(false);
        if (pendingWrites_.size() >= cap) {
            pendingWrites_.front().wait();
            collect(false);
        }
        const canvas::Image picture = renderFrame(comp, view);
        // The frame before was read back while this one was drawn.
        if (!finishReadback()) break;
        startReadback(picture, current_);
        nextTarget_ ^= 1;
        // An averaged picture lives in the renderer and would change under
        // the readback: that one is waited for at once.
        if (settings_.motionBlur && !finishReadback()) break;
        ++current_;
    }
    if (current_ >= end_ || !message_.empty()) {
        if (message_.empty()) finishReadback();
        endExport();
        return false;
    }
    return true;
}

void SequenceExporter::startReadback(const canvas::Image& picture, std::int32_t frame) {
    readbackFrame_ = frame;
    readbackJob_ = VideoJob{};
    {
        std::lock_guard lock(queueMutex_);
        // Only the buffer of this depth: the encoder tells the depths apart
        // by which one holds pixels.
        if (!deep_ && !spare8_.empty()) {
            readbackJob_.rgba8 = std::move(spare8_.back());
            spare8_.pop_back();
        }
        if (deep_ && !spare16_.empty()) {
            readbackJob_.rgba16 = std::move(spare16_.back());
            spare16_.pop_back();
        }
    }
    readbackDone_ = std::async(std::launch::async, [this, picture] {
        const double r0 = now();
        return readBack(picture, readbackJob_) ? now() - r0 : -1.0;
    });
}

bool SequenceExporter::finishReadback() {
    if (!readbackDone_.valid()) return true;
    const double seconds = readbackDone_.get();
    if (seconds < 0) {
        message_ = "GPU readback failed at frame " + std::to_string(readbackFrame_);
        return false;
    }
    timing_.readback += seconds;
    ++timing_.frames;
    if (isMovie(settings_.format)) return queueFrame(std::move(readbackJob_), readbackFrame_);
    startPngWrite(std::move(readbackJob_), readbackFrame_);
    return true;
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

canvas::Image SequenceExporter::renderFrame(const core::CompData& comp, const View& view) {
    const core::Time t = core::frameTime(current_, comp.frameRate);
    canvas::Image picture;
    for (int attempt = 1;; ++attempt) {
        if (!settings_.motionBlur) {
            const double e0 = now();
            const core::SceneFrame scene = core::evaluate(project_, comp_, t);
            const double r0 = now();
            timing_.evaluate += r0 - e0;
            // Into the picture not being read back.
            gpu::PaintSurface& target = targets_[std::size_t(nextTarget_)];
            if (!target || int(target.texture.width()) != view.width || int(target.texture.height()) != view.height)
                target = gpu::wrapAsSurface(context_,
                                            gpu::createWorkTexture(context_, view.width, view.height, "export target"));
            if (target) {
                renderer_.renderInto(target, scene, view);
                picture = canvas::imageOf(gpu::wrapAsImage(context_, target.texture));
            }
            timing_.render += now() - r0;
        } else {
            const double r0 = now();
            const int n = std::max(settings_.motionBlurSamples, 2);
            const double d = double(core::frameDuration(comp.frameRate).ticks);
            std::vector<core::SceneFrame> scenes;
            scenes.reserve(std::size_t(n));
            for (int i = 0; i < n; ++i) {
                // A 180 degree shutter: n samples over half a frame centred on t.
                const std::int64_t o = std::llround(((i + 0.5) * 0.5 / n - 0.25) * d);
                scenes.push_back(core::evaluateSample(project_, comp_, t, core::saturatingAdd(t, core::Time{o})));
            }
            picture = renderer_.renderAveraged(scenes, view);
            timing_.render += now() - r0;
        }
        // A renderer that made no picture has nothing better to give on a retry.
        if (!picture || attempt >= kMaxRenderAttempts) break;
        if (attempt <= 2 && renderer_.frameIncomplete()) continue;
        if (renderer_.frameComplete()) break;
    }
    return picture;
}

bool SequenceExporter::readBack(const canvas::Image& picture, VideoJob& job) {
    if (!picture || !picture.texture) return false;
    if (!readback_) readback_ = std::make_unique<FrameReadback>(context_);
    const gpu::Image image = gpu::wrapAsImage(context_, picture.texture);
    if (deep_) return readback_->read16(image, job.rgba16) || context_.readPixels16(image, job.rgba16);
    return readback_->read(image, job.rgba8) || context_.readPixels(image, job.rgba8, false);
}

bool SequenceExporter::queueFrame(VideoJob job, std::int32_t frame) {
    {
        std::unique_lock lock(queueMutex_);
        const double w0 = now();
        queueCond_.wait(lock, [&] { return queue_.size() < kMaxQueuedFrames; });
        timing_.waitEncoder += now() - w0;
        if (!encoderError_.empty()) {
            message_ = encoderError_;
            return false;
        }
        if (soundPlanned()) {
            const double s0 = now();
            job.samples = mixFrame(frame);
            timing_.sound += now() - s0;
        }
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
    const core::CompData* comp = project_.comp(comp_);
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
    {
        std::lock_guard lock(queueMutex_);
        stopEncoder_ = false;
        encoderError_.clear();
        queue_.clear();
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
        }
        queueCond_.notify_all();
        std::string error;
        const double t0 = now();
        const bool accepted = job.rgba16.empty() ? writer->addFrame(job.rgba8.data(), &error)
                                                 : writer->addFrame16(job.rgba16.data(), &error);
        const double took = now() - t0;
        bool failed = false;
        {
            std::lock_guard lock(queueMutex_);
            encoderSeconds_ += took;
            failed = !encoderError_.empty();
            if (spare8_.size() < kMaxQueuedFrames && !job.rgba8.empty()) spare8_.push_back(std::move(job.rgba8));
            if (spare16_.size() < kMaxQueuedFrames && !job.rgba16.empty()) spare16_.push_back(std::move(job.rgba16));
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
    if (!writer->finish(&error)) {
        std::lock_guard lock(queueMutex_);
        if (encoderError_.empty()) encoderError_ = error.empty() ? "cannot finalize the video file" : error;
    }
}

void SequenceExporter::endExport() {
    if (readbackDone_.valid()) readbackDone_.wait();  // a failed export drops the frame
    readbackDone_ = {};
    collect(true);
    stopVideoThread();
    spare8_.clear();
    spare16_.clear();
    running_ = false;
    finished_ = true;
    timing_.seconds = now() - startSeconds_;
}

void SequenceExporter::cancel() {
    if (!running_) return;
    // The frame being read back still goes in, as the queued ones do.
    finishReadback();
    readbackDone_ = {};
    collect(true);
    stopVideoThread();
    spare8_.clear();
    spare16_.clear();
    if (soundWriter_) {
        soundWriter_->finish(nullptr);  // the file is abandoned; its result does not matter
        soundWriter_.reset();
    }
    running_ = false;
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

}  // namespace oxle::render
