// Footage intake: what a media file is (sound, video or still picture) and
// the import of a list of files as items and top layers in one undo step.
// Paths stay the bytes they were given as; messages show invalid UTF-8 as
// U+FFFD.
#include "app/state/app_state.h"

#include "base/ascii.h"
#include "base/file_read.h"
#include "base/utf8.h"
#include "core/eval/comp_helpers.h"
#include "media/sound_reader.h"
#include "media/still_image.h"
#include "media/switches.h"
#include "media/video_reader.h"
#include "platform/session_log.h"
#include "render/bridge/engine3d.h"

#include <cmath>
#include <utility>

namespace oxle::app {

namespace {

// Stills and sound keep this rate; the video branch of probeFootage replaces it with the rate of
// the file.
constexpr core::FrameRate kStillRate{30, 1};

// Wider than 1920 or taller than 1080 pixels.
bool heavyVideo(const core::FootageData& footage) {
    // Both limits are exclusive and not swapped for upright video: 1920x1080 is not heavy, while
    // 1080x1920 is, for its height.
    return footage.video && (footage.width > 1920 || footage.height > 1080);
}

// Lets each failing branch of probeFootage store its reason and return in one statement; `error`
// may be null.
std::optional<core::FootageData> failed(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return std::nullopt;
}

}  // namespace

// Cuts at the last slash of either kind, so "a\b/clip.mov" gives "clip.mov". A path that ends in a
// slash gives an empty name.
std::string fileName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Tries sound, then video, then still image, and the first kind that claims the path decides.
// Nothing in the project changes: the result is only a description that import turns into an item.
// `error` is written only on failure.
std::optional<core::FootageData> AppState::probeFootage(const std::string& path, std::string* error) const {
    // A folder or a device named like footage is said to be one; a missing
    // file is left to the readers, whose words say so.
    if (std::string problem = base::notAFile(path); !problem.empty()) return failed(error, std::move(problem));
    core::FootageData footage;
    footage.path = path;
    footage.rate = kStillRate;
    if (media::isAudioFile(path)) {
        std::string reason;
        const media::AudioInfo sound = media::probeAudio(path, &reason);
        if (!sound.found) return failed(error, reason.empty() ? "no audio" : reason);
        // Seconds become whole ticks by rounding to the nearest, since a plain cast would cut off
        // the last fraction.
        footage.duration = core::Time{static_cast<std::int64_t>(std::llround(sound.duration * core::kTicksPerSecond))};
        footage.audio = true;
        footage.audioOnly = true;
        return footage;
    }
    if (media::isVideoFile(path)) {
        std::string reason;
        // The reader is opened only for its info and is released when this branch returns.
        std::unique_ptr<media::VideoReader> reader = media::VideoReader::open(path, &reason);
        if (!reader) return failed(error, reason);
        const media::VideoInfo& info = reader->info();
        footage.width = info.width;
        footage.height = info.height;
        footage.video = true;
        footage.rate = core::FrameRate{info.rateNum, info.rateDen};
        // A rate of zero would divide by zero, so the duration then keeps its default. Otherwise
        // it is frames times denominator over numerator: 300 frames at 30000/1001 last 10.01
        // seconds. Dividing last keeps the fraction until the end.
        if (info.rateNum != 0) {
            footage.duration = core::Time{info.frameCount * info.rateDen * core::kTicksPerSecond / info.rateNum};
        }
        // No reason is asked for here, as a video without sound is still valid footage.
        footage.audio = media::probeAudio(path).found;
        footage.legalRange = !info.fullRange;
        footage.bitDepth = info.bitDepth;
        footage.colorProfile = info.colorProfile;
        std::string line = "probe " + fileName(path) + ": " + std::to_string(info.bitDepth) + "-bit " +
                           (info.fullRange ? "full" : "legal") + " range";
        if (!info.colorProfile.empty()) line += ", camera colour " + info.colorProfile;
        platform::diag::log(base::repairUtf8(line));
        return footage;
    }
    std::string reason;
    int width = 0;
    int height = 0;
    // When the path is not an image by isImageFile, probeImage is not called and `reason` stays
    // empty, which gives "unsupported format" below. A still gets no duration here.
    if (media::isImageFile(path) && media::probeImage(path, width, height, &reason)) {
        footage.width = width;
        footage.height = height;
        return footage;
    }
    return failed(error, reason.empty() ? "unsupported format" : reason);
}

// Each path takes one of three ways: a model becomes a layer, a known file reuses its item, and a
// new file is probed and added as an item. A file that fails is skipped and the rest go on.
void AppState::import(const std::vector<std::string>& paths) {
    std::int32_t taken = 0;
    std::string takenName;
    std::string lastFailure;
    std::vector<core::ObjectId> wantProxies;
    {
        // The inner scope ends the undo step before the messages and the proxies.
        AutoTransaction step(*this, paths.size() == 1 ? "Import " + fileName(paths.front()) : "Import Files");
        for (const std::string& path : paths) {
            const std::size_t dot = path.rfind('.');
            // Without a dot the whole path stands in for the extension and matches no model.
            // "/media/Chair.GLB" gives "glb".
            const std::string extension = base::lowerAscii(dot == std::string::npos ? path : path.substr(dot + 1));
            if (extension == "gltf" || extension == "glb") {
                // A model goes straight into the active composition, so without one it is passed
                // over and not counted as taken.
                if (!project.comp(activeComp)) continue;
                // Read before it becomes a layer: a file that gives no model
                // would make a layer that draws nothing.
                std::string reason;
                if (!render::probeModel(path, &reason)) {
                    lastFailure = fileName(path) + ": " + reason;
                    continue;
                }
                focusedLayer = addModelLayer(activeComp, fileName(path), path, 0);
            } else if (const core::ObjectId known = core::footageItemOf(project, path); known.value != 0) {
                // The path is already in the project, so it is not probed again: importing it
                // twice gives a second layer but no second item.
                focusedItem = known;
                if (project.comp(activeComp)) focusedLayer = addLayer(activeComp, known, 0);
            } else {
                std::string reason;
                std::optional<core::FootageData> footage = probeFootage(path, &reason);
                if (!footage) {
                    lastFailure = fileName(path) + ": " + reason;
                    continue;
                }
                // Must be worked out before the next statement moves the footage away.
                const bool heavy = heavyVideo(*footage);
                const core::ObjectId item = importFootage(fileName(path), std::move(*footage));
                focusedItem = item;
                if (project.comp(activeComp)) focusedLayer = addLayer(activeComp, item, 0);
                if (heavy && autoProxies) wantProxies.push_back(item);
            }
            // Reached only by files that went in, since each failure continues the loop earlier.
            ++taken;
            takenName = fileName(path);
        }
    }
    // One success is enough for the "Imported" message. A failure is told only when nothing went
    // in, and then it is the last one.
    if (taken > 0) {
        requestMissingCheck(false);
        say(base::repairUtf8(taken == 1 ? "Imported " + takenName : "Imported " + std::to_string(taken) + " files"));
    } else if (!lastFailure.empty()) {
        say(base::repairUtf8("Cannot import " + lastFailure));
    }
    // The proxies are queued only now, outside the import's undo step.
    importProxyItems = std::move(wantProxies);
    for (const core::ObjectId item : importProxyItems) {
        if (proxyPossibleFor(item)) createProxy(item);
    }
}

}  // namespace oxle::app
