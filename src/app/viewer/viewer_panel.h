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
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ai/mask_texts.h"
#include "core/model/geometry.h"
#include "core/model/project.h"
#include "core/model/rig_records.h"
#include "gpu/device.h"
#include "render/view.h"
#include "ui/canvas.h"
#include "ui/dock.h"
#include "ui/icons.h"
#include "ui/svg_path.h"
#include "ui/theme.h"

namespace oxle::ui {
class Button;
}  // namespace oxle::ui

namespace oxle::ofx {
struct PluginEdit;
}  // namespace oxle::ofx

namespace oxle::core {
struct SceneCamera;
struct SceneFrame;
struct SceneLayer;
}  // namespace oxle::core

namespace oxle::gpu {
class Context;
}  // namespace oxle::gpu

namespace oxle::app {

class AppState;
class Magnifier;

// What the viewer reads of the machine: the clock and the window's pixel
// density. Tests install their own; empty members use the platform's.
struct ViewerEnvironment {
    std::function<double()> now;
    std::function<float()> density;
    // The rig solver as the viewer sees it: the evaluated rig of a rigging
    // effect, how far it moved a pin, and the triangles of the mesh it last
    // solved for a layer's effect (rest or posed, layer coordinates). Empty
    // members use the program's own, which solves nothing.
    std::function<core::rig::SceneRig(const core::EffectInstance&, core::Time)> rig;
    std::function<core::Vec2(const core::EffectInstance&, std::int32_t, core::Time)> pinOffset;
    std::function<std::vector<std::array<core::Vec2, 3>>(core::ObjectId layer, core::ObjectId effect, bool posed)>
        rigMesh;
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
// The line of a spring joint between two view points: straight up to 12
// pixels, else a zigzag of 4 to 16 bends between the end pieces.
std::vector<core::Vec2> jointSpring(core::Vec2 a, core::Vec2 b);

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
    // The pointer's dispatch by press order and drag mode (viewer_pointer.cpp).
    bool onMouseDown(const ui::MouseEvent& event) override;
    void onMouseMove(const ui::MouseEvent& event) override;
    void onMouseUp(const ui::MouseEvent& event) override;
    void onFocus(bool focused) override;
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
    // The narrowest panel whose bottom bar shows everything, the zoom field
    // included.
    static float fullBarWidth();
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
    // sceneAt the current time, shared. While the viewer paints, the one
    // that paint evaluated: the composition does not change during a paint,
    // and what is drawn over the picture asks for the scene again and again.
    std::shared_ptr<const core::SceneFrame> sceneNow() const;
    // The ground grid (grid set) or the frusta of the camera layers.
    void paintSpace(ui::Painter& painter, const core::SceneFrame& scene, bool grid);
    void paintLights(ui::Painter& painter, const core::SceneFrame& scene);
    // The layer whose handle lies under the view point, or 0.
    core::ObjectId cameraAt(ui::Point p) const;
    core::ObjectId lightAt(ui::Point p) const;
    // The topmost scene layer whose picture holds the view point, or 0.
    core::ObjectId layerAt(ui::Point p) const;

    // ---- Layer handles (viewer_handles.cpp) ----
    // A corner of the focused layer's box under the pointer.
    struct ScaleHandle {
        bool found = false;
        core::Mat3 toView;  // layer to view
        core::Vec2 corner;  // layer coordinates
        core::Vec2 anchor;
        float cornerX = 0, cornerY = 0;  // view coordinates
        float anchorX = 0, anchorY = 0;
    };
    // A draggable point parameter of an effect of the focused layer.
    struct PointHandle {
        core::PropertyRef ref;
        core::Vec2 view;
        bool focused = false;  // the effect is the layer's viewer focus
    };
    // The scene-to-view map times the layer's matrix at the current time,
    // with a copy of its scene layer when asked; false when the layer is not
    // in the scene.
    bool layerToView(core::ObjectId layer, core::Mat3& toView, core::SceneLayer* copy = nullptr) const;
    // The nearest corner of the focused layer within 7 view pixels (the
    // larger axis distance; a later corner wins a tie).
    ScaleHandle scaleHandleAt(ui::Point p) const;
    std::vector<PointHandle> pointHandles() const;
    void paintPointHandles(ui::Painter& painter);

