// The timeline panel: the active composition's layers as rows with their
// switches on the left and their time bars on a shared time axis on the
// right, the header line with the timecode and the toolbar, the column
// heads, the composition tabs in the panel header, and the records every
// paint pass rebuilds for the pointer, wheel and key handlers (what can be
// clicked is exactly what was drawn last). The panel keeps no project data
// of its own: it reads the application state on every pass and edits the
// document through named transactions.
// Thread rule: UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/rows/char_style_rows.h"
#include "app/state/app_state.h"
#include "app/rows/row_painter.h"
#include "core/model/project.h"
#include "ui/dock.h"
#include "ui/geometry.h"
#include "ui/theme.h"

namespace oxle::ui {
class Painter;
}

namespace oxle::app {

class AppState;

// The header line's texts: "HH:MM:SS:FF" counted at the whole rate (29.97
// counts as 30), and "Frame 12 · 29.97 fps".
std::string timelineTimecode(std::int64_t frame, core::FrameRate rate);
std::string frameReadout(std::int64_t frame, core::FrameRate rate);

// The whole selection when it holds the layer, else the layer alone.
std::vector<core::ObjectId> withSelection(const std::vector<core::ObjectId>& layers, core::ObjectId layer);

// Thread rule: UI thread only.
class TimelinePanel : public ui::Panel {
public:
    // What the pressed button is doing (`dragMode`).
    enum DragMode : std::int32_t {
        DragNone = 0,
        DragScrub = 1,
        DragKeys = 2,
        DragKeyBand = 3,
        DragLayerBand = 4,
        DragNamePress = 5,
        DragReorder = 6,
        DragWhip = 7,
        DragLayerMove = 8,
        DragTrimIn = 9,
        DragTrimOut = 10,
        DragNavLeft = 11,
        DragNavRight = 12,
        DragNavThumb = 13,
        DragWorkStart = 14,
        DragWorkEnd = 15,
        DragWorkBoth = 16,
        DragWorkArea = 17,
        DragMarker = 18,
        DragFade = 19,
    };

    // One keyframe of the active composition; ordered by layer, effect,
    // path (byte-wise) and time.
    struct KeyId {
        core::ObjectId layer;
        core::ObjectId effect;  // 0 for a property of the layer itself
        std::string path;       // the property's or parameter's match name
        core::Time t;

        auto operator<=>(const KeyId&) const = default;
        bool operator==(const KeyId&) const = default;
    };

    // The hit record of one layer row; an empty rectangle is an absent control.
    struct LayerRow {
        core::ObjectId id;
        ui::Rect row;
        ui::Rect eye;
        ui::Rect twirl;
        ui::Rect name;
        ui::Rect threeD;
        ui::Rect mode;
        ui::Rect matte;
        ui::Rect parent;
        ui::Rect matteWhip;
        ui::Rect parentWhip;
        ui::Rect bar;  // the time bar, clipped to the visible time area
        ui::Rect audio;
        ui::Rect physics;
    };

    struct KeyHit {
        ui::Rect hit;  // 12 x 14 round the key
        KeyId key;
        core::PropertyRef ref;
    };

    struct FadeHandle {
        core::ObjectId layer;
        bool sound = false;       // the sound fade; false: the picture fade
        std::int32_t handle = 0;  // 0 fade-in grip, 1 fade-out grip, 2 and 3 their curve handles
        ui::Rect hit;
        ui::Rect bar;  // the half of the layer bar the fade belongs to
    };

    struct EffectRow {
        core::ObjectId layer;
        core::ObjectId effect;
        ui::Rect row;
        ui::Rect twirl;
    };

    struct GroupRow {
        std::string key;  // see groupKey
        ui::Rect row;     // from 4 left of the twirl to the time area
    };

    struct ToolButton {
        ui::Rect rect;
        std::int32_t icon = 0;
        std::string tip;
        std::int32_t command = 0;
        bool gap = false;  // a separator follows
    };

    // One composition tab of the panel header.
    struct CompTab {
        core::ObjectId comp;
        ui::Rect tab;
        ui::Rect close;
    };

    // A property's value sampled across the visible time range, every 2 px.
    struct CurveSamples {
        std::uint64_t serial = 0;
        float left = 0;
        float right = 0;
        double viewStart = 0;
        double viewEnd = 0;
        std::int32_t components = 0;
        std::vector<float> xs;
        std::vector<double> values;  // `components` per sample
        std::vector<double> lo;
        std::vector<double> hi;
        bool shown = false;
    };

