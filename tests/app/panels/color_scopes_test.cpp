// The colour corrector's scopes: the Parade and Vectorscope pictures against
// plain loops written from their definitions, the cases they must show
// (transparency, greys, black, a saturated red, a ramp), and the panel's
// footer, rebuild key, throttle and retries over a fake layer render on a
// fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "app/kit/panel_kit.h"
#include "app/panels/color_grade_panel.h"
#include "app/panels/scopes.h"
#include "base/parallel.h"
#include "color_grade_fixture.h"
#include "ui/canvas.h"

namespace oxle::app::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- The definitions, one pixel at a time ----

Bytes referenceParade(const Bytes& px, int w, int h) {
    // Each channel owns 256 rows of 128 columns, with row 0 for level 255, so bright values sit at
    // the top as they do in the finished picture.
    std::vector<std::uint32_t> counts(3 * 256 * 128, 0);
    double n = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            // Pixels below half coverage are left out of both the counts and n, so they cannot dim
            // the others through s either.
            if (p[3] < 128) continue;
            n += 1;
            for (int c = 0; c < 3; ++c) {
                // Integer division undoes the premultiplication and rounds down: 100 at alpha 200
                // gives 25500 / 200 = 127. The cap keeps the row index in range if a channel
                // exceeds its alpha.
                const unsigned level = std::min(p[c] * 255u / p[3], 255u);
                // Picture columns are squeezed or spread over 128: at width 384 three share a
                // column, while at width 7 the last one lands on 6 * 128 / 7 = 109 and most
                // columns stay empty.
                ++counts[(c * 256 + (255 - level)) * 128 + x * 128 / w];
            }
        }
    }
    // The brightness scale grows with the counted pixels but never drops below 1. A fully opaque
    // 384 x 216 picture has 82944 pixels, so s is 27; any picture of up to 3072 pixels uses 1.
    const double s = std::max(n / 3072, 1.0);
    const int colour[3][3] = {{255, 46, 46}, {40, 255, 80}, {50, 120, 255}};
    Bytes out(384 * 256 * 4, 0);
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 256; ++row) {
            for (int column = 0; column < 128; ++column) {
                const std::uint32_t k = counts[(c * 256 + row) * 128 + column];
                // Without this skip the 0.3 floor below would light every empty cell.
                if (k == 0) continue;
                // With s = 27, a count of 1 gives sqrt(1 / 27) * 0.7 + 0.3, about 0.43, and a
                // count of 27 or more reaches full strength.
                const double d = std::min(std::sqrt(k / s) * 0.7 + 0.3, 1.0);
                std::uint8_t* o = &out[(static_cast<std::size_t>(row) * 384 + 128 * c + column) * 4];
                // The colour is scaled by the same d as the alpha, so the output is premultiplied.
                // The casts truncate, and the tested code has to round the same way to compare
                // equal.
                for (int i = 0; i < 3; ++i) o[i] = static_cast<std::uint8_t>(colour[c][i] * d);
                o[3] = static_cast<std::uint8_t>(d * 255);
            }
        }
    }
    return out;
}

