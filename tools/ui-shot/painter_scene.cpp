// The painter gallery: every drawing operation of the painter on one page.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "scenes.h"
#include "ui/root.h"
#include "ui/theme.h"

namespace oxle::uishot {
namespace {

using ui::Color4f;
using ui::Font;
using ui::Painter;
using ui::Point;
using ui::Rect;

// A colourful picture to put glass over and to blur.
ui::Image makePicture(int w, int h) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w * h * 4));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
            // Squares of 12 pixels: the integer divisions number the column and row, and an even
            // sum is bright. At (0, 0) the sum is 0, at (12, 0) it is 1 and at (12, 12) it is 2,
            // bright again.
            const bool stripe = (x / 12 + y / 12) % 2 == 0;
            const double r = 0.5 + 0.5 * std::sin(6.0 * u + 1.0);
            const double g = 0.5 + 0.5 * std::sin(5.0 * v + 2.0);
            const double b = stripe ? 0.9 : 0.2;
            // Four bytes a pixel in the order blue, green, red, alpha. Alpha is full, so the
            // colours need no multiplying by it, unlike in makeSprite.
            std::uint8_t* p = &pixels[static_cast<std::size_t>((y * w + x) * 4)];
            p[0] = static_cast<std::uint8_t>(b * 255);
            p[1] = static_cast<std::uint8_t>(g * 255);
            p[2] = static_cast<std::uint8_t>(r * 255);
            p[3] = 255;
        }
    }
    // The last argument is the length of a row in bytes, 960 for a picture 240 wide, as the rows
    // have no padding.
    return ui::Image::fromPixels(pixels, w, h, static_cast<std::size_t>(w) * 4);
}

// The box is fixed at 400 by 18 from its top left corner, so a caption doesn't depend on the width
// of the section below it.
void label(Painter& p, const std::string& text, float x, float y) {
    p.text(text, {x, y, x + 400, y + 18}, Font::Small, ui::theme::colors().text3, ui::Align::Left);
}

