/*
 * Checks what the main window draws above its panels: the cards that follow a drag, the expression
 * whip, and the status, isolation and render notices. The first fixture mounts a whole main window
 * and connects its overlay to the root, so its tests change fields of the application state and
 * then either ask the look and text functions for their result or repaint and sample the canvas.
 * The second fixture paints just the bottom notices on a bare canvas, with their input in an
 * OverlayBottom instead of the application state. Texts and rectangles are compared exactly,
 * painted colours mostly within a tolerance per channel.
 */
#include "app/shell/overlay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/panel_kit.h"
#include "app/scripting/script_panel.h"
#include "app/shell/main_window.h"
#include "ui/canvas.h"
#include "ui/painter.h"
#include "ui/text_layout.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

// Each channel of the two colours within the tolerance.
bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
    // The alpha byte at shift 24 is not compared. With a tolerance of 8, channels 0x60 and 0x68
    // match, while 0x60 and 0x69 do not.
    for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) {
            return false;
        }
    }
    return true;
}

// Pixels of the canvas inside the rectangle near the colour.
int countNear(ui::Canvas& canvas, const ui::Rect& r, std::uint32_t colour, int tolerance) {
    int n = 0;
    // Edges are cut to whole pixels, and the right and bottom ones are excluded: {740, 36, 762,
    // 52} covers 22 x 16 = 352 pixels.
    for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y) {
        for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x) {
            if (near(canvas.pixel(x, y), colour, tolerance)) ++n;
        }
    }
    return n;
}

class OverlayTest : public kit::PanelKit {
protected:
    void SetUp() override {
        // The flag is static and outlasts a test, so it is reset before the window is built.
        ScriptPanel::developerMode = false;
        PanelKit::SetUp();
        window = mount(std::make_unique<MainWindow>(*app), 1440, 900);
        // Ties the window's overlay to the root's painting, so that repaint() puts the cards on
        // the canvas the tests sample.
        root.overlay = [this](ui::Painter& p) { window->paintOverlay(p); };
        app->statusText.clear();
        repaint();
    }
    // The first point down the timeline's rows where the layer is.
    core::Vec2 rowOf(core::ObjectId layer) const {
        const ui::Panel& timeline = *window->dockPanel("timeline");
        // Probes every second pixel, 120 in from the left edge, through the application's own hit
        // test, so no row height is assumed here. Without a hit the failure is recorded, but the
        // calling test carries on with a default point.
        for (float y = timeline.bounds.top; y < timeline.bounds.bottom; y += 2) {
            const core::Vec2 p{timeline.bounds.left + 120, y};
            if (app->layerAtPointHook(p) == layer) return p;
        }
        ADD_FAILURE() << "no row of the layer";
        return {};
    }
    static core::Vec2 centre(const ui::Widget& w) {
        return {(w.bounds.left + w.bounds.right) / 2, (w.bounds.top + w.bounds.bottom) / 2};
    }

    // Borrowed: mount() was handed the owning pointer.
    MainWindow* window = nullptr;
};

TEST_F(OverlayTest, TheEffectCardNamesTheLayerUnderIt) {
    app->draggingEffect = true;
    app->dragEffectLabel = "Gaussian Blur";
    app->dragEffectPos = rowOf(fixture.solid);
    EXPECT_EQ(effectDragText(*app), "Gaussian Blur  \u2192  Solid");
    app->dragEffectPos = {720, 20};  // the top bar
    EXPECT_EQ(effectDragText(*app), "Gaussian Blur");
    // The card and its accent badge are drawn right of and below the point.
    repaint();
    // The probe starts 20 right of and 16 below the drag point. Of its 352 pixels more than 200
    // must be accent, which leaves room for parts of the badge in other colours.
    EXPECT_GT(countNear(*canvas, {740, 36, 762, 52}, ui::theme::colors().accent, 8), 200);
}

