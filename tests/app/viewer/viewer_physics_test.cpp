/*
 * Exercises the line drawing that the viewer makes for physics joints and forces: how many strokes
 * there are, in what order, where they sit and in which colours. The tests add effects to fixture
 * layers through the app state and then ask jointDiagram for a fresh list, so a change has to show
 * without a repaint in between. Positions are compared in view pixels, which the tests get by
 * mapping layer points through layerToView or composition points through compToView. Stroke order
 * matters throughout, because strokes are picked by index. One test checks jointSpring alone, and
 * the last one paints the strokes and reads back pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/panel_kit.h"
#include "app/viewer/viewer_panel.h"
#include "core/eval/property_eval.h"
#include "ui/painter.h"

namespace oxle::app {
namespace {

using Stroke = ViewerPanel::DiagramStroke;

// Floats for mounting the panel; the paint test casts the same two values to int, so its canvas
// matches the panel's size.
constexpr float kPhysicsWidth = 640;
constexpr float kPhysicsHeight = 400;

double distance(core::Vec2 a, core::Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The fixture in a viewer at zoom 1, the show-joints setting on, its shape
// and text layers (the kinds joints fit) with their physics switch on.
class PhysicsDiagramTest : public kit::PanelKit {
protected:
    // The base SetUp has to run first, because everything after it uses the app and the fixture
    // layers. Fitting is switched off before zoom and pan are set by hand, so one composition
    // pixel is one view pixel and the expected lengths can be written as plain numbers.
    void SetUp() override {
        PanelKit::SetUp();
        viewer = mount(std::make_unique<ViewerPanel>(*app), kPhysicsWidth, kPhysicsHeight);
        comp = app->activeComp;
        for (const core::ObjectId id : {fixture.shape, fixture.text}) physics(id, true);
        app->showJoints = true;
        app->focusedLayer = {};
        viewer->fitPending = false;
        viewer->zoom = 1;
        viewer->pan = {100, 60};
        repaint();
    }

    // Switches a layer's physics on or off. JointLinesAndMarkers also uses it to turn off the far
    // end of a joint.
    void physics(core::ObjectId layer, bool on) {
        app->mutateLayer(comp, layer, [on](core::Layer& l) {
            l.physics = on;
            return true;
        });
    }
    core::ObjectId effect(core::ObjectId layer, const char* id) { return app->addEffect(comp, layer, id); }
    // Writes the value at time zero, whatever frame the playhead is on. The value's type must be
    // the one the property holds, which is why callers spell out std::int64_t{1} or 0.0.
    void set(core::ObjectId layer, core::ObjectId effect, const char* name, core::Value v) {
        app->setValue({comp, layer, effect, name}, std::move(v), core::Time{});
    }
    core::Vec2 view(core::ObjectId layer, core::Vec2 local) const {
        core::Mat3 m;
        // A layer that is missing from the scene at the current time is reported here, but the
        // helper still returns a point, so a later position check may fail as well.
        EXPECT_TRUE(viewer->layerToView(layer, m));
        return m.map(local);
    }
    // The strokes of a width, in order.
    static std::vector<Stroke> ofWidth(const std::vector<Stroke>& all, float width) {
        // Widths are compared exactly, so pass the very value the strokes carry, such as 1.2f. A
        // nearly equal width gives an empty list rather than an error.
        std::vector<Stroke> out;
        std::copy_if(all.begin(), all.end(), std::back_inserter(out),
                     [&](const Stroke& s) { return s.width == width; });
        return out;
    }

    // Not owned here: SetUp hands the panel's unique_ptr to mount and keeps the pointer that comes
    // back.
    ViewerPanel* viewer = nullptr;
    core::ObjectId comp;
};

TEST_F(PhysicsDiagramTest, ForceRingsHaveTwelveToOneHundredEightyDashesAndVanishBelowTwoPixels) {
    // SetUp turns physics on for the shape and text layers, not for this null layer; its force is
    // expected to draw all the same.
    const core::ObjectId attractor = effect(fixture.null, "oxle.physicsAttractor");
    set(fixture.null, attractor, "force.attractor.center", core::Vec2{0, 0});
    struct Case {
        double radius, zoom;
        std::size_t dashes;
    };
    // The dash count follows the radius in view pixels. The middle rows agree with one dash per 5
    // pixels: 500 gives 100, and 500 at zoom 0.5 is 250 and gives 50. By that measure 30 would
    // give 6 but is raised to 12, and 5000 would give 1000 but is cut to 180.
    const Case cases[] = {{1.9, 1, 0}, {2.1, 1, 12}, {30, 1, 12}, {500, 1, 100}, {500, 0.5, 50}, {5000, 1, 180}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius * c.zoom);
        viewer->zoom = static_cast<float>(c.zoom);
        set(fixture.null, attractor, "force.attractor.radius", c.radius);
        const std::vector<Stroke> strokes = viewer->jointDiagram();
        // The stroke width tells the ring's dashes (1.2) from the glyph (1.3). The glyph keeps its
        // 4 + 8 = 12 strokes in the first row too, where the ring is gone.
        EXPECT_EQ(ofWidth(strokes, 1.2f).size(), c.dashes);
        EXPECT_EQ(ofWidth(strokes, 1.3f).size(), 12u) << "the glyph: 4 spokes with two arrow strokes each";
    }
}

TEST_F(PhysicsDiagramTest, AttractorArrowsPointOutwardOnlyInModeOne) {
    const core::ObjectId attractor = effect(fixture.null, "oxle.physicsAttractor");
    set(fixture.null, attractor, "force.attractor.center", core::Vec2{10, 10});
    const core::Vec2 centre = view(fixture.null, {10, 10});
    // The first arrow stroke of the first spoke starts at the tip.
    const auto tipRadius = [&] { return distance(viewer->jointDiagram()[1].points[0], centre); };
    set(fixture.null, attractor, "force.attractor.mode", std::int64_t{1});
    // The distance of the tip from the centre tells the direction: 12 pixels for an arrow pointing
    // outward, 5 for one pointing inward.
    EXPECT_NEAR(tipRadius(), 12, 1e-9);
    set(fixture.null, attractor, "force.attractor.mode", std::int64_t{0});
    EXPECT_NEAR(tipRadius(), 5, 1e-9);
    app->mutateLayer(comp, fixture.null, [](core::Layer& l) {
        // Removes the parameter itself rather than setting it to 0, so the diagram has to cope
        // with an effect that lacks it. The attractor is expected at index 0 of the layer's
        // effects.
        std::erase_if(l.effects[0].params, [](const core::Property& p) { return p.match == "force.attractor.mode"; });
        return true;
    });
    EXPECT_NEAR(tipRadius(), 5, 1e-9) << "no mode setting points inward";

    // An explosion has eight plain spokes.
    app->mutateLayer(comp, fixture.null, [](core::Layer& l) { return !(l.effects[0].enabled = false); });
    // The attractor has just been disabled, so the eight strokes counted below come from the
    // explosion alone. Its radius of 0 is under the 2 pixel limit, which keeps ring dashes out of
    // the count.
    const core::ObjectId explosion = effect(fixture.null, "oxle.physicsExplosion");
    set(fixture.null, explosion, "force.explosion.radius", 0.0);
    const std::vector<Stroke> spokes = viewer->jointDiagram();
    ASSERT_EQ(spokes.size(), 8u);
    // The centre was not set, so it is read back from the project instead of being assumed. The
    // first spoke starts 4 pixels away from it.
    EXPECT_NEAR(distance(spokes[0].points[0],
                         view(fixture.null, std::get<core::Vec2>(core::propertyValue(
                                                app->project, {comp, fixture.null, explosion, "force.explosion.center"},
                                                app->time())))),
                4, 1e-9);
}

TEST_F(PhysicsDiagramTest, BrokenJointsVanishFromTheirBreakFrameOn) {
    const core::ObjectId pin = effect(fixture.shape, "oxle.physicsPin");
    set(fixture.shape, pin, "joint.pin.break", true);
    app->setFrame(10);
    struct Case {
        double breakFrame;
        bool drawn;
    };
    // The playhead at frame 10: 10 - breakFrame of -2e-6 and -0.5 still draws.
    const Case cases[] = {{10.000002, true}, {10.5, true}, {10, false}, {9, false}};
    // The rows at 10.000002 and 10 differ by two millionths of a frame and still give different
    // results, so the break frame must not be rounded to a whole frame.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.breakFrame);
        set(fixture.shape, pin, "joint.pin.breakFrame", c.breakFrame);
        EXPECT_EQ(!viewer->jointDiagram().empty(), c.drawn);
    }
    set(fixture.shape, pin, "joint.pin.break", false);
    // The break frame is still 9 from the last row, already passed at frame 10, so this shows that
    // it is ignored while break is off.
    EXPECT_FALSE(viewer->jointDiagram().empty()) << "without break it always draws";
}

TEST_F(PhysicsDiagramTest, SpringsAreStraightUpToTwelvePixels) {
    struct Case {
        double length;
        std::size_t bends;
    };
    // Bends rise with the length, from 4 just above the straight limit to 16 for the longest row.
    // A bent line has four more points than bends, so 100 pixels give 10 bends and 14 points.
    const Case cases[] = {{12, 0}, {12.5, 4}, {100, 10}, {400, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::vector<core::Vec2> line = jointSpring({5, 5}, {5, 5 + c.length});
        EXPECT_EQ(line.size(), c.bends == 0 ? 2u : c.bends + 4);
        // The ends are compared exactly, since the spring has to meet the points it joins whatever
        // its bends do.
        EXPECT_EQ(line.front(), (core::Vec2{5, 5}));
        EXPECT_EQ(line.back(), (core::Vec2{5, 5 + c.length}));
    }
    // Bends alternate sides by at most 6 pixels.
    const std::vector<core::Vec2> line = jointSpring({0, 0}, {200, 0});
    // Index 2 is the first bend; the start and one more point come before it.
    EXPECT_NEAR(line[2].y, 6, 1e-9);
    EXPECT_NEAR(line[3].y, -6, 1e-9);
}

TEST_F(PhysicsDiagramTest, JointLinesAndMarkers) {
    // A weld has no point: its marker sits on the layer's anchor point.
    const core::ObjectId weld = effect(fixture.shape, "oxle.physicsWeld");
    // An empty effect id addresses a property of the layer itself.
    const core::Vec2 anchor = std::get<core::Vec2>(
        core::propertyValue(app->project, {comp, fixture.shape, {}, "transform.anchorPoint"}, app->time()));
    std::vector<Stroke> strokes = viewer->jointDiagram();
    ASSERT_EQ(strokes.size(), 3u) << "a square and its two diagonals, no line without another layer";
    const core::Vec2 at = view(fixture.shape, anchor);
    // Points 0 and 2 are opposite corners of the square, so their midpoint is its centre.
    EXPECT_NEAR((strokes[0].points[0].x + strokes[0].points[2].x) / 2, at.x, 1e-9);
    EXPECT_NEAR((strokes[0].points[0].y + strokes[0].points[2].y) / 2, at.y, 1e-9);
    EXPECT_EQ(strokes[0].lineColor, 0xA8FFFFFFu) << "not the focused layer's";

    // Welded to the text (faded in by frame 40): dashes toward its anchor,
    // in the focused colours when either end is focused.
    app->setFrame(40);
    // Moves the text away from the shape, so that there is a gap for dashes to cross. The weld
    // then names the text by its id, stored as a 64-bit integer.
    app->setValue({comp, fixture.text, {}, "transform.position"}, core::Vec2{60, 40}, core::Time{});
    set(fixture.shape, weld, "joint.weld.to", static_cast<std::int64_t>(fixture.text.value));
    app->focusedLayer = fixture.text;
    strokes = viewer->jointDiagram();
    ASSERT_GT(strokes.size(), 3u);
    // The connecting line now comes before the marker, so index 0 is a dash where it was the
    // square above. The first dash starts exactly on the shape's anchor and is 4 pixels long.
    EXPECT_EQ(distance(strokes[0].points[0], at), 0);
    EXPECT_NEAR(distance(strokes[0].points[0], strokes[0].points[1]), 4, 1e-9);
    EXPECT_EQ(strokes[0].lineColor, 0xFFFFFFFFu);
    EXPECT_EQ(strokes[0].haloColor, 0xC0000000u);

    // The other layer with physics off hides the joint.
    physics(fixture.text, false);
    EXPECT_TRUE(viewer->jointDiagram().empty());
    physics(fixture.text, true);

    // A pin without another layer: only its ring and dot.
    app->mutateLayer(comp, fixture.shape, [](core::Layer& l) { return !(l.effects[0].enabled = false); });
    // The weld at index 0 was disabled first, as its strokes would otherwise be counted with the
    // pin's. The pin becomes effect 1, the index used to disable it before the rope is added.
    const core::ObjectId pin = effect(fixture.shape, "oxle.physicsPin");
    set(fixture.shape, pin, "joint.pin.point", core::Vec2{0, 0});
    strokes = viewer->jointDiagram();
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0].kind, Stroke::Circle);
    EXPECT_EQ(strokes[0].radius, 5.5);
    EXPECT_EQ(strokes[1].kind, Stroke::Dot);
    EXPECT_EQ(strokes[1].points[0], view(fixture.shape, {0, 0}));

    // A rope to a composition point gets a straight line and a square on that point.
    app->mutateLayer(comp, fixture.shape, [](core::Layer& l) { return !(l.effects[1].enabled = false); });
    const core::ObjectId rope = effect(fixture.shape, "oxle.physicsRope");
    set(fixture.shape, rope, "joint.rope.target", core::Vec2{20, 30});
    strokes = viewer->jointDiagram();
    ASSERT_EQ(strokes.size(), 3u);
    EXPECT_EQ(strokes[0].points.size(), 2u);
    // The rope's target is in composition coordinates, so it goes through compToView and not
    // through the shape's own map.
    const core::Vec2 target = viewer->compToView().map({20, 30});
    EXPECT_EQ(strokes[0].points[1], target);
    EXPECT_TRUE(strokes[1].closed);
    EXPECT_EQ(strokes[2].kind, Stroke::Dot);
}

TEST_F(PhysicsDiagramTest, MotorChevronFollowsTheSpeedsSign) {
    const core::ObjectId motor = effect(fixture.shape, "oxle.physicsMotor");
    set(fixture.shape, motor, "joint.motor.point", core::Vec2{0, 0});
    const core::Vec2 a = view(fixture.shape, {0, 0});
    const auto chevron = [&] { return viewer->jointDiagram().back(); };
    // No speed has been set yet, so this is the side drawn for the effect's default. A speed of
    // -90 mirrors the middle point from +2.5 to -2.5 in y and leaves x alone.
    EXPECT_EQ(chevron().points[1], (core::Vec2{a.x + 8, a.y + 2.5}));
    set(fixture.shape, motor, "joint.motor.speed", -90.0);
    EXPECT_EQ(chevron().points[1], (core::Vec2{a.x + 8, a.y - 2.5}));
}

TEST_F(PhysicsDiagramTest, NothingWithoutTheSettingOrInTheSpaceView) {
    effect(fixture.shape, "oxle.physicsPin");
    // Proves that the pin draws at all; without this the empty results below would mean nothing.
    // Each switch is put back before the next is tried, so each empty diagram has a single cause.
    ASSERT_FALSE(viewer->jointDiagram().empty());
    app->viewerFlagA = true;  // the space view
    EXPECT_TRUE(viewer->jointDiagram().empty());
    app->viewerFlagA = false;
    app->showJoints = false;
    EXPECT_TRUE(viewer->jointDiagram().empty());
    app->showJoints = true;
    // The assignment yields false and the negation makes the lambda return true, as the longer
    // edits do with their return statement.
    app->mutateLayer(comp, fixture.shape, [](core::Layer& l) { return !(l.effects[0].enabled = false); });
    EXPECT_TRUE(viewer->jointDiagram().empty()) << "disabled joints are not drawn";
}

TEST_F(PhysicsDiagramTest, PaintDrawsTheHaloThenTheLine) {
    const core::ObjectId pin = effect(fixture.shape, "oxle.physicsPin");
    // A point at whole view pixels.
    core::Mat3 m;
    ASSERT_TRUE(viewer->layerToView(fixture.shape, m));
    // Chosen in the view and mapped back through the inverse into the layer, so the joint lands on
    // whole pixels wherever the layer sits.
    const core::Vec2 a{300, 200};
    set(fixture.shape, pin, "joint.pin.point", m.inverted().map(a));
    // The focus makes the lines opaque white; an unfocused layer's lines have alpha A8 and would
    // fail the checks for FF.
    app->focusedLayer = fixture.shape;
    ui::Canvas canvas(static_cast<int>(kPhysicsWidth), static_cast<int>(kPhysicsHeight));
    ui::Painter painter(canvas);
    viewer->paintJoints(painter);
    // The ring of radius 5.5 right of the anchor: white over its halo; the dot in the middle.
    EXPECT_EQ(canvas.pixel(static_cast<int>(a.x + 5.5), static_cast<int>(a.y)) >> 24, 0xFFu);
    EXPECT_EQ(canvas.pixel(static_cast<int>(a.x), static_cast<int>(a.y)), 0xFFFFFFFFu);
    // Truncation puts this sample at x = 302, between the dot at 300 and the ring sample at 305.
    // Zero alpha there shows that neither the dot nor the halo spreads over the gap.
    EXPECT_EQ(canvas.pixel(static_cast<int>(a.x + 2.5), static_cast<int>(a.y)) >> 24, 0u) << "between dot and ring";
}

}  // namespace
}  // namespace oxle::app
