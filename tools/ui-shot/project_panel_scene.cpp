// The project panel side by side over the panel kit's fixture project with
// footage in folders: a still's picture in the preview box, an open rename
// editor and a folder outlined as a drop target; a missing file focused,
// videos in every proxy state (one being made, one queued, one ready, one
// whose proxy file is gone) and the rubber band; the single-item menu of a
// video; and an empty project.
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/panels/project_panel.h"
#include "app/state/app_state.h"
#include "fixture_project.h"
#include "gpu/context.h"
#include "media/image.h"
#include "media/still_image.h"
#include "render/renderer.h"
#include "scenes.h"
#include "ui/root.h"
#include "ui/text_field.h"
#include "ui/theme.h"

namespace oxle::uishot {
namespace {

namespace fs = std::filesystem;

// Three gaps stand between four columns: (1320 - 36) / 4 = 321 for each, starting at x 0, 333, 666
// and 999.
constexpr float kGap = 12;

// The device is created on the first call and shared by later ones. A failed creation is kept as
// well, so callers must expect null and no second try is made.
gpu::Context* computeDevice() {
    static const std::unique_ptr<gpu::Context> context = gpu::Context::create(nullptr, nullptr);
    return context.get();
}

// The name is fixed, so a later run reuses the folder and writes over its files;
// create_directories() accepts one that already exists.
fs::path sceneFolder() {
    const fs::path dir = fs::temp_directory_path() / "oxle-ui-shot-project";
    fs::create_directories(dir);
    return dir;
}

// A sunset gradient with a dark hill, for the preview box.
std::string writeStill() {
    const std::string path = (sceneFolder() / "sunset.png").string();
    media::Image image;
    image.width = 192;
    image.height = 108;
    image.pixels.resize(static_cast<std::size_t>(image.width * image.height * 4));
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            std::uint8_t* px = &image.pixels[static_cast<std::size_t>((y * image.width + x) * 4)];
            // Runs from 0 in the top row to 107 / 108 in the last, so the colour ramps below stay
            // within a byte: red falls from 250 towards 190, while blue climbs from 60 towards
            // 200.
            const float t = static_cast<float>(y) / static_cast<float>(image.height);
            // Rows count downwards, so a larger y is lower in the picture. The edge swings between
            // rows 56 and 84: it dips lowest near x 47 and is highest near x 141.
            const bool hill = y > 70 + 14 * std::sin(static_cast<float>(x) / 30.0f);
            px[0] = hill ? 40 : static_cast<std::uint8_t>(250 - 60 * t);
            px[1] = hill ? 34 : static_cast<std::uint8_t>(120 + 60 * t);
            px[2] = hill ? 60 : static_cast<std::uint8_t>(60 + 140 * t);
            px[3] = 255;
        }
    }
    media::writePng(path, image);
    return path;
}

