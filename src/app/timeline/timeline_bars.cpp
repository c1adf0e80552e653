// A layer's time bar: its tint, the sound waveform of footage with audio,
// the shade of frozen layers, the pending ripple cut, the trim grips and,
// with tall layers, the picture and sound fades with their grips and curve
// handles.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "app/state/app_state.h"
#include "app/timeline/timeline_panel.h"
#include "audio/clip_library.h"
#include "audio/mix_plan.h"
#include "core/eval/comp_helpers.h"
#include "core/model/captions.h"
#include "core/model/retime.h"
#include "ui/painter.h"

namespace oxle::app {
namespace {

using ui::theme::withAlpha;

// This comes to 187.5, as each peak spans 256 samples at 48000 per second.
constexpr double kPeakRate = 48000.0 / 256.0;  // peaks per source second
constexpr std::int32_t kMaxRampPoints = 400;

// The largest peak of [from, to) of the list; 0 for an empty span.
float largestPeak(const std::vector<float>& peaks, std::int64_t from, std::int64_t to) {
    float p = 0;
    for (std::int64_t i = std::max<std::int64_t>(from, 0); i < to && i < static_cast<std::int64_t>(peaks.size()); ++i) {
        p = std::max(p, peaks[static_cast<std::size_t>(i)]);
    }
    return p;
}

}  // namespace

// Draws the bar from back to front and records its visible part in row.bar; a bar scrolled out of
// view leaves an empty rectangle there. On tall layers paintFade also adds the hit areas of the
// fade grips.
void TimelinePanel::paintLayerBar(ui::Painter& painter, const core::Layer& layer, LayerRow& row, float y, float h) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const core::FrameRate rate = app.frameRate();
    const ui::Rect bar{xOfFrame(static_cast<double>(timeToFrame(layer.in, rate))), y + 4,
                       xOfFrame(static_cast<double>(timeToFrame(layer.out, rate))), y + h - 4};
    const ui::Rect clip = timeClip();
    const bool picture = hasPicture(layer);
    const bool sound = hasSound(layer);
    const bool tall = app.tallTimeline;
    // Only a tall visual layer with both picture and sound is split at its middle line; otherwise
    // both halves are the whole bar.
    const bool split = tall && core::isVisualLayer(layer.kind) && picture && sound;
    const float m = bar.centerY();
    const ui::Rect pictureHalf = split ? ui::Rect{bar.left, bar.top, bar.right, m - 1} : bar;
    const ui::Rect soundHalf = split ? ui::Rect{bar.left, m + 1, bar.right, bar.bottom} : bar;

    row.bar = {std::max(bar.left, clip.left), std::max(bar.top, clip.top), std::min(bar.right, clip.right),
               std::min(bar.bottom, clip.bottom)};
    if (row.bar.isEmpty()) row.bar = {};

    painter.save();
    painter.clipRect(clip);
    const std::uint8_t type = core::layerType(app.project, layer);
    // Types past 14 share the label colour at index 14.
    const ui::theme::Color tint = colors.labels[std::min<std::size_t>(type, 14)];
    painter.fillRRect(bar, 4, withAlpha(tint, app.isSelected(layer.id) ? 0x52 : 0x2e));

    paintWaveform(painter, layer, bar, soundHalf);

    const core::RetimeSettings retime = core::retimeOf(layer);
    if (retime.freeze && core::isRetimable(app.project, layer)) painter.fillRect(bar, withAlpha(colors.window, 0x60));

