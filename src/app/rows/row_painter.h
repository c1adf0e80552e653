// The property row painter: paints one row of an animatable property (its
// stopwatch, label, pick whip, value column, Z companion, reset button and
// keyframe navigator) into a host's painter and returns the row's hit record,
// records the pick whip's target while painting, and keeps the embedded
// editors and the per-pass hit lists of the special rows between passes.
// Immediate mode: it keeps no list of rows; the host keeps the records of a
// pass and hands them to the mouse handlers. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/gradient.h"
#include "core/model/project.h"
#include "ui/geometry.h"
#include "ui/menu.h"

namespace oxle::audio {
struct Clip;
}

namespace oxle::ui {
class Painter;
class Root;
class Widget;
struct MouseEvent;
}  // namespace oxle::ui

namespace oxle::app {

class AppState;

// The same property of the same layer and effect, whichever composition the
// references name (the rows show one composition at a time).
bool sameProperty(const core::PropertyRef& a, const core::PropertyRef& b);

// A group reset button as a host keeps it: its box, the properties of the
// group and what the host runs on a click (may be empty).
struct ResetButton {
    ui::Rect box;
    std::vector<core::PropertyRef> refs;
    std::function<void()> onClick;
};

// A feature button painted by a special row; `action` says which (0-5
// tracking, 10-12 mask path, 20 AI frames, 21 cut, 22-23 voiceover, 24-25
// captions, 26-27 markers); `mask` marks the tracking buttons of an AI mask.
struct ButtonHit {
    ui::Rect box;
    core::ObjectId layer;
    core::ObjectId effect;
    std::int32_t action = 0;
    bool mask = false;
};

class PropertyUi {
public:
    // The hit record of one painted row, in host coordinates; an empty
    // rectangle means the element was not painted.
    struct Row {
        core::PropertyRef ref;
        ui::Rect rect;
        ui::Rect keyBox;
        std::vector<ui::Rect> fields;
        ui::Rect navBox;
        core::PropertyRef zRef;
        ui::Rect zBox;
        ui::Rect dropperBox;
        std::int32_t firstComponent = 0;
        ui::Rect whipBox;
        ui::Rect linkBox;
        ui::Rect resetBox;
    };

    // A multi-line text editor kept across passes.
    struct TextBox {
        ui::Widget* widget = nullptr;  // a child of the host
        core::PropertyRef ref;
        bool stepOpen = false;  // an undo step for typing is open
        bool painted = false;
        std::string startText;
    };

    // An expression editor kept across passes.
    struct ExprBox {
        ui::Widget* widget = nullptr;  // a child of the host
        core::PropertyRef ref;
        bool painted = false;
        double blurredAt = 0;
    };

    // A painted expression row.
    struct ExprRow {
        core::PropertyRef ref;
        ui::Rect toggle;  // the "=" badge
        ui::Rect area;    // the whole row, as tall as the editor
    };

    // A painted modifier header line.
    struct ModRow {
        core::PropertyRef ref;
        std::size_t index = 0;
        ui::Rect chevronBox;
        ui::Rect enableBox;
        ui::Rect removeBox;
        ui::Rect headerBox;
    };

    // One entry of a one-frame modifier.
    struct OneFrameHit {
        core::PropertyRef ref;
        std::size_t index = 0;
        std::int32_t entry = 0;
        ui::Rect box;
    };

    // A curve editor of a modifier, or a range row's track (`ref` the low
    // property, `high` the high one).
    struct CurveHit {
        core::PropertyRef ref;
        ui::Rect box;
        core::PropertyRef high;
    };

    // A gradient editor: its strip, the selected stop's swatch and position
    // field, the remove cross (empty below 3 stops), the presets button
    // (empty when not shown) and one handle per stop.
    struct GradientHit {
        core::PropertyRef ref;
        ui::Rect strip;
        ui::Rect swatch;
        ui::Rect position;
        ui::Rect remove;
        ui::Rect presets;
        std::vector<ui::Rect> stops;
    };

    // A retime curve editor.
    struct RetimeGraph {
        core::PropertyRef layer;
        ui::Rect box;
    };

    // The value drag: a press waiting to become a drag, or a running drag
    // (`active`, its undo step open). It keeps copies of what it edits, since
    // the hit records are rebuilt every pass.
    struct Drag {
        bool pending = false;
        bool active = false;
        core::PropertyRef ref;
        std::int32_t component = 0;  // 0 a number or x, 1 y; a path's 1 + 3 x vertex + part
        float pressX = 0;
        double startValue = 0;  // the component at the press
        ui::Rect field;
        core::Time time;  // the press time, at which the drag edits
        // The same property on the other selected layers with its component at the press.
        std::vector<std::pair<core::PropertyRef, double>> others;
        core::Value valueAtPress;
        std::vector<core::Value> othersAtPress;  // parallel to `others`
    };

