// One paint of an extension panel of about 300 nodes (rows of labels,
// sliders and buttons, a list and pictures) at density 2, the whole tree
// on screen, as every frame paints it. Beside it, in the same run, the same
// rectangles, circles, texts and pictures drawn through the Painter
// directly from a list made once: panel_over_direct says what reading the
// tree and its props adds to the drawing itself (the aim: close to 1), and
// panel_over_elided the same against a direct drawing that also elides each
// text to its room first, as the panel does.

#include "app/scripting/script_panel.h"
#include "app/scripting/script_panel_values.h"
#include "app/state/app_state.h"
#include "media/image.h"
#include "media/still_image.h"
#include "ui/canvas.h"
#include "ui/fonts.h"
#include "ui/painter.h"
#include "ui/theme.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace oxle::app {
namespace {

namespace fs = std::filesystem;
using ui::Rect;

// Both timings scale by this, so the canvas is 360 * 2 = 720 pixels wide while the coordinates
// below stay in layout units.
constexpr float kDensity = 2;
constexpr float kWidth = 360;

// Makes 307 nodes: the column and title, 64 rows of 4, the list, a picture row of 5, one of 3 and
// 40 notes. record() repeats some of these values as constants (slider range 0 to 100, one
// decimal, selected list entry 3), so they have to change together.
constexpr const char* kMain = R"JS(
const u = oxle.ui;
oxle.ui.panel(() => {
  const rows = [];
  for (let i = 0; i < 64; ++i) {
    rows.push(u.row([
      u.label("Parameter " + i, { width: 90 }),
      u.slider({ min: 0, max: 100, value: i * 1.5, decimals: 1, grow: 1 }),
      u.button("Reset", () => {}),
    ]));
  }
  const items = [];
  for (let i = 0; i < 30; ++i) items.push("Layer " + i);
  const pictures = [];
  for (let i = 0; i < 4; ++i) pictures.push(u.image("picture.png", { height: 48, fit: i % 2 ? "cover" : "contain", grow: 1 }));
  const notes = [];
  for (let i = 0; i < 40; ++i) notes.push(u.label("Note " + i + ": the value follows the slider", { font: "caption" }));
  return u.column({ gap: 4 }, [
    u.label("Benchmark panel", { font: "title" }),
    ...rows,
    u.list({ rows: 10, value: 3, items: items }),
    u.row({ gap: 6 }, pictures),
    u.row({ gap: 6 }, pictures.slice(0, 2)),
    ...notes,
  ]);
});
)JS";

// Whether the direct drawing elides its texts first.
bool elideTexts = false;

