// What expanded layers show: groups, property rows, effect rows, keyframe
// marks by interpolation, solo lists, and the sampled value curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/rows/value_text.h"
#include "app/timeline/timeline_kit.h"
#include "ui/inline_controls.h"
#include "ui/painter.h"

namespace oxle::app {
namespace {

using test::TimelineTest;

// Sets the timeline's state directly (open layers and groups, solo lists, selection, view range),
// repaints, and then checks what that paint left behind. The evidence is either the lists the
// panel records, such as propertyRows, keyHits and resetButtons, or single pixels of the canvas. A
// change therefore shows in those lists only after a repaint: expand() does its own, while a test
// that touches the app or the panel afterwards has to call repaint() again. The curve tests also
// look at the sampled values, through curveSamples() or the cache that painting fills.
class TimelineTreeTest : public TimelineTest {
protected:
    void SetUp() override {
        TimelineTest::SetUp();
        // bright() compares against a fixed level, so the appearance is pinned here rather than
        // left to whatever was set before.
        ui::theme::setAppearance("Dark");
        app->setFrame(119);  // away from every key
    }

    // Only adds to the open sets and never closes anything, so calls build on each other. A
    // group's key is the layer's id, a colon and the group's name, as in "12:Transform"; an empty
    // list opens the layer with its groups still closed.
    void expand(core::ObjectId layer, std::initializer_list<const char*> groups) {
        timeline->expandedLayers.insert(layer.value);
        for (const char* g : groups) timeline->openGroups.insert(std::to_string(layer.value) + ":" + g);
        repaint();
    }

    std::vector<std::string> rowNames(core::ObjectId layer) const {
        std::vector<std::string> names;
        for (const PropertyUi::Row& r : timeline->propertyRows) {
            if (r.ref.layer == layer) names.push_back(r.ref.name);
        }
        return names;
    }
    // Looks through the rows of all layers and returns the first match. The pointer leads into the
    // panel's own list, so fetch it after the last repaint, not before.
    const PropertyUi::Row* rowNamed(const std::string& name) const {
        for (const PropertyUi::Row& r : timeline->propertyRows) {
            if (r.ref.name == name) return &r;
        }
        return nullptr;
    }
    std::vector<TimelinePanel::KeyHit> hitsOf(const std::string& name) const {
        std::vector<TimelinePanel::KeyHit> hits;
        for (const TimelinePanel::KeyHit& h : timeline->keyHits) {
            if (h.key.path == name) hits.push_back(h);
        }
        return hits;
    }
    // Tests the red channel alone, bits 16 to 23, which has to exceed 0x90 (144 of 255).
    bool bright(int x, int y) { return ((canvas->pixel(x, y) >> 16) & 0xff) > 0x90; }
};

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(TimelineTreeTest, TheTransformShowsZAndXYRotationsOnlyOn3DLayersWithTheZKeysOnThePositionRow) {
    expand(fixture.solid, {"Transform"});
    std::vector<std::string> names = rowNames(fixture.solid);
    EXPECT_TRUE(contains(names, "transform.position"));
    for (const char* hidden : {"transform.positionZ", "transform.rotationX", "transform.rotationY"}) {
        EXPECT_FALSE(contains(names, hidden)) << hidden;
    }

    // The assignment doubles as the lambda's result, so this returns true just as an explicit
    // return would.
    app->mutateLayer(fixture.comp, fixture.solid, [](core::Layer& l) { return l.threeD = true; });
    app->setKeyframe({fixture.comp, fixture.solid, {}, "transform.positionZ"}, kit::fixtureSeconds(1), 40.0);
    repaint();
    names = rowNames(fixture.solid);
    EXPECT_TRUE(contains(names, "transform.rotationX"));
    EXPECT_FALSE(contains(names, "transform.positionZ")) << "Z shares the position row";
    const PropertyUi::Row* position = rowNamed("transform.position");
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->zRef.name, "transform.positionZ");
    const auto xy = hitsOf("transform.position");
    const auto z = hitsOf("transform.positionZ");
    ASSERT_EQ(xy.size(), 3u) << "the Z key keys the point too";
    ASSERT_EQ(z.size(), 1u);
    // Z has no row of its own, so equal tops prove that its mark was placed on the position row.
    EXPECT_EQ(z[0].hit.top, xy[0].hit.top);
    // Marks start 4 px below the row's top. The pixel checks in the next test add 7 to reach a
    // mark's centre, which makes 11, the middle of a 22 px row.
    EXPECT_EQ(z[0].hit.top, position->rect.top + 4);
    EXPECT_EQ(z[0].ref.name, "transform.positionZ");
}

TEST_F(TimelineTreeTest, KeysAreDrawnByTheirOutgoingInterpolation) {
    using I = core::Interpolation;
    const core::PropertyRef opacity{fixture.comp, fixture.solid, {}, "transform.opacity"};
    // Keys 2 and 3 both leave linearly but differ in what arrives: key 2 ends the Bezier stretch
    // begun by key 1 and is expected round, key 3 follows a linear one and is expected as a
    // diamond.
    const I outs[5] = {I::Linear, I::Bezier, I::Linear, I::Linear, I::Hold};
    std::vector<core::Keyframe> keys;
    for (int i = 0; i < 5; ++i) {
        core::Keyframe k;
        k.t = kit::fixtureSeconds(0.5 + 0.6 * i);
        k.v = 20.0 * i;
        k.out = outs[i];
        keys.push_back(k);
    }
    app->setKeyframes(opacity, keys, core::Time{});
    app->graphs = true;  // no curve inside the row
    expand(fixture.solid, {"Transform"});
    const auto hits = hitsOf("transform.opacity");
    ASSERT_EQ(hits.size(), 5u);
    // A diamond reaches 5 px below its centre, a circle of radius 4 does not; a hold key is a bar.
    const bool reaches[4] = {true, false, false, true};
    // Each centre must be lit, then the pixel 4 below it tells diamond from circle. The hold key
    // sits out that second check and is told by its corner instead.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const int x = static_cast<int>(hits[i].hit.centerX()), cy = static_cast<int>(hits[i].hit.top + 7);
        EXPECT_TRUE(bright(x, cy));
        if (i < 4) { EXPECT_EQ(bright(x, cy + 4), reaches[i]); }
    }
    const int holdX = static_cast<int>(hits[4].hit.centerX()), holdY = static_cast<int>(hits[4].hit.top + 7);
    EXPECT_TRUE(bright(holdX - 2, holdY - 3)) << "a hold key fills its corners";
    // 3 across and 4 up is a distance of 5 from the centre, just outside a circle of radius 4.
    EXPECT_FALSE(bright(hits[1].hit.centerX() - 3, hits[1].hit.top + 7 - 4)) << "a circle does not";
}