    std::function<std::vector<ui::MenuItem>(const core::PropertyRef&, int)> extraMenu;
    ui::Widget* host = nullptr;
    ui::Point mouse{-1e9f, -1e9f};
    std::map<std::string, TextBox> textBoxes;
    bool whipping = false;
    std::map<std::string, ExprBox> exprBoxes;
    std::vector<ExprRow> exprRows;
    std::vector<ModRow> modRows;
    std::vector<OneFrameHit> oneFrameHits;
    std::vector<CurveHit> curveHits;
    std::vector<ButtonHit> buttonHits;
    std::vector<std::pair<ui::Rect, std::string>> tips;
    bool handleDragOn = false;
    core::PropertyRef handle1Ref;
    core::PropertyRef handle2Ref;
    std::uint32_t handleIndex = 1;
    ui::Rect handlePad;
    std::vector<CurveHit> rangeHits;
    bool rangeDragOn = false;
    core::PropertyRef rangeLow;
    core::PropertyRef rangeHigh;
    ui::Rect rangeTrack;
    bool rangeDragHigh = false;
    std::vector<GradientHit> gradientHits;
    std::map<std::string, std::int32_t> selectedStops;
    bool stopDragOn = false;
    bool stopDragOnStrip = false;
    core::PropertyRef stopGradient;
    std::int32_t stopIndex = 0;
    float stopPressX = 0;
    float stopStripWidth = 1;
    float stopPressY = 0;
    double stopStartPos = 0;
    std::vector<core::GradientStop> stopStops;
    std::vector<RetimeGraph> retimeGraphs;
    bool retimeDragOn = false;
    core::PropertyRef retimeLayer;
    ui::Rect retimeBox;
    std::uint32_t retimeHandle = 1;
    std::string pendingExprFocus;
    std::string pendingTextFocus;
    bool unavailable = false;
    Drag drag;
    ui::Widget* editor = nullptr;  // a child of the host
    core::PropertyRef editRef;
    std::int32_t editComponent = 0;
    bool editClosed = false;
    core::Time editTime;

    // Starts a paint pass: drops a finished typing field, marks the editors
    // unpainted (hidden) and empties the per-pass hit lists.
    void beginFrame();
    // Paints one row. `indent` is where the stopwatch starts, counted from the
    // row's left edge; `valueX` the absolute x of the value column; `nav`
    // reserves the right end for the keyframe navigator; `z` is the Z
    // companion shown at the end of the row, or null.
    Row paint(ui::Painter& painter, AppState& state, const core::PropertyRef& ref, const ui::Rect& rect,
              float indent, float valueX, bool nav, const core::PropertyRef* z);
    // Ends the pass: removes the editors neither painted nor focused, closing
    // a text editor's open undo step first.
    void endFrame(AppState& state);
    // The tooltip of the area under the mouse, kept inside the clip.
    void paintTips(ui::Painter& painter, const ui::Rect& clip);
    // The modifier header of the last pass under the point.
    bool modifierHeadAt(ui::Point p, core::PropertyRef& ref, std::size_t& index, bool& onControl) const;
    // The text editor of the property takes the focus when next painted.
    void focusText(const core::PropertyRef& ref);

    // The expression row under a property with an expression; returns its
    // height, 0 without one (row_editors.cpp).
    float paintExpression(ui::Painter& painter, AppState& state, const core::PropertyRef& ref, const ui::Rect& name,
                          float indent, const ui::Rect& valueColumn);
    // A row whose value is edited in a multi-line text box, grown to it.
    Row paintTextBox(ui::Painter& painter, AppState& state, const core::PropertyRef& ref, const ui::Rect& rect,
                     float indent, float valueX, bool nav);
    // Removes the property's expression, or adds a starting one and focuses its editor.
    void toggleExpression(AppState& state, const core::PropertyRef& ref);

