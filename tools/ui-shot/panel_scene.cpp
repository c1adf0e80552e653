// An extension panel twice, over a fixture extension written for the run
// into a temporary folder (removed after it): on the left every element
// type (rows, groups, labels in each font, buttons in each style,
// checkboxes, sliders, numbers, dropdowns, text fields, colours, tabs, a
// list, progress, pictures in each fit, a curve, separators and spacers);
// on the right the same panel hovered and pressed, with a group closed, a
// list scrolled and the error card of a failure.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/scripting/script_panel.h"
#include "app/state/app_state.h"
#include "media/image.h"
#include "media/still_image.h"
#include "scenes.h"
#include "ui/theme.h"

namespace oxle::uishot {
namespace {

namespace fs = std::filesystem;
using ui::Painter;
using ui::Rect;

// The scene is two of these plus three margins of 10 wide, 750 in all, so the panels span x 10 to
// 370 and 380 to 740.
constexpr float kPanelWidth = 360;

// paintPanels() addresses elements of this script by their place in the column, counted from 0:
// the row of buttons is child 2, "Controls" is 5 and "Closed by its prop" is 8. Adding or removing
// a child above one of them shifts the keys there, which must then change too. The group and list
// with a key of their own are addressed by that key instead.
constexpr const char* kMain = R"JS(
const u = oxle.ui;
oxle.ui.panel(() => u.column({ padding: 4 }, [
  u.label("Extension panel", { font: "title" }),
  u.label("Every element type, in the theme's colours", { font: "caption", color: "text3" }),
  u.row([
    u.button("Primary", () => {}, { style: "primary" }),
    u.button("Secondary", () => {}),
    u.button("Ghost", () => {}, { style: "ghost" }),
    u.button("Inverse", () => {}, { style: "inverse" }),
  ]),
  u.row({ gap: 4 }, [
    u.button("Chip", () => {}, { style: "chip", selected: true }),
    u.button("Chip two", () => {}, { style: "chip" }),
    u.button("Disabled", () => {}, { enabled: false }),
    u.spacer(4),
    u.label("right", { align: "right", font: "mono", grow: 1 }),
  ]),
  u.separator(),
  u.group("Controls", [
    u.row([u.checkbox("Enabled", true, () => {}), u.checkbox("Off", false, () => {}),
           u.checkbox("Disabled", true, () => {}, { enabled: false })]),
    u.slider({ key: "amount", label: "Amount", min: 0, max: 100, value: 42, decimals: 0 }),
    u.slider({ label: "Flat", min: 1, max: 1, value: 1 }),
    u.number({ key: "size", label: "Size", value: 12.5, decimals: 2 }),
    u.dropdown({ key: "mode", label: "Mode", options: ["Multiply", "Screen", "Overlay"], value: 1 }),
    u.text({ key: "name", label: "Name", value: "Title card", placeholder: "Name" }),
    u.text({ placeholder: "Search layers" }),
    u.color({ key: "tint", label: "Tint", value: [0.95, 0.45, 0.2] }),
    u.tabs({ options: ["Fill", "Stroke", "Shadow"], value: 0 }),
  ]),
  u.group("Lists and pictures", { key: "lists" }, [
    u.list({ key: "items", rows: 4, value: 1, items: ["Background", "Title", "Lower third", "Logo", "Grain"] }),
    u.progress(0.62),
    u.row({ gap: 8 }, [
      u.image("wide.png", { height: 60, fit: "contain", grow: 1 }),
      u.image("wide.png", { height: 60, fit: "cover", radius: 8, grow: 1 }),
      u.image("logo.svg", { height: 60, fit: "fill", opacity: 0.7, grow: 1 }),
      u.image("missing.png", { height: 60, grow: 1 }),
    ]),
    u.image("wide.png", { width: 160 }),
  ]),
  u.curve({ key: "ease", value: [0.42, 0, 0.58, 1], height: 180 }),
  u.group("Closed by its prop", { open: false }, [u.label("hidden")]),
  u.canvas({ height: 150, draw: (pen, w, h) => {
    pen.fillRect(0, 0, w, h, pen.linearGradient(0, 0, w, h, ["#1d2b53", [0.6, "#7e2553"], "#ff004d"]), 10);
    pen.setShadow("#000000a0", 8, 0, 4);
    pen.circle(60, 70, 36, pen.radialGradient(50, 60, 40, ["#fff1e8", "#ffa300"]));
    pen.setShadow(null);
    pen.beginPath();
    for (let i = 0; i < 5; ++i) {
      const a = -Math.PI / 2 + i * 4 * Math.PI / 5;
      if (i === 0) pen.moveTo(160 + 34 * Math.cos(a), 72 + 34 * Math.sin(a));
      else pen.lineTo(160 + 34 * Math.cos(a), 72 + 34 * Math.sin(a));
    }
    pen.closePath();
    pen.fill("#ffec27");
    pen.stroke("#ab5236", 2);
    pen.setDash([6, 3]);
    pen.strokeRect(214, 20, 110, 70, "#29adff", 2, 8);
    pen.setDash(null);
    pen.setBlend("screen");
    pen.circle(255, 55, 22, "#ff004d");
    pen.circle(280, 55, 22, "#00e436");
    pen.setBlend("normal");
    pen.line(12, 120, w - 12, 120, "#ffffff80", 1);
    pen.text("Canvas", w / 2, 142, { font: "semibold", align: "center", color: "#ffffff" });
    pen.save();
    pen.rotate(-12, 300, 130);
    pen.text("turned", 300, 134, { font: "caption", align: "center", color: "text2" });
    pen.restore();
  } }),
]));
)JS";

// The SVG delimiter is needed because the markup holds a bracket followed by a quote, in url(#g),
// which would end a plain raw string early.
constexpr const char* kLogo = R"SVG(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">
<defs><radialGradient id="g"><stop offset="0" stop-color="#ffd27f"/><stop offset="1" stop-color="#e0503c"/></radialGradient></defs>
<circle cx="32" cy="32" r="28" fill="url(#g)"/><rect x="22" y="22" width="20" height="20" fill="#2a3a8c"/></svg>)SVG";