TEST_F(OverlayTest, TheWhipShowsWhetherItCanLink) {
    const core::PropertyRef source{fixture.comp, fixture.solid, {}, "transform.opacity"};
    AppState::ExprWhip& whip = app->whip;
    whip.active = true;
    whip.source = source;
    whip.startX = 300;
    whip.startY = 300;
    whip.x = 600;
    whip.y = 300;
    // A target counts only while its stamp equals the paint pass. With a matching stamp, the
    // refusal below can come only from the target being the source itself.
    whip.passStamp = static_cast<std::uint64_t>(app->paintPass);
    whip.target = source;
    whip.message = "A property can't link to itself";

    const WhipLook own = whipLook(*app);
    EXPECT_FALSE(own.validTarget);
    EXPECT_FALSE(own.linked);

    // The same property on another layer is a valid target, but with the link still empty it stays
    // unlinked and the message becomes the label, its line break turned into a space.
    whip.target = {fixture.comp, fixture.text, {}, "transform.opacity"};
    whip.message = "Cannot link\nhere";
    const WhipLook refused = whipLook(*app);
    EXPECT_TRUE(refused.validTarget);
    EXPECT_FALSE(refused.linked);
    EXPECT_EQ(refused.label, "Cannot link here");

    // A link that isn't empty makes the look linked and replaces the message as the label.
    whip.link = "thisComp.layer(\"Title\")\n.transform.opacity";
    const WhipLook linked = whipLook(*app);
    EXPECT_TRUE(linked.linked);
    EXPECT_EQ(linked.label, "thisComp.layer(\"Title\") .transform.opacity");

    // A stamp of another pass is no target.
    whip.passStamp += 1;
    EXPECT_FALSE(whipLook(*app).validTarget);

    // The canvas can be tiny because nothing is painted on it; the painter is there for whipCard
    // to lay out its text.
    ui::Canvas scratch(10, 10);
    const ui::Painter painter(scratch);
    // The card sits 14 right of and 10 below the point and is 26 high: from (600, 300) that gives
    // left 614, top 310 and bottom 336.
    const LabelCard shortCard = whipCard(painter, "x", {600, 300});
    EXPECT_EQ(shortCard.text, "x");
    EXPECT_EQ(shortCard.rect.left, 614);
    EXPECT_EQ(shortCard.rect.top, 310);
    EXPECT_EQ(shortCard.rect.bottom, 336);
    // Text too wide for the card is cut with an ellipsis, and the width stops at 560.
    const LabelCard longCard = whipCard(painter, std::string(200, 'w'), {600, 300});
    EXPECT_EQ(longCard.rect.right - longCard.rect.left, 560);
    EXPECT_TRUE(longCard.text.ends_with("\u2026")) << longCard.text;
}

TEST_F(OverlayTest, TheWhipIsDrawnInTheColourOfItsState) {
    AppState::ExprWhip& whip = app->whip;
    whip.active = true;
    whip.source = {fixture.comp, fixture.solid, {}, "transform.opacity"};
    // The line runs level along y = 30, so its end at (700, 30) is a pixel that must carry its
    // colour.
    whip.startX = 200;
    whip.startY = 30;
    whip.x = 700;
    whip.y = 30;
    const ui::theme::Colors& c = ui::theme::colors();
    struct Case {
        const char* label;
        bool target;
        const char* link;
        std::uint32_t line;
    };
    const Case cases[] = {
        {"over its own source", false, "", c.text2},
        {"refused", true, "", c.text2},
        {"linked", true, "thisComp", c.accent},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        // The first case points the whip back at its source, so even a fresh stamp gives no valid
        // target.
        whip.target = k.target ? core::PropertyRef{fixture.comp, fixture.text, {}, "transform.opacity"} : whip.source;
        whip.link = k.link;
        whip.message = "Cannot link here";
        repaint();
        whip.passStamp = static_cast<std::uint64_t>(app->paintPass);  // the stamp a row would give this pass
        repaint();
        EXPECT_TRUE(near(canvas->pixel(700, 30), k.line, 24)) << std::hex << canvas->pixel(700, 30);
        // For the end point (700, 30), whipCard's offsets put the card at x = 714 and y from 40 to
        // 66, so this area lies within its rows. Danger pixels may appear there only for a valid
        // target that has no link.
        const int danger = countNear(*canvas, {720, 40, 900, 66}, c.danger, 40);
        if (k.target && !*k.link) {
            EXPECT_GT(danger, 10);
        } else {
            EXPECT_EQ(danger, 0);
        }
    }
}