Bytes referenceVectorscope(const Bytes& px, int w, int h) {
    // Each cell holds the sums of red, green and blue followed by the number of pixels that fell
    // there.
    std::vector<float> cells(256 * 256 * 4, 0.0f);
    // Starting at 1 keeps the later division by peak valid when no pixel is counted.
    float peak = 1;
    for (int i = 0; i < w * h; ++i) {
        const std::uint8_t* p = &px[static_cast<std::size_t>(i) * 4];
        if (p[3] < 128) continue;
        const float a = p[3];
        const float r = p[0] / a, g = p[1] / a, b = p[2] / a;
        const float y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
        // Blue minus luma runs to the right and red minus luma runs upwards, hence the negative
        // divisor in the row. Grey has both differences at 0 and lands on (128, 128). Pure red has
        // y = 0.2126, so its column is 128 - 27.5, cut to 100, and its row is 128 - 120 = 8.
        const int column = std::clamp(static_cast<int>((b - y) / 1.8556f * 240 + 128), 0, 255);
        const int row = std::clamp(static_cast<int>((r - y) / -1.5748f * 240 + 128), 0, 255);
        float* cell = &cells[(static_cast<std::size_t>(row) * 256 + column) * 4];
        cell[0] += r;
        cell[1] += g;
        cell[2] += b;
        cell[3] += 1;
        peak = std::max(peak, cell[3]);
    }
    Bytes out(256 * 256 * 4, 0);
    for (int row = 0; row < 256; ++row) {
        for (int column = 0; column < 256; ++column) {
            double sum[4] = {0, 0, 0, 0};
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int ny = row + dy, nx = column + dx;
                    // Neighbours outside the grid are dropped, so a cell on the border neither
                    // wraps round nor reads out of bounds.
                    if (ny < 0 || ny > 255 || nx < 0 || nx > 255) continue;
                    // Each output cell gathers its own sums at full weight and its eight
                    // neighbours' at 0.35, so a single occupied cell lights a 3 x 3 block.
                    const double weight = dx == 0 && dy == 0 ? 1.0 : 0.35;
                    for (int c = 0; c < 4; ++c)
                        sum[c] += cells[(static_cast<std::size_t>(ny) * 256 + nx) * 4 + c] * weight;
                }
            }
            if (!(sum[3] > 0)) continue;
            const double rgb[3] = {sum[0] / sum[3], sum[1] / sum[3], sum[2] / sum[3]};
            // The small minimum avoids dividing by zero for black, whose channels then stay 0
            // after the division.
            const double l = std::max({rgb[0], rgb[1], rgb[2], 1e-4});
            const double m = (rgb[0] + rgb[1] + rgb[2]) / 3 / l;
            // Lit cells start from 0.45. A lone occupied cell reaches 1, and so do its neighbours,
            // since 2 * sqrt(0.35) + 0.45 is above 1.
            const double strength = std::min(2 * std::sqrt(sum[3] / peak) + 0.45, 1.0);
            std::uint8_t* o = &out[(static_cast<std::size_t>(row) * 256 + column) * 4];
            for (int c = 0; c < 3; ++c) {
                // Colour is pushed away from its mean by 2.2 after scaling the largest channel to
                // 1. For pure red m is 1/3: red becomes 1.8 and is cut to 1, green becomes -0.4
                // and takes the lower bound.
                const double boosted = m + (rgb[c] / l - m) * 2.2;
                // 38.25 is 0.15 * 255, the value the other branch gives at 0, so the two branches
                // meet without a step. A channel that is far below the mean still shows as 38 at
                // full strength.
                const double level = boosted < 0 ? 38.25 : (std::min(boosted, 1.0) * 0.85 + 0.15) * 255;
                o[c] = static_cast<std::uint8_t>(level * strength);
            }
            o[3] = static_cast<std::uint8_t>(255 * strength);
        }
    }
    return out;
}

// A w x h picture of one premultiplied colour.
Bytes flat(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    Bytes px(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = a;
    }
    return px;
}

struct Pictures {
    Bytes parade, vectorscope;
};
// Both builders get the same Work, one after the other, so anything the parade leaves in it that
// changed the vectorscope would show up in the comparisons. The output vectors start empty and the
// builders must size them.
Pictures build(const Bytes& px, int w, int h) {
    scopes::Work work;
    Pictures out;
    scopes::buildParade(px, w, h, work, out.parade);
    scopes::buildVectorscope(px, w, h, work, out.vectorscope);
    return out;
}

// An empty vector also passes, so a caller that cares about the size has to check it separately.
bool empty(const Bytes& picture) {
    return std::all_of(picture.begin(), picture.end(), [](std::uint8_t v) { return v == 0; });
}

// The lit cells of the vectorscope: each (row, column).
std::vector<std::pair<int, int>> litCells(const Bytes& vs) {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < 256 * 256; ++i) {
        // Alpha decides, not colour: a cell holding only black pixels is lit although its channels
        // are dark.
        if (vs[static_cast<std::size_t>(i) * 4 + 3] != 0) out.emplace_back(i / 256, i % 256);
    }
    return out;
}

