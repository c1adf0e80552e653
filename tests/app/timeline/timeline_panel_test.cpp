/*
 * Checks the panel's starting state, the mapping between frames and pixels, the visible range and
 * the ids of keys. The range viewStart to viewEnd is kept up to date by painting: a paint compares
 * the active composition with the fit fields of the last pass, then refits the range, keeps it or
 * slides it back. The tests therefore change the composition or the range, repaint, and only then
 * read the range again. viewTotal and the mapping functions are worked out at the call and need no
 * paint in between.
 */
#include "app/timeline/timeline_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/timeline/timeline_kit.h"

namespace oxle::app {
namespace {

using test::kTimelineHeight;
using test::kTimelineWidth;
using test::TimelineTest;

// Multiplies before dividing, since a whole-number frames / 30 would lose the fraction: 90 frames
// give exactly 3 seconds of ticks, and 45 would shrink to 1 second the other way round.
core::Time framesAt30(std::int64_t frames) { return core::Time{frames * core::kTicksPerSecond / 30}; }

TEST_F(TimelineTest, ConstructionGivesTheRecordItsStartingState) {
    // Built apart from the mounted panel and never painted, as the first paint already changes
    // fields such as viewEnd.
    TimelinePanel fresh(*app);
    EXPECT_EQ(fresh.id, "timeline");
    EXPECT_EQ(fresh.title, "Timeline");
    EXPECT_TRUE(fresh.acceptsMouse());
    EXPECT_FALSE(fresh.contentUnderHeader());
    EXPECT_TRUE(fresh.cardEdge());
    // Far outside any rectangle, so nothing counts as hovered before the mouse moves.
    EXPECT_FLOAT_EQ(fresh.hover.x, -1e9f);
    EXPECT_FLOAT_EQ(fresh.hover.y, -1e9f);
    EXPECT_EQ(fresh.viewStart, 0);
    EXPECT_EQ(fresh.viewEnd, 1);
    // Zero is a real position, so -1 stands for none here and in snapLine.
    EXPECT_EQ(fresh.dropIndex, -1);
    EXPECT_EQ(fresh.snapLine, -1);
    EXPECT_EQ(fresh.dragMode, TimelinePanel::DragNone);
    EXPECT_EQ(fresh.nameField, nullptr);
    EXPECT_TRUE(fresh.layerRows.empty());
    // The host points back at the panel itself, so it has to hold this object's own address.
    EXPECT_EQ(fresh.props.host, &fresh);
}

TEST_F(TimelineTest, FramesAndPixelsMapBothWays) {
    // The fixture's 120 frames fill the ruler after the first paint.
    EXPECT_EQ(timeline->viewStart, 0);
    EXPECT_EQ(timeline->viewEnd, 120);
    const ui::Rect ruler = timeline->rulerRect;
    EXPECT_FLOAT_EQ(timeline->xOfFrame(0), ruler.left);
    EXPECT_FLOAT_EQ(timeline->xOfFrame(120), ruler.right);
    EXPECT_DOUBLE_EQ(timeline->pxPerFrame(), ruler.width() / 120.0);
    // Frames before and after the visible 0 to 120 map on the same straight line; neither
    // direction clamps.
    for (const double frame : {-3.0, 0.0, 17.25, 119.5, 500.0}) {
        EXPECT_NEAR(timeline->frameAtX(timeline->xOfFrame(frame)), frame, 1e-3) << frame;
    }
    // A range narrower than 1e-6 frames maps as 1e-6 wide, never dividing by zero.
    timeline->viewStart = timeline->viewEnd = 40;
    EXPECT_DOUBLE_EQ(timeline->pxPerFrame(), ruler.width() / 1e-6);
    // The right edge is the full ruler width away from the start, where a division by an empty
    // range would show as infinity or NaN.
    EXPECT_TRUE(std::isfinite(timeline->frameAtX(ruler.right)));
    EXPECT_FLOAT_EQ(timeline->xOfFrame(40), ruler.left);
}

TEST_F(TimelineTest, ViewTotalCountsShortCompositionsAsOneFrameAndGivesAutomaticOnesRoom) {
    struct Case {
        std::int64_t frames;
        bool automatic;
        double total;
    };
    // A fixed length counts as it is, but at least 1. An automatic one gains the larger of 300
    // frames and a quarter of its length: 100 + 300 = 400, 2000 + 500 = 2500, 1 + 300 = 301.
    const Case cases[] = {
        {0, false, 1}, {1, false, 1}, {100, false, 100}, {100, true, 400}, {2000, true, 2500}, {1, true, 301},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + (c.automatic ? " automatic" : " fixed"));
        const core::ObjectId comp =
            app->createComp("C", 100, 100, core::FrameRate{30, 1}, framesAt30(c.frames), core::Color{}, 2, false);
        app->project.comp(comp)->autoDuration = c.automatic;
        // Written again straight into the record, so the length is exactly the row's, zero
        // included.
        app->project.comp(comp)->duration = framesAt30(c.frames);
        app->openComp(comp, false, core::Time{});
        EXPECT_DOUBLE_EQ(timeline->viewTotal(), c.total);
    }
    app->activeComp = {};
    // Without an active composition the total is still 1, so the range never has zero length.
    EXPECT_DOUBLE_EQ(timeline->viewTotal(), 1);
}

TEST_F(TimelineTest, AnAutomaticCompositionKeepsTheZoomAndSlidesBackWhenItShrinks) {
    const core::ObjectId comp =
        app->createComp("Auto", 100, 100, core::FrameRate{30, 1}, framesAt30(2000), core::Color{}, 2, false);
    core::CompData& data = *app->project.comp(comp);
    data.autoDuration = true;
    data.duration = framesAt30(2000);
    app->openComp(comp, false, core::Time{});
    repaint();
    EXPECT_EQ(timeline->viewStart, 0);
    // The first paint shows the whole total, 2000 + 500.
    EXPECT_EQ(timeline->viewEnd, 2500);

    // Longer: the zoom stays.
    timeline->viewStart = 100;
    timeline->viewEnd = 600;
    // The total grows from 2500 to 3750 frames, and the view of 100 to 600 still fits in it.
    data.duration = framesAt30(3000);
    repaint();
    EXPECT_EQ(timeline->viewStart, 100);
    EXPECT_EQ(timeline->viewEnd, 600);

    // Shorter than the view: the range slides back, never before frame 0.
    data.duration = framesAt30(100);  // total 400
    repaint();
    EXPECT_EQ(timeline->viewStart, 0);
    // The view was 500 frames wide, more than the total of 400, so it is cut to the total as well
    // as moved to 0.
    EXPECT_EQ(timeline->viewEnd, 400);
    timeline->viewStart = 300;
    timeline->viewEnd = 400;
    data.duration = framesAt30(50);  // total 350
    repaint();
    // Here the width of 100 fits in the total of 350, so it is kept and only the position moves
    // back by 50.
    EXPECT_EQ(timeline->viewStart, 250);
    EXPECT_EQ(timeline->viewEnd, 350);

    // Turning the automatic duration off refits.
    data.autoDuration = false;
    repaint();
    EXPECT_EQ(timeline->viewStart, 0);
    // A fixed length gets no extra room, so the range ends at 50.
    EXPECT_EQ(timeline->viewEnd, 50);
}

TEST_F(TimelineTest, AFixedLengthChangeOrACompositionSwitchRefits) {
    // A zoomed range, so that a refit can be told from a range that was simply left alone.
    timeline->viewStart = 10;
    timeline->viewEnd = 20;
    app->project.comp(fixture.comp)->duration = framesAt30(90);
    repaint();
    EXPECT_EQ(timeline->viewStart, 0);
    EXPECT_EQ(timeline->viewEnd, 90);

    const core::ObjectId other =
        app->createComp("Other", 100, 100, core::FrameRate{30, 1}, framesAt30(60), core::Color{}, 2, false);
    timeline->viewStart = 10;
    timeline->viewEnd = 20;
    app->openComp(other, false, core::Time{});
    repaint();
    EXPECT_EQ(timeline->fitComp, other);
    EXPECT_EQ(timeline->viewEnd, 60);
    timeline->viewStart = 10;
    timeline->viewEnd = 20;
    app->openComp(fixture.comp, false, core::Time{});
    repaint();
    EXPECT_EQ(timeline->fitComp, fixture.comp);
    EXPECT_EQ(timeline->viewStart, 0);
    // 90 and not 120: the shorter length set above belongs to the composition and is found again
    // on return.
    EXPECT_EQ(timeline->viewEnd, 90);
    EXPECT_EQ(timeline->fitFrames, 90);
    EXPECT_FALSE(timeline->fitAuto);
}

TEST_F(TimelineTest, KeyIdsOrderByLayerEffectPathAndTime) {
    using K = TimelinePanel::KeyId;
    // Lowest by its layer alone, although its effect, path and time are all larger than those of
    // the next key.
    const K a{{1}, {9}, "z", core::Time{50}};
    const K b{{2}, {0}, "a", core::Time{0}};
    const K c{{2}, {0}, "a", core::Time{10}};
    const K d{{2}, {0}, "b", core::Time{0}};
    // Its effect id outranks the path: "A" sorts before "b", yet this key comes after the one on
    // "b".
    const K e{{2}, {1}, "A", core::Time{0}};
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b < c);
    EXPECT_TRUE(c < d);
    EXPECT_TRUE(d < e);
    // Capitals come first in byte order: 'Z' is 0x5A and 'a' is 0x61.
    EXPECT_TRUE(K({{2}, {0}, "Z", {}}) < K({{2}, {0}, "a", {}}));  // byte-wise
    // The reference drops the key's time and takes its composition from the active one.
    const core::PropertyRef ref = timeline->refOf(c);
    EXPECT_EQ(ref, (core::PropertyRef{fixture.comp, {2}, {0}, "a"}));
}

