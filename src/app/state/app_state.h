// The application state: the edited document and everything the user
// interface shares about the running program around it (the active
// composition and its tabs, the playhead, the selections, the status line,
// view and cache settings, the renderers, audio, preview and export, the
// background jobs) and the hooks through which the main window and some
// panels lend it features it does not own. A hook starts empty; an empty
// hook makes the step that would call it a no-operation.
//
// The program makes exactly one, owned by its entry function; panels,
// dialogs, the script host and the main loop hold references to it.
// Thread rule: UI thread only, but for `markerJob`, shared with its analysis
// thread, and `gMarkerCache`, guarded by `gMarkerCacheMutex`.
#pragma once

#include "core/document/document.h"
#include "core/document/layer_pieces.h"
#include "platform/dialogs.h"
#include "platform/memory_status.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace oxle::core {
struct SceneFrame;
}
namespace oxle::core::aimask {
struct Point;
}
namespace oxle::audio {
class Library;
class Player;
struct MixPlan;
struct MarkerAnalysis;
}  // namespace oxle::audio
namespace oxle::gpu {
class Context;
}
namespace oxle::media {
class ProxyJob;
}
namespace oxle::platform {
class Window;
}
namespace oxle::render {
class Renderer;
struct ExportSettings;
}  // namespace oxle::render
namespace oxle::script {
class Journal;
}
namespace oxle::ui {
struct MenuItem;
}

namespace oxle::app {

class Engines;
class Exporter;
class Preview;
class ProxyStorage;

// The text under which a path is shown to the user; on this platform the path itself.
std::string displayPath(const std::string& path);
// The text after the last slash or backslash; the whole path without either.
std::string fileName(const std::string& path);
// The name an item should bear once its file becomes newPath: the new file's
// name while the item still bears its old file's name, else empty (keep it).
std::string followName(const core::Item& item, const core::FootageData& footage, const std::string& newPath);

// Frame and time conversions at a rate (a rate whose numerator or
// denominator is not positive counts as 30/1). Frame to time truncates
// toward zero; time to frame rounds toward minus infinity.
core::Time frameToTime(std::int64_t frame, core::FrameRate rate);
std::int64_t timeToFrame(core::Time time, core::FrameRate rate);
// The source frame a video footage layer shows at composition time t, within
// its footage's frames; -1 for a layer without video footage.
std::int64_t sourceFrameOf(const core::Project& project, const core::Layer& layer, core::Time t);
// The largest picture inside 400 x 225 that keeps the aspect of w x h,
// each side rounded and at least 1.
std::pair<std::int32_t, std::int32_t> thumbnailSize(std::int32_t width, std::int32_t height);

class AppState : public core::Document {
public:
    // The keyframes of one property as the timeline hands them over.
    struct KeyTrack {
        core::PropertyRef ref;
        std::string effectId;              // catalogue id of the owning effect; empty for a layer property
        std::vector<core::Keyframe> keys;  // in time order
    };

    // What copy and cut put aside: layers with their items, keys, or pieces.
    struct Clipboard {
        std::vector<core::Layer> layers;
        std::vector<core::Item> items;
        std::uint64_t copiedGeneration = 0;
        std::vector<KeyTrack> keys;
        std::optional<core::LayerPieces> pieces;
    };

    // What the viewer edits for a layer.
    enum class ViewerFocus : std::int32_t { Layer = 0, Path = 1, CharStyle = 2, Effect = 3 };

    // The marked characters of a text layer: (start, end) character indexes.
    struct CharSelection {
        std::uint64_t layer = 0;
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges;

        CharSelection() = default;
        CharSelection(const CharSelection&) = default;
        CharSelection(CharSelection&&) noexcept = default;
        CharSelection& operator=(const CharSelection&) = default;
        // Copies the layer id and moves the ranges.
        CharSelection& operator=(CharSelection&& other) noexcept {
            layer = other.layer;
            ranges = std::move(other.ranges);
            return *this;
        }
    };

    // The expression pick whip while it is dragged.
    struct ExprWhip {
        bool active = false;
        core::PropertyRef source;
        float startX = 0, startY = 0;
        float x = 0, y = 0;
        bool insertIntoEditor = false;
        std::uint64_t caret = 0;
        core::PropertyRef target;
        std::int32_t targetComponent = -1;
        std::string link;
        std::string message;
        std::uint64_t passStamp = 0;
    };