TEST_F(TimelineTreeTest, SummaryMarksAreNeverSelectedAndGiveNoHits) {
    // This names a real key of the still collapsed layer, so the selection holds something that
    // the summary mark at frame 0 could wrongly reflect.
    const TimelinePanel::KeyId key{fixture.solid, {}, "transform.position", core::Time{}};
    timeline->keySelection.insert(key);
    repaint();
    EXPECT_TRUE(timeline->keyHits.empty());
    const TimelinePanel::LayerRow& row = rowOf(fixture.solid);
    const std::uint32_t mark =
        canvas->pixel(static_cast<int>(timeline->xOfFrame(0)), static_cast<int>(row.row.centerY()));
    // Alpha is forced to opaque on both sides, so only the colour counts: it must be the plain
    // keyframe colour although the key is selected.
    EXPECT_EQ(mark | 0xff000000u, ui::theme::colors().keyframe | 0xff000000u) << std::hex << mark;

    expand(fixture.solid, {"Transform"});
    ASSERT_FALSE(timeline->keyHits.empty());
    // Once the row is open the same id comes back as a hit, which shows that the selected id was a
    // valid one.
    EXPECT_EQ(timeline->keyHits[0].key, key);
}

TEST_F(TimelineTreeTest, ASoloListShowsOnlyWhatItNamesEvenWithTheTwirlClosed) {
    timeline->soloProps[fixture.solid.value] = {"transform.position", "transform.positionZ"};
    repaint();
    EXPECT_EQ(rowNames(fixture.solid), std::vector<std::string>{"transform.position"}) << "Z only on 3D layers";
    // An entry starting with @ stands for a set of rows instead of one name; here position is the
    // only row it yields.
    timeline->soloProps[fixture.solid.value] = {"@animated"};
    repaint();
    EXPECT_EQ(rowNames(fixture.solid), std::vector<std::string>{"transform.position"});
    // The layer's entry stays in the map with an empty list, and that has to count as having no
    // solo list at all.
    timeline->soloProps[fixture.solid.value].clear();
    repaint();
    EXPECT_TRUE(rowNames(fixture.solid).empty());
    EXPECT_TRUE(timeline->keyHits.empty()) << "back to a collapsed row with summary marks";
}

