// The viewer's paint pass over a picture the test puts in the preview: the
// automatic resolution and its playback ladder, where and how the picture is
// drawn, the grid and guides, and the floating cards' texts and sizes.
#include "app/viewer/viewer_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/gpu_app_fixture.h"
#include "app/kit/panel_kit.h"
#include "app/state/device_picture.h"
#include "core/model/modifiers.h"
#include "gpu/context.h"
#include "ui/menu.h"
#include "ui/painter.h"
#include "ui/text_layout.h"

namespace oxle::app {
namespace {

constexpr float kPaintWidth = 640;
constexpr float kPaintHeight = 400;

gpu::Context& device() { return test::computeDevice(); }

// Opaque, different at every pixel: 0xAARRGGBB.
std::uint32_t patternAt(int x, int y) {
    return 0xff000000u | std::uint32_t(40 + x * 20) << 16 | std::uint32_t(30 + y * 25) << 8 | 0x60u;
}

// An 8-bit sRGB device picture of the pattern (or fully transparent).
gpu::Image devicePicture(int w, int h, bool transparent = false) {
    gpu::TextureDescriptor d;
    d.width = std::uint32_t(w);
    d.height = std::uint32_t(h);
    d.format = gpu::TextureFormat::RGBA8Unorm;
    d.usage = gpu::TextureUsage::CopySrc | gpu::TextureUsage::TextureBinding;
    gpu::Image image;
    image.texture = device().device().createTexture(d);
    image.colorSpace = gpu::srgbColorSpace();
    for (int y = 0; y < h; ++y) {
        auto* row = image.texture.row<std::uint8_t>(std::uint32_t(y));
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = transparent ? 0 : patternAt(x, y);
            row[x * 4 + 0] = std::uint8_t(c >> 16);
            row[x * 4 + 1] = std::uint8_t(c >> 8);
            row[x * 4 + 2] = std::uint8_t(c);
            row[x * 4 + 3] = std::uint8_t(c >> 24);
        }
    }
    return image;
}

class ViewerPaintTest : public kit::PanelKit {
protected:
    void SetUp() override {
        PanelKit::SetUp();
        app->setCompSettings(fixture.comp, core::Document::CompSettings{64, 48, {30, 1}, app->frameTime(90)});
        app->clockHook = [this] { return clock(); };
        viewer = mount(std::make_unique<ViewerPanel>(*app), kPaintWidth, kPaintHeight);
        viewer->environment.now = [this] { return clock(); };
        viewer->environment.density = [this] { return density; };
        preview = installFakePreview();
        app->focusedLayer = {};
        app->selectedLayers.clear();
    }

    // The picture as the preview cache's, one image pixel per composition pixel.
    void showCached(const gpu::Image& image) {
        preview->enabled = true;
        preview->shownImage = image;
        preview->shownScale = 1;
    }
    void place(float zoom, float panX, float panY) {
        viewer->fitPending = false;
        viewer->zoom = zoom;
        viewer->pan = {panX, panY};
        repaint();
    }
    // Live playback measured at `fps` up to now.
    void measure(double fps) {
        preview->liveFrameTimes.clear();
        for (int i = 10; i >= 0; --i) preview->liveFrameTimes.push_back(clock() - i / fps);
    }

