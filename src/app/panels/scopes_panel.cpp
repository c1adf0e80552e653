// The colour corrector's footer: the Parade and Vectorscope tabs with the
// show/hide toggle, the rebuild of the scope pictures from a small render of
// the one selected layer (keyed and throttled), and the scope area with its
// graticules, targets and the skin-tone line.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "app/panels/color_grade_panel.h"
#include "app/panels/scopes.h"
#include "app/state/app_state.h"
#include "ui/canvas.h"
#include "ui/painter.h"
#include "ui/painter_steps.h"
#include "ui/theme.h"

namespace oxle::app {

namespace {

// Width asked of the layer render. The scopes read levels rather than detail, so a small picture
// is enough.
constexpr std::int32_t kPreviewWidth = 384;
// Least clock time between two rebuilds, in the units of app.clockNow(). A change 0.2 after the
// last rebuild is drawn at once when still but waits while playing.
constexpr double kStillInterval = 0.06;
constexpr double kPlayingInterval = 0.5;
constexpr ui::theme::Color kSkinLine = 0xD0F0C89A;

// Premultiplied RGBA rows as a picture (Cairo's BGRA).
std::shared_ptr<const ui::Image> pictureOf(const std::vector<std::uint8_t>& rgba, int width, int height) {
    std::vector<std::uint8_t> bgra(rgba.size());
    // Swaps red and blue, so 10, 20, 30, 255 becomes 30, 20, 10, 255. The i + 3 bound keeps an
    // empty or cut-off buffer from being read past its end.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        bgra[i] = rgba[i + 2];
        bgra[i + 1] = rgba[i + 1];
        bgra[i + 2] = rgba[i];
        bgra[i + 3] = rgba[i + 3];
    }
    return std::make_shared<const ui::Image>(
        ui::Image::fromPixels(bgra, width, height, static_cast<std::size_t>(width) * 4));
}

}  // namespace

// Places the footer from x0 over a width w. The toggle and the Vectorscope tab overlap when w is
// below 162: at w = 150 the toggle starts at x0 + 128 and the tab ends at x0 + 134.
void ColorGradePanel::layoutFooter(float left, float right, float y, float x0, float w, float h) {
    footerRect = {left, y, right, bounds.bottom};
    scopeToggleRect = {x0 + w - 22, y + 4, x0 + w, y + 24};
    paradeTabRect = {x0, y + 4, x0 + 62, y + 24};
    // In a narrow panel the Vectorscope tab ends where the toggle's chevron
    // begins, and the toggle takes the presses where the two meet.
    vectorscopeTabRect = {x0 + 64, y + 4, std::min(x0 + 146, scopeToggleRect.left + 6), y + 24};
    // paintFooter tells a closed scope by this rectangle being empty, so it has to be empty on
    // entry while the scope is hidden.
    if (!scopeHidden) scopeRect = {x0, y + 28, x0 + w, y + 28 + h};
}

// The toggle is tested first because it may overlap the Vectorscope tab. Pressing a tab also opens
// a hidden scope.
void ColorGradePanel::pressFooter(const ui::MouseEvent& event) {
    const ui::Point at{event.x, event.y};
    if (ui::rectContains(scopeToggleRect, at)) {
        scopeHidden = !scopeHidden;
    } else if (ui::rectContains(paradeTabRect, at)) {
        scopeMode = 0;
        scopeHidden = false;
    } else if (ui::rectContains(vectorscopeTabRect, at)) {
        scopeMode = 1;
        scopeHidden = false;
    }
    // Makes the next updateScope see a changed key. The time limit there still applies.
    scopeKey = 0;
}

