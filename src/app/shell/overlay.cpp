// The overlay above the panels, in six layers: the dock's placing targets,
// the top bar's tip, the effect drag card, the pick whip, the item drag card
// and, at the bottom of the window, the render card, the isolation notice
// or the fading status line. Everything is read from the application state
// at each paint; nothing is kept.
#include "app/shell/overlay.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/shell/main_window.h"
#include "app/shell/top_bar.h"
#include "app/state/app_state.h"
#include "audio/clip_library.h"
#include "ui/dock.h"
#include "ui/fonts.h"
#include "ui/inline_controls.h"
#include "ui/painter.h"
#include "ui/text_layout.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

// Paints what floats above the panels, in a fixed order in which later parts cover earlier ones.
// Small functions first turn the state into texts, flags and rectangles, and the paint functions
// draw from those. For the bottom of the window, paintOverlay gathers a snapshot and
// paintOverlayBottom shows one card from it at most. Between paints only the last wrapped notice
// is kept, in noticeLines.
constexpr float kWhipWidest = 560;
// The whole life of a status line, fade included: it is fully opaque for the first 3.6 seconds and
// fades over the last 0.4.
constexpr double kStatusSeconds = 4;
constexpr double kFadeSeconds = 0.4;
constexpr float kNoticeShare = 0.6f;  // of the window's width, for the notice's text
constexpr std::size_t kMostNoticeLines = 6;
constexpr float kNoticeLine = 20;
constexpr float kNoticePad = 6;      // above and below the lines
constexpr float kNoticeBottom = 26;  // from the window's bottom

// A card at the rectangle: its shadow 4 px down, then the card colour.
void dragCard(ui::Painter& p, const ui::Rect& r, float radius) {
    const ui::theme::Colors& c = ui::theme::colors();
    // The shadow goes first so that the card covers its inner part.
    p.shadow(r, radius, c.popupShadow, 10, 4);
    p.fillRRect(r, radius, c.popup);
}

void paintEffectDrag(ui::Painter& p, const AppState& state) {
    const ui::theme::Colors& c = ui::theme::colors();
    const std::string label = effectDragText(state);
    const float w = p.measure(label, ui::Font::Body);
    const float x = static_cast<float>(state.dragEffectPos.x) + 14, y = static_cast<float>(state.dragEffectPos.y) + 10;
    // The 44 px beyond the label are 34 on the left, which hold the badge, and 10 on the right.
    // Changing one of these numbers means changing the text rectangle below as well.
    const ui::Rect card{x, y, x + w + 44, y + 28};
    dragCard(p, card, 14);
    const ui::Rect badge{x + 6, y + 6, x + 28, y + 22};
    p.fillRRect(badge, 4, c.accent);
    p.text("fx", badge, ui::Font::MonoSmall, c.onAccent, ui::Align::Center);
    p.text(label, {card.left + 34, card.top, card.right - 10, card.bottom}, ui::Font::Body, c.text, ui::Align::Left);
}

void paintWhip(ui::Painter& p, const AppState& state) {
    const ui::theme::Colors& c = ui::theme::colors();
    const AppState::ExprWhip& whip = state.whip;
    const WhipLook look = whipLook(state);
    const ui::theme::Color colour = look.linked ? c.accent : c.text2;
    const ui::Point end{whip.x, whip.y};
    p.line({whip.startX, whip.startY}, end, colour, 1.5f);
    p.circle(end, 3, colour);
    // Without a valid target only the line and its end dot are drawn. With one, the card shows the
    // link in the normal text colour, or the message in the danger colour if there is no link.
    if (!look.validTarget) return;
    const LabelCard label = whipCard(p, look.label, end);
    const ui::Rect& card = label.rect;
    p.shadow(card, 13, c.popupShadow, 10, 4);
    p.fillRRect(card, 13, c.popup);
    p.text(label.text, {card.left + 12, card.top, card.right - 10, card.bottom}, ui::Font::Mono,
           look.linked ? c.text : c.danger, ui::Align::Left);
}

void paintItemDrag(ui::Painter& p, const AppState& state) {
    const ui::theme::Colors& c = ui::theme::colors();
    const ItemDragLook look = itemDragLook(state);
    const float w = p.measure(look.label, ui::Font::Body);
    const float x = static_cast<float>(state.dragItemPos.x) + 14, y = static_cast<float>(state.dragItemPos.y) + 10;
    const ui::Rect card{x, y, x + w + 24, y + 28};
    dragCard(p, card, 14);
    p.text(look.label, {card.left + 12, card.top, card.right - 10, card.bottom}, ui::Font::Body,
           look.muted ? c.text3 : c.text, ui::Align::Left);
}