    // Feature buttons after their parameter's row, notes and path points
    // (row_features.cpp). Each returns the height used below the row's top.
    float paintInterpolateButton(ui::Painter& painter, AppState& state, const core::PropertyRef& ref,
                                 const ui::Rect& rect, float x0);
    float paintAutoCutButton(ui::Painter& painter, AppState& state, const core::PropertyRef& ref, const ui::Rect& rect,
                             float x0);
    float paintCaptionsButton(ui::Painter& painter, AppState& state, const core::PropertyRef& ref,
                              const ui::Rect& rect, float x0);
    float paintVoiceoverButton(ui::Painter& painter, AppState& state, const core::PropertyRef& ref,
                               const ui::Rect& rect, float x0);
    float paintVoiceNote(ui::Painter& painter, AppState& state, const core::PropertyRef& ref, const ui::Rect& rect,
                         float x0);
    float paintAutoMarkerButtons(ui::Painter& painter, AppState& state, const core::PropertyRef& ref,
                                 const ui::Rect& rect, float x0);
    float paintMaskDrawButtons(ui::Painter& painter, AppState& state, const core::PropertyRef& ref,
                               const ui::Rect& rect, float x0);
    // Returns (height, the note's height).
    std::pair<float, float> paintTrackButtons(ui::Painter& painter, AppState& state, const core::PropertyRef& ref,
                                              const ui::Rect& rect, float x0);
    // The point rows of an expanded path, appended to `rows`.
    float paintPathPoints(ui::Painter& painter, AppState& state, const core::PropertyRef& ref, const ui::Rect& rect,
                          float indent, float valueX, std::vector<Row>& rows);

    // The editors taking more than one row (row_gradient_editor.cpp,
    // row_range_editor.cpp, row_retime_editor.cpp). The gradient editor and
    // the retime curve return the height used (0 when not painted).
    float paintGradient(ui::Painter& painter, AppState& state, const core::PropertyRef& ref, const ui::Rect& rect,
                        float indent);
    // Stores the stops ordered by position; the stop at `keep` (-1: none)
    // stays selected. The caller holds the undo step.
    void writeGradient(AppState& state, const core::PropertyRef& ref, std::vector<core::GradientStop> stops,
                       std::int32_t keep);
    Row paintRange(ui::Painter& painter, const AppState& state, const core::PropertyRef& low,
                   const core::PropertyRef& high, const char* label, const ui::Rect& rect, float indent,
                   float valueX, bool nav);
    float paintRetimeCurve(ui::Painter& painter, AppState& state, const core::PropertyRef& layer, float x, float y);

    // The modifier headers and, for enabled and expanded modifiers, their
    // setting rows (appended to `rows`, each followed by `onSetting` with its
    // reference, property and top), One Frame entries and the Anim Curves
    // editor, after the path's point rows (row_modifier_editor.cpp). Returns
    // the height used below the rectangle's top.
    float paintModifiers(ui::Painter& painter, AppState& state, const core::PropertyRef& ref, const ui::Rect& rect,
                         float indent, float valueX, bool nav, std::vector<Row>& rows,
                         const std::function<void(const core::PropertyRef&, const core::Property&, float)>& onSetting);
    // "pathKey#index", the key of a modifier's collapse flag.
    static std::string modifierKey(const core::PropertyRef& ref, std::size_t index);
    // Removes the modifier; the collapse flags of the following ones move with them.
    static void removeModifier(AppState& state, const core::PropertyRef& ref, std::size_t index);

    // Pointer input on the rows and editors of the last pass
    // (row_graph_gestures.cpp): true when the press was consumed.
    bool mouseDown(AppState& state, const std::vector<Row>& rows, const ui::MouseEvent& e);
    void mouseMove(AppState& state, const ui::MouseEvent& e);
    void mouseUp(AppState& state);
    // Starts the pick whip from a row's whip icon (primary button, 4 px of
    // margin); true when it did (row_whip.cpp).
    bool grabWhip(AppState& state, const std::vector<Row>& rows, const ui::MouseEvent& e);
    // The right-click menu of the modifier header or property under the
    // pointer; false when there is none to show (row_context_menu.cpp).
    bool contextMenu(AppState& state, const std::vector<Row>& rows, const ui::MouseEvent& e);

    // The popups of a pressed value field, placed by its rectangle `anchor`
    // and opened as non-modal popups of the host's root; nothing opens
    // without a root or for a reference that does not resolve. Their actions
    // own copies of what they write. Choice and layer menus (row_menus.cpp):
    // text choices, numbered choices in display order and layer pickers.
    void openEnumMenu(AppState& state, const core::PropertyRef& ref, const ui::Rect& anchor);
    // The colour picker (one undo step from opening to closing), the font
    // list, the style menu of the font partner, and the environment and
    // material preset menus with their file choosers (row_pickers.cpp).
    void openColorPicker(AppState& state, const core::PropertyRef& ref, const ui::Rect& anchor);
    void openFontPicker(AppState& state, const core::PropertyRef& ref, const ui::Rect& anchor);
    void openStyleMenu(AppState& state, const core::PropertyRef& ref, const ui::Rect& anchor);
    void openHdriMenu(AppState& state, const core::PropertyRef& ref, const ui::Rect& anchor);
    void openPresetMenu(AppState& state, const core::PropertyRef& ref, const ui::Rect& anchor);
    // Opens the typing field over `field` for one component of the property,
    // discarding a field still open (row_typing.cpp).
    void startEdit(AppState& state, const core::PropertyRef& ref, int component, const ui::Rect& field);