// A 96 x 32 picture: a hue ramp over a dark band.
void writeWide(const fs::path& file) {
    media::Image picture;
    picture.width = 96;
    picture.height = 32;
    // Four bytes a pixel, 12288 in all. The size is repeated as plain numbers in the loops, the
    // index and the ramp below, so a change of size has to reach each of them.
    picture.pixels.resize(96 * 32 * 4);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 96; ++x) {
            // Rows are packed without padding: x 5 in row 2 starts at byte (2 * 96 + 5) * 4 = 788.
            std::uint8_t* px = &picture.pixels[static_cast<std::size_t>(y * 96 + x) * 4];
            // Multiplying before dividing keeps the ramp in whole numbers: x 47 gives 11985 / 95 =
            // 126 and x 95 gives exactly 255. Dividing first would give 0 for each column but the
            // last.
            px[0] = static_cast<std::uint8_t>(x * 255 / 95);
            px[1] = static_cast<std::uint8_t>(y < 16 ? 160 : 60);
            // Runs against the red ramp, so the two add up to 255 in each column; x 47 has red 126
            // and blue 129.
            px[2] = static_cast<std::uint8_t>(255 - x * 255 / 95);
            px[3] = 255;
        }
    }
    media::writePng(file.string(), picture);
}

// The fixture extension's folder, removed when it goes.
class FixtureFolder {
public:
    // mkdtemp() writes the unique name over the X's in place, which is why the pattern is a
    // mutable string. Each ofstream is a temporary that closes at the end of its statement, so the
    // script and the logo are fully on disk before a panel is made.
    FixtureFolder() {
        std::string pattern = (fs::temp_directory_path() / "ui-shot-panel-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern + "/";
        std::ofstream(path + "main.js") << kMain;
        std::ofstream(path + "logo.svg") << kLogo;
        writeWide(path + "wide.png");
    }
    // The error_code form of remove_all() reports failure without a filesystem exception, which
    // would end the program if it left a destructor. An empty path means no folder was made, so
    // nothing is removed.
    ~FixtureFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    // A copy would remove the same folder a second time, or while the first owner still needs it.
    FixtureFolder(const FixtureFolder&) = delete;
    FixtureFolder& operator=(const FixtureFolder&) = delete;

    // Ends in a slash once the folder exists, so file names are simply appended.
    std::string path;
};

// The background goes down first because the panel is painted over it, and the bounds are set
// before the paint that uses them.
void paintPanel(Painter& p, app::ScriptPanel& panel, const Rect& bounds) {
    p.fillRRect(bounds, 10, ui::theme::colors().panel);
    panel.setBounds(bounds);
    panel.paint(p);
}

void paintPanels(Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    // Declared before both panels, so it is destroyed after them and the files stay on disk for as
    // long as either panel lives.
    const FixtureFolder folder;
    app::AppState state;
    state.newProject();
    app::ExtensionManifest manifest;
    manifest.id = "shot.panel";
    manifest.name = "Panel Fixture";
    manifest.dir = folder.path;

    app::ScriptPanel plain(state, manifest);
    paintPanel(p, plain, {10, 10, 10 + kPanelWidth, height - 10});

    app::ScriptPanel busy(state, manifest);
    // Rect takes left, top, right and bottom, not a width and height: this one is x 380 to 740.
    const Rect right{20 + kPanelWidth, 10, 20 + 2 * kPanelWidth, height - 10};
    busy.setBounds(right);
    // The hand-set state goes between render() and layout(), so the layout pass already runs with
    // the changed groups and list offset.
    busy.render();
    // Keys start at "r" for the root and add a child index for each level.
    busy.groupOpen["r/5"] = false;  // the controls group, closed by the user
    busy.groupOpen["r/8"] = true;   // opened over its prop
    // A key given in the script replaces the index, so this is "r/lists/items" and not "r/6/0".
    busy.listScroll["r/lists/items"] = 30;
    // The second button of the first row, "Secondary". Hover and press name the same element, as
    // they would under a real pointer.
    busy.hoverKey = "r/2/1";
    busy.pressedKey = "r/2/1";
    busy.layout();
    // The message is made up, as the fixture script has no such variable; calling failed()
    // directly shows the error card while the script itself stays valid.
    busy.failed("TypeError: layers is undefined (main.js line 12)");
    paintPanel(p, busy, right);
}

}  // namespace

// The height of 1210 leaves the panels 1190 after a margin of 10 above and below. A taller script
// needs a larger number here.
std::vector<Scene> panelScenes() {
    return {{"panel", "an extension panel: every element type; hovered, scrolled and failed", 2 * kPanelWidth + 30,
             1210, paintPanels}};
}

}  // namespace oxle::uishot
