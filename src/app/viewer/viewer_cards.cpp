// The viewer's floating controls, frosted-glass cards over the picture: the
// bottom bar with the timecode, the card back to the parent composition, the
// top card with the focus button and the tool's mode tabs, the status card,
// and the focus menu.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/preview.h"
#include "app/state/timecode.h"
#include "app/viewer/viewer_panel.h"
#include "ui/menu.h"
#include "ui/painter.h"
#include "ui/root.h"
#include "ui/text_layout.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

// Draws the viewer's floating controls and records where they landed. paintControls first
// refreshes one blurred copy of the picture, and glassCard then shows the matching part of it
// behind each card, so the cards share a single blur. Painting also has results that outlast the
// pass: the back, focus and tab rectangles, the status label and its inset. Stale parent
// compositions and character selections are dropped on the way, before the cards that depend on
// them are drawn.
constexpr float kBarRadius = 14;
constexpr float kCardRadius = 10;
constexpr float kButtonRadius = 9;
constexpr float kTabRadius = 8;
constexpr float kGlassSigma = 16;
constexpr ui::Color kGood = 0xff2fc977;
constexpr ui::Color kBehind = 0xfff2a93b;

using ui::theme::withAlpha;

// The result points into the layer's own effects list, so it must not be kept across a change to
// that list. A null layer or an unknown id gives null.
const core::EffectInstance* effectOf(const core::Layer* layer, core::ObjectId id) {
    if (!layer) return nullptr;
    for (const core::EffectInstance& e : layer->effects) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

}  // namespace

const char* rendererLabel(bool hasComposition) { return hasComposition ? "3D Renderer" : "Renderer"; }

std::string frameRateText(double fps) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", fps);
    std::string text = buffer;
    // Zeros are stripped only after a point has been found, or a plain \"30\" would shrink to
    // \"3\". 29.97 prints as \"29.970\" and becomes \"29.97\"; 25 prints as \"25.000\" and loses
    // its point as well.
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text + " fps";
}

std::string viewerTimecode(std::int64_t frame, core::FrameRate rate) {
    const std::array<std::int64_t, 4> parts = splitTimecode(frame, nominalRate(rate));
    // Four 64-bit numbers of up to 20 characters, three colons and the terminator need 84 bytes,
    // so the text cannot be cut short.
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld:%02lld", static_cast<long long>(parts[0]),
                  static_cast<long long>(parts[1]), static_cast<long long>(parts[2]),
                  static_cast<long long>(parts[3]));
    return buffer;
}

bool ViewerPanel::hovered(const ui::Rect& r) const { return ui::rectContains(r, pointer); }

// The blurred image is drawn over the whole viewRect and clipped to the card, not scaled into it,
// so what shows through lines up with the picture behind. Without a backdrop the card gets the
// plain viewer background.
void ViewerPanel::glassCard(ui::Painter& painter, const ui::Rect& r, float radius) {
    painter.save();
    painter.clipRect(viewRect);
    if (backdrop_) {
        painter.clipRRect(r, radius);
        painter.image(backdrop_, viewRect, ui::Sampling::Linear);
    } else {
        painter.fillRRect(r, radius, ui::theme::colors().viewerBackground);
    }
    // Both clips end here, so the glass finish on the next line is drawn without them.
    painter.restore();
    painter.glass(r, radius);
}

