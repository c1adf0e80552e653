// The auto-marker job, started from the Auto Marker effect's button: the
// music analysis of a footage layer's sound on a thread of its own, shared
// through the process-wide cache (the tick collects it); and the housekeeping
// that gives back idle GPU and cache memory every 2 seconds.
#include "analysis/marker_analysis.h"
#include "app/state/app_state.h"
#include "app/state/exporter.h"
#include "core/eval/physics.h"
#include "gpu/context.h"
#include "media/sound_reader.h"
#include "platform/session_log.h"
#include "render/renderer.h"

namespace oxle::app {

namespace {

using SoundDecoder = std::function<bool(const std::string&, std::vector<float>&, std::string*)>;

// The analysis thread: the cached analysis of the file, or a new one put in
// the cache; `done` is set last.
void analyseSound(const std::shared_ptr<AppState::MarkerJob>& job, const std::string& path,
                  const SoundDecoder& decode) {
    {
        const std::lock_guard<std::mutex> lock(gMarkerCacheMutex);
        const auto it = gMarkerCache.find(path);
        if (it != gMarkerCache.end()) job->analysis = it->second;
    }
    if (!job->analysis) {
        std::vector<float> samples;
        const bool decoded = decode ? decode(path, samples, nullptr) : media::decodeAudio(path, samples, nullptr);
        if (decoded && !samples.empty()) {
            auto analysis = std::make_shared<const audio::MarkerAnalysis>(audio::analyseMarkers(samples, 48000));
            const std::lock_guard<std::mutex> lock(gMarkerCacheMutex);
            gMarkerCache[path] = analysis;
            job->analysis = std::move(analysis);
        } else {
            job->error = "the sound couldn't be read";
        }
    }
    job->done.store(true, std::memory_order_release);
}

}  // namespace

void AppState::runAutoMarkers(core::ObjectId layer, core::ObjectId effect) {
    if (markerJob) {
        say("Auto Marker is already listening");
        return;
    }
    const core::Layer* found = project.layer(activeComp, layer);
    const core::FootageData* footage = found ? project.footage(found->source) : nullptr;
    if (!footage) {
        say("Auto Marker works on a layer with its own sound");
        return;
    }
    auto job = std::make_shared<MarkerJob>();
    job->comp = activeComp;
    job->layer = layer;
    job->effect = effect;
    job->worker = std::thread(analyseSound, job, footage->path, decodeSoundHook);
    markerJob = std::move(job);
    say("Listening to " + found->name + "\u2026");
}

bool AppState::autoMarkersRunning(core::ObjectId layer) const { return markerJob && markerJob->layer == layer; }

void AppState::releaseIdleMemory() {
    const platform::ProcessMemory memory = processMemoryHook ? processMemoryHook() : platform::processMemory();
    const std::uint64_t used = memory.gpuBytes;
    const std::uint64_t limit = memory.gpuBudgetBytes;
    const bool isShort = limit != 0 && static_cast<double>(used) > 0.85 * static_cast<double>(limit);
    if (gpu) gpu->setMemoryPressure(isShort);

    const double idle = isShort ? 0.1 : 1.0;
    std::uint64_t freed = 0;
    if (uiRenderer) freed += uiRenderer->releaseIdle(idle);
    if (thumbnailRenderer) freed += thumbnailRenderer->releaseIdle(idle);
    if (auxRenderer) freed += auxRenderer->releaseIdle(idle);
    if (scriptRenderer) freed += scriptRenderer->releaseIdle(idle);
    core::physics::releaseIdleSimulations(60);

    if (isShort == memoryShort) return;
    memoryShort = isShort;
    constexpr std::uint64_t kMiB = 1048576;
    std::string line = isShort ? "graphics memory short" : "graphics memory fine again";
    line += ": " + std::to_string(used / kMiB) + " of " + std::to_string(limit / kMiB) + " MB";
    if (isShort) line += ", freed " + std::to_string(freed / kMiB) + " MB";
    platform::diag::log(line);
}

}  // namespace oxle::app