    ViewerPanel* viewer = nullptr;
    kit::FakePreview* preview = nullptr;
};

TEST_F(ViewerPaintTest, AutomaticResolutionWithTheCacheOnFollowsTheDeviceScaleAndCachedFrames) {
    preview->enabled = true;
    struct Case {
        double x;
        std::int32_t level;
    };
    for (const Case& c : {Case{0.25, 3}, Case{0.2500005, 3}, Case{0.26, 2}, Case{1.0 / 3, 2}, Case{0.5, 1},
                          Case{0.51, 0}, Case{2, 0}}) {
        EXPECT_EQ(viewer->autoResolutionNow(c.x), c.level) << c.x;
    }
    // Finer cached frames of the composition win, the finest first.
    auto frame = std::make_shared<render::CachedFrame>();
    frame->width = frame->height = 1;
    frame->pixels.assign(16, 0);
    ASSERT_TRUE(preview->frames.put({app->activeComp.value, 2, 0, 7}, frame));
    EXPECT_EQ(viewer->autoResolutionNow(0.25), 2);
    EXPECT_EQ(viewer->autoResolutionNow(1.0 / 3), 2);
    ASSERT_TRUE(preview->frames.put({app->activeComp.value, 1, 0, 7}, frame));
    EXPECT_EQ(viewer->autoResolutionNow(0.25), 1);
    EXPECT_EQ(viewer->autoResolutionNow(0.5), 1);

    // Without the cache, the space view renders at full resolution.
    preview->enabled = false;
    app->viewerFlagA = true;
    EXPECT_EQ(viewer->autoResolutionNow(0.25), 0);
}

TEST_F(ViewerPaintTest, PlaybackStepsCoarserEverySecondPinsTheFloorAndResetsWhenStopped) {
    app->playing = true;
    const auto at = [&](double seconds, double fraction) {
        clock.seconds = 1000 + seconds;
        measure(30 * fraction);
        return viewer->autoResolutionNow(1);
    };
    EXPECT_EQ(at(0, 0.84), 0);
    EXPECT_EQ(at(0.9, 0.84), 0);  // less than a second since the start
    EXPECT_EQ(at(1.0, 0.84), 1);
    EXPECT_EQ(at(1.5, 0.84), 1);
    EXPECT_EQ(at(2.0, 0.84), 2);
    EXPECT_EQ(at(3.0, 0.84), 3);
    EXPECT_EQ(at(4.0, 0.84), 3);  // no coarser level
    EXPECT_EQ(at(4.5, 0.9), 3);   // neither slow nor fast enough
    EXPECT_EQ(at(5.9, 1.0), 3);   // fast, but not 3 s since the last change
    EXPECT_EQ(at(6.0, 1.0), 2);
    EXPECT_EQ(viewer->autoFinerAt, 1006);
    EXPECT_EQ(at(7.0, 0.84), 3);  // coarser within 3 s of a finer step: pinned
    EXPECT_EQ(viewer->autoFloor, 3);
    EXPECT_EQ(at(20.0, 1.0), 3);

    app->playing = false;
    EXPECT_EQ(at(21, 1.0), 0);
    EXPECT_EQ(viewer->autoLevel, 0);
    EXPECT_EQ(viewer->autoFloor, 0);
    EXPECT_EQ(viewer->autoChangedAt, -1);
    EXPECT_EQ(viewer->autoFinerAt, -1e9);
    app->playing = true;
    EXPECT_EQ(at(22, 0.5), 0);
}

TEST_F(ViewerPaintTest, APictureAtZoomOneLandsPixelForPixelAtRoundedDeviceCoordinates) {
    app->gpu = &device();
    showCached(devicePicture(8, 6));
    const ViewerPanel::FrameStats before = viewer->frameStats;
    place(1, 100.3f, 80.6f);
    ASSERT_TRUE(viewer->picture);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) ASSERT_EQ(canvas->pixel(100 + x, 81 + y), patternAt(x, y)) << x << "," << y;
    }
    EXPECT_EQ(viewer->frameStats.passes, before.passes + 1);
    EXPECT_EQ(viewer->frameStats.withoutPicture, before.withoutPicture);
    EXPECT_EQ(viewer->frameStats.frameChanges, before.frameChanges + 1);

    // Read from the texture's memory without a context: the same pixels.
    app->gpu = nullptr;
    const ui::Image copy = uiImageOf(devicePicture(8, 6), nullptr);
    ASSERT_TRUE(copy);
    ui::Canvas plain(8, 6);
    ui::Painter(plain).imageAtDevicePixels(copy, {0.4f, -0.4f});
    EXPECT_EQ(plain.pixel(3, 2), patternAt(3, 2));
}

