// The notices dialog: the titles of the software, fonts and models of others
// that the program contains on the left, the selected notice's text on the
// right, both read from assets/licenses/ beside the executable. The index
// reader and the byte wrap of the notices are free functions beside it.
// Thread rule: UI thread only; the files are read on the UI thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ui/dialog.h"

namespace oxle::ui {
class Button;
}

namespace oxle::app {

// One line of index.txt: the notice's file name relative to the folder and
// the title shown in the list.
struct LicenseEntry {
    std::string file;
    std::string title;
};

// The entries of an index text, in its order. A line (LF or CR LF) is an
// entry when the word before its first space ends in ".txt"; its title is
// the rest after the spaces, or the file name when only spaces follow. Every
// other line is skipped, so such lines serve as comments.
std::vector<LicenseEntry> parseLicenseIndex(std::string_view text);

// A notice file read whole, without a leading UTF-8 byte order mark; empty
// when it cannot be read.
std::string readNotice(const std::string& path);

// The notice text cut into lines of at most `columns` bytes: lines split at
// LF without their trailing CR, tabs as spaces; a long line breaks at its
// last space from byte `columns` down to columns / 2 (the space dropped),
// else at `columns`, moved back to the start of a UTF-8 character that the
// cut would split. Empty lines stay.
std::vector<std::string> wrapNotice(std::string_view text, std::size_t columns);

// Thread rule: UI thread only.
class LicensesDialog : public ui::Dialog {
public:
    struct ListHit {
        ui::Rect rect;
        std::size_t index = 0;
    };

    // The folder assets/licenses/ beside the executable.
    LicensesDialog();
    // Any folder ending in "/"; the index is read here, once.
    explicit LicensesDialog(std::string folder);

    // Shows entry i from the top; ignored when there is no entry i.
    void select(std::size_t i);
    ui::Rect listRect() const;
    ui::Rect textRect() const;

    void layout() override;
    void paint(ui::Painter& painter) override;
    bool onMouseDown(const ui::MouseEvent& event) override;
    bool onWheel(const ui::MouseEvent& event) override;
    bool onKey(const ui::KeyEvent& event) override;

    std::string folder;
    std::vector<LicenseEntry> entries;
    std::size_t selected = 0;
    std::vector<std::string> lines;  // the selected text wrapped for wrapWidth
    float wrapWidth = -1;            // -1 wraps again at the next paint
    std::string text;
    float listScroll = 0;
    float textScroll = 0;
    std::vector<ListHit> listHits;  // rebuilt by every paint
    ui::Button* openFolder = nullptr;
    std::string openProblem;  // why the folder could not be opened, shown at the bottom
    ui::Button* done = nullptr;
};

}  // namespace oxle::app
