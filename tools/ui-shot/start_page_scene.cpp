// The start page four times: an empty library; projects with and without
// thumbnails, one of them outside the library; a search that matches
// nothing; and a project's menu open. Then the project dialogs: New Project
// in the library with an error and in a custom folder, Save Changes, a name
// dialog with an error and a three-line confirmation. The scenes run over a
// home folder of their own, made for the run and removed after it, so the
// user's library is never read or written; the logo is drawn by the scene.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "app/dialogs/project_dialogs.h"
#include "app/dialogs/start_page.h"
#include "app/state/app_state.h"
#include "app/state/library_settings.h"
#include "app/state/project_library.h"
#include "gpu/context.h"
#include "media/still_image.h"
#include "scene_home.h"
#include "scenes.h"
#include "ui/canvas.h"
#include "ui/menu.h"
#include "ui/root.h"
#include "ui/text_field.h"
#include "ui/theme.h"

namespace oxle::uishot {
namespace {

namespace fs = std::filesystem;
using ui::Painter;

// Draws two sheets of UI tiles into a painter supplied by the caller: four start pages, then five
// project dialogs. Each paint function first sets up a temporary home and an AppState, then gives
// every tile its own ui::Root. A tile is painted once on a scratch canvas, put into the wanted
// state through the raw widget pointer, and copied to its place by paintAt. The order of the steps
// matters, because files on disk and changes to the shared state show up in the tiles built after
// them.
constexpr float kPageWidth = 820;
constexpr float kPageHeight = 560;
constexpr float kDialogColumn = 620;
constexpr float kDialogRow = 380;

// The context is created on the first call and shared by later ones until the program exits.
// Callers get a pointer they don't own, and it is null if creation gave nothing.
gpu::Context* cpuDevice() {
    static const std::unique_ptr<gpu::Context> context = gpu::Context::create(nullptr, nullptr);
    return context.get();
}

// Local time `days` before today at the hour and minute.
std::time_t daysAgo(int days, int hour, int minute) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&now, &t);
    // The day may go to zero or below, and mktime carries it into earlier months: 40 days before 2
    // March gives day -38, which becomes 21 January in a year without a leap day.
    t.tm_mday -= days;
    t.tm_hour = hour;
    t.tm_min = minute;
    // A negative flag makes mktime work out daylight saving for the target date. Keeping today's
    // flag could move the time by an hour when the clocks changed in between.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// A project file last changed at `when`.
std::string writeProject(const std::string& path, std::time_t when) {
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream closes at the end of this statement, so the write is finished before
    // the time is set below. A later write would replace that time with the current one.
    std::ofstream(path, std::ios::binary) << "{}";
    // The first entry is the access time and the second the modification time.
    const timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
}

// A picture made of two colour ramps and a disc, as a stand-in thumbnail.
void writePicture(const std::string& path, int width, int height, float hue) {
    media::Image image;
    image.width = width;
    image.height = height;
    // Four bytes per pixel. The sizes are widened before multiplying, so the product isn't limited
    // to int.
    image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(width);
            const float v = static_cast<float>(y) / static_cast<float>(height);
            // The disc's centre is in whole pixels, and its squared radius is a tenth of the
            // squared height. For 320 x 180 that is a centre of (200, 80) and a radius of about
            // 57.
            const float dx = static_cast<float>(x - width * 5 / 8), dy = static_cast<float>(y - height * 4 / 9);
            const bool disc = dx * dx + dy * dy < static_cast<float>(height * height) / 10;
            std::uint8_t* px = &image.pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                              static_cast<std::size_t>(x)) *
                                             4];
            // Red grows to the right with the hue, while blue fades to the right and vanishes from
            // the ramp at hue 1. The hue has to stay within 0 to 1 to keep the sums in a byte: at
            // 0.2 the left edge has blue 90 + 120 = 210.
            px[0] = static_cast<std::uint8_t>(disc ? 250 : 40 + 160 * u * hue);
            px[1] = static_cast<std::uint8_t>(disc ? 220 : 50 + 120 * v);
            px[2] = static_cast<std::uint8_t>(disc ? 120 : 90 + 150 * (1 - hue) * (1 - u));
            px[3] = 255;
        }
    }
    fs::create_directories(fs::path(path).parent_path());
    media::writePng(path, image);
}