    // A property row's file-drop target as painted, in window coordinates.
    struct DropField {
        float left = 0, top = 0, right = 0, bottom = 0;
        core::PropertyRef ref;
        std::int64_t pass = 0;
    };

    // One auto-marker analysis. Its thread sets `done` last (release); the
    // Tick reads it with acquire ordering and joins the thread first.
    struct MarkerJob {
        core::ObjectId comp;
        core::ObjectId layer;
        core::ObjectId effect;
        std::atomic<bool> done{false};
        std::shared_ptr<const audio::MarkerAnalysis> analysis;  // empty when it failed
        std::string error;
        std::thread worker;
    };

    // A key selection: each selected key as its property and time.
    using KeySelection = std::vector<std::pair<core::PropertyRef, core::Time>>;

    AppState();
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // ---- Time and frames, at the active composition's rate (30/1 without one) ----

    core::FrameRate frameRate() const;
    // Frames of the active composition, at least 1; 1 without one.
    std::int64_t frameCount() const;
    core::Time time() const;
    core::Time frameTime(std::int64_t frame) const;
    void setFrame(std::int64_t frame);
    // The work area as a half-open frame range; (0, 1) without a composition.
    std::pair<std::int64_t, std::int64_t> workFrames() const;

    // ---- Status, export and changes ----

    // The status line: logged, kept in statusText with its time in statusTime.
    void say(const std::string& text);
    // The desktop's services: a folder to the file manager, a file to its
    // application, a file shown in its folder, a web page to the browser.
    // When the desktop can't take it, the status line says why and gives
    // the path, so it can be found by hand. True when it was handed on.
    bool showFolder(const std::string& folder);
    bool openFile(const std::string& file);
    bool revealFile(const std::string& file);
    bool openWebPage(const std::string& address);
    bool rendering() const;
    bool unsaved() const;
    // The document's change serial.
    std::uint64_t changeSerial() const { return revision; }
    // Clamps `volume` to 0..1 and sets the player's gain (0 when muted, else volume squared).
    void applyMonitorVolume();

    // ---- The turn ----

    void tick(double now);

    // ---- Project lifecycle ----

    void newProject();
    void createProject(const std::string& name, const std::string& path);
    void openPath(const std::string& path, const std::string& standsFor);
    void save();
    void saveAs(const std::string& path);
    void autoSave();
    // Writes an autosave of the project; `now` restarts the timer.
    void autosaveSnapshot(double now);
    void autosaveSnapshot();
    void restoreAutosave(const std::string& autosavePath);
    void updateTitle();
    // The window title updateTitle sets.
    std::string titleText() const;
    void requestQuit();
    // The quit the system asks for (a logout, a shutdown): nothing is asked
    // and nothing waits. Unsaved work is kept where the next start offers it
    // back (an autosave of a saved project, an untitled one saved in the
    // library), a running render is cancelled, and the quit flag is set.
    void quitKeepingWork();
    bool goHome();
    void clearRenderCaches();
    void rememberTabs() const;
    void writeThumbnail();
    void open();

    // ---- File dialogs ----

    void showOpenDialog();
    void showSaveAsDialog();
    void showImportDialog();
    void newModel();
    // What a dialog's answer does, by its request id (file_answers.cpp).
    void onFileChosen(std::int32_t id, const std::string& path);
    // True when a property field painted in the last pass took the dropped
    // file (or refused it with a message); false leaves the file to the caller.
    bool dropOnField(float x, float y, const std::string& path);

    // ---- User scripts (scripting/script_runs.cpp, in the scripting library) ----

    // The Scripts folder of the documents folder, ending in a slash.
    std::string scriptsDir() const;
    std::string designGuidesDir() const;
    // The ".js" files directly inside the Scripts folder, in byte order.
    std::vector<std::string> scriptFiles() const;
    void showRunScriptDialog();
    // Runs the file once as one undo step "Script: " + its stem.
    void runScript(const std::string& path);
    // Keeps "oxle.d.ts" current and a "jsconfig.json" in the Scripts folder.
    void writeScriptTypes();
    // The time limit of a script run in seconds; tests lower it.
    double scriptTimeLimit = 60;

    // ---- The clipboard ----

