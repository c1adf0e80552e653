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

#include "core/model/geometry.h"
#include "core/model/project.h"
#include "ui/dock.h"
#include "ui/theme.h"

namespace oxle::ui {
class Button;
}  // namespace oxle::ui

namespace oxle::app {

class AppState;

// What the viewer reads of the machine: the clock and the window's pixel
// density. Tests install their own; empty members use the platform's.
struct ViewerEnvironment {
    std::function<double()> now;
    std::function<float()> density;
};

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

private:
    // Handled exactly when the point lies in viewRect.
    bool inView(const ui::MouseEvent& event) const;
    // The orbit distance of a dolly, made explicit first.
    void dolly(double factor);
    bool styleEditing() const;
    bool clickBar(ui::Point p);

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