// Owns everything the first three columns share: the app state, the footage and the proxy jobs.
// The constructor leaves one job running, and the destructor must release it before the members
// go.
struct ProjectScene {
    ProjectScene() {
        state.newProject();
        fixture = app::kit::buildFixtureProject(state);
        state.projectPath = (sceneFolder() / "Scene.oxle").string();
        // 100 GiB. The shift is done on a 64-bit value because the result does not fit in a 32-bit
        // int.
        state.freeSpaceHook = [](const std::string&) { return std::optional<std::uint64_t>(std::uint64_t{100} << 30); };
        // The maker holds its first job at 42 % until the scene ends, so the
        // second waits in the queue.
        state.proxyMakerHook = [held = held](const std::string&, const std::string&,
                                             const std::function<bool(double)>& progress, std::string*) {
            // Both ways out return false, so no job ever finishes: progress() turning false stops
            // it at once, and the flag ends it when the scene does. The hook holds its own share
            // of the flag, which therefore lives as long as the hook.
            while (!held->load()) {
                if (!progress(0.42)) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return false;
        };

        footageFolder = state.createFolder("Footage", {});
        comps = state.createFolder("Compositions", {});
        // Nested in "Compositions", so its row needs that folder open to be seen.
        precomps = state.createFolder("Precomps", comps);
        state.moveItems({fixture.comp}, comps);
        still = footage("Sunset.png", writeStill(), false, false);
        making = footage("Interview A.mov", "/footage/interview-a.mov", true, false);
        queued = footage("Interview B.mov", "/footage/interview-b.mov", true, false);
        ready = footage("Drone.mov", "/footage/drone.mov", true, false);
        gone = footage("B-Roll.mov", "/footage/b-roll.mov", true, false);
        plain = footage("Street.mov", "/footage/street.mov", true, false);
        voice = footage("Voice Over.wav", "/footage/voice-over.wav", false, true);
        missing = footage("Logo.png", "/footage/old/logo.png", false, false);
        state.moveItems({still, making, queued, ready, gone, plain, voice, missing}, footageFolder);
        // Both maps are keyed by the footage path, not by the item, so these strings must match
        // the paths passed to footage() above.
        state.missingFlags["/footage/old/logo.png"] = true;
        state.proxyPossibleCache["/footage/street.mov"] = "The video can't be read";

        const std::string proxyFile = (sceneFolder() / "drone-proxy.mov").string();
        // The stream closes within the statement, so the file exists before the item refers to it.
        // The path given to the next item is never created here, which is what makes its proxy a
        // lost one.
        std::ofstream(proxyFile) << "proxy";
        setProxy(ready, proxyFile);
        setProxy(gone, "/footage/Proxies/b-roll-proxy.mov");
        // The order matters: the first job is the one held at 42 %, and the second stays behind
        // it.
        for (const core::ObjectId id : {making, queued}) {
            state.proxyPossibleCache[std::get<core::FootageData>(state.project.item(id)->data).path] = "";
            state.createProxy(id);
        }
        // Waits up to 400 times 5 ms, two seconds, for the first job to reach state 2, so the
        // picture does not depend on how fast the job starts. After that the scene is painted
        // anyway.
        for (int wait = 0; wait < 400 && state.proxyState(making).state != 2; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Without a device the renderer stays null and the state's pointers are left alone.
        if (computeDevice()) {
            renderer = std::make_unique<render::Renderer>(*computeDevice());
            state.gpu = computeDevice();
            state.uiRenderer = renderer.get();
        }
    }
    // The flag is set first so that the maker loop can return, then both jobs are cancelled. The
    // renderer is declared after the state and so destroyed before it, which is why the state's
    // pointer to it is cleared here.
    ~ProjectScene() {
        held->store(true);
        state.cancelProxy(making);
        state.cancelProxy(queued);
        state.uiRenderer = nullptr;
    }

    // The two flags give three kinds: video with sound, sound alone and, with both false, a still.
    // "Voice Over.wav" gets no size and 83.5 seconds; "Logo.png" gets 1920 x 1080, no sound and a
    // length of 0.
    core::ObjectId footage(const std::string& name, const std::string& path, bool video, bool audioOnly) {
        core::FootageData data;
        data.path = path;
        data.width = audioOnly ? 0 : 1920;
        data.height = audioOnly ? 0 : 1080;
        data.video = video;
        data.audio = video || audioOnly;
        data.audioOnly = audioOnly;
        data.rate = {24, 1};
        data.duration = app::kit::fixtureSeconds(video || audioOnly ? 83.5 : 0);
        // The one item with a real file, so its size has to match what writeStill() writes.
        if (name == "Sunset.png") {
            data.width = 192;
            data.height = 108;
        }
        return state.importFootage(name, data);
    }
    // The item must exist in the project, as the result of the lookup is used directly. Items that
    // are not footage are left unchanged.
    void setProxy(core::ObjectId item, const std::string& path) {
        if (auto* data = std::get_if<core::FootageData>(&state.project.item(item)->data)) data->proxy = path;
    }

    // Declared before the state, so it is ready when the constructor hands it to the hook and is
    // destroyed after the state.
    std::shared_ptr<std::atomic<bool>> held = std::make_shared<std::atomic<bool>>(false);
    app::AppState state;
    app::kit::FixtureProject fixture;
    std::unique_ptr<render::Renderer> renderer;
    core::ObjectId footageFolder, comps, precomps;
    core::ObjectId still, making, queued, ready, gone, plain, voice, missing;
};

app::ProjectPanel& mountPanel(ui::Root& root, app::AppState& state, float width, float height) {
    auto owned = std::make_unique<app::ProjectPanel>(state);
    // Taken before the root receives ownership; the reference holds only as long as the root keeps
    // this panel as its content.
    app::ProjectPanel& panel = *owned;
    root.setContent(std::move(owned));
    root.setSize(width, height);
    root.content()->setBounds({0, 0, width, height});
    root.setFocus(&panel);
    return panel;
}

// Paints the root once off screen (placing the rows and the editor), then into the column.
void paintPanel(ui::Painter& p, ui::Root& root, float x, float width, float height) {
    ui::Canvas scratch(static_cast<int>(width), static_cast<int>(height));
    root.paint(scratch.context(), 1);
    p.save();
    // Moving the origin first lets the clip, the background and the root all use column
    // coordinates starting at 0.
    p.translate(x, 0);
    p.clipRRect({0, 0, width, height}, 10);
    p.fillRect({0, 0, width, height}, ui::theme::colors().panel);
    root.paint(p, 1);
    p.restore();
}

// The rows are known only after a paint, so the root must have been painted once. When the item
// has no row, an empty id comes back and y keeps the caller's value, 0 in the calls here.
core::ObjectId hitRowPoint(const app::ProjectPanel& panel, core::ObjectId id, float* y) {
    for (const app::ProjectPanel::Hit& hit : panel.hits) {
        if (hit.id == id) {
            *y = hit.row.centerY();
            return id;
        }
    }
    return {};
}

void paintProject(ui::Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    const float column = (width - 3 * kGap) / 4;
    // One scene serves the first three columns. Each of them sets the focused and selected items
    // again before painting, because the previous column's choice is still in the shared state.
    ProjectScene scene;
    app::AppState& state = scene.state;

    // The still in the preview, a folder being renamed and another outlined as the drop target.
    {
        ui::Root root;
        app::ProjectPanel& panel = mountPanel(root, state, column, height);
        // "Compositions" is open so that the folder being renamed inside it has a row for the
        // editor.
        panel.openFolders = {scene.footageFolder, scene.comps};
        state.focusedItem = scene.still;
        state.selectedItems = {scene.still};
        panel.dropFolder = scene.comps;
        panel.startRename(scene.precomps);
        // Written straight into the editor after startRename() has made it, so the open field
        // differs from the folder's real name.
        panel.renameEditor->edit.text = "Precomps (old)";
        paintPanel(p, root, 0, column, height);
    }
    // A missing file focused, the proxy states and a rubber band.
    {
        ui::Root root;
        app::ProjectPanel& panel = mountPanel(root, state, column, height);
        panel.openFolders = {scene.footageFolder};
        state.focusedItem = scene.missing;
        state.selectedItems = {scene.missing, scene.voice};
        ui::Canvas scratch(static_cast<int>(column), static_cast<int>(height));
        // An extra paint ahead of the one in paintPanel(): the band is placed from row positions,
        // which have to exist first.
        root.paint(scratch.context(), 1);
        float top = 0, bottom = 0;
        hitRowPoint(panel, scene.queued, &top);
        hitRowPoint(panel, scene.ready, &bottom);
        panel.marqueeActive = true;
        // With a column of 321 the band spans x 201 to 291, from 6 above the centre of the queued
        // video's row to 4 below the centre of the ready one's.
        panel.marqueeRect = {column - 120, top - 6, column - 30, bottom + 4};
        paintPanel(p, root, column + kGap, column, height);
    }
    // The menu of a video without a proxy.
    {
        ui::Root root;
        app::ProjectPanel& panel = mountPanel(root, state, column, height);
        panel.openFolders = {scene.footageFolder};
        state.focusedItem = scene.plain;
        state.selectedItems = {scene.plain};
        ui::Canvas scratch(static_cast<int>(column), static_cast<int>(height));
        // Needed before the lookup below for the same reason as in the column before: without it
        // there is no row to place the menu at.
        root.paint(scratch.context(), 1);
        float y = 0;
        hitRowPoint(panel, scene.plain, &y);
        ui::MouseEvent press;
        press.x = 90;
        press.y = y;
        press.button = 3;
        // Called directly with a hand-made event at the row's centre, so no input passes through
        // the root. It comes before the final paint so that the menu is in the picture.
        panel.openMenu(press, state.project.item(scene.plain));
        paintPanel(p, root, 2 * (column + kGap), column, height);
    }
    // An empty project.
    {
        // Declared before the root, so the panel that refers to it is destroyed first.
        app::AppState empty;
        empty.newProject();
        // Clearing the items leaves ids that point at nothing, so the active composition, the
        // focus and the open tabs are reset with them.
        empty.project.items.clear();
        empty.activeComp = {};
        empty.focusedItem = {};
        empty.openTabs.clear();
        ui::Root root;
        mountPanel(root, empty, column, height);
        paintPanel(p, root, 3 * (column + kGap), column, height);
    }
}

}  // namespace

// The width fixes the columns at 321 each; changing it moves the rubber band too, as that is
// measured from the column's right edge.
std::vector<Scene> projectPanelScenes() {
    return {
        {"project",
         "the project panel: a still's preview, rename editor and drop target; a missing file, proxy states and the "
         "rubber band; a video's menu; an empty project",
         1320, 640, paintProject},
    };
}

}  // namespace oxle::uishot
