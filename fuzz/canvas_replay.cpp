// Canvas draw lists as extension scripts bring them, replayed by a panel:
// any JSON text is a list of commands (a text that is not JSON, or not a
// list, is refused as the panel refuses it). The replay draws without harm,
// and leaves the painter's Cairo context able to draw, with the clip and
// matrix it had.
#include "fuzz_main.h"

#include "app/scripting/script_panel.h"
#include "app/state/app_state.h"
#include "ui/canvas.h"
#include "ui/painter.h"

#include <cairo.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <string>

namespace {

using nlohmann::json;

oxle::app::AppState* gApp = nullptr;
oxle::app::ScriptPanel* gPanel = nullptr;
std::string gDir;

// Goes before the tables the panel's state refers to (they were made
// after the exit handler's place was taken, had it been a static's).
void dropPanel() {
    delete gPanel;
    delete gApp;
    std::error_code ignored;
    std::filesystem::remove_all(gDir, ignored);
}

// One panel with one 48 x 32 canvas, made once.
oxle::app::ScriptPanel& panel() {
    if (gPanel) return *gPanel;
    gDir = (std::filesystem::temp_directory_path() / "fuzz-canvas-XXXXXX").string();
    oxle::fuzz::check(::mkdtemp(gDir.data()) != nullptr);
    std::ofstream(gDir + "/main.js") << "oxle.ui.panel(() => oxle.ui.column([oxle.ui.canvas({height: 32, "
                                        "draw: () => {}})]));\n";
    gApp = new oxle::app::AppState;
    gApp->newProject();
    oxle::app::ExtensionManifest manifest;
    manifest.id = "fuzz.canvas";
    manifest.name = "Fuzz";
    manifest.dir = gDir + "/";
    gPanel = new oxle::app::ScriptPanel(*gApp, manifest);
    gPanel->setBounds({0, 0, 68, 52});
    gPanel->render();
    gPanel->layout();
    oxle::fuzz::check(gPanel->running() && gPanel->hasTree);
    std::atexit(dropPanel);
    return *gPanel;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    json list = json::parse(oxle::fuzz::text(data, size), nullptr, false);
    if (list.is_discarded() || !list.is_array()) return 0;
    oxle::app::ScriptPanel& p = panel();
    p.drawLists["r/0@48x32"] = std::move(list);
    oxle::ui::Canvas canvas(68, 52);
    oxle::ui::Painter painter(canvas);
    p.paint(painter);
    cairo_t* cr = canvas.context();
    oxle::fuzz::check(cairo_status(cr) == CAIRO_STATUS_SUCCESS);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    oxle::fuzz::check(m.xx == 1 && m.yx == 0 && m.xy == 0 && m.yy == 1 && m.x0 == 0 && m.y0 == 0);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    oxle::fuzz::check(x1 == 0 && y1 == 0 && x2 == 68 && y2 == 52);
    return 0;
}