// The comparison is byte for byte, so the tested builders must agree with the loops above in
// rounding as well as in shape. The fixed seed repeats the same pixels on each run.
TEST(ScopePictures, MatchTheirDefinitionsOnEveryCore) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    struct Size {
        int w, h;
    };
    // The small sizes cover fewer picture columns than scope columns, a single pixel and a single
    // row.
    for (const Size s : {Size{384, 216}, Size{7, 5}, Size{1, 1}, Size{300, 1}}) {
        SCOPED_TRACE(s.w);
        Bytes px(static_cast<std::size_t>(s.w) * s.h * 4);
        for (std::size_t i = 0; i < px.size(); i += 4) {
            const int a = byte(random);
            px[i + 3] = static_cast<std::uint8_t>(a);
            // Scaling by alpha keeps the channels at or below it, as premultiplied pixels require.
            // The random alpha puts pixels on both sides of the 128 limit.
            for (int c = 0; c < 3; ++c) px[i + c] = static_cast<std::uint8_t>(byte(random) * a / 255);
        }
        const Pictures got = build(px, s.w, s.h);
        EXPECT_EQ(got.parade, referenceParade(px, s.w, s.h));
        EXPECT_EQ(got.vectorscope, referenceVectorscope(px, s.w, s.h));
    }
}

TEST(ScopePictures, TransparentPixelsCountForNothing) {
    // These are the two ends of the ignored range; 128 would already count.
    for (const std::uint8_t alpha : {0, 127}) {
        SCOPED_TRACE(alpha);
        const Pictures got = build(flat(64, 32, alpha, alpha / 2, 0, alpha), 64, 32);
        EXPECT_TRUE(empty(got.parade));
        EXPECT_TRUE(empty(got.vectorscope));
    }
    // A picture of no pixels must still produce a full-size, blank parade, and must not divide by
    // its zero width.
    const Pictures none = build({}, 0, 0);
    EXPECT_EQ(none.parade.size(), 384u * 256 * 4);
    EXPECT_TRUE(empty(none.parade));
}

TEST(ScopePictures, GreysLightTheVectorscopeCentreAndBlackAtTheFloor) {
    struct Case {
        std::uint8_t level;
        std::uint8_t expected;
    };
    // Any grey scales to 1 in all channels, so level 128 comes out as 255. Black stays at 0 after
    // the scaling and comes out as 0.15 * 255, cut to 38.
    for (const Case c : {Case{128, 255}, Case{0, 38}}) {
        SCOPED_TRACE(int(c.level));
        const Pictures got = build(flat(40, 30, c.level, c.level, c.level, 255), 40, 30);
        for (const auto& [row, column] : litCells(got.vectorscope)) {
            // One cell of tolerance is the spread of the 3 x 3 gathering.
            EXPECT_LE(std::abs(row - 128), 1);
            EXPECT_LE(std::abs(column - 128), 1);
        }
        const std::uint8_t* centre = &got.vectorscope[(128 * 256 + 128) * 4];
        EXPECT_EQ(centre[0], c.expected);
        EXPECT_EQ(centre[1], c.expected);
        EXPECT_EQ(centre[2], c.expected);
        EXPECT_EQ(centre[3], 255);
    }
    // Half-covered grey is un-premultiplied first: the same centre.
    const Pictures half = build(flat(8, 8, 100, 100, 100, 200), 8, 8);
    EXPECT_EQ(half.vectorscope[(128 * 256 + 128) * 4 + 3], 255);
}

