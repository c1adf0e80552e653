// Replacing, opening, saving and closing the project: new and created
// projects, opening files (also autosaves standing in for their project),
// saving, autosaves, the window title, quitting, the start page, the
// remembered tabs, the thumbnail and the render caches.
#include "app/state/app_state.h"

#include "app/state/engines.h"
#include "app/state/exporter.h"
#include "app/state/library_settings.h"
#include "app/state/preview.h"
#include "app/state/project_library.h"
#include "audio/clip_library.h"
#include "base/atomic_write.h"
#include "base/utf8.h"
#include "audio/player.h"
#include "core/eval/physics.h"
#include "core/eval/scene_eval.h"
#include "core/file/project_file.h"
#include "gpu/context.h"
#include "gpu/textures.h"
#include "media/still_image.h"
#include "media/video_reader.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/session_log.h"
#include "platform/window.h"
#include "render/renderer.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace oxle::app {

namespace {

constexpr std::string_view kProgramName = "Oxle Zenthary";
constexpr std::string_view kExtension = ".oxle";
// The count autosaveSnapshot() hands to pruneAutosaves() after each successful write.
constexpr std::size_t kAutosavesKept = 10;
// Has to equal the stamp length in project_library.cpp, since openPath() cuts this many characters
// off the end of an autosave's stem.
constexpr std::size_t kStampLength = 19;  // "%Y-%m-%d %H-%M-%S"
constexpr std::int64_t kRendererEngine2D5 = 2;
constexpr char kWaitForRender[] = "Wait for the render to finish (or cancel it with Esc)";

// Errors are left to the write that follows, which fails in a missing folder and reports it.
void makeFolderFor(const std::string& path) {
    std::error_code ignored;
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty()) fs::create_directories(folder, ignored);
}

// The file's modification time in whole seconds since the epoch.
std::optional<std::int64_t> modifiedSeconds(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec);
}

// The default id returned for a project without compositions has the value 0 that openPath() tests
// for.
core::ObjectId firstComp(const core::Project& project) {
    for (const core::Item& item : project.items) {
        if (std::holds_alternative<core::CompData>(item.data)) return item.id;
    }
    return {};
}

// Files written before video details were stored carry bit depth 0: the
// details are read from the video itself where it opens.
void addVideoDetails(core::Project& project) {
    for (core::Item& item : project.items) {
        auto* footage = std::get_if<core::FootageData>(&item.data);
        if (!footage || !footage->video || footage->bitDepth != 0) continue;
        // Set before the video is opened, so one that can't be read ends up with a depth other
        // than 0 and, once the project is saved, isn't tried again at the next opening.
        footage->bitDepth = 8;
        const std::unique_ptr<media::VideoReader> reader = media::VideoReader::open(footage->path);
        if (!reader) continue;
        footage->legalRange = !reader->info().fullRange;
        footage->bitDepth = reader->info().bitDepth;
        footage->colorProfile = reader->info().colorProfile;
    }
}

}  // namespace

void AppState::replaceDocument(core::Project replacement, std::uint64_t serial) {
    core::Document fresh;
    fresh.project = std::move(replacement);
    fresh.revision = serial;
    fresh.project.revision = serial;
    // Only the Document part of AppState is assigned. Its fields not set above return to their
    // defaults, while the other members, such as the path and the saved serials, are left for the
    // caller to reset.
    static_cast<core::Document&>(*this) = std::move(fresh);
}

// Has to run while the project, its path and its tabs still belong together, so newProject() and
// openPath() call it before they replace the document. Tabs of deleted compositions are left out,
// and the active composition is added if it has no tab.
void AppState::rememberTabs() const {
    if (projectPath.empty() || home) return;
    std::vector<std::uint64_t> tabs;
    for (const core::ObjectId comp : openTabs) {
        if (project.comp(comp)) tabs.push_back(comp.value);
    }
    if (activeComp.value != 0 && std::find(tabs.begin(), tabs.end(), activeComp.value) == tabs.end()) {
        tabs.push_back(activeComp.value);
    }
    library::rememberTabs(projectPath, tabs, activeComp.value);
}

