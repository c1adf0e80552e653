// One replay of a cached canvas draw list of 5,000 mixed commands (filled
// and stroked shapes, paths with curves, texts, gradients, a saved and
// turned block and one drop shadow) on a 640 x 480 canvas of an extension
// panel. Beside it, in the same run, the same drawing made by direct Cairo
// calls from a list of closures built once: canvas_over_cairo says what
// reading the commands adds to the drawing itself (the aim: close to 1).

#include "app/scripting/script_panel.h"
#include "app/state/app_state.h"
#include "ui/canvas.h"
#include "ui/fonts.h"
#include "ui/painter.h"
#include "ui/text_layout.h"
#include "ui/theme.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace oxle::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Draw = std::function<void(cairo_t*)>;
using ui::theme::Color;

constexpr int kWidth = 640, kHeight = 480, kCommands = 5000;
constexpr double kPi = 3.14159265358979323846;

// The draw callback does nothing, because the benchmark puts its own list into panel.drawLists.
// The script only supplies a canvas node of the right height.
constexpr const char* kMain =
    "oxle.ui.panel(() => oxle.ui.column([oxle.ui.canvas({height: 480, draw: (pen) => {} })]));\n";

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A linear congruential generator with a fixed seed, so each run draws the same shapes. s wraps
// modulo 2^32.
struct Rng {
    std::uint32_t s = 12345;
    double next(double lo, double hi) {
        s = s * 1664525u + 1013904223u;
        // Uses the upper 24 bits, since the low bits of such a generator repeat in short cycles.
        // The fraction stays below 1, so hi is not reached: with s >> 8 at 2^23, next(4, 60) gives
        // 32.
        return lo + (hi - lo) * static_cast<double>(s >> 8) / static_cast<double>(1u << 24);
    }
};

void source(cairo_t* cr, double r, double g, double b, double a = 1) { cairo_set_source_rgba(cr, r, g, b, a); }

std::string hexOf(double r, double g, double b) {
    const auto c = [](double v) { return static_cast<std::uint32_t>(std::lround(v * 255)); };
    // Each channel has to lie in 0 to 1, or its bits would run into the next one. 0.5 gives 127.5,
    // rounded to 128, that is 0x80. The cut keeps seven characters, a # and six digits.
    return hex(0xFF000000u | c(r) << 16 | c(g) << 8 | c(b)).substr(0, 7);
}

