// Overlay interacts: which effects have one, the canonical-to-view
// transform, the offscreen drawing and its difference matte, pen and key
// events with the values the plug-in sets, the draw suite's answers, and
// interacts that refuse to be made or crash.
#include "ofx/overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ofx/host.h"
#include "ofx/loading.h"
#include "ofx/suites.h"
#include "overlay_fixture.h"
#include "ui/fonts.h"
#include "ui/text_layout.h"

// The crash guard, not the sanitizers, handles the fatal signals here.
extern "C" const char* __asan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}
// OSMesa keeps bookkeeping of its context that it never frees.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libOSMesa.so\n"; }

namespace oxle::ofx {
namespace {

using namespace testing;

const std::string kDraw = "com.test.overlay.draw";
const OverlayView kIdentity{100, 50, {}};

// The RGBA bytes of the picture at view pixel (x, y).
std::vector<int> at(const std::vector<std::uint8_t>& picture, int width, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {picture[i], picture[i + 1], picture[i + 2], picture[i + 3]};
}

// Makes the effect instance's interact (drawing nothing) and empties the log.
void primed(const core::SceneEffect& effect) {
    overlaysReady();
    overlayScene(4);
    drawOverlay(effect, kIdentity);
    overlayLog();
}

// Kept first: a process that never set the GPU context has no overlays.
TEST(OfxOverlay, NoEffectHasAnOverlayBeforeTheGpuContextIsSet) {
    overlayBinary();
    EXPECT_FALSE(hasOverlay("ofx." + kDraw));
    EXPECT_TRUE(drawOverlay(overlayEffect(kDraw), kIdentity).empty());
}

TEST(OfxOverlay, OnlyInstalledPluginsWithAnInteractHaveOverlays) {
    overlaysReady();
    EXPECT_TRUE(hasOverlay("ofx." + kDraw));
    EXPECT_TRUE(hasOverlay("ofx.com.test.overlay.v1"));
    EXPECT_FALSE(hasOverlay("ofx.com.test.overlay.none"));
    EXPECT_FALSE(hasOverlay("ofx.com.test.not.installed"));
    EXPECT_FALSE(hasOverlay(kDraw));  // not an OpenFX effect id
    std::vector<PluginEdit> edits;
    EXPECT_FALSE(overlayPen(overlayEffect("com.test.overlay.none"), kIdentity, Pen::Down, 1, 1, edits));
    EXPECT_TRUE(drawOverlay(overlayEffect("com.test.overlay.none"), kIdentity).empty());
}

TEST(OfxOverlay, CanonicalCoordinatesRunUpwardsFromTheLayersBottomLeft) {
    const core::SceneEffect effect = overlayEffect(kDraw);
    const auto t = detail::canonicalView(effect, kIdentity);
    const core::Affine2 toView{t.transform[0], t.transform[1], t.transform[2],
                               t.transform[3], t.transform[4], t.transform[5]};
    EXPECT_EQ(toView.map({0, 0}), (core::Vec2{0, 50}));
    EXPECT_EQ(toView.map({100, 50}), (core::Vec2{100, 0}));
    EXPECT_DOUBLE_EQ(t.pixelScale, 1);

    // The content origin moves the layer; a view that halves doubles the scale.
    core::SceneEffect moved = overlayEffect(kDraw, 1, 100.5, 49.2);
    moved.layerOrigin = {10, 20};
    const auto half = detail::canonicalView(moved, {100, 50, {0.5, 0, 0, 0.5, 3, 4}});
    const core::Affine2 halfView{half.transform[0], half.transform[1], half.transform[2],
                                 half.transform[3], half.transform[4], half.transform[5]};
    EXPECT_EQ(halfView.map({0, 0}), (core::Vec2{3 + 5, 4 + (20 + 50) * 0.5}));
    EXPECT_DOUBLE_EQ(half.pixelScale, 2);

    const auto flat = detail::canonicalView(effect, {100, 50, {0, 0, 0, 0, 0, 0}});
    EXPECT_DOUBLE_EQ(flat.pixelScale, 1e9);
}

TEST(OfxOverlay, TheMatteComesFromThePassesOverBlackAndWhite) {
    struct Case {
        std::vector<std::uint8_t> black, white, picture;
    };
    const Case cases[] = {
        {{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}},              // opaque red
        {{128, 0, 0, 255}, {255, 127, 127, 255}, {128, 0, 0, 128}},          // red at half coverage
        {{0, 0, 0, 255}, {255, 255, 255, 255}, {}},                          // nothing drawn
        {{200, 200, 200, 255}, {100, 100, 100, 255}, {200, 200, 200, 255}},  // darker over white
    };
    for (const Case& c : cases) EXPECT_EQ(detail::differenceMatte(c.black.data(), c.white.data(), 1, 1), c.picture);

    // Read-backs come bottom row first; the picture is top row first.
    const std::vector<std::uint8_t> black = {0, 0, 0, 255, 0, 0, 255, 255};
    const std::vector<std::uint8_t> white = {255, 255, 255, 255, 0, 0, 255, 255};
    EXPECT_EQ(detail::differenceMatte(black.data(), white.data(), 1, 2),
              (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 0, 0, 0}));
}

TEST(OfxOverlay, DrawingNothingOrAtNoSizeGivesAnEmptyPicture) {
    std::vector<std::uint8_t> picture{1};
    const std::array<double, 6> identity{1, 0, 0, 1, 0, 0};
    EXPECT_TRUE(detail::drawGlOverlay(
        8, 4, identity, [] {}, picture));
    EXPECT_TRUE(picture.empty());
    EXPECT_FALSE(detail::drawGlOverlay(
        0, 4, identity, [] {}, picture));
    EXPECT_FALSE(detail::drawGlOverlay(
        8, -1, identity, [] {}, picture));
}

TEST(OfxOverlay, ARectangleCoversTheViewPixelsTheTransformGives) {
    overlaysReady();
    overlayScene(0);
    const std::vector<std::uint8_t> picture = drawOverlay(overlayEffect(kDraw), kIdentity);
    ASSERT_EQ(picture.size(), 100u * 50 * 4);
    int wrong = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) {
            const bool inside = x >= 10 && x < 30 && y >= 30 && y < 40;
            const std::vector<int> wanted = inside ? std::vector<int>{255, 0, 0, 255} : std::vector<int>{0, 0, 0, 0};
            if (at(picture, 100, x, y) != wanted) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    // A second size makes the framebuffer again; no width draws nothing.
    EXPECT_EQ(drawOverlay(overlayEffect(kDraw), {40, 60, {}}).size(), 40u * 60 * 4);
    EXPECT_TRUE(drawOverlay(overlayEffect(kDraw), {0, 50, {}}).empty());
    // An interact made with reply default draws as well.
    EXPECT_FALSE(drawOverlay(overlayEffect("com.test.overlay.v1"), kIdentity).empty());
}

// The inked pixels of one line of text all lie inside the box its
// alignment gives around the position, and there are some.
TEST(OfxOverlay, TextLiesInsideTheBoxItsAlignmentGives) {
    std::string error;
    ASSERT_TRUE(ui::initFonts(OXLE_TEST_FONTS_DIR, &error)) << error;
    overlaysReady();
    overlayScene(2);
    const ui::SizedFont font{ui::font(ui::Font::Body).typeface, 13};
    const std::vector<ui::TextRun> runs = ui::layoutText("Hgy", font);
    const double width = std::ceil(runs.back().x + runs.back().width);
    const ui::FontMetrics metrics = ui::fontMetrics(font);
    const double ascent = -metrics.ascent, descent = metrics.descent;
    const double height = std::ceil(ascent + descent);
    struct Case {
        int alignment;
        double left;  // box edges from the position, view pixels with y downwards
        double top;
    };
    const Case cases[] = {
        {1 | 16, 0, -ascent},               // left, baseline
        {3 | 20, -width / 2, -height / 2},  // centred both ways
        {2 | 4, -width, 0},                 // right, top
        {8, 0, -height},                    // bottom
    };
    const OverlayView view{200, 100, {}};
    for (const Case& c : cases) {
        // Canonical (100, 50) is view (100, 50).
        overlayText("Hgy", 100, 50, c.alignment);
        const std::vector<std::uint8_t> picture = drawOverlay(overlayEffect(kDraw, 1, 200, 100), view);
        ASSERT_EQ(picture.size(), 200u * 100 * 4) << c.alignment;
        int inked = 0, outside = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                if (at(picture, 200, x, y)[3] < 64) continue;
                ++inked;
                const bool in = x >= 100 + c.left - 1 && x < 100 + c.left + width + 1 && y >= 50 + c.top - 1 &&
                                y < 50 + c.top + height + 1;
                if (!in) ++outside;
            }
        EXPECT_GT(inked, 20) << c.alignment;
        EXPECT_EQ(outside, 0) << c.alignment;
    }
}