TEST_F(OverlayTest, TheItemSuffixShowsOutsideTheTimelineAndTheViewer) {
    app->draggingItem = true;
    app->dragItemName = "clip.mov";
    app->dragItemPos = {720, 20};
    ItemDragLook look = itemDragLook(*app);
    EXPECT_EQ(look.label, "clip.mov  (drop in the Timeline or Viewer)");
    EXPECT_TRUE(look.muted);
    // Over either panel that accepts the drop, the suffix goes and the card is no longer muted.
    for (const core::Vec2 p : {centre(*window->dockPanel("viewer")), rowOf(fixture.text)}) {
        app->dragItemPos = p;
        look = itemDragLook(*app);
        EXPECT_EQ(look.label, "clip.mov");
        EXPECT_FALSE(look.muted);
    }
}

TEST(OverlayTexts, RenderCardNoticesAndTheStatusFade) {
    EXPECT_EQ(renderCardNote({}), "Esc to cancel");
    // The render card drops the file ending and names one file, here the one further along. The
    // isolation notice keeps the ending and counts the other files, as in (+2).
    EXPECT_EQ(renderCardNote({{"a.wav", 0.1}, {"voice.wav", 0.42}}), "Isolating voice 42 %");
    EXPECT_EQ(isolationNotice({{"voice.wav", 0.42}}), "Isolating voice: voice.wav \u00b7 42 %");
    EXPECT_EQ(isolationNotice({{"first.wav", 0.999}, {"b.wav", 0.5}, {"c.wav", 0}}),
              "Isolating voice: first.wav \u00b7 99 % (+2)");
    EXPECT_EQ(isolationNotice({}), "");
    // Percentages are cut towards zero, not rounded: -1.5 becomes -1, just as 99.9 becomes 99
    // above, so 100 % never shows early.
    EXPECT_EQ(percentOf(-0.015), -1);
    // Full until 3.6 seconds, then a straight fall to nothing at 4: at 3.8 it is (4 - 3.8) / 0.4 =
    // 0.5. A negative age counts as fresh.
    const std::pair<double, float> fades[] = {{0, 1}, {3.6, 1}, {3.8, 0.5f}, {4, 0}, {9, 0}, {-1, 1}};
    for (const auto& f : fades) EXPECT_NEAR(statusOpacity(f.first), f.second, 1e-6) << f.first;
    // The card is centred without rounding, (1001 - 380) / 2 = 310.5, and ends 26 above the
    // window's bottom: 814 + 60 = 874.
    const ui::Rect card = renderCardRect({0, 0, 1001, 900});
    EXPECT_FLOAT_EQ(card.left, 310.5f);
    EXPECT_FLOAT_EQ(card.top, 814);
    EXPECT_FLOAT_EQ(card.right - card.left, 380);
    EXPECT_FLOAT_EQ(card.bottom - card.top, 60);
}

// The bottom of a 1000 x 400 window over a flat background.
class OverlayBottomTest : public kit::PanelKit {
protected:
    ui::Canvas& paint(const OverlayBottom& bottom) {
        // Each call starts on a new canvas, so nothing from an earlier paint shows through; a
        // reference returned before is then no longer valid.
        picture = std::make_unique<ui::Canvas>(1000, 400);
        ui::Painter p(*picture);
        p.fillRect({0, 0, 1000, 400}, kBackground);
        paintOverlayBottom(p, {0, 0, 1000, 400}, bottom);
        return *picture;
    }
    static constexpr std::uint32_t kBackground = 0xFF204060;
    std::unique_ptr<ui::Canvas> picture;
};