TEST_F(ViewerPaintTest, At800PercentEachCompositionPixelIsAFlatBlock) {
    app->gpu = &device();
    showCached(devicePicture(6, 4));
    place(8, 40, 60);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            for (int j = 0; j < 8; ++j) {
                for (int i = 0; i < 8; ++i) {
                    ASSERT_EQ(canvas->pixel(40 + 8 * x + i, 60 + 8 * y + j), patternAt(x, y))
                        << x << "," << y << " +" << i << "," << j;
                }
            }
        }
    }
}

TEST_F(ViewerPaintTest, TheLiveTargetFollowsTheDisplayAndCompositionPixelsMode) {
    place(0.5f, 10.3f, 20.6f);
    density = 2;
    ViewerPanel::LiveTarget t = viewer->liveTarget(1);
    EXPECT_EQ(t.level, 1);
    EXPECT_DOUBLE_EQ(t.scale, 1.0);  // half resolution on a density-2 display
    EXPECT_EQ(t.view.width, 640);
    EXPECT_EQ(t.view.height, 400);
    EXPECT_DOUBLE_EQ(t.view.transform[0], 0.5);
    EXPECT_NEAR(t.view.transform[4], 10.3, 1e-5);
    EXPECT_DOUBLE_EQ(t.view.resolution, 0.5);
    EXPECT_TRUE(t.view.drawBackground);

    // Composition-pixels mode once a composition pixel covers more than one
    // device pixel: one render pixel per composition pixel, the pan rounded
    // to whole render pixels and one extra pixel each way.
    density = 1;
    app->transparencyGrid = true;
    place(8, 10.3f, 21);
    t = viewer->liveTarget(0);
    EXPECT_DOUBLE_EQ(t.scale, 1.0 / 8);
    EXPECT_DOUBLE_EQ(t.pan.x, 8);
    EXPECT_DOUBLE_EQ(t.pan.y, 24);
    EXPECT_EQ(t.view.width, 81);
    EXPECT_EQ(t.view.height, 51);
    EXPECT_DOUBLE_EQ(t.view.transform[0], 1);
    EXPECT_DOUBLE_EQ(t.view.transform[4], 1);
    EXPECT_FALSE(t.view.drawBackground);
    app->compPixels = false;
    EXPECT_DOUBLE_EQ(viewer->liveTarget(0).scale, 1);
}

TEST_F(ViewerPaintTest, ALivePictureMadeForAnOlderViewIsMovedAndScaledToTheCurrentOne) {
    app->gpu = &device();
    preview->liveShown = devicePicture(40, 30);
    preview->liveInfo.zoom = 1;
    preview->liveInfo.panX = 10;
    preview->liveInfo.panY = 20;
    preview->liveInfo.renderScale = 0.5;
    place(2, 30, 40);
    ASSERT_TRUE(viewer->picture.live);
    EXPECT_FLOAT_EQ(viewer->picture.placement.left, 30 - 10 * 2);
    EXPECT_FLOAT_EQ(viewer->picture.placement.top, 40 - 20 * 2);
    EXPECT_FLOAT_EQ(viewer->picture.placement.width(), 40 / 0.5f * 2);
    EXPECT_FLOAT_EQ(viewer->picture.placement.height(), 30 / 0.5f * 2);
}

TEST_F(ViewerPaintTest, WithoutAPictureOnlyTheBackgroundIsDrawnAndThePassIsCounted) {
    app->transparencyGrid = true;
    const std::uint64_t before = viewer->frameStats.withoutPicture;
    place(1, 100, 80);
    EXPECT_FALSE(viewer->picture);
    EXPECT_EQ(viewer->frameStats.withoutPicture, before + 1);
    EXPECT_EQ(canvas->pixel(110, 90), canvas->pixel(5, 200));
}

// How often, on this thread, a position with the counting modifier was worked out.
thread_local int tCounted = 0;

