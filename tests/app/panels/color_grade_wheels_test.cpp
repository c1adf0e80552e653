// The colour corrector's wheels and warper: puck and master drags, the
// wheel resets, warp point hits, drags and their rounding, the mesh menu,
// the disc picture's rebuilds and the warper picker.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/panel_kit.h"
#include "app/panels/color_grade_panel.h"
#include "color/aces2.h"
#include "color_grade_fixture.h"
#include "ui/menu.h"
#include "ui/text_field.h"

namespace oxle::app::test {
namespace {

using GradeId = ColorGradePanel::Id;

// Adds what the wheel and warper tests need to aim the pointer: a wheel's slot looked up by its
// id, and the centre and radius of the warper's disc.
class WheelsTest : public ColorGradeTest {
protected:
    const ColorGradePanel::WheelSlot& slot(GradeId id) const {
        for (const ColorGradePanel::WheelSlot& s : panel->wheels) {
            if (s.id == id) return s;
        }
        // An unknown id fails the test but still returns a valid reference, so that the caller can
        // run on to its end.
        ADD_FAILURE() << "no wheel " << static_cast<int>(id);
        return panel->wheels.front();
    }
    ui::Point warpCentre() const { return centre(panel->warperRect); }
    // Repeats the panel's own margin of 12 px. The disc test compares it with discRadius, so a
    // changed layout shows up there.
    float warpRadius() const { return panel->warperRect.width() / 2 - 12; }
};

TEST_F(WheelsTest, APuckDraggedPastTheRimStaysOnTheUnitCircle) {
    const core::ObjectId layer = footageLayer("clip.png");
    mountPanel();
    select({layer});
    const ColorGradePanel::WheelSlot& gain = slot(GradeId::Gain);
    const ui::Point z = centre(gain.wheelRect);
    // The pointer distance that moves a puck from the centre to the rim. Half of it must therefore
    // give 0.5. The lower limit of 20 px applies to very small wheels.
    const float travel = 2.5f * std::max(gain.wheelRect.width() / 2 - 9, 20.0f);

    drag(z.x, z.y, z.x + travel / 2, z.y);
    EXPECT_NEAR(gradeOf(layer).gain.x, 0.5, 1e-6) << "the puck moves 2.5 times slower than the pointer";
    EXPECT_NEAR(gradeOf(layer).gain.y, 0, 1e-12);

    // Three times the full travel on both axes leads far outside the circle, so the result must be
    // brought back to length 1. Screen y grows downwards, hence the minus for an upward drag.
    drag(z.x, z.y, z.x + 3 * travel, z.y - 3 * travel);
    const core::grade::Wheel w = gradeOf(layer).gain;
    EXPECT_NEAR(std::hypot(w.x, w.y), 1, 1e-9);
    EXPECT_GT(w.y, 0) << "up is positive";
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Color Corrector", "Color Corrector"}));

    // The master gets a value of its own, to show that the double click resets x and y and leaves
    // it alone.
    editGrade(layer, [](core::grade::Grade& g) { g.gain.master = 0.4; });
    click(z.x, z.y, 2);
    EXPECT_EQ(gradeOf(layer).gain, (core::grade::Wheel{0, 0, 0.4})) << "a double click centres the puck only";
}

TEST_F(WheelsTest, TheMasterDragsInHundredthsAndTakesTypedValues) {
    const core::ObjectId layer = footageLayer("clip.png");
    mountPanel();
    select({layer});
    const ui::Point at = centre(slot(GradeId::Lift).valueRect);
    struct Case {
        float dx;
        std::uint32_t mods;
        double master;
    };
    // A pixel is worth 0.004, and four times that with Shift. 3 px give 0.012, which is rounded to
    // 0.01; -20 px with Shift give -0.32; 900 px would give 3.6 and stop at 1.
    const Case cases[] = {{10, 0, 0.04}, {3, 0, 0.01}, {-20, platform::kModShift, -0.32}, {900, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        editGrade(layer, [](core::grade::Grade& g) { g.lift.master = 0; });
        drag(at.x, at.y, at.x + c.dx, at.y, 1, c.mods);
        EXPECT_NEAR(gradeOf(layer).lift.master, c.master, 1e-12);
    }

    editGrade(layer, [](core::grade::Grade& g) { g.lift.master = 0.25; });
    click(at.x, at.y);
    ASSERT_TRUE(panel->entry->visible);
    EXPECT_EQ(panel->entry->edit.text, "0.25");
    EXPECT_EQ(panel->entry->bounds, slot(GradeId::Lift).valueRect);
    // Selecting the whole text first makes the typed value replace the shown "0.25" instead of
    // being added to it.
    key(kit::letter('A'), platform::kModCommand);
    send(ui::test::text("-0,5"));
    key(platform::Key::Enter);
    EXPECT_DOUBLE_EQ(gradeOf(layer).lift.master, -0.5);
    click(at.x, at.y, 2);
    EXPECT_DOUBLE_EQ(gradeOf(layer).lift.master, 0);
}

TEST_F(WheelsTest, ResetColorWheelsZeroesAllFourInOneStep) {
    const core::ObjectId layer = footageLayer("clip.png");
    mountPanel();
    select({layer});
    editGrade(layer, [](core::grade::Grade& g) {
        g.lift = {0.1, 0.2, 0.3};
        g.gamma = {-0.1, 0, 0.5};
        g.gain = {0, 0.4, -0.2};
        g.offset = {0.3, 0.3, 0.1};
        // A value outside the wheels, which their reset must not touch.
        g.exposure = 1;
    });
    click(panel->wheelsResetRect.right - 10, panel->wheelsResetRect.centerY());
    const core::grade::Grade g = gradeOf(layer);
    for (const core::grade::Wheel& w : {g.lift, g.gamma, g.gain, g.offset}) EXPECT_EQ(w, core::grade::Wheel{});
    EXPECT_DOUBLE_EQ(g.exposure, 1);
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Reset Color Wheels"});
}

TEST_F(WheelsTest, PointDragsStopAtSixtyDegreesAndTwiceTheRing) {
    const core::ObjectId layer = footageLayer("clip.png");
    mountPanel();
    select({layer});
    const core::grade::Grade g = gradeOf(layer);
    // Points are stored ring by ring, so the index is ring * hues + column. In the default mesh of
    // 6 hues and 4 rings this is point 6.
    const int index = 1 * 6 + 0;  // ring 1, at 0 degrees
    const ui::Point start = panel->warpPointAt(index, g);
    const ui::Point w = warpCentre();
    // Ring r lies at (r + 1) / rings of the disc's radius, so ring 1 of 4 sits halfway out.
    const float ringRadius = warpRadius() * 2 / 4;
    ASSERT_NEAR(start.x - w.x, ringRadius, 1e-3);

    // 90 degrees round, a little further out.
    drag(start.x, start.y, w.x, w.y - ringRadius * 1.25f);
    // The pointer ends at 90 degrees and 1.25 times the ring's radius. The angle stops at 60,
    // while the scale is within its limit and is kept.
    core::grade::WarpPoint p = gradeOf(layer).warp[index];
    EXPECT_DOUBLE_EQ(p.h, 60);
    EXPECT_DOUBLE_EQ(p.s, 1.25);
    EXPECT_EQ(panel->selectedPoint, index);

    // -30.04 degrees and far outside: one decimal, the scale clamped at 2.
    const ui::Point moved = panel->warpPointAt(index, gradeOf(layer));
    const double a = -30.04 * M_PI / 180;
    drag(moved.x, moved.y, w.x + static_cast<float>(std::cos(a)) * ringRadius * 5,
         w.y - static_cast<float>(std::sin(a)) * ringRadius * 5);
    p = gradeOf(layer).warp[index];
    EXPECT_NEAR(p.h, -30.0, 1e-12);
    EXPECT_DOUBLE_EQ(p.s, 2);

    // Inside the ring, three decimals.
    const ui::Point far = panel->warpPointAt(index, gradeOf(layer));
    drag(far.x, far.y, w.x + ringRadius * 0.12345f, w.y);
    p = gradeOf(layer).warp[index];
    EXPECT_DOUBLE_EQ(p.h, 0);
    EXPECT_NEAR(p.s, 0.123, 1e-12);
    // An exact comparison on purpose: the stored scale must be the rounded number itself, not
    // merely close to it.
    EXPECT_EQ(p.s, std::round(p.s * 1000) / 1000);
}

TEST_F(WheelsTest, TheNearerPointWinsAndTheLowerIndexOnATie) {
    const core::ObjectId layer = footageLayer("clip.png");
    mountPanel();
    select({layer});
    // Writes the complete mesh on each call, so nothing is left of the previous offset, and
    // returns the resulting grade for the hit tests.
    const auto mesh = [&](double secondOffset) {
        editGrade(layer, [secondOffset](core::grade::Grade& g) {
            g.warpMesh = {12, 6};
            g.warp.assign(72, core::grade::WarpPoint{});
            g.warp[1] = {secondOffset, 1};  // point 1 turned back towards point 0
        });
        return gradeOf(layer);
    };
    // With 12 hues the columns are 30 degrees apart, so turning point 1 by -30 puts it exactly on
    // point 0.
    core::grade::Grade g = mesh(-30);
    const ui::Point a = panel->warpPointAt(0, g);
    ASSERT_EQ(panel->warpPointAt(1, g), a);
    EXPECT_EQ(panel->warpHit({a.x + 1, a.y - 1}, g), 0) << "a tie: the lower index";

    // Now point 1 stands at 30 - 26 = 4 degrees, close enough to point 0 for the two 8 px hit
    // areas to overlap.
    g = mesh(-26);
    const ui::Point b = panel->warpPointAt(1, g);
    ASSERT_LT(std::hypot(a.x - b.x, a.y - b.y), 8);
    // The probe lies beyond point 1 by the gap between the two points, so it is one gap from point
    // 1 and two from point 0. The nearer one must win despite its higher index; the next line
    // mirrors this.
    EXPECT_EQ(panel->warpHit({b.x + (b.x - a.x), b.y + (b.y - a.y)}, g), 1);
    EXPECT_EQ(panel->warpHit({a.x - (b.x - a.x), a.y - (b.y - a.y)}, g), 0);
    EXPECT_EQ(panel->warpHit({a.x + 8, a.y}, g), -1) << "8 px away is outside";
    EXPECT_EQ(panel->warpHit(centre(panel->warperRect), g), -1) << "the centre holds no point";
}

TEST_F(WheelsTest, APointDragWritesOnlyIntoTargetsThatHaveThePoint) {
    const core::ObjectId small = footageLayer("small.png");
    const core::ObjectId large = footageLayer("large.png");  // on top: the first target
    mountPanel();
    editGrade(large, [](core::grade::Grade& g) {
        g.warpMesh = {12, 6};
        g.warp.assign(72, core::grade::WarpPoint{});
    });
    select({large, small});
    // The point and its place on the screen are taken from the first target's mesh, so the rest of
    // the test depends on this order.
    ASSERT_EQ(panel->targets().front(), large);
    // This is index 63, which the small mesh with its 24 points does not have. The drag must skip
    // that layer, neither growing its list nor changing a point.
    const int index = 5 * 12 + 3;  // outer ring, at 90 degrees
    const ui::Point p = panel->warpPointAt(index, gradeOf(large));
    drag(p.x, p.y, p.x - 10, p.y + 4);
    EXPECT_NE(gradeOf(large).warp[index], core::grade::WarpPoint{});
    EXPECT_EQ(gradeOf(small).warp.size(), 24u);
    EXPECT_TRUE(gradeOf(small).warpStill());

    // Index 2 exists in both meshes, though at 60 degrees in one and 120 in the other. Points are
    // matched by index, not by hue, and receive the same offset and scale.
    const int shared = 2;
    const ui::Point q = panel->warpPointAt(shared, gradeOf(large));
    drag(q.x, q.y, q.x + 2, q.y - 6);
    EXPECT_EQ(gradeOf(small).warp[shared], gradeOf(large).warp[shared]);
}

TEST_F(WheelsTest, TheMeshMenuResamplesRoundedAndClearsTheSelection) {
    const core::ObjectId layer = footageLayer("clip.png");
    mountPanel();
    select({layer});
    // More decimals than a drag would store, so that the rounding of the resampled points is put
    // to the test.
    editGrade(layer, [](core::grade::Grade& g) { g.warp[7] = {13.37, 1.2345}; });
    panel->selectedPoint = 7;
    panel->probeShown = true;
    const ui::Point mesh = centre(field(GradeId::Mesh).box);
    click(mesh.x, mesh.y);
    ui::Menu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items.size(), 5u);
    EXPECT_TRUE(menu->items[1].checked);
    EXPECT_EQ(menu->items[4].label, "12 hues \xC3\x97 6 rings");
    menu->activate(4);
    const core::grade::Grade g = gradeOf(layer);
    EXPECT_EQ(g.warpMesh, (core::grade::WarpMesh{12, 6}));
    ASSERT_EQ(g.warp.size(), 72u);
    bool moved = false;
    for (const core::grade::WarpPoint& w : g.warp) {
        EXPECT_EQ(w.h, std::round(w.h * 10) / 10);
        EXPECT_EQ(w.s, std::round(w.s * 1000) / 1000);
        // Without this check a menu that simply replaced the mesh with neutral points would pass,
        // since those are rounded as well.
        moved = moved || !(w == core::grade::WarpPoint{});
    }
    EXPECT_TRUE(moved) << "the resampled mesh keeps the old one's effect";
    EXPECT_EQ(lastUndoName(), "Color Warper Mesh");
    // The old index means another point in the new mesh: 7 was ring 1, column 1 with 6 hues, but
    // is ring 0, column 7 with 12. Keeping it would select the wrong point.
    EXPECT_EQ(panel->selectedPoint, -1);
    EXPECT_FALSE(panel->probeShown);

    // Reset keeps the size; a double click on a point makes it neutral.
    editGrade(layer, [](core::grade::Grade& e) { e.warp[0] = {20, 1.5}; });
    const ui::Point p = panel->warpPointAt(0, gradeOf(layer));
    click(p.x, p.y, 2);
    EXPECT_EQ(gradeOf(layer).warp[0], core::grade::WarpPoint{});
    EXPECT_EQ(lastUndoName(), "Color Warper");
    editGrade(layer, [](core::grade::Grade& e) { e.warp[9] = {20, 1.5}; });
    click(panel->warperResetRect.right - 8, panel->warperResetRect.centerY());
    EXPECT_TRUE(gradeOf(layer).warpStill());
    EXPECT_EQ(gradeOf(layer).warp.size(), 72u);
    EXPECT_EQ(lastUndoName(), "Reset Color Warper");
}

TEST_F(WheelsTest, TheDiscIsRebuiltForANewToneMappingOrRadius) {
    const core::ObjectId layer = footageLayer("clip.png");
    // Set before mounting, because mounting already paints and the disc picture is made with the
    // compute device.
    app->gpu = &computeContext();
    mountPanel();
    select({layer});
    ASSERT_TRUE(panel->discImage);
    const auto first = panel->discImage;
    EXPECT_EQ(panel->discTone, 0);
    EXPECT_FLOAT_EQ(panel->discRadius, warpRadius());
    EXPECT_EQ(first->width(), static_cast<int>(2 * warpRadius()));
    repaint();
    EXPECT_EQ(panel->discImage, first) << "kept while nothing changes";

    editGrade(layer, [](core::grade::Grade& g) { g.toneMapping = 1; });
    EXPECT_NE(panel->discImage, first);
    EXPECT_EQ(panel->discTone, 1);
    const auto classic = panel->discImage;
    // A narrower panel shrinks the warper and with it the radius, which calls for a new picture
    // although the tone mapping is unchanged.
    resize(260, 1400);
    EXPECT_NE(panel->discImage, classic);
    EXPECT_FLOAT_EQ(panel->discRadius, warpRadius());
}

TEST_F(WheelsTest, AProbedColourSelectsItsRingAndColumn) {
    const core::ObjectId layer = footageLayer("clip.png");
    mountPanel();
    select({layer});
    // A colour of hue 359 degrees as the viewer shows it.
    const color::aces2::Float3 display = color::aces2::forward(color::aces2::fromJMh({40, 25, 359}));
    // The exponent 1 / 2.4 turns the linear display light into the encoded colour that the probe
    // is given.
    const core::Color shown{std::pow(display[0], 1 / 2.4), std::pow(display[1], 1 / 2.4), std::pow(display[2], 1 / 2.4),
                            1};
    panel->probeWarper(shown);
    EXPECT_TRUE(panel->probeShown);
    EXPECT_NEAR(panel->probeHue, 359, 1);
    // Columns are 60 degrees apart, so 359 is nearest to 360, which has to wrap round to column 0
    // instead of giving a column 6. The remainder drops the ring. A missing selection fails as
    // well, since -1 % 6 is -1.
    EXPECT_EQ(panel->selectedPoint % 6, 0) << "hue 359 is column 0 of 6";
}

// Follows the picker twice: first hovering and aborting, which must clear the preview, then a
// completed pick, which must keep the selected point and the probe.
TEST_F(WheelsTest, ThePickerSelectsOnPickAndClearsOnCancel) {
    const core::ObjectId adjustment = app->addAdjustmentLayer(fixture.comp, "Grade", 0);
    app->gpu = &computeContext();
    mountPanel();
    select({adjustment});
    const core::Color red{0.9, 0.2, 0.15, 1};

    click(panel->pickerRect.centerX(), panel->pickerRect.centerY());
    ASSERT_TRUE(app->eyedropperPick) << status();
    EXPECT_TRUE(app->eyedropperBeforeGrade);
    EXPECT_EQ(app->eyedropperLayer, adjustment);
    // Hovering already shows the probe and selects a point, so the abort below has something to
    // undo.
    app->eyedropperHover(red);
    EXPECT_TRUE(panel->probeShown);
    EXPECT_GE(panel->selectedPoint, 0);
    app->abortEyedropper();  // Escape
    EXPECT_FALSE(panel->probeShown);
    EXPECT_EQ(panel->selectedPoint, -1);

    click(panel->pickerRect.centerX(), panel->pickerRect.centerY());
    ASSERT_TRUE(app->eyedropperPick);
    // The callback is copied first, so that the call below does not depend on what
    // cancelEyedropper leaves in the state.
    const auto pick = app->eyedropperPick;
    app->cancelEyedropper();  // a click in the viewer ends picking without the cancel
    pick(red);
    EXPECT_GE(panel->selectedPoint, 0);
    EXPECT_TRUE(panel->probeShown);
    EXPECT_EQ(status(), "Color Warper: point selected - drag it to move that colour");
}

}  // namespace
}  // namespace oxle::app::test
