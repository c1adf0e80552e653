/*
 * Draws with the painter onto small in-memory canvases and reads back the pixels, which are
 * premultiplied ARGB words. Many tests expect exact pixels; where the painter reuses masks for
 * icons, rounded rectangles and spirals, the same shape is also painted with plain Cairo calls and
 * the two canvases may differ only slightly. A fresh canvas is transparent, so a pixel other than
 * 0 has been drawn on. The ink box scan, images laid over caller memory and canvases on caller
 * rows are covered too. The theme is shared state, so a test that switches it relies on TearDown.
 */
#include "ui/painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "ui/ink.h"

namespace oxle::ui {
namespace {

// A transparent canvas with a painter on it; the theme back at Dark.
class PainterTest : public ::testing::Test {
protected:
    explicit PainterTest(int w = 64, int h = 64) : canvas(w, h), painter{canvas.context()} {}
    void TearDown() override { theme::setAppearance("Dark"); }

    // Every pixel outside the box (x0, y0)..(x1, y1) exclusive is untouched.
    bool cleanOutside(int x0, int y0, int x1, int y1) {
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                // Pixels in the box are skipped, not checked, so a test that needs something drawn
                // there asserts it separately.
                if (x >= x0 && x < x1 && y >= y0 && y < y1) continue;
                if (canvas.pixel(x, y) != 0) return false;
            }
        }
        return true;
    }
    int inked() {
        int n = 0;
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) n += canvas.pixel(x, y) != 0;
        }
        return n;
    }

    Canvas canvas;
    Painter painter;
};

TEST_F(PainterTest, StrokeRRectStaysInsideAlongTheInsetRectangle) {
    painter.strokeRRect({0, 0, 10, 10}, 0, 0xFFFFFFFF, 2);
    EXPECT_TRUE(cleanOutside(0, 0, 10, 10));
    // The stroke runs along (1, 1, 9, 9): rows and columns 0..1 and 8..9 full.
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(canvas.pixel(i, 0), 0xFFFFFFFFu);
        EXPECT_EQ(canvas.pixel(i, 1), 0xFFFFFFFFu);
        EXPECT_EQ(canvas.pixel(i, 9), 0xFFFFFFFFu);
        EXPECT_EQ(canvas.pixel(0, i), 0xFFFFFFFFu);
        EXPECT_EQ(canvas.pixel(9, i), 0xFFFFFFFFu);
    }
    for (int y = 2; y < 8; ++y) {
        for (int x = 2; x < 8; ++x) EXPECT_EQ(canvas.pixel(x, y), 0u);
    }
}

TEST_F(PainterTest, CardInDarkDrawsNoShadow) {
    painter.card({10, 10, 50, 50}, 8, 0xFF202020, true);
    EXPECT_TRUE(cleanOutside(10, 10, 50, 50));
    EXPECT_EQ(canvas.pixel(30, 30), 0xFF202020u);
}

TEST_F(PainterTest, CardInLightCastsItsShadowBelow) {
    theme::setAppearance("Light");
    painter.card({10, 10, 50, 40}, 8, 0xFFFFFFFF, false);
    EXPECT_FALSE(cleanOutside(10, 10, 50, 40));
    // Row 44 is centred 4.5 below the card and row 6 only 3.5 above it, so without an offset the
    // upper one would be the darker.
    EXPECT_GT(canvas.pixel(30, 44) >> 24, canvas.pixel(30, 6) >> 24);  // offset down
}

TEST_F(PainterTest, ShadowFollowsTheCanvasScale) {
    painter.shadow({20, 20, 40, 40}, 0, 0xFF000000, 2, 0);
    // Centred at x = 43.5, while pixel 87 of the double canvas is centred at 87.5 / 2 = 43.75; the
    // tolerance below allows for that quarter point.
    const std::uint32_t near1 = canvas.pixel(43, 30) >> 24;
    Canvas twice(128, 128);
    Painter p2{twice.context()};
    p2.scale(2, 2);
    p2.shadow({20, 20, 40, 40}, 0, 0xFF000000, 2, 0);
    // The same logical point gets the same coverage at twice the density.
    EXPECT_NEAR(static_cast<int>(twice.pixel(87, 60) >> 24), static_cast<int>(near1), 12);
    Canvas none(16, 16);
    Painter p3{none.context()};
    p3.shadow({2, 2, 10, 10}, 2, 0x00FF0000, 4, 2);  // no alpha: nothing
    EXPECT_EQ(none.pixel(6, 6), 0u);
}

TEST_F(PainterTest, GlassShadowStaysOutsideTheGlass) {
    // The fill's grey 0x16 is 22, and 22 x 128 / 255 rounds to 11, 0x0B. A shadow under the glass
    // would raise the alpha above 0x80.
    painter.glass({16, 16, 48, 40}, 6);
    // Inside, only the glass fill: premultiplied 0x80161616 is 0x800B0B0B.
    EXPECT_EQ(canvas.pixel(32, 28), 0x800B0B0Bu);
    EXPECT_GT(canvas.pixel(32, 50) >> 24, 0u);  // the shadow below
}