    if (app.rippleCutOn && app.rippleComp == app.activeComp && app.rippleLayer == layer.id &&
        app.rippleLayer.value != 0) {
        const float xs = xOfFrame(static_cast<double>(timeToFrame(app.rippleStart, rate)));
        const float xp = xOfFrame(static_cast<double>(app.currentFrame));
        // The playhead may be on either side of the cut's start, so the ends are sorted and then
        // held inside the bar. A start at x 300 with the playhead at 220 shades 220 to 300.
        const ui::Rect span{std::max(std::min(xs, xp), bar.left), bar.top, std::min(std::max(xs, xp), bar.right),
                            bar.bottom};
        if (!span.isEmpty()) painter.fillRect(span, withAlpha(colors.danger, 0x59));
        painter.fillRect({xs - 1, bar.top - 1, xs + 1, bar.bottom + 1}, colors.text);
        painter.diamond({xs, bar.top}, 8, colors.text, 0);
    }

    // The trim grips are a hover cue, hidden during a drag and while the ripple cut is on.
    if (ui::rectContains(bar, hover) && dragMode == DragNone && !app.rippleCutOn) {
        const ui::theme::Color grip = withAlpha(colors.text, 0x99);
        painter.fillRRect({bar.left + 2, m - 5, bar.left + 4, m + 5}, 1, grip);
        painter.fillRRect({bar.right - 4, m - 5, bar.right - 2, m + 5}, 1, grip);
    }

    if (tall) {
        // The layer stays hot during its own fade drag, so the grips remain visible when the
        // pointer leaves the bar.
        const bool hot = ui::rectContains(bar, hover) || (dragMode == DragFade && fadeDrag.layer == layer.id);
        if (core::isVisualLayer(layer.kind) && picture) paintFade(painter, layer, false, pictureHalf, hot);
        if (sound) paintFade(painter, layer, true, soundHalf, hot);
        if (split) painter.fillRect({bar.left + 4, m - 0.5f, bar.right - 4, m + 0.5f}, withAlpha(colors.window, 0x80));
    }
    painter.restore();
}