TEST_F(ViewerPaintTest, APassOverAPictureEvaluatesTheSceneOnce) {
    static const bool registered = [] {
        core::ModifierDesc desc;
        desc.type = "viewertest.count";
        desc.name = "Count";
        core::registerModifiers({desc});
        core::setExternalModifier("viewertest.count", [](const core::Modifier&, const core::Property&, core::Value v,
                                                         const core::ModifierTime&) {
            ++tCounted;
            return v;
        });
        return true;
    }();
    ASSERT_TRUE(registered);
    app->gpu = &device();
    showCached(devicePicture(64, 48));
    ASSERT_TRUE(app->addModifier({fixture.comp, fixture.solid, {}, "transform.position"}, "viewertest.count"));
    // Focused, the solid has its outline, its box and its handles drawn over
    // the picture, each of which places it in the view.
    app->selectLayer(fixture.solid, false, false);
    place(1, 10, 10);
    ASSERT_TRUE(viewer->picture);
    tCounted = 0;
    repaint();
    EXPECT_EQ(tCounted, 1) << "one evaluation of the scene for the whole pass";
}

TEST_F(ViewerPaintTest, GridSquaresStaySixteenViewPixelsFromTheCornerAndNeitherGridNorGuidesInTheSpaceView) {
    app->gpu = &device();
    app->transparencyGrid = true;
    showCached(devicePicture(64, 48, true));
    for (const float zoom : {1.0f, 2.0f, 4.0f}) {
        place(zoom, 100, 80);
        EXPECT_EQ(canvas->pixel(101, 81), 0xffedededu) << zoom;
        EXPECT_EQ(canvas->pixel(115, 95), 0xffedededu) << zoom;
        EXPECT_EQ(canvas->pixel(117, 81), 0xffd2d2d2u) << zoom;
        EXPECT_EQ(canvas->pixel(101, 97), 0xffd2d2d2u) << zoom;
        EXPECT_EQ(canvas->pixel(117, 97), 0xffedededu) << zoom;
        EXPECT_NE(canvas->pixel(99, 81), 0xffedededu) << zoom;  // outside the composition
    }

    // The thirds line at x = floor(100 + 128 / 3) + 0.5, dashed from the top.
    app->viewerFlagB = true;
    place(2, 100, 80);
    const std::uint32_t onGuide = canvas->pixel(142, 82);
    EXPECT_NE(onGuide, 0xffedededu);
    EXPECT_NE(onGuide, 0xffd2d2d2u);

    app->viewerFlagA = true;  // the space view
    place(2, 100, 80);
    EXPECT_NE(canvas->pixel(101, 81), 0xffedededu);
    EXPECT_NE(canvas->pixel(142, 82), onGuide);
}