TEST_F(PainterTest, BlurredImageReplacesTheClipWithTheBackdrop) {
    painter.fillRect({0, 0, 64, 64}, 0xFFFF0000);
    painter.blurredImage(nullptr, {0, 0, 64, 64}, {8, 8, 56, 56}, 4, 4, 0xFF0000FF);
    EXPECT_EQ(canvas.pixel(32, 32), 0xFFFF0000u);  // no image: nothing

    std::vector<std::uint8_t> white(8 * 8 * 4, 0xFF);
    const Image image = Image::fromPixels(white, 8, 8, 32);
    ASSERT_TRUE(image);
    // Half-transparent black has no blue, and neither has the red it replaces, so the blue channel
    // read below measures the white image alone.
    painter.blurredImage(&image, {24, 24, 40, 40}, {8, 8, 56, 56}, 4, 3, 0x80000000);
    EXPECT_EQ(canvas.pixel(2, 2), 0xFFFF0000u);     // outside the clip
    EXPECT_EQ(canvas.pixel(12, 12), 0x80000000u);   // backdrop replaced it (source)
    EXPECT_GT(canvas.pixel(32, 32) & 0xFF, 0xC0u);  // the image, blurred
    EXPECT_GT(canvas.pixel(22, 32) & 0xFF, 0u);     // blur spreads past its edge
    EXPECT_LT(canvas.pixel(24, 32) & 0xFF, canvas.pixel(32, 32) & 0xFF);
}

TEST_F(PainterTest, IconsDrawCentredAndUnknownIdsDrawNothing) {
    painter.icon(static_cast<Icon>(60), {0, 0, 64, 64}, 0xFFFFFFFF, 32);
    painter.icon(static_cast<Icon>(-3), {0, 0, 64, 64}, 0xFFFFFFFF, 32);
    EXPECT_EQ(inked(), 0);
    // Play, filled: the triangle M5 3v10l8-5Z scaled by 2 from (16, 16).
    painter.icon(Icon::Play, {0, 0, 64, 64}, 0xFFFFFFFF, 32);
    // The icon starts at (16, 16), so this pixel is (6, 8) in the icon's 16-unit grid, inside the
    // triangle; the next one, at x = 2, lies left of its edge at 5.
    EXPECT_EQ(canvas.pixel(16 + 12, 16 + 16), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.pixel(16 + 4, 16 + 16), 0u);
    // The triangle spans x 10 to 26 and y 6 to 26 from the icon's origin; the box leaves one pixel
    // to spare on each side.
    EXPECT_TRUE(cleanOutside(16 + 9, 16 + 5, 16 + 27, 16 + 27));
}

// The icon as a plain path painted straight onto the canvas: what the
// painter's kept masks must reproduce.
void paintIconDirectly(cairo_t* cr, Icon id, const Rect& r, Color color, float size) {
    // Both lookups are used unchecked, so callers pass only icons that exist.
    const IconInfo* info = iconInfo(id);
    const Path* path = iconPath(id);
    cairo_save(cr);
    // Centres a square of side size in r, then maps the 16-unit icon grid onto it; line widths set
    // later scale with it.
    cairo_translate(cr, r.centerX() - size / 2, r.centerY() - size / 2);
    cairo_scale(cr, size / 16.0, size / 16.0);
    cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0,
                          (color >> 24) / 255.0);
    cairo_new_path(cr);
    for (const PathElement& e : path->elements) {
        switch (e.verb) {
            case PathElement::Verb::Move: cairo_move_to(cr, e.points[0].x, e.points[0].y); break;
            case PathElement::Verb::Line: cairo_line_to(cr, e.points[0].x, e.points[0].y); break;
            case PathElement::Verb::Cubic:
                cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                               e.points[2].y);
                break;
            case PathElement::Verb::Close: cairo_close_path(cr); break;
        }
    }
    if (info->filled) {
        cairo_fill(cr);
    } else {
        // In icon units: at size 32 this is 2.8 units of the caller's space.
        cairo_set_line_width(cr, 1.4);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

// The largest difference of any channel between the two canvases.
int largestDifference(Canvas& a, Canvas& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const std::uint32_t p = a.pixel(x, y), q = b.pixel(x, y);
            for (int shift = 0; shift < 32; shift += 8) {
                // Channels are cast to int before subtracting, because an unsigned difference
                // below zero would wrap to a huge value.
                largest = std::max(largest, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
            }
        }
    }
    return largest;
}

TEST_F(PainterTest, KeptIconsMatchTheirPathsPaintedDirectly) {
    // Icons are painted through masks kept by icon, scale and the fraction of
    // a pixel they land on; every case twice, so the second comes from the
    // kept mask, over a backdrop so the blending shows too.
    struct Case {
        Icon id;
        float scale, x, size;
        Color color;
    };
    // The fractions put the shapes between pixels. The first and last cases differ only in x, so a
    // mask reused without regard to the fraction would show up half a pixel off.
    const Case cases[] = {
        {Icon::Play, 1, 0, 16, 0xFFFFFFFF},           {Icon::Zoom, 1, 0.25f, 16, 0xFFFFFFFF},
        {Icon::Eye, 1, 0.5f, 14, 0x80FF8040},         {Icon::Stopwatch, 2, 0.3f, 16, 0xFFE0E0E0},
        {Icon::HandTool, 1.5f, 0.7f, 12, 0xC0FFFFFF}, {Icon::Solid, 2, 0, 20, 0x60FFFFFF},
        {Icon::Play, 1, 0.5f, 16, 0xFFFFFFFF},  // Play again, half a pixel on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.id));
        SCOPED_TRACE(c.x);
        Canvas kept(64, 64), direct(64, 64);
        for (Canvas* canvas : {&kept, &direct}) {
            Painter p(*canvas);
            p.fillRect({0, 0, 64, 64}, 0xFF203040);
        }
        // Both canvases get both passes: painting partly covered edges twice builds up their
        // colour, so an extra pass on one side would count as a difference.
        for (int pass = 0; pass < 2; ++pass) {
            Painter p(kept);
            p.save();
            p.scale(c.scale, c.scale);
            p.icon(c.id, {c.x + 4, 4 + c.x / 2, c.x + 24, 24 + c.x / 2}, c.color, c.size);
            p.restore();
            cairo_t* cr = direct.context();
            cairo_save(cr);
            cairo_scale(cr, c.scale, c.scale);
            paintIconDirectly(cr, c.id, {c.x + 4, 4 + c.x / 2, c.x + 24, 24 + c.x / 2}, c.color, c.size);
            cairo_restore(cr);
        }
        EXPECT_LE(largestDifference(kept, direct), 8);
    }
}