    // The selected layers of the active composition, in layer order.
    std::vector<core::ObjectId> selection() const;
    bool copy();
    void copyPieces(core::LayerPieces pieces);
    bool copyLayers();
    void cut();
    void paste();
    void duplicate();
    void deleteSelectedLayer();

    // ---- Items, compositions, tabs and the layer selection ----

    // The selected project items, in project order.
    std::vector<core::ObjectId> itemSelection() const;
    bool isItemSelected(core::ObjectId item) const;
    bool isSelected(core::ObjectId layer) const;
    void deleteItem(core::ObjectId item);
    void deleteItems(const std::vector<core::ObjectId>& items);
    void openComp(core::ObjectId comp, bool nested, core::Time time);
    void openParentComp();
    void closeComp(core::ObjectId comp);
    void selectLayer(core::ObjectId layer, bool add, bool range);
    void includeLinked();
    void deselectLayers();
    void selectAllLayers();

    // ---- Undo and redo, with a status message ----

    void undo();
    void redo();

    // ---- Viewer focus and tool states ----

    // One choice of what the viewer edits for a layer.
    struct FocusOwner {
        ViewerFocus kind = ViewerFocus::Layer;
        core::ObjectId effect;  // the effect instance; 0 unless kind is Effect
        std::string label;
    };
    // A focus as the focus map keeps it: its kind and effect instance id.
    using FocusChoice = std::pair<ViewerFocus, core::ObjectId>;

    // The choices offered for the layer, the layer itself first.
    std::vector<FocusOwner> focusOwners(core::ObjectId layer) const;
    // The remembered choice while offered, else the last effect with viewer
    // controls, else the second choice, else the layer itself.
    FocusChoice focus(core::ObjectId layer) const;
    // Remembers the choice and ends the tool states tied to the old focus.
    void setFocus(core::ObjectId layer, ViewerFocus kind, core::ObjectId effect);
    // Focuses an enabled effect with viewer controls of a layer of the active composition.
    void focusEffect(core::ObjectId layer, core::ObjectId effect);
    // Whether the focused layer's focus is this effect; false for 0.
    bool focusOn(core::ObjectId effect) const;
    // Whether the viewer has controls for the effect; uses no state.
    bool hasViewerControls(const core::EffectInstance& instance) const;
    // Whether the layer's focus edits a path (its own or a polygon mask's), with the focus's effect id.
    std::pair<bool, core::ObjectId> pathFocus(core::ObjectId layer) const;
    // Whether a path of the focused layer is being edited with the selection tool.
    bool pathEditing() const;
    // The first enabled rigging effect of the layer in the active composition, or 0.
    core::ObjectId rigEffect(core::ObjectId layer) const;
    void startMaskDraw(core::ObjectId layer, core::ObjectId effect);
    void stopMaskDraw();
    void startRigSetup();
    // Puts the focused layer's rig pins at rest in the frame unless animating.
    void showRigAtRest(core::SceneFrame& frame) const;
    // The AI mask's point picking: starts or ends the pick of the effect,
    // stores a frame's clicks (an empty list clears the frame) and names
    // the source frame a pick works on now.
    void toggleMaskPick(core::ObjectId layer, core::ObjectId effect);
    void setMaskClicks(core::ObjectId layer, core::ObjectId effect, std::int64_t frame,
                       const std::vector<core::aimask::Point>& points);
    std::int64_t maskFrameAt(const core::Layer& layer) const;

    // ---- Effects on layers ----

    // Adds a catalogue effect to a layer of the active composition as one
    // step "Add Effect" when the fit rules allow it, then selects and
    // focuses it and starts the tool the effect needs.
    void addEffectToLayer(core::ObjectId layer, const std::string& effect);
    // The same on the focused layer, leaving the selection as it is.
    void addEffectToSelection(const std::string& effect);

    // ---- New layers and compositions (new_layers.cpp) ----
    // Each new layer goes on top of the active composition and becomes the
    // focused layer; without an active composition nothing happens.