    // ---- Characters of a text layer on the picture (viewer_chars.cpp) ----
    // Whether the point lies on the text layer's content box grown by 8
    // view pixels; false when the layer is not a text layer in the scene.
    bool overText(core::ObjectId layer, ui::Point p) const;
    // The character range (begin, end) under the point: the nearest pair of
    // caret stops of the chosen line; (0, 0) without lines.
    std::pair<std::int64_t, std::int64_t> charAt(core::ObjectId layer, ui::Point p) const;
    void paintCharSelection(ui::Painter& painter);

    // ---- The puppet rig (viewer_rig.cpp) ----
    // One pin as the viewer shows it.
    struct RigPin {
        core::PropertyRef ref;  // its "position"
        core::ObjectId effect;
        std::int32_t pin = 0;
        std::int32_t kind = 0;
        core::Vec2 view;
        std::int32_t parent = -1;  // -1 for pins other than Position ones
        bool joint = false;
    };
    // A pin being placed.
    struct RigPlace {
        core::PropertyRef ref;
        core::PropertyRef restRef;
        bool moveRest = false;  // the rest moves with the position
        core::Vec2 grab;        // value minus pointer, layer coordinates
        core::Vec2 pressValue;
        std::vector<core::Keyframe> savedKeys;
    };
    // A recording of a pin's motion in progress.
    struct Sketch {
        core::PropertyRef ref;
        core::Vec2 grab;
        core::Vec2 current;  // the pin value under the pointer now
        core::Vec2 pinOffset;
        std::map<std::int64_t, core::Vec2> samples;  // by frame
        std::int64_t lastFrame = 0;
        bool startedPlayback = false;
    };
    // The pins of the focused layer's enabled rigging effects, in order.
    std::vector<RigPin> rigPins() const;
    bool rigBoneMouseDown(ui::Point p, const core::Layer& layer, core::ObjectId effect, const core::Mat3& toView);
    // Makes the child pin a bone of the parent unless that closes a loop.
    bool joinBone(const core::Layer& layer, core::ObjectId effect, std::int32_t parent, std::int32_t child);
    void rigBoneMouseUp(ui::Point p);
    void finishSketch();
    void paintRig(ui::Painter& painter);

    // ---- The tracker box (viewer_track.cpp) ----
    // The focused layer's tracker as the viewer shows it.
    struct TrackBox {
        core::ObjectId layer;
        core::ObjectId effect;
        core::Vec2 center;    // layer coordinates
        core::Vec2 size;      // layer units
        double rotation = 0;  // degrees
        double scale = 1;
        double search = 60;             // margin of the search area
        std::int64_t sourceFrame = -1;  // the source frame shown now; -1 when unknown
        bool tracked = false;           // the shown frame has a tracked sample
        bool stabilized = false;
        core::Affine2 stabilizer;  // applied before the layer's map while stabilising
        std::string data;          // the track data text
        bool focused = false;      // the tracker is the viewer focus
    };
    // The first tracker of the focused layer, enabled or not; none without one.
    std::optional<TrackBox> trackBox() const;
    void paintTrackBox(ui::Painter& painter);

    // ---- The AI mask pick (viewer_mask_pick.cpp) ----
    // The pick target as the viewer sees it: the layer's footage size and
    // the prompts of the source frame the mask works on.
    struct MaskPick {
        core::ObjectId layer;
        core::ObjectId effect;
        std::int64_t frame = 0;
        double width = 0, height = 0;  // footage pixels
        std::vector<core::aimask::Point> points;
    };
    // Present while the pick is on for the viewer focus of a footage layer
    // of the active composition, outside the space view.
    std::optional<MaskPick> maskPick() const;
    void paintMaskPick(ui::Painter& painter);

    // ---- The physics diagram (viewer_physics.cpp) ----
    // One stroke of the diagram in view coordinates: a polyline (closed or
    // not), a circle or a filled dot (centre in points[0]); drawn as the
    // halo first when it has one, then the line, with round caps and joins.
    struct DiagramStroke {
        enum Kind : std::int32_t { Line = 0, Circle = 1, Dot = 2 };
        Kind kind = Line;
        std::vector<core::Vec2> points;
        bool closed = false;
        double radius = 0;
        float halo = 0;  // width of the halo; 0 for none
        float width = 0;
        ui::theme::Color haloColor = 0;
        ui::theme::Color lineColor = 0;
    };
    // The forces and joints of the active composition's layers at the
    // current time, in drawing order; empty unless the show-joints setting
    // is on outside the space view.
    std::vector<DiagramStroke> jointDiagram() const;
    void paintJoints(ui::Painter& painter);