void ViewerPanel::paintControls(ui::Painter& painter) {
    // The blur is made at a quarter of the device's resolution (its detail is
    // gone at that sigma anyway) from a picture level no finer than that.
    // It is kept while the picture, its placement, the view, the device's
    // scale and the background stay as they were.
    if (!picture || viewRect.isEmpty()) {
        // The key goes together with the image, so no old key is left to match when a picture
        // comes back.
        backdrop_ = {};
        backdropKey_ = {};
    } else {
        // At a device scale of 2, k is 0.5 and an 800 x 450 view is blurred on a 400 x 225 canvas.
        // Scales below 1 count as 1, so k is at least 0.25.
        const double k = std::max(double(painter.deviceMatrix().xx), 1.0) / 4;
        // Rounded up so the canvas covers a fractional last pixel, and kept at 1 or more so a tiny
        // view still yields a valid size.
        const int w = std::max(1, static_cast<int>(std::ceil(viewRect.width() * k)));
        const int h = std::max(1, static_cast<int>(std::ceil(viewRect.height() * k)));
        const double s = pictureScale(painter, picture) / 4;
        // Each level stands for a halving. A picture scale of 1 gives s = 0.25 and level 2; a
        // scale of 8 gives s = 2, whose negative logarithm is raised to level 0. The test on s
        // keeps a zero scale out of the division.
        const int level = s > 0 ? std::max(0, static_cast<int>(std::floor(std::log2(1 / s)))) : 0;
        const ui::Rect& at = picture.placement;
        // Everything the blur depends on has to be in this key. A new input that is left out would
        // keep showing the old backdrop after it changes.
        const BackdropKey key{
            pictureGeneration_,
            picture.image.surface(),
            {at.left, at.top, at.right, at.bottom, viewRect.left, viewRect.top, viewRect.right, viewRect.bottom},
            k,
            level,
            ui::theme::colors().viewerBackground};
        if (!backdrop_ || !(key == backdropKey_)) {
            backdropKey_ = key;
            ui::Canvas small(w, h);
            ui::Painter blur(small);
            // With this scale and shift, drawing can use the viewer's own coordinates: the top
            // left corner of viewRect lands on the canvas origin.
            blur.scale(static_cast<float>(k), static_cast<float>(k));
            blur.translate(-viewRect.left, -viewRect.top);
            blur.blurredImage(&pictureLevel(level), picture.placement, viewRect, 0, kGlassSigma,
                              ui::theme::colors().viewerBackground);
            const std::uint8_t* rows = small.pixels();
            backdrop_ = ui::Image::fromPixels({rows, small.rowBytes() * std::size_t(h)}, w, h, small.rowBytes());
        }
    }
    paintBar(painter);
    paintBackCard(painter);
    // Runs before the top card so that its tabs are drawn after an outdated character selection
    // has been cleared.
    updateStyleEditing();
    paintTopCard(painter);
    paintStatusCard(painter);
}

