// The ruler with its ticks, markers and cache bars, the drawings over the
// rows and the panel, the automatic scroll, solo properties and the monitor
// volume popover.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state/preview.h"
#include "app/timeline/timeline_kit.h"
#include "app/timeline/volume_popover.h"
#include "ui/painter.h"
#include "ui/root.h"

namespace oxle::app {
namespace {

using test::kTimelineHeight;
using test::kTimelineWidth;
using test::TimelineTest;

// The premultiplied pixel of a colour drawn at an alpha over nothing.
std::uint32_t over(ui::theme::Color color, std::uint32_t alpha) {
    // Scales one 8-bit channel by alpha / 255, with 127 added to round to the nearest: 200 at
    // alpha 112 is 87.84 and becomes 88.
    auto c = [&](int shift) { return (((color >> shift) & 0xffu) * alpha + 127) / 255; };
    return (alpha << 24) | (c(16) << 16) | (c(8) << 8) | c(0);
}

// Compares the four channels one by one, alpha included, so that small rounding differences in
// blending pass while a different colour fails.
bool near(std::uint32_t a, std::uint32_t b, int tolerance = 3) {
    for (const int shift : {0, 8, 16, 24}) {
        const int x = static_cast<int>((a >> shift) & 0xff), y = static_cast<int>((b >> shift) & 0xff);
        if (std::abs(x - y) > tolerance) return false;
    }
    return true;
}

TEST(TimelineTicks, StepsAndLabelsFollowTheZoom) {
    struct Case {
        std::int64_t fps;
        double ppf;
        std::int64_t major, minor;
        std::vector<std::pair<std::int64_t, std::string>> labels;
    };
    // At 1.5 px per frame a major step of 50 frames is 75 px; at 12 px it is 8 frames, 96 px.
    // Steps of whole seconds are labelled in seconds, shorter ones as seconds and frames: at 30
    // fps tick 32 is one second and two frames, 1:02.
    const Case cases[] = {
        {25, 1.5, 50, 10, {{50, "2s"}, {100, "4s"}}},
        {30, 12, 8, 1, {{8, "0:08"}, {16, "0:16"}, {24, "0:24"}, {32, "1:02"}}},
        {30, 5.6, 30, 6, {{30, "1s"}, {0, "0s"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fps) + " fps at " + std::to_string(c.ppf));
        const TimelinePanel::TickSteps steps = TimelinePanel::tickSteps(c.fps, c.ppf);
        EXPECT_EQ(steps.major, c.major);
        EXPECT_EQ(steps.minor, c.minor);
        for (const auto& [tick, text] : c.labels) EXPECT_EQ(TimelinePanel::tickLabel(tick, c.fps, steps.major), text);
    }
}

class TimelineRulerTest : public TimelineTest {
protected:
    void SetUp() override {
        TimelineTest::SetUp();
        // Fixed before the repaint, because these tests compare pixels with the theme's colours.
        ui::theme::setAppearance("Dark");
        repaint();
    }
    // Coordinates are cut to whole pixels, which is why the tests add half a pixel or choose
    // frames that fall on whole ones.
    std::uint32_t at(float x, float y) { return canvas->pixel(static_cast<int>(x), static_cast<int>(y)); }
};

TEST_F(TimelineRulerTest, TicksAreDrawnInTheDimTextColour) {
    // 30 fps at 674 / 120 px per frame: a major tick every 30 frames.
    const float x = timeline->xOfFrame(60);
    EXPECT_TRUE(near(at(x, timeline->rulerRect.bottom - 3), over(ui::theme::colors().text3, 0x70)))
        << std::hex << at(x, timeline->rulerRect.bottom - 3);
    // Minor ticks are 6 frames apart, so 66 has one and 63 lies midway between two.
    const float minor = timeline->xOfFrame(66);
    EXPECT_NE(at(minor + 0.5f, timeline->rulerRect.bottom - 3), 0u);
    EXPECT_EQ(at(minor + 0.5f, timeline->rulerRect.bottom - 8), 0u) << "minor ticks are 5 px";
    EXPECT_EQ(at(timeline->xOfFrame(63) + 0.5f, timeline->rulerRect.bottom - 3), 0u) << "between ticks";
}

TEST_F(TimelineRulerTest, AMarkerSixPixelsOutsideIsDrawnAndHitSevenIsNeither) {
    const double ppf = timeline->pxPerFrame();
    for (const float outside : {5.9f, 7.0f}) {
        SCOPED_TRACE(outside);
        // The marker at frame 30 ends up the given number of pixels left of the ruler's start: 5.9
        // px at about 5.6 px per frame start the view near frame 31.05. The span stays 120, which
        // keeps the scale valid for both cases.
        timeline->viewStart = 30 + outside / ppf;
        timeline->viewEnd = timeline->viewStart + 120;
        repaint();
        // The time is compared as well, because the marker at frame 90 stays in view and heads the
        // list once the first one drops out.
        const bool hit = !timeline->markerHits.empty() && timeline->markerHits.front().second == kit::fixtureSeconds(1);
        EXPECT_EQ(hit, outside < 6);
    }
}

TEST_F(TimelineRulerTest, CacheBarsShowMemoryAndDiskRuns) {
    kit::FakePreview* preview = installFakePreview();
    // Runs are in frames. The samples below take the middle of each run and of the gap between
    // them, clear of the edges.
    preview->ramRuns = {{0, 30}};
    preview->diskRuns = {{60, 90}};
    repaint();
    const float y = timeline->rulerRect.top + 33;
    EXPECT_EQ(at(timeline->xOfFrame(15), y), 0xff2fc977u);
    EXPECT_EQ(at(timeline->xOfFrame(75), y), 0xff3f8cffu);
    EXPECT_EQ(at(timeline->xOfFrame(45), y), 0u);
}

TEST_F(TimelineRulerTest, ThePlayheadLeavesWithTheViewWhileTheWorkShadingStays) {
    const float y = 380;  // below the rows
    // At 674 / 120 px per frame, frame 60 is exactly 337 px along, so the line's colour is not
    // blended with its neighbours.
    app->setFrame(60);    // at a whole pixel
    repaint();
    EXPECT_EQ(at(timeline->xOfFrame(60), y), ui::theme::colors().accent);

    // Out of the view: nothing but the markers' lines on the empty track.
    timeline->viewStart = 70;
    timeline->viewEnd = 110;
    repaint();
    const float marker = timeline->xOfFrame(90);
    for (float x = timeline->rulerRect.left - 1; x < timeline->rulerRect.right + 1; x += 1) {
        // The marker at 90 is in this view and draws a line down the track; the one at 30 is out
        // of view, as is the playhead at 60.
        if (std::abs(x - marker) < 3) continue;
        ASSERT_EQ(at(x, y), 0u) << "something drawn at " << x;
    }
    // The work area's shading stays.
    app->setWorkArea(fixture.comp, kit::fixtureSeconds(1), kit::fixtureSeconds(2.5));
    repaint();
    EXPECT_NE(at(timeline->xOfFrame(100), y), 0u);
    EXPECT_EQ(at(timeline->xOfFrame(72), y), 0u) << "inside the work area";
}

TEST_F(TimelineRulerTest, TheTooltipSitsEightPixelsBelowItsZoneAndInsideThePanel) {
    // Physics disables the 3D box, and a disabled box has a tooltip with its reason.
    app->mutateLayer(fixture.comp, fixture.solid, [](core::Layer& l) { return l.physics = true; });
    repaint();
    const ui::Rect box = rowOf(fixture.solid).threeD;
    move(box.centerX(), box.centerY());
    ASSERT_FALSE(timeline->tipBubble.isEmpty());
    EXPECT_FLOAT_EQ(timeline->tipBubble.top, box.bottom + 4 + 8) << "the zone is the box grown by 4";
    EXPECT_FLOAT_EQ(timeline->tipBubble.height(), 26);

    const ui::Rect last = timeline->toolButtons.back().rect;
    // Centred on the last button the bubble would pass the right edge, so it is pushed back to 8
    // px inside. This zone is the button itself, not grown by 4.
    move(last.right - 1, last.centerY());
    EXPECT_FLOAT_EQ(timeline->tipBubble.right, kTimelineWidth - 8);
    EXPECT_FLOAT_EQ(timeline->tipBubble.top, last.bottom + 8);
}

TEST_F(TimelineRulerTest, ALayerBandScrollsTheRowsAtAClampedSpeed) {
    for (int i = 0; i < 40; ++i) app->addSolidLayer(fixture.comp, "Fill", core::Color{}, {10, 10}, 6);
    // The scroll takes its elapsed time from this clock, so the test decides how much time passes
    // between two paintings.
    timeline->clock = [this] { return clock(); };
    repaint();
    press(60, 60);  // the column heads start a layer band
    ASSERT_EQ(timeline->dragMode, TimelinePanel::DragLayerBand);
    move(60, kTimelineHeight + 200);  // 200 px below the rows: 2,600 px/s, held at 1,600
    clock.advance(0.05);
    // The pointer is not moving any more: painting itself advances the scroll while the band is
    // held outside the rows. At 1,600 px/s, 0.05 s gives 80 px.
    repaint();
    EXPECT_NEAR(timeline->scrollY, 1600 * 0.05, 0.01);
    clock.advance(3);  // a stall counts as 0.1 s
    repaint();
    // The stall adds 160 px to the 80 already scrolled, 240 in all, instead of the 4,800 that
    // three full seconds would give.
    EXPECT_NEAR(timeline->scrollY, 1600 * 0.15, 0.01);
    release(60, kTimelineHeight + 200);
}

class TimelineSoloTest : public TimelineTest {
protected:
    // Lists the property names on show for one layer in row order, so the comparisons below also
    // check the order.
    std::vector<std::string> shown(core::ObjectId layer) const {
        std::vector<std::string> names;
        for (const PropertyUi::Row& r : timeline->propertyRows) {
            if (r.ref.layer == layer) names.push_back(r.ref.name);
        }
        return names;
    }
};

TEST_F(TimelineSoloTest, KeysShowTheirPropertiesAddAndRepeatToRestore) {
    app->mutateLayer(fixture.comp, fixture.solid, [](core::Layer& l) { return l.threeD = true; });
    app->selectLayer(fixture.solid, false, false);
    // Opened first, so that the check below shows the solo display closing it.
    timeline->expandedLayers.insert(fixture.solid.value);
    timeline->soloProperties('P', false);
    repaint();
    // Although the layer is 3D, its depth has no row of its own here.
    EXPECT_EQ(shown(fixture.solid), std::vector<std::string>{"transform.position"});
    EXPECT_FALSE(timeline->expandedLayers.count(fixture.solid.value)) << "the twirl closes behind the solo display";
    timeline->soloProperties('P', false);
    EXPECT_FALSE(timeline->soloProps.count(fixture.solid.value));

    timeline->soloProperties('P', false);
    // The second argument adds to what is shown instead of replacing it. Because the layer is 3D,
    // rotation brings its X and Y parts too.
    timeline->soloProperties('R', true);
    repaint();
    EXPECT_EQ(shown(fixture.solid), (std::vector<std::string>{"transform.position", "transform.rotationX",
                                                              "transform.rotationY", "transform.rotation"}));
    timeline->soloProperties('R', true);
    EXPECT_EQ(timeline->soloProps.at(fixture.solid.value), std::vector<std::string>{"transform.position"});
    // Removing the last property erases the layer's entry, and the layer goes back to its normal
    // display; an empty list is not kept.
    timeline->soloProperties('P', true);
    EXPECT_FALSE(timeline->soloProps.count(fixture.solid.value));

    timeline->soloProperties('Q', false);
    // Letters are matched in upper case, so the small p is as unknown as Q.
    timeline->soloProperties('p', false);
    EXPECT_TRUE(timeline->soloProps.empty()) << "other letters change nothing";
}

TEST_F(TimelineSoloTest, WithNothingSelectedAKeyAppliesToEveryLayer) {
    app->deselectLayers();
    timeline->soloProperties('T', false);
    EXPECT_EQ(timeline->soloProps.size(), 6u);
    for (const auto& [id, list] : timeline->soloProps) EXPECT_EQ(list, std::vector<std::string>{"transform.opacity"});
}

class TimelineVolumeTest : public TimelineTest {};

TEST_F(TimelineVolumeTest, ThePopoverShowsPercentDragsUnmuteAndItStaysInside) {
    EXPECT_EQ(VolumePopover::percentText(0.5f), "50 %");
    // 12.5 is rounded up. One eighth is exact in binary, so the result does not depend on a float
    // error.
    EXPECT_EQ(VolumePopover::percentText(0.125f), "13 %");
    VolumePopover popover(*app);
    const ui::Rect screen{0, 0, 1000, 600};
    popover.placeBelow({990, 10, 1000, 40}, screen);
    // 232 px centred under the button would reach from 879 to 1111, so the popover is held 8 px
    // inside the screen. It starts 6 px below the button.
    EXPECT_EQ(popover.bounds, (ui::Rect{1000 - 8 - 232, 46, 1000 - 8, 46 + 92}));
    popover.placeBelow({0, 10, 10, 40}, screen);
    EXPECT_FLOAT_EQ(popover.bounds.left, 8);
    popover.placeBelow({400, 10, 440, 40}, screen);
    EXPECT_FLOAT_EQ(popover.bounds.left, 420 - 116);

    // Paint once for its rectangles, then drag the knob while muted.
    ui::Canvas surface(1000, 600);
    ui::Painter painter(surface);
    // The track and the mute row get their rectangles here; pointer positions taken from them
    // before this would be meaningless.
    popover.paint(painter);
    app->muted = true;
    ui::MouseEvent e;
    e.x = popover.track.left + popover.track.width() * 0.25f;
    e.y = popover.track.centerY();
    e.button = 1;
    EXPECT_TRUE(popover.onMouseDown(e));
    EXPECT_FALSE(app->muted);
    EXPECT_NEAR(app->volume, 0.25f, 1e-5);
    // Past the end of the track while the button is down: the drag continues and the volume is
    // held at 1.
    e.x = popover.track.right + 50;
    popover.onMouseMove(e);
    EXPECT_FLOAT_EQ(app->volume, 1);
    popover.onMouseUp(e);
    e.x = popover.muteRow.left + 4;
    e.y = popover.muteRow.centerY();
    // The drag had cleared the mute, so this press on the mute row switches it on again.
    popover.onMouseDown(e);
    EXPECT_TRUE(app->muted);
}

}  // namespace
}  // namespace oxle::app
