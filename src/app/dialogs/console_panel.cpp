/*
 * Shows the plug-in host's messages or timings as one scrolled list below two rows of controls.
 * The two views share one scroll offset, so switching between them starts at the top again.
 * Painting also measures: paintMessages and paintTimings place each shown row from a start shifted
 * up by the offset and return the full height, which paint uses to clamp the offset and keeps for
 * onWheel. While follow is set, new messages move the offset to the end; scrolling away with the
 * wheel ends that and scrolling back restores it.
 */
#include "app/dialogs/console_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <variant>

#include "app/state/app_state.h"
#include "oxp/console.h"
#include "platform/clipboard.h"
#include "ui/button.h"
#include "ui/inline_controls.h"
#include "ui/painter.h"
#include "ui/text_layout.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

using ui::Align;
using ui::Font;
using ui::Rect;

// Leaves room for both rows of controls, the lower of which ends 70 below the panel's top.
constexpr float kListTop = 80;
constexpr float kConsoleLineHeight = 17;
constexpr float kConsoleWheelStep = 40;
constexpr float kGpuBoxMargin = 4;
constexpr std::size_t kWrapCacheTexts = 4000;
constexpr ui::Color kWarningDot = 0xffe0a030;

// The local time of day of a wall-clock time, whole seconds.
std::string clock(double seconds) {
    // Rounding down keeps a time of 59.9 seconds at 59; rounding to nearest would show a second
    // that has not begun.
    const auto whole = static_cast<std::time_t>(std::floor(seconds));
    std::tm local{};
    localtime_r(&whole, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// Levels are compared as exact text, so an entry of another level, "Log" included, is hidden by
// the Issues filter.
bool isIssue(const oxp::ConsoleEntry& entry) { return entry.level == "Error" || entry.level == "Warning"; }

ui::Color dotColor(const std::string& level) {
    const ui::theme::Colors& c = ui::theme::colors();
    if (level == "Log") return c.text3;
    if (level == "Warning") return kWarningDot;
    if (level == "Error") return c.danger;
    return c.accent;
}

// Two decimals below 10 and one from there on: 3.4 gives "3.40 ms" and 12.34 gives "12.3 ms". The
// choice is made before rounding, so 9.996 gives "10.00 ms".
std::string milliseconds(double ms) {
    char text[48];
    std::snprintf(text, sizeof text, ms < 10 ? "%.2f ms" : "%.1f ms", ms);
    return text;
}

// "2 renders  ·  avg 1.20 ms  ·  max 3.40 ms", with the GPU part for GPU effects.
std::string statistics(const oxp::Timing& t) {
    std::string line = std::to_string(t.count);
    // A timing with a key counts renders, one with key 0 counts calls: count 1 and key 0 start the
    // line with "1 call".
    if (t.key != 0) line += t.count == 1 ? " render" : " renders";
    else line += t.count == 1 ? " call" : " calls";
    line += "  \xC2\xB7  avg " + milliseconds(t.avgMs) + "  \xC2\xB7  max " + milliseconds(t.maxMs);
    // Until a first GPU time has been counted there is no average to show, so "recording" takes
    // its place.
    if (t.gpu) line += t.gpuCount == 0 ? "  \xC2\xB7  recording" : "  \xC2\xB7  GPU " + milliseconds(t.avgGpuMs);
    return line;
}

}  // namespace

PluginConsolePanel::PluginConsolePanel(AppState& state) : app(state) {
    id = "pluginConsole";
    title = "Console";
    view = add<ui::Segmented>();
    view->labels = {"Messages", "Timing"};
    view->onChange = [this](int n) {
        tab = n;
        scroll = 0;
        follow = n == 0;
    };
    filter = add<ui::Segmented>();
    filter->labels = {"All", "Issues"};
    // The offset is left alone here; the clamp in paint pulls it back when the filtered list is
    // shorter.
    filter->onChange = [this](int n) { issuesOnly = n; };
    copy = add<ui::Button>();
    copy->icon = ui::Icon::Copy;
    copy->hasIcon = true;
    copy->tip = "Copy the messages";
    copy->style = ui::ButtonStyle::Flat;
    copy->onClick = [this] {
        platform::setClipboardText(copyText());
        app.say("Plug-in Console copied");
    };
    clear = add<ui::Button>();
    clear->label = "Clear";
    clear->style = ui::ButtonStyle::Flat;
    clear->onClick = [] { oxp::clearConsole(); };
    reset = add<ui::Button>();
    reset->label = "Reset";
    reset->style = ui::ButtonStyle::Flat;
    reset->onClick = [] { oxp::resetTimings(); };
}

PluginConsolePanel::~PluginConsolePanel() = default;

// The lower row is laid out from the right edge inwards, so clear must get its bounds before copy
// is placed beside it. Clear and reset share one corner, and the GPU box lies over the filter's
// place, because paint shows only the controls of one view at a time.
void PluginConsolePanel::layout() {
    const float l = bounds.left;
    const float t = bounds.top;
    const float r = bounds.right;
    view->setBounds({l + 10, t + 8, r - 10, t + 36});
    const float clearWidth = clear->preferredWidth();
    clear->setBounds({r - 10 - clearWidth, t + 44, r - 10, t + 70});
    const Rect copyRect{clear->bounds.left - 30, t + 44, clear->bounds.left - 4, t + 70};
    copy->setBounds(copyRect);
    // The filter gives way first in a narrow panel. With a panel 200 wide and a clear button of
    // 60, copy starts at 100 and the filter gets at most 82; the outer max stops the width from
    // going negative.
    const float filterWidth =
        std::max(0.0f, std::min(copyRect.left - 8 - (l + 10), std::min(filter->preferredWidth(), 140.0f)));
    filter->setBounds({l + 10, t + 44, l + 10 + filterWidth, t + 70});
    const float resetWidth = reset->preferredWidth();
    reset->setBounds({r - 10 - resetWidth, t + 44, r - 10, t + 70});
    gpuBox = {l + 10, t + 50, l + 24, t + 64};
}

Rect PluginConsolePanel::listRect() const {
    return {bounds.left, bounds.top + kListTop, bounds.right, bounds.bottom - 4};
}

// A key of 0 belongs to no effect instance and skips the search. Otherwise the compositions are
// searched layer by layer, and a key that no longer matches an effect still yields the bundle and
// entry without a layer name.
std::string PluginConsolePanel::sourceOf(std::string_view bundle, std::string_view entry, std::uint64_t key) const {
    std::string source = bundle.empty() ? "Plug-in" : std::string(bundle);
    if (!entry.empty()) source += " \xE2\x96\xB8 " + std::string(entry);
    if (key == 0) return source;
    for (const core::Item& item : app.project.items) {
        const auto* comp = std::get_if<core::CompData>(&item.data);
        if (!comp) continue;
        for (const core::Layer& layer : comp->layers) {
            for (const core::EffectInstance& effect : layer.effects) {
                if (effect.id.value == key) return source + "  \xC2\xB7  " + layer.name;
            }
        }
    }
    return source;
}

// The cache is emptied before the lookup, never after the insertion, so the returned reference
// stays valid while the caller walks the lines. A new width makes every cached text wrong, and the
// size limit keeps a long session's distinct messages from piling up.
const std::vector<std::string>& PluginConsolePanel::wrapped(const std::string& text, float width) {
    if (width != wrapWidth || wrapCache.size() > kWrapCacheTexts) {
        wrapCache.clear();
        wrapWidth = width;
    }
    auto found = wrapCache.find(text);
    if (found == wrapCache.end()) found = wrapCache.emplace(text, ui::wrapText(text, Font::MonoSmall, width)).first;
    return found->second;
}

// Applies the same filter test as paintMessages, so messages scrolled out of view are copied too.
// A message that came three times appears once, with "(3×)" after its source.
std::string PluginConsolePanel::copyText() const {
    std::string out;
    for (const oxp::ConsoleEntry& e : oxp::console()) {
        if (issuesOnly == 1 && !isIssue(e)) continue;
        out += clock(e.time) + "  " + e.level + "  " + sourceOf(e.plugin, e.entry, e.key);
        if (e.count > 1) out += "  (" + std::to_string(e.count) + "\xC3\x97)";
        out += "\n" + e.text + "\n\n";
    }
    return out;
}

// Takes the y of the first row, already shifted by the scroll offset, and returns the height of
// all shown messages. Rows outside the list are not drawn but must still move y, or the height and
// the scroll range would shrink.
float PluginConsolePanel::paintMessages(ui::Painter& p, float y) {
    const ui::theme::Colors& c = ui::theme::colors();
    const float l = bounds.left;
    const float r = bounds.right;
    const float x = r - l - 34;
    const Rect list = listRect();
    bool any = false;
    for (const oxp::ConsoleEntry& e : oxp::console()) {
        if (issuesOnly == 1 && !isIssue(e)) continue;
        any = true;
        // The header row is skipped where it cannot reach the list; the rows
        // below it still count.
        if (y + 20 >= list.top && y <= list.bottom) {
            std::string header = clock(e.time);
            if (e.count >= 2) header += "  \xC3\x97" + std::to_string(e.count);
            const float w = p.text(header, {l + 24, y, l + 24 + x, y + 20}, Font::Small, c.text3, Align::Left);
            p.circle({l + 14, y + 10}, 3.5f, dotColor(e.level));
            // The source gets what the time and the repeat count leave of the row, hence the
            // measured width w; it is elided to fit.
            const float room = x - w - 10;
            const float left = l + 24 + w + 10;
            p.text(p.elide(sourceOf(e.plugin, e.entry, e.key), Font::Small, room), {left, y, left + room, y + 20},
                   Font::Small, c.text2, Align::Left);
        }
        const ui::Color ink = e.level == "Error" ? c.text : c.text2;
        float top = y + 20;
        for (const std::string& line : wrapped(e.text, x)) {
            if (top + kConsoleLineHeight >= list.top && top <= list.bottom)
                p.text(line, {l + 24, top, l + 24 + x, top + kConsoleLineHeight}, Font::MonoSmall, ink, Align::Left);
            top += kConsoleLineHeight;
        }
        y = top + 8;
        p.fillRect({l + 10, y - 4, r - 10, y - 3}, c.hairline);
    }
    if (!any) {
        const char* lines[] = {issuesOnly == 1 ? "No warnings or errors." : "Nothing yet.",
                               "Plug-ins write here with host->log() and report().",
                               "WebGPU and WGSL errors (with the line) and crashes show up too."};
        float top = y + 6;
        for (const char* line : lines) {
            p.text(line, {l + 10, top, r - 10, top + 20}, Font::Small, c.text3, Align::Left);
            top += 20;
        }
        y += 60;
    }
    // Adding the offset back makes the height independent of the scroll position.
    const float content = y + scroll - list.top;
    const std::uint64_t seq = oxp::consoleSeq();
    // The jump happens only when the sequence number has changed since the last paint. Content of
    // 500 in a list 200 high sets the offset to 300. The rows above were drawn with the old
    // offset, so the jump shows at the next paint.
    if (seq != seenSeq && follow) scroll = std::max(0.0f, content - list.height());
    seenSeq = seq;
    return content;
}

float PluginConsolePanel::paintTimings(ui::Painter& p, float y) {
    const ui::theme::Colors& c = ui::theme::colors();
    const float l = bounds.left;
    const float r = bounds.right;
    std::vector<oxp::Timing> rows = oxp::timings();
    // The slowest average comes first. The sort is stable, so equal averages keep the host's order
    // and do not swap places between paints.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const oxp::Timing& a, const oxp::Timing& b) { return a.avgMs > b.avgMs; });
    for (const oxp::Timing& t : rows) {
        p.text(p.elide(sourceOf(t.plugin, t.effect, t.key), Font::Body, r - l - 20), {l + 10, y, r - 10, y + 22},
               Font::Body, c.text, Align::Left);
        p.text(p.elide(statistics(t), Font::Small, r - l - 20), {l + 10, y + 20, r - 10, y + 38}, Font::Small, c.text3,
               Align::Left);
        y += 46;
    }
    if (rows.empty())
        p.text("No plug-in has rendered yet.", {l + 10, y + 6, r - 10, y + 26}, Font::Small, c.text3, Align::Left);
    // Two rows of 46 from an unscrolled top give 92, plus 20 of space at the end: 112.
    return y + scroll - listRect().top + 20;
}

void PluginConsolePanel::paint(ui::Painter& p) {
    // Visibility has to be settled before paintChildren below, as the buttons of both views
    // overlap.
    const bool messages = tab == 0;
    filter->visible = messages;
    copy->visible = messages;
    clear->visible = messages;
    reset->visible = !messages;
    if (!messages) {
        // The switch sits above the list, outside its clip.
        p.checkbox(gpuBox, oxp::measureGpuTime(), false);
        p.text("Measure GPU time (slower)", {gpuBox.right + 8, gpuBox.top - 3, gpuBox.right + 208, gpuBox.top + 17},
               Font::Small, ui::theme::colors().text2, Align::Left);
    }
    const Rect list = listRect();
    p.save();
    p.clipRect(list);
    const float y = list.top - scroll;
    const float content = messages ? paintMessages(p, y) : paintTimings(p, y);
    // The height is known only after the rows are drawn, so a corrected offset takes effect at the
    // next paint. A list that fits is held at 0.
    scroll = std::clamp(scroll, 0.0f, std::max(0.0f, content - list.height()));
    contentHeight = content;
    p.restore();
    paintChildren(p);
}

bool PluginConsolePanel::onMouseDown(const ui::MouseEvent& event) {
    if (tab == 1) {
        // The margin widens the 14-pixel box to a 22-pixel target.
        const Rect box{gpuBox.left - kGpuBoxMargin, gpuBox.top - kGpuBoxMargin, gpuBox.right + kGpuBoxMargin,
                       gpuBox.bottom + kGpuBoxMargin};
        if (ui::rectContains(box, {event.x, event.y})) {
            oxp::setMeasureGpuTime(!oxp::measureGpuTime());
            // The timings start over with the switch, so times taken with and without GPU
            // measuring do not mix in one average.
            oxp::resetTimings();
            return true;
        }
    }
    return ui::rectContains(listRect(), {event.x, event.y});
}

bool PluginConsolePanel::onWheel(const ui::MouseEvent& event) {
    // Uses the height of the last paint; it is negative when the content fits, which the max below
    // turns into an offset of 0.
    const float room = contentHeight - listRect().height();
    scroll = std::clamp(scroll - kConsoleWheelStep * event.wheel, 0.0f, std::max(0.0f, room));
    // With a room of 300, following resumes from an offset of 299; the pixel of slack absorbs
    // rounding. The Timing view never follows.
    follow = scroll >= room - 1 && tab == 0;
    return true;
}

}  // namespace oxle::app