// The rectangles of the bar are only read here, not laid out. An empty zoomRect or timecodeRect
// means that the control is left out of this pass.
void ViewerPanel::paintBar(ui::Painter& painter) {
    const ui::theme::Colors& c = ui::theme::colors();
    const bool hasComp = app.project.comp(app.activeComp) != nullptr;
    glassCard(painter, barRect, kBarRadius);
    if (!zoomRect.isEmpty()) {
        if (hovered(zoomRect)) painter.fillRRect(zoomRect, kButtonRadius, c.viewerControl);
        char percent[32];
        std::snprintf(percent, sizeof percent, "%.0f%%", double(zoom) * 100);
        painter.text(percent, zoomRect, ui::Font::Mono, c.text, ui::Align::Center);
    }
    const auto chevron = [&](const ui::Rect& r) {
        painter.icon(ui::Icon::DisclosureOpen, {r.right - 18, r.top, r.right - 8, r.bottom}, c.text2, 9);
    };
    if (hovered(resolutionRect)) painter.fillRRect(resolutionRect, kButtonRadius, c.viewerControl);
    painter.text(app.autoResolution ? "Auto" : resolutionName(app.resolutionLevel),
                 {resolutionRect.left + 10, resolutionRect.top, resolutionRect.right - 18, resolutionRect.bottom},
                 ui::Font::Body, c.text, ui::Align::Center);
    chevron(resolutionRect);

    // The on state wins over hovering, so a toggle that is on looks the same with the pointer over
    // it.
    const auto toggleFill = [&](const ui::Rect& r, bool on) {
        if (on) {
            painter.fillRRect(r, kButtonRadius, withAlpha(c.accent, 0x50));
        } else if (hovered(r)) {
            painter.fillRRect(r, kButtonRadius, c.viewerControl);
        }
    };
    toggleFill(gridRect, app.transparencyGrid);
    {
        const ui::Color glyph = app.transparencyGrid ? c.text : c.text2;
        // Rounding puts the 2 x 2 checkerboard of 6 px squares on whole coordinates, which keeps
        // their shared edges crisp when the scale is whole.
        const float x = std::round(gridRect.centerX() - 6), y = std::round(gridRect.centerY() - 6);
        painter.fillRect({x, y, x + 6, y + 6}, glyph);
        painter.fillRect({x + 6, y + 6, x + 12, y + 12}, glyph);
        painter.fillRect({x + 6, y, x + 12, y + 6}, withAlpha(glyph, 0x40));
        painter.fillRect({x, y + 6, x + 6, y + 12}, withAlpha(glyph, 0x40));
    }
    toggleFill(guidesRect, guides());
    {
        const ui::Color glyph = guides() ? c.text : c.text2;
        const ui::Rect frame{guidesRect.centerX() - 7, guidesRect.centerY() - 5.5f, guidesRect.centerX() + 7,
                             guidesRect.centerY() + 5.5f};
        painter.strokeRRect(frame, 1.5f, glyph, 1.2f);
        const ui::Stroke thin{.width = 1.2f};
        painter.strokeLine({frame.centerX(), frame.top + 2.5f}, {frame.centerX(), frame.bottom - 2.5f}, glyph, thin);
        painter.strokeLine({frame.left + 2.5f, frame.centerY()}, {frame.right - 2.5f, frame.centerY()}, glyph, thin);
    }
    // Filled whether or not the pointer is over it, unlike the zoom and resolution buttons.
    painter.fillRRect(rendererRect, kButtonRadius, c.viewerControl);
    painter.icon(ui::Icon::Cube, {rendererRect.left + 8, rendererRect.top, rendererRect.left + 22, rendererRect.bottom},
                 c.text, 13);
    painter.text(rendererLabel(hasComp),
                 {rendererRect.left + 28, rendererRect.top, rendererRect.right - 20, rendererRect.bottom},
                 ui::Font::Body, c.text, ui::Align::Left);
    chevron(rendererRect);
    const float midY = barRect.centerY();
    const auto separator = [&](float x) { painter.fillRect({x, midY - 9, x + 1, midY + 9}, c.viewerLine); };
    separator(rendererRect.right + 6);
    if (!timecodeRect.isEmpty()) {
        separator(timecodeRect.left - 7);
        painter.text(viewerTimecode(app.currentFrame, app.frameRate()), timecodeRect, ui::Font::Mono, c.text2,
                     ui::Align::Center);
    }
}

void ViewerPanel::paintBackCard(ui::Painter& painter) {
    // Cleared first, so no clickable area is left behind when the card is not drawn.
    backRect = {};
    while (!app.parentComps.empty() && !app.project.comp(app.parentComps.back())) app.parentComps.pop_back();
    // The loop above has removed deleted compositions from the end of the list, so the last entry,
    // if there is one, still exists. Deleted entries further up stay until they become the last.
    if (app.parentComps.empty()) return;
    const core::Item* item = app.project.item(app.parentComps.back());
    const std::string label = item ? item->name : "Back";
    const ui::theme::Colors& c = ui::theme::colors();
    // The 40 px cover the 26 px before the text, the 10 px after it and 4 px to spare.
    const float width = ui::measureText(label, ui::Font::BodyMedium) + 40;
    backRect = ui::Rect::fromXYWH(viewRect.left + 12, viewRect.top + 44, width, 30);
    glassCard(painter, backRect, kCardRadius);
    painter.icon(ui::Icon::BackArrow, {backRect.left + 6, backRect.top, backRect.left + 22, backRect.bottom}, c.text,
                 11);
    painter.text(label, {backRect.left + 26, backRect.top, backRect.right - 10, backRect.bottom},
                 ui::Font::BodyMedium, c.text, ui::Align::Left);
}

