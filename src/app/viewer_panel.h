// The composition viewer panel: the active composition's picture at the
// current time under the floating panel header, its view state (zoom and
// pan, the orbit of the space view, the adaptive resolution), the bottom bar
// with the transport buttons, the maps between composition, scene and view
// coordinates, fitting, zooming and panning, the cursor and the keys.
// Thread rule: UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/model/geometry.h"
#include "core/model/project.h"
#include "gpu/device.h"
#include "render/view.h"
#include "ui/canvas.h"
#include "ui/dock.h"
#include "ui/icons.h"
#include "ui/theme.h"

namespace oxle::ui {
class Button;
}  // namespace oxle::ui

namespace oxle::core {
struct SceneCamera;
struct SceneFrame;
}  // namespace oxle::core

namespace oxle::app {

class AppState;

// What the viewer reads of the machine: the clock and the window's pixel
// density. Tests install their own; empty members use the platform's.
struct ViewerEnvironment {
    std::function<double()> now;
    std::function<float()> density;
};

// The name of a resolution level: "Full", "Half", "Third" or "Quarter".
const char* resolutionName(std::int32_t level);
// The fraction of full resolution a level renders at: 1, 1/2, 1/3, 1/4.
double resolutionScale(std::int32_t level);
// "3D Renderer" with a composition, "Renderer" without.
const char* rendererLabel(bool hasComposition);
// The ground grid's spacing in the space view for a composition size: a
// multiple of 50 near an eighth of the larger side, at least 50.
double spaceGridSpacing(double width, double height);
// A frame rate as "%.3f" without trailing zeros and point, then " fps".
std::string frameRateText(double fps);
// "HH:MM:SS:FF" of a frame at the rate rounded to a whole rate (at least 1).
std::string viewerTimecode(std::int64_t frame, core::FrameRate rate);
// The magnifier's sampling: where in the picture (pixel centres at half
// integers) the screen point p of picture space reads, at `magnify` screen
// pixels per picture pixel. Flat inside each picture pixel; only a band one
// screen pixel wide at each edge moves towards the neighbour.
core::Vec2 magnifiedSamplePoint(core::Vec2 p, double magnify);
// The magnified picture at p: premultiplied 0xAARRGGBB, the picture sampled
// linearly at magnifiedSamplePoint with its edges clamped; 0 for an empty picture.
std::uint32_t drawMagnified(const ui::Image& picture, core::Vec2 p, double magnify);

// Thread rule: UI thread only.
class ViewerPanel : public ui::Panel {
public:
    // The gesture in progress (`drag`), 0 when idle.
    enum DragMode : std::int32_t {
        DragNone = 0,
        DragPan = 1,
        DragMoveLayer = 2,
        DragPenPoint = 4,
        DragPathHandle = 5,
        DragPathBand = 6,
        DragCharacters = 7,
        DragPointHandle = 9,
        DragTrackMove = 10,
        DragTrackResize = 11,
        DragOrbit = 12,
        DragSpacePan = 13,
        DragOverlay = 14,
        DragMaskPick = 15,
        DragMaskBox = 16,
        DragSketch = 17,
        DragRigPin = 18,
        DragRigBone = 19,
        DragScale = 20,
    };

    explicit ViewerPanel(AppState& state);
    ~ViewerPanel() override;

    void layout() override;
    void paint(ui::Painter& painter) override;
    bool acceptsMouse() const override { return true; }
    platform::Cursor cursorAt(ui::Point p) const override;
    bool onMouseDown(const ui::MouseEvent& event) override;
    void onMouseMove(const ui::MouseEvent& event) override;
    void onMouseUp(const ui::MouseEvent& event) override;
    bool onWheel(const ui::MouseEvent& event) override;
    bool onWheelX(const ui::MouseEvent& event) override;
    bool onPinch(const ui::MouseEvent& event) override;
    bool onKey(const ui::KeyEvent& event) override;
    bool onKeyUp(const ui::KeyEvent& event) override;
    ui::theme::Color background() const override;
    bool cardEdge() const override;
    bool contentUnderHeader() const override { return true; }
    float headerRightInset() const override { return statusInset; }