    // The new-layer menu (thirteen rows) and its 3D-shape submenu.
    std::vector<ui::MenuItem> newLayerItems();
    std::vector<ui::MenuItem> primitiveItems();
    void newPrimitive(core::Primitive primitive);
    void newParticles();
    // A composition with the new-composition defaults, then its settings dialog.
    void newComp();
    void newAdjustmentLayer();
    void newSolid();
    void newNull();
    void newCamera();
    void newLight();
    // A rectangle, ellipse or star at the centre with the default size, or at
    // a position and size in composition pixels.
    void newShape(core::LayerKind kind);
    void newShapeAt(core::LayerKind kind, core::Vec2 position, core::Vec2 size);
    void newPathLayer(const core::Path& path);
    void newPolyline3D(const core::Path& path);
    // A text layer at the centre; with startTyping, typing starts in it.
    void newText(bool startTyping);
    void newTextAt(core::Vec2 position);

    // ---- Layer timing commands (layer_timing.cpp) ----

    // Splits the selected layers at the playhead.
    void splitSelected();
    // The ripple-cut tool: on or off, and a click on a layer while it is on.
    void setRippleCut(bool on);
    void rippleClick(core::ObjectId layer);
    // Trims the in point (true) or the out point (false) of the selected layers to the playhead.
    void trimSelected(bool in);
    void precomposeSelected();
    void dissolveSelectedPrecomp();
    // Adds an item as a layer where it was dropped (window coordinates).
    void dropItem(core::ObjectId item, float x, float y);
    // The frame of its video footage that a layer shows at the playhead; -1 for other layers.
    std::int64_t sourceFrameAt(core::ObjectId layer) const;

    // ---- The render queue, the eyedropper and layer previews, auto markers and idle memory ----
    // (render_queue.cpp, eyedropper.cpp, auto_markers.cpp)

    // The output path without extension: the folder, a slash and the base
    // name with < > : " / \ | ? * made underscores.
    std::string renderOutputBase() const;
    // The export settings of the current choices, without start-time values.
    render::ExportSettings renderTarget_() const;
    // The file name a render would overwrite ("#####" for the frame numbers
    // of a sequence), or empty.
    std::string renderOverwrites() const;
    // Starts an export of the work area of the active composition; while one
    // runs, cancels it instead.
    void startRender();
    void cancelRender();
    // Applies the preset of that index, clamped to the list.
    void applyRenderPreset(std::int32_t index);
    // Advances the running export by about 30 ms; reports its end.
    void renderStep();
    // The share of frames done and the frame count; (0, 0) without a job.
    std::pair<float, float> renderProgress() const;
    // "Rendering frame N of M"; empty before the first render.
    std::string renderLabel() const;

    // Picks a colour from a snapshot of the composition (or of one layer),
    // taken now; a start while one is active cancels that one first. The
    // callbacks get linear colours, as colour properties hold them, except
    // before the grade (the Color Warper), where they get the shown values.
    void startEyedropper(std::function<void(core::Color)> pick, const std::string& label, core::ObjectId layer,
                         bool beforeGrade, std::function<void(core::Color)> hover, std::function<void()> cancel);
    // Ends picking and calls the cancel callback.
    void abortEyedropper();
    // Ends picking and calls nothing.
    void cancelEyedropper();
    bool takeEyedropperShot();
    // The colour around a point in composition pixels, alpha-weighted over
    // 3 x 3 snapshot pixels; none over transparency or without a snapshot.
    std::optional<core::Color> sampleComp(core::Vec2 point) const;
    // A picture of one layer (an adjustment layer over the layers below it)
    // at most maxWidth wide, premultiplied RGBA8; `layerPreviewHook` answers
    // in its place when set.
    bool renderLayerPreview(core::ObjectId layer, std::int32_t maxWidth, std::vector<std::uint8_t>& pixels,
                            std::int32_t& width, std::int32_t& height);
    std::function<bool(core::ObjectId, std::int32_t, std::vector<std::uint8_t>&, std::int32_t&, std::int32_t&)>
        layerPreviewHook;

    // Starts the music analysis of a footage layer for its Auto Marker effect.
    void runAutoMarkers(core::ObjectId layer, core::ObjectId effect);
    bool autoMarkersRunning(core::ObjectId layer) const;
    // Gives back GPU and cache memory left idle; called every 2 s.
    void releaseIdleMemory();

