// The script host over the application state. Operations that report their
// trouble only on the status line are asked through its time stamp: a
// message said during the call is the operation's error.
#include "app/scripting/script_host.h"

#include "ai/mask_texts.h"
#include "app/state/app_state.h"
#include "app/state/engines.h"
#include "core/eval/comp_helpers.h"
#include "core/eval/scene_eval.h"
#include "core/model/captions.h"
#include "gpu/context.h"
#include "gpu/textures.h"
#include "media/still_image.h"
#include "platform/folders.h"
#include "platform/session_log.h"
#include "render/renderer.h"
#include "script/api/host.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

namespace oxle::app {
namespace {

namespace fs = std::filesystem;

// These ids are both searched for by carries and handed to addEffect, so they must match the
// effect names stored in layers exactly; otherwise addOnce would add another copy on every call.
constexpr std::string_view kCaptions = "oxle.aiCaptions";
constexpr std::string_view kAutoCut = "oxle.autoCut";

void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// The render queue's format choice of a script's format word; none for an unknown word.
std::optional<std::int32_t> formatChoice(const std::string& word) {
    // The match is exact, so "H264" is unknown. The numbers skip 5, so a row's position can't
    // stand in for its choice.
    static constexpr std::pair<std::string_view, std::int32_t> kFormats[] = {
        {"h264", 0}, {"h265", 1}, {"prores", 2}, {"dnxhr", 3}, {"png", 4}, {"mp3", 6}, {"wav", 7}};
    for (const auto& [name, choice] : kFormats) {
        if (word == name) return choice;
    }
    return std::nullopt;
}

// The environment's folder when the variable is set (also when empty), else
// the documents folder's subfolder of that name.
std::string savedFolder(const char* variable, const char* name) {
    // The variable's value is returned as it stands, with no subfolder name added to it.
    if (const char* value = std::getenv(variable)) return value;
    return platform::oxleDocumentsDir() + name;
}

// The key's value when present; a value of another type throws the JSON library's type error.
template <class T>
std::optional<T> optionalKey(const nlohmann::json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end()) return std::nullopt;
    // A key that is present but null throws as well, since null is neither a string nor a bool;
    // only a missing key means "not given".
    return it->get<T>();
}

bool carries(const core::Layer& layer, std::string_view effect) {
    return std::any_of(layer.effects.begin(), layer.effects.end(),
                       [effect](const core::EffectInstance& e) { return e.effect == effect; });
}

std::string percentOf(const std::string& name, double progress) {
    // Adding 0.5 before the cast, which cuts off decimals, rounds to the nearest whole: 0.456
    // gives 46.1 and so "46%".
    return name + " " + std::to_string(static_cast<std::int64_t>(progress * 100 + 0.5)) + "%";
}

// Runs script requests directly on the application state. It holds a reference, not a copy, so the
// AppState must outlive the host. Jobs are started and then judged by whether they are running;
// their results aren't waited for.
class AppHost : public script::Host {
public:
    explicit AppHost(AppState& app) : app_(app) {}

    core::ObjectId activeComp() const override { return app_.activeComp; }
    // Unlike open() below, this calls openComp even when the composition is already the active
    // one.
    void setActiveComp(core::ObjectId comp) override { app_.openComp(comp, false, core::Time{0}); }
    core::Time time() const override { return app_.time(); }

    void setTime(core::Time t) override {
        const core::FrameRate rate = app_.frameRate();
        // A zero denominator, which is no usable rate, goes to frame 0 without asking timeToFrame.
        app_.setFrame(rate.den == 0 ? 0 : timeToFrame(t, rate));
    }

    std::vector<core::ObjectId> selection() const override { return app_.selection(); }

    void setSelection(const std::vector<core::ObjectId>& layers) override {
        app_.selectedLayers = layers;
        // The first layer of the list takes the focus; an empty list clears it with a null id.
        app_.focusedLayer = layers.empty() ? core::ObjectId{} : layers.front();
    }

    void log(const std::string& text) override { platform::diag::log("script: " + text); }

    void alert(const std::string& text) override {
        log(text);
        app_.say(text);
    }

    std::string projectPath() const override { return app_.projectPath; }