// The grid and the picture come from a copy kept at the device's pixels; a
// pass with it must look like one drawing them directly, reduced, at 1:1,
// enlarged, at either density, over the grid or the background, and the
// copy must follow a new picture.
TEST_F(ViewerPaintTest, TheKeptCopyLooksLikeTheDirectDrawAndFollowsThePicture) {
    app->gpu = &device();
    const auto paintWith = [&](bool kept) {
        viewer->keepPictureCopy = kept;
        repaint();
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < canvas->height(); ++y)
            for (int x = 0; x < canvas->width(); ++x) pixels.push_back(canvas->pixel(x, y));
        return pixels;
    };
    const auto worst = [](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
        int most = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8)
                most = std::max(most, std::abs(int((a[i] >> shift) & 0xff) - int((b[i] >> shift) & 0xff)));
        return most;
    };
    struct Case {
        float zoom, panX, panY, density;
        bool grid, transparent;
    };
    for (const Case& k : {Case{0.37f, 40.3f, 30.6f, 1, false, false}, Case{0.37f, 40.3f, 30.6f, 2, true, false},
                          Case{1, 100.3f, 80.6f, 1, true, false}, Case{1, 100.5f, 80.25f, 2, false, false},
                          Case{3.3f, -20.2f, 10.7f, 1, true, false}, Case{2, 12.4f, 7.7f, 2, true, true},
                          Case{0.6f, 500, 300, 1, true, false}}) {
        density = k.density;
        app->transparencyGrid = k.grid;
        showCached(devicePicture(64, 48, k.transparent));
        viewer->fitPending = false;
        viewer->zoom = k.zoom;
        viewer->pan = {k.panX, k.panY};
        const std::vector<std::uint32_t> direct = paintWith(false);
        const std::vector<std::uint32_t> kept = paintWith(true);
        ASSERT_EQ(direct.size(), kept.size());
        // Filtered sample positions are rounded to fixed point from the
        // copy's corner rather than the canvas's: a level or two at most.
        EXPECT_LE(worst(direct, kept), 2) << k.zoom << " at density " << k.density << (k.grid ? " on the grid" : "");
        EXPECT_EQ(paintWith(true), kept) << "the kept copy drawn again";
    }
    // A new picture in the same place is shown, not the copy of the old one.
    density = 1;
    app->transparencyGrid = false;
    viewer->keepPictureCopy = true;
    showCached(devicePicture(64, 48));
    place(1, 100, 80);
    EXPECT_EQ(canvas->pixel(103, 82), patternAt(3, 2));
    showCached(devicePicture(64, 48, true));
    repaint();
    EXPECT_NE(canvas->pixel(103, 82), patternAt(3, 2));
    EXPECT_EQ(canvas->pixel(103, 82), canvas->pixel(98, 78)) << "the background shows through";
}

TEST_F(ViewerPaintTest, EnlargedPicturesGoThroughTheMagnifierOrWithoutADeviceShowHardSquares) {
    showCached(devicePicture(6, 4));
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "from the kept copy" : "drawn directly");
        viewer->keepPictureCopy = kept;
        app->gpu = &device();
        // Half a pixel off the device grid: the device pixel on each border
        // between two composition pixels reads both halves.
        place(8, 40.5f, 60);
        EXPECT_EQ(canvas->pixel(44, 62), patternAt(0, 0));
        EXPECT_EQ(canvas->pixel(47, 62), patternAt(0, 0));
        EXPECT_EQ(canvas->pixel(48, 62), 0xff000000u | 50u << 16 | 30u << 8 | 0x60u);
        EXPECT_EQ(canvas->pixel(49, 62), patternAt(1, 0));
        EXPECT_EQ(canvas->pixel(56, 70), 0xff000000u | 70u << 16 | 55u << 8 | 0x60u) << "the next border, a row lower";

        app->gpu = nullptr;
        repaint();
        EXPECT_EQ(canvas->pixel(47, 62), patternAt(0, 0));
        const std::uint32_t border = canvas->pixel(48, 62);
        EXPECT_TRUE(border == patternAt(0, 0) || border == patternAt(1, 0)) << std::hex << border;
    }
}

// The cards show the picture blurred behind them; the blur is kept from
// pass to pass but follows a new picture and a moved one.
TEST_F(ViewerPaintTest, TheCardsFrostFollowsThePictureAndWhereItIs) {
    app->gpu = &device();
    const auto bar = [&] {
        std::vector<std::uint32_t> pixels;
        // A band through the middle, clear of the rounded corners, where
        // only the frost and the bar's own controls show.
        const ui::Rect r = viewer->barRect;
        const int middle = int(r.centerY());
        for (int y = middle - 2; y <= middle + 2; ++y)
            for (int x = int(r.left) + 20; x < int(r.right) - 20; ++x) pixels.push_back(canvas->pixel(x, y));
        return pixels;
    };
    showCached(devicePicture(64, 48));
    place(10, 0, 0);
    ASSERT_FALSE(viewer->barRect.isEmpty());
    const std::vector<std::uint32_t> first = bar();
    repaint();
    EXPECT_EQ(bar(), first) << "an unchanged picture gives the same frost";
    showCached(devicePicture(64, 48, true));
    repaint();
    const std::vector<std::uint32_t> cleared = bar();
    EXPECT_NE(cleared, first) << "a new picture is blurred anew";
    showCached(devicePicture(64, 48));
    place(10, 0, 0);
    EXPECT_EQ(bar(), first) << "and the first picture again gives its frost again";
    place(10, -300, -200);
    EXPECT_NE(bar(), first) << "the picture moved under the cards";
}

