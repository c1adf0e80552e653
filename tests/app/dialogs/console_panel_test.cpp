/*
 * Exercises the plug-in console panel through a headless root, by clicks, wheel events and painted
 * pixels. Messages enter through say and timings through the host's own records, both kept in
 * state shared by the whole process, which the fixture empties before a test. The panel reads that
 * state when it paints or copies, so a test writes entries, paints, then checks scroll values,
 * text or pixels. Pixel checks draw the expected text on a second canvas and compare it with the
 * last paint, so they need a paint after the latest change.
 */
#include "app/dialogs/console_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state_fixture.h"
#include "base/utf8.h"
#include "oxp/console.h"
#include "oxp/detail.h"
#include "platform/clipboard.h"
#include "ui/button.h"
#include "ui/canvas.h"
#include "ui/fonts.h"
#include "ui/painter.h"
#include "ui/root.h"
#include "ui/text_layout.h"
#include "ui/theme.h"
#include "ui/widget_probe.h"

namespace oxle::app {
namespace {

using oxp::detail::say;
using ui::Font;
using ui::Rect;
using ui::test::press;
using ui::test::release;
using ui::test::wheel;

// The root's size in pixels, used for the canvases as well, so that coordinates match between
// them.
constexpr float kWidth = 520;
constexpr float kHeight = 400;
const std::string kDot = "\xC2\xB7";        // ·
const std::string kArrow = "\xE2\x96\xB8";  // ▸
const std::string kTimes = "\xC3\x97";      // ×

// The time of day two hours east of UTC, the zone the tests run in.
std::string clockOf(double seconds) {
    const long long local = static_cast<long long>(std::floor(seconds)) + 2 * 3600;
    // The remainder of a negative number is negative in C++, so a day is added and the remainder
    // taken again: -1 becomes 86399, which is 23:59:59.
    const long long day = ((local % 86400) + 86400) % 86400;
    char text[16];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", day / 3600, day / 60 % 60, day % 60);
    return text;
}

class ConsolePanelTest : public test::AppStateTest {
protected:
    // POSIX counts zones west of Greenwich as positive, so XST-02 lies two hours east of UTC, in
    // step with clockOf. A fixed zone makes the expected clock texts independent of the machine.
    static void SetUpTestSuite() {
        ::setenv("TZ", "XST-02", 1);
        ::tzset();
        std::string error;
        ASSERT_TRUE(ui::initFonts(OXLE_TEST_FONTS_DIR, &error)) << error;
    }
    void SetUp() override {
        AppStateTest::SetUp();
        // The console, the timings and the GPU switch outlive a test, so entries left by an
        // earlier one would change counts, order and scroll ranges here.
        oxp::clearConsole();
        oxp::takeMessages();
        oxp::resetTimings();
        oxp::setMeasureGpuTime(false);
        auto owned = std::make_unique<PluginConsolePanel>(*app);
        panel = owned.get();
        root.setContent(std::move(owned));
        root.setSize(kWidth, kHeight);
    }
    void TearDown() override {
        // The host's map holds plain pointers to entries that the fixture owns. They have to leave
        // the map before the vector is destroyed, or the host would keep dangling pointers.
        for (const auto& entry : modifiers) oxp::detail::state().modifiers.erase(entry->id);
        oxp::resetTimings();
        oxp::setMeasureGpuTime(false);
    }

    void paint() {
        // A new canvas for each paint, so nothing from an earlier one can satisfy or spoil a pixel
        // check.
        canvas = std::make_unique<ui::Canvas>(static_cast<int>(kWidth), static_cast<int>(kHeight));
        root.paint(canvas->context(), 1);
    }
    void click(float x, float y) {
        root.dispatch(press(x, y));
        root.dispatch(release(x, y));
    }
    // Positive steps move towards older entries, negative ones towards the end; one step is 40 px.
    void scrollBy(float steps) {
        const Rect list = panel->listRect();
        root.dispatch(wheel(list.centerX(), list.centerY(), 0, steps));
    }
    // Clicks the segment as a user would, so the panel's own reaction to the change runs too.
    void chooseView(int index) {
        const Rect segment = panel->view->segmentRect(index);
        click(segment.centerX(), segment.centerY());
    }
    void chooseFilter(int index) {
        const Rect segment = panel->filter->segmentRect(index);
        click(segment.centerX(), segment.centerY());
    }