// Discards the current project without saving or asking; createProject() and goHome() call
// autoSave() first. The tabs and proxies of the old project are dealt with before the replacement
// because they need its path and contents.
void AppState::newProject() {
    rememberTabs();
    if (!projectPath.empty() && !unsaved()) cleanProjectProxies();
    cancelAllProxies();

    replaceDocument(core::Project{}, 0);
    activeComp = createComp("Main Comp", 1920, 1080, core::FrameRate{30, 1}, core::kDefaultCompDuration,
                            core::Color{0, 0, 0, 1}, kRendererEngine2D5, false);
    // The first composition is where the project starts, not a step to undo.
    replaceDocument(core::Project(project), revision);

    ++projectGeneration;
    openTabs.clear();
    parentComps.clear();
    focusedLayer = {};
    focusedItem = activeComp;
    currentFrame = 0;
    projectPath.clear();
    // Taken after the first composition exists, so creating it doesn't count as a change to save.
    savedSerial = changeSerial();
    autosaveSerial = changeSerial();
    engines_->releaseTrackResult();
    updateTitle();
}

// `path` alone decides where the project goes; `name` appears only in the message.
void AppState::createProject(const std::string& name, const std::string& path) {
    if (!home) autoSave();
    newProject();
    if (preview) preview->purge(true);
    clearRenderCaches();

    projectPath = path;
    autosaveTimerStart = platform::nowSeconds();
    makeFolderFor(path);
    std::string error;
    if (!core::saveProject(project, path, &error)) {
        say("Couldn't create the project: " + error);
        // After a failed save the blank project stays open without a path, and `home` keeps its
        // value.
        projectPath.clear();
        return;
    }
    savedSerial = changeSerial();
    autosaveSerial = changeSerial();
    library::remember(path);
    platform::diag::log("new project " + path);
    home = false;
    updateTitle();
    say("New project \"" + name + "\"");
    callHook(showPanelHook, std::string("@compsettings"));
}

// With `standsFor` set, the contents come from `path` but the project takes the identity of
// `standsFor`: its path, tabs and place in the recent list. A later save then goes to the real
// project file, not to the autosave.
void AppState::openPath(const std::string& path, const std::string& standsFor) {
    const std::string target = standsFor.empty() ? path : standsFor;
    // Skipped when the target is already open, because autoSave() would write the current state
    // over the very file being reopened or restored.
    if (!home && target != projectPath) autoSave();

    core::Project loaded;
    std::string error;
    // Loads into a local, so a file that can't be read leaves the open project in place.
    if (!core::loadProject(path, loaded, &error)) {
        // The reader may quote bytes of the file, which need not be UTF-8.
        say(base::repairUtf8("Open failed: " + error));
        return;
    }
    platform::diag::log("opened " + path);
    addVideoDetails(loaded);

    engines_->releaseTrackResult();
    // Comes before the replacement, while the ids still refer to the old project. In a restore the
    // target is the same path, so these tabs are the ones asked for again below.
    rememberTabs();
    if (!projectPath.empty() && !unsaved()) cleanProjectProxies();
    cancelAllProxies();

    replaceDocument(std::move(loaded), 0);
    ++projectGeneration;
    openTabs.clear();
    parentComps.clear();
    activeComp = firstComp(project);

    std::vector<std::uint64_t> tabs;
    std::uint64_t active = 0;
    if (library::tabs(target, tabs, active)) {
        for (const std::uint64_t id : tabs) {
            const core::ObjectId comp{id};
            // Stored ids may name compositions that this file doesn't have, or repeat; both are
            // skipped. If the active one is missing, the first composition stays active.
            if (project.comp(comp) && std::find(openTabs.begin(), openTabs.end(), comp) == openTabs.end()) {
                openTabs.push_back(comp);
            }
        }
        if (project.comp(core::ObjectId{active})) activeComp = core::ObjectId{active};
    }

    focusedLayer = {};
    currentFrame = 0;
    projectPath = target;
    autosaveSerial = changeSerial();
    // A restored autosave gets a serial that the count, starting from 0, doesn't reach, so it
    // stays unsaved until the user saves it. autosaveSerial is current because the autosave on
    // disk already holds this state.
    savedSerial = standsFor.empty() ? changeSerial() : ~std::uint64_t{0};
    if (activeComp.value == 0) {
        // A project without a composition keeps its items and gets one to
        // show; the file lacks it, so the project counts as changed.
        const CompSettings& d = newCompDefaults;
        activeComp = createComp("Main Comp", d.width, d.height, d.frameRate, d.duration, d.background,
                                kRendererEngine2D5, d.autoDuration);
        // Without this an undo could take the project back to having no composition to show.
        undoSteps.clear();
        redoSteps.clear();
    }
    focusedItem = activeComp;
    autosaveTimerStart = platform::nowSeconds();
    home = false;
    library::remember(target);

    updateTitle();
    touchProjectProxies();
    clearRenderCaches();
    if (preview) preview->purge(true);

    if (!standsFor.empty()) {
        std::string stamp = library::stemOf(path);
        // From "Demo" plus a space and the stamp only the last 19 characters remain, the date and
        // time for the message. The early return below also keeps a restore from being offered a
        // newer autosave.
        if (stamp.size() > kStampLength) stamp = stamp.substr(stamp.size() - kStampLength);
        say("Restored the autosave of " + stamp + " - Save keeps it");
        return;
    }
    missingFlags.clear();
    requestMissingCheck(true);
    say("Opened " + path);

    const std::vector<library::Entry> found = library::autosaves(target);
    const std::optional<std::int64_t> fileTime = modifiedSeconds(target);
    // Both times are whole seconds, and one second of difference is ignored: with the file at 100
    // an autosave at 101 is not offered, one at 102 is.
    if (!found.empty() && fileTime && newerAutosaveHook && found.front().modified > *fileTime + 1) {
        newerAutosaveHook(found.front().path);
    }
}