    bool save(std::string* error) override {
        // Refused here because a script has no way to pick a file through this call.
        if (app_.projectPath.empty()) {
            setError(error, "the project has no file yet (File ▸ Save As…)");
            return false;
        }
        // A failed write is told only on the status line, in place of "Saved".
        const double before = app_.statusTime;
        app_.save();
        // Success is recognised by the exact text "Saved " plus the path. If the application's
        // wording changes, this must change with it, or good saves will be reported as failures.
        if (app_.statusTime != before && app_.statusText != "Saved " + app_.projectPath) {
            setError(error, app_.statusText);
            return false;
        }
        return true;
    }

    bool openProject(const std::string& path, std::string* error) override {
        std::error_code failed;
        const fs::file_status status = fs::status(path, failed);
        // Checked before openPath, so a path that doesn't exist leaves the open project alone and
        // gets a plain error.
        if (failed || status.type() == fs::file_type::not_found || status.type() == fs::file_type::unknown) {
            setError(error, "no project at " + path);
            return false;
        }
        const double before = app_.statusTime;
        app_.openPath(path, "");
        // The two paths are compared as text, so success depends on openPath storing the path
        // exactly as it was given.
        if (app_.projectPath == path) return true;
        if (app_.statusTime != before) setError(error, app_.statusText);
        return false;
    }

    core::ObjectId importFile(const std::string& path, std::string* error) override {
        // A file the project already holds is not imported twice: its existing item is returned
        // and the file isn't probed. A null id is the sign of failure.
        if (const core::ObjectId existing = core::footageItemOf(app_.project, path); existing.value != 0) {
            return existing;
        }
        std::optional<core::FootageData> footage = app_.probeFootage(path, error);
        if (!footage) return {};
        return app_.importFootage(fileName(path), std::move(*footage));
    }

    bool renderFrame(core::ObjectId comp, core::Time t, const std::string& path, std::string* error) override {
        const core::CompData* data = app_.project.comp(comp);
        if (!app_.gpu || !data) {
            setError(error, "rendering isn't available");
            return false;
        }
        // Created on first use and kept in the application state, so a script that renders many
        // frames reuses one renderer.
        if (!app_.scriptRenderer) app_.scriptRenderer = std::make_unique<render::Renderer>(*app_.gpu);
        render::View view;
        view.width = data->width;
        view.height = data->height;
        view.drawBackground = true;
        view.interactive = false;
        // Together with the composition's own width and height, this gives the full picture from
        // the original footage, not from its proxies.
        view.useProxies = false;
        media::Image image;
        image.width = data->width;
        image.height = data->height;
        const canvas::Image picture = app_.scriptRenderer->render(core::evaluate(app_.project, comp, t), view);
        if (!picture || !picture.texture ||
            !app_.gpu->readPixels(gpu::wrapAsImage(*app_.gpu, picture.texture), image.pixels, false)) {
            setError(error, "the frame couldn't be read back");
            return false;
        }
        // A bare name such as "frame.png" has no parent, so nothing is created. A folder that
        // can't be made is not reported here; writing the PNG then fails and fills the error.
        if (const fs::path parent = fs::path(path).parent_path(); !parent.empty()) {
            std::error_code ignored;
            fs::create_directories(parent, ignored);
        }
        return media::writePng(path, image, error);
    }

    bool startExport(core::ObjectId comp, const std::string& options, std::string* error) override {
        if (app_.rendering()) {
            setError(error, "a render is running");
            return false;
        }
        // Text that isn't JSON throws, and so does a value that isn't an object, in the value()
        // call below. Callers get an exception for malformed options and false with an error for a
        // refused render.
        const nlohmann::json json = nlohmann::json::parse(options);
        // A missing format means h264; a format that isn't a string throws.
        const std::optional<std::int32_t> format = formatChoice(json.value("format", std::string("h264")));
        if (!format) {
            setError(error, "format is h264, h265, prores, dnxhr, png, mp3 or wav");
            return false;
        }
        // Every present key is read before anything changes, so a key of the
        // wrong type throws with the choices as they were.
        const auto folder = optionalKey<std::string>(json, "folder");
        const auto name = optionalKey<std::string>(json, "name");
        const auto motionBlur = optionalKey<bool>(json, "motionBlur");
        const auto audio = optionalKey<bool>(json, "audio");

        // Changes start here. Absent keys keep the application's current choices, and nothing puts
        // the old ones back when the render doesn't start.
        open(comp);
        app_.renderFormat = *format;
        if (folder) app_.renderFolder = *folder;
        if (name) app_.renderName = *name;
        if (motionBlur) app_.renderMotionBlur = *motionBlur;
        if (audio) app_.renderAudio = *audio;
        app_.startRender();
        if (!app_.rendering()) {
            setError(error, "the render didn't start");
            return false;
        }
        return true;
    }