TEST_F(PainterTest, KeptRoundedRectsMatchTheirPathsFilledDirectly) {
    struct Case {
        Rect r;
        float radius, scale;
        Color color;
    };
    // The second and fifth cases share shape and position but not colour, so the colour must be
    // applied when the mask is painted, not stored in it.
    const Case cases[] = {
        {{4, 4, 40, 20}, 4, 1, 0xFFFFFFFF},           {{4.5f, 4.25f, 40.5f, 20}, 6, 1, 0x80FF8040},
        {{3, 3, 20, 12}, 3, 2, 0xC0E0E0E0},           {{2.3f, 5.7f, 30, 9}, 20, 1.5f, 0xFF00A0FF},  // radius past half
        {{4.5f, 4.25f, 40.5f, 20}, 6, 1, 0xFF102030},  // the first mask again, in another colour
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r.left);
        Canvas kept(64, 64), direct(64, 64);
        for (Canvas* canvas : {&kept, &direct}) Painter(*canvas).fillRect({0, 0, 64, 64}, 0xFF203040);
        for (int pass = 0; pass < 2; ++pass) {
            Painter p(kept);
            p.save();
            p.scale(c.scale, c.scale);
            p.fillRRect(c.r, c.radius, c.color);
            p.restore();
            cairo_t* cr = direct.context();
            cairo_save(cr);
            cairo_scale(cr, c.scale, c.scale);
            cairo_set_source_rgba(cr, ((c.color >> 16) & 0xFF) / 255.0, ((c.color >> 8) & 0xFF) / 255.0,
                                  (c.color & 0xFF) / 255.0, (c.color >> 24) / 255.0);
            // Limits the radius to half the shorter side: the fourth case is 3.3 high, so its
            // radius of 20 becomes 1.65.
            const double rad = std::min({double(c.radius), c.r.width() / 2.0, c.r.height() / 2.0});
            const double q = std::numbers::pi / 2;
            // Clears the current point; otherwise the first arc would be joined to it by a line.
            cairo_new_sub_path(cr);
            // Angles run clockwise as y points down. The four arcs go top right, bottom right,
            // bottom left, top left, and cairo_arc itself adds the straight side leading to the
            // next start.
            cairo_arc(cr, c.r.right - rad, c.r.top + rad, rad, -q, 0);
            cairo_arc(cr, c.r.right - rad, c.r.bottom - rad, rad, 0, q);
            cairo_arc(cr, c.r.left + rad, c.r.bottom - rad, rad, q, 2 * q);
            cairo_arc(cr, c.r.left + rad, c.r.top + rad, rad, 2 * q, 3 * q);
            cairo_close_path(cr);
            cairo_fill(cr);
            cairo_restore(cr);
        }
        EXPECT_LE(largestDifference(kept, direct), 8);
    }
    // One too large to keep is filled directly; an empty one fills nothing.
    painter.scale(8, 8);
    // Sixteen units at scale 8 are 128 pixels, twice the canvas; the corner radius is 16 pixels,
    // which leaves (0, 0) outside the shape.
    painter.fillRRect({0, 0, 16, 16}, 2, 0xFFFFFFFF);
    EXPECT_EQ(canvas.pixel(32, 32), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.pixel(0, 0), 0u);
    painter.clear(0);
    painter.fillRRect({10, 10, 10, 30}, 4, 0xFFFFFFFF);
    EXPECT_EQ(inked(), 0);
}

TEST_F(PainterTest, KeptIconsKeepTheClipAndTheirColour) {
    painter.icon(Icon::Close, {0, 0, 32, 32}, 0xFFFFFFFF, 32);
    const int whole = inked();
    ASSERT_GT(whole, 0);
    painter.clear(0);
    painter.save();
    painter.clipRect({0, 0, 16, 64});
    painter.icon(Icon::Close, {0, 0, 32, 32}, 0xFF00FF00, 32);  // the same mask in another colour
    painter.restore();
    EXPECT_TRUE(cleanOutside(0, 0, 16, 64));
    EXPECT_GT(inked(), 0);
    EXPECT_LT(inked(), whole);
    EXPECT_EQ(canvas.pixel(12, 12), 0xFF00FF00u);  // on the stroke from (8, 8) to (24, 24)
}