// The sections sit at fixed coordinates meant for the scene's own 1160 x 900. Another size changes
// only the background and the title's box, the rest doesn't reflow.
void paintGallery(Painter& p, float width, float height) {
    const ui::theme::Colors& c = ui::theme::colors();
    p.fillRect({0, 0, width, height}, c.window);
    p.text(std::string("Painter gallery \xE2\x80\x94 ") +
               ui::theme::appearanceNames()[static_cast<std::size_t>(ui::theme::appearance())],
           {24, 12, width - 24, 40}, Font::Title, c.text, ui::Align::Left);

    // Cards, popup and the panel shapes.
    label(p, "card, card with outline, popup, fillRRect, strokeRRect", 24, 48);
    // The shapes in this row share the top 70 and bottom 170, so their edges and corners can be
    // compared directly.
    p.card({24, 70, 184, 170}, 12, c.panel, false);
    p.text("Card", {24, 70, 184, 170}, Font::Heading, c.text, ui::Align::Center);
    p.card({204, 70, 364, 170}, 12, c.panel, true);
    p.text("Card + outline", {204, 70, 364, 170}, Font::Heading, c.text, ui::Align::Center);
    p.popup({384, 70, 544, 170}, 12);
    p.text("Popup", {384, 70, 544, 170}, Font::Heading, c.text, ui::Align::Center);
    p.fillRRect({564, 70, 664, 170}, 8, c.raised);
    p.strokeRRect({684, 70, 784, 170}, 8, c.accent, 2);

    // Glass over a picture, and the blurred image.
    static const ui::Image picture = makePicture(240, 160);
    label(p, "glass over a picture, blurredImage (sigma 8)", 24, 190);
    // The picture is 240 x 160 and the target 320 x 160, so it is stretched by a third across and
    // its squares look wider than high.
    p.image(picture, {24, 212, 344, 372}, ui::Sampling::Smooth, 1, 10);
    // Has to come after the picture, since the glass shows what is already painted beneath it.
    p.glass({74, 252, 294, 332}, 14);
    p.text("Glass", {74, 252, 294, 332}, Font::Heading, c.text, ui::Align::Center);
    p.blurredImage(&picture, {364, 212, 684, 372}, {364, 212, 684, 372}, 10, 8, c.viewerBackground);

    // Icons with their names.
    label(p, "icons (20 px, text2)", 24, 392);
    // Ten icons a row. Icon 23 lands in column 3 of row 2, at x = 24 + 336 = 360 and y = 414 + 80
    // = 494. Six rows end at 642, above the font section at 664, so there is room for 60 icons
    // before the two overlap.
    for (int i = 0; i < ui::kIconCount; ++i) {
        const float x = 24 + static_cast<float>(i % 10) * 112;
        const float y = 414 + static_cast<float>(i / 10) * 40;
        const auto id = static_cast<ui::Icon>(i);
        p.fillRRect({x, y, x + 28, y + 28}, 6, c.raised);
        p.icon(id, {x, y, x + 28, y + 28}, c.text2, 20);
        // The name is cut to 76 points because its box is 78 wide, from x + 32 to x + 110, and the
        // next cell starts at x + 112. The iconInfo result is used unchecked, so each index below
        // kIconCount needs an entry.
        const std::string name = p.elide(ui::iconInfo(id)->name, Font::Small, 76);
        p.text(name, {x + 32, y, x + 110, y + 28}, Font::Small, c.text2, ui::Align::Left);
    }

    // Font roles.
    const float fy = 664;
    label(p, "font roles", 24, fy);
    // The sizes in these strings are plain text and not read from the fonts, so a change to a
    // role's size needs a change here as well. The array's length has to be kept in step with the
    // roles too.
    const std::array<std::pair<Font, const char*>, 8> roles{
        {{Font::Body, "Body 13 \xE2\x80\x94 The quick brown fox"},
         {Font::BodyMedium, "BodyMedium 13 \xE2\x80\x94 jumps over"},
         {Font::Heading, "Heading 14 \xE2\x80\x94 the lazy dog"},
         {Font::Title, "Title 15 \xE2\x80\x94 Composition 1"},
         {Font::Small, "Small 11 \xE2\x80\x94 hints and notes"},
         {Font::Mono, "Mono 12 \xE2\x80\x94 0:00:01:23"},
         {Font::MonoSmall, "MonoSmall 10 \xE2\x80\x94 1920 x 1080"},
         {Font::MonoLarge, "MonoLarge 17 \xE2\x80\x94 00:00:10:00"}}};
    // Rows are 24 apart. The eighth starts at 686 + 168 = 854 and ends at 876, within the page's
    // 900.
    for (std::size_t i = 0; i < roles.size(); ++i) {
        const float y = fy + 22 + static_cast<float>(i) * 24;
        p.text(roles[i].second, {24, y, 424, y + 22}, roles[i].first, c.text, ui::Align::Left);
    }
    const float ax = 444;
    label(p, "alignment, elide, fallback", ax, fy);
    // One bar lies behind the three aligned words, so that each can be judged against the same
    // edges.
    p.fillRect({ax, fy + 22, ax + 300, fy + 44}, c.raised);
    p.text("left", {ax, fy + 22, ax + 300, fy + 44}, Font::Body, c.text, ui::Align::Left);
    p.text("centre", {ax, fy + 22, ax + 300, fy + 44}, Font::Body, c.text, ui::Align::Center);
    p.text("right", {ax, fy + 22, ax + 300, fy + 44}, Font::Body, c.text, ui::Align::Right);
    const std::string longText = "A rather long layer name that does not fit";
    // Elided to 200 inside a box of 300, so the cut comes from elide and not from the box's edge.
    p.text(p.elide(longText, Font::Body, 200), {ax, fy + 50, ax + 300, fy + 70}, Font::Body, c.text, ui::Align::Left);
    p.text("Latin + \xCE\xB1\xCE\xB2\xCE\xB3 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE2\x99\xA5 (fallback)",
           {ax, fy + 76, ax + 300, fy + 96}, Font::Body, c.text, ui::Align::Left);
    // The byte FF never occurs in UTF-8, and C0 could only begin an overlong form, so both
    // brackets hold malformed text that the painter has to get through. The closing bracket also
    // ends each hex escape, which would otherwise take in any hex digits that followed.
    p.text("bad UTF-8: [\xFF] [\xC0\xAF]", {ax, fy + 102, ax + 300, fy + 122}, Font::Body, c.text2, ui::Align::Left);

    // Controls and marks.
    const float cx = 784;
    label(p, "check boxes, diamonds, pick-whip, lines", cx, fy);
    const float by = fy + 24;
    // The four calls go through the combinations of the two flags. The disabled box takes a single
    // flag, so two calls cover it.
    p.checkbox({cx, by, cx + 16, by + 16}, false, false);
    p.checkbox({cx + 24, by, cx + 40, by + 16}, false, true);
    p.checkbox({cx + 48, by, cx + 64, by + 16}, true, false);
    p.checkbox({cx + 72, by, cx + 88, by + 16}, true, true);
    p.checkboxDisabled({cx + 96, by, cx + 112, by + 16}, false);
    p.checkboxDisabled({cx + 120, by, cx + 136, by + 16}, true);
    p.diamond({cx + 160, by + 8}, 9, c.keyframe, 0);
    p.diamond({cx + 184, by + 8}, 9, c.accent, c.window);
    p.diamond({cx + 208, by + 8}, 9, c.labels[8], c.text);
    p.pickWhip({cx + 228, by - 2, cx + 248, by + 18}, c.text2);
    p.line({cx, by + 32}, {cx + 250, by + 32}, c.hairline, 1);
    p.line({cx, by + 38}, {cx + 250, by + 58}, c.danger, 1);
    p.circle({cx + 270, by + 8}, 6, c.danger);

    // Gradients.
    label(p, "gradient (linear, rounded and plain)", cx, by + 68);
    // The two points that set the direction are in page coordinates, not relative to the
    // rectangle. They differ only in x, so the colours run across, and the y of 0 has no effect
    // though it lies outside the box. They start and end 10 inside the box's sides.
    const std::array<Color4f, 3> stops{{{1, 0.2f, 0.2f, 1}, {1, 0.9f, 0.2f, 1}, {0.2f, 0.5f, 1, 1}}};
    p.gradient({cx, by + 90, cx + 150, by + 120}, {cx + 10, 0}, {cx + 140, 0}, stops, 8);
    // Both stops keep the same blue and only alpha falls from 1 to 0, so the fade doesn't drift
    // towards another colour.
    const std::array<Color4f, 2> fade{{{0.2f, 0.5f, 1, 1}, {0.2f, 0.5f, 1, 0}}};
    p.gradient({cx + 160, by + 90, cx + 300, by + 120}, {0, by + 90}, {0, by + 120}, fade, 0);
}