// The brand mark the scene stands in with: a rounded square with a notch.
void writeLogo(const std::string& path, bool light) {
    const int size = 52;
    media::Image image;
    image.width = size;
    image.height = size;
    image.pixels.assign(static_cast<std::size_t>(size * size * 4), 0);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Distance past a 28-pixel core square, measured from the pixel's centre. With the
            // corner radius of 10 taken off below, the shape reaches 24 pixels from the middle and
            // leaves a margin of 2 in the 52-pixel image.
            const float cx = std::fabs(static_cast<float>(x) + 0.5f - size / 2.f) - 14;
            const float cy = std::fabs(static_cast<float>(y) + 0.5f - size / 2.f) - 14;
            const float outside = std::hypot(std::max(cx, 0.f), std::max(cy, 0.f)) - 10;
            // Negative inside a circle of radius 9 around (30, 22), which cuts the notch out of
            // the square.
            const float inner = std::hypot(static_cast<float>(x) - 30, static_cast<float>(y) - 22) - 9;
            // Each factor turns a signed distance into coverage over one pixel, so edges are
            // smooth. In the middle row, x = 1 lies 0.5 outside and gives 0, while x = 2 lies 0.5
            // inside and gives 1.
            const float a = std::clamp(0.5f - outside, 0.f, 1.f) * std::clamp(inner + 0.5f, 0.f, 1.f);
            std::uint8_t* px = &image.pixels[static_cast<std::size_t>((y * size + x) * 4)];
            px[0] = light ? 30 : 250;
            px[1] = light ? 80 : 140;
            px[2] = light ? 200 : 60;
            px[3] = static_cast<std::uint8_t>(a * 255);
        }
    }
    fs::create_directories(fs::path(path).parent_path());
    media::writePng(path, image);
}

void paintAt(Painter& p, ui::Root& root, float x, float y, float width, float height) {
    // The root paints from its own origin, so the offset and clip are set here and undone
    // afterwards. Without the restore the next tile would inherit both.
    p.save();
    p.translate(x, y);
    p.clipRect({0, 0, width, height});
    root.paint(p, 1);
    p.restore();
}

void paintStartPages(Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().panel);
    // Declared before the state and the roots, so it is destroyed after them and the folder
    // outlives everything built on it.
    SceneHome home("ui-shot-home");
    const fs::path program = fs::path(home.path()) / "program";
    writeLogo((program / "assets/brand/logo.png").string(), false);
    writeLogo((program / "assets/brand/logo_light.png").string(), true);
    app::AppState state;
    state.newProject();
    state.gpu = cpuDevice();
    state.executableFolder = program.string();

    ui::Canvas scratch(static_cast<int>(kPageWidth), static_cast<int>(kPageHeight));
    Painter layoutPass(scratch.context());
    // Builds a start page of fixed size and hands it to the root, which owns it from then on; the
    // returned pointer is good only while the root keeps that content. The paint goes to the
    // scratch canvas, so the sheet is untouched until paintAt.
    const auto page = [&](ui::Root& root) {
        auto owned = std::make_unique<app::StartPage>(state);
        app::StartPage* raw = owned.get();
        root.setContent(std::move(owned));
        root.setSize(kPageWidth, kPageHeight);
        raw->setBounds({0, 0, kPageWidth, kPageHeight});
        raw->refresh();
        root.paint(layoutPass, 1);
        return raw;
    };

    // This page has to be built and painted before the first writeProject call, or the library
    // would no longer be empty.
    ui::Root empty;
    page(empty);
    paintAt(p, empty, 0, 0, kPageWidth, kPageHeight);

    // File names are appended to this path directly, so it must end with a separator. The home
    // path below gets its slash from the string that follows it.
    const std::string lib = app::library::libraryDir();
    const std::string trailer = writeProject(lib + "Festival Trailer/Festival Trailer.oxle", std::time(nullptr) - 60);
    const std::string logo = writeProject(lib + "Logo Sting/Logo Sting.oxle", daysAgo(1, 18, 30));
    // The returned path is dropped because this project gets no picture; it is the tile without a
    // thumbnail.
    writeProject(lib + "Lower Thirds/Lower Thirds.oxle", daysAgo(40, 9, 0));
    const std::string titles = writeProject(lib + "Title Sequence for the Summer Campaign, Final Cut/Title Sequence "
                                            "for the Summer Campaign, Final Cut.oxle",
                                            daysAgo(3, 11, 15));
    const std::string outside =
        writeProject(home.path() + "/Clients/Northwind/Product Launch.oxle", daysAgo(2, 16, 5));
    // This project lies under the home folder but not under the library folder, so it is
    // registered by its path before the next page is built.
    app::library::remember(outside);
    // The pictures differ in shape, from square to 400 x 170, to show how a tile fits thumbnails
    // of other proportions.
    writePicture(app::library::thumbnailPath(trailer), 320, 180, 1);
    writePicture(app::library::thumbnailPath(logo), 200, 200, 0.2f);
    writePicture(app::library::thumbnailPath(titles), 400, 170, 0.6f);
    writePicture(app::library::thumbnailPath(outside), 320, 180, 0.8f);

    ui::Root listed;
    page(listed);
    paintAt(p, listed, kPageWidth + 12, 0, kPageWidth, kPageHeight);

    ui::Root nothing;
    app::StartPage* searched = page(nothing);
    // The spaces around the word are part of the test text, and no project name written above
    // contains the word.
    searched->search->edit.text = "  storyboard ";
    searched->search->edit.end(false);
    nothing.paint(layoutPass, 1);
    paintAt(p, nothing, 0, kPageHeight + 12, kPageWidth, kPageHeight);

    ui::Root menu;
    app::StartPage* withMenu = page(menu);
    // The tiles are read after the scratch paint in page(). A tile's place in this list and its
    // own index are separate values, and openMenu gets the latter; with fewer than two tiles it
    // gets 0 instead.
    const ui::Rect tile = withMenu->tiles.size() > 1 ? withMenu->tiles[1].rect : ui::Rect{};
    withMenu->openMenu(withMenu->tiles.size() > 1 ? withMenu->tiles[1].index : 0,
                       {tile.centerX(), tile.centerY()});
    menu.paint(layoutPass, 1);
    if (!menu.popups().empty()) {
        // The menu just opened is the last popup. The cast skips the step if that popup is another
        // kind of widget, and the hovered row is set directly as no pointer event is sent.
        if (auto* m = dynamic_cast<ui::Menu*>(menu.popups().back().widget.get())) m->hover = 1;
    }
    paintAt(p, menu, kPageWidth + 12, kPageHeight + 12, kPageWidth, kPageHeight);
}

