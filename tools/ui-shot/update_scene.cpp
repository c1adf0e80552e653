// The update dialog in a root: a short release with three notes beside a
// long one whose twelve notes are cut to eight, one of them elided.
#include <memory>
#include <string>
#include <utility>

#include "app/dialogs/update_dialog.h"
#include "app/state/app_state.h"
#include "scenes.h"
#include "ui/root.h"

namespace oxle::uishot {
namespace {

using ui::Painter;

app::Update shortRelease() {
    return {"2.1.0",
            "3 December 2026",
            {"Faster previews of long compositions", "A new Radial Blur effect",
             "Fixes a crash when closing a project during export"},
            "https://updates.example/download"};
}

// The notes start empty and are appended in array order. The last four texts state their own
// position, ninth to twelfth, so adding or removing a note above them makes those texts wrong.
app::Update longRelease() {
    app::Update update{"2.4.10", "", {}, "https://updates.example/download"};
    // The parenthesised pair of literals has no comma between them, so the compiler joins them
    // into one long note and the array holds twelve entries, not thirteen.
    const char* notes[] = {"Text layers follow paths",
                           "Curve Animator presets can be shared as files",
                           ("The timeline scrolls smoothly on high-density displays, also while playing back, "
                            "scrubbing or trimming layers with many keyframes"),
                           "Proxies are made in the background",
                           "Beat markers from sound layers",
                           "A faster 3D renderer for shadows",
                           "New colour presets",
                           "Effect controls remember their folded groups",
                           "Ninth note, not shown",
                           "Tenth note, not shown",
                           "Eleventh note, not shown",
                           "Twelfth note, not shown"};
    for (const char* note : notes) update.notes.emplace_back(note);
    return update;
}

void paintUpdate(Painter& p, float width, float height) {
    // Declared outside the loop, so both dialogs share one state and it outlives each root.
    app::AppState app;
    const float half = width / 2;
    const app::Update updates[] = {shortRelease(), longRelease()};
    for (int side = 0; side < 2; ++side) {
        // A fresh root for each side keeps the first dialog's popup out of the second picture.
        ui::Root root;
        root.setContent(dialogBackdrop());
        root.setSize(half, height);
        auto dialog = std::make_unique<app::UpdateDialog>(app, updates[side]);
        // Centring has to come before openPopup, because the move leaves dialog null.
        dialog->centerIn({0, 0, half, height});
        root.openPopup(std::move(dialog), true);
        // Both roots are laid out from x = 0 and only this offset separates them: at a width of
        // 1240, half is 620, giving 0 and then 620.
        paintColumn(p, root, half * static_cast<float>(side), half, height);
    }
}

}  // namespace

std::vector<Scene> updateScenes() {
    return {{"update-dialog", "the update dialog: three notes and a dated release; twelve notes cut to eight", 1240,
             420, paintUpdate}};
}

}  // namespace oxle::uishot
