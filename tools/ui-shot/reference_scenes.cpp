// The application's reference dialogs in a root: the notices with a long
// notice wrapped, and the expression reference in three states side by side.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <unistd.h>

#include "app/dialogs/expression_reference_dialog.h"
#include "app/dialogs/licenses_dialog.h"
#include "platform/event.h"
#include "scenes.h"
#include "ui/canvas.h"
#include "ui/root.h"
#include "ui/text_field.h"

namespace oxle::uishot {
namespace {

namespace fs = std::filesystem;
using ui::Painter;
using ui::Rect;

// Sends a press and a release at one point through the root, so the click lands on whatever the
// last paint laid out there. Take the coordinates from hit rectangles of a fresh paint; after a
// scroll or a search the old ones may belong to another row.
void click(ui::Root& root, float x, float y) {
    root.dispatch(pointer(platform::EventKind::MouseDown, x, y));
    root.dispatch(pointer(platform::EventKind::MouseUp, x, y));
}

// Turns the steps over the given point into a single wheel event. The caller below passes a
// negative count, -20, to move towards the end of the list.
void scroll(ui::Root& root, float x, float y, float steps) {
    platform::Event e = pointer(platform::EventKind::Wheel, x, y);
    e.button = 0;
    e.wheelY = steps;
    root.dispatch(e);
}

// A notices folder of its own, removed when the scene is painted.
class NoticeFolder {
public:
    // The process id in the name keeps two runs at the same time out of each other's folder. Two
    // objects in one process would share it, and the first one destroyed would delete the other's
    // files.
    NoticeFolder() : path_(fs::temp_directory_path() / ("oxle_ui_shot_notices_" + std::to_string(::getpid()))) {
        fs::create_directories(path_);
        // An index line is a file name, two spaces and a title, so the first name gives "n0.txt
        // Cairo".
        std::string index = "# FILE  TITLE\n";
        const char* names[] = {"Cairo",
                               "FFmpeg",
                               "FreeType",
                               "Fontconfig",
                               "HarfBuzz",
                               "ICU",
                               "libcurl",
                               "libsodium",
                               "libxml2",
                               "libzip",
                               "OpenEXR",
                               "SDL2",
                               "SpiderMonkey (mozjs 102)",
                               "stb",
                               "TinyGLTF",
                               "zlib",
                               "Zstandard",
                               "A library whose title is far too long for the list of notices",
                               "Geist (font)",
                               "Geist Mono (font)",
                               "Open Sans (font)"};
        int n = 0;
        for (const char* name : names) {
            // The longest int takes 11 characters, so "n", the number, ".txt" and the final zero
            // need at most 17 of the 24 bytes.
            char buffer[24];
            std::snprintf(buffer, sizeof buffer, "n%d.txt", n++);
            const std::string file = buffer;
            index += file + "  " + name + "\n";
            // The stream is a temporary, closed at the end of the statement, so the file is
            // complete before a dialog can read it.
            std::ofstream(path_ / file) << name << "\n";
        }
        // Listed after the 21 short notices, because paintNotices picks the last row to reach it.
        index += "long.txt  Long notice (wrapped)\n";
        std::ofstream(path_ / "index.txt") << index;
        // The notice starts with a UTF-8 byte order mark and mixes header fields, accented names,
        // a tab and a very long line, to show how the dialog reads and wraps them.
        std::string text =
            "\xEF\xBB\xBF"
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            "Upstream-Name: example\n\n"
            "Files: *\n"
            "Copyright: 2001-2023 J\xC3\xBCrgen M\xC3\xBCller, Fran\xC3\xA7oise Ch\xC3\xA2teau and the authors\n"
            "License: Example\n"
            "\tPermission is hereby granted, free of charge, to any person obtaining a copy of this software and "
            "associated documentation files (the \"Software\"), to deal in the Software without restriction, "
            "including without limitation the rights to use, copy, modify, merge, publish and distribute.\n"
            "\n"
            "A line without spaces, cut at the column: ";
        text += std::string(140, '=') + "\nAccents cut on whole characters: ";
        // These 90 characters take two bytes each, 180 in all, so a wrap that counted bytes could
        // split one in half.
        for (int i = 0; i < 90; ++i) text += "\xC3\xA9";
        text += "\n\nThe end of the notice.\n";
        std::ofstream(path_ / "long.txt", std::ios::binary) << text;
    }
    ~NoticeFolder() {
        std::error_code error;
        // The error_code overload reports a failed removal in the variable instead of throwing,
        // which from a destructor would end the program.
        fs::remove_all(path_, error);
    }
    // A copy would delete the folder in its own destructor while the first object still needs it.
    NoticeFolder(const NoticeFolder&) = delete;
    NoticeFolder& operator=(const NoticeFolder&) = delete;
    std::string folder() const { return path_.string() + "/"; }

private:
    fs::path path_;
};

void paintNotices(Painter& p, float width, float height) {
    // Declared before the root, so it is destroyed after it and the files stay in place as long as
    // the dialog exists.
    const NoticeFolder notices;
    ui::Root root;
    root.setContent(dialogBackdrop());
    root.setSize(width, height);
    auto dialog = std::make_unique<app::LicensesDialog>(notices.folder());
    // The root takes ownership below; this pointer stays usable while the popup is open.
    app::LicensesDialog* d = dialog.get();
    dialog->centerIn({0, 0, width, height});
    root.openPopup(std::move(dialog), true);
    // The passes that only serve layout go to this scratch canvas, so the real painter receives
    // just the finished picture.
    ui::Canvas scratch(static_cast<int>(width), static_cast<int>(height));
    Painter layoutPass(scratch.context());
    root.paint(layoutPass, 1);  // lays out the rows
    // The list scrolled to its end, the long notice chosen there.
    const Rect list = d->listRect();
    scroll(root, list.centerX(), list.centerY(), -20);
    // Painting again after the scroll brings listHits up to date; without it the last hit would
    // come from the rows before the scroll.
    root.paint(layoutPass, 1);
    const Rect last = d->listHits.back().rect;
    click(root, last.centerX(), last.centerY());
    root.paint(p, 1);
}

// Paints three columns of a third of the width, 940 each at 2820. A new root and dialog per state
// keep the category, search text and pointer of one column out of the next.
void paintReference(Painter& p, float width, float height) {
    const float third = width / 3;
    ui::Canvas scratch(static_cast<int>(third), static_cast<int>(height));
    Painter layoutPass(scratch.context());
    for (int state = 0; state < 3; ++state) {
        ui::Root root;
        root.setContent(dialogBackdrop());
        root.setSize(third, height);
        auto dialog = std::make_unique<app::ExpressionReferenceDialog>();
        app::ExpressionReferenceDialog* d = dialog.get();
        dialog->centerIn({0, 0, third, height});
        root.openPopup(std::move(dialog), true);
        // Fills the hit rectangles and places the search field, which the clicks below rely on.
        root.paint(layoutPass, 1);
        // State 0 takes neither branch and shows the dialog as it opens. State 1 needs at least
        // five categories, since it clicks index 4.
        if (state == 1) {
            // One category, without headings.
            const Rect row = d->categoryHits[4].rect;
            click(root, row.centerX(), row.centerY());
        } else if (state == 2) {
            // A search: one example copied, the pointer on another.
            click(root, d->search->bounds.centerX(), d->search->bounds.centerY());
            // The click before this gave the search field the focus, so the text event goes there,
            // the whole word at once.
            platform::Event typed;
            typed.kind = platform::EventKind::Text;
            typed.text = "Loop";
            root.dispatch(typed);
            root.paint(layoutPass, 1);
            // Both index 0 and index 1 are read below. With fewer than two results the column just
            // shows the search.
            if (d->exampleHits.size() > 1) {
                const Rect copied = d->exampleHits[0].rect;
                click(root, copied.centerX(), copied.centerY());
                const Rect hovered = d->exampleHits[1].rect;
                // Sent last, so the pointer rests on the second example while the first keeps its
                // copied state.
                root.dispatch(pointer(platform::EventKind::MouseMove, hovered.centerX(), hovered.centerY()));
            }
        }
        paintColumn(p, root, third * static_cast<float>(state), third, height);
    }
}

}  // namespace

std::vector<Scene> referenceScenes() {
    return {
        {"notices", "the notices dialog: the list scrolled, a long notice selected and wrapped", 920, 680,
         paintNotices},
        {"expr-reference", "the expression reference: All with headings, one category, a search with a copied example",
         2820, 700, paintReference},
    };
}

}  // namespace oxle::uishot