    // Whether the last paint shows exactly this text at the left of the
    // rectangle: the band 2 px in from its top and bottom is compared, from the
    // left edge to 9 px past the text, short of whatever follows 10 px on.
    bool shows(const std::string& text, const Rect& r, Font font, ui::Color color) {
        ui::Canvas expected(static_cast<int>(kWidth), static_cast<int>(kHeight));
        ui::Painter(expected).text(text, r, font, color, ui::Align::Left);
        const int right = static_cast<int>(std::min(r.right, r.left + ui::measureText(text, font) + 9));
        // Two blank areas would compare equal. Requiring at least one inked pixel keeps an
        // expected text that drew nothing from counting as shown.
        bool inked = false;
        for (int y = static_cast<int>(r.top) + 2; y < static_cast<int>(r.bottom) - 2; ++y) {
            for (int x = static_cast<int>(r.left); x < right; ++x) {
                const std::uint32_t want = expected.pixel(x, y);
                if (canvas->pixel(x, y) != want) return false;
                inked = inked || want != 0;
            }
        }
        return inked;
    }
    // Whether the last paint left anything in the rectangle.
    bool drawnIn(const Rect& r) {
        for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y)
            for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x)
                if (canvas->pixel(x, y) != 0) return true;
        return false;
    }

    // A timing row as the host records a render (key above 0) of an effect.
    static void rendered(const std::string& bundleName, const char* effectName, std::uint64_t key, bool gpu,
                         std::initializer_list<double> cpuMs, double gpuMs = -1) {
        oxp::detail::Bundle bundle;
        bundle.name = bundleName;
        oxp::detail::Entry entry;
        entry.bundle = &bundle;
        entry.effect.name = effectName;
        entry.effect.flags = gpu ? OXLE_EFFECT_GPU : 0;
        // One call per duration, so {0.5, 0.7} is recorded as two renders. A GPU time of -1 stands
        // for not measured; a GPU effect then shows "recording" in its row.
        for (double ms : cpuMs) oxp::detail::timed(entry, key, ms, gpuMs);
    }
    // A modifier of the host called `calls` times, `ms` each.
    void called(const char* name, std::uint64_t calls, double ms) {
        // Fills the counters directly, without running a modifier. They are in nanoseconds: one
        // call of 9.999 ms gives 9,999,000 for both total and maximum.
        auto entry = std::make_unique<oxp::detail::Entry>();
        entry->isModifier = true;
        entry->id = std::string("oxp.test.") + name;
        entry->modifier.name = name;
        entry->calls = calls;
        entry->totalNs = static_cast<std::uint64_t>(std::llround(ms * 1e6 * static_cast<double>(calls)));
        entry->maxNs = static_cast<std::uint64_t>(std::llround(ms * 1e6));
        // The map gets the bare pointer and the vector below takes ownership; TearDown undoes the
        // first before the second goes.
        oxp::detail::state().modifiers[entry->id] = entry.get();
        modifiers.push_back(std::move(entry));
    }

    // The rectangles of the empty texts and of the first timing row.
    Rect emptyLine(int n) const {
        const Rect list = panel->listRect();
        return {list.left + 10, list.top + 6 + 20.0f * static_cast<float>(n), list.right - 10,
                list.top + 26 + 20.0f * static_cast<float>(n)};
    }
    Rect statisticsLine(int row) const {
        const Rect list = panel->listRect();
        // A timing row is 46 px high, with its statistics 20 to 38 px down; for row 1 that is 66
        // to 84 px below the top of the list.
        const float y = list.top + 46.0f * static_cast<float>(row);
        return {list.left + 10, y + 20, list.right - 10, y + 38};
    }