// Rebuilds the pictures when the key has changed and enough time has passed. Early returns before
// the key is stored leave the work pending, so a later call picks it up.
void ColorGradePanel::updateScope() {
    if (scopeHidden) return;
    const std::vector<core::ObjectId> list = targets();
    if (list.size() != 1 || !app.gpu) {
        paradeImage.reset();
        // Coming back to the same layer at the same frame then counts as a change.
        scopeKey = 0;
        return;
    }
    // Folds layer, frame, change serial and composition into one number; a step in one of them
    // gives a new key.
    const std::uint64_t key = (list.front().value * 1000003u) ^ (static_cast<std::uint64_t>(app.currentFrame) * 7919u) ^
                              (app.changeSerial() * 104729u) ^ app.activeComp.value;
    if (key == scopeKey) return;
    const double now = app.clockNow();
    // A negative scopeTime means nothing was built yet, so the first build does not wait. The key
    // is not stored on this return, so the last change of a quick series still gets drawn by a
    // later call.
    if (scopeTime >= 0 && now - scopeTime < (app.playing ? kPlayingInterval : kStillInterval)) return;

    std::vector<std::uint8_t> pixels;
    std::int32_t width = 0, height = 0;
    if (!app.renderLayerPreview(list.front(), kPreviewWidth, pixels, width, height)) return;
    // A 384 x 216 picture needs 331776 bytes. The cast makes the product run in size_t, and a
    // short buffer would let the builders read past its end.
    if (width < 1 || height < 1 || pixels.size() < static_cast<std::size_t>(width) * height * 4) return;
    // Stored only after a usable render, so a failed one is tried again on the next call.
    scopeKey = key;
    scopeTime = now;

    // Made on first use and kept, which lets later rebuilds reuse its buffers.
    if (!scopeWork_) scopeWork_ = std::make_unique<scopes::Work>();
    std::vector<std::uint8_t> picture;
    // Both pictures are built whichever tab is shown, so switching tabs has one ready. They share
    // the local buffer: pictureOf must copy the Parade out before buildVectorscope overwrites it.
    scopes::buildParade(pixels, width, height, *scopeWork_, picture);
    paradeImage = pictureOf(picture, scopes::kParadeWidth, scopes::kParadeHeight);
    scopes::buildVectorscope(pixels, width, height, *scopeWork_, picture);
    vectorscopeImage = pictureOf(picture, scopes::kVectorscopeSide, scopes::kVectorscopeSide);
}