    // Fits the active composition between the header band and the bar.
    void fit();
    // Multiplies the zoom by the factor about a view point, within [0.02, 32].
    void zoomAt(ui::Point p, float factor);
    core::Affine2 compToView() const;
    core::Affine2 sceneToView() const;
    // The area the space view's scene covers, in composition pixels, and its
    // top-left corner; zero without a composition.
    core::Vec2 spaceSize() const;
    core::Vec2 spaceOrigin() const;
    // The same pan as a horizontal scroll.
    bool panByScroll(const ui::MouseEvent& event);
    // The resolution choices under the bar's resolution button.
    void openResolutionMenu();
    // The level automatic resolution picks for `devicePerComp` device pixels
    // per composition pixel; steps the playback adaptation.
    std::int32_t autoResolutionNow(double devicePerComp);
    // The focused layer's focus owners under the focus button.
    void openFocusMenu();
    void paintGuides(ui::Painter& painter);

    // ---- The 3D space view (viewer_space.cpp) ----
    // The viewer's orbit camera centred on the space area; the neutral
    // camera without a composition.
    core::SceneCamera spaceCamera() const;
    // Makes the default framing explicit before a gesture changes it.
    void spaceMaterialize();
    // The default framing again; the target is kept but ignored.
    void resetSpace();
    // The scene the viewer shows at t: in the space view seen through the
    // camera (the orbit camera when null) over the space area, without a
    // background; otherwise the composition's own with the rig at rest.
    core::SceneFrame sceneAt(core::Time t, const core::SceneCamera* camera = nullptr) const;
    // The ground grid (grid set) or the frusta of the camera layers.
    void paintSpace(ui::Painter& painter, const core::SceneFrame& scene, bool grid);
    void paintLights(ui::Painter& painter, const core::SceneFrame& scene);
    // The layer whose handle lies under the view point, or 0.
    core::ObjectId cameraAt(ui::Point p) const;
    core::ObjectId lightAt(ui::Point p) const;
    // The topmost scene layer whose picture holds the view point, or 0.
    core::ObjectId layerAt(ui::Point p) const;

    // The picture of a pass and where it lies in the view.
    struct Picture {
        ui::Image image;
        ui::Rect placement;
        bool live = false;
        double cacheScale = 1;    // image pixels per composition pixel, cached
        double zoom0 = 1;         // live: the zoom and render scale it was made for
        double renderScale0 = 1;
        std::int32_t level = 0;   // live: the level it was asked at
        std::int64_t frame = -1;  // the frame it shows
        explicit operator bool() const { return static_cast<bool>(image); }
    };
    // What the passes showed.
    struct FrameStats {
        std::uint64_t passes = 0;
        std::uint64_t withoutPicture = 0;
        std::uint64_t requestedShown = 0;  // passes showing the picture asked for
        std::uint64_t frameChanges = 0;    // changes of the shown frame stamp
        std::uint64_t requestedFrameChanges = 0;
        std::int64_t lastFrame = -1;
    };
    // What a live render of the view is asked for: the target, the pan it
    // is rendered at (rounded to whole render pixels in composition-pixels
    // mode), render pixels per view pixel and the level after adaptation.
    struct LiveTarget {
        render::View view;
        core::Vec2 pan;
        double scale = 1;
        std::int32_t level = 0;
    };
    LiveTarget liveTarget(std::int32_t level) const;
    // A mode tab of the top card.
    struct Seg {
        ui::Rect* rect = nullptr;
        ui::Icon icon = ui::Icon::Pointer;
        std::string label;
        bool lit = false;
    };

    // The machine as this panel sees it.
    double now() const;
    float pixelDensity() const;

    // Whether the 3D space view is on, and the guides flag.
    bool spaceView() const;
    bool guides() const;