    // The root owns the panel, which refers to the application state in the base fixture. Derived
    // members are destroyed first, so the panel goes before that state.
    ui::Root root;
    PluginConsolePanel* panel = nullptr;
    std::unique_ptr<ui::Canvas> canvas;
    std::vector<std::unique_ptr<oxp::detail::Entry>> modifiers;
};

TEST_F(ConsolePanelTest, StartsOnTheMessagesWithItsChildrenPlaced) {
    EXPECT_EQ(panel->id, "pluginConsole");
    EXPECT_EQ(panel->title, "Console");
    EXPECT_EQ(panel->view->labels, (std::vector<std::string>{"Messages", "Timing"}));
    EXPECT_EQ(panel->filter->labels, (std::vector<std::string>{"All", "Issues"}));
    EXPECT_EQ(panel->copy->tip, "Copy the messages");
    EXPECT_TRUE(panel->copy->label.empty());
    EXPECT_EQ(panel->copy->icon, ui::Icon::Copy);
    EXPECT_EQ(panel->clear->label, "Clear");
    EXPECT_EQ(panel->reset->label, "Reset");
    const Rect list = panel->listRect();
    EXPECT_EQ(list.top, 80);
    EXPECT_EQ(list.bottom, kHeight - 4);
    EXPECT_EQ(panel->clear->bounds.right, kWidth - 10);
    EXPECT_EQ(panel->copy->bounds.right, panel->clear->bounds.left - 4);
    EXPECT_EQ(panel->copy->bounds.width(), 26);
    // Reset has the same right edge as Clear. The two can share the corner because they show in
    // different views, as checked below.
    EXPECT_EQ(panel->reset->bounds.right, kWidth - 10);
    EXPECT_LE(panel->filter->bounds.width(), 140);
    EXPECT_EQ(panel->gpuBox.width(), 14);
    paint();
    EXPECT_TRUE(panel->filter->visible && panel->copy->visible && panel->clear->visible);
    EXPECT_FALSE(panel->reset->visible);
    chooseView(1);
    paint();
    EXPECT_EQ(panel->tab, 1);
    EXPECT_FALSE(panel->filter->visible || panel->copy->visible || panel->clear->visible);
    EXPECT_TRUE(panel->reset->visible);
}

TEST_F(ConsolePanelTest, AnEmptyConsoleSaysHowPluginsWriteHere) {
    const ui::Color dim = ui::theme::colors().text3;
    paint();
    EXPECT_TRUE(shows("Nothing yet.", emptyLine(0), Font::Small, dim));
    EXPECT_TRUE(shows("Plug-ins write here with host->log() and report().", emptyLine(1), Font::Small, dim));
    EXPECT_TRUE(
        shows("WebGPU and WGSL errors (with the line) and crashes show up too.", emptyLine(2), Font::Small, dim));
    // Three lines of 20 px. The 6 px above the first line are not counted.
    EXPECT_EQ(panel->contentHeight, 60);
    EXPECT_EQ(panel->copyText(), "");

    // Issues: the plain messages and log lines hide, in the view and the text.
    say("Blur Kit", "", 0, 0, "hello", false);
    say("Blur Kit", "", 0, 0, "logged", true);
    chooseFilter(1);
    EXPECT_EQ(panel->issuesOnly, 1);
    paint();
    EXPECT_TRUE(shows("No warnings or errors.", emptyLine(0), Font::Small, dim));
    EXPECT_EQ(panel->copyText(), "");
}