TEST_F(PainterTest, KeptPickWhipMatchesItsSpiralPaintedDirectly) {
    for (const float x : {0.0f, 0.4f}) {
        SCOPED_TRACE(x);
        Canvas kept(32, 32), direct(32, 32);
        const Rect r{x + 4, 4, x + 20, 20};
        for (int pass = 0; pass < 2; ++pass) {
            Painter(kept).pickWhip(r, 0xFFC0C0C0);
            cairo_t* cr = direct.context();
            const double radius = 0.42 * 16, cx = r.centerX(), cy = r.centerY();
            cairo_save(cr);
            cairo_set_source_rgba(cr, 0xC0 / 255.0, 0xC0 / 255.0, 0xC0 / 255.0, 1);
            cairo_set_line_width(cr, 1.3);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_new_path(cr);
            // Where the loop's curve stands at t = 0, so the first segment joins without a jump.
            cairo_move_to(cr, cx + 0.18 * radius, cy);
            for (int i = 1; i <= 40; ++i) {
                // Over 40 straight steps the angle reaches 3.4 pi, 1.7 turns, while the radius
                // grows evenly from 0.18 to 1 times the outer one; halfway it is 0.59.
                const double t = i / 40.0, a = t * 3.4 * std::numbers::pi, rad = radius * (0.18 + 0.82 * t);
                cairo_line_to(cr, cx + rad * std::cos(a), cy + rad * std::sin(a));
            }
            cairo_stroke(cr);
            cairo_restore(cr);
        }
        EXPECT_LE(largestDifference(kept, direct), 8);
    }
}

TEST(InkedBox, MatchesAPlainScanOfEveryPixel) {
    // The plain loop: every pixel looked at.
    const auto reference = [](const std::vector<std::uint32_t>& p, int w, int h) {
        // Starts with the low corner at the far end and the high corner at 0, so the first inked
        // pixel sets both.
        InkBox box{w, h, 0, 0};
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (p[std::size_t(y) * std::size_t(w) + std::size_t(x)] == 0) continue;
                // x1 and y1 are exclusive: one inked pixel at (36, 22) gives the box (36, 22) to
                // (37, 23).
                box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1), std::max(box.y1, y + 1)};
            }
        }
        // Without ink the start value would still hold w and h, so it is replaced by a default box
        // that compares equal to the scan's empty result.
        return box.empty() ? InkBox{} : box;
    };
    struct Case {
        const char* label;
        int w, h;
        std::vector<std::pair<int, int>> inked;
    };
    const Case cases[] = {
        {"empty", 37, 23, {}},
        {"one corner", 37, 23, {{0, 0}}},
        {"far corner", 37, 23, {{36, 22}}},
        {"inside an 8-pixel step", 64, 70, {{9, 3}, {13, 60}}},
        {"narrow", 1, 5, {{0, 2}}},
        {"spread", 300, 200, {{5, 190}, {299, 7}, {150, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::uint32_t> p(std::size_t(c.w) * std::size_t(c.h), 0);
        for (const auto& [x, y] : c.inked) p[std::size_t(y) * std::size_t(c.w) + std::size_t(x)] = 0x01000000;
        const InkBox box = inkedBox(reinterpret_cast<const std::uint8_t*>(p.data()), c.w, c.h, c.w * 4);
        EXPECT_EQ(box, reference(p, c.w, c.h));
    }
    // Random sparse pictures, rows with padding after them.
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int trial = 0; trial < 20; ++trial) {
        // Width 1 to 200, height 1 to 150 and 0 to 2 padding pixels. With w = 10 and pad = 2 the
        // rows lie 48 bytes apart.
        const int w = 1 + int(next() % 200), h = 1 + int(next() % 150), pad = int(next() % 3);
        std::vector<std::uint32_t> rows(std::size_t(w + pad) * std::size_t(h), 0);
        std::vector<std::uint32_t> plain(std::size_t(w) * std::size_t(h), 0);
        for (int k = int(next() % 4); k > 0; --k) {
            const int x = int(next() % std::uint32_t(w)), y = int(next() % std::uint32_t(h));
            // The set low bit keeps a random value from being 0, which would count as no ink here
            // but as ink in plain.
            rows[std::size_t(y) * std::size_t(w + pad) + std::size_t(x)] = next() | 1;
            plain[std::size_t(y) * std::size_t(w) + std::size_t(x)] = 1;
        }
        EXPECT_EQ(inkedBox(reinterpret_cast<const std::uint8_t*>(rows.data()), w, h, (w + pad) * 4),
                  reference(plain, w, h));
    }
    EXPECT_TRUE(inkedBox(nullptr, 4, 4, 16).empty());
}

TEST_F(PainterTest, LayersCompositeAsWholeGroupsDo) {
    // Nested layers, moved and scaled and clipped away from the corner: the
    // same pixels as Cairo's groups painted whole.
    const auto scene = [](cairo_t* cr, const std::function<void()>& begin, const std::function<void(float)>& end) {
        // Draws through its own Painter while the callbacks open and close layers, so both must
        // work through the one shared Cairo context.
        Painter p(cr);
        p.fillRect({0, 0, 64, 64}, 0xFF336699);
        p.save();
        p.translate(3.5f, 2);
        p.scale(1.5f, 1.5f);
        // On the canvas this is 9.5 to 57.5 across and 8 to 56 down, so the layers start away from
        // the origin and at half a pixel.
        p.clipRect({4, 4, 36, 36});
        begin();
        p.fillRRect({10, 10, 20, 18}, 3, 0xFFFF8000);
        begin();
        // Opacities multiply outwards: about 0.5 from the colour, 0.5 from this layer and 0.7 from
        // the outer one, near 0.18 in all.
        p.circle({24, 24}, 5, 0x80FFFFFF);
        end(0.5f);
        p.fillRect({30, 6, 50, 9}, 0xFF00FF00);  // cut by the clip
        end(0.7f);
        begin();
        end(0.3f);  // nothing inked
        p.restore();
    };
    Canvas grouped(64, 64);
    cairo_t* g = grouped.context();
    scene(
        g, [g] { cairo_push_group(g); },
        [g](float opacity) {
            cairo_pop_group_to_source(g);
            cairo_paint_with_alpha(g, opacity);
        });
    scene(
        canvas.context(), [this] { painter.beginLayer(); }, [this](float opacity) { painter.endLayer(opacity); });
    EXPECT_EQ(largestDifference(canvas, grouped), 0);
}

TEST_F(PainterTest, CheckboxColoursFollowTheTheme) {
    const theme::Colors& c = theme::colors();
    painter.checkbox({0, 0, 16, 16}, true, false);
    painter.checkbox({20, 0, 36, 16}, true, true);
    painter.checkbox({40, 0, 56, 16}, false, false);
    EXPECT_EQ(canvas.pixel(3, 12), c.accent);
    EXPECT_EQ(canvas.pixel(23, 12), c.accentHover);
    EXPECT_EQ(canvas.pixel(47, 8), c.control);
    // The mark's corner at (left + 6, bottom - 4) is in onAccent.
    EXPECT_EQ(canvas.pixel(6, 11), c.onAccent);
}

TEST_F(PainterTest, LineIsNotAntialiased) {
    painter.line({0, 10.5f}, {64, 10.5f}, 0xFFFFFFFF, 1);
    painter.line({0, 20.5f}, {64, 30.5f}, 0xFFFFFFFF, 1);
    // A partly covered pixel would hold some value in between; ASSERT stops at the first one
    // instead of reporting each.
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const std::uint32_t p = canvas.pixel(x, y);
            ASSERT_TRUE(p == 0 || p == 0xFFFFFFFFu) << x << "," << y;
        }
    }
    EXPECT_EQ(canvas.pixel(30, 10), 0xFFFFFFFFu);
}