TEST(OfxOverlay, PenEventsCarryCanonicalAndViewportPositions) {
    primed(overlayEffect(kDraw));
    std::vector<PluginEdit> edits;
    EXPECT_TRUE(overlayPen(overlayEffect(kDraw), kIdentity, Pen::Down, 10.5, 20.5, edits));
    EXPECT_EQ(overlayLog(), "down:10.5,29.5@11,21 pressure 1 scale 1;");
    EXPECT_TRUE(overlayPen(overlayEffect(kDraw), kIdentity, Pen::Down, -2.5, 3.49, edits));
    EXPECT_EQ(overlayLog(), "down:-2.5,46.51@-3,3 pressure 1 scale 1;");
    // A flat view leaves positions as they are.
    EXPECT_TRUE(overlayPen(overlayEffect(kDraw), {100, 50, {0, 0, 0, 0, 0, 0}}, Pen::Down, 10.5, 20.5, edits));
    EXPECT_EQ(overlayLog(), "down:10.5,20.5@11,21 pressure 1 scale 1e+09;");
    // Up answers reply default: not handled.
    EXPECT_FALSE(overlayPen(overlayEffect(kDraw), kIdentity, Pen::Up, 1, 1, edits));
    EXPECT_EQ(overlayLog(), "up:pressure 0;");
    EXPECT_TRUE(edits.empty());
}