TEST_F(ConsolePanelTest, CopiesTheShownMessagesWithSourcesAndRepeats) {
    const core::ObjectId comp = app->activeComp;
    const core::ObjectId layer = app->addSolidLayer(comp, "Glow Layer", core::Color{1, 0, 0, 1}, {100, 100}, 0);
    const core::ObjectId effect = app->addEffect(comp, layer, "oxle.gaussianBlur");
    ASSERT_NE(effect.value, 0u);

    // Identical entries in a row merge into one with a count, so the six calls below leave four
    // entries. The effect's id is the key by which the panel finds the layer name for the header.
    say("Glow Kit", "Glow", effect.value, OXLE_REPORT_WARNING, "too dark", false);
    say("Glow Kit", "Glow", effect.value, OXLE_REPORT_WARNING, "too dark", false);
    say("Glow Kit", "Glow", effect.value, OXLE_REPORT_WARNING, "too dark", false);
    say("", "", 0, 0, "plain\nsecond line", false);
    // This key belongs to no effect in the project, so the header gives just the bundle, without a
    // layer.
    say("Glow Kit", "", 987654, OXLE_REPORT_ERROR, "stale key", false);
    say("Glow Kit", "Glow", 0, 0, "a log line", true);
    const std::vector<oxp::ConsoleEntry> lines = oxp::console();
    ASSERT_EQ(lines.size(), 4u);

    const std::string warning = clockOf(lines[0].time) + "  Warning  Glow Kit " + kArrow + " Glow  " + kDot +
                                "  Glow Layer  (3" + kTimes + ")\ntoo dark\n\n";
    // An empty bundle name is replaced by "Plug-in", and the line break inside the message is
    // kept.
    const std::string message = clockOf(lines[1].time) + "  Message  Plug-in\nplain\nsecond line\n\n";
    const std::string error = clockOf(lines[2].time) + "  Error  Glow Kit\nstale key\n\n";
    const std::string log = clockOf(lines[3].time) + "  Log  Glow Kit " + kArrow + " Glow\na log line\n\n";
    EXPECT_EQ(panel->copyText(), warning + message + error + log);

    paint();
    // The header of the repeated entry carries its count, a single one none.
    const Rect list = panel->listRect();
    const ui::Color dim = ui::theme::colors().text3;
    // The header text starts 24 px from the left of the list and has kWidth - 34 = 486 px of room.
    const Rect header{list.left + 24, list.top, list.left + 24 + (kWidth - 34), list.top + 20};
    EXPECT_TRUE(shows(clockOf(lines[0].time) + "  " + kTimes + "3", header, Font::Small, dim));
    // 20 px of header, 17 px for one line of text and an 8 px gap: 45 px for an entry of one line.
    const float second = list.top + 20 + 17 + 8;  // below one line of text
    EXPECT_TRUE(shows(clockOf(lines[1].time), {header.left, second, header.right, second + 20}, Font::Small, dim));

    chooseFilter(1);
    // The copied text follows the filter, so the plain message and the log line drop out, while
    // the warning keeps its repeat count.
    EXPECT_EQ(panel->copyText(), warning + error);
    click(panel->copy->bounds.centerX(), panel->copy->bounds.centerY());
    EXPECT_EQ(platform::clipboardText(), warning + error);
    EXPECT_EQ(app->statusText, "Plug-in Console copied");
}

TEST_F(ConsolePanelTest, TheWrapCacheIsDroppedForANewWidthOrPastFourThousandTexts) {
    const std::vector<std::string>& lines = panel->wrapped("a few words", 1000);
    EXPECT_EQ(lines, (std::vector<std::string>{"a few words"}));
    EXPECT_EQ(panel->wrapWidth, 1000);
    // The numbers are texts not yet cached, so they add 4000 entries to the first one.
    for (int i = 0; i < 4000; ++i) panel->wrapped(std::to_string(i), 1000);
    EXPECT_EQ(panel->wrapCache.size(), 4001u);
    // The limit is tested before inserting: 4001 entries are more than 4000, so the cache is
    // emptied and then holds just this text.
    panel->wrapped("one more", 1000);
    EXPECT_EQ(panel->wrapCache.size(), 1u);
    panel->wrapped("again", 1000);
    EXPECT_EQ(panel->wrapCache.size(), 2u);
    // Line breaks depend on the width, so lines wrapped for 1000 px are useless at 500. The text
    // is cached already, yet the new width drops both entries and wraps it again.
    panel->wrapped("again", 500);
    EXPECT_EQ(panel->wrapCache.size(), 1u);
    EXPECT_EQ(panel->wrapWidth, 500);
}