TEST_F(PainterTest, DiamondWithAndWithoutOutline) {
    painter.diamond({16, 16}, 10, 0xFFFFFFFF, 0);
    // The ring lies outside the body: 8 above the centre the plain diamond has no ink, while the
    // outlined one is red there.
    painter.diamond({48, 16}, 10, 0xFFFFFFFF, 0xFFFF0000);
    EXPECT_EQ(canvas.pixel(16, 16), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.pixel(16, 16 - 8), 0u);           // beyond the diagonal
    EXPECT_EQ(canvas.pixel(48, 16 - 8), 0xFFFF0000u);  // the outline ring
    EXPECT_EQ(canvas.pixel(48, 16), 0xFFFFFFFFu);
}

TEST_F(PainterTest, GradientClampsBeyondItsEnds) {
    const std::array<Color4f, 2> stops{{{1, 0, 0, 1}, {0, 0, 1, 1}}};
    painter.gradient({0, 0, 64, 8}, {16, 0}, {48, 0}, stops, 0);
    EXPECT_EQ(canvas.pixel(2, 4), 0xFFFF0000u);
    EXPECT_EQ(canvas.pixel(62, 4), 0xFF0000FFu);
    // The pixel centre gives t = (32.5 - 16) / 32, about 0.52, so red is near 123 and blue near
    // 131.
    const std::uint32_t mid = canvas.pixel(32, 4);
    EXPECT_NEAR(static_cast<int>((mid >> 16) & 0xFF), 128, 6);
    EXPECT_NEAR(static_cast<int>(mid & 0xFF), 128, 6);
    painter.gradient({0, 16, 64, 48}, {0, 0}, {1, 0}, {}, 4);  // no colours: nothing
    EXPECT_EQ(canvas.pixel(32, 32), 0u);
}

TEST_F(PainterTest, PickWhipSpiralsInsideItsRectangle) {
    painter.pickWhip({12, 12, 52, 52}, 0xFFFFFFFF);
    EXPECT_GT(inked(), 60);
    // r = 0.42 x 40 = 16.8 about (32, 32), plus half the stroke.
    EXPECT_TRUE(cleanOutside(14, 14, 51, 51));
}

TEST_F(PainterTest, CanvasStepsClipLayerAndClear) {
    painter.save();
    painter.clipRect({0, 0, 32, 64});
    // Clearing stays within the clip, so the right half is untouched and free for the layer drawn
    // below.
    painter.clear(0x80FF0000);
    painter.restore();
    EXPECT_EQ(canvas.pixel(10, 10), 0x80800000u);  // premultiplied, source mode
    EXPECT_EQ(canvas.pixel(40, 10), 0u);
    painter.beginLayer();
    painter.fillRect({32, 0, 64, 64}, 0xFFFFFFFF);
    painter.endLayer(0.5f);
    EXPECT_NEAR(static_cast<int>(canvas.pixel(40, 10) >> 24), 128, 1);
}

// White drawn on a transparent canvas leaves its coverage in the alpha, from 0 to 255.
std::uint32_t alphaAt(Canvas& c, int x, int y) { return c.pixel(x, y) >> 24; }