    // Turns the application's flat list of property and time pairs into one entry per property, in
    // order of first appearance: (A,1), (B,2), (A,3) becomes A with 1 and 3, then B with 2.
    // Without a hook the selection is empty.
    std::vector<script::KeySelection> selectedKeys() const override {
        std::vector<script::KeySelection> grouped;
        if (!app_.keySelectionGetHook) return grouped;
        for (const auto& key : app_.keySelectionGetHook()) {
            auto it = std::find_if(grouped.begin(), grouped.end(),
                                   [&key](const script::KeySelection& keys) { return keys.first == key.first; });
            // The iterator must be taken from insert, because growing the vector can invalidate
            // the older ones.
            if (it == grouped.end()) it = grouped.insert(grouped.end(), {key.first, {}});
            it->second.push_back(key.second);
        }
        return grouped;
    }

    // The reverse of selectedKeys: A with 1 and 3, then B with 2, is passed on as (A,1), (A,3),
    // (B,2). Without a hook the call does nothing.
    void setSelectedKeys(const std::vector<script::KeySelection>& keys) override {
        if (!app_.keySelectionSetHook) return;
        AppState::KeySelection flat;
        for (const auto& [ref, times] : keys) {
            for (const core::Time time : times) flat.emplace_back(ref, time);
        }
        app_.keySelectionSetHook(flat);
    }

    bool replaceFootage(core::ObjectId item, const std::string& path, std::string* error) override {
        return app_.replaceFootage(item, path, error);
    }
    int relinkFootage(core::ObjectId item, const std::string& path, std::string* error) override {
        return app_.relinkFootage(item, path, error);
    }
    bool footageMissing(core::ObjectId item) const override { return app_.footageMissing(item); }
    bool createProxy(core::ObjectId item, std::string* error) override { return app_.createProxy(item, error); }

    std::string proxyState(core::ObjectId item) const override {
        switch (app_.proxyState(item).state) {
        case 1: return "queued";
        case 2: return "making";
        case 3: return "ready";
        case 4: return "missing";
        // Every state outside 1 to 4 reads as "none".
        default: return "none";
        }
    }

    std::string looksFolder() const override { return savedFolder("OXLE_LOOKBOX_DIR", "Lookbox"); }
    std::string layerSetsFolder() const override { return savedFolder("OXLE_STACKBOX_DIR", "Stackbox"); }

    bool startCaptions(core::ObjectId comp, core::ObjectId layer, std::string* error) override {
        // Taken before the composition is opened, so a message said in any of the following steps
        // counts as this call's error.
        const double before = app_.statusTime;
        // Opening comes first because addOnce looks the layer up in the active composition.
        open(comp);
        addOnce(layer, kCaptions, false);
        app_.engines().generateCaptions(layer, core::ObjectId{});
        return outcome(before, app_.engines().captionsRunning(layer), "the captions didn't start", error);
    }

    bool startAutoCut(core::ObjectId comp, core::ObjectId layer, std::string* error) override {
        const double before = app_.statusTime;
        open(comp);
        // A layer without Auto Cut controls gets no effect here, yet runAutoCut is still called;
        // if nothing is running afterwards, outcome supplies the error.
        addOnce(layer, kAutoCut, true);
        app_.engines().runAutoCut(layer);
        return outcome(before, app_.engines().autoCutRunning(),
                       "Auto Cut didn't start (a video layer; a retimed one asks in the app first; one AI job at a time)",
                       error);
    }