// A small picture with a soft disc on a transparent ground, its pixels big
// enough to see when enlarged.
ui::Image makeSprite(int w, int h) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w * h * 4));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Measured from the middle of each pixel, so the disc is symmetric. With a width of 16
            // the first column is at -0.469 and the last at 0.469.
            const double dx = (x + 0.5) / w - 0.5, dy = (y + 0.5) / h - 0.5;
            // Full up to a distance of 0.15 from the centre, then falling evenly to nothing at
            // 0.4. At 0.275 it is 0.5. The middles of the sides are further out than 0.4, so the
            // border is transparent.
            const double a = std::clamp(1.6 - 4 * std::hypot(dx, dy), 0.0, 1.0);
            // Dividing by one less than the size brings the last column and row to exactly 1. It
            // also means that the width and height must be at least 2, as a size of 1 would divide
            // zero by zero.
            const double r = static_cast<double>(x) / (w - 1), g = static_cast<double>(y) / (h - 1);
            std::uint8_t* p = &pixels[static_cast<std::size_t>((y * w + x) * 4)];
            // The colours are multiplied by alpha before they are stored, in the order blue,
            // green, red, alpha. As the factors are at most 1 and the rounding is the same, no
            // colour exceeds its alpha: with alpha 0.5 and green 1 both become 128.
            p[0] = static_cast<std::uint8_t>(std::lround(0.9 * a * 255));
            p[1] = static_cast<std::uint8_t>(std::lround(g * a * 255));
            p[2] = static_cast<std::uint8_t>(std::lround(r * a * 255));
            p[3] = static_cast<std::uint8_t>(std::lround(a * 255));
        }
    }
    return ui::Image::fromPixels(pixels, w, h, static_cast<std::size_t>(w) * 4);
}