TEST_F(TimelineTest, APointKeyPairsWithItsZKeyOnlyOnA3DLayerAtTheSameTime) {
    const core::PropertyRef z{fixture.comp, fixture.solid, {}, "transform.positionZ"};
    // The Z key exists while the layer is still 2D, so the missing partner below is due to the
    // layer and not to a missing key.
    app->setKeyframe(z, core::Time{}, 5.0);
    const TimelinePanel::KeyId position{fixture.solid, {}, "transform.position", core::Time{}};
    EXPECT_FALSE(timeline->partnerKey(position)) << "2D layers have no Z half";

    app->mutateLayer(fixture.comp, fixture.solid, [](core::Layer& l) { return l.threeD = true; });
    const auto partner = timeline->partnerKey(position);
    ASSERT_TRUE(partner);
    EXPECT_EQ(*partner, (TimelinePanel::KeyId{fixture.solid, {}, "transform.positionZ", core::Time{}}));
    // The pairing works both ways, so it makes no difference which half is picked first.
    EXPECT_EQ(timeline->partnerKey(*partner), position);

    // The position key at 2 s has no Z key there; effects and other names have no partner.
    EXPECT_FALSE(timeline->partnerKey({fixture.solid, {}, "transform.position", kit::fixtureSeconds(2)}));
    EXPECT_FALSE(timeline->partnerKey({fixture.solid, {7}, "transform.position", core::Time{}}));
    EXPECT_FALSE(timeline->partnerKey({fixture.solid, {}, "transform.opacity", core::Time{}}));
}

}  // namespace
}  // namespace oxle::app