    // The split of the panel into the column area and the time area.
    struct Columns {
        float labelWidth = 0;
        float trackLeft = 0;
        float xParent = 0;
        float xMatte = 0;
        float xMode = 0;
        float x3D = 0;
    };

    explicit TimelinePanel(AppState& state);
    ~TimelinePanel() override;

    void paint(ui::Painter& painter) override;
    bool acceptsMouse() const override { return true; }
    platform::Cursor cursorAt(ui::Point p) const override;
    bool onMouseDown(const ui::MouseEvent& event) override;
    void onMouseMove(const ui::MouseEvent& event) override;
    void onMouseUp(const ui::MouseEvent& event) override;
    bool onWheel(const ui::MouseEvent& event) override;
    bool onWheelX(const ui::MouseEvent& event) override;
    bool onPinch(const ui::MouseEvent& event) override;
    void onHover(bool inside) override;
    bool onKey(const ui::KeyEvent& event) override;
    // The composition tabs (timeline_header.cpp).
    bool paintHeader(ui::Painter& painter, const ui::Rect& header) override;
    bool headerMouseDown(const ui::MouseEvent& event) override;
    void headerHover(ui::Point p) override;

    // ---- Time mapping ----

    double pxPerFrame() const;
    float xOfFrame(double frame) const;
    double frameAtX(float x) const;
    // The frame length the navigator stands for.
    double viewTotal() const;
    float navX(double frame) const;
    void fitView();
    core::PropertyRef refOf(const KeyId& key) const;
    // The other half of a 3D point's key at the same time, if keyed there.
    std::optional<KeyId> partnerKey(const KeyId& key) const;
    // Refits or slides the view range as the active composition asks.
    void keepViewRange();

    // ---- Geometry ----

    Columns columns() const;
    // Whether the layer shows content below its row.
    bool showsExpanded(core::ObjectId layer) const;
    // "12:Transform", "12:34:Blur/Edges": the key of a group in `openGroups`.
    static std::string groupKey(core::ObjectId layer, core::ObjectId effect, const std::string& title);

    // ---- Pointer (timeline_pointer.cpp) and snapping (timeline_snap.cpp) ----

    // The nearest snap target within 8 px of the frame, setting `snapLine`; else the frame.
    std::int64_t snapFrame(std::int64_t frame);
    // Places the keys of `keysAtPress` delta frames from where they were at the press.
    void applyKeyDrag(std::int64_t delta);
    // Where a layer dropped at p would go in the layer list, and the insert line's y; -1 outside the rows.
    std::int32_t dropIndexAt(ui::Point p, float* lineY) const;
    // The layer whose row holds p; 0 for none.
    core::ObjectId layerAtRow(ui::Point p) const;
    void beginLayerBand(float x, float y);
    // The frame under x rounded to the nearest, and the drag distance from the press in frames.
    std::int64_t frameAtPointer(float x) const;
    std::int64_t dragDistance(float x) const;
    // Whether drags snap: the snapping setting, or Shift held.
    bool snaps(std::uint32_t mods) const;
    // What a toolbar button's command does.
    void runTool(std::int32_t command, const ToolButton& button);
    // The row-area steps of a left press; true when one took it.
    bool pressRows(const ui::MouseEvent& event);
    bool pressLayerRow(const ui::MouseEvent& event, const LayerRow& row);
    void pressLayerBody(const ui::MouseEvent& event, const LayerRow& row);
    // One move of each kind of gesture.
    void moveKeys(const ui::MouseEvent& event);
    void moveLayers(const ui::MouseEvent& event);
    void moveTrim(const ui::MouseEvent& event);
    void moveNavigator(const ui::MouseEvent& event);
    void moveWorkArea(const ui::MouseEvent& event);
    void moveMarker(const ui::MouseEvent& event);
    void moveFade(const ui::MouseEvent& event);
    // The context menu of a right press, and the Mode (0), Track Matte (1)
    // and Parent (2) menus of a layer row (timeline_menus.cpp).
    void openContextMenu(const ui::MouseEvent& event);
    void openLayerMenu(const LayerRow& row, std::int32_t which);
    // The nine marker colours and "Custom…" for a current colour; grouped
    // makes every change of the picker one "Marker Color" step.
    std::vector<ui::MenuItem> markerColorItems(core::Color current, std::function<void(core::Color)> apply,
                                               const ui::Rect& anchor, bool grouped);

