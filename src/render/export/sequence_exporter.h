// The sequence exporter: turns one composition into a movie, a PNG sequence,
// a PNG still or a sound file, a few frames at a time. The owner calls
// `begin` once and then `step` with a small time budget on every turn of its
// loop; each frame is evaluated, drawn by a Renderer, read back and handed,
// in order, to the encoder thread (movies) or to an asynchronous PNG write,
// and its sound is mixed. Frames are drawn in lanes, each a thread with a
// Renderer of its own, never on the owner's thread: a step waits for the
// lanes' frames only as long as its budget, so the owner's loop goes on
// turning while a frame is drawn. Where the processors allow, several lanes
// draw the frames after one another's. A lane also converts each movie frame
// it drew to the encoder's layout, straight from where its readback holds the
// bytes, so the encoder thread only encodes. A lane stuck inside plug-in code
// that never returns (platform/call_watch.h) ends the export with a message
// and is left behind.
//
// Thread rule: every member function runs on the owner's thread. The
// exporter runs one encoder thread per movie export, which touches only its
// writer and the queue state under `queueMutex_`; one thread per lane, which
// touches only its own Renderer, readback and the frames it was handed (with
// shared holds on the project copy and the converter it reads); and one
// short-lived thread per PNG write. Not copyable.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/mixer.h"
#include "core/model/project.h"
#include "gpu/context.h"
#include "media/sound_writer.h"
#include "media/video_writer.h"
#include "render/export/export_settings.h"
#include "render/export/frame_readback.h"
#include "render/renderer.h"

namespace oxle::render {

// Per-stage totals of an export, in seconds; `frames` counts the frames read
// back. `convert` is the lanes' conversion of movie frames to the encoder's
// layout.
struct ExportTiming {
    double evaluate = 0;
    double render = 0;
    double readback = 0;
    double convert = 0;
    double waitEncoder = 0;
    double sound = 0;
    double encoderThread = 0;
    double seconds = 0;
    std::int32_t frames = 0;
};

// The frames of a composition of this duration at this rate: floor(ticks x
// num / (den x ticks per second)), also for negative durations; 0 for an
// invalid rate.
std::int64_t compFrameTotal(core::Time duration, core::FrameRate rate);

// The sample frames [first, end) at 48,000 Hz that composition frame
// `frame` covers, both ends rounded half away from zero.
std::pair<std::int64_t, std::int64_t> frameSampleRange(std::int64_t frame, core::FrameRate rate);

class SequenceExporter {
public:
    // One frame: 8-bit rows when the export is not deep, else 16-bit rows,
    // for a PNG (a movie's rows are converted where the readback holds them,
    // and come here only when the context's own readback stands in); the
    // encoder's picture of it (the encoder thread takes only that); and the
    // frame's sound (interleaved stereo floats at 48,000 Hz; empty without
    // sound). Moved, never copied.
    struct VideoJob {
        std::vector<std::uint8_t> rgba8;
        std::vector<std::uint16_t> rgba16;
        media::EncoderPicture picture;
        std::vector<float> samples;

        VideoJob() = default;
        VideoJob(VideoJob&&) = default;
        VideoJob& operator=(VideoJob&&) = default;
        VideoJob(const VideoJob&) = delete;
        VideoJob& operator=(const VideoJob&) = delete;
    };

    // A render attempt never repeats more often than this per frame; the
    // last picture is taken whatever the renderer's flags say.
    static constexpr int kMaxRenderAttempts = 4000;
    // Frames drawn at once where the processors allow it: the owner's lane
    // and the helper lanes.
    static constexpr int kDrawingLanes = 2;
    // A helper lane idle this long gives its Renderer's memory back.
    static constexpr double kLaneIdleSeconds = 10;
    // The frames waiting for the encoder thread hold at most the bytes of
    // this many frames read back. A picture in the encoder's layout is
    // smaller (3/8 of the RGBA frame for H.264's 4:2:0), so more of them
    // wait: enough to keep the lanes drawing while libx264 holds the
    // frames it was given.
    static constexpr std::size_t kMaxQueuedFrames = 4;

    explicit SequenceExporter(gpu::Context& context);
    // Completes the pending PNG writes and finalises a running movie; waits
    // for the frames the lanes draw, except in a lane stuck in plug-in code.
    ~SequenceExporter();
    SequenceExporter(const SequenceExporter&) = delete;
    SequenceExporter& operator=(const SequenceExporter&) = delete;

