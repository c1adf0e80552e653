// The action buttons that follow some parameters' rows (tracking, mask
// drawing, AI frames, the automatic cut, captions, voiceover and markers),
// the explanatory notes under them, and the point rows of an expanded path.
// The buttons only record hits; the job states come from the application
// state on every pass.
#include "app/rows/row_painter.h"
#include "app/rows/value_text.h"
#include "app/state/app_state.h"
#include "app/state/engines.h"
#include "audio/clip_library.h"
#include "audio/mix_plan.h"
#include "core/model/layer_kinds.h"
#include "ui/inline_controls.h"
#include "ui/painter.h"
#include "ui/theme.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace oxle::app {
namespace {

using ui::Align;
using ui::Font;
using ui::Icon;
using ui::Rect;
using ui::paintNote;
using ui::theme::withAlpha;

constexpr std::string_view kAiMask = "oxle.aiMask";
constexpr float kRadius = 8;

// The common geometry of a feature row: button height, top and left edge.
struct Line {
    float h = 0;
    float y0 = 0;
    float x = 0;
};

// The button is up to 22 high and centred in the row, with at least 2 free above and below. A row
// of 22 gives h = 18 and y0 = top + 2; a row of 30 gives h = 22 and y0 = top + 4.
Line lineOf(const Rect& rect, float x0) {
    const float H = rect.height();
    const float h = std::min(22.0f, H - 4);
    return {h, rect.top + (H - h) / 2, rect.left + x0};
}

// NaN and infinities become 0. std::clamp alone would let NaN through, and std::lround has no
// defined result for it.
double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// "<prefix>N %" of a share 0..1.
std::string percentText(std::string_view prefix, double share) {
    // Rounds to the nearest whole percent, so a share of 0.426 reads "43 %".
    return std::string(prefix) + std::to_string(static_cast<int>(std::lround(clamp01(share) * 100))) + " %";
}

// Whether any layer of the project has its captions generated right now.
bool anyCaptions(const AppState& state) {
    // Goes through all compositions, not just the open one, since a job may belong to a layer
    // elsewhere. Items of other kinds hold no layers and are passed over. It stops at the first
    // hit.
    for (const core::Item& item : state.project.items)
        if (const auto* comp = std::get_if<core::CompData>(&item.data))
            for (const core::Layer& layer : comp->layers)
                if (state.engines().captionsRunning(layer.id)) return true;
    return false;
}

// Whether any effect of the project is being tracked right now.
bool anyTracking(const AppState& state) {
    for (const core::Item& item : state.project.items)
        if (const auto* comp = std::get_if<core::CompData>(&item.data))
            for (const core::Layer& layer : comp->layers)
                for (const core::EffectInstance& effect : layer.effects)
                    if (state.engines().trackRunning(effect.id)) return true;
    return false;
}

// A running job's box: the box, its progress in the accent and the label
// with the share in percent.
void paintProgress(ui::Painter& painter, const Rect& box, double share, std::string_view word) {
    const ui::theme::Colors& colors = ui::theme::colors();
    // Clamped before it sizes the bar, so a share outside 0..1 cannot draw past the box. A share
    // of 0.5 fills 60 of a box 120 wide.
    const double p = clamp01(share);
    painter.fillRRect(box, kRadius, colors.raised);
    painter.fillRRect({box.left, box.top, box.left + static_cast<float>(p) * box.width(), box.bottom}, kRadius,
                      withAlpha(colors.accent, 0x70));
    painter.text(progressLabel(word, p), box, Font::BodyMedium, colors.text, Align::Center);
}

// The cancel cross right of a running job's box, h square.
Rect cancelBox(const Rect& box, float h) { return {box.right + 6, box.top, box.right + 6 + h, box.top + h}; }

// A running caption or voiceover job: its progress and its cancel cross,
// whose box is returned.
Rect paintRunningJob(ui::Painter& painter, const Rect& box, double share, std::string_view word, ui::Point mouse) {
    const ui::theme::Colors& colors = ui::theme::colors();
    paintProgress(painter, box, share, word);
    const Rect cancel = cancelBox(box, box.height());
    painter.icon(Icon::Close, cancel, ui::rectContains(cancel, mouse) ? colors.text : colors.text3, 10);
    return cancel;
}

// The box of a caption or voiceover button, leaving room for its cancel cross.
Rect jobBox(const Line& l, const Rect& rect) {
    // Taken off the width are the margin of 8, the gap of 6 and a cross as wide as the button is
    // high; the rest is held within 80 to 168. With x = 200, h = 18 and a right edge of 350 it is
    // 350 - 8 - 200 - 18 - 6 = 118.
    return {l.x, l.y0, l.x + std::clamp(rect.right - 8 - l.x - l.h - 6, 80.0f, 168.0f), l.y0 + l.h};
}

// Where a feature row's note goes: below the row, as high as the row.
Rect noteBox(const Line& l, const Rect& rect) {
    return {l.x, rect.bottom, rect.right - 8, rect.bottom + rect.height()};
}

}  // namespace