TEST_F(PainterTest, StrokedLinesAreAntialiasedWhereTheOldLineIsNot) {
    // The same diagonal both ways: the pixels beside it are partly covered
    // by the stroke, and either full or empty with the old line.
    for (const bool smooth : {true, false}) {
        SCOPED_TRACE(smooth);
        Canvas c(64, 64);
        Painter p(c);
        if (smooth) {
            p.strokeLine({0, 20.5f}, {64, 30.5f}, 0xFFFFFFFF, {.width = 1});
        } else {
            p.line({0, 20.5f}, {64, 30.5f}, 0xFFFFFFFF, 1);
        }
        int partial = 0;
        for (int x = 0; x < 64; ++x) {
            for (int y = 0; y < 64; ++y) {
                const std::uint32_t a = alphaAt(c, x, y);
                partial += a > 0 && a < 255;
            }
        }
        if (smooth) {
            EXPECT_GT(partial, 64);  // at least the pixels above and below, column by column
        } else {
            EXPECT_EQ(partial, 0);
        }
    }
}

TEST_F(PainterTest, HairlinesStayOneDevicePixelWide) {
    for (const float density : {1.0f, 2.0f, 3.0f}) {
        SCOPED_TRACE(density);
        Canvas c(64, 64);
        Painter p(c);
        p.scale(density, density);
        // Centred on device row 10 at every density, so the row is covered
        // fully and its neighbours not at all.
        const float y = 10.5f / density;
        p.hairline({0, y}, {60 / density, y}, 0xFFFFFFFF);
        EXPECT_EQ(c.pixel(20, 10), 0xFFFFFFFFu);
        EXPECT_EQ(c.pixel(20, 9), 0u);
        EXPECT_EQ(c.pixel(20, 11), 0u);
        // A one-point stroke follows the density instead.
        p.strokeLine({0, 30.5f / density}, {60 / density, 30.5f / density}, 0xFFFFFFFF, {.width = 1});
        int rows = 0;
        for (int r = 20; r < 40; ++r) rows += alphaAt(c, 20, r) > 0;
        // The stroke is density rows thick about 30.5. At 2 it covers 29.5 to 31.5, so rows 29 and
        // 31 are half covered and count too: three rows. At 3 it fills 29 to 32 exactly.
        EXPECT_EQ(rows, density == 2 ? 3 : static_cast<int>(density));
    }
}

TEST_F(PainterTest, DashesRunOnAndOffFromThePhase) {
    constexpr float kDashes[] = {5, 4};
    painter.dashedLine({0, 5.5f}, {40, 5.5f}, 0xFFFFFFFF, 1, kDashes);
    // The pattern repeats every 9. Phase 2 starts two units into the first dash, so pixels 0 to 2
    // are on and 3 to 6 off.
    painter.dashedLine({0, 15.5f}, {40, 15.5f}, 0xFFFFFFFF, 1, kDashes, 2);
    for (int x = 0; x < 40; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(alphaAt(canvas, x, 5), x % 9 < 5 ? 255u : 0u);
        EXPECT_EQ(alphaAt(canvas, x, 15), (x + 2) % 9 < 5 ? 255u : 0u);
    }
    // At density 2 the dash lengths stay in points, for strokes and hairlines.
    Canvas c(128, 32);
    Painter p(c);
    p.scale(2, 2);
    p.dashedLine({0, 2.5f}, {60, 2.5f}, 0xFFFFFFFF, 1, kDashes);
    // Width 0 asks for a hairline, centred at 20.5 on the canvas; its dashes of 5 and 4 points
    // become 10 and 8 pixels.
    p.strokePath(Path{}.moveTo({0, 10.25f}).lineTo({60, 10.25f}), 0xFFFFFFFF, {.width = 0, .dashes = kDashes});
    for (int x = 0; x < 118; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(alphaAt(c, x, 5), x % 18 < 10 ? 255u : 0u);
        EXPECT_EQ(alphaAt(c, x, 20), x % 18 < 10 ? 255u : 0u);
    }
}

TEST_F(PainterTest, UnusableDashesStrokeSolidAndLeaveTheCanvasWorking) {
    // A negative length, all zeros, a NaN and an empty list. Cairo puts the whole context into an
    // error state for a negative or all-zero dash, and later drawing would then do nothing.
    const std::vector<std::vector<float>> lists = {{-1, 2}, {0, 0}, {std::nanf(""), 3}, {}};
    for (std::size_t i = 0; i < lists.size(); ++i) {
        // Lines at 4.5, 10.5, 16.5 and 22.5, so the solid lines end above row 30, the limit used
        // by the clean check below.
        const float y = 4.5f + 6 * static_cast<float>(i);
        painter.dashedLine({0, y}, {40, y}, 0xFFFFFFFF, 1, lists[i]);
        for (int x = 0; x < 40; ++x) ASSERT_EQ(alphaAt(canvas, x, static_cast<int>(y)), 255u) << i << "," << x;
    }
    // Bad widths and coordinates draw nothing, and later drawing still works.
    painter.strokeLine({0, 40}, {60, 60}, 0xFFFFFFFF, {.width = -1});
    painter.strokeLine({0, 40}, {60, std::nanf("")}, 0xFFFFFFFF, {.width = 2});
    painter.fillPath(Path{}.moveTo({0, 40}).lineTo({60, 40}).lineTo({30, INFINITY}), 0xFFFFFFFF);
    EXPECT_TRUE(cleanOutside(0, 0, 64, 30));
    // Shows that the context still draws after the bad input, since a Cairo error would persist.
    painter.fillRect({50, 50, 60, 60}, 0xFF00FF00);
    EXPECT_EQ(canvas.pixel(55, 55), 0xFF00FF00u);
}