TEST_F(ConsolePanelTest, FollowsTheEndUnlessScrolledAway) {
    // The number makes the texts differ; equal messages would merge into one entry and leave
    // nothing to scroll.
    for (int i = 0; i < 40; ++i) say("Kit", "", 0, 0, "message " + std::to_string(i), false);
    paint();
    const float room = panel->contentHeight - panel->listRect().height();
    // Leaves enough room for the scroll of 80 px below to go its full way without meeting the top.
    ASSERT_GT(room, 200);
    EXPECT_FLOAT_EQ(panel->scroll, room);
    EXPECT_TRUE(panel->follow);

    // Scrolled up, new entries leave the view where it is.
    scrollBy(2);
    EXPECT_FLOAT_EQ(panel->scroll, room - 80);
    EXPECT_FALSE(panel->follow);
    say("Kit", "", 0, 0, "newer", false);
    paint();
    EXPECT_FLOAT_EQ(panel->scroll, room - 80);

    // Back at the end it follows again.
    scrollBy(-5);
    EXPECT_TRUE(panel->follow);
    say("Kit", "", 0, 0, "newest", false);
    paint();
    EXPECT_FLOAT_EQ(panel->scroll, panel->contentHeight - panel->listRect().height());

    // Clearing jumps to the new end; switching views starts at the top.
    click(panel->clear->bounds.centerX(), panel->clear->bounds.centerY());
    EXPECT_TRUE(oxp::console().empty());
    paint();
    // The empty text is 60 px high in a list of 316, so there is nothing to scroll.
    EXPECT_EQ(panel->scroll, 0);
    for (int i = 0; i < 40; ++i) say("Kit", "", 0, 0, "again " + std::to_string(i), false);
    paint();
    EXPECT_GT(panel->scroll, 0);
    chooseView(1);
    EXPECT_EQ(panel->scroll, 0);
    // Timings are listed slowest first, so that view stays at the top and does not follow its end.
    EXPECT_FALSE(panel->follow);
    chooseView(0);
    // Following is on again, but it is the next paint that moves the view to the end; until then
    // it stands at the top.
    EXPECT_EQ(panel->scroll, 0);
    EXPECT_TRUE(panel->follow);
    scrollBy(-1000);  // the wheel never passes the end
    EXPECT_FLOAT_EQ(panel->scroll, panel->contentHeight - panel->listRect().height());
}

TEST_F(ConsolePanelTest, TimingsShowSlowestFirstWithTheirCounts) {
    const ui::Color dim = ui::theme::colors().text3;
    chooseView(1);
    paint();
    EXPECT_TRUE(shows("No plug-in has rendered yet.", emptyLine(0), Font::Small, dim));

    // Recorded first but expected second, so the order below cannot come from the order of
    // recording.
    called("Jitter", 1, 9.999);
    rendered("Glow Kit", "Glow", 5, true, {10.04, 10.04});
    rendered("", "Tint", 6, false, {0.5, 0.7});
    paint();
    // From 10 ms up, times show one decimal, below that two. So 10.04 becomes 10.0 here, while
    // 9.999 in the next row is still below 10 and rounds to 10.00.
    EXPECT_TRUE(shows("2 renders  " + kDot + "  avg 10.0 ms  " + kDot + "  max 10.0 ms  " + kDot + "  recording",
                      statisticsLine(0), Font::Small, dim));
    EXPECT_TRUE(
        shows("1 call  " + kDot + "  avg 10.00 ms  " + kDot + "  max 10.00 ms", statisticsLine(1), Font::Small, dim));
    // The average of 0.5 and 0.7 is 0.60. This effect does not use the GPU, so its row ends
    // without a GPU part.
    EXPECT_TRUE(
        shows("2 renders  " + kDot + "  avg 0.60 ms  " + kDot + "  max 0.70 ms", statisticsLine(2), Font::Small, dim));
    // The title sits above the statistics in the same row: 20 px up is the top of the row, and the
    // 2 px overlap makes the band 22 px high.
    const Rect title{statisticsLine(2).left, statisticsLine(2).top - 20, statisticsLine(2).right,
                     statisticsLine(2).top + 2};
    EXPECT_TRUE(shows("Plug-in " + kArrow + " Tint", title, Font::Body, ui::theme::colors().text));
    // Three rows of 46 px plus 20, 158 px in all.
    EXPECT_FLOAT_EQ(panel->contentHeight, 3 * 46 + 20);

    // Measured GPU time shows instead of "recording".
    oxp::resetTimings();
    // The same effect as before, now with a measured GPU time of 12.34 ms, shown with one decimal
    // as 12.3.
    rendered("Glow Kit", "Glow", 5, true, {2.0}, 12.34);
    paint();
    EXPECT_TRUE(shows("1 render  " + kDot + "  avg 2.00 ms  " + kDot + "  max 2.00 ms  " + kDot + "  GPU 12.3 ms",
                      statisticsLine(0), Font::Small, dim));
}