// The word, an ellipsis and the percentage, for example "Tracking… 42 %". The share is clamped
// again in percentText, so callers may pass it raw.
std::string progressLabel(std::string_view word, double share) {
    return percentText(std::string(word) + "\xE2\x80\xA6 ", share);
}

// An empty result means there is nothing to tell: the isolated voice is ready. No clip at all
// reads as a job at 0 %, and a failed clip gets its own message instead of a percentage.
std::string voiceNoteText(const audio::Clip* clip) {
    constexpr std::string_view kIsolating = "Isolating the voice \xC2\xB7 ";
    constexpr std::string_view kUntilDone = " - the original plays until it's done";
    if (!clip) return percentText(kIsolating, 0) + std::string(kUntilDone);
    // failed is read only after ready has been seen as true. The acquire order keeps that read
    // from moving ahead of this load, so do not swap the two checks or relax the order.
    if (clip->ready.load(std::memory_order_acquire)) {
        if (!clip->failed) return {};
        return "The voice couldn't be isolated (is the model installed?) - the original plays";
    }
    return percentText(kIsolating, clip->progress.load(std::memory_order_acquire)) + std::string(kUntilDone);
}

// Returns the height of the row with its note, or 0 when no button belongs here. The button
// depends on the choice at the current time, so it can come and go as the time moves.
float PropertyUi::paintInterpolateButton(ui::Painter& painter, AppState& state, const core::PropertyRef& ref,
                                         const Rect& rect, float x0) {
    const core::Property* property = core::resolve(state.project, ref);
    if (!property) return 0;
    const core::Value value = property->valueAt(state.time());
    const auto* choice = std::get_if<std::int64_t>(&value);
    // The button belongs to choice 3 alone; a value of another type also hides it.
    if (!choice || *choice != 3) return 0;
    const ui::theme::Colors& colors = ui::theme::colors();
    const Engines& engines = state.engines();
    const bool ready = engines.aiFramesReady(ref.layer);
    // ready is asked for this layer but running for the whole engine, so a job on another layer
    // disables this button as well.
    const bool running = engines.aiFramesRunning();
    const Line l = lineOf(rect, x0);
    // The button takes the free width within 80 to 140. From x = 200 to a right edge of 320 it is
    // 320 - 8 - 200 = 112 wide.
    const Rect box{l.x, l.y0, l.x + std::clamp(rect.right - 8 - l.x, 80.0f, 140.0f), l.y0 + l.h};
    painter.fillRRect(box, kRadius, running ? colors.control : under(box) ? colors.controlHover : colors.control);
    painter.text(ready ? "Interpolated" : "Interpolate", box, Font::BodyMedium,
                 running ? colors.textDisabled
                 : ready ? colors.text2
                         : colors.text,
                 Align::Center);
    // A hit is left out while a job runs, which is what makes the button inactive; the grey text
    // is only its look. A finished layer keeps its hit so the frames can be made again.
    if (!running) buttonHits.push_back({box, ref.layer, ref.effect, 20, false});
    std::string note;
    const std::optional<std::int64_t> missing = engines.aiFramesMissing(ref.layer);
    const std::optional<std::int64_t> total = engines.aiFramesTotal(ref.layer);
    if (ready) note = "The AI frames are ready. Press again after changing Speed or Curve.";
    else if (missing && total && *missing < *total)
        note = std::to_string(*missing) + " of " + std::to_string(*total) +
               " AI frames missing - the viewer shows the nearest source frames there.";
    else note = "The viewer shows the nearest source frames until you press Interpolate.";
    return rect.height() + paintNote(painter, note, noteBox(l, rect));
}