    // The process memory figures; empty asks the platform.
    std::function<platform::ProcessMemory()> processMemoryHook;
    // Decodes a file's sound as stereo floats at 48,000 Hz on the analysis
    // thread (a copy goes with each job); empty uses the media decoder.
    std::function<bool(const std::string&, std::vector<float>&, std::string*)> decodeSoundHook;
    // The settings the last export began with.
    std::shared_ptr<const render::ExportSettings> renderJob;
    // The memory situation the last releaseIdleMemory found.
    bool memoryShort = false;

    // ---- Steps of the playback, proxy and missing-footage work ----

    void tickScrubAudio();
    // Advances currentFrame by the play clock.
    void tickPlayClock(double now);
    // Starts or stops playback; the preview plays itself in frame-cache mode.
    void togglePlay();
    void addMarkerAtPlayhead();
    // Seconds of the monotonic clock that playback reads: `clockHook`, else platform::nowSeconds.
    double clockNow() const;
    std::function<double()> clockHook;
    void tickProxies();
    void checkMissingFootage();
    // Asks for a check on a coming tick; with announce, its outcome is said.
    void requestMissingCheck(bool announce);
    void cleanProjectProxies();
    void cancelAllProxies();
    void touchProjectProxies();

    // ---- Proxies ----

    // The proxy worker (one for the program, made by the first queued proxy).
    using ProxyJob = media::ProxyJob;
    // 0 none, 1 queued, 2 making (with its progress), 3 ready, 4 missing.
    struct ProxyState {
        std::int32_t state = 0;
        float progress = 0;
    };
    // The proxy file of a source in the project's "Proxies" folder; empty while unsaved.
    std::string proxyTarget(const std::string& source) const;
    bool proxyPossibleFor(core::ObjectId item, std::string* reason = nullptr);
    // True when queued, already queued or being made, or an earlier proxy was attached.
    bool createProxy(core::ObjectId item, std::string* error = nullptr);
    ProxyState proxyState(core::ObjectId item) const;
    std::int32_t createProxiesForHeavyClips();
    void cancelProxy(core::ObjectId item);
    void detachProxy(core::ObjectId item);
    std::uint64_t proxyBytes();
    void enforceProxyStorage();
    void checkProxySources();
    // The space available to the user on a folder's file system; empty when
    // it cannot be asked. `freeSpaceHook` when set, else statvfs.
    std::optional<std::uint64_t> freeSpaceOf(const std::string& folder) const;
    std::function<std::optional<std::uint64_t>(const std::string&)> freeSpaceHook;
    // What the worker makes proxies with; empty: the media proxy maker.
    std::function<bool(const std::string&, const std::string&, const std::function<bool(double)>&, std::string*)>
        proxyMakerHook;
    std::shared_ptr<ProxyJob> proxyJob;
    std::map<std::string, std::string> proxyPossibleCache;  // source path -> reason, empty when possible
    std::shared_ptr<ProxyStorage> proxyStorage;
    double lastDeleteRetry = 0;
    double lastSourceCheck = 0;

    // ---- The engines outside this program ----

    Engines& engines() { return *engines_; }
    const Engines& engines() const { return *engines_; }
    // Installs an engine; null puts back the one that does nothing.
    void setEngines(std::unique_ptr<Engines> engines);

    // Calls an installed hook; an empty one gives the result type's default.
    template <class R, class... Params, class... Args>
    static R callHook(const std::function<R(Params...)>& hook, Args&&... args) {
        if (!hook) return R();
        return hook(std::forward<Args>(args)...);
    }

    // ---- Members, in declaration order ----