TEST(ScopePictures, ASaturatedRedLiesBeyondTheRedTarget) {
    const Pictures got = build(flat(32, 32, 255, 0, 0, 255), 32, 32);
    // The 75 % red target, in cells from the centre.
    const double luma = 0.2126 * 0.75;
    // This gives about (-20.6, -90), a distance of 92.3 cells. Rows grow downwards, so the red
    // direction is negative in ty.
    const double tx = (0 - luma) / 1.8556 * 240, ty = -(0.75 - luma) / 1.5748 * 240;
    const double targetDistance = std::hypot(tx, ty);
    const std::vector<std::pair<int, int>> lit = litCells(got.vectorscope);
    ASSERT_FALSE(lit.empty());
    for (const auto& [row, column] : lit) {
        const double dx = column - 128, dy = row - 128;
        // Full red sits at (-28, -120) from the centre. The nearest cell lit by its spread is
        // (-27, -119), 122 cells out, against a limit of about 112.
        EXPECT_GT(std::hypot(dx, dy), targetDistance + 20);
        // The quotient is the cosine of the angle between the cell and the target; 0.99 allows
        // about 8 degrees.
        EXPECT_GT((dx * tx + dy * ty) / (std::hypot(dx, dy) * targetDistance), 0.99) << "in the target's direction";
    }
    const std::uint8_t* cell = &got.vectorscope[(8 * 256 + 100) * 4];
    EXPECT_EQ(cell[3], 255);
    EXPECT_GT(cell[0], 200);
    EXPECT_LT(cell[1], 80);
}

// With 256 pixels in one row, x * 128 / 256 puts two neighbouring levels in each column. Each cell
// counts one pixel and the scale is 1, so the strength is sqrt(1) * 0.7 + 0.3 = 1.
TEST(ScopePictures, TheParadeOfARampFillsItsColumns) {
    constexpr int w = 256;
    Bytes px(w * 4);
    for (int x = 0; x < w; ++x) {
        px[x * 4] = px[x * 4 + 1] = px[x * 4 + 2] = static_cast<std::uint8_t>(x);
        px[x * 4 + 3] = 255;
    }
    const Pictures got = build(px, w, 1);
    const std::uint8_t colour[3][3] = {{255, 46, 46}, {40, 255, 80}, {50, 120, 255}};
    for (int c = 0; c < 3; ++c) {
        for (int column = 0; column < 128; ++column) {
            for (int row = 0; row < 256; ++row) {
                const std::uint8_t* p = &got.parade[(static_cast<std::size_t>(row) * 384 + 128 * c + column) * 4];
                // Column j holds levels 2j and 2j + 1, at full strength.
                const bool lit = row == 255 - 2 * column || row == 254 - 2 * column;
                // An ASSERT stops at the first wrong cell instead of reporting up to 98304 of
                // them.
                ASSERT_EQ(p[3], lit ? 255 : 0) << c << " " << column << " " << row;
                if (lit) { ASSERT_EQ(p[0], colour[c][0]); }
            }
        }
    }
}

// ---- The panel's footer and rebuilds ----

class ScopesTest : public ColorGradeTest {
protected:
    void SetUp() override {
        ColorGradeTest::SetUp();
        app->gpu = &computeContext();
        // The hook reads the fake clock at each call, so advancing it moves the panel's time
        // without waiting.
        app->clockHook = [this] { return clock.seconds; };
        app->layerPreviewHook = [this](core::ObjectId layer, std::int32_t maxWidth, Bytes& pixels, std::int32_t& w,
                                       std::int32_t& h) {
            // Counted before the failure check, so renders includes the attempts that fail.
            ++renders;
            lastLayer = layer;
            lastWidth = maxWidth;
            if (failing) return false;
            pixels = picture;
            // The size is reported from its own fields, not derived from the bytes, which lets a
            // test hand over a buffer too short for its stated size.
            w = pictureWidth;
            h = pictureHeight;
            return true;
        };
    }
    // The tab rectangles come from the current layout, so the panel must be mounted first.
    void showScope(std::int32_t mode) {
        const ui::Rect& tab = mode == 0 ? panel->paradeTabRect : panel->vectorscopeTabRect;
        click(tab.centerX(), tab.centerY());
    }

    Bytes picture = flat(48, 27, 128, 128, 128, 255);
    std::int32_t pictureWidth = 48, pictureHeight = 27;
    bool failing = false;
    int renders = 0;
    core::ObjectId lastLayer;
    std::int32_t lastWidth = 0;
};