TEST_F(PainterTest, DashedRectStrokesAlongItsEdges) {
    constexpr float kDashes[] = {3, 3};
    // On half-pixel coordinates a 1-wide line covers whole pixels: 10 to 40 across and 10 to 30
    // down. The first dash runs from 10.5 to 13.5, so pixel 11 is full and 14 falls in the gap.
    painter.dashedRect({10.5f, 10.5f, 40.5f, 30.5f}, 0xFFFFFFFF, 1, kDashes);
    EXPECT_TRUE(cleanOutside(10, 10, 41, 31));
    EXPECT_EQ(alphaAt(canvas, 11, 10), 255u);  // the first dash, from the top-left corner
    EXPECT_EQ(alphaAt(canvas, 14, 10), 0u);
    EXPECT_EQ(alphaAt(canvas, 20, 20), 0u);  // nothing inside
    int left = 0;
    for (int y = 11; y < 30; ++y) left += alphaAt(canvas, 10, y) == 255;
    EXPECT_GT(left, 5);  // the dashes go on round the corners
    EXPECT_LT(left, 15);
}

TEST_F(PainterTest, FillRulesAndStrokeCapsAndJoins) {
    // Two squares turning the same way: the inner one is a hole only by the
    // even-odd rule.
    const Path squares = Path{}
                             .moveTo({4, 4})
                             .lineTo({28, 4})
                             .lineTo({28, 28})
                             .lineTo({4, 28})
                             .close()
                             .moveTo({10, 10})
                             .lineTo({22, 10})
                             .lineTo({22, 22})
                             .lineTo({10, 22})
                             .close();
    // The winding rule counts the inner square twice, which is not zero, so it is filled; by
    // even-odd, two is even and leaves a hole.
    painter.fillPath(squares, 0xFFFFFFFF);
    painter.translate(32, 0);
    painter.fillPath(squares, 0xFFFFFFFF, FillRule::EvenOdd);
    EXPECT_EQ(canvas.pixel(16, 16), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.pixel(32 + 16, 16), 0u);
    EXPECT_EQ(canvas.pixel(32 + 6, 16), 0xFFFFFFFFu);
    // Square caps reach half the width past the ends; butt caps stop there.
    Canvas c(64, 64);
    Painter p(c);
    // Half the width is 2, so the square cap reaches back to x = 8 and the butt cap below stops at
    // 10.
    p.strokeLine({10, 10}, {30, 10}, 0xFFFFFFFF, {.width = 4, .cap = LineCap::Square});
    p.strokeLine({10, 20}, {30, 20}, 0xFFFFFFFF, {.width = 4});
    EXPECT_EQ(alphaAt(c, 8, 10), 255u);
    EXPECT_EQ(alphaAt(c, 8, 20), 0u);
    // A round join cuts the outer corner that a miter keeps.
    const Point corner[] = {{40, 60}, {40, 40}, {60, 40}};
    // The outer corner is at (37, 37), 3 out from (40, 40) each way. That pixel's centre is about
    // 3.5 away, beyond the round join's radius of 3.
    p.polyline(corner, 0xFFFFFFFF, {.width = 6, .join = LineJoin::Round});
    EXPECT_LT(alphaAt(c, 37, 37), 64u);
    // Drawn second over the same spot, as the miter would hide what the round join leaves out.
    p.polyline(corner, 0xFFFFFFFF, {.width = 6});
    EXPECT_EQ(alphaAt(c, 37, 37), 255u);
}

// A 2 x 2 picture: red, green / blue, white (opaque).
Image quad() {
    // Bytes go blue, green, red, alpha, so 0, 0, 255, 255 is red; a row is 2 x 4 = 8 bytes.
    const std::uint8_t px[] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
    return Image::fromPixels(px, 2, 2, 8);
}

TEST_F(PainterTest, ImagesScaleWithNearestOrSmoothSampling) {
    const Image img = quad();
    painter.image(img, {0, 0, 16, 16}, Sampling::Nearest);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const std::uint32_t want =
                y < 8 ? (x < 8 ? 0xFFFF0000u : 0xFF00FF00u) : (x < 8 ? 0xFF0000FFu : 0xFFFFFFFFu);
            ASSERT_EQ(canvas.pixel(x, y), want) << x << "," << y;
        }
    }
    // Smooth enlarging blends across the middle but keeps the edges opaque
    // (extended, not faded into transparency).
    painter.image(img, {20, 0, 36, 16}, Sampling::Smooth);
    EXPECT_EQ(canvas.pixel(20, 0), 0xFFFF0000u);
    EXPECT_EQ(alphaAt(canvas, 35, 15), 255u);
    const std::uint32_t mid = canvas.pixel(28, 4);
    EXPECT_GT((mid >> 16) & 0xFF, 40u);
    EXPECT_GT((mid >> 8) & 0xFF, 40u);
    // Smooth reducing averages: a 1-pixel target of the four colours.
    painter.image(img, {40, 0, 41, 1}, Sampling::Smooth);
    const std::uint32_t avg = canvas.pixel(40, 0);
    // Each channel is 255 in two of the four pixels, so the mean is 127.5.
    for (const int shift : {0, 8, 16}) EXPECT_NEAR(static_cast<int>((avg >> shift) & 0xFF), 128, 2) << shift;
    // Nothing for an empty image or target.
    painter.image(Image{}, {0, 40, 10, 50});
    painter.image(img, {0, 40, 0, 50});
    EXPECT_EQ(canvas.pixel(5, 45), 0u);
}