// Draws a column every 2 px, each as high as the largest peak of the source span it covers. Until
// the clip's peaks are ready nothing is drawn, so it takes a later repaint to show them.
void TimelinePanel::paintWaveform(ui::Painter& painter, const core::Layer& layer, const ui::Rect& bar,
                                  const ui::Rect& half) {
    const core::FootageData* footage = app.project.footage(layer.source);
    if (!footage || !footage->audio || layer.streams == core::StreamsPicture || !app.audioLibrary) return;
    const ui::theme::Colors& colors = ui::theme::colors();
    const std::shared_ptr<audio::Clip> clip = app.audioLibrary->clip(footage->path);
    if (!clip || !clip->ready.load() || clip->peaks.empty()) return;

    // The voice-isolated clip, when one is made already.
    std::shared_ptr<audio::Clip> isolated;
    const core::Property* amount = nullptr;
    if (const core::EffectInstance* voice = core::soundAiEffect(layer, "oxle.voiceIsolation", {}, true)) {
        amount = voice->param("voice.amount");
        std::int32_t model = 0;
        if (const core::Property* m = voice->param("voice.model")) {
            if (const auto* v = std::get_if<std::int64_t>(&m->value)) model = static_cast<std::int32_t>(*v);
        }
        const core::CompData* comp = app.project.comp(app.activeComp);
        const core::Time from = std::max(layer.in, core::Time{});
        const core::Time to = comp ? std::min(comp->duration, layer.out) : layer.out;
        // Only the stretch of source that the layer uses inside the composition is asked for, from
        // time zero at the earliest to the composition's end at the latest.
        const auto [s0, s1] = audio::usedSourceSeconds(app.project, layer, from, to);
        isolated = app.audioLibrary->isolated(footage->path, model, s0, s1, false);
        // A clip that is unfinished, failed or without peaks is dropped, and the plain peaks are
        // drawn instead.
        if (isolated && (!isolated->ready.load() || isolated->failed || isolated->peaks.empty())) isolated.reset();
    }

    const bool soloSound = footage->audioOnly || layer.streams == core::StreamsSound;
    const ui::theme::Color color = withAlpha(layer.audio ? colors.text : colors.text3, soloSound ? 0xb0 : 0x55);
    const ui::theme::Color clipping = withAlpha(colors.danger, 0xe6);
    const float mid = half.centerY();
    const float halfHeight = half.height() / 2 - 1.5f;
    const double fps = core::framesPerSecond(app.frameRate());
    const std::int64_t count = static_cast<std::int64_t>(clip->peaks.size());
    // The isolated clip may begin partway into the source, so its peak list starts this many
    // entries later. With firstFrame 25600 the shift is 100, and source peak 130 is entry 30 of
    // the isolated list.
    const std::int64_t shift = isolated ? isolated->firstFrame / 256 : 0;
    auto timeAt = [&](float x) { return core::fromSeconds(frameAtX(x) / fps); };

    const float end = std::min(bar.right, bounds.right);
    for (float x = std::max(bar.left, rulerRect.left); x < end; x += 2) {
        const core::Time t = timeAt(x);
        const double s0 = core::sourceSecondsAt(app.project, layer, t);
        const double s1 = core::sourceSecondsAt(app.project, layer, timeAt(x + 2));
        // Source time can run backwards along the bar, which makes s1 the smaller, hence min and
        // max. The span holds at least one peak: from 2.0 s to 2.003 s both ends floor to 375, and
        // b1 becomes 376. Past the end of the list b1 stops at count, the span is empty and the
        // column is skipped.
        const std::int64_t b0 =
            std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(std::min(s0, s1) * kPeakRate)), 0);
        const std::int64_t b1 =
            std::min(std::max(static_cast<std::int64_t>(std::floor(std::max(s0, s1) * kPeakRate)), b0 + 1), count);
        double p = largestPeak(clip->peaks, b0, b1);
        if (isolated) {
            float q = 0;
            const std::int64_t own = static_cast<std::int64_t>(isolated->peaks.size());
            for (std::int64_t i = b0; i < b1; ++i) {
                const std::int64_t j = i - shift;
                // Outside the isolated stretch the plain peak stands in, so the waveform has no
                // hole there. Index i stays inside clip->peaks because b0 is at least 0 and b1 at
                // most count.
                q = std::max(q, j >= 0 && j < own ? isolated->peaks[static_cast<std::size_t>(j)]
                                                  : clip->peaks[static_cast<std::size_t>(i)]);
            }
            double a = 1;
            if (amount) {
                const core::Value v = amount->valueAt(t);
                if (const double* number = std::get_if<double>(&v)) a = std::clamp(*number / 100, 0.0, 1.0);
            }
            // Blends the two peaks by percent: at 75, an isolated peak of 0.4 and a plain one of
            // 0.8 give 0.5. Without a numeric amount the isolated peak is used alone.
            p = a * q + (1 - a) * p;
        }
        p *= core::soundGainAt(layer, t);
        // The negated test also skips a NaN, which a test for p <= 0 would let through.
        if (!(p > 0)) continue;
        // The square root lifts quiet sound: a peak of 0.25 reaches half of the height. Peaks
        // above 1 are held at full height and drawn in the clipping colour.
        const float d = std::max(halfHeight * static_cast<float>(std::sqrt(std::min(p, 1.0))), 0.5f);
        painter.fillRect({x, mid - d, x + 1.5f, mid + d}, p > 1 ? clipping : color);
    }
}