// Draws by the number of target layers: none gives dimmed graticules without traces, one gives the
// full scope, two or more give a note in its place.
void ColorGradePanel::paintFooter(ui::Painter& p) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const std::size_t count = targets().size();
    const bool one = count == 1;
    const bool any = count > 0;

    p.save();
    p.clipRect(footerRect);
    p.fillRect(footerRect, colors.panel);
    p.hairline({footerRect.left, footerRect.top + 0.5f}, {footerRect.right, footerRect.top + 0.5f}, colors.hairline);

    p.fillRRect(scopeMode == 0 ? paradeTabRect : vectorscopeTabRect, 8, colors.control);
    const auto tabColor = [&](const ui::Rect& tab, bool selected) {
        if (!one) return colors.textDisabled;
        if (selected) return colors.text;
        return ui::rectContains(tab, pointer) ? colors.text2 : colors.text3;
    };
    p.text("Parade", paradeTabRect, ui::Font::Small, tabColor(paradeTabRect, scopeMode == 0), ui::Align::Center);
    p.text("Vectorscope", vectorscopeTabRect, ui::Font::Small, tabColor(vectorscopeTabRect, scopeMode == 1),
           ui::Align::Center);
    p.icon(scopeHidden ? ui::Icon::BackArrow : ui::Icon::DisclosureOpen, scopeToggleRect,
           ui::rectContains(scopeToggleRect, pointer) ? colors.text : colors.text3, 11);

    const ui::Rect& area = scopeRect;
    if (area.isEmpty()) {
        p.restore();
        return;
    }
    p.fillRRect(area, 6, colors.raised);
    if (count >= 2) {
        const float mid = area.centerY();
        const float room = area.width() - 12;
        p.text(p.elide("Select one layer", ui::Font::Small, room), {area.left, mid - 17, area.right, mid},
               ui::Font::Small, colors.text3, ui::Align::Center);
        p.text(p.elide("for the scopes", ui::Font::Small, room), {area.left, mid + 1, area.right, mid + 18},
               ui::Font::Small, colors.textDisabled, ui::Align::Center);
        p.restore();
        return;
    }

    const ui::theme::Color label = any ? colors.text3 : colors.textDisabled;
    // Light added to a light fill washes out to white: the light appearance
    // lays the traces over the graticule instead.
    const bool additive = !ui::theme::isLight();
    if (scopeMode == 0) {
        const ui::Rect plot{area.left + 36, area.top + 8, area.right - 16, area.bottom - 8};
        const ui::theme::Color line = ui::theme::withAlpha(colors.hairline, 0x90);
        const char* levels[] = {"0", "256", "512", "768", "1023"};
        for (int j = 0; j <= 4; ++j) {
            const float y = plot.bottom - j * plot.height() / 4;
            p.strokeLine({plot.left, y}, {plot.right, y}, line, {.width = 1});
            p.text(levels[j], {area.left + 2, y - 6, area.left + 32, y + 6}, ui::Font::Small, label, ui::Align::Left);
        }
        // Two dividers cut the plot into the red, green and blue thirds, 128 of the picture's 384
        // columns each.
        for (int j = 1; j <= 2; ++j) {
            const float x = plot.left + j * plot.width() / 3;
            p.strokeLine({x, plot.top}, {x, plot.bottom}, line, {.width = 1});
        }
        // Tests the pointer first, then whether the image itself holds something.
        if (any && paradeImage && *paradeImage) ui::addImage(p, *paradeImage, plot, additive);
    } else {
        const float s = std::min(area.width(), area.height()) - 12;
        const ui::Point c{area.centerX(), area.centerY()};
        // Radius at which a colour difference of 0.5 lies: 120 when s is 256. Evaluated left to
        // right in float, so 240 / 256 is not an integer division.
        const float g = s / 2 * 240 / 256;
        p.strokeCircle(c, g, ui::theme::withAlpha(colors.hairline, 0xC0), 1);
        p.strokeCircle(c, 0.75f * g, ui::theme::withAlpha(colors.hairline, 0xC0), 1);
        const ui::theme::Color cross = ui::theme::withAlpha(colors.hairline, 0x90);
        p.strokeLine({c.x - g, c.y}, {c.x + g, c.y}, cross, {.width = 1});
        p.strokeLine({c.x, c.y - g}, {c.x, c.y + g}, cross, {.width = 1});
        // The factors form a unit vector at about 123 degrees, so the line ends on the outer ring,
        // up and to the left.
        p.strokeLine(c, {c.x + g * -0.54463905f, c.y + g * -0.83867055f}, any ? kSkinLine : colors.textDisabled,
                     {.width = 1.2f});
        struct Target {
            const char* name;
            float r, g, b;
        };
        const Target bars[] = {{"R", 0.75f, 0, 0},      {"Yl", 0.75f, 0.75f, 0}, {"G", 0, 0.75f, 0},
                               {"Cy", 0, 0.75f, 0.75f}, {"B", 0, 0, 0.75f},      {"Mg", 0.75f, 0, 0.75f}};
        for (const Target& t : bars) {
            const float luma = 0.2126f * t.r + 0.7152f * t.g + 0.0722f * t.b;
            // The divisors are 2 x (1 - 0.0722) and 2 x (1 - 0.2126), which bring both differences
            // into -0.5 to 0.5. For R, luma is 0.159, cb -0.086 and cr 0.375.
            const float cb = (t.b - luma) / 1.8556f, cr = (t.r - luma) / 1.5748f;
            // Screen y grows downward, so cr is subtracted to put red at the top. R lands 0.75 g
            // above the centre and 0.17 g to its left.
            const ui::Point at{c.x + 2 * g * cb, c.y - 2 * g * cr};
            // Scales 0.75 back to full and lifts zero to 0.2, so R is drawn as 1, 0.2, 0.2.
            const ui::theme::Color box = any ? ui::toColor({t.r / 0.75f * 0.8f + 0.2f, t.g / 0.75f * 0.8f + 0.2f,
                                                            t.b / 0.75f * 0.8f + 0.2f, 0.9f})
                                             : colors.textDisabled;
            const ui::Point corners[] = {
                {at.x - 4, at.y - 4}, {at.x + 4, at.y - 4}, {at.x + 4, at.y + 4}, {at.x - 4, at.y + 4}};
            p.polyline(corners, box, {.width = 1}, true);
            // Moves the label's centre 12% further out along the same ray: a target 80 from the
            // centre is named at 89.6. The 10 and 6 are half the label box.
            const float lx = at.x + 0.12f * (at.x - c.x) - 10, ly = at.y + 0.12f * (at.y - c.y) - 6;
            p.text(t.name, {lx, ly, lx + 20, ly + 12}, ui::Font::Small, label, ui::Align::Center);
        }
        if (any && vectorscopeImage && *vectorscopeImage) {
            ui::addImage(p, *vectorscopeImage, {c.x - s / 2, c.y - s / 2, c.x + s / 2, c.y + s / 2}, additive);
        }
    }
    p.restore();
}

}  // namespace oxle::app