TEST_F(OverlayBottomTest, TheStatusFadesAndGivesWayToRenders) {
    OverlayBottom bottom;
    bottom.status = "Saved";
    // Inside the card's rounded left end, clear of its text, at its middle.
    const float w = ui::Painter(*std::make_unique<ui::Canvas>(1, 1)).measure("Saved", ui::Font::Body) + 32;
    // A one-line card spans y from 342 to 374, so 358 is its middle; x is 8 inside the left edge
    // of a card centred on 500.
    const int probe = static_cast<int>(500 - w / 2) + 8, y = 358;
    bottom.statusAge = 1;
    paint(bottom);
    const std::uint32_t card = picture->pixel(probe, y);
    EXPECT_FALSE(near(card, kBackground, 16)) << std::hex << card;
    bottom.statusAge = 3.6;
    paint(bottom);
    EXPECT_EQ(picture->pixel(probe, y), card);

    bottom.statusAge = 3.8;
    paint(bottom);
    const std::uint32_t got = picture->pixel(probe, y);
    for (int shift : {0, 8, 16}) {
        // At age 3.8 the card is half opaque, so each channel is the mean of card and background:
        // a card channel of 32 over 96 would give 64. The margin of 2 absorbs rounding.
        const int want =
            (static_cast<int>((card >> shift) & 0xFF) + static_cast<int>((kBackground >> shift) & 0xFF)) / 2;
        EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), want, 2) << std::hex << got;
    }

    bottom.statusAge = 4;
    paint(bottom);
    EXPECT_EQ(countNear(*picture, {0, 300, 1000, 400}, kBackground, 0), 100 * 1000);

    // A render hides the status: a long status would reach outside the card.
    bottom.statusAge = 1;
    bottom.status = std::string(80, 'W');
    bottom.rendering = true;
    bottom.renderLabel = "Rendering frame 3 of 10";
    bottom.renderFraction = 1.7;  // drawn as a full bar
    paint(bottom);
    // The render card spans x from 310 to 690 here. The pixel at 210 would be covered by the long
    // status if it were still drawn, and the one at 670 is accent only if 1.7 was clamped to a
    // full bar.
    const ui::Rect r = renderCardRect({0, 0, 1000, 400});
    EXPECT_TRUE(near(picture->pixel(static_cast<int>(r.left) - 100, 358), kBackground, 0));
    EXPECT_TRUE(near(picture->pixel(static_cast<int>(r.right) - 20, static_cast<int>(r.top) + 41),
                     ui::theme::colors().accent, 8));
}

// A long status is shown whole, wrapped in a card that grows upwards, so the
// reason at its end is read; past six lines the last one ends in "…".
TEST_F(OverlayBottomTest, ALongStatusWrapsWholeInATallerCard) {
    OverlayBottom bottom;
    bottom.statusAge = 1;
    bottom.status =
        "Open failed: malformed project: [json.exception.type_error.302] type must be number, but is "
        "string in /home/someone/Documents/Oxle Zenthary/Projects/A long project name/"
        "A long project name.oxle - the reason at the end";
    const std::vector<std::string> lines = noticeLines(bottom.status, 600);
    ASSERT_GT(lines.size(), 1u);
    ASSERT_LE(lines.size(), 6u);
    EXPECT_TRUE(lines.back().ends_with("the reason at the end")) << lines.back();
    for (const std::string& line : lines) EXPECT_LE(ui::measureText(line, ui::Font::Body), 600) << line;

    // The card's outline reaches as many lines up from its fixed bottom.
    paint(bottom);
    // Each line adds 20 to a card with 12 of padding and a bottom fixed 26 above the window's:
    // three lines would put the top at 400 - 26 - 12 - 60 = 302.
    const float cardTop = 400 - 26 - 12 - 20 * static_cast<float>(lines.size());
    EXPECT_FALSE(near(picture->pixel(500, static_cast<int>(cardTop) + 3), kBackground, 16));
    EXPECT_TRUE(near(picture->pixel(500, static_cast<int>(cardTop) - 30), kBackground, 2));

    // One word without spaces has to be broken inside itself, and the six-line limit still holds.
    const std::vector<std::string> many = noticeLines(std::string(2000, 'W'), 600);
    ASSERT_EQ(many.size(), 6u);
    EXPECT_TRUE(many.back().ends_with("\u2026")) << many.back();
}

}  // namespace
}  // namespace oxle::app