// Draws the two ramps of one fade, then its corner grips, and adds their hit areas to fadeHandles
// under an id: 0 and 1 are the grips for in and out, 2 and 3 the curve dots on the ramps.
void TimelinePanel::paintFade(ui::Painter& painter, const core::Layer& layer, bool sound, const ui::Rect& half,
                              bool hot) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const core::LayerFade& fade = sound ? layer.soundFade : layer.pictureFade;
    const double fps = core::framesPerSecond(app.frameRate());
    const double inSec = core::toSeconds(layer.in);
    const double len = std::max(core::toSeconds(layer.out - layer.in), 0.0);
    const double fadeIn = std::clamp(fade.inLength, 0.0, len);
    // The fade in takes its share first. On a 4 s layer with 3 s in and 2 s out, the fade out is
    // cut to 1 s and starts at 3 s, so the ramps cannot overlap.
    const double fadeOut = std::clamp(fade.outLength, 0.0, len - fadeIn);
    const double outStart = len - fadeOut;
    const float top = half.top, bottom = half.bottom;
    auto xAt = [&](double seconds) { return xOfFrame(fps * seconds); };
    auto yAt = [&](double seconds) {
        const double g = core::fadeAt(fade, layer.in, layer.out, core::fromSeconds(seconds), sound);
        return static_cast<float>(bottom - (bottom - top) * g);
    };
    auto dragged = [&](std::int32_t handle) {
        return dragMode == DragFade && fadeDrag.layer == layer.id && fadeDrag.sound == sound &&
               fadeDrag.handle == handle;
    };

    const double ramps[2][2] = {{0, fadeIn}, {outStart, len}};
    std::vector<ui::Point> points;
    for (std::int32_t r = 0; r < 2; ++r) {
        const double a = ramps[r][0], e = ramps[r][1];
        if (!(e > a)) continue;
        const float xa = xAt(inSec + a), xe = xAt(inSec + e);
        // About one step per 2 px, up to the cap. A 100 px ramp gets 50 steps; one under 6 px gets
        // two, enough for its ends and middle.
        std::int32_t n = static_cast<std::int32_t>(std::min<double>((xe - xa) / 2, kMaxRampPoints));
        if (n < 3) n = 2;
        points.clear();
        for (std::int32_t i = 0; i <= n; ++i) {
            const double ti = inSec + a + (e - a) * i / n;
            points.push_back({xAt(ti), yAt(ti)});
        }
        ui::Path shade;
        // The shade fills the area between the top edge and the gain curve, which is the part the
        // fade takes away.
        shade.moveTo({xa, top});
        for (const ui::Point& p : points) shade.lineTo(p);
        shade.lineTo({xe, top}).close();
        painter.fillPath(shade, withAlpha(colors.window, 0x8c));
        painter.polyline(points, withAlpha(colors.text, 0xcc), ui::Stroke{1.5f});

        const double tm = inSec + (a + e) / 2;
        const ui::Point handle{xAt(tm), yAt(tm)};
        const std::int32_t id = r == 0 ? 2 : 3;
        if (std::abs(hover.x - handle.x) <= 6 && std::abs(hover.y - handle.y) <= 6) {
            painter.circle(handle, 4.5f, colors.accent);
        } else if (dragged(id)) {
            painter.circle(handle, 4.5f, colors.accent);
        } else if (hot) {
            painter.circle(handle, 3.5f, colors.text);
        }
        fadeHandles.push_back({layer.id, sound, id, {handle.x - 6, handle.y - 6, handle.x + 6, handle.y + 6}, half});
    }

    for (std::int32_t g = 0; g < 2; ++g) {
        const float gx = xAt(inSec + (g == 0 ? fadeIn : outStart));
        const ui::Rect hit{gx - 6, top - 3, gx + 6, top + 8};
        const bool lit = ui::rectContains(hit, hover) || dragged(g);
        const double length = g == 0 ? fadeIn : fadeOut;
        ui::theme::Color color = 0;
        if (lit) {
            color = colors.accent;
        } else if (hot) {
            color = withAlpha(colors.text, 0xe6);
        } else if (length > 0) {
            color = withAlpha(colors.text, 0x80);
        }
        if (color != 0) {
            const ui::Rect square = g == 0 ? ui::Rect{gx, top, gx + 7, top + 7} : ui::Rect{gx - 7, top, gx, top + 7};
            painter.fillRRect(square, 1.5f, color);
        }
        // Added even when no square is drawn, so the corner of a fade with zero length still has a
        // hit area.
        fadeHandles.push_back({layer.id, sound, g, hit, half});
    }
}

}  // namespace oxle::app