TEST_F(ConsolePanelTest, TheGpuBoxAndItsMarginSwitchMeasuringAndReset) {
    chooseView(1);
    paint();
    const Rect box = panel->gpuBox;
    EXPECT_TRUE(drawnIn(box));  // the switch shows above the list
    // The label is 20 px high around the 14 px box, hence 3 px above it and 3 px below.
    EXPECT_TRUE(shows("Measure GPU time (slower)", {box.right + 8, box.top - 3, box.right + 208, box.top + 17},
                      Font::Small, ui::theme::colors().text2));

    rendered("Glow Kit", "Glow", 5, true, {3.0});
    // Half a pixel within the margin on both axes. Switching also empties the timings, so rows
    // recorded with and without GPU measuring do not mix.
    click(box.left - 3.5f, box.top - 3.5f);  // inside the 4 px margin
    EXPECT_TRUE(oxp::measureGpuTime());
    EXPECT_TRUE(oxp::timings().empty());

    rendered("Glow Kit", "Glow", 5, true, {3.0});
    click(box.right + 30, box.centerY());  // the label does nothing
    // Half a pixel beyond the margin. The row recorded above has to survive both clicks, since a
    // switch would have emptied it.
    click(box.right + 4.5f, box.centerY());
    EXPECT_TRUE(oxp::measureGpuTime());
    EXPECT_EQ(oxp::timings().size(), 1u);
    // Calls the handler directly to see its result: true means that the panel took the press.
    EXPECT_TRUE(panel->onMouseDown({box.centerX(), box.centerY()}));
    EXPECT_FALSE(oxp::measureGpuTime());
    EXPECT_TRUE(oxp::timings().empty());

    // In the Messages view the box's place is no switch; the list takes presses.
    chooseView(0);
    paint();
    EXPECT_FALSE(panel->onMouseDown({box.centerX(), box.centerY()}));
    EXPECT_FALSE(oxp::measureGpuTime());
    const Rect list = panel->listRect();
    // The list includes its left edge and excludes its right one, so neighbouring areas never both
    // claim a press.
    EXPECT_TRUE(panel->onMouseDown({list.left, list.top}));
    EXPECT_FALSE(panel->onMouseDown({list.right, list.top}));
}

TEST_F(ConsolePanelTest, ResetEmptiesTheTimings) {
    rendered("Glow Kit", "Glow", 5, false, {1.0});
    chooseView(1);
    paint();
    // The button is clicked in the Timing view, where it is visible, so the test covers its wiring
    // as well as the reset.
    click(panel->reset->bounds.centerX(), panel->reset->bounds.centerY());
    EXPECT_TRUE(oxp::timings().empty());
}

}  // namespace
}  // namespace oxle::app