    // ---- Plug-in overlays (viewer_overlays.cpp; the record in viewer_overlays.h) ----
    struct Overlay;
    // The overlays of the focused layer's OpenFX effects that are its viewer
    // focus, in effect order; none in the space view or on a 3D layer.
    std::vector<Overlay> overlays() const;
    // The pen position handed to a plug-in for a view point: device pixels
    // from the picture area's top-left.
    core::Vec2 overlayPixel(ui::Point p) const;
    // Applies the values plug-ins set that name a parameter of an overlay's
    // effect on the focused layer with a value of its type; drops the rest.
    void applyOverlayEdits(const std::vector<ofx::PluginEdit>& edits);
    void paintOverlays(ui::Painter& painter);

    // ---- The pen, path editing (viewer_pen.cpp) and masks (viewer_masks.cpp) ----
    // How a layer's path points reach the view.
    struct PathView {
        core::Mat3 toView;    // layer to view: the scene-to-view map times the layer's matrix
        bool threeD = false;  // an evaluated 3D polyline
        core::Mat4 world;     // the layer's world matrix
        // The scene camera: its world and view matrices, zoom and centre.
        core::Mat4 cameraWorld, cameraView;
        double cameraZoom = 1;
        core::Vec2 cameraCenter;
        core::Affine2 sceneToView;
        // The view point of a path point at a depth: projected through the
        // camera off the layer's plane of a 3D polyline, else through toView.
        core::Vec2 map(core::Vec2 p, double depth) const;
        // The map of (x, y) of the layer at a depth to the view.
        core::Mat3 at(double depth) const;
    };
    // A circle or rectangle mask of the focused layer.
    struct MaskBox {
        core::ObjectId effect;
        bool circle = false;
        core::Vec2 centre;
        core::Vec2 size;
        double roundness = 0;
        core::PropertyRef centreRef;
        core::PropertyRef sizeRef;
        bool focused = false;
        bool linked = false;
    };
    // A hit on the edited path: the vertex and 0 for it, 1 for its in and
    // 2 for its out tangent handle; index -1 for none.
    struct PathHit {
        std::int32_t index = -1;
        std::int32_t kind = 0;
    };
    // The path property the focused layer edits while path editing is on,
    // else empty; the property itself, or null.
    core::PropertyRef pathRef() const;
    const core::Property* selectedPath() const;
    // The edited path is a layer's own path with "shape.smooth" on: shown
    // and used smoothed, without tangent handles.
    bool pathSmooth() const;
    // Fills the view for the layer at the current time; false when it is not in the scene.
    bool pathView(core::ObjectId layer, PathView& view) const;
    // The vertex (last first), else the tangent handle, within 6 view pixels.
    PathHit pathHitAt(ui::Point p) const;
    // The path mapped point by point; empty for an empty path.
    static ui::Path viewPath(const core::Path& path, const core::Mat3& toView);
    // A 1 pixel line to the point and a dot of radius 3.5 on it, in accent.
    static void handleDot(ui::Painter& painter, ui::Point from, ui::Point to);
    // A size x size square centred on the point: accent when filled, else white, outlined in accent.
    static void handleBox(ui::Painter& painter, ui::Point at, float size, bool filled);
    // The pen points as a new path layer (two or more), or a polygon mask
    // while one is being drawn; the points are cleared either way.
    void finishPen(bool closed);
    void paintPen(ui::Painter& painter);
    void paintPathHandles(ui::Painter& painter);
    // The enabled circle and rectangle masks of the focused layer, in order.
    std::vector<MaskBox> maskBoxes() const;
    // The first handle within 7 view pixels of the point, or -1.
    static std::int32_t maskBoxHandle(const MaskBox& box, const core::Mat3& toView, ui::Point p);
    // The box's outline in layer coordinates: 73 points, the last on the first.
    static std::vector<core::Vec2> maskOutline(const MaskBox& box);
    void paintMasks(ui::Painter& painter);
    // Writes the pen points as the mask's closed path (three or more) and
    // starts its editing; the flag is not used.
    void finishMaskPen(bool closed);