TEST_F(ViewerPaintTest, RateTextsAndTimecodes) {
    EXPECT_EQ(frameRateText(30), "30 fps");
    EXPECT_EQ(frameRateText(30000.0 / 1001), "29.97 fps");
    EXPECT_EQ(frameRateText(24000.0 / 1001), "23.976 fps");
    EXPECT_EQ(frameRateText(0.5), "0.5 fps");
    EXPECT_EQ(viewerTimecode(3723, {30, 1}), "00:02:04:03");
    EXPECT_EQ(viewerTimecode(29, {30000, 1001}), "00:00:00:29");
    EXPECT_EQ(viewerTimecode(30, {30000, 1001}), "00:00:01:00");
    EXPECT_EQ(viewerTimecode(3, {1, 2}), "00:00:03:00");
    EXPECT_EQ(viewerTimecode(30 * 3600 * 2 + 5, {30, 1}), "02:00:00:05");
}

TEST_F(ViewerPaintTest, TheStatusCardFollowsThePreviewAndFreesTheInsetAtOnce) {
    const auto status = [&] {
        repaint();
        return viewer->statusLabel;
    };
    EXPECT_EQ(status(), "30 fps");
    EXPECT_FLOAT_EQ(viewer->statusInset, ui::measureText("30 fps", ui::Font::Body) + 42);

    preview->enabled = true;
    preview->cachedFraction = 1;
    EXPECT_EQ(status(), "Cached \xC2\xB7 30 fps");
    preview->cachedFraction = 0.4;
    preview->lastIdleResult = clock();
    EXPECT_EQ(status(), "Caching 40 % \xC2\xB7 30 fps");
    app->playing = true;
    preview->prerolling = true;
    EXPECT_EQ(status(), "Caching 40 % \xC2\xB7 30 fps");
    preview->prerolling = false;
    preview->frameTimes = {clock() - 1, clock() - 0.5, clock()};
    EXPECT_EQ(status(), "Realtime \xC2\xB7 2 fps");
    preview->lastStall = clock() - 0.5;
    EXPECT_EQ(status(), "2.0 fps \xC2\xB7 Not Realtime");

    app->showFrameRate = false;
    EXPECT_EQ(status(), "");
    EXPECT_EQ(viewer->statusInset, 0);
    EXPECT_EQ(viewer->headerRightInset(), 0);
}

TEST_F(ViewerPaintTest, TheBackCardNamesTheParentAndGoesWithIt) {
    const core::ObjectId parent =
        app->createComp("Main Sequence", 64, 48, {30, 1}, app->frameTime(30), {0, 0, 0, 1}, 0, false);
    app->parentComps = {core::ObjectId{987654}, parent, core::ObjectId{123456}};
    repaint();
    ASSERT_EQ(app->parentComps.size(), 2u);  // the missing top entry dropped
    EXPECT_FLOAT_EQ(viewer->backRect.width(), ui::measureText("Main Sequence", ui::Font::BodyMedium) + 40);
    EXPECT_FLOAT_EQ(viewer->backRect.left, 12);
    EXPECT_FLOAT_EQ(viewer->backRect.top, 44);

    app->deleteItem(parent);
    repaint();
    EXPECT_TRUE(viewer->backRect.isEmpty());
    EXPECT_TRUE(app->parentComps.empty());
}