    // The active composition and the selections.
    core::ObjectId activeComp;
    core::ObjectId focusedLayer;
    std::vector<core::ObjectId> selectedLayers;
    core::ObjectId focusedItem;
    std::vector<core::ObjectId> selectedItems;
    // The playhead and markers.
    std::int64_t currentFrame = 0;
    core::Time selectedMarker{-1};
    core::Color markerColor{1, 1, 1, 1};
    // The play clock.
    bool playing = false;
    double playStartTime = 0;
    std::int64_t playRangeStart = 0;
    std::int64_t playRangeEnd = 0;
    std::int64_t playStartFrame = 0;
    // Viewer resolution and flags.
    std::int32_t resolutionLevel = 0;
    bool autoResolution = true;
    bool viewerFlagA = false;  // kept for the viewer, which gives it its meaning
    bool adaptiveResolution = false;
    bool showJoints = true;
    // The assistant's media folder and viewer overlays.
    std::string assistantMediaFolder;
    bool compPixels = true;
    bool showFrameRate = true;
    // The pointer over the viewer and its tool (0 selection, 7 pen).
    bool mouseHeld = false;
    std::int32_t tool = 0;
    // Timeline snapping, graphs and viewer switches.
    bool snapping = true;
    bool graphs = true;
    bool transparencyGrid = false;
    bool viewerFlagB = false;  // kept for the viewer, which gives it its meaning
    // Proxies.
    bool useProxies = true;
    bool autoProxies = false;
    std::int32_t proxyLimitGB = 50;
    // Timeline size.
    bool tallTimeline = false;
    bool compactTimeline = false;
    // Path drawing: the viewer's pen points, in composition coordinates.
    core::ObjectId pathLayer;
    std::vector<core::PathVertex> pathPoints;
    bool pathPolyline3D = false;  // the pen makes a 3D polyline, set by the top bar's 3D polyline button
    // Linking and the ripple cut.
    bool linked = true;
    bool rippleCutOn = false;
    core::ObjectId rippleComp;
    core::ObjectId rippleLayer;
    core::Time rippleStart;
    // The status line.
    std::string statusText;
    double statusTime = 0;
    // The project file and the start page.
    std::string projectPath;
    std::string executableFolder;
    bool home = false;
    std::uint64_t savedSerial = 0;
    // Hooks of the New Project dialog.
    std::function<void()> newProjectHook;
    std::function<void(const std::string&)> projectLocationHook;
    // Autosaves.
    bool autosave = true;
    std::int32_t autosaveMinutes = 5;
    std::uint64_t autosaveSerial = 0;
    double autosaveTimerStart = 0;
    std::function<void(const std::string&)> newerAutosaveHook;
    // Renderers owned here, made on first use.
    std::unique_ptr<render::Renderer> thumbnailRenderer;
    std::unique_ptr<render::Renderer> auxRenderer;
    // The eyedropper.
    std::function<void(core::Color)> eyedropperPick;
    std::function<void(core::Color)> eyedropperHover;
    std::function<void()> eyedropperCancel;
    core::ObjectId eyedropperLayer;
    bool eyedropperBeforeGrade = false;
    std::vector<std::uint8_t> eyedropperPixels;  // RGBA8, straight alpha
    std::int32_t eyedropperWidth = 0;
    std::int32_t eyedropperHeight = 0;
    double eyedropperScale = 1.0;
    // Panels, the clipboard and the project's generation.
    std::function<void(const std::string&)> showPanelHook;
    Clipboard clipboard;
    std::uint64_t projectGeneration = 1;
    // Timeline and effect-controls hooks.
    std::function<std::vector<KeyTrack>()> selectedKeyTracksHook;
    std::function<void()> deleteSelectedKeysHook;
    std::function<void()> clearKeySelectionHook;
    std::function<std::optional<core::LayerPieces>()> pickedPiecesHook;
    std::function<void()> clearPicksHook;
    // The effect dragged from the effects panel.
    std::string dragEffectId;
    std::string dragEffectLabel;
    core::Vec2 dragEffectPos;
    bool draggingEffect = false;
    // The expression pick whip.
    ExprWhip whip;
    // Item drags and the main window's hooks.
    std::function<core::ObjectId(core::Vec2)> layerAtPointHook;
    core::ObjectId dragItem;
    std::string dragItemName;
    std::string dragItemDetail;
    core::Vec2 dragItemPos;
    bool draggingItem = false;
    std::function<std::int32_t(core::Vec2)> timelineDropIndexHook;
    std::function<bool(core::Vec2)> overViewerHook;
    std::function<void(const std::string&)> panelCommandHook;
    std::function<std::vector<ui::MenuItem>(const std::string&)> menuItemsHook;
    std::function<std::int32_t(core::EaseHandle, core::EaseHandle)> easeHook;
    std::function<void(char, bool)> soloPropertiesHook;
    // Set by the program's entry, not owned.
    gpu::Context* gpu = nullptr;
    render::Renderer* uiRenderer = nullptr;
    platform::Window* window = nullptr;
    // Made last by the constructor.
    std::unique_ptr<audio::Library> audioLibrary;
    std::unique_ptr<audio::Player> player;
    // Monitor volume, the playing plan and the scrub cache.
    float volume = 1.0f;
    bool muted = false;
    std::uint64_t playPlanSerial = 0;
    bool scrubAudio = true;
    std::shared_ptr<const audio::MixPlan> scrubPlan;
    std::uint64_t scrubPlanSerial = 0;
    core::ObjectId scrubPlanComp;
    core::ObjectId lastScrubComp;
    std::int64_t lastScrubFrame = -1;
    // The preview, the scripts' renderer and the export.
    std::unique_ptr<Preview> preview;
    std::unique_ptr<render::Renderer> scriptRenderer;
    std::unique_ptr<Exporter> exporter;
    // The running export's start time (platform clock) and output path.
    double renderStartTime = 0;
    std::string renderOutputPath;
    // Proxy work.
    std::vector<core::ObjectId> proxyQueue;
    std::string proxyStatus;
    // The running auto-marker analysis.
    std::shared_ptr<MarkerJob> markerJob;
    // The confirmation of an action, and the engines outside this program.
    std::function<void(const std::string&, const std::vector<std::string>&, const std::string&, std::function<void()>)>
        confirmActionHook;

private:
    std::unique_ptr<Engines> engines_;

public:
    // Masks, paths, characters and viewer focus.
    core::ObjectId maskDrawLayer;
    core::ObjectId maskDrawEffect;
    core::ObjectId maskPickLayer;
    core::ObjectId maskPickEffect;
    core::ObjectId pathEditLayer;
    core::ObjectId pathEditEffect;
    bool rigAnimate = false;
    bool rigBones = false;
    CharSelection charSelection;
    std::map<core::ObjectId, std::pair<ViewerFocus, core::ObjectId>> viewerFocus;
    std::set<std::string> expandedPaths;
    std::set<std::string> collapsedModifiers;
    // ---- Footage intake, missing footage and relinking ----
    // (footage_intake.cpp, missing_footage.cpp)