// Shows a dialog as a popup over the backdrop and returns it with its own type, so the caller can
// fill fields and press buttons. The root takes ownership, so the pointer lasts only as long as
// the popup.
template <typename T>
T* openDialog(ui::Root& root, std::unique_ptr<T> dialog, Painter& layoutPass) {
    T* raw = dialog.get();
    root.setContent(dialogBackdrop());
    root.setSize(kDialogColumn, kDialogRow);
    root.content()->setBounds({0, 0, kDialogColumn, kDialogRow});
    // Centring comes before the move, since the unique_ptr is null once the popup has taken the
    // dialog.
    dialog->centerIn({0, 0, kDialogColumn, kDialogRow});
    root.openPopup(std::move(dialog), true);
    root.paint(layoutPass, 1);
    return raw;
}

void paintProjectDialogs(Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    SceneHome home("ui-shot-home");
    app::AppState state;
    state.newProject();
    state.projectPath = app::library::libraryPath("Festival Trailer");
    ui::Canvas scratch(static_cast<int>(kDialogColumn), static_cast<int>(kDialogRow));
    Painter layoutPass(scratch.context());
    const std::string lib = app::library::libraryDir();
    // Puts a project of this name on disk first, so that create() in the first dialog meets a name
    // already in use.
    writeProject(lib + "Festival Trailer/Festival Trailer.oxle", std::time(nullptr));

    ui::Root library;
    auto* inLibrary = openDialog(library, std::make_unique<app::NewProjectDialog>(state), layoutPass);
    inLibrary->nameField->edit.text = "Festival Trailer";
    inLibrary->nameField->edit.end(false);
    inLibrary->create();
    paintAt(p, library, 0, 0, kDialogColumn, kDialogRow);

    ui::Root custom;
    auto* elsewhere = openDialog(custom, std::make_unique<app::NewProjectDialog>(state), layoutPass);
    // The scene calls the hook itself with a path, so no file chooser opens. The call comes after
    // the second dialog is built and before its create().
    state.projectLocationHook(home.path() + "/Clients/Northwind/Shared Projects/Launch: Teaser.oxle");
    elsewhere->create();
    paintAt(p, custom, kDialogColumn, 0, kDialogColumn, kDialogRow);

    ui::Root save;
    openDialog(save, std::make_unique<app::SaveChangesDialog>(state), layoutPass);
    paintAt(p, save, kDialogColumn * 2, 0, kDialogColumn, kDialogRow);

    ui::Root name;
    auto* rename = openDialog(name,
                              std::make_unique<app::NameDialog>(
                                  "Rename Project", "Logo Sting", "Rename",
                                  [](const std::string&) {
                                      // The check returns this message whatever name it is given,
                                      // so accept() below leads to the error.
                                      return std::string("A project called \"Logo Sting\" already exists");
                                  },
                                  "Name"),
                              layoutPass);
    rename->accept();
    paintAt(p, name, 0, kDialogRow, kDialogColumn, kDialogRow);

    ui::Root confirm;
    openDialog(confirm,
               std::make_unique<app::ConfirmDialog>(
                   "Replace Files?",
                   std::vector<std::string>{"\"Festival Trailer.mp4\" already exists in the folder.",
                                            "Rendering replaces it with the new file.", "This can't be undone."},
                   "Replace", [] {}),
               layoutPass);
    // Five dialogs fill a grid of three by two; the last cell stays plain window colour.
    paintAt(p, confirm, kDialogColumn, kDialogRow, kDialogColumn, kDialogRow);
}

}  // namespace

std::vector<Scene> startPageScenes() {
    // The sizes must match the tile positions used by the paint functions: two pages and a gap of
    // 12 make 1652 x 1132, and the dialog grid makes 1860 x 760.
    return {{"start-page",
             "the start page: an empty library; projects with and without thumbnails, one outside the library; a "
             "search without a match; a project's menu",
             kPageWidth * 2 + 12, kPageHeight * 2 + 12, paintStartPages},
            {"project-dialogs",
             "New Project in the library with an error and in a custom folder, Save Changes, a name dialog with an "
             "error and a three-line confirmation",
             kDialogColumn * 3, kDialogRow * 2, paintProjectDialogs}};
}

}  // namespace oxle::uishot
