// The keyboard shortcuts dialog twice: the whole list with one command
// given a chord taken from another (its reset icon and the message), a chip
// recording and the pointer on a row; and the list filtered by "save". The
// shortcuts file lives in a temporary folder for the scene.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <unistd.h>

#include "app/dialogs/shortcuts_dialog.h"
#include "app/state/shortcuts.h"
#include "scenes.h"
#include "ui/canvas.h"
#include "ui/root.h"
#include "ui/text_field.h"

namespace oxle::uishot {
namespace {

namespace fs = std::filesystem;
using ui::Painter;
using ui::Rect;

// Points the shortcuts file at a folder of the scene's own while it lives,
// and leaves the table on its defaults after it.
class ScratchShortcuts {
public:
    ScratchShortcuts() : folder_(fs::temp_directory_path() / ("oxle_ui_shot_shortcuts_" + std::to_string(::getpid()))) {
        if (const char* old = std::getenv("OXLE_SHORTCUTS_FILE")) old_ = old;
        ::setenv("OXLE_SHORTCUTS_FILE", (folder_ / "shortcuts.json").c_str(), 1);
        app::loadShortcuts();
    }
    ~ScratchShortcuts() {
        app::resetAllShortcuts();
        if (old_) {
            ::setenv("OXLE_SHORTCUTS_FILE", old_->c_str(), 1);
        } else {
            ::unsetenv("OXLE_SHORTCUTS_FILE");
        }
        app::loadShortcuts();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    ScratchShortcuts(const ScratchShortcuts&) = delete;
    ScratchShortcuts& operator=(const ScratchShortcuts&) = delete;

private:
    fs::path folder_;
    std::optional<std::string> old_;
};

void click(ui::Root& root, const Rect& r) {
    root.dispatch(pointer(platform::EventKind::MouseDown, r.centerX(), r.centerY()));
    root.dispatch(pointer(platform::EventKind::MouseUp, r.centerX(), r.centerY()));
}

const app::ShortcutsDialog::Hit* findHit(const app::ShortcutsDialog& d, std::string_view id, bool add) {
    for (const app::ShortcutsDialog::Hit& hit : d.hits) {
        if (hit.id == id && hit.add == add && !hit.reset) return &hit;
    }
    return nullptr;
}

void paintShortcuts(Painter& p, float width, float height) {
    const ScratchShortcuts scratch;
    const float half = width / 2;
    ui::Canvas scratchCanvas(static_cast<int>(half), static_cast<int>(height));
    Painter layoutPass(scratchCanvas.context());
    for (int side = 0; side < 2; ++side) {
        ui::Root root;
        root.setContent(dialogBackdrop());
        root.setSize(half, height);
        auto dialog = std::make_unique<app::ShortcutsDialog>();
        app::ShortcutsDialog* d = dialog.get();
        dialog->centerIn({0, 0, half, height});
        root.openPopup(std::move(dialog), true);
        root.paint(layoutPass, 1);
        if (side == 0) {
            // Save gets Mod+K, which Composition Settings loses; then the
            // first chord of Open Project records, the message kept in view.
            if (const auto* add = findHit(*d, "file.save", true)) click(root, add->rect);
            platform::Event k;
            k.kind = platform::EventKind::KeyDown;
            k.key = static_cast<platform::Key>(static_cast<std::uint32_t>(platform::Key::A) + 10);
            k.mods = platform::kModCommand;
            root.dispatch(k);
            const std::string message = d->message;
            d->record("file.open", 0);
            d->message = message;
            root.paint(layoutPass, 1);
            if (const auto* row = findHit(*d, "file.import", true)) {
                root.dispatch(pointer(platform::EventKind::MouseMove, d->listRect().centerX(), row->rect.centerY()));
            }
        } else {
            click(root, d->search->bounds);
            platform::Event typed;
            typed.kind = platform::EventKind::Text;
            typed.text = "save";
            root.dispatch(typed);
        }
        paintColumn(p, root, half * static_cast<float>(side), half, height);
    }
}

}  // namespace

std::vector<Scene> shortcutsScenes() {
    return {{"shortcuts",
             "the shortcuts dialog: one changed command with its reset icon, a chip recording and the message; the "
             "list filtered by \"save\"",
             1400, 700, paintShortcuts}};
}

}  // namespace oxle::uishot