// The commands and, for each, the same drawing as Cairo calls.
void build(json& list, std::vector<Draw>& direct) {
    Rng rng;
    const ui::SizedFont body = ui::font(ui::Font::Body);
    // The one shadowed shape, with the shadow drawn as the toolkit does.
    list.push_back({"sh", "#00000080", 8, 0, 4});
    // The command takes x, y, width and height, the painter takes edges: 20 + 120 = 140 and 20 +
    // 80 = 100.
    list.push_back({"fr", 20, 20, 120, 80, "#3070c0", 8});
    list.push_back({"sh", nullptr});
    direct.push_back([](cairo_t* cr) {
        ui::Painter(cr).shadow({20, 20, 140, 100}, 8, 0x80000000u, 8, 4);
        ui::Painter(cr).fillRRect({20, 20, 140, 100}, 8, 0xFF3070C0u);
    });
    // One round of the eight shapes adds 16 commands, since the path takes 6 and the turned block
    // 4. From the 3 above, 312 rounds give 4995, four single commands 4999, and the next path ends
    // the loop at 5005. The size is checked between shapes, so a path or a saved block is never
    // cut in half.
    for (int i = 0; list.size() < static_cast<std::size_t>(kCommands); ++i) {
        const double x = rng.next(0, kWidth - 40), y = rng.next(0, kHeight - 40);
        const double w = rng.next(4, 60), h = rng.next(4, 40);
        const double r = rng.next(0, 1), g = rng.next(0, 1), b = rng.next(0, 1);
        const std::string color = hexOf(r, g, b);
        switch (i % 8) {
        case 0:
            list.push_back({"fr", x, y, w, h, color, 0});
            direct.push_back([=](cairo_t* cr) {
                source(cr, r, g, b);
                cairo_rectangle(cr, x, y, w, h);
                cairo_fill(cr);
            });
            break;
        case 1:
            list.push_back({"ci", x, y, h / 2, color});
            direct.push_back([=](cairo_t* cr) {
                source(cr, r, g, b);
                cairo_new_path(cr);
                cairo_arc(cr, x, y, h / 2, 0, 2 * kPi);
                cairo_fill(cr);
            });
            break;
        case 2:
            list.push_back({"sc", x, y, h / 2, color, 2});
            direct.push_back([=](cairo_t* cr) {
                source(cr, r, g, b);
                cairo_set_line_width(cr, 2);
                cairo_new_path(cr);
                cairo_arc(cr, x, y, h / 2, 0, 2 * kPi);
                cairo_stroke(cr);
            });
            break;
        case 3:
            list.push_back({"ln", x, y, x + w, y, color, 1});
            direct.push_back([=](cairo_t* cr) {
                // The line is drawn without antialiasing; the mode has to be set back, as it would
                // otherwise stay on for the shapes that follow.
                cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
                source(cr, r, g, b);
                cairo_set_line_width(cr, 1);
                cairo_move_to(cr, x, y);
                cairo_line_to(cr, x + w, y);
                cairo_stroke(cr);
                cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
            });
            break;
        case 4:
            list.push_back({"bp"});
            list.push_back({"mt", x, y});
            list.push_back({"lt", x + w, y});
            list.push_back({"ct", x + w, y + h, x, y + h, x + w / 2, y + h / 2});
            list.push_back({"cp"});
            list.push_back({"fp", color});
            direct.push_back([=](cairo_t* cr) {
                source(cr, r, g, b);
                cairo_new_path(cr);
                cairo_move_to(cr, x, y);
                cairo_line_to(cr, x + w, y);
                cairo_curve_to(cr, x + w, y + h, x, y + h, x + w / 2, y + h / 2);
                cairo_close_path(cr);
                cairo_fill(cr);
            });
            break;
        case 5:
            list.push_back({"tx", "Label " + std::to_string(i), x, y + 12, color, "body", "left"});
            direct.push_back([=, text = "Label " + std::to_string(i)](cairo_t* cr) {
                const Color argb = 0xFF000000u | static_cast<Color>(std::lround(r * 255)) << 16 |
                                   static_cast<Color>(std::lround(g * 255)) << 8 |
                                   static_cast<Color>(std::lround(b * 255));
                ui::Painter(cr).textAt(text, {static_cast<float>(x), static_cast<float>(y + 12)}, body, argb);
            });
            break;
        case 6:
            // nlohmann::json turns a brace list whose elements are all pairs starting with a
            // string into an object, so the fill is an object with the keys $grad, p and stops,
            // while p and stops hold arrays.
            list.push_back({"fr", x, y, w, h,
                            {{"$grad", "linear"}, {"p", {x, y, x + w, y}}, {"stops", {color, "#ffffff"}}}, 4});
            direct.push_back([=](cairo_t* cr) {
                cairo_pattern_t* grad = cairo_pattern_create_linear(x, y, x + w, y);
                cairo_pattern_add_color_stop_rgba(grad, 0, r, g, b, 1);
                cairo_pattern_add_color_stop_rgba(grad, 1, 1, 1, 1, 1);
                cairo_pattern_set_extend(grad, CAIRO_EXTEND_PAD);
                cairo_set_source(cr, grad);
                // Starts without a current point, so no line leads into the first arc. The four
                // quarter arcs of radius 4 go clockwise from the top right, and Cairo joins them
                // with the straight sides.
                cairo_new_sub_path(cr);
                cairo_arc(cr, x + w - 4, y + 4, 4, -kPi / 2, 0);
                cairo_arc(cr, x + w - 4, y + h - 4, 4, 0, kPi / 2);
                cairo_arc(cr, x + 4, y + h - 4, 4, kPi / 2, kPi);
                cairo_arc(cr, x + 4, y + 4, 4, kPi, 3 * kPi / 2);
                cairo_close_path(cr);
                cairo_fill(cr);
                cairo_pattern_destroy(grad);
            });
            break;
        default:
            list.push_back({"sv"});
            list.push_back({"ro", 20, x, y});
            list.push_back({"sr", x, y, w, h, color, 2, 0});
            list.push_back({"rs"});
            direct.push_back([=](cairo_t* cr) {
                cairo_save(cr);
                // Moving to x, y, turning and moving back makes the shape turn about its own
                // corner and not about the canvas origin.
                cairo_translate(cr, x, y);
                cairo_rotate(cr, 20 * kPi / 180);
                cairo_translate(cr, -x, -y);
                source(cr, r, g, b);
                cairo_set_line_width(cr, 2);
                // A stroke lies half on each side of its path. With width 2, moving the path in by
                // 1 keeps the outline inside w x h: for w = 10 the path is 8 wide and the stroke
                // 10.
                cairo_rectangle(cr, x + 1, y + 1, w - 2, h - 2);
                cairo_stroke(cr);
                cairo_restore(cr);
            });
            break;
        }
    }
}