// Keeps the character selection tied to the focused text layer. It ends when the focus leaves the
// character style of a text layer, and is emptied but kept going when the focus moves to another
// such layer.
void ViewerPanel::updateStyleEditing() {
    AppState::CharSelection& editing = app.charSelection;
    // Layer 0 stands for no selection, so there is nothing to check.
    if (editing.layer == 0) return;
    const core::Layer* focused =
        app.focusedLayer.value != 0 ? app.project.layer(app.activeComp, app.focusedLayer) : nullptr;
    const bool styleFocus = focused && focused->kind == core::LayerKind::Text &&
                            app.focus(app.focusedLayer).first == AppState::ViewerFocus::CharStyle;
    if (!styleFocus) {
        editing.ranges.clear();
        editing.layer = 0;
        // Only a character drag is ended; other drags do not depend on the selection and carry on.
        if (drag == DragCharacters) drag = DragNone;
    } else if (editing.layer != app.focusedLayer.value) {
        editing.layer = app.focusedLayer.value;
        // The ranges were made for the previous layer's text and mean nothing in the new one.
        editing.ranges.clear();
    }
}

// Works in two steps: first it collects the focus label and the tabs, then it measures them and
// gives them their places, since the card is centred and its width must be known first. Rectangles
// of tabs not collected keep their old values, so segs and focusLabel, not the rectangles, tell
// what is on show.
void ViewerPanel::paintTopCard(ui::Painter& painter) {
    segs.clear();
    focusLabel.clear();
    if (!app.project.comp(app.activeComp)) return;
    const auto tab = [&](ui::Rect* rect, ui::Icon icon, const char* label, bool lit) {
        segs.push_back({rect, icon, label, lit});
    };
    // This tool takes precedence over any focused layer and shows its two tabs without a focus
    // button.
    if (app.tool == 7) {
        tab(&drawTabRect, ui::Icon::Pen, "Draw", true);
        tab(&editTabRect, ui::Icon::Pointer, "Edit", false);
    } else if (app.focusedLayer.value != 0) {
        const std::vector<AppState::FocusOwner> owners = app.focusOwners(app.focusedLayer);
        // With a single owner there is nothing to choose between, so neither the focus button nor
        // tabs appear.
        if (owners.size() > 1) {
            const AppState::FocusChoice current = app.focus(app.focusedLayer);
            for (const AppState::FocusOwner& owner : owners) {
                // Kind and effect must both match, since several effects on one layer share the
                // same kind.
                if (owner.kind == current.first && owner.effect == current.second) focusLabel = owner.label;
            }
            const core::EffectInstance* effect =
                current.first == AppState::ViewerFocus::Effect
                    ? effectOf(app.project.layer(app.activeComp, app.focusedLayer), current.second)
                    : nullptr;
            const std::string catalogue = effect ? effect->effect : std::string();
            // A path focus and a polygon mask effect are edited with the same pair of tabs.
            if (current.first == AppState::ViewerFocus::Path || catalogue == "oxle.polyMask") {
                const auto [editsPath, unused] = app.pathFocus(app.focusedLayer);
                (void)unused;
                tab(&drawTabRect, ui::Icon::Pen, "Draw", false);
                tab(&editTabRect, ui::Icon::Pointer, "Edit", app.pathEditing() && editsPath);
            } else if (current.first != AppState::ViewerFocus::CharStyle || spaceView()) {
                // Character style focus in the space view also comes through here. It has no
                // effect, so catalogue is empty, no tab is added and the focus button stands
                // alone.
                if (catalogue == "oxle.aiMask" && !spaceView()) {
                    tab(&pickTabRect, ui::Icon::Pointer, "Pick",
                        app.maskPickEffect.value != 0 && app.maskPickEffect == current.second);
                } else if (catalogue == "oxle.rigging") {
                    // Setup has no flag of its own: it is lit when neither of the other two modes
                    // is on.
                    tab(&setupTabRect, ui::Icon::Pointer, "Setup", !app.rigBones && !app.rigAnimate);
                    tab(&bonesTabRect, ui::Icon::Pen, "Bones", app.rigBones);
                    tab(&animateTabRect, ui::Icon::Play, "Animate", app.rigAnimate);
                }
            } else {
                tab(&styleTabRect, ui::Icon::FontTool, "Style", styleEditing());
            }
        }
    }
    if (focusLabel.empty() && segs.empty()) return;

    const ui::theme::Colors& c = ui::theme::colors();
    const float q = focusLabel.empty() ? 0 : std::min(ui::measureText(focusLabel, ui::Font::BodyMedium) + 36, 220.0f);
    std::vector<float> widths;
    float width = q + 8;
    for (const Seg& s : segs) {
        // Tabs are at least 72 px wide, so short labels still give a comfortable target; a 50 px
        // label gives 92.
        widths.push_back(std::max(ui::measureText(s.label, ui::Font::Body) + 42, 72.0f));
        width += widths.back();
    }
    // The extra 9 px hold the dividing line between the focus button and the tabs, and match the
    // step added to x below. A 96 px button and one 72 px tab make 96 + 8 + 72 + 9 = 185, where 8
    // is the 4 px padding on both sides.
    if (!focusLabel.empty() && !segs.empty()) width += 9;
    const float left = std::round(viewRect.centerX() - width / 2);
    const ui::Rect card = ui::Rect::fromXYWH(left, viewRect.top + 46, width, 34);
    glassCard(painter, card, kCardRadius);
    const float top = card.top + 4;
    float x = card.left + 4;
    if (!focusLabel.empty()) {
        focusRect = {x, top, x + q, top + 26};
        if (hovered(focusRect)) painter.fillRRect(focusRect, kTabRadius, c.viewerControl);
        painter.text(focusLabel, {focusRect.left + 10, focusRect.top, focusRect.right - 22, focusRect.bottom},
                     ui::Font::BodyMedium, c.text, ui::Align::Left);
        painter.icon(ui::Icon::DisclosureOpen,
                     {focusRect.right - 20, focusRect.top, focusRect.right - 6, focusRect.bottom}, c.text2, 10);
        if (!segs.empty()) {
            painter.fillRect({focusRect.right + 4, card.top + 10, focusRect.right + 5, card.bottom - 10}, c.viewerLine);
            x = focusRect.right + 9;
        }
    }
    for (std::size_t i = 0; i < segs.size(); ++i) {
        // The rectangle is written through the pointer stored with the tab, so the matching
        // member, such as drawTabRect, now holds the place where the tab was drawn. Widths were
        // pushed in the same order as segs, so one index serves both.
        const Seg& s = segs[i];
        *s.rect = {x, top, x + widths[i], top + 26};
        const ui::Rect& r = *s.rect;
        const ui::Color ink = s.lit ? c.text : c.text2;
        if (s.lit) painter.fillRRect(r, kTabRadius, c.viewerControl);
        painter.icon(s.icon, {r.left + 8, r.top, r.left + 24, r.bottom}, ink, 13);
        painter.text(s.label, {r.left + 28, r.top, r.right - 4, r.bottom}, ui::Font::Body, ink, ui::Align::Left);
        x = r.right;
    }
}