TEST_F(ViewerPaintTest, TopCardTabsFocusButtonWidthAndFocusMenu) {
    // One focus owner: neither button nor tabs.
    app->focusedLayer = fixture.solid;
    repaint();
    EXPECT_TRUE(viewer->focusRect.isEmpty());
    EXPECT_TRUE(viewer->segs.empty());

    // The pen tool lights Draw whatever the focus.
    app->tool = 7;
    repaint();
    ASSERT_EQ(viewer->segs.size(), 2u);
    EXPECT_EQ(viewer->segs[0].label, "Draw");
    EXPECT_TRUE(viewer->segs[0].lit);
    EXPECT_FALSE(viewer->segs[1].lit);
    EXPECT_FLOAT_EQ(viewer->drawTabRect.width(), std::max(ui::measureText("Draw", ui::Font::Body) + 42, 72.0f));
    EXPECT_FLOAT_EQ(viewer->editTabRect.left, viewer->drawTabRect.right);
    app->tool = 0;

    // A text layer focused on its character style: the button and the Style tab.
    app->focusedLayer = fixture.text;
    app->setFocus(fixture.text, AppState::ViewerFocus::CharStyle, {});
    repaint();
    EXPECT_EQ(viewer->focusLabel, "Character Style");
    ASSERT_EQ(viewer->segs.size(), 1u);
    EXPECT_EQ(viewer->segs[0].label, "Style");
    EXPECT_FLOAT_EQ(viewer->focusRect.width(), ui::measureText("Character Style", ui::Font::BodyMedium) + 36);
    EXPECT_FLOAT_EQ(viewer->styleTabRect.left, viewer->focusRect.right + 9);

    // A long label widens the button only to 220.
    const core::ObjectId effect = app->addEffect(app->activeComp, fixture.text, "oxle.tracker");
    ASSERT_NE(effect, core::ObjectId{});
    core::Layer* layer = app->project.layer(app->activeComp, fixture.text);
    for (core::EffectInstance& e : layer->effects) {
        if (e.id == effect) e.name = "A tracker with a rather long name that runs past the button";
    }
    app->setFocus(fixture.text, AppState::ViewerFocus::Effect, effect);
    repaint();
    ASSERT_GT(ui::measureText(viewer->focusLabel, ui::Font::BodyMedium), 184);
    EXPECT_FLOAT_EQ(viewer->focusRect.width(), 220);

    viewer->openFocusMenu();
    ASSERT_FALSE(root.popups().empty());
    auto* menu = dynamic_cast<ui::Menu*>(root.popups().back().widget.get());
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> labels;
    for (const ui::MenuItem& item : menu->items) labels.push_back(item.separator ? "-" : item.label);
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_EQ(labels[0], "Layer");
    EXPECT_EQ(labels[1], "-");
    EXPECT_EQ(labels[2], "Character Style");
    EXPECT_TRUE(menu->items[3].checked);
    menu->items[2].action();
    EXPECT_EQ(app->focus(fixture.text).first, AppState::ViewerFocus::CharStyle);
}

TEST_F(ViewerPaintTest, TheResolutionMenuShowsTheAutomaticLevelAndSetsTheChoice) {
    preview->enabled = true;
    app->resolutionLevel = 2;
    app->autoResolution = false;
    place(0.25f, 10, 10);
    viewer->openResolutionMenu();
    ASSERT_FALSE(root.popups().empty());
    auto* menu = dynamic_cast<ui::Menu*>(root.popups().back().widget.get());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items.size(), 8u);
    EXPECT_EQ(menu->items[0].label, "Auto  (Quarter)");
    EXPECT_FALSE(menu->items[0].checked);
    EXPECT_EQ(menu->items[4].label, "Third");
    EXPECT_TRUE(menu->items[4].checked);
    EXPECT_EQ(menu->items[7].label, "Adaptive Resolution");
    menu->items[2].action();
    EXPECT_EQ(app->resolutionLevel, 0);
    EXPECT_FALSE(app->autoResolution);
    menu->items[0].action();
    EXPECT_TRUE(app->autoResolution);
    repaint();
    EXPECT_EQ(app->resolutionLevel, 3);  // the automatic level is written back each pass
}

}  // namespace
}  // namespace oxle::app