TEST(OfxOverlay, APointMovedOnPenMotionBecomesOneEditInProjectValues) {
    overlaysReady();
    overlayLog();
    const core::SceneEffect effect = overlayEffect(kDraw, 5);
    std::vector<PluginEdit> edits(1);
    EXPECT_TRUE(overlayPen(effect, kIdentity, Pen::Motion, 40, 10, edits));
    EXPECT_EQ(overlayLog(), "create;motion:40,40;");  // a new instance gets its interact first
    ASSERT_EQ(edits.size(), 2u);                      // appended after what was there
    EXPECT_EQ(edits[1].instance.value, 5u);
    EXPECT_EQ(edits[1].param, paramMatchName(kDraw, "point"));
    EXPECT_EQ(edits[1].value, core::Value(core::Vec2{40, 10}));
    EXPECT_FALSE(takePluginEdits().size() > 0);  // handed to the caller, not queued
    // Hovering is a motion with no button held.
    EXPECT_TRUE(overlayPen(effect, kIdentity, Pen::Hover, 30, 10, edits));
    EXPECT_EQ(overlayLog(), "motion:30,40 pressure 0;");
    EXPECT_FALSE(overlayPen(effect, kIdentity, static_cast<Pen>(4), 30, 10, edits));
}

TEST(OfxOverlay, KeyEventsCarryTheSymbolAndText) {
    primed(overlayEffect(kDraw));
    std::vector<PluginEdit> edits;
    EXPECT_TRUE(overlayKey(overlayEffect(kDraw), kIdentity, KeyAction::Down, 0x61, "a", edits));
    EXPECT_TRUE(overlayKey(overlayEffect(kDraw), kIdentity, KeyAction::Repeat, 0x61, "a", edits));
    EXPECT_TRUE(overlayKey(overlayEffect(kDraw), kIdentity, KeyAction::Up, 0xff0d, "", edits));
    EXPECT_EQ(overlayLog(), "KeyDown:97:a;KeyRepeat:97:a;KeyUp:65293:;");
}