// Paths, strokes, dashes, hairlines and images, the vocabulary of the
// viewer overlays, the timeline and the curve editors.
void paintPaths(Painter& p, float width, float height) {
    const ui::theme::Colors& c = ui::theme::colors();
    p.fillRect({0, 0, width, height}, c.window);
    p.text("Paths, strokes and images", {24, 12, width - 24, 40}, Font::Title, c.text, ui::Align::Left);

    // Fills: a star by both rules, a quadratic and cubic blob, a ring of arcs.
    label(p, "fillPath: winding, even-odd, curves, arcs", 24, 48);
    // Each step turns by 144 degrees, so the outline visits every second point of a pentagon and
    // crosses itself. The middle is enclosed twice: the winding rule fills it and the even-odd
    // rule leaves it open.
    ui::Path star;
    for (int i = 0; i < 5; ++i) {
        // Starts at minus 90 degrees. As y grows downwards, the first point is the top one, at
        // (60, 78).
        const double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
        const Point pt{static_cast<float>(60 + 40 * std::cos(a)), static_cast<float>(118 + 40 * std::sin(a))};
        if (i == 0) {
            star.moveTo(pt);
        } else {
            star.lineTo(pt);
        }
    }
    star.close();
    p.fillPath(star, c.accent);
    // Undone by the opposite move after the fill. The two must cancel out, or whatever is painted
    // later would be shifted.
    p.translate(100, 0);
    p.fillPath(star, c.accent, ui::FillRule::EvenOdd);
    p.translate(-100, 0);
    ui::Path blob;
    blob.moveTo({230, 150}).quadTo({230, 78}, {280, 80}).cubicTo({330, 82}, {350, 140}, {300, 156}).close();
    p.fillPath(blob, c.labels[3]);
    ui::Path ring;
    ring.arc({420, 118}, 40, 0, 2 * std::numbers::pi).close();
    // The inner circle runs the other way round, so in the middle the two turns add up to zero and
    // the winding rule leaves a hole. Run the same way, the ring would be a full disc.
    ring.arc({420, 118}, 22, 0, -2 * std::numbers::pi).close();
    p.fillPath(ring, c.labels[5]);
    ui::Path pie;
    // Beginning at the arc's own centre and closing back to it gives the wedge its two straight
    // sides.
    pie.moveTo({530, 118}).arc({530, 118}, 40, -0.4f, 4.6f).close();
    p.fillPath(pie, c.labels[8]);

    // Strokes: caps, joins and widths.
    label(p, "strokePath: butt, round and square caps; miter, round and bevel joins", 24, 176);
    const ui::LineCap caps[] = {ui::LineCap::Butt, ui::LineCap::Round, ui::LineCap::Square};
    const ui::LineJoin joins[] = {ui::LineJoin::Miter, ui::LineJoin::Round, ui::LineJoin::Bevel};
    // Cap and join advance together, so each kind appears once, in three samples rather than nine.
    for (int i = 0; i < 3; ++i) {
        const float x = 40 + static_cast<float>(i) * 110;
        const Point zig[] = {{x, 250}, {x + 30, 206}, {x + 60, 250}, {x + 80, 220}};
        p.polyline(zig, c.text, {.width = 9, .cap = caps[i], .join = joins[i]});
        // A zero-width stroke over the same points marks the true path on top of the wide one,
        // which shows how far the caps and corners reach beyond it.
        p.polyline(zig, c.danger, {.width = 0});
    }
    ui::Path wave;
    wave.moveTo({380, 230});
    for (int i = 0; i < 4; ++i) {
        const float x = 380 + static_cast<float>(i) * 50;
        // The handle before a joint and the one after it lie on one line, both a step of (15,
        // -40), so the four pieces meet without a corner.
        wave.cubicTo({x + 15, 190}, {x + 35, 270}, {x + 50, 230});
    }
    p.strokePath(wave, c.accent, {.width = 2.5f, .cap = ui::LineCap::Round});

    // Lines: the old pixel line against anti-aliased ones and hairlines.
    label(p, "line (not anti-aliased), strokeLine 1 and 1.5, hairline, polyline", 24, 276);
    // The four lines have the same slope, 40 down over 120 across, so only the way they are drawn
    // differs.
    for (int i = 0; i < 4; ++i) {
        const float x = 40 + static_cast<float>(i) * 140;
        const Point a{x, 300}, b{x + 120, 340};
        if (i == 0) p.line(a, b, c.text, 1);
        if (i == 1) p.strokeLine(a, b, c.text, {.width = 1});
        if (i == 2) p.strokeLine(a, b, c.text, {.width = 1.5f});
        if (i == 3) p.hairline(a, b, c.text);
    }
    std::array<Point, 40> samples{};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Runs from 0 to exactly 1 over the 40 points, about 4.6 apart in x. The factor 1 - t
        // makes the wave die out, so it ends level at (780, 320).
        const float t = static_cast<float>(i) / (samples.size() - 1);
        samples[i] = {600 + 180 * t, 320 - 20 * std::sin(t * 9) * (1 - t)};
    }
    p.polyline(samples, c.labels[1], {.width = 1.5f, .join = ui::LineJoin::Round});

    // Dashes: guides as the viewer draws them, a dashed ring and rectangle.
    label(p, "dashes: guide with halo (5 on, 4 off), dashed rectangle, dashed circle, phase", 24, 356);
    constexpr float kGuide[] = {5, 4};
    constexpr float kFour[] = {4, 4};
    p.fillRect({24, 376, 804, 470}, 0xFF404858);
    // At density 1 the half puts a line one unit wide squarely on a single pixel row. On a whole
    // number it would be spread over two rows at half strength.
    for (const float y : {390.5f, 420.5f}) {
        // The wide dark stroke goes first, so the thin white one lies on top with the dark showing
        // at either side.
        p.dashedLine({40, y}, {380, y}, 0x38000000, 3, kGuide);
        // One on and off pair is 9 long, so the lower guide's phase of 4.5 shifts its white dashes
        // by half a period.
        p.dashedLine({40, y}, {380, y}, 0x80FFFFFF, 1, kGuide, y > 400 ? 4.5f : 0);
    }
    p.dashedRect({40.5f, 436.5f, 380.5f, 460.5f}, 0xA0FFFFFF, 1, kGuide);
    ui::Path circle;
    circle.arc({460, 423}, 36, 0, 2 * std::numbers::pi).close();
    // The circle is about 226 round and a dash pair is 8, which makes some 28.3 pairs. The pattern
    // therefore doesn't close evenly where the circle starts and ends.
    p.strokePath(circle, c.accent, {.width = 1, .dashes = kFour});
    p.strokeCircle({560, 423}, 30, c.accent, 1.5f);
    p.checkerboard({620, 386, 790, 460}, 8, 0xFFEDEDED, 0xFFD2D2D2, 6);
    p.dashedRect({620.5f, 386.5f, 789.5f, 459.5f}, c.accent, 1.5f, kFour);

    // Images: nearest and smooth, enlarged and reduced, opacity, rounded.
    label(p, "image: 16 px enlarged nearest and smooth, 200 px reduced, opacity 0.5, rounded", 24, 482);
    static const ui::Image sprite = makeSprite(16, 16);
    static const ui::Image picture = makePicture(200, 140);
    // Painted before the images, so that the sprite's transparent border and the picture at half
    // opacity have something to show through.
    p.checkerboard({24, 504, 884, 640}, 8, 0xFF5E5E5E, 0xFF8C8C8C);
    // 16 pixels over 120 points is 7.5 times, so at density 1 nearest sampling gives blocks of 7
    // and 8 pixels in turn.
    p.image(sprite, {40, 512, 160, 632}, ui::Sampling::Nearest);
    p.image(sprite, {180, 512, 300, 632}, ui::Sampling::Smooth);
    // Both reduced copies are 50 x 35, a quarter of 200 x 140 each way. Nearest keeps about one
    // source pixel in sixteen there, which makes its difference from smooth easy to see.
    p.image(picture, {320, 512, 370, 547}, ui::Sampling::Smooth);
    p.image(picture, {320, 557, 370, 592}, ui::Sampling::Nearest);
    p.image(picture, {390, 512, 560, 631}, ui::Sampling::Smooth, 0.5f);
    p.image(picture, {580, 512, 750, 631}, ui::Sampling::Smooth, 1, 16);
    // The sprite at its own 16 x 16, as a reference for the enlarged ones.
    p.image(sprite, {770, 512, 786, 528}, ui::Sampling::Nearest);
}

}  // namespace