    bool aiMaskPoints(core::ObjectId comp, core::ObjectId layer, core::ObjectId effect, core::Time t,
                      const std::vector<script::MaskPoint>& points, std::string* error) override {
        const double before = app_.statusTime;
        open(comp);
        // maskFrameAt is given only the layer, so the time has to be set before it is asked. The
        // composition and the time stay changed even when a later check fails.
        setTime(t);
        const core::Layer* found = app_.project.layer(app_.activeComp, layer);
        if (!found) {
            setError(error, "no such layer");
            return false;
        }
        const std::int64_t frame = app_.maskFrameAt(*found);
        // A negative frame means the layer has no footage frame at this time, so no clicks are
        // stored.
        if (frame < 0) {
            setError(error, "the layer doesn't show its footage at that time");
            return false;
        }
        std::vector<core::aimask::Point> clicks;
        clicks.reserve(points.size());
        for (const script::MaskPoint& point : points) {
            // The third number is a flag: anything but 0 becomes 1.
            clicks.push_back({point[0], point[1], point[2] != 0 ? 1 : 0});
        }
        app_.setMaskClicks(layer, effect, frame, clicks);
        // No running state is asked for here: silence on the status line is success, and any
        // message said since the start is a failure.
        if (app_.statusTime == before) return true;
        setError(error, app_.statusText);
        return false;
    }

    bool aiMaskTrack(core::ObjectId comp, core::ObjectId layer, core::ObjectId effect, bool forward,
                     std::string* error) override {
        const double before = app_.statusTime;
        open(comp);
        app_.engines().startMaskTrack(layer, effect, forward ? 1 : 0);
        return outcome(before, app_.engines().maskTracking(effect), "the track didn't start", error);
    }

    // Lists the running jobs in a fixed order, joined by commas, such as "AI Captions 46%, Auto
    // Cut 10%". An idle application gives "nothing running", never an empty text.
    std::string backgroundWork() const override {
        const Engines& engines = app_.engines();
        std::vector<std::string> parts;
        if (engines.captionsRunningAny()) parts.push_back(percentOf("AI Captions", engines.captionProgress()));
        if (engines.autoCutRunning()) parts.push_back(percentOf("Auto Cut", engines.autoCutProgress()));
        if (engines.maskBusy()) {
            parts.push_back(
                percentOf(engines.maskTrackingAny() ? "AI Mask tracking" : "AI Mask", engines.maskProgress()));
        }
        if (parts.empty()) return "nothing running";
        std::string text = parts.front();
        for (std::size_t i = 1; i < parts.size(); ++i) text += ", " + parts[i];
        return text;
    }

private:
    void open(core::ObjectId comp) {
        // Skipped for the active composition, so a call on it doesn't pass time 0 to openComp
        // again.
        if (comp != app_.activeComp) app_.openComp(comp, false, core::Time{0});
    }

    // Adds the effect to the layer of the active composition unless it carries one, enabled or not.
    void addOnce(core::ObjectId layer, std::string_view effect, bool needsVideo) {
        const core::Layer* found = app_.project.layer(app_.activeComp, layer);
        // A missing layer is ignored here without an error; the job started next is what shows the
        // failure.
        if (!found || carries(*found, effect)) return;
        if (needsVideo && !core::hasAutoCutControls(app_.project, *found)) return;
        app_.addEffect(app_.activeComp, layer, effect);
    }

    // The result of a started job: a message said since `before` is the error, else the fallback.
    bool outcome(double before, bool running, const char* fallback, std::string* error) const {
        // A running job wins over messages: something said along the way is no error, and any old
        // error text is cleared.
        if (running) {
            if (error) error->clear();
            return true;
        }
        if (!error) return false;
        if (app_.statusTime != before) *error = app_.statusText;
        // Covers both a failure nobody spoke about and an empty status text, so a caller that
        // passes an error string always finds a reason in it.
        if (error->empty()) *error = fallback;
        return false;
    }

    AppState& app_;
};

}  // namespace

std::unique_ptr<script::Host> makeScriptHost(AppState& app) { return std::make_unique<AppHost>(app); }

}  // namespace oxle::app