float PropertyUi::paintAutoCutButton(ui::Painter& painter, AppState& state, const core::PropertyRef& ref,
                                     const Rect& rect, float x0) {
    const ui::theme::Colors& colors = ui::theme::colors();
    // An AI frames job blocks the cut too, not just another cut. Both are asked for the engine as
    // a whole, whichever layer they work on.
    const bool busy = state.engines().autoCutRunning() || state.engines().aiFramesRunning();
    const Line l = lineOf(rect, x0);
    const Rect box{l.x, l.y0, l.x + std::clamp(rect.right - 8 - l.x, 80.0f, 140.0f), l.y0 + l.h};
    painter.fillRRect(box, kRadius, busy ? colors.control : under(box) ? colors.controlHover : colors.control);
    painter.text("Cut", box, Font::BodyMedium, busy ? colors.textDisabled : colors.text, Align::Center);
    if (!busy) buttonHits.push_back({box, ref.layer, ref.effect, 21, false});
    return rect.height() +
           paintNote(painter, "Cuts the layer wherever the shot changes. A higher Sensitivity finds softer cuts too.",
                     noteBox(l, rect));
}

float PropertyUi::paintCaptionsButton(ui::Painter& painter, AppState& state, const core::PropertyRef& ref,
                                      const Rect& rect, float x0) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const Engines& engines = state.engines();
    const Line l = lineOf(rect, x0);
    const Rect box = jobBox(l, rect);
    // One place in the row serves two states. While this layer's captions are made it shows
    // progress and the hit is the cross with action 25; otherwise it is the button with action 24.
    if (engines.captionsRunning(ref.layer)) {
        const Rect cancel = paintRunningJob(painter, box, engines.captionProgress(), "Listening", mouse);
        buttonHits.push_back({cancel, ref.layer, ref.effect, 25, false});
    } else {
        // Reached when this layer has no job, so a true result means another layer's captions are
        // being made. The button is then greyed and gets no hit.
        const bool anyJob = anyCaptions(state);
        painter.fillRRect(box, kRadius, !anyJob && under(box) ? colors.controlHover : colors.control);
        painter.text("Generate Captions", box, Font::BodyMedium, anyJob ? colors.textDisabled : colors.text,
                     Align::Center);
        if (!anyJob) buttonHits.push_back({box, ref.layer, ref.effect, 24, false});
    }
    return rect.height() + paintNote(painter,
                                     "Hears the words and lays them in as text layers on top, in time with the sound.",
                                     noteBox(l, rect));
}

float PropertyUi::paintVoiceoverButton(ui::Painter& painter, AppState& state, const core::PropertyRef& ref,
                                       const Rect& rect, float x0) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const Engines& engines = state.engines();
    const Line l = lineOf(rect, x0);
    const Rect box = jobBox(l, rect);
    // The cancel cross is the sole hit this row can record. In the other state the button is
    // painted without one, so pressing it has no effect.
    if (engines.voiceoverRunning(ref.layer)) {
        const Rect cancel = paintRunningJob(painter, box, engines.voiceoverProgress(), "Speaking", mouse);
        buttonHits.push_back({cancel, ref.layer, ref.effect, 23, false});
    } else {
        painter.fillRRect(box, kRadius, colors.control);
        // Without its voice model the voiceover cannot start: the button stays disabled.
        painter.text("Generate Voiceover", box, Font::BodyMedium, colors.textDisabled, Align::Center);
    }
    return rect.height() + paintNote(painter, "AI Voiceover needs its voice model (models/kokoro in the installation).",
                                     noteBox(l, rect));
}