    // The vertex selection, the vertex drag, the rubber band and the mask box drag.
    core::ObjectId vertexLayer;
    std::int32_t activeVertex = -1;
    std::set<std::int32_t> selectedVertices;
    std::set<std::int32_t> dragVertices;
    std::int32_t hitVertex = -1;
    std::int32_t hitKind = 0;
    core::Path pathAtPress;
    core::Vec2 pressInPath;
    bool altTangents = false;
    bool vertexMoved = false;
    PathView pathViewAtPress;
    core::Mat3 vertexToView;
    bool depthDrag = false;
    core::Vec3 vertexAtPress;
    double vertexDepth = 1;
    std::array<float, 2> vertexBandFrom{0, 0};
    std::array<float, 2> vertexBandTo{0, 0};
    bool vertexBandAdd = false;
    bool vertexBandHadSelection = false;
    MaskBox maskDrag;
    std::int32_t maskHandle = -1;
    TrackBox trackDrag;          // the tracker box at the press
    core::Vec2 trackGrab;        // box centre minus pointer, layer coordinates
    bool pickNegative = false;   // the pick press held Alt
    core::ObjectId overlayDrag;  // the effect whose overlay has the pen; 0 for none

    // The picture of a pass and where it lies in the view.
    struct Picture {
        ui::Image image;
        ui::Rect placement;
        bool live = false;
        double cacheScale = 1;  // image pixels per composition pixel, cached
        double zoom0 = 1;       // live: the zoom and render scale it was made for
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
    core::Vec2 compPointer;  // the pointer in composition coordinates, set by every move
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
    ScaleHandle scaleHandle;  // of a scale drag, taken at the press
    core::Vec2 scaleAtPress;
    core::PropertyRef pointHandleRef;  // the point parameter being dragged
    core::Vec2 pointHandleOffset;      // its value at the press minus the pointer, in its own coordinates
    std::pair<std::int64_t, std::int64_t> charAnchor{0, 0};  // the unit of the last press that did not extend
    bool charAdding = false;                                 // the last press added a range
    core::ObjectId rigSelEffect;
    std::int32_t rigSelPin = -1;
    std::int32_t rigSelBone = -1;  // named by its child pin
    bool rigChain = false;         // a bone chain is open
    std::int32_t boneFrom = -1;
    ui::Point bonePointer;
    bool boneMoved = false;
    RigPlace rigPlace;
    Sketch sketch;
    std::array<ui::Button*, 5> transport{};
    ui::Button* playButton = nullptr;
    ui::Rect barRect;
    ui::Rect zoomRect, resolutionRect, gridRect, guidesRect, rendererRect;
    ui::Rect timecodeRect;
    ui::Rect backRect;
    ui::Rect focusRect, drawTabRect, editTabRect, pickTabRect, styleTabRect, setupTabRect, bonesTabRect, animateTabRect;
    core::Vec2 panAtPress;  // of a pan drag
    Picture picture;        // shown by the last pass
    // Whether the grid and the picture are drawn from a kept copy at the
    // device's pixels (made again only when what it shows changes) rather
    // than filtered from the picture on every pass; off only to compare.
    bool keepPictureCopy = true;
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
    // An enlarged picture through the magnifier on the compute device, at
    // `magnify` device pixels per picture pixel; false where it cannot run
    // (no device, a canvas that turns the picture, no kernel).
    bool drawMagnified(ui::Painter& painter, const Picture& shown, double magnify);
    // The transparency grid and the picture from the kept copy; false when
    // the canvas cannot take a copy (rotated, or the view not on whole
    // device pixels) and both must be drawn directly.
    // It fills the view's background too, only where the copy leaves it
    // showing.
    bool drawKeptPicture(ui::Painter& painter, std::uint32_t background);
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
    // The magnifier and the device it was made for (null before the first
    // enlarged draw, or where the device has no kernel for it).
    std::unique_ptr<Magnifier> magnifier_;
    gpu::Context* magnifierContext_ = nullptr;
    // The picture blurred behind the whole view, which every card shows
    // through its own shape; empty without a picture. It is made again only
    // when what it is made from changes (`backdropKey_`), not on every pass.
    ui::Image backdrop_;
    struct BackdropKey {
        std::uint64_t picture = 0;  // pictureGeneration_
        const void* surface = nullptr;
        std::array<float, 8> rects{};  // the placement and the view
        double deviceScale = 0;
        int level = 0;
        std::uint32_t background = 0;  // the viewer background colour
        bool operator==(const BackdropKey&) const = default;
    };
    BackdropKey backdropKey_;
    // The grid and the picture as last drawn into the view, at device pixels
    // from (keptAt_), and what they were drawn from.
    ui::Image kept_;
    struct KeptKey {
        std::uint64_t picture = 0;  // pictureGeneration_
        const void* surface = nullptr;
        std::array<float, 8> rects{};    // the placement and the view
        std::array<double, 4> device{};  // the device matrix's scales and offsets
        std::array<double, 8> view{};    // zoom, pan, the picture's scales, the composition's size
        std::int32_t level = 0;
        bool live = false;
        bool grid = false;
        const void* magnifyingDevice = nullptr;  // the compute device, which magnifies
        bool operator==(const KeptKey&) const = default;
    };
    KeptKey keptKey_;
    std::array<int, 2> keptAt_{0, 0};
    // Device pixels from the copy's edges inside which it is opaque: 0 or 1,
    // -1 when the background shows through inside too.
    int keptInset_ = -1;
    // Counts the pictures read into `picture`.
    std::uint64_t pictureGeneration_ = 0;
    // The device picture behind `picture`, so an unchanged one is not read again.
    gpu::Texture pictureTexture_;
    std::uint64_t pictureStamp_ = 0;
    bool overlaySizeLogged_ = false;  // a plug-in's picture of the wrong size was logged
    // The scene the running paint evaluated and what for; null outside a paint.
    std::shared_ptr<const core::SceneFrame> paintScene_;
    core::Time paintTime_;
    core::ObjectId paintComp_;
    std::uint64_t paintRevision_ = 0;
    bool paintSpaceView_ = false;

private:
    // Handled exactly when the point lies in viewRect.
    bool inView(const ui::MouseEvent& event) const;
    // The orbit distance of a dolly, made explicit first.
    void dolly(double factor);
    bool styleEditing() const;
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
    // Presses, moves and releases of the tools, each offered by the pointer's
    // dispatch; a press returns whether the tool took it.
    bool maskPickMouseDown(const ui::MouseEvent& event);
    bool overPathHandle(ui::Point p) const;
    bool rigRightClick(ui::Point p);
    void rigModeTab(const ui::Rect* tab);
    void drawTab();
    void editTab();
    bool styleMode() const;
    void setStyleMode(bool on);
    bool characterMouseDown(const ui::MouseEvent& event);
    bool penMouseDown(const ui::MouseEvent& event);
    bool overlayMouseDown(ui::Point p);
    void overlayMotion(ui::Point p);
    bool rigMouseDown(ui::Point p, const ui::MouseEvent& event);
    bool maskBoxMouseDown(ui::Point p);
    bool trackBoxMouseDown(ui::Point p);
    bool pathHandleMouseDown(const ui::MouseEvent& event);
    bool pathBandMouseDown(const ui::MouseEvent& event);
    core::PropertyRef editTarget(core::ObjectId layer) const;
    bool verticesSelected() const;
    void clearVertexSelection();
    void toolMouseMove(const ui::MouseEvent& event);
    void toolMouseUp(const ui::MouseEvent& event);
    // The pen's, the path's and the mask box's gestures (viewer_pen.cpp, viewer_masks.cpp).
    void dragPathHandle(ui::Point p);
    void releasePathHandle();
    void releasePathBand();
    void dragMaskBox(ui::Point p, bool alt, bool shift);
    // The tracker box's move and resize, and the AI mask pick's release.
    void dragTrackBox(ui::Point p);
    void releaseMaskPick(ui::Point p);
    // The pen moving and leaving the overlay that took the press.
    void dragOverlay(ui::Point p);
    void releaseOverlay(ui::Point p);
    // The moves of the character drag, the pin placement and the sketch.
    void dragCharacters(ui::Point p);
    void dragRigPin(ui::Point p);
    void sketchMove(ui::Point p);

    // ---- The dispatch's own gestures (viewer_handles.cpp) ----
    bool pressPointHandle(ui::Point p);
    bool pressScaleHandle(ui::Point p);
    void pressLayer(const ui::MouseEvent& event);
    // Starts the move of the focused layer; nothing without a position.
    void startLayerMove();
    void moveLayer(ui::Point p, bool shift);
    void dragPointHandle(ui::Point p);
    void dragScale(ui::Point p, bool free);
    // The map from a point parameter's own coordinates to the view: the
    // composition's for a composition point, else its layer's; false when
    // the parameter or the layer is missing.
    bool pointHandleMap(const core::PropertyRef& ref, core::Mat3& toView) const;
    // The dragged corner's offset from the anchor in the view.
    core::Vec2 scaleDragOffset() const;
    void openRendererPopover();
};

}  // namespace oxle::app
