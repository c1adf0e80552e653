/*
 * Checks where the renderer card is placed, which rows it lists and how its switch drives the
 * viewer flag. The fixture mounts a viewer, and open() clicks the viewer's own button, so most
 * tests cover the path from the click through root.popups() to the card. The state in between
 * lives in app: a test changes the composition, the engine or the flag there and repaints before
 * it reads the card again. The placement test builds its own card and calls place() directly.
 */
#include "app/viewer/renderer_popover.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/kit/panel_kit.h"
#include "app/viewer/viewer_panel.h"
#include "core/eval/renderer_settings.h"
#include "ui/button.h"
#include "ui/root.h"

namespace oxle::app {
namespace {

class RendererPopoverTest : public kit::PanelKit {
protected:
    void SetUp() override {
        PanelKit::SetUp();
        viewer = mount(std::make_unique<ViewerPanel>(*app), 800, 500);
    }
    // Opens the popover with the bar's renderer button.
    RendererPopover* open() {
        click(viewer->rendererRect.centerX(), viewer->rendererRect.centerY());
        if (root.popups().empty()) return nullptr;
        // The root owns the card, so this pointer holds only while the popup stays open. The cast
        // gives null when the topmost popup is some other widget.
        return dynamic_cast<RendererPopover*>(root.popups().back().widget.get());
    }
    void setEngine(std::int64_t engine) {
        app->setValue({app->activeComp, {}, {}, "renderer.engine"}, engine, app->time());
        repaint();
    }

    ViewerPanel* viewer = nullptr;
};

TEST_F(RendererPopoverTest, PlacementOpensBelowOrAboveAndKeepsSixPixelsInside) {
    RendererPopover popover(*app);
    const ui::Rect area{0, 0, 800, 600};
    struct Case {
        ui::Rect anchor;
        ui::Rect placed;
        bool below;
    };
    // Rects are left, top, right, bottom. The card is 300 by 322 with a gap of 6, so the first
    // goes to 128 + 6 = 134. Under the second anchor there is no room, so the card ends at 560 - 6
    // = 554. The next two are pushed sideways to stay within 6 and 794. The last fits on neither
    // side (306 + 322 = 628, 194 - 322 = -128), so it counts as above and is held at top 6,
    // covering its anchor.
    for (const Case& c :
         {Case{{100, 100, 224, 128}, {100, 134, 400, 456}, true},
          Case{{100, 560, 224, 588}, {100, 232, 400, 554}, false},
          Case{{700, 100, 824, 128}, {494, 134, 794, 456}, true}, Case{{2, 100, 126, 128}, {6, 134, 306, 456}, true},
          Case{{100, 200, 224, 300}, {100, 6, 400, 328}, false}}) {
        popover.place(c.anchor, area);
        EXPECT_EQ(popover.bounds, c.placed) << c.anchor.left << ", " << c.anchor.top;
        EXPECT_EQ(popover.opensBelow, c.below) << c.anchor.left << ", " << c.anchor.top;
    }
}

TEST_F(RendererPopoverTest, TheButtonOpensANonModalCardWhoseRowsFollowTheEngine) {
    EXPECT_EQ(rendererLabel(*app), "3D Renderer");
    RendererPopover* popover = open();
    ASSERT_NE(popover, nullptr);
    EXPECT_FALSE(root.popups().back().modal);
    EXPECT_FALSE(popover->opensBelow) << "the button sits on the bottom bar";

    const core::CompData& comp = *app->project.comp(app->activeComp);
    std::size_t applying = 0;
    // Each bool adds 0 or 1, so this counts the properties that apply to the current engine.
    for (const core::Property& p : comp.renderer) applying += core::rendererPropertyApplies(comp, p, app->time());
    ASSERT_GT(applying, 0u);
    EXPECT_EQ(popover->painted.size(), applying);
    // The fixed 80 are the 74 above the first row and 6 below the last one.
    EXPECT_FLOAT_EQ(popover->contentHeight(), 22.0f * static_cast<float>(applying) + 80);
    EXPECT_FLOAT_EQ(popover->bounds.height(), popover->contentHeight());
    EXPECT_FLOAT_EQ(popover->painted.front().rect.top, popover->bounds.top + 74);
    EXPECT_EQ(popover->painted.front().ref.layer.value, 0u);

    // Opened upward, the card keeps its bottom edge as rows come and go.
    const float bottom = popover->bounds.bottom;
    const std::size_t before = popover->painted.size();
    setEngine(core::renderer::kRaytracer);
    EXPECT_NE(popover->painted.size(), before);
    EXPECT_FLOAT_EQ(popover->bounds.bottom, bottom);
    EXPECT_FLOAT_EQ(popover->bounds.height(), popover->contentHeight());
    setEngine(core::renderer::kFlat);
    EXPECT_FLOAT_EQ(popover->bounds.bottom, bottom);

    // Losing the composition while the card is open must leave an empty card of the fixed height,
    // not stale rows.
    app->activeComp = {};
    repaint();
    EXPECT_FLOAT_EQ(popover->contentHeight(), 80);
    EXPECT_FLOAT_EQ(popover->bounds.height(), 80);
    EXPECT_FLOAT_EQ(popover->bounds.bottom, bottom);
    EXPECT_TRUE(popover->painted.empty());
    EXPECT_EQ(rendererLabel(*app), "Renderer");
}

TEST_F(RendererPopoverTest, TheSwitchTurnsTheSpaceViewOnAndOffAtOnce) {
    RendererPopover* popover = open();
    ASSERT_NE(popover, nullptr);
    ui::Segmented* segments = popover->viewSwitch;
    ASSERT_EQ(segments->labels, (std::vector<std::string>{"Camera", "3D Space"}));
    EXPECT_EQ(segments->selected, 0);
    EXPECT_EQ(segments->bounds, (ui::Rect{popover->bounds.left + 10, popover->bounds.top + 40,
                                          popover->bounds.right - 10, popover->bounds.top + 66}));

    // The switch acts on the press, so the flag is read before the release is sent.
    const ui::Rect space = segments->segmentRect(1);
    press(space.centerX(), space.centerY());
    EXPECT_TRUE(app->viewerFlagA) << "before the release";
    release(space.centerX(), space.centerY());
    EXPECT_TRUE(viewer->spaceView());
    EXPECT_EQ(root.popups().size(), 1u) << "a press inside keeps the card open";

    const ui::Rect camera = segments->segmentRect(0);
    click(camera.centerX(), camera.centerY());
    EXPECT_FALSE(app->viewerFlagA);

    app->viewerFlagA = true;
    repaint();
    EXPECT_EQ(segments->selected, 1) << "the switch follows the flag";
}

TEST_F(RendererPopoverTest, NoCardOpensWithoutAComposition) {
    app->activeComp = {};
    repaint();
    EXPECT_EQ(open(), nullptr);
}

}  // namespace
}  // namespace oxle::app