TEST_F(TimelineTreeTest, GroupsAndEffectsRecordTheirRowsAndResets) {
    const core::ObjectId blur = app->addEffect(fixture.comp, fixture.solid, "oxle.gaussianBlur");
    ASSERT_NE(blur.value, 0u);
    expand(fixture.solid, {});
    std::vector<std::string> keys;
    for (const auto& g : timeline->groupRows) keys.push_back(g.key);
    const std::string id = std::to_string(fixture.solid.value);
    // The order matters as well as the content, since whole vectors are compared.
    EXPECT_EQ(keys, (std::vector<std::string>{id + ":Transform", id + ":Solid", id + ":Effects"}));
    EXPECT_TRUE(timeline->effectRows.empty()) << "the Effects group starts closed";
    EXPECT_EQ(timeline->resetButtons.size(), 2u) << "Transform and the contents reset; Effects has none";

    timeline->openGroups.insert(id + ":Effects");
    repaint();
    ASSERT_EQ(timeline->effectRows.size(), 1u);
    EXPECT_EQ(timeline->effectRows[0].effect, blur);
    // Reads propertyRows afresh at each call, so the same lambda serves before and after the
    // effect is collapsed.
    const auto hasBlurRow = [&] {
        return std::any_of(timeline->propertyRows.begin(), timeline->propertyRows.end(),
                           [&](const PropertyUi::Row& r) { return r.ref.effect == blur; });
    };
    EXPECT_TRUE(hasBlurRow());
    const std::size_t params = app->project.layer(fixture.comp, fixture.solid)->effects[0].params.size();
    EXPECT_TRUE(std::any_of(timeline->resetButtons.begin(), timeline->resetButtons.end(), [&](const ResetButton& b) {
        return b.refs.size() == params;
    })) << "the effect's reset takes all its parameters";
    timeline->collapsedEffects.insert(blur.value);
    repaint();
    EXPECT_FALSE(hasBlurRow());
    // Collapsing hides the parameters but keeps the effect's own row.
    EXPECT_EQ(timeline->effectRows.size(), 1u);
}

TEST_F(TimelineTreeTest, RowsSharingAReasonShowItsNoteOnce) {
    // A joint's line: Fill and Fill Color share one reason.
    app->mutateLayer(fixture.comp, fixture.shape, [this](core::Layer& l) {
        l.lineOf = fixture.null;
        return true;
    });
    expand(fixture.shape, {});
    // The contents group's name depends on the layer, so it is looked up after lineOf is set. It
    // is added after expand() has painted, hence the second repaint.
    timeline->openGroups.insert(std::to_string(fixture.shape.value) + ":" +
                                contentsGroupName(*app->project.layer(fixture.comp, fixture.shape)));
    repaint();
    const std::vector<std::string> names = rowNames(fixture.shape);
    EXPECT_FALSE(contains(names, "shape.fill"));
    EXPECT_FALSE(contains(names, "shape.fillColor"));
    // These two rows enclose Fill and Fill Color, which are painted but not recorded in
    // propertyRows, so the gap between them is the only way to measure what was drawn there.
    const PropertyUi::Row* before = rowNamed("shape.smooth");
    const PropertyUi::Row* after = rowNamed("shape.stroke");
    ASSERT_TRUE(before && after);
    ui::Canvas scratch(400, 200);
    ui::Painter painter(scratch);
    const float trackLeft = timeline->columns().trackLeft;
    // Painting the same text on a scratch canvas yields the note's height, so the expected gap
    // does not depend on a fixed font size.
    const float note =
        ui::paintNote(painter, "A joint's line is a stroke: it has nothing to fill.", {76, 0, trackLeft - 8, 22});
    // Two rows of 22 plus one note; a note under each row would add its height twice.
    EXPECT_FLOAT_EQ(after->rect.top - before->rect.bottom, 2 * 22 + note);
}