    // Starts an export of a copy of the project: true when it runs. On
    // failure `finished` is set, `message` holds the reason and `error`,
    // when given, a copy of it.
    bool begin(const core::Project& project, core::ObjectId comp, const ExportSettings& settings,
               std::string* error = nullptr);
    // Works until `seconds` of wall time have passed: hands the lanes their
    // frames, takes the drawn ones in order as they come and passes them on,
    // and at the end waits for the last writes and the encoder, each wait
    // ending with the budget. True while the export goes on; false once it
    // has ended or when nothing runs.
    bool step(double seconds);
    // Stops a running export at once: the frames the lanes draw are thrown
    // away, pending PNG files are completed, the queued frames are encoded
    // and the movie finalised; `message` becomes "cancelled".
    void cancel();
    // Harvests the finished PNG writes, waiting for each when `wait` is set;
    // the first error becomes `message` unless one is there already.
    void collect(bool wait);
    // The encoder thread of a movie export, with its writer; a failure
    // leaves the writer's reason in `message`.
    void startVideoThread();
    // Drains the queue, finalises the movie and joins the thread; its first
    // error becomes `message` unless one is there already.
    void stopVideoThread();

    ExportTiming timing() const;
    // One line: frames, size, time, throughput, per-frame stage times and
    // the encoder ("PNG" for image exports).
    std::string timingSummary() const;
    // A line of its own for movies: the time the drawing lanes took to turn
    // each frame into the encoder's pixels. Empty for other formats.
    std::string conversionSummary() const;

    bool running() const { return running_; }
    bool finished() const { return finished_; }
    // Empty, an error sentence, or "cancelled".
    const std::string& message() const { return message_; }
    // The video writer's encoder, the sound format's label, or empty for PNG.
    const std::string& encoderName() const { return encoderName_; }
    std::int32_t first() const { return first_; }
    std::int32_t current() const { return current_; }
    std::int32_t end() const { return end_; }
    std::int32_t outWidth() const { return outWidth_; }
    std::int32_t outHeight() const { return outHeight_; }
    bool deep() const { return deep_; }
    // The lanes an export draws with: kDrawingLanes where at least 4
    // processors are usable (one frame's drawing keeps only part of them
    // busy), 1 in the serial parallel mode or on fewer processors. The tests
    // pin it (0 goes back to the automatic choice).
    int drawingLanes() const;
    void setDrawingLanesForTests(int lanes) { lanesForTests_ = lanes; }
    // How long a lane keeps its Renderer without a frame to draw
    // (kLaneIdleSeconds); for lanes made after the call.
    void setLaneIdleSecondsForTests(double seconds) { laneIdleSeconds_ = seconds; }
    // Called on a lane's thread with each Renderer it makes, before its
    // first frame; for lanes made after the call.
    void setLaneSetupForTests(std::function<void(Renderer&)> setup) { laneSetup_ = std::move(setup); }

private:
    // What a lane needs to draw one frame: the scene's source, the frame,
    // the view and, for a movie, the encoder picture to convert into
    // (reused). It holds what it reads, so a frame thrown away may still be
    // drawn after its export has ended.
    struct FrameOrder {
        std::shared_ptr<const core::Project> project;
        core::ObjectId comp;
        std::int32_t frame = 0;
        View view;
        bool motionBlur = false;
        std::int32_t motionBlurSamples = 0;
        bool deep = false;
        // Null for a PNG export; else the lane's own converter.
        std::shared_ptr<media::FrameConverter> converter;
        // What the lanes share: the video prefetcher and the kept layer
        // pictures; null: the Renderer's own, which reads this many frames
        // ahead.
        std::shared_ptr<VideoPrefetch> videoPrefetch;
        std::shared_ptr<SharedPictures> pictures;
        std::uint64_t readAhead = 0;
        VideoJob job;
    };
    // One frame drawn and read back by a lane, with the lane's seconds.
    struct DrawnFrame {
        VideoJob job;
        bool readBack = false;
        std::string convertError;  // empty when converted, or not to be
        double evaluate = 0;
        double render = 0;
        double readback = 0;
        double convert = 0;
    };
    // What a lane draws with: a Renderer, the picture it draws into and the
    // readback, made on first use.
    struct LaneTools {
        gpu::Context* context = nullptr;
        Renderer* renderer = nullptr;
        gpu::PaintSurface target;
        std::unique_ptr<FrameReadback> readback;
        std::optional<Renderer::FrameMark> previousMark;  // from before the lane's latest frame
    };
    // Draws the ordered frame until it is complete (or the attempts run
    // out), reads it back into the order's buffer and, for a movie, converts
    // that into the order's picture.
    static DrawnFrame drawFrame(LaneTools& lane, FrameOrder order);