void BM_ScriptPanelCanvasReplay(benchmark::State& state) {
    static const bool fonts = ui::initFonts(OXLE_BENCH_FONTS_DIR, nullptr);
    if (!fonts) {
        state.SkipWithError("no fonts (run scripts/setup.sh)");
        return;
    }
    std::string dir = (fs::temp_directory_path() / "canvas-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::ofstream(dir + "/main.js") << kMain;
    AppState app;
    app.newProject();
    ExtensionManifest manifest;
    manifest.id = "bench.canvas";
    manifest.name = "Bench";
    manifest.dir = dir + "/";
    ScriptPanel panel(app, manifest);
    // 10 units on each side surround the 640 x 480 canvas; the Cairo loop below uses the same
    // offset of 10.
    panel.setBounds({0, 0, kWidth + 20, kHeight + 20});
    panel.render();
    panel.layout();
    json list = json::array();
    std::vector<Draw> direct;
    build(list, direct);
    // The key carries the canvas size, so it has to follow kWidth and kHeight.
    panel.drawLists["r/0@640x480"] = list;
    ui::Canvas canvas(kWidth + 20, kHeight + 20);

    double replaySeconds = 0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ui::Painter painter(canvas);
        panel.paint(painter);
        replaySeconds += since(start);
        ++frames;
        benchmark::DoNotOptimize(canvas.pixel(0, 0));
    }
    // Still one entry and no failure message: that is taken as the sign that paint() used the
    // prepared list and did not record another under a different key.
    if (panel.drawLists.size() != 1 || !panel.failure.empty()) {
        state.SkipWithError(("the list was not replayed: " + panel.failure).c_str());
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < frames; ++i) {
        cairo_t* cr = canvas.context();
        // Without the save and restore the clip and the offset would add up from frame to frame.
        cairo_save(cr);
        cairo_rectangle(cr, 10, 10, kWidth, kHeight);
        cairo_clip(cr);
        cairo_translate(cr, 10, 10);
        // The closures run in the order of the commands, because overlapping shapes have to cover
        // each other alike.
        for (const Draw& draw : direct) draw(cr);
        cairo_restore(cr);
        benchmark::DoNotOptimize(canvas.pixel(0, 0));
    }
    const double cairoSeconds = since(start);
    state.counters["commands"] = static_cast<double>(list.size());
    if (frames > 0 && cairoSeconds > 0) {
        state.counters["frame_ms"] = replaySeconds / static_cast<double>(frames) * 1000;
        state.counters["canvas_over_cairo"] = replaySeconds / cairoSeconds;
    }
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}
BENCHMARK(BM_ScriptPanelCanvasReplay)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace oxle::app