// Paints a note or nothing. Every condition must hold: an enabled effect on the layer, an audio
// library, and a source that is footage with audio. Otherwise it returns 0 and the row takes no
// extra height.
float PropertyUi::paintVoiceNote(ui::Painter& painter, AppState& state, const core::PropertyRef& ref, const Rect& rect,
                                 float x0) {
    const core::Project& project = state.project;
    const core::Layer* layer = project.layer(ref.comp, ref.layer);
    const core::EffectInstance* effect = layer ? layer->effect(ref.effect) : nullptr;
    if (!effect || !effect->enabled || !state.audioLibrary) return 0;
    const core::Item* item = project.item(layer->source);
    const auto* footage = item ? std::get_if<core::FootageData>(&item->data) : nullptr;
    const core::CompData* comp = project.comp(ref.comp);
    if (!footage || !footage->audio || !comp) return 0;
    // Model 0 is used when the effect lacks the parameter or its value is not an integer.
    std::int32_t model = 0;
    if (const core::Property* choice = effect->param("voice.model")) {
        const core::Value value = choice->valueAt(state.time());
        if (const auto* index = std::get_if<std::int64_t>(&value)) model = static_cast<std::int32_t>(*index);
    }
    // The layer's range is first cut to the composition, so the part of a layer that hangs over
    // the end does not count towards the source seconds asked for.
    const auto [from, to] = audio::usedSourceSeconds(project, *layer, std::max(layer->in, core::Time{}),
                                                     std::min(comp->duration, layer->out));
    // The shared pointer is held until the function ends, which keeps the clip alive while
    // voiceNoteText reads it through a plain pointer.
    const std::shared_ptr<audio::Clip> clip = state.audioLibrary->isolated(footage->path, model, from, to, false);
    const std::string note = voiceNoteText(clip.get());
    if (note.empty()) return 0;
    // Unlike the other notes, this one starts inside the given rectangle, 2 below its top. The
    // result is therefore the note's height alone, without the row's.
    return paintNote(painter, note, {rect.left + x0, rect.top + 2, rect.right - 8, rect.bottom});
}

float PropertyUi::paintAutoMarkerButtons(ui::Painter& painter, AppState& state, const core::PropertyRef& ref,
                                         const Rect& rect, float x0) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const Line l = lineOf(rect, x0);
    // Fixed places: 120 for the first button, a gap of 6, then 84 for the second. They do not
    // shrink with the row.
    const Rect set{l.x, l.y0, l.x + 120, l.y0 + l.h};
    const Rect remove{l.x + 126, l.y0, l.x + 210, l.y0 + l.h};
    // True for a marker job on any layer, while the check below asks about this one. A job
    // elsewhere greys the button; a job here replaces it with the "Listening" label.
    const bool anyJob = state.markerJob != nullptr;
    if (state.autoMarkersRunning(ref.layer)) {
        painter.fillRRect(set, kRadius, colors.raised);
        painter.text("Listening\xE2\x80\xA6", set, Font::BodyMedium, colors.text, Align::Center);
    } else {
        painter.fillRRect(set, kRadius, !anyJob && under(set) ? colors.controlHover : colors.control);
        painter.text("Set Markers", set, Font::BodyMedium, anyJob ? colors.textDisabled : colors.text, Align::Center);
    }
    if (!anyJob) buttonHits.push_back({set, ref.layer, ref.effect, 26, false});
    painter.fillRRect(remove, kRadius, under(remove) ? colors.controlHover : colors.control);
    painter.text("Remove", remove, Font::BodyMedium, colors.text, Align::Center);
    // Recorded without a condition, so markers can be removed while a job is running.
    buttonHits.push_back({remove, ref.layer, ref.effect, 27, false});
    return rect.height();
}