void ViewerPanel::openFocusMenu() {
    ui::Root* r = root();
    if (!r || app.focusedLayer.value == 0) return;
    // Copied so that the menu's actions act on the layer that was focused when the menu opened,
    // even if the focus moves before an item is chosen.
    const core::ObjectId layer = app.focusedLayer;
    const AppState::FocusChoice current = app.focus(layer);
    std::vector<ui::MenuItem> items;
    for (const AppState::FocusOwner& owner : app.focusOwners(layer)) {
        ui::MenuItem item;
        item.label = owner.label;
        item.checked = owner.kind == current.first && owner.effect == current.second;
        // Kind and effect are copied as well, because the owners list is gone once the loop ends
        // while the action runs later.
        item.action = [this, layer, kind = owner.kind, effect = owner.effect] { app.setFocus(layer, kind, effect); };
        items.push_back(std::move(item));
        if (owner.kind == AppState::ViewerFocus::Layer) items.push_back(ui::menuSeparator());
    }
    if (items.empty()) return;
    auto menu = std::make_unique<ui::Menu>(std::move(items));
    // Uses the focus button's place from the last paint of the top card.
    menu->placeBelow(focusRect, {0, 0, r->width(), r->height()});
    r->openPopup(std::move(menu), false);
}

void ViewerPanel::paintStatusCard(ui::Painter& painter) {
    const core::CompData* comp = app.project.comp(app.activeComp);
    statusLabel.clear();
    if (!comp || !app.showFrameRate) {
        // With no card shown, no room is reserved for it.
        statusInset = 0;
        return;
    }
    const core::FrameRate rate = app.frameRate();
    // A zero denominator yields the text \"0 fps\" instead of a division by zero.
    const std::string rateText = frameRateText(rate.den > 0 ? double(rate.num) / double(rate.den) : 0);
    const Preview::Status status = app.preview ? app.preview->status() : Preview::Status{};
    const ui::theme::Colors& c = ui::theme::colors();
    char buffer[160];
    ui::Color dot = c.text3;
    // Codes 2 and 3 show the measured rate from the status, the others the composition's own rate.
    // While caching, a progress of 0.42 reads \"Caching 42 %\" and the dot keeps its neutral
    // colour.
    switch (status.code) {
        case 2:
            // The two escapes are the UTF-8 bytes of a middle dot. The space after them also ends
            // the hex escape, which would otherwise take in a following digit or letter from a to
            // f.
            std::snprintf(buffer, sizeof buffer, "Realtime \xC2\xB7 %.0f fps", status.fps);
            dot = kGood;
            break;
        case 3:
            std::snprintf(buffer, sizeof buffer, "%.1f fps \xC2\xB7 Not Realtime", status.fps);
            dot = kBehind;
            break;
        case 5:
            std::snprintf(buffer, sizeof buffer, "Cached \xC2\xB7 %s", rateText.c_str());
            dot = kGood;
            break;
        case 1:
        case 4:
            std::snprintf(buffer, sizeof buffer, "Caching %.0f %% \xC2\xB7 %s", double(status.progress) * 100,
                          rateText.c_str());
            break;
        default: std::snprintf(buffer, sizeof buffer, "%s", rateText.c_str()); break;
    }
    statusLabel = buffer;
    const std::string& text = statusLabel;
    const float width = ui::measureText(text, ui::Font::Body) + 36;
    const ui::Rect card{viewRect.right - 12 - width, viewRect.top + 10, viewRect.right - 12, viewRect.top + 40};
    // The card's width plus a 6 px gap, updated on every pass because the width follows the text.
    statusInset = width + 6;
    glassCard(painter, card, kCardRadius);
    const float midY = card.centerY();
    // An 8 px square with a corner radius of 4 comes out as a round dot.
    painter.fillRRect({card.left + 12, midY - 4, card.left + 20, midY + 4}, 4, dot);
    painter.text(text, {card.left + 26, card.top, card.right - 10, card.bottom}, ui::Font::Body, c.text,
                 ui::Align::Left);
}

}  // namespace oxle::app