// Reads the flag when a closure runs, not when it is recorded, so one list serves both direct
// timings.
std::string fitted(ui::Painter& painter, const std::string& text, ui::Font font, float width) {
    return elideTexts ? painter.elide(text, font, width) : text;
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::size_t countNodes(const ScriptPanel::Node& node) {
    std::size_t n = 1;
    for (const ScriptPanel::Node& child : node.children) n += countNodes(child);
    return n;
}

// The drawing of the panel's tree as a list of painter calls, made once.
void record(ScriptPanel& panel, const ScriptPanel::Node& node, std::vector<std::function<void(ui::Painter&)>>& out) {
    // The closures keep this reference and run after record() has returned, so the colours have to
    // outlive the list.
    const ui::theme::Colors& c = ui::theme::colors();
    const Rect r = node.rect;
    const float mid = r.centerY();
    const nlohmann::json& p = node.props;
    // Props are read and texts formatted while recording; the closures hold only finished values.
    // Reading them inside a closure would put the cost being measured into the direct drawing as
    // well.
    if (node.type == "label") {
        const auto font = static_cast<ui::Font>(fontOf(p, "font"));
        const std::string text = textOf(p, "text");
        out.push_back([=, &c](ui::Painter& painter) {
            painter.text(fitted(painter, text, font, r.width()), r, font, c.text, ui::Align::Left);
        });
    } else if (node.type == "slider") {
        // The knob has radius 6, so the track starts 6 in from the left. On the right, 62 leaves
        // room for the 52 wide value: at full value the knob ends at r.right - 56, 4 short of the
        // text.
        const Rect track{r.left + 6, mid - 2, r.right - 62, mid + 2};
        // Dividing by 100 is enough because the sliders run from 0 to 100: row 20 has the value
        // 30, so t is 0.3.
        const float t = static_cast<float>(numberOf(p, "value", 0) / 100);
        const std::string value = formatNumber(numberOf(p, "value", 0), 1);
        out.push_back([=, &c](ui::Painter& painter) {
            painter.fillRRect(track, 2, c.raised);
            painter.fillRRect({track.left, track.top, track.left + t * track.width(), track.bottom}, 2, c.accent);
            painter.circle({track.left + t * track.width(), mid}, 6, c.text);
            painter.text(value, {r.right - 52, r.top, r.right, r.bottom}, ui::Font::Mono, c.value, ui::Align::Right);
        });
    } else if (node.type == "button") {
        const std::string label = textOf(p, "label");
        out.push_back([=, &c](ui::Painter& painter) {
            painter.fillRRect(r, 8, c.control);
            painter.text(fitted(painter, label, ui::Font::BodyMedium, r.width() - 12), r, ui::Font::BodyMedium, c.text,
                         ui::Align::Center);
        });
    } else if (node.type == "list") {
        std::vector<std::string> items;
        for (std::size_t i = 0; i < countOf(p.at("items")); ++i) items.push_back(entryText(p.at("items"), i));
        out.push_back([=, &c](ui::Painter& painter) {
            painter.fillRRect(r, 6, c.raised);
            painter.save();
            // Keeps the rows off the 2 wide rim; without the restore below, the clip would also
            // cut later drawings.
            painter.clipRect(r.inset(2, 2));
            for (std::size_t i = 0; i < items.size(); ++i) {
                // Rows follow each other every 22 units: row 3 runs from r.top + 68 to r.top + 90.
                const Rect row{r.left + 2, r.top + 2 + 22 * static_cast<float>(i), r.right - 2,
                               r.top + 24 + 22 * static_cast<float>(i)};
                if (row.top > r.bottom) break;
                if (i == 3) painter.fillRRect(row, 5, c.selection);
                painter.text(fitted(painter, items[i], ui::Font::Body, row.width() - 16),
                             {row.left + 8, row.top, row.right - 8, row.bottom}, ui::Font::Body, c.text,
                             ui::Align::Left);
            }
            painter.restore();
        });
    } else if (node.type == "image") {
        const std::shared_ptr<const ui::Image> picture = panel.image(textOf(p, "src"));
        const bool cover = wordOf(p, "fit", "contain") == "cover";
        out.push_back([=](ui::Painter& painter) {
            const float sx = r.width() / static_cast<float>(picture->width());
            const float sy = r.height() / static_cast<float>(picture->height());
            // In a room of 80 x 48 the 256 x 128 picture has sx 0.3125 and sy 0.375. Cover takes
            // the larger and draws 96 x 48, with 8 clipped off at each side; contain takes the
            // smaller and draws 80 x 40, with 4 free above and below.
            const float s = cover ? std::max(sx, sy) : std::min(sx, sy);
            const float w = static_cast<float>(picture->width()) * s, h = static_cast<float>(picture->height()) * s;
            painter.save();
            painter.clipRRect(r, 0);
            painter.image(*picture,
                          {r.centerX() - w / 2, r.centerY() - h / 2, r.centerX() + w / 2, r.centerY() + h / 2});
            painter.restore();
        });
    }
    for (const ScriptPanel::Node& child : node.children) record(panel, child, out);
}

void BM_ScriptPanelPaint(benchmark::State& state) {
    static const bool fonts = ui::initFonts(OXLE_BENCH_FONTS_DIR, nullptr);
    if (!fonts) {
        state.SkipWithError("no fonts (run scripts/setup.sh)");
        return;
    }
    std::string dir = (fs::temp_directory_path() / "script-panel-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so dir holds the real folder name from here on.
    if (!::mkdtemp(dir.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the panel loads it.
    std::ofstream(dir + "/main.js") << kMain;
    media::Image picture;
    picture.width = 256;
    picture.height = 128;
    picture.pixels.resize(256 * 128 * 4);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<std::uint8_t>(i * 7 % 251);
    for (std::size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;
    media::writePng(dir + "/picture.png", picture);

    AppState app;
    app.newProject();
    ExtensionManifest manifest;
    manifest.id = "bench.panel";
    manifest.name = "Bench";
    manifest.dir = dir + "/";
    ScriptPanel panel(app, manifest);
    // The height of 4000 is provisional. Layout yields contentHeight, and the second setBounds
    // fits the panel to it with 20 to spare, so the canvas can hold the whole tree.
    panel.setBounds({0, 0, kWidth, 4000});
    panel.render();
    panel.layout();
    const float height = panel.contentHeight + 20;
    panel.setBounds({0, 0, kWidth, height});
    if (!panel.hasTree || !panel.failure.empty()) {
        state.SkipWithError(("no tree: " + panel.failure).c_str());
        return;
    }
    ui::Canvas canvas(static_cast<int>(kWidth * kDensity), static_cast<int>(height * kDensity));

    double panelSeconds = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ui::Painter painter(canvas);
        painter.scale(kDensity, kDensity);
        panel.paint(painter);
        panelSeconds += since(start);
        ++frames;
        benchmark::DoNotOptimize(canvas.pixel(0, 0));
    }

    std::vector<std::function<void(ui::Painter&)>> direct;
    // The rectangles come from the laid-out tree, so this has to follow layout(). It stands
    // outside the timings.
    record(panel, panel.root, direct);
    // The same frames drawn from the list, eliding the texts or not.
    const auto paintDirect = [&](bool elide) {
        // Every fitted() call in the list sees this; it is reset after the loop.
        elideTexts = elide;
        const auto start = std::chrono::steady_clock::now();
        // Paints as many frames as the panel did, so the plain quotient of the total times
        // compares equal work.
        for (std::int64_t i = 0; i < frames; ++i) {
            ui::Painter painter(canvas);
            painter.scale(kDensity, kDensity);
            painter.save();
            painter.clipRect(panel.bounds);
            for (const auto& draw : direct) draw(painter);
            painter.restore();
            benchmark::DoNotOptimize(canvas.pixel(0, 0));
        }
        elideTexts = false;
        return since(start);
    };
    const double directSeconds = paintDirect(false);
    const double elidedSeconds = paintDirect(true);
    state.counters["nodes"] = static_cast<double>(countNodes(panel.root));
    // Guards the divisions: without a painted frame or a measurable direct time the ratios are
    // left out.
    if (frames > 0 && directSeconds > 0) {
        state.counters["frame_ms"] = panelSeconds / static_cast<double>(frames) * 1000;
        state.counters["panel_over_direct"] = panelSeconds / directSeconds;
        if (elidedSeconds > 0) state.counters["panel_over_elided"] = panelSeconds / elidedSeconds;
    }
    // With an error code remove_all reports failure instead of throwing, so a leftover folder
    // cannot lose the results.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}
BENCHMARK(BM_ScriptPanelPaint)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace oxle::app