TEST(OfxOverlay, TheDrawSuiteAnswersOnlyInsideADrawAndRefusesBadArguments) {
    overlaysReady();
    const auto* suite = static_cast<const OfxDrawSuiteV1*>(detail::fetchSuite(nullptr, "OfxDrawSuite", 1));
    ASSERT_EQ(suite, detail::drawSuite());
    const OfxDrawContextHandle context = detail::overlayDrawContext();
    OfxRGBAColourF colour{};
    const OfxPointD points[2] = {{0, 0}, {1, 1}};
    const int outside[] = {suite->getColour(context, 1, &colour), suite->setColour(context, &colour),
                           suite->setLineWidth(context, 1),       suite->setLineStipple(context, 0),
                           suite->draw(context, 0, points, 2),    suite->drawText(context, "a", points, 0)};
    for (const int status : outside) EXPECT_EQ(status, 1);

    primed(overlayEffect(kDraw));
    overlayScene(3);
    EXPECT_TRUE(drawOverlay(overlayEffect(kDraw), kIdentity).empty());  // it draws nothing
    // Logged twice, once per pass.
    const std::string table =
        "getColour7=11;kept=1;getColourNull=11;stipple5=11;ellipse3=11;rectangle1=11;lines1=11;polygon2=11;"
        "primitive6=11;noPoints=11;nullText=11;noPosition=11;setColourNull=11;otherHandle=1;getColour1=0;"
        "active=1,0.72,0.2,1;width0=0;stipple4=0;stipple0=0;";
    EXPECT_EQ(overlayLog(), table + table);
}

TEST(OfxOverlay, AnInteractThatRefusesCreationNeverGetsAnother) {
    overlaysReady();
    overlayLog();
    const std::string id = "com.test.overlay.refuse";
    std::vector<PluginEdit> edits;
    EXPECT_TRUE(hasOverlay("ofx." + id));
    EXPECT_TRUE(drawOverlay(overlayEffect(id, 1), kIdentity).empty());
    EXPECT_EQ(overlayLog(), "create;");
    EXPECT_TRUE(drawOverlay(overlayEffect(id, 1), kIdentity).empty());
    EXPECT_FALSE(overlayPen(overlayEffect(id, 1), kIdentity, Pen::Down, 1, 1, edits));
    EXPECT_EQ(overlayLog(), "");
    // Another effect instance is asked again.
    EXPECT_FALSE(overlayPen(overlayEffect(id, 2), kIdentity, Pen::Down, 1, 1, edits));
    EXPECT_EQ(overlayLog(), "create;");
}

// Runs in the test process itself: the crash guard is what keeps it alive.
TEST(OfxOverlay, ACrashInTheDrawActionTurnsThePluginOff) {
    overlaysReady();
    const std::string id = "com.test.overlay.crash";
    takePluginMessages();
    EXPECT_TRUE(hasOverlay("ofx." + id));
    EXPECT_TRUE(drawOverlay(overlayEffect(id), kIdentity).empty());
    EXPECT_EQ(takePluginMessages().size(), 1u);
    EXPECT_FALSE(hasOverlay("ofx." + id));
    std::vector<PluginEdit> edits;
    EXPECT_FALSE(overlayPen(overlayEffect(id), kIdentity, Pen::Down, 1, 1, edits));
    // The draw context was left inactive, and other plug-ins still draw.
    OfxRGBAColourF colour{};
    EXPECT_EQ(detail::drawSuite()->getColour(detail::overlayDrawContext(), 1, &colour), 1);
    overlayScene(0);
    EXPECT_FALSE(drawOverlay(overlayEffect(kDraw), kIdentity).empty());
}

}  // namespace
}  // namespace oxle::ofx