// The notice card with the text, centred near the window's bottom and
// growing upwards by a line for each line of the text.
void paintNotice(ui::Painter& p, const ui::Rect& window, const std::string& text) {
    const ui::theme::Colors& c = ui::theme::colors();
    // This refers to the list kept inside noticeLines. Another call with a different text or width
    // would replace the lines while they are being drawn.
    const std::vector<std::string>& lines = noticeLines(text, kNoticeShare * (window.right - window.left));
    float widest = 0;
    for (const std::string& line : lines) widest = std::max(widest, p.measure(line, ui::Font::Body));
    const float w = widest + 32;
    // One line gives a card 32 px high, three give 72 and the limit of six gives 132. The bottom
    // edge stays put, so the top moves up.
    const float h = 2 * kNoticePad + kNoticeLine * static_cast<float>(lines.size());
    const float centre = static_cast<float>((static_cast<double>(window.left) + window.right) / 2);
    const ui::Rect card{centre - w / 2, window.bottom - kNoticeBottom - h, centre + w / 2,
                        window.bottom - kNoticeBottom};
    p.shadow(card, 16, c.popupShadow, 14, 6);
    p.fillRRect(card, 16, c.popup);
    p.strokeRRect(card, 16, c.hairline, 1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const float top = card.top + kNoticePad + kNoticeLine * static_cast<float>(i);
        p.text(lines[i], {card.left, top, card.right, top + kNoticeLine}, ui::Font::Body, c.text, ui::Align::Center);
    }
}

void paintRenderCard(ui::Painter& p, const ui::Rect& window, const OverlayBottom& bottom) {
    const ui::theme::Colors& c = ui::theme::colors();
    const ui::Rect card = renderCardRect(window);
    p.popup(card, 14);
    // The label and the note share this rectangle, one aligned left and the other right. Its 348
    // px are the card's 380 less 16 on each side, and the track below has the same width.
    const ui::Rect line{card.left + 16, card.top + 8, card.left + 16 + 348, card.top + 8 + 22};
    p.text(bottom.renderLabel, line, ui::Font::BodyMedium, c.text, ui::Align::Left);
    p.text(renderCardNote(bottom.isolations), line, ui::Font::Body, c.text3, ui::Align::Right);
    const ui::Rect track{card.left + 16, card.top + 38, card.left + 16 + 348, card.top + 38 + 6};
    p.fillRRect(track, 3, c.raised);
    // Keeps the bar inside its track when progress runs outside 0 to 1. A fraction of 0.25 fills
    // 87 px, and 0 draws no fill at all.
    const double fraction = std::clamp(bottom.renderFraction, 0.0, 1.0);
    if (fraction > 0) {
        p.fillRRect({track.left, track.top, track.left + static_cast<float>(348 * fraction), track.bottom}, 3,
                    c.accent);
    }
}

}  // namespace

// Adds an arrow and the layer's name while the pointer is over a layer of the active comp. If the
// hook is unset or the id finds no layer, the effect's label stands alone.
std::string effectDragText(const AppState& state) {
    std::string label = state.dragEffectLabel;
    if (!state.layerAtPointHook) return label;
    const core::ObjectId id = state.layerAtPointHook(state.dragEffectPos);
    if (const core::Layer* layer = state.project.layer(state.activeComp, id)) label += "  \u2192  " + layer->name;
    return label;
}

WhipLook whipLook(const AppState& state) {
    const AppState::ExprWhip& whip = state.whip;
    WhipLook look;
    // A target counts only if it was stamped in the current paint pass, so one left from an
    // earlier pass is ignored. It must also name a layer and differ from the whip's own source.
    look.validTarget = whip.passStamp == static_cast<std::uint64_t>(state.paintPass) && whip.target.layer.value != 0 &&
                       !(whip.target == whip.source);
    look.linked = look.validTarget && !whip.link.empty();
    look.label = look.linked ? whip.link : whip.message;
    // The card has a single line, so line breaks become spaces.
    std::replace(look.label.begin(), look.label.end(), '\n', ' ');
    return look;
}

LabelCard whipCard(const ui::Painter& painter, const std::string& label, ui::Point end) {
    // A label measuring 100 px gets a card of 124 and may use 102, so it is not shortened. One of
    // 600 px is held to a card of 560 and elided to 538, the room paintWhip leaves between its
    // margins.
    const float w = std::min(painter.measure(label, ui::Font::Mono) + 24, kWhipWidest);
    return {{end.x + 14, end.y + 10, end.x + 14 + w, end.y + 10 + 26}, painter.elide(label, ui::Font::Mono, w - 22)};
}

ItemDragLook itemDragLook(const AppState& state) {
    const core::Vec2 p = state.dragItemPos;
    bool over = false;
    // Index 0 is a real drop place; only a negative one means the pointer is not over the
    // timeline. The viewer is asked only after that, and an unset hook counts as not over.
    if (state.timelineDropIndexHook && state.timelineDropIndexHook(p) >= 0) {
        over = true;
    } else if (state.overViewerHook && state.overViewerHook(p)) {
        over = true;
    }
    ItemDragLook look;
    look.label = state.dragItemName;
    if (!over) look.label += "  (drop in the Timeline or Viewer)";
    look.muted = !over;
    return look;
}