TEST_F(TimelineTreeTest, CurvesSampleEveryTwoPixelsForNumbersPointsAndColoursOnly) {
    const float w = timeline->rulerRect.width();
    const core::Layer& shape = *app->project.layer(fixture.comp, fixture.shape);
    auto samples = [&](const char* name) {
        const core::PropertyRef ref{fixture.comp, fixture.shape, {}, name};
        return timeline->curveSamples(ref, *core::resolve(app->project, ref));
    };
    const TimelinePanel::CurveSamples* color = samples("shape.fillColor");
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->components, 3);
    // One sample at the left edge and one for each full 2 px: a ruler 801 px wide gives 400 + 1 =
    // 401 xs, and with three components 1203 values.
    EXPECT_EQ(color->xs.size(), static_cast<std::size_t>(std::floor(w / 2)) + 1);
    EXPECT_EQ(color->values.size(), 3 * color->xs.size());
    EXPECT_LE(color->xs.back(), timeline->rulerRect.right + 0.5f);
    // Properties that cannot be plotted give a null pointer, not an empty set of samples.
    for (const char* none : {"shape.fill", "shape.strokeColorMode", "shape.strokeGradient", "shape.path"}) {
        EXPECT_EQ(samples(none), nullptr) << none;
    }
    // The key is made of layer, effect and property name; the composition is not part of it.
    EXPECT_EQ(TimelinePanel::refKey({fixture.comp, fixture.shape, {7}, "a.b"}),
              std::to_string(fixture.shape.value) + ":7:a.b");
    (void)shape;
}

TEST_F(TimelineTreeTest, ScrollingKeepsTheSamplesAndZoomingOrEditingRetakesThem) {
    const core::PropertyRef position{fixture.comp, fixture.solid, {}, "transform.position"};
    app->graphs = true;
    expand(fixture.solid, {"Transform"});
    const std::string key = TimelinePanel::refKey(position);
    // Has to hold before the lines below, because operator[] on a missing key would insert an
    // entry whose values are empty, and values[0] would then read out of bounds.
    ASSERT_TRUE(timeline->curveCache.count(key));
    timeline->curveCache[key].values[0] = -12345;  // a mark that a resample would wash out
    timeline->scrollY = 10;
    repaint();
    EXPECT_EQ(timeline->curveCache[key].values[0], -12345);
    timeline->viewEnd = 100;
    repaint();
    EXPECT_NE(timeline->curveCache[key].values[0], -12345);
    // The zoom has just replaced the mark, so it is planted again to let the edit be judged on its
    // own.
    timeline->curveCache[key].values[0] = -12345;
    app->setKeyframe(position, kit::fixtureSeconds(3), core::Vec2{10, 10});
    repaint();
    EXPECT_NE(timeline->curveCache[key].values[0], -12345);
}

TEST_F(TimelineTreeTest, AConstantCurveRunsAlongTheMiddleOfItsArea) {
    const core::PropertyRef opacity{fixture.comp, fixture.solid, {}, "transform.opacity"};
    app->setKeyframe(opacity, core::Time{}, 50.0);
    app->setKeyframe(opacity, kit::fixtureSeconds(2), 50.0);
    // Switched on before expand(), whose repaint is the one that draws the curve read below.
    app->graphs = true;
    expand(fixture.solid, {"Transform"});
    const PropertyUi::Row* row = rowNamed("transform.opacity");
    ASSERT_NE(row, nullptr);
    const float top = row->rect.bottom;  // the curve area follows the row
    const int x = static_cast<int>(timeline->xOfFrame(90));
    // Equal values leave a range of zero, with no lowest or highest point to scale between, and
    // the line is expected at 34 px. The two dark probes at 8 and 60 lie 26 px to either side of
    // it.
    EXPECT_TRUE(bright(x, static_cast<int>(top + 34)));
    EXPECT_FALSE(bright(x, static_cast<int>(top + 8)));
    EXPECT_FALSE(bright(x, static_cast<int>(top + 60)));
}

}  // namespace
}  // namespace oxle::app
