// The viewer's pointer dispatch: a press offered in a fixed order to the
// eyedropper, the bottom bar, the back and renderer cards, the space view,
// the navigation, the tabs of the top card and the on-picture tools; the
// moves and the release of the gesture it started, by drag mode; and the
// keyboard focus ending the pen.
#include <functional>
#include <optional>

#include "app/state/app_state.h"
#include "app/viewer/viewer_panel.h"
#include "core/eval/physics.h"

namespace oxle::app {
namespace {

bool shiftKeyHeld(std::uint32_t mods) { return (mods & platform::kModShift) != 0; }

}  // namespace

// The tests run from what floats on top down to the layers, and the first to take the press ends
// the search. True means the press was used. The controls tested before the picture check do not
// look at the button, so any button works them.
bool ViewerPanel::onMouseDown(const ui::MouseEvent& event) {
    const ui::Point p{event.x, event.y};
    pointer = p;
    // Both belong to the previous press and must not leak into the click test of this one.
    selectOnClick = {};
    clickPoint = {};
    const bool inPicture = ui::rectContains(viewRect, p);
    const bool hasComp = app.project.comp(app.activeComp) != nullptr;

    // The bottom bar floats over the picture; its controls keep working
    // while the eyedropper is active.
    if (app.eyedropperPick && inPicture && !ui::rectContains(barRect, p)) {
        const core::Vec2 at = compToView().inverted().map({p.x, p.y});
        if (const std::optional<core::Color> colour = app.sampleComp(at)) {
            // The callback is moved into a local so that it can still be called after the
            // eyedropper has been cancelled, whatever cancelling does to the member. It runs last,
            // when the picking state has already been wound up.
            const std::function<void(core::Color)> pick = std::move(app.eyedropperPick);
            app.cancelEyedropper();
            app.say("");
            pick(*colour);
        } else {
            // A miss does not cancel the eyedropper, so the user can press again elsewhere; the
            // press is used up all the same.
            app.say("Nothing there to pick");
        }
        return true;
    }

    if (ui::rectContains(resolutionRect, p)) {
        openResolutionMenu();
        return true;
    }
    if (ui::rectContains(gridRect, p)) {
        app.transparencyGrid = !app.transparencyGrid;
        return true;
    }
    if (ui::rectContains(guidesRect, p)) {
        app.viewerFlagB = !app.viewerFlagB;
        return true;
    }
    if (ui::rectContains(zoomRect, p)) {
        fit();
        return true;
    }
    const bool onRenderer = ui::rectContains(rendererRect, p);
    // The bar's own controls have to be tested before this line. The renderer card is exempt so
    // that a press lying in both rectangles still reaches its popover.
    if (ui::rectContains(barRect, p) && !onRenderer) return true;  // the bar swallows its gaps
    if (ui::rectContains(backRect, p)) {
        app.openParentComp();
        return true;
    }
    if (onRenderer && hasComp) {
        openRendererPopover();
        return true;
    }
    if (!inPicture) return false;

    // The reference point for the pan in onMouseMove, so it must be set before any branch below
    // starts a drag.
    pressPoint = p;
    if (event.button == 1 && maskPickMouseDown(event)) return true;

    // In the space view every press goes to spaceMouseDown, except a press of button 1 on a path
    // handle or one of the listed tabs, which falls through to the normal handling.
    if (spaceView() && hasComp) {
        bool onControl = false;
        if (event.button == 1) {
            onControl = overPathHandle(p);
            for (const ui::Rect* r : {&drawTabRect, &editTabRect, &setupTabRect, &bonesTabRect, &animateTabRect,
                                      &focusRect, &pickTabRect}) {
                onControl = onControl || ui::rectContains(*r, p);
            }
        }
        if (!onControl) {
            spaceMouseDown(event);
            return true;
        }
    }

    if (event.button == 2) {
        drag = DragPan;
        // onMouseMove adds the whole distance from the press to this value. With a pan of 20 and a
        // press at x = 100, moving to 130 gives 50.
        panAtPress = pan;
        return true;
    }
    if (event.button == 3 && app.tool == 7) {
        // Points already placed are finished as a path before the tool is reset to 0; without
        // points there is nothing to finish.
        if (!app.pathPoints.empty()) finishPen();
        app.tool = 0;
        return true;
    }
    if (event.button == 3) return rigRightClick(p);
    if (event.button != 1) return false;

    // Only button 1 gets this far. The tabs come before the tools, so they still respond while a
    // tool other than 0 is active.
    if (ui::rectContains(focusRect, p)) {
        openFocusMenu();
        return true;
    }
    if (ui::rectContains(pickTabRect, p)) {
        app.toggleMaskPick(app.focusedLayer, app.focus(app.focusedLayer).second);
        return true;
    }
    for (const ui::Rect* tab : {&setupTabRect, &bonesTabRect, &animateTabRect}) {
        if (ui::rectContains(*tab, p)) {
            rigModeTab(tab);
            return true;
        }
    }
    if (ui::rectContains(drawTabRect, p)) {
        drawTab();
        return true;
    }
    if (ui::rectContains(editTabRect, p)) {
        editTab();
        return true;
    }
    if (ui::rectContains(styleTabRect, p)) {
        setStyleMode(!styleMode());
        return true;
    }
    if (styleMode() && app.tool == 0) {
        characterMouseDown(event);
        return true;
    }
    if (app.tool == 7 && hasComp) {
        penMouseDown(event);
        return true;
    }
    // The remaining tools use up the press here, so it can neither grab a handle nor select a
    // layer.
    if (app.tool != 0) return true;

    // The chain stops at the first handler that accepts, so its order is the priority where
    // handles overlap.
    if (overlayMouseDown(p) || rigMouseDown(p, event) || pressPointHandle(p) || maskBoxMouseDown(p) ||
        trackBoxMouseDown(p) || pathHandleMouseDown(event)) {
        return true;
    }
    if (app.pathEditing() && pathBandMouseDown(event)) return true;
    // A double click passes over the scale handles and goes on to pressLayer.
    if (event.clicks <= 1 && pressScaleHandle(p)) return true;
    pressLayer(event);
    return true;
}

void ViewerPanel::onMouseMove(const ui::MouseEvent& event) {
    pointer = {event.x, event.y};
    // Kept up to date on every move, with or without a drag, because the eyedropper samples at
    // this point just below.
    compPointer = compToView().inverted().map({pointer.x, pointer.y});
    if (app.eyedropperPick && app.eyedropperHover && ui::rectContains(viewRect, pointer)) {
        if (const std::optional<core::Color> colour = app.sampleComp(compPointer)) app.eyedropperHover(*colour);
    }
    if (drag == DragNone) {
        if (app.tool == 0) overlayMotion(pointer);
        return;
    }
    // The space view gets its moves first; the modes below see only what it declines.
    if (spaceMouseMove(event)) return;  // orbit, the space view's pan, moves in depth
    const bool shift = shiftKeyHeld(event.mods);
    switch (drag) {
        case DragPan:
            pan.x = panAtPress.x + (event.x - pressPoint.x);
            pan.y = panAtPress.y + (event.y - pressPoint.y);
            break;
        case DragMoveLayer: moveLayer(pointer, shift); break;
        case DragPointHandle: dragPointHandle(pointer); break;
        case DragScale: dragScale(pointer, shift); break;
        case DragCharacters: dragCharacters(pointer); break;
        case DragRigPin: dragRigPin(pointer); break;
        case DragRigBone:
            // The drag only records the position and that it moved; rigBoneMouseUp handles the
            // release.
            bonePointer = pointer;
            boneMoved = true;
            break;
        case DragSketch: sketchMove(pointer); break;
        default: toolMouseMove(event); break;
    }
}

void ViewerPanel::onMouseUp(const ui::MouseEvent& event) {
    pointer = {event.x, event.y};
    // Modes that return here leave all of their ending to the called function, or need none beyond
    // clearing the drag. The point handle only lifts its hold on the simulations and goes on to
    // the second switch, where its transaction ends.
    switch (drag) {
        case DragPathBand:
        case DragOverlay:
        case DragMaskPick: toolMouseUp(event); return;
        case DragSketch: finishSketch(); return;
        case DragRigBone: rigBoneMouseUp(pointer); return;
        case DragCharacters: drag = DragNone; return;
        case DragPointHandle: core::physics::holdSimulations(false); break;
        default: break;
    }
    // Orbit and pan of the space view, and every layer move with its click test.
    if (spaceMouseUp(event)) return;
    switch (drag) {
        case DragPointHandle:
        case DragTrackMove:
        case DragTrackResize:
        case DragMaskBox:
        case DragRigPin:
        case DragScale:
            // The depth is checked because a release can come with no transaction open, and then
            // there is none to end.
            if (app.depth > 0) app.endTransaction();
            break;
        case DragPathHandle: toolMouseUp(event); break;
        default: break;
    }
    selectOnClick = {};
    drag = DragNone;
}

void ViewerPanel::onFocus(bool focused) {
    // Losing the keyboard focus completes a half-drawn path instead of leaving its points pending.
    if (!focused && !app.pathPoints.empty()) finishPen();
}

}  // namespace oxle::app