// The list is built on the first call and not changed afterwards, so references and pointers to
// its scenes stay valid; main keeps such a pointer. The order here is the order in which usage
// prints them. Names need to be distinct, because main takes the last match.
const std::vector<Scene>& scenes() {
    static const std::vector<Scene> list = [] {
        std::vector<Scene> all{
            {"painter", "every painter operation: cards, glass, icons, fonts, controls", 1160, 900, paintGallery},
            {"paths", "paths, curves, strokes, dashes, hairlines and images scaled both ways", 900, 660, paintPaths},
        };
        // A vector returned by value, as installQuestionScenes does, lives until its loop ends, so
        // its scenes can be moved out instead of copied. A new group of scenes can be found by
        // name only once it is added to this run of loops.
        for (Scene& scene : widgetScenes()) all.push_back(std::move(scene));
        for (Scene& scene : fieldScenes()) all.push_back(std::move(scene));
        for (Scene& scene : dockScenes()) all.push_back(std::move(scene));
        for (Scene& scene : fileDialogScenes()) all.push_back(std::move(scene));
        for (Scene& scene : referenceScenes()) all.push_back(std::move(scene));
        for (Scene& scene : updateScenes()) all.push_back(std::move(scene));
        for (Scene& scene : consoleScenes()) all.push_back(std::move(scene));
        for (Scene& scene : rowScenes()) all.push_back(std::move(scene));
        for (Scene& scene : rowEditorScenes()) all.push_back(std::move(scene));
        for (Scene& scene : rowGraphScenes()) all.push_back(std::move(scene));
        for (Scene& scene : shortcutsScenes()) all.push_back(std::move(scene));
        for (Scene& scene : charStyleScenes()) all.push_back(std::move(scene));
        for (Scene& scene : compSettingsScenes()) all.push_back(std::move(scene));
        for (Scene& scene : viewerScenes()) all.push_back(std::move(scene));
        for (Scene& scene : viewerToolScenes()) all.push_back(std::move(scene));
        for (Scene& scene : viewerPenScenes()) all.push_back(std::move(scene));
        for (Scene& scene : timelineScenes()) all.push_back(std::move(scene));
        for (Scene& scene : timelineRowsScenes()) all.push_back(std::move(scene));
        for (Scene& scene : timelineDragScenes()) all.push_back(std::move(scene));
        for (Scene& scene : timelineRulerScenes()) all.push_back(std::move(scene));
        for (Scene& scene : timelineRenameScenes()) all.push_back(std::move(scene));
        for (Scene& scene : timelineMenusScenes()) all.push_back(std::move(scene));
        for (Scene& scene : viewerTrackScenes()) all.push_back(std::move(scene));
        for (Scene& scene : viewerPhysicsScenes()) all.push_back(std::move(scene));
        for (Scene& scene : startPageScenes()) all.push_back(std::move(scene));
        for (Scene& scene : pluginDialogScenes()) all.push_back(std::move(scene));
        for (Scene& scene : renderDialogScenes()) all.push_back(std::move(scene));
        for (Scene& scene : rowPickerScenes()) all.push_back(std::move(scene));
        for (Scene& scene : rowWhipScenes()) all.push_back(std::move(scene));
        for (Scene& scene : panelScenes()) all.push_back(std::move(scene));
        for (Scene& scene : colorGradeScenes()) all.push_back(std::move(scene));
        for (Scene& scene : effectsPanelScenes()) all.push_back(std::move(scene));
        for (Scene& scene : effectControlsScenes()) all.push_back(std::move(scene));
        for (Scene& scene : curveAnimatorScenes()) all.push_back(std::move(scene));
        for (Scene& scene : textAnimatorScenes()) all.push_back(std::move(scene));
        for (Scene& scene : projectPanelScenes()) all.push_back(std::move(scene));
        for (Scene& scene : mainWindowScenes()) all.push_back(std::move(scene));
        for (Scene& scene : menusScenes()) all.push_back(std::move(scene));
        for (Scene& scene : mainWindowHookScenes()) all.push_back(std::move(scene));
        for (Scene& scene : installQuestionScenes()) all.push_back(std::move(scene));
        return all;
    }();
    return list;
}

// The class is local because callers need it only as a Widget. It fills its own bounds, so it
// covers nothing until they are set, and it looks up the colour at each paint, so it follows the
// current theme.
std::unique_ptr<ui::Widget> dialogBackdrop() {
    class Backdrop : public ui::Widget {
    public:
        void paint(Painter& p) override { p.fillRect(bounds, ui::theme::colors().window); }
    };
    return std::make_unique<Backdrop>();
}

// Paints a root as one column of a sheet. The root is not sized here, so the caller has to have
// done that. Whatever reaches past the given width or height is cut off and can't run into the
// next column.
void paintColumn(Painter& p, ui::Root& root, float x, float width, float height) {
    p.save();
    // Comes before the clip, so the clip rectangle is in the column's own coordinates. With x =
    // 300 and a width of 280 it covers 300 to 580 on the sheet.
    p.translate(x, 0);
    p.clipRect({0, 0, width, height});
    // The density passed is 1 because the painter already carries the scale that main set.
    root.paint(p, 1);
    p.restore();
}

}  // namespace oxle::uishot