TEST_F(PainterTest, ImageOpacityAndRoundedClip) {
    const Image img = quad();
    painter.image(img, {0, 0, 32, 32}, Sampling::Nearest, 0.5f, 10);
    EXPECT_EQ(canvas.pixel(0, 0), 0u);  // cut off by the rounded corner
    EXPECT_NEAR(static_cast<int>(alphaAt(canvas, 8, 8)), 128, 1);
    EXPECT_NEAR(static_cast<int>((canvas.pixel(8, 8) >> 16) & 0xFF), 128, 1);  // premultiplied red
    painter.image(img, {40, 0, 60, 20}, Sampling::Nearest, 0);
    EXPECT_TRUE(cleanOutside(0, 0, 32, 32));
}

TEST_F(PainterTest, CheckerboardSquaresFromTheTopLeft) {
    // A square's colour depends on whether its column plus row is even, counted from (2, 2) and
    // not from the canvas origin: (10, 10) is column 1, row 1, so it gets the first colour.
    painter.checkerboard({2, 2, 40, 30}, 8, 0xFF111111, 0xFF999999);
    EXPECT_TRUE(cleanOutside(2, 2, 40, 30));
    EXPECT_EQ(canvas.pixel(2, 2), 0xFF111111u);
    EXPECT_EQ(canvas.pixel(10, 2), 0xFF999999u);
    EXPECT_EQ(canvas.pixel(2, 10), 0xFF999999u);
    EXPECT_EQ(canvas.pixel(10, 10), 0xFF111111u);
    EXPECT_EQ(canvas.pixel(39, 29), 0xFF999999u);  // the cut last square, row 3 column 4
    painter.checkerboard({0, 40, 64, 64}, 0, 0xFF111111, 0xFF999999);
    EXPECT_EQ(canvas.pixel(5, 50), 0u);
}

TEST_F(PainterTest, StrokeCircleIsARing) {
    painter.strokeCircle({32, 32}, 10, 0xFFFFFFFF, 2);
    EXPECT_EQ(canvas.pixel(32, 32), 0u);
    EXPECT_GT(alphaAt(canvas, 41, 31), 200u);
    EXPECT_GT(alphaAt(canvas, 31, 22), 200u);
    EXPECT_TRUE(cleanOutside(20, 20, 44, 44));
}

TEST(Image, OverPixelsDrawsTheRowsInPlace) {
    auto rows = std::make_shared<std::vector<std::uint8_t>>(4 * 12, 0);  // 3 pixels wide, 4 rows 12 bytes apart
    Image img = Image::overPixels(rows->data(), 3, 4, 12, rows);
    ASSERT_TRUE(img);
    EXPECT_EQ(cairo_image_surface_get_data(img.surface()), rows->data());
    Canvas c(3, 4);
    Painter p(c);
    (*rows)[12 + 4 + 1] = 0xFF;  // pixel (1, 1): green, opaque
    (*rows)[12 + 4 + 3] = 0xFF;
    // The bytes were changed behind Cairo's back, so the surface has to be told before it is drawn
    // from.
    img.markChanged();
    p.image(img, {0, 0, 3, 4}, Sampling::Nearest);
    EXPECT_EQ(c.pixel(1, 1), 0xFF00FF00u);
    EXPECT_EQ(c.pixel(0, 0), 0u);
    // The owner lives on with the picture.
    std::weak_ptr<std::vector<std::uint8_t>> weak = rows;
    // Drops the test's own share; the picture now holds the last one, and replacing it frees the
    // rows.
    rows.reset();
    EXPECT_FALSE(weak.expired());
    img = Image{};
    EXPECT_TRUE(weak.expired());
    struct Bad {
        int width;
        std::size_t rowBytes;
    };
    // No width, rows shorter than 3 x 4 = 12 bytes, and rows long enough but not a multiple of 4.
    for (const Bad& b : {Bad{0, 12}, Bad{3, 10}, Bad{3, 14}}) {
        std::uint8_t buffer[64] = {};
        EXPECT_FALSE(Image::overPixels(buffer, b.width, 2, b.rowBytes, nullptr)) << b.width << "," << b.rowBytes;
    }
}

TEST(Canvas, DrawsIntoRowsOfTheCaller) {
    std::vector<std::uint8_t> rows(8 * 40, 0);  // 8 pixels wide, rows 40 bytes apart
    {
        // A row needs 8 x 4 = 32 bytes; the other 8 are padding that must stay as it was.
        Canvas canvas(rows.data(), 8, 8, 40);
        ASSERT_TRUE(canvas.ok());
        Painter{canvas.context()}.fillRect({0, 0, 8, 8}, 0xFF102030);
        // The rows are read only after this and the end of the canvas, as Cairo may hold drawing
        // back until a surface is flushed or finished.
        canvas.pixels();
    }
    // BGRA in memory.
    EXPECT_EQ(rows[40 + 0], 0x30);
    EXPECT_EQ(rows[40 + 1], 0x20);
    EXPECT_EQ(rows[40 + 2], 0x10);
    EXPECT_EQ(rows[40 + 3], 0xFF);
    EXPECT_EQ(rows[40 + 32], 0);  // beyond the width, untouched
    // Six bytes cannot hold 8 pixels, so the canvas reports itself unusable; the image below
    // refuses rows of 4 bytes likewise.
    Canvas bad(rows.data(), 8, 8, 6);
    EXPECT_FALSE(bad.ok());
    EXPECT_FALSE(Image::fromPixels(rows, 8, 8, 4));
}

}  // namespace
}  // namespace oxle::ui