TEST_F(ScopesTest, TheFooterTabsShowHideAndRekey) {
    mountPanel(320, 900);
    EXPECT_TRUE(panel->scopeHidden);
    EXPECT_TRUE(panel->scopeRect.isEmpty());
    showScope(1);  // no target: the footer still answers
    EXPECT_FALSE(panel->scopeHidden);
    EXPECT_EQ(panel->scopeMode, 1);
    // 0.62 * 296 is about 183.5, so here the proportional height wins over the 110 minimum.
    EXPECT_FLOAT_EQ(panel->scopeRect.height(), std::max(0.62f * 296, 110.0f));
    showScope(0);
    EXPECT_EQ(panel->scopeMode, 0);
    // A key set by hand makes the reset to 0 visible, since nothing was rendered that could have
    // set one.
    panel->scopeKey = 5;
    EXPECT_TRUE(click(panel->scopeToggleRect.centerX(), panel->scopeToggleRect.centerY()));
    EXPECT_TRUE(panel->scopeHidden);
    EXPECT_EQ(panel->scopeMode, 0);
    EXPECT_EQ(panel->scopeKey, 0u);
    EXPECT_TRUE(click(panel->footerRect.right - 60, panel->footerRect.bottom - 3)) << "consumed anywhere";
    // The scope was opened in both modes, but with no layer selected there was nothing to render.
    EXPECT_EQ(renders, 0);
}

TEST_F(ScopesTest, TheToggleStaysPressableInANarrowPanel) {
    // 170 is the column's width in the smallest window, 182 at 1440 x 900.
    for (const float width : {170.0f, 182.0f}) {
        SCOPED_TRACE(width);
        mountPanel(width, 900);
        // The state is forced for each width, because the previous pass leaves the scope open on
        // the Vectorscope.
        panel->scopeHidden = true;
        panel->scopeMode = 0;
        click(panel->scopeToggleRect.centerX(), panel->scopeToggleRect.centerY());
        EXPECT_FALSE(panel->scopeHidden);
        EXPECT_EQ(panel->scopeMode, 0) << "the toggle, not the Vectorscope tab, took the press";
        showScope(1);
        EXPECT_EQ(panel->scopeMode, 1);
        EXPECT_LE(panel->vectorscopeTabRect.right, panel->scopeToggleRect.centerX() - 5)
            << "the tab and its label end before the chevron";
    }
}

TEST_F(ScopesTest, OneTargetRendersAt384AndTwoDropTheParade) {
    const core::ObjectId a = footageLayer("a.png");
    const core::ObjectId b = footageLayer("b.png");
    mountPanel(320, 900);
    select({a});
    showScope(0);
    // One render feeds both pictures: the two images exist below after a single call.
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(lastLayer, a);
    EXPECT_EQ(lastWidth, 384);
    ASSERT_TRUE(panel->paradeImage);
    ASSERT_TRUE(panel->vectorscopeImage);
    EXPECT_EQ(panel->paradeImage->width(), 384);
    EXPECT_EQ(panel->vectorscopeImage->width(), 256);
    repaint();
    // A second is longer than the throttle intervals, so only the unchanged key can explain that
    // no render follows.
    clock.advance(1);
    repaint();
    EXPECT_EQ(renders, 1) << "nothing changed: the key holds";

    select({a, b});
    EXPECT_FALSE(panel->paradeImage);
    EXPECT_EQ(panel->scopeKey, 0u);
    // The clock moves first so that the throttle cannot hold back the render for the new target.
    clock.advance(1);
    select({b});
    EXPECT_EQ(renders, 2);
    EXPECT_EQ(lastLayer, b);
    EXPECT_TRUE(panel->paradeImage);

    // An edit changes the document's serial: a new picture.
    app->changeGrade(
        fixture.comp, {b}, [](core::grade::Grade& g) { g.exposure = 1; }, "Edit");
    clock.advance(1);
    repaint();
    EXPECT_EQ(renders, 3);
}

