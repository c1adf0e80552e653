// The column geometry, the column heads and the layer rows of the timeline.
#include <gtest/gtest.h>

#include <string>

#include "app/timeline/timeline_kit.h"

namespace oxle::app {
namespace {

using test::kTimelineHeight;
using test::kTimelineWidth;
using test::TimelineTest;

// Checks the geometry that the timeline records while painting: the column widths, the rectangles
// of each layer row and the tooltips for switches that are out of use. The tests set app or layer
// state, repaint and compare the records, where an empty rectangle means a control that cannot be
// pressed. Most positions derive from two numbers, the label column's width and the row height,
// added to a row area that starts at 86. A repaint is needed between a change and its check, since
// the records describe the last painting.
TEST_F(TimelineTest, TheLabelColumnFollowsThePanelWidthAndTheCompactSetting) {
    struct Case {
        float width;
        bool compact;
        float label;
    };
    // The middle width of each group lies between the limits: 1500 gives 360, which is 24 %, and
    // 1300 gives 650, which is half. The others meet a limit, as 900 would give 450 and is raised
    // to 560.
    const Case cases[] = {{420, true, 340},  {1500, true, 360},  {2000, true, 400},
                          {900, false, 560}, {1300, false, 650}, {2000, false, 720}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + (c.compact ? " compact" : ""));
        app->compactTimeline = c.compact;
        resize(c.width, 300);
        const TimelinePanel::Columns cols = timeline->columns();
        EXPECT_FLOAT_EQ(cols.labelWidth, c.label);
        // The ruler is inset from the track by 12 px on the left and 14 on the right. At width 420
        // that leaves it 54 px, from 352 to 406.
        EXPECT_EQ(timeline->rulerRect, (ui::Rect{c.label + 12, 34, c.width - 14, 86}));
        EXPECT_EQ(timeline->trackRect, (ui::Rect{c.label, 86, c.width, 300}));
        EXPECT_EQ(timeline->rowsRect, (ui::Rect{0, 86, c.width, 300}));
        EXPECT_EQ(timeline->headRect, (ui::Rect{0, 34, c.label, 86}));
        // The columns are laid out from the right edge of the labels, 354 px in all. For a compact
        // label of 340 this gives -14, which does no harm because compact rows leave these
        // switches out.
        EXPECT_FLOAT_EQ(cols.x3D, c.label - 116 - 116 - 92 - 30);
    }
}

TEST_F(TimelineTest, ARowHasEveryControlWhereTheColumnsPutIt) {
    // The fixture's layers top first: Title, Path, Solid, Null, Camera, Light.
    ASSERT_EQ(timeline->layerRows.size(), 6u);
    EXPECT_EQ(timeline->layerRows[0].id, fixture.text);
    const TimelinePanel::Columns c = timeline->columns();
    const TimelinePanel::LayerRow& solid = rowOf(fixture.solid);
    // The solid is the third row: 86 for the top of the rows, 1 px of margin and two rows of 22
    // give 131.
    const float y = 86 + 1 + 2 * 22;
    EXPECT_EQ(solid.row, (ui::Rect{0, y, kTimelineWidth, y + 22}));
    EXPECT_EQ(solid.eye, (ui::Rect{8, y, 30, y + 22}));
    EXPECT_TRUE(solid.audio.isEmpty()) << "a solid has no sound";
    EXPECT_EQ(solid.twirl, (ui::Rect{86, y, 102, y + 22}));
    EXPECT_EQ(solid.name, (ui::Rect{104, y, c.x3D - 8, y + 22}));
    // Boxes of 14 px are centred in the 22 px row, 4 px from top and bottom. The two overlap by 4
    // px, from 15 to 19 after the column's start.
    EXPECT_EQ(solid.threeD, (ui::Rect{c.x3D + 5, y + 4, c.x3D + 19, y + 18}));
    EXPECT_EQ(solid.physics, (ui::Rect{c.x3D + 15, y + 4, c.x3D + 29, y + 18}));
    EXPECT_EQ(solid.mode, (ui::Rect{c.xMode, y + 2, c.xMode + 84, y + 20}));
    EXPECT_EQ(solid.matte, (ui::Rect{c.xMatte + 18, y + 2, c.xMatte + 108, y + 20}));
    EXPECT_EQ(solid.parent, (ui::Rect{c.xParent + 18, y + 2, c.xParent + 108, y + 20}));
    EXPECT_EQ(solid.matteWhip, (ui::Rect{c.xMatte, y + 4, c.xMatte + 14, y + 18}));
    EXPECT_EQ(solid.parentWhip, (ui::Rect{c.xParent, y + 4, c.xParent + 14, y + 18}));

    // Tall layers: 44 high, the controls centred in the row.
    app->tallTimeline = true;
    repaint();
    // Fetched again after the repaint, because the earlier reference describes the old layout.
    const TimelinePanel::LayerRow& tall = rowOf(fixture.solid);
    const float ty = 86 + 1 + 2 * 44;
    EXPECT_EQ(tall.row, (ui::Rect{0, ty, kTimelineWidth, ty + 44}));
    // The eye keeps its 22 px height, so half of the remaining 22 px, 11, goes above it.
    EXPECT_EQ(tall.eye, (ui::Rect{8, ty + 11, 30, ty + 33}));
    // Content is the rows, the 1 px margin and one more row height as room at the end: 264 + 1 +
    // 44 = 309.
    EXPECT_FLOAT_EQ(timeline->contentHeight, 6 * 44 + 1 + 44);
}

TEST_F(TimelineTest, LayersWithoutPictureOrPhysicsLoseTheirControls) {
    core::FootageData sound;
    sound.path = "/nowhere/voice.wav";
    sound.audio = true;
    // Together with the audio flag this describes footage that has sound and no picture, the kind
    // whose row drops the picture controls.
    sound.audioOnly = true;
    sound.duration = kit::fixtureSeconds(2);
    const core::ObjectId item = app->importFootage("voice.wav", sound);
    const core::ObjectId voice = app->addLayer(fixture.comp, item, 0);
    // Id 0 would mean that no layer was added, and the row lookup below would have nothing to
    // find.
    ASSERT_NE(voice.value, 0u);
    repaint();

    // Sound only: a dim eye that takes no click, a bright speaker, nothing else right of the name.
    const TimelinePanel::LayerRow& v = rowOf(voice);
    EXPECT_TRUE(v.eye.isEmpty());
    EXPECT_FALSE(v.audio.isEmpty());
    for (const ui::Rect* r : {&v.threeD, &v.mode, &v.matte, &v.parent, &v.matteWhip, &v.parentWhip, &v.physics}) {
        EXPECT_TRUE(r->isEmpty());
    }

    // A camera keeps its parent, a null loses its mode and matte.
    const TimelinePanel::LayerRow& camera = rowOf(fixture.camera);
    EXPECT_TRUE(camera.threeD.isEmpty());
    EXPECT_TRUE(camera.mode.isEmpty());
    EXPECT_TRUE(camera.matte.isEmpty());
    EXPECT_TRUE(camera.matteWhip.isEmpty());
    EXPECT_FALSE(camera.parent.isEmpty());
    EXPECT_FALSE(camera.parentWhip.isEmpty());
    const TimelinePanel::LayerRow& null = rowOf(fixture.null);
    // A null has a place in space, so it keeps the 3D box that the camera lacks.
    EXPECT_FALSE(null.threeD.isEmpty());
    EXPECT_TRUE(null.mode.isEmpty());
    EXPECT_TRUE(null.matte.isEmpty());
    EXPECT_TRUE(null.matteWhip.isEmpty());
    EXPECT_FALSE(null.parent.isEmpty());
}

TEST_F(TimelineTest, SwitchesThatCannotChangeSayWhy) {
    // A joint's line layer: both boxes disabled with their reasons, Parent dim but its whip kept.
    app->mutateLayer(fixture.comp, fixture.solid, [this](core::Layer& l) {
        // Being the line of another layer is a property of the layer itself, so an ordinary solid
        // can take that role here without a joint being built.
        l.lineOf = fixture.shape;
        return true;
    });
    repaint();
    EXPECT_TRUE(hasTip("A joint's line lies where its joint is: 2D"));
    EXPECT_TRUE(hasTip("Drawn by a physics joint (its Line): set it there"));
    EXPECT_TRUE(hasTip("A joint's line lies where its joint is: no parent"));
    // The Parent field is dim for a line layer, but its whip still has a rectangle and can be
    // dragged. Physics, added next, removes that too.
    EXPECT_FALSE(rowOf(fixture.solid).parentWhip.isEmpty());
    app->mutateLayer(fixture.comp, fixture.solid, [](core::Layer& l) { return l.physics = true; });
    repaint();
    EXPECT_TRUE(rowOf(fixture.solid).parentWhip.isEmpty()) << "physics takes the parent whip";
    EXPECT_TRUE(hasTip("A joint's line lies where its joint is: no parent")) << "the line's reason comes first";

    // Physics on its own, and a kind that is always 3D.
    app->mutateLayer(fixture.comp, fixture.solid, [](core::Layer& l) {
        // Physics is still on from the step before, so clearing this link leaves physics as the
        // one reason on the solid.
        l.lineOf = {};
        return true;
    });
    // Adds a layer of a kind with no 2D form, for the third tooltip below.
    app->newParticles();
    repaint();
    EXPECT_TRUE(hasTip("Physics is 2D: turn Physics off to make it 3D"));
    EXPECT_TRUE(hasTip("A physics layer moves by itself: turn Physics off to parent it"));
    EXPECT_TRUE(hasTip("Models, 3D Shapes and Particles exist in 3D only"));
    // Tooltips are gathered anew with each painting, so the reason that no longer applies must be
    // gone.
    EXPECT_FALSE(hasTip("A joint's line lies where its joint is: 2D"));
}

TEST_F(TimelineTest, CompactRowsHaveNoSwitchesRightOfTheName) {
    app->compactTimeline = true;
    repaint();
    const TimelinePanel::Columns c = timeline->columns();
    for (const TimelinePanel::LayerRow& row : timeline->layerRows) {
        // With no switches in between, the name runs up to 8 px before the track; in the full
        // layout it ends 8 px before the 3D column.
        EXPECT_EQ(row.name.right, c.trackLeft - 8);
        for (const ui::Rect* r :
             {&row.threeD, &row.physics, &row.mode, &row.matte, &row.parent, &row.matteWhip, &row.parentWhip}) {
            EXPECT_TRUE(r->isEmpty());
        }
    }
}

TEST_F(TimelineTest, RowsOutOfViewKeepTheirRecordWithoutDrawing) {
    for (int i = 0; i < 40; ++i) {
        app->addSolidLayer(fixture.comp, "Fill " + std::to_string(i), core::Color{0.2, 0.2, 0.2, 1}, {10, 10}, 6);
    }
    repaint();
    ASSERT_EQ(timeline->layerRows.size(), 46u);
    const TimelinePanel::LayerRow& last = timeline->layerRows.back();
    // The position is worked out even for a row that is not drawn: 87 + 990 = 1077, below the
    // panel's bottom edge. Scrolling and drop positions can therefore count on the full list.
    EXPECT_FLOAT_EQ(last.row.top, 86 + 1 + 45 * 22);
    EXPECT_GT(last.row.top, kTimelineHeight);
    EXPECT_TRUE(last.eye.isEmpty()) << "nothing was drawn for it";
    EXPECT_TRUE(last.bar.isEmpty());
    EXPECT_FLOAT_EQ(timeline->contentHeight, 46 * 22 + 1 + 22);

    // Expanded rows are drawn in full wherever they are: their content may show.
    timeline->expandedLayers.insert(last.id.value);
    repaint();
    // Read from the list again and not through the reference above, which the repaint may have
    // left dangling.
    EXPECT_FALSE(timeline->layerRows.back().eye.isEmpty());

    // Scrolled to the end, the last row is in view.
    timeline->expandedLayers.clear();
    // Set directly, this goes further than the wheel allows, and the repaint keeps it: 1077 - 990
    // puts the last row at 87, where the first one normally starts.
    timeline->scrollY = 45 * 22;
    repaint();
    EXPECT_FLOAT_EQ(timeline->layerRows.back().row.top, 87);
    EXPECT_FALSE(timeline->layerRows.back().eye.isEmpty());
    EXPECT_TRUE(timeline->layerRows.front().eye.isEmpty());
}

TEST_F(TimelineTest, MenuFieldsNameLayersByIndexAndName) {
    // Labels count from 1 in stacking order, so the null at index 3 is number 4. An id without a
    // layer gives the text for no choice.
    EXPECT_EQ(timeline->layerLabel(fixture.text), "1. Title");
    EXPECT_EQ(timeline->layerLabel(fixture.null), "4. Null");
    EXPECT_EQ(timeline->layerLabel({999}), "None");
}

TEST_F(TimelineTest, ASelectedRowIsTintedAndTheRenameFieldTakesTheNamePlace) {
    // A copy, because its rectangle is still needed after the repaints below.
    const TimelinePanel::LayerRow before = rowOf(fixture.null);
    // A spot between the eye, which ends at 30, and the twirl, which starts at 86, so the pixel
    // shows the row's background and no control.
    const int x = 40, y = static_cast<int>(before.row.top + 2);
    const std::uint32_t plain = canvas->pixel(x, y);
    app->selectLayer(fixture.null, false, false);
    repaint();
    EXPECT_NE(canvas->pixel(x, y), plain);

    auto field = std::make_unique<ui::Widget>();
    // The panel takes ownership, and nameField is a plain pointer to the adopted widget. A bare
    // widget is enough, since the test looks at where it is placed.
    timeline->nameField = timeline->adopt(std::move(field));
    timeline->nameLayer = fixture.null;
    repaint();
    // Placement happens during painting: 16 px high, 3 px from the row's top and bottom edges,
    // starting 4 px left of the name.
    EXPECT_EQ(timeline->nameField->bounds,
              (ui::Rect{before.name.left - 4, before.row.top + 3, before.name.right, before.row.top + 19}));
    // The flag asks for removal and the next painting carries it out, dropping the child and
    // clearing the pointer together.
    timeline->nameDone = true;
    repaint();
    EXPECT_EQ(timeline->nameField, nullptr);
    EXPECT_TRUE(timeline->children().empty());
}

}  // namespace
}  // namespace oxle::app