// Without a path it only opens the dialog and nothing is written yet. When writing fails it
// returns before the serials move, so the project still counts as unsaved.
void AppState::save() {
    if (projectPath.empty()) {
        showSaveAsDialog();
        return;
    }
    std::string error;
    if (!core::saveProject(project, projectPath, &error)) {
        say("Save failed: " + error);
        return;
    }
    savedSerial = changeSerial();
    autosaveSerial = changeSerial();
    library::remember(projectPath);
    rememberTabs();
    writeThumbnail();
    updateTitle();
    say("Saved " + projectPath);
    cleanProjectProxies();
}

void AppState::saveAs(const std::string& path) {
    projectPath = path;
    if (projectPath.size() <= 4 || !projectPath.ends_with(kExtension)) projectPath += kExtension;
    save();
}

// Writes the project file itself, unlike autosaveSnapshot(), which writes a separate file in the
// autosave folder.
void AppState::autoSave() {
    if (!unsaved()) return;
    if (projectPath.empty()) {
        // Setting a path first keeps save() from opening its dialog. The first such project
        // becomes "Untitled Project", the next "Untitled Project 2".
        projectPath = library::libraryPath(library::uniqueName("Untitled Project"));
        makeFolderFor(projectPath);
    }
    save();
}

void AppState::autosaveSnapshot() { autosaveSnapshot(platform::nowSeconds()); }

// savedSerial is left alone, so the project still counts as unsaved after a snapshot. The timer
// restarts even if there is no path or the write fails.
void AppState::autosaveSnapshot(double now) {
    autosaveTimerStart = now;
    if (projectPath.empty()) return;
    const std::string file = library::newAutosavePath(projectPath);
    std::string error;
    if (!core::saveProject(project, file, &error)) {
        platform::diag::log("autosave failed: " + error);
        say("Autosave failed: " + error);
        return;
    }
    autosaveSerial = changeSerial();
    // Reached only after a successful write, so a failed autosave doesn't cost an older one.
    library::pruneAutosaves(projectPath, kAutosavesKept);
    platform::diag::log("autosaved " + file);
}

void AppState::restoreAutosave(const std::string& autosavePath) {
    if (projectPath.empty()) return;
    // Changes made since the last autosave get one of their own before the restore replaces them,
    // so they can be brought back the same way. Nothing is pruned here; pruning could delete the
    // chosen autosave, if it is the oldest, before it is read.
    if (changeSerial() != autosaveSerial &&
        core::saveProject(project, library::newAutosavePath(projectPath), nullptr)) {
        autosaveSerial = changeSerial();
    }
    const std::string real = projectPath;
    openPath(autosavePath, real);
}

std::string AppState::titleText() const {
    if (!home && !projectPath.empty()) return library::stemOf(projectPath) + " - " + std::string(kProgramName);
    return std::string(kProgramName);
}

