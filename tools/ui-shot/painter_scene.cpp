// The painter gallery: every drawing operation of the painter on one page.
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "scenes.h"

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
            const bool stripe = (x / 12 + y / 12) % 2 == 0;
            const double r = 0.5 + 0.5 * std::sin(6.0 * u + 1.0);
            const double g = 0.5 + 0.5 * std::sin(5.0 * v + 2.0);
            const double b = stripe ? 0.9 : 0.2;
            std::uint8_t* p = &pixels[static_cast<std::size_t>((y * w + x) * 4)];
            p[0] = static_cast<std::uint8_t>(b * 255);
            p[1] = static_cast<std::uint8_t>(g * 255);
            p[2] = static_cast<std::uint8_t>(r * 255);
            p[3] = 255;
        }
    }
    return ui::Image::fromPixels(pixels, w, h, static_cast<std::size_t>(w) * 4);
}

void label(Painter& p, const std::string& text, float x, float y) {
    p.text(text, {x, y, x + 400, y + 18}, Font::Small, ui::theme::colors().text3, ui::Align::Left);
}

void paintGallery(Painter& p, float width, float height) {
    const ui::theme::Colors& c = ui::theme::colors();
    p.fillRect({0, 0, width, height}, c.window);
    p.text(std::string("Painter gallery \xE2\x80\x94 ") +
               ui::theme::appearanceNames()[static_cast<std::size_t>(ui::theme::appearance())],
           {24, 12, width - 24, 40}, Font::Title, c.text, ui::Align::Left);

    // Cards, popup and the panel shapes.
    label(p, "card, card with outline, popup, fillRRect, strokeRRect", 24, 48);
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
    p.save();
    p.clipRRect({24, 212, 344, 372}, 10);
    p.translate(24, 212);
    p.scale(320.0f / 240.0f, 1);
    cairo_set_source_surface(p.canvas, picture.surface(), 0, 0);
    cairo_paint(p.canvas);
    p.restore();
    p.glass({74, 252, 294, 332}, 14);
    p.text("Glass", {74, 252, 294, 332}, Font::Heading, c.text, ui::Align::Center);
    p.blurredImage(&picture, {364, 212, 684, 372}, {364, 212, 684, 372}, 10, 8, c.viewerBackground);

    // Icons with their names.
    label(p, "icons (20 px, text2)", 24, 392);
    for (int i = 0; i < ui::kIconCount; ++i) {
        const float x = 24 + static_cast<float>(i % 10) * 112;
        const float y = 414 + static_cast<float>(i / 10) * 40;
        const auto id = static_cast<ui::Icon>(i);
        p.fillRRect({x, y, x + 28, y + 28}, 6, c.raised);
        p.icon(id, {x, y, x + 28, y + 28}, c.text2, 20);
        const std::string name = p.elide(ui::iconInfo(id)->name, Font::Small, 76);
        p.text(name, {x + 32, y, x + 110, y + 28}, Font::Small, c.text2, ui::Align::Left);
    }

    // Font roles.
    const float fy = 664;
    label(p, "font roles", 24, fy);
    const std::array<std::pair<Font, const char*>, 8> roles{
        {{Font::Body, "Body 13 \xE2\x80\x94 The quick brown fox"},
         {Font::BodyMedium, "BodyMedium 13 \xE2\x80\x94 jumps over"},
         {Font::Heading, "Heading 14 \xE2\x80\x94 the lazy dog"},
         {Font::Title, "Title 15 \xE2\x80\x94 Composition 1"},
         {Font::Small, "Small 11 \xE2\x80\x94 hints and notes"},
         {Font::Mono, "Mono 12 \xE2\x80\x94 0:00:01:23"},
         {Font::MonoSmall, "MonoSmall 10 \xE2\x80\x94 1920 x 1080"},
         {Font::MonoLarge, "MonoLarge 17 \xE2\x80\x94 00:00:10:00"}}};
    for (std::size_t i = 0; i < roles.size(); ++i) {
        const float y = fy + 22 + static_cast<float>(i) * 24;
        p.text(roles[i].second, {24, y, 424, y + 22}, roles[i].first, c.text, ui::Align::Left);
    }
    const float ax = 444;
    label(p, "alignment, elide, fallback", ax, fy);
    p.fillRect({ax, fy + 22, ax + 300, fy + 44}, c.raised);
    p.text("left", {ax, fy + 22, ax + 300, fy + 44}, Font::Body, c.text, ui::Align::Left);
    p.text("centre", {ax, fy + 22, ax + 300, fy + 44}, Font::Body, c.text, ui::Align::Center);
    p.text("right", {ax, fy + 22, ax + 300, fy + 44}, Font::Body, c.text, ui::Align::Right);
    const std::string longText = "A rather long layer name that does not fit";
    p.text(p.elide(longText, Font::Body, 200), {ax, fy + 50, ax + 300, fy + 70}, Font::Body, c.text, ui::Align::Left);
    p.text("Latin + \xCE\xB1\xCE\xB2\xCE\xB3 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE2\x99\xA5 (fallback)",
           {ax, fy + 76, ax + 300, fy + 96}, Font::Body, c.text, ui::Align::Left);
    p.text("bad UTF-8: [\xFF] [\xC0\xAF]", {ax, fy + 102, ax + 300, fy + 122}, Font::Body, c.text2, ui::Align::Left);

    // Controls and marks.
    const float cx = 784;
    label(p, "check boxes, diamonds, pick-whip, lines", cx, fy);
    const float by = fy + 24;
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
    const std::array<Color4f, 3> stops{{{1, 0.2f, 0.2f, 1}, {1, 0.9f, 0.2f, 1}, {0.2f, 0.5f, 1, 1}}};
    p.gradient({cx, by + 90, cx + 150, by + 120}, {cx + 10, 0}, {cx + 140, 0}, stops, 8);
    const std::array<Color4f, 2> fade{{{0.2f, 0.5f, 1, 1}, {0.2f, 0.5f, 1, 0}}};
    p.gradient({cx + 160, by + 90, cx + 300, by + 120}, {0, by + 90}, {0, by + 120}, fade, 0);
}

}  // namespace

const std::vector<Scene>& scenes() {
    static const std::vector<Scene> list = [] {
        std::vector<Scene> all{
            {"painter", "every painter operation: cards, glass, icons, fonts, controls", 1160, 900, paintGallery},
        };
        for (Scene& scene : widgetScenes()) all.push_back(std::move(scene));
        for (Scene& scene : fieldScenes()) all.push_back(std::move(scene));
        for (Scene& scene : dockScenes()) all.push_back(std::move(scene));
        return all;
    }();
    return list;
}

}  // namespace oxle::uishot