TEST_F(ScopesTest, RebuildsAreThrottledWhileStillAndPlaying) {
    const core::ObjectId layer = footageLayer("clip.png");
    mountPanel(320, 900);
    select({layer});
    showScope(1);
    ASSERT_EQ(renders, 1);
    struct Case {
        bool playing;
        double interval;
    };
    for (const Case c : {Case{false, 0.06}, Case{true, 0.5}}) {
        SCOPED_TRACE(c.playing);
        app->playing = c.playing;
        // The long pause lets the first paint of each case render at once, whatever the previous
        // case did.
        clock.advance(10);
        renders = 0;
        // A new frame every 10 ms for one second.
        for (int i = 0; i < 100; ++i) {
            // The frame moves on at each step, so the interval, not an unchanged key, is what
            // limits the count.
            app->currentFrame = (app->currentFrame + 1) % kit::kFixtureFrames;
            clock.advance(0.01);
            repaint();
        }
        // At 0.06 s the count must lie between 14 and 17, at 0.5 s between 1 and 3. The lower
        // bound adds one 10 ms step, because a render can only happen at the first paint after the
        // interval ends.
        EXPECT_LE(renders, static_cast<int>(1.0 / c.interval) + 1);
        EXPECT_GE(renders, static_cast<int>(1.0 / (c.interval + 0.01)));
    }
}

TEST_F(ScopesTest, AFailingRenderKeepsThePicturesAndRetries) {
    const core::ObjectId layer = footageLayer("clip.png");
    mountPanel(320, 900);
    select({layer});
    showScope(0);
    // These are kept to check below that the panel still holds the same image objects, not merely
    // equal pixels.
    const auto parade = panel->paradeImage;
    const auto vectorscope = panel->vectorscopeImage;
    ASSERT_TRUE(parade);
    failing = true;
    app->currentFrame = 3;
    clock.advance(1);
    repaint();
    repaint();
    // One successful render plus two failures. The clock stood still between the two paints, so a
    // failed attempt does not start the throttle.
    EXPECT_EQ(renders, 3) << "tried on every paint";
    EXPECT_EQ(panel->paradeImage, parade);
    EXPECT_EQ(panel->vectorscopeImage, vectorscope);
    // Too few bytes count as a failure too.
    failing = false;
    // The hook now returns true and still states 48 x 27, which needs 5184 bytes.
    picture.resize(10);
    repaint();
    EXPECT_EQ(panel->paradeImage, parade);
    picture = flat(48, 27, 255, 0, 0, 255);
    // The clock has not moved since the failures, yet the good picture must replace the old one on
    // this paint.
    repaint();
    EXPECT_NE(panel->paradeImage, parade);
}

TEST_F(ScopesTest, WithoutAGpuContextNothingIsRendered) {
    const core::ObjectId layer = footageLayer("clip.png");
    // This undoes the context from SetUp while the render hook stays in place, so an attempted
    // render would be counted.
    app->gpu = nullptr;
    mountPanel(320, 900);
    select({layer});
    showScope(0);
    EXPECT_EQ(renders, 0);
    EXPECT_FALSE(panel->paradeImage);
}

TEST_F(ScopesTest, TheVectorscopeIsAddedOverItsGraticule) {
    const core::ObjectId layer = footageLayer("clip.png");
    picture = flat(48, 27, 255, 0, 0, 255);
    mountPanel(320, 900);
    select({layer});
    showScope(1);
    ASSERT_TRUE(panel->vectorscopeImage);
    // The red cell (row 8, column 100) in the square of side s.
    const ui::Rect& area = panel->scopeRect;
    // The picture is a centred square, 12 pixels smaller than the shorter side of the area. Adding
    // 0.5 to the cell index aims at the middle of the cell.
    const float s = std::min(area.width(), area.height()) - 12;
    const float left = area.centerX() - s / 2, top = area.centerY() - s / 2;
    const int x = static_cast<int>(left + (100 + 0.5f) * s / 256);
    const int y = static_cast<int>(top + (8 + 0.5f) * s / 256);
    const std::uint32_t lit = canvas->pixel(x, y);
    // Flat red lights only cells around (8, 100), so this point near the centre shows the
    // background without any added light.
    const std::uint32_t centre =
        canvas->pixel(static_cast<int>(area.centerX()) + 3, static_cast<int>(area.centerY()) + 3);
    EXPECT_GT((lit >> 16) & 0xFF, ((centre >> 16) & 0xFF) + 100) << "red added where red lies";
    // The red cell's own green is only 38, so a high value here would mean that more than red was
    // added.
    EXPECT_LT((lit >> 8) & 0xFF, 120);
}

}  // namespace
}  // namespace oxle::app::test