    // One look at which footage files are missing, shared with its thread:
    // `paths` is filled before the thread starts, `results` is written by the
    // thread only, which then sets `done` (release); the UI thread reads
    // `results` once it has seen `done` (acquire).
    struct MissingCheck {
        std::vector<std::string> paths;
        std::map<std::string, bool> results;  // path -> missing
        std::atomic<bool> done{false};
    };
    // An AI frame-interpolation stamp the application keeps for an item.
    struct AiFramesStamp {
        core::ObjectId item;
        std::string stamp;
    };
    using Relink = std::pair<core::ObjectId, std::string>;  // item, new path

    // The filter of the footage file dialogs.
    static const std::vector<platform::FileFilter> kFootageFilter;

    // What a media file is, without touching the project; empty with the
    // reason in *error (when given) when it cannot be used.
    std::optional<core::FootageData> probeFootage(const std::string& path, std::string* error = nullptr) const;
    // Adds the files as items (and, with an active composition, layers on
    // top) in one undo step.
    void import(const std::vector<std::string>& paths);
    bool footageMissing(core::ObjectId item) const;
    // The footage items whose files the checks found missing, in item order.
    std::vector<core::ObjectId> missingFootage() const;
    void showRelinkDialog(core::ObjectId item);
    // 0 takes the first missing item.
    void showRelinkToFileDialog(core::ObjectId item);
    void showReplaceFootageDialog(core::ObjectId item);
    void relinkFromFolder(const std::string& folder);
    // Relinks the item and moves the other missing files along by the same
    // move of folders; returns how many items were relinked.
    std::int32_t relinkFootage(core::ObjectId item, const std::string& path, std::string* error = nullptr);
    std::int32_t applyRelinks(const std::vector<Relink>& relinks, std::string* error = nullptr);
    // Points any footage item at another file of the same kind.
    bool replaceFootage(core::ObjectId item, const std::string& path, std::string* error = nullptr);
    using core::Document::replaceFootage;