void AppState::updateTitle() {
    if (window) window->setTitle(titleText());
}

// A running render comes before the question about saving: the request is then refused with a
// message, and the user has to ask again later.
void AppState::requestQuit() {
    if (savePromptOpen) return;
    if (!home && unsaved() && askToSaveHook && !rendering()) {
        // Set before the hook runs, so another request made while the prompt is open is ignored.
        savePromptOpen = true;
        askToSaveHook();
        return;
    }
    if (!rendering()) {
        quitRequested = true;
        return;
    }
    say(kWaitForRender);
}

void AppState::quitKeepingWork() {
    if (rendering() && exporter->job()) cancelRender();
    if (!home && unsaved()) {
        // The saved file stays as the user left it: the autosave is newer,
        // so opening the project offers it back.
        if (projectPath.empty()) {
            // A project without a file has no folder for autosaves, so it is saved as a new
            // library project instead.
            autoSave();
        } else if (changeSerial() != autosaveSerial) {
            // Skipped when the last autosave already holds the current state.
            autosaveSnapshot();
        }
    }
    quitRequested = true;
}

bool AppState::goHome() {
    if (rendering()) {
        say(kWaitForRender);
        return false;
    }
    engines_->cancelCaptions();
    playing = false;
    if (player) player->stop();
    // Must come before newProject(), which throws the current document away.
    autoSave();
    newProject();
    clearRenderCaches();
    if (preview) preview->purge(true);
    // Set only after saving and replacing, because rememberTabs(), called in both steps, does
    // nothing while `home` is true.
    home = true;
    updateTitle();
    return true;
}

// createProject(), openPath() and goHome() call this once the new document is in place. The
// renderers may not exist yet; the thumbnail one is made by the first writeThumbnail() that needs
// it.
void AppState::clearRenderCaches() {
    if (uiRenderer) uiRenderer->clearFootageCache();
    if (thumbnailRenderer) thumbnailRenderer->clearFootageCache();
    if (auxRenderer) auxRenderer->clearFootageCache();
    if (scriptRenderer) scriptRenderer->clearFootageCache();
    if (audioLibrary) audioLibrary->forgetUnused();
    core::physics::releaseIdleSimulations(0);
}

void AppState::writeThumbnail() {
    const core::CompData* comp = project.comp(activeComp);
    if (!gpu || !comp || projectPath.empty()) return;
    if (!thumbnailRenderer) thumbnailRenderer = std::make_unique<render::Renderer>(*gpu);

    const auto [width, height] = thumbnailSize(comp->width, comp->height);
    // The scale that fits the composition into 400 x 225: 1920 x 1080 gives 0.208 from both sides,
    // while 1080 x 1920 gives min(0.117, 0.370) = 0.117, set by the height. The inner max() calls
    // prevent a division by zero.
    const double factor = std::min(225.0 / std::max(comp->height, 1), 400.0 / std::max(comp->width, 1));
    render::View view;
    view.width = width;
    view.height = height;
    view.transform = {factor, 0, 0, factor, 0, 0};
    // Held at 0.25 or more, so the 0.208 of a 1920 x 1080 composition becomes 0.25; a small
    // composition with a factor above 1 stays at 1.
    view.resolution = std::clamp(factor, 0.25, 1.0);
    view.drawBackground = true;
    view.interactive = false;
    view.useProxies = false;
    const canvas::Image picture = thumbnailRenderer->render(core::evaluate(project, activeComp, time()), view);
    // Leaving here, or when the pixels can't be read, keeps the previous thumbnail file.
    if (!picture || !picture.texture) return;

    media::Image image;
    image.width = picture.width();
    image.height = picture.height();
    if (!gpu->readPixels(gpu::wrapAsImage(*gpu, picture.texture), image.pixels, false)) return;
    const std::string file = library::thumbnailPath(projectPath);
    makeFolderFor(file);
    // The picture is written to a temporary path that replaceFile() supplies, not straight onto
    // the thumbnail. The result is ignored, as a missing picture doesn't make the save a failure.
    base::replaceFile(file, [&image](const std::string& temporary, std::string* error) {
        return media::writePng(temporary, image, error);
    });
}

void AppState::open() { showOpenDialog(); }

}  // namespace oxle::app