    // "comp:layer:effect:name".
    static std::string pathKey(const core::PropertyRef& ref);
    static std::string exprKey(const core::PropertyRef& ref);
    // "comp:layer:name", the key of a text editor.
    static std::string textKey(const core::PropertyRef& ref);

    // The reset button of a painted row; empty when there is none.
    ui::Rect paintRowReset(ui::Painter& painter, const AppState& state, const Row& row, const ui::Rect& rect,
                           bool nav) const;
    // The colour space (0..3) a gradient mixes its stops in.
    static std::int32_t gradientSpace(const AppState& state, const core::PropertyRef& ref);
    // A gradient over a checkerboard, inside the rounded rectangle.
    static void paintGradientStrip(ui::Painter& painter, const ui::Rect& r, const std::vector<core::GradientStop>& stops,
                                   std::int32_t space, float radius);

private:
    // The presses, moves and releases of the rows themselves (row_input.cpp):
    // the feature buttons, the expression badges, the property rows and the
    // value drag. Each press helper returns true when it took the press.
    bool pressFeatureButton(AppState& state, ui::Point p);
    bool pressExpressionBadge(AppState& state, ui::Point p);
    bool pressRow(AppState& state, const std::vector<Row>& rows, const ui::MouseEvent& e);
    bool pressField(AppState& state, const Row& row, const core::Property& property, std::size_t index,
                    const ui::MouseEvent& e);
    void armDrag(AppState& state, const core::PropertyRef& ref, const core::Property& property, std::int32_t c,
                 float x, const ui::Rect& field, bool withOthers);
    void moveDrag(AppState& state, const ui::MouseEvent& e);
    void releaseDrag(AppState& state);
    // Drops the pick whip: links the source to the target painted last (row_whip.cpp).
    void dropWhip(AppState& state);
    Row paintRow(ui::Painter& painter, AppState& state, const core::PropertyRef& ref, const ui::Rect& rect,
                 float indent, float valueX, bool nav, const core::PropertyRef* z);
    bool under(const ui::Rect& box, float margin = 0) const;
    // Takes the typing field from the host, destroying it, and clears the typing members (row_typing.cpp).
    void dropTypingField();
    // Opens the entries as a menu below the anchor inside the root (row_menus.cpp).
    static void openMenuBelow(ui::Root& root, std::vector<ui::MenuItem> items, const ui::Rect& anchor);
    // The Colorama preset menu below the button; the stop colour picker
    // beside the swatch, its undo step open until it closes.
    void openColoramaPresets(AppState& state, const core::PropertyRef& ref, const ui::Rect& anchor);
    void openStopColor(AppState& state, const core::PropertyRef& ref, std::int32_t index, const core::Color& start,
                       const ui::Rect& anchor);
};

// The text a menu or text field of a row shows before it is elided: the menu
// label or formatted value, a picked layer as "N. Name" (else the picker's
// none-label), a file as its name ("None" or "Choose…" when empty).
std::string fieldText(const AppState& state, const core::PropertyRef& ref, const core::Property& property,
                      const core::Value& value);
// The name a file-valued field shows: the text after the last "/" or "\\",
// cut before its last "."; for a texture set also cut before its first "_".
std::string fileDisplayName(std::string_view text, bool textureSet);
// Where a tooltip `width` wide opens for its area: below it, or above it near
// the clip's bottom, centred on the pointer and 8 inside the clip's sides.
ui::Rect tipBox(const ui::Rect& area, float width, ui::Point mouse, const ui::Rect& clip);

// The label of a running job: the word, an ellipsis and the share 0..1 in
// whole percent ("Listening… 42 %"); a share outside 0..1 is held to it.
std::string progressLabel(std::string_view word, double share);
// The voice isolation note for its clip (null: none yet); empty once the
// voice has been isolated.
std::string voiceNoteText(const audio::Clip* clip);

// Whether the point lies in the box grown by `margin` on every side (left and
// top inside, right and bottom outside); never in an empty box.
bool boxHolds(const ui::Rect& box, ui::Point p, float margin = 0);

// A curve coordinate 0..1 snapped to 0, 0.25, 0.5, 0.75 or 1 when within 7
// px of it along an extent of `extent` px; otherwise unchanged.
double snapToQuarters(double a, float extent);

// A curve editor's square: grid, diagonal, the cubic through the two ease
// handles, their arms and dots (`dragged` 1 or 2 draws that one larger, 0
// neither) and, when `dot` is 0..1, the current position on the curve.
void paintEaseSquare(ui::Painter& painter, const ui::Rect& square, core::EaseHandle h1, core::EaseHandle h2,
                     std::uint32_t dragged, double dot);


}  // namespace oxle::app
