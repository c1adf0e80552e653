// The render queue: the export choices turned into export settings, one
// export job at a time driven by a small step per turn, and its progress and
// end on the status line and in the session log.
#include "app/state/app_state.h"
#include "app/state/exporter.h"
#include "audio/clip_library.h"
#include "audio/mix_plan.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/session_log.h"
#include "render/export/export_settings.h"
#include "render/export/render_presets.h"
#include "render/export/sequence_exporter.h"
#include "render/renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

namespace oxle::app {

namespace fs = std::filesystem;

namespace {

// The export format of each entry of the render dialog's format list.
constexpr std::int32_t kExportFormats[] = {
    render::kFormatH264,        render::kFormatHevc,     render::kFormatProRes, render::kFormatDnxHr,
    render::kFormatPngSequence, render::kFormatPngStill, render::kFormatMp3,    render::kFormatWav,
};

// The two PNG formats fall under neither this test nor isSoundFormat, so startRender builds no
// sound plan for them.
bool isVideoFormat(std::int32_t format) {
    return format == render::kFormatH264 || format == render::kFormatHevc || format == render::kFormatProRes ||
           format == render::kFormatDnxHr;
}

bool isSoundFormat(std::int32_t format) { return format == render::kFormatWav || format == render::kFormatMp3; }

// Waits for each planned clip to finish decoding: 10 ms polls, at most
// 3000 of them (30 s) per clip.
void waitForClips(const audio::MixPlan& plan) {
    for (const audio::MixPlan::Entry& entry : plan.entries) {
        if (!entry.clip) continue;
        // The acquire load makes what was written before a matching release store of ready visible
        // here. A clip that isn't ready after its last poll is no longer waited for, and the
        // export goes on.
        for (int poll = 0; poll < 3000 && !entry.clip->ready.load(std::memory_order_acquire); ++poll) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

}  // namespace

SequenceExport::SequenceExport(gpu::Context& context)
    : exporter_(std::make_unique<render::SequenceExporter>(context)) {}

// Destroying the unique_ptr needs the complete render::SequenceExporter type, which is included
// here.
SequenceExport::~SequenceExport() = default;

bool SequenceExport::running() const { return exporter_->running(); }

// The name comes from renderName, else from the active composition's item, else it is "Render".
// The result is folder and name without an extension, which renderTarget_ splits again.
std::string AppState::renderOutputBase() const {
    std::string name = renderName;
    if (name.empty()) {
        const core::Item* item = project.item(activeComp);
        name = item && project.comp(activeComp) ? item->name : std::string();
    }
    if (name.empty()) name = "Render";
    for (char& c : name) {
        // A slash left in the name would be taken for a folder when the path is split. "Shot 1/2:
        // wide" becomes "Shot 1_2_ wide".
        if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '_';
    }
    // Nothing is inserted before "Export", so the documents folder has to bring its own closing
    // slash.
    std::string folder = renderFolder.empty() ? platform::oxleDocumentsDir() + "Export" : renderFolder;
    // Avoids a double slash: "/tmp/out/" becomes "/tmp/out". For "/" the folder turns empty and
    // the slash added below still names the root.
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    return folder + "/" + name;
}

render::ExportSettings AppState::renderTarget_() const {
    const fs::path base(renderOutputBase());
    render::ExportSettings settings;
    // The range must match the eight entries of kExportFormats; adding a format means changing
    // both, and keeping 2 and 3 as ProRes and DNxHR for the profile choice below.
    const std::int32_t choice = std::clamp(renderFormat, 0, 7);
    settings.format = kExportFormats[choice];
    settings.profile = choice == 2 ? proresProfile : choice == 3 ? dnxhrProfile : 0;
    if (project.comp(activeComp)) settings.stillFrame = static_cast<std::int32_t>(timeToFrame(time(), frameRate()));
    settings.folder = base.parent_path().string();
    settings.name = base.filename().string();
    // A sequence gets a folder of its own: "/out" and "Shot" give "/out/Shot". renderOverwrites
    // looks for earlier frames there.
    if (settings.format == render::kFormatPngSequence) settings.folder += "/" + settings.name;
    return settings;
}

// Returns the name to warn about, or an empty string if nothing would be replaced.
std::string AppState::renderOverwrites() const {
    const render::ExportSettings settings = renderTarget_();
    std::error_code error;
    if (settings.format != render::kFormatPngSequence) {
        const fs::path output(settings.outputPath());
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // an existing file.
        return fs::exists(fs::symlink_status(output, error)) ? output.filename().string() : std::string();
    }
    const std::string prefix = settings.name + "_";
    for (fs::directory_iterator it(settings.folder, error), end; !error && it != end; it.increment(error)) {
        const std::string file = it->path().filename().string();
        // The length test asks for at least one character between prefix and ".png". For
        // "Shot_00001.png" that is 14 against 5 + 4. One match is enough to end the search.
        if (file.size() > prefix.size() + 4 && file.starts_with(prefix) && file.ends_with(".png")) {
            return settings.name + "_#####.png";
        }
    }
    return {};
}

// Acts as a switch: called during a render, it cancels that render and starts nothing.
void AppState::startRender() {
    if (rendering()) {
        cancelRender();
        return;
    }
    if (!project.comp(activeComp) || !gpu) return;
    playing = false;
    if (!exporter || !exporter->job()) {
        exporter.reset();
        exporter = std::make_unique<SequenceExport>(*gpu);
    }

    render::ExportSettings settings = renderTarget_();
    // Megabits become kilobits, so 12.5 gives 12500. Zero or less is passed on as 0.
    settings.bitrate = renderBitrate > 0 ? static_cast<std::int32_t>(std::lround(renderBitrate * 1000)) : 0;
    settings.alpha = renderAlpha;
    // The end frame is exclusive: the number of frames is end minus first.
    const auto [first, end] = workFrames();
    settings.firstFrame = static_cast<std::int32_t>(first);
    settings.endFrame = static_cast<std::int32_t>(end);
    settings.audio = renderAudio;
    // Sound formats get a mix plan whatever renderAudio says, since sound is all they hold; video
    // formats only when it is on.
    if ((isVideoFormat(settings.format) && renderAudio) || isSoundFormat(settings.format)) {
        auto plan = std::make_shared<audio::MixPlan>(audio::buildMixPlan(project, activeComp, *audioLibrary));
        // Must come before begin, so the export starts with decoded clips. The calling thread
        // sleeps meanwhile.
        waitForClips(*plan);
        settings.sound = std::move(plan);
    }
    settings.motionBlur = renderMotionBlur && !isSoundFormat(settings.format);
    settings.motionBlurSamples = std::clamp(renderBlurSamples, 2, 128);
    renderOutputPath = settings.outputPath();
    renderJob = std::make_shared<const render::ExportSettings>(settings);

    std::string error;
    if (exporter->job()->begin(project, activeComp, settings, &error)) {
        // The clock starts after begin, so the reported time leaves out waiting for clips and
        // setting up.
        renderStartTime = platform::nowSeconds();
        platform::diag::log("render started");
    } else {
        say("Render failed: " + error);
    }
}

void AppState::cancelRender() {
    if (!rendering()) return;
    exporter->job()->cancel();
    say("Render cancelled");
}

void AppState::applyRenderPreset(std::int32_t index) {
    const std::vector<render::RenderPreset>& presets = render::renderPresets();
    renderPreset = std::clamp(index, 0, static_cast<std::int32_t>(presets.size()) - 1);
    // Entry 0 changes neither format nor bitrate; it leaves the user's own choices in place.
    if (renderPreset == 0) return;
    const render::RenderPreset& preset = presets[static_cast<std::size_t>(renderPreset)];
    // Index 0 of kExportFormats is H.264.
    renderFormat = 0;
    std::int32_t kbits = preset.bitrate;
    // With a composition the bitrate is worked out for its size and frame rate; without one the
    // preset's own figure is used.
    if (const core::CompData* comp = project.comp(activeComp)) {
        const core::FrameRate rate = frameRate();
        kbits = render::presetBitrate(preset, comp->width, comp->height,
                                      static_cast<double>(rate.num) / static_cast<double>(rate.den));
    }
    // Kept in megabits; startRender multiplies by 1000 again.
    renderBitrate = kbits / 1000.0;
}

void AppState::renderStep() {
    if (!rendering()) return;
    render::SequenceExporter& job = *exporter->job();
    // True means work remains, so the reporting below is reached only on the turn the job ends.
    if (job.step(0.03)) return;

    const double now = platform::nowSeconds();
    char seconds[48];
    std::snprintf(seconds, sizeof seconds, "%.6f", now - renderStartTime);
    platform::diag::log(job.timingSummary() + "; in the app " + seconds + " s");
    if (const std::string converted = job.conversionSummary(); !converted.empty()) platform::diag::log(converted);
    // A job that finished but left a message is treated as failed too. "cancelled" isn't
    // announced, because cancelRender has already said so.
    if (!job.finished() || !job.message().empty()) {
        if (job.message() != "cancelled") say("Render failed: " + job.message());
        return;
    }
    const std::int32_t count = job.end() - job.first();
    char summary[96];
    if (count == 1) {
        std::snprintf(summary, sizeof summary, " in %.1f s", now - renderStartTime);
    } else {
        std::snprintf(summary, sizeof summary, " \u00b7 %d frames in %.1f s", count, now - renderStartTime);
    }
    std::string text = "Rendered " + renderOutputPath + summary;
    if (!job.encoderName().empty()) text += " \u00b7 " + job.encoderName();
    say(text);
}

// Gives the finished share and the total frame count. With first 10, end 70 and current 25 it is
// 15 / 60 = 0.25 and 60. No job, or an empty range, gives two zeros and avoids dividing by zero.
std::pair<float, float> AppState::renderProgress() const {
    const render::SequenceExporter* job = exporter ? exporter->job() : nullptr;
    if (!job) return {0.0f, 0.0f};
    const std::int32_t count = job->end() - job->first();
    if (count <= 0) return {0.0f, 0.0f};
    return {static_cast<float>(job->current() - job->first()) / static_cast<float>(count), static_cast<float>(count)};
}

std::string AppState::renderLabel() const {
    const render::SequenceExporter* job = exporter ? exporter->job() : nullptr;
    if (!job) return {};
    // Counted from the start of the range, not of the composition: first 10, end 70 and current 25
    // read "Rendering frame 15 of 60".
    return "Rendering frame " + std::to_string(job->current() - job->first()) + " of " +
           std::to_string(job->end() - job->first());
}

}  // namespace oxle::app