    std::shared_ptr<MissingCheck> missingCheck;  // the check in flight
    bool missingCheckPending = false;            // a check should start on a coming tick
    bool announceMissing = false;                // say the count when a check completes
    core::ObjectId relinkTarget;                 // the item a relink or replace dialog was opened for
    std::map<std::string, bool> missingFlags;    // footage path -> missing, from all completed checks
    std::vector<AiFramesStamp> aiFramesStamps;
    // The heavy videos the last import took while automatic proxies were on,
    // collected after its step closed: the ones whose proxies are to be made.
    std::vector<core::ObjectId> importProxyItems;
    // File-dialog and drop targets.
    core::PropertyRef modelFieldTarget;
    core::PropertyRef presetFieldTarget;
    core::PropertyRef hdriFieldTarget;
    std::vector<DropField> dropFields;
    std::int64_t paintPass = 0;
    // Text editing, quitting and the save question.
    std::function<void(core::ObjectId)> textEditHook;
    bool quitRequested = false;
    std::function<void()> askToSaveHook;
    bool savePromptOpen = false;
    // Render-queue choices.
    std::int32_t renderFormat = 0;
    std::int32_t renderPreset = 0;
    std::int32_t proresProfile = 3;
    std::int32_t dnxhrProfile = 2;
    double renderBitrate = 0;
    bool renderAlpha = true;
    bool renderAudio = true;
    bool renderMotionBlur = false;
    std::int32_t renderBlurSamples = 16;
    std::string renderFolder;
    std::string renderName;
    // New compositions and tabs.
    core::ObjectId compBeforeNew;
    core::ObjectId pendingNewComp;
    core::Document::CompSettings newCompDefaults;
    std::vector<core::ObjectId> parentComps;
    std::vector<core::ObjectId> openTabs;
    // The remaining hooks.
    std::function<void()> layoutSaveHook;
    std::function<KeySelection()> keySelectionGetHook;
    std::function<void(const KeySelection&)> keySelectionSetHook;
    std::function<void(const std::string&)> layerSetImportHook;
    std::function<void(const std::string&)> installPackageHook;
    std::function<void(const std::string&)> scriptFileHook;
    // Runs the script that the "Run Script" dialog chose; showRunScriptDialog sets it.
    std::function<void(const std::string&)> runScriptHook;
    std::function<void(const std::string&, const std::vector<std::string>&, const std::string&,
                       std::function<void(bool)>)>
        confirmHook;
    std::function<void(const std::string&, const std::string&, const std::string&, const std::string&,
                       std::function<void(std::optional<std::string>)>)>
        promptHook;
    std::function<void()> perIterationHook;
    std::function<void(const std::string&)> extensionCommandHook;
    // Set while a colour picker holds an open grouped transaction (the
    // timeline's marker colour): closes it, ending the transaction, so that
    // undo and redo, which refuse inside a transaction, can act.
    std::function<void()> closeGroupedPickerHook;
    // The action journal (scripting/action_journal.cpp, in the scripting
    // library): a JavaScript file in the session-log folder that replays the
    // session's undo steps from a snapshot of each project the session
    // opened. Without a session-log folder both do nothing.
    // Starts the journal at the first call, then snapshots the current project.
    void journalReset();
    // Appends the replay of one undo step, or resets when there is no journal yet.
    void journalStep(const std::string& stepName);
    std::shared_ptr<script::Journal> journal;
    std::string journalPath;
    std::int32_t journalSnapshots = 0;
    // What the session-log folder may hold: this session's journal with its
    // snapshots, and the older sessions' logs and journals together, which
    // the first reset trims oldest first. Tests lower them.
    struct JournalLimits {
        std::uint64_t sessionBytes = 67'108'864;       // 64 MiB
        std::uint64_t oldSessionsBytes = 134'217'728;  // 128 MiB
    };
    JournalLimits journalLimits;
    std::uint64_t journalBytes = 0;  // this session's journal and snapshots so far
    bool journalFull = false;        // past sessionBytes: nothing more is recorded

private:
    void finishMarkerJob();
    // The three forms of paste (the names keep clear of the document's own edits).
    void pasteOntoSelection(const core::LayerPieces& pieces);
    void pasteKeyTracks();
    void pasteClipboardLayers();
    // Clears the focused layer when it no longer names a layer of the active composition.
    void dropStaleFocusedLayer();
    // The document replaced by one holding the project with an empty history.
    void replaceDocument(core::Project project, std::uint64_t serial);
};

// Finished music analyses by sound file path, for the whole run.
extern std::map<std::string, std::shared_ptr<const audio::MarkerAnalysis>> gMarkerCache;
extern std::mutex gMarkerCacheMutex;

}  // namespace oxle::app