    class Lane;
    bool soundPlanned() const;
    bool soundReady() const;
    // The frame's sound mixed into a zeroed buffer of the frame's samples.
    std::vector<float> mixFrame(std::int32_t frame);
    bool stepSound(double seconds, double t0);
    View exportView(const core::CompData& comp) const;
    // The order for a frame, with a spare encoder picture when one is kept.
    FrameOrder orderFor(std::int32_t frame, const View& view);
    // The lane that draws the frame.
    int laneOf(std::int32_t frame) const;
    // Hands each idle lane the next frame of its lane from `from` on, if any.
    void keepLanesBusy(const View& view, std::int32_t from);
    // Makes the lanes the export draws with that do not exist yet.
    void makeLanes();
    // Throws away the frames the lanes hold, without waiting for them.
    void dropLaneFrames();
    // Waits until the encoder has room for a frame like the last one, or
    // until the deadline; whether it has.
    bool roomAtEncoder(double deadline);
    // Hands the frame's picture to the encoder thread; false when the
    // encoder failed.
    bool queueFrame(VideoJob job, std::int32_t frame);
    // Lets the queue's and the spares' memory go, with the converters.
    void dropEncoderState();
    void startPngWrite(VideoJob job, std::int32_t frame);
    void encoderLoop(std::shared_ptr<media::VideoWriter> writer);
    // The lanes' shared video prefetcher and kept pictures emptied.
    void endSharing();
    // The end of an export, once every frame is handed on or it failed: the
    // lanes' frames thrown away and the encoder told to finish.
    void beginEnd();
    // Waits, until the deadline, for the pending writes and the encoder;
    // once both are done, the export has ended (false). True while it waits.
    bool stepEnd(double deadline);

    gpu::Context& context_;
    std::shared_ptr<const core::Project> project_;
    core::ObjectId comp_;
    ExportSettings settings_;
    std::unique_ptr<audio::MixState> mixState_;
    std::int32_t first_ = 0;
    std::int32_t current_ = 0;
    std::int32_t end_ = 0;
    bool running_ = false;
    bool ending_ = false;  // running, every frame handed on or failed
    bool finished_ = false;
    std::string message_;
    std::string encoderName_;
    std::int32_t outWidth_ = 0;
    std::int32_t outHeight_ = 0;
    std::list<std::future<std::string>> pendingWrites_;
    std::thread encoderThread_;
    mutable std::mutex queueMutex_;
    std::condition_variable queueCond_;
    bool deep_ = false;
    std::deque<VideoJob> queue_;
    std::size_t queuedBytes_ = 0;  // of the pictures in queue_
    std::size_t queueBudget_ = 0;  // kMaxQueuedFrames frames read back
    // Encoder pictures the encoder is done with, for the next conversions:
    // a frame's planes are not mapped afresh for every frame.
    std::vector<media::EncoderPicture> sparePictures_;
    // One per lane (lane i converts with converters_[i]), for a movie export.
    std::vector<std::shared_ptr<media::FrameConverter>> converters_;
    bool stopEncoder_ = false;
    bool encoderDone_ = false;  // the encoder thread has finalised the movie
    std::string encoderError_;
    std::size_t lastPictureBytes_ = 0;  // of the latest frame queued
    ExportTiming timing_;
    std::unique_ptr<media::AudioWriter> soundWriter_;
    // The lanes, made by the first export that draws with them and kept for
    // the later ones.
    std::vector<std::unique_ptr<Lane>> lanes_;
    // Decodes the videos once for all the lanes of an export, and keeps
    // their layer pictures once; made by the first export with several
    // lanes, emptied at the end of each.
    std::shared_ptr<VideoPrefetch> lanePrefetch_;
    std::shared_ptr<SharedPictures> lanePictures_;
    int laneCount_ = 1;
    int lanesForTests_ = 0;
    double laneIdleSeconds_ = kLaneIdleSeconds;
    std::function<void(Renderer&)> laneSetup_;
    double encoderSeconds_ = 0;
    double startSeconds_ = 0;
};

}  // namespace oxle::render
