/*
 * Drives the viewer with simulated presses, moves and releases and checks what they do to
 * selection, layer properties, undo steps and the cursor. Targets are computed from the scene
 * through layerToView or compToView, so the tests aim at a layer's corner or a handle rather than
 * at fixed screen positions. A gesture is checked in two places: the panel's drag state while the
 * button is down, and the property and undo names afterwards. Those names are compared as whole
 * lists, so the undo list has to be empty before the gesture under test. Later tests cover effect
 * handles, the eyedropper, the Edit tab and the ways the pen ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/panel_kit.h"
#include "app/viewer/viewer_panel.h"
#include "core/eval/layer_transform.h"
#include "core/eval/property_eval.h"
#include "ui/painter.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

using platform::Cursor;
using platform::kModCommand;
using platform::kModShift;

constexpr float kPointerWidth = 640;
constexpr float kPointerHeight = 400;

// Three unkeyed 40 x 30 solids apart from each other in a composition of
// their own, fitted in the viewer.
class ViewerPointerTest : public kit::PanelKit {
protected:
    // The composition is created and opened before layers are added to it, and the view is fixed
    // by hand only after that, followed by a repaint for the new state.
    void SetUp() override {
        PanelKit::SetUp();
        viewer = mount(std::make_unique<ViewerPanel>(*app), kPointerWidth, kPointerHeight);
        comp = app->createComp("Handles", 320, 180, core::FrameRate{30, 1}, kit::fixtureSeconds(2),
                               core::Color{0, 0, 0, 1}, 2, false);
        app->openComp(comp, false, core::Time{});
        // With 40 x 30 solids centred here, the boxes span x 40 to 80, 140 to 180 and 240 to 280,
        // so a press on one cannot hit another.
        const core::Vec2 places[3] = {{60, 50}, {160, 90}, {260, 130}};
        for (int i = 0; i < 3; ++i) {
            solids[i] = app->addSolidLayer(comp, "Solid " + std::to_string(i + 1), core::Color{0.8, 0.3, 0.2, 1},
                                           core::Vec2{40, 30}, 0);
            app->setValue(ref(solids[i], "transform.position"), places[i], core::Time{});
        }
        // Building the scene leaves a selection and undo steps behind. Both are cleared, since
        // tests rely on starting with nothing selected and compare the whole list of undo names.
        app->deselectLayers();
        app->undoSteps.clear();
        // Whole view pixels per composition pixel, so distances in the view are exact.
        viewer->fitPending = false;
        viewer->zoom = 1;
        viewer->pan = {100, 40};
        repaint();
    }

    // Left empty, the effect id addresses a property of the layer itself, such as its position.
    core::PropertyRef ref(core::ObjectId layer, const char* name, core::ObjectId effect = {}) const {
        return {comp, layer, effect, name};
    }
    // Reads the value at the playhead. The property must hold a Vec2; std::get throws for another
    // type.
    core::Vec2 vec2(const core::PropertyRef& r) const {
        return std::get<core::Vec2>(core::propertyValue(app->project, r, app->time()));
    }
    core::Vec2 position(core::ObjectId layer) const { return vec2(ref(layer, "transform.position")); }
    // A point of the layer in the view.
    ui::Point viewOf(core::ObjectId layer, core::Vec2 local) const {
        core::Mat3 m;
        EXPECT_TRUE(viewer->layerToView(layer, m));
        const core::Vec2 v = m.map(local);
        // Pointer events take floats, so the mapped point is narrowed here. That is why checks
        // against double positions allow a tolerance such as 1e-4.
        return {static_cast<float>(v.x), static_cast<float>(v.y)};
    }
    // A point of the layer's box by its fractions of the box.
    core::Vec2 boxPoint(core::ObjectId layer, double fx, double fy) const {
        core::Mat3 m;
        core::SceneLayer copy;
        EXPECT_TRUE(viewer->layerToView(layer, m, &copy));
        // Gives layer coordinates, not view ones: 0, 0 is the top-left corner and 1, 1 the
        // bottom-right. The middle of a 40 x 30 box is its origin plus 20, 15.
        return {copy.origin.x + copy.size.x * fx, copy.origin.y + copy.size.y * fy};
    }
    ui::Point viewOfBox(core::ObjectId layer, double fx, double fy) const {
        return viewOf(layer, boxPoint(layer, fx, fy));
    }
    ui::Point centreOf(core::ObjectId layer) const { return viewOfBox(layer, 0.5, 0.5); }
    // Writes the selection directly, without a click. The focus goes to the first solid, so a
    // press on the second one shows up as a change of focus.
    void selectAll() {
        app->selectedLayers = {solids[0], solids[1], solids[2]};
        app->focusedLayer = solids[0];
    }
    void focusAlone(core::ObjectId layer) { app->selectLayer(layer, false, false); }

    // Not owned here: mount takes the panel and returns this pointer.
    ViewerPanel* viewer = nullptr;
    core::ObjectId comp;
    core::ObjectId solids[3];
};

TEST_F(ViewerPointerTest, LayerMapAndPickFollowTheScene) {
    const ui::Point c = centreOf(solids[1]);
    // The solid's position is 160, 90, and the middle of its box is expected there, which means
    // that its anchor point is at its centre.
    const core::Vec2 expected = viewer->compToView().map({160, 90});
    EXPECT_NEAR(c.x, expected.x, 1e-4);
    EXPECT_NEAR(c.y, expected.y, 1e-4);
    EXPECT_EQ(viewer->layerAt(c), solids[1]);
    EXPECT_EQ(viewer->layerAt(viewOfBox(solids[1], 1, 1)), solids[1]) << "edges are inside";
    // The point 300, 20 is right of the last solid, which ends at x = 280, and above all three
    // boxes; other tests use it as empty picture too.
    const core::Vec2 empty = viewer->compToView().map({300, 20});
    EXPECT_EQ(viewer->layerAt({static_cast<float>(empty.x), static_cast<float>(empty.y)}), core::ObjectId{});
    core::SceneLayer copy;
    core::Mat3 m;
    EXPECT_TRUE(viewer->layerToView(solids[2], m, &copy));
    EXPECT_EQ(copy.id, solids[2]);
    EXPECT_EQ(copy.size.x, 40);
    // The assignment yields false, so the negation makes the lambda return true while hiding the
    // layer.
    app->mutateLayer(comp, solids[2], [](core::Layer& l) { return !(l.visible = false); });
    EXPECT_FALSE(viewer->layerToView(solids[2], m)) << "a hidden layer is not in the scene";
    // An id that belongs to no layer gives false, the same answer as a hidden layer.
    EXPECT_FALSE(viewer->layerToView(core::ObjectId{9999}, m));
}

TEST_F(ViewerPointerTest, AfterAPaintTheLayerIsFoundWhereItWasMoved) {
    focusAlone(solids[1]);
    repaint();
    // No repaint follows this change, so the lookups below have to use the current scene and not
    // positions kept from the last paint.
    app->setValue(ref(solids[1], "transform.position"), core::Vec2{160, 150}, core::Time{});
    const core::Vec2 there = viewer->compToView().map({160, 150});
    const ui::Point c = centreOf(solids[1]);
    EXPECT_NEAR(c.x, there.x, 1e-4);
    EXPECT_NEAR(c.y, there.y, 1e-4);
    EXPECT_EQ(viewer->layerAt(c), solids[1]);
    // The moved solid covers y 135 to 165, so its old centre at y = 90 must now find nothing.
    const core::Vec2 before = viewer->compToView().map({160, 90});
    EXPECT_EQ(viewer->layerAt({static_cast<float>(before.x), static_cast<float>(before.y)}), core::ObjectId{});
}

TEST_F(ViewerPointerTest, FirstPressSelectsWithoutMovingAndTheNextOneMoves) {
    const core::Vec2 start = position(solids[0]);
    const ui::Point c = centreOf(solids[0]);
    // Nothing is selected yet, so this whole gesture just selects, although the pointer travels 40
    // pixels. It adds no undo step either.
    drag(c.x, c.y, c.x + 40, c.y + 20);
    EXPECT_EQ(app->focusedLayer, solids[0]);
    EXPECT_EQ(app->selection(), std::vector<core::ObjectId>{solids[0]});
    EXPECT_EQ(position(solids[0]).x, start.x) << "the selecting press does not move";
    EXPECT_TRUE(app->undoSteps.empty());

    // The same gesture again; this time the solid is already selected, so it moves.
    drag(c.x, c.y, c.x + 40, c.y + 20);
    EXPECT_NEAR(position(solids[0]).x, start.x + 40 / viewer->zoom, 1e-6);
    EXPECT_NEAR(position(solids[0]).y, start.y + 20 / viewer->zoom, 1e-6);
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Move Layer"});
    // After the release no drag may stay active and the depth must be back at 0, or the next
    // gesture would start from a half-finished one.
    EXPECT_EQ(viewer->drag, ViewerPanel::DragNone);
    EXPECT_EQ(app->depth, 0);

    // Empty picture deselects.
    const core::Vec2 empty = viewer->compToView().map({300, 20});
    // A click on empty picture has to clear the focus as well as the selection, which are separate
    // fields.
    click(static_cast<float>(empty.x), static_cast<float>(empty.y));
    EXPECT_TRUE(app->selection().empty());
    EXPECT_EQ(app->focusedLayer, core::ObjectId{});
}

TEST_F(ViewerPointerTest, PressesInAThreeLayerSelection) {
    struct Case {
        const char* label;
        std::uint32_t mods;
        float dx, dy;  // from the press to the release
        std::size_t selected;
        bool moves;
    };
    // The limit between click and drag is taken per axis: 3.5 by -3.5 is almost 5 pixels long but
    // still counts as a click and leaves one layer selected, while 4 along one axis keeps all
    // three. The layer follows the pointer even below the limit, so that row has moves set to
    // true. With shift or command a click leaves the three selected.
    const Case cases[] = {
        {"click", 0, 0, 0, 1, false},
        {"click within 4 px", 0, 3.5f, -3.5f, 1, true},
        {"drag of 4 px", 0, 4, 0, 3, true},
        {"long drag", 0, 30, 25, 3, true},
        {"shift click", kModShift, 0, 0, 3, false},
        {"command click", kModCommand, 0, 0, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        selectAll();
        const core::Vec2 start = position(solids[1]);
        const ui::Point p = centreOf(solids[1]);
        drag(p.x, p.y, p.x + c.dx, p.y + c.dy, 1, c.mods, 2);
        EXPECT_EQ(app->selection().size(), c.selected);
        // The pressed layer takes the focus in each row, also where the selection stays as it was.
        EXPECT_EQ(app->focusedLayer, solids[1]);
        EXPECT_EQ(position(solids[1]).x != start.x || position(solids[1]).y != start.y, c.moves);
        // Puts the solid back, so that each row starts from the same place.
        if (c.moves) app->undo();
    }
}

TEST_F(ViewerPointerTest, ShiftKeepsOneAxisAndOneDragIsOneUndoStep) {
    focusAlone(solids[0]);
    const core::Vec2 start = position(solids[0]);
    const ui::Point p = centreOf(solids[0]);
    press(p.x, p.y);
    ASSERT_EQ(viewer->drag, ViewerPanel::DragMoveLayer);
    // With 10 pixels on both axes the tie goes to the vertical one; x wins only when its distance
    // is the greater, as with 12 against 10 below.
    move(p.x + 10, p.y - 10, kModShift);
    EXPECT_EQ(position(solids[0]).x, start.x) << "|dx| is not greater than |dy|";
    EXPECT_NEAR(position(solids[0]).y, start.y - 10 / viewer->zoom, 1e-6);
    move(p.x + 12, p.y - 10, kModShift);
    EXPECT_NEAR(position(solids[0]).x, start.x + 12 / viewer->zoom, 1e-6);
    // Offsets count from the press, not from the previous move, so switching to the other axis
    // takes back the 10 pixels moved in y.
    EXPECT_EQ(position(solids[0]).y, start.y);
    move(p.x + 60, p.y);
    // Back at the press point the position must equal the start exactly. Adding up small steps
    // could leave a rounding error here.
    move(p.x, p.y);
    EXPECT_EQ(position(solids[0]).x, start.x);
    move(p.x + 16, p.y + 8);
    release(p.x + 16, p.y + 8);
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Move Layer"});
    // A single undo has to skip all the moves in between and return to the position before the
    // press.
    app->undo();
    EXPECT_EQ(position(solids[0]).x, start.x);
    EXPECT_EQ(position(solids[0]).y, start.y);
}

TEST_F(ViewerPointerTest, ADoubleClickOnATextLayerSelectsItAloneForEditing) {
    const core::ObjectId text = app->addTextLayer(comp, "Title", "Hello", 30, 0);
    // Puts the text near the top of the picture, well above the second solid, which starts at y =
    // 75, so that the press below lands on the text.
    app->setValue(ref(text, "transform.position"), core::Vec2{160, 20}, core::Time{});
    core::ObjectId edited;
    // Records which layer the viewer asks to edit; the hook stands in for a real text editor.
    app->textEditHook = [&](core::ObjectId id) { edited = id; };
    selectAll();
    const ui::Point p = centreOf(text);
    ASSERT_EQ(viewer->layerAt(p), text);
    click(p.x, p.y, 2);
    EXPECT_EQ(edited, text);
    // All three solids were selected before, so this shows that the double click replaces the
    // selection instead of adding to it.
    EXPECT_EQ(app->selection(), std::vector<core::ObjectId>{text});
    EXPECT_EQ(viewer->drag, ViewerPanel::DragNone);
}

TEST_F(ViewerPointerTest, AThreeDLayerMovesInTheCameraPlaneAtItsDepth) {
    // Twice the composition camera's distance away: a view pixel covers two
    // composition pixels there.
    ASSERT_TRUE(app->mutateLayer(comp, solids[1], [](core::Layer& l) { return l.threeD = true; }));
    // A layer at depth 0 is one camera distance away, so adding the same distance again doubles
    // it. The drag of 20, 10 below must therefore move the layer by 40, 20.
    const double distance = core::defaultCameraZoom(*app->project.comp(comp));
    app->setValue(ref(solids[1], "transform.positionZ"), distance, core::Time{});
    focusAlone(solids[1]);
    // The depth was set through the app too, so its step is dropped before the list of names is
    // compared.
    app->undoSteps.clear();
    const core::Vec2 start = position(solids[1]);
    const ui::Point p = centreOf(solids[1]);
    // Makes sure that the press will hit the solid, now drawn smaller by the perspective.
    ASSERT_EQ(viewer->layerAt(p), solids[1]);
    drag(p.x, p.y, p.x + 20, p.y + 10);
    EXPECT_NEAR(position(solids[1]).x, start.x + 40, 1e-6);
    EXPECT_NEAR(position(solids[1]).y, start.y + 20, 1e-6);
    EXPECT_NEAR(std::get<double>(core::propertyValue(app->project, ref(solids[1], "transform.positionZ"), app->time())),
                distance, 1e-9)
        << "the camera plane keeps the depth";
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Move Layer"});
    EXPECT_FALSE(viewer->moveIn3D);
}

TEST_F(ViewerPointerTest, ScaleCornersAreHitWithinSevenPixelsOnTheLargerAxis) {
    focusAlone(solids[1]);
    const ui::Point topLeft = viewOfBox(solids[1], 0, 0);
    const double left = boxPoint(solids[1], 0, 0).x;
    struct Case {
        float dx, dy;
        bool hit;
    };
    // Each axis is tested by itself and 7 is still inside: -7, 7 hits although it is about 9.9
    // pixels away, and 7.01 on either axis misses.
    for (const Case c : {Case{0, 0, true}, Case{7, 0, true}, Case{-7, 7, true}, Case{7.01f, 0, false},
                         Case{3, -7.01f, false}}) {
        const ViewerPanel::ScaleHandle h = viewer->scaleHandleAt({topLeft.x + c.dx, topLeft.y + c.dy});
        EXPECT_EQ(h.found, c.hit) << c.dx << ", " << c.dy;
        if (h.found) {
            // The handle reports its corner in layer coordinates, so it is compared with the box
            // and not with the view point.
            EXPECT_EQ(h.corner.x, left);
        }
    }
    // Opposite corners share a cursor, because the resize runs along the same diagonal.
    const struct {
        core::Vec2 corner;
        Cursor cursor;
    } quadrants[] = {{{0, 0}, Cursor::ResizeDiagonalDown},
                     {{1, 0}, Cursor::ResizeDiagonalUp},
                     {{1, 1}, Cursor::ResizeDiagonalDown},
                     {{0, 1}, Cursor::ResizeDiagonalUp}};
    for (const auto& q : quadrants) {
        EXPECT_EQ(viewer->cursorAt(viewOfBox(solids[1], q.corner.x, q.corner.y)), q.cursor)
            << q.corner.x << ", " << q.corner.y;
    }

    // A later corner wins a tie: at a quarter of its size the middle of the
    // top edge lies 5 pixels from both top corners.
    app->setValue(ref(solids[1], "transform.scale"), core::Vec2{25, 25}, core::Time{});
    const ui::Point a = viewOfBox(solids[1], 0, 0), b = viewOfBox(solids[1], 1, 0);
    // The box is now 10 x 7.5 pixels. The two top corners are both 5 pixels away, while the bottom
    // ones are 7.5 away and out of reach, so the tie is between the top pair. The right one wins.
    const ViewerPanel::ScaleHandle tie = viewer->scaleHandleAt({(a.x + b.x) / 2, a.y});
    ASSERT_TRUE(tie.found);
    EXPECT_EQ(tie.corner.x, boxPoint(solids[1], 1, 0).x);
    EXPECT_EQ(tie.corner.y, boxPoint(solids[1], 1, 0).y);
    app->tool = 7;
    EXPECT_FALSE(viewer->scaleHandleAt(topLeft).found) << "only with the select tool";
}

TEST_F(ViewerPointerTest, AShapeWhosePathIsBeingEditedOffersNoScaleCorners) {
    core::Path path;
    path.v = {core::PathVertex{150, 20}, core::PathVertex{210, 20}, core::PathVertex{210, 50}};
    app->newPathLayer(path);
    // Creating the path layer gives it the focus, which is how the test learns its id.
    const core::ObjectId shape = app->focusedLayer;
    ASSERT_EQ(app->project.layer(comp, shape)->kind, core::LayerKind::Shape);
    focusAlone(shape);
    const ui::Point corner = viewOfBox(shape, 1, 1);
    // The same corner is tried before and after path editing begins, so the editing state alone
    // accounts for the missing handle.
    EXPECT_TRUE(viewer->scaleHandleAt(corner).found);
    app->setFocus(shape, AppState::ViewerFocus::Path, {});
    app->pathEditLayer = shape;
    ASSERT_TRUE(app->pathEditing());
    EXPECT_FALSE(viewer->scaleHandleAt(corner).found);
}

TEST_F(ViewerPointerTest, ScaleDragIsProportionalOrFreeWithShift) {
    focusAlone(solids[1]);
    const core::PropertyRef scale = ref(solids[1], "transform.scale");
    const core::Vec2 start = vec2(scale);
    const ui::Point corner = viewOfBox(solids[1], 1, 1);
    // Taken before the drag starts: the anchor stays put while the layer scales around it, which
    // makes it a fixed target for the pointer.
    const ui::Point anchor = viewOf(solids[1], vec2(ref(solids[1], "transform.anchorPoint")));
    press(corner.x, corner.y);
    EXPECT_EQ(viewer->drag, ViewerPanel::DragScale);
    // While a scale is running the cursor keeps the shape of the grabbed corner, even in the
    // middle of the layer where no corner is near.
    EXPECT_EQ(viewer->cursorAt(anchor), Cursor::ResizeDiagonalDown);
    // Dragging the corner onto the anchor leaves no distance between them, so both scales go to 0.
    // No modifier is held, so this is the proportional drag.
    move(anchor.x, anchor.y);
    EXPECT_NEAR(vec2(scale).x, 0, 1e-9);
    EXPECT_NEAR(vec2(scale).y, 0, 1e-9);
    release(anchor.x, anchor.y);
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Scale Layer"});
    app->undo();
    EXPECT_EQ(vec2(scale).x, start.x);

    // The anchor on the left edge: the top-left corner has no horizontal
    // reach, so the free drag keeps its x scale.
    const core::Vec2 origin = boxPoint(solids[1], 0, 0);
    app->setValue(ref(solids[1], "transform.anchorPoint"), boxPoint(solids[1], 0, 0.5), core::Time{});
    // Mapped after the anchor point was changed, because that change shifts the layer in the view.
    // The target is mapped before the press too, since the layer's map changes as soon as the
    // scale does.
    const ui::Point topLeft = viewOf(solids[1], origin);
    const ui::Point to = viewOf(solids[1], {origin.x + 10, origin.y - 15});
    press(topLeft.x, topLeft.y);
    move(to.x, to.y, kModShift);
    // The grabbed corner has the same x as the anchor, so a ratio of widths would divide by zero;
    // the 10 pixels of sideways movement must have no effect.
    EXPECT_NEAR(vec2(scale).x, start.x, 1e-9);
    // The corner starts 15 above the anchor and is dragged to 30 above it, so the y scale doubles.
    EXPECT_NEAR(vec2(scale).y, start.y * 2, 1e-6);
    release(to.x, to.y, 1, kModShift);

    // A double click on a corner is not a scale.
    press(topLeft.x, topLeft.y, 1, 0, 2);
    EXPECT_NE(viewer->drag, ViewerPanel::DragScale);
    release(topLeft.x, topLeft.y);
}

TEST_F(ViewerPointerTest, PointHandlesOfTheFocusedEffectAreGrabbedWithinTenPixels) {
    focusAlone(solids[1]);
    const core::ObjectId spin = app->addEffect(comp, solids[1], "oxle.spinBlur");
    const core::ObjectId zoomBlur = app->addEffect(comp, solids[1], "oxle.zoomBlur");
    const core::PropertyRef spinCentre = ref(solids[1], "spin.center", spin);
    const core::PropertyRef zoomCentre = ref(solids[1], "zoomBlur.center", zoomBlur);
    app->setValue(spinCentre, core::Vec2{8, 6}, core::Time{});
    app->setValue(zoomCentre, core::Vec2{30, 20}, core::Time{});
    app->undoSteps.clear();
    ASSERT_TRUE(app->focusOn(zoomBlur)) << "the last effect with viewer controls";

    const std::vector<ViewerPanel::PointHandle> handles = viewer->pointHandles();
    // Both effects on the layer give a handle, in the order of the effects. The focus does not
    // filter the list; it just sets the flag on the second one.
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_EQ(handles[0].ref, spinCentre);
    EXPECT_FALSE(handles[0].focused);
    EXPECT_TRUE(handles[1].focused);
    const ui::Point spinAt = viewOf(solids[1], {8, 6});
    const ui::Point zoomAt = viewOf(solids[1], {30, 20});
    EXPECT_NEAR(handles[1].view.x, zoomAt.x, 1e-4);

    press(spinAt.x, spinAt.y);
    EXPECT_NE(viewer->drag, ViewerPanel::DragPointHandle) << "an effect that is not the focus cannot be grabbed";
    release(spinAt.x, spinAt.y);
    // Drops whatever the press on the unfocused handle may have recorded, so the list below holds
    // the handle drag alone.
    app->undoSteps.clear();

    // 6, 8: exactly 10 pixels away.
    press(zoomAt.x + 6, zoomAt.y + 8);
    // The reach is a true distance and includes its limit: the square root of 36 + 64 is exactly
    // 10. Scale corners are tested per axis instead.
    ASSERT_EQ(viewer->drag, ViewerPanel::DragPointHandle);
    EXPECT_EQ(viewer->pointHandleRef, zoomCentre);
    // The pointer ends 10 right of and 8 below the old point, yet the point moves by just the 4
    // pixels dragged, from 30 to 34. It must not jump to the pointer.
    move(zoomAt.x + 6 + 4 * viewer->zoom, zoomAt.y + 8);
    EXPECT_NEAR(vec2(zoomCentre).x, 34, 1e-6) << "the grab offset is kept";
    EXPECT_NEAR(vec2(zoomCentre).y, 20, 1e-6);
    release(zoomAt.x + 10, zoomAt.y + 8);
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Change Position"});
    EXPECT_EQ(app->depth, 0);

    // A disabled effect offers none.
    ASSERT_TRUE(app->mutateLayer(comp, solids[1], [&](core::Layer& l) { return !(l.effects[1].enabled = false); }));
    // The zoom blur at index 1 was disabled, which leaves the handle of the spin blur.
    EXPECT_EQ(viewer->pointHandles().size(), 1u);
}

TEST_F(ViewerPointerTest, CompositionPointsMapThroughTheCompositionView) {
    focusAlone(solids[2]);
    const core::ObjectId shadow = app->addEffect(comp, solids[2], "oxle.realShadow");
    app->setFocus(solids[2], AppState::ViewerFocus::Effect, shadow);
    const core::PropertyRef compPoint = ref(solids[2], "realShadow.compPosition", shadow);
    app->setValue(compPoint, core::Vec2{100, 40}, core::Time{});
    const std::vector<ViewerPanel::PointHandle> handles = viewer->pointHandles();
    // Searched by reference rather than by index, so the test does not depend on how many other
    // points the effect offers.
    const auto it = std::find_if(handles.begin(), handles.end(),
                                 [&](const ViewerPanel::PointHandle& h) { return h.ref == compPoint; });
    // Has to stop the test on failure, because the lines below dereference the iterator.
    ASSERT_NE(it, handles.end());
    const core::Vec2 expected = viewer->compToView().map({100, 40});
    EXPECT_NEAR(it->view.x, expected.x, 1e-6);
    EXPECT_NEAR(it->view.y, expected.y, 1e-6);

    const ui::Point at{static_cast<float>(expected.x), static_cast<float>(expected.y)};
    drag(at.x, at.y, at.x + 10 * viewer->zoom, at.y, 1, 0, 2);
    // The drag must be undone through the same composition map that placed the handle: 10 view
    // pixels at zoom 1 take x from 100 to 110 and leave y alone.
    EXPECT_NEAR(vec2(compPoint).x, 110, 1e-4);
    EXPECT_NEAR(vec2(compPoint).y, 40, 1e-4);
}

TEST_F(ViewerPointerTest, UnfocusedHandlesAreDrawnFaintAndTheDraggedOneInAccent) {
    focusAlone(solids[1]);
    const core::ObjectId spin = app->addEffect(comp, solids[1], "oxle.spinBlur");
    const core::ObjectId zoomBlur = app->addEffect(comp, solids[1], "oxle.zoomBlur");
    app->setValue(ref(solids[1], "spin.center", spin), core::Vec2{10, 10}, core::Time{});
    app->setValue(ref(solids[1], "zoomBlur.center", zoomBlur), core::Vec2{30, 20}, core::Time{});
    viewer->pan = {0.5f, 0.5f};  // line centres on pixel centres
    viewer->zoom = 1;
    // Mapped after pan and zoom are set; a point taken earlier would miss the crosshair.
    const ui::Point at = viewOf(solids[1], {10, 10});
    // The pixel on the right arm of the spin handle's crosshair, straight RGB and alpha.
    const auto arm = [&] {
        // Each call paints on a canvas of its own, so the faint handle's alpha is not built up by
        // an earlier drawing.
        ui::Canvas canvas(static_cast<int>(kPointerWidth), static_cast<int>(kPointerHeight));
        ui::Painter painter(canvas);
        viewer->paintPointHandles(painter);
        // Steps down by whole rows of rowBytes and then across by 4 bytes per pixel, to a spot 8
        // pixels right of the handle's centre.
        const std::uint8_t* px = canvas.pixels() + std::size_t(std::floor(at.y)) * canvas.rowBytes() +
                                 std::size_t(std::floor(at.x + 8)) * 4;
        // The bytes are stored as blue, green, red, alpha, so the first three are turned round to
        // give RGB.
        return std::array<int, 4>{px[2], px[1], px[0], px[3]};
    };
    const std::array<int, 4> faint = arm();
    app->setFocus(solids[1], AppState::ViewerFocus::Effect, spin);
    const std::array<int, 4> full = arm();
    EXPECT_EQ(full[3], 255);
    EXPECT_EQ(full[0], 255) << "white";
    // The faint handle is drawn at 35 percent, an alpha of about 89 out of 255.
    EXPECT_NEAR(faint[3], 0.35 * 255, 2);

    // The drag is set up by hand without a press: the state and the reference together pick the
    // handle to draw in accent.
    viewer->drag = ViewerPanel::DragPointHandle;
    viewer->pointHandleRef = ref(solids[1], "spin.center", spin);
    const std::array<int, 4> dragged = arm();
    const ui::Color accent = ui::theme::colors().accent;
    // The accent is a packed colour with red in bits 16 to 23, green in 8 to 15 and blue lowest,
    // compared here channel by channel.
    EXPECT_NEAR(dragged[0], int((accent >> 16) & 0xff), 2);
    EXPECT_NEAR(dragged[1], int((accent >> 8) & 0xff), 2);
    EXPECT_NEAR(dragged[2], int(accent & 0xff), 2);
    viewer->drag = ViewerPanel::DragNone;
}

TEST_F(ViewerPointerTest, EyedropperPicksInThePictureAndLeavesTheBarWorking) {
    int picks = 0;
    core::Color picked;
    // Setting this callback is what turns the eyedropper on, and the tests for true and false
    // below read it as that state.
    app->eyedropperPick = [&](core::Color c) {
        ++picks;
        picked = c;
    };
    const ui::Point c = centreOf(solids[1]);
    // No snapshot pixels have been supplied yet, so there is no colour under the pointer, although
    // the click lands on a solid.
    click(c.x, c.y);
    EXPECT_EQ(status(), "Nothing there to pick");
    EXPECT_TRUE(app->eyedropperPick) << "an empty pick keeps the eyedropper";
    EXPECT_TRUE(app->selection().empty()) << "the press went to the eyedropper";

    const ui::Rect r = viewer->resolutionRect;
    // The resolution control lies outside the picture, so its press must open the menu and not
    // count as a pick.
    press((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    EXPECT_FALSE(root.popups().empty()) << "the resolution menu";
    EXPECT_TRUE(app->eyedropperPick);
    // Closed again, so that the next click goes to the picture and not to the menu.
    root.closePopup(root.popups().back().widget.get());

    // A snapshot of plain green: the pick ends the eyedropper.
    app->eyedropperWidth = 320;
    app->eyedropperHeight = 180;
    app->eyedropperScale = 1;
    // Four bytes per pixel, all zero at first. The loop sets the second and fourth byte of each to
    // 255, which makes opaque green.
    app->eyedropperPixels.assign(std::size_t(320) * 180 * 4, 0);
    for (std::size_t i = 0; i < app->eyedropperPixels.size(); i += 4) {
        app->eyedropperPixels[i + 1] = 255;
        app->eyedropperPixels[i + 3] = 255;
    }
    click(c.x, c.y);
    // Counting the calls shows both that the empty pick did not report a colour and that this one
    // reported it once.
    EXPECT_EQ(picks, 1);
    EXPECT_NEAR(picked.g, 1, 1e-3);
    EXPECT_FALSE(app->eyedropperPick);
    // The message left by the empty pick must be gone after a successful one.
    EXPECT_EQ(status(), "");
}

TEST_F(ViewerPointerTest, TheEditTabIsAControlInTheSpaceView) {
    app->tool = 7;  // the pen shows the Draw and Edit tabs
    app->viewerFlagA = true;
    // The tab's rectangle is read after a repaint with the pen and the space view both on, so it
    // belongs to that state.
    repaint();
    const ui::Rect edit = viewer->editTabRect;
    ASSERT_FALSE(edit.isEmpty());
    EXPECT_TRUE(press((edit.left + edit.right) / 2, (edit.top + edit.bottom) / 2));
    // In the space view a press in the picture starts an orbit, so the tab has to take the press
    // before that happens.
    EXPECT_NE(viewer->drag, ViewerPanel::DragOrbit);
    release((edit.left + edit.right) / 2, (edit.top + edit.bottom) / 2);
    press(40, 300);
    EXPECT_EQ(viewer->drag, ViewerPanel::DragOrbit) << "elsewhere the press orbits";
    release(40, 300);
}

TEST_F(ViewerPointerTest, RightPressAndLostFocusEndThePen) {
    app->tool = 7;
    // An unfinished path, written straight into the state instead of being clicked point by point.
    app->pathPoints = {{10, 10}, {50, 40}};
    const ui::Point c = centreOf(solids[0]);
    // The right press lands on a solid, but with the pen active it drops the points and returns to
    // the select tool, number 0.
    EXPECT_TRUE(press(c.x, c.y, 3));
    release(c.x, c.y, 3);
    EXPECT_TRUE(app->pathPoints.empty());
    EXPECT_EQ(app->tool, 0);
    EXPECT_FALSE(press(c.x, c.y, 3)) << "no taker for a right press with the select tool";

    // The tool is still 0 here, so losing the focus clears leftover points whatever the tool is.
    // Gaining it must leave them alone.
    app->pathPoints = {{10, 10}, {50, 40}};
    viewer->onFocus(true);
    EXPECT_EQ(app->pathPoints.size(), 2u);
    viewer->onFocus(false);
    EXPECT_TRUE(app->pathPoints.empty());
}

}  // namespace
}  // namespace oxle::app