    // ---- The ruler and the drawings over the rows (timeline_ruler.cpp) ----

    // The major and minor tick steps in frames at a whole rate and a zoom.
    struct TickSteps {
        std::int64_t major = 1;
        std::int64_t minor = 1;
    };
    static TickSteps tickSteps(std::int64_t fps, double pxPerFrame);
    // "0:08" while the major step is under a second, else "2s".
    static std::string tickLabel(std::int64_t tick, std::int64_t fps, std::int64_t major);
    double now() const;

    // ---- Solo properties (timeline_solo.cpp) ----

    // Shows only what the key names (A, E, P, R, S, T, U) below the target layers, or adds it.
    void soloProperties(char key, bool add);

    // ---- Key selection, keys and rename (timeline_keys.cpp) ----

    // The selected keys that still exist, per property in `refKey` order, as copies.
    std::vector<AppState::KeyTrack> selectedKeyTracks() const;
    // "Delete Keyframe" / "Delete Keyframes"; empties the selection.
    void deleteSelectedKeys();
    // "Linear Keyframes" (ease-out 1/3, 1/3) or "Hold Keyframes"; the selection stays.
    void setSelectedKeysInterpolation(core::Interpolation mode);
    // "Apply Curve" between selected neighbours; the number of segments changed.
    std::int32_t applyEaseToSelectedKeys(core::EaseHandle out, core::EaseHandle in);
    // The selection as (property, times) pairs in `refKey` order, existing or not.
    std::vector<std::pair<core::PropertyRef, std::vector<core::Time>>> selectedKeys() const;
    void setSelectedKeys(const std::vector<std::pair<core::PropertyRef, std::vector<core::Time>>>& keys);
    // Opens the inline name field over a layer of the active composition.
    void startRename(core::ObjectId layer);

    // ---- Painting (the steps of `paint`) ----

    // The timecode, the frame readout and the toolbar (timeline_header.cpp).
    void paintHeaderLine(ui::Painter& painter, const Columns& c);
    void paintTool(ui::Painter& painter, const ToolButton& button);
    // Whether a toolbar command's switch is on, and whether it looks enabled.
    bool toolOn(std::int32_t command) const;
    bool toolEnabled(std::int32_t command) const;
    // The rectangles of the pass, the separators and the column heads.
    void paintColumnHeads(ui::Painter& painter, const Columns& c);
    // Every layer row from the top of the row area; returns y after the last.
    float paintLayerRows(ui::Painter& painter, const Columns& c);
    // One layer's row; fills `row` and returns the row's height.
    float paintLayerRow(ui::Painter& painter, const Columns& c, const core::Layer& layer, std::int32_t index, float y,
                        LayerRow& row);
    // The Mode, Track Matte and Parent fields; `reason` null when it works.
    void paintMenuField(ui::Painter& painter, const ui::Rect& field, const std::string& text, bool highlighted,
                        const char* reason);
    // "3. Name" of a layer of the active composition; "None" when gone.
    std::string layerLabel(core::ObjectId layer) const;
    // Whether the row shows the layer as having a picture, and sound.
    bool hasPicture(const core::Layer& layer) const;
    bool hasSound(const core::Layer& layer) const;
    // The time area's clip of bars, keys and curves.
    ui::Rect timeClip() const;

    // ---- Bars, waveforms and fades (timeline_bars.cpp) ----

    void paintWaveform(ui::Painter& painter, const core::Layer& layer, const ui::Rect& bar, const ui::Rect& half);
    // One fade ramp pair with its curve handles and grips on a half of the bar.
    void paintFade(ui::Painter& painter, const core::Layer& layer, bool sound, const ui::Rect& half, bool hot);

    // ---- Value curves (timeline_curves.cpp) ----

    // "layer:effect:match", the key of a property in the curve cache.
    static std::string refKey(const core::PropertyRef& ref);
    // The components a curve is drawn for: a number, x and y, or red, green and blue.
    static std::vector<double> curveComponents(const core::Value& value);
    // The cached samples of the property, resampled when stale; null when it has no curve.
    const CurveSamples* curveSamples(const core::PropertyRef& ref, const core::Property& property);
    void paintCurve(ui::Painter& painter, const core::PropertyRef& ref, const core::Property& property,
                    const ui::Rect& area, std::uint32_t alpha, bool dots);
    // The keyframes of one property on the row at y, as marks or in summary form.
    void paintKeyMarks(ui::Painter& painter, const core::PropertyRef& ref, const core::Property& property, bool summary,
                       float y);

