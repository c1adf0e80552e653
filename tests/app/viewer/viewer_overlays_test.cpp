/*
 * Tests how the viewer shows the overlays of effect plug-ins and passes pen, key and parameter
 * edits between them and the project. The fixture puts a test plug-in's effect on a solid and
 * makes it the viewer focus, since only the focused effect has an overlay. Input goes through the
 * viewer to the plug-in, which notes what it hears in a log; its edits come back as parameter
 * values and undo steps. Reading the log also empties it, so each check sees what came after the
 * previous read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/kit/panel_kit.h"
#include "app/viewer/viewer_overlays.h"
#include "core/eval/property_eval.h"
#include "ofx/host.h"
#include "ofx/overlay_fixture.h"
#include "ui/painter.h"

// OSMesa keeps bookkeeping of its context that it never frees.
extern "C" const char* __lsan_default_suppressions();
// LeakSanitizer finds this hook by its plain C name, so it must be extern "C" and stay outside the
// namespaces. The declaration above it keeps compilers from warning about a missing prototype.
extern "C" const char* __lsan_default_suppressions() { return "leak:libOSMesa.so\n"; }

namespace oxle::app {
namespace {

using platform::Key;
using platform::kModCommand;
using platform::kModShift;

constexpr float kOverlaysWidth = 640;
constexpr float kOverlaysHeight = 400;
const std::string kDraw = "com.test.overlay.draw";

// The fixture's solid with the test overlay plug-in's effect as its viewer
// focus, in a viewer at zoom 1 drawing a red rectangle.
class OverlayViewerTest : public kit::PanelKit {
protected:
    void SetUp() override {
        PanelKit::SetUp();
        ofx::testing::overlaysReady();
        ofx::testing::overlayScene(0);
        viewer = mount(std::make_unique<ViewerPanel>(*app), kOverlaysWidth, kOverlaysHeight);
        comp = app->activeComp;
        layer = fixture.solid;
        overlay = add(layer);
        app->selectLayer(layer, false, false);
        // The effect must exist before it can be focused, and without the focus overlays() would
        // be empty.
        app->focusEffect(layer, overlay);
        viewer->fitPending = false;
        viewer->zoom = 1;
        viewer->pan = {100, 60};
        app->undoSteps.clear();
        repaint();
        // Without a picture the pass draws no tools: the overlay is drawn once
        // here so its interact exists, and the log starts empty.
        ui::Canvas canvas(static_cast<int>(kOverlaysWidth), static_cast<int>(kOverlaysHeight));
        ui::Painter painter(canvas);
        viewer->paintOverlays(painter);
        ofx::testing::overlayLog();
    }

    // The host's effects are registered under the plug-in's identifier with "ofx." in front.
    core::ObjectId add(core::ObjectId on) {
        const core::ObjectId id = app->addEffect(comp, on, "ofx." + kDraw);
        EXPECT_NE(id, core::ObjectId{});
        return id;
    }
    // Without a second argument the reference is to the fixture's solid; an id of 0 stands for
    // that default.
    core::PropertyRef point(core::ObjectId effect, core::ObjectId on = {}) const {
        return {comp, on.value ? on : layer, effect, ofx::paramMatchName(kDraw, "point")};
    }
    core::Value value(const core::PropertyRef& ref) const {
        return core::propertyValue(app->project, ref, app->time());
    }
    // Maps a point in the solid's layer pixels to the view, where the pointer events take place.
    ui::Point view(core::Vec2 local) const {
        core::Mat3 m;
        EXPECT_TRUE(viewer->layerToView(layer, m));
        const core::Vec2 v = m.map(local);
        return {static_cast<float>(v.x), static_cast<float>(v.y)};
    }

    ViewerPanel* viewer = nullptr;
    core::ObjectId comp;
    core::ObjectId layer;
    core::ObjectId overlay;
};

TEST_F(OverlayViewerTest, OverlaysAreTheFocusedEffectsOfA2DLayer) {
    std::vector<ViewerPanel::Overlay> shown = viewer->overlays();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].effect.id, overlay);
    EXPECT_EQ(shown[0].view.width, static_cast<int>(viewer->viewRect.width()));
    const ui::Point corner = view({0, 0});
    // The overlay's transform counts from the corner of the picture area, not of the panel, so the
    // area's left and top are taken off.
    const core::Vec2 mapped = shown[0].view.transform.map({0, 0});
    EXPECT_NEAR(mapped.x, corner.x - viewer->viewRect.left, 1e-9);
    EXPECT_NEAR(mapped.y, corner.y - viewer->viewRect.top, 1e-9);

    viewer->environment.density = [] { return 2.0f; };
    shown = viewer->overlays();
    // At a density of 2 both the size and the mapped positions double, because overlays work in
    // device pixels.
    EXPECT_EQ(shown[0].view.height, static_cast<int>(viewer->viewRect.height() * 2));
    EXPECT_NEAR(shown[0].view.transform.map({0, 0}).x, 2 * (corner.x - viewer->viewRect.left), 1e-9);
    viewer->environment.density = {};

    // A second overlay effect that is not the viewer focus shows nothing.
    const core::ObjectId second = add(layer);
    EXPECT_EQ(viewer->overlays().size(), 1u);
    app->focusEffect(layer, second);
    ASSERT_EQ(viewer->overlays().size(), 1u);
    EXPECT_EQ(viewer->overlays()[0].effect.id, second);

    app->viewerFlagA = true;  // the space view
    EXPECT_TRUE(viewer->overlays().empty());
    app->viewerFlagA = false;
    app->mutateLayer(comp, layer, [](core::Layer& l) { return l.threeD = true; });
    EXPECT_TRUE(viewer->overlays().empty()) << "no overlays on a 3D layer";
}

TEST_F(OverlayViewerTest, APenDragIsOneUndoStepOnTheFocusedOverlayOnly) {
    const core::ObjectId second = add(layer);
    // Two effects of the same plug-in now sit on one layer, and only the second may hear the pen
    // or change.
    app->focusEffect(layer, second);
    app->undoSteps.clear();
    const core::Value firstBefore = value(point(overlay));
    const ui::Point p = view({20, 30});
    press(p.x, p.y);
    EXPECT_EQ(viewer->drag, ViewerPanel::DragOverlay);
    EXPECT_EQ(viewer->overlayDrag, second);
    // The log is read before the drag goes on, so that it holds the press and nothing of the
    // moves.
    const std::string log = ofx::testing::overlayLog();
    EXPECT_NE(log.find("down:"), std::string::npos);
    EXPECT_EQ(log.find("down:"), log.rfind("down:")) << "one pen down: " << log;
    move(p.x + 10, p.y + 4);
    move(p.x + 20, p.y + 8);
    release(p.x + 20, p.y + 8);
    EXPECT_EQ(viewer->drag, ViewerPanel::DragNone);
    EXPECT_EQ(viewer->overlayDrag, core::ObjectId{});
    // No undo group may stay open after the release, or later edits would fall into it.
    EXPECT_EQ(app->depth, 0);
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Change Test Overlay"});
    const core::Vec2 moved = std::get<core::Vec2>(value(point(second)));
    // The press at (20, 30) moved by (20, 8) ends at (40, 38), since at zoom 1 a view pixel is a
    // layer pixel. The tolerance covers the float view coordinates.
    EXPECT_NEAR(moved.x, 40, 1e-6) << "the point follows the pen in layer pixels";
    EXPECT_NEAR(moved.y, 38, 1e-6);
    EXPECT_EQ(value(point(overlay)), firstBefore);
    app->undo();
    EXPECT_NE(std::get<core::Vec2>(value(point(second))), moved);
}

TEST_F(OverlayViewerTest, PenPositionsAreDevicePixelsOfThePictureArea) {
    viewer->environment.density = [] { return 2.0f; };
    const ui::Point p{200, 150};
    press(p.x, p.y);
    release(p.x, p.y);
    const std::string log = ofx::testing::overlayLog();
    // A pen 200 right and 150 below the area's corner is logged as 400,300 at density 2. The
    // trailing space keeps a longer number from matching as a prefix.
    const std::string expected = "@" + std::to_string(static_cast<int>(2 * (p.x - viewer->viewRect.left))) + "," +
                                 std::to_string(static_cast<int>(2 * (p.y - viewer->viewRect.top))) + " ";
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    EXPECT_EQ(viewer->overlayPixel(p),
              (core::Vec2{2 * (p.x - viewer->viewRect.left), 2 * (p.y - viewer->viewRect.top)}));
}

TEST_F(OverlayViewerTest, HoverNeverEditsTheDocument) {
    const core::Value before = value(point(overlay));
    for (const float x : {150.f, 180.f, 210.f}) move(x, 140);
    EXPECT_TRUE(app->undoSteps.empty());
    EXPECT_EQ(value(point(overlay)), before);
}

TEST_F(OverlayViewerTest, KeysReachOverlaysByTheSymbolTable) {
    struct Case {
        Key key;
        std::uint32_t mods;
        bool up;
        const char* log;  // what the plug-in heard; empty when it heard nothing
    };
    // An entry names the event, the key's code and its text, which is empty for keys such as Left.
    // Shift changes both code and text, from 97:a to 65:A.
    const Case cases[] = {
        {Key::A, 0, false, "KeyDown:97:a;"},
        {Key::A, kModShift, false, "KeyDown:65:A;"},
        {Key::A, 0, true, "KeyUp:97:a;"},
        {static_cast<Key>(static_cast<std::uint32_t>(Key::Num0) + 7), 0, false, "KeyDown:55:7;"},
        {Key::Left, 0, false, "KeyDown:65361:;"},
        {Key::Space, 0, false, "KeyDown:32: ;"},
        {Key::Slash, 0, false, "KeyDown:47:/;"},
        {Key::F9, 0, false, "KeyDown:65478:;"},
        {Key::A, kModCommand, false, ""},  // shortcuts keep working
        {Key::Tab, 0, false, ""},          // not in the table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        const bool handled = c.up ? keyUp(c.key, c.mods) : key(c.key, c.mods);
        EXPECT_EQ(ofx::testing::overlayLog(), c.log);
        // Nothing is asked of the return value when the plug-in heard nothing, as the viewer or
        // the app may still use such a key.
        if (*c.log) { EXPECT_TRUE(handled) << "a handled key is consumed"; }
    }
    EXPECT_TRUE(app->undoSteps.empty()) << "keys without edits make no undo step";

    // The pen tool keeps its keys.
    app->tool = 7;
    key(Key::A);
    EXPECT_EQ(ofx::testing::overlayLog(), "");
}

TEST_F(OverlayViewerTest, OnlyEditsOfTheOverlaysOwnParametersAreApplied) {
    const core::ObjectId elsewhere = add(fixture.text);
    app->undoSteps.clear();
    const core::Value textBefore = value(point(elsewhere, fixture.text));
    const core::Value before = value(point(overlay));
    const std::string match = ofx::paramMatchName(kDraw, "point");
    // An edit names an effect, a parameter and a value. Each of these three fails on one point
    // only: the effect is on another layer, the value is a number where a point belongs, or the
    // parameter does not exist. They are dropped without an undo step.
    viewer->applyOverlayEdits({
        {elsewhere, match, core::Vec2{1, 2}},  // another layer's effect
        {overlay, match, 3.0},                 // a value of another type
        {overlay, "no.such.param", core::Vec2{1, 2}},
    });
    EXPECT_EQ(value(point(elsewhere, fixture.text)), textBefore);
    EXPECT_EQ(value(point(overlay)), before);
    EXPECT_TRUE(app->undoSteps.empty());

    // The same call with all three parts right goes through, so the refusals above are not just a
    // call that does nothing.
    viewer->applyOverlayEdits({{overlay, match, core::Vec2{5, 6}}});
    EXPECT_EQ(value(point(overlay)), core::Value(core::Vec2{5, 6}));
}

TEST_F(OverlayViewerTest, ThePictureIsDrawnPixelForPixelAndAWrongSizeIsNot) {
    // The plug-in's red rectangle from canonical (10, 10) to (30, 20): up from the layer's bottom.
    core::SceneLayer scene;
    core::Mat3 m;
    ASSERT_TRUE(viewer->layerToView(layer, m, &scene));
    // The middle of the rectangle is (20, 15) counted up from the bottom. Layer y runs down, hence
    // size.y - 15.
    const ui::Point inside = view({scene.origin.x + 20, scene.origin.y + scene.size.y - 15});
    ui::Canvas canvas(static_cast<int>(kOverlaysWidth), static_cast<int>(kOverlaysHeight));
    ui::Painter painter(canvas);
    viewer->paintOverlays(painter);
    EXPECT_EQ(canvas.pixel(static_cast<int>(inside.x), static_cast<int>(inside.y)), 0xFFFF0000u);
    // 30 pixels further right is x = 50, beyond the rectangle's right edge at 30, and the canvas
    // there must stay untouched.
    EXPECT_EQ(canvas.pixel(static_cast<int>(inside.x) + 30, static_cast<int>(inside.y)), 0u);

    // RGBA rows become the canvas's BGRA; a short or long buffer gives nothing.
    const ui::Image one = overlayImage({10, 20, 30, 40}, 1, 1);
    ASSERT_TRUE(one);
    ui::Canvas small(1, 1);
    ui::Painter(small).imageAtDevicePixels(one, {0, 0});
    // Read as alpha, red, green, blue: 40 is 0x28, 10 is 0x0A, 20 is 0x14 and 30 is 0x1E. No
    // colour exceeds the alpha, so the values are valid premultiplied ones and reach the empty
    // canvas unchanged.
    EXPECT_EQ(small.pixel(0, 0), 0x280A141Eu);
    // 2 by 2 pixels need exactly 16 bytes, so 15 and 20 are both refused. A size of 0 by 0 gives
    // nothing even though its empty buffer has the matching length.
    EXPECT_FALSE(overlayImage(std::vector<std::uint8_t>(15), 2, 2));
    EXPECT_FALSE(overlayImage(std::vector<std::uint8_t>(20), 2, 2));
    EXPECT_FALSE(overlayImage({}, 0, 0));
}

}  // namespace
}  // namespace oxle::app