float PropertyUi::paintMaskDrawButtons(ui::Painter& painter, AppState& state, const core::PropertyRef& ref,
                                       const Rect& rect, float x0) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const Line l = lineOf(rect, x0);
    // Three equal buttons with two gaps of 6, each 44 to 90 wide. From x = 200 to a right edge of
    // 400 each gets (400 - 8 - 200 - 12) / 3 = 60.
    const float w = std::clamp((rect.right - 8 - l.x - 12) / 3, 44.0f, 90.0f);
    const Rect draw{l.x, l.y0, l.x + w, l.y0 + l.h};
    const Rect edit{l.x + w + 6, l.y0, l.x + 2 * w + 6, l.y0 + l.h};
    const Rect clear{l.x + 2 * (w + 6), l.y0, l.x + 2 * (w + 6) + w, l.y0 + l.h};
    // Stays true when the property does not resolve or holds no path, so Edit and Clear are then
    // grey as for an outline without points.
    bool empty = true;
    if (const core::Property* property = core::resolve(state.project, ref)) {
        const core::Value value = property->valueAt(state.time());
        if (const auto* path = std::get_if<core::Path>(&value)) empty = path->v.empty();
    }
    const bool drawing = state.maskDrawLayer == ref.layer && state.maskDrawEffect == ref.effect;
    // Having this path chosen for editing is not enough: the layer must also be focused, tool 0
    // selected, and pathFocus must agree. If one of these fails, Edit goes back to its plain look.
    const bool editing = state.pathEditLayer == ref.layer && state.pathEditEffect == ref.effect &&
                         state.focusedLayer == ref.layer && state.tool == 0 && state.pathFocus(ref.layer).first;
    const auto active = [&](const Rect& box, const char* label) {
        painter.fillRRect(box, kRadius, withAlpha(colors.accent, 0x50));
        painter.text(label, box, Font::BodyMedium, colors.accent, Align::Center);
    };
    const auto plain = [&](const Rect& box, const char* label, bool greyed) {
        painter.fillRRect(box, kRadius, !greyed && under(box) ? colors.controlHover : colors.control);
        painter.text(label, box, Font::BodyMedium, greyed ? colors.textDisabled : colors.text, Align::Center);
    };
    if (drawing) active(draw, "Draw");
    else plain(draw, "Draw", false);
    // Recorded in both states, so the button also answers while drawing is on.
    buttonHits.push_back({draw, ref.layer, ref.effect, 10, false});
    if (editing) active(edit, "Edit");
    else plain(edit, "Edit", empty);
    plain(clear, "Clear", empty);
    // Both actions need existing points. The hits follow empty alone, matching the grey look that
    // plain gives the two buttons.
    if (!empty) {
        buttonHits.push_back({edit, ref.layer, ref.effect, 12, false});
        buttonHits.push_back({clear, ref.layer, ref.effect, 11, false});
    }
    // The order matters when several states apply: drawing wins over an empty path, which wins
    // over editing. A new outline has no points at first, and its user needs the drawing help, not
    // the request to press Draw.
    const char* note = drawing   ? "Click = a corner \xC2\xB7 drag = a curve \xC2\xB7 click the first point to close "
                                   "(Enter: done)"
                       : empty   ? "Press Draw, then click the outline in the viewer."
                       : editing ? "Drag a band to mark points, drag them or their handles \xC2\xB7 Esc: done"
                                 : "Edit: change its points in the viewer \xC2\xB7 Draw: a new outline";
    return rect.height() + paintNote(painter, note, noteBox(l, rect));
}