    AppState& app;
    ViewerEnvironment environment;
    ui::Rect viewRect;
    ui::Point pointer{-1e9f, -1e9f};
    float zoom = 0.4f;
    core::Vec2 pan;
    bool fitPending = true;
    float statusInset = 0;
    std::int32_t drag = DragNone;
    ui::Point pressPoint;
    std::int32_t autoLevel = 0;
    std::int32_t autoFloor = 0;
    double autoChangedAt = -1;
    double autoFinerAt = -1e9;
    std::array<double, 3> spaceTarget{0, 0, 0};
    double spaceYaw = 35;
    double spacePitch = 25;
    double spaceDistance = -1;
    std::array<double, 3> pressTarget{0, 0, 0};
    double pressYaw = 0;
    double pressPitch = 0;
    bool moveIn3D = false;
    core::Vec2 movePositionAtPress;
    double movePositionZAtPress = 0;
    bool moveInterestToo = false;
    std::array<double, 3> moveInterestAtPress{0, 0, 0};
    double moveUnitsPerPixel = 1;
    std::array<double, 3> moveAxisX{1, 0, 0};
    std::array<double, 3> moveAxisY{0, 1, 0};
    core::Mat4 moveParentInverse;
    core::ObjectId selectOnClick;
    ui::Point clickPoint;
    std::array<ui::Button*, 5> transport{};
    ui::Button* playButton = nullptr;
    ui::Rect barRect;
    ui::Rect zoomRect, resolutionRect, gridRect, guidesRect, rendererRect;
    ui::Rect timecodeRect;
    ui::Rect backRect;
    ui::Rect focusRect, drawTabRect, editTabRect, pickTabRect, styleTabRect, setupTabRect, bonesTabRect, animateTabRect;
    core::Vec2 panAtPress;  // of a pan drag
    Picture picture;        // shown by the last pass
    FrameStats frameStats;
    std::vector<Seg> segs;
    std::string focusLabel;   // the focus button's label; empty without one
    std::string statusLabel;  // the status card's text; empty without the card

private:
    // The steps of a pass (viewer_paint.cpp, viewer_cards.cpp).
    void endStaleToolStates();
    // The picture for the scene from the cache or the live render; empty when none.
    Picture framePicture(const core::SceneFrame& scene, std::int32_t level);
    void noteFrame(const Picture& shown, bool requested, std::int64_t frame);
    void drawPicture(ui::Painter& painter, const Picture& shown);
    void paintGrid(ui::Painter& painter);
    void paintLayerOutlines(ui::Painter& painter, const core::SceneFrame& scene);
    void paintControls(ui::Painter& painter);
    void glassCard(ui::Painter& painter, const ui::Rect& r, float radius);
    void paintBar(ui::Painter& painter);
    void paintBackCard(ui::Painter& painter);
    void updateStyleEditing();
    void paintTopCard(ui::Painter& painter);
    void paintStatusCard(ui::Painter& painter);
    bool hovered(const ui::Rect& r) const;
    // Device pixels per picture pixel of the shown picture on the canvas.
    double pictureScale(const ui::Painter& painter, const Picture& shown) const;
    // The shown picture halved n times (0 is the picture), made on first use
    // for each picture and kept while it is shown.
    const ui::Image& pictureLevel(int n);
    std::vector<ui::Image> levels_;
    // The picture blurred behind the whole view once per pass, which every
    // card shows through its own shape; empty without a picture.
    ui::Image backdrop_;
    // The device picture behind `picture`, so an unchanged one is not read again.
    gpu::Texture pictureTexture_;
    std::uint64_t pictureStamp_ = 0;

private:
    // Handled exactly when the point lies in viewRect.
    bool inView(const ui::MouseEvent& event) const;
    // The orbit distance of a dolly, made explicit first.
    void dolly(double factor);
    bool styleEditing() const;
    bool clickBar(ui::Point p);
    // The space view's press, its drags and release (viewer_space.cpp); a
    // move or release returns whether it belonged to a space gesture.
    void spaceMouseDown(const ui::MouseEvent& event);
    bool spaceMouseMove(const ui::MouseEvent& event);
    bool spaceMouseUp(const ui::MouseEvent& event);
    void moveLayerIn3D(ui::Point p, bool shift);

    // ---- Steps of the tools, filled by the tools' own code ----
    void finishPen();
    bool overlayKey(const ui::KeyEvent& event, bool down);
    void endCharacterEditing();
    void selectAllCharacters();
    void escapePathEdit();
    bool smoothSelectedVertices();
    bool deleteSelectedBone();
    bool clearRigSelection();
    bool deleteSelectedPin();
    bool deleteSelectedVertices();
    bool deleteActiveVertex();
    bool overFocusedText(ui::Point p) const;
    // The scale handle under the point as its offset from the layer's anchor
    // in the view; none when there is none.
    std::optional<core::Vec2> scaleHandleAt(ui::Point p) const;
    core::Vec2 scaleDragOffset() const;
    void openRendererPopover();
};

}  // namespace oxle::app