// Cuts off rather than rounds, so 0.999 gives 99 and 100 is not shown early. Infinite or NaN input
// gives 0. The clamp comes before the cast because converting a double beyond the integer's range
// is undefined.
std::int32_t percentOf(double fraction) {
    const double percent = fraction * 100;
    if (!std::isfinite(percent)) return 0;
    return static_cast<std::int32_t>(std::clamp(std::trunc(percent), -1e9, 1e9));
}

std::string renderCardNote(const Isolations& isolations) {
    if (isolations.empty()) return "Esc to cancel";
    return "Isolating voice " + std::to_string(percentOf(isolations.back().second)) + " %";
}

std::string isolationNotice(const Isolations& isolations) {
    if (isolations.empty()) return {};
    // Names the first voice and counts the others: two entries, the first "Intro" at 0.5, read
    // "Isolating voice: Intro · 50 % (+1)".
    std::string text = "Isolating voice: " + isolations.front().first + " \u00b7 " +
                       std::to_string(percentOf(isolations.front().second)) + " %";
    if (isolations.size() > 1) text += " (+" + std::to_string(isolations.size() - 1) + ")";
    return text;
}

const std::vector<std::string>& noticeLines(const std::string& text, float width) {
    // The status stays the same for many paints: its lines are kept.
    struct Kept {
        std::string text;
        // No real width is negative, so the first call never matches, even with an empty text.
        float width = -1;
        std::vector<std::string> lines;
    };
    // Holds one result, shared by all callers and without a lock, so calls must stay on one
    // thread. The returned reference changes with the next different text or width.
    static Kept kept;
    if (kept.width == width && kept.text == text) return kept.lines;
    kept.text = text;
    kept.width = width;
    kept.lines = ui::wrapText(text, ui::Font::Body, width);
    if (kept.lines.size() > kMostNoticeLines) {
        // Eight wrapped lines become six, and the sixth gets an ellipsis to show that text is
        // missing. Eliding it again keeps the longer line within the width.
        kept.lines.resize(kMostNoticeLines);
        kept.lines.back() = ui::elideText(kept.lines.back() + " \u2026", ui::Font::Body, width);
    }
    return kept.lines;
}

float statusOpacity(double age) {
    // An age of 3 gives 1, 3.8 gives 0.5 and 4 gives 0. The clamp also holds a negative age at 1.
    return static_cast<float>(std::clamp((kStatusSeconds - age) / kFadeSeconds, 0.0, 1.0));
}

ui::Rect renderCardRect(const ui::Rect& window) {
    const double centre = (static_cast<double>(window.left) + static_cast<double>(window.right)) / 2;
    const auto left = static_cast<float>(centre - 190);
    // In a window from 0 to 1000 with its bottom at 800, the card spans 310 to 690 and 714 to 774.
    // That leaves 26 px below it, the same as for a notice.
    return {left, window.bottom - 86, left + 380, window.bottom - 86 + 60};
}

void paintOverlayBottom(ui::Painter& painter, const ui::Rect& window, const OverlayBottom& bottom) {
    // The order sets the priority: a render hides the isolation notice, and either one hides the
    // status. Isolation still shows during a render, in the card's note.
    if (bottom.rendering) {
        paintRenderCard(painter, window, bottom);
    } else if (!bottom.isolations.empty()) {
        paintNotice(painter, window, isolationNotice(bottom.isolations));
    } else if (!bottom.status.empty() && bottom.statusAge < kStatusSeconds) {
        const float f = statusOpacity(bottom.statusAge);
        if (f <= 0) return;
        // Shadow, card, outline and text fade together.
        painter.beginLayer();
        paintNotice(painter, window, bottom.status);
        painter.endLayer(f);
    }
}

void MainWindow::paintOverlay(ui::Painter& painter) {
    dock->paintDragOverlay(painter);
    topBar->paintTip(painter, bounds);
    if (state.draggingEffect) paintEffectDrag(painter, state);
    if (state.whip.active) paintWhip(painter, state);
    if (state.draggingItem) paintItemDrag(painter, state);
    OverlayBottom bottom;
    bottom.rendering = state.rendering();
    // The label and progress are asked for only during a render; otherwise the snapshot keeps its
    // defaults.
    if (bottom.rendering) {
        bottom.renderLabel = state.renderLabel();
        bottom.renderFraction = state.renderProgress().first;
    }
    // Without an audio library the list stays empty and no isolation is shown.
    if (state.audioLibrary) bottom.isolations = state.audioLibrary->isolating();
    bottom.status = state.statusText;
    // The age is a difference of two times, so statusTime must come from the same clock as
    // clockNow.
    bottom.statusAge = state.clockNow() - state.statusTime;
    paintOverlayBottom(painter, bounds, bottom);
}

}  // namespace oxle::app