// The first number is the full height and already includes the second, which is the note's height
// alone. Adding the two would count the note twice.
std::pair<float, float> PropertyUi::paintTrackButtons(ui::Painter& painter, AppState& state,
                                                      const core::PropertyRef& ref, const Rect& rect, float x0) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const Engines& engines = state.engines();
    const core::Layer* layer = state.project.layer(ref.comp, ref.layer);
    const core::EffectInstance* effect = layer ? layer->effect(ref.effect) : nullptr;
    const bool mask = effect && effect->effect == kAiMask;
    const Line l = lineOf(rect, x0);
    float noteHeight = 0;
    if (mask) noteHeight = paintNote(painter, "The AI model for AI Mask isn't installed.", noteBox(l, rect));
    // Mask effects and other tracked effects have separate jobs in the engines. The progress below
    // must be asked from the same side as this state.
    const bool running = mask ? engines.maskTracking(ref.effect) : engines.trackRunning(ref.effect);

    if (running) {
        // Leaves room for the cross, its gap and the margin. With a right edge of 400 and h = 18
        // the box ends at 368 and the cross spans 374 to 392. The box is at least 80 wide.
        const Rect box{l.x, l.y0, std::max(l.x + 80, rect.right - 8 - l.h - 6), l.y0 + l.h};
        paintProgress(painter, box, mask ? engines.maskProgress() : engines.trackProgress(), "Tracking");
        const Rect cancel = cancelBox(box, l.h);
        painter.fillRRect(cancel, kRadius, under(cancel) ? colors.controlHover : colors.control);
        painter.icon(Icon::Close, cancel, colors.text, 10);
        // Both kinds of tracking use the same action numbers, so the last field has to say whether
        // a mask is meant.
        buttonHits.push_back({cancel, ref.layer, ref.effect, 3, mask});
        return {rect.height() + noteHeight, noteHeight};
    }

    // A job on any effect blocks the start of another, including one of the other kind, so the
    // whole project is asked and not just this effect.
    const bool busy = anyTracking(state) || engines.maskTrackingAny();
    // Number of text buttons: Pick and Clear for a mask, otherwise Clear alone. It equals the
    // number of gaps too, hence the 6 * n below.
    const float n = mask ? 2 : 1;
    const float A = std::max(rect.right - 8 - l.x, 0.0f) - 6 * n;
    // The strip's three segments are sized first, reserving 40 for each text button, and the text
    // buttons share what is left. For 192 free and one button: A = 186, d = 48.7 held to 40, t =
    // 186 - 120 = 66. For a mask: A = 180, d = 33.3, t = 40. Both fill the 192 exactly.
    const float d = std::clamp((A - 40 * n) / 3, 26.0f, 40.0f);
    const float t = std::clamp((A - 3 * d) / n, 40.0f, 110.0f);
    const auto textButton = [&](const Rect& box, const char* label, std::int32_t action, bool lit) {
        if (lit) {
            painter.fillRRect(box, kRadius, withAlpha(colors.accent, 0x50));
            painter.text(label, box, Font::BodyMedium, colors.accent, Align::Center);
        } else {
            painter.fillRRect(box, kRadius, !busy && under(box) ? colors.controlHover : colors.control);
            painter.text(label, box, Font::BodyMedium, busy ? colors.textDisabled : colors.text, Align::Center);
        }
        // Depends on busy and not on lit, so a lit Pick can be pressed again.
        if (!busy) buttonHits.push_back({box, ref.layer, ref.effect, action, mask});
    };
    float x = l.x;
    if (mask) {
        const bool picking = state.maskPickLayer == ref.layer && state.maskPickEffect == ref.effect;
        textButton({x, l.y0, x + t, l.y0 + l.h}, "Pick", 4, picking);
        x += t + 6;
    }
    const Rect strip{x, l.y0, x + 3 * d, l.y0 + l.h};
    painter.fillRRect(strip, kRadius, colors.control);
    struct Segment {
        const char* name;
        std::int32_t action;
    };
    // Listed in the order painted from left to right; the action numbers do not follow it, so they
    // cannot be replaced by the index.
    constexpr Segment kSegments[] = {{"Track backwards", 0}, {"Track both ways", 5}, {"Track forwards", 1}};
    const ui::theme::Color iconColor = busy ? colors.textDisabled : colors.text;
    for (int i = 0; i < 3; ++i) {
        const Rect segment{x + static_cast<float>(i) * d, l.y0, x + static_cast<float>(i + 1) * d, l.y0 + l.h};
        if (!busy && under(segment)) {
            // The hover fill is a plain rectangle, so it is clipped to the strip to keep the
            // rounded corners at both ends. The save and restore confine the clip to this fill;
            // without them it would also cut what is painted later.
            painter.save();
            painter.clipRRect(strip, kRadius);
            painter.fillRect(segment, colors.controlHover);
            painter.restore();
        }
        if (i > 0)
            painter.fillRect({segment.left, segment.top + 5, segment.left + 1, segment.bottom - 5}, colors.hairline);
        if (i == 0) {
            painter.icon(Icon::ChevronLeft, segment, iconColor, 10);
        } else if (i == 1) {
            // Two chevrons moved 5 to either side of the centre stand for both directions.
            painter.icon(Icon::ChevronLeft, segment.offset(-5, 0), iconColor, 10);
            painter.icon(Icon::ChevronRight, segment.offset(5, 0), iconColor, 10);
        } else {
            painter.icon(Icon::ChevronRight, segment, iconColor, 10);
        }
        // The tip is added even while a job blocks the segment, so its meaning can still be looked
        // up.
        tips.emplace_back(segment, kSegments[i].name);
        if (!busy) buttonHits.push_back({segment, ref.layer, ref.effect, kSegments[i].action, mask});
    }
    textButton({strip.right + 6, l.y0, strip.right + 6 + t, l.y0 + l.h}, "Clear", 2, false);
    return {rect.height() + noteHeight, noteHeight};
}