    // The later steps of the pass: the ruler, a layer's bar and fades, a
    // collapsed layer's summary marks, an expanded layer's content (returns
    // y below it), the automatic scroll, the drawings over the rows and over
    // the panel.
    void paintRuler(ui::Painter& painter);
    void paintLayerBar(ui::Painter& painter, const core::Layer& layer, LayerRow& row, float y, float h);
    void paintSummaryKeys(ui::Painter& painter, const core::Layer& layer, const LayerRow& row);
    float paintExpanded(ui::Painter& painter, const Columns& c, const core::Layer& layer, float y);
    void autoScroll();
    void updateLayerBand();
    void paintRowFeedback(ui::Painter& painter);
    void paintPanelFeedback(ui::Painter& painter);
    void paintOverlays(ui::Painter& painter);

    // ---- Members, in declaration order ----

    std::map<std::string, CurveSamples> curveCache;
    std::vector<FadeHandle> fadeHandles;
    FadeHandle fadeDrag;
    ui::Point hover{-1e9f, -1e9f};
    core::ObjectId whipLayer;
    bool whipParent = false;
    ui::Point whipFrom;
    ui::Point whipTo;
    core::ObjectId whipTarget;
    std::vector<GroupRow> groupRows;
    std::vector<ResetButton> resetButtons;
    std::set<std::string> openGroups;
    ui::Point bandFrom;  // x in panel coordinates, y in content coordinates
    ui::Point bandTo;
    double scrollTime = 0;
    ui::Rect headRect;
    std::vector<core::ObjectId> bandBase;
    core::ObjectId focusAtPress;
    std::vector<core::ObjectId> selectionAtPress;
    core::ObjectId pressLayer;
    ui::Point pressAt;
    std::vector<std::pair<ui::Rect, core::Time>> markerHits;
    core::Time dragMarkerTime;
    std::vector<std::pair<core::ObjectId, ui::Rect>> animatorRows;
    ui::Rect navRect;
    ui::Rect navThumb;
    ui::Rect workBar;
    ui::Rect timeBar;
    std::pair<double, double> viewAtPress{0, 0};
    std::pair<std::int64_t, std::int64_t> workAtPress{0, 0};
    // Moved so far, the in-point frame and the out-point frame at the press.
    std::int64_t dragFrames[3] = {0, 0, 0};
    std::int64_t snapLine = -1;
    std::int64_t grabFrame = 0;
    std::vector<ToolButton> toolButtons;
    std::vector<CompTab> compTabs;
    std::vector<std::pair<ui::Rect, std::string>> tips;
    AppState& app;
    PropertyUi props;
    CharStyleUi charStyles;
    std::set<std::uint64_t> expandedLayers;
    std::map<std::uint64_t, std::vector<std::string>> soloProps;
    std::set<std::uint64_t> collapsedEffects;
    std::vector<LayerRow> layerRows;
    std::vector<EffectRow> effectRows;
    std::vector<PropertyUi::Row> propertyRows;
    std::vector<KeyHit> keyHits;
    ui::Rect rulerRect;
    ui::Rect trackRect;
    ui::Rect rowsRect;
    float scrollY = 0;
    float contentHeight = 0;
    double viewStart = 0;
    double viewEnd = 1;
    core::ObjectId fitComp;
    std::int64_t fitFrames = 0;
    bool fitAuto = false;
    std::set<KeyId> keySelection;
    std::int32_t dragMode = DragNone;
    ui::Point pressPoint;
    std::int64_t dragKeyDelta = 0;
    std::vector<std::pair<core::PropertyRef, std::vector<core::Keyframe>>> dragTracks;
    std::set<KeyId> keysAtPress;
    ui::Rect bandRect;
    core::ObjectId dragLayer;
    std::int32_t dropIndex = -1;
    ui::Widget* nameField = nullptr;  // one of the children, which own it
    core::ObjectId nameLayer;
    bool nameDone = false;
    // The clock of the automatic scroll; empty: the platform's.
    std::function<double()> clock;
    // The tooltip bubble drawn by the last pass; empty when none.
    ui::Rect tipBubble;
    // The active composition the panel last saw: the selected marker, a bare
    // time, is forgotten when another composition becomes active.
    core::ObjectId seenComp;
    void noteActiveComp();
};

}  // namespace oxle::app