// Appends a row for each point of the path to rows and returns their total height. A collapsed
// path, an unresolved property or a value that is not a path adds nothing and returns 0.
float PropertyUi::paintPathPoints(ui::Painter& painter, AppState& state, const core::PropertyRef& ref, const Rect& rect,
                                  float indent, float valueX, std::vector<Row>& rows) {
    if (!state.expandedPaths.count(pathKey(ref))) return 0;
    const core::Property* property = core::resolve(state.project, ref);
    if (!property) return 0;
    const core::Value value = property->valueAt(state.time());
    const auto* path = std::get_if<core::Path>(&value);
    if (!path) return 0;
    const core::Layer* layer = state.project.layer(ref.comp, ref.layer);
    // Three coordinates are shown only for a path of a Polyline3d layer itself. A path inside an
    // effect on such a layer has a nonzero effect id and shows two.
    const int count = layer && ref.effect.value == 0 && layer->kind == core::LayerKind::Polyline3d ? 3 : 2;
    const ui::theme::Colors& colors = ui::theme::colors();
    const float H = rect.height();
    float y = rect.top;
    for (std::size_t vertex = 0; vertex < path->v.size(); ++vertex) {
        Row row;
        row.ref = ref;
        row.rect = {rect.left, y, rect.right, y + H};
        // Each point takes three component numbers even when two are shown, and numbering starts
        // at 1. The third point (vertex 2) starts at 7 and has fields 7 and 8, plus 9 when three
        // are shown.
        row.firstComponent = static_cast<std::int32_t>(3 * vertex + 1);
        painter.text("Point " + std::to_string(vertex + 1), {rect.left + indent + 42, y, valueX - 6, y + H}, Font::Body,
                     colors.text2, Align::Left);
        float x = valueX;
        for (int i = 0; i < count; ++i) {
            const int component = row.firstComponent + i;
            const std::string text = formatValue(*property, value, component);
            // The 14 is the inner padding of 7 on both sides, used again where the text is
            // painted. A text 50 wide gives 64, one 20 wide is raised to 44.
            const float w = std::max(44.0f, painter.measure(text, Font::Mono) + 14);
            const Rect field{x, y + 3, x + w, y + H - 3};
            const bool typing = editor && editRef == ref && editComponent == component;
            if (typing) {
                // The open editor stands in for the painted text and is placed again on each pass,
                // so it follows its field when rows above change height.
                editor->setBounds(field);
            } else {
                // A dragged field keeps its highlight after the pointer has left it.
                const bool dragged = drag.active && drag.ref == ref && drag.component == component;
                painter.fillRRect(field, 6, under(field) || dragged ? colors.control : colors.raised);
                painter.text(text, {x + 7, field.top, x + w - 7, field.bottom}, Font::Mono, colors.value, Align::Right);
            }
            // Added whether the field is painted or being typed in, so that fields[i] stays the
            // box of component firstComponent + i.
            row.fields.push_back(field);
            x += w + 5;
        }
        rows.push_back(std::move(row));
        y += H;
    }
    return y - rect.top;
}

}  // namespace oxle::app
